#include "Unit1.h"

#include "ByteText.h"
#include "Colours.h"
#include "ErrorBox.h"
#include "SystemMessage.h"
#include "ui_Unit1.h"

#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <exception>

namespace {

// The system's text loses leading and trailing characters of codes 0 to 32
// (its closing line break, mostly); line breaks inside it stay.
QString TrimControlAndBlank(const QString &text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && text[first].unicode() <= u' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>())
{
    // Every field gets its initial text here, before any handler is
    // connected, so building the window runs no change handler.
    ui->setupUi(this);
    // Like any field not yet touched, each shows the start of its text.
    for (QLineEdit *field : findChildren<QLineEdit *>())
        field->setCursorPosition(0);
    // Captions size themselves to their text, from the position the design
    // gives them, so a font wider than the design's never cuts one short.
    for (QLabel *caption : ui->ClientArea->findChildren<QLabel *>())
        caption->resize(caption->size().expandedTo(caption->sizeHint()));
    ui->UpDown1->attach(ui->IndexEdit);
    ui->UpDown2->attach(ui->Edit3);
    ConnectHandlers();
    CentreOnScreen();
    RunHandler(&TForm1::FormCreate, this);
}

TForm1::~TForm1() = default;

template <typename Control, typename Signal>
void TForm1::On(Control *control, Signal signal, Handler handler)
{
    connect(control, signal, this, [this, control, handler] { RunHandler(handler, control); });
}

void TForm1::ConnectHandlers()
{
    On(ui->ReadButton, &QPushButton::clicked, &TForm1::ReadButtonClick);
    On(ui->WriteButton, &QPushButton::clicked, &TForm1::WriteButtonClick);
    On(ui->WriteDataEdit, &QLineEdit::textChanged, &TForm1::WriteDataEditChange);

    for (QLineEdit *field : {ui->DACNumEdit, ui->BiasEdit, ui->AmplitudeEdit, ui->RampDurationEdit,
                             ui->HoldDurationEdit, ui->OuttroDurationEdit})
        On(field, &QLineEdit::textChanged, &TForm1::aFriendlyEditChanged);
    On(ui->FriendlyEdit, &QLineEdit::textChanged, &TForm1::FriendlyEditChange);
    On(ui->FriendlyButton, &QPushButton::clicked, &TForm1::FriendlyButtonClick);
    On(ui->Button1, &QPushButton::clicked, &TForm1::FriendlyButtonClick);

    for (QPushButton *button : {ui->start0, ui->start1, ui->start2})
        On(button, &QPushButton::clicked, &TForm1::startDACClick);
    for (QPushButton *button : {ui->stop0, ui->stop1, ui->stop2})
        On(button, &QPushButton::clicked, &TForm1::stopDACClick);

    On(ui->InitTickRateButton, &QPushButton::clicked, &TForm1::InitTickRateButtonClick);

    // The picture follows the ramp text and the rate, whatever they hold: it
    // never goes through the error box. (The ramp text first gets its record
    // in FormCreate, which draws the first picture.)
    for (QLineEdit *field : {ui->FriendlyEdit, ui->HzEdit})
        connect(field, &QLineEdit::textChanged, this, &TForm1::ShowRampPicture);
}

// Centred on the screen's available area, but never with the top-left corner
// (title bar and window menu) outside it: a window larger than the area starts
// at the area's top-left corner, and its scroll bars show the rest.
void TForm1::CentreOnScreen()
{
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        const QRect centred = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), area);
        move(std::max(centred.left(), area.left()), std::max(centred.top(), area.top()));
    }
}

void TForm1::RunHandler(Handler handler, QObject *sender) noexcept
{
    try {
        (this->*handler)(sender);
    } catch (const bytetext::ConversionError &failure) {
        // what(), a C string, would stop at a NUL in the quoted text.
        errorbox::Show(this, QString::fromStdString(failure.message()));
    } catch (const std::exception &failure) {
        errorbox::Show(this, QString::fromUtf8(failure.what()));
    } catch (...) {
        errorbox::Show(this, QStringLiteral("Unexpected failure"));
    }
}

void TForm1::ShowRequestStatus(std::uint32_t status)
{
    QPalette palette = ui->SuccLabel->palette();
    if (status == 0) {
        ui->SuccLabel->setText(QString());
        palette.setColor(QPalette::Window, colours::kSuccess);
    } else {
        ui->SuccLabel->setText(QString::number(status) + QStringLiteral(": ") +
                               TrimControlAndBlank(SystemMessageText(status)));
        palette.setColor(QPalette::Window, colours::kFailure);
    }
    ui->SuccLabel->setPalette(palette);
}

void TForm1::FormCreate(QObject *)
{
    // The ramp text shows the bytes of the default ramp fields from the start.
    aFriendlyEditChanged(this);
}

// The window's default button is "Output ramp now": Enter alone in any
// control that is not a button clicks it. A focused button takes Enter itself
// (every button is autoDefault), so the key never reaches here from one.
void TForm1::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                 Qt::AltModifier | Qt::MetaModifier);
    if (enter && modifiers == Qt::NoModifier) {
        ui->FriendlyButton->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
