#pragma once
// C++ exceptions that escape an event handler end in KalmoraApplication::notify, which hands
// them to the installed handler instead of letting them unwind through Qt. The main window's
// handler either writes the exception report "Kalmora.err" (data folder, mode 0600) and shows
// it, or (without "/ExceptionLog") only deletes the crash-recovery file. Signals such as
// SIGSEGV are not turned into reports.

#include <QApplication>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "shell/main/ShellContext.h"

namespace kalmora {

class CrashFileKeeper;

// The program's file version (major.minor.release.build).
inline constexpr const char* kFileVersion = "3.75.0.1100";
inline constexpr const char* kExceptionReportName = "Kalmora.err";

// "Version a.b [a.b.c.dddd]" of a file version "a.b.c.d"; "Version " for an empty one.
std::string VersionText(const std::string& fileVersion = kFileVersion);
// The first line of the report.
std::string ExceptionReportLine(const std::string& versionText, bool metering, const std::string& message,
                                std::uint64_t address);

// Whether an exception is of a kind the report is written for (memory, input/output, integer
// and floating-point errors, bad casts and variants, system errors, damaged records).
bool IsReportedKind(std::exception_ptr error, std::string& message);

class ExceptionReporter {
public:
    ExceptionReporter(ShellContext& ctx, CrashFileKeeper& keeper) : ctx_(ctx), keeper_(keeper) {}

    // True while the main window is being destroyed: the settings are not added to the report.
    bool destroying = false;

    // The handler that the start-up installs: with "/ExceptionLog" ShowErrorAndLog, else
    // DeleteCrashFileOnException.
    void Handle(std::exception_ptr error);
    void ShowErrorAndLog(std::exception_ptr error);
    void DeleteCrashFileOnException();

    std::filesystem::path ReportPath() const;
    // Rewrites the report; false when it could not be written.
    bool WriteReport(const std::string& message);

private:
    ShellContext& ctx_;
    CrashFileKeeper& keeper_;
};

// The program's application object: exceptions escaping an event handler go to a handler.
class KalmoraApplication : public QApplication {
public:
    using Handler = std::function<void(std::exception_ptr)>;
    KalmoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
    static void setExceptionHandler(Handler handler);
    // Hands an exception caught outside an event handler (work that waited for a walk) to the
    // installed handler, as notify does; without one it is dropped.
    static void reportException(std::exception_ptr error);
};

} // namespace kalmora
