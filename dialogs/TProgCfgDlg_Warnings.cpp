// The "Warnungen" page of the program configuration: the event tree bound to the thirteen warning
// entries of the settings copy, the value pages and the "Aktiv"/"Inaktiv" assignment.
#include "dialogs/TProgCfgDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "components/ColumnFit.h"
#include "components/Panels.h"
#include "dialogs/FormTools.h"
#include "dialogs/MaskedEdit.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgCfgRules.h"
#include "dialogs/ProgMsgBox.h"
#include "settings/Services.h"

namespace kalmora {

namespace {

enum WarnPage { kUnitsPage = 0, kMoneyPage = 1, kTimePage = 2, kPercentPage = 3, kBlankPage = 4, kTimeSekPage = 5 };

// Caption, parent node, event (-1: a group node), value page, and the page's label or info text.
struct EventNode {
    const char* caption;
    int parent;
    int event;
    int page;
    const char* text;
};
constexpr EventNode kEventTree[18] = {
    {"Kalmora Warnungen", -1, -1, kBlankPage, ""},
    {"Verbindungen", 0, -1, kBlankPage, ""},
    {"Hinweiston bei Verbindungserkennung", 1, 0, kBlankPage,
     "Weisen Sie eine WAV-Datei zu. Diese Datei wird abgespielt, sobald Kalmora eine Verbindung erkannt hat."},
    {"Hinweiston bei Verbindungsendeerkennung", 1, 1, kBlankPage,
     "Weisen Sie eine WAV-Datei zu. Diese Datei wird abgespielt, sobald die Verbindung getrennt wird."},
    {"Warnungen für die aktuelle Verbindung", 0, -1, kBlankPage, ""},
    {"Hinweis bei Überschreitung eines Geldbetrages", 4, 2, kMoneyPage, ""},
    {"Hinweis bei Überschreitung einer Einheitenanzahl", 4, 3, kUnitsPage, ""},
    {"Hinweis bei Überschreitung einer Zeitspanne", 4, 4, kTimePage, "Stunde(n)"},
    {"Hinweis vor Ende der Freistunden", 4, 5, kTimePage, "vor Verbrauch der Freistunde(n)"},
    {"Hinweis beim Wechsel in einen anderen Tarif", 4, 12, kBlankPage,
     "Weisen Sie eine WAV-Datei zu. Sobald ein Tarifwechsel ansteht, wird Kalmora Sie darauf hinweisen."},
    {"Warnung bei Budgetüberschreitung", 0, -1, kBlankPage, ""},
    {"Warnung bei Überschreitung des Monatsbudgets", 10, 6, kPercentPage, ""},
    {"Sonstige Hinweistöne", 0, -1, kBlankPage, ""},
    {"Hinweiston am Ende einer Tarifeinheit", 12, 7, kTimeSekPage, "Sekunde(n) vor Ende der Tarifeinheit"},
    {"Hinweiston am Ende einer Providereinheit", 12, 8, kTimeSekPage, "Sekunde(n) vor Ende der Providereinheit"},
    {"Hinweiston bei neuen E-Mail Nachrichten", 12, 9, kBlankPage,
     "Weisen Sie eine WAV-Datei zu. Sobald Kalmora neue Nachrichten auf Ihrem Posteingangsserver gefunden hat, wird "
     "diese Datei abgespielt."},
    {"Hinweiston bei neuen Updates", 12, 10, kBlankPage,
     "Weisen Sie eine WAV-Datei zu. Wenn Kalmora neue Updates findet, wird diese Datei abgespielt."},
    {"Hinweiston bei Stundenwechsel", 12, 11, kBlankPage,
     "Weisen Sie eine WAV-Datei zu. Sobald eine Stunde um ist, spielt Kalmora diese Datei ab (so wie bei den Uhren, "
     "die einmal pro Stunde piepen)."},
};

constexpr int kEventNodeRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;

// The node images: the root, a group, an active event with a sound file, one without.
QIcon imageIcon(int image) {
    QStyle* s = QApplication::style();
    switch (image) {
    case 0: return s->standardIcon(QStyle::SP_ComputerIcon);
    case 1: return s->standardIcon(QStyle::SP_DirIcon);
    case 2: return s->standardIcon(QStyle::SP_MediaVolume);
    case 3: return s->standardIcon(QStyle::SP_DialogApplyButton);
    default: return {};
    }
}

} // namespace

int TProgCfgDlg::EventOfNode(int node) { return node >= 0 && node < 18 ? kEventTree[node].event : -1; }

QTreeWidgetItem* TProgCfgDlg::nodeItem(int node) const {
    return node >= 0 && node < static_cast<int>(eventNodes_.size()) ? eventNodes_[node] : nullptr;
}

int TProgCfgDlg::nodeOf(QTreeWidgetItem* item) const { return item ? item->data(0, kEventNodeRole).toInt() : -1; }

int TProgCfgDlg::NodeImage(int node) const {
    QTreeWidgetItem* item = nodeItem(node);
    return item ? item->data(0, kImageRole).toInt() : -1;
}

void TProgCfgDlg::setNodeImage(QTreeWidgetItem* item, int image) {
    item->setData(0, kImageRole, image);
    item->setIcon(0, imageIcon(image));
}

QWidget* TProgCfgDlg::buildWarningsPage() {
    auto* page = Named(new QWidget, "warns");
    auto* l = new QHBoxLayout(page);
    EventList = Named(new QTreeWidget(page), "EventList");
    EventList->setHeaderHidden(true);
    EventList->setItemsExpandable(false);
    EventList->setRootIsDecorated(false);
    for (int i = 0; i < 18; ++i) {
        const EventNode& n = kEventTree[i];
        QTreeWidgetItem* item = n.parent < 0 ? new QTreeWidgetItem(EventList) : new QTreeWidgetItem(eventNodes_[n.parent]);
        item->setText(0, QString::fromUtf8(n.caption));
        item->setData(0, kEventNodeRole, i);
        setNodeImage(item, n.event >= 0 ? -1 : i == 0 ? 0 : 1);
        eventNodes_.push_back(item);
    }
    EventList->expandAll();
    KeepRowsWhole(*EventList);
    connect(EventList, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) { item->setExpanded(true); });
    l->addWidget(EventList, 3);

    auto* right = new QVBoxLayout;
    WarningsNotebook = Named(new QStackedWidget(page), "WarningsNotebook");
    auto valuePage = [&](const char* name, int applyIndex, QGridLayout*& grid) {
        auto* w = Named(new QWidget, name);
        grid = new QGridLayout(w);
        grid->addWidget(Named(new QLabel(QStringLiteral("&Ereigniswert"), w), "ValueLabel"), 0, 0);
        auto* apply = new QPushButton(QStringLiteral("Zuweisen"), w);
        apply->setObjectName(QStringLiteral("ApplyBtn%1").arg(applyIndex + 1));
        ApplyBtns[applyIndex] = apply;
        grid->addWidget(apply, 3, 0, 1, 3, Qt::AlignRight);
        connect(apply, &QPushButton::clicked, this, [this] {
            if (lastWarningEvent_ != -1) AssignEvent();
        });
        return w;
    };
    auto windowBox = [&](QWidget* parent, const char* name) {
        return Named(new QCheckBox(QStringLiteral(" Hinweisfenster an&zeigen"), parent), name);
    };
    QGridLayout* g = nullptr;
    // 0 Units
    QWidget* units = valuePage("Units", 0, g);
    WarningUnitEdit = Named(new QLineEdit(units), "WarningUnitEdit");
    WarningUnitEdit->setMaxLength(4);
    g->addWidget(WarningUnitEdit, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("Einheit(en)"), units), 1, 1);
    UnitsWarnWindow = windowBox(units, "UnitsWarnWindow");
    g->addWidget(UnitsWarnWindow, 2, 0, 1, 2);
    WarningsNotebook->addWidget(units);
    // 1 Money
    QWidget* money = valuePage("Money", 1, g);
    CurrencyEdit = Named(new QLineEdit(money), "CurrencyEdit");
    CurrencyEdit->setMaxLength(9);
    g->addWidget(CurrencyEdit, 1, 0);
    g->addWidget(Named(new QLabel(formats_.currencySymbol, money), "WarnCurrencyLabel"), 1, 1);
    MoneyWarnWindow = windowBox(money, "MoneyWarnWindow");
    g->addWidget(MoneyWarnWindow, 2, 0, 1, 2);
    WarningsNotebook->addWidget(money);
    // 2 Time
    QWidget* time = valuePage("Time", 2, g);
    TimeEdit = Named(new QLineEdit(time), "TimeEdit");
    {
        const QChar sep(formats_.timeSeparator);
        TimeEdit->setInputMask(QStringLiteral("09") + sep + QStringLiteral("99") + sep + QStringLiteral("99; "));
        TimeEdit->setText(progcfg::EventTimeText(0, sep));
    }
    TimeEventLabel = Named(new QLabel(time), "TimeEventLabel");
    g->addWidget(TimeEdit, 1, 0);
    g->addWidget(TimeEventLabel, 1, 1);
    TimeWarnWindow = windowBox(time, "TimeWarnWindow");
    g->addWidget(TimeWarnWindow, 2, 0, 1, 2);
    WarningsNotebook->addWidget(time);
    // 3 Percent
    QWidget* percent = valuePage("Percent", 3, g);
    PercentEdit = Named(new QLineEdit(QStringLiteral("75"), percent), "PercentEdit");
    g->addWidget(PercentEdit, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("% des Budgetwertes"), percent), 1, 1);
    PercentWarnWindow = windowBox(percent, "PercentWarnWindow");
    g->addWidget(PercentWarnWindow, 2, 0, 1, 2);
    WarningsNotebook->addWidget(percent);
    // 4 Blank
    auto* blank = Named(new QWidget, "Blank");
    auto* bl = new QVBoxLayout(blank);
    EventInfoLabel = Named(new QLabel(blank), "EventInfoLabel");
    EventInfoLabel->setWordWrap(true);
    bl->addWidget(EventInfoLabel);
    bl->addStretch(1);
    WarningsNotebook->addWidget(blank);
    // 5 TimeSek
    QWidget* sek = valuePage("TimeSek", 4, g);
    UnitEndSecEdit = Named(new QLineEdit(sek), "UnitEndSecEdit");
    SekEndLabel = Named(new QLabel(sek), "SekEndLabel");
    g->addWidget(UnitEndSecEdit, 1, 0);
    g->addWidget(SekEndLabel, 1, 1);
    WarningsNotebook->addWidget(sek);
    right->addWidget(WarningsNotebook);
    for (QLineEdit* e : {WarningUnitEdit, CurrencyEdit, TimeEdit, PercentEdit, UnitEndSecEdit})
        e->parentWidget()->findChild<QLabel*>(QStringLiteral("ValueLabel"))->setBuddy(e);

    auto* event = new QGroupBox(QStringLiteral(" Ereignis "), page);
    auto* el = new QHBoxLayout(event);
    EnableBtn = Named(new TMySpeedButton(event), "EnableBtn");
    EnableBtn->setText(QStringLiteral("Aktiv"));
    EnableBtn->setToolTip(QStringLiteral("Aktiviert das Ereignis."));
    DisableBtn = Named(new TMySpeedButton(event), "DisableBtn");
    DisableBtn->setText(QStringLiteral("Inaktiv"));
    DisableBtn->setToolTip(QStringLiteral("Deaktiviert das Ereignis."));
    auto* activeGroup = new QButtonGroup(event);
    for (QToolButton* b : {EnableBtn, DisableBtn}) {
        b->setCheckable(true);
        b->setAutoRaise(true);
        activeGroup->addButton(b);
        el->addWidget(b);
    }
    DisableBtn->setChecked(true);
    WavFileBtn = Named(new QPushButton(QStringLiteral("Durchsuchen..."), event), "WavFileBtn");
    SoundTestBtn = Named(new QPushButton(QStringLiteral("Sound testen"), event), "SoundTestBtn");
    el->addWidget(WavFileBtn);
    el->addWidget(SoundTestBtn);
    right->addWidget(event);
    right->addStretch(1);
    l->addLayout(right, 2);
    for (QWidget* w : std::initializer_list<QWidget*>{EnableBtn, DisableBtn, WavFileBtn, SoundTestBtn}) w->setEnabled(false);

    progcfg::RefuseOtherKeys(WarningUnitEdit, &services_.Messages(), formats_.decimalSeparator, true);
    for (QWidget* w : std::initializer_list<QWidget*>{WarningUnitEdit, CurrencyEdit, TimeEdit, PercentEdit, UnitEndSecEdit,
                                                      UnitsWarnWindow, MoneyWarnWindow, TimeWarnWindow, PercentWarnWindow})
        w->installEventFilter(this);

    connect(EventList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { showEventNode(item); });
    connect(EnableBtn, &QToolButton::clicked, this, &TProgCfgDlg::AssignEvent);
    connect(DisableBtn, &QToolButton::clicked, this, &TProgCfgDlg::AssignEvent);
    connect(WavFileBtn, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem* item = EventList->currentItem();
        const int event = EventOfNode(nodeOf(item));
        if (event < 0) return;
        TWarningEntry& w = copy_.Warnings[event];
        const QFileInfo old(QString::fromStdString(w.FileName));
        const QString start = w.FileName.empty() ? QString() : old.absoluteFilePath();
        const QString file = ChooseFile(this, QStringLiteral("Sound für ") + item->text(0),
                                        QStringLiteral("Wav Dateien (*.wav);;Alle Dateien (*)"), QStringLiteral("wav"),
                                        start, false);
        if (!file.isEmpty()) {
            w.FileName = QFileInfo(file).absoluteFilePath().toStdString();
            setNodeImage(item, 2);
        }
        EventList->setFocus();
    });
    connect(SoundTestBtn, &QPushButton::clicked, this, [this] {
        const int event = EventOfNode(nodeOf(EventList->currentItem()));
        if (event >= 0) services_.Sound().play(copy_.Warnings[event].FileName);
    });
    return page;
}

void TProgCfgDlg::loadWarnings() {
    for (int node = 0; node < 18; ++node) {
        const int event = kEventTree[node].event;
        if (event < 0) continue;
        const TWarningEntry& w = copy_.Warnings[event];
        setNodeImage(eventNodes_[node], w.Active ? (w.FileName.empty() ? 3 : 2) : -1);
    }
}

void TProgCfgDlg::SelectEventNode(int node) {
    EventList->setCurrentItem(nodeItem(node));
    if (!nodeItem(node)) showEventNode(nullptr);
}

void TProgCfgDlg::showEventNode(QTreeWidgetItem* item) {
    const int node = nodeOf(item);
    const int event = EventOfNode(node);
    const bool on = event >= 0;
    for (QWidget* w : std::initializer_list<QWidget*>{WavFileBtn, SoundTestBtn, EnableBtn, DisableBtn}) w->setEnabled(on);
    WarningsNotebook->setEnabled(on);
    WarningsNotebook->setCursor(on ? Qt::ArrowCursor : Qt::ForbiddenCursor);
    if (!on) {
        EventInfoLabel->clear();
        WarningsNotebook->setCurrentIndex(kBlankPage);
        return;
    }
    const EventNode& n = kEventTree[node];
    const TWarningEntry& w = copy_.Warnings[event];
    const QString text = QString::fromUtf8(n.text);
    std::int32_t base = copy_.ExtendedCfg.CURRENCYBASE;
    if (base < 1) base = 100;
    switch (n.page) {
    case kMoneyPage:
        CurrencyEdit->setText(progcfg::WarningMoneyText(w.Value, base, QChar(formats_.decimalSeparator)));
        MoneyWarnWindow->setChecked(w.WarnWindow);
        break;
    case kUnitsPage:
        WarningUnitEdit->setText(QString::number(w.Value));
        UnitsWarnWindow->setChecked(w.WarnWindow);
        break;
    case kPercentPage:
        PercentEdit->setText(QString::number(w.Value));
        PercentWarnWindow->setChecked(w.WarnWindow);
        break;
    case kTimePage:
        TimeEdit->setText(progcfg::EventTimeText(w.Value, QChar(formats_.timeSeparator)));
        TimeEventLabel->setText(text);
        TimeWarnWindow->setChecked(w.WarnWindow);
        break;
    case kTimeSekPage:
        UnitEndSecEdit->setText(QString::number(w.Value));
        SekEndLabel->setText(text);
        break;
    default:
        EventInfoLabel->setText(text);
        break;
    }
    WarningsNotebook->setCurrentIndex(n.page);
    (w.Active ? EnableBtn : DisableBtn)->setChecked(true);
}

void TProgCfgDlg::AssignEvent() {
    EventList->setFocus();
    QTreeWidgetItem* item = EventList->currentItem();
    const int node = nodeOf(item);
    const int event = EventOfNode(node);
    if (event < 0) return;
    TWarningEntry& w = copy_.Warnings[event];
    w.Active = EnableBtn->isChecked();
    if (!w.Active) {
        // The value and the window flag keep their contents; the page is shown anew.
        setNodeImage(item, -1);
        showEventNode(item);
        return;
    }
    setNodeImage(item, w.FileName.empty() ? 3 : 2);
    auto whole = [](QLineEdit* e, std::int64_t lo, std::int64_t hi, std::int32_t& field) {
        if (auto v = progcfg::IntegralOf(e->text())) field = static_cast<std::int32_t>(std::clamp(*v, lo, hi));
    };
    switch (kEventTree[node].page) {
    case kMoneyPage: {
        std::int32_t base = copy_.ExtendedCfg.CURRENCYBASE;
        if (base < 1) base = 100;
        if (auto v = progcfg::WarningMoneyValue(CurrencyEdit->text(), base))
            w.Value = std::clamp<std::int32_t>(*v, 0, 9999 * base);
        w.WarnWindow = MoneyWarnWindow->isChecked();
        break;
    }
    case kUnitsPage:
        whole(WarningUnitEdit, 0, 1000, w.Value);
        w.WarnWindow = UnitsWarnWindow->isChecked();
        break;
    case kTimePage:
        if (auto v = progcfg::EventTimeSeconds(MaskedText(TimeEdit)))
            w.Value = static_cast<std::int32_t>(std::min<std::int64_t>(*v, INT32_MAX));
        w.WarnWindow = TimeWarnWindow->isChecked();
        break;
    case kPercentPage:
        whole(PercentEdit, 75, 100, w.Value);
        w.WarnWindow = PercentWarnWindow->isChecked();
        break;
    case kTimeSekPage:
        whole(UnitEndSecEdit, 0, 90, w.Value);
        break;
    default:
        if (event == 12) {
            w.Value = 0;
            w.WarnWindow = true;
        }
        break;
    }
    EventList->setFocus();
}

void TProgCfgDlg::TimeEditExit() {
    const QString text = MaskedText(TimeEdit);
    const QChar sep(formats_.timeSeparator);
    if (text.size() != 8) {
        TimeEdit->setText(progcfg::EventTimeText(0, sep));
        return;
    }
    const auto seconds = progcfg::EventTimeSeconds(text);
    if (!seconds) {
        services_.Messages()
            .ProgMsgBox("Die Abgabe im Feld \"Ereignis\" ist ungültig! Wert in der Form HH:MM.SS angeben!", "", mkFehler,
                        mbOK);
        TimeEdit->setFocus();
        return;
    }
    auto two = [](const QString& part) { return QStringLiteral("%1").arg(part.trimmed().toInt(), 2, 10, QChar('0')); };
    TimeEdit->setText(two(text.mid(0, 2)) + sep + two(text.mid(3, 2)) + sep + two(text.mid(6, 2)));
}

} // namespace kalmora
