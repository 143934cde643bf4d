#include "dialogs/TFirstCfgDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "components/Labels.h"
#include "components/Panels.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"

namespace kalmora {

namespace {
struct LinkRow {
    int tag;
    const char* name;
    const char* caption;
};
// In the order of their tags; tag 8 has no link.
constexpr LinkRow kLinks[TFirstCfgDlg::kLinkCount] = {
    {0, "CfgLabel1", "die wichtigsten Konfigurationsdialoge nacheinander anzeigen lassen."},
    {1, "CfgLabel2", "die Konfigurationsdialoge für die DFÜ-Netzwerk-Funktionen nacheinander anzeigen lassen."},
    {2, "CfgLabel3", "die zu verwendenden Tarifstrukturen festlegen."},
    {3, "CfgLabel4", "einen kostenpflichtigen Provider/Online-Dienst einrichten."},
    {4, "CfgLabel5", "die Sondertarife CityPlus, CityWeekend und die Rabatte einrichten."},
    {5, "CfgLabel6", "die Abrechnungsperioden festlegen."},
    {6, "CfgLabel7", "ein Monatsbudget festlegen."},
    {7, "CfgLabel8", "die Programmkonfiguration ändern."},
    {9, "CfgLabel10", "die Einstellungen für das Online-Update, Posteingangsprüfung und Zeitabgleich ändern."},
};
int slotOf(int tag) { return tag < 8 ? tag : tag == 9 ? 8 : -1; }
} // namespace

std::vector<MainCommand> FirstCfgActions(int tag) {
    using C = MainCommand;
    switch (tag) {
    case 0: return {C::Providerzuweisen, C::Sondertarife, C::ProgrammKonfiguration, C::Netzdienste};
    case 1: return {C::VerbindungsaufbaudurchKalmora, C::BeiVerbindung, C::AutoDisconnectCfg, C::LeastCostRouting};
    case 2: return {C::Gebhrendateizuweisen};
    case 3: return {C::Providerzuweisen};
    case 4: return {C::Sondertarife};
    case 5: return {C::Abrechnungsperioden};
    case 6: return {C::BudgetCfg};
    case 7: return {C::ProgrammKonfiguration};
    case 9: return {C::Netzdienste};
    default: return {};
    }
}

TFirstCfgDlg::TFirstCfgDlg(IFirstCfgServices& services, QWidget* parent) : QDialog(parent), services_(services) {
    setObjectName("TFirstCfgDlg");
    setWindowTitle(QStringLiteral("Kalmora Einrichtungshilfe"));
    auto* heading = new QLabel(QStringLiteral("Einrichtung von Kalmora"));
    heading->setObjectName("Label1");
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    heading->setFont(big);
    auto* question = new QLabel(QStringLiteral("Was möchten Sie jetzt tun?"));
    question->setObjectName("Label3");
    auto* lead = new QLabel(QStringLiteral("Ich möchte..."));
    lead->setObjectName("Label2");
    const QPixmap icon = QApplication::windowIcon().pixmap(32, 32);
    Icon1 = new QLabel;
    Icon1->setObjectName("Icon1");
    Icon1->setPixmap(icon);
    Icon2 = new QLabel;
    Icon2->setObjectName("Icon2");
    Icon2->setPixmap(icon);

    MarkerLabel = new QLabel(QStringLiteral("▶"));
    MarkerLabel->setObjectName("MarkerLabel");
    MarkerLabel->setStyleSheet(QStringLiteral("color: navy; font-weight: bold"));
    MarkerLabel->setVisible(false);
    // It only shows where the mouse is: a click beside it or under it is the link's.
    MarkerLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    MarkerLabel->ensurePolished();
    MarkerLabel->resize(MarkerLabel->sizeHint());

    auto* links = new QGridLayout;
    links->setColumnMinimumWidth(0, MarkerLabel->sizeHint().width());
    for (int i = 0; i < kLinkCount; ++i) {
        const LinkRow& row = kLinks[i];
        auto* link = new THTTPLabel(this, nullptr, nullptr);
        link->setObjectName(row.name);
        link->setText(QString::fromUtf8(row.caption));
        link->setProperty("tag", row.tag);
        link->HighLightOnBlankURL = true;
        link->PlaySoundOnFocus = false;
        link->Normal = {Qt::white, QColor(128, 0, 128), false, false}; // purple on the page's white
        link->HighlightFocused = {link->Normal.background, QColor(0, 0, 128), false, true};
        link->HighlightNoneFocused = link->HighlightFocused;
        link->setCursor(Qt::PointingHandCursor);
        link->UpdateLook();
        link->OnGetFocusWindowActive = [this, link, links, i] {
            // In the column kept free left of the links, on the link's row.
            MarkerLabel->move(links->cellRect(i, 0).left(), link->y() + (link->height() - MarkerLabel->height()) / 2);
            MarkerLabel->setVisible(true);
        };
        link->OnLooseFocusWindowActive = [this] { MarkerLabel->setVisible(false); };
        link->OnClick = [this, tag = row.tag] { CfgLabelClick(tag); };
        CfgLabels[i] = link;
        links->addWidget(link, i, 1);
    }

    ShowOnStartUpChkBox = new QCheckBox(QStringLiteral(" Diese Einrichtungs&hilfe bei jedem Programmstart anzeigen."));
    ShowOnStartUpChkBox->setObjectName("ShowOnStartUpChkBox");
    CloseBtn = new QPushButton(QStringLiteral("Schließen"));
    CloseBtn->setObjectName("CloseBtn");
    CloseBtn->setDefault(true);
    MainLookTimer = new QTimer(this);
    MainLookTimer->setObjectName("MainLookTimer");
    MainLookTimer->setInterval(kLookIntervalMs);

    // The page: headings and links on an opaque white panel, the check box and "Schließen" on a
    // button bar below it, parted from the page by a line along its top edge.
    auto* page = new TMyPanel(this);
    page->setObjectName("MainPanel");
    QPalette white = page->palette();
    white.setColor(QPalette::Window, Qt::white);
    page->setPalette(white);
    auto* head = new QHBoxLayout;
    head->addWidget(Icon1);
    head->addWidget(heading, 1);
    head->addWidget(Icon2);
    auto* content = new QVBoxLayout(page);
    content->addLayout(head);
    content->addWidget(question);
    content->addWidget(lead);
    content->addLayout(links);
    content->addStretch();
    auto* buttonBar = new TPanelEx(this);
    buttonBar->setObjectName("ButtonPanel");
    buttonBar->SetLines(true, false, false, false, false, false);
    auto* bottom = new QHBoxLayout(buttonBar);
    bottom->setContentsMargins(9, 8, 9, 6);
    bottom->addWidget(ShowOnStartUpChkBox, 1);
    bottom->addWidget(CloseBtn);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(page, 1);
    top->addWidget(buttonBar);
    MarkerLabel->setParent(page); // placed by hand beside the link under the mouse

    connect(MainLookTimer, &QTimer::timeout, this, &TFirstCfgDlg::MainLookTimerTimer);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ShowOnStartUpChkBox, &QCheckBox::clicked, this, [this](bool checked) {
        if (!checked)
            services_.Messages().ProgMsgBox(
                "Um die Einrichtungshilfe später wieder anzuzeigen, klicken Sie im Hilfe - Menü auf "
                "\"Einrichtungshilfe anzeigen\".",
                "", mkInformation, mbOK);
    });
    CloseBtn->setFocus();
}

THTTPLabel* TFirstCfgDlg::Link(int tag) const {
    const int slot = slotOf(tag);
    return slot < 0 ? nullptr : CfgLabels[slot];
}

void TFirstCfgDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    MainLookTimerTimer();
    CloseBtn->setFocus();
}

void TFirstCfgDlg::MainLookTimerTimer() {
    const bool tariffs = services_.TariffFilesEnabled();
    const bool budget = services_.BudgetEnabled();
    Link(2)->setEnabled(tariffs);
    Link(5)->setEnabled(budget);
    Link(6)->setEnabled(budget);
    if (!MainLookTimer->isActive()) MainLookTimer->start();
}

void TFirstCfgDlg::CfgLabelClick(int tag) {
    // Before the tray icon is active the main window cannot be reached: the commands run as if
    // sent by the connection grid, the restricted mode of the program configuration.
    const bool restricted = !services_.TrayIconActive();
    for (MainCommand c : FirstCfgActions(tag)) services_.RunCommand(c, restricted);
    // A window of the link may have held a command that a link follows (a tick came meanwhile):
    // the links show the commands as they are now, not half a second later, so that a click
    // right after the window closed is taken.
    MainLookTimerTimer();
}

bool ShowFirstCfgPage(IFirstCfgServices& services, bool showOnStartup, bool office97Font, QWidget* parent) {
    TFirstCfgDlg dlg(services, parent);
    ApplyFormFont(&dlg, office97Font);
    dlg.ShowOnStartUpChkBox->setChecked(showOnStartup);
    ExecModal(dlg);
    return dlg.ShowOnStartUpChkBox->isChecked();
}

} // namespace kalmora
