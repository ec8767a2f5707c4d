#include "ui/kit/lineedit.h"

#include <QApplication>
#include <QIntValidator>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A shown, active window with the edit focused and a second field to take the focus.
struct FocusedEdit
{
    FocusedEdit()
    {
        auto *layout = new QVBoxLayout(&window);
        edit = new OstGui::LineEdit(&window);
        other = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        EXPECT_TRUE(edit->hasFocus());
    }
    QWidget window;
    OstGui::LineEdit *edit = nullptr;
    QLineEdit *other = nullptr;
};

} // namespace

// Escape always cancels and leaves the field; the focus-out after it, or any leaving, cancels only a text the
// validator does not accept.
TEST(LineEdit, EscapeAndLeavingCancel)
{
    const struct
    {
        bool escape;
        bool validator;
        const char *text;
        int emitted;
    } cases[] = {
        {true, false, "anything", 1}, {true, true, "12", 1},  {true, true, "1234", 2}, {false, false, "", 0},
        {false, false, "x", 0},       {false, true, "55", 0}, {false, true, "555", 1}, {false, true, "", 1},
    };
    for (const auto &c : cases) {
        FocusedEdit f;
        if (c.validator)
            f.edit->setValidator(new QIntValidator(0, 100, f.edit));
        f.edit->setText(QString::fromLatin1(c.text));
        QSignalSpy cancelled(f.edit, &OstGui::LineEdit::editingCancelled);
        if (c.escape)
            QTest::keyClick(f.edit, Qt::Key_Escape);
        else
            f.other->setFocus();
        EXPECT_EQ(cancelled.count(), c.emitted) << c.escape << c.validator << " '" << c.text << "'";
        EXPECT_FALSE(f.edit->hasFocus());
        EXPECT_EQ(f.edit->text(), QString::fromLatin1(c.text)); // Escape is not handed to the line edit
    }
}
