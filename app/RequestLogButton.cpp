#include "RequestLogButton.h"

#include "Colours.h"

#include <QLocale>
#include <QPushButton>
#include <QStringList>

namespace dacbench::app {

RequestLogButton::RequestLogButton(QPushButton &button)
    : button_(button), caption_(button.text()), ownPalette_(button.palette())
{
}

void RequestLogButton::Failed(std::uint64_t count)
{
    if (count == 0)
        return;
    failed_ += count;
    Show();
}

void RequestLogButton::SetMark(const QString &mark)
{
    if (mark == mark_)
        return;
    mark_ = mark;
    Show();
}

void RequestLogButton::Seen()
{
    if (failed_ == 0)
        return;
    failed_ = 0;
    Show();
}

void RequestLogButton::Show()
{
    QStringList notes;
    if (failed_ > 0)
        notes << QLocale().toString(qulonglong{failed_}) + QStringLiteral(" failed");
    if (!mark_.isEmpty())
        notes << mark_;
    button_.setText(notes.isEmpty() ? caption_
                                    : caption_ + QStringLiteral(" (") +
                                          notes.join(QStringLiteral(", ")) + QLatin1Char(')'));
    // Red with white text, as a field whose text does not read; otherwise
    // the button's own colours.
    QPalette palette = ownPalette_;
    if (!notes.isEmpty()) {
        palette.setColor(QPalette::Button, colours::kFailure);
        palette.setColor(QPalette::ButtonText, colours::kInvalidText);
    }
    button_.setPalette(palette);
}

} // namespace dacbench::app
