/*
 * Moves the program's settings between a TIniEntries object and a store that is either the
 * registry or an INI file. A Run bundles the objects of one load or save, and its ctx.registry
 * flag decides the steps that differ. LoadSettings reads the groups in an order that matters,
 * because the data folder must be known before phone files from the registry are looked up in it.
 * SaveSettings writes the groups back, in one hive transaction for the registry or with a final
 * flush for a file. Around these stand export, import and the error report, and the functions that
 * put save failures into words.
 */
#include "settings/SettingsIO.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "settings/Services.h"
#include "settings/TTheIniFile.h"
#include "settings/TTheRegIniFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace kalmora::settings {

namespace {

// Written to the registry by registryPreamble on each registry load.
constexpr const char* kVersionMarker = "3.75";
constexpr const char* kVolumetraOwnKey = "Software\\Ostrel Software\\Volumetra";
constexpr const char* kVolumetraBundledKey = "Software\\Ostrel Software\\Kalmora - Volumetra";

// Date-time as days since 30 December 1899, the fraction being the time of day.
double toDateTime(const LocalDateTime& t) {
    using namespace std::chrono;
    const auto day = sys_days{year{t.year} / month{static_cast<unsigned>(t.month)} / static_cast<unsigned>(t.day)};
    // 1 January 1900 is therefore day 2, and noon on that day is 2.5 (43200 / 86400 = 0.5).
    const auto epoch = sys_days{year{1899} / December / 30};
    const double days = static_cast<double>((day - epoch).count());
    return days + (t.secondOfDay() + t.millisecond / 1000.0) / 86400.0;
}

// The callback of the environment wins. Without it an empty or relative USERDEFDATAPATH falls back
// to the default folder, so the result depends on whether ProgParams has been loaded yet.
std::filesystem::path dataPathOf(const TIniEntries& ini, const SettingsEnvironment& env) {
    if (env.DataPath) return env.DataPath(ini);
    std::filesystem::path p(ini.ExtendedCfg.USERDEFDATAPATH);
    return p.is_absolute() ? p : paths::defaultDataDir();
}

// The whole load's and save's working state.
struct Run {
    TIniEntries& ini;
    TSettingsStore& store;
    SettingsEnvironment& env;
    // Null when an INI file is loaded or saved and the environment has no registry; test it before
    // use outside registry mode.
    TTheRegIniFile* reg;  // the registry store (the store itself in registry mode)
    LoadContext ctx;
    std::string fileName;
    StartUpSection startUp = StartUpSection::Write;
};

// ---- sections with code of their own --------------------------------------------------------

void loadEvents(Run& r) {
    // Sized before reading, so that the event number can serve as the index and events without
    // stored values keep their defaults.
    r.ini.Warnings.assign(kWarningCount, TWarningEntry{});
    selectInitSection(r.store, "EVENTS");
    std::vector<std::string> names;
    r.store.ReadNames(names);
    for (const std::string& name : names) {
        try {
            const std::string upper = upperAscii(name);
            if (upper.rfind("EVENT", 0) != 0) continue;
            // Two digits are tried first, so "EVENT12ACTIVE" gives 12 and not 1. For
            // "EVENT1ACTIVE" the two characters are "1A", which is no whole number, and the single
            // digit gives 1.
            std::optional<std::int32_t> n = parseWholeNumber(name.substr(5, 2));
            if (!n) n = parseWholeNumber(name.substr(5, 1));
            if (!n || *n < 0 || *n >= kWarningCount) continue;
            TWarningEntry& w = r.ini.Warnings[static_cast<std::size_t>(*n)];
            const std::optional<std::string> raw = readRaw(r.store, name);
            const std::string text = raw.value_or(std::string());
            // Only the exact text "YES" switches on; a missing value or "yes" in small letters
            // counts as off.
            if (upper.find("ACTIVE") != std::string::npos) w.Active = text == "YES";
            else if (upper.find("VALUE") != std::string::npos) w.Value = parseWholeNumber(text).value_or(0);
            else if (upper.find("FILENAME") != std::string::npos) w.FileName = text;
            else if (upper.find("WARNWINDOW") != std::string::npos) w.WarnWindow = text == "YES";
        } catch (const std::exception&) {
            // The loop goes on with the next name, so one bad value costs only itself. Without a
            // message service the error passes silently.
            if (!r.env.Messages) continue;
            const std::string tail = "Öffnen Sie den Dialog Anzeigen & Warnungen und speichern Sie die Angaben.";
            r.env.Messages->ProgMsgBox(r.ctx.registry ? "Fehler beim Lesen der Warnungen!\r" + tail
                                                      : "Fehler beim Lesen der Warnungen aus der Datei " +
                                                            r.fileName + "!\r" + tail,
                                       "", mkFehler, mbOK);
        }
    }
    // Clamped after the loop, because the names may come in whatever order the store lists them. A
    // stored 0 for event 6 becomes 75, and 95 for event 7 becomes 90.
    auto& w = r.ini.Warnings;
    w[6].Value = std::clamp(w[6].Value, 75, 100);
    w[7].Value = std::clamp(w[7].Value, 0, 90);
    w[8].Value = std::clamp(w[8].Value, 0, 90);
}

bool saveEvents(Run& r) {
    selectInitSection(r.store, "EVENTS");
    // Erased first, so that names from an earlier save that are not written again do not linger.
    bool ok = eraseCurrentSection(r.store);
    for (std::size_t n = 0; n < r.ini.Warnings.size(); ++n) {
        const TWarningEntry& w = r.ini.Warnings[n];
        const std::string base = "EVENT" + std::to_string(n);
        // The write stands before `&& ok`, so a failed value does not keep the later ones from
        // being tried; the other save steps are built the same way.
        ok = writeValue(r.store, base + "ACTIVE", yesNo(w.Active)) && ok;
        ok = writeValue(r.store, base + "VALUE", std::to_string(w.Value)) && ok;
        ok = writeValue(r.store, base + "FILENAME", w.FileName) && ok;
        ok = writeValue(r.store, base + "WARNWINDOW", yesNo(w.WarnWindow)) && ok;
    }
    return ok;
}

std::int32_t currentYear(const SettingsEnvironment& env) {
    // A CurrentYear of 0 means that none was set, and the clock is asked.
    return env.CurrentYear ? env.CurrentYear : clock().now().year;
}

void loadYears(Run& r) {
    if (!r.env.Years) return;
    auto& years = *r.env.Years;
    years.Clear();
    selectInitSection(r.store, "YEARS");
    std::vector<std::string> names;
    r.store.ReadNames(names);
    for (const std::string& name : names) {
        const std::optional<std::string> raw = readRaw(r.store, name);
        const std::optional<std::int32_t> y = raw ? parseWholeNumber(*raw) : std::nullopt;
        // Only the values count, not their names; text that is no number and years outside 1980 to
        // 2099 are passed over.
        if (y && *y >= 1980 && *y <= 2099) years.Add(*y);
    }
    // Added outside the loop, so the running year is offered even when the section is empty.
    years.Add(currentYear(r.env));
}

bool saveYears(Run& r) {
    // Without a year list nothing is touched, the stored section stays, and the step counts as
    // done.
    if (!r.env.Years) return true;
    selectInitSection(r.store, "YEARS");
    bool ok = eraseCurrentSection(r.store);
    // Names are numbered by position: Y0, Y1 and so on. A shorter list would leave old names
    // behind if the section were not erased first.
    std::size_t i = 0;
    for (const std::int32_t year : *r.env.Years)
        ok = writeValue(r.store, "Y" + std::to_string(i++), std::to_string(year)) && ok;
    return ok;
}

// Gives the whole calendar month n as day and month: 2 becomes "0102-2902". February ends on the
// 29th in each year. n must lie in 1..12, as it indexes the table.
std::string defaultPeriod(int n) {
    static constexpr int lastDay[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    char buf[32];
    std::snprintf(buf, sizeof buf, "01%02d-%02d%02d", n, lastDay[n - 1], n);
    return buf;
}

void loadPeriods(Run& r) {
    r.ini.ClearPeriods();
    selectInitSection(r.store, "PERIODS");
    for (int n = 1; n <= kPeriodCount; ++n) {
        std::optional<std::string> raw = readRaw(r.store, "M" + std::to_string(n));
        // A value that is missing and one that is empty both give the calendar month.
        const std::string text = (!raw || raw->empty()) ? defaultPeriod(n) : *raw;
        TPeriodEntry p;
        p.Start = text.substr(0, 4);
        // Taking the last four characters skips whatever separator stands between: "0102-2902"
        // splits into "0102" and "2902". A text of four characters or fewer serves as both start
        // and end.
        p.End = text.size() > 4 ? text.substr(text.size() - 4) : text;
        r.ini.Periods.push_back(std::move(p));
    }
}

bool savePeriods(Run& r) {
    // No erase is needed here: the names M1, M2 and so on are fixed, so each save overwrites the
    // same ones.
    selectInitSection(r.store, "PERIODS");
    bool ok = true;
    for (std::size_t i = 0; i < r.ini.Periods.size() && i < static_cast<std::size_t>(kPeriodCount); ++i)
        ok = writeValue(r.store, "M" + std::to_string(i + 1), r.ini.Periods[i].Start + "-" + r.ini.Periods[i].End) && ok;
    return ok;
}

void loadPhoneFiles(Run& r) {
    r.ini.PhoneFiles.clear();
    selectInitSection(r.store, "PhoneFiles");
    std::vector<std::string> names;
    r.store.ReadNames(names);
    // Reads USERDEFDATAPATH, which is why a registry load calls this function only after
    // loadProgParams.
    const std::filesystem::path dataDir = dataPathOf(r.ini, r.env);
    for (const std::string& name : names) {
        const std::optional<std::string> raw = readRaw(r.store, name);
        if (!raw || raw->empty()) continue;
        // Upper case makes names that differ only in case equal, so the search below drops the
        // later ones; it is also the form that is saved.
        std::string file = upperAscii(*raw);
        if (std::find(r.ini.PhoneFiles.begin(), r.ini.PhoneFiles.end(), file) != r.ini.PhoneFiles.end()) continue;
        // From the registry only files that are there; an imported list is taken whole.
        if (r.ctx.registry && !paths::findFileNoCase(dataDir, file)) continue;
        r.ini.PhoneFiles.push_back(std::move(file));
    }
}

bool savePhoneFiles(Run& r) {
    selectInitSection(r.store, "PhoneFiles");
    // The names are positions, so without the erase a list cut from five files to three would keep
    // the old entries 3 and 4.
    bool ok = eraseCurrentSection(r.store);
    for (std::size_t i = 0; i < r.ini.PhoneFiles.size(); ++i)
        ok = writeValue(r.store, std::to_string(i), r.ini.PhoneFiles[i]) && ok;
    return ok;
}

bool loadGroup(Run& r, Group g) { return loadSection(g, r.ini, r.store, r.ctx); }
bool saveGroup(Run& r, Group g) { return saveSection(g, r.ini, r.store, false); }

// The data folder is set up on first use: when PROGPARAMS has no USERDEFDATAPATH at all.
bool loadProgParams(Run& r) {
    loadGroup(r, Group::ProgParams);
    // Only an absent value starts the set-up; a path that is stored but empty counts as set. True
    // tells LoadSettings that the folder is new and still has to be stored.
    if (readRaw(r.store, "USERDEFDATAPATH")) return false;
    r.ini.ExtendedCfg.USERDEFDATAPATH =
        r.env.AppDataFolder ? r.env.AppDataFolder() : paths::defaultDataDir().string();
    if (r.env.MoveDataFiles) r.env.MoveDataFiles(r.ini.ExtendedCfg.USERDEFDATAPATH);
    r.ini.TariffUpdatesAvail = true;
    return true;
}

// ---- registry-only steps of the load ------------------------------------------------------------

void registryPreamble(Run& r) {
    // Runs only in registry mode. It changes the root, area and section of the registry store, so
    // code after it must select its own section before reading.
    TTheRegIniFile& reg = *r.reg;
    // The program folder, for the maker's other programs.
    reg.RegKey = RegRoot::LocalMachine;
    reg.SetArea("SOFTWARE");
    reg.Section = "Kalmora";
    const std::optional<std::string> install = readRaw(reg, "InstallPath");
    // An existing path is left as it is. A new one gets a trailing slash, so "/opt/kalmora" is
    // stored as "/opt/kalmora/".
    if (!install || install->empty()) {
        std::string folder = r.env.ProgramFolder.empty() ? paths::programDir().string() : r.env.ProgramFolder;
        if (folder.empty() || folder.back() != '/') folder += '/';
        reg.WriteString("InstallPath", folder);
    }
    // Back to the user's root before the next selections; otherwise the writes below would go to
    // the machine's part.
    reg.RegKey = RegRoot::CurrentUser;

    selectSection(reg, "Software", "Ostrel Software", "");
    reg.WriteString("Kalmora", kVersionMarker);
    // Has to be read before the next selectSection, while the maker's key is still selected.
    // Whether the value exists, not what it says, chooses between the two Volumetra keys.
    const bool ownVolumetra = readRaw(reg, "Volumetra").has_value();
    const std::string key = ownVolumetra ? kVolumetraOwnKey : kVolumetraBundledKey;
    selectSection(reg, key, "ProgramSettings", "");
    r.ini.VolumetraPath = readRaw(reg, "ProgramPath").value_or(std::string());
    r.ini.VolumetraDataKey = key + "\\DataExchange";
}

// The store itself comes first, so that in registry mode reads and writes go through the same
// object. Otherwise the result is the environment's registry, which may be null.
TTheRegIniFile* registryOf(TSettingsStore& store, SettingsEnvironment& env) {
    if (auto* reg = dynamic_cast<TTheRegIniFile*>(&store)) return reg;
    return env.Registry;
}

LoadContext contextOf(const TSettingsStore& store, const SettingsEnvironment& env) {
    LoadContext ctx = env.Defaults;
    ctx.registry = store.IsRegistry();
    // Zero means that the caller set no time of its own; a preset one is kept, which makes a load
    // repeatable.
    if (ctx.now == 0) ctx.now = toDateTime(clock().now());
    return ctx;
}

// Points an INI store at the caller's file; false when it cannot be used.
bool openIni(TSettingsStore& store, const std::string& fileName) {
    auto* file = dynamic_cast<TTheIniFile*>(&store);
    // Another kind of store has no file to point at.
    if (!file) return false;
    file->SetIniFileName(fileName);
    file->SetIniLocation(loUser);
    file->SetOpen(true);
    const std::int32_t code = file->GetErrorCode();
    return code == 0 || code == 2;  // 2: the file is new
}

} // namespace

// ---- the whole load -------------------------------------------------------------------------

bool LoadSettings(TIniEntries& ini, TSettingsStore& store, const std::string& fileName, SettingsEnvironment& env) {
    Run r{ini, store, env, registryOf(store, env), contextOf(store, env), fileName, StartUpSection::Write};
    const bool registry = r.ctx.registry;
    if (!registry) openIni(store, fileName);

    bool complete = true;
    bool dataFolderNew = false;
    if (registry) registryPreamble(r);

    // The group is loaded before `&& complete`, so it is read in any case. Of the groups only
    // StartUp counts towards the result; the others are read without their outcome being kept.
    complete = loadGroup(r, Group::StartUp) && complete;
    loadGroup(r, Group::LastConfig);
    if (!registry) {
        // Can run this early because an imported list is not filtered by what lies in the data
        // folder.
        loadPhoneFiles(r);
        if (ini.PhoneFiles.empty()) complete = false;
    }
    for (Group g : {Group::ShowTransparent, Group::Program, Group::CityWeekend, Group::CityPlus, Group::Log,
                    Group::Device})
        loadGroup(r, g);
    loadEvents(r);
    loadYears(r);
    loadPeriods(r);
    for (Group g : {Group::TelOptions, Group::Holiday, Group::Rabatte}) loadGroup(r, g);
    dataFolderNew = loadProgParams(r);
    if (registry) {
        // Entries whose file is gone are dropped here, so a list of nothing but missing files ends
        // up empty and makes the load incomplete.
        loadPhoneFiles(r);
        if (ini.PhoneFiles.empty()) complete = false;
    }
    // Reset first, so that no discount of an earlier load remains where the store has no value.
    ini.Discount = {};
    loadGroup(r, Group::Discount);
    // Matters above all for an imported list, which was taken whole: a single listed file that
    // cannot be found makes the load incomplete, though the name stays in the list.
    if (complete) {
        const std::filesystem::path dataDir = dataPathOf(ini, env);
        for (const std::string& file : ini.PhoneFiles)
            if (!paths::findFileNoCase(dataDir, file)) {
                complete = false;
                break;
            }
    }

    LoadListColumns(ini, store);
    LoadStatusColors(ini, store, r.ctx);
    LoadDialUpSettings(ini, store, r.ctx);
    LoadNTPSettings(ini, store, r.ctx);
    LoadToolbars(ini, store, r.ctx);
    LoadDisplaySettings(ini, store, r.ctx);
    LoadLCRSettings(ini, store, r.ctx);
    LoadVermittlaSettings(ini, store, r.ctx);
    LoadPrograms(ini, store);
    LoadTariffUpdatesAvail(ini, store, r.ctx);
    LoadRASDevice(ini, store, r.ctx);
    if (dataFolderNew) {
        // Set once more because LoadTariffUpdatesAvail has run since loadProgParams and may have
        // replaced the flag.
        ini.TariffUpdatesAvail = true;
        // Goes to the registry even when an INI file is being loaded, provided there is one; the
        // next registry load then finds the path and skips the set-up.
        if (r.reg) SaveDataPath(ini, *r.reg);
    }
    // Taken from an INI file only; a registry load leaves the control list of ini untouched.
    if (!registry) LoadControlList(ini, store, env.FindMenuAction);
    LoadStatisticSelection(ini, store, r.ctx);
    return complete;
}

// ---- the whole save --------------------------------------------------------------------------

namespace {

bool writeEverything(Run& r) {
    // Keep leaves the stored StartUp section as it is and counts as success.
    bool ok = r.startUp == StartUpSection::Keep || saveGroup(r, Group::StartUp);
    ok = saveGroup(r, Group::LastConfig) && ok;  // without LastProvider
    ok = savePhoneFiles(r) && ok;
    ok = saveGroup(r, Group::ShowTransparent) && ok;
    ok = saveGroup(r, Group::Program) && ok;
    ok = saveGroup(r, Group::Holiday) && ok;
    ok = saveEvents(r) && ok;
    ok = saveGroup(r, Group::CityWeekend) && ok;
    ok = saveGroup(r, Group::CityPlus) && ok;
    ok = saveGroup(r, Group::Rabatte) && ok;
    ok = saveGroup(r, Group::Log) && ok;
    // Corrects the entry in memory too, not only the stored value.
    if (r.ini.Device.DEVICEID < 0) r.ini.Device.DEVICEID = 0;
    ok = saveGroup(r, Group::Device) && ok;
    ok = saveYears(r) && ok;
    ok = savePeriods(r) && ok;
    ok = saveGroup(r, Group::TelOptions) && ok;
    ok = saveGroup(r, Group::ProgParams) && ok;
    ok = saveGroup(r, Group::Discount) && ok;

    ok = SaveListColumns(r.ini, r.store) && ok;
    ok = SaveStatusColors(r.ini, r.store) && ok;
    ok = SaveDialUpSettings(r.ini, r.store) && ok;
    ok = SaveNTPSettings(r.ini, r.store) && ok;
    ok = SaveToolbars(r.ini, r.store) && ok;
    ok = SaveDisplaySettings(r.ini, r.store) && ok;
    ok = SaveLCRSettings(r.ini, r.store) && ok;
    ok = SaveVermittlaSettings(r.ini, r.store) && ok;
    ok = SavePrograms(r.ini, r.store) && ok;
    ok = SaveTariffUpdatesAvail(r.ini, r.store) && ok;
    ok = SaveRASDevice(r.ini, r.store) && ok;
    ok = SaveControlList(r.ini, r.store) && ok;
    ok = SaveStatisticSelection(r.ini, r.store) && ok;
    return ok;
}

} // namespace

bool SaveSettings(TIniEntries& ini, TSettingsStore& store, const std::string& fileName, SettingsEnvironment& env,
                  StartUpSection startUp) {
    Run r{ini, store, env, registryOf(store, env), contextOf(store, env), fileName, startUp};
    if (!r.ctx.registry) {
        if (!openIni(store, fileName)) return false;  // never write through a file that is not open
        const bool ok = writeEverything(r);
        // Flush is called first, so the values that could be written reach the file even when
        // another failed; the result is still false then.
        return store.Flush() && ok;
    }
    auto* reg = dynamic_cast<TTheRegIniFile*>(&store);
    // A store that calls itself a registry but is of another class has no hive to open a
    // transaction on.
    if (!reg) return false;
    // One transaction: the stored settings change as a whole or not at all.
    RegistryHive& hive = reg->Hive();
    if (!hive.begin()) {
        hive.rollback();
        return false;
    }
    // One failed value is enough to drop the whole save. writeEverything still tries the rest, but
    // the rollback discards those writes as well.
    if (!writeEverything(r)) {
        hive.rollback();
        return false;
    }
    return hive.commit();
}

const char* SaveFailedMessage(const RegistryHive& hive) {
    // Read-only is asked before busy, so it decides the message when both hold.
    return hive.readOnly() ? kSaveReadOnlyMessage : hive.busy() ? kSaveBusyMessage : kSaveFailedMessage;
}

std::string SaveFailedText(const RegistryHive& hive) {
    // A file that is not the user's is named with its owner.
    if (hive.readOnly() && !hive.readOnlyCause().empty())
        return "Die Einstellungen können nicht gespeichert werden: " + hive.readOnlyCause() +
               ". Die bisher gespeicherten Einstellungen bleiben erhalten.";
    const char* message = SaveFailedMessage(hive);
    // Compares pointers, not text. This works because SaveFailedMessage hands out the constants
    // themselves; a copy of the text would not be recognised.
    if (message != kSaveFailedMessage) return message; // names its cause
    const std::string cause = hive.failureCause();
    return cause.empty() ? std::string(message) : std::string(message) + "\rUrsache: " + cause + ".";
}

void TellSaveFailuresLater(RegistryHive& hive, IMessages& messages, std::function<void(std::function<void()>)> post) {
    // The callback keeps references to hive and messages, so both must live until
    // StopTellingSaveFailures has removed it. The text is built when the callback runs and so
    // describes the hive at that time.
    hive.setFailureTelling(std::move(post), [&hive, &messages] {
        messages.ProgMsgBox(SaveFailedText(hive), "", mkFehler, mbOK);
    });
}

// Empty functions take the place of those set by TellSaveFailuresLater.
void StopTellingSaveFailures(RegistryHive& hive) { hive.setFailureTelling({}, {}); }

bool SaveSettingsOrReport(TIniEntries& ini, SettingsEnvironment& env, StartUpSection startUp) {
    // Without a registry nothing is saved, and the general failure message is shown, since there
    // is no hive to name a cause.
    const bool ok = env.Registry && SaveSettings(ini, *env.Registry, std::string(), env, startUp);
    if (!ok && env.Messages)
        env.Messages->ProgMsgBox(env.Registry ? SaveFailedText(env.Registry->Hive()) : std::string(kSaveFailedMessage),
                                 "", mkFehler, mbOK);
    return ok;
}

bool SavePartOrReport(TTheRegIniFile& reg, IMessages* messages, const std::function<bool()>& save,
                      const std::function<void()>& reload) {
    bool saved = false;
    {
        // The block ends the update before reload and the message run, so neither happens inside
        // an open group.
        TSettingsStore::Update group(reg);
        saved = save();
        // Commit is tried only when save succeeded, and its own result then decides.
        if (saved)
            saved = group.Commit();
        else
            group.Cancel();
    }
    if (saved) return true;
    // Lets the caller bring its values back in line with what is stored, before the user reads the
    // message.
    if (reload) reload();
    const std::string text = SaveFailedText(reg.Hive());
    if (messages)
        messages->ProgMsgBox(text, "", mkFehler, mbOK);
    else
        std::fprintf(stderr, "Kalmora: %s\n", text.c_str());
    return false;
}

bool ExportSettingsToIni(TIniEntries& ini, TTheIniFile& iniStore, const std::string& fileName,
                         SettingsEnvironment& env) {
    iniStore.SetOpen(false);  // a pending document of an earlier file is written first
    // The export replaces the file: it is written whole into a new file beside it, which then
    // takes its place, so a failed export leaves the old file as it was.
    const std::filesystem::path target(fileName);
    // Made in the target's own folder, because a rename cannot cross file systems. A bare name
    // such as "settings.ini" has no parent path, so "." stands in for it.
    const std::filesystem::path fresh =
        paths::makeUniqueFile(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path(),
                              paths::temporaryPrefix(target.filename().string()));
    if (fresh.empty()) return false;
    bool ok = SaveSettings(ini, iniStore, fresh.string(), env);
    // Closes the store's document before the new file is renamed, so that the store no longer
    // works on the temporary name.
    iniStore.SetOpen(false);
    std::error_code ec;
    // The export is the user's alone, as the settings are (a replaced file keeps its owner's
    // permissions only).
    if (ok) std::filesystem::permissions(
        fresh, static_cast<std::filesystem::perms>(paths::replacementMode(target, paths::PrivateFileMode)), ec);
    if (ok) std::filesystem::rename(fresh, target, ec);
    if (!ok || ec) std::filesystem::remove(fresh, ec);
    return ok && !ec;
}

ImportResult ImportSettingsFromIni(TIniEntries& ini, TTheIniFile& iniStore, const std::string& fileName,
                                   SettingsEnvironment& env) {
    // Without a message service the question cannot be asked, and that counts as a no: ini is left
    // unchanged.
    if (!env.Messages || env.Messages->ProgMsgBox(kImportQuestion, "", mkBestaetigung, mbYesNo) != mrYes)
        return ImportResult::Declined;
    // An incomplete load still counts as imported; the result says only whether the user agreed.
    LoadSettings(ini, iniStore, fileName, env);
    // Has to follow the load, as it is meant to see the imported values.
    if (env.ValidateUserProviders) env.ValidateUserProviders();
    return ImportResult::Imported;
}

bool AppendSettingsToErrorReport(TIniEntries& ini, TTheIniFile& iniStore, const std::filesystem::path& reportFile,
                                 bool mainWindowDestroying, SettingsEnvironment& env) {
    // While the main window is being destroyed the settings are left out of the report, and this
    // counts as success.
    if (mainWindowDestroying) return true;
    return SaveSettings(ini, iniStore, reportFile.string(), env);
}

} // namespace kalmora::settings
