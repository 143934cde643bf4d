// The connection defaults as the program's commands make and show them: the zone of an entry
// is kept and shown without the tariff menu's "&" however the entry was made, an entry stored
// with it reads as the same zone, and the editor offers no discount button (the wizard does).
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "ProgramInProcess.h"
#include "dialogs/TCallbyCallProviderDlg.h"
#include "engine/ConnDefFile.h"
#include "platform/ByteRecord.h"

namespace kalmora {
namespace {

using test::kDslDevice;
using test::kDslName;

namespace fs = std::filesystem;

class ConnectionDefaultsWindow : public test::ProgramInProcess {
protected:
    // The program folder also holds the shipped Internet-by-Call tariff, whose zone names carry
    // the menu's "&" ("freenet.de_&Super_CbC").
    ConnectionDefaultsWindow() {
        fs::copy_file(fs::path(KALMORA_SOURCE_RESOURCES) / "Rates.ibc", programDir / "Rates.ibc");
    }


    // The entry whose name starts with `name` as the file holds it: the zone field's bytes.
    std::string storedZone(const std::string& name) {
        TCalcFileIO& e = shell->Engine();
        TConnectionDefault entry{};
        for (std::int32_t i = 0; e.ReadConnectionDefault(i, entry); ++i)
            if (ConnDef(entry).Name().starts_with(name))
                return bytes::getZText(std::span<const std::uint8_t>(entry), conndef::Zone, conndef::ZoneWidth);
        ADD_FAILURE() << "no entry " << name;
        return {};
    }
    // Makes the zone of the loaded structures named `zone` (without "&") the current one
    // through its item of the zone menu.
    void chooseZone(const std::string& zone) {
        std::int32_t s = -1, z = -1;
        shell->Engine().FindTarifZone("", zone, s, z);
        ASSERT_GE(s, 0) << zone;
        QAction* item = action(("TariffZone" + std::to_string(s) + "_" + std::to_string(z)).c_str());
        ASSERT_NE(item, nullptr) << zone;
        item->trigger();
        ASSERT_EQ(shell->Engine().CurrentZoneNameStripped, zone);
        ASSERT_NE(shell->Engine().CurrentZoneName, zone) << "the menu's name carries its \"&\"";
    }

public:
    // ---- the ways an entry gets its zone ---------------------------------------------------

    // "Günstigster Provider...": the by-call zone set up as a new connection.
    std::string byCallEntry() {
        answer("CallbyCallProviderDlg", [](QDialog& d) {
            auto& dlg = dynamic_cast<TCallbyCallProviderDlg&>(d);
            dlg.ShowTimerTimer();
            for (int i = 0; i < dlg.CheapList->topLevelItemCount(); ++i)
                if (dlg.CheapList->topLevelItem(i)->text(1).startsWith("freenet.de Super CbC"))
                    dlg.CheapList->setCurrentItem(dlg.CheapList->topLevelItem(i));
            answer("TDialUpDeviceSelectDlg", [](QDialog& devices) {
                auto* list = child<QListWidget>(devices, "DevicesLB");
                if (list->currentRow() < 0) list->setCurrentRow(0);
                child<QPushButton>(devices, "OKBtn")->click();
            });
            answer("TRASInternalDiallDlg", [](QDialog& dial) { dial.reject(); });
            child<QPushButton>(d, "ConnectBtn")->click();
        });
        action("CheapestProviderBtn")->trigger();
        return "01019019231760 - "; // the dial-up entry's name follows
    }
    // A new dial-up connection whose wizard keeps the current zone ("manuell").
    std::string wizardEntry() {
        restartWith([](TIniEntries& ini) { ini.ShowConnDiscDlg = false; });
        chooseZone("Fern");
        answerWizard();
        activate(1, kDslName, "pppoe", kDslDevice);
        EXPECT_TRUE(passUntil([this] { return metering(); }));
        messages.expect("Es wurde eine neue Voreinstellung für die Verbindung");
        deactivate(1);
        EXPECT_TRUE(passUntil([this] { return !metering() && messages.done(); }));
        return kDslName;
    }
    // An entry an earlier version stored with the menu's "&".
    std::string olderEntry() {
        TConnectionDefault entry{};
        shell->Classifier().Checker().FillDefaults(entry, 0);
        ConnDef(entry).SetName("Büro");
        bytes::setZText(std::span<std::uint8_t>(entry), conndef::Zone, conndef::ZoneWidth, "&Fern");
        EXPECT_GE(shell->Engine().AddConnectionDefault(entry), 0);
        return "Büro";
    }
};

TEST_F(ConnectionDefaultsWindow, TheZoneIsKeptShownAndReadWithoutTheMenusAmpersand) {
    struct Row {
        const char* way;
        std::string (ConnectionDefaultsWindow::*make)();
        const char* zone;
        bool storedWithout; // the program itself wrote the entry
    };
    const Row rows[] = {
        {"Günstigster Provider", &ConnectionDefaultsWindow::byCallEntry, "freenet.de Super CbC", true},
        {"Neue Verbindung", &ConnectionDefaultsWindow::wizardEntry, "Fern", true},
        {"an earlier version's entry", &ConnectionDefaultsWindow::olderEntry, "Fern", false},
    };
    start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.way);
        const std::string name = (this->*row.make)();
        EXPECT_TRUE(ModalAnswers::clear()) << "a window did not open";
        EXPECT_TRUE(messages.done());
        if (row.storedWithout) {
            EXPECT_EQ(storedZone(name), row.zone);
        }

        // The list shows the zone without "&"; "Ändern" chooses it and stores it so.
        QString shown, chosen;
        answer("TConnectionDefaultsDlg", [&](QDialog& list) {
            auto* view = child<QTreeWidget>(list, "CDefaults");
            const auto items = view->findItems(QString::fromStdString(name), Qt::MatchStartsWith, 0);
            ASSERT_EQ(items.size(), 1);
            shown = items.front()->text(1);
            view->setCurrentItem(items.front());
            answer("TConnectionDefaultsEditDlg", [&](QDialog& editor) {
                chosen = child<QComboBox>(editor, "PhoneCB")->currentText();
                child<QPushButton>(editor, "SaveBtn")->click();
            });
            child<QAbstractButton>(list, "EditCBtn")->click();
            child<QPushButton>(list, "CloseBtn")->click();
        });
        action("VoreinstellungenfrVerbindungen1")->trigger();
        EXPECT_TRUE(ModalAnswers::clear()) << "a window did not open";
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(row.zone) + "/")) << shown.toStdString();
        EXPECT_EQ(chosen.toStdString(), row.zone);
        EXPECT_EQ(storedZone(name), row.zone);
    }
}

// The editor's discount button is hidden; the wizard's is offered.
TEST_F(ConnectionDefaultsWindow, OnlyTheWizardOffersTheDiscountButton) {
    struct Row {
        const char* window;
        bool offered;
        // Opens the window and hands it to `look` while it is open.
        std::function<void(std::function<void(QDialog&)> look)> open;
    };
    const Row rows[] = {
        {"TConnectionDefaultsEditDlg", false,
         [this](std::function<void(QDialog&)> look) {
             answer("TConnectionDefaultsDlg", [look](QDialog& list) {
                 answer("TConnectionDefaultsEditDlg", [look](QDialog& editor) {
                     look(editor);
                     editor.reject();
                 });
                 child<QAbstractButton>(list, "NewCBtn")->click();
                 child<QPushButton>(list, "CloseBtn")->click();
             });
             action("VoreinstellungenfrVerbindungen1")->trigger();
         }},
        {"TNewConnectionFoundDlg", true,
         [this](std::function<void(QDialog&)> look) {
             answerWizard([look](QDialog& wizard) {
                 child<QRadioButton>(wizard, "RB2")->setChecked(true);
                 child<QPushButton>(wizard, "NextBtn")->click(); // the tariff page
                 look(wizard);
             });
             activate(1, kDslName, "pppoe", kDslDevice);
             EXPECT_TRUE(passUntil([this] { return metering(); }));
             messages.expect("Es wurde eine neue Voreinstellung für die Verbindung");
             deactivate(1);
             EXPECT_TRUE(passUntil([this] { return !metering() && messages.done(); }));
         }},
    };
    restartWith([](TIniEntries& ini) { ini.ShowConnDiscDlg = false; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.window);
        bool seen = false, shown = false;
        row.open([&](QDialog& d) {
            seen = true;
            auto* button = child<QPushButton>(d, "RSCfgBtn");
            shown = button && button->isVisibleTo(&d);
        });
        EXPECT_TRUE(seen);
        EXPECT_EQ(shown, row.offered);
        EXPECT_TRUE(ModalAnswers::clear()) << "a window did not open";
        EXPECT_TRUE(messages.done());
    }
}

} // namespace
} // namespace kalmora
