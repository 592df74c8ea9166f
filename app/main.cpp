// dacbench: the bench tool's entry. Creates the window and runs until it is
// closed. Which board it talks to is decided by the device library it was
// linked against (libvelquor.so for the real board, libvelquor-sim.so for the
// simulated one).
#include "Appearance.h"
#include "FirstFrame.h"
#include "Unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    SetApplicationLook();
    TForm1 Form1;
    ReportFirstFrameWhenAsked(&Form1);
    Form1.show();
    return application.exec();
}
