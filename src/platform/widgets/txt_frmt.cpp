#include "platform/widgets/txt_frmt.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace My_txtFrmt {

namespace {

const QRegularExpression& typedDate()
{
    // Exactly eight digits, the form a date is typed in; formatDate splits it 2-2-4.
    static const QRegularExpression re(QStringLiteral("^(\\d{2})(\\d{2})(\\d{4})$"));
    return re;
}

const QRegularExpression& shownDate()
{
    // The slashed form shown when unfocused; focusInEvent and SetText strip its slashes back to
    // eight digits.
    static const QRegularExpression re(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
    return re;
}

// Only the first letter of the mask counts, in either case.
bool isDateMask(const QString& mask) { return mask.startsWith(u'D', Qt::CaseInsensitive); }
bool isNumberMask(const QString& mask) { return mask.startsWith(u'I', Qt::CaseInsensitive); }

} // namespace

int vbKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Backspace: return vbKeyBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vbKeyTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vbKeyReturn;
    case Qt::Key_Escape: return vbKeyEscape;
    case Qt::Key_Space: return vbKeySpace;
    case Qt::Key_PageUp: return vbKeyPageUp;
    case Qt::Key_PageDown: return vbKeyPageDown;
    case Qt::Key_End: return vbKeyEnd;
    case Qt::Key_Home: return vbKeyHome;
    case Qt::Key_Left: return vbKeyLeft;
    case Qt::Key_Up: return vbKeyUp;
    case Qt::Key_Right: return vbKeyRight;
    case Qt::Key_Down: return vbKeyDown;
    case Qt::Key_Insert: return vbKeyInsert;
    case Qt::Key_Delete: return vbKeyDelete;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_CapsLock: return 20;
    default: break;
    }
    // Only F1 to F12 have codes here; F13 and above give 0.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return vbKeyF1 + (qtKey - Qt::Key_F1);
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // the same codes as VB's vbKeyA..vbKeyZ and vbKey0..vbKey9
    return 0;
}

// Length 0 means no limit of its own, which SetMaxLength turns into the line edit's 32767.
TxtFrmt::TxtFrmt(QWidget* parent) : QLineEdit(parent) { SetMaxLength(0); }

QString TxtFrmt::formatDate(const QString& typed)
{
    const auto m = typedDate().match(typed);
    if (!m.hasMatch())
        return typed;
    // The digits are not checked as a date: "12345678" becomes "12/34/5678". Any other text comes
    // back unchanged.
    return m.captured(1) + u'/' + m.captured(2) + u'/' + m.captured(3);
}

// A date box hands back the slashed form even while focused and holding bare digits.
QString TxtFrmt::Text() const { return isDateMask(mask_) ? formatDate(text()) : text(); }

void TxtFrmt::SetText(const QString& value)
{
    // While the user edits, a slashed value is stored as bare digits so it matches what
    // focusInEvent would show.
    if (isDateMask(mask_) && hasFocus()) {
        const auto m = shownDate().match(value);
        setText(m.hasMatch() ? m.captured(1) + m.captured(2) + m.captured(3) : value);
        return;
    }
    setText(isDateMask(mask_) ? formatDate(value) : value);
}

void TxtFrmt::SetInputMask(const QString& mask)
{
    mask_ = mask;
    // Defaults are filled in only where nothing was set before; inFormat_ and outFormat_ are not
    // read in this file.
    if (isDateMask(mask_)) {
        if (inFormat_.isEmpty())
            inFormat_ = QStringLiteral("ddmmyyyy");
        if (outFormat_.isEmpty())
            outFormat_ = QStringLiteral("dd/mm/yyyy");
        if (dataType_ == 0)
            dataType_ = 2;
    } else if (isNumberMask(mask_) && dataType_ == 0) {
        dataType_ = 4;
    }
    applyValidator();
    // An unfocused box that already holds eight digits is shown in the slashed form at once.
    if (isDateMask(mask_) && !hasFocus())
        setText(formatDate(text()));
}

void TxtFrmt::SetOutFormat(const QString& format) { outFormat_ = format; }

void TxtFrmt::SetMaxLength(int length)
{
    // Negative lengths count as 0, and 0 hands the line edit its limit of 32767.
    maxLength_ = std::max(0, length);
    setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

void TxtFrmt::SetPasswordChar(const QString& ch)
{
    // Only the first character is used; an empty string turns masking off and clears the whole
    // style sheet, not just the password character.
    passwordChar_ = ch.left(1);
    if (passwordChar_.isEmpty()) {
        setEchoMode(QLineEdit::Normal);
        setStyleSheet(QString());
        return;
    }
    setEchoMode(QLineEdit::Password);
    // The style sheet takes the character by its Unicode number.
    setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(passwordChar_.at(0).unicode()));
}

QColor TxtFrmt::ForeColor() const { return palette().color(QPalette::Text); }

void TxtFrmt::SetForeColor(const QColor& c)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

QColor TxtFrmt::BackColor() const { return palette().color(QPalette::Base); }

void TxtFrmt::SetBackColor(const QColor& c)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, c);
    setPalette(p);
}

void TxtFrmt::Move(int left, int top, int w, int h)
{
    move(twipsToPixels(left), twipsToPixels(top));
    // Positions and sizes come in twips; a negative width or height keeps the current pixel size.
    resize(w < 0 ? width() : twipsToPixels(w), h < 0 ? height() : twipsToPixels(h));
}

int TxtFrmt::SelStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }

void TxtFrmt::SetSelStart(int start)
{
    deselect();
    setCursorPosition(std::clamp(start, 0, int(text().size())));
}

int TxtFrmt::SelLength() const { return hasSelectedText() ? int(selectedText().size()) : 0; }

void TxtFrmt::SetSelLength(int length)
{
    const int start = SelStart();
    // The length is cut to the end of the text: with 10 characters and the start at 7, a length of
    // 5 selects 3, and 0 leaves just the cursor at the start.
    const int len = std::clamp(length, 0, int(text().size()) - start);
    if (len == 0)
        setCursorPosition(start);
    else
        setSelection(start, len);
}

bool TxtFrmt::acceptsChar(QChar c) const
{
    if (c.unicode() < 32)
        return true; // control characters (backspace, copy, paste...) are never filtered
    if (isNumberMask(mask_))
        return c.isDigit() || (c == u'-' && cursorPosition() == 0 && !text().startsWith(u'-'));
    if (isDateMask(mask_))
        return c.isDigit() || c == u'/';
    return true;
}

void TxtFrmt::applyValidator()
{
    // The validators also cover pasted text, which the character filter in keyPressEvent never
    // sees. Each call parents the new validator to this box.
    if (isNumberMask(mask_))
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d*")), this));
    else if (isDateMask(mask_))
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9/]*")), this));
    else
        setValidator(nullptr);
}

void TxtFrmt::keyPressEvent(QKeyEvent* event)
{
    int shift = 0;
    if (event->modifiers() & Qt::ShiftModifier)
        shift |= vbShiftMask;
    if (event->modifiers() & Qt::ControlModifier)
        shift |= vbCtrlMask;
    if (event->modifiers() & Qt::AltModifier)
        shift |= vbAltMask;

    // Keys with no code skip KeyDown; their characters still go through the KeyPress step below.
    int code = vbKeyCode(event->key());
    if (code != 0) {
        emit KeyDown(code, shift);
        if (code == 0) {
            event->accept();
            return;
        }
    }

    int ascii = 0;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: ascii = 13; break;
    case Qt::Key_Backspace: ascii = 8; break;
    case Qt::Key_Escape: ascii = 27; break;
    case Qt::Key_Tab:
    // Tab gives no character, so it raises no KeyPress and goes straight to the line edit.
    case Qt::Key_Backtab: ascii = 0; break;
    default:
        if (!event->text().isEmpty())
            ascii = event->text().at(0).unicode();
        break;
    }
    if (ascii != 0) {
        const int typed = ascii;
        emit KeyPress(ascii);
        if (ascii == 0) {
            event->accept();
            return;
        }
        // A character the mask rejects is swallowed here, after KeyPress has already reported it.
        if (!acceptsChar(QChar(ascii))) {
            event->accept();
            return;
        }
        // When ascii differs from what was sent with KeyPress, the new character is inserted at
        // the cursor instead of the typed key, unless it is a control character or the box is
        // read-only.
        if (ascii != typed) {
            if (ascii >= 32 && !isReadOnly())
                insert(QString(QChar(ascii)));
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TxtFrmt::focusInEvent(QFocusEvent* event)
{
    // Strips the slashes before the base handler runs, so editing starts on bare digits.
    if (isDateMask(mask_)) {
        const auto m = shownDate().match(text());
        if (m.hasMatch())
            setText(m.captured(1) + m.captured(2) + m.captured(3));
    }
    QLineEdit::focusInEvent(event);
}

void TxtFrmt::focusOutEvent(QFocusEvent* event)
{
    // Focus lost to a popup, such as the context menu, leaves the text unformatted and raises no
    // LostFocus.
    const bool popup = event->reason() == Qt::PopupFocusReason;
    if (isDateMask(mask_) && !popup)
        setText(formatDate(text()));
    QLineEdit::focusOutEvent(event);
    if (!popup)
        emit LostFocus();
}

} // namespace My_txtFrmt
