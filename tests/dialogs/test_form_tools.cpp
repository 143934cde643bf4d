// Form font, transparency, control help contexts and the data-folder choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QTemporaryDir>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/DataFolderDialog.h"
#include "components/Panels.h"
#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

#include <QTest>
#include <QWhatsThis>

#include <memory>

using namespace kalmora;

namespace {

// Exercises the helpers that change Qt windows from outside: fonts, opacity, help contexts, F1
// help, caption width, the search for open windows and the data-folder choice. The font tests
// build a Form, run a helper over its dialog and compare the child widgets afterwards. The help
// tests hand a RecordingHelp to the helper and send key or help events, then compare the list of
// requests it collected. The data-folder test queues its answer before the blocking call, because
// the dialog runs its own event loop until it is closed.
struct AppFirst {
    AppFirst() { test::qtApp(); }
};

// The base is constructed before the members, so the application object exists by the time dlg and
// its children are created; Qt aborts when a QWidget is made without one. The layouts hand the
// child widgets to dlg, which deletes them, so the raw pointers hold only as long as the Form
// does.
struct Form : AppFirst {
    QDialog dlg;
    QLabel* big;
    QPushButton* button;
    QComboBox* combo;
    QTreeWidget* wideList;
    QStackedWidget* notebook;
    QLabel* onPage;
    Form() {
        auto* lay = new QVBoxLayout(&dlg);
        big = new QLabel(QStringLiteral("12,00 €"));
        // The label gets a size and a weight of its own, so a test can tell replacing the family
        // from replacing the whole font.
        QFont f(QStringLiteral("DejaVu Serif"), 18);
        f.setBold(true);
        big->setFont(f);
        button = new QPushButton(QStringLiteral("Schließen"));
        combo = new QComboBox;
        combo->setEditable(true);
        combo->addItem(QStringLiteral("Eintrag"));
        // The selection is a probe: it has to survive ApplyFormFont with false and be gone after
        // ApplyFormFont with true.
        combo->lineEdit()->selectAll();
        wideList = new QTreeWidget;
        // When the fonts are switched back, this list is expected to get WideListFontFamily, while
        // the button and the label get the standard family.
        wideList->setProperty("tag", 3458);
        notebook = new QStackedWidget;
        // onPage lies two levels deeper than the other controls (notebook, page, label), so it
        // shows whether the font switch goes down the whole widget tree or stops at the dialog's
        // direct children.
        auto* page = new QWidget;
        auto* pageLay = new QVBoxLayout(page);
        onPage = new QLabel(QStringLiteral("Seite"));
        pageLay->addWidget(onPage);
        notebook->addWidget(page);
        for (QWidget* w : {static_cast<QWidget*>(big), static_cast<QWidget*>(button), static_cast<QWidget*>(combo),
                           static_cast<QWidget*>(wideList), static_cast<QWidget*>(notebook)})
            lay->addWidget(w);
    }
};

} // namespace

TEST(FormFont, ClearSettingLeavesEveryFontAsDesigned) {
    Form form;
    const QFont before = form.big->font();
    const QString buttonFamily = form.button->font().family();
    ApplyFormFont(&form.dlg, false);
    EXPECT_EQ(form.big->font(), before);
    EXPECT_EQ(form.button->font().family(), buttonFamily);
    EXPECT_TRUE(form.combo->lineEdit()->hasSelectedText());
}

TEST(FormFont, SetSettingSwitchesFamilyButKeepsSizeAndWeight) {
    Form form;
    // Ends the test where the font is missing, so that such a machine reports one clear cause.
    ASSERT_TRUE(IsFormFontInstalled()) << "fonts-dejavu-core provides the form font";
    ApplyFormFont(&form.dlg, true);
    for (QWidget* w : {static_cast<QWidget*>(form.big), static_cast<QWidget*>(form.button),
                       static_cast<QWidget*>(form.combo), static_cast<QWidget*>(form.wideList),
                       static_cast<QWidget*>(form.onPage)})
        EXPECT_EQ(w->font().family(), FormFontFamily()) << w->metaObject()->className();
    EXPECT_EQ(form.big->font().pointSize(), 18);
    EXPECT_TRUE(form.big->font().bold());
    EXPECT_FALSE(form.combo->lineEdit()->hasSelectedText());
}

TEST(FormFont, SwitchingBackUsesStandardFontAndWideListFont) {
    Form form;
    // Switching back does not bring back the designed font: big starts out as DejaVu Serif, and
    // after both calls it is expected to have the standard family.
    SwitchComponentFonts(&form.dlg, true);
    SwitchComponentFonts(&form.dlg, false);
    EXPECT_EQ(form.button->font().family(), StandardFontFamily());
    EXPECT_EQ(form.big->font().family(), StandardFontFamily());
    EXPECT_EQ(form.wideList->font().family(), WideListFontFamily());

    QMenu menu;
    SetPopupMenuFont(&menu, true);
    EXPECT_EQ(menu.font().family(), FormFontFamily());
}

TEST(FormTools, AlphaBlendSetsAndClearsOpacity) {
    test::qtApp();
    QWidget w;
    ASSERT_TRUE(IsWin2000OrLater());
    // The scale runs from 0 to 255 and larger values are limited to it: 300 gives 1.0, just as 255
    // does.
    SetFormAlphaBlend(&w, 255);
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 1.0);
    SetFormAlphaBlend(&w, 0);
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 0.0);
    SetFormAlphaBlend(&w, 300);
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 1.0);
    SetFormAlphaBlend(&w, 51);
    // 51 / 255 = 0.2. Qt keeps the opacity as a byte, so the value may come back as 50 / 255 =
    // 0.196; hence the tolerance.
    EXPECT_NEAR(w.windowOpacity(), 0.2, 0.01);
    ClearFormAlphaBlend(&w);
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 1.0);
}

// The cases fix the order of the sources. The HelpContext field of the program's buttons beats the
// property (620030 over 1), the helpContext property beats the tag (250020 over 7), and a tool
// button with neither falls back to its tag. A control without any of them and a null pointer both
// give 0, which stands for no context.
TEST(FormTools, ControlHelpContext) {
    test::qtApp();
    QPushButton withContext;
    withContext.setProperty("helpContext", 4100u);
    QToolButton plainTool;
    plainTool.setProperty("tag", 7);
    QToolButton ownTool;
    ownTool.setProperty("tag", 7);
    ownTool.setProperty("helpContext", 250020u);
    QLabel nothing;
    // The program's own buttons: their field, before any property.
    TMySpeedButton speed;
    speed.HelpContext = 620030;
    speed.setProperty("helpContext", 1u);
    TMyToolButton tool;
    tool.HelpContext = 460010;
    TMyToolButton toolWithout;
    toolWithout.setProperty("tag", 9);
    EXPECT_EQ(GetControlHelpContext(&speed), 620030u);
    EXPECT_EQ(GetControlHelpContext(&tool), 460010u);
    EXPECT_EQ(GetControlHelpContext(&toolWithout), 9u);
    EXPECT_EQ(GetControlHelpContext(&withContext), 4100u);
    EXPECT_EQ(GetControlHelpContext(&plainTool), 7u);
    EXPECT_EQ(GetControlHelpContext(&ownTool), 250020u);
    EXPECT_EQ(GetControlHelpContext(&nothing), 0u);
    EXPECT_EQ(GetControlHelpContext(nullptr), 0u);
}

// IsFormOpen of the helpers, answered by the program's windows: a window of the class or of a
// class derived from it, shown or not; a widget inside a window is no form.
TEST(FormTools, FormHelpShowsTheFocusedControlsOrTheSpeedButtonsContext) {
    test::qtApp();
    test::RecordingHelp help;
    QDialog form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new QLineEdit(&form);
    auto* own = new QLineEdit(&form);
    own->setProperty("helpContext", 5);
    auto* speed = new QToolButton(&form);
    speed->setProperty("helpContext", 77);
    auto* bare = new QToolButton(&form);
    for (QWidget* w : std::initializer_list<QWidget*>{edit, own, speed, bare}) layout->addWidget(w);
    InstallFormHelp(&form, &help, 63);
    form.show();
    // setFocus gives real keyboard focus only inside the active window, so the form is activated
    // by hand before the F1 presses.
    QApplication::setActiveWindow(&form);

    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F1); // no context of its own: the form's
    own->setFocus();
    QTest::keyClick(own, Qt::Key_F1);
    // Help asked for over the speed button: a topic, or a pop-up with the caption's help button.
    QHelpEvent what(QEvent::WhatsThis, QPoint(1, 1), speed->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(speed, &what);
    // Changing a window flag hides a shown window. The events still arrive, because sendEvent
    // hands them straight to the button without going through the window system.
    form.setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    QApplication::sendEvent(speed, &what);
    QApplication::sendEvent(bare, &what); // no context: nothing
    using Asked = std::vector<std::pair<int, std::uint32_t>>;
    // Four entries for five requests: 63 from the form for edit, 5 from own, 77 from the speed
    // button, then 77 again with 8 instead of 1 once the caption has a help button. The request
    // over bare leaves no entry.
    EXPECT_EQ(help.asked, (Asked{{1, 63}, {1, 5}, {1, 77}, {8, 77}}));

    // Without a help service nothing is installed.
    QDialog other;
    InstallFormHelp(&other, nullptr, 1);
    EXPECT_TRUE(other.children().isEmpty());
}

// While the service lives, every window shown gets F1 help without asking: the focused control's
// context (a list that takes no typing too), else the form's own; a form that installed its own
// help keeps it; a dialog narrower than its caption needs is widened. Windows shown after the
// service went get nothing.
TEST(FormTools, EveryWindowGivesEveryShownWindowHelpAndRoomForItsCaption) {
    test::qtApp();
    test::RecordingHelp help;
    using Asked = std::vector<std::pair<int, std::uint32_t>>;
    // Held by pointer so that the test can end the service halfway through, while the application
    // and its windows go on.
    auto every = std::make_unique<EveryWindow>(&help);

    QDialog form;
    form.setWindowTitle("Bei Erkennung einer DFÜ-Netzwerk/CAPI Verbindung");
    form.setProperty("helpContext", 9);
    auto* layout = new QVBoxLayout(&form);
    auto* list = new QComboBox(&form);
    list->addItems({"eins", "zwei"});
    list->setProperty("helpContext", 5);
    NoTyping(list, true);
    auto* edit = new QLineEdit(&form);
    layout->addWidget(list);
    layout->addWidget(edit);
    // Far too narrow for the long caption, so the width checked after show must come from the
    // widening. The last dialog starts with the same 120 and has to keep it.
    form.resize(120, 80);
    form.show();
    EXPECT_GE(form.width(), CaptionWidthNeed(form.windowTitle()));
    // Guards the check above: a need that came out the same for every title could pass it without
    // looking at the caption.
    EXPECT_GT(CaptionWidthNeed(form.windowTitle()), CaptionWidthNeed("Kurz"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F1);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F1);
    EXPECT_EQ(help.asked, (Asked{{1, 5}, {1, 9}}));

    QDialog own;
    // A second recorder keeps the two services apart: F1 in this dialog must reach ownHelp and
    // leave help at its two entries. InstallFormHelp is called before show, because showing the
    // window is what brings in the general help.
    test::RecordingHelp ownHelp;
    auto* ownEdit = new QLineEdit(&own);
    InstallFormHelp(&own, &ownHelp, 63);
    own.show();
    ownEdit->setFocus();
    QTest::keyClick(ownEdit, Qt::Key_F1);
    EXPECT_EQ(ownHelp.asked, (Asked{{1, 63}}));
    EXPECT_EQ(help.asked.size(), 2u);

    every.reset();
    QDialog later;
    later.setWindowTitle(form.windowTitle());
    later.setProperty("helpContext", 9);
    auto* laterEdit = new QLineEdit(&later);
    later.resize(120, 80);
    later.show();
    // The control has the focus and the form a context, so a service still listening would add a
    // third entry to help.
    laterEdit->setFocus();
    QTest::keyClick(laterEdit, Qt::Key_F1);
    EXPECT_EQ(help.asked.size(), 2u);
    EXPECT_EQ(later.width(), 120);
}

TEST(FormTools, IsFormOpenFindsWindowsOfAClassAndItsSubclasses) {
    test::qtApp();
    TIniEntries ini;
    THelpToolsClass tools(ini, CoreServices{});
    EXPECT_FALSE(tools.IsFormOpen("QDialog")); // not filled: nothing is open
    // IsFormOpen gets its answer through this callback, and without one it reports false.
    // IsFormOfClassOpen supplies the look at the real Qt windows.
    tools.FormOfClassOpen = IsFormOfClassOpen;
    // The search covers the whole process, so this holds only if no earlier test has left a
    // message box alive.
    EXPECT_FALSE(tools.IsFormOpen("QMessageBox"));
    // Constructed but never shown. The unique_ptr lets the test destroy it and ask the same
    // question again.
    auto box = std::make_unique<QMessageBox>();
    EXPECT_TRUE(tools.IsFormOpen("QMessageBox"));
    EXPECT_TRUE(tools.IsFormOpen("QDialog")); // its base class
    EXPECT_FALSE(tools.IsFormOpen("QFileDialog"));
    box.reset();
    EXPECT_FALSE(tools.IsFormOpen("QMessageBox"));
    QWidget window;
    // The frame belongs to window and is deleted with it. As a child it must not count as a form,
    // although its class name matches.
    new QFrame(&window);
    EXPECT_TRUE(tools.IsFormOpen("QWidget"));
    EXPECT_FALSE(tools.IsFormOpen("QFrame"));
}

// The program's name is looked for without regard to case, and a longer name such as kalmora-Daten
// counts too. An ö is not taken for an o, so Kalmöra still gets a subfolder. The root yields
// /Kalmora without a doubled slash, and an empty choice stays empty instead of turning into a
// relative folder.
TEST(DataFolderDialog, ChoiceGetsAFolderOfItsOwnUnlessItNamesKalmora) {
    struct Case {
        const char* chosen;
        const char* result;
    } cases[] = {
        {"/home/anna/Daten", "/home/anna/Daten/Kalmora"},
        {"/", "/Kalmora"},
        {"/media/D/kalmora-Daten", "/media/D/kalmora-Daten"},
        {"/home/anna/KALMORA", "/home/anna/KALMORA"},
        {"/home/anna/Kalmöra", "/home/anna/Kalmöra/Kalmora"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataFolderOfChoice(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.result)) << c.chosen;
}

TEST(DataFolderDialog, ChosenFolderOrEmptyOnCancel) {
    test::qtApp();
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/wahl-XXXXXX")); // a name without the program's name
    const QString daten = dir.filePath(QStringLiteral("Daten"));
    // The folder must exist beforehand, since a file dialog in Directory mode accepts only
    // existing folders.
    ASSERT_TRUE(QDir().mkpath(daten));
    // Has to be called before BrowseForDataFolder, which blocks: the queued function runs inside
    // the dialog's event loop. An empty folder plays the user who cancels.
    auto answer = [](const QString& folder) {
        test::whenModalShown([folder] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->windowTitle(),
                      QStringLiteral("Wählen Sie einen Ordner, in dem zukünftig die Datendateien abgelegt werden sollen."));
            EXPECT_EQ(dlg->fileMode(), QFileDialog::Directory);
            if (folder.isEmpty()) {
                dlg->reject();
                return;
            }
            dlg->setDirectory(folder);
            dlg->selectFile(folder);
            // QFileDialog declares accept as protected. Calling it by name goes through the slot
            // registered by QDialog and still reaches the override.
            QMetaObject::invokeMethod(dlg, "accept");
        });
    };
    answer(daten);
    // Compared as std::string so that a failure prints readable paths.
    EXPECT_EQ(BrowseForDataFolder(nullptr).toStdString(), (daten + QStringLiteral("/Kalmora")).toStdString());
    answer({});
    EXPECT_EQ(BrowseForDataFolder(nullptr).toStdString(), "");
}
