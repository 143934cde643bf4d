/*
 * Shows a user's providers in a configuration dialog, offers new ones in a second dialog and lets
 * one be picked for activation in a third. The rows of the configuration and activation lists
 * carry raw pointers to entries held by ctx.providers, so an entry must outlive its row; the
 * adding dialog's rows carry provider indexes instead. Additions and deletions reach ctx.providers
 * at once, and ShowProviderConfig saves them after the dialog has closed. ShowProviderConfig and
 * ChooseProviderToActivate build the dialogs, set the font and run them through ExecModal.
 */
#include "dialogs/ProviderDialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

#include "components/Panels.h"
#include "components/TMyCheckListBox.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "dialogs/ProviderPropertiesDialogs.h"
#include "engine/DateText.h"
#include "engine/TProviderClass.h"
#include "platform/qt/QtText.h"
#include "settings/THelpToolsClass.h"

namespace kalmora {

namespace {
constexpr const char* kNone = "-";
// GetFreeHoursPerDay decides which of these two captions Label2 shows. Both hold umlauts, so they
// have to be converted with QString::fromUtf8 or toQ.
constexpr const char* kPerDay = "Gewährte Freistunden pro Tag:";
constexpr const char* kPerMonth = "Gewährte Freistunden pro Monat:";
constexpr const char* kBaseFee = "Grundbetrag pro Monat:";

// Reads back the pointer that entryItem stored as a number; null for a null item. The row does not
// own the entry.
TUserProviderEntry* entryOf(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<TUserProviderEntry*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// Passing the list to the constructor appends the row and makes the list its owner. The name is
// copied into the row, whereas the entry is only pointed to.
QTreeWidgetItem* entryItem(QTreeWidget* list, TUserProviderEntry* entry, const QIcon& icon) {
    auto* item = new QTreeWidgetItem(list, QStringList{toQ(entry->ProviderName)});
    item->setIcon(0, icon);
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
    return item;
}

// The list is created without a parent; the layout of the dialog that asks for it takes it over.
// Single selection matters, because the callers look at the first selected row only.
QTreeWidget* providerList(bool withHeader) {
    auto* lv = new QTreeWidget;
    lv->setObjectName("LV");
    lv->setColumnCount(1);
    lv->setHeaderLabels({QStringLiteral("Provider")});
    lv->setHeaderHidden(!withHeader);
    lv->setRootIsDecorated(false);
    lv->setSelectionMode(QAbstractItemView::SingleSelection);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->setMouseTracking(true); // hot tracking
    return lv;
}

} // namespace

// The day comes from clock(), and GetPeriodOfDate turns it into the month and year of the period
// it belongs to.
void TodaysPeriod(THelpToolsClass& tools, std::int32_t& month, std::int32_t& year) {
    tools.GetPeriodOfDate(DateTextOf(clock().now()), month, year);
}

// ---- figures --------------------------------------------------------------------------------------

std::string ProviderFigures::grantedCaption() const { return perDay ? kPerDay : kPerMonth; }

// A `left` of -1 stands for no known remainder, and the full granted hours are returned instead. A
// remainder of 0 is passed on as it is, so used-up hours do not turn into a fresh grant.
std::int32_t RemainingFreeTimeToday(const ProviderDialogContext& ctx, int providerIndex) {
    std::int32_t month = 0, year = 0, left = 0;
    TodaysPeriod(ctx.tools, month, year);
    ctx.providers.GetRemainingFreeTimeAt(month, year, ctx.user, providerIndex, left, clock().now());
    return left == -1 ? ctx.providers.GetFreeHours(providerIndex, ctx.user) : left;
}

// Asks everything for ctx.user and returns finished texts, except perDay, from which
// grantedCaption picks the caption.
ProviderFigures ProviderFiguresOf(const ProviderDialogContext& ctx, int p) {
    ProviderFigures f;
    f.granted = ctx.tools.HoursText(true, ctx.providers.GetFreeHours(p, ctx.user));
    f.baseFee = ctx.tools.MoneyToText(false, ctx.providers.GetBaseFee(p, ctx.user));
    f.left = ctx.tools.HoursText(true, RemainingFreeTimeToday(ctx, p));
    f.perDay = ctx.providers.GetFreeHoursPerDay(p);
    return f;
}

// ---- configuration --------------------------------------------------------------------------------

TProviderCfgDlg::TProviderCfgDlg(ProviderDialogContext ctx, QWidget* parent) : QDialog(parent), ctx_(std::move(ctx)) {
    setObjectName("TProviderCfgDlg");
    setWindowTitle(QStringLiteral("Provider konfigurieren"));
    Label1 = new QLabel(QStringLiteral("Folgende Provider, die Freistunden gewähren, sind derzeit eingerichtet:"));
    Label1->setObjectName("Label1");
    LV = providerList(true);
    // Widgets made here have no parent yet; they become the dialog's children once the layouts
    // holding them are joined to `top`.
    auto flat = [](const char* text, const char* name) {
        auto* b = new TMySpeedButton;
        b->setText(QString::fromUtf8(text));
        b->setObjectName(name);
        b->setAutoRaise(true);
        return b;
    };
    AddBtn = flat("Hinzufügen", "AddBtn");
    DelBtn = flat("Löschen", "DelBtn");
    PropertiesBtn = flat("Eigenschaften", "PropertiesBtn");
    // Nothing is selected at first. UpdateInformation enables these two as soon as a row is.
    DelBtn->setEnabled(false);
    PropertiesBtn->setEnabled(false);
    Label2 = Named(new QLabel(QString::fromUtf8(kPerMonth)), "Label2");
    FreeHoursLabel = Named(new QLabel(kNone), "FreeHoursLabel");
    AvailFreeHoursLabel = Named(new QLabel(kNone), "AvailFreeHoursLabel");
    Label4 = Named(new QLabel(QString::fromUtf8(kBaseFee)), "Label4");
    BaseValueLabel = Named(new QLabel(kNone), "BaseValueLabel");
    FirstCfgLabel = Named(new QLabel(QStringLiteral("Sollten Sie keinen Provider verwenden, klicken Sie auf "
                                                    "\"Schließen\".")),
                          "FirstCfgLabel");
    // Hidden explicitly, so showing the dialog does not bring it up; SetFirstConfig does that.
    FirstCfgLabel->setVisible(false);
    SaveBtn = new QPushButton(QStringLiteral("Schließen"));
    SaveBtn->setObjectName("SaveBtn");

    auto* side = new QVBoxLayout;
    side->addWidget(AddBtn);
    side->addWidget(DelBtn);
    side->addWidget(PropertiesBtn);
    side->addStretch();
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(LV, 1);
    listRow->addLayout(side);
    auto* info = new QGridLayout;
    info->addWidget(new QLabel(QStringLiteral("Informationen zum gewählten Provider ")), 0, 0, 1, 2);
    info->addWidget(Label2, 1, 0);
    info->addWidget(FreeHoursLabel, 1, 1);
    info->addWidget(new QLabel(QStringLiteral("Freistunden übrig:")), 2, 0);
    info->addWidget(AvailFreeHoursLabel, 2, 1);
    info->addWidget(Label4, 3, 0);
    info->addWidget(BaseValueLabel, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FirstCfgLabel, 1);
    buttons->addStretch();
    buttons->addWidget(SaveBtn);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Label1);
    top->addLayout(listRow, 1);
    top->addLayout(info);
    top->addLayout(buttons);

    // Every change of the selection, by the user or by the code, refreshes figures and buttons
    // through this one connection.
    connect(LV, &QTreeWidget::itemSelectionChanged, this, &TProviderCfgDlg::UpdateInformation);
    connect(LV, &QTreeWidget::itemDoubleClicked, this, [this] { PropertiesBtnClick(); });
    connect(AddBtn, &QToolButton::clicked, this, &TProviderCfgDlg::AddBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TProviderCfgDlg::DelBtnClick);
    connect(PropertiesBtn, &QToolButton::clicked, this, &TProviderCfgDlg::PropertiesBtnClick);
    // Closing only ends the dialog. The entries are saved by ShowProviderConfig afterwards,
    // whatever the result was.
    connect(SaveBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// Keeps only the pointer, so the entry has to stay alive as long as its row.
void TProviderCfgDlg::AddEntry(TUserProviderEntry* entry) {
    addItem(entry);
    UpdateInformation();
}

QTreeWidgetItem* TProviderCfgDlg::addItem(TUserProviderEntry* entry) {
    return entryItem(LV, entry, ctx_.providerIcon);
}

void TProviderCfgDlg::SetFirstConfig(bool on) { FirstCfgLabel->setVisible(on); }

// Null when no row is selected; the callers test for it before they touch the entry.
TUserProviderEntry* TProviderCfgDlg::SelectedEntry() const {
    const auto selected = LV->selectedItems();
    return selected.isEmpty() ? nullptr : entryOf(selected.front());
}

// Leaves room for a vertical scroll bar and a margin of 10: a list 300 wide with a bar of 16 gets
// a column of 274. The lower bound of 20 keeps a very narrow list from asking for a zero or
// negative width.
void TProviderCfgDlg::fitColumn() {
    const int extent = LV->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, LV);
    LV->setColumnWidth(0, std::max(20, LV->width() - extent - 10));
}

// Before the dialog is shown the list does not have its final width, so the column is fitted here
// and again at each resize.
void TProviderCfgDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fitColumn();
    UpdateInformation();
}

void TProviderCfgDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fitColumn();
}

// Brings buttons and labels in line with the selection. It is called after each action that may
// change an entry or the list, since the figures are asked anew each time and not kept.
void TProviderCfgDlg::UpdateInformation() {
    TUserProviderEntry* e = SelectedEntry();
    // An entry cannot be deleted while metering runs, but its properties stay open.
    DelBtn->setEnabled(e && !ctx_.isMetering());
    PropertiesBtn->setEnabled(e != nullptr);
    if (!e) {
        for (QLabel* l : {FreeHoursLabel, AvailFreeHoursLabel, BaseValueLabel}) l->setText(kNone);
        return;
    }
    const ProviderFigures f = ProviderFiguresOf(ctx_, e->ProviderIndex);
    FreeHoursLabel->setText(toQ(f.granted));
    BaseValueLabel->setText(toQ(f.baseFee));
    AvailFreeHoursLabel->setText(toQ(f.left));
    Label2->setText(toQ(f.grantedCaption()));
    Label4->setText(QString::fromUtf8(kBaseFee));
}

// Runs the adding dialog and turns its choice into a new entry with default values. The entry goes
// to ctx.providers first and then gets its row.
void TProviderCfgDlg::AddBtnClick() {
    TProviderAddDlg add(ctx_, this);
    ApplyFormFont(&add, ctx_.office97Font);
    // Providers already in the list are taken out of the offer, so none can be added twice. This
    // has to happen before the dialog is shown, because its showEvent checks the first remaining
    // row.
    for (int i = 0; i < LV->topLevelItemCount(); ++i)
        if (const TUserProviderEntry* e = entryOf(LV->topLevelItem(i))) add.RemoveProvider(e->ProviderIndex);
    if (ExecModal(add) == QDialog::Accepted && add.ChosenProvider() >= 0) {
        auto entry = std::make_unique<TUserProviderEntry>();
        entry->UserName = ctx_.user;
        entry->ProviderName = fromQ(add.ChosenName());
        // The index is looked up by name again, so name and index in the entry belong together.
        entry->ProviderIndex = ctx_.providers.IndexOfProvider(entry->ProviderName);
        entry->EntryNo = -1;
        entry->FollowBillingPeriods = 1;
        entry->RefillDay = 1;
        entry->DoubleWhenBundled = 1;
        // The unique_ptr is empty after the move, so the address the new row needs is taken
        // beforehand.
        TUserProviderEntry* kept = entry.get();
        ctx_.providers.AppendUserProvider(std::move(entry));
        QTreeWidgetItem* item = addItem(kept);
        // The new row becomes the only selected one, which lets the user go on to its properties
        // directly.
        LV->clearSelection();
        LV->setCurrentItem(item);
        item->setSelected(true);
        LV->setFocus();
        fitColumn();
    }
    // Also runs after a cancel, when the old selection is still in place.
    UpdateInformation();
}

// Tests selection and metering again, because metering may have started since the button was last
// updated. Any answer but mrYes leaves everything as it was.
void TProviderCfgDlg::DelBtnClick() {
    TUserProviderEntry* e = SelectedEntry();
    if (!e || ctx_.isMetering()) return;
    const std::string question = "Möchten Sie den Provider \"" + e->ProviderName + "\" wirklich löschen?";
    if (MessagesOr(ctx_.messages).ProgMsgBox(question, "", mkBestaetigung, mbYesNo) != mrYes) return;
    // The row goes before the entry. Deleting a selected row can change the selection and so call
    // UpdateInformation, which must not meet a row whose entry has already been removed.
    delete LV->selectedItems().front();
    ctx_.providers.RemoveUserProvider(e);
    UpdateInformation();
}

void TProviderCfgDlg::PropertiesBtnClick() {
    TUserProviderEntry* e = SelectedEntry();
    if (!e) return;
    // The entry is handed over by reference and edited in place, so its row stays valid and only
    // the figures need to be read again.
    EditProviderProperties(ctx_, *e, this);
    UpdateInformation();
}

// ---- adding ---------------------------------------------------------------------------------------

TProviderAddDlg::TProviderAddDlg(ProviderDialogContext ctx, QWidget* parent) : QDialog(parent), ctx_(std::move(ctx)) {
    setObjectName("TProviderAddDlg");
    setWindowTitle(QStringLiteral("Neuen Provider hinzufügen"));
    setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);
    ProvidersLB = new TMyCheckListBox;
    ProvidersLB->setObjectName("ProvidersLB");
    ProvidersLB->SetCheckKind(ckRadioButtons);
    Label2 = Named(new QLabel(QString::fromUtf8(kPerMonth)), "Label2");
    // Placeholder texts; showEvent and providersClick replace them with formatted values.
    FreeHoursLabel = Named(new QLabel(QStringLiteral("0 Std.")), "FreeHoursLabel");
    Label4 = Named(new QLabel(QString::fromUtf8(kBaseFee)), "Label4");
    BaseValueLabel = Named(new QLabel(QStringLiteral("0")), "BaseValueLabel");
    OKBtn = new QPushButton(QStringLiteral("OK"));
    OKBtn->setObjectName("OKBtn");
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"));
    CancelBtn->setObjectName("CancelBtn");
    auto* info = new QGridLayout;
    info->addWidget(Label2, 0, 0);
    info->addWidget(FreeHoursLabel, 0, 1);
    info->addWidget(Label4, 1, 0);
    info->addWidget(BaseValueLabel, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* top = new QVBoxLayout(this);
    top->addWidget(ProvidersLB, 1);
    top->addLayout(info);
    top->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Both callbacks end in providersClick, and checking a row from the code can set them off too;
    // inClick_ there stops the nesting.
    ProvidersLB->OnClickCheck = [this] { providersClick(); };
    ProvidersLB->OnStateChange = [this](int) { providersClick(); };

    const auto names = ctx_.providers.FillProviderNames();
    for (const auto& [name, index] : names) {
        ProvidersLB->Add(toQ(name));
        // The row keeps its provider index because row numbers shift: with indexes 0, 1 and 2,
        // removing provider 1 leaves index 2 in row 1.
        ProvidersLB->item(ProvidersLB->Count() - 1)->setData(Qt::UserRole, index);
    }
    // Comes up while the dialog is still being built. The dialog can open all the same, with OK
    // disabled by providersClick.
    if (names.empty())
        MessagesOr(ctx_.messages)
            .ProgMsgBox("Es ist kein Provider in der Datei Provider.ini definiert. Legen Sie mit Hilfe des Kalmora - "
                        "Editor einen Provider an bzw. Laden Sie das Tarifupdate aus dem Internet " +
                            ctx_.providers.HomepageUrl() + ".",
                        "", mkFehler, mbOK);
}

// An index that is not listed changes nothing. The loop ends right after the deletion, as the rows
// behind it have moved up.
void TProviderAddDlg::RemoveProvider(int providerIndex) {
    for (int i = 0; i < ProvidersLB->Count(); ++i)
        if (ProvidersLB->item(i)->data(Qt::UserRole).toInt() == providerIndex) {
            ProvidersLB->Delete(i);
            return;
        }
}

// Reads the checked row itself, not chosen_; the text is empty when no row is checked.
QString TProviderAddDlg::ChosenName() const {
    const int line = ProvidersLB->CheckedIndex();
    return line < 0 ? QString() : ProvidersLB->Text(line);
}

// The first check is set here and not in the constructor, since RemoveProvider may have taken rows
// out in between. The direct call of providersClick fills the labels even if SetChecked reports
// nothing, and it also handles an empty list. Only then does the highlighted line follow the
// checked one.
void TProviderAddDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    BaseValueLabel->setText(toQ(ctx_.tools.MoneyToText(false, 0)));
    if (ProvidersLB->Count() > 0 && ProvidersLB->CheckedIndex() < 0) ProvidersLB->SetChecked(0, true);
    providersClick();
    if (ProvidersLB->Count() > 0) ProvidersLB->SetItemIndex(ProvidersLB->CheckedIndex());
}

// Brings chosen_, the figures and OK in line with the checked row. inClick_ is set for the whole
// run, so each way out past the first test has to clear it, or later clicks would be ignored.
void TProviderAddDlg::providersClick() {
    if (inClick_) return;
    inClick_ = true;
    // With no row left there is nothing to check: OK goes off and chosen_ becomes -1, which
    // AddBtnClick does not accept as a provider.
    if (ProvidersLB->Count() == 0) {
        OKBtn->setEnabled(false);
        chosen_ = -1;
        inClick_ = false;
        return;
    }
    // A list without any check is put back to row 0 after the message, so the lines below can rely
    // on a valid CheckedIndex.
    if (ProvidersLB->CheckedIndex() < 0) {
        MessagesOr(ctx_.messages).ProgMsgBox("Ungültiger Provider!", "", mkFehler, mbOK);
        ProvidersLB->SetChecked(0, true);
    }
    chosen_ = ProvidersLB->item(ProvidersLB->CheckedIndex())->data(Qt::UserRole).toInt();
    OKBtn->setEnabled(true);
    // The figures are asked with `{}` where ProviderFiguresOf passes ctx.user, because the
    // provider is not yet one of the user's entries.
    FreeHoursLabel->setText(toQ(ctx_.tools.HoursText(true, ctx_.providers.GetFreeHours(chosen_, {}))));
    BaseValueLabel->setText(toQ(ctx_.tools.MoneyToText(false, ctx_.providers.GetBaseFee(chosen_, {}))));
    Label2->setText(QString::fromUtf8(ctx_.providers.GetFreeHoursPerDay(chosen_) ? kPerDay : kPerMonth));
    Label4->setText(QString::fromUtf8(kBaseFee));
    inClick_ = false;
}

// ---- activating -----------------------------------------------------------------------------------

TProviderActivateDlg::TProviderActivateDlg(ProviderDialogContext ctx, QWidget* parent) : QDialog(parent) {
    // The context is used only while the dialog is built and is not kept; afterwards the rows and
    // chosen_ are enough.
    setObjectName("TProviderActivateDlg");
    setWindowTitle(QStringLiteral("Provider aktivieren"));
    Label1 = new QLabel(QStringLiteral("Welcher Provider soll aktiviert werden?"));
    Label1->setObjectName("Label1");
    LV = providerList(false);
    OKBtn = new QPushButton(QStringLiteral("OK"));
    OKBtn->setObjectName("OKBtn");
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"));
    CancelBtn->setObjectName("CancelBtn");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Label1);
    top->addWidget(LV, 1);
    top->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    chosen_ = 0;
    // The list is filled before the selection signal is connected, so lvChange does not run for a
    // half-filled list.
    for (TUserProviderEntry* e : ctx.providers.GetUserProviderList(ctx.user)) entryItem(LV, e, ctx.providerIcon);
    connect(LV, &QTreeWidget::itemSelectionChanged, this, &TProviderActivateDlg::lvChange);
    if (LV->topLevelItemCount() == 0) {
        // Without entries OK stays off, so the starting 0 in chosen_ cannot be accepted through it
        // as a choice.
        OKBtn->setEnabled(false);
        return;
    }
    QTreeWidgetItem* first = LV->topLevelItem(0);
    LV->setCurrentItem(first);
    first->setSelected(true);
    LV->scrollToItem(first);
    // Called directly so that chosen_ matches the first row even though the user has not clicked
    // anything.
    lvChange();
}

// When the selection is lost, chosen_ keeps its last value and only OK is disabled; selecting a
// row sets both again.
void TProviderActivateDlg::lvChange() {
    const auto selected = LV->selectedItems();
    if (selected.isEmpty()) {
        OKBtn->setEnabled(false);
        return;
    }
    chosen_ = entryOf(selected.front())->ProviderIndex;
    OKBtn->setEnabled(true);
}

// ---- the openers' roads ------------------------------------------------------------------------

bool ShowProviderConfig(const ProviderDialogContext& ctx, bool firstConfig, QWidget* parent) {
    TProviderCfgDlg dlg(ctx, parent);
    ApplyFormFont(&dlg, ctx.office97Font);
    dlg.SetFirstConfig(firstConfig);
    // The rows point to the user's existing entries, so changes made in the dialog act on them
    // directly.
    for (TUserProviderEntry* e : ctx.providers.GetUserProviderList(ctx.user)) dlg.AddEntry(e);
    ExecModal(dlg);
    // There is no way to take changes back on closing, so saving does not depend on the result of
    // ExecModal.
    ctx.providers.SaveUserProviders();
    return ctx.providers.IsCurrentUserProvider(ctx.user, -1);
}

// Only returns the chosen provider index; activating it is left to the caller. -1 stands for a
// cancel, since 0 can be a provider.
int ChooseProviderToActivate(const ProviderDialogContext& ctx, QWidget* parent) {
    TProviderActivateDlg dlg(ctx, parent);
    ApplyFormFont(&dlg, ctx.office97Font);
    return ExecModal(dlg) == QDialog::Accepted ? dlg.ChosenProvider() : -1;
}

} // namespace kalmora
