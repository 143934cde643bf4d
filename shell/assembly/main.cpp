// Kalmora: the program block.
#include <QApplication>
#include <QLocale>

#include <clocale>
#include <cstdio>

#include "dialogs/ProgMsgBox.h"
#include "platform/Paths.h"
#include "platform/qt/LocalRequestServer.h"
#include "platform/qt/QtGermanTexts.h"
#include "platform/qt/LogindEvents.h"
#include "platform/qt/TermSignal.h"
#include "platform/qt/SingleInstanceGuard.h"
#include "settings/CommandLine.h"
#include "shell/main/AppIdentity.h"
#include "shell/assembly/ExceptionReport.h"
#include "shell/commands/ExitSequence.h"
#include "shell/assembly/ExternalRequests.h"
#include "shell/assembly/SystemEvents.h"
#include "shell/assembly/ProgramOptions.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/main/StartUpRules.h"
#include "shell/main/TMain.h"
#include "shell/main/Tray.h"

using namespace kalmora;

int main(int argc, char* argv[]) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);

    KalmoraApplication app(argc, argv);
    // Qt took the C library's locale from the desktop. Numbers are read and written with the
    // program's own German texts; the C library's conversions (strtod, printf's %f in a library)
    // read and write a point on every desktop.
    std::setlocale(LC_NUMERIC, "C");
    // The window class and the desktop entry: the desktop matches the window to the entry
    // ("StartupWMClass" on X11, the application id on Wayland).
    QApplication::setApplicationName(QString::fromUtf8(app::kApplicationName));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(app::kDesktopEntryName));
    QApplication::setQuitOnLastWindowClosed(false); // the program lives in the tray
    InstallGermanQtTexts(); // Qt's own windows speak German like the program, whatever the desktop's language
    SetProgramShortDateFormat(FourDigitYearDateFormat(QLocale().dateFormat(QLocale::ShortFormat)));

    QtMessages messages;
    // The program runs only with folders of the user's: settings it could not keep, or a lock
    // that another instance would not find, are worse than no start.
    QString runtimeFolder;
    std::filesystem::path configFolder;
    try {
        configFolder = paths::configDir();
        runtimeFolder = RuntimeFolder();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        messages.ProgMsgBox(e.what(), "", mkFehler, mbOK);
        return 1;
    }
    SingleInstanceGuard guard(runtimeFolder, args);
    if (!guard.decide(&messages)) return guard.failed() ? 1 : 0;
    // Temporaries of settings writes that a crash interrupted are never read as settings. The
    // configuration folder is the program's own; a temporary goes only when nobody has written
    // it for a while (a second instance may be writing right now).
    paths::removeInterruptedWrites(configFolder, [](std::string_view) { return true; });

    ShellAssembly shell(ProgramOptions(args));

    LocalRequestServer requests;
    if (guard.holdsLock()) {
        QObject::connect(&requests, &LocalRequestServer::restoreRequested, &shell.Main(),
                         [&shell] { shell.Events().SecondStart(); });
        requests.setRequestHandler([&shell](const QByteArray& line) { return shell.Requests().Handle(line); });
        requests.listen(guard.socketPath());
    }
    // Sleep, shutdown and the termination signals.
    LogindEvents logind;
    TermSignal term;
    shell.Events().watch(&logind, &term);

    // A start-up that ended early leaves the crash-recovery file for the next start.
    if (!shell.MainOnCreate()) return shell.ExitCode().value_or(0);
    shell.CompleteStartUp();
    if (shell.Main().State.AnotherInstance) return shell.ExitCode().value_or(0);
    // An end that came during the start-up has run its steps already.
    if (shell.Exit().Ended()) {
        shell.Finish();
        return shell.ExitCode().value_or(0);
    }
    int rc = QApplication::exec();
    shell.Finish();
    return shell.ExitCode().value_or(rc);
}
