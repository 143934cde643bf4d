#pragma once
// The optional add-on libraries. Each is a shared library "<name>.so" in the "addons" folder of
// the program folder, opened by its absolute path (never through the library search path) and
// driven through plain C exports:
//
//   backup        "KMXBckup"  KalmoraBackupCreate, MustRestartKalmora, KalmoraBackupClose
//   call monitor  "Rufwart"   KalmoraCAPI20MonitorCreate, KalmoraCAPI20MonitorClose,
//                             KalmoraCAPI20MonitorStop, KalmoraCAPI20MonitorContinue
//   dialer warner "wahlwach"  DLLWahlwacheInitialize, DestroyWahlwache, ShowWahlwacheMainWindow,
//                             ShowWahlwacheCfgWindow, ShowWahlwacheDUNWindow
//   Gedenko       "Gedenko"   KalmoraGedenkoCreate, KalmoraGedenkoClose
//
// Window handles are `uintptr_t` (the X11 window ids), texts zero-terminated UTF-8, booleans
// one byte (0 false). The signatures are in AddOnExports below; an add-on must export every
// name of its row, also those the program never calls.
//
// A running call monitor or Gedenko add-on is closed through its close export before its library
// is unloaded, so that none of its windows or timers outlives its code.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kalmora {

class IMessages;

namespace addon {
using BackupCreate = std::int32_t (*)(std::uintptr_t appWindow, std::uintptr_t mainWindow, const char* dataFolder);
using Flag = std::uint8_t (*)();
using Action = void (*)();
using MonitorCreate = std::uint8_t (*)(std::uintptr_t appWindow, std::uintptr_t mainWindow);
// program file, product title, application and main window, program folder, data folder, user,
// two values written back (the second: whether DestroyWahlwache must be called).
using WahlwacheInitialize = std::uint8_t (*)(const char* programFile, const char* title, std::uintptr_t appWindow,
                                             std::uintptr_t mainWindow, const char* programFolder,
                                             const char* dataFolder, const char* user, std::int32_t* value1,
                                             std::int32_t* value2);
} // namespace addon

inline constexpr const char* kCallMonitorOptionsKey = "Software\\Ostrel Software\\Rufwarte\\Options";
inline constexpr const char* kGedenkoOptionsKey = "Software\\Ostrel Software\\Gedenko\\Options";
inline constexpr int kMissingExportCode = 9999;

// One opened library; closed when the object goes.
class AddOnLibrary {
public:
    AddOnLibrary() = default;
    ~AddOnLibrary() { Close(); }
    AddOnLibrary(const AddOnLibrary&) = delete;
    AddOnLibrary& operator=(const AddOnLibrary&) = delete;

    // Opens `file` (RTLD_NOW | RTLD_LOCAL); false with LastError() (German: what is wrong with the
    // file) and ErrorCode() set; the loader's own text goes to the log ("kalmora.addons").
    bool Open(const std::filesystem::path& file);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const;

    const std::string& LastError() const { return error_; }
    int ErrorCode() const { return code_; }

private:
    void* handle_ = nullptr;
    std::string error_;
    int code_ = 0;
};

// What the loaders need of the program.
struct AddOnEnvironment {
    std::filesystem::path folder;            // the "addons" folder
    std::function<std::uintptr_t()> appWindow;
    std::function<std::uintptr_t()> mainWindow;
    std::function<std::string()> dataFolder; // ends with "/"
    std::function<std::string()> homepage;   // named in the not-found messages
    std::string programFile;
    std::string programFolder;
    std::function<std::string()> user;
    // A text option of the current user's settings (key, value); nothing when missing.
    std::function<std::optional<std::string>(const std::string& key, const std::string& value)> readOption;
};

class TAddOns {
public:
    TAddOns(AddOnEnvironment env, IMessages& messages);
    // Closes every running add-on through its close export, ends the dialer warner, then
    // unloads the libraries.
    ~TAddOns();
    TAddOns(const TAddOns&) = delete;
    TAddOns& operator=(const TAddOns&) = delete;

    // The backup: loaded, run and unloaded within the call. The answer is the create export's.
    bool RunBackup(bool& restartNeeded);

    bool StartCallMonitor(bool showErrors);
    void CloseCallMonitor();
    bool IsCallMonitorAutostart() const;
    bool CallMonitorRunning() const { return callMonitor_.running; }

    bool StartGedenko(bool showErrors);
    void CloseGedenko();
    bool IsGedenkoAutostart() const;
    bool GedenkoRunning() const { return gedenko_.running; }

    bool LoadDialerWarner();
    void UnloadDialerWarner();
    bool IsDialerWarnerLibraryLoaded() const { return dialer_.lib.IsOpen(); }
    bool IsDialerWarnerLoaded() const { return dialer_.lib.IsOpen() && dialer_.initialised; }
    void ShowDialerWarnerMainWindow();
    void ShowDialerWarnerCfgWindow();

    // The library file of an add-on ("Rufwart" -> <folder>/Rufwart.so).
    std::filesystem::path LibraryFile(const std::string& name) const;

private:
    struct Running {
        AddOnLibrary lib;
        bool running = false;
        addon::MonitorCreate create = nullptr;
        addon::Action close = nullptr;
    };
    struct Spec {
        const char* file;
        const char* create;
        const char* close;
        const char* const* extra; // further exports that must be present (null-terminated)
        const char* notFound;     // the message's first part
        const char* failed;       // create failed at the first start
        const char* failedAgain;  // create failed when started again
    };
    bool start(Running& addOn, const Spec& spec, bool showErrors);
    void close(Running& addOn);
    bool autostart(const char* key, const char* value) const;
    void notFound(const Spec& spec, int code, const std::string& detail, const std::string& caption);
    std::uintptr_t appWindow() const { return env_.appWindow ? env_.appWindow() : 0; }
    std::uintptr_t mainWindow() const { return env_.mainWindow ? env_.mainWindow() : 0; }

    AddOnEnvironment env_;
    IMessages& messages_;
    Running callMonitor_;
    Running gedenko_;
    struct {
        AddOnLibrary lib;
        bool initialised = false;
        std::int32_t value1 = 0;
        std::int32_t value2 = 0;
        addon::WahlwacheInitialize initialize = nullptr;
        addon::Action destroy = nullptr;
        addon::Action showMain = nullptr;
        addon::Action showCfg = nullptr;
        addon::Action showDun = nullptr;
    } dialer_;
};

} // namespace kalmora
