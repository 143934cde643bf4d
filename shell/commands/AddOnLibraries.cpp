/*
 * Loads the optional add-on libraries with dlopen and drives them through their C exports.
 * AddOnLibrary owns one loader handle; TAddOns keeps one for each long-lived add-on and a local
 * one for the backup. The call monitor and Gedenko share start() and close(), with a Spec
 * supplying the file, export names and messages. Closing them leaves the library loaded for the
 * next start, while a failed create unloads it. The dialer warner has its own path, since its
 * initialisation takes more arguments and reports whether it must be destroyed.
 */
#include "shell/commands/AddOnLibraries.h"

#include <dlfcn.h>

#include <cerrno>

#include <QLoggingCategory>
#include <QString>

#include "platform/Paths.h"
#include "settings/Services.h"
#include "shell/main/AppIdentity.h"

namespace kalmora {

Q_LOGGING_CATEGORY(lcAddOns, "kalmora.addons")

namespace {

// Longer option values count as off; the size is tested before trailing zeros are trimmed.
constexpr std::size_t kOptionMaxBytes = 10;

const char* const kMonitorExtra[] = {"KalmoraCAPI20MonitorStop", "KalmoraCAPI20MonitorContinue", nullptr};
const char* const kNoExtra[] = {nullptr};

} // namespace

// ---- one library ---------------------------------------------------------------------------

bool AddOnLibrary::Open(const std::filesystem::path& file) {
    Close();
    error_.clear();
    code_ = 0;
    // Only an absolute path: a bare name would make the loader search the library path.
    if (!file.is_absolute()) {
        code_ = ENOENT;
        error_ = file.string() + ": kein absoluter Pfad";
        return false;
    }
    ::dlerror();
    // RTLD_NOW resolves the library's undefined symbols here, so a missing one fails the loading
    // and not a later call. RTLD_LOCAL keeps its names from serving libraries loaded afterwards.
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) return true;
    // The loader's own text is English and technical: it goes to the log, the user reads what
    // is wrong with the file.
    const char* e = ::dlerror();
    std::error_code ec;
    // Separates a file that exists but can't be loaded (ENOEXEC) from one that isn't there
    // (ENOENT). With ec, exists() answers false on a failed lookup instead of throwing.
    code_ = std::filesystem::exists(file, ec) ? ENOEXEC : ENOENT;
    if (code_ == ENOEXEC)
        qCWarning(lcAddOns).noquote() << QString::fromStdString(file.string()) << QString::fromLocal8Bit(e ? e : "");
    error_ = paths::whyUnusable(file, false);
    if (error_.empty())
        error_ = "Die Datei „" + file.string() + "“ ist keine Bibliothek, die dieses System laden kann.";
    return false;
}

void AddOnLibrary::Close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

void* AddOnLibrary::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

// ---- the loaders ---------------------------------------------------------------------------

TAddOns::TAddOns(AddOnEnvironment env, IMessages& messages) : env_(std::move(env)), messages_(messages) {}

// The close exports run first, while their code is still mapped. The dialer warner's library is
// already unloaded within UnloadDialerWarner.
TAddOns::~TAddOns() {
    close(callMonitor_);
    close(gedenko_);
    UnloadDialerWarner();
    callMonitor_.lib.Close();
    gedenko_.lib.Close();
}

std::filesystem::path TAddOns::LibraryFile(const std::string& name) const { return env_.folder / (name + ".so"); }

// For a missing export of the call monitor the text begins "Kann Rufwart.so nicht finden.
// ErrorCode 9999"; the detail in brackets appears only when there is one.
void TAddOns::notFound(const Spec& spec, int code, const std::string& detail, const std::string& caption) {
    std::string text = std::string("Kann ") + spec.file + ".so nicht finden. ErrorCode " + std::to_string(code);
    if (!detail.empty()) text += " (" + detail + ")";
    text += std::string(" ") + spec.notFound + " " + (env_.homepage ? env_.homepage() : std::string()) +
            " kostenlos downloaden!";
    messages_.ProgMsgBox(text, caption, mkFehler, mbOK);
}

bool TAddOns::RunBackup(bool& restartNeeded) {
    static const Spec spec{"KMXBckup", nullptr, nullptr, nullptr,
                           "Sie können das Backup-Zusatzmodul auf der Webseite", nullptr, nullptr};
    restartNeeded = false;
    // As a local object the library is unloaded on every return, and after a run only once
    // closeBackup has been called.
    AddOnLibrary lib;
    if (!lib.Open(LibraryFile(spec.file))) {
        notFound(spec, lib.ErrorCode(), lib.LastError(), "");
        return false;
    }
    auto create = reinterpret_cast<addon::BackupCreate>(lib.Symbol("KalmoraBackupCreate"));
    auto mustRestart = reinterpret_cast<addon::Flag>(lib.Symbol("MustRestartKalmora"));
    auto closeBackup = reinterpret_cast<addon::Action>(lib.Symbol("KalmoraBackupClose"));
    if (!create || !mustRestart || !closeBackup) {
        notFound(spec, kMissingExportCode, {}, "");
        return false;
    }
    const std::string data = env_.dataFolder ? env_.dataFolder() : std::string();
    // Only the low byte of the 32-bit answer counts: 1 is success, whereas 0x100 & 0xFF gives 0
    // and counts as failure.
    const bool ok = (create(appWindow(), mainWindow(), data.c_str()) & 0xFF) != 0;
    restartNeeded = mustRestart() != 0;
    closeBackup();
    return ok;
}

bool TAddOns::start(Running& addOn, const Spec& spec, bool showErrors) {
    const std::string caption = app::kProductTitle;
    // An open library has passed the export checks below, so its stored pointers are used again
    // without loading. If create fails now, the library is unloaded and the next start begins from
    // the file.
    if (addOn.lib.IsOpen()) {
        if (addOn.running) return true;
        if (addOn.create(appWindow(), mainWindow()) != 0) return addOn.running = true;
        addOn.lib.Close();
        if (showErrors) messages_.ProgMsgBox(spec.failedAgain, caption, mkFehler, mbOK);
        return false;
    }
    if (!addOn.lib.Open(LibraryFile(spec.file))) {
        if (showErrors) notFound(spec, addOn.lib.ErrorCode(), addOn.lib.LastError(), caption);
        return false;
    }
    addOn.create = reinterpret_cast<addon::MonitorCreate>(addOn.lib.Symbol(spec.create));
    addOn.close = reinterpret_cast<addon::Action>(addOn.lib.Symbol(spec.close));
    bool complete = addOn.create && addOn.close;
    // Stops at the first missing name or at the closing null pointer. These exports are only
    // tested for presence; no pointer to them is kept.
    for (const char* const* name = spec.extra; complete && *name; ++name) complete = addOn.lib.Symbol(*name) != nullptr;
    if (!complete) {
        addOn.lib.Close();
        if (showErrors) notFound(spec, kMissingExportCode, {}, caption);
        return false;
    }
    if (addOn.create(appWindow(), mainWindow()) != 0) return addOn.running = true;
    addOn.lib.Close();
    if (showErrors) messages_.ProgMsgBox(spec.failed, caption, mkFehler, mbOK);
    return false;
}

void TAddOns::close(Running& addOn) {
    if (!addOn.running) return;
    // The flag falls before the export is called: should the add-on report its closing from within
    // that call, the nested close() returns at once.
    addOn.running = false;
    if (addOn.lib.IsOpen() && addOn.close) addOn.close();
}

bool TAddOns::autostart(const char* key, const char* value) const {
    if (!env_.readOption) return false;
    const std::optional<std::string> v = env_.readOption(key, value);
    if (!v || v->size() > kOptionMaxBytes) return false;
    // A text stored with its terminating zero reads the same.
    const std::string text = v->substr(0, v->find_last_not_of('\0') + 1);
    // A stored "1" with one zero byte has size 2 and is cut to "1". For zeros only, the search
    // gives npos, npos + 1 wraps to 0, and the empty text answers false.
    return text == "1";
}

bool TAddOns::StartCallMonitor(bool showErrors) {
    static const Spec spec{"Rufwart",
                           "KalmoraCAPI20MonitorCreate",
                           "KalmoraCAPI20MonitorClose",
                           kMonitorExtra,
                           "Sie können das Zusatzmodul Anrufmonitor auf der Webseite",
                           "Der Kalmora CAPI 2.0 Anrufmonitor hat einen Fehler zurückgeliefert!",
                           "Der Kalmora CAPI 2.0 Anrufmonitor hat einen Fehler zurückgeliefert!"};
    return start(callMonitor_, spec, showErrors);
}

void TAddOns::CloseCallMonitor() { close(callMonitor_); }

bool TAddOns::IsCallMonitorAutostart() const { return autostart(kCallMonitorOptionsKey, "ExecuteOnWinStart"); }

bool TAddOns::StartGedenko(bool showErrors) {
    static const Spec spec{"Gedenko",
                           "KalmoraGedenkoCreate",
                           "KalmoraGedenkoClose",
                           kNoExtra,
                           "Sie können das Zusatzmodul Gedenko auf der Webseite",
                           "Der Kalmora - Gedenko hat einen Fehler zurückgeliefert!",
                           "Der Kalmora- Gedenko hat einen Fehler zurückgeliefert!"};
    return start(gedenko_, spec, showErrors);
}

void TAddOns::CloseGedenko() { close(gedenko_); }

bool TAddOns::IsGedenkoAutostart() const { return autostart(kGedenkoOptionsKey, "Autostart"); }

bool TAddOns::LoadDialerWarner() {
    dialer_.initialised = false;
    if (!dialer_.lib.IsOpen()) {
        // The dialer warner says nothing when it is not there.
        if (!dialer_.lib.Open(LibraryFile("wahlwach"))) return false;
        dialer_.initialize = reinterpret_cast<addon::WahlwacheInitialize>(dialer_.lib.Symbol("DLLWahlwacheInitialize"));
        dialer_.destroy = reinterpret_cast<addon::Action>(dialer_.lib.Symbol("DestroyWahlwache"));
        dialer_.showMain = reinterpret_cast<addon::Action>(dialer_.lib.Symbol("ShowWahlwacheMainWindow"));
        dialer_.showCfg = reinterpret_cast<addon::Action>(dialer_.lib.Symbol("ShowWahlwacheCfgWindow"));
        dialer_.showDun = reinterpret_cast<addon::Action>(dialer_.lib.Symbol("ShowWahlwacheDUNWindow"));
    }
    if (!dialer_.initialize) return false;
    const std::string data = env_.dataFolder ? env_.dataFolder() : std::string();
    const std::string user = env_.user ? env_.user() : std::string();
    try {
        // The two values are members because UnloadDialerWarner reads value2 later. The strings
        // data and user end with this method, so their pointers aren't valid beyond it. Anything
        // thrown counts as not initialised.
        dialer_.initialised =
            dialer_.initialize(env_.programFile.c_str(), app::kProductTitle, appWindow(), mainWindow(),
                               env_.programFolder.c_str(), data.c_str(), user.c_str(), &dialer_.value1,
                               &dialer_.value2) != 0;
    } catch (...) {
        dialer_.initialised = false;
    }
    return dialer_.initialised;
}

void TAddOns::UnloadDialerWarner() {
    if (!dialer_.lib.IsOpen()) return;
    // value2 decides, not initialised: an initialisation that answered 0 but set value2 is still
    // destroyed. This has to happen before the library is unloaded.
    if (dialer_.destroy && dialer_.value2 != 0) dialer_.destroy();
    dialer_.lib.Close();
    dialer_.initialised = false;
    dialer_.value1 = dialer_.value2 = 0;
    dialer_.initialize = nullptr;
    dialer_.destroy = dialer_.showMain = dialer_.showCfg = dialer_.showDun = nullptr;
}

// Without an initialised library or the export itself, the call has no effect and says nothing.
void TAddOns::ShowDialerWarnerMainWindow() {
    if (IsDialerWarnerLoaded() && dialer_.showMain) dialer_.showMain();
}

void TAddOns::ShowDialerWarnerCfgWindow() {
    if (IsDialerWarnerLoaded() && dialer_.showCfg) dialer_.showCfg();
}

} // namespace kalmora
