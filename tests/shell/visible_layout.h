#pragma once
// What a person sees of a window's controls (the named, visible ones): each lies inside the
// window (or the given area) and inside its container, no two cover each other (a label covers
// what its text covers), and every caption shows in full in the font the window uses. The faults
// come back one a line, empty when all is well, so a failing test names the control.
#include "shell/qt_interaction.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace visible {

// Two controls that may cover each other: `over` lies on `under` by design (a tick box drawn over
// a list row). Names are object-name prefixes.
struct Overlay {
    QString over;
    QString under;
};

// The font the program sets for all its windows, for the life of a test.
class ProgramFont {
public:
    ProgramFont() : saved_(QApplication::font()) { shell::applyClassicFont(*qApp); }
    ~ProgramFont() { QApplication::setFont(saved_); }
    ProgramFont(const ProgramFont&) = delete;
    ProgramFont& operator=(const ProgramFont&) = delete;

private:
    QFont saved_;
};

inline QRect placed(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Where a person sees the tick cell of a row of an archive list: the list's last column on that
// row, in the window's coordinates (a pixel of slack for the rounding of the list's own units).
template <class Window>
QRect tickCell(Window& w, qint32 row)
{
    const QPoint list = placed(w.grdList).topLeft();
    return QRect(list.x() + w.grdList->ColPos(4) / 15, list.y() + w.grdList->RowPos(row) / 15,
                 w.grdList->ColWidth(4) / 15, w.grdList->RowHeight(row) / 15)
        .adjusted(-1, -1, 1, 1);
}

inline QList<QWidget*> controls(QWidget* window)
{
    QList<QWidget*> out;
    QWidget* top = window->window();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || w->isWindow() ||
            !w->isVisibleTo(top))
            continue;
        out << w;
    }
    return out;
}

inline QString describe(const QWidget* w)
{
    const QRect r = placed(w);
    return QStringLiteral("%1 (%2,%3 %4x%5)").arg(w->objectName()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The caption as shown: "&" marks the access key, "&&" shows one "&".
inline QString shownCaption(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out;
}

// Why the caption of `w` does not show in full; empty when it does or `w` has none.
inline QString captionCut(const QWidget* w)
{
    const QFontMetrics fm = w->fontMetrics();
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
            return {};
        const QString shown = shownCaption(label->text());
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            const int needed = fm.boundingRect(room, Qt::TextWordWrap, shown).height();
            return needed <= room.height() ? QString() : QStringLiteral("needs %1 px of height").arg(needed);
        }
        int widest = 0;
        for (const QString& line : shown.split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line));
        const int lines = int(shown.count(QLatin1Char('\n'))) + 1;
        if (widest > room.width())
            return QStringLiteral("needs %1 px of width").arg(widest);
        if (lines * fm.height() > room.height() + fm.descent())
            return QStringLiteral("needs %1 px of height").arg(lines * fm.height());
        return {};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (button->text().isEmpty())
            return {};
        int needed = fm.horizontalAdvance(shownCaption(button->text()));
        if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
            needed += w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                      w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
        if (needed > w->width())
            return QStringLiteral("needs %1 px of width").arg(needed);
        if (fm.height() > w->height())
            return QStringLiteral("needs %1 px of height").arg(fm.height());
    }
    return {};
}

// What of `w` a person sees: a label's text where its alignment puts it, any other control whole.
inline QRect shownPart(const QWidget* w)
{
    const auto* label = qobject_cast<const QLabel*>(w);
    if (!label || label->text().isEmpty() || label->textFormat() == Qt::RichText || !label->pixmap().isNull())
        return placed(w);
    const QRect room = label->contentsRect();
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect text = label->fontMetrics().boundingRect(room, flags, shownCaption(label->text())) & room;
    return text.translated(placed(w).topLeft());
}

inline bool allowed(const QWidget* a, const QWidget* b, const QList<Overlay>& overlays)
{
    for (const Overlay& o : overlays) {
        if ((a->objectName().startsWith(o.over) && b->objectName().startsWith(o.under)) ||
            (b->objectName().startsWith(o.over) && a->objectName().startsWith(o.under)))
            return true;
    }
    return false;
}

// The faults of `window` as a person would see them; `area` (in the top-level window's
// coordinates) is the window's own rectangle when empty.
inline QStringList problems(QWidget* window, QRect area = QRect(), const QList<Overlay>& overlays = {})
{
    if (area.isNull())
        area = placed(window);
    QStringList bad;
    const QList<QWidget*> all = controls(window);
    if (all.isEmpty())
        return {QStringLiteral("no control found")};
    for (QWidget* w : all) {
        const QRect r = placed(w);
        if (!area.contains(r))
            bad << describe(w) + QStringLiteral(" outside the window");
        else if (w->parentWidget() && w->parentWidget() != window->window() && !placed(w->parentWidget()).contains(r))
            bad << describe(w) + QStringLiteral(" outside its container ") + w->parentWidget()->objectName();
        if (const QString cut = captionCut(w); !cut.isEmpty())
            bad << describe(w) + QStringLiteral(" caption \"") + shownCaption(w->property("text").toString()) +
                       QStringLiteral("\" cut: ") + cut;
    }
    for (qsizetype i = 0; i < all.size(); ++i) {
        for (qsizetype j = i + 1; j < all.size(); ++j) {
            QWidget* a = all[i];
            QWidget* b = all[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a) || allowed(a, b, overlays))
                continue;
            if (shownPart(a).intersects(shownPart(b)))
                bad << describe(a) + QStringLiteral(" covers ") + describe(b);
        }
    }
    return bad;
}

} // namespace visible

namespace visible {

// The faults as one text, for a readable test failure.
inline std::string faults(QWidget* window, QRect area = QRect(), const QList<Overlay>& overlays = {})
{
    return problems(window, area, overlays).join(QLatin1Char('\n')).toStdString();
}

} // namespace visible
