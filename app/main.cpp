// dacbench: the bench tool's entry. Creates the window and runs until it is
// closed. Which board it talks to is decided by the device library it was
// linked against (libvelquor.so for the real board, libvelquor-sim.so for the
// simulated one).
#include "Unit1.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The window is laid out for "MS Sans Serif" 8 pt. Where that face is
    // missing, a face of close metrics keeps every caption inside its design
    // width (the usual fallback is much wider).
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
