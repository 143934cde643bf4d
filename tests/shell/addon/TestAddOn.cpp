// A small add-on for the loader tests: it exports every function of the four add-ons (built once
// more without KalmoraCAPI20MonitorStop as the incomplete one). Every call is appended as one line
// to the file $KALMORA_TEST_ADDON_LOG, and so is the unloading of the library; the environment
// decides the answers:
//   KALMORA_TEST_ADDON_FAIL=1      the create exports and the dialer warner's set-up fail
//   KALMORA_TEST_ADDON_RESTART=1   the backup asks for a restart
//   KALMORA_TEST_ADDON_DESTROY=1   the dialer warner asks for DestroyWahlwache
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void note(const char* what, const char* detail = "") {
    const char* file = std::getenv("KALMORA_TEST_ADDON_LOG");
    if (!file) return;
    if (std::FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s%s%s\n", what, *detail ? " " : "", detail);
        std::fclose(f);
    }
}

bool env(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

std::uint8_t created(const char* what, std::uintptr_t app, std::uintptr_t main) {
    char windows[64];
    std::snprintf(windows, sizeof windows, "%d %d", app != 0, main != 0);
    note(what, windows);
    return env("KALMORA_TEST_ADDON_FAIL") ? 0 : 1;
}

struct Unload {
    ~Unload() { note("unload"); }
} unload;

} // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t KalmoraBackupCreate(std::uintptr_t, std::uintptr_t,
                                                                        const char* dataFolder) {
    note("backup", dataFolder);
    return env("KALMORA_TEST_ADDON_FAIL") ? 0x100 : 1; // only the low byte counts
}
__attribute__((visibility("default"))) std::uint8_t MustRestartKalmora() { return env("KALMORA_TEST_ADDON_RESTART"); }
__attribute__((visibility("default"))) void KalmoraBackupClose() { note("backup-close"); }

__attribute__((visibility("default"))) std::uint8_t KalmoraCAPI20MonitorCreate(std::uintptr_t app, std::uintptr_t main) {
    return created("monitor-create", app, main);
}
__attribute__((visibility("default"))) void KalmoraCAPI20MonitorClose() { note("monitor-close"); }
#ifndef KALMORA_TEST_ADDON_INCOMPLETE
__attribute__((visibility("default"))) void KalmoraCAPI20MonitorStop() { note("monitor-stop"); }
#endif
__attribute__((visibility("default"))) void KalmoraCAPI20MonitorContinue() { note("monitor-continue"); }

__attribute__((visibility("default"))) std::uint8_t KalmoraGedenkoCreate(std::uintptr_t app, std::uintptr_t main) {
    return created("gedenko-create", app, main);
}
__attribute__((visibility("default"))) void KalmoraGedenkoClose() { note("gedenko-close"); }

__attribute__((visibility("default"))) std::uint8_t DLLWahlwacheInitialize(const char* programFile, const char* title,
                                                                           std::uintptr_t, std::uintptr_t,
                                                                           const char*, const char*, const char*,
                                                                           std::int32_t* value1, std::int32_t* value2) {
    note("wahlwache-init", title);
    (void)programFile;
    *value1 = 1;
    *value2 = env("KALMORA_TEST_ADDON_DESTROY") ? 1 : 0;
    return env("KALMORA_TEST_ADDON_FAIL") ? 0 : 1;
}
__attribute__((visibility("default"))) void DestroyWahlwache() { note("wahlwache-destroy"); }
__attribute__((visibility("default"))) void ShowWahlwacheMainWindow() { note("wahlwache-main"); }
__attribute__((visibility("default"))) void ShowWahlwacheCfgWindow() { note("wahlwache-cfg"); }
__attribute__((visibility("default"))) void ShowWahlwacheDUNWindow() { note("wahlwache-dun"); }

} // extern "C"
