#pragma once
// Twips, the unit the windows' designed sizes and the stored window bounds are given in, and
// pixels: 15 twips make one pixel at 96 dots per inch. Pixels are whole; a twips value converts
// to the nearest pixel, halves away from zero, so -7 to 7 twips stay at pixel 0 and the mapping
// is symmetric about zero.
#include <QRect>

namespace platform {

inline constexpr int kTwipsPerPixel = 15;

constexpr int twipsToPixels(double twips) { return int(twips / kTwipsPerPixel + (twips >= 0 ? 0.5 : -0.5)); }

constexpr int pixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

// Pixel rectangle of a rectangle given in twips, each value rounded on its own.
inline QRect twipsRect(double left, double top, double width, double height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

} // namespace platform
