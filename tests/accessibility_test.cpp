// What a screen reader hears: every control of the window has a name, the one
// a sighted user reads beside it. The walk takes every widget the window
// holds, so a control added later is checked too.
#include "RecordingWindowFixture.h"
#include "RequestLogWindow.h"

#include <QAccessible>
#include <QGroupBox>

#include <map>

using namespace dacbench;
using namespace dacbench::app;

namespace {

// A widget a screen reader says by name: anything but a plain container, and
// any container that paints something of its own (it has no child widgets).
// Qt's own parts of a control are the control's business: they are named
// "qt_..." (a scroll area's viewport, its scroll bar containers) or unnamed
// inside such a part (the scroll bars).
bool IsQtsOwnPart(const QWidget *w)
{
    for (; w && w->objectName().isEmpty(); w = w->parentWidget()) {
    }
    return w && w->objectName().startsWith(QLatin1String("qt_"));
}

bool IsControl(const QWidget *w, QAccessibleInterface *a)
{
    if (IsQtsOwnPart(w))
        return false;
    switch (a->role()) {
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Window:
        return w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty();
    default:
        return true;
    }
}

QString NameOf(QWidget *w)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

TEST_F(WindowTest, EveryControlHasAnAccessibleName)
{
    // An empty status line (success) has no text a name could fall back on.
    form->ShowRequestStatus(0);
    // The request log's window, a child of the window, is walked too.
    ASSERT_NE(form->OpenRequestLog(), nullptr);
    int checked = 0;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr) << w->objectName().toStdString();
        if (!w->isVisible() || !IsControl(w, a))
            continue;
        ++checked;
        const QString name = NameOf(w);
        EXPECT_FALSE(name.isEmpty()) << w->objectName().toStdString() << " ("
                                     << w->metaObject()->className() << ") has no accessible name";
        // Qt names a control that has no name of its own after the group box
        // it sits in: that names the panel, not the control.
        if (const auto *box = qobject_cast<const QGroupBox *>(w->parentWidget())) {
            EXPECT_TRUE(name != box->title().trimmed() || !w->accessibleName().isEmpty())
                << w->objectName().toStdString() << " has only its panel's name";
        }
    }
    EXPECT_GT(checked, 0) << "the walk found no control at all";
}

TEST_F(WindowTest, AccessibleNamesSayWhatTheCaptionsBesideThemSay)
{
    const std::map<const char *, const char *> named = {
        {"ReadLenEdit", "hex length of read"},
        {"BiasEdit", "bias"},
        {"OuttroDurationEdit", "ramp down (0-255)"},
        {"HzEdit", "tick rate in Hz"},
        {"GroupBox3", "C6 - High Level Control Interface"},
        {"SuccLabel", "status"},
    };
    for (const auto &[control, name] : named)
        EXPECT_EQ(NameOf(Find(control)), name) << control;
}

TEST_F(WindowTest, NoTwoControlsReachedByTabShareAName)
{
    // Both panels have a "hex value" field: each name says which one it is.
    std::map<QString, QString> owner;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || NameOf(w).isEmpty())
            continue;
        const auto [it, fresh] = owner.emplace(NameOf(w), w->objectName());
        EXPECT_TRUE(fresh) << w->objectName().toStdString() << " and " << it->second.toStdString()
                           << " are both called " << it->first.toStdString();
    }
}

} // namespace
