#pragma once
// A period file mapped read-only for one evaluation: its whole records in file order. The
// program only appends to a period file or replaces it by renaming, so the mapped records stay
// readable for the life of the image.

#include <cstddef>

#include "settings/TelTypes.h"

namespace kalmora {

class PeriodFileImage {
public:
    PeriodFileImage(const void* data, std::size_t bytes) : data_(data), bytes_(bytes) {}
    ~PeriodFileImage();
    PeriodFileImage(const PeriodFileImage&) = delete;
    PeriodFileImage& operator=(const PeriodFileImage&) = delete;

    const TConnectionRecord* Records() const { return static_cast<const TConnectionRecord*>(data_); }
    // Whole records only: a torn last record is left out.
    std::size_t Count() const { return bytes_ / sizeof(TConnectionRecord); }

private:
    const void* data_;
    std::size_t bytes_;
};

} // namespace kalmora
