/*
 * Opens a file read-only and attaches its buffer before marking failure, since attaching clears
 * the stream's error state.
 */
#include "platform/InFile.h"

#include <fcntl.h>

namespace kalmora {

InFile::InFile(const std::filesystem::path& file)
    : std::istream(nullptr), buffer_(::open(file.c_str(), O_RDONLY | O_CLOEXEC), std::ios::in | std::ios::binary) {
    rdbuf(&buffer_);
    if (!buffer_.is_open()) setstate(std::ios::failbit);
}

} // namespace kalmora
