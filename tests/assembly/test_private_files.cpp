// Every file the program writes is the user's alone (0600) and every folder it makes 0700,
// under the usual umask 022 as under 077, and a file an older version left readable by everyone
// is the user's alone once the program has written it; no write follows a link planted at the
// name it writes: the link's target stays as it was.

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>

#include <sys/stat.h>
#include <unistd.h>

#include "ProgramInProcess.h"
#include "components/TRePosApp.h"
#include "engine/CrashFile.h"
#include "platform/Paths.h"
#include "platform/qt/PrivateImageFile.h"
#include "platform/qt/SingleInstanceGuard.h"
#include "reports/BillTemplates.h"
#include "reports/ConnectionExport.h"
#include "reports/ui/OfficeExport.h"
#include "reports/ui/PrinterTextSink.h"
#include "settings/DataFileMove.h"
#include "settings/LogFiles.h"
#include "settings/MailCipher.h"
#include "settings/SettingsIO.h"
#include "settings/TTheIniFile.h"
#include "shell/assembly/ExceptionReport.h"
#include "shell/assembly/StartUp.h"
#include "shell/services/Autostart.h"
#include "shell/windows/TConnectListForm.h"
#include "support/DesktopDocuments.h"
#include "support/FileModes.h"

#include <iostream>

namespace kalmora::test {
namespace {

class PrivateFilesTest : public ProgramInProcess {
protected:
    fs::path data() const { return dirs.data / "Kalmora"; }
    TPeriodCounts counts{};
    TPeriodSums sums{};
    TCalcFileIO& engine() { return shell->Engine(); }
    // A connection of Anna on `date` (ddmmyyyy).
    ConnectionValues entryOn(const std::string& date) {
        ConnectionValues v;
        v.userName = "Anna";
        v.date = date;
        v.start = 36000;
        v.end = 36060;
        v.charge = 0.06;
        v.tariffName = engine().CurrentFileName;
        v.zoneName = "City";
        return v;
    }
    // A connection of Anna under way, as the crash-recovery file holds it.
    static CrashState runningConnection() {
        CrashState state;
        state.UserName = "Anna";
        state.StartDate = state.SecondDate = "16032026";
        state.CurrentSecond = 40000;
        state.Interval = 0;
        return state;
    }
    // Stored through the file layer.
    void storeEntry(const std::string& date) { ASSERT_TRUE(engine().AddEntry(entryOn(date), counts, sums)); }
    // The files of the data folder as an older version left them: readable by everyone.
    void loosenDataFiles() {
        for (const auto& e : fs::directory_iterator(data()))
            if (e.is_regular_file() && !e.is_symlink()) ::chmod(e.path().c_str(), 0644);
    }
    // Every regular file of a folder (not below).
    static std::vector<fs::path> filesIn(const fs::path& dir) {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(e.path());
        return out;
    }
};

struct Writer {
    const char* what;
    // Writes through the program's own writer; the files and folders written.
    std::function<std::vector<fs::path>()> write;
};

TEST_F(PrivateFilesTest, EveryFileTheProgramWritesIsTheUsersAlone) {
    start();
    const fs::path out = dirs.root / "Ausgaben";
    std::unique_ptr<SingleInstanceGuard> guard; // holds its lock until it is looked at
    fs::create_directories(out);
    const std::vector<Writer> writers = {
        {"a data folder the program makes",
         [this] {
             const fs::path folder = dirs.root / "Eigene Daten" / "Kalmora";
             fs::remove_all(folder.parent_path());
             // As a start makes it, before it holds the folder it works in.
             THelpToolsClass::ReleaseDataFolder();
             shell->Ini().ExtendedCfg.USERDEFDATAPATH = folder.string();
             const std::string made = engine().GetDataPath();
             shell->Ini().ExtendedCfg.USERDEFDATAPATH.clear();
             THelpToolsClass::HoldDataFolder(engine().GetDataPath());
             return std::vector<fs::path>{made};
         }},
        {"the user list and the year file",
         [this] {
             TUserRights rights;
             rights.fill(1);
             engine().DeleteUser(3, 2026, "Bert");
             EXPECT_TRUE(engine().AddUser(2026, "Bert", "", 0, rights));
             return std::vector<fs::path>{data() / "KM-User.dat", data() / "USR2026.dat"};
         }},
        {"a period file and the year file of a new year",
         [this] {
             fs::remove(data() / "C012027.dat");
             fs::remove(data() / "USR2027.dat");
             storeEntry("15012027");
             return std::vector<fs::path>{data() / "C012027.dat", data() / "USR2027.dat"};
         }},
        {"a period file a connection is added to",
         [this] {
             storeEntry("16032026");
             return std::vector<fs::path>{data() / "C032026.dat"};
         }},
        {"a sorted period file",
         [this] {
             storeEntry("10032026");
             EXPECT_TRUE(engine().SortPeriodEntries("Anna", 3, 2026, false));
             return std::vector<fs::path>{data() / "C032026.dat"};
         }},
        {"the backup copies",
         [this] {
             shell->Ini().CREATEBAK = true;
             engine().BackupFiles((data() / "USR2026.dat").string(), (data() / "C032026.dat").string());
             shell->Ini().CREATEBAK = false;
             shell->Road().Keeper().File().Settle(); // the disk's thread puts the copies in place
             return std::vector<fs::path>{data() / "USR2026.bak", data() / "C032026.bak"};
         }},
        {"the connection defaults",
         [this] {
             storeDefaults("Privat");
             return std::vector<fs::path>{data() / "ConnDef.dat"};
         }},
        {"the side files",
         [this] {
             EXPECT_TRUE(engine().SaveCategories());
             TConnectionSpecificApps apps{};
             EXPECT_TRUE(engine().SaveConnectionApps(apps));
             TUserProviderList providers;
             engine().LoadUserProviders(providers);
             EXPECT_TRUE(engine().SaveUserProviders(providers));
             return std::vector<fs::path>{data() / "Cats.dat", data() / "ConnApps.dat", data() / "Provider.dat"};
         }},
        {"a compiled tariff file",
         [this] {
             fs::remove(data() / "Phone.tst");
             engine().CheckRateFiles(); // compiles the source again
             return std::vector<fs::path>{data() / "Phone.tst"};
         }},
        {"the logs",
         [this] {
             TIniEntries& ini = shell->Ini();
             ini.LOGCONNECTIONS = ini.LOGTAPI = ini.LOGRAS = ini.LOGCOM = ini.LOGCAPI = ini.LOGVermittla = true;
             std::vector<fs::path> logs;
             {
                 TDiagnosticLogs diagnostic(engine());
                 for (int k = 0; k < kLogCount; ++k) {
                     diagnostic.open(static_cast<LogKind>(k));
                     logs.push_back(data() / LogFileName(static_cast<LogKind>(k)));
                 }
                 diagnostic.CloseAll();
             }
             ini.LOGCONNECTIONS = ini.LOGTAPI = ini.LOGRAS = ini.LOGCOM = ini.LOGCAPI = ini.LOGVermittla = false;
             return logs;
         }},
        {"the exception report",
         [this] {
             EXPECT_TRUE(shell->Exceptions().WriteReport("Test"));
             return std::vector<fs::path>{data() / kExceptionReportName};
         }},
        {"the window positions of the program's own INI file",
         [this] {
             static int moved = 0; // a new place each time: the file is written anew
             QDialog window;
             window.setObjectName(QStringLiteral("Fenster"));
             window.move(40 + ++moved, 40);
             TRePosApp positions(&window);
             positions.SectionName = QStringLiteral("FensterPos");
             positions.SaveAppPosition(true);
             const QString name =
                 QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".ini");
             return std::vector<fs::path>{data() / name.toStdString()};
         }},
        {"the crash-recovery file",
         [] {
             CrashRecoveryFile file;
             EXPECT_TRUE(file.WriteCrashFile(runningConnection()));
             return std::vector<fs::path>{file.Path(), file.Path().parent_path()};
         }},
        {"the settings and the mailbox pass phrase",
         [this] {
             EXPECT_TRUE(shell->SaveSettings());
             EXPECT_TRUE(SetMailPassPhrase("geheim"));
             std::vector<fs::path> files = PrivateFilesTest::filesIn(paths::configDir());
             files.push_back(paths::configDir());
             return files;
         }},
        {"the HTML month bill shown in the browser",
         [] {
             const fs::path bill = paths::runtimeDir() / "Monatsabrechnung-Test.htm";
             EXPECT_TRUE(reports::WriteDocument(bill.string(), "<html><head></head><body>1,00 €</body></html>"));
             return std::vector<fs::path>{bill, bill.parent_path()};
         }},
        {"the autostart entry",
         [this] {
             // The desktop's configuration folder of this test, not the one of the user running it.
             DesktopDocuments desktop(dirs.root / "desktop-config", dirs.root / "Dokumente");
             EXPECT_TRUE(SetAutoStart(true));
             return std::vector<fs::path>{AutoStartFile()};
         }},
        {"the lock of the single instance",
         [this, &guard] {
             const fs::path folder = dirs.root / "Sperre";
             fs::create_directories(folder);
             ::chmod(folder.c_str(), 0700);
             guard.reset(); // the lock of the round before goes with it
             guard = std::make_unique<SingleInstanceGuard>(QString::fromStdString(folder.string()),
                                                           std::vector<std::string>{"kalmora"});
             EXPECT_TRUE(guard->decide(nullptr));
             return PrivateFilesTest::filesIn(folder);
         }},
        {"the month view's list saved as text and HTML",
         [this, &out] {
             const fs::path text = out / "Liste.txt", html = out / "Liste.html";
             for (const auto& f : {text, html}) fs::remove(f);
             ModalAnswers::pushFile(QString::fromStdString(text.string()));
             EXPECT_TRUE(shell->Main().Actions().trigger("SpeichernalsDatei1"));
             ModalAnswers::pushFile(QString::fromStdString(html.string()));
             EXPECT_TRUE(shell->Main().Actions().trigger("AllesalsHTMLDateispeichern1"));
             return std::vector<fs::path>{text, html};
         }},
        {"the connection list window's list saved as text and HTML",
         [this, &out] {
             const fs::path text = out / "Verbindungsliste.txt", html = out / "Verbindungsliste.html";
             for (const auto& f : {text, html}) fs::remove(f);
             ModalAnswers::push([text, html](QDialog& d) {
                 auto* form = qobject_cast<TConnectListForm*>(&d);
                 EXPECT_NE(form, nullptr);
                 if (!form) return QDialog::Rejected;
                 ModalAnswers::pushFile(QString::fromStdString(text.string()));
                 form->SaveAllTextClick();
                 ModalAnswers::pushFile(QString::fromStdString(html.string()));
                 form->SaveAllHtmlClick();
                 return QDialog::Rejected;
             });
             EXPECT_TRUE(shell->Main().Actions().trigger("Liste1"));
             return std::vector<fs::path>{text, html};
         }},
        {"the office export's workbook and document",
         [this, &out] {
             const fs::path folder = out / "Dokumente";
             fs::remove_all(folder);
             OfficeExportServices s;
             s.Messages = &messages;
             s.Folder = folder;
             for (const char* program : {"Excel", "Word"}) {
                 messages.expect(std::string("Dies exportiert die Verbindungsdaten nach Microsoft ") + program, mrYes);
                 if (std::string(program) == "Word") messages.expect("in Tabellenform", mrYes);
                 messages.expect("Es wurde kein Programm gefunden");
             }
             const QStringList lines{QStringLiteral("Datum\tDauer"), QStringLiteral("16.03.2026\t00:01:00")};
             EXPECT_EQ(ExportListToExcel(lines, true, s), OfficeExportResult::Saved);
             EXPECT_EQ(ExportListToWord(lines, true, s), OfficeExportResult::Saved);
             return PrivateFilesTest::filesIn(folder);
         }},
        {"the export of stored connections as text and dBase",
         [&out] {
             const fs::path text = out / "Export.txt", dbf = out / "Export.dbf";
             const std::vector<TConnectionRecord> none;
             EXPECT_TRUE(reports::WriteTextExport(QString::fromStdString(text.string()), none, {},
                                                  reports::ExportCharset::Ansi));
             EXPECT_EQ(reports::WriteDbfExport(QString::fromStdString(dbf.string()), none, {}, {2026, 3, 16}),
                       reports::DbfResult::Written);
             return std::vector<fs::path>{text, dbf};
         }},
        {"the settings exported to an INI file",
         [this, &out] {
             const fs::path file = out / "Einstellungen.ini";
             TTheIniFile store;
             EXPECT_TRUE(settings::ExportSettingsToIni(shell->Ini(), store, file.string(), shell->SettingsEnv()));
             return std::vector<fs::path>{file};
         }},
        {"a picture saved of a chart or a bill page",
         [&out] {
             const fs::path file = out / "Statistik.bmp";
             QImage image(8, 8, QImage::Format_RGB32);
             image.fill(Qt::white);
             EXPECT_TRUE(SavePrivateImage(image, QString::fromStdString(file.string()), "BMP"));
             return std::vector<fs::path>{file};
         }},
        {"a printout saved as a PDF file",
         [&out] {
             const fs::path file = out / "Ausdruck.pdf";
             QPrinter printer;
             printer.setOutputFormat(QPrinter::PdfFormat);
             printer.setOutputFileName(QString::fromStdString(file.string()));
             PrinterTextSink sink(printer);
             EXPECT_TRUE(sink.BeginJob(QStringLiteral("Ausdruck")));
             EXPECT_TRUE(sink.WriteLine(reports::TextLine{}));
             EXPECT_TRUE(sink.EndJob());
             return std::vector<fs::path>{file};
         }},
        {"the data folder copied to a new place",
         [this] {
             const fs::path to = dirs.root / "Neuer Ort" / "Kalmora";
             fs::remove_all(to.parent_path());
             messages.expect("Es wird empfohlen Kalmora zu beenden");
             EXPECT_EQ(datafiles::transferDataFolder(data(), to, false, data(), messages),
                       datafiles::FolderTransfer::Transferred);
             std::vector<fs::path> copied = PrivateFilesTest::filesIn(to);
             copied.push_back(to);
             return copied;
         }},
    };

    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        const ScopedUmask umask(mask);
        for (const Writer& w : writers) {
            SCOPED_TRACE(std::string(w.what) + (mask == 022 ? ", umask 022" : ", umask 077"));
            loosenDataFiles();
            const std::vector<fs::path> written = w.write();
            EXPECT_TRUE(messages.done());
            ASSERT_FALSE(written.empty());
            for (const fs::path& p : written) {
                const bool folder = fs::is_directory(fs::symlink_status(p));
                EXPECT_EQ(ModeOf(p), folder ? 0700u : 0600u) << p;
            }
        }
    }
}

struct PlantedLink {
    const char* name;        // the name in the data folder (or the state folder) a link is planted at
    bool inState;
    const char* message; // what the program says (the same for every kind of link); nullptr: nothing
    // Writes through the program's own writer.
    std::function<void()> write;
};

// What is planted at a name the program writes, by someone who can write into a shared data
// folder, or left by another program; false: it cannot be made here.
struct Planted {
    const char* what;
    std::function<bool(const fs::path& at, const fs::path& victim, const fs::path& nowhere)> plant;
};

// A link planted at a name the program writes (another user's, or one leading to another user's
// file, or nowhere) and a FIFO never lead the write anywhere: the target keeps its bytes and its
// mode, nothing is created where a dangling link points, the program never blocks, and where it
// opens the name itself it says so in German, naming the file and the reason, once, and ends
// nothing.
TEST_F(PrivateFilesTest, AWriteNeverFollowsALinkPlantedAtItsName) {
    start();
    storeEntry("16032026");
    const fs::path victim = dirs.root / "fremd" / "Opfer.txt", nowhere = dirs.root / "fremd" / "neu.txt";
    fs::create_directories(victim.parent_path());
    const std::string untouched = "Diese Datei gehört jemand anderem.";
    const std::vector<PlantedLink> links = {
        {"KM-DUMMY.dat", false, nullptr,
         [this] { EXPECT_TRUE(shell->StartUpSteps().EnsureWritableDataFolder()); }},
        // Told at the start (TellRefusedDataFiles), the logs stay off without a word.
        {"Connects.log", false, nullptr,
         [this] {
             shell->Ini().LOGCONNECTIONS = true;
             TDiagnosticLogs logs(engine());
             logs.open(LogKind::Connects);
             shell->Ini().LOGCONNECTIONS = false;
         }},
        {"RAS.log", false, nullptr,
         [this] {
             shell->Ini().LOGRAS = true;
             TDiagnosticLogs logs(engine());
             logs.open(LogKind::RAS);
             logs.close(LogKind::RAS);
             shell->Ini().LOGRAS = false;
         }},
        {"ConnDef.dat", false, "wird nicht verwendet",
         [this] { EXPECT_EQ(engine().ConnectionDefaultCount(), 0); }},
        {"C032026.dat", false, "wird nicht verwendet",
         [this] {
             EXPECT_FALSE(engine().AddEntry(entryOn("17032026"), counts, sums));
             EXPECT_FALSE(shell->Main().State.AnotherInstance) << "a refused file ends nothing";
         }},
        {"C032026.bak", false, nullptr,
         [this] {
             shell->Ini().CREATEBAK = true;
             engine().BackupFiles((data() / "C032026.dat").string());
             shell->Ini().CREATEBAK = false;
         }},
        {"Cats.dat", false, "Cats.dat trat ein Fehler auf",
         [this] { EXPECT_FALSE(engine().SaveCategories()); }},
        {"Kalmora.err", false, nullptr, [this] { EXPECT_FALSE(shell->Exceptions().WriteReport("Test")); }},
        {"Kalmora.crash", true, nullptr,
         [] { EXPECT_FALSE(CrashRecoveryFile().WriteCrashFile(runningConnection())); }},
    };
    const std::vector<Planted> kinds = {
        {"a link to another user's file",
         [](const fs::path& at, const fs::path& victim, const fs::path&) {
             fs::create_symlink(victim, at);
             return GiveAway(victim);
         }},
        {"a link another user planted, to a file of the user's",
         [](const fs::path& at, const fs::path& victim, const fs::path&) {
             fs::create_symlink(victim, at);
             return GiveAway(at);
         }},
        {"a dangling link",
         [](const fs::path& at, const fs::path&, const fs::path& nowhere) {
             fs::create_symlink(nowhere, at);
             return true;
         }},
        {"a FIFO", [](const fs::path& at, const fs::path&,
                      const fs::path&) { return ::mkfifo(at.c_str(), 0666) == 0; }},
        {"another user's file, planted where others may write",
         [&untouched](const fs::path& at, const fs::path&, const fs::path&) {
             std::ofstream(at) << untouched;
             ::chmod(at.parent_path().c_str(), 01777);
             ::chmod(at.c_str(), 0666);
             return GiveAway(at);
         }},
        {"a folder", [](const fs::path& at, const fs::path&, const fs::path&) { return fs::create_directory(at); }},
    };
    for (const Planted& kind : kinds) {
        for (const PlantedLink& l : links) {
            SCOPED_TRACE(std::string(l.name) + ": " + kind.what);
            std::ofstream(victim, std::ios::trunc) << untouched;
            ::chmod(victim.c_str(), 0644);
            ASSERT_EQ(::chown(victim.c_str(), ::getuid(), ::getgid()), 0);
            const fs::path at = (l.inState ? paths::stateDir() : data()) / l.name;
            std::error_code ec;
            fs::remove(at, ec);
            fs::remove(nowhere, ec);
            if (!kind.plant(at, victim, nowhere)) {
                std::cout << "skipped (another user's file needs the superuser): " << kind.what << "\n";
                fs::remove(at, ec);
                break;
            }
            if (l.message) messages.expect(l.message);
            l.write();
            EXPECT_TRUE(messages.done());
            messages = ScriptedMessages(); // what a row left unsaid is not the next row's
            EXPECT_EQ(paths::readFile(victim), untouched);
            EXPECT_EQ(ModeOf(victim), 0644u);
            EXPECT_FALSE(fs::exists(nowhere));
            fs::remove(at, ec);
        }
    }
}

// A data folder the user chose and shares with the group (two users of one group): the start and
// every write give the program's files the group's rights and take only those of others; a file
// the program creates (a new month's, a new year's) carries them too, whatever the umask, so that
// the partner's program can go on with it; a replaced file keeps its group.
TEST_F(PrivateFilesTest, AFolderSharedWithTheGroupKeepsTheGroupsRights) {
    start();
    storeEntry("16032026");
    EXPECT_TRUE(engine().SaveCategories());
    const fs::path shared = dirs.root / "Gemeinsam";
    fs::create_directories(shared);
    for (const fs::path& f : filesIn(data()))
        fs::copy_file(f, shared / f.filename());
    ::chmod(shared.c_str(), 02770);
    for (const fs::path& f : filesIn(shared))
        ::chmod(f.c_str(), 0664);
    std::ofstream(shared / "Notizen.txt") << "not the program's";
    ::chmod((shared / "Notizen.txt").c_str(), 0664);
    const bool otherGroup =
        CanGiveAway() && ::chown((shared / "Cats.dat").c_str(), ::getuid(), kOtherUser) == 0;
    if (!otherGroup)
        std::cout << "skipped (a group of another user needs the superuser): the replaced file's group\n";
    restartWith([&](TIniEntries& ini) { ini.ExtendedCfg.USERDEFDATAPATH = shared.string(); });
    ASSERT_EQ(fs::path(engine().GetDataPath()), fs::path(shared.string() + "/"));
    for (const fs::path& f : filesIn(shared))
        if (datafiles::isOwnDataFileName(f.filename().string())) {
            EXPECT_EQ(ModeOf(f), 0660u) << f << " after the start";
        }

    storeEntry("17032026");                 // written in place
    EXPECT_TRUE(engine().SaveCategories()); // replaced whole
    struct New {
        mode_t umask;
        const char* date;
        const char* files[2]; // created by the program
    };
    const New created[] = {
        {022, "15042026", {"C042026.dat", nullptr}},
        {027, "15052026", {"C052026.dat", nullptr}},
        {007, "15012027", {"C012027.dat", "USR2027.dat"}},
    };
    for (const New& n : created) {
        SCOPED_TRACE("umask " + std::to_string(n.umask));
        const ScopedUmask mask(n.umask);
        storeEntry(n.date);
        for (const char* name : n.files)
            if (name) {
                EXPECT_EQ(ModeOf(shared / name), 0660u) << name << ", created by the program";
            }
    }
    {
        // A new user list (the partner's program made none yet).
        const ScopedUmask mask(027);
        fs::remove(shared / "KM-User.dat");
        TUserRights rights;
        rights.fill(1);
        // Anna, whom the year file names, comes back as an administrator without a password.
        messages.expect("Der Nutzer \"Anna\" wurde aus der Jahresdatei wieder aufgenommen");
        EXPECT_TRUE(engine().AddUser(2026, "Bernd", "", 0, rights));
        EXPECT_EQ(ModeOf(shared / "KM-User.dat"), 0660u) << "a new user list";
    }
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(ModeOf(shared), 02770u);
    EXPECT_EQ(ModeOf(shared / "C032026.dat"), 0660u);
    EXPECT_EQ(ModeOf(shared / "Cats.dat"), 0660u);
    EXPECT_EQ(ModeOf(shared / "Notizen.txt"), 0664u) << "not the program's";
    if (otherGroup) {
        struct stat st {};
        ASSERT_EQ(::stat((shared / "Cats.dat").c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, kOtherUser);
    }
}

struct OwnLink {
    const char* name; // the name in the data folder that is a link to the user's own file
    // Writes through the program's own writer.
    std::function<void()> write;
    const char* written; // what the file holds afterwards (a part of it)
};

// A data file the user keeps as a link to a file of the user's elsewhere (a synced folder) works
// as the file itself: every write goes to the link's target, a whole-file replacement replaces
// the target (the link stays a link), and nothing is said.
TEST_F(PrivateFilesTest, ALinkOfTheUsersToTheUsersOwnFileIsFollowed) {
    start();
    storeEntry("16032026");
    const fs::path synced = dirs.root / "Synchronisiert";
    fs::create_directories(synced);
    ::chmod(synced.c_str(), 0700);
    const std::vector<OwnLink> links = {
        {"C032026.dat", [this] { storeEntry("17032026"); }, "17032026"},
        {"C032026.dat",
         [this] {
             storeEntry("01032026");
             EXPECT_TRUE(engine().SortPeriodEntries("Anna", 3, 2026, false));
         },
         "01032026"},
        {"KM-User.dat",
         [this] {
             TUserRights rights;
             rights.fill(1);
             engine().DeleteUser(3, 2026, "Bert");
             EXPECT_TRUE(engine().AddUser(2026, "Bert", "", 0, rights));
         },
         "Bert"},
        {"ConnDef.dat", [this] { storeDefaults("Privat"); }, "Privat"},
        {"Cats.dat", [this] { EXPECT_TRUE(engine().SaveCategories()); }, ""},
        {"Connects.log",
         [this] {
             shell->Ini().LOGCONNECTIONS = true;
             {
                 TDiagnosticLogs logs(engine());
                 logs.open(LogKind::Connects);
                 logs.write(LogKind::Connects, "Eintrag");
             }
             shell->Ini().LOGCONNECTIONS = false;
         },
         "Eintrag"},
        {"Kalmora.err", [this] { EXPECT_TRUE(shell->Exceptions().WriteReport("Testfehler")); }, "Testfehler"},
    };
    for (const OwnLink& l : links) {
        SCOPED_TRACE(l.name);
        const fs::path at = data() / l.name, target = synced / l.name;
        if (!fs::is_symlink(fs::symlink_status(at))) {
            if (fs::exists(at))
                fs::rename(at, target);
            else
                std::ofstream(target) << "";
            ::chmod(target.c_str(), 0644);
            fs::create_symlink(target, at);
        }
        l.write();
        EXPECT_TRUE(messages.done());
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at))) << "the link stays";
        EXPECT_EQ(fs::read_symlink(at), target);
        const std::string held = paths::readFile(target).value_or("<none>");
        EXPECT_NE(held.find(l.written), std::string::npos) << held.size();
        EXPECT_EQ(ModeOf(target), 0600u);
        EXPECT_FALSE(shell->Main().State.AnotherInstance);
    }
    // The month's connections are read through the link.
    std::vector<TFileRecordClass*> list;
    ASSERT_TRUE(engine().GetPeriodEntries("Anna", 3, 2026, list));
    EXPECT_EQ(list.size(), 3u);
}

} // namespace
} // namespace kalmora::test
