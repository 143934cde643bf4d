#pragma once
// Least-cost routing: keeps the cheapest of the user's dial-up connections set as the default
// Internet connection. At a fixed interval, and whenever it is switched on, it prices a test
// call of a configured length starting now for every phonebook entry the user activated for
// routing, each with its own connection defaults ("ConnDef.dat"): telephone charge plus
// provider cost. The cheapest entry still in the phonebook becomes the default.
//
// Each candidate is priced through a tariff context of its own: the live settings, the
// current tariff zone and the current provider entry are never changed by the pricing, also
// when it fails or throws.
//
// The routing lists live in the settings (TIniEntries::LCR): one list per user name (compared
// without regard to case) of TLCREntry records keyed by the phone number of a phonebook entry,
// each with the phonebook it was made from.
//
// The timer is the shell's: TLCRClass says through TimerChanged when it runs and at which
// interval, and the shell calls RefreshDefaultConnection on every tick.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ConnDefFile.h"
#include "settings/TelTypes.h"

namespace kalmora {

class TCalcFileIO;
class TIniEntries;
class IPhonebook;
class IShell;
struct TLCRUser;

// Where the chosen default entry goes: a system that keeps a default connection for the
// Internet takes it there. Linux has none; the program dials LastDefaultEntry itself.
class IDialupDefaultSink {
public:
    virtual ~IDialupDefaultSink() = default;
    virtual void WriteDefaultEntry(const std::string& entryName) = 0;
};

// One priced connection: the test cost, the entry's priority and its name (the phone number).
struct TLCRCandidate {
    double Cost = 0;
    std::int32_t Priority = 0;
    std::string Name;
    bool operator==(const TLCRCandidate&) const = default;
};

class TLCRClass {
public:
    static constexpr std::int32_t kInitialInterval = 3600000; // ms

    TLCRClass(TCalcFileIO& engine, IDialupDefaultSink* sink);
    ~TLCRClass();
    TLCRClass(const TLCRClass&) = delete;
    TLCRClass& operator=(const TLCRClass&) = delete;

    // ---- state
    bool Running = false;         // routing is switched on
    std::string LastDefaultEntry; // the entry written by the last refresh; empty when none
    bool Cleaned = false;         // the one-time removal of stale entries has run

    // ---- the timer, driven by the shell
    bool TimerEnabled() const { return timerEnabled_; }
    std::int32_t TimerInterval() const { return timerInterval_; }
    // Told on every change of the timer's state or interval (ms); never from the destructor:
    // the shell stops its timer when it destroys the router.
    std::function<void(bool enabled, std::int32_t intervalMs)> TimerChanged;

    // ---- operations
    // Switches routing on or off; switched on, a refresh runs at once and the timer starts.
    void SetActive(bool on);
    // The timer's handler: writes the cheapest candidate still in the phonebook as default.
    void RefreshDefaultConnection();
    // The priced candidates of the user's activated entries, cheapest first (equal costs by
    // priority, then by name without regard to case). `duration` in seconds; below 1 the
    // setting LCRCalcInterval.
    std::vector<TLCRCandidate> BuildCandidates(const std::string& user, std::int32_t duration = 0);
    // The same as candidate lines: cost, priority and name separated by tab characters.
    void BuildCandidateList(const std::string& user, std::vector<std::string>& list, std::int32_t duration = 0);
    // The cost of a test call starting now with the record's tariff settings. False when the
    // telephone charge reported an error (the cost is then the telephone amount as returned).
    bool CalcTestCosts(const TConnectionDefault& record, double& cost, std::int32_t duration);
    void WriteDefaultEntry(const std::string& entryName);
    // Where the chosen entry goes from now on (null: nowhere).
    void SetSink(IDialupDefaultSink* sink) { sink_ = sink; }
    IDialupDefaultSink* Sink() const { return sink_; }
    // Removes from every user's list the entries made from the phonebook in use whose name is no
    // longer one of its numbers; nothing when the phonebook could not be read completely. An
    // entry of unknown origin that the phonebook holds is marked as made from it; one it does
    // not hold stays. True when a list changed.
    bool RemoveMissingEntries();
    // The connection defaults of a routing entry: looked up only when connection defaults are
    // in use, under the number followed by " - " and the phonebook entry's name (when the
    // phonebook has one) for the user. A record without user gets the user.
    bool FindTemplate(const std::string& number, const std::string& user, TConnectionDefault& record);

    // ---- the routing lists in the settings
    bool AddLCREntry(const std::string& user, const TLCREntry& entry);
    bool SetLCREntry(const std::string& user, const TLCREntry& entry);
    // `entry.Name` given; the rest is cleared, and copied from the stored entry when there is one.
    bool GetLCREntry(const std::string& user, TLCREntry& entry) const;
    // The names of the user's entries ordered by priority.
    void GetOrderedNumbers(const std::string& user, std::vector<std::string>& list) const;

    // Candidate lines: written with the shortest text that reads back to the same cost.
    static std::string CandidateLine(const TLCRCandidate& candidate);
    static bool ParseCandidateLine(const std::string& line, TLCRCandidate& candidate);

private:
    void setTimer(bool enabled, std::int32_t interval);
    TLCRUser* findUser(const std::string& user);
    const TLCRUser* findUser(const std::string& user) const;

    TCalcFileIO& engine_;
    TIniEntries& ini_;
    IDialupDefaultSink* sink_;
    bool timerEnabled_ = false;
    std::int32_t timerInterval_ = kInitialInterval;
};

} // namespace kalmora
