#pragma once
// The 3-D edges the panels and meters of this folder draw around themselves.

#include <QPalette>
#include <QRect>

class QPainter;

namespace kalmora {

enum TBevelCut : int { bvNone, bvLowered, bvRaised, bvSpace };

// Draws `width` rings of a bevel just inside `r` and shrinks `r` by them. Lowered: shadow at
// top and left, highlight at bottom and right; raised and space the other way round.
void DrawBevel(QPainter& p, QRect& r, TBevelCut cut, int width, const QPalette& pal);

}  // namespace kalmora
