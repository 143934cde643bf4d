/*
 * Draws nested one-pixel frames from the outside in, using the palette's dark and light colours,
 * and leaves the caller the rectangle inside them.
 */
#include "components/Bevel.h"

#include <QPainter>

namespace kalmora {

void DrawBevel(QPainter& p, QRect& r, TBevelCut cut, int width, const QPalette& pal) {
    if (cut == bvNone) return;
    const QColor shadow = pal.color(QPalette::Dark);
    const QColor highlight = pal.color(QPalette::Light);
    const QColor topLeft = cut == bvLowered ? shadow : highlight;
    const QColor bottomRight = cut == bvLowered ? highlight : shadow;
    // Stops early when no room is left: a 4 by 4 rectangle with width 5 gets two rings and ends
    // empty.
    for (int i = 0; i < width && r.width() > 1 && r.height() > 1; ++i) {
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    }
}

}  // namespace kalmora
