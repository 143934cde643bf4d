// The connection-defaults dialogs offscreen, over the real file layer.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "engine/test_fileio_fixture.h"
#include "monitoring/ui/TConnectionDefaultsDlg.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

class DefaultsDlgTest : public FileIOTest {
protected:
    void SetUp() override {
        FileIOTest::SetUp();
        qtApp();
        s.CurrentUser = "anna";
        s.CurrentTariffFile = "PHONE.T02";
        s.Zones = [](const std::string&) { return std::vector<std::string>{"City", "Fern"}; };
        s.TariffTitle = [](const std::string&) { return std::string("Telekom"); };
        s.UserProviders = [](const std::string&) {
            return std::vector<std::pair<std::int32_t, std::string>>{{2, "Müller-Net"}, {5, "Weg-Net"}};
        };
        s.ProviderName = [](std::int32_t i) { return i == 5 ? std::string("Weg-Net") : std::string("n/a"); };
        s.Categories = {{1, "Privat"}, {2, "Beruf"}};
    }
    template <class W>
    static W* child(QWidget& dlg, const char* name) {
        auto* w = dlg.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    ConnectionDefaultsServices s;
};

TEST_F(DefaultsDlgTest, EditorStoresWhatIsSetAndKeepsTheQuoteRule) {
    const std::string prog = (data / "tool").string();
    writeAll("tool", "#!/bin/sh\n");
    std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
    writeAll("plain.txt", "x");
    std::vector<std::string> choices = {(data / "plain.txt").string(), prog};
    s.ChooseProgram = [&] {
        std::string c = choices.front();
        choices.erase(choices.begin());
        return c;
    };
    s.AskParameters = [](const std::string&, const std::string& current) {
        EXPECT_EQ(current, "");
        return std::optional<std::string>("-a \"b\"");
    };
    ConnectionDefaultsEditorValues start;
    start.User = "anna";
    start.TariffFile = "PHONE.T02";
    TConnectionDefaultsEditDlg dlg(s, start, false);
    EXPECT_EQ(dlg.windowTitle(), "Neuer Verbindungseintrag");
    auto* save = child<QPushButton>(dlg, "SaveBtn");
    EXPECT_FALSE(save->isEnabled()); // no name yet
    child<QComboBox>(dlg, "ConnectionName")->setCurrentText("Arcor");
    EXPECT_TRUE(save->isEnabled());
    child<QComboBox>(dlg, "PhoneCB")->setCurrentIndex(1);
    child<QCheckBox>(dlg, "ProviderChkBox")->setChecked(true);
    child<QComboBox>(dlg, "ProvidersCB")->setCurrentIndex(1);
    child<QCheckBox>(dlg, "CTChkBox")->setChecked(true);
    auto* ct = child<QSpinBox>(dlg, "CTEdit");
    ct->setValue(120);
    EXPECT_EQ(ct->value(), 90);
    child<QComboBox>(dlg, "CatCB")->setCurrentIndex(2);
    EXPECT_FALSE(child<QCheckBox>(dlg, "CWChkBox")->isVisibleTo(&dlg));

    auto* programs = dlg.Programs(0);
    programs->AddProgram(); // not executable: refused
    EXPECT_EQ(programs->View()->count(), 0);
    programs->AddProgram();
    ASSERT_EQ(programs->View()->count(), 1);
    EXPECT_EQ(programs->View()->item(0)->text(), "tool");
    programs->View()->setCurrentRow(0);
    programs->SetParameters();
    programs->SetShowState(2);
    programs->ToggleCloseAtEnd();
    dlg.Programs(1)->ToggleCloseAtEnd(); // nothing selected, and no toggle after disconnecting
    save->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    const auto v = dlg.Values();
    EXPECT_EQ(v.Name, "Arcor");
    EXPECT_EQ(v.Zone, "Fern");
    EXPECT_TRUE(v.ProviderTicked);
    EXPECT_EQ(v.ProviderIndex, 5);
    EXPECT_EQ(v.ProviderName, "Weg-Net");
    EXPECT_TRUE(v.OwnLeadTime);
    EXPECT_EQ(v.LeadTime, 90);
    EXPECT_EQ(v.Category, 2);
    ASSERT_EQ(v.Apps.size(), 1u);
    EXPECT_EQ(v.Apps[0].Params, "\"-a b\"");
    EXPECT_EQ(v.Apps[0].ShowCmd, 2);
    EXPECT_TRUE(v.Apps[0].CloseApp);
    EXPECT_EQ(v.Apps[0].Phase, 1);
    EXPECT_EQ(StoredParameters("\"\""), "");
}

TEST_F(DefaultsDlgTest, ListNewRefusedRenameDeleteAndNeverRecord) {
    TConnectionDefaultsList list(*io, &messages, "anna");
    TConnectionDefaultsDlg dlg(list, s);
    dlg.show();
    auto* view = child<QTreeWidget>(dlg, "CDefaults");
    EXPECT_EQ(view->topLevelItemCount(), 0);
    EXPECT_FALSE(child<QPushButton>(dlg, "EditCBtn")->isEnabled());

    std::vector<ConnectionDefaultsEditorValues> answers;
    dlg.RunEditor = [&](const ConnectionDefaultsEditorValues& start, bool) {
        auto v = start;
        v.Name = answers.front().Name;
        v.Zone = "City";
        v.ProviderTicked = answers.front().ProviderTicked;
        v.ProviderIndex = answers.front().ProviderIndex;
        answers.erase(answers.begin());
        return std::optional<ConnectionDefaultsEditorValues>(v);
    };
    for (const char* n : {"0191011 - T-Online", "Manuelle Aufzeichnung", "Arcor"}) {
        answers.push_back({});
        answers.back().Name = n;
        child<QPushButton>(dlg, "NewCBtn")->click();
    }
    answers.push_back({});
    answers.back().Name = "0191011";
    messages.expect("Eine Verbindung mit diesem Namen existiert bereits!");
    child<QPushButton>(dlg, "NewCBtn")->click();
    ASSERT_EQ(view->topLevelItemCount(), 3);
    EXPECT_EQ(view->topLevelItem(0)->text(1), "City/Telekom");
    EXPECT_EQ(view->topLevelItem(0)->text(2), "nein");

    // Never record is refused for the manual recording (its button is off too).
    view->setCurrentItem(view->topLevelItem(1));
    EXPECT_FALSE(child<QPushButton>(dlg, "NoCalcBtn")->isEnabled());
    messages.expect("Manuelle Aufzeichnungen werden immer erfasst!");
    dlg.NoCalc();
    view->setCurrentItem(view->topLevelItem(2));
    child<QPushButton>(dlg, "NoCalcBtn")->click();
    child<QPushButton>(dlg, "UserCBtn")->click();
    EXPECT_EQ(view->topLevelItem(2)->text(3), "keine Aufzeichnung, Ignorieren");

    // Rename with a provider.
    answers.push_back({});
    answers.back().Name = "Arcor DSL";
    answers.back().ProviderTicked = true;
    answers.back().ProviderIndex = 5;
    child<QPushButton>(dlg, "EditCBtn")->click();
    EXPECT_EQ(view->topLevelItem(2)->text(0), "Arcor DSL");
    EXPECT_EQ(view->topLevelItem(2)->text(2), "Weg-Net");
    EXPECT_EQ(view->topLevelItem(2)->text(3), "keine Aufzeichnung, Provider");

    // Delete the first: the rows that follow move up, indexes with them.
    view->setCurrentItem(view->topLevelItem(0));
    child<QPushButton>(dlg, "DelCBtn")->click();
    ASSERT_EQ(view->topLevelItemCount(), 2);
    EXPECT_EQ(view->topLevelItem(0)->text(0), "Manuelle Aufzeichnung");
    EXPECT_EQ(list.Rows[1].Index, 1);
    EXPECT_EQ(io->ConnectionDefaultCount(), 2);
}

} // namespace
} // namespace kalmora::test
