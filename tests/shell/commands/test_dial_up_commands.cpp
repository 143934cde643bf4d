// The dial-up menus, the entry commands, the dial icons, the least-cost-routing settings and the
// monitoring guards, driven through the main window over a scripted dial-up service.

#include "shell/road/RoadFixture.h"

#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>

#include "dialogs/ModalRun.h"
#include "monitoring/FakeDialUp.h"
#include "monitoring/TRAS.h"
#include "shell/commands/DialUpCommands.h"

using namespace kalmora;

namespace {

// Fixture shared by the tests below: a scripted service with three entries, wrapped by the book
// that the shell uses. The tests address entries by position, so the order of the constructor's
// list matters: 0 is Arcor, 1 T-Online, 2 Versatel.
class DialUpCommandsTest : public ConnectionRoadTest {
protected:
    // The book gets the addresses of members that are declared before it, so they already exist
    // here. The entries are only added in the body; start(), which each test calls itself, comes
    // after that.
    DialUpCommandsTest() : book(&service, &messages, &ui) {
        for (const char* name : {"Arcor", "T-Online", "Versatel"}) {
            test::FakeDialUp::Entry e;
            e.name = name;
            e.params.UserName = "kunde"; // log-on data stored: no prompt for them
            e.params.PasswordSaved = true;
            service.entries.push_back(e);
        }
        // Hands the book to the base fixture. This has to be done before start().
        ras = &book;
    }
    ~DialUpCommandsTest() override {
        shell.reset(); // before the dial-up entries go
        // The queue of dialog answers is static, so an answer that a failed test left unused would
        // otherwise reach the next test's first dialog.
        ModalAnswers::clear();
    }

    DialUpCommands& commands() { return shell->DialUpCmds(); }
    ActionRegistry& actions() { return shell->Main().Actions(); }
    QMenu* mainMenu() { return shell->Main().menuBar()->findChild<QMenu*>(QStringLiteral("DFNetzwerk1")); }
    QMenu* trayMenu() { return shell->Main().KalmoraTrayIconPopup->findChild<QMenu*>(QStringLiteral("TrayDialUp")); }
    TTrayIcon95* trayIcon(const char* name) {
        return shell->Main().findChild<TTrayIcon95*>(QString::fromLatin1(name));
    }
    // The generated entry submenus of a menu, in menu order.
    static std::vector<QMenu*> entryMenus(QMenu* menu) {
        // A generated submenu is told from the fixed items by two marks together: it opens a menu
        // and carries a "tag" property. Fixed items lack at least one of them and are skipped.
        std::vector<QMenu*> out;
        for (QAction* a : menu->actions())
            if (a->menu() && a->property("tag").isValid()) out.push_back(a->menu());
        return out;
    }
    static std::vector<std::string> titles(const std::vector<QMenu*>& menus) {
        std::vector<std::string> out;
        for (QMenu* m : menus) out.push_back(m->title().toStdString());
        return out;
    }
    static QAction* separatorBelowNewEntry(QMenu* menu) {
        const auto list = menu->actions();
        // The bound k + 1 keeps the access to the following item inside the list. If the item is
        // missing or is the last one, the result is null, and callers dereference it unchecked.
        for (int k = 0; k + 1 < list.size(); ++k)
            if (list[k]->objectName() == QLatin1String("NeueVerbindung1")) return list[k + 1];
        return nullptr;
    }
    // "T-Online" (its number is its name here) activated for Anna's routing, with connection
    // defaults in the test zone.
    void routeTOnline() {
        // The defaults are filled in first, because the name and user set below must overwrite
        // what FillDefaults writes.
        TConnectionDefault entry{};
        shell->Classifier().Checker().FillDefaults(entry, 0);
        ConnDef(entry).SetName("T-Online - T-Online");
        ConnDef(entry).SetUser("Anna");
        // A failed ASSERT leaves only this helper, not the calling test. The routing list would
        // then stay unset and the caller's own checks fail next.
        ASSERT_GE(shell->Engine().AddConnectionDefault(entry), 0);
        // Replaces the whole routing list: one user, Anna, with a single active entry. Tests that
        // need more entries append to ini.LCR[0] afterwards.
        shell->Ini().LCR = {{"Anna", std::vector<TLCREntry>{{"T-Online", true, 0, "fake"}}}};
    }
    void becomeUserWithoutRights() {
        // TUserRights{} is value-initialised, so no right is granted.
        ASSERT_TRUE(shell->Engine().AddUser(2026, "Bert", "", 0, TUserRights{}));
        // The user is set directly in the state, without the month view's user switch. Setting it
        // back to "Anna" is therefore enough to regain the rights.
        shell->Main().State.CurrentUser = "Bert";
    }

    // Declaration order matters: the book points to the service and the dialogs, so it is declared
    // last, built last and destroyed first.
    test::FakeDialUp service;
    test::FakeDialUpUi ui;
    TRAS book;
};

// One expected line of an entry submenu. For a separator the help and image values are ignored.
struct Item {
    const char* caption; // null: a separator
    int help;
    int image; // -1: none
};

// Compares a submenu with the expected lines, position by position. The size is asserted first, so
// the indexed access below stays in range; on a mismatch only this helper returns and the test
// goes on.
void expectItems(QMenu* entry, int tag, const std::vector<Item>& expected) {
    const auto list = entry->actions();
    ASSERT_EQ(list.size(), static_cast<int>(expected.size())) << entry->title().toStdString();
    for (std::size_t k = 0; k < expected.size(); ++k) {
        QAction* a = list[static_cast<int>(k)];
        const Item& e = expected[k];
        if (!e.caption) {
            EXPECT_TRUE(a->isSeparator()) << k;
            continue;
        }
        EXPECT_EQ(a->text().toStdString(), e.caption);
        EXPECT_EQ(a->property("tag").toInt(), tag) << e.caption;
        EXPECT_EQ(a->property("helpContext").toInt(), e.help) << e.caption;
        // An item without an image must not have the property at all. Comparing with toInt() would
        // hide the difference, since an invalid QVariant also yields 0, which could be an image
        // index.
        if (e.image < 0)
            EXPECT_FALSE(a->property("imageIndex").isValid()) << e.caption;
        else
            EXPECT_EQ(a->property("imageIndex").toInt(), e.image) << e.caption;
    }
}

} // namespace

TEST_F(DialUpCommandsTest, TheEntryMenusFollowTheEntryListInBothMenus) {
    start();
    ASSERT_TRUE(actions().trigger("DialUpNetworkAktualisieren"));
    const std::vector<std::string> names{"Arcor", "T-Online", "Versatel"};
    const std::vector<Item> mainItems{{"Verbinden...", 8400, 12},
                                      {"Umbenennen...", 8500, -1},
                                      {"Löschen...", 8600, 34},
                                      {"Eigenschaften...", 8700, 55}};
    // The tray's submenu has a separator before the last item, so it holds five lines against four
    // in the main menu, and the two need separate tables.
    const std::vector<Item> trayItems{{"Verbinden...", 8400, 12},
                                      {"Umbenennen...", 8500, -1},
                                      {"Löschen...", 8600, 34},
                                      {nullptr, 0, 0},
                                      {"Eigenschaften...", 8700, 55}};
    for (QMenu* menu : {mainMenu(), trayMenu()}) {
        const auto entries = entryMenus(menu);
        ASSERT_EQ(titles(entries), names);
        // The tag of a submenu and of its items is the entry's position in the list, here 0 to 2,
        // the same index that the click handlers take.
        for (int i = 0; i < 3; ++i) {
            QAction* item = entries[static_cast<std::size_t>(i)]->menuAction();
            EXPECT_EQ(item->property("tag").toInt(), i);
            EXPECT_EQ(item->property("helpContext").toInt(), 8300);
            EXPECT_EQ(item->property("imageIndex").toInt(), 12);
            expectItems(entries[static_cast<std::size_t>(i)], i, menu == mainMenu() ? mainItems : trayItems);
        }
        EXPECT_TRUE(separatorBelowNewEntry(menu)->isVisible());
    }
    // The hint carries the entry's position too: Versatel is number 2, which gives "DNI2".
    EXPECT_EQ(entryMenus(mainMenu())[2]->actions()[0]->property("hint").toString(), QStringLiteral("DNI2"));

    // A rename rebuilds both menus in the service's order; the old items are gone.
    ui.inputAnswer = "Alice";
    // Submenu 1 is T-Online and its action 1 is "Umbenennen...", so this renames T-Online to the
    // answer set above. Sorted by name, "Alice" would move before "Arcor"; staying in the middle
    // shows that the service's order is kept.
    entryMenus(trayMenu())[1]->actions()[1]->trigger();
    EXPECT_EQ(titles(entryMenus(mainMenu())), (std::vector<std::string>{"Arcor", "Alice", "Versatel"}));
    EXPECT_EQ(titles(entryMenus(trayMenu())), (std::vector<std::string>{"Arcor", "Alice", "Versatel"}));
    // Still three per list after the rebuild; had the old items been kept, there would be six.
    EXPECT_EQ(commands().MenuItems().size(), 3u);
    EXPECT_EQ(commands().TrayItems().size(), 3u);

    // No entries: no items, and the separator goes.
    service.entries.clear();
    // Clearing the service does not touch the menus by itself; the refresh command reads the
    // entries again and rebuilds them.
    ASSERT_TRUE(actions().trigger("DialUpNetworkAktualisieren"));
    for (QMenu* menu : {mainMenu(), trayMenu()}) {
        EXPECT_TRUE(entryMenus(menu).empty());
        EXPECT_FALSE(separatorBelowNewEntry(menu)->isVisible());
    }
    EXPECT_TRUE(messages.done());
}

TEST_F(DialUpCommandsTest, WithoutDialUpTheEntryCommandsAreOff) {
    // Set before start(), so the start-up already finds the service unusable. The three entries
    // remain in it, which means the empty menu checked below comes from this flag and not from an
    // empty list.
    service.usable = false;
    start();
    ASSERT_TRUE(actions().trigger("DialUpNetworkAktualisieren"));
    for (const char* name : {"NeueVerbindung1", "VerbindungsaufbaudurchKalmora1", "BeiVerbindung1"})
        EXPECT_FALSE(actions().action(name)->isEnabled()) << name;
    EXPECT_FALSE(separatorBelowNewEntry(trayMenu())->isVisible());
    EXPECT_TRUE(entryMenus(mainMenu()).empty());
    // The second ISDN channel is never offered.
    for (const char* name : {"mnuConnectSecondChannel", "mnuDisconnectOneChannel"})
        EXPECT_FALSE(actions().action(name)->isEnabled()) << name;
    messages.expect("Die DFÜ-Netzwerk Unterstützung ist auf Ihrem Rechner nicht korrekt installiert!");
    // Called directly because the action is disabled, as checked above; the handler must refuse on
    // its own as well.
    commands().NeueVerbindung1Click();
    EXPECT_TRUE(messages.done());
}

// Each command is run against a condition that makes it fail and must show its messages in the
// given order. The cases share one shell and run in table order, so settings made by one case last
// into the next.
TEST_F(DialUpCommandsTest, EntryCommandsReportTheirFailures) {
    start();
    TIniEntries& ini = shell->Ini();
    struct Case {
        const char* what;
        std::function<void()> prepare, run;
        std::vector<std::pair<const char*, int>> answers;
    } cases[] = {
        {"budget used up",
         [&] {
             ini.DialUp.DisconnectBudgetEnabled = true;
             ini.DialUp.DiscDayRateOverrun = true;
             // With a day limit of 0 the budget counts as used up, so the dial is refused with a
             // message and no dialog is recorded.
             ini.DialUp.DiscDayOverrunRate = 0;
         },
         [&] { commands().DialEntryClick(1); },
         {{"Sie haben bereits das Budget überschritten", mrOk}}},
        {"properties", [&] { ini.DialUp.DisconnectBudgetEnabled = false; }, [&] { commands().EntryPropertiesClick(0); },
         {{"Die Eigenschaften für diese Verbindung können nicht angezeigt werden!", mrOk}}},
        {"delete declined", [] {}, [&] { commands().DeleteEntryClick(2); },
         {{"Möchten Sie die Verbindung \"Versatel\" wirklich löschen?", mrNo},
          {"Die Verbindung konnte nicht gelöscht werden!", mrOk}}},
        {"rename cancelled", [&] { ui.inputAnswer.reset(); }, [&] { commands().RenameEntryClick(0); },
         {{"Die Verbindung konnte nicht umbenannt werden!", mrOk}}},
        {"new entry", [] {}, [&] { commands().NeueVerbindung1Click(); },
         {{"Der Dialog zur Erstellung einer neuen Verbindung konnte nicht geöffnet werden", mrOk}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // The answers are queued before the command runs, because its message boxes are answered
        // while it is still executing.
        for (const auto& [text, answer] : c.answers) messages.expect(text, answer);
        c.run();
        EXPECT_TRUE(messages.done());
    }
    // Checked once after all cases: the refused dial opened no dialog, and the declined deletion
    // did not reach the service, although it too ends with the failure message.
    EXPECT_TRUE(ui.dials.empty());
    EXPECT_TRUE(service.deleted.empty());

    // Within the budget the dial dialog opens on the entry, not dialling at once.
    commands().DialEntryClick(2);
    ASSERT_EQ(ui.dials.size(), 1u);
    EXPECT_EQ(ui.dials[0].index, 2);
    EXPECT_FALSE(ui.dials[0].automatic);

    // Rename, delete and properties need right 19.
    becomeUserWithoutRights();
    messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
    commands().DeleteEntryClick(0);
    EXPECT_TRUE(messages.done());
}

// A failure of a dial-up command is told from the event loop, by the commands that asked: one on
// its way when they go (the program ends) goes with them.
TEST_F(DialUpCommandsTest, AFailureOnItsWayGoesWithTheCommands) {
    start();
    messages.expect("Die Anwahl ist fehlgeschlagen.");
    // DialUpFailed() does not show the message itself, it leaves it to the event loop. Hence the
    // processEvents() before the check.
    commands().DialUpFailed("Die Anwahl ist fehlgeschlagen.");
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.done());

    // A second command object over the same context, so that it can be destroyed while the shell
    // and its own commands live on.
    auto gone = std::make_unique<DialUpCommands>(shell->Context(),
                                                 [this]() -> TLCRClass& { return shell->LeastCostRouting(); });
    gone->DialUpFailed("Die Anwahl ist fehlgeschlagen.");
    // Destroyed between the failure and the event loop, so the message is still pending at this
    // point.
    gone.reset();
    QCoreApplication::processEvents(); // an unexpected message fails the test
}

TEST_F(DialUpCommandsTest, TheFavouriteIconIsArmedByItsRule) {
    start();
    TIniEntries& ini = shell->Ini();
    TTrayIcon95* icon = trayIcon("DialUpNetworkConnectIcon");
    ASSERT_NE(icon, nullptr);
    ini.DialUp.ConnectWith = "T-Online";
    ini.DialUp.ShowConnectTrayIcon = true;

    // The setting decides which of the two handlers is set. The other one must be empty, or a
    // double click could also act as a single click.
    ini.DialUp.ConnectTrayIconDblClick = false;
    commands().ArmDialIcon();
    EXPECT_TRUE(icon->GetActive());
    EXPECT_EQ(icon->GetToolTip(), QStringLiteral("Mit T-Online verbinden"));
    EXPECT_TRUE(icon->OnClick);
    EXPECT_FALSE(icon->OnDblClick);

    ini.DialUp.ConnectTrayIconDblClick = true;
    commands().ArmDialIcon();
    EXPECT_FALSE(icon->OnClick);
    ASSERT_TRUE(icon->OnDblClick);

    // A metered connection keeps it off, unless its options dialog arms it.
    shell->Main().State.Metering = true;
    commands().ArmDialIcon();
    EXPECT_FALSE(icon->GetActive());
    commands().ArmDialIcon(true);
    EXPECT_TRUE(icon->GetActive());
    // Reset before the next rule is tried; otherwise the icon would stay off because of the
    // metering and the checks below would prove nothing. The remote client is switched off again
    // for the same reason.
    shell->Main().State.Metering = false;

    // The remote-server client or an entry that is not listed keep it off.
    remote.active = true;
    commands().ArmDialIcon();
    EXPECT_FALSE(icon->GetActive());
    remote.active = false;
    ini.DialUp.ConnectWith = "Gelöscht";
    commands().ArmDialIcon();
    EXPECT_FALSE(icon->GetActive());
    // The entry comes with the service's phonebook after the start-up (NetworkManager answers
    // later), and goes again: the icon follows.
    test::FakeDialUp::Entry late;
    late.name = "Gelöscht";
    service.entries.push_back(late);
    // Order matters: the book reads the service first, then the commands are told. The other way
    // round, the icon would be armed from the old list, without the late entry.
    book.ReadEntries();
    commands().DialUpServiceChanged();
    EXPECT_TRUE(icon->GetActive());
    // Removes exactly the entry appended above, so the three original entries keep their
    // positions.
    service.entries.pop_back();
    book.ReadEntries();
    commands().DialUpServiceChanged();
    EXPECT_FALSE(icon->GetActive());

    // Pressed, it opens the dial dialog on the favourite, dialling at once; routing rests.
    ini.DialUp.ConnectWith = "Versatel";
    commands().ArmDialIcon();
    // The double-click handler is the one in use, because ConnectTrayIconDblClick is still true
    // from above.
    icon->OnDblClick(icon);
    ASSERT_EQ(ui.dials.size(), 1u);
    EXPECT_EQ(ui.dials[0].index, 2);
    EXPECT_TRUE(ui.dials[0].automatic);
    EXPECT_FALSE(shell->Main().State.LCRAllowed);
    EXPECT_FALSE(icon->GetActive());
}

TEST_F(DialUpCommandsTest, TheFavouriteDialogChoosesTheEntryAndTheFirstItemClearsIt) {
    start();
    TIniEntries& ini = shell->Ini();
    TTrayIcon95* icon = trayIcon("DialUpNetworkConnectIcon");
    ini.DialUp.ConnectWith = "Versatel";
    ini.DialUp.ShowConnectTrayIcon = true;

    // The answer is queued before the command is triggered, since the trigger returns only after
    // the dialog has closed. The function plays the user: it checks the preset values, changes
    // them and saves.
    ModalAnswers::push([](QDialog& d) {
        auto* box = d.findChild<QComboBox*>(QStringLiteral("ConnectWithCB"));
        EXPECT_EQ(box->currentText(), QStringLiteral("Versatel"));
        EXPECT_TRUE(d.findChild<QCheckBox*>(QStringLiteral("ShowConnectTrayIconChkBox"))->isChecked());
        // The first item, index 0, is the one that clears the favourite, so the entries start at 1
        // and Arcor is there although it is entry 0 of the service.
        box->setCurrentIndex(1); // Arcor
        d.findChild<QCheckBox*>(QStringLiteral("MustDBlClickChkBox"))->setChecked(true);
        d.findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("VerbindungsaufbaudurchKalmora1"));
    EXPECT_EQ(ini.DialUp.ConnectWith, "Arcor");
    EXPECT_TRUE(ini.DialUp.ShowConnectTrayIcon);
    EXPECT_TRUE(ini.DialUp.ConnectTrayIconDblClick);
    EXPECT_TRUE(icon->GetActive());
    EXPECT_TRUE(icon->OnDblClick);

    ModalAnswers::push([](QDialog& d) {
        d.findChild<QComboBox*>(QStringLiteral("ConnectWithCB"))->setCurrentIndex(0);
        d.findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("VerbindungsaufbaudurchKalmora1"));
    EXPECT_EQ(ini.DialUp.ConnectWith, "");
    // The check box was not touched in this run, yet the setting goes off: without a favourite
    // there is nothing for the icon to dial.
    EXPECT_FALSE(ini.DialUp.ShowConnectTrayIcon);
    EXPECT_FALSE(icon->GetActive());
    EXPECT_TRUE(ModalAnswers::empty());
}

TEST_F(DialUpCommandsTest, ADeletedFavouriteOrRouteIsNotDialled) {
    start();
    TIniEntries& ini = shell->Ini();
    ini.DialUp.ConnectWith = "Gelöscht";
    messages.expect("Kalmora konnte die Verbindung nicht herstellen, da die Informationen zur Verbindung "
                    "unvollständig sind!");
    commands().DialFavouriteEntry();
    EXPECT_TRUE(messages.done());

    messages.expect("Prüfen Sie unter Menü DFÜ-Netzwerk - Least Cost Routing die Einträge.");
    commands().LCRTrayiconDblClick();
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(ui.dials.empty());
    // An attempt that finds nothing to dial leaves routing allowed. Only a dial that really opens
    // suspends it, as the check after the successful dial shows.
    EXPECT_TRUE(shell->Main().State.LCRAllowed);

    // The entry the router's refresh chose is the one the routing icon dials.
    routeTOnline();
    TLCRClass& lcr = shell->LeastCostRouting();
    // The refresh stores its choice in LastDefaultEntry, and the icon dials that name: "T-Online"
    // is found at position 1.
    lcr.RefreshDefaultConnection();
    ASSERT_EQ(lcr.LastDefaultEntry, "T-Online");
    trayIcon("LCRTrayicon")->OnDblClick(trayIcon("LCRTrayicon"));
    ASSERT_EQ(ui.dials.size(), 1u);
    EXPECT_EQ(ui.dials[0].index, 1);
    EXPECT_FALSE(lcr.Running);
    EXPECT_FALSE(shell->Main().State.LCRAllowed);

    // A later refresh without any candidate: nothing is routed, so nothing is dialled.
    ini.LCR[0].Entries->at(0).Active = false;
    lcr.RefreshDefaultConnection();
    EXPECT_EQ(lcr.LastDefaultEntry, "");
    messages.expect("Prüfen Sie unter Menü DFÜ-Netzwerk - Least Cost Routing die Einträge.");
    trayIcon("LCRTrayicon")->OnDblClick(trayIcon("LCRTrayicon"));
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(ui.dials.size(), 1u);
}

// Routing entries whose dial-up entry has gone are cleaned out at several points. A phonebook that
// could not be read must not be taken for an empty one, or the user's lists would be wiped.
TEST_F(DialUpCommandsTest, APhonebookThatDoesNotAnswerKeepsTheRoutingLists) {
    start();
    TIniEntries& ini = shell->Ini();
    routeTOnline();
    ini.LCR[0].Entries->push_back({"Versatel", false, 1, "fake"});
    // A copy taken before the clean-up points run, to compare the number of lists with afterwards.
    const auto lists = ini.LCR;
    ini.DialUp.ReadDUNCsOnStartUp = true;
    service.entriesFail = true; // the dial-up service does not answer
    book.ReadEntries();

    // At start-up, and twice around the routing dialog: nothing is removed, and so nothing lost.
    commands().StartUpComplete();
    ModalAnswers::push([](QDialog& d) {
        d.reject();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("LeastCostRouting1"));
    EXPECT_TRUE(ModalAnswers::empty());
    shell->LeastCostRouting().SetActive(true);
    shell->LeastCostRouting().SetActive(false); // the one-time clean-up of the first switch-off
    ASSERT_EQ(ini.LCR.size(), lists.size());
    ASSERT_TRUE(ini.LCR[0].Entries);
    EXPECT_EQ(ini.LCR[0].Entries->size(), 2u);

    // Once it answers, an entry that left it goes.
    service.entriesFail = false;
    service.entries.pop_back(); // "Versatel"
    // The clean-up works from what the book last read, so the book has to be read again before the
    // dialog is opened. Versatel then goes, and T-Online, still listed, stays.
    book.ReadEntries();
    ModalAnswers::push([](QDialog& d) {
        d.reject();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("LeastCostRouting1"));
    ASSERT_TRUE(ini.LCR[0].Entries);
    ASSERT_EQ(ini.LCR[0].Entries->size(), 1u);
    EXPECT_EQ(ini.LCR[0].Entries->at(0).Name, "T-Online");
}

TEST_F(DialUpCommandsTest, TheRoutingDialogShowsMinutesAndStoresMilliseconds) {
    start();
    TIniEntries& ini = shell->Ini();
    ini.DialUp.LCRCalcInterval = 300000;
    // 1859999 ms divided by 60000 is 30 with 59999 left over. The dialog must show 30; rounding
    // would give 31.
    ini.DialUp.LCRCheckInterval = 1800000 + 59999; // whole minutes only
    ini.DialUp.ShowLCRIcon = true;
    ModalAnswers::push([](QDialog& d) {
        auto* calc = d.findChild<QSpinBox*>(QStringLiteral("LCRCalcTariffEdit"));
        auto* refresh = d.findChild<QSpinBox*>(QStringLiteral("LCRRefreshInterval"));
        EXPECT_EQ(calc->value(), 5);
        EXPECT_EQ(refresh->value(), 30);
        calc->setValue(7);
        refresh->setValue(45);
        d.reject(); // stored whichever button closes it
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("LeastCostRouting1"));
    EXPECT_TRUE(ModalAnswers::empty());
    // 7 minutes become 420000 ms and 45 become 2700000 ms; the odd 59999 ms of the old value are
    // gone.
    EXPECT_EQ(ini.DialUp.LCRCalcInterval, 7 * 60000);
    EXPECT_EQ(ini.DialUp.LCRCheckInterval, 45 * 60000);
    EXPECT_TRUE(shell->Main().State.LCRAllowed);
    EXPECT_FALSE(shell->LeastCostRouting().Running); // not activated
    // ShowLCRIcon is on, but routing itself is not running, so the icon stays off.
    EXPECT_FALSE(trayIcon("LCRTrayicon")->GetActive());

    // Right 14 is needed.
    becomeUserWithoutRights();
    messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
    // The trigger succeeds although the right is missing: the command runs and refuses by itself.
    // No dialog answer is queued, as no dialog may open.
    ASSERT_TRUE(actions().trigger("LeastCostRouting1"));
    EXPECT_TRUE(messages.done());
}

TEST_F(DialUpCommandsTest, MonitoringSwitchesNeedRightSixAndRestWhileMetering) {
    start();
    MainState& st = shell->Main().State;
    ASSERT_TRUE(st.CAPIRASMode);
    becomeUserWithoutRights();
    // A running mode is not asked; any change is refused with the rights message, its check kept.
    struct Case {
        const char* action;
        bool refused;
    } cases[] = {{"CAPIRASMonitor", false}, {"ICSMonitor", true}, {"Keineberwachung", true}, {"TAPIMonitor", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        QAction* a = actions().action(c.action);
        // Remembered before the trigger, because triggering a checkable action flips its check
        // mark. A refused command has to put it back, or the menu would show a mode that is not
        // running.
        const bool checked = a->isChecked();
        if (c.refused) messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
        ASSERT_TRUE(actions().trigger(c.action));
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(a->isChecked(), checked);
        EXPECT_TRUE(st.CAPIRASMode);
    }

    // With the right the switch goes through; during a connection the switches are locked.
    st.CurrentUser = "Anna";
    ASSERT_TRUE(actions().trigger("ICSMonitor"));
    EXPECT_TRUE(st.VermittlaMode);
    // Back to the first mode before the connection starts, so that a switch that slipped through
    // the lock would show in VermittlaMode below.
    ASSERT_TRUE(actions().trigger("CAPIRASMonitor"));
    ASSERT_TRUE(st.CAPIRASMode);
    hub.OnConnect(source::RAS);
    ASSERT_TRUE(st.Metering);
    // Here trigger() returns false, as the action is locked. That differs from a missing right,
    // where it returns true and a message appears.
    EXPECT_FALSE(actions().trigger("ICSMonitor"));
    EXPECT_FALSE(actions().trigger("mnuICSMonitorReconnect"));
    EXPECT_FALSE(st.VermittlaMode);
    hub.OnDisconnect();
}

TEST_F(DialUpCommandsTest, TraceResetAndVermittlaItems) {
    start();
    EXPECT_FALSE(actions().trigger("CAPITraceResetMnuItem")); // no trace shown
    trayIcon("ISDNTrayIcon")->SetActive(true);
    // The item depends on the trace icon, and the actions take over the changed state in this
    // call; without it the trigger could still find the item off.
    actions().updateActionStates();
    // Two triggers, two answers in order: the first is declined and the count stays 0, the second
    // is confirmed and raises it to 1.
    messages.expect("Möchten Sie wirklich die Verbindung zurücksetzen?", mrNo);
    messages.expect("Möchten Sie wirklich die Verbindung zurücksetzen?", mrYes);
    ASSERT_TRUE(actions().trigger("CAPITraceResetMnuItem"));
    EXPECT_EQ(hub.traceResets, 0);
    ASSERT_TRUE(actions().trigger("CAPITraceResetMnuItem"));
    EXPECT_EQ(hub.traceResets, 1);
    EXPECT_TRUE(messages.done());

    // Reconnect and test are offered while the client is on.
    EXPECT_FALSE(actions().trigger("mnuICSMonitorTest"));
    remote.active = true;
    actions().updateActionStates();
    ASSERT_TRUE(actions().trigger("mnuICSMonitorTest"));
    EXPECT_EQ(remote.tests, 1);

    // "Konfiguration...": port and server stored as text and handed to the client.
    TIniEntries& ini = shell->Ini();
    ModalAnswers::push([](QDialog& d) {
        // The blanks around the name are there on purpose: the stored and the handed-over server
        // must both come out trimmed.
        d.findChild<QLineEdit*>(QStringLiteral("ServerEdit"))->setText(QStringLiteral(" vermittla.lan "));
        d.findChild<QSpinBox*>(QStringLiteral("PortEdit"))->setValue(4711);
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(actions().trigger("CfgICS"));
    EXPECT_EQ(ini.Vermittla.Server, "vermittla.lan");
    EXPECT_EQ(ini.Vermittla.Port, "4711");
    EXPECT_EQ(remote.server, "vermittla.lan");
    EXPECT_EQ(remote.port, "4711");
    EXPECT_TRUE(ModalAnswers::empty());
    // Reconnected after the change ("Erneut verbinden" is offered).
    EXPECT_TRUE(remote.active);
    // The test set remote.active directly, which is not counted, so the single switch-on comes
    // from the changed configuration.
    EXPECT_EQ(remote.switchOns, 1);
}
