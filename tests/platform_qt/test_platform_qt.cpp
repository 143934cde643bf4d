// The Qt stand-ins without windows: help opener, sound choice, process launcher.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/qt/CanberraSound.h"
#include "platform/qt/DocumentsFolder.h"
#include "platform/qt/QtHelp.h"
#include "platform/qt/QtProcessLauncher.h"
#include "support/DesktopDocuments.h"
#include "support/Fakes.h"
#include "support/PrivateBus.h" // coreApp()
#include "support/TempDirs.h"

using namespace kalmora;

namespace {

void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

} // namespace

// Exports and printouts go to the documents folder the desktop names when it exists, else to the
// home folder: never into a folder the program would make under an English name.
TEST(DocumentsFolder, TheDesktopsFolderWhenItExistsElseHome) {
    struct Row {
        const char* what;
        bool named;  // user-dirs.dirs names "Dokumente"
        bool exists; // the folder named (or Qt's "~/Documents") exists
        bool home;   // the answer is the home folder
    };
    const Row rows[] = {
        {"named and there", true, true, false},
        {"named, not there", true, false, true},
        {"none named, ~/Documents not there", false, false, true},
        {"none named, ~/Documents there", false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDirs dirs;
        const std::filesystem::path home = dirs.root / "home";
        std::filesystem::create_directories(home);
        const char* oldHome = std::getenv("HOME");
        const std::string keptHome = oldHome ? oldHome : "";
        ::setenv("HOME", home.c_str(), 1);
        const std::filesystem::path folder = row.named ? home / "Dokumente" : home / "Documents";
        if (row.exists) std::filesystem::create_directories(folder);
        std::optional<test::DesktopDocuments> desktop;
        if (row.named)
            desktop.emplace(dirs.root / "desktop-config", folder);
        else
            desktop.emplace(dirs.root / "desktop-config", std::filesystem::path());
        if (!row.named) std::filesystem::remove(dirs.root / "desktop-config" / "user-dirs.dirs");
        EXPECT_EQ(DocumentsFolder(), row.home ? home : folder);
        EXPECT_FALSE(!row.exists && std::filesystem::exists(folder)) << "nothing is made";
        desktop.reset();
        if (oldHome) ::setenv("HOME", keptHome.c_str(), 1);
    }
}

TEST(QtHelp, ContextOpensTheIndexPageAtItsAnchor) {
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("Index.HTML")));
    std::vector<QUrl> opened;
    QtHelp help(dir.path(), [&](const QUrl& u, const std::function<void()>&) { opened.push_back(u); });
    EXPECT_TRUE(help.ShowHelpContext(87));
    EXPECT_TRUE(help.HelpCommand(hcContextPopup, 4100));
    EXPECT_TRUE(help.HelpCommand(hcFinder, 0));
    EXPECT_TRUE(help.HelpCommand(hcQuit, 0));
    EXPECT_FALSE(help.HelpCommand(0x105, 0)); // commands the browser cannot follow
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_EQ(opened[0].fragment(), QStringLiteral("hc87"));
    EXPECT_EQ(QFileInfo(opened[0].toLocalFile()).fileName(), QStringLiteral("Index.HTML"));
    EXPECT_EQ(opened[1].fragment(), QStringLiteral("hc4100"));
    EXPECT_FALSE(opened[2].hasFragment());
}

TEST(QtHelp, MissingHelpGivesFalse) {
    QTemporaryDir dir;
    int calls = 0;
    QtHelp none(dir.path(), [&](const QUrl&, const std::function<void()>&) { ++calls; });
    EXPECT_FALSE(none.ShowHelpContext(1));
    EXPECT_FALSE(none.HelpCommand(hcContents, 0));
    EXPECT_EQ(calls, 0);
}

// A failure is told in German: the missing help file named at once, the browser that did not
// open when the desktop answers.
TEST(QtHelp, FailuresAreToldInGerman) {
    QTemporaryDir dir;
    test::ScriptedMessages messages;
    QtHelp none(dir.path(), [](const QUrl&, const std::function<void()>&) {}, &messages);
    messages.expect("Die Hilfe ist nicht installiert: Die Datei „" + dir.filePath(QStringLiteral("index.html")).toStdString() +
                    "“ ist nicht vorhanden.");
    EXPECT_FALSE(none.ShowHelpContext(65));
    EXPECT_TRUE(messages.done());
    touch(dir.filePath(QStringLiteral("index.html")));
    std::vector<std::function<void()>> answers;
    QtHelp failing(dir.path(), [&](const QUrl&, std::function<void()> failed) { answers.push_back(std::move(failed)); },
                   &messages);
    EXPECT_TRUE(failing.HelpCommand(hcFinder, 0));
    EXPECT_TRUE(failing.ShowHelpContext(92));
    messages.expect("Die Hilfe konnte nicht angezeigt werden: Es ist kein Browser eingerichtet, der die Hilfeseite „" +
                    dir.filePath(QStringLiteral("index.html")).toStdString() + "“ öffnet.");
    messages.expect("Die Hilfe konnte nicht angezeigt werden:");
    for (const auto& failed : answers) failed();
    EXPECT_TRUE(messages.done());
}

TEST(QtHelp, ShippedIndexListsTopics) {
    QtHelp help(QStringLiteral(KALMORA_SOURCE_RESOURCES "/help"), [](const QUrl&, const std::function<void()>&) {});
    const QUrl url = help.topicUrl(96);
    ASSERT_FALSE(url.isEmpty());
    QFile page(url.toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("lang=\"de\"")));
    for (const char* anchor : {"id=\"hc87\"", "id=\"hc96\"", "id=\"hc98\"", "id=\"hc4000\""})
        EXPECT_TRUE(html.contains(QLatin1String(anchor))) << anchor;
}

TEST(CanberraSound, NameDecidesFileOrThemeSound) {
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("Chimes.WAV")));
    const QString chimes = QFileInfo(dir.filePath(QStringLiteral("Chimes.WAV"))).absoluteFilePath();
    const QStringList folders{dir.path()};
    using T = CanberraSound::Target;
    struct Case {
        std::string name;
        T expected;
    } cases[] = {
        {".Default", {T::Event, "bell"}},
        {"", {T::Event, "bell"}},
        {"SystemExclamation", {T::Event, "dialog-warning"}},
        {chimes.toStdString(), {T::File, chimes}},
        {"C:\\WINDOWS\\Media\\chimes.wav", {T::File, chimes}}, // a stored Windows path, found by its name
        {"chimes.wav", {T::File, chimes}},
        {"/nowhere/ding.wav", {T::Event, "/nowhere/ding.wav"}}, // not found: the player's default follows
        {"message-new-email", {T::Event, "message-new-email"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CanberraSound::resolve(c.name, folders), c.expected) << c.name;
}

TEST(CanberraSound, PlaysWithoutSoundServerAndReturnsAtOnce) {
    // The test machine has no sound server or device: every call must return quietly.
    CanberraSound sound(QStringList{});
    sound.play(".Default");
    sound.play("/nowhere/ding.wav");
    sound.beep();
    SUCCEED();
}

TEST(QtProcessLauncher, DocumentsAndAddresses) {
    EXPECT_EQ(QtProcessLauncher::documentUrl(QStringLiteral("https://example.org/a?b")).scheme(),
              QStringLiteral("https"));
    EXPECT_EQ(QtProcessLauncher::documentUrl(QStringLiteral("mailto:a@example.org")).scheme(),
              QStringLiteral("mailto"));
    const QUrl file = QtProcessLauncher::documentUrl(QStringLiteral("/tmp/Bericht 1.rtf"));
    EXPECT_TRUE(file.isLocalFile());
    EXPECT_EQ(file.toLocalFile(), QStringLiteral("/tmp/Bericht 1.rtf"));
}

TEST(QtProcessLauncher, StartsProgramWithArgumentsAndNoShell) {
    QTemporaryDir dir;
    // A named pipe whose name a shell would split: the started program opens it only when the whole
    // name reached it as one argument, and that opening is the event the test waits for.
    const QString pipe = dir.filePath(QStringLiteral("a b; touch x"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    QtProcessLauncher launcher;
    ASSERT_TRUE(launcher.startDetached("/usr/bin/tee", {pipe.toStdString()}, dir.path().toStdString()));
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 20000), 1) << "the program did not open the pipe";
    ::close(fd);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(launcher.startDetached("/nonexistent/program", {}, {}));
    EXPECT_FALSE(launcher.startDetached("", {}, {}));
}

// Opening a document hands it to the desktop's opener and returns at once: nothing that waits in
// the event loop (a timer, a request, a service's answer) runs inside the command that opened it.
// The opener's answer counts when it comes: its exit status tells whether an application took the
// document. The opener here is a script that records its argument and its process id and ends
// with the code it is given.
TEST(QtProcessLauncher, TheOpenersAnswerComesLaterAndCounts) {
    test::coreApp();
    QTemporaryDir dir;
    const QString seen = dir.filePath(QStringLiteral("seen")), pidFile = dir.filePath(QStringLiteral("pid"));
    auto opener = [&](int code) {
        const QString path = dir.filePath(QStringLiteral("open%1").arg(code));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\necho $$ > '%2'\necho 'xdg-open: no method' >&2\n"
                                    "exit %3\n")
                         .arg(seen, pidFile)
                         .arg(code)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    auto read = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    };
    // The opener has ended and its end has been handled (it is no longer there to signal).
    auto openerGone = [&] {
        const pid_t pid = read(pidFile).toInt();
        return pid > 0 && ::kill(pid, 0) != 0;
    };
    const struct {
        int code;
        std::string document;
        QString argument;
        bool opened;
    } cases[] = {
        {0, "https://www.kalmora.de/faq.htm", QStringLiteral("https://www.kalmora.de/faq.htm"), true},
        {3, "https://www.kalmora.de", QStringLiteral("https://www.kalmora.de"), false}, // no browser
        {0, "/tmp/Bericht 1.rtf", QStringLiteral("/tmp/Bericht 1.rtf"), true},         // a file as its path
        {4, "/tmp/Bericht 1.rtf", QStringLiteral("/tmp/Bericht 1.rtf"), false},
        {0, "file:///opt/hilfe/index.html#hc65", QStringLiteral("file:///opt/hilfe/index.html#hc65"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document + " " + std::to_string(c.code));
        QFile::remove(seen);
        QFile::remove(pidFile);
        QtProcessLauncher launcher(opener(c.code));
        bool timerRan = false, failed = false;
        QObject scope;
        QTimer::singleShot(0, &scope, [&] { timerRan = true; });
        launcher.openDocument(c.document, [&] { failed = true; });
        EXPECT_FALSE(timerRan) << "the timer ran inside openDocument";
        ASSERT_TRUE(QTest::qWaitFor(openerGone, 20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(failed, !c.opened);
        EXPECT_EQ(read(seen), c.argument);
    }
    // Without an opener: told from the event loop, too.
    for (const QString& missing : {dir.filePath(QStringLiteral("missing-opener")), QStringLiteral("kalmora-no-such-opener")}) {
        QtProcessLauncher launcher(missing);
        bool failed = false;
        launcher.openDocument("https://a.example", [&] { failed = true; });
        EXPECT_FALSE(failed) << missing.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return failed; }, 20000)) << missing.toStdString();
    }
}
