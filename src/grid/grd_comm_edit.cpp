// grdComm: overlay editors laid over the current cell, their keys, and the write-back.
#include "grid/grd_comm.h"
#include "grid/grd_comm_internal.h"

#include "platform/app_error.h"
#include "platform/interaction.h"
#include "platform/widgets/txt_frmt.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QVariant>

namespace {

using grdcomm::attempt;

// Each editor accessor below ends here when the editor has none of the types or properties it
// looks for. The AppError carries number 438 and the source "grdComm".
[[noreturn]] void unsupported()
{
    throw platform::AppError(438, QStringLiteral("Object doesn't support this property or method"),
                             QStringLiteral("grdComm"));
}

// The first three letters of the object name, upper-cased, decide how an editor is placed and
// written back. For example, "txtNome" gives "TXT" and "cmbCitta" gives "CMB". GridEdit does
// nothing for a prefix outside its list.
QString editorKind(const QWidget* editor) { return editor->objectName().left(3).toUpper(); }

// Twips of the container to pixels.
constexpr auto& pixels = platform::twipsToPixels;
// Converts a widget's pixel size back to twips, so the check box can be centred in a cell that is
// measured in twips.
double twipsOf(int pixelCount) { return platform::pixelsToTwips(pixelCount); }

// Strips only spaces, not tabs or other blanks. For example, "  ab " gives "ab".
QString trimBlanks(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text[from] == QLatin1Char(' '))
        ++from;
    while (to > from && text[to - 1] == QLatin1Char(' '))
        --to;
    return text.mid(from, to - from);
}

// The editor's value as text.
QString editorText(QWidget* editor)
{
    // The specific editor types are tried first, and the generic "text" property comes last. An
    // editor that has none of them throws.
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        return combo->currentText();
    if (auto* list = qobject_cast<QListWidget*>(editor))
        return list->currentItem() ? list->currentItem()->text() : QString();
    if (auto* box = qobject_cast<My_txtFrmt::TxtFrmt*>(editor))
        return box->Text();
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        return line->text();
    const QVariant value = editor->property("text");
    if (!value.isValid())
        unsupported();
    return value.toString();
}

void setEditorText(QWidget* editor, const QString& text)
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Only an editable combo can take free text; a drop-down-only combo throws.
        if (!combo->isEditable())
            unsupported();
        combo->setEditText(text);
        return;
    }
    if (auto* list = qobject_cast<QListWidget*>(editor)) {
        // A list box takes a text by selecting the entry that reads so.
        int found = -1;
        // Stops at the first entry that matches, ignoring case. If nothing matches, found stays
        // -1, and setCurrentRow(-1) leaves the list with no current row.
        for (int i = 0; i < list->count() && found < 0; ++i)
            if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
                found = i;
        list->setCurrentRow(found);
        return;
    }
    if (auto* box = qobject_cast<My_txtFrmt::TxtFrmt*>(editor)) {
        box->SetText(text);
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(text);
        return;
    }
    // setProperty returns false when "text" is not a declared property (it adds a dynamic one
    // instead). So only editors with a real text property get through.
    if (!editor->setProperty("text", text) || !editor->property("text").isValid())
        unsupported();
}

int selStart(QWidget* editor)
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        unsupported();
    // The start of the selection if there is one, otherwise the caret. Only a QLineEdit answers;
    // any other editor throws.
    return line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
}

void setCaret(QWidget* editor, int position)
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        unsupported();
    // Drops any selection, then places the caret. GridEdit passes 1 so the caret sits after the
    // first character typed.
    line->deselect();
    line->setCursorPosition(position);
}

// The mask the formatted text box filters with; other editors carry it as an "InputMask" property.
QString inputMask(QWidget* editor)
{
    if (auto* box = qobject_cast<My_txtFrmt::TxtFrmt*>(editor))
        return box->InputMask();
    // The fallback when the editor is not a formatted text box. An editor without the property
    // throws.
    const QVariant value = editor->property("InputMask");
    if (!value.isValid())
        unsupported();
    return value.toString();
}

QString productName()
{
    const QString name = QCoreApplication::applicationName();
    // The caption of TextEdit's message box, used when the application has no name set.
    return name.isEmpty() ? QStringLiteral("put_KORVALIS") : name;
}

} // namespace

// ---- key filter and combo search ---------------------------------------------------------------

void grdComm::FiltTast(short& KeyAscii, const QString& mask)
{
    // An empty mask lets every key through unchanged.
    if (mask.isEmpty())
        return;
    // Both bounds are inclusive.
    const auto in = [&](int from, int to) { return KeyAscii >= from && KeyAscii <= to; };
    // Only the mask's first letter matters. A key the filter rejects becomes 0, and GridEdit then
    // opens the editor empty.
    switch (mask.front().unicode()) {
    case 'A':
        // Upper-cases by subtracting 32. For example, 'a' (97) becomes 'A' (65), and codes 221 to
        // 249 move down by 32 the same way.
        if (in(97, 122) || in(221, 249))
            KeyAscii -= 32;
        break;
    case 'L':
        if (in(97, 122))
            KeyAscii -= 32;
        // Letters only: after upper-casing, anything outside 'A' to 'Z' is rejected. For example,
        // '5' (53) becomes 0.
        if (!in(65, 90))
            KeyAscii = 0;
        break;
    case 'N':
        // Digits plus comma (44) and minus (45).
        if (!in(48, 57) && KeyAscii != 44 && KeyAscii != 45)
            KeyAscii = 0;
        break;
    case 'I':
        if (!in(48, 57))
            KeyAscii = 0;
        break;
    case 'D':
        // Range 47 to 57 is '/' plus the digits.
        if (!in(47, 57))
            KeyAscii = 0;
        break;
    case 'H':
        // Range 48 to 58 is the digits plus ':'.
        if (!in(48, 58))
            KeyAscii = 0;
        break;
    default: break;
    }
}

void grdComm::CercComb(QComboBox* combo, const QString& text)
{
    // The selection is cleared first, so an empty text or a text with no match leaves nothing
    // selected.
    combo->setCurrentIndex(-1);
    if (text.isEmpty())
        return;
    const QString wanted = trimBlanks(text).toUpper();
    for (int i = 0; i < combo->count(); ++i) {
        // A prefix match: each item is cut to the length of the untrimmed text, then trimmed and
        // upper-cased. For example, "ro" matches "Roma" because "Ro" becomes "RO". The first match
        // wins.
        if (trimBlanks(combo->itemText(i).left(text.size())).toUpper() == wanted) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

// ---- editing ------------------------------------------------------------------------------------

void grdComm::showEditor(QWidget* editor)
{
    // Shown and brought in front of the grid before taking focus. The current grid row is then
    // marked.
    editor->setVisible(true);
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
    yield();
    markRow(grid().Row(), true);
}

void grdComm::focusGrid()
{
    // SetFocus only acts while the grid is visible.
    SetFocus();
    yield();
}

void grdComm::GridEdit(QWidget* v_edit, short& KeyAscii, const QList<QAbstractButton*>* v_Opts)
{
    // Without an editor or a grid there is nothing to place.
    if (!v_edit || !Griglia_)
        return;
    platform::FlexGrid& g = grid();
    const QString kind = editorKind(v_edit);
    // Fixed header rows are never edited.
    if (g.Row() < g.FixedRows())
        return;

    // The cell's corner in twips is the grid's offset plus the cell's offset. If the read fails,
    // that coordinate stays 0.
    double cellLeft = 0, cellTop = 0;
    attempt([&] { cellLeft = double(g.Left()) + g.CellLeft(); });
    attempt([&] { cellTop = double(g.Top()) + g.CellTop(); });
    const auto placeAtCell = [&] { attempt([&] { v_edit->move(pixels(cellLeft), pixels(cellTop)); }); };
    // Enter (13) and Space (32) open the editor on the cell's content. Any other key starts the
    // edit with that character.
    const bool fromCell = KeyAscii == 13 || KeyAscii == 32;

    if (kind == QLatin1String("TXT")) {
        placeAtCell();
        attempt([&] { v_edit->resize(pixels(g.CellWidth()), pixels(g.CellHeight())); });
        if (fromCell) {
            attempt([&] { setEditorText(v_edit, g.Text()); });
        } else {
            // Control codes below 32 do not open a text editor, and neither do Enter and Space,
            // which took the branch above.
            if (KeyAscii < 33)
                return;
            attempt([&] { FiltTast(KeyAscii, inputMask(v_edit)); });
            // A rejected first character opens the editor empty.
            attempt([&] { setEditorText(v_edit, KeyAscii > 0 ? QString(platform::ansiChar(KeyAscii)) : QString()); });
        }
        showEditor(v_edit);
        if (!fromCell)
            attempt([&] { setCaret(v_edit, 1); });
    } else if (kind == QLatin1String("CMB")) {
        placeAtCell();
        // Only the width follows the cell; the combo keeps its own height.
        attempt([&] { v_edit->resize(pixels(g.CellWidth()), v_edit->height()); });
        auto* combo = qobject_cast<QComboBox*>(v_edit);
        if (fromCell) {
            if (combo)
                CercComb(combo, g.Text());
        } else {
            if (KeyAscii < 33)
                return;
            if (combo)
                CercComb(combo, QString(platform::ansiChar(KeyAscii)));
        }
        showEditor(v_edit);
    } else if (kind == QLatin1String("TDB") || kind == QLatin1String("LST")) {
        // List-type editors are moved to the cell but not resized.
        placeAtCell();
        if (fromCell) {
            attempt([&] { setEditorText(v_edit, g.Text()); });
        } else {
            if (KeyAscii < 33)
                return;
            attempt([&] { setEditorText(v_edit, QString(platform::ansiChar(KeyAscii))); });
        }
        showEditor(v_edit);
    } else if (kind == QLatin1String("FME")) {
        placeAtCell();
        if (KeyAscii < 32)
            return;
        int code = KeyAscii;
        const QString cellText = g.Text();
        // Space on a filled cell takes the cell's first character as the choice, so the stored
        // value is preselected. For example, cell "B" gives code 66.
        if (!cellText.isEmpty() && code == 32)
            code = platform::ansiCode(cellText.front());
        if ((code >= 97 && code <= 122) || (code >= 221 && code <= 249))
            code -= 32;
        QString ch(platform::ansiChar(code));
        // The Tag is cleared first, so a choice with no matching option leaves the Tag empty.
        v_edit->setProperty("Tag", QString());
        QAbstractButton* chosen = nullptr;
        if (v_Opts) {
            // Only buttons inside this frame count. With a blank choice, the first option seen
            // lends its tag, so Space on an empty cell picks that option. When several options
            // match, the last one becomes chosen.
            for (QAbstractButton* option : *v_Opts) {
                if (!option || option->parentWidget() != v_edit)
                    continue;
                const QString tag = option->property("Tag").toString();
                if (ch == QLatin1String(" "))
                    ch = tag;
                if (tag == ch) {
                    option->setChecked(true);
                    v_edit->setProperty("Tag", tag);
                    chosen = option;
                }
            }
        }
        yield();
        if (!chosen)
            return;
        // Space opens the frame with focus on the chosen option. A letter hands the frame to
        // AggiGrid instead of showing it.
        if (KeyAscii == 32) {
            v_edit->setVisible(true);
            v_edit->raise();
            chosen->setFocus(Qt::OtherFocusReason);
            yield();
            markRow(g.Row(), true);
        } else {
            v_edit->setProperty("Tag", chosen->property("Tag"));
            AggiGrid(v_edit);
        }
    } else if (kind == QLatin1String("CHK")) {
        attempt([&] {
            // Centred in the cell. For example, a cell 1000 twips wide with a box 200 twips wide
            // puts the box 400 twips in from the cell's left.
            v_edit->move(pixels(cellLeft + (g.CellWidth() - twipsOf(v_edit->width())) / 2.0),
                         pixels(cellTop + (g.CellHeight() - twipsOf(v_edit->height())) / 2.0));
        });
        showEditor(v_edit);
        if (KeyAscii < 32)
            return;
        auto* box = qobject_cast<QCheckBox*>(v_edit);
        if (!box)
            return;
        // Space flips the tick, S or Y ticks, and N unticks. Any other key leaves the box as it
        // is.
        switch (KeyAscii) {
        case ' ': box->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); break;
        case 'S':
        case 's':
        case 'Y':
        case 'y': box->setCheckState(Qt::Checked); break;
        case 'N':
        case 'n': box->setCheckState(Qt::Unchecked); break;
        default: break;
        }
    }
}

void grdComm::AggiGrid(QWidget* v_edit)
{
    // A hidden editor is not open, so nothing is written.
    if (!v_edit || v_edit->isHidden() || !Griglia_)
        return;
    const QString kind = editorKind(v_edit);
    platform::FlexGrid& g = grid();
    if (kind == QLatin1String("TXT") || kind == QLatin1String("TDB") || kind == QLatin1String("LST")) {
        attempt([&] { g.setText(editorText(v_edit)); });
    } else if (kind == QLatin1String("CMB")) {
        // Combo text is written without leading or trailing spaces.
        attempt([&] { g.setText(trimBlanks(editorText(v_edit))); });
    } else if (kind == QLatin1String("FME")) {
        attempt([&] { g.setText(v_edit->property("Tag").toString()); });
    } else if (kind == QLatin1String("CHK")) {
        // A check box writes nothing and stays visible.
        return;
    }
    // Every editor except the check box is hidden once its value is back in the cell.
    v_edit->setVisible(false);
}

void grdComm::TextEdit(QWidget* v_edit, short KeyCode, short /*Shift*/)
{
    if (!v_edit)
        return;
    platform::FlexGrid& g = grid();
    const QString kind = editorKind(v_edit);
    const bool isChk = kind == QLatin1String("CHK");
    const bool isTxt = kind == QLatin1String("TXT") || kind == QLatin1String("TDB");
    const bool isCmb = kind == QLatin1String("CMB");
    const bool usesUpDown = kind == QLatin1String("TDB") || isCmb || kind == QLatin1String("LST");

    // Key codes are virtual-key numbers: 13 Enter, 27 Esc, 37 to 40 the arrows left, up, right,
    // down, and 46 Delete. Enter and Esc hide the editor without calling AggiGrid.
    switch (KeyCode) {
    case 13:
        focusGrid();
        if (!isChk)
            v_edit->setVisible(false);
        break;
    case 27:
        if (!isChk)
            v_edit->setVisible(false);
        focusGrid();
        break;
    case 37:
        if (kind == QLatin1String("FME"))
            break;
        // Inside a text, Left only leaves the cell when the caret is at position 0.
        if (isTxt && selStart(v_edit) > 0)
            break;
        // A combo gives up focus even when the column cannot move further left.
        if (isCmb)
            focusGrid();
        if (g.Col() <= g.FixedCols())
            break;
        focusGrid();
        g.setCol(g.Col() - 1);
        // Horizontal moves emit the RowColChange signal, while vertical moves below call the
        // Griglia_RowColChange handler directly.
        emit RowColChange();
        break;
    case 39:
        if (kind == QLatin1String("FME"))
            break;
        if (isTxt && selStart(v_edit) < editorText(v_edit).size())
            break;
        if (isCmb)
            focusGrid();
        if (g.Col() >= g.Cols() - 1)
            break;
        focusGrid();
        g.setCol(g.Col() + 1);
        emit RowColChange();
        break;
    case 38:
        // Up and Down belong to the editors that scroll their own entries: TDB, CMB and LST.
        if (usesUpDown || g.Row() <= g.FixedRows())
            break;
        focusGrid();
        g.setRow(g.Row() - 1);
        Griglia_RowColChange();
        break;
    case 40:
        if (usesUpDown)
            break;
        if (g.Row() < g.Rows() - 1) {
            focusGrid();
            g.setRow(g.Row() + 1);
            Griglia_RowColChange();
        } else if (g.Rows() < MaxRows_) {
            appendByDown();
        } else {
            platform::interaction().message(QStringLiteral("Fine dell'elenco."), platform::MsgButtons::Ok,
                                            platform::MsgIcon::Exclamation, productName());
        }
        break;
    case 46:
        // Delete on a combo clears its choice and hides it without writing back, so the cell keeps
        // its text.
        if (auto* combo = qobject_cast<QComboBox*>(v_edit); combo && isCmb) {
            combo->setCurrentIndex(-1);
            focusGrid();
            combo->setVisible(false);
        }
        break;
    default: break;
    }
}

// Down on the last row of a list that still has room: a new row, without Before/After events.
void grdComm::appendByDown()
{
    platform::FlexGrid& g = grid();
    // The new last row gets the standard row height AltzRiga_.
    g.setRows(g.Rows() + 1);
    g.setRowHeight(g.Rows() - 1, AltzRiga_);
    emit RowAppended();
    Griglia_RowColChange();
    // The grid's focus comes back before the new row is made current.
    Redim_Bkmk(g.Rows() - 1);
    focusGrid();
    g.setRow(g.Rows() - 1);
}
