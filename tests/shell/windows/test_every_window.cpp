// What every window the program opens shares, whoever made it: F1 after a click on one of its
// controls opens a help topic, and a dialog is as wide as its caption needs. The windows are
// opened through the main window's commands, as a user opens them.

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTextEdit>

#include <optional>

#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/UserDialogs.h"
#include "monitoring/FakeDialUp.h"
#include "monitoring/TRAS.h"
#include "settings/HelpTopics.h"
#include "shell/road/RoadFixture.h"

namespace kalmora {
namespace {

// A control that a click may land on without acting: a field, a list, a choice among options.
QWidget* quietControl(QWidget& window) {
    const auto usable = [&window](QWidget* w) {
        return w->isVisibleTo(&window) && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
    };
    for (QLineEdit* e : window.findChildren<QLineEdit*>())
        if (usable(e) && !qobject_cast<QAbstractSpinBox*>(e->parentWidget())) return e;
    for (QAbstractSpinBox* s : window.findChildren<QAbstractSpinBox*>())
        if (usable(s)) return s;
    for (QAbstractItemView* v : window.findChildren<QAbstractItemView*>())
        if (usable(v)) return v->viewport();
    for (QPlainTextEdit* t : window.findChildren<QPlainTextEdit*>())
        if (usable(t)) return t->viewport();
    for (QTextEdit* t : window.findChildren<QTextEdit*>())
        if (usable(t)) return t->viewport();
    for (QRadioButton* r : window.findChildren<QRadioButton*>())
        if (usable(r)) return r;
    for (QAbstractSlider* r : window.findChildren<QAbstractSlider*>())
        if (usable(r) && !qobject_cast<QScrollBar*>(r)) return r;
    for (QComboBox* c : window.findChildren<QComboBox*>())
        if (usable(c)) return c;
    return nullptr;
}

struct Seen {
    std::string title;      // the window's caption
    std::string clicked;    // the control clicked
    std::string topic;      // what F1 opened (the help page's anchor), empty: nothing
    int width = 0, need = 0; // the window's width and what its caption needs
};

class EveryWindowTest : public ConnectionRoadTest {
protected:
    // Dial-up entries, the shipped help and the bill templates, as an installed program has them.
    EveryWindowTest() : book(&service, &messages, &ui) {
        test::FakeDialUp::Entry e;
        e.name = "Arcor";
        e.params.UserName = "kunde";
        e.params.PasswordSaved = true;
        service.entries.push_back(e);
        ras = &book;
        fs::create_directories(programDir / "help");
        fs::copy_file(fs::path(KALMORA_SOURCE_RESOURCES) / "help" / "index.html", programDir / "help" / "index.html");
        for (const char* page : {"blank.htm", "kateg.htm", "monatsab.htm", "ueberblick.htm", "zusammen.htm"})
            fs::copy_file(fs::path(KALMORA_SOURCE_RESOURCES) / page, programDir / page);
    }
    ~EveryWindowTest() override {
        shell.reset(); // before the dial-up entries go
        ModalAnswers::clear();
    }

    test::FakeDialUp service;
    test::FakeDialUpUi ui;
    TRAS book;

    ActionRegistry& actions() { return shell->Main().Actions(); }

    // Clicks a quiet control of `window` (it takes the keyboard), presses F1 and notes the topic.
    Seen pressHelp(QWidget& window) {
        Seen seen;
        seen.title = window.windowTitle().toStdString();
        seen.width = window.width();
        seen.need = CaptionWidthNeed(window.windowTitle());
        if (QWidget* control = quietControl(window)) {
            QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
            if (auto* box = qobject_cast<QComboBox*>(control)) box->hidePopup();
            seen.clicked = control->objectName().toStdString();
            if (seen.clicked.empty() && control->parentWidget())
                seen.clicked = control->parentWidget()->objectName().toStdString();
        }
        const std::size_t before = launcher.opened.size();
        QWidget* focus = window.focusWidget() ? window.focusWidget() : &window;
        QTest::keyClick(focus, Qt::Key_F1);
        if (launcher.opened.size() > before) {
            const std::string& url = launcher.opened.back();
            const auto anchor = url.find("#hc");
            seen.topic = anchor == std::string::npos ? url : url.substr(anchor + 1);
        }
        return seen;
    }

    // Opens the window of `command` and presses F1 in it; nothing when the command opened none.
    std::optional<Seen> openAndPressHelp(const char* command) {
        std::optional<Seen> seen;
        ModalAnswers::push([&](QDialog& d) {
            if (!qobject_cast<QFileDialog*>(&d)) seen = pressHelp(d);
            return int(QDialog::Rejected);
        });
        // A window that a first one opens in turn only closes.
        for (int i = 0; i < 3; ++i) ModalAnswers::push([](QDialog&) { return int(QDialog::Rejected); });
        const QWidgetList before = QApplication::topLevelWidgets();
        actions().trigger(command);
        ModalAnswers::clear();
        if (seen) return seen;
        // A window of its own (not modal): the one that came.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &shell->Main() && !before.contains(w) &&
                (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog)) {
                seen = pressHelp(*w);
                w->close();
                break;
            }
        return seen;
    }
};

// F1 after a click on a control shows the window's topic in every window a command of the main
// window opens (the commands that start other programs or add-ons, or open the browser, open none
// of the program's own): the clicked control's, its nearest parent's or the window's own. A window
// whose controls and form carry no help context opens none. Every dialog is as wide as its caption
// needs.
TEST_F(EveryWindowTest, F1AfterAClickShowsTheTopicAndTheCaptionFitsInEveryWindow) {
    start();
    const struct Row {
        const char* command;
        std::uint32_t topic; // 0: none
    } rows[] = {
        {"Datenbestandneuaufbauen1", help::kRebuildScope},
        {"NeuberechnungderVerbindungsinformationen1", help::kRecalculationMonth},
        {"Monatsabrechnungzeigen1", 0},
        {"Drucken1", help::kPrintAll},
        {"Datenexportieren1", help::kExportFormat},
        {"Kommandozeilenparameter1", 0},
        {"VerbindungseintragHinzufgen1", 0},
        {"VoreinstellungenfrVerbindungen1", help::kConnectionDefaults},
        {"Tarifstrukturwhlen1", 0},
        {"Statistik", help::kStatUser},
        {"ShortInfoTarifzone1", 0},
        {"SpaltenderVerbindungsliste1", 0},
        {"mnuLVCfg", 0},
        {"Tarifzoneninformation1", 0},
        {"GrafischeAnzeige1", 0},
        {"Tarifvergleich1", help::kCompareDate},
        {"ProgrammKonfiguration1", help::kCfgPages},
        {"Abrechnungsperioden1", 0},
        {"Sondertarife1", help::kSpecialTariffs},
        {"BudgetCfg", 0},
        {"Kategorienverwalten1", 0},
        {"Gebhrendateizuweisen1", help::kTariffStructures},
        {"Providerzuweisen1", 0},
        {"Netzdienste1", help::kMailCheck},
        {"BeiVerbindung1", help::kDialUpDetection},
        {"AutoDisconnectCfg1", help::kAutoDisconnectUnitEnd},
        {"LeastCostRouting1", help::kLeastCostRouting},
        {"VerbindungsaufbaudurchKalmora1", help::kDialUpConnect},
        {"CfgICS", help::kVermittla},
        {"CheapestProviderBtn", 0},
        {"Benutzerverwaltung1", 0},
        {"Kalender1", 0},
        {"Liste1", 0},
        {"mnuItemEditPrograms", 0},
        {"Einrichtungshilfeanzeigen1", 0},
        {"Info1", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        const std::optional<Seen> seen = openAndPressHelp(row.command);
        ASSERT_TRUE(seen) << row.command << " opened no window";
        const std::string expected = row.topic ? "hc" + std::to_string(row.topic) : std::string();
        EXPECT_EQ(seen->topic, expected) << "\"" << seen->title << "\", clicked " << seen->clicked;
        EXPECT_GE(seen->width, seen->need) << "\"" << seen->title << "\"";
    }

    // The new-user window (the test's shell answers its own question for it).
    std::optional<Seen> newUser;
    ModalAnswers::push([&](QDialog& d) {
        newUser = pressHelp(d);
        return int(QDialog::Rejected);
    });
    std::string name, password;
    EXPECT_FALSE(AskNewUser(&shell->Main(), &messages, name, password, false, {}, false));
    ASSERT_TRUE(newUser);
    EXPECT_EQ(newUser->title, "Neuen Nutzer aufnehmen");
    EXPECT_GE(newUser->width, newUser->need);
}

} // namespace
} // namespace kalmora
