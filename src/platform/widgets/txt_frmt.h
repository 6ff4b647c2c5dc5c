#pragma once
// My_txtFrmt.txtFrmt: the formatted single-line text box every input of the program uses.
// A QLineEdit with the component's design settings and VB-style members:
//
//  - InputMask "A" text, "I" whole number (digits, an optional leading minus), "D" date typed as
//    eight digits ddmmyyyy ("informat") and shown as dd/mm/yyyy ("outformat"); "" free text.
//  - MaxLength (0 = no limit), Locked (shown, not editable), PasswordChar ("*"), ForeColor and
//    BackColor (default: the system window-text and window-background colours).
//  - Name, Visible, Left, Top, Width, Height (twips, 15 per pixel), SetFocus, SelStart, SelLength.
//  - Events KeyDown(KeyCode, Shift), KeyPress(KeyAscii) and LostFocus. A KeyDown handler that sets
//    KeyCode to 0 swallows the key (no KeyPress follows); a KeyPress handler that sets KeyAscii to
//    0 drops the character, one that changes it types the new character instead.
//
// Use Text()/SetText() for the value: for a "D" box Text() gives the date in the out-format
// (dd/mm/yyyy) even while the user is still typing the eight digits.
#include "platform/twips.h"

#include <QColor>
#include <QLineEdit>
#include <QString>

namespace My_txtFrmt {

using platform::kTwipsPerPixel;
using platform::pixelsToTwips;
using platform::twipsToPixels;

// VB shift-state bits of KeyDown's Shift argument.
enum ShiftBits { vbShiftMask = 1, vbCtrlMask = 2, vbAltMask = 4 };

// VB key codes of KeyDown that the program's handlers compare with.
enum KeyCodes {
    vbKeyBack = 8,
    vbKeyTab = 9,
    vbKeyReturn = 13,
    vbKeyEscape = 27,
    vbKeySpace = 32,
    vbKeyPageUp = 33,
    vbKeyPageDown = 34,
    vbKeyEnd = 35,
    vbKeyHome = 36,
    vbKeyLeft = 37,
    vbKeyUp = 38,
    vbKeyRight = 39,
    vbKeyDown = 40,
    vbKeyInsert = 45,
    vbKeyDelete = 46,
    vbKeyF1 = 112,
    vbKeyF2 = 113,
    vbKeyF12 = 123
};

// The VB key code of a Qt key (0 when it has none).
int vbKeyCode(int qtKey);

class TxtFrmt : public QLineEdit {
    Q_OBJECT
public:
    explicit TxtFrmt(QWidget* parent = nullptr);

    // Value.
    QString Text() const;
    void SetText(const QString& text);

    // Design settings.
    QString InputMask() const { return mask_; }
    void SetInputMask(const QString& mask);
    QString InFormat() const { return inFormat_; }
    void SetInFormat(const QString& format) { inFormat_ = format; }
    QString OutFormat() const { return outFormat_; }
    void SetOutFormat(const QString& format);
    int DataType() const { return dataType_; }
    void SetDataType(int type) { dataType_ = type; }
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int length);
    bool Locked() const { return isReadOnly(); }
    void SetLocked(bool locked) { setReadOnly(locked); }
    QString PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(const QString& ch);
    QColor ForeColor() const;
    void SetForeColor(const QColor& c);
    QColor BackColor() const;
    void SetBackColor(const QColor& c);

    // Members.
    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }
    bool Visible() const { return isVisibleTo(parentWidget()) || (!parentWidget() && isVisible()); }
    void SetVisible(bool visible) { setVisible(visible); }
    int Left() const { return pixelsToTwips(x()); }
    int Top() const { return pixelsToTwips(y()); }
    int Width() const { return pixelsToTwips(width()); }
    int Height() const { return pixelsToTwips(height()); }
    void SetLeft(int twips) { move(twipsToPixels(twips), y()); }
    void SetTop(int twips) { move(x(), twipsToPixels(twips)); }
    void SetWidth(int twips) { resize(std::max(0, twipsToPixels(twips)), height()); }
    void SetHeight(int twips) { resize(width(), std::max(0, twipsToPixels(twips))); }
    // Move(left, top, width, height) in twips; a negative width or height leaves it unchanged.
    void Move(int left, int top, int width = -1, int height = -1);
    void SetFocus() { setFocus(Qt::OtherFocusReason); }
    int SelStart() const;
    void SetSelStart(int start);
    int SelLength() const;
    void SetSelLength(int length);

    // The out-format text of eight typed digits ddmmyyyy ("16122026" -> "16/12/2026"); other
    // texts come back unchanged.
    static QString formatDate(const QString& typed);

signals:
    void KeyPress(int& KeyAscii);
    void KeyDown(int& KeyCode, int Shift);
    void LostFocus();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool acceptsChar(QChar c) const;
    void applyValidator();

    QString mask_;
    QString inFormat_;
    QString outFormat_;
    int dataType_ = 0;
    int maxLength_ = 0;
    QString passwordChar_;
};

} // namespace My_txtFrmt
