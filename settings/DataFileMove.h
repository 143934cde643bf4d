#pragma once
// Moving the data files from one data folder to another without ever losing one: a file is
// renamed into place, or copied, flushed and renamed when the folders lie on different file
// systems, and the source goes only once its replacement exists. Only empty period and year
// files are deleted; every file that is neither a known data file nor matches their names
// exactly is left where it is.

#include <filesystem>
#include <string_view>

namespace kalmora::datafiles {

namespace fs = std::filesystem;

// "C" + two-digit period 01..12 + four-digit year (not 0) + ".dat", without regard to case.
bool isPeriodFileName(std::string_view name);
// "USR" + four-digit year (not 0) + ".dat", without regard to case.
bool isYearFileName(std::string_view name);
// `prefix` ("Phone." for a compiled tariff file, "Rates." for a tariff source) + an extension
// of letters and digits, without regard to case. Only such names ever reach a path.
bool isTariffFileName(std::string_view name, std::string_view prefix = "Phone.");

// Moves `from` to `to`, replacing a file there. With `forceCopy` (or when the rename crosses
// file systems) the data is copied to a temporary file beside `to`, flushed to disk and
// renamed over it; `from` is removed last. On failure both files stay as they were.
bool moveFileReplacing(const fs::path& from, const fs::path& to, bool forceCopy = false);

// True when both name the same existing folder, or the same path once normalised.
bool sameFolder(const fs::path& a, const fs::path& b);

// Moves the data files of `source` into the existing folder `target`, in this order: the
// named data files and logs, then the period files, the year files and the compiled tariff
// files (by name). Empty period and year files are deleted instead; empty tariff files and
// every other file stay. Returns the number of files moved.
int moveDataFiles(const fs::path& source, const fs::path& target);

} // namespace kalmora::datafiles
