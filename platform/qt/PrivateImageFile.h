#pragma once
// Saves a picture the user asked for (a chart, a bill page, a tariff graph) the way the program
// writes every file: whole or not at all, the user's alone (0600).

#include <QByteArray>
#include <QImage>
#include <QString>

namespace kalmora {

// Writes `bytes` to `file`; false on failure.
bool SavePrivateFile(const QString& file, const QByteArray& bytes);
// Writes `image` in `format` ("BMP", "PNG") to `file`; false when it cannot be encoded or written.
bool SavePrivateImage(const QImage& image, const QString& file, const char* format);

} // namespace kalmora
