#pragma once
// The connection classifier: names every detected connection by its source, looks the name up
// in the user's connection defaults ("ConnDef.dat") and either forbids recording it or puts the
// entry's tariff zone, discounts, provider and tariff options into the live settings for the
// duration of the connection. A connection without an entry opens the new-connection wizard;
// the choice made there becomes a new entry once the connection has ended.
//
// Everything outside the settings goes through three small interfaces, so that the classifier
// runs without windows: the names the monitor hub knows (IConnectionNameSource), the defaults
// file (IConnDefStore) and the main window with its tariff and provider services
// (IClassifierHost). The wizard is behind INewConnectionWizard.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "engine/ConnDefFile.h"
#include "settings/TelTypes.h"

namespace kalmora {

class TIniEntries;
class TFileIO;

// ConnectionSource bits, as the main window passes them.
namespace source {
inline constexpr std::uint16_t TAPI = 1, RAS = 2, COM = 4, CAPIProxy = 8, CAPITrace = 16, Vermittla = 32,
                               Manual = 64, FritzWeb = 256, Router = 512;
}

inline constexpr const char* kManualRecordingName = "Manuelle Aufzeichnung";

// What the monitor hub and the telephony monitor know about the current connection.
class IConnectionNameSource {
public:
    virtual ~IConnectionNameSource() = default;
    virtual std::string RASConnectionName() = 0; // "number - entry", the entry alone, or empty
    // `name` is a dial-up connection's name that names one connection target (a NetworkManager
    // profile), not a provider by its number.
    virtual bool IsOneTarget(const std::string& name) = 0;
    virtual std::string CalledNumber() = 0;      // the hub's called number (also writes the CAPI log)
    virtual std::string RASNumber() = 0;         // number of the RAS entry, else the called number
    virtual std::string FritzName() = 0;
    virtual std::string RouterName() = 0;
    virtual std::string TapiCallNumber() = 0;
    virtual std::string TapiCallApp() = 0;
    virtual std::string VermittlaName() = 0;     // the connection name the server reported
};

class TCAPIRASMonitor;
class TICSMonitor;
class TTAPIClass;

// The names the program's monitors know: the hub's sources, the telephone line's call and the
// connection the remote server reported.
class HubConnectionNames final : public IConnectionNameSource {
public:
    HubConnectionNames(TCAPIRASMonitor& hub, TTAPIClass& line, TICSMonitor& remote)
        : hub_(hub), line_(line), remote_(remote) {}
    std::string RASConnectionName() override;
    bool IsOneTarget(const std::string& name) override;
    std::string CalledNumber() override;
    std::string RASNumber() override;
    std::string FritzName() override;
    std::string RouterName() override;
    std::string TapiCallNumber() override;
    std::string TapiCallApp() override;
    std::string VermittlaName() override;

private:
    TCAPIRASMonitor& hub_;
    TTAPIClass& line_;
    TICSMonitor& remote_;
};

// The records of "ConnDef.dat".
class IConnDefStore {
public:
    virtual ~IConnDefStore() = default;
    // The search of TFileIO::FindConnectionDefault: `record` holds the searched name and user.
    virtual bool Find(std::int32_t& index, TConnectionDefault& record, bool prefix) = 0;
    // The index of the appended record, -1 on failure.
    virtual std::int32_t Add(const TConnectionDefault& record) = 0;
    // The same search in the records as they were read last: the file is not read again and
    // nothing is told (a store that reads nothing searches as Find does).
    virtual bool FindAsRead(std::int32_t& index, TConnectionDefault& record, bool prefix) {
        return Find(index, record, prefix);
    }
};

// The store over the engine's file layer.
class FileIOConnDefStore final : public IConnDefStore {
public:
    explicit FileIOConnDefStore(TFileIO& io) : io_(io) {}
    bool Find(std::int32_t& index, TConnectionDefault& record, bool prefix) override;
    std::int32_t Add(const TConnectionDefault& record) override;
    bool FindAsRead(std::int32_t& index, TConnectionDefault& record, bool prefix) override;

private:
    TFileIO& io_;
};

// The discount block the wizard edits on its own copy.
struct TDiscountBlock {
    double RABATT = 0, MINUTES = 0;
    bool RabatteActive = false, SRACTIVE = false;
    double WDRabatt = 0, WERabatt = 0, FDRabatt = 0;
    bool operator==(const TDiscountBlock&) const = default;
    static TDiscountBlock Of(const TIniEntries& ini);
    void StoreTo(TIniEntries& ini) const;
};


// What the wizard is given and what it hands back.
struct NewConnectionWizardInput {
    std::string ConnectionName;
    std::string Number;
    TDiscountBlock Discounts;
    bool NeverRecordAllowed = true; // false for a manual recording
};

struct NewConnectionWizardResult {
    bool NeverRecord = false; // NoCalcChkBox
    bool Manual = false;      // RB2
    std::optional<TConnectionTemplate> Template{}; // the selected template of the list
    bool AutoISDNDouble = false;
    bool CityWeekend = false, Sofortrabatt = false, ISDNDouble = false;
    std::string Provider{};   // chosen in the provider list, empty for none
    bool ProviderBoxTicked = false, ProviderBoxEnabled = false;
    TDiscountBlock Discounts{}; // the wizard's settings copy
};

class INewConnectionWizard {
public:
    virtual ~INewConnectionWizard() = default;
    // Shows the wizard modally; returns its controls after it closed.
    virtual NewConnectionWizardResult Run(const NewConnectionWizardInput& input) = 0;
};

// The main window, the tariff manager and the provider tariffs as the classifier needs them.
class IClassifierHost {
public:
    virtual ~IClassifierHost() = default;
    virtual std::string CurrentUser() = 0;
    virtual std::string CurrentTariffFile() = 0;
    virtual std::string CurrentZoneName() = 0;
    // Makes the zone of the structure file current through the main window; false when the
    // zone is not loaded (the zone stays as it was). `byRouter`: the least-cost router asks.
    virtual bool SelectZone(const std::string& tariffFile, const std::string& zone, bool byRouter) = 0;
    virtual bool IsCurrentZoneFree() = 0;
    virtual std::string CurrencySymbol() = 0;
    // The current provider entry: false when there is none.
    virtual bool CurrentProvider(std::int32_t& index, std::string& name) = 0;
    virtual void SelectUserProviderByName(const std::string& user, bool active, const std::string& name) = 0;
    virtual bool HasUserProviderByName(const std::string& user, const std::string& name) = 0;
    virtual void AddUserProvider(const std::string& user, const std::string& name) = 0;
    // The main window's check marks follow the live settings; its provider button follows the
    // provider mark.
    virtual void UpdateTariffMenus() = 0;
    virtual std::uint8_t ConnectionCategory() = 0;
    virtual void SetConnectionCategory(std::uint8_t category) = 0;
    virtual void SaveTariffOptions() = 0;
    virtual void AddMonitorLine(const std::string& line) = 0;
    virtual int MessageBox(const std::string& text, const std::string& caption, int kind, int buttons) = 0;
    virtual void ProcessMessages() = 0;
    // `active` false: the user keeps no active provider (an empty name: none at all).
    // (SelectUserProviderByName above.)
    virtual bool ProviderExists(const std::string& name) = 0;
    // For templates: the defaults info window in front while a template is applied; the
    // compiled tariff file (compiled now when missing); saving the chosen tariff files and
    // reloading the tariffs.
    virtual void ShowDefaultsInfo(bool show) = 0;
    virtual bool EnsurePhoneFile(const std::string& tariffFile) = 0;
    virtual void SavePhoneFiles() = 0;
    virtual bool ReloadTariffs() = 0;
};

class TConnectionsDefaultsChecker {
public:
    static constexpr std::int32_t kNoLeadTime = kNoOwnLeadTime;
    static constexpr std::size_t kNameChars = 159, kUserChars = 128;

    TConnectionsDefaultsChecker(TIniEntries& ini, IClassifierHost& host, IConnectionNameSource& names,
                                IConnDefStore& store, INewConnectionWizard* wizard);

    bool RestoreSettings = false;
    bool NewDefaults = false;
    TConnectionDefault SavedDefaults{};
    std::string NewConnectionName;
    std::string ConnectionName;
    // Set once the end of the program has begun: a link without an entry is metered with the
    // settings as they are, no wizard opens and no entry is added for it, also not for a wizard
    // the end closed unanswered (the next start asks about the name again).
    bool AskNobody = false;

    // Names and classifies a starting connection; true: do not record it. `seenName`: the name
    // the connection had when it was seen (a start that waited until the connection before was
    // stored, when its link may be gone); empty: looked up now.
    bool CheckConnection(std::uint16_t source, std::int32_t& leadTime, bool logToMonitor,
                         const std::string& seenName = {});
    // The same naming and lookup without side effects on settings, flags or files.
    bool GetRecordingOptions(std::uint16_t source, std::int32_t& leadTime, const std::string& seenName = {});
    // What a connection named `name` starts with once its turn comes, while another one is under
    // way: its own entry when one decides and may be used, else the user's own settings (those the
    // entry of the connection under way hides and gives back at its end). Looked up in the
    // entries as they were read last, without side effects: nothing is read, applied or told.
    struct StartDefaults {
        TConnectionDefault settings{};
        std::int32_t leadTime = kNoLeadTime; // its own lead time; kNoLeadTime: the settings'
        bool neverRecord = false;
    };
    StartDefaults DefaultsAtStart(const std::string& name);
    // At the end of a connection: stores the wizard's new entry, restores the snapshot.
    void ConfirmNewDefaults();
    void FillDefaults(TConnectionDefault& entry, std::uint8_t category);
    bool ApplyDefaults(const TConnectionDefault& entry, bool byRouter = false);
    std::int32_t GetLeadTime(const std::string& connectionName, const std::string& user);
    // Applies a template chosen in the wizard: its tariff file joins the chosen ones, its zone,
    // provider and switches go into the live settings.
    void ApplyTemplate(const TConnectionTemplate& tpl, bool autoISDNDouble);
    // Saves the tariff options during a connection: while an entry's defaults are applied the
    // user's own values (the snapshot) are written, the live values stay as the entry set them.
    void SaveTariffOptions();

    // The name of a connection by its source bits (the last matching bit wins).
    std::string NameBySource(std::uint16_t source, bool log);

private:
    enum class Lookup { Decided, NotFound };
    // Steps shared by CheckConnection and GetRecordingOptions: the catch-all and the named
    // entry. Returns NotFound only when neither exists; `found` holds the deciding entry.
    // `asRead`: in the entries as they were read last (IConnDefStore::FindAsRead).
    Lookup Classify(const std::string& name, bool& usable, TConnectionDefault& found, bool asRead = false);
    // The entry of a connection name and user (TFileIO::FindConnectionDefault's passes, the
    // number passes left out for the name of one connection target).
    bool findNamed(const std::string& name, const std::string& user, TConnectionDefault& found, bool asRead = false);
    bool RunWizard(std::uint16_t source, const std::string& name);

    TIniEntries& ini_;
    IClassifierHost& host_;
    IConnectionNameSource& names_;
    IConnDefStore& store_;
    INewConnectionWizard* wizard_;
    // `name` names one connection target: the names source says so now, or NameBySource gave it
    // as one (a profile may be gone by the time its connection's entry is stored or read).
    bool isOneTarget(const std::string& name);
    // Every name NameBySource gave that names one connection target (a NetworkManager profile).
    std::set<std::string> oneTargets_;
};

} // namespace kalmora
