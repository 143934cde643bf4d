#pragma once
// Draws a laid-out tariff graph on an image: silver ground, black axes and hour scale, the
// bars in the colour table's pairs, sans-serif text at 8 points.

#include <QFont>
#include <QImage>

#include "dialogs/TariffGraphLayout.h"

namespace kalmora {

// The graph's font.
QFont TariffGraphFont();
// Text metrics of that font on the image (the layout's measure).
GraphMetrics TariffGraphMetrics(const QImage& image);
// A fresh picture of the given size (Format_RGB32, silver).
QImage NewTariffGraphImage(int width, int height);
// Draws the layout over the whole image; only a drawn layout changes it.
void PaintTariffGraph(QImage& image, const GraphLayout& layout);

} // namespace kalmora
