// Writes that fail, in the program as main() builds it: what the user sees afterwards is what is
// stored. The connection-defaults editor's "Ändern", "Ignorieren" and "Keine Aufzeichnung" on a
// "ConnDef.dat" that cannot be written, and the network-services dialog on a settings file that
// takes the mail settings but refuses the clock settings.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolButton>
#include <QTreeWidget>

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <ostream>

#include "ProgramInProcess.h"
#include "netservices/MailSettings.h"
#include "netservices/ui/NetServicesDialogs.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "settings/MailCipher.h"
#include "settings/SettingsSections.h"
#include "shell/main/ShellContext.h"
#include "support/FileSizeLimit.h"
#include "support/ReadOnlyFile.h"

namespace kalmora::test {
namespace {

// ---- the connection defaults --------------------------------------------------------------------

QStringList rowTexts(QTreeWidgetItem* item) {
    QStringList out;
    for (int c = 0; item && c < item->columnCount(); ++c) out << item->text(c);
    return out;
}

struct DefaultsChange {
    const char* name;
    const char* button;
    // The editor's answer, for the button that opens it; empty: the button changes the row itself.
    std::function<int(QDialog&)> editor;
};
void PrintTo(const DefaultsChange& c, std::ostream* os) { *os << c.name; }

class DefaultsNotWritten : public ProgramInProcess, public ::testing::WithParamInterface<DefaultsChange> {};

TEST_P(DefaultsNotWritten, TheRowStaysWhatIsStored) {
    const DefaultsChange& c = GetParam();
    start();
    storeDefaults(kDslName);
    TConnectionDefault before{};
    ASSERT_TRUE(shell->Engine().ReadConnectionDefault(0, before));
    const auto file = paths::resolveNoCase(shell->Engine().GetDataPath(), "ConnDef.dat");
    messages.expect("nicht zum Schreiben öffnen!");
    QStringList shown, after;
    bool readOnly = false;
    ModalAnswers::push([&](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TConnectionDefaultsDlg");
        auto* view = d.findChild<QTreeWidget*>("CDefaults");
        view->setCurrentItem(view->topLevelItem(0));
        shown = rowTexts(view->topLevelItem(0));
        {
            ReadOnlyFile locked(file);
            readOnly = locked.holds();
            if (c.editor) ModalAnswers::push(c.editor);
            d.findChild<QToolButton*>(c.button)->click();
        }
        after = rowTexts(view->topLevelItem(0));
        d.reject();
        return d.result();
    });
    ASSERT_TRUE(shell->Main().Actions().trigger("VoreinstellungenfrVerbindungen1"));
    if (!readOnly) GTEST_SKIP() << "ConnDef.dat cannot be made read-only here";
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(after, shown);
    TConnectionDefault stored{};
    ASSERT_TRUE(shell->Engine().ReadConnectionDefault(0, stored));
    EXPECT_EQ(stored, before);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, DefaultsNotWritten,
    ::testing::Values(DefaultsChange{"Change", "EditCBtn",
                                     [](QDialog& editor) {
                                         EXPECT_EQ(editor.objectName(), "TConnectionDefaultsEditDlg");
                                         editor.findChild<QComboBox*>("ConnectionName")->setEditText("DSL-Neu");
                                         editor.findChild<QPushButton*>("SaveBtn")->click();
                                         return editor.result();
                                     }},
                      DefaultsChange{"Ignore", "UserCBtn", nullptr},
                      DefaultsChange{"NeverRecord", "NoCalcBtn", nullptr}),
    [](const ::testing::TestParamInfo<DefaultsChange>& info) { return std::string(info.param.name); });

// ---- the network services -------------------------------------------------------------------------

// The settings file refuses the clock check's server from now on, as a full disk might refuse the
// second half of a save; the object takes the refusal back.
class ClockSettingsRefused {
public:
    ClockSettingsRefused() : file_(paths::configDir() / RegistryHive::kFileName) {
        exec("CREATE TRIGGER refuse_clock_insert BEFORE INSERT ON vals WHEN NEW.name = 'NTP-Server' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
             "CREATE TRIGGER refuse_clock_update BEFORE UPDATE ON vals WHEN NEW.name = 'NTP-Server' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    ~ClockSettingsRefused() { exec("DROP TRIGGER IF EXISTS refuse_clock_insert; DROP TRIGGER IF EXISTS refuse_clock_update;"); }
    bool holds() const { return ok_; }

private:
    void exec(const char* sql) {
        sqlite3* db = nullptr;
        ok_ = sqlite3_open(file_.c_str(), &db) == SQLITE_OK && sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
    }
    std::filesystem::path file_;
    bool ok_ = false;
};

class NetServicesNotWritten : public ProgramInProcess {
protected:
    TPOP3AccountSettings account(const char* name) const {
        TPOP3AccountSettings a;
        a.Server = "127.0.0.1";
        a.Port = 1;
        a.AccountName = name;
        a.Password = "geheim";
        return a;
    }
    // The mail settings as the settings file holds them.
    std::pair<TPOP3Check, TPOP3Accounts> storedMail() {
        std::pair<TPOP3Check, TPOP3Accounts> out;
        HiveMailSettings(*shell->SettingsEnv().Registry).Load(out.first, out.second);
        return out;
    }
};

// How a save of the network services fails: the settings file refuses its clock part, or takes
// every value and then cannot commit the group (a full disk shows at the commit: the hive writes
// its log then).
struct NetServicesFailure {
    const char* name;
    bool fullDiskAtCommit;
};
void PrintTo(const NetServicesFailure& c, std::ostream* os) {
    *os << c.name;
}

class NetServicesSaveFails : public NetServicesNotWritten,
                             public ::testing::WithParamInterface<NetServicesFailure> {};

// A save that fails keeps nothing: the dialog stays open with its message, the settings file
// keeps the mail accounts it had, and the running mail check goes on with them.
TEST_P(NetServicesSaveFails, TheMailSettingsStayWhatTheRunningCheckUses) {
    start();
    TPOP3Check check;
    check.CheckEnabled = true;
    const std::string phrase = MailPassPhrase();
    ASSERT_TRUE(settings::SavePOP3Accounts(*shell->SettingsEnv().Registry, check, {account("anna")},
                                           [&phrase](const std::string& s) { return EncryptString(s, phrase); }));
    start(); // the mail check reads its accounts at the start
    IMailChecker* checker = shell->Context().monitors.mail;
    ASSERT_NE(checker, nullptr);
    ASSERT_TRUE(checker->CheckEnabled());
    const std::string server = shell->Ini().NTP.Server;

    bool stayedOpen = false;
    {
        std::optional<ClockSettingsRefused> refused;
        if (!GetParam().fullDiskAtCommit) {
            refused.emplace();
            ASSERT_TRUE(refused->holds());
        }
        ModalAnswers::push([&](QDialog& d) {
            auto* dlg = qobject_cast<TNetServicesDlg*>(&d);
            EXPECT_NE(dlg, nullptr);
            if (!dlg) return int(QDialog::Rejected);
            // The only account goes (the check with it), and the clock check gets another server.
            dlg->AccountsLV->setCurrentItem(dlg->AccountsLV->topLevelItem(0));
            dlg->RemoveAccountBtn->click();
            dlg->NTPServer->setEditText("zeit.example.org");
            messages.expect(kNetServicesNotSaved);
            {
                std::optional<FileSizeLimit> full;
                if (GetParam().fullDiskAtCommit) full.emplace(0);
                dlg->SaveBtn->click();
            }
            stayedOpen = dlg->isVisible() && !dlg->Saved;
            dlg->CancelBtn->click();
            return dlg->result();
        });
        ASSERT_TRUE(shell->Main().Actions().trigger("Netzdienste1"));
    }
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(stayedOpen);
    const auto [storedCheck, storedAccounts] = storedMail();
    ASSERT_EQ(storedAccounts.size(), 1u) << "the accounts the file had";
    EXPECT_EQ(storedAccounts[0].AccountName, "anna");
    EXPECT_TRUE(storedCheck.CheckEnabled);
    EXPECT_EQ(checker->CheckEnabled(), storedCheck.CheckEnabled) << "the running check uses what is stored";
    EXPECT_EQ(shell->Ini().NTP.Server, server);
}

INSTANTIATE_TEST_SUITE_P(Failures, NetServicesSaveFails,
                         ::testing::Values(NetServicesFailure{"ClockPartRefused", false},
                                           NetServicesFailure{"FullDiskAtTheCommit", true}),
                         [](const ::testing::TestParamInfo<NetServicesFailure>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace kalmora::test
