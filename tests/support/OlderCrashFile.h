#pragma once
// A crash-recovery state as an older version wrote it: the image, its pairs and the checksum,
// without the store mark that says how far its store got. Whether its connection is stored is
// guessed from the records.

#include <string>

#include "engine/CrashFile.h"

namespace kalmora::test {

inline std::string OlderVersionImage(const CrashState& state) {
    std::string image = BuildCrashImage(state);
    image.resize(TCrashBuffer::ImageSize + 8 * state.Segments.size() + 8);
    return image;
}

} // namespace kalmora::test
