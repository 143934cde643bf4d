/*
 * Catches exceptions at the event loop's edge and turns them into a report, a message or a quiet
 * clean-up. KalmoraApplication::notify passes the exception through a process-wide handler slot,
 * and the installed handler calls ExceptionReporter::Handle. With logging on, IsReportedKind sorts
 * the exception, WriteReport stores it if it is of a reported kind, and a box shows the text. Both
 * ways end in DeleteCrashFileOnException.
 */
#include "shell/assembly/ExceptionReport.h"

#include "platform/Paths.h"

#include <cstdio>
#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/CrashFile.h"
#include "engine/TCalcFileIO.h"
#include "platform/ByteRecord.h"
#include "settings/SettingsIO.h"
#include "settings/THelpToolsClass.h"
#include "settings/TTheIniFile.h"
#include "shell/main/AppIdentity.h"
#include "shell/main/Homepage.h"
#include "shell/main/MainState.h"

namespace kalmora {

namespace {
// The slot is built at its first use, so it works whatever the order of static initialisation, and
// without an application object. It starts empty, which reportException tests for.
KalmoraApplication::Handler& handlerSlot() {
    static KalmoraApplication::Handler handler;
    return handler;
}

} // namespace

std::string VersionText(const std::string& fileVersion) {
    if (fileVersion.empty()) return "Version ";
    auto p = THelpToolsClass::SplitString(fileVersion, ".");
    while (p.size() < 4) p.push_back("0");
    const std::string ab = p[0] + "." + p[1];
    long build = std::strtol(p[3].c_str(), nullptr, 10);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04ld", build);
    return "Version " + ab + " [" + ab + "." + p[2] + "." + buf + "]";
}

std::string ExceptionReportLine(const std::string& versionText, bool metering, const std::string& message,
                                std::uint64_t address) {
    char hex[32];
    // Twenty digits are a fixed width: a 64-bit value needs at most 16, so at least four leading
    // zeros appear and the buffer has room. WriteReport passes address 0, which prints as twenty
    // zeros.
    std::snprintf(hex, sizeof hex, "%020llX", static_cast<unsigned long long>(address));
    return versionText + (metering ? " Berechnung: " : " Betrieb: ") + "\"" + message + "\" Adresse: " + hex;
}

// The message is filled in whichever way the result goes, so the caller can show it for unreported
// kinds too. The pointer must not be null, because rethrow_exception requires an exception to
// throw.
bool IsReportedKind(std::exception_ptr error, std::string& message) {
    try {
        // Throwing again is how the type behind the pointer is found. The specific handlers must
        // stand before the one for std::exception, which would otherwise take them and return
        // false. Derived types follow their base: std::bad_any_cast, for instance, counts as a bad
        // cast.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc& e) { // out of memory
        message = e.what();
        return true;
    } catch (const std::ios_base::failure& e) { // input/output
        message = e.what();
        return true;
    } catch (const std::filesystem::filesystem_error& e) {
        message = e.what();
        return true;
    } catch (const std::system_error& e) { // operating-system errors
        message = e.what();
        return true;
    } catch (const std::overflow_error& e) { // integer and floating-point errors
        message = e.what();
        return true;
    } catch (const std::underflow_error& e) {
        message = e.what();
        return true;
    } catch (const std::range_error& e) {
        message = e.what();
        return true;
    } catch (const std::domain_error& e) {
        message = e.what();
        return true;
    } catch (const std::out_of_range& e) {
        message = e.what();
        return true;
    } catch (const std::bad_cast& e) { // invalid cast
        message = e.what();
        return true;
    } catch (const std::bad_variant_access& e) { // variant error
        message = e.what();
        return true;
    } catch (const RecordError& e) { // a damaged record: an input error
        message = e.what();
        return true;
    } catch (const std::exception& e) {
        // Other standard exceptions end here, such as std::invalid_argument or a plain
        // std::runtime_error: their text is shown, but no report is written.
        message = e.what();
        return false;
    } catch (...) {
        // A thrown value that is no std::exception, an int for example, carries no text to ask
        // for.
        message = "Unbekannte Exception";
        return false;
    }
}

// With an empty data path the result is the bare file name without a parent, which is how
// WriteReport sees that there is no folder.
std::filesystem::path ExceptionReporter::ReportPath() const {
    return std::filesystem::path(ctx_.engine.GetDataPath()) / kExceptionReportName;
}

bool ExceptionReporter::WriteReport(const std::string& message) {
    const std::filesystem::path path = ReportPath();
    if (!path.has_parent_path()) return false; // no data folder yet: nothing is written into the working folder
    // Never through a link planted at the name, never waiting on a FIFO there.
    const int fd = paths::openOwnFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return false;
    const std::string line =
        ExceptionReportLine(VersionText(), ctx_.state.Metering, message, 0) + "\r\n";
    bool ok = paths::writeAll(fd, line);
    // The close stands first so that it runs even after a failed write; with the operands swapped
    // the descriptor would stay open. A failing close also counts as a failed report. The file is
    // closed before SaveSettings gets the same path.
    ok = ::close(fd) == 0 && ok;
    if (!ok) return false;
    if (!destroying) {
        // The whole settings follow in INI form.
        TTheIniFile store;
        store.SetIniLocation(loUser);
        ok = settings::SaveSettings(ctx_.ini, store, path.string(), ctx_.settingsEnv);
    }
    // False can also mean that the first line was written and only saving the settings failed.
    return ok;
}

void ExceptionReporter::Handle(std::exception_ptr error) {
    if (ctx_.state.ExceptionLog)
        ShowErrorAndLog(error);
    else
        DeleteCrashFileOnException();
}

// This runs while another exception is being handled, so a failure to delete is dropped and raises
// no second one.
void ExceptionReporter::DeleteCrashFileOnException() {
    try {
        keeper_.DeleteUnlessHeld();
    } catch (...) {
    }
}

void ExceptionReporter::ShowErrorAndLog(std::exception_ptr error) {
    std::string message;
    if (IsReportedKind(error, message)) {
        // A report that cannot be written still leaves the message.
        try {
            WriteReport(message);
        } catch (...) {
        }
        // The support address the about box names (a reseller's, or the program folder's).
        const std::string support = TProductAddresses(ctx_.settingsEnv.ProgramFolder).GetSupportEMail();
        const std::string text =
            "Während der Verwendung von Kalmora ist eine Exception \"" + message + "\" aufgetreten.\r" +
            "Im Datenordner wurde eine Datei " + ReportPath().string() +
            " abgelegt, bitte schicken Sie dem Autor des Programms Kalmora diese Datei per E-Mail unter Angabe "
            "Ihrer letzten Aktion bzw. wodurch Ihrer Meinung nach der Fehler aufgetreten sein könnte, geben Sie "
            "auch Ihr Betriebssystem und den Prozessortyp an (E-Mail: " +
            support + "). \r\rVielen Dank!\r\rSie sollten Kalmora jetzt beenden und neu starten!";
        ctx_.messages.ProgMsgBox(text, app::kProductTitle, mkFehler, mbOK);
    } else {
        ctx_.messages.ProgMsgBox(message, app::kProductTitle, mkFehler, mbOK);
    }
    DeleteCrashFileOnException();
}

bool KalmoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // current_exception has a value only while the catch block runs, so it is taken here.
        // Returning false tells Qt that the event was not handled, and the event loop goes on.
        reportException(std::current_exception());
        return false;
    }
}

void KalmoraApplication::reportException(std::exception_ptr error) {
    if (auto& handler = handlerSlot()) {
        try {
            // The handler runs inside notify's catch block; an exception leaving it would unwind
            // through Qt after all.
            handler(error);
        } catch (...) {
        }
    }
}

// An empty handler switches the reporting off. The shell's destructor sets one before it deletes
// the reporter, because the installed handler calls into it.
void KalmoraApplication::setExceptionHandler(Handler handler) { handlerSlot() = std::move(handler); }

} // namespace kalmora
