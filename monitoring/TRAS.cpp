/*
 * Passes the events of the link watch on to the caller's handlers, keeps a copy of the service's
 * entry names and numbers, and turns entry, log-on and dial requests into service calls.
 * ReadEntries fills names and numbers together, so a position means the same entry in both lists,
 * and the lookups refill them when readNeeded says so. A hang-up runs on after the call: hangUp
 * queues it, hangUpStep polls the link from one shared timer, and hangUpEnded removes it and tells
 * its outcomes. Start, Stop and Reset do nothing until Init has succeeded.
 */
#include "monitoring/TRAS.h"

#include "monitoring/DialUpUi.h"
#include "monitoring/RASMessages.h"
#include "platform/NameCase.h"
#include "platform/qt/TMyTimer32.h"

#include <algorithm>
#include <utility>

namespace kalmora {

bool IsWholeNumber(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Catches the empty text as well as a lone sign: for "+" the index already stands at the end,
    // with no digit seen.
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// A name made up of these characters alone comes back empty; "a.b/c" becomes "abc".
std::string CleanEntryName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (std::string_view(".\\/:*?\"<>|").find(c) == std::string_view::npos) out += c;
    return out;
}

namespace {
// "number - name": the number part when it is a whole number, else nothing.
bool splitTarget(const std::string& text, std::string& number, std::string& name) {
    // The first separator counts, so "0123 - Work - Home" gives the number "0123" and the name
    // "Work - Home". When the split fails, both outputs stay untouched; EntryNameOfNumber relies
    // on that.
    const auto pos = text.find(" - ");
    if (pos == std::string::npos) return false;
    if (!IsWholeNumber(text.substr(0, pos))) return false;
    number = text.substr(0, pos);
    name = text.substr(pos + 3);
    return true;
}
} // namespace

TRAS::TRAS(IDialUpService* service, IMessages* messages, IDialUpUi* ui)
    : Watch(service), service_(service), messages_(messages), ui_(ui) {
    Watch.SetInterval(Interval);
    Watch.SetPriority(Priority);
    // The handlers are looked up when an event comes, not now, so the owner may set or replace
    // them after construction. The lambdas hold this object's address, which is one reason it must
    // not be copied.
    Watch.OnConnect = [this](std::uint16_t s) { if (OnConnect) OnConnect(s); };
    Watch.OnDisconnect = [this] { if (OnDisconnect) OnDisconnect(); };
    Watch.OnWatching = [this] { if (OnWatching) OnWatching(); };
    Watch.OnStopped = [this] { if (OnStopped) OnStopped(); };
    Watch.OnStateChange = [this](std::int32_t s) { if (OnStateChange) OnStateChange(s); };
}

TRAS::~TRAS() {
    // The timer's callback holds a bare pointer to this object, so no step may run once
    // destruction has begun.
    if (hangUpSteps_) hangUpSteps_->stop();
}

bool TRAS::RASUsable() const { return service_ != nullptr && service_->Usable(); }
bool TRAS::EntryFunctionsUsable() const { return RASUsable() && service_->EntryFunctionsUsable(); }

void TRAS::SetInterval(std::int32_t ms) {
    if (ms == Interval) return;
    Interval = ms;
    Watch.SetInterval(ms);
}

void TRAS::SetPriority(int priority) {
    if (priority == Priority) return;
    Priority = priority;
    Watch.SetPriority(priority);
}

bool TRAS::Init(std::int32_t interval) {
    // The result is kept because Start, Stop and Reset test it; after a failed Init they leave
    // both the watch and Active alone.
    WatchUsable = Watch.Init(interval);
    return WatchUsable;
}

void TRAS::Start() {
    if (!WatchUsable) return;
    Watch.Start();
    Active = true;
}

void TRAS::Stop() {
    if (!WatchUsable) return;
    Watch.Stop();
    Active = false;
}

void TRAS::Reset() {
    if (!WatchUsable) return;
    Watch.Reset();
    Active = false;
}

bool TRAS::HangUp(HangUpOutcome outcome) {
    // Handle 0 means that no link is being watched.
    if (Watch.Handle == 0 || service_ == nullptr) return false;
    return hangUp(Watch.Handle, std::move(outcome));
}

bool TRAS::HangUpPending(std::uint32_t handle) const {
    return std::any_of(hangUps_.begin(), hangUps_.end(), [handle](const PendingHangUp& p) { return p.handle == handle; });
}

// A second request for the same link only adds its outcome and shares the deadline already
// running. With the default of 8000 ms, one that joins after 5000 ms waits at most about 3000 ms
// more.
bool TRAS::hangUp(std::uint32_t handle, HangUpOutcome outcome) {
    for (PendingHangUp& p : hangUps_)
        if (p.handle == handle) {
            if (outcome) p.outcomes.push_back(std::move(outcome));
            return true;
        }
    PendingHangUp pending;
    pending.handle = handle;
    if (outcome) pending.outcomes.push_back(std::move(outcome));
    hangUps_.push_back(std::move(pending));
    // A refusal of the service ends the hang-up at once; its silence says nothing (the link's
    // state and the deadline tell).
    const std::weak_ptr<bool> alive = alive_;
    // The service may hold this callback longer than the object lives, so the weak pointer is
    // tested before any member is touched.
    if (!service_->HangUp(handle, [this, alive, handle] {
            if (!alive.expired()) hangUpEnded(handle, false);
        })) {
        // The entry just queued is dropped together with its outcome; the caller learns of the
        // failure from the return value.
        hangUps_.pop_back();
        return false;
    }
    if (!hangUpSteps_) hangUpSteps_ = makeTimerStepSource();
    // An active timer is left running, since a restart would delay the steps of the hang-ups
    // already pending.
    if (!hangUpSteps_->isActive()) hangUpSteps_->start(kHangUpStepMs, [this] { hangUpStep(); });
    return true;
}

void TRAS::hangUpStep() {
    // The ended ones are collected first, because hangUpEnded erases from hangUps_ and its
    // outcomes may add to it, either of which would break the loop over it.
    std::vector<std::pair<std::uint32_t, bool>> ended;
    for (PendingHangUp& p : hangUps_) {
        // Time is counted in steps, not measured: 8000 ms at 250 ms a step is 32 steps.
        p.waitedMs += static_cast<std::int32_t>(kHangUpStepMs);
        RASConnStatus status;
        // A service that does not answer says nothing about the link: its deadline tells.
        const bool gone = service_->GetConnectStatus(p.handle, status) && status.State == kRasDisconnected;
        // A link found gone on the very last step still counts as ended, not as timed out.
        if (gone || p.waitedMs >= HangUpTimeoutMs) ended.emplace_back(p.handle, gone);
    }
    for (const auto& [handle, gone] : ended) hangUpEnded(handle, gone);
}

void TRAS::hangUpEnded(std::uint32_t handle, bool ended) {
    const auto it = std::find_if(hangUps_.begin(), hangUps_.end(),
                                 [handle](const PendingHangUp& p) { return p.handle == handle; });
    // A refusal can arrive after a step has already ended this hang-up; finding no entry then
    // keeps the outcomes from running twice.
    if (it == hangUps_.end()) return;
    RASConnStatus status;
    // Refused, but the link went all the same (as the watch saw): it ended.
    if (!ended) ended = service_->GetConnectStatus(handle, status) && status.State == kRasDisconnected;
    const std::vector<HangUpOutcome> outcomes = std::move(it->outcomes);
    hangUps_.erase(it);
    if (hangUps_.empty() && hangUpSteps_) hangUpSteps_->stop();
    // Told after the bookkeeping: an outcome may ask for another hang-up.
    const std::weak_ptr<bool> alive = alive_;
    for (const HangUpOutcome& outcome : outcomes) {
        // An outcome may destroy this object. The list being walked is a local one, so testing the
        // weak pointer before each call is enough to stop in time.
        if (alive.expired()) return;
        outcome(ended);
    }
}

void TRAS::GetConnectionInfo(std::string& entry, std::string& deviceType, std::uint16_t& state,
                             std::string& deviceName) {
    Watch.GetConnectionInfo(entry, deviceType, state, deviceName);
    EntryName = entry;
    DeviceName = deviceName;
}

std::vector<RASConnEntry> TRAS::Connections() {
    std::vector<RASConnEntry> links;
    // A failed query may have left part of a list behind; the caller gets an empty one instead.
    if (RASUsable() && !service_->EnumConnections(links)) links.clear();
    return links;
}

std::uint32_t TRAS::FirstConnection() {
    // An exception from the query counts as no connection.
    try {
        const auto links = Connections();
        return links.empty() ? 0 : links.front().Handle;
    } catch (...) {
        return 0;
    }
}

bool TRAS::HangUpConnection(std::uint32_t handle, HangUpOutcome outcome) {
    if (handle == 0 || !RASUsable()) return false;
    return hangUp(handle, std::move(outcome));
}

// ---- entries ---------------------------------------------------------------------------

void TRAS::ReadEntries() {
    // Everything is emptied first, so an early return leaves empty lists marked incomplete, and
    // the next lookup tries again.
    names_.clear();
    numbers_.clear();
    complete_ = false;
    source_.clear();
    if (!RASUsable()) return;
    source_ = service_->Name();
    // Taken before the entries are read: if the list changes during the read, the stored version
    // is already outdated and the next lookup reads again.
    version_ = service_->EntriesVersion();
    std::vector<std::string> names;
    if (!service_->EnumEntries(names)) return;
    bool complete = true;
    for (const std::string& name : names) {
        names_.push_back(name);
        std::string number;
        if (!numberOf(name, number)) complete = false;
        // The name fills the place of a missing number, which keeps both lists the same length and
        // lets EntryNameOfNumber find such an entry by its name.
        numbers_.push_back(number.empty() ? name : number);
    }
    complete_ = complete;
}

// An empty phonebook counts as unread, so each lookup asks the service again as long as there are
// no entries.
bool TRAS::readNeeded() const {
    // Lists of another service than the one now serving are no longer the phonebook, nor lists
    // that the service has changed since (its list arrived, a command's result).
    return names_.empty() ||
           (service_ != nullptr && (service_->Name() != source_ || service_->EntriesVersion() != version_));
}

std::vector<std::string> TRAS::EntryNames() {
    if (readNeeded()) ReadEntries();
    return names_;
}

std::vector<std::string> TRAS::EntryPhoneNumbers() {
    if (readNeeded()) ReadEntries();
    return numbers_;
}

bool TRAS::numberOf(const std::string& entry, std::string& number) {
    number.clear();
    if (!EntryFunctionsUsable()) return true; // no numbers on this service: the name stands for it
    RASEntryProperties p;
    if (!service_->GetEntryProperties(entry, p)) return false;
    // Bit 0x1 of Options decides whether the area code goes in front. With it set, "030" and "12
    // 34 56" become "030123456" once the blanks are removed below.
    number = (p.Options & 0x1) ? p.AreaCode + p.LocalPhoneNumber : p.LocalPhoneNumber;
    number.erase(std::remove(number.begin(), number.end(), ' '), number.end());
    return true;
}

std::string TRAS::EntryPhoneNumber(const std::string& entry) {
    std::string number;
    // The result is ignored here: an entry that can't be read and one without a number both give
    // an empty text.
    numberOf(entry, number);
    return number;
}

// Accepts "number - name" or a bare entry name. The number in the text is only used to recognise
// the form; the one returned is read from the entry.
std::string TRAS::PhoneNumberOfConnection(const std::string& text) {
    std::string number, name;
    return EntryPhoneNumber(splitTarget(text, number, name) ? name : text);
}

std::string TRAS::EntryNameOfNumber(const std::string& text) {
    // Starts as the whole text, which stays the search key when there is nothing to split. Of
    // several entries with the same number, the first wins.
    std::string number = text, name;
    splitTarget(text, number, name);
    if (readNeeded()) ReadEntries();
    for (std::size_t i = 0; i < numbers_.size() && i < names_.size(); ++i)
        if (names::equalNoCase(numbers_[i], number)) return names_[i];
    return {};
}

std::string TRAS::entryAt(int index) {
    const auto names = EntryNames();
    // An index out of range gives an empty name, which the callers take as "no such entry".
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return {};
    return names[static_cast<std::size_t>(index)];
}

bool TRAS::NewEntry() { return RASUsable() && service_->NewEntryDialog(); }

bool TRAS::EditEntry(int index) {
    const std::string entry = entryAt(index);
    return RASUsable() && !entry.empty() && service_->EditEntryDialog(entry);
}

bool TRAS::DeleteEntry(int index) {
    if (!EntryFunctionsUsable()) return false;
    const std::string entry = entryAt(index);
    // Without a message box nobody can confirm, so nothing is deleted.
    if (entry.empty() || messages_ == nullptr) return false;
    if (messages_->ProgMsgBox("Möchten Sie die Verbindung \"" + entry + "\" wirklich löschen?", "", mkBestaetigung,
                              mbYesNo) != mrYes)
        return false;
    return service_->DeleteEntry(entry);
}

bool TRAS::RenameEntry(int index) {
    if (!EntryFunctionsUsable() || ui_ == nullptr) return false;
    const std::string entry = entryAt(index);
    if (entry.empty()) return false;
    const auto answer = ui_->InputText("Verbindung umbenennen", "Neuer Name der Verbindung:", entry);
    // A cancelled box, an empty name and an unchanged name all end here without asking the
    // service.
    if (!answer || answer->empty() || *answer == entry) return false;
    return service_->RenameEntry(entry, *answer);
}

bool TRAS::GetEntryCredentials(const std::string& entry, std::string& phoneNumber, std::string& callbackNumber,
                               std::string& userName, std::string& password, std::string& domain,
                               bool& passwordSaved) {
    if (!RASUsable()) return false;
    // Cleared only once the service is known to be usable: before that the caller's values stay as
    // they were, while a failed read below leaves them empty.
    phoneNumber.clear();
    callbackNumber.clear();
    userName.clear();
    password.clear();
    domain.clear();
    passwordSaved = false;
    RASDialParams p;
    if (!service_->GetEntryDialParams(entry, p)) return false;
    // Text that is not purely a number, an empty one included, is replaced by the number from the
    // entry's properties.
    phoneNumber = IsWholeNumber(p.PhoneNumber) ? p.PhoneNumber : EntryPhoneNumber(entry);
    callbackNumber = p.CallbackNumber;
    userName = p.UserName;
    password = p.Password;
    domain = p.Domain;
    passwordSaved = p.PasswordSaved;
    return true;
}

void TRAS::ReadEntryCredentials(const std::string& entry, std::function<void(bool)> ready) {
    if (RASUsable()) return service_->ReadEntryDialParams(entry, std::move(ready));
    // Answers at once, so that a caller waiting for `ready` is not left hanging.
    if (ready) ready(false);
}

bool TRAS::SetEntryCredentials(const std::string& entry, const std::string& userName, const std::string& password,
                               std::function<void(bool)> done) {
    return RASUsable() && service_->SetEntryDialParams(entry, userName, password, std::move(done));
}

bool TRAS::CreateProviderEntry(std::string& entry, const std::string& phoneNumber, const std::string& userName,
                               const std::string& password) {
    if (!EntryFunctionsUsable() || !service_->CanCreateEntries()) return false;
    // The cleaned name goes back to the caller through `entry`, also when a later step fails.
    entry = CleanEntryName(entry);
    for (const std::string& name : EntryNames())
        if (names::equalNoCase(name, entry)) {
            // An entry of that name, upper and lower case being equal, only gets new log-on data;
            // its number and device stay, and no device is asked for.
            SetEntryCredentials(entry, userName, password);
            return true;
        }
    if (ui_ == nullptr) return false;
    const auto choice = ui_->SelectDialUpDevice(service_->DialUpDevices());
    if (!choice) return false;
    // The prefix of the chosen device is put directly before the number: "0" and "1234" dial
    // "01234".
    if (!service_->CreateEntry(entry, choice->Prefix + phoneNumber, choice->Device)) return false;
    SetEntryCredentials(entry, userName, password);
    return true;
}

// ---- dialing ----------------------------------------------------------------------------

bool TRAS::ShowDialDialog(int index, bool automatic) {
    const auto names = EntryNames();
    if (names.empty()) return false;
    // An index out of range falls back to the first entry.
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) index = 0;
    if (ui_ != nullptr) ui_->ShowDialDialog(names, index, automatic);
    return true;
}

bool TRAS::DialEntry(const std::string& entry) {
    if (!RASUsable()) return false;
    const auto names = EntryNames();
    const auto it = std::find(names.begin(), names.end(), entry);
    // An unknown name opens the dialog on the first entry instead of failing.
    return ShowDialDialog(it == names.end() ? 0 : static_cast<int>(it - names.begin()), true);
}

bool TRAS::Dial(const std::string& entry) { return RASUsable() && service_->Dial(entry); }

} // namespace kalmora
