#pragma once
// What the flex grid's source files share: the frame and padding, the colours, the unit
// conversion, the errors it raises and the guard around reactions to user input.
#include "platform/app_error.h"
#include "platform/interaction.h"
#include "platform/widgets/flex_grid.h"

#include <QColor>
#include <QCoreApplication>

namespace platform::flexgrid {

inline constexpr qint32 kBorder = FlexGrid::TwipsPerPixel; // one-pixel frame around the cells
inline constexpr int kPadPx = 5;                           // text padding inside a cell

inline const QColor kHeaderBack(0xF3, 0xF4, 0xF6);
inline const QColor kHeaderText(0x37, 0x41, 0x51);
inline const QColor kFrame(0xC4, 0xC9, 0xD1);
inline const QColor kGridLine(0xE3, 0xE6, 0xEA);
inline const QColor kRowFocus(0xE8, 0xF0, 0xFE);
inline const QColor kRowIdle(0xF1, 0xF3, 0xF4);
inline const QColor kSelection(0xD2, 0xE3, 0xFC);
inline const QColor kAccent(0x1A, 0x73, 0xE8);
inline const QColor kAccentIdle(0x9A, 0xA0, 0xA6);

inline constexpr auto& px = twipsToPixels;

inline QColor fromBgr(qint32 bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

[[noreturn]] inline void invalidValue()
{
    throw AppError(380, QStringLiteral("Invalid property value"), QStringLiteral("FlexGrid"));
}
[[noreturn]] inline void invalidRow()
{
    throw AppError(30009, QStringLiteral("Invalid Row value"), QStringLiteral("FlexGrid"));
}
[[noreturn]] inline void invalidCol()
{
    throw AppError(30010, QStringLiteral("Invalid Col value"), QStringLiteral("FlexGrid"));
}

// Runs a reaction to user input. An error of this system escaping a handler would otherwise
// cross the event loop, which cannot carry it: it is shown instead.
template <typename Reaction>
void guarded(Reaction&& reaction)
{
    try {
        reaction();
    } catch (const AppError& error) {
        const QString title = QCoreApplication::applicationName();
        interaction().message(QStringLiteral("%1 - %2").arg(error.number()).arg(error.description()), MsgButtons::Ok,
                              MsgIcon::Critical, title);
    }
}

} // namespace platform::flexgrid
