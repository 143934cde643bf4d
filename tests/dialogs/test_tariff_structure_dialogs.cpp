// The structure selection and the zone tree over the fixture tariff, compiled twice: "PHONE.LCR"
// and "PHONE.LC2" share the title "LCR Test"; a third file "PHONE.BAD" has no readable header.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cctype>
#include <fstream>
#include <map>

#include "dialogs/TPhoneProvidersTarifSelectDlg.h"
#include "dialogs/TSelectRFDlg.h"
#include "platform/qt/QtText.h"
#include "tariff_dialog_fixture.h"

namespace kalmora::test {
namespace {

// Checks how tariff structures are chosen and ordered and how a zone is picked from the tree. The
// list functions run first, with a made-up header reader; the dialogs then work on compiled
// fixture files, driven by a callback that is queued before the modal window opens. Structures are
// compared by file name, because two of them share one title. A confirmed choice comes back
// through the caller's own variables, while Cancel leaves these as they were.
std::vector<std::string> texts(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(fromQ(list->item(i)->text()));
    return out;
}

// Headers by file name; a name missing from the map has no readable header.
TariffFileInfoReader headers(std::map<std::string, std::string> titles) {
    // The map is captured by value, so the reader stays usable after the argument is gone. Lookup
    // is by the name in capitals, which means the keys of the map must be written in capitals too.
    return [titles](const std::string& f, TPhoneFileInfo& info) {
        std::string upper = f;
        // Passing a negative char to toupper is undefined, hence the cast to unsigned char first.
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        auto it = titles.find(upper);
        if (it == titles.end()) return false;
        info.Title = it->second;
        return true;
    };
}

std::vector<std::string> fileNames(const std::vector<TNameAndFileName>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.FileName);
    return out;
}

TEST(StructureLists, ChosenFilesAreMatchedByFileNameNotByTitle) {
    const auto read = headers({{"PHONE.A", "Gleich"}, {"PHONE.B", "Gleich"}, {"PHONE.C", "Anders"},
                               {"PHONE.D", ""}, {"PHONE.E", std::string(200, 'x')}});
    const std::vector<std::string> files{"PHONE.A", "PHONE.B", "PHONE.C", "PHONE.D", "PHONE.E", "PHONE.X"};
    // Each of the four wanted names takes another path. PHONE.B is found. PHONE.X exists but has
    // no readable header, so it stays among the available files. PHONE.GONE is not in the file
    // list and appears in neither result. "phone.c" matches regardless of case and comes back in
    // the spelling of the file list.
    StructureLists l = FillStructureLists(files, {"PHONE.B", "PHONE.X", "PHONE.GONE", "phone.c"}, read);
    EXPECT_EQ(fileNames(l.Chosen), (std::vector<std::string>{"PHONE.B", "PHONE.C"}));
    EXPECT_EQ(fileNames(l.Available), (std::vector<std::string>{"PHONE.A", "PHONE.D", "PHONE.E", "PHONE.X"}));
    // An empty title and an unreadable header, entries 1 and 3, get the same substitute title. The
    // title of 200 characters in entry 2 is cut to 150.
    EXPECT_EQ(l.Available[1].Name, kUnknownTariffFileTitle);
    EXPECT_EQ(l.Available[2].Name.size(), 150u);
    EXPECT_EQ(l.Available[3].Name, kUnknownTariffFileTitle);
}

TEST(StructureLists, OkRule) {
    struct Case {
        std::vector<std::string> old, chosen, after;
        bool changed;
    };
    // Order and letter case both count as a change: A, B against B, A is one, and so is "phone.a"
    // against "PHONE.A". In each case the list ends up equal to the chosen one.
    for (const Case& c : std::vector<Case>{
             {{"PHONE.A", "PHONE.B"}, {"PHONE.A", "PHONE.B"}, {"PHONE.A", "PHONE.B"}, false},
             {{"PHONE.A", "PHONE.B"}, {"PHONE.B", "PHONE.A"}, {"PHONE.B", "PHONE.A"}, true},
             {{"PHONE.A", "PHONE.B"}, {"PHONE.A"}, {"PHONE.A"}, true},
             {{"phone.a"}, {"PHONE.A"}, {"PHONE.A"}, true},
             {{}, {"PHONE.A"}, {"PHONE.A"}, true},
         }) {
        // Works on a copy because TakeChosenFiles writes its result into the list it is given.
        std::vector<std::string> files = c.old;
        EXPECT_EQ(TakeChosenFiles(files, c.chosen), c.changed);
        EXPECT_EQ(files, c.after);
    }
}

constexpr const char* kBadHeader = "Fehler beim Lesen der Tarifinformationen!";

// Adds two files to the fixture: a second compilation of the same tariff, which has the same title
// under another file name, and a text file that is no tariff at all. The selection therefore deals
// with three files, two of which can be told apart only by name.
class StructureDialogTest : public TariffDialogTest {
protected:
    void SetUp() override {
        TariffDialogTest::SetUp();
        namespace fs = std::filesystem;
        fs::copy_file(dirs.root / "program" / "Rates.lcr", dirs.root / "program" / "Rates.lc2");
        // The compiler reads the copy made just before, so the order matters. A failed ASSERT in
        // SetUp keeps the test body from running without its second structure.
        ASSERT_TRUE(engine->RateReader().CompileRateFile("Rates.lc2"));
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before a dialog reads the file.
        std::ofstream(data / "PHONE.BAD", std::ios::binary) << "kein Tarif";
    }
    // Runs the selection with `drive` acting on the shown dialog.
    bool select(std::vector<std::string>& files, const std::function<int(TSelectRFDlg&)>& drive) {
        // PHONE.BAD makes the selection report an unreadable header, so the message is announced
        // before the dialog opens.
        messages.expect(kBadHeader);
        ModalAnswers::push([&](QDialog& d) { return drive(dynamic_cast<TSelectRFDlg&>(d)); });
        return SelectTariffStructures(ctx, files);
    }
};

TEST_F(StructureDialogTest, OkWithoutChangeKeepsTheChosenFileOfTwoWithOneTitle) {
    std::vector<std::string> files{"PHONE.LC2"};
    EXPECT_FALSE(select(files, [&](TSelectRFDlg& d) {
        EXPECT_EQ(d.ChosenFiles(), std::vector<std::string>{"PHONE.LC2"});
        // The twin with the same title stays on the available side; matching by title would have
        // mixed up the two.
        EXPECT_EQ(d.AvailableTitles(), (std::vector<std::string>{"LCR Test", kUnknownTariffFileTitle}));
        EXPECT_TRUE(d.OKBtn->isEnabled());
        d.OKBtn->click();
        // The click has already set the dialog's result, and handing it on lets the caller see the
        // same outcome as with a real user.
        return d.result();
    }));
    EXPECT_EQ(files, std::vector<std::string>{"PHONE.LC2"});
}

TEST_F(StructureDialogTest, IncludeExcludeReorderAndKeys) {
    std::vector<std::string> files{"PHONE.LCR"}, chosen;
    EXPECT_TRUE(select(files, [&](TSelectRFDlg& d) {
        d.SrcList->setCurrentRow(0); // LCR_Test (PHONE.LC2)
        // Setting the row in code is not a mouse click, so the click handler that updates the
        // label and the buttons is called directly.
        d.ListClick(d.SrcList);
        EXPECT_EQ(d.InfoLabel->text(), "Aktualisiert: 12.14.2026");
        EXPECT_TRUE(d.PropertiesBtn->isEnabled());
        d.IncludeBtn->click();
        // An included structure goes to the end of the chosen list.
        EXPECT_EQ(d.ChosenFiles(), (std::vector<std::string>{"PHONE.LCR", "PHONE.LC2"}));
        EXPECT_EQ(d.SrcList->currentRow(), 0); // the unknown file moved up to the same place

        d.DstList->setCurrentRow(1);
        QTest::keyClick(d.DstList, Qt::Key_Control, Qt::ControlModifier); // Ctrl alone moves nothing
        EXPECT_EQ(d.ChosenFiles(), (std::vector<std::string>{"PHONE.LCR", "PHONE.LC2"}));
        QTest::keyClick(d.DstList, Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(d.ChosenFiles(), (std::vector<std::string>{"PHONE.LC2", "PHONE.LCR"}));
        EXPECT_EQ(d.DstList->currentRow(), 0);
        EXPECT_FALSE(d.UpBtn->isEnabled());
        // Alt with an arrow key moves the entry just as Ctrl does, here back down to row 1.
        QTest::keyClick(d.DstList, Qt::Key_Down, Qt::AltModifier);
        EXPECT_EQ(d.ChosenFiles(), (std::vector<std::string>{"PHONE.LCR", "PHONE.LC2"}));
        d.UpBtn->click();
        EXPECT_EQ(d.ChosenFiles(), (std::vector<std::string>{"PHONE.LC2", "PHONE.LCR"}));

        // Emptying the chosen list disables OK until a structure is included again.
        QTest::keyClick(d.DstList, Qt::Key_Space);
        // The list held two entries; the Space key above and this click together take both out.
        d.ExcludeBtn->click();
        EXPECT_TRUE(d.ChosenFiles().empty());
        EXPECT_FALSE(d.OKBtn->isEnabled());
        EXPECT_EQ(d.SrcList->count(), 3);
        // The file without a readable header is still last after the two structures have returned
        // to the list.
        EXPECT_EQ(texts(d.SrcList)[2], kUnknownTariffFileTitle);
        d.SrcList->setCurrentRow(1);
        QTest::keyClick(d.SrcList, Qt::Key_Return);
        EXPECT_TRUE(d.OKBtn->isEnabled());
        d.SrcList->setCurrentRow(0);
        d.IncludeBtnClick();
        EXPECT_EQ(d.ChosenFiles().size(), 2u);
        d.DstList->setCurrentRow(0);
        d.DownBtn->click();
        // The final order is read from the dialog just before OK, so the check after the call
        // compares the caller's list with what the window held and does not fix an order of its
        // own.
        chosen = d.ChosenFiles();
        d.OKBtn->click();
        return d.result();
    }));
    EXPECT_EQ(files, chosen);
}

TEST_F(StructureDialogTest, DropRules) {
    std::vector<std::string> files{"PHONE.LCR"};
    EXPECT_FALSE(select(files, [&](TSelectRFDlg& d) {
        // The target list comes first and the source second, here and in DropOn.
        EXPECT_TRUE(d.AcceptsDrop(d.DstList, d.SrcList));
        d.DstList->clearSelection();
        EXPECT_FALSE(d.AcceptsDrop(d.SrcList, d.DstList)); // nothing selected to exclude
        d.SrcList->setCurrentRow(0);
        // Row -1 means that the drop hit no entry; the structure is then added at the end.
        d.DropOn(d.DstList, d.SrcList, -1);
        EXPECT_EQ(d.ChosenFiles(), (std::vector<std::string>{"PHONE.LCR", "PHONE.LC2"}));
        d.DstList->setCurrentRow(0);
        d.DropOn(d.DstList, d.DstList, 1); // swap with the target, which becomes the selection
        EXPECT_EQ(d.ChosenFiles(), (std::vector<std::string>{"PHONE.LC2", "PHONE.LCR"}));
        EXPECT_EQ(d.DstList->currentRow(), 1);
        EXPECT_TRUE(d.AcceptsDrop(d.SrcList, d.DstList));
        // The swap left PHONE.LCR selected, so this is the entry that goes back to the available
        // list.
        d.DropOn(d.SrcList, d.DstList, 0);
        EXPECT_EQ(d.ChosenFiles(), std::vector<std::string>{"PHONE.LC2"});
        d.CancelBtn->click();
        return d.result();
    }));
    // The window had changed its own lists several times, but Cancel must not let this reach the
    // caller.
    EXPECT_EQ(files, std::vector<std::string>{"PHONE.LCR"});
}

TEST_F(StructureDialogTest, ReorderIsAChange) {
    ini.PhoneFiles = {"PHONE.LCR", "PHONE.LC2"};
    // The selection writes into the list it receives, so a copy keeps the stored list out of it.
    std::vector<std::string> files = ini.PhoneFiles;
    // The same two files in another order must count as a change, or the new order would be lost.
    EXPECT_TRUE(select(files, [&](TSelectRFDlg& d) {
        d.DstList->setCurrentRow(1);
        d.UpBtnClick();
        d.OKBtn->click();
        return d.result();
    }));
    EXPECT_EQ(files, (std::vector<std::string>{"PHONE.LC2", "PHONE.LCR"}));
}

// ---- the zone tree -----------------------------------------------------------------------

class ZoneTreeTest : public TariffDialogTest {
protected:
    // Structure and zone work in both directions: they name the entry to preselect and receive the
    // confirmed one.
    bool pick(std::string& structure, std::string& zone, bool structureOnly,
              const std::function<int(TPhoneProvidersTarifSelectDlg&)>& drive) {
        ModalAnswers::push([&](QDialog& d) { return drive(dynamic_cast<TPhoneProvidersTarifSelectDlg&>(d)); });
        return SelectPhoneProviderTariffs(ctx, structure, zone, structureOnly, true);
    }
    // Returns null when nothing is selected, so a test that reads the item's text relies on a
    // preselection.
    static QTreeWidgetItem* selected(TPhoneProvidersTarifSelectDlg& d) {
        const auto s = d.TarifTreeView->selectedItems();
        return s.isEmpty() ? nullptr : s.first();
    }
};

TEST_F(ZoneTreeTest, PreselectsStructureAndZone) {
    std::string structure = "PHONE.LCR", zone = "Nachttarif";
    EXPECT_TRUE(pick(structure, zone, false, [&](TPhoneProvidersTarifSelectDlg& d) {
        EXPECT_EQ(d.TarifTreeView->topLevelItemCount(), 1);
        EXPECT_EQ(d.TarifTreeView->topLevelItem(0)->text(0), "LCR Test");
        EXPECT_EQ(d.TarifTreeView->topLevelItem(0)->childCount(), 3);
        EXPECT_EQ(selected(d)->text(0), "Nachttarif");
        EXPECT_TRUE(d.OKBtn->isEnabled());
        EXPECT_TRUE(d.ChangePhoneProviderBtn->isEnabled());
        // The third zone is chosen in place of the preselected one; its name, "Pauschal", must
        // come back while the structure stays the same.
        d.TarifTreeView->setCurrentItem(d.TarifTreeView->topLevelItem(0)->child(2));
        d.OKBtn->click();
        return d.result();
    }));
    EXPECT_EQ(structure, "PHONE.LCR");
    EXPECT_EQ(zone, "Pauschal");
}

TEST_F(ZoneTreeTest, OkRuleTable) {
    // A structure node may be confirmed only when just a structure is asked for; a zone node may
    // be confirmed in both modes.
    for (bool structureOnly : {false, true}) {
        std::string structure = "PHONE.LCR", zone = "Tagtarif";
        EXPECT_FALSE(pick(structure, zone, structureOnly, [&](TPhoneProvidersTarifSelectDlg& d) {
            QTreeWidgetItem* root = d.TarifTreeView->topLevelItem(0);
            d.TarifTreeView->setCurrentItem(root);
            EXPECT_EQ(d.OKBtn->isEnabled(), structureOnly);
            std::string s, z;
            d.GetSelection(s, z);
            EXPECT_EQ(s, "PHONE.LCR");
            // For a structure node the selection has a file name but an empty zone name.
            EXPECT_EQ(z, "");
            d.TarifTreeView->setCurrentItem(root->child(1));
            EXPECT_TRUE(d.OKBtn->isEnabled());
            d.CancelBtn->click();
            return d.result();
        }));
        EXPECT_EQ(zone, "Tagtarif");
    }
}

TEST_F(ZoneTreeTest, UnknownFileSelectsNothingAndConfirmsEmptyNames) {
    std::string structure = "PHONE.XYZ", zone = "Tagtarif";
    EXPECT_TRUE(pick(structure, zone, false, [&](TPhoneProvidersTarifSelectDlg& d) {
        EXPECT_EQ(selected(d), nullptr);
        // With nothing selected OK is still enabled, and confirming overwrites both names with
        // empty text although the call returns true. A caller therefore has to cope with empty
        // names after a confirmed choice.
        EXPECT_TRUE(d.OKBtn->isEnabled());
        d.OKBtn->click();
        return d.result();
    }));
    EXPECT_EQ(structure, "");
    EXPECT_EQ(zone, "");
}

TEST_F(ZoneTreeTest, ChangeButtonNeedsRightSevenAndRebuildsTheTree) {
    bool granted = false;
    int selections = 0, saves = 0, reloads = 0;
    // The first click is refused and must open nothing; the second runs after the right has been
    // granted from within the callback.
    ctx.CheckUserRight = [&](int right) {
        EXPECT_EQ(right, 7);
        return granted;
    };
    ctx.SelectTariffStructures = [&] {
        ++selections;
        // Housekeeping must already be off while the structure selection is open.
        EXPECT_FALSE(housekeeping);
        return true;
    };
    ctx.SavePhoneFiles = [&] { ++saves; };
    ctx.ReloadTariffs = [&](bool showSuccess) {
        // The reload is requested without a success message.
        EXPECT_FALSE(showSuccess);
        ++reloads;
        return true;
    };
    std::string structure = "PHONE.LCR", zone = "Pauschal";
    EXPECT_TRUE(pick(structure, zone, false, [&](TPhoneProvidersTarifSelectDlg& d) {
        d.ChangePhoneProviderBtn->click();
        EXPECT_EQ(selections, 0);
        granted = true;
        d.ChangePhoneProviderBtn->click();
        EXPECT_EQ(selections, 1);
        // A confirmed selection leads to one save and one reload; the refused click before it
        // added to neither.
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(reloads, 1);
        EXPECT_EQ(selected(d)->text(0), "Pauschal"); // the rebuilt tree keeps the choice
        EXPECT_TRUE(d.OKBtn->isEnabled());
        EXPECT_TRUE(d.isEnabled());
        d.OKBtn->click();
        return d.result();
    }));
    // Only the granted click touched housekeeping, once off and once on again.
    EXPECT_EQ(housekeepingCalls, (std::vector<bool>{false, true}));
    EXPECT_EQ(zone, "Pauschal");
}

} // namespace
} // namespace kalmora::test
