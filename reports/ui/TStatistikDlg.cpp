/*
 * Runs the statistics window: lists for user, day, month and year and a menu of variants decide
 * what is computed, and the result fills a chart on one of three pages. Button, menu, list and
 * page handlers lead to StatisticForMenuItemClick, which settles the variant, and on to
 * ShowStatistic, which turns the widgets' state into a request, the request into a result and the
 * result into the chart's model. A chart's Tag remembers the variant it shows: a changed selector
 * sets the tags to zero so that the next click computes again, while a matching tag makes the
 * click do nothing. The handlers share selectTag_ (the variant) and yearTag_ (the year), and busy_
 * bars a second run and the closing of the window during a run.
 */
#include "reports/ui/TStatistikDlg.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QChartView>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/qt/PrivateImageFile.h"
#include "platform/qt/QtText.h"
#include "components/FlowLayout.h"
#include "components/Panels.h"
#include "components/TRePosApp.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "platform/Clock.h"
#include "reports/StatisticChart.h"
#include "reports/ui/TStatisticChart.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "settings/HelpTopics.h"
#include "reports/ui/PrintTarget.h"

namespace kalmora {

namespace {

// Has index 0 in the user list. The code tells it from a real user by that position, not by its
// text.
constexpr const char* AllUsersEntry = "<Alle Nutzer>";
// Caption of both the variant button and the first menu item, so the two agree until another
// variant is chosen or restored.
constexpr const char* CaptionBase = "Telefon-/Providergebühren";


// A menu caption can mark its shortcut letter with "&". The first one is removed, so "A&nteile"
// becomes "Anteile"; a further one would stay.
QString withoutAmpersand(QString text) {
    const auto at = text.indexOf(QLatin1Char('&'));
    if (at >= 0) text.remove(at, 1);
    return text;
}

// A context of 0 stands for "no topic": the property is then left unset, and the search for help
// can go on to a parent.
void setHelp(QObject* o, std::uint32_t context) {
    if (context) o->setProperty("helpContext", context);
}

// Tags of the items that own a submenu.
constexpr int Shares = 3, Times = 5, Targets = 6, Categories = 10, Units = 11;

} // namespace

// The order of the steps matters: widgets and menus first, then the lists, then the day list (it
// reads month and year), and the signals of the lists last. No statistic is computed here; that
// starts with the timer after the first show.
TStatistikDlg::TStatistikDlg(reports::ReportContext& context, QWidget* parent) : QDialog(parent), ctx_(context) {
    setObjectName(QStringLiteral("TStatistikDlg"));
    setWindowTitle(QStringLiteral("Statistik"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setMinimumSize(640, 480);
    resize(640, 480);
    setSizeGripEnabled(true);
    // Without an engine source_ stays empty, and ShowStatistic then draws an empty result. The
    // price lambda keeps the bare engine pointer, so the engine has to outlive this window.
    if (ctx_.Engine)
        source_ = std::make_unique<reports::EngineStatisticSource>(
            *ctx_.Engine, ctx_.Services.phonebook, [engine = ctx_.Engine] { return engine->GetCityPlusUnitPrice(); });

    auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto arrow = [&](const char* name, Qt::ArrowType type) {
        auto* b = named(new TMySpeedButton(this), name);
        b->setArrowType(type);
        b->setAutoRaise(true);
        return b;
    };
    auto combo = [&](const char* name, const char* hint, std::uint32_t help) {
        auto* c = named(new QComboBox(this), name);
        c->setToolTip(QString::fromUtf8(hint));
        setHelp(c, help);
        return c;
    };

    // The two bars: their parts side by side at the size they need, and on a further row where
    // the window is too narrow for one, so that no list and no caption is cut.
    CoolBar = named(new QWidget(this), "CoolBar");
    auto* selectors = new FlowLayout(CoolBar, 8, 2);
    UserNamesCB = combo("UserNamesCB", "Nutzer wählen.", help::kStatUser);
    DaysCB = combo("DaysCB", "Tag wählen.", help::kStatDay);
    MonthsCB = combo("MonthsCB", "Monat wählen.", help::kStatMonth);
    YearsCB = combo("YearsCB", "Jahr wählen.", help::kStatYear);
    DaysUpDownUp = arrow("DaysUpDownUp", Qt::UpArrow);
    DaysUpDownDown = arrow("DaysUpDownDown", Qt::DownArrow);
    MonthsUpDownUp = arrow("MonthsUpDownUp", Qt::UpArrow);
    MonthsUpDownDown = arrow("MonthsUpDownDown", Qt::DownArrow);
    YearsUpDownUp = arrow("YearsUpDownUp", Qt::UpArrow);
    YearsUpDownDown = arrow("YearsUpDownDown", Qt::DownArrow);
    // A label with its list and arrows stays together.
    auto selector = [&](const QString& caption, std::initializer_list<QWidget*> parts) {
        auto* group = new QWidget(CoolBar);
        auto* row = new QHBoxLayout(group);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        row->addWidget(new QLabel(caption, group));
        for (QWidget* part : parts) {
            // The lists and arrows were created as children of the dialog, before their group
            // existed, and move into it here.
            part->setParent(group);
            row->addWidget(part);
        }
        selectors->addWidget(group);
    };
    selector(QStringLiteral("Nutzer:"), {UserNamesCB});
    selector(QStringLiteral("Tag:"), {DaysCB, DaysUpDownUp, DaysUpDownDown});
    selector(QStringLiteral("Monat:"), {MonthsCB, MonthsUpDownUp, MonthsUpDownDown});
    selector(QStringLiteral("Jahr:"), {YearsCB, YearsUpDownUp, YearsUpDownDown});

    // The commands, captions under the images.
    CoolBar1 = named(new QWidget(this), "CoolBar1");
    auto* commands = new FlowLayout(CoolBar1, 2, 2);
    // For the checkable buttons Qt sends clicked after the state has changed, so their handlers
    // read isChecked() as the new state.
    auto tool = [&](const char* name, const QString& caption, const char* hint, std::uint32_t help, bool check) {
        auto* b = named(new TMyToolButton(CoolBar1), name);
        b->setText(caption);
        b->setToolTip(QString::fromUtf8(hint));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setCheckable(check);
        b->HelpContext = static_cast<std::int32_t>(help);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus); // a click takes the keyboard: F1 then gives its topic
        commands->addWidget(b);
        return b;
    };
    auto gap = [&] {
        auto* g = new QWidget(CoolBar1);
        g->setFixedSize(6, 1);
        commands->addWidget(g);
    };
    StatisticSelectBtn = tool("StatisticSelectBtn", QString::fromUtf8(CaptionBase), "Auswertungsvariante wählen.",
                              help::kStatVariant, false);
    Button3D = tool("Button3D", QStringLiteral("   3D   "), "Chart (nicht) in 3D anzeigen.", help::kStat3D, true);
    LabelsBtn = tool("LabelsBtn", QStringLiteral("Bezeichner"), "Wertebezeicher (nicht) anzeigen.",
                     help::kStatLabels, true);
    ProviderNamesBtn = tool("ProviderNamesBtn", QStringLiteral("Providernamen"),
                            "Providernamen, anstatt Rufnummern verwenden.", help::kStatProviderNames, true);
    gap();
    PrintBtn = tool("PrintBtn", QStringLiteral("Drucken"), "Chart drucken.", help::kStatPrint, false);
    SaveBtn = tool("SaveBtn", QStringLiteral("Speichern"), "Chart als Datei speichern.", help::kStatSave, false);
    CopyToClipBoardBtn = tool("CopyToClipBoardBtn", QStringLiteral("Zwischenablage"),
                              "Chart in Zwischenablage kopieren.", help::kStatCopy, false);
    gap();
    ContextHelpBtn = tool("ContextHelpBtn", QStringLiteral("Kontexthilfe"),
                          "Zeigt die Hilfe zum gewählten\nDialogelement.", help::kStatContextHelp, true);
    Button3D->setChecked(true);
    LabelsBtn->setChecked(true);
    ProviderNamesBtn->setChecked(true);

    // The variant menu: one group for the top-level items, one for each submenu.
    SPopupMenu = named(new QMenu(this), "SPopupMenu");
    topGroup_ = new QActionGroup(this);
    topGroup_->setExclusive(true);
    // The tag -1 is the default variant, outside the range 1 to 11 of the others. It stays checked
    // if the settings hold no selection.
    auto* first = addVariant(SPopupMenu, topGroup_, -1, QString::fromUtf8(CaptionBase), 0);
    first->setObjectName(QStringLiteral("TelefonProvidergebhren1"));
    first->setChecked(true);
    addVariant(SPopupMenu, topGroup_, 1, QStringLiteral("Telefongebühren"), help::kStatTelephone)
        ->setObjectName(QStringLiteral("Telefongebhren1"));
    addVariant(SPopupMenu, topGroup_, 2, QStringLiteral("Providergebühren"), help::kStatProvider)
        ->setObjectName(QStringLiteral("Anbietergebhren1"));
    // A submenu's items: one checked at most, and all may be unchecked.
    auto subGroup = [this] {
        auto* g = new QActionGroup(this);
        g->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        return g;
    };
    QMenu* shares = addSubMenu(topGroup_, Shares, QStringLiteral("Anteile Telefon/Provider"), help::kStatShares);
    // The currency sign of the menu caption comes from the engine's locale, with the euro sign as
    // the fallback when there is no engine.
    const std::string symbol = ctx_.Engine ? ctx_.Engine->Locale.CurrencyString : std::string("€");
    {
        auto* g = subGroup();
        addVariant(shares, g, 799, QStringLiteral("In Prozent"), help::kStatSharesPercent);
        addVariant(shares, g, 798, QStringLiteral("In %1").arg(toQ(symbol)), help::kStatSharesMoney);
    }
    SPopupMenu->addSeparator();
    addVariant(SPopupMenu, topGroup_, 4, QStringLiteral("Verbindungen"), help::kStatConnections);
    QMenu* units = addSubMenu(topGroup_, Units, QStringLiteral("Tarifeinheiten"), 0);
    {
        auto* g = subGroup();
        addVariant(units, g, 501, QStringLiteral("Telefon"), 0);
        addVariant(units, g, 502, QStringLiteral("Provider"), 0);
    }
    SPopupMenu->addSeparator();
    QMenu* times = addSubMenu(topGroup_, Times, QStringLiteral("Verbindungszeit"), help::kStatTimes);
    {
        auto* g = subGroup();
        const char* kinds[] = {"Telefon", "Provider", "Beides"};
        const char* unitsText[] = {"Stunden", "Minuten", "Sekunden"};
        const std::uint32_t helpOf[] = {help::kStatTimesTelephone, help::kStatTimesProvider,
                                        help::kStatTimesBoth};
        // The tag carries kind and unit: 999 - k * 10 - u. "Provider in Minuten" has k = 1 and u =
        // 1 and so 988; the nine tags run from 999 down to 977 and stay inside the range that
        // belongs to Times.
        for (int k = 0; k < 3; ++k) {
            if (k > 0) times->addSeparator();
            for (int u = 0; u < 3; ++u)
                addVariant(times, g, 999 - k * 10 - u,
                           QStringLiteral("%1 in %2").arg(QString::fromLatin1(kinds[k]), QString::fromLatin1(unitsText[u])),
                           helpOf[k]);
        }
    }
    SPopupMenu->addSeparator();
    QMenu* targets = addSubMenu(topGroup_, Targets, QStringLiteral("Verbindungsziele"), help::kStatTargets);
    {
        auto* g = subGroup();
        addVariant(targets, g, 899, QStringLiteral("Anzahl Verbindungen"), help::kStatTargetsCount);
        targets->addSeparator();
        addVariant(targets, g, 898, QStringLiteral("Verbindungszeit in Stunden"), help::kStatTargetsTime);
        addVariant(targets, g, 897, QStringLiteral("Verbindungszeit in Minuten"), help::kStatTargetsTime);
        addVariant(targets, g, 896, QStringLiteral("Verbindungszeit in Sekunden"), help::kStatTargetsTime);
    }
    SPopupMenu->addSeparator();
    QMenu* categories = addSubMenu(topGroup_, Categories, QStringLiteral("Kategorien"), 0);
    {
        auto* g = subGroup();
        addVariant(categories, g, 699, QStringLiteral("Telefongebühren"), 0);
        addVariant(categories, g, 698, QStringLiteral("Providergebühren"), 0);
        addVariant(categories, g, 697, QStringLiteral("Beides"), 0);
        categories->addSeparator();
        addVariant(categories, g, 696, QStringLiteral("Verbindungszeit Telefon"), 0);
        addVariant(categories, g, 695, QStringLiteral("Verbindungszeit Provider"), 0);
        addVariant(categories, g, 694, QStringLiteral("Verbindungszeit gesamt"), 0);
        categories->addSeparator();
        addVariant(categories, g, 693, QStringLiteral("Verbindungen"), 0);
    }
    SPopupMenu->addSeparator()->setVisible(false);
    // Hidden, but registered under its tag like the other items, so MenuItem(7) finds it.
    addVariant(SPopupMenu, topGroup_, 7, QStringLiteral("CityPlus"), help::kStatCityPlus)->setVisible(false);
    SPopupMenu->addSeparator();
    addVariant(SPopupMenu, topGroup_, 8, QStringLiteral("øTarifeinheitenausnutzung"), help::kStatUnitUse);
    SPopupMenu->addSeparator();
    addVariant(SPopupMenu, topGroup_, 9, QStringLiteral("Budgetverbrauch"), help::kStatBudget)
        ->setObjectName(QStringLiteral("Budgetverbrauch1"));
    StatisticSelectBtn->setMenu(SPopupMenu);
    // In this mode the button has two parts: its face sends clicked and repeats the chosen
    // variant, its arrow opens the menu.
    StatisticSelectBtn->setPopupMode(QToolButton::MenuButtonPopup);
    // The budget exists for the year page alone, so its item is enabled or disabled each time the
    // menu opens. PC is created further down, which is fine because the lambda reads it when the
    // menu is shown.
    connect(SPopupMenu, &QMenu::aboutToShow, this,
            [this] { MenuItem(9)->setEnabled(PC->currentIndex() == 0); });

    // The copy menu. The enhanced metafile has no counterpart here.
    ClipboardPopupMenu = named(new QMenu(this), "ClipboardPopupMenu");
    clipboardGroup_ = new QActionGroup(this);
    auto copyItem = [&](const char* name, int tag, const QString& caption, std::uint32_t help) {
        QAction* a = ClipboardPopupMenu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setData(tag);
        a->setCheckable(true);
        setHelp(a, help);
        clipboardGroup_->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { CopyItemClick(a); });
        return a;
    };
    copyItem("AlsBitmapinZwischenablagekopieren1", 1, QStringLiteral("Als Bitmap in Zwischenablage kopieren"),
             help::kStatCopyBitmap)
        ->setChecked(true);
    copyItem("AlsSVGGrafik1", 2, QStringLiteral("Als SVG-Grafik in Zwischenablage kopieren"), help::kStatCopySvg);
    CopyToClipBoardBtn->setMenu(ClipboardPopupMenu);
    CopyToClipBoardBtn->setPopupMode(QToolButton::MenuButtonPopup);

    // The pages, tabs below.
    PC = named(new QTabWidget(this), "PC");
    PC->setTabPosition(QTabWidget::South);
    YearChart = new TStatisticChart(QStringLiteral("YearChart"), PC);
    MonthChart = new TStatisticChart(QStringLiteral("MonthChart"), PC);
    DayChart = new TStatisticChart(QStringLiteral("DayChart"), PC);
    // The order of the tabs is fixed by the code: 0 is the year, 1 the month and 2 the day.
    // ActiveChart and the handlers of the lists and arrows compare with these numbers.
    PC->addTab(YearChart, QStringLiteral("Kalenderjahr"));
    PC->addTab(MonthChart, QStringLiteral("Kalendermonat"));
    PC->addTab(DayChart, QStringLiteral("Kalendertag"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(CoolBar);
    layout->addWidget(CoolBar1);
    layout->addWidget(PC, 1);

    // The first run waits a quarter of a second after the first show, so that the window can be
    // painted before the work begins. The handler stops the timer, since a QTimer repeats by
    // default.
    StartUpTimer = new QTimer(this);
    StartUpTimer->setObjectName(QStringLiteral("StartUpTimer"));
    StartUpTimer->setInterval(250);
    connect(StartUpTimer, &QTimer::timeout, this, [this] {
        StartUpTimer->stop();
        StatisticSelectBtn->click();
    });

    // The lists: every user after the all-users entry, the main window's months and years.
    UserNamesCB->addItem(QString::fromLatin1(AllUsersEntry));
    if (ctx_.Engine) {
        std::vector<std::string> names;
        ctx_.Engine->GetUserNames(names);
        for (const auto& n : names) UserNamesCB->addItem(toQ(n));
    }
    // A match at index 0 does not count as a user: someone whose name equals the all-users text
    // gets an empty selection instead of everybody's data.
    const int own = UserNamesCB->findText(toQ(ctx_.LoggedOnUser));
    // A logged-on user missing from the list sees nobody's data until a user is chosen.
    UserNamesCB->setCurrentIndex(own >= 1 ? own : (ctx_.LoggedOnUser.empty() ? 0 : -1));
    for (const auto& m : ctx_.MonthNames) MonthsCB->addItem(toQ(m));
    // The entries are cut to four characters, which makes the order of the text the order of the
    // years.
    QStringList years;
    for (const auto& y : ctx_.Years) years << toQ(y).left(4);
    years.sort();
    YearsCB->addItems(years);
    const LocalDateTime now = clock().now();
    // The inner max keeps the upper bound from falling below the lower one when the list is empty;
    // std::clamp requires that.
    MonthsCB->setCurrentIndex(std::clamp(now.month - 1, 0, std::max(0, MonthsCB->count() - 1)));
    // The current year is kept even if the list lacks it. The list then shows no selection, while
    // requests and the day list go on using yearTag_.
    yearTag_ = now.year;
    YearsCB->setCurrentIndex(YearsCB->findText(QString::number(yearTag_)));
    // Comes after month and year are set, because the number of days depends on both. The day of
    // today can be selected only once the list is filled.
    FillDayList();
    DaysCB->setCurrentIndex(std::clamp(now.day - 1, 0, std::max(0, DaysCB->count() - 1)));
    PC->setCurrentIndex(0);

    // Connected after the lists are filled. Earlier, the setCurrentIndex calls above would have
    // run the change handlers, and UserNamesCBChange could have replaced the selected user.
    connect(StatisticSelectBtn, &QToolButton::clicked, this, [this] { StatisticForMenuItemClick(nullptr); });
    connect(PC, &QTabWidget::currentChanged, this, [this](int i) { PCChange(i); });
    connect(UserNamesCB, &QComboBox::currentIndexChanged, this, [this] { UserNamesCBChange(); });
    connect(DaysCB, &QComboBox::currentIndexChanged, this, [this] { DaysCBChange(); });
    connect(MonthsCB, &QComboBox::currentIndexChanged, this, [this] { MonthsCBChange(true); });
    connect(YearsCB, &QComboBox::currentIndexChanged, this, [this] { YearsCBChange(); });
    connect(DaysUpDownUp, &QToolButton::clicked, this, [this] { UpDown(DaysCB, -1); });
    connect(DaysUpDownDown, &QToolButton::clicked, this, [this] { UpDown(DaysCB, 1); });
    connect(MonthsUpDownUp, &QToolButton::clicked, this, [this] { UpDown(MonthsCB, -1); });
    connect(MonthsUpDownDown, &QToolButton::clicked, this, [this] { UpDown(MonthsCB, 1); });
    connect(YearsUpDownUp, &QToolButton::clicked, this, [this] { UpDown(YearsCB, -1); });
    connect(YearsUpDownDown, &QToolButton::clicked, this, [this] { UpDown(YearsCB, 1); });
    connect(ProviderNamesBtn, &QToolButton::clicked, this, [this] { ProviderNamesBtnClick(); });
    connect(Button3D, &QToolButton::clicked, this, [this] { Button3DClick(); });
    connect(LabelsBtn, &QToolButton::clicked, this, [this] { LabelsBtnClick(); });
    connect(PrintBtn, &QToolButton::clicked, this, [this] { PrintBtnClick(); });
    connect(SaveBtn, &QToolButton::clicked, this, [this] { SaveBtnClick(); });
    connect(CopyToClipBoardBtn, &QToolButton::clicked, this, [this] { CopyToClipBoardBtnClick(); });
    connect(ContextHelpBtn, &QToolButton::clicked, this, [this] { ContextHelpBtnClick(); });

    // F1 on an item of the two menus shows the item's topic.
    InstallMenuHelp(SPopupMenu, ctx_.Services.help);
    InstallMenuHelp(ClipboardPopupMenu, ctx_.Services.help);

    rePos_ = new TRePosApp(this);
    rePos_->SetInifileName(QString::fromLatin1(settings::kInitializationKey));
    rePos_->SectionName = QStringLiteral("StatisticWinPos");
    rePos_->LoadAppPosition(false);
}

// The selection is read from the menus and groups, which are children of this window. They still
// exist here, because Qt deletes children after this body has run.
TStatistikDlg::~TStatistikDlg() {
    rePos_->SaveAppPosition(false);
    StoreSelection();
}

// Adds one choosable variant and enters it in items_ under its tag. Tags have to be unique across
// the main menu and its submenus, because a second entry would replace the first in the map.
QAction* TStatistikDlg::addVariant(QMenu* menu, QActionGroup* group, int tag, const QString& caption,
                                   std::uint32_t help) {
    QAction* a = menu->addAction(caption);
    a->setData(tag);
    a->setCheckable(true);
    setHelp(a, help);
    group->addAction(a);
    items_[tag] = a;
    connect(a, &QAction::triggered, this, [this, a] { StatisticForMenuItemClick(a); });
    return a;
}

// The submenu's own action joins the top-level group and so can carry the check mark like a plain
// item. It gets no handler for a choice: the run starts from an item inside, which then checks
// this action.
QMenu* TStatistikDlg::addSubMenu(QActionGroup* group, int tag, const QString& caption, std::uint32_t help) {
    QMenu* sub = SPopupMenu->addMenu(caption);
    QAction* a = sub->menuAction();
    a->setData(tag);
    a->setCheckable(true);
    setHelp(a, help);
    group->addAction(a);
    items_[tag] = a;
    subMenus_[tag] = sub;
    return sub;
}

// Gives null for an unknown tag. RestoreSelection relies on that when the settings hold a number
// without an item.
QAction* TStatistikDlg::MenuItem(int tag) const {
    auto it = items_.find(tag);
    return it == items_.end() ? nullptr : it->second;
}

TStatisticChart* TStatistikDlg::ActiveChart() const {
    switch (PC->currentIndex()) {
    case 1: return MonthChart;
    case 2: return DayChart;
    default: return YearChart;
    }
}

// Makes a top-level item the current variant: the button shows its caption and icon, and
// selectTag_ takes its number. Later clicks on the button go by selectTag_, not by the check
// marks.
void TStatistikDlg::takeIntoButton(QAction* item) {
    StatisticSelectBtn->setText(withoutAmpersand(item->text()));
    StatisticSelectBtn->setIcon(item->icon());
    selectTag_ = item->data().toInt();
}

// setChecked does not send triggered, so clearing the marks starts no run. This is possible
// because the submenu groups allow a state with nothing checked.
void TStatistikDlg::uncheckSubMenus(const std::vector<int>& tags) {
    for (int tag : tags) {
        auto it = subMenus_.find(tag);
        if (it == subMenus_.end()) continue;
        for (QAction* a : it->second->actions()) a->setChecked(false);
    }
}

// Gives the tag of the checked item in the variant's submenu. The result is -1 both for a variant
// without a submenu and for a submenu with nothing checked.
int TStatistikDlg::subVariantOf(int variant) const {
    auto it = subMenus_.find(variant);
    if (it == subMenus_.end()) return -1;
    for (QAction* a : it->second->actions())
        if (a->isChecked()) return a->data().toInt();
    return -1;
}

// Rebuilds the days for the chosen month and year and keeps the selected day if it still exists.
// From 31 January to April, index 30 is not below 30 days, so the selection goes back to the 1st.
// With no month selected, January's length is used.
void TStatistikDlg::FillDayList() {
    const int index = DaysCB->currentIndex();
    // Clearing and refilling would otherwise send index changes and run DaysCBChange several
    // times.
    const QSignalBlocker block(DaysCB);
    DaysCB->clear();
    const int days = THelpToolsClass::DaysInMonth(yearTag_, std::max(1, MonthsCB->currentIndex() + 1));
    for (int d = 1; d <= days; ++d) DaysCB->addItem(QString::number(d));
    DaysCB->setCurrentIndex(index >= 0 && index < days ? index : 0);
}

// No variant has the number 0, so the next click finds a difference on whichever page is open. The
// pages in the background are computed again when they are next opened.
void TStatistikDlg::SetChartTagsToZero() {
    YearChart->Tag = MonthChart->Tag = DayChart->Tag = 0;
}

// The calls have to come in pairs, because Qt stacks override cursors: a missing second call would
// leave the wait cursor on the whole program. Disabling the command bar also makes click() on its
// buttons do nothing.
void TStatistikDlg::setBusy(bool busy) {
    busy_ = busy;
    CoolBar->setEnabled(!busy);
    CoolBar1->setEnabled(!busy);
    PC->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// The handlers here ask for two rights: 3 to change the user, 18 to print, save or copy the chart.
bool TStatistikDlg::right(int number) { return ctx_.Program.CheckUserRight(number); }

// ---- choosing and drawing --------------------------------------------------------------------

void TStatistikDlg::StatisticForMenuItemClick(QAction* item) {
    // Entry to a run. A null item comes from the button and repeats selectTag_; an item comes from
    // the menu, or from PCChange, and sets selectTag_ first.
    if (busy_) return;
    StatisticSelectBtn->setDown(false);
    setBusy(true);
    // Ends the busy state on each way out, including the early returns below and an exception.
    struct Done {
        TStatistikDlg* d;
        ~Done() { d->setBusy(false); }
    } done{this};

    if (!item) {
        if (ActiveChart()->Tag == selectTag_) return;
    } else {
        const int tag = item->data().toInt();
        // Clicking the checked item of a submenu unchecks it, since its group allows that; this
        // line sets the mark again. It also covers PCChange, which passes an item that was not
        // clicked.
        item->setChecked(true);
        // Tags above 99 belong to submenu items, and their hundred tells the submenu. 798 lies in
        // 701 to 800, so the parent is Shares: selectTag_ becomes 3, and ShowStatistic later finds
        // 798 again through subVariantOf(3). The chart's Tag is not compared here, because it
        // would be 3 for 799 as well and a change between the two would be missed.
        if (tag > 99) {
            int parent = 0;
            std::vector<int> others;
            if (tag >= 501 && tag <= 600) {
                parent = Units;
            } else if (tag >= 601 && tag <= 700) {
                parent = Categories;
                others = {Targets, Times, Shares};
            } else if (tag >= 701 && tag <= 800) {
                parent = Shares;
                others = {Targets, Times, Categories};
            } else if (tag >= 801 && tag <= 900) {
                parent = Targets;
                others = {Times, Shares, Categories};
            } else if (tag >= 901) {
                parent = Times;
                others = {Targets, Shares, Categories};
            }
            if (parent) {
                QAction* top = MenuItem(parent);
                // Choosing an item inside a submenu does not check the submenu's action in the
                // main menu. StoreSelection reads the variant from that mark.
                top->setChecked(true);
                takeIntoButton(top);
                uncheckSubMenus(others);
            }
        } else {
            if (ActiveChart()->Tag == tag) return;
            takeIntoButton(item);
            uncheckSubMenus({Times, Targets, Shares, Categories, Units});
        }
    }

    const int variant = selectTag_;
    // Lets through the default -1 and the top-level numbers 1 to 11. Other values end here, before
    // a chart is prepared.
    if (variant != -1 && (variant < 1 || variant > 11)) return;
    // A local object, so the pause lasts until this method returns and thus covers the whole run.
    reports::HousekeepingPause pause(ctx_);
    switch (PC->currentIndex()) {
    case 0: ShowStatistic(reports::StatView::Year, variant); break;
    case 1: ShowStatistic(reports::StatView::Month, variant); break;
    default: ShowStatistic(reports::StatView::Day, variant); break;
    }
}

void TStatistikDlg::ShowStatistic(reports::StatView view, int variant) {
    TStatisticChart* chart = view == reports::StatView::Year    ? YearChart
                             : view == reports::StatView::Month ? MonthChart
                                                                : DayChart;
    ++runs_;
    // Notes the variant in the chart's Tag and empties the chart before the computing starts, so
    // the old values are not shown under new settings.
    chart->Prepare(variant);
    reports::StatisticRequest request;
    request.View = view;
    // The names go along with the all-users entry in front, so that UserIndex counts in the same
    // list. It is -1 if no user is selected.
    for (int i = 0; i < UserNamesCB->count(); ++i) request.Users.push_back(UserNamesCB->itemText(i).toStdString());
    request.UserIndex = UserNamesCB->currentIndex();
    // Taken from yearTag_ and not from the list, which shows nothing if the current year is
    // missing there.
    request.Year = yearTag_;
    request.Month = MonthsCB->currentIndex() + 1;
    request.Day = DaysCB->currentIndex() + 1;
    request.Variant = variant;
    request.SubVariant = subVariantOf(variant);
    request.ProviderNames = ProviderNamesBtn->isChecked();

    reports::StatisticResult result;
    if (source_) {
        result = reports::ComputeStatistic(*source_, request);
    } else {
        // No engine, no data: the result carries just the view and the variant, enough to build a
        // model with its titles and axes.
        result.View = view;
        result.Variant = variant;
        result.SubVariant = reports::EffectiveSubVariant(variant, request.SubVariant);
    }
    reports::ChartTexts texts;
    texts.UserText = UserNamesCB->currentText().toStdString();
    texts.MonthName = MonthsCB->currentText().toStdString();
    texts.Year = yearTag_;
    if (ctx_.Engine) texts.Locale = ctx_.Engine->Locale;
    const char sep = texts.Locale.DateSeparator;
    // Day, month and year in this fixed order; the locale supplies the separator alone.
    texts.DateText = THelpToolsClass::IntToStr2(request.Day) + sep + THelpToolsClass::IntToStr2(request.Month) + sep +
                     std::to_string(yearTag_);
    // After the message the code goes on to Apply, so that the chart does not stay behind its
    // waiting label.
    if (result.What == reports::StatisticResult::Kind::Failed) {
        chart->Chart->setTitle(QString());
        if (ctx_.Services.messages) ctx_.Services.messages->ProgMsgBox(result.Message, "Kalmora 3.75", 0, 2);
    }
    chart->Apply(reports::BuildChartModel(result, texts), texts.Locale);
    // The two switches act on the open page when clicked, so a freshly filled chart takes their
    // present state here.
    chart->SetLabelsVisible(LabelsBtn->isChecked());
    chart->Set3D(Button3D->isChecked());
}

// ---- pages and selectors ---------------------------------------------------------------------

void TStatistikDlg::PCChange(int index) {
    // The month and day views have no budget.
    if (index != 0 && MenuItem(9)->isChecked())
        StatisticForMenuItemClick(MenuItem(1));
    else
        StatisticSelectBtn->click();
    // A page whose Tag still matches is not computed again. It would keep the look it had when
    // last open, so both switches are applied to it here.
    Button3DClick();
    LabelsBtnClick();
}

void TStatistikDlg::UserNamesCBChange() {
    // Without this right the choice is undone and the logged-on user selected again. A name
    // missing from the list gives -1, which leaves the selection empty.
    if (!right(3)) {
        // Keeps the correction from calling this handler again.
        const QSignalBlocker block(UserNamesCB);
        UserNamesCB->setCurrentIndex(UserNamesCB->findText(toQ(ctx_.LoggedOnUser)));
        return;
    }
    if (isVisible()) {
        SetChartTagsToZero();
        StatisticSelectBtn->click();
    }
}

void TStatistikDlg::DaysCBChange() {
    // Before the window is shown no run is wanted; the start-up timer does the first one.
    if (!isVisible()) return;
    SetChartTagsToZero();
    // The day matters to the day page alone. The other pages get their new run when they are
    // opened, because their tags are zero too.
    if (PC->currentIndex() == 2) StatisticSelectBtn->click();
}

void TStatistikDlg::MonthsCBChange(bool fromList) {
    // Comes before the visibility check, as the day list has to fit the month in a hidden window
    // too.
    FillDayList();
    if (!isVisible()) return;
    SetChartTagsToZero();
    // For a step by the arrows fromList is false, and UpDown does the click itself.
    if (fromList && PC->currentIndex() != 0) StatisticSelectBtn->click();
}

void TStatistikDlg::YearsCBChange() {
    if (YearsCB->currentIndex() < 0) return;
    bool ok = false;
    const int year = YearsCB->currentText().toInt(&ok);
    // The same year again changes nothing, so the tags stay and no chart is computed anew.
    if (ok && year == yearTag_) return;
    // Text that is not a number falls back to the first year of the list, and to 1996 when the
    // list is empty.
    yearTag_ = ok ? year : (YearsCB->count() > 0 ? YearsCB->itemText(0).toInt() : 1996);
    FillDayList();
    if (!isVisible()) return;
    SetChartTagsToZero();
    StatisticSelectBtn->click();
}

// Moves the selection by one entry and then calls the list's handler directly. The signal is
// blocked meanwhile, or the handler would run twice. With nothing selected (index -1) a step down
// goes to the first entry.
void TStatistikDlg::UpDown(QComboBox* list, int step) {
    const int i = list->currentIndex();
    if (step > 0 && i < list->count() - 1) {
        const QSignalBlocker block(list);
        list->setCurrentIndex(i + 1);
    } else if (step < 0 && i > 0) {
        const QSignalBlocker block(list);
        list->setCurrentIndex(i - 1);
    }
    const int page = PC->currentIndex();
    if (list == YearsCB) {
        YearsCBChange();
        // YearsCBChange may have clicked already. The second click then finds the chart's Tag
        // equal to selectTag_ and returns, so there is still one run; the same holds for the days
        // below.
        if (page == 0 || page == 1) StatisticSelectBtn->click();
    } else if (list == MonthsCB) {
        MonthsCBChange(false);
        if (page == 1 || page == 2) StatisticSelectBtn->click();
    } else {
        DaysCBChange();
        if (page == 2) StatisticSelectBtn->click();
    }
}

// ---- chart switches ----------------------------------------------------------------------------

void TStatistikDlg::ProviderNamesBtnClick() {
    // Only variant 6, the targets of the connections, is drawn again when this switch changes.
    if (ActiveChart()->Tag != 6) return;
    // Makes the Tag differ from the chosen variant 6. Without it the click would take the chart as
    // up to date.
    ActiveChart()->Tag = -1;
    StatisticSelectBtn->click();
}

void TStatistikDlg::Button3DClick() { ActiveChart()->Set3D(Button3D->isChecked()); }

void TStatistikDlg::LabelsBtnClick() { ActiveChart()->SetLabelsVisible(LabelsBtn->isChecked()); }

// ---- output --------------------------------------------------------------------------------

void TStatistikDlg::PrintBtnClick() {
    if (!right(18)) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QStringLiteral("Statistik"));
    QPrintDialog dialog(&printer, this);
    ProposeDocumentsFile(dialog);
    if (ExecModal(dialog) != QDialog::Accepted) return;
    QPainter painter;
    // Set up before the painter begins: if it refuses the output file, the condition below stops
    // before painter.begin and the refusal's text is shown.
    PdfJobFile file(printer);
    if (!file.Refusal().empty() || !painter.begin(&printer)) {
        if (ctx_.Services.messages)
            ctx_.Services.messages->ProgMsgBox(
                file.Refusal().empty()
                    ? "Beim Drucken ist ein Fehler aufgetreten! Ist überhaupt ein Drucker installiert?"
                    : file.Refusal(),
                "", 0, 2);
        return;
    }
    // The painter's origin is already the corner of the printable area, so the rectangle is moved
    // to (0, 0). An area of 6000 by 4000 pixels at (100, 100) becomes 6000 by 4000 at (0, 0);
    // otherwise the margin would count twice.
    ActiveChart()->RenderTo(painter, printer.pageLayout().paintRectPixels(printer.resolution()).translated(
                                         -printer.pageLayout().paintRectPixels(printer.resolution()).topLeft()));
    // The painter has to end first, since that completes the job's data. Finish is called only if
    // this succeeded, and a failure of either brings the message.
    if (!(painter.end() && file.Finish(true)) && ctx_.Services.messages)
        ctx_.Services.messages->ProgMsgBox(kPrintFailedMessage, "", 0, 2);
}

bool TStatistikDlg::SaveChartBitmap(const QString& fileName) {
    return SavePrivateImage(ActiveChart()->ToImage(), fileName, "BMP");
}

QByteArray TStatistikDlg::ChartSvg() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    // Size and view box are those of the chart on screen, so one unit in the SVG is one pixel of
    // the chart and its proportions stay.
    const QSize size = ActiveChart()->ChartSize();
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    // The generator writes the title into the XML as it is.
    svg.setTitle(ActiveChart()->PlainTitle().toHtmlEscaped());
    svg.setDescription(QStringLiteral("Kalmora Statistik"));
    QPainter painter(&svg);
    ActiveChart()->RenderTo(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // The generator completes the document when the painter ends. Reading the buffer earlier would
    // give an unfinished file.
    painter.end();
    return buffer.data();
}

bool TStatistikDlg::SaveChartSvg(const QString& fileName) { return SavePrivateFile(fileName, ChartSvg()); }

// Decides between SVG and bitmap. A known suffix in the typed name wins over the filter, in
// capitals too: "Chart.SVG" is written as SVG under the bitmap filter. Another suffix is kept as
// part of the name, so "Chart.v2" becomes "Chart.v2.bmp" there.
ChartFile ChartFileFor(const QString& typed, bool svgFilter) {
    const QString suffix = QFileInfo(typed).suffix().toLower();
    if (suffix == QLatin1String("svg")) return {typed, true};
    if (suffix == QLatin1String("bmp")) return {typed, false};
    return {typed + (svgFilter ? QStringLiteral(".svg") : QStringLiteral(".bmp")), svgFilter};
}

void TStatistikDlg::SaveBtnClick() {
    if (!right(18)) return;
    QFileDialog dialog(this, QStringLiteral("Statistik speichern unter"));
    SetUpSaveDialog(dialog);
    const QString bitmap = QStringLiteral("Bitmap (*.bmp)"), svg = QStringLiteral("SVG-Grafik (*.svg)");
    dialog.setNameFilters({bitmap, svg});
    // A name without a suffix gets the one of the filter chosen when the dialog closes.
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    // The dialog adds its default suffix to a name without one, so the suffix has to follow the
    // filter.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, svg](const QString& filter) {
        dialog.setDefaultSuffix(filter == svg ? QStringLiteral("svg") : QStringLiteral("bmp"));
    });
    dialog.selectFile(QString());
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const ChartFile target = ChartFileFor(dialog.selectedFiles().first(), dialog.selectedNameFilter() == svg);
    const QString& name = target.Name;
    const bool ok = target.Svg ? SaveChartSvg(name) : SaveChartBitmap(name);
    if (!ok && ctx_.Services.messages)
        ctx_.Services.messages->ProgMsgBox("Die Datei " + name.toStdString() + " konnte nicht geschrieben werden!", "",
                                           0, 2);
}

void TStatistikDlg::CopyToClipBoardBtnClick() {
    if (!right(18)) return;
    if (copyTag_ == 2) {
        // The clipboard takes ownership of the object, so it is not deleted here.
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("image/svg+xml"), ChartSvg());
        QGuiApplication::clipboard()->setMimeData(mime);
    } else {
        QGuiApplication::clipboard()->setImage(ActiveChart()->ToImage());
    }
}

// Chooses the format and copies at once. The button later repeats the same format through
// copyTag_.
void TStatistikDlg::CopyItemClick(QAction* item) {
    if (!right(18)) {
        // The group checked the item on its trigger: the button keeps repeating the earlier copy.
        for (QAction* a : clipboardGroup_->actions())
            if (a->data().toInt() == copyTag_) a->setChecked(true);
        return;
    }
    item->setChecked(true);
    copyTag_ = item->data().toInt();
    CopyToClipBoardBtnClick();
}

// ---- help ----------------------------------------------------------------------------------------

void TStatistikDlg::ContextHelpBtnClick() {
    // The button can be switched off as well as on; only switching on starts the help mode.
    if (!ContextHelpBtn->isChecked()) return;
    helpMode_ = true;
    // With the bars and pages disabled, the click that points at a control does not operate it.
    PC->setEnabled(false);
    CoolBar->setEnabled(false);
    CoolBar1->setEnabled(false);
    setCursor(Qt::WhatsThisCursor);
    // The filter sits on the application, because the press is delivered to whichever child lies
    // under the pointer and not to this window.
    qApp->installEventFilter(this);
}

bool TStatistikDlg::eventFilter(QObject* watched, QEvent* event) {
    // One press inside this window ends the mode. A press that arrives at an object other than a
    // widget, or in another window, is passed on and the mode stays.
    if (helpMode_ && event->type() == QEvent::MouseButtonPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && (w == this || isAncestorOf(w))) {
            // The press may have been delivered to a child, so its position is worked out from the
            // screen position and not from the event's local one.
            const QPoint at = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            helpMode_ = false;
            qApp->removeEventFilter(this);
            // setChecked does not send clicked, so ContextHelpBtnClick is not called again.
            ContextHelpBtn->setChecked(false);
            unsetCursor();
            PC->setEnabled(true);
            CoolBar->setEnabled(true);
            CoolBar1->setEnabled(true);
            QWidget* target = childAt(at);
            if (const std::uint32_t c = HelpContextWithin(target, this); c && ctx_.Services.help)
                ctx_.Services.help->HelpCommand(hcContextPopup, c);
            // The press has served to choose the topic and goes no further.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TStatistikDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        // The topic of the control or of its nearest parent in this window that has one; none
        // (the chart, the pages, nothing focused yet): the window's (never that of the window
        // below).
        std::uint32_t c = HelpContextWithin(focusWidget(), this);
        if (c == 0) c = help::kStatistics;
        if (ctx_.Services.help) ctx_.Services.help->ShowHelpContext(c);
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- opening and closing ---------------------------------------------------------------------

void TStatistikDlg::RestoreSelection() {
    // -1 stands for the default variant, which the constructor has already checked.
    if (!ctx_.Ini || ctx_.Ini->SelItem == -1) return;
    QAction* item = MenuItem(ctx_.Ini->SelItem);
    // Only top-level numbers are accepted as the variant; a submenu item's tag is valid in
    // SelSubItem alone.
    if (!item || item->data().toInt() > 99) return;
    item->setChecked(true);
    auto sub = subMenus_.find(ctx_.Ini->SelItem);
    // A variant with a submenu needs one item checked. With SelItem 5 and SelSubItem 988 that is
    // "Provider in Minuten"; a number not found there leads to the first item, 999.
    if (sub != subMenus_.end()) {
        bool checked = false;
        if (ctx_.Ini->SelSubItem != -1)
            for (QAction* a : sub->second->actions())
                if (!a->isSeparator() && a->data().toInt() == ctx_.Ini->SelSubItem) {
                    a->setChecked(true);
                    checked = true;
                    break;
                }
        if (!checked)
            for (QAction* a : sub->second->actions())
                if (!a->isSeparator()) {
                    a->setChecked(true);
                    break;
                }
    }
    // Sets the button and selectTag_ without a run. The timer's click then computes this variant.
    takeIntoButton(item);
}

void TStatistikDlg::StoreSelection() {
    if (!ctx_.Ini) return;
    // Both values are reset first, so a choice from an earlier session does not remain when
    // nothing is checked or the variant has no submenu.
    ctx_.Ini->SelItem = -1;
    ctx_.Ini->SelSubItem = -1;
    if (QAction* top = topGroup_->checkedAction()) {
        ctx_.Ini->SelItem = top->data().toInt();
        ctx_.Ini->SelSubItem = subVariantOf(ctx_.Ini->SelItem);
    }
    TTheRegIniFile reg;
    // The window is going: a failure goes to the log, with its cause.
    settings::SavePartOrReport(reg, nullptr, [&] { return settings::SaveStatisticSelection(*ctx_.Ini, reg); });
}

void TStatistikDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Hiding and showing the window again must not replace the user's present choice with the
    // stored one.
    if (!firstShow_) return;
    firstShow_ = false;
    RestoreSelection();
    // Started after RestoreSelection, so that the first run already uses the restored variant.
    StartUpTimer->start();
    rePos_->LoadAppPosition(false);
}

void TStatistikDlg::closeEvent(QCloseEvent* event) {
    // Closing is refused during a run, which still works with this window's lists and charts.
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TStatistikDlg::reject() {
    // Escape calls reject() without a close event, so the check in closeEvent alone would not be
    // enough.
    if (busy_) return;
    QDialog::reject();
}

} // namespace kalmora
