/*
 * Shows the summary of an ended connection, lets the user assign a category and closes by itself
 * after a countdown. A one-second timer counts up in tag_; work with the dialog sets it back to
 * zero, and reaching kSeconds accepts the dialog. ShowConnDiscDlg runs it without blocking and
 * hands the answer to a callback, while UnattendedConnDiscAnswer derives the same kind of answer
 * from a dialog that is never shown.
 */
#include "monitoring/ui/TConnDiscDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "dialogs/ProgMsgBox.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"

namespace kalmora {

namespace {
const char* const kNotShownInfo =
    "Sie haben die Verbindungszusammenfassung deaktiviert, damit besteht zukünftig keine Möglichkeit einer getrennten "
    "Verbindung eine Kategorie zuzuweisen. Sie können die Anzeige dieses Dialogs wieder aktivieren, in dem Sie im "
    "Dialog Programmkonfiguration - Gebühren die Option \"Verbindungszusammenfassung am Ende einer Verbindung "
    "anzeigen\" aktivieren.";
}

TConnDiscDlg::TConnDiscDlg(const ConnDiscRequest& request, ConnDiscServices services, QWidget* parent)
    : QDialog(parent, Qt::WindowStaysOnTopHint), services_(std::move(services)),
      preselected_(request.PreselectedCategory) {
    setObjectName(QStringLiteral("TConnDiscDlg"));
    setWindowTitle(QStringLiteral("Verbindung beendet"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Die Verbindung wurde beendet."), this));
    auto* form = new QFormLayout();
    ConnTime = new QLabel(toQ(request.ConnTime), this);
    ConnTime->setObjectName(QStringLiteral("ConnTime"));
    ConnCost = new QLabel(toQ(request.ConnCost), this);
    ConnCost->setObjectName(QStringLiteral("ConnCost"));
    ConnTarget = new QLabel(this);
    ConnTarget->setObjectName(QStringLiteral("ConnTarget"));
    ConnTarget->setTextFormat(Qt::PlainText); // an ampersand shows as it is
    ConnTarget->setText(toQ(request.ConnTarget));
    form->addRow(QStringLiteral("Dauer der Verbindung:"), ConnTime);
    form->addRow(QStringLiteral("Angefallene Kosten:"), ConnCost);
    form->addRow(QStringLiteral("Verbindungsziel:"), ConnTarget);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Verbindung einer Kategorie zuordnen"), this));
    auto* catRow = new QFormLayout();
    CatCB = new QComboBox(this);
    CatCB->setObjectName(QStringLiteral("CatCB"));
    AddCatBtn = new QPushButton(QStringLiteral("Hinzufügen..."), this);
    AddCatBtn->setObjectName(QStringLiteral("AddCatBtn"));
    catRow->addRow(QStringLiteral("Kategorie:"), CatCB);
    catRow->addRow(QString(), AddCatBtn);
    layout->addLayout(catRow);
    EverUseThisCatChkBox =
        new QCheckBox(QStringLiteral(" Dieser Verbindung immer diese Kategorie zuordnen (nur neue Verbindung)."), this);
    EverUseThisCatChkBox->setObjectName(QStringLiteral("EverUseThisCatChkBox"));
    // When the request does not allow it, the box stays disabled and Answer reports false for it.
    EverUseThisCatChkBox->setEnabled(request.EverUseThisCatEnabled);
    NShowAgain = new QCheckBox(QStringLiteral("Verbindungszusammenfassung NICHT mehr anzeigen."), this);
    NShowAgain->setObjectName(QStringLiteral("NShowAgain"));
    layout->addWidget(EverUseThisCatChkBox);
    layout->addWidget(NShowAgain);
    auto* buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, [this] { Tick(); });
    connect(CatCB, &QComboBox::currentIndexChanged, this, [this] { RestartCountdown(); });
    // Uses clicked, which comes from the user's action and not from setChecked, so setting the box
    // in code brings up no notice.
    connect(NShowAgain, &QCheckBox::clicked, this, [this] {
        RestartCountdown();
        notShownAgain();
    });
    connect(AddCatBtn, &QPushButton::clicked, this, [this] { AddCatBtnClick(); });
    // Clicks on the texts count as work with the dialog.
    for (QLabel* l : findChildren<QLabel*>()) l->installEventFilter(this);
    // A press on the list restarts the countdown even if the choice then stays the same.
    CatCB->installEventFilter(this);
    FillCategories();
}

// Rebuilds the list sorted by name, with "Keine Kategorie" and id 0 at the top. Without a
// categories service that entry is the only one.
void TConnDiscDlg::FillCategories() {
    const int chosen = CatCB->currentIndex();
    // Clearing and refilling change the current index; unblocked, those signals would restart the
    // countdown as if the user had chosen something.
    const QSignalBlocker block(CatCB);
    CatCB->clear();
    std::vector<CategoryChoice> list = services_.categories ? services_.categories() : std::vector<CategoryChoice>{};
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    CatCB->addItem(QStringLiteral("Keine Kategorie"), 0);
    for (const auto& c : list) CatCB->addItem(toQ(c.name), c.id);
    if (chosen >= 0 && chosen < CatCB->count()) CatCB->setCurrentIndex(chosen);
}

// Each show starts a full countdown, so time spent hidden does not count.
void TConnDiscDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    activateWindow();
    Preselect();
    tag_ = 0;
    Timer->start();
}

// Chooses the requested category if it is listed. findData gives -1 for an unknown id and index 0
// is "Keine Kategorie", so only a result above 0 is a real category; otherwise an existing choice
// stays. Signals are blocked because this is not the user's doing.
void TConnDiscDlg::Preselect() {
    const QSignalBlocker block(CatCB);
    const int at = preselected_ > 0 ? CatCB->findData(preselected_) : -1;
    if (at > 0)
        CatCB->setCurrentIndex(at);
    else if (CatCB->currentIndex() < 0)
        CatCB->setCurrentIndex(0);
}

// The title shows the seconds left after this tick. If kSeconds were 30, the first tick would show
// 29 and the thirtieth would show 0 and close the dialog.
void TConnDiscDlg::Tick() {
    ++tag_;
    setWindowTitle(QStringLiteral("Verbindung beendet (Auto - Schließen in %1 Sek.)").arg(kSeconds - tag_));
    if (kSeconds - tag_ <= 0) {
        // Stopped before accept, so no further tick can follow while the dialog is finishing.
        Timer->stop();
        accept();
    }
}

// Starting a running timer begins its interval anew, so the user gets whole seconds again. While
// hidden only the counter is reset; showEvent starts the timer later.
void TConnDiscDlg::RestartCountdown() {
    tag_ = 0;
    if (isVisible()) Timer->start();
}

bool TConnDiscDlg::CountdownRunning() const { return Timer->isActive(); }

// Only ticking the box brings the notice, not clearing it.
void TConnDiscDlg::notShownAgain() {
    if (NShowAgain->isChecked() && services_.messages)
        services_.messages->ProgMsgBox(kNotShownInfo, "", mkInformation, mbOK);
}

// Covers presses on the dialog's own surface; labels and the category list report theirs through
// eventFilter.
void TConnDiscDlg::mousePressEvent(QMouseEvent* e) {
    RestartCountdown();
    QDialog::mousePressEvent(e);
}

bool TConnDiscDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) RestartCountdown();
    return QDialog::eventFilter(watched, event);
}

void TConnDiscDlg::AddCatBtnClick() {
    if (!services_.mayEditCategories || !services_.mayEditCategories()) return; // the countdown runs on
    // The countdown must rest while the category editor is open, or the dialog could accept itself
    // underneath it.
    Timer->stop();
    tag_ = 0;
    // Given up for the time of the editor so that this window does not lie over it. Changing a
    // window flag hides the window in Qt, which is why each way out calls show().
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    try {
        if (services_.editCategories) services_.editCategories(this);
        FillCategories();
    } catch (...) {
        // An exception from the editor must not leave the dialog hidden with its timer stopped, as
        // it could then neither be used nor close itself. The state is restored before the
        // exception goes on.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
        RestartCountdown();
        throw;
    }
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    RestartCountdown();
}

// Reads the widgets as they are, so it also works for a dialog that was never shown. An empty
// selection gives index 0 and category 0, the same as "Keine Kategorie".
ConnDiscAnswer TConnDiscDlg::Answer() const {
    ConnDiscAnswer answer;
    answer.NShowAgain = NShowAgain->isChecked();
    answer.SelectedIndex = std::max(0, CatCB->currentIndex());
    answer.SelectedCategory = CatCB->currentData().toInt();
    answer.EverUseThisCat = EverUseThisCatChkBox->isEnabled() && EverUseThisCatChkBox->isChecked();
    return answer;
}

// Uses the real dialog so that sorting and preselection match what a user would have seen.
// Preselect is called directly because it otherwise runs in showEvent; as nothing is shown, the
// timer never starts.
ConnDiscAnswer UnattendedConnDiscAnswer(const ConnDiscRequest& request, const std::vector<CategoryChoice>& categories) {
    ConnDiscServices services;
    services.categories = [categories] { return categories; };
    TConnDiscDlg dlg(request, std::move(services), nullptr);
    dlg.Preselect();
    return dlg.Answer();
}

// Returns at once with the dialog open. `chosen` is called for any way of finishing, be it the
// button, the countdown or a reject. The returned pointer must not be kept beyond that, since the
// dialog is disposed of after it finishes.
TConnDiscDlg* ShowConnDiscDlg(const ConnDiscRequest& request, ConnDiscServices services,
                              std::function<void(const ConnDiscAnswer&)> chosen, QWidget* parent) {
    auto* dlg = new TConnDiscDlg(request, std::move(services), parent);
    QObject::connect(dlg, &QDialog::finished, dlg, [dlg, chosen = std::move(chosen)] {
        // A box over it (the notice of a new connection's defaults) may still wait for its OK.
        DeleteOnceItsBoxesClosed(dlg);
        // The answer is still read from the dialog here, so the call above must not delete it
        // immediately.
        if (chosen) chosen(dlg->Answer());
    });
    dlg->show();
    return dlg;
}

} // namespace kalmora
