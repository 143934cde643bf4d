/*
 * Gives tests a TFileIO that works in a temporary folder, with helpers that write its data files
 * and read them back as raw records. SetUp installs the clock, the sleeper and the lowest password
 * cost through free functions, fills the settings and services, and only then builds the file
 * layer on them. TearDown drops the file layer first and then takes the replacements back, since
 * they would otherwise outlast the test. A derived fixture runs this SetUp before its own and this
 * TearDown after its own.
 */
#pragma once
// A file layer on a fresh data folder, with scripted messages, a fixed clock and a sleeper
// that never sleeps; failures of the operating system's open can be injected.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/TFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/Clock.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

namespace kalmora::test {

// The provider tariffs of the program folder and the users' assignments of the data folder,
// over the engine's tools.
inline std::unique_ptr<TProviderClass> MakeProviderTariffs(THelpToolsClass& tools, const std::filesystem::path& program,
                                                           const std::filesystem::path& data) {
    ProviderContext pc;
    pc.tools = &tools;
    pc.programDir = program;
    pc.dataDir = data;
    // Only the address of the tools is handed on, so the caller should destroy the returned object
    // before them.
    return std::make_unique<TProviderClass>(pc);
}

// Puts test hooks in front of the virtual calls of TFileIO; with no hook set it behaves like the
// base class, apart from recording paths.
class TestFileIO : public TFileIO {
public:
    using TFileIO::TFileIO;
    using TFileIO::DataFilePath;
    // Returns 0 to open normally, or an errno to fail the open of `path`.
    std::function<int(const std::string& path, int flags)> failOpen;
    // Returns a descriptor to hand out instead of opening `path`, or -1 to open normally.
    std::function<int(const std::string& path, int flags)> openInstead;
    // Runs at each sort step the base class reports, so a test can act in the middle of a sort.
    std::function<void(int step)> sortStep;
    std::vector<std::string> opened;

protected:
    int SysOpen(const std::string& path, int flags) override {
        // Recorded before the hooks run, so the list also holds paths whose open then fails or is
        // replaced.
        opened.push_back(path);
        // Failure is asked first and wins over a replacement descriptor. An errno goes back
        // negated, so ENOENT (2) returns -2. An empty std::function would throw when called, hence
        // the tests.
        if (failOpen)
            if (int e = failOpen(path, flags)) return -e;
        if (openInstead)
            if (int fd = openInstead(path, flags); fd >= 0) return fd;
        return TFileIO::SysOpen(path, flags);
    }
    void OnSortStep(int step) override {
        if (sortStep) sortStep(step);
    }
};

struct UsageCall {
    int period, year;
    double amount;
    int provider;
    std::string user;
    // Compares the amount exactly, with no tolerance for rounding.
    bool operator==(const UsageCall&) const = default;
};

// Keeps reported usage in memory, in call order, so a test can check the single calls as well as
// the sums.
class RecordingUsage : public IProviderMonthUsage {
public:
    void AddMonthUsage(int period, int year, bool, double amount, int providerIndex,
                       const std::string& userName) override {
        calls.push_back({period, year, amount, providerIndex, userName});
    }
    double MonthUsage(int period, int year, const std::string& userName, int providerIndex) const override {
        // Adds up each matching call, so repeated reports accumulate; the user name must match in
        // case too, and no match gives 0.
        double sum = 0;
        for (const auto& c : calls)
            if (c.period == period && c.year == year && c.user == userName && c.provider == providerIndex) sum += c.amount;
        return sum;
    }
    std::vector<int> ProviderEntriesOf(const std::string&) const override { return {}; }
    // Reports success without calling the writer, so nothing is written here.
    bool SaveMonthUsage(const FileWriter&) override { return true; }
    std::vector<UsageCall> calls;
};

class FileIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        clk.t.year = 2005;
        clk.t.month = 3;
        clk.t.day = 15;
        clk.t.hour = 10;
        setClock(&clk);
        setSleeper(&sleeper);
        // Must be read before the cost is lowered, or TearDown would restore the minimum.
        savedCost = password::CurrentCost();
        password::SetCost(password::Minimum());
        data = dirs.data / "Kalmora";
        paths::createPrivateFolder(data); // 0700 as the program makes it, whatever the umask
        ini.ExtendedCfg.USERDEFDATAPATH = data.string();
        // Each text holds a first and a last day as DDMM: "0102-2902" splits around the dash into
        // "0102" and "2902". February runs to the 29th whatever the year, so a leap day lies
        // inside its period.
        static const char* months[] = {"0101-3101", "0102-2902", "0103-3103", "0104-3004", "0105-3105", "0106-3006",
                                       "0107-3107", "0108-3108", "0109-3009", "0110-3110", "0111-3011", "0112-3112"};
        for (const char* m : months) ini.Periods.push_back({std::string(m, 4), std::string(m + 5, 4)});
        services.messages = &messages;
        services.progress = &progress;
        services.shell = &shell;
        io = std::make_unique<TestFileIO>(ini, services);
        io->ProviderUsage = &usage;
    }
    void TearDown() override {
        // Goes while the clock, the sleeper and the services it was built with are still in place;
        // a derived fixture may already have emptied it.
        io.reset();
        setClock(nullptr);
        setSleeper(nullptr);
        password::SetCost(savedCost);
        EXPECT_TRUE(messages.done()) << "an expected message was not shown";
    }

    std::filesystem::path file(const std::string& name) const { return data / name; }
    // A file that can't be opened reads as an empty string, so a missing file and an empty one
    // look the same.
    std::string readAll(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void writeAll(const std::string& name, const std::string& bytes) const {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    template <std::size_t N>
    std::vector<std::array<std::uint8_t, N>> records(const std::string& name) const {
        std::string all = readAll(name);
        // The division drops an incomplete record at the end: 250 bytes with N = 100 give two
        // records. Check the size through readAll where a torn tail matters.
        std::vector<std::array<std::uint8_t, N>> out(all.size() / N);
        for (std::size_t i = 0; i < out.size(); ++i) std::copy_n(all.data() + i * N, N, out[i].begin());
        return out;
    }
    std::vector<TUserRecord> userList() const { return records<UserRecordSize>("KM-User.dat"); }
    std::vector<TUserYearRecord> yearFile(int year) const {
        return records<UserYearRecordSize>("USR" + std::to_string(year) + ".dat");
    }
    std::vector<TConnectionRecord> periodFile(const std::string& name) const {
        return records<ConnectionRecordSize>(name);
    }
    // The reverse of records: the bytes follow each other with no header or separator.
    template <class Rec>
    static std::string join(const std::vector<Rec>& recs) {
        std::string s;
        for (const auto& r : recs) s.append(reinterpret_cast<const char*>(r.data()), r.size());
        return s;
    }
    // Replaces the whole user file, in the order of the names.
    void writeUsers(const std::vector<std::string>& names) const {
        std::vector<TUserRecord> recs;
        for (const auto& n : names) recs.push_back(NewUserRecord(n, "", 0, DefaultRights()));
        writeAll("KM-User.dat", join(recs));
    }

    TempDirs dirs;
    std::filesystem::path data;
    TIniEntries ini;
    ScriptedMessages messages;
    NullProgress progress;
    RecordingShell shell;
    FixedClock clk;
    RecordingSleeper sleeper{&clk};
    RecordingUsage usage;
    CoreServices services;
    password::Cost savedCost{};
    // Declared after the settings and services it is built on, so it would also be destroyed
    // before them.
    std::unique_ptr<TestFileIO> io;
};

} // namespace kalmora::test
