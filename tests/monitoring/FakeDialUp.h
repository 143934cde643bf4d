/*
 * Lets tests script the dial-up service, the program starter and the dialogs, so that code can run
 * against them without a modem or a window. A test fills the public fields, passes the object on
 * as the interface it implements, and afterwards reads what was recorded. Answers are taken from
 * the fields at the moment of each call, so a change between two calls shows in the next one.
 * Counters and call records grow until the test clears them. Nothing here takes a lock, so a test
 * has to change the fields on the thread that calls the fake.
 */
#pragma once
// A scripted dial-up service: links with a state each, entries with numbers and log-on data.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "monitoring/DialUpService.h"
#include "monitoring/DialUpUi.h"
#include "monitoring/RASMessages.h"
#include "settings/Services.h"

namespace kalmora::test {

// Creating, renaming and setting log-on data change `entries`; HangUp and DeleteEntry just record
// the call. A test that wants the link or entry gone has to remove it itself.
class FakeDialUp : public IDialUpService {
public:
    // EnumConnections hands out `entry` and GetConnectStatus hands out `status`. Both carry the
    // device, and nothing keeps them equal once a test changes one of them.
    struct Link {
        RASConnEntry entry;
        RASConnStatus status;
        bool statusFails = false;
    };
    struct Entry {
        std::string name;
        RASEntryProperties props;
        RASDialParams params;
    };

    std::string name = "fake"; // the service it stands for
    // Affects nothing but Usable(): the other methods go on answering when it is false, so the
    // caller has to ask first.
    bool usable = true;
    bool enumFails = false;
    bool entriesFail = false; // the entry list does not answer
    std::vector<Link> links;
    std::vector<Entry> entries;
    std::vector<std::string> devices{"ttyUSB0", "eth0"};
    std::vector<std::uint32_t> hungUp;
    std::vector<std::string> created, deleted, dialled;
    int statusCalls = 0, enumCalls = 0;

    // The reference points into `links` and may dangle after the next addLink, as the vector can
    // move its elements. Handles are not checked for duplicates; link() returns the first match.
    Link& addLink(std::uint32_t handle, std::uint32_t state, std::string entry = "T-Online") {
        Link l;
        l.entry.Handle = handle;
        l.entry.Entry = std::move(entry);
        l.entry.DeviceType = "MODEM";
        l.entry.DeviceName = "ttyUSB0";
        l.status.State = state;
        l.status.DeviceType = "MODEM";
        l.status.DeviceName = "ttyUSB0";
        links.push_back(l);
        return links.back();
    }
    Link* link(std::uint32_t handle) {
        for (auto& l : links)
            if (l.entry.Handle == handle) return &l;
        return nullptr;
    }
    Entry* entry(const std::string& name) {
        for (auto& e : entries)
            if (e.name == name) return &e;
        return nullptr;
    }

    bool Usable() override { return usable; }
    std::string Name() const override { return name; }
    bool EnumConnections(std::vector<RASConnEntry>& out) override {
        ++enumCalls;
        out.clear();
        // The list is already cleared here, so a failed call leaves the caller with an empty list
        // and not with the old one.
        if (enumFails) return false;
        for (auto& l : links) out.push_back(l.entry);
        return true;
    }
    bool GetConnectStatus(std::uint32_t handle, RASConnStatus& out) override {
        ++statusCalls;
        Link* l = link(handle);
        // No answer and a link that is gone are different results: the first returns false and
        // leaves `out` untouched, the second returns true with the state kRasDisconnected.
        if (l && l->statusFails) return false; // the service did not answer
        out = {};
        if (!l) {
            out.State = kRasDisconnected; // gone
            return true;
        }
        out = l->status;
        return true;
    }
    bool HangUp(std::uint32_t handle) override {
        // Recorded before the lookup, so an unknown handle is in the list too although the call
        // returns false.
        hungUp.push_back(handle);
        return link(handle) != nullptr;
    }
    bool EntryFunctionsUsable() override { return true; }
    bool EnumEntries(std::vector<std::string>& names) override {
        names.clear();
        if (entriesFail) return false;
        for (auto& e : entries) names.push_back(e.name);
        return true;
    }
    bool GetEntryProperties(const std::string& name, RASEntryProperties& out) override {
        Entry* e = entry(name);
        if (!e) return false;
        out = e->props;
        return true;
    }
    bool GetEntryDialParams(const std::string& name, RASDialParams& out) override {
        Entry* e = entry(name);
        if (!e) return false;
        out = e->params;
        return true;
    }
    bool SetEntryDialParams(const std::string& name, const std::string& user, const std::string& pw) override {
        Entry* e = entry(name);
        if (!e) return false;
        e->params.UserName = user;
        e->params.Password = pw;
        return true;
    }
    // Does not check whether the new name is taken.
    bool RenameEntry(const std::string& o, const std::string& n) override {
        Entry* e = entry(o);
        if (!e) return false;
        e->name = n;
        return true;
    }
    bool DeleteEntry(const std::string& name) override {
        deleted.push_back(name);
        return entry(name) != nullptr;
    }
    bool CanCreateEntries() override { return true; }
    bool CreateEntry(const std::string& name, const std::string& number, const std::string& device) override {
        // One line such as "MeinProvider|00193|ttyUSB0". The device is kept here and not in the
        // entry, whose log-on data starts empty.
        created.push_back(name + "|" + number + "|" + device);
        Entry e;
        e.name = name;
        e.props.LocalPhoneNumber = number;
        entries.push_back(e);
        return true;
    }
    std::vector<std::string> DialUpDevices() override { return devices; }
    bool NewEntryDialog() override { return false; }
    bool EditEntryDialog(const std::string&) override { return false; }
    bool Dial(const std::string& name) override {
        dialled.push_back(name);
        return true;
    }
};

// Records each program start as one line: the program and its arguments.
class RecordingLauncher : public IProcessLauncher {
public:
    std::vector<std::string> started;
    std::function<void()> onStart; // what the started program does at once
    bool startDetached(const std::string& program, const std::vector<std::string>& args, const std::string&) override {
        std::string line = program;
        // Joined with blanks and without quotes: one argument "a b" looks the same as the two
        // arguments "a" and "b".
        for (const auto& a : args) line += " " + a;
        started.push_back(line);
        // Runs after the line is recorded and before the caller gets its result, so the hook
        // already finds the start in `started`.
        if (onStart) onStart();
        return true;
    }
    void openDocument(const std::string&, std::function<void()>) override {}
};

class FakeDialUpUi : public IDialUpUi {
public:
    // Empty stands for a cancelled dialog. The answer is not used up: each call gets it until the
    // test sets another.
    std::optional<std::string> inputAnswer;
    std::optional<DialUpDeviceChoice> deviceAnswer;
    std::vector<std::string> devicesShown;
    int inputs = 0, deviceChoices = 0;
    struct Dial {
        int index;
        bool automatic;
    };
    std::vector<Dial> dials;

    std::optional<std::string> InputText(const std::string&, const std::string&, const std::string&) override {
        ++inputs;
        return inputAnswer;
    }
    std::optional<DialUpDeviceChoice> SelectDialUpDevice(const std::vector<std::string>& devices) override {
        ++deviceChoices;
        // Holds the devices of the latest call, while `deviceChoices` counts the calls.
        devicesShown = devices;
        return deviceAnswer;
    }
    void ShowDialDialog(const std::vector<std::string>&, int index, bool automatic) override {
        dials.push_back({index, automatic});
    }
};

} // namespace kalmora::test
