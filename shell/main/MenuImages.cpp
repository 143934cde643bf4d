/*
 * Gives the commands their pictures through two tables joined by a picture number: kCommands leads
 * from a command's name to the number, kPictures from the number to a theme icon and a substitute
 * from the style. ApplyMenuImages puts the pictures on the registry's actions, and MenuImageList
 * offers the same ones as a list of fixed size. Both need a running QApplication, since icons,
 * pixmaps and the style depend on it.
 */
#include "shell/main/MenuImages.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <algorithm>

#include "components/TRBBar.h"
#include "shell/main/ActionRegistry.h"

namespace kalmora {

namespace {

// The number is stored in each entry because it is not the entry's position: after 59 come 61 and
// 73, so picture 61 stands at position 60. A new entry needs a number not yet used, as pictureAt
// returns the first match.
struct Picture {
    int index;
    const char* theme;            // the desktop theme's icon name
    QStyle::StandardPixmap style; // the picture when the theme has none
};

// The pictures, by index.
constexpr Picture kPictures[] = {
    {0, "view-refresh", QStyle::SP_BrowserReload},
    {1, "accessories-calculator", QStyle::SP_FileDialogDetailedView},
    {2, "x-office-document", QStyle::SP_FileDialogContentsView},
    {3, "document-print", QStyle::SP_FileIcon},
    {4, "document-export", QStyle::SP_DialogSaveButton},
    {5, "utilities-terminal", QStyle::SP_FileDialogListView},
    {6, "accessories-calculator", QStyle::SP_ComputerIcon},
    {7, "x-office-calendar", QStyle::SP_FileDialogInfoView},
    {8, "network-wired", QStyle::SP_DriveNetIcon},
    {9, "preferences-system", QStyle::SP_DesktopIcon},
    {10, "document-save", QStyle::SP_DriveHDIcon},
    {11, "accessories-text-editor", QStyle::SP_FileDialogDetailedView},
    {12, "network-transmit-receive", QStyle::SP_DriveNetIcon},
    {13, "system-users", QStyle::SP_DirHomeIcon},
    {14, "application-exit", QStyle::SP_DialogCloseButton},
    {15, "list-add", QStyle::SP_FileDialogNewFolder},
    {16, "document-properties", QStyle::SP_FileDialogDetailedView},
    {17, "list-remove", QStyle::SP_TrashIcon},
    {18, "go-jump", QStyle::SP_ArrowForward},
    {19, "view-sort-ascending", QStyle::SP_ArrowUp},
    {20, "appointment-new", QStyle::SP_FileDialogNewFolder},
    {21, "edit-delete", QStyle::SP_TrashIcon},
    {22, "bookmark-new", QStyle::SP_DirLinkIcon},
    {23, "view-list-tree", QStyle::SP_DirOpenIcon},
    {24, "dialog-information", QStyle::SP_MessageBoxInformation},
    {25, "view-list-details", QStyle::SP_FileDialogListView},
    {26, "x-office-spreadsheet", QStyle::SP_FileDialogContentsView},
    {27, "office-chart-bar", QStyle::SP_FileDialogInfoView},
    {28, "help-about", QStyle::SP_MessageBoxQuestion},
    {29, "view-column", QStyle::SP_FileDialogDetailedView},
    {30, "configure", QStyle::SP_FileDialogListView},
    {31, "office-chart-line", QStyle::SP_FileDialogInfoView},
    {32, "view-statistics", QStyle::SP_FileDialogContentsView},
    {33, "emblem-money", QStyle::SP_DialogApplyButton},
    {34, "media-record", QStyle::SP_MediaPlay},
    {35, "preferences-other", QStyle::SP_ComputerIcon},
    {36, "system-users", QStyle::SP_DirHomeIcon},
    {37, "x-office-calendar", QStyle::SP_FileDialogInfoView},
    {38, "wallet-open", QStyle::SP_DialogApplyButton},
    {39, "folder", QStyle::SP_DirIcon},
    {40, "document-open", QStyle::SP_DirOpenIcon},
    {41, "network-server", QStyle::SP_DriveNetIcon},
    {42, "network-wireless", QStyle::SP_DriveNetIcon},
    {43, "call-start", QStyle::SP_MediaPlay},
    {44, "network-connect", QStyle::SP_DriveNetIcon},
    {45, "network-disconnect", QStyle::SP_MediaStop},
    {46, "go-down", QStyle::SP_ArrowDown},
    {47, "view-refresh", QStyle::SP_BrowserReload},
    {48, "list-add", QStyle::SP_FileDialogNewFolder},
    {49, "help-contents", QStyle::SP_DialogHelpButton},
    {50, "help-hint", QStyle::SP_MessageBoxQuestion},
    {51, "system-software-update", QStyle::SP_ArrowDown},
    {52, "help-faq", QStyle::SP_MessageBoxQuestion},
    {53, "internet-web-browser", QStyle::SP_DriveNetIcon},
    {54, "help-about", QStyle::SP_MessageBoxInformation},
    {55, "help-contextual", QStyle::SP_TitleBarContextHelpButton},
    {56, "system-log-out", QStyle::SP_DirHomeIcon},
    {57, "edit-copy", QStyle::SP_FileDialogContentsView},
    {58, "document-save-as", QStyle::SP_DialogSaveButton},
    {59, "text-html", QStyle::SP_FileLinkIcon},
    {61, "application-x-executable", QStyle::SP_ComputerIcon},
    {73, "dialog-information", QStyle::SP_MessageBoxInformation},
};

// Several commands may share a picture, as "CheapestProviderBtn" and "LeastCostRouting1" share 33.
// A number used here needs an entry in kPictures, or the command gets a null icon.
struct CommandPicture {
    std::string_view action;
    int index;
};

// The commands with a picture. Toggles (tariff options, monitoring modes) show their check mark
// instead.
constexpr CommandPicture kCommands[] = {
    {"Datenbestandneuaufbauen1", 0},
    {"NeuberechnungderVerbindungsinformationen1", 1},
    {"Monatsabrechnungzeigen1", 2},
    {"Drucken1", 3},
    {"Datenexportieren1", 4},
    {"Kommandozeilenparameter1", 5},
    {"Taschenrechner1", 6},
    {"Kalender1", 7},
    {"IPKonfigurationstarten1", 8},
    {"SystemsteuerungModemsffnen1", 9},
    {"KalmoraBackup", 10},
    {"Gebhreneditorstarten1", 11},
    {"KalmoraVolumetra", 12},
    {"mnuUserLogout", 56},
    {"Beenden1", 14},
    {"VerbindungseintragHinzufgen1", 15},
    {"Verbindungseintragndern1", 16},
    {"VerbindungsEintraglschen1", 17},
    {"VerbindungseintragVerschieben1", 18},
    {"VerbindungseintragSortieren1", 19},
    {"YearAddBtn", 20},
    {"YearRemoveBtn", 21},
    {"VoreinstellungenfrVerbindungen1", 22},
    {"Tarifstrukturwhlen1", 23},
    {"AktuellerStatus1", 24},
    {"Ueberblick1", 25},
    {"Monatsabrechnung1", 26},
    {"Statistik", 27},
    {"ShortInfoTarifzone1", 28},
    {"SpaltenderVerbindungsliste1", 29},
    {"mnuLVCfg", 30},
    {"Tarifzoneninformation1", 28},
    {"GrafischeAnzeige1", 31},
    {"Tarifvergleich1", 32},
    {"CheapestProviderBtn", 33},
    {"RealTimeBtn", 34},
    {"ProgrammKonfiguration1", 35},
    {"Benutzerverwaltung1", 36},
    {"Abrechnungsperioden1", 37},
    {"BudgetCfg", 38},
    {"Kategorienverwalten1", 39},
    {"Gebhrendateizuweisen1", 40},
    {"Providerzuweisen1", 41},
    {"Netzdienste1", 42},
    {"VerbindungsaufbaudurchKalmora1", 43},
    {"BeiVerbindung1", 44},
    {"AutoDisconnectCfg1", 45},
    {"LeastCostRouting1", 33},
    {"AutoDisconnect", 46},
    {"DialUpNetworkAktualisieren", 47},
    {"NeueVerbindung1", 48},
    {"Inhalt1", 49},
    {"Einrichtungshilfeanzeigen1", 50},
    {"mnuOnlineUpdate", 51},
    {"FAQ1", 52},
    {"WWW", 53},
    {"Info1", 54},
    {"ContextHelpBtn", 55},
    {"mnuItemEditPrograms", 61},
};

// An icon's picture at exactly `size`: a picture the icon has at that size, else its largest one
// scaled to fit and centred; the pictures of the desktop's theme and of the style come in
// different sizes, and the left bar places each at its list's size.
QPixmap pictureAtSize(const QIcon& icon, QSize size) {
    // The ratio 1.0 asks for real pixels whatever the screen's scaling, so the size can be
    // compared with the requested one below. QIcon may return a smaller picture than asked for,
    // but does not enlarge one.
    const QPixmap own = icon.pixmap(size, 1.0);
    if (own.isNull() || own.size() == size) return own;
    QPixmap picture(size);
    // A new QPixmap has undefined contents; without this the margins around the centred picture
    // could show garbage.
    picture.fill(Qt::transparent);
    // For a target of 32 by 32, a picture of 16 by 12 grows to 32 by 24 and is drawn at x 0 and y
    // 4, which leaves 4 clear rows above and below.
    const QPixmap scaled = own.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&picture);
    painter.drawPixmap((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
    return picture;
}

// The table is searched by number, not indexed, because of the gaps; 60, for example, gives null.
const Picture* pictureAt(int index) {
    for (const Picture& p : kPictures)
        if (p.index == index) return &p;
    return nullptr;
}

} // namespace

// The result -1 means that the command has no picture. It can be passed on to MenuImage, which
// finds no entry for it and returns a null icon.
int MenuImageIndex(std::string_view action) {
    for (const CommandPicture& c : kCommands)
        if (c.action == action) return c.index;
    return -1;
}

// The theme's icon is preferred. The style's picture is fetched on every call, even when the theme
// has the icon, because it is passed as an argument.
QIcon MenuImage(int index) {
    const Picture* p = pictureAt(index);
    if (!p) return {};
    return QIcon::fromTheme(QString::fromLatin1(p->theme), QApplication::style()->standardIcon(p->style));
}

// The list is made at the first call and shared by all later ones. Its pictures are not fetched
// again, so a change of the desktop's theme or style while the program runs does not reach it.
const TBarImageList& MenuImageList() {
    static TBarImageList list(QSize(32, 32));
    // The initialiser of a local static runs exactly once, so the filling is tied to one. It has
    // to stand after the list, which it fills.
    static const bool filled = [] {
        // Each picture goes in under its own number and not under its position in the table, so
        // that the numbers from MenuImageIndex fit the list too.
        for (const Picture& p : kPictures)
            list.SetImage(static_cast<std::size_t>(p.index), pictureAtSize(MenuImage(p.index), list.Size()));
        // The value itself carries nothing; it only gives the static something to be initialised
        // with.
        return true;
    }();
    (void)filled;
    return list;
}

// Has to run after the actions are defined: a command that the registry does not know yet is
// skipped without a message and gets no picture until the next call.
void ApplyMenuImages(ActionRegistry& actions) {
    for (const CommandPicture& c : kCommands) {
        QAction* a = actions.action(c.action);
        if (!a) continue;
        a->setIcon(MenuImage(c.index));
        // The number is kept on the action as a dynamic property and fits the list of
        // MenuImageList. Actions without a picture lack the property, and reading it then gives an
        // invalid QVariant whose toInt() is 0, which is also the number of a real picture; test
        // isValid() first.
        a->setProperty("imageIndex", c.index);
    }
}

} // namespace kalmora
