// A fresh main window with the error box replaced by a recorder. Tests type
// and click into the real widgets. WindowTest puts the recording board
// library behind the window; other fixtures build on WindowTestBase.
#pragma once

#include "Ask.h"
#include "ErrorBox.h"
#include "Unit1.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The window's colours, as a user sees them: the status line's lime and red,
// white text on red in a field that does not read.
inline const QColor kLime{0x00, 0xFF, 0x00};
inline const QColor kRed{0xFF, 0x00, 0x00};
inline const QColor kWhite{0xFF, 0xFF, 0xFF};

struct ShownError {
    QString title;
    QString text;
};

/// What the window asked, and what the test answers: a file dialog gives
/// `file` (none: cancelled), a question `yes`.
struct Answers {
    QString file;
    bool yes = false;
    std::vector<QString> asked;   ///< the file dialogs' captions and the questions, in order
    std::vector<QString> notices; ///< the notices' texts
};

class WindowTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        errors.clear();
        dacbench::app::errorbox::SetPresenter(
            [this](QWidget *, const QString &title, const QString &text) {
                errors.push_back({title, text});
            });
        answers = {};
        dacbench::app::ask::SetAnswerer(
            {.yesNo =
                 [this](QWidget *, const QString &, const QString &question) {
                     answers.asked.push_back(question);
                     return answers.yes;
                 },
             .file =
                 [this](QWidget *, const QString &caption, const QString &,
                        dacbench::app::ask::FileFor) {
                     answers.asked.push_back(caption);
                     return answers.file;
                 },
             .notice = [this](QWidget *, const QString &,
                              const QString &text) { answers.notices.push_back(text); }});
        form = std::make_unique<dacbench::app::TForm1>();
        form->show();
        QApplication::setActiveWindow(form.get());
    }

    void TearDown() override
    {
        form.reset();
        dacbench::app::errorbox::SetPresenter({});
        dacbench::app::ask::SetAnswerer({});
    }

    template <typename W = QWidget> W *Find(const char *name) const
    {
        W *w = form->findChild<W *>(QString::fromLatin1(name));
        if (!w)
            ADD_FAILURE() << "no control named " << name;
        return w;
    }

    QLineEdit *Edit(const char *name) const { return Find<QLineEdit>(name); }
    QPushButton *Button(const char *name) const { return Find<QPushButton>(name); }
    QLabel *Label(const char *name) const { return Find<QLabel>(name); }

    void Click(const char *button) { QTest::mouseClick(Button(button), Qt::LeftButton); }

    /// Replace a field's text the way a user does: select all, type.
    void Type(const char *field, const QString &text)
    {
        QLineEdit *edit = Edit(field);
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }

    /// Replace a field's text in one change, as pasting over a selection does.
    void Paste(const char *field, const QString &text)
    {
        QLineEdit *edit = Edit(field);
        edit->setFocus();
        edit->selectAll();
        edit->insert(text);
    }

    void PressEnterIn(const char *name) { QTest::keyClick(Find(name), Qt::Key_Return); }

    /// The error texts shown so far.
    std::vector<std::string> ErrorTexts() const
    {
        std::vector<std::string> texts;
        for (const ShownError &e : errors)
            texts.push_back(e.text.toStdString());
        return texts;
    }

    static QColor Background(const QWidget *w, QPalette::ColorRole role)
    {
        return w->palette().color(role);
    }

    std::unique_ptr<dacbench::app::TForm1> form;
    std::vector<ShownError> errors;
    Answers answers;
};
