// The formatted text box.
#include "platform/widgets/txt_frmt.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

using My_txtFrmt::TxtFrmt;

namespace {

// The event is delivered synchronously with sendEvent, so no window needs to be shown.
void press(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent ev(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &ev);
}

void type(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        press(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : c.toUpper().unicode(), QString(c));
}

} // namespace

TEST(TxtFrmt, FreeTextAcceptsEverything)
{
    TxtFrmt t;
    type(&t, "Ab1/-");
    EXPECT_EQ(t.Text(), "Ab1/-");
}

TEST(TxtFrmt, KeyPressHandlerDropsAKeyBySettingZero)
{
    TxtFrmt t;
    QObject::connect(&t, &TxtFrmt::KeyPress, [](int& k) {
        // The handler sees the character 'x', not a key code, and setting it to 0 drops the
        // keystroke.
        if (k == 'x')
            k = 0;
    });
    type(&t, "axb");
    EXPECT_EQ(t.Text(), "ab");
}

TEST(TxtFrmt, KeyPressHandlerMayChangeTheCharacter)
{
    TxtFrmt t;
    QObject::connect(&t, &TxtFrmt::KeyPress, [](int& k) {
        if (k >= 'a' && k <= 'z')
            k -= 32;
    });
    type(&t, "ab");
    EXPECT_EQ(t.Text(), "AB");
}

TEST(TxtFrmt, KeyDownGetsVbCodesAndShift)
{
    TxtFrmt t;
    QList<std::pair<int, int>> seen;
    QObject::connect(&t, &TxtFrmt::KeyDown, [&](int& code, int shift) { seen.append({code, shift}); });
    press(&t, Qt::Key_Down);
    press(&t, Qt::Key_Return, "\r");
    press(&t, Qt::Key_Delete, {}, Qt::ShiftModifier | Qt::ControlModifier);
    press(&t, Qt::Key_F2);
    ASSERT_EQ(seen.size(), 4);
    // Down, Return, Delete and F2 arrive as 40, 13, 46 and 113. Shift plus Control gives 1 + 2 =
    // 3.
    EXPECT_EQ(seen[0], std::make_pair(40, 0));
    EXPECT_EQ(seen[1], std::make_pair(13, 0));
    EXPECT_EQ(seen[2], std::make_pair(46, 3));
    EXPECT_EQ(seen[3], std::make_pair(113, 0));
}

TEST(TxtFrmt, KeyDownSettingZeroSwallowsTheKey)
{
    TxtFrmt t;
    t.SetText("abc");
    t.setCursorPosition(0);
    QObject::connect(&t, &TxtFrmt::KeyDown, [](int& code, int) {
        if (code == My_txtFrmt::vbKeyDelete)
            code = 0;
    });
    int presses = 0;
    QObject::connect(&t, &TxtFrmt::KeyPress, [&](int&) { ++presses; });
    press(&t, Qt::Key_Delete);
    EXPECT_EQ(t.Text(), "abc");
    // Zeroing the key in KeyDown also suppresses KeyPress, and the Delete never reaches the text.
    EXPECT_EQ(presses, 0);
}

TEST(TxtFrmt, EnterRaisesKeyPress13)
{
    TxtFrmt t;
    int got = -1;
    QObject::connect(&t, &TxtFrmt::KeyPress, [&](int& k) { got = k; });
    press(&t, Qt::Key_Return, "\r");
    EXPECT_EQ(got, 13);
}

TEST(TxtFrmt, WholeNumberMaskTakesDigitsOnly)
{
    TxtFrmt t;
    t.SetInputMask("I");
    EXPECT_EQ(t.InputMask(), "I");
    EXPECT_EQ(t.DataType(), 4);
    type(&t, "1a2.3");
    // The letter and the point are refused, leaving "123".
    EXPECT_EQ(t.Text(), "123");
    t.SetText("");
    type(&t, "-5");
    // A minus sign is accepted at the start of an empty box.
    EXPECT_EQ(t.Text(), "-5");
}

TEST(TxtFrmt, DateMaskTypedAsEightDigitsShownWithSlashes)
{
    TxtFrmt t;
    t.SetInputMask("D");
    t.SetInFormat("ddmmyyyy");
    t.SetOutFormat("dd/mm/yyyy");
    t.SetMaxLength(10);
    EXPECT_EQ(t.DataType(), 2);
    type(&t, "16x122026");
    // The raw text holds the eight typed digits without the refused 'x', while Text() returns them
    // formatted.
    EXPECT_EQ(t.text(), "16122026");
    EXPECT_EQ(t.Text(), "16/12/2026");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&t, &out);
    EXPECT_EQ(t.text(), "16/12/2026");
    t.SetText("01/02/2003"); // the short-date form is accepted as it is
    EXPECT_EQ(t.Text(), "01/02/2003");
    // Six digits do not fit the eight-digit form and come back unchanged.
    EXPECT_EQ(TxtFrmt::formatDate("311299"), "311299");
}

TEST(TxtFrmt, LostFocusIsRaised)
{
    TxtFrmt t;
    int lost = 0;
    QObject::connect(&t, &TxtFrmt::LostFocus, [&] { ++lost; });
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(&t, &out);
    EXPECT_EQ(lost, 1);
}

TEST(TxtFrmt, MaxLengthLockedPasswordAndColours)
{
    TxtFrmt t;
    t.SetMaxLength(4);
    type(&t, "123456");
    EXPECT_EQ(t.Text(), "1234");
    t.SetLocked(true);
    EXPECT_TRUE(t.Locked());
    type(&t, "9");
    EXPECT_EQ(t.Text(), "1234");
    t.SetPasswordChar("*");
    EXPECT_EQ(t.echoMode(), QLineEdit::Password);
    EXPECT_EQ(t.displayText(), "****");
    t.SetForeColor(Qt::red);
    t.SetBackColor(Qt::yellow);
    EXPECT_EQ(t.ForeColor(), QColor(Qt::red));
    EXPECT_EQ(t.BackColor(), QColor(Qt::yellow));
}

TEST(TxtFrmt, MembersInTwips)
{
    QWidget parent;
    TxtFrmt t(&parent);
    t.SetName("txtList");
    EXPECT_EQ(t.Name(), "txtList");
    t.Move(2880, 120, 2475, 315);
    // At 15 twips per pixel, 2880, 120, 2475 and 315 become 192, 8, 165 and 21.
    EXPECT_EQ(t.geometry(), QRect(192, 8, 165, 21));
    EXPECT_EQ(t.Left(), 2880);
    EXPECT_EQ(t.Top(), 120);
    EXPECT_EQ(t.Width(), 2475);
    EXPECT_EQ(t.Height(), 315);
    t.SetVisible(false);
    EXPECT_FALSE(t.Visible());
    t.SetVisible(true);
    EXPECT_TRUE(t.Visible());
    t.SetText("abcdef");
    t.SetSelStart(2);
    t.SetSelLength(3);
    EXPECT_EQ(t.SelStart(), 2);
    EXPECT_EQ(t.SelLength(), 3);
    EXPECT_EQ(t.selectedText(), "cde");
    t.SetSelLength(100);
    // The selection is clamped at the end of the text: from position 2 of "abcdef", only 4
    // characters remain.
    EXPECT_EQ(t.SelLength(), 4);
}
