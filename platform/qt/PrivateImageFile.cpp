/*
 * Encodes a picture in memory first and hands the finished bytes to the atomic writer.
 */
#include "platform/qt/PrivateImageFile.h"

#include <QBuffer>
#include <QFile>

#include <string_view>

#include "platform/Paths.h"

namespace kalmora {

bool SavePrivateFile(const QString& file, const QByteArray& bytes) {
    return paths::writeFileAtomic(QFile::encodeName(file).toStdString(),
                                  std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

bool SavePrivateImage(const QImage& image, const QString& file, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // An encoding failure returns before the target is touched, so a file already there keeps its
    // content.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format)) return false;
    return SavePrivateFile(file, bytes);
}

} // namespace kalmora
