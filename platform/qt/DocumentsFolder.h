#pragma once
// The desktop's documents folder, where exports and printouts saved as files go and where every
// file chooser that saves starts: the folder the desktop names for documents (XDG user
// directories, "~/.config/user-dirs.dirs") when it exists, else the home folder.

#include <filesystem>

namespace kalmora {

std::filesystem::path DocumentsFolder();

} // namespace kalmora
