/*
 * Finds the cheapest internet tariffs for a call of a chosen length starting now, and can dial the
 * selected one. A timer loads the tariff tables after the window appears; each search then prices
 * the zones, adds the candidates of the least cost router, sorts by cost and fills the list. The
 * tree items hold indexes into rows_, which keeps the data behind them. Selecting a row shows its
 * access data, and connecting uses an existing phonebook entry or creates one. Flags and disabled
 * buttons keep these steps from overlapping, because events are processed while they run.
 */
#include "dialogs/TCallbyCallProviderDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "components/Labels.h"
#include "dialogs/TCDefaultsUserInfoWnd.h"
#include "dialogs/FormTools.h"
#include "dialogs/MaskedEdit.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "engine/TCalcFileIO.h"
#include "platform/NameCase.h"
#include "platform/Clock.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {

QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Fills the access fields whenever there is no value to show.
const char* const kNone = "keine Angabe";
const char* const kThorn = "\xC3\xBE"; // "þ": alternatives of a zone's user name and password

// Cuts the text at each separator and drops empty parts: "a##b#" with "#" gives "a" and "b". Empty
// text gives an empty list, which callers use to detect that no number exists.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t p = text.find(sep, start);
        std::string part = text.substr(start, p == std::string::npos ? std::string::npos : p - start);
        if (!part.empty()) out.push_back(std::move(part));
        if (p == std::string::npos) break;
        start = p + sep.size();
    }
    return out;
}

// Takes the part before the first separator, or the whole text when there is none. An empty first
// part shows the placeholder, even if another alternative follows.
std::string firstAlternative(const std::string& text) {
    const std::string first = text.substr(0, text.find(kThorn));
    return first.empty() ? kNone : first;
}

} // namespace

// ---- the number prompt ---------------------------------------------------------------------

TCallbyCallProviderPhoneNumberSelectDlg::TCallbyCallProviderPhoneNumberSelectDlg(const std::vector<std::string>& numbers,
                                                                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CallbyCallProviderPhoneNumberSelectDlg"));
    setWindowTitle(QStringLiteral("Zugangsrufnummer wählen"));
    auto* text = new QLabel(QStringLiteral("Dieser Provider bietet mehrere Zugangsrufnummern an, bitte wählen Sie eine "
                                           "Rufnummer."),
                            this);
    text->setWordWrap(true);
    PhoneNrCB = Named(new QComboBox(this), "PhoneNrCB");
    for (const std::string& n : numbers) PhoneNrCB->addItem(q(n));
    PhoneNrCB->setCurrentIndex(0);
    OKBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OKBtn");
    CancelBtn = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "CancelBtn");
    OKBtn->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(PhoneNrCB);
    layout->addLayout(buttons);
    // The result 1 is what connectZone tests for; any other result cancels the connection.
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(1); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
}

// ---- the search ----------------------------------------------------------------------------

TCallbyCallProviderDlg::TCallbyCallProviderDlg(TCalcFileIO& engine, ICallByCallServices& services,
                                               TextPrinterChooser printer, QWidget* parent)
    : TariffToolDialog(engine, std::move(printer), parent), engine_(engine), services_(services) {
    setObjectName(QStringLiteral("CallbyCallProviderDlg"));
    setWindowTitle(QStringLiteral("Günstigster Internet Provider"));

    ConnectTimeEdit = Named(new QSpinBox(this), "ConnectTimeEdit");
    // The longest call is six hours. It stays below a day, so the end time taken modulo one day in
    // SearchCheapest remains unambiguous.
    ConnectTimeEdit->setRange(1, 360);
    ConnectTimeEdit->setValue(2);
    WOAccount = Named(new QCheckBox(QStringLiteral(" Alle ohne Voranmeldung."), this), "WOAccount");
    WOAccount->setChecked(true);
    SecChkBox = Named(new QCheckBox(QStringLiteral(" Nur sek.genaue Abrechnung"), this), "SecChkBox");
    CheapList = Named(new QTreeWidget(this), "CheapList");
    SetUpResultList(CheapList, {QStringLiteral("Verbindungspreis"), QStringLiteral("Tarif/Anbieter")}, {105, 290});
    CalcBtn = Named(new QPushButton(QStringLiteral("Jetzt neu berechnen"), this), "CalcBtn");
    PrintBtn = Named(new QPushButton(QStringLiteral("Drucken"), this), "PrintBtn");
    ConnectBtn = Named(new QPushButton(QStringLiteral("Verbindung herstellen"), this), "ConnectBtn");
    CloseBtn = Named(new QPushButton(QStringLiteral("Schließen"), this), "CloseBtn");
    // Both buttons wait for results: printing needs rows in the list, connecting a suitable
    // selected row.
    PrintBtn->setEnabled(false);
    ConnectBtn->setEnabled(false);
    // Hidden until the first search has ended, when setSearching(false) shows it.
    CloseBtn->hide();
    PhoneNrEdit = Named(new QComboBox(this), "PhoneNrEdit");
    PhoneNrEdit->setFocusPolicy(Qt::ClickFocus);
    UsernameEdit = Named(new QLineEdit(this), "UsernameEdit");
    PasswordEdit = Named(new QLineEdit(this), "PasswordEdit");
    for (QLineEdit* e : {UsernameEdit, PasswordEdit}) {
        e->setReadOnly(true);
        e->setFrame(false);
        e->setFocusPolicy(Qt::NoFocus); // the read-only fields do not take the focus
    }
    NeedAccount = Named(new QLabel(QStringLiteral("Anmeldung erforderlich!"), this), "NeedAccount");
    bundesweitLabel = Named(new QLabel(QStringLiteral("k.A."), this), "bundesweitLabel");
    WWW = Named(new THTTPLabel(this, engine_.Services.launcher, engine_.Services.sound), "WWW");
    MomentLabel = Named(new QLabel(QStringLiteral("Bitte warten..."), this), "MomentLabel");
    ProgressBar = Named(new QProgressBar(this), "ProgressBar");
    ProgressBar->setRange(0, 100);
    MomentLabel->hide();
    ProgressBar->hide();
    // One progress adapter over the bar serves both the loading of the tables and the pricing.
    progress_ = std::make_unique<ToolProgressBar>(ProgressBar);
    // Touches all controls of the access panel and therefore has to follow their creation.
    resetInfoPanel();

    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(QStringLiteral("Verbindungsdauer:"), this));
    options->addWidget(ConnectTimeEdit);
    options->addWidget(new QLabel(QStringLiteral("Minuten"), this));
    options->addWidget(WOAccount);
    options->addWidget(SecChkBox);
    options->addStretch();
    // SearchCheapest picks the same two style icons for the rows; the legend is only right while
    // both places agree.
    const QIcon lcrIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    const QIcon otherIcon = style()->standardIcon(QStyle::SP_DriveNetIcon);
    auto* legend = new QHBoxLayout;
    auto* image1 = Named(new QLabel(this), "Image1");
    image1->setPixmap(lcrIcon.pixmap(16, 16));
    auto* image2 = Named(new QLabel(this), "Image2");
    image2->setPixmap(otherIcon.pixmap(16, 16));
    legend->addWidget(image1);
    legend->addWidget(new QLabel(QStringLiteral("Gebühreninformation vom Least Cost Router"), this));
    legend->addWidget(image2);
    legend->addWidget(new QLabel(QStringLiteral(" Übrige, Kalmora bekannte, Provider"), this));
    legend->addStretch();
    auto* info = new QGridLayout;
    info->addWidget(new QLabel(QStringLiteral("Rufnr.:"), this), 0, 0);
    info->addWidget(PhoneNrEdit, 0, 1);
    info->addWidget(new QLabel(QStringLiteral("Username:"), this), 1, 0);
    info->addWidget(UsernameEdit, 1, 1);
    info->addWidget(new QLabel(QStringLiteral("Passwort:"), this), 2, 0);
    info->addWidget(PasswordEdit, 2, 1);
    info->addWidget(new QLabel(QStringLiteral("Bundesweit:"), this), 0, 2);
    info->addWidget(bundesweitLabel, 0, 3);
    info->addWidget(NeedAccount, 1, 2, 1, 2);
    info->addWidget(WWW, 2, 2, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MomentLabel);
    buttons->addWidget(ProgressBar, 1);
    for (QPushButton* b : {CalcBtn, PrintBtn, ConnectBtn, CloseBtn}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(options);
    layout->addWidget(CheapList, 1);
    layout->addLayout(legend);
    layout->addLayout(info);
    layout->addLayout(buttons);

    // The handlers use clicked, so setting a check box from code starts no search.
    connect(CalcBtn, &QPushButton::clicked, this, [this] { CalcBtnClick(); });
    connect(SecChkBox, &QCheckBox::clicked, this, [this] { CalcBtnClick(); });
    connect(WOAccount, &QCheckBox::clicked, this, [this] { SearchCheapest(); });
    connect(PrintBtn, &QPushButton::clicked, this, [this] { PrintBtnClick(); });
    connect(ConnectBtn, &QPushButton::clicked, this, [this] { ConnectBtnClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { done(2); });
    connect(CheapList, &QTreeWidget::itemSelectionChanged, this, [this] { CheapListClick(); });
    connect(CheapList, &QTreeWidget::itemDoubleClicked, this, [this] { ConnectBtnClick(); });
    ApplyFormFont(this, engine_.Ini);
}

TCallbyCallProviderDlg::~TCallbyCallProviderDlg() = default;

std::string TCallbyCallProviderDlg::user() const {
    return services_.CurrentUserName();
}

// The enabled state of CalcBtn doubles as the sign that nothing is running. Loading, searching and
// connecting disable it, so each of them must enable it again on every way out, or the window
// could no longer be closed.
bool TCallbyCallProviderDlg::FormCloseQuery() const { return CalcBtn->isEnabled(); }

void TCallbyCallProviderDlg::ShowTimerTimer() {
    // Loading happens once, so the timer must not fire again while the progress display processes
    // events.
    ShowTimer->stop();
    MomentLabel->show();
    ProgressBar->show();
    CalcBtn->setEnabled(false);
    ConnectBtn->setEnabled(false);
    bool loaded = false;
    // Makes SearchCheapest return at once if a filter is clicked while the tables are being read.
    loading_ = true;
    try {
        loaded = tool_.Load(progress_.get());
    } catch (const std::exception&) {
    }
    loading_ = false;
    // Set even after a failed load, since it means that the attempt is over; SearchCheapest would
    // otherwise refuse to run and leave the progress display standing.
    loaded_ = true;
    if (!loaded) {
        error("Konnte keine Telefonanbieter finden!");
        // The close is only noted here. closeIfPending is called at the end, once the search is
        // over and the controls are enabled again.
        closePending_ = true;
    }
    SearchCheapest();
    CheapList->setEnabled(true);
    CalcBtn->setEnabled(true);
    CheapListClick();
    closeIfPending();
}

// Items and rows are emptied together, because an item left behind would point at the wrong row.
void TCallbyCallProviderDlg::ClearResultList() {
    CheapList->clear();
    rows_.clear();
}

void TCallbyCallProviderDlg::setSearching(bool busy) {
    ProgressBar->setValue(0);
    CloseBtn->setVisible(!busy);
    MomentLabel->setVisible(busy);
    ProgressBar->setVisible(busy);
    CheapList->setEnabled(!busy);
    CalcBtn->setEnabled(!busy);
    // The two filters start a search of their own: not while one runs.
    WOAccount->setEnabled(!busy);
    SecChkBox->setEnabled(!busy);
    // Connecting is only switched off here. Whether it comes back depends on the selected row,
    // which CheapListClick decides after the search.
    if (busy) ConnectBtn->setEnabled(false);
}

// Valid only for rows from the tariff tables, whose Structure is an index into the loaded
// structures; the caller checks IsCandidate first.
std::string TCallbyCallProviderDlg::zoneTitle(const Row& row) const {
    return tool_.Structures()[static_cast<std::size_t>(row.Info.Structure)].Info.FileInfo.Title;
}

void TCallbyCallProviderDlg::SearchCheapest() {
    // Before the tables have loaded (the window's timer has not yet started the loading, or its
    // progress lets events through) and while a search runs: a filter clicked meanwhile takes
    // effect with the search that follows.
    if (searching_ || !loaded_ || loading_) return;
    // Set before the first step that could let events through, so a second search cannot start
    // inside this one.
    searching_ = true;
    ClearResultList();
    setSearching(true);
    try {
        const LocalDateTime now = clock().now();
        tool_.SetHolidayYear(now.year);
        const double minutes = ConnectTimeEdit->value();
        ToolCall call;
        call.DateText = DateText(now.day, now.month, now.year, engine_.Locale.DateSeparator).toStdString();
        // At 23:59:00 the start is second 86340. Two minutes add 120, which makes 86460, and the
        // remainder by 86400 gives an end of 60, one minute past midnight.
        call.StartSecond = now.secondOfDay();
        // The end as a second of the day: a call past midnight ends on the next day.
        call.EndSecond = static_cast<std::int32_t>((call.StartSecond + std::llround(minutes * 60)) % 86400);
        TTariffTool::Walk walk;
        walk.Progress = progress_.get();
        // The two filters work at different points: this one leaves out whole zones that need a
        // registration, while Keep judges a finished price by its per-second billing.
        if (WOAccount->isChecked()) walk.SkipZone = [](const TTariffZoneRecord& z) { return z.Registration() != 0; };
        if (SecChkBox->isChecked()) walk.Keep = [](const ToolPrice& p) { return p.PerSecond; };
        walk.MissingBand = [this](const std::string& zone) {
            messages().ProgMsgBox("Fehler fehlender Tarifeintrag in " + zone, "", -1, mbOK);
        };
        std::vector<TCalcInfo> infos = tool_.PriceGroup(kInternetRegionGroup, call, walk);
        // Router candidates do not pass through the walk's filters. They are left out when only
        // per-second tariffs are wanted, and also when the tariff tables gave no result at all, so
        // that case ends in the message below.
        if (!infos.empty() && !SecChkBox->isChecked()) {
            for (const TLCRCandidate& c : services_.RoutingCandidates(user(), static_cast<std::int32_t>(minutes * 60))) {
                TCalcInfo i;
                i.Cost = c.Cost;
                i.Text = TLCRClass::CandidateLine(c);
                // Later code reads the name of a router row from Candidate, for the list, the
                // access panel and dialling alike.
                i.Candidate = c;
                infos.push_back(std::move(i));
            }
        }
        // Sorting must come before the cost texts are made, because texts and rows are matched by
        // their position.
        SortByCost(infos);
        const QIcon lcrIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
        const QIcon otherIcon = style()->standardIcon(QStyle::SP_DriveNetIcon);
        std::vector<double> costs;
        for (const TCalcInfo& info : infos) costs.push_back(info.Cost);
        // The whole column is formatted in one call, and text i belongs to infos[i].
        const std::vector<std::string> costTexts = engine_.CostColumnTexts(costs);
        for (std::size_t i = 0; i < infos.size(); ++i) {
            // infos[i] is moved from here on and must not be read again; the loop continues with
            // row.
            Row row{std::move(infos[i]), {}};
            QString name;
            if (row.IsCandidate()) {
                // The phonebook entry is looked up once and kept in the row, where CheapListClick
                // uses it to decide whether connecting is possible.
                row.Entry = services_.EntryNameOfNumber(row.Info.Candidate->Name);
                name = q(row.Info.Candidate->Name);
                if (!row.Entry.empty()) name += QStringLiteral(" (") + q(row.Entry) + ')';
            } else {
                name = q(row.Info.Text) + QStringLiteral(" [") + q(zoneTitle(row)) + ']';
            }
            auto* item = new QTreeWidgetItem({q(costTexts[i]), name});
            item->setIcon(0, row.IsCandidate() ? lcrIcon : otherIcon);
            // Stores the position the row gets from the push_back below: with no rows yet it is 0,
            // and the row then lands at index 0.
            item->setData(0, Qt::UserRole, static_cast<qulonglong>(rows_.size()));
            rows_.push_back(std::move(row));
            CheapList->addTopLevelItem(item);
        }
        FitResultList();
    } catch (const std::exception&) {
    }
    // Reached after an exception as well, since it is caught above; rows added before it stay in
    // the list.
    setSearching(false);
    searching_ = false;
    if (rows_.empty()) error("Keine passenden Tarife gefunden, laden Sie ein Tarifupdate!");
    // The fresh list has no selection, so this empties the access panel and sets the print button
    // by the number of rows.
    CheapListClick();
}

void TCallbyCallProviderDlg::CalcBtnClick() {
    SearchCheapest();
    resetInfoPanel();
    closeIfPending();
}

// Puts the panel into the state without a selected row. The number list keeps one placeholder
// item, so it always has a current text.
void TCallbyCallProviderDlg::resetInfoPanel() {
    PhoneNrEdit->clear();
    PhoneNrEdit->addItem(QString::fromUtf8(kNone));
    PhoneNrEdit->setCurrentIndex(0);
    UsernameEdit->setText(QString::fromUtf8(kNone));
    PasswordEdit->setText(QString::fromUtf8(kNone));
    NeedAccount->hide();
    bundesweitLabel->setText(QStringLiteral("k.A."));
    WWW->setText({});
    WWW->SetUrl({});
}

// Returns the row behind the selected item, or null without a selection. The pointer leads into
// rows_ and holds only until the next search clears it.
const TCallbyCallProviderDlg::Row* TCallbyCallProviderDlg::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = CheapList->selectedItems();
    if (selected.isEmpty()) return nullptr;
    const auto i = selected.front()->data(0, Qt::UserRole).toULongLong();
    return i < rows_.size() ? &rows_[i] : nullptr;
}

// Several numbers are joined with '#' in the zone and become separate items, the first one
// selected; a zone without a number shows the placeholder.
void TCallbyCallProviderDlg::showAccessData(const TTariffZoneRecord& zone) {
    PhoneNrEdit->clear();
    const std::vector<std::string> numbers = split(zone.PhoneNr(), "#");
    if (numbers.empty()) PhoneNrEdit->addItem(QString::fromUtf8(kNone));
    for (const std::string& n : numbers) PhoneNrEdit->addItem(q(n));
    PhoneNrEdit->setCurrentIndex(0);
    UsernameEdit->setText(q(firstAlternative(zone.UserName())));
    PasswordEdit->setText(q(firstAlternative(zone.Password())));
}

// Builds a search key from the connection name and the current user, so defaults are looked up per
// user. Only the answer matters here; the index found is dropped.
bool TCallbyCallProviderDlg::hasConnectionDefault(const std::string& name) const {
    TConnectionDefault key{};
    ConnDef(key).SetName(name);
    ConnDef(key).SetUser(user());
    std::int32_t index = -1;
    return engine_.FindConnectionDefault(index, key, true);
}

void TCallbyCallProviderDlg::CheapListClick() {
    PrintBtn->setEnabled(CheapList->topLevelItemCount() > 0);
    const Row* row = selectedRow();
    if (!row) {
        ConnectBtn->setEnabled(false);
        resetInfoPanel();
        return;
    }
    if (!row->IsCandidate()) {
        const TTariffZoneRecord* zone = tool_.ZoneRecord(static_cast<std::size_t>(row->Info.Structure), row->Info.Zone);
        if (!zone) return;
        // Dialling needs a number. If the zone requires registration it also needs a user name, so
        // a zone with a number but no user name is offered only when no registration is needed.
        ConnectBtn->setEnabled(!zone->PhoneNr().empty() && (zone->Registration() == 0 || !zone->UserName().empty()));
        showAccessData(*zone);
        // The homepage is text of the tariff file: only a web or mail address becomes a link.
        const QString homepage = q(tool_.Structures()[static_cast<std::size_t>(row->Info.Structure)].Info.FileInfo.WWW);
        const QString url = CompleteLink(homepage);
        WWW->setText(homepage);
        WWW->SetUrl(IsOpenableLink(url) ? url : QString());
        NeedAccount->setVisible(zone->Registration() != 0);
        // The record stores the negative, "not nationwide", while the label asks for nationwide; a
        // value other than 0 therefore reads "nein".
        bundesweitLabel->setText(zone->NichtBundesweit() != 0 ? QStringLiteral("nein") : QStringLiteral("ja"));
        return;
    }
    // A router row can only be dialled through what already exists: stored defaults for its name
    // and a phonebook entry.
    ConnectBtn->setEnabled(hasConnectionDefault(row->Info.Candidate->Name) && !row->Entry.empty());
    PhoneNrEdit->clear();
    PhoneNrEdit->addItem(q(services_.PhoneNumberOfConnection(row->Entry)));
    PhoneNrEdit->setCurrentIndex(0);
    // Asterisks are shown for a router row because its login is not read here.
    UsernameEdit->setText(QStringLiteral("****"));
    PasswordEdit->setText(QStringLiteral("****"));
    NeedAccount->hide();
    bundesweitLabel->setText(QStringLiteral("k.A."));
    WWW->setText({});
    WWW->SetUrl({});
}

bool TCallbyCallProviderDlg::dial(const std::string& entry) {
    if (services_.DialEntry(entry)) return true;
    error("Konnte Verbindung nicht herstellen!");
    return false;
}

// Connects the selected row and closes with 1 on success. An active connection ends the dialog
// with 2, while an exceeded budget only reports and leaves it open. Other failures also keep the
// window open for another choice.
void TCallbyCallProviderDlg::ConnectBtnClick() {
    const Row* selected = selectedRow();
    if (!selected) return;
    if (services_.ConnectionActive()) {
        error("Es besteht bereits eine Verbindung, beenden Sie diese zuerst!");
        done(2);
        return;
    }
    if (services_.BudgetExceeded()) {
        error("Sie haben bereits das Budget überschritten, ein Verbindungsaufbau ist nicht möglich!");
        return;
    }
    // A copy, because events are processed below and the filters stay usable; a search started
    // there would clear rows_ and leave the pointer dangling.
    const Row row = *selected;
    CalcBtn->setEnabled(false);
    ConnectBtn->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
    bool connected = false;
    try {
        std::string target;
        if (!row.IsCandidate()) {
            const TTariffZoneRecord* zone = tool_.ZoneRecord(static_cast<std::size_t>(row.Info.Structure), row.Info.Zone);
            // Takes the first of the zone's numbers that has a phonebook entry. If "a" has none
            // and "b" belongs to entry "x", the target becomes "b - x"; without any match it stays
            // empty and the zone is set up anew.
            for (const std::string& number : split(zone ? zone->PhoneNr() : std::string(), "#")) {
                const std::string entry = services_.EntryNameOfNumber(number);
                if (!entry.empty()) {
                    target = number + " - " + entry;
                    break;
                }
            }
        } else {
            const std::string& name = row.Info.Candidate->Name;
            const std::string entry = services_.EntryNameOfNumber(name);
            // With an entry the target is the candidate's name followed by the entry; without one
            // it is the phone number followed by the name.
            target = !entry.empty() ? name + " - " + entry : services_.EntryPhoneNumber(name) + " - " + name;
        }
        const std::string entry = !target.empty() ? services_.EntryNameOfNumber(target) : std::string();
        // Dials directly only if target, stored defaults and entry all exist. Failing that, a
        // router candidate has no zone record to build a connection from and ends in an error,
        // while a tariff zone can be set up by connectZone.
        if (!target.empty() && hasConnectionDefault(target) && !entry.empty()) {
            connected = dial(entry);
        } else if (row.IsCandidate()) {
            error("Beim Laden der notwendigen Tarifeinstellungen für diese Verbindung ist ein Fehler aufgetreten!");
        } else {
            connected = connectZone(row);
        }
    } catch (const std::exception&) {
    }
    // Also reached after an exception, so the wait cursor and the disabled buttons do not outlast
    // the attempt.
    QApplication::restoreOverrideCursor();
    CalcBtn->setEnabled(true);
    ConnectBtn->setEnabled(true);
    if (connected) done(1);
}

// Sets up a phonebook entry and the connection defaults for a by-call zone, then dials it.
bool TCallbyCallProviderDlg::connectZone(const Row& row) {
    const auto structure = static_cast<std::size_t>(row.Info.Structure);
    const TTariffZoneRecord* zone = tool_.ZoneRecord(structure, row.Info.Zone);
    if (!zone) return false;
    std::string entryName = row.Info.Text;
    const std::vector<std::string> numbers = split(zone->PhoneNr(), "#");
    std::string number = zone->PhoneNr();
    // The question is asked only if the zone lists its numbers with '#'; a single number is used
    // as it stands.
    if (zone->PhoneNr().find('#') != std::string::npos && !numbers.empty()) {
        TCallbyCallProviderPhoneNumberSelectDlg prompt(numbers, this);
        ApplyFormFont(&prompt, engine_.Ini);
        // Cancelling is the user's choice, so it returns without an error message and before
        // anything has been created.
        if (ExecModal(prompt) != 1) return false;
        number = prompt.PhoneNrCB->currentText().toStdString();
    }
    std::string userName = zone->UserName(), password = zone->Password();
    // Only the missing half of the login is filled in; a user name or password given by the zone
    // is kept.
    if (userName.empty() || password.empty()) {
        if (userName.empty()) userName = kByCallFillerLogin;
        if (password.empty()) password = kByCallFillerLogin;
    }
    if (!services_.CreateProviderEntry(entryName, number, userName, password)) {
        error("Die Verbindung konnte nicht erstellt werden. Entweder wurde kein Gerät zur Herstellung der Verbindung "
              "gewählt oder es trat ein anderer Fehler bei Erstellung der Verbindung auf.");
        return false;
    }
    QCoreApplication::processEvents();
    // The phonebook has just changed, so the entries are read again before the new one is looked
    // up or dialled.
    services_.ReadEntries();
    const TarifInfo& info = tool_.Structures()[structure].Info;
    TConnectionDefault record{};
    // The same "number - entry" form that ConnectBtnClick builds as its target, so the next
    // connection to this zone can find the defaults and dial without coming here.
    ConnDef(record).SetName(number + " - " + entryName);
    ConnDef(record).SetTariffFile(info.FileName);
    ConnDef(record).SetZone(zone->Name());
    ConnDef(record).SetUser(user());
    ConnDef(record).SetProviderIndex(-1);
    if (!hasConnectionDefault(number)) engine_.AddConnectionDefault(record);

    auto& used = engine_.Ini.PhoneFiles;
    // The tariffs are reloaded only when the file is not yet among those in use. Names are
    // compared without regard to case, so a different spelling does not list the same file twice.
    if (std::none_of(used.begin(), used.end(), [&](const std::string& f) { return names::equalNoCase(f, info.FileName); })) {
        TCDefaultsUserInfoWnd notice(this);
        ApplyFormFont(&notice, engine_.Ini);
        notice.show();
        notice.raise();
        // Lets the notice paint itself before the reload occupies the thread.
        QCoreApplication::processEvents();
        used.push_back(info.FileName);
        // The list is extended and saved before the reload, which is meant to take in the added
        // file.
        services_.SavePhoneFiles();
        const bool reloaded = services_.ReloadTariffs();
        // Hidden before a possible error message, since the notice stays on top of other windows.
        notice.hide();
        if (!reloaded) {
            error("Beim Laden der notwendigen Tarifstruktur für diese Verbindung ist ein Fehler aufgetreten!");
            return false;
        }
    }
    return dial(entryName);
}

void TCallbyCallProviderDlg::PrintBtnClick() {
    const LocalDateTime now = clock().now();
    PrintList(CheapList, QStringLiteral("Kalmora druckt günstigste Provider"),
              QStringLiteral("Kalmora Günstigster Internetprovider für den ") +
                  DateText(now.day, now.month, now.year, engine_.Locale.DateSeparator) + QStringLiteral(" für eine ") +
                  ConnectTimeEdit->text() + QStringLiteral(" Minuten Verbindung"),
              QStringLiteral("Tarif/Anbieter"));
}

// Runs the dialog modally and returns its result: 1 after a successful dial, 2 from the close
// button or when a connection was already active. Engine and services are held by reference for
// the whole run.
int RunCallbyCallProviderDialog(TCalcFileIO& engine, ICallByCallServices& services,
                                const TextPrinterChooser& printer, QWidget* parent) {
    TCallbyCallProviderDlg dlg(engine, services, printer, parent);
    return ExecModal(dlg);
}

} // namespace kalmora
