#pragma once
// An xdg-mime of the test's own, for the PATH of the test process or of a program run: a script
// in a folder of the test that notes each run and its process id and then does what the test
// wrote (answer a desktop id, fail, hang). The desktop file it names goes into an applications
// folder of the test.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kalmora::test {

class FakeXdgMime {
public:
    // Keeps its script and its notes in `dir`.
    explicit FakeXdgMime(std::filesystem::path dir) : dir_(std::move(dir)) {
        std::filesystem::create_directories(Bin());
    }
    ~FakeXdgMime() {
        if (oldPath_.empty()) return;
        ::setenv("PATH", oldPath_.c_str(), 1);
    }
    FakeXdgMime(const FakeXdgMime&) = delete;
    FakeXdgMime& operator=(const FakeXdgMime&) = delete;
    // Puts it before the PATH of this process (`alone`: the PATH is its folder only) until it goes.
    void PutOnPath(bool alone = false) {
        if (oldPath_.empty()) oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        const std::string path = alone ? Bin().string() : Bin().string() + ":" + oldPath_;
        ::setenv("PATH", path.c_str(), 1);
    }
    // The folder to put before the PATH.
    std::filesystem::path Bin() const { return dir_ / "bin"; }
    // Each run does `body` (shell commands), e.g. "echo post.desktop" or "exec sleep 30". Its
    // process id is written before the run is counted: a run that Runs() counts is one that
    // Running() sees.
    void Does(const std::string& body) const {
        const auto script = Bin() / "xdg-mime";
        std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (dir_ / "pid").string() << "'\necho run >> '"
                              << (dir_ / "runs").string() << "'\n"
                              << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    void Remove() const { std::filesystem::remove(Bin() / "xdg-mime"); }
    int Runs() const {
        std::ifstream in(dir_ / "runs");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    // The last run still goes on.
    bool Running() const {
        std::ifstream in(dir_ / "pid");
        int pid = 0;
        return in >> pid && pid > 0 && ::kill(pid, 0) == 0;
    }
    // A desktop file `id` in `applications` whose program is `exec`.
    static void PutDesktopFile(const std::filesystem::path& applications, const std::string& id,
                               const std::string& exec) {
        std::filesystem::create_directories(applications);
        std::ofstream(applications / id) << "[Desktop Entry]\nType=Application\nName=Post\nExec=" << exec << "\n";
    }

private:
    std::filesystem::path dir_;
    std::string oldPath_;
};

} // namespace kalmora::test
