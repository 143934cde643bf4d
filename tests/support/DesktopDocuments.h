#pragma once
// The desktop's documents folder for one test: a private XDG configuration folder whose
// "user-dirs.dirs" names `documents`, as a desktop session writes it. The configuration folder
// the process had comes back at the end.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kalmora::test {

class DesktopDocuments {
public:
    // `configHome`: the private configuration folder to use (made here).
    DesktopDocuments(const std::filesystem::path& configHome, const std::filesystem::path& documents) {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
        std::filesystem::create_directories(configHome);
        std::ofstream(configHome / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                      << "XDG_DOCUMENTS_DIR=\"" << documents.string() << "\"\n";
        ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    }
    ~DesktopDocuments() {
        if (old_) ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    DesktopDocuments(const DesktopDocuments&) = delete;
    DesktopDocuments& operator=(const DesktopDocuments&) = delete;

private:
    std::optional<std::string> old_;
};

// The documents folder "Dokumente" below `root` (made here), named by a desktop configuration
// folder beside it, for as long as the object lives.
class DocumentsBelow {
public:
    explicit DocumentsBelow(const std::filesystem::path& root)
        : folder(made(root / "Dokumente")), desktop_(root / "desktop-config", folder) {}

    const std::filesystem::path folder;

private:
    static std::filesystem::path made(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        return folder;
    }
    DesktopDocuments desktop_;
};

} // namespace kalmora::test
