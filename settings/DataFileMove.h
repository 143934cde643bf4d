#pragma once
// Moving the data files from one data folder to another without ever losing one: a file is
// renamed into place, or copied, flushed and renamed when the folders lie on different file
// systems, and the source goes only once its replacement exists. Only empty period and year
// files are deleted; every file that is neither a known data file nor matches their names
// exactly is left where it is.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace kalmora {
class IMessages;
}

namespace kalmora::datafiles {

namespace fs = std::filesystem;

// "C" + two-digit period 01..12 + four-digit year (not 0) + ".dat", without regard to case.
bool isPeriodFileName(std::string_view name);
// "USR" + four-digit year (not 0) + ".dat", without regard to case.
bool isYearFileName(std::string_view name);
// `prefix` ("Phone." for a compiled tariff file, "Rates." for a tariff source) + an extension
// of letters and digits, without regard to case. Only such names ever reach a path.
bool isTariffFileName(std::string_view name, std::string_view prefix = "Phone.");

// Whether a file of the data folder is one the program writes there: the named data files and
// logs, the period, year and compiled tariff files, the program's window positions ("kalmora.ini"),
// the exception report, the CAPI trace and the start-up's probe; also the ".bak" copy of any of
// them and a copy set aside as damaged (name + ".defekt-..."). Without regard to case.
bool isOwnDataFileName(std::string_view name);

// Takes from the program's files in a data folder (isOwnDataFileName) the rights of others and
// gives the group what a folder shared with it gives (paths::makeOwnFilePrivate), never through a
// link; with `wholeFolder` (the default data folder, the program's own) the folder itself loses
// the rights of others first, and those of its group unless the user shares it with the group
// (paths::makeOwnFolderPrivate). Other files keep their mode. Returns the number changed.
int makeDataFolderPrivate(const fs::path& folder, bool wholeFolder);

// Moves `from` to `to`, replacing a file there. With `forceCopy` (or when the rename crosses
// file systems) the data is copied to a temporary file beside `to`, flushed to disk and
// renamed over it; `from` is removed last. On failure both files stay as they were.
bool moveFileReplacing(const fs::path& from, const fs::path& to, bool forceCopy = false);

// True when both name the same existing folder, or the same path once normalised.
bool sameFolder(const fs::path& a, const fs::path& b);

// The data files of a folder: what a move of the data folder takes along, in this order: the
// named data files and logs (found in any case), the period files, the year files and the
// compiled tariff files, each group by name, only those with data; and the empty ones of the
// last three groups, which are worth nothing.
struct DataFileList {
    std::vector<fs::path> transfer;
    std::vector<fs::path> emptyRecords; // empty period and year files
    std::vector<fs::path> emptyTariffs; // empty compiled tariff files
};
DataFileList listDataFiles(const fs::path& source);

// Moves the data files of `source` into the existing folder `target`, in this order: the
// named data files and logs, then the period files, the year files and the compiled tariff
// files (by name). Empty period and year files are deleted instead; empty tariff files and
// every other file stay. Returns the number of files moved.
int moveDataFiles(const fs::path& source, const fs::path& target);

// Copies one file to `to`, a new empty file (the seam of transferDataFolder).
using FileCopy = std::function<bool(const fs::path& from, const fs::path& to)>;

enum class FolderTransfer { SameFolder, NotCreated, Declined, Failed, Transferred };

// Moves (`move`) or copies the whole data folder `from` into `to` (created when missing), with
// the questions and messages of the main window through `messages`. The files of
// listDataFiles are copied to temporaries beside their places, each checked byte for byte
// against its source; only then do they take their places, and a move removes the sources.
// Any failure removes the copies and leaves the old folder as it was. The empty data files
// are deleted once everything is in place; a move removes the emptied old folder unless it is
// `keep` (the default data folder). Folders are the same when they name one folder (links,
// "..", a trailing slash); letter case counts. `copy` empty: the plain file copy. `inPlace` (when
// given) is called once every file stands in `to`, before a source goes or anything is told: the
// program works in the new folder from then on.
FolderTransfer transferDataFolder(const fs::path& from, const fs::path& to, bool move, const fs::path& keep,
                                  IMessages& messages, const FileCopy& copy = {},
                                  const std::function<void()>& inPlace = {});

} // namespace kalmora::datafiles
