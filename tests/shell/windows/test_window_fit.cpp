// The windows a new user meets, offscreen at their default size and the default font: no text is
// cut in the main window's tool bar, left bar and month view, in the lists, the regions and the date
// and time fields of the tariff tools, in the new-connection wizard's summary, in the statistics'
// command bar, and in the lists, labels and tab rows of the configuration windows. A text fits where
// the style's room for it (what the view elides it to) is at least its width in the font the widget
// paints it with.

#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionFrame>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>

#include "components/TCheckBoxGrid.h"
#include "components/TRBBar.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TProgCfgDlg.h"
#include "dialogs/TariffToolParts.h"
#include "monitoring/FakeDialUp.h"
#include "monitoring/TRAS.h"
#include "reports/ui/TStatistikDlg.h"
#include "shell/commands/MonthView.h"

#include "shell/road/RoadFixture.h"
#include "support/StoredConnection.h"

namespace kalmora {

namespace {

struct Fit {
    std::string what;
    int need = 0, room = 0;
};
using Fits = std::vector<Fit>;

// Each section's caption against the room the header's style leaves it.
void headerFits(const QHeaderView& header, const std::string& window, Fits& out) {
    const QAbstractItemModel* model = header.model();
    for (int s = 0; s < header.count(); ++s) {
        if (header.isSectionHidden(s)) continue;
        QStyleOptionHeader opt;
        opt.initFrom(&header);
        opt.rect = QRect(0, 0, header.sectionSize(s), header.height());
        opt.section = s;
        opt.text = model->headerData(s, header.orientation()).toString();
        opt.icon = qvariant_cast<QIcon>(model->headerData(s, header.orientation(), Qt::DecorationRole));
        int room = header.style()->subElementRect(QStyle::SE_HeaderLabel, &opt, &header).width();
        if (!opt.icon.isNull())
            room -= header.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &header) +
                    header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
        out.push_back({window + ", caption \"" + opt.text.toStdString() + "\"",
                       header.fontMetrics().horizontalAdvance(opt.text), room});
    }
}

// What a text needs at `font` where a view elides it: its laid-out width, which may end a
// fraction of a pixel past the whole pixels a rounded advance gives.
int laidOutWidth(const QString& text, const QFont& font, const QPaintDevice* device) {
    return static_cast<int>(std::ceil(QFontMetricsF(font, device).horizontalAdvance(text)));
}

// A cell's text against the room its item view leaves it (the style's text rectangle less the
// text margins it draws within).
void cellFits(const QAbstractItemView& view, const QModelIndex& index, const std::string& window, Fits& out) {
    QStyleOptionViewItem opt;
    opt.initFrom(&view);
    opt.rect = view.visualRect(index);
    opt.font = view.font();
    opt.fontMetrics = view.fontMetrics();
    opt.text = index.data().toString();
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.displayAlignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    if (!icon.isNull()) {
        opt.features |= QStyleOptionViewItem::HasDecoration;
        opt.icon = icon;
        const int size = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
        opt.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(size, size);
    }
    if (index.data(Qt::CheckStateRole).isValid()) opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const int room = view.style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, &view).width() - 2 * margin;
    out.push_back({window + ", row " + std::to_string(index.row() + 1) + " column " + std::to_string(index.column()) +
                       " \"" + opt.text.toStdString() + "\"",
                   laidOutWidth(opt.text, view.font(), view.viewport()), room});
}

void rowFits(const QAbstractItemView& view, int row, const std::string& window, Fits& out) {
    for (int c = 0; c < view.model()->columnCount(); ++c) cellFits(view, view.model()->index(row, c), window, out);
}

// An edit's whole text (with room for the cursor after it) against the room the edit's style
// leaves it; a longer text scrolls and hides its start.
void editFits(const QLineEdit& edit, const std::string& window, Fits& out) {
    QStyleOptionFrame opt;
    opt.initFrom(&edit);
    opt.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, &edit) : 0;
    const QMargins margins = edit.textMargins();
    const int room = edit.style()->subElementRect(QStyle::SE_LineEditContents, &opt, &edit).width() - margins.left() -
                     margins.right() - 2 * 2;
    out.push_back({window + ", field " + edit.objectName().toStdString() + " \"" + edit.displayText().toStdString() + "\"",
                   edit.fontMetrics().horizontalAdvance(edit.displayText()) + 1, room});
}

// The items of a plain list stand whole in its viewport (nothing to scroll sideways for).
void listItemFits(const QListView& list, const std::string& window, Fits& out) {
    for (int r = 0; r < list.model()->rowCount(); ++r) {
        const QModelIndex index = list.model()->index(r, 0);
        out.push_back({window + ", item \"" + index.data().toString().toStdString() + "\"",
                       list.visualRect(index).right() + 1, list.viewport()->width()});
    }
}

// A list of a tool window: its captions (when shown) and every row, the rows below others too.
void listFits(const QTreeView& list, const std::string& window, Fits& out) {
    if (!list.isHeaderHidden()) headerFits(*list.header(), window, out);
    std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
        for (int r = 0; r < list.model()->rowCount(parent); ++r) {
            for (int c = 0; c < list.model()->columnCount(parent); ++c)
                cellFits(list, list.model()->index(r, c, parent), window, out);
            rows(list.model()->index(r, 0, parent));
        }
    };
    rows({});
}

// Every column of a list in view at once: the columns' widths against the list's room.
void columnsInView(const QTreeView& list, const std::string& window, Fits& out) {
    int columns = 0;
    for (int c = 0; c < list.header()->count(); ++c)
        if (!list.header()->isSectionHidden(c)) columns += list.header()->sectionSize(c);
    out.push_back({window + ", all columns in view", columns, list.viewport()->width()});
}

// A window's frame within the screen's room: its buttons are all on the screen.
void wholeOnTheScreen(const QWidget& window, const std::string& name, Fits& out) {
    const QRect screen = window.screen()->availableGeometry(), outer = window.frameGeometry();
    out.push_back({name + ", right edge on the screen", outer.right(), screen.right()});
    out.push_back({name + ", left edge on the screen", screen.left(), outer.left()});
}

// A one-line label's text against the room inside its frame and margins.
void labelFits(const QLabel& label, const std::string& window, Fits& out) {
    out.push_back({window + ", label \"" + label.text().toStdString() + "\"",
                   label.fontMetrics().horizontalAdvance(label.text()),
                   label.contentsRect().width() - 2 * label.margin() - std::max(0, label.indent())});
}

// Every tab of the row shown whole, without the scroll arrows of a row too long for its room.
void tabsFit(const QTabWidget& tabs, const std::string& window, Fits& out) {
    const QTabBar& bar = *tabs.tabBar();
    for (int i = 0; i < bar.count(); ++i) {
        const QRect tab = bar.tabRect(i);
        out.push_back({window + ", tab \"" + bar.tabText(i).toStdString() + "\"", tab.right() + 1, bar.width()});
        out.push_back({window + ", left edge of tab \"" + bar.tabText(i).toStdString() + "\"", 0, tab.left()});
    }
}

// Each command of the tool bar has its button on the bar, none is left to the overflow menu.
void toolBarFits(const QToolBar& bar, const std::string& window, Fits& out) {
    for (QAction* a : bar.actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        const QWidget* button = bar.widgetForAction(a);
        out.push_back({window + ", command \"" + a->text().toStdString() + "\" on the bar",
                       button && button->isVisible() ? 0 : 1, 0});
    }
}

// The left bar's items: each caption laid out whole (the bar says when it shortened one on
// painting) and each picture drawn at the size of its place.
void leftBarFits(TRBBar& bar, const std::string& window, Fits& out) {
    bar.grab(); // paints: every item's caption is laid out
    TRBBarGroup* group = bar.Groups().GetItem(bar.VisibleGroup());
    ASSERT_NE(group, nullptr) << window;
    ASSERT_NE(bar.LargeImages(), nullptr) << window;
    for (int k = 0; k < group->Items.Count(); ++k) {
        TRBBarItem& item = *group->Items.GetItem(k);
        const std::string what = window + ", item \"" + item.Caption().toStdString() + "\"";
        out.push_back({what + " shortened", item.Truncated ? 1 : 0, 0});
        const auto index = static_cast<std::size_t>(item.ImageIndex());
        ASSERT_LT(index, bar.LargeImages()->Images().size()) << what;
        const QSize picture = bar.LargeImages()->Images()[index].deviceIndependentSize().toSize();
        out.push_back({what + ", picture width", picture.width(), bar.IconRect(item).width()});
        out.push_back({what + ", picture filling its place", bar.IconRect(item).width(), picture.width()});
    }
}

// Each tool button of a bar is shown with its whole caption.
void buttonFits(const QWidget& bar, const std::string& window, Fits& out) {
    for (const QToolButton* b : bar.findChildren<QToolButton*>()) {
        const std::string what = window + ", button \"" + b->text().toStdString() + "\"";
        EXPECT_TRUE(b->isVisible()) << what;
        // What the button needs around its caption is its style's; the caption at the font.
        const int caption = b->fontMetrics().horizontalAdvance(b->text());
        const int around = b->sizeHint().width() - caption;
        out.push_back({what, caption, b->width() - around});
    }
}

// Two Internet-by-Call zones without an account, named as providers name theirs.
const char* kInternetTariff = R"([OPTIONS]
Activate10plus=NO

[COMMON]
FILENAME=Internet-by-Call_Testnetz.de_2026
VERSION=1.0
FILEDATE=01.01.2026

[REGIONENINDEX]
1=Testnetz.de_&Internet-by-Call,IBC
2=Testnetz.de_&Standard,STANDARD

[RELATIONS]
IBC=9
STANDARD=9

[ConnectPrice]
IBC=0.059
STANDARD=0

[AccessInfos_IBC]
PhoneNr=01019019231770
Registration=0

[AccessInfos_STANDARD]
PhoneNr=0101901929
Registration=0

[IBCWERKTAG]
1=23456|0.0078/0/0/00:00-23:59/60/0/0101-3112,Ganztags

[IBCSASO]
1=178|0.0078/0/0/00:00-23:59/60/0/0101-3112,Ganztags

[STANDARDWERKTAG]
1=23456|0.02505/0/0/00:00-23:59/60/0/0101-3112,Ganztags

[STANDARDSASO]
1=178|0.02505/0/0/00:00-23:59/60/0/0101-3112,Ganztags
)";

// A telephone tariff of two zones under a long title, as the Telekom's years are named.
std::string telephoneTariff(const std::string& title) {
    return "[OPTIONS]\nActivate10plus=NO\n\n[COMMON]\nFILENAME=" + title +
           "\nVERSION=1.0\nFILEDATE=01.04.2004\n\n"
           "[REGIONENINDEX]\n1=&City,CITY\n2=&Region_50,REGION50\n\n"
           "[RELATIONS]\nCITY=0\nREGION50=1\n\n"
           "[ConnectPrice]\nCITY=0\nREGION50=0\n\n"
           "[CITYWERKTAG]\n1=23456|0.06/0/0/00:00-23:59/90/0/0101-3112,Tag\n"
           "[CITYSASO]\n1=178|0.06/0/0/00:00-23:59/240/0/0101-3112,Wochenende\n"
           "[REGION50WERKTAG]\n1=23456|0.06/0/0/00:00-23:59/45/0/0101-3112,Tag\n"
           "[REGION50SASO]\n1=178|0.06/0/0/00:00-23:59/120/0/0101-3112,Wochenende\n";
}

class WindowFitTest : public ConnectionRoadTest {
protected:
    WindowFitTest() : book(&service, &messages, &dialUpUi) {
        ras = &book; // a dial-up book: the dial-up network's commands are there
        // Beside the road's test tariff: two years of one telephone tariff, and Internet-by-Call.
        std::ofstream(programDir / "Rates.t02") << telephoneTariff("Telekom_T-ISDN_Standard_2002");
        std::ofstream(programDir / "Rates.t04") << telephoneTariff("Telekom_T-ISDN_Standard_2004");
        std::ofstream(programDir / "Rates.tbc") << kInternetTariff;
        programWizard = true;
    }
    ~WindowFitTest() override {
        shell.reset(); // before the dial-up book goes
        ModalAnswers::clear();
    }

    // Opens a window through the main window's command; `measure` runs while it is shown.
    void openByCommand(const char* action, const char* window, std::function<void(QDialog&)> measure) {
        ModalAnswers::push([=](QDialog& d) {
            EXPECT_EQ(d.objectName().toStdString(), window);
            measure(d);
            return int(QDialog::Rejected);
        });
        shell->Main().Actions().updateActionStates();
        EXPECT_TRUE(shell->Main().Actions().trigger(action)) << action;
        EXPECT_TRUE(ModalAnswers::clear()) << window << " was not shown";
    }
    // Opens a window from a button of the window `owner`; `measure` runs while it is shown.
    static void openByButton(QDialog& owner, const char* button, const char* window,
                             std::function<void(QDialog&)> measure) {
        ModalAnswers::push([=](QDialog& d) {
            EXPECT_EQ(d.objectName().toStdString(), window);
            measure(d);
            return int(QDialog::Rejected);
        });
        owner.findChild<QPushButton*>(QString::fromLatin1(button))->click();
        EXPECT_TRUE(ModalAnswers::empty()) << window << " was not shown";
    }
    // A tariff tool after its tables are loaded.
    static void waitForTool(QDialog& d) {
        auto& tool = dynamic_cast<TariffToolDialog&>(d);
        auto* calc = d.findChild<QPushButton*>(QStringLiteral("CalcBtn"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.ShowTimer->isActive() && calc->isEnabled(); }, 20000));
    }

    Fits fits;
    test::FakeDialUp service;
    test::FakeDialUpUi dialUpUi;
    TRAS book;
};

} // namespace

// The first start shows the main window at its first size before the left bar comes in: the tool
// bar has a button for each of its commands, none is left to the overflow menu.
TEST_F(WindowFitTest, TheFirstStartsToolBarShowsEveryCommand) {
    makeShell();
    TMain& w = shell->Main();
    ASSERT_TRUE(w.LeftPanel->isHidden());
    w.show();
    QCoreApplication::processEvents();
    toolBarFits(*w.ToolBar1, "Hauptfenster", fits);
    EXPECT_FALSE(fits.empty());
    for (const Fit& f : fits) EXPECT_LE(f.need, f.room) << f.what;
}

TEST_F(WindowFitTest, NoTextOfTheFirstWindowsIsCut) {
    start(/*defaults=*/false);
    media.Set(4);
    at(2026, 3, 16, 10, 0, 0);

    struct Window {
        const char* name;
        std::function<void()> open;
    };
    const Window windows[] = {
        // A new connection: the wizard's summary, by hand.
        {"Kalmora - Neue Verbindung",
         [this] {
             ModalAnswers::push([this](QDialog& d) {
                 d.findChild<QRadioButton*>(QStringLiteral("RB2"))->setChecked(true);
                 auto* next = d.findChild<QPushButton*>(QStringLiteral("NextBtn"));
                 for (int i = 0; i < 3; ++i) next->click();
                 QCoreApplication::processEvents();
                 auto* ready = d.findChild<QTreeWidget*>(QStringLiteral("ReadyLV"));
                 EXPECT_TRUE(ready->isVisible());
                 EXPECT_EQ(ready->topLevelItemCount(), 3);
                 listFits(*ready, "Neue Verbindung", fits);
                 next->click(); // "Fertig stellen"
                 return d.result();
             });
             messages.expect("Es wurde eine neue Voreinstellung");
             hub.OnConnect(source::RAS);
             EXPECT_TRUE(ModalAnswers::clear()) << "the wizard was not shown";
             run(75);
             hub.OnDisconnect();
         }},
        // The month view with that connection.
        {"Hauptfenster",
         [this] {
             TMain& w = shell->Main();
             w.show();
             shell->Month().LoadMonthView(false);
             QCoreApplication::processEvents();
             const TCheckBoxGrid& grid = *w.Connections;
             ASSERT_GE(grid.RowCount(), 2);
             ASSERT_FALSE(grid.Cells(1, 1).empty()) << "no connection stored";
             headerFits(*grid.horizontalHeader(), "Hauptfenster", fits);
             rowFits(grid, 0, "Hauptfenster", fits);
             leftBarFits(*w.LeftPanel, "Kontroll-Leiste", fits);
             toolBarFits(*w.ToolBar1, "Hauptfenster", fits);
         }},
        // A month with longer zone names at the columns' default widths: they fit what they show.
        {"Hauptfenster, lange Tarifzonen",
         [this] {
             // Zone and band as the shipped tariffs name them: each band wider than its caption.
             for (const auto& [zone, band] : {std::pair{"Mobilfunk E-Plus/E2", "Mobilfunk"},
                                              std::pair{"freenet.de Internet-by-Call", "freenet.de Internet-by-Call"}}) {
                 test::StoredConnection c{"Anna", "17032026", 9 * 3600};
                 c.zone = zone;
                 c.band = band;
                 c.tariff = shell->Engine().CurrentFileName;
                 ASSERT_TRUE(test::StoreConnection(shell->Engine(), c));
             }
             shell->Month().LoadMonthView(false);
             QCoreApplication::processEvents();
             const TCheckBoxGrid& grid = *shell->Main().Connections;
             ASSERT_GE(grid.RowCount(), 4);
             for (int r = 0; r + 1 < grid.RowCount(); ++r) rowFits(grid, r, "Hauptfenster", fits);
         }},
        // The program ended and started again over those connections: the month the start-up
        // shows has columns as wide as its rows need.
        {"Hauptfenster nach einem Neustart",
         [this] {
             shell->Finish();
             makeShell();
             ASSERT_TRUE(shell->MainOnCreate());
             shell->CompleteStartUp();
             TMain& w = shell->Main();
             w.show();
             QCoreApplication::processEvents();
             const TCheckBoxGrid& grid = *w.Connections;
             ASSERT_GE(grid.RowCount(), 4);
             for (int r = 0; r + 1 < grid.RowCount(); ++r) rowFits(grid, r, "Hauptfenster", fits);
         }},
        // The column chooser confirmed as it opened: the columns still fit what they show.
        {"Spalten der Verbindungsliste",
         [this] {
             ModalAnswers::push([](QDialog& d) {
                 EXPECT_EQ(d.objectName(), "ConnectionListColsSelectDlg");
                 d.findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
                 return d.result();
             });
             shell->Main().Actions().updateActionStates();
             ASSERT_TRUE(shell->Main().Actions().trigger("SpaltenderVerbindungsliste1"));
             ASSERT_TRUE(ModalAnswers::clear()) << "the column chooser was not shown";
             shell->Month().LoadMonthView(false);
             QCoreApplication::processEvents();
             const TCheckBoxGrid& grid = *shell->Main().Connections;
             ASSERT_GE(grid.RowCount(), 4);
             for (int r = 0; r + 1 < grid.RowCount(); ++r) rowFits(grid, r, "Hauptfenster", fits);
         }},
        {"Tarifzoneninformation",
         [this] {
             openByCommand("Tarifzoneninformation1", "TarifInfoDlg", [this](QDialog& d) {
                 QCoreApplication::processEvents();
                 for (const char* name : {"TarifList1", "TarifList2"}) {
                     auto* list = d.findChild<QTreeWidget*>(QString::fromLatin1(name));
                     EXPECT_GT(list->topLevelItemCount(), 0) << name;
                     listFits(*list, "Tarifzoneninformation", fits);
                     columnsInView(*list, "Tarifzoneninformation", fits);
                 }
             });
         }},
        {"Tarifvergleich",
         [this] {
             openByCommand("Tarifvergleich1", "TarifCompareDlg", [this](QDialog& d) {
                 waitForTool(d);
                 d.findChild<QPushButton*>(QStringLiteral("CalcBtn"))->click();
                 QCoreApplication::processEvents();
                 auto* list = d.findChild<QTreeWidget*>(QStringLiteral("CheapList"));
                 EXPECT_GT(list->topLevelItemCount(), 1);
                 listFits(*list, "Tarifvergleich", fits);
                 for (const char* field : {"EntryDate", "EntryTimeFrom", "EntryTimeTo", "EntryConnectTime"})
                     editFits(*d.findChild<QLineEdit*>(QString::fromLatin1(field)), "Tarifvergleich", fits);
                 listItemFits(*d.findChild<QListView*>(QStringLiteral("RegionGroup")), "Tarifvergleich", fits);
             });
         }},
        {"Günstigster Internet Provider",
         [this] {
             openByCommand("CheapestProviderBtn", "CallbyCallProviderDlg", [this](QDialog& d) {
                 waitForTool(d);
                 QCoreApplication::processEvents();
                 auto* list = d.findChild<QTreeWidget*>(QStringLiteral("CheapList"));
                 EXPECT_GT(list->topLevelItemCount(), 0);
                 listFits(*list, "Günstigster Provider", fits);
             });
         }},
        {"Statistik",
         [this] {
             openByCommand("Statistik", "TStatistikDlg", [this](QDialog& d) {
                 auto& w = dynamic_cast<TStatistikDlg&>(d);
                 ASSERT_TRUE(QTest::qWaitFor([&] { return w.RunCount() > 0; }, 5000));
                 QCoreApplication::processEvents();
                 buttonFits(*w.CoolBar1, "Statistik", fits);
             });
         }},
        {"Voreinstellungen für Verbindungsziele",
         [this] {
             openByCommand("VoreinstellungenfrVerbindungen1", "TConnectionDefaultsDlg", [this](QDialog& d) {
                 auto* list = d.findChild<QTreeWidget*>(QStringLiteral("CDefaults"));
                 EXPECT_GT(list->topLevelItemCount(), 0);
                 listFits(*list, "Voreinstellungen", fits);
                 columnsInView(*list, "Voreinstellungen", fits);
                 wholeOnTheScreen(d, "Voreinstellungen", fits);
             });
         }},
        {"Neuer Verbindungseintrag",
         [this] {
             openByCommand("VoreinstellungenfrVerbindungen1", "TConnectionDefaultsDlg", [this](QDialog& list) {
                 ModalAnswers::push([this](QDialog& d) {
                     EXPECT_EQ(d.objectName().toStdString(), "TConnectionDefaultsEditDlg");
                     // Each box of the page is named by a label.
                     for (const char* box : {"ConnectionName", "PhoneCB", "CatCB"}) {
                         const QLabel* named = nullptr;
                         for (const QLabel* l : d.findChildren<QLabel*>())
                             if (l->buddy() && l->buddy()->objectName() == QLatin1String(box)) named = l;
                         fits.push_back({std::string("Neuer Verbindungseintrag, a label for ") + box, named ? 0 : 1, 0});
                         if (named) labelFits(*named, "Neuer Verbindungseintrag", fits);
                     }
                     // The page's fields sit together under their caption: the room a page
                     // taller than its fields leaves stays below them.
                     const QLabel* caption = nullptr;
                     for (const QLabel* l : d.findChildren<QLabel*>())
                         if (l->text() == QStringLiteral("Verbindung zu/über/mit:")) caption = l;
                     EXPECT_NE(caption, nullptr);
                     if (caption)
                         fits.push_back({"Neuer Verbindungseintrag, height of the caption above the name",
                                         caption->height(), caption->sizeHint().height()});
                     return int(QDialog::Rejected);
                 });
                 list.findChild<QAbstractButton*>(QStringLiteral("NewCBtn"))->click();
                 EXPECT_TRUE(ModalAnswers::empty()) << "the editor was not shown";
             });
         }},
        {"Daten exportieren",
         [this] {
             openByCommand("Datenexportieren1", "ImportExportDlg", [this](QDialog& d) {
                 listItemFits(*d.findChild<QListView*>(QStringLiteral("SelectLB")), "Daten exportieren", fits);
             });
         }},
        {"Kontroll-Leiste konfigurieren",
         [this] {
             openByCommand("mnuLVCfg", "MainLVCfgDlg", [this](QDialog& d) {
                 listFits(*d.findChild<QTreeWidget*>(QStringLiteral("LV")), "Kontroll-Leiste konfigurieren", fits);
             });
         }},
        {"Programmkonfiguration, Warnungen",
         [this] {
             openByCommand("ProgrammKonfiguration1", "ProgCfgDlg", [this](QDialog& d) {
                 dynamic_cast<TProgCfgDlg&>(d).SelectNode(9);
                 QCoreApplication::processEvents();
                 auto* events = d.findChild<QTreeWidget*>(QStringLiteral("EventList"));
                 ASSERT_TRUE(events->isVisible());
                 listFits(*events, "Warnungen", fits);
                 listFits(*d.findChild<QTreeWidget*>(QStringLiteral("TV")), "Programmkonfiguration", fits);
             });
         }},
        {"Netzdienste",
         [this] {
             openByCommand("Netzdienste1", "NetServicesDlg", [this](QDialog& d) {
                 auto* pages = d.findChild<QTabWidget*>(QStringLiteral("NetServicesPC"));
                 pages->setCurrentIndex(1);
                 QCoreApplication::processEvents();
                 labelFits(*d.findChild<QLabel*>(QStringLiteral("NTPRetriesCaption")), "Zeitabgleich", fits);
                 pages->setCurrentIndex(0);
                 openByButton(d, "AddAccountBtn", "POP3AccountsCfg", [this](QDialog& account) {
                     for (const QLabel* l : account.findChildren<QLabel*>())
                         if (!l->text().isEmpty()) labelFits(*l, "Neues Konto", fits);
                 });
             });
         }},
        {"Benutzerverwaltung, Neuer Nutzer",
         [this] {
             openByCommand("Benutzerverwaltung1", "UserManagementDlg", [this](QDialog& d) {
                 openByButton(d, "AddBtn", "NewEditUserDlg", [this](QDialog& user) {
                     listItemFits(*user.findChild<QListView*>(QStringLiteral("RightsLB")), "Neuer Nutzer", fits);
                 });
             });
         }},
        {"Least Cost Routing",
         [this] {
             service.CreateEntry("T-Online", "0191011", "ttyUSB0"); // a connection without defaults
             openByCommand("LeastCostRouting1", "LCRDlg", [this](QDialog& d) {
                 auto* connections = d.findChild<QTreeWidget*>(QStringLiteral("LCRLV"));
                 EXPECT_GT(connections->topLevelItemCount(), 0);
                 listFits(*connections, "Least Cost Routing, Einstellungen", fits);
                 columnsInView(*connections, "Least Cost Routing, Einstellungen", fits);
                 wholeOnTheScreen(d, "Least Cost Routing", fits);
                 d.findChild<QTabWidget*>(QStringLiteral("Pages"))->setCurrentIndex(1);
                 QCoreApplication::processEvents();
                 headerFits(*d.findChild<QTreeWidget*>(QStringLiteral("LV"))->header(), "Least Cost Routing", fits);
             });
         }},
        {"Programme verwalten",
         [this] {
             shell->Ini().Programs.push_back({"Taschenrechner", "/usr/lib/x86_64-linux-gnu/libexec/kcalc-helper", "--rpn"});
             openByCommand("mnuItemEditPrograms", "ProgramsEditDlg", [this](QDialog& d) {
                 auto* list = d.findChild<QTreeWidget*>(QStringLiteral("LV"));
                 EXPECT_GT(list->topLevelItemCount(), 0);
                 listFits(*list, "Programme verwalten", fits);
                 columnsInView(*list, "Programme verwalten", fits);
             });
         }},
        {"Automatische Trennung einrichten",
         [this] {
             openByCommand("AutoDisconnectCfg1", "TDialupNetworkAutoDisconnectsDlg", [this](QDialog& d) {
                 tabsFit(*d.findChild<QTabWidget*>(QStringLiteral("Pages")), "Automatische Trennung", fits);
             });
         }},
    };
    for (const Window& w : windows) {
        fits.clear();
        w.open();
        EXPECT_FALSE(fits.empty()) << w.name;
        for (const Fit& f : fits) EXPECT_LE(f.need, f.room) << w.name << ": " << f.what;
    }
    EXPECT_TRUE(messages.done());
}

} // namespace kalmora
