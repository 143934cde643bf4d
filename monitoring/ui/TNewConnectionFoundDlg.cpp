/*
 * Guides the user through one choice about a newly found connection and hands it back as a value.
 * The pages of a stacked widget form two paths: 0 to 1 for a template, and 0 to 2, 3 and 4 for
 * settings by hand; refusing the recording ends on page 0. The caption and enabled flag of the
 * Next button are the wizard's state: SetFinish writes them and MayClose reads them to decide
 * whether the window may go. Run shows the dialog modally and afterwards reads the widgets through
 * Result.
 */
#include "monitoring/ui/TNewConnectionFoundDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "components/ColumnFit.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "monitoring/ui/ConnectionDiscounts.h"
#include "settings/Services.h"

namespace kalmora {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

// The return type is deduced, so this definition has to stand before the constructor, whose
// lambdas call it.
template <class Open>
auto TNewConnectionFoundDlg::besideMainWindowDialog(Open open) {
    // The flag changes on the shown window itself: the widget's own flags would hide the dialog,
    // which would end its modal loop.
    QWindow* window = windowHandle();
    // Scope guard: the destructor puts the hint back when open() has returned, and also when it
    // throws. With a null window, as for a wizard that is not visible, it does nothing at either
    // end.
    struct Lowered {
        QWindow* w;
        explicit Lowered(QWindow* window) : w(window) {
            if (w) w->setFlag(Qt::WindowStaysOnTopHint, false);
        }
        ~Lowered() {
            if (w) w->setFlag(Qt::WindowStaysOnTopHint, true);
        }
    } lowered(isVisible() ? window : nullptr);
    // The result is built before the guard is destroyed, so the wizard goes back on top after the
    // other window is done.
    return open();
}

TNewConnectionFoundDlg::TNewConnectionFoundDlg(const NewConnectionWizardInput& input,
                                               INewConnectionWizardServices& services, QWidget* parent)
    : QDialog(parent), input_(input), services_(services), discounts_(input.Discounts) {
    // Taken once at opening. Later the title and zone fields change through ChangeTariff, and the
    // tick boxes by the user's own hand.
    const WizardTariffState tariff = services_.CurrentTariff();
    setWindowTitle("Kalmora - Neue Verbindung");
    setObjectName("TNewConnectionFoundDlg");
    // It comes while the main window may be in the tray: it stays above other windows.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* layout = new QVBoxLayout(this);
    // The bold tag makes the label show rich text, so the name is escaped: "A&B <x>" would
    // otherwise be read as markup and lose characters.
    auto* label = new QLabel(QStringLiteral("Kalmora hat eine neue Verbindung zu/mit: <b>%1</b> erkannt.")
                                 .arg(q(input.ConnectionName).toHtmlEscaped()));
    label->setObjectName("NumberConnectionName");
    layout->addWidget(label);
    // The order of the addWidget calls below gives the page numbers that Next, Back, EnterPage and
    // FillList test. A page put in between shifts the later ones.
    pages_ = new QStackedWidget;
    layout->addWidget(pages_);

    // 0 Info
    auto* info = new QWidget;
    auto* il = new QVBoxLayout(info);
    il->addWidget(new QLabel("Was möchten Sie jetzt tun?"));
    rb1_ = new QRadioButton(" Eine Verbindungsvorlage mit den notwendigen Tarifeinstellungen wählen (empfohlen).");
    rb2_ = new QRadioButton(" Die notwendigen Tarifeinstellungen manuell durchführen.");
    noCalc_ = new QRadioButton(" Diese Verbindung niemals durch Kalmora aufzeichnen lassen.");
    rb1_->setObjectName("RB1");
    rb2_->setObjectName("RB2");
    noCalc_->setObjectName("NoCalcChkBox");
    noCalc_->setEnabled(input.NeverRecordAllowed);
    // Ticked before the toggled signals are connected: ChoiceChanged uses next_ and back_, which
    // are created at the end of the constructor.
    rb1_->setChecked(true);
    for (auto* b : {rb1_, rb2_, noCalc_}) {
        il->addWidget(b);
        // A change of choice sends toggled twice, once from the button going off and once from the
        // one going on; the second alone is acted on.
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) ChoiceChanged();
        });
    }
    pages_->addWidget(info);

    // 1 CTemp
    auto* tpl = new QWidget;
    auto* tl = new QVBoxLayout(tpl);
    tl->addWidget(new QLabel("Meine Verbindung ist eine Verbindung zu/mit"));
    lv_ = new QListWidget;
    lv_->setObjectName("LV");
    tl->addWidget(lv_);
    autoIsdn_ = new QCheckBox(" ISDN Kanalbündelung bei Erkennung dieser Verbindung immer aktivieren.");
    autoIsdn_->setObjectName("AutoISDNDoubleChkBox");
    tl->addWidget(autoIsdn_);
    showCs_ = new QPushButton("Alle zeigen");
    showCs_->setObjectName("ShowCsBtn");
    tl->addWidget(showCs_);
    // The button's caption doubles as its state: with "Alle zeigen" on it the click asks for the
    // full list, otherwise for the reduced one. FillList then sets the caption for the next click.
    connect(showCs_, &QPushButton::clicked, this, [this] { FillList(showCs_->text() == "Alle zeigen"); });
    // The page test keeps list changes on other pages from touching the Next button, which then
    // belongs to the page in view.
    connect(lv_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (pages_->currentIndex() == 1) SetFinish(true, row >= 0);
    });
    // A double-click has already made its row current, so the button says "Fertig stellen" and
    // Next closes the wizard with that template.
    connect(lv_, &QListWidget::itemDoubleClicked, this, [this] {
        if (lv_->currentRow() >= 0) Next();
    });
    pages_->addWidget(tpl);

    // 2 Phone
    auto* phone = new QWidget;
    auto* pl = new QVBoxLayout(phone);
    providerTitle_ = new QLineEdit(q(tariff.StructureTitle));
    providerTitle_->setObjectName("PhoneProviderEdit");
    tariff_ = new QLineEdit(q(tariff.Zone));
    tariff_->setObjectName("TarifEdit");
    for (auto* e : {providerTitle_, tariff_}) {
        e->setReadOnly(true);
        pl->addWidget(e);
    }
    auto* change = new QPushButton("Ändern");
    change->setObjectName("ChangePhoneSettingsBtn");
    pl->addWidget(change);
    // calcProvider_ is created further down, with page 3; the lambda reads it at the click, when
    // it exists.
    connect(change, &QPushButton::clicked, this, [this] {
        auto [title, zone] = besideMainWindowDialog([this] { return services_.ChangeTariff(calcProvider_->isChecked()); });
        providerTitle_->setText(q(title));
        tariff_->setText(q(zone));
    });
    cw_ = new QCheckBox(" City&Weekend, wenn möglich ");
    cw_->setObjectName("CWCheckBox");
    sr_ = new QCheckBox(" &Sofortrabatt aktivieren");
    sr_->setObjectName("SRabattCheckBox");
    isdn_ = new QCheckBox(" &ISDN Kanalbündelung");
    isdn_->setObjectName("ISDNDoubleCheckBox");
    cw_->setChecked(tariff.CityWeekend);
    sr_->setChecked(tariff.Sofortrabatt);
    isdn_->setChecked(tariff.ISDNDouble);
    for (auto* c : {cw_, sr_, isdn_}) pl->addWidget(c);
    // The instant discount is never combined with CityWeekend: it is offered exactly while
    // CityWeekend is not ticked.
    auto followCityWeekend = [this] {
        sr_->setEnabled(!cw_->isChecked());
        if (!sr_->isEnabled()) sr_->setChecked(false);
    };
    // Called once by hand, since clicked is not sent for setChecked. A tariff that comes with both
    // CityWeekend and Sofortrabatt set thus opens with the discount unticked and greyed.
    followCityWeekend();
    connect(cw_, &QCheckBox::clicked, this, followCityWeekend);
    auto* rs = new QPushButton("Rabatt 10plus && Sofortrabatt");
    rs->setObjectName("RSCfgBtn");
    connect(rs, &QPushButton::clicked, this, &TNewConnectionFoundDlg::RSCfgBtnClick);
    pl->addWidget(rs);
    pages_->addWidget(phone);

    // 3 Provider
    auto* prov = new QWidget;
    auto* vl = new QVBoxLayout(prov);
    provider_ = new QComboBox;
    provider_->setObjectName("ProviderEdit");
    auto* add = new QPushButton("Hinzufügen");
    add->setObjectName("ProviderCfgBtn");
    connect(add, &QPushButton::clicked, this,
            [this] { FillProviders(besideMainWindowDialog([this] { return services_.ConfigureProviders(); })); });
    calcProvider_ = new QCheckBox(" Berechnung der Providergebühren für den gewählten Provider aktivieren");
    calcProvider_->setObjectName("CalcProviderChkBox");
    // Stands before the connect below, so FillProviders sets the enabled state of provider_ itself
    // instead of relying on the toggled signal.
    FillProviders(services_.UserProviders());
    connect(calcProvider_, &QCheckBox::toggled, provider_, &QWidget::setEnabled);
    vl->addWidget(provider_);
    vl->addWidget(add);
    vl->addWidget(calcProvider_);
    pages_->addWidget(prov);

    // 4 Ready
    auto* rd = new QWidget;
    auto* rl = new QVBoxLayout(rd);
    ready_ = new QTreeWidget;
    ready_->setObjectName("ReadyLV");
    ready_->setRootIsDecorated(false); // a flat list
    ready_->setHeaderLabels({"Einstellungsmöglichkeit", "Ihre Festlegung"});
    rl->addWidget(ready_);
    rl->addWidget(new QLabel("Klicken Sie auf \"Fertig stellen\", um die Tarifeinstellungen für diese Verbindung "
                             "zukünftig zu verwenden."));
    pages_->addWidget(rd);

    auto* buttons = new QHBoxLayout;
    back_ = new QPushButton("< Zurück");
    back_->setObjectName("BackBtn");
    next_ = new QPushButton(kNext);
    next_->setObjectName("NextBtn");
    next_->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    layout->addLayout(buttons);
    connect(next_, &QPushButton::clicked, this, &TNewConnectionFoundDlg::Next);
    connect(back_, &QPushButton::clicked, this, &TNewConnectionFoundDlg::Back);
    back_->setEnabled(false);
}

int TNewConnectionFoundDlg::PageIndex() const { return pages_->currentIndex(); }

// Also runs after the provider configuration, where it starts afresh: the earlier selection and a
// box the user had unticked are not kept. With an empty list the index is -1 and the tick box is
// off and greyed.
void TNewConnectionFoundDlg::FillProviders(const std::vector<std::string>& providers) {
    provider_->clear();
    for (const auto& p : providers) provider_->addItem(q(p));
    // Without providers nothing is charged for one; else the first is chosen and charged.
    const bool any = !providers.empty();
    provider_->setCurrentIndex(any ? 0 : -1);
    calcProvider_->setChecked(any);
    calcProvider_->setEnabled(any);
    // Set directly because toggled is not sent when the tick stays as it was, for example when one
    // filled list replaces another.
    provider_->setEnabled(calcProvider_->isChecked());
}

// The discount box follows the discount dialog only if that reports true; otherwise its tick
// stays. The dialog is given the wizard itself as its window, so the wizard is not lowered as it
// is for the main window's dialogs.
void TNewConnectionFoundDlg::RSCfgBtnClick() {
    bool instantOn = false;
    if (EditConnectionDiscounts(discounts_, cw_->isChecked(), services_.Office97Font(), &services_.Help(), this,
                                &instantOn))
        sr_->setChecked(instantOn);
}

// Caption and enabled flag are set together because MayClose needs both: a greyed "Fertig stellen"
// on page 1 without a selected row keeps the window open just as "Weiter >" does.
void TNewConnectionFoundDlg::SetFinish(bool finish, bool enabled) {
    next_->setText(finish ? kFinish : kNext);
    next_->setEnabled(enabled);
}

bool TNewConnectionFoundDlg::MayClose() const { return next_->isEnabled() && next_->text() == kFinish; }

// QDialog's accept and reject both end here, so this one test covers them. The result code does
// not matter to Run, which reads the widgets.
void TNewConnectionFoundDlg::done(int r) {
    if (!MayClose()) return; // Escape and the close box are refused until the choice is complete
    QDialog::done(r);
}

void TNewConnectionFoundDlg::closeEvent(QCloseEvent* e) {
    // The base class would turn the close into a reject; an ignored event leaves the window open.
    if (MayClose())
        QDialog::closeEvent(e);
    else
        e->ignore();
}

void TNewConnectionFoundDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    activateWindow();
}

void TNewConnectionFoundDlg::ChoiceChanged() {
    // Nothing more has to be asked when the connection is never recorded, so the wizard can be
    // finished on page 0.
    if (noCalc_->isChecked()) {
        SetFinish(true, true);
        return;
    }
    SetFinish(false, true);
    back_->setEnabled(pages_->currentIndex() > 0);
}

void TNewConnectionFoundDlg::Next() {
    // Pages 1 and 4 have no page after them and end here. Page 0 ends here too when "never record"
    // is chosen.
    if (MayClose()) {
        QDialog::done(QDialog::Accepted);
        return;
    }
    const int page = pages_->currentIndex();
    if (page == 0)
        EnterPage(rb1_->isChecked() ? 1 : 2);
    else if (page == 2 || page == 3)
        EnterPage(page + 1);
}

void TNewConnectionFoundDlg::Back() {
    const int page = pages_->currentIndex();
    // Page 2 goes back to 0, not 1, since page 1 belongs to the template path. By hand the way
    // back is 4, 3, 2, 0.
    if (rb1_->isChecked() || page == 2)
        EnterPage(0);
    else if (page > 0)
        EnterPage(page - 1);
    ChoiceChanged();
}

void TNewConnectionFoundDlg::EnterPage(int page) {
    // Switched first: FillList sets the Next button only when page 1 is the current one.
    pages_->setCurrentIndex(page);
    if (rb1_->isChecked()) {
        if (page == 1) {
            if (!templatesLoaded_) {
                // Set before the attempt, so a file that cannot be read is reported once and not
                // again each time the user comes back to this page.
                templatesLoaded_ = true;
                if (!services_.LoadTemplates(templates_))
                    services_.Messages().ProgMsgBox("Konnte Verbindungsvorlagendatei nicht einlesen!", "", mkFehler,
                                                    mbOK);
            }
            if (!listFilled_) {
                FillList(true);
                listFilled_ = true;
            }
            // Each visit starts from this reduced list, even if all templates were shown before,
            // and the row is again the one FillTemplateList selects.
            FillList(false);
            back_->setEnabled(true);
            SetFinish(true, lv_->currentRow() >= 0);
        } else if (page == 0) {
            back_->setEnabled(false);
            SetFinish(false, true);
        }
        return;
    }
    back_->setEnabled(page > 0);
    if (page == 4) {
        // Rebuilt on each visit from the widgets of pages 2 and 3, so changes made after going
        // back show up. The provider row says "ja" only with the box ticked and a provider
        // selected.
        ready_->clear();
        const bool prov = calcProvider_->isChecked() && provider_->currentIndex() >= 0;
        ready_->addTopLevelItem(new QTreeWidgetItem({"Telefonanbieter/Provider:", providerTitle_->text()}));
        ready_->addTopLevelItem(new QTreeWidgetItem({"Tarif:", tariff_->text()}));
        ready_->addTopLevelItem(new QTreeWidgetItem(
            {"zusätzlicher Provider:", prov ? "ja, " + provider_->currentText() : QStringLiteral("nein")}));
        FitColumnsToContents(*ready_);
        SetFinish(true, true);
    } else {
        SetFinish(false, true);
    }
}

void TNewConnectionFoundDlg::FillList(bool showAll) {
    const TemplateListState s = FillTemplateList(templates_, input_.Number, input_.ConnectionName, showAll);
    // Blocked so that clearing and filling do not send row changes halfway; the last line sets the
    // button once for the finished list.
    lv_->blockSignals(true);
    lv_->clear();
    shown_ = s.Shown;
    int row = -1;
    for (std::size_t i = 0; i < s.Shown.size(); ++i) {
        lv_->addItem(q(templates_[static_cast<std::size_t>(s.Shown[i])].Caption));
        // Shown and Selected hold indices into templates_, not rows. With Shown {2, 5} and
        // Selected 5 the row is 1; if Selected is not among them the row stays -1 and finishing is
        // barred until the user picks one.
        if (s.Shown[i] == s.Selected) row = static_cast<int>(i);
    }
    lv_->setCurrentRow(row);
    lv_->blockSignals(false);
    showCs_->setText(s.ShowAllCaption ? "Alle zeigen" : "Passende zeigen");
    showCs_->setEnabled(s.ButtonEnabled);
    if (pages_->currentIndex() == 1) SetFinish(true, row >= 0);
}

NewConnectionWizardResult TNewConnectionFoundDlg::Result() const {
    NewConnectionWizardResult r;
    r.NeverRecord = noCalc_->isChecked();
    r.Manual = rb2_->isChecked();
    const int row = lv_->currentRow();
    // shown_ leads from the list row back to the template: with {2, 5}, row 1 gives templates_[5].
    // On the other paths Template is left as constructed.
    if (rb1_->isChecked() && row >= 0 && static_cast<std::size_t>(row) < shown_.size())
        r.Template = templates_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(row)])];
    r.AutoISDNDouble = autoIsdn_->isChecked();
    r.CityWeekend = cw_->isChecked();
    r.Sofortrabatt = sr_->isChecked();
    r.ISDNDouble = isdn_->isChecked();
    // The name is given even when the box is not ticked, so it counts as charged only together
    // with ProviderBoxTicked.
    r.Provider = provider_->currentIndex() >= 0 ? provider_->currentText().toStdString() : std::string();
    r.ProviderBoxTicked = calcProvider_->isChecked();
    r.ProviderBoxEnabled = calcProvider_->isEnabled();
    r.Discounts = discounts_;
    return r;
}

NewConnectionWizardResult TNewConnectionWizardUi::Run(const NewConnectionWizardInput& input) {
    TNewConnectionFoundDlg dlg(input, services_, parent_);
    // The return code is not needed: done() lets the window go only with a complete choice, and
    // Escape at that point gives the same result as the button.
    ExecModal(dlg);
    return dlg.Result();
}

} // namespace kalmora
