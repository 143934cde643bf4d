// The entry and list commands of the main window, driven through its actions and grid: refusals
// while a connection is metered, an empty month, the list's outputs (clipboard, text, HTML and
// the office lines), and a changed entry stored and priced again.

#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "shell/road/RoadFixture.h"
#include "components/TCheckBoxGrid.h"
#include "dialogs/EntryDialogs.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TCityPlusCorrectDlg.h"
#include "dialogs/TReCalculateDlg.h"
#include "reports/ui/TStatistikOptionsDlg.h"
#include "shell/commands/EntryCommands.h"
#include "shell/commands/LiveWindows.h"
#include "shell/windows/TCurrentStateWnd.h"
#include "shell/commands/MonthView.h"

using namespace kalmora;

namespace {

ConnectionValues stored_entry(const char* date, std::int32_t start, std::int32_t end, const std::string& target) {
    ConnectionValues v;
    v.userName = "Anna";
    v.date = date;
    v.start = start;
    v.end = end;
    v.medium = "Modem";
    v.charge = 0.25;
    v.unspentPercent = 50;
    v.zoneName = "Test";
    v.bandLabel = "Tag";
    v.target = target;
    return v;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class EntryCommandsTest : public ConnectionRoadTest {
protected:
    void add(ConnectionValues v) {
        v.tariffName = shell->Engine().CurrentFileName;
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(shell->Engine().AddEntry(v, counts, sums));
    }
    void showMarch() {
        shell->Ini().SortConnectListAscending = true;
        shell->Engine().ShownPeriod = 3;
        shell->Engine().ShownYear = 2026;
        shell->Month().SyncYearBox();
        shell->Month().LoadMonthView(false);
    }
    // Two entries of Anna in March, the second with a target that HTML must escape.
    void twoEntries() {
        start(false);
        add(stored_entry("16032026", 36000, 36060, "Netz"));
        add(stored_entry("17032026", 36000, 36120, "<&\">"));
        showMarch();
        ASSERT_EQ(grid().RowCount(), 3);
    }
    std::vector<TConnectionRecord> live() const {
        std::vector<TConnectionRecord> out;
        for (const auto& r : stored())
            if (Conn(r).IsLive()) out.push_back(r);
        return out;
    }
    bool trigger(const char* action) { return shell->Main().Actions().trigger(action); }
    TCheckBoxGrid& grid() { return *shell->Main().Connections; }
};

TEST_F(EntryCommandsTest, EntryCommandsAreRefusedWhileMeteringAndMoveAndSortAreNot) {
    twoEntries();
    grid().SetSelection({1, 1, 1, 1});
    struct Case {
        const char* action;
        const char* refusal; // nullptr: the command runs
    };
    const Case cases[] = {
        {"VerbindungseintragHinzufgen1", "Das Hinzufügen eines Verbindungseintrags ist zur Zeit nicht möglich!"},
        {"Eintraghinzufgen1", "Das Hinzufügen eines Verbindungseintrags ist zur Zeit nicht möglich!"},
        {"Verbindungseintragndern1", "Das Ändern eines Verbindungseintrags ist zur Zeit nicht möglich!"},
        {"VerbindungsEintraglschen1", "Das Löschen eines Verbindungseintrags ist zur Zeit nicht möglich!"},
        {"Eintraglschen1", "Das Löschen eines Verbindungseintrags ist zur Zeit nicht möglich!"},
        {"NeuberechnungderVerbindungsinformationen1", "Die Neuberechnung ist zur Zeit nicht möglich"},
        {"VerbindungseintragVerschieben1", nullptr},
        {"VerbindungseintragSortieren1", nullptr},
    };
    int picked = 0;
    shell->MoreDlgs().PickUser = [&](const std::vector<std::string>&, const std::string&) {
        ++picked;
        return std::optional<std::string>(); // cancelled
    };
    shell->Main().State.Metering = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        if (c.refusal)
            messages.expect(c.refusal);
        else if (std::string(c.action) == "VerbindungseintragSortieren1")
            messages.expect("werden nach Datum neu sortiert.\rFortfahren?", mrNo);
        ASSERT_TRUE(trigger(c.action));
        EXPECT_TRUE(messages.done());
        if (c.refusal) {
            EXPECT_EQ(messages.shown.back().kind, mkFehler);
        }
        EXPECT_EQ(live().size(), 2u);
        EXPECT_TRUE(ModalAnswers::empty()); // no dialog was opened
    }
    EXPECT_EQ(picked, 1); // the move went as far as the user picker
}

TEST_F(EntryCommandsTest, AnEmptyMonthHasNothingToChangeDeleteMoveOrSort) {
    start(false);
    showMarch();
    const std::pair<const char*, const char*> cases[] = {
        {"Verbindungseintragndern1", "die geändert werden könnten!"},
        {"VerbindungsEintraglschen1", "die gelöscht werden könnten!"},
        {"VerbindungseintragVerschieben1", "die verschoben werden könnten!"},
        {"VerbindungseintragSortieren1", "die sortiert werden könnten!"},
    };
    for (const auto& [action, text] : cases) {
        messages.expect(std::string("Es sind keine Verbindungen gespeichert, ") + text);
        ASSERT_TRUE(trigger(action)) << action;
    }
    EXPECT_TRUE(messages.done());
}

TEST_F(EntryCommandsTest, TheListGoesToTheClipboardTextHtmlAndOfficeLines) {
    twoEntries();
    const int cols = grid().ColCount();
    grid().SetSelection({1, 2, 2, 2});

    // Clipboard: the selection, and the whole grid from the header on; every cell ends in a TAB.
    ASSERT_TRUE(trigger("StrGridKopieren1"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              grid().Cells(1, 2) + "\t" + grid().Cells(2, 2) + "\t\r\n");
    ASSERT_TRUE(trigger("AllesKopieren1"));
    const std::string all = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(all.substr(0, 8), "Eintrag\t");
    EXPECT_NE(all.find("<&\">\t"), std::string::npos);

    // Text and HTML files through the save dialog; a cancelled dialog writes nothing.
    const fs::path text = dirs.root / "liste.txt", html = dirs.root / "liste.html";
    ModalAnswers::pushFile(QString::fromStdString(text.string()));
    ASSERT_TRUE(trigger("SpeichernalsDatei1"));
    EXPECT_EQ(readFile(text), all);
    ModalAnswers::pushFile(QString::fromStdString(text.string()));
    ASSERT_TRUE(trigger("MarkierungalsTextDateispeichern1"));
    EXPECT_EQ(readFile(text), grid().Cells(1, 2) + "\t" + grid().Cells(2, 2) + "\t\r\n");
    ModalAnswers::pushFile(QString::fromStdString(html.string()));
    ASSERT_TRUE(trigger("AllesalsHTMLDateispeichern1"));
    const std::string page = readFile(html);
    EXPECT_NE(page.find("&lt;&amp;&quot;&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<&\">"), std::string::npos);
    ModalAnswers::pushFile(QString());
    ASSERT_TRUE(trigger("AllesalsHTMLDateispeichern1"));
    EXPECT_TRUE(ModalAnswers::empty());

    // Office lines: all rows over every column, or the header and the selection over its columns.
    std::vector<std::pair<QStringList, bool>> exported;
    shell->EntryCmds().ExportToOffice = [&](const QStringList& lines, bool word) { exported.emplace_back(lines, word); };
    ASSERT_TRUE(trigger("AlleVerbindungennachMSExcelexportieren1"));
    ASSERT_TRUE(trigger("AusgewhlteVerbindungennachMSWordexportieren1"));
    ASSERT_EQ(exported.size(), 2u);
    EXPECT_FALSE(exported[0].second);
    ASSERT_EQ(exported[0].first.size(), 3);
    EXPECT_EQ(exported[0].first[0].count('\t'), cols - 1);
    EXPECT_TRUE(exported[0].first[2].contains(QStringLiteral("\t<&\">")));
    EXPECT_TRUE(exported[1].second);
    EXPECT_EQ(exported[1].first,
              (QStringList{QString::fromStdString(grid().Cells(1, 0) + "\t" + grid().Cells(2, 0)),
                           QString::fromStdString(grid().Cells(1, 2) + "\t" + grid().Cells(2, 2))}));
    EXPECT_TRUE(messages.done());
}

// The month tool bar's entry, copy and save buttons run the same commands as the menus and
// follow their commands' enabled state.
TEST_F(EntryCommandsTest, TheMonthToolBarRunsTheEntryAndListCommands) {
    twoEntries();
    grid().SetSelection({1, 1, 1, 1});
    auto click = [this](const char* button) {
        auto* b = shell->Main().findChild<QToolButton*>(button);
        EXPECT_NE(b, nullptr) << button;
        if (b) QTest::mouseClick(b, Qt::LeftButton);
    };
    shell->Main().State.Metering = true;
    const std::pair<const char*, const char*> refusals[] = {
        {"AddEntryBtn", "Das Hinzufügen eines Verbindungseintrags ist zur Zeit nicht möglich!"},
        {"EditEntryBtn", "Das Ändern eines Verbindungseintrags ist zur Zeit nicht möglich!"},
        {"DeleteEntryBtn", "Das Löschen eines Verbindungseintrags ist zur Zeit nicht möglich!"},
    };
    for (const auto& [button, refusal] : refusals) {
        messages.expect(refusal);
        click(button);
        EXPECT_TRUE(messages.done()) << button;
    }
    shell->Main().State.Metering = false;

    QGuiApplication::clipboard()->clear();
    click("SelCCpyToClipboardBtn");
    const std::string all = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(all.substr(0, 8), "Eintrag\t");
    const fs::path text = dirs.root / "knopf.txt", html = dirs.root / "knopf.html";
    ModalAnswers::pushFile(QString::fromStdString(text.string()));
    click("SaveToTextFileBtn");
    EXPECT_EQ(readFile(text), all);
    ModalAnswers::pushFile(QString::fromStdString(html.string()));
    click("SaveToHTMLFileBtn");
    EXPECT_NE(readFile(html).find("&lt;&amp;&quot;&gt;"), std::string::npos);
    EXPECT_TRUE(ModalAnswers::empty());

    // A disabled command disables its button, and back.
    QAction* add = shell->Main().Actions().action("VerbindungseintragHinzufgen1");
    auto* addBtn = shell->Main().findChild<QToolButton*>("AddEntryBtn");
    ASSERT_NE(addBtn, nullptr);
    add->setEnabled(false);
    EXPECT_FALSE(addBtn->isEnabled());
    add->setEnabled(true);
    EXPECT_TRUE(addBtn->isEnabled());
    EXPECT_TRUE(messages.done());
}

TEST_F(EntryCommandsTest, AChangedEntryIsPricedAgainStoredInPlaceAndSelected) {
    twoEntries();
    grid().SetSelection({1, 1, 3, 2}); // two rows: the top one is edited
    ModalAnswers::push([](QDialog& d) {
        auto& dlg = static_cast<TEntryEditDlg&>(d);
        EXPECT_TRUE(dlg.windowTitle().startsWith(QStringLiteral("Verbindungseintrag ")));
        EXPECT_TRUE(dlg.windowTitle().endsWith(QStringLiteral(" bearbeiten")));
        EXPECT_EQ(dlg.EntryTimeFrom->text(), "10:00:00");
        EXPECT_EQ(dlg.EntryTarifzoneCB->currentText(), "Test");
        EXPECT_EQ(dlg.TargetNameEdit->currentText(), "Netz");
        dlg.EntryTimeTo->setText("10:10:00");
        dlg.EntryConnectTime->setText("00:10:00");
        dlg.SaveBtn->click();
        return d.result();
    });
    messages.expect("Änderung von mehreren Einträgen nicht möglich.");
    messages.expect("wurde gespeichert.");
    ASSERT_TRUE(trigger("Verbindungseintragndern1"));
    EXPECT_TRUE(messages.done());
    const auto records = live();
    ASSERT_EQ(records.size(), 2u);
    const auto first = Conn(records[0]);
    EXPECT_EQ(first.Start(), 36000);
    EXPECT_EQ(first.End(), 36600);
    EXPECT_EQ(first.Target(), "Netz");
    EXPECT_NEAR(first.Charge(), 0.60, 1e-9); // ten day minutes at 6 cents, not the stored 0.25
    EXPECT_EQ(Conn(records[1]).End(), 36120); // the other entry untouched
    const TGridRect sel = grid().Selection();
    EXPECT_EQ(sel.Top, 1);
    EXPECT_EQ(sel.Bottom, 1);
    EXPECT_NE(shell->Main().SumValuesLabel->text().toStdString().find("0,85"), std::string::npos);
}

// A command that an exception leaves (here from the message that tells the change is stored) ends
// its busy spell all the same: the commands come back, and what waited for the spell runs.
TEST_F(EntryCommandsTest, ACommandLeftByAnExceptionEndsItsBusySpell) {
    twoEntries();
    grid().SetSelection({1, 1, 3, 1});
    ModalAnswers::push([](QDialog& d) {
        static_cast<TEntryEditDlg&>(d).SaveBtn->click();
        return d.result();
    });
    bool ran = false;
    messages.whileShown = [&](const test::ScriptedMessages::Shown& shown) {
        if (shown.text.find("wurde gespeichert.") == std::string::npos) return;
        shell->Engine().WhenNoWalk([&] { ran = true; });
        EXPECT_FALSE(ran) << "ran inside the command";
        throw std::runtime_error("while the message is shown");
    };
    // The command itself: an exception through Qt's own action code would leak what that code holds.
    EXPECT_THROW(shell->MoreDlgs().EditEntry(1, 1), std::runtime_error);
    messages.whileShown = nullptr;
    EXPECT_FALSE(shell->Main().Busy());
    EXPECT_TRUE(shell->Main().MainPanel->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST_F(EntryCommandsTest, RecalculationPricesTheMonthAgainWithLeastCostRoutingHeld) {
    twoEntries();
    bool lcrAllowedDuring = true;
    // The month is asked first; the window of the run opens after it.
    ModalAnswers::push([](QDialog& d) {
        auto& prompt = dynamic_cast<TStatistikOptionsDlg&>(d);
        EXPECT_EQ(prompt.windowTitle(), "Neuberechnung");
        prompt._MonthEdit->SetValue(3);
        prompt._YearEditMonth->SetValue(2026);
        prompt.OKBtn->click();
        return d.result();
    });
    ModalAnswers::push([&](QDialog& d) {
        lcrAllowedDuring = shell->Main().State.LCRAllowed;
        auto& dlg = dynamic_cast<TReCalculateDlg&>(d);
        EXPECT_EQ(dlg.windowTitle(), "Neuberechnung");
        dlg.TimerTimer();
        return d.result();
    });
    ASSERT_TRUE(trigger("NeuberechnungderVerbindungsinformationen1"));
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_FALSE(lcrAllowedDuring);
    EXPECT_TRUE(shell->Main().State.LCRAllowed);
    const auto records = live();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NEAR(Conn(records[0]).Charge(), 0.06, 1e-9); // one day minute at 6 cents
    EXPECT_NEAR(Conn(records[1]).Charge(), 0.12, 1e-9);
    EXPECT_NE(shell->Main().SumValuesLabel->text().toStdString().find("0,18"), std::string::npos);
    EXPECT_TRUE(messages.done());
}

// A user switch arms the provider free-time warning again, follows the new user's provider entry
// with the provider switch and button, and the summary buttons open "Aktueller Status".
TEST_F(EntryCommandsTest, UserSwitchFollowsTheUsersProviderAndTheSummaryButtonsShowTheState) {
    start(false);
    ASSERT_TRUE(shell->Engine().AddUser(2026, "Bert", "", 0, DefaultRights()));
    shell->Ini().Warnings[5].Warned = true;
    QAction* provider = shell->Main().Actions().action("Providerverwenden1");
    provider->setChecked(true);
    shell->Main().MBtn1->setEnabled(true);
    shell->Main().MBtn1->setChecked(true);
    shell->Month().SetCurrentUser("Bert");
    EXPECT_FALSE(shell->Ini().Warnings[5].Warned);
    EXPECT_FALSE(provider->isChecked()); // Bert has no provider entry
    EXPECT_FALSE(shell->Main().MBtn1->isEnabled());
    EXPECT_FALSE(shell->Main().MBtn1->isChecked());
    EXPECT_EQ(shell->Main().State.CurrentUser, "Bert");

    EXPECT_EQ(shell->Live().CurrentState(), nullptr);
    shell->Main().infSumCsBtn->click();
    ASSERT_NE(shell->Live().CurrentState(), nullptr);
    EXPECT_TRUE(shell->Live().CurrentState()->isVisible());
    EXPECT_TRUE(messages.done());
}

} // namespace

namespace {

// An entry of Anna's that used four CityPlus units of 90 s; `split`: two of them fall into the
// next billing period (April).
ConnectionValues cityPlusEntry(bool split) {
    ConnectionValues v = stored_entry(split ? "31032026" : "16032026", 36000, 36300, "Ortsnetz");
    v.charge = 0;
    v.bandLabel = "CityPlus";
    v.cityPlusUnits = 4;
    v.flags = cfCityPlus;
    if (split) {
        v.start = 86100;
        v.end = 86399;
        v.cityPlusUnitsNext = 2;
        v.flags |= cfCityPlusSplit;
    }
    return v;
}

class CityPlusEntryTest : public EntryCommandsTest {
protected:
    // Anna, Bert and Cora over the CityPlus zone, an allowance of two hours.
    void startWithCityPlus() {
        std::ofstream(programDir / "Rates.tst") << kCityPlusZone;
        start(false);
        addBertAndCora();
        TIniEntries& ini = shell->Ini();
        ini.CityPlus.SUMSECONDS = 7200;
        ini.CityPlus.Zone = "Test";
        ini.CityPlus.PhoneProviderFileName = shell->Engine().CurrentFileName;
        ASSERT_EQ(shell->Engine().GetCityPlusUnitLength(), 90);
    }
};

} // namespace

// A deleted entry's CityPlus time goes back to the account in use, whatever the allowance; a
// moved one's goes back to the old user (up to the allowance, never lowering a balance above it)
// and is taken from the new one (not below 0, with a warning), unless all users share one account.
TEST_F(CityPlusEntryTest, DeletedOrMovedEntriesPutTheTimeIntoTheRightAccount) {
    struct Case {
        const char* name;
        bool shared, move, split;
        CityPlusBalances march, april, marchAfter, aprilAfter;
        bool overdrawn;
        int carryTimes = 0; // unused allowance carried on, up to this many times SUMSECONDS
    };
    const CityPlusBalances own{1800, 5000, 6000}, none{-1, -1, -1};
    const Case cases[] = {
        {"deleted, own account", false, false, false, own, none, {2160, 5000, 6000}, none, false},
        {"deleted, above the allowance", false, false, false, {7000, 5000, 6000}, none, {7360, 5000, 6000}, none, false},
        {"deleted, one account for all", true, false, false, {1800, 1800, 1800}, none, {2160, 2160, 2160}, none, false},
        {"deleted, split over the period end", false, false, true, own, none, {1980, 5000, 6000}, {7380, -1, -1}, false},
        {"deleted, split, one account for all", true, false, true, {1800, 1800, 1800}, {900, 900, 900},
         {1980, 1980, 1980}, {1080, 1080, 1080}, false},
        {"moved, own accounts", false, true, false, own, none, {2160, 4640, 6000}, none, false},
        {"moved, given back up to the allowance", false, true, false, {7000, 5000, 6000}, none, {7200, 4640, 6000}, none,
         false},
        {"moved, a balance above the allowance is not lowered", false, true, false, {9000, 5000, 6000}, none,
         {9000, 4640, 6000}, none, false},
        {"moved, up to the carried allowance", false, true, false, {9000, 5000, 6000}, none, {9360, 4640, 6000}, none,
         false, 2},
        {"moved, Bert's balance too small", false, true, false, {1800, 200, 6000}, none, {2160, 0, 6000}, none, true},
        {"moved, split over the period end", false, true, true, own, {6000, -1, -1}, {1980, 4820, 6000},
         {6180, 7020, -1}, false},
        {"moved, one account for all", true, true, true, {1800, 1800, 1800}, {900, 900, 900}, {1800, 1800, 1800},
         {900, 900, 900}, false},
    };
    startWithCityPlus();
    TIniEntries& ini = shell->Ini();
    shell->MoreDlgs().PickUser = [](const std::vector<std::string>&, const std::string&) {
        return std::optional<std::string>("Bert");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        add(cityPlusEntry(c.split));
        showMarch();
        ASSERT_EQ(grid().RowCount(), 2);
        ini.CityPlus.CITYPLUSFORALLUSERS = c.shared;
        ini.CityPlus.CPAvailInNextMonth = c.carryTimes > 0;
        ini.CityPlus.CPMaxMultiplyer = c.carryTimes;
        storeCityPlus(3, c.march);
        storeCityPlus(4, c.april);
        grid().SetSelection({1, 1, 1, 1});
        if (c.move) {
            messages.expect("wirklich an \"Bert\" verschieben?", mrYes);
            if (c.overdrawn)
                messages.expect("Das CityPlus - Konto des Nutzer Bert wurde durch das Verschieben eines "
                                "Verbindungseintrages überschritten.");
            ASSERT_TRUE(trigger("VerbindungseintragVerschieben1"));
        } else {
            messages.expect("wirklich löschen?", mrYes);
            ASSERT_TRUE(trigger("VerbindungsEintraglschen1"));
        }
        EXPECT_TRUE(messages.done());
        EXPECT_TRUE(grid().IsEmptyGrid()) << "the entry left Anna's month";
        EXPECT_EQ(cityPlusBalances(3), c.marchAfter);
        EXPECT_EQ(cityPlusBalances(4), c.aprilAfter);
    }
}

// The store of a delete or a move fails for every entry, or for the second of two (the period
// file shrank behind the month view's back): the CityPlus balances and the budgets change for the
// entries that went, and only for them.
TEST_F(CityPlusEntryTest, AStoreThatFailsLeavesTheAccountsOfItsEntriesAsTheyWere) {
    struct Case {
        const char* name;
        bool move;
        std::size_t recordsLeft; // the period file cut to this many records
        CityPlusBalances marchAfter;
        double annaUsed, bertUsed;
        std::vector<const char*> messages;
    };
    const CityPlusBalances own{1800, 5000, 6000};
    const Case cases[] = {
        {"delete, no store", false, 0, own, 0.5, 0, {"Möchten Sie die Einträge", "Es konnte kein Eintrag gelöscht werden."}},
        {"delete, the second store fails", false, 1, {2160, 5000, 6000}, 0.25, 0, {"Möchten Sie die Einträge"}},
        {"move, no store", true, 0, own, 0.5, 0, {"wirklich an \"Bert\" verschieben?"}},
        {"move, the second store fails", true, 1, {2160, 4640, 6000}, 0.25, 0.25,
         {"wirklich an \"Bert\" verschieben?"}},
    };
    startWithCityPlus();
    shell->Ini().CityPlus.CITYPLUSFORALLUSERS = false; // an account of each user's own
    shell->MoreDlgs().PickUser = [](const std::vector<std::string>&, const std::string&) {
        return std::optional<std::string>("Bert");
    };
    TCalcFileIO& e = shell->Engine();
    auto used = [&](const char* user) {
        std::array<double, 12> budgets{}, spent{};
        e.GetBudgets(3, 2026, user, budgets, spent);
        return spent[2];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(periodFile());
        e.ResetEntryCache(true);
        for (const char* user : {"Anna", "Bert"}) {
            std::array<double, 12> budgets{}, spent{};
            budgets[2] = 20;
            spent[2] = std::string(user) == "Anna" ? 0.5 : 0;
            ASSERT_TRUE(e.WriteBudgets(3, 2026, user, &budgets, &spent, nullptr));
        }
        for (int i = 0; i < 2; ++i) {
            ConnectionValues v = cityPlusEntry(false);
            v.charge = 0.25;
            add(v);
        }
        showMarch();
        ASSERT_EQ(grid().RowCount(), 3);
        storeCityPlus(3, own);
        fs::resize_file(periodFile(), c.recordsLeft * ConnectionRecordSize);
        grid().SetSelection({1, 1, 1, 2});
        for (const char* m : c.messages) messages.expect(m, mrYes);
        ASSERT_TRUE(trigger(c.move ? "VerbindungseintragVerschieben1" : "VerbindungsEintraglschen1"));
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(cityPlusBalances(3), c.marchAfter);
        EXPECT_NEAR(used("Anna"), c.annaUsed, 1e-9);
        EXPECT_NEAR(used("Bert"), c.bertUsed, 1e-9);
    }
}

// "Konto korrigieren..." of the special tariffs shows the balance of the user in the window and
// corrects it: for everybody with one account for all users, for that user alone otherwise.
TEST_F(CityPlusEntryTest, TheAccountCorrectionChangesTheAccountInUse) {
    struct Case {
        const char* name;
        bool shared;
        const char* user;
        bool add;
        CityPlusBalances march;
        const char* shown;
        CityPlusBalances marchAfter;
    };
    const Case cases[] = {
        {"own account, subtracted", false, "Anna", false, {1800, 5000, 6000}, "00:30:00 Stunde(n) - 20 Einheit(en)",
         {1440, 5000, 6000}},
        {"Bert's own account, added", false, "Bert", true, {1800, 5000, 6000}, "01:23:20 Stunde(n) - 56 Einheit(en)",
         {1800, 5360, 6000}},
        {"one account for all, added", true, "Anna", true, {1800, 1800, 1800}, "00:30:00 Stunde(n) - 20 Einheit(en)",
         {2160, 2160, 2160}},
        {"one account for all, subtracted by Bert", true, "Bert", false, {1800, 1800, 1800},
         "00:30:00 Stunde(n) - 20 Einheit(en)", {1440, 1440, 1440}},
    };
    startWithCityPlus();
    TIniEntries& ini = shell->Ini();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell->Month().SetCurrentUser(c.user);
        ini.CityPlus.CITYPLUSFORALLUSERS = c.shared;
        storeCityPlus(3, c.march);
        std::string shown;
        ModalAnswers::push([](QDialog& d) {
            d.findChild<QPushButton*>("CPAccountCorrBtn")->click();
            d.reject(); // the correction stands however the special tariffs close
            return d.result();
        });
        const bool add = c.add;
        ModalAnswers::push([&shown, add](QDialog& d) {
            auto& dlg = dynamic_cast<TCityPlusCorrectDlg&>(d);
            shown = dlg.AvailableCityPlus->text().toStdString();
            (add ? dlg.AddBtn : dlg.MinBtn)->click();
            dlg.CPCorrectEdit->setValue(4);
            dlg.SaveBtn->click();
            return d.result();
        });
        ASSERT_TRUE(trigger("Sondertarife1"));
        EXPECT_TRUE(ModalAnswers::empty());
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(cityPlusBalances(3), c.marchAfter);
        EXPECT_EQ(ini.CityPlus.CITYPLUSFORALLUSERS, c.shared);
    }
}

// A changed CityPlus entry gives its time back to the account in use and is priced again from
// it: four units back, seven units of the longer call taken.
TEST_F(CityPlusEntryTest, AChangedEntryUsesTheAccountInUseAgain) {
    struct Case {
        const char* name;
        bool shared;
        const char* date; // each case's entry a day later: the last row
        CityPlusBalances march, marchAfter;
    };
    const Case cases[] = {
        {"own account", false, "16032026", {1800, 5000, 6000}, {1530, 5000, 6000}},
        {"one account for all", true, "17032026", {1800, 1800, 1800}, {1530, 1530, 1530}},
    };
    startWithCityPlus();
    TIniEntries& ini = shell->Ini();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionValues entry = cityPlusEntry(false);
        entry.date = c.date;
        add(entry);
        showMarch();
        ini.CityPlus.CITYPLUSFORALLUSERS = c.shared;
        storeCityPlus(3, c.march);
        const int row = grid().RowCount() - 1;
        grid().SetSelection({1, row, 1, row});
        ModalAnswers::push([](QDialog& d) {
            auto& dlg = static_cast<TEntryEditDlg&>(d);
            dlg.EntryTimeTo->setText("10:10:00");
            dlg.EntryConnectTime->setText("00:10:00");
            dlg.SaveBtn->click();
            return d.result();
        });
        messages.expect("wurde gespeichert.");
        ASSERT_TRUE(trigger("Verbindungseintragndern1"));
        EXPECT_TRUE(messages.done());
        const auto records = live();
        ASSERT_FALSE(records.empty());
        const auto changed = Conn(records.back());
        EXPECT_EQ(changed.Date(), c.date);
        EXPECT_EQ(changed.End(), 36600);
        EXPECT_EQ(changed.CityPlusUnits(), 7);
        EXPECT_EQ(cityPlusBalances(3), c.marchAfter);
    }
}
