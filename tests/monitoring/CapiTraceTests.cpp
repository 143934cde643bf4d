// The CAPI trace over the fake libcapi20: what it sends, when it is usable, the dump and its
// replay through the hub, and stopping in the middle of a replay.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <fstream>
#include <functional>
#include <iostream>

#include "CapiTestSupport.h"
#include "monitoring/Capi20Library.h"
#include "monitoring/TCAPIRASMonitor.h"
#include "monitoring/TCAPITrace.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "settings/TIniEntries.h"
#include "support/FileModes.h"
#include "support/PrivateBus.h"
#include "support/TempDirs.h"

namespace kalmora {
namespace {

using namespace kalmora::test;

// The control calls of the fake library (the same handle the trace opens).
struct FakeCapi {
    // The system loader returns the same loaded library for the same file, so settings made
    // through this handle are seen by the trace, and messages the trace sends can be read back
    // here.
    void* handle = nullptr;
    FakeCapi() {
        handle = ::dlopen(KALMORA_FAKE_CAPI20, RTLD_NOW);
        if (handle == nullptr) throw std::runtime_error(::dlerror());
        // The fake keeps its state in the library, which can outlive a test when something still
        // holds it open. Resetting first keeps the counts and results of one test out of the next.
        call<void (*)()>("fakecapi_reset")();
    }
    ~FakeCapi() { ::dlclose(handle); }
    // Looks up a control function by name and casts it to the type the caller states. Nothing
    // checks that type against the library, so a wrong signature compiles and fails only at run
    // time; a wrong name throws.
    template <class F> F call(const char* name) {
        auto f = reinterpret_cast<F>(::dlsym(handle, name));
        if (f == nullptr) throw std::runtime_error(name);
        return f;
    }
    void installed(unsigned rc) { call<void (*)(unsigned)>("fakecapi_set_installed")(rc); }
    void manufacturer(const char* m) { call<void (*)(const char*)>("fakecapi_set_manufacturer")(m); }
    void registerResult(unsigned rc) { call<void (*)(unsigned)>("fakecapi_set_register_result")(rc); }
    void putResult(unsigned rc) { call<void (*)(unsigned)>("fakecapi_set_put_result")(rc); }
    void failReads(unsigned rc) { call<void (*)(unsigned)>("fakecapi_fail_reads")(rc); }
    unsigned registerArg(int i) { return call<unsigned (*)(int)>("fakecapi_register_arg")(i); }
    unsigned releases() { return call<unsigned (*)()>("fakecapi_release_count")(); }
    unsigned pending() { return call<unsigned (*)()>("fakecapi_pending")(); }
    std::vector<ByteVec> puts() {
        std::vector<ByteVec> all;
        const unsigned n = call<unsigned (*)()>("fakecapi_put_count")();
        for (unsigned i = 0; i < n; ++i) {
            // The fake copies at most 64 bytes and returns the length, to which the buffer is then
            // cut. The start and stop requests have 28 bytes and fit.
            ByteVec m(64);
            m.resize(call<unsigned (*)(unsigned, unsigned char*, unsigned)>("fakecapi_put_message")(i, m.data(), 64));
            all.push_back(m);
        }
        return all;
    }
    // One indication as the dump stores it: its length, then the message.
    static ByteVec frame(const ByteVec& message) {
        // The length is two bytes, low byte first. A 30-byte indication gets 1E 00 in front and
        // becomes a frame of 32 bytes; the message's own header repeats the same length.
        ByteVec f{static_cast<std::uint8_t>(message.size() & 0xFF), static_cast<std::uint8_t>(message.size() >> 8)};
        f.insert(f.end(), message.begin(), message.end());
        return f;
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // with nothing fed. The same holds for replay().
    void feed(const ByteVec& bytes) {
        ASSERT_EQ(call<int (*)(const unsigned char*, unsigned)>("fakecapi_feed")(bytes.data(),
                                                                                static_cast<unsigned>(bytes.size())),
                  0);
    }
    void replay(const std::filesystem::path& file) {
        ASSERT_EQ(call<int (*)(const char*)>("fakecapi_replay_file")(file.c_str()), 0);
    }
    // Runs the event loop until the trace has read everything (or stopped reading).
    void pump() {
        // The limit ends the loop when the trace has stopped reading and messages stay pending.
        // The extra pass afterwards runs what the last read may have queued.
        for (int i = 0; i < 200 && pending() > 0; ++i) QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// Laid out like Indication(), but with 0x80 for a request in byte 5. Bytes 2 and 3 hold
// application id 1, the one the fake hands out. The stop request differs only in the trace word at
// bytes 24 and 25: 0x8004 here, 0x0001 there.
const ByteVec kStart{28, 0, 1, 0, 0xFF, 0x80, 0, 0, 1, 0, 0, 0, 'A', 'V', 'M', '!',
                     0,  0, 0, 0, 1,    0,    0, 0, 0x04, 0x80, 0x0C, 0x00};
const ByteVec kStop{28, 0, 1, 0, 0xFF, 0x80, 0, 0, 1, 0, 0, 0, 'A', 'V', 'M', '!',
                    0,  0, 0, 0, 1,    0,    0, 0, 0x01, 0x00, 0x0C, 0x00};

// A call as the controller reports it: a call from outside rings, then an outgoing call to
// 01234 is set up, connected and cleared.
ByteVec CallFrames() {
    ByteVec all;
    // In Q.931, 0x05 is a set-up, 0x07 a connect and 0x45 a disconnect. The outgoing call has
    // reference 0x05, and the answers carry 0x85, the same reference with its top bit set. The
    // ringing call has another reference, so its set-up stays apart.
    for (const ByteVec& m :
         {Indication(kTraceWordFromNetwork, Q931(0x81, 0x05, {Speech(), Channel(0x8A), Calling("3098"), Called("777")})),
          Indication(0x8001, Q931(0x05, 0x05, {Speech(), Channel(0x89), Calling("777"), Called("1234")})),
          Indication(0x8010, Q931(0x85, 0x07, {Channel(0x89)})),
          Indication(0x8020, Q931(0x85, 0x45, {Element(0x08, {0x80, 0x90})}))}) {
        const ByteVec f = FakeCapi::frame(m);
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

// The hub with the real trace over the fake library.
struct TraceHub : HubParts {
    // Owned by the hub and valid only as long as it lives. The settings, memo and medium sit in
    // the base class, so they are made before the hub that points at them and destroyed after it.
    TCAPITrace* trace = nullptr;
    std::unique_ptr<TCAPIRASMonitor> hub;
    std::vector<std::string> events;

    // For a folder that does not change: the path is copied into the function, so the caller's
    // argument need not outlive the call. The explicit std::function picks the other constructor.
    TraceHub(std::shared_ptr<RegistryHive> hive, const std::filesystem::path& data, std::vector<std::string> args = {})
        : TraceHub(std::move(hive), std::function<std::filesystem::path()>([data] { return data; }), std::move(args)) {}
    // The folder is passed as a function so that it can be asked for later than the hub is made,
    // when the settings may name another one.
    TraceHub(std::shared_ptr<RegistryHive> hive, std::function<std::filesystem::path()> data,
             std::vector<std::string> args = {}) {
        coreApp();
        MonitorHubServices sv = Services();
        auto t = std::make_unique<TCAPITrace>(
            CapiTraceServices{std::make_shared<Capi20Library>(KALMORA_FAKE_CAPI20), hive, std::move(data)});
        // Taken before the trace is moved into the services, after which t is empty.
        trace = t.get();
        sv.trace = std::move(t);
        sv.commandLine = std::move(args);
        hub = std::make_unique<TCAPIRASMonitor>(std::move(sv));
        hub->OnConnect = [this](std::uint16_t source) { events.push_back("connect " + std::to_string(source)); };
        hub->OnDisconnect = [this] { events.push_back("disconnect"); };
    }
};

// The trace gets neither a registry nor a data folder here, which shows that it runs without a
// stored state or a dump.
TEST(CapiTrace, SendsTheStartAndStopRequests) {
    FakeCapi fake;
    TCAPITrace trace({std::make_shared<Capi20Library>(KALMORA_FAKE_CAPI20), nullptr, {}});
    coreApp();
    ASSERT_TRUE(trace.CAPIInstalled());
    EXPECT_EQ(trace.Manufacturer(), "AVM Berlin");
    trace.SetActive(true);
    EXPECT_TRUE(trace.Active());
    EXPECT_EQ(trace.ApplID(), 1u);
    EXPECT_EQ(fake.registerArg(0), 1u);
    EXPECT_EQ(fake.registerArg(1), 7u);
    EXPECT_EQ(fake.registerArg(2), 2048u);
    EXPECT_EQ(fake.puts(), std::vector<ByteVec>{kStart});
    trace.SetActive(false);
    EXPECT_FALSE(trace.Active());
    // One deactivation sends the stop request twice but releases the application once. Both
    // requests still carry application id 1, so they have to go out before the release.
    EXPECT_EQ(fake.puts(), (std::vector<ByteVec>{kStart, kStop, kStop}));
    EXPECT_EQ(fake.releases(), 1u);
}

TEST(CapiTrace, UsableOnlyWithAnAvmOrBerkomController) {
    struct Case {
        unsigned installed;
        const char* manufacturer;
        bool usable;
        const char* reasonPart;
    };
    // A result of 0 means that CAPI is installed; 0x1009 makes it unusable even with an accepted
    // manufacturer. The manufacturer is compared by more than one exact name, and the reason
    // quotes the refused one.
    for (const Case& c : {Case{0, "AVM Berlin", true, ""}, Case{0, "Berkom GmbH", true, ""},
                          Case{0, "Eicon", false, "(Eicon) ist weder von AVM"},
                          Case{0x1009, "AVM Berlin", false, "nicht installiert"}}) {
        FakeCapi fake;
        fake.installed(c.installed);
        fake.manufacturer(c.manufacturer);
        TCAPITrace trace({std::make_shared<Capi20Library>(KALMORA_FAKE_CAPI20), nullptr, {}});
        EXPECT_EQ(trace.CAPIInstalled(), c.usable) << c.manufacturer;
        EXPECT_NE(trace.UnusableReason().find(c.reasonPart), std::string::npos) << trace.UnusableReason();
        // Activating an unusable trace is allowed and does nothing; the caller learns of it from
        // Active().
        trace.SetActive(true);
        EXPECT_EQ(trace.Active(), c.usable);
    }
}

TEST(CapiTrace, WithoutTheLibraryTheProgramSaysSo) {
    // A library that cannot be loaded still gives an object, with ok() false instead of an
    // exception. The trace can then be made as usual and name the path in its reason.
    auto lib = std::make_shared<Capi20Library>("/nonexistent/libcapi20.so.3");
    EXPECT_FALSE(lib->ok());
    TCAPITrace trace({lib, nullptr, {}});
    EXPECT_FALSE(trace.CAPIInstalled());
    EXPECT_EQ(trace.UnusableReason(), "Die CAPI-Bibliothek \"/nonexistent/libcapi20.so.3\" ist nicht installiert; die "
                                      "CAPI-Überwachung (Trace) ist nicht verfügbar.");
    trace.SetActive(true);
    EXPECT_FALSE(trace.Active());
}

TEST(CapiTrace, WhyCapiIsNotWatchedStaysInTheMonitorTextOfEveryStart) {
    // The main window clears the monitor text before it switches the hub on: the reason is
    // written when the hub starts, each time.
    auto lib = std::make_shared<Capi20Library>("/nonexistent/libcapi20.so.3");
    auto trace = std::make_unique<TCAPITrace>(CapiTraceServices{lib, nullptr, {}});
    // Read before the trace is moved into the hub's services.
    const std::string reason = trace->UnusableReason();
    HubParts parts;
    Memo& memo = parts.memo;
    MonitorHubServices sv = parts.Services();
    sv.capiNote = reason;
    sv.trace = std::move(trace);
    TCAPIRASMonitor hub(std::move(sv));
    // The second round shows that the note is not written just once. Switching off in between
    // makes the next SetActive(true) a real start.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        memo.Clear();
        hub.SetActive(true);
        EXPECT_TRUE(memo.has(reason));
        hub.SetActive(false);
    }
}

TEST(CapiTrace, FailedRegistrationOrStartLeavesItInactive) {
    {
        // When registration fails there is no application id to send with, so no request goes out.
        FakeCapi fake;
        fake.registerResult(0x1005);
        TCAPITrace trace({std::make_shared<Capi20Library>(KALMORA_FAKE_CAPI20), nullptr, {}});
        trace.SetActive(true);
        EXPECT_FALSE(trace.Active());
        EXPECT_TRUE(fake.puts().empty());
    }
    {
        // Here registration succeeds and the start request is refused. The trace has to undo the
        // registration: one release, and the id back at 0, or the application would stay
        // registered without a trace.
        FakeCapi fake;
        fake.putResult(0x1108);
        TCAPITrace trace({std::make_shared<Capi20Library>(KALMORA_FAKE_CAPI20), nullptr, {}});
        trace.SetActive(true);
        EXPECT_FALSE(trace.Active());
        EXPECT_EQ(trace.ApplID(), 0u);
        EXPECT_EQ(fake.releases(), 1u);
    }
}

TEST(CapiTrace, DumpReplaysThroughTheHub) {
    TempDirs dirs;
    FakeCapi fake;
    auto hive = std::make_shared<RegistryHive>(dirs.config / "registry.db");
    const ByteVec frames = CallFrames();
    {
        // The first argument is the program name; "/CAPITRACE" turns the dump on. The hub lives
        // only in this block, so the dump is closed before it is read below.
        TraceHub h(hive, dirs.data, {"kalmora", "/CAPITRACE"});
        h.hub->SetActive(true);
        fake.feed(frames);
        fake.pump();
        // The call that rings is not in the list: it is never connected, so it appears only in the
        // monitor text.
        EXPECT_EQ(h.events, (std::vector<std::string>{"connect 16", "disconnect"}));
        h.hub->SetActive(false);
    }
    // The dump holds every indication in the order it came.
    const auto dump = paths::readFile(dirs.data / kTraceDumpFile);
    ASSERT_TRUE(dump.has_value());
    // The dump equals the fed bytes exactly, length prefixes included. The replay below depends on
    // that, since it reads the same frames from the file.
    EXPECT_EQ(ByteVec(dump->begin(), dump->end()), frames);
    const auto stored = hive->readValue(RegRoot::CurrentUser, kTraceStateKey, kTraceStateValue);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, RegType::Binary);
    EXPECT_EQ(stored->data.size(), kTraceStateSize);

    // The dump, fed again, gives the same ring, connection and end.
    TraceHub h(hive, dirs.data);
    // This hub has no "/CAPITRACE", so it does not write to the dump while that is being replayed.
    h.hub->SetActive(true);
    fake.replay(dirs.data / kTraceDumpFile);
    fake.pump();
    // The messages carry 3098 and 777 marked as national numbers, without the leading zero. The
    // monitor text adds it, giving 03098 and 0777, and likewise 01234 for the outgoing call.
    EXPECT_TRUE(h.memo.has("Das Telefon klingelt, es ruft 03098 an, Ziel-MSN: 0777")) << h.memo.lines.size();
    EXPECT_TRUE(h.memo.has("[CT] Verbunden mit 01234"));
    EXPECT_EQ(h.events, (std::vector<std::string>{"connect 16", "disconnect"}));
    EXPECT_FALSE(h.hub->Connected);
}

TEST(CapiTrace, TheDumpGoesToTheDataFolderOfTheLoadedSettings) {
    // "/CAPITRACE" is read when the hub is made, before the settings are loaded; the dump is
    // opened in the data folder the settings name once the trace runs.
    TempDirs dirs;
    FakeCapi fake;
    auto hive = std::make_shared<RegistryHive>(dirs.config / "registry.db");
    const std::filesystem::path before = dirs.data / "vorher", loaded = dirs.data / "geladen";
    std::filesystem::create_directories(before);
    std::filesystem::create_directories(loaded);
    // The function given to the hub refers to this variable, so the change below reaches the
    // trace. It has to outlive the hub.
    std::filesystem::path folder = before;
    {
        TraceHub h(hive, [&folder] { return folder; }, {"kalmora", "/CAPITRACE"});
        folder = loaded; // the settings are loaded
        h.hub->SetActive(true);
        fake.feed(CallFrames());
        fake.pump();
        h.hub->SetActive(false);
    }
    // The first folder exists, so a dump opened too early would have succeeded and be found here.
    EXPECT_FALSE(std::filesystem::exists(before / kTraceDumpFile));
    const auto dump = paths::readFile(loaded / kTraceDumpFile);
    ASSERT_TRUE(dump.has_value());
    EXPECT_EQ(ByteVec(dump->begin(), dump->end()), CallFrames());
}

// The dump holds every call in the data folder: the user's alone whatever the umask, and never
// written through a link someone else planted at its name.
TEST(CapiTrace, TheDumpIsTheUsersAloneAndFollowsNoLink) {
    // The planted case needs the right to give the link to another user and is skipped without it;
    // the new dump is checked either way.
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "a link planted at its name" : "a new dump");
        if (planted && !CanGiveAway()) {
            std::cout << "skipped: a link of another user needs the superuser\n";
            continue;
        }
        // Under this mask a file created with ordinary permissions would become 0644. Finding 0600
        // on the dump therefore shows that the program asks for it itself.
        const ScopedUmask mask(022);
        TempDirs dirs;
        FakeCapi fake;
        const std::filesystem::path dump = dirs.data / kTraceDumpFile, victim = dirs.root / "victim";
        std::ofstream(victim) << "someone else's";
        ::chmod(victim.c_str(), 0644);
        if (planted) {
            std::filesystem::create_symlink(victim, dump);
            ASSERT_TRUE(GiveAway(dump)); // a link of the user's own would be followed
        }
        {
            TraceHub h(nullptr, dirs.data, {"kalmora", "/CAPITRACE"});
            h.hub->SetActive(true);
            fake.feed(CallFrames());
            fake.pump();
            EXPECT_EQ(h.events, (std::vector<std::string>{"connect 16", "disconnect"})); // the trace runs on
            h.hub->SetActive(false);
        }
        // Content and mode are both compared, so writing through the link and narrowing the
        // permissions of its target would each be noticed.
        EXPECT_EQ(paths::readFile(victim), "someone else's");
        EXPECT_EQ(ModeOf(victim), 0644u);
        if (!planted) {
            EXPECT_EQ(ModeOf(dump), 0600u);
        }
    }
}

TEST(CapiTrace, SecondChannelThroughTheHub) {
    TempDirs dirs;
    FakeCapi fake;
    TraceHub h(nullptr, dirs.data);
    h.hub->OnBChannels = [&h](bool b1, bool b2) {
        h.events.push_back(std::string("channels ") + (b1 ? "1" : "-") + (b2 ? "2" : "-"));
    };
    h.hub->OnSecondChannelUp = [&h] { h.events.push_back("second up"); };
    h.hub->OnSecondChannelDown = [&h] { h.events.push_back("second down"); };
    h.hub->SetActive(true);
    ByteVec frames;
    // Call 5 takes channel 1 in its set-up. Call 6 names no channel there and gets 0x8A, channel
    // 2, from the 0x0D answer, so the channel has to be remembered until its connect. Call 6 then
    // ends before call 5.
    for (const ByteVec& m : {Indication(0x8001, Q931(0x05, 0x05, {Speech(), Channel(0x89), Called("1234")})),
                             Indication(0x8010, Q931(0x85, 0x07, {Channel(0x89)})),
                             Indication(0x8001, Q931(0x06, 0x05, {Speech(), Called("1234")})),
                             Indication(0x8001, Q931(0x86, 0x0D, {Channel(0x8A)})),
                             Indication(0x8010, Q931(0x86, 0x07, {Channel(0x8A)})),
                             Indication(0x8020, Q931(0x86, 0x45)), Indication(0x8020, Q931(0x85, 0x45))}) {
        const ByteVec f = FakeCapi::frame(m);
        frames.insert(frames.end(), f.begin(), f.end());
    }
    fake.feed(frames);
    fake.pump();
    // The second call changes the channels but raises no further connect or disconnect. When the
    // first call ends, "second down" and the empty channels are reported again, so a receiver has
    // to bear repeated reports.
    EXPECT_EQ(h.events, (std::vector<std::string>{"channels 1-", "connect 16", "channels 12", "second up",
                                                  "channels 1-", "second down", "channels --", "second down",
                                                  "disconnect", "channels --"}));
    std::string number;
    EXPECT_FALSE(h.hub->Connected);
    h.hub->GetCalledNumber(number);
    EXPECT_EQ(number, "");
}

TEST(CapiTrace, StoppingInTheMiddleOfAReplayIsClean) {
    TempDirs dirs;
    FakeCapi fake;
    TraceHub h(nullptr, dirs.data);
    // The program stops the monitoring as soon as the connection is reported.
    h.hub->OnConnect = [&h](std::uint16_t) {
        h.events.push_back("connect");
        // Runs inside the trace's own reading of a message, so the trace is stopped and released
        // while its read is still on the call stack.
        h.hub->SetActive(false);
    };
    h.hub->SetActive(true);
    fake.feed(CallFrames());
    fake.pump();
    // Stopping during a connection raises no disconnect of its own.
    EXPECT_EQ(h.events, std::vector<std::string>{"connect"});
    EXPECT_FALSE(h.trace->Active());
    EXPECT_EQ(h.trace->ApplID(), 0u);
    EXPECT_EQ(fake.puts(), (std::vector<ByteVec>{kStart, kStop, kStop}));
    EXPECT_EQ(fake.releases(), 1u);
    EXPECT_GT(fake.pending(), 0u); // the disconnect was never read
    // One more pass, to show that nothing queued before the stop is delivered afterwards.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.events, std::vector<std::string>{"connect"});
}

TEST(CapiTrace, FailedReadDeactivatesOnTheMainThread) {
    TempDirs dirs;
    FakeCapi fake;
    TraceHub h(nullptr, dirs.data);
    h.hub->SetActive(true);
    // Set after the start, so registration and start request succeed and only the reading fails.
    // The fed frames give the trace something to read.
    fake.failReads(0x1108);
    fake.feed(CallFrames());
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.trace->Active());
    // The trace shuts itself down after the failed read and releases the application once, without
    // a call to SetActive(false).
    EXPECT_EQ(fake.releases(), 1u);
    EXPECT_TRUE(h.memo.has("[CT] CAPI meldet einen Fehler beim Lesen (0x1108), die Überwachung (Trace) wurde beendet."));
    // Lets anything still queued run against the stopped trace before it is destroyed.
    QCoreApplication::processEvents();
}

} // namespace
} // namespace kalmora
