/*
 * Lets the user choose and order the tariff files to be loaded, using a list of available files
 * and a list of chosen ones. SelectTariffStructures reads the files through the engine, splits
 * them with FillStructureLists, shows the dialog and hands the result to TakeChosenFiles. Inside
 * the dialog, entries_ holds title and file name, and each list item carries only an index into
 * it, so moving an item means passing that index on. Buttons, double clicks, keys and drops all
 * end in moveSelected or swapRows, which refresh the button states.
 */
#include "dialogs/TSelectRFDlg.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "components/Panels.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "engine/TCalcFileIO.h"
#include "platform/NameCase.h"
#include "platform/qt/QtText.h"
#include "settings/HelpTopics.h"

namespace kalmora {

namespace {

// The first `count` characters of a UTF-8 text.
std::string cutCharacters(const std::string& text, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls in
        // front of a whole character. For "Büro" and a count of 2, the cut comes at the "r", after
        // three bytes, and gives "Bü".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars++ == count) return text.substr(0, i);
    }
    return text;
}

// The item role under which the index into entries_ is stored.
constexpr int kRouteEntryRole = Qt::UserRole + 1;

// A list box that hands drags and drops to the dialog's rules.
class StructureListBox : public QListWidget {
public:
    // The owner is kept by reference and must outlive the list; here it is also the parent that
    // deletes it.
    StructureListBox(QWidget* parent, TSelectRFDlg& owner) : QListWidget(parent), owner_(owner) {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
        setMouseTracking(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        // A drag from another program has no source object here and is therefore refused.
        if (owner_.AcceptsDrop(this, e->source())) e->acceptProposedAction();
        else e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (owner_.AcceptsDrop(this, e->source())) e->acceptProposedAction();
        else e->ignore();
    }
    void dropEvent(QDropEvent* e) override {
        if (!owner_.AcceptsDrop(this, e->source())) {
            e->ignore();
            return;
        }
        // The row is -1 when the drop lands on no item, such as the empty space below the last
        // one.
        owner_.DropOn(this, e->source(), indexAt(e->position().toPoint()).row());
        e->setDropAction(Qt::IgnoreAction); // the rules moved the items; the view removes nothing
        e->accept();
    }

private:
    TSelectRFDlg& owner_;
};

} // namespace

// Puts every file into Available first, then moves the stored choices to Chosen in their stored
// order. A name stored twice is chosen once, because its entry has already left Available the
// second time.
StructureLists FillStructureLists(const std::vector<std::string>& files, const std::vector<std::string>& phoneFiles,
                                  const TariffFileInfoReader& readInfo) {
    StructureLists lists;
    for (const std::string& file : files) {
        TPhoneFileInfo info;
        std::string title;
        // A file whose information can't be read, or whose title is empty, stays in the list under
        // the placeholder title.
        if (readInfo && readInfo(file, info)) title = cutCharacters(info.Title, 150);
        lists.Available.push_back({title.empty() ? kUnknownTariffFileTitle : title, file});
    }
    // The chosen files are matched by file name: two files may share a title.
    for (const std::string& name : phoneFiles) {
        auto it = std::find_if(lists.Available.begin(), lists.Available.end(),
                               [&](const TNameAndFileName& e) { return names::equalNoCase(e.FileName, name); });
        if (it == lists.Available.end()) continue; // a file that is gone is not read
        TPhoneFileInfo info;
        // A stored choice that can't be read is not chosen; it remains among the available files.
        if (!readInfo || !readInfo(it->FileName, info)) continue;
        // Copied before the erase, which invalidates the iterator.
        lists.Chosen.push_back(*it);
        lists.Available.erase(it);
    }
    return lists;
}

// Tells the caller whether to act on the choice. The comparison respects order, so {a, b} against
// {b, a} counts as a change.
bool TakeChosenFiles(std::vector<std::string>& phoneFiles, const std::vector<std::string>& chosen) {
    // With nothing stored before, the answer is true even if nothing was chosen.
    if (phoneFiles.empty()) {
        if (!chosen.empty()) phoneFiles = chosen;
        return true;
    }
    if (phoneFiles == chosen) return false;
    phoneFiles = chosen;
    return true;
}

TSelectRFDlg::TSelectRFDlg(const TariffDialogContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("SelectRFDlg"));
    setWindowTitle(QStringLiteral("Tarifstrukturen"));
    setProperty("helpContext", help::kTariffStructures);
    auto* text = new QLabel(
        QStringLiteral("Legen Sie die Tarifstrukturen fest, die Kalmora bei jedem Programmstart laden soll."), this);
    text->setWordWrap(true);
    SrcList = new StructureListBox(this, *this);
    SrcList->setObjectName(QStringLiteral("SrcList"));
    DstList = new StructureListBox(this, *this);
    DstList->setObjectName(QStringLiteral("DstList"));
    for (QListWidget* l : {SrcList, DstList}) {
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        // Key presses arrive at the list itself, tooltip requests at its viewport, so the filter
        // is needed on both.
        l->installEventFilter(this);
        l->viewport()->installEventFilter(this);
    }
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));

    auto tool = [&](const char* name, const char* caption, const char* hint) {
        auto* b = new TMySpeedButton(this);
        b->setObjectName(QString::fromUtf8(name));
        b->setText(QString::fromUtf8(caption));
        b->setToolTip(QString::fromUtf8(hint));
        b->setAutoRaise(true);
        return b;
    };
    IncludeBtn = tool("IncludeBtn", ">", "Tarifstruktur zur Verwendung\r\nhinzufügen.");
    ExcludeBtn = tool("ExcludeBtn", "<", "Tarifstruktur nicht\r\nverwenden.");
    UpBtn = tool("UpBtn", "▲", "Tarifstruktur um eine Stufe \r\nnach oben verschieben.");
    DownBtn = tool("DownBtn", "▼", "Tarifstruktur um eine Stufe\r\nnach unten verschieben.");
    PropertiesBtn = tool("PropertiesBtn", "Eigenschaften", "Eigenschaften der Tarifdatei.");
    // Stays off until ListClick has read the information of a file.
    PropertiesBtn->setEnabled(false);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setEnabled(false);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(QStringLiteral("Hilfe"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setProperty("helpContext", help::kTariffStructures);
    // Enter is used in the lists to move an entry; an automatic default button could react to it
    // as well.
    for (QPushButton* b : {OKBtn, CancelBtn, HelpBtn}) b->setAutoDefault(false);

    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    for (QToolButton* b : {IncludeBtn, ExcludeBtn, UpBtn, DownBtn}) middle->addWidget(b);
    middle->addStretch(1);
    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("vorhandene Tarifstrukturen"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("zu verwendende Tarifstrukturen"), this), 0, 2);
    lists->addWidget(SrcList, 1, 0);
    lists->addLayout(middle, 1, 1);
    lists->addWidget(DstList, 1, 2);
    auto* info = new QHBoxLayout;
    info->addWidget(InfoLabel, 1);
    info->addWidget(PropertiesBtn);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(lists);
    layout->addLayout(info);
    layout->addLayout(buttons);

    connect(IncludeBtn, &QToolButton::clicked, this, &TSelectRFDlg::IncludeBtnClick);
    connect(ExcludeBtn, &QToolButton::clicked, this, &TSelectRFDlg::ExcludeBtnClick);
    connect(UpBtn, &QToolButton::clicked, this, &TSelectRFDlg::UpBtnClick);
    connect(DownBtn, &QToolButton::clicked, this, &TSelectRFDlg::DownBtnClick);
    connect(PropertiesBtn, &QToolButton::clicked, this, &TSelectRFDlg::PropertiesBtnClick);
    connect(SrcList, &QListWidget::itemClicked, this, [this] { ListClick(SrcList); });
    connect(DstList, &QListWidget::itemClicked, this, [this] { ListClick(DstList); });
    connect(SrcList, &QListWidget::itemDoubleClicked, this, &TSelectRFDlg::IncludeBtnClick);
    connect(DstList, &QListWidget::itemDoubleClicked, this, &TSelectRFDlg::ExcludeBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        if (ctx_.Help) ctx_.Help->ShowHelpContext(help::kTariffStructures);
    });
    InstallFormHelp(this, ctx_.Help, help::kTariffStructures);
}

// A missing item gives 0, which is also the index of a real entry, so callers make sure that there
// is an item first.
std::size_t TSelectRFDlg::entryOf(const QListWidgetItem* item) const {
    return item ? item->data(kRouteEntryRole).toULongLong() : 0;
}

// Takes an index into entries_. Unsorted items go to the end.
void TSelectRFDlg::addItem(QListWidget* list, std::size_t entry, bool sorted) {
    auto* item = new QListWidgetItem(toQ(entries_[entry].Name));
    item->setData(kRouteEntryRole, qulonglong(entry));
    int row = list->count();
    if (sorted) {
        // Sorted by title without regard to case, as the available list always was.
        for (int i = 0; i < list->count(); ++i)
            if (QString::compare(item->text(), list->item(i)->text(), Qt::CaseInsensitive) < 0) {
                // Goes in front of the first larger title, so equal titles keep their order of
                // arrival. With "Alpha" and "Gamma" present, "beta" gets row 1.
                row = i;
                break;
            }
    }
    list->insertItem(row, item);
}

// The only place that fills entries_. Afterwards the vector keeps its order while items change
// lists, so the stored indexes remain valid. The chosen entries keep the order given, which is the
// order the user arranges.
void TSelectRFDlg::SetLists(const StructureLists& lists) {
    SrcList->clear();
    DstList->clear();
    entries_.clear();
    for (const TNameAndFileName& e : lists.Available) {
        entries_.push_back(e);
        addItem(SrcList, entries_.size() - 1, true);
    }
    for (const TNameAndFileName& e : lists.Chosen) {
        entries_.push_back(e);
        addItem(DstList, entries_.size() - 1, false);
    }
    UpdateButtons();
}

std::vector<std::string> TSelectRFDlg::ChosenFiles() const {
    std::vector<std::string> files;
    // Goes through the index instead of the title, because two files may have the same title.
    for (int i = 0; i < DstList->count(); ++i) files.push_back(entries_[entryOf(DstList->item(i))].FileName);
    return files;
}

std::vector<std::string> TSelectRFDlg::AvailableTitles() const {
    std::vector<std::string> titles;
    for (int i = 0; i < SrcList->count(); ++i) titles.push_back(fromQ(SrcList->item(i)->text()));
    return titles;
}

// Has to be called after each change of selection or content. With three chosen entries, row 0
// allows only down, row 1 both directions and row 2 only up.
void TSelectRFDlg::UpdateButtons() {
    IncludeBtn->setEnabled(SrcList->count() > 0 && !SrcList->selectedItems().isEmpty());
    const bool dstSelected = DstList->count() > 0 && !DstList->selectedItems().isEmpty();
    ExcludeBtn->setEnabled(dstSelected);
    const int row = dstSelected ? DstList->row(DstList->selectedItems().first()) : -1;
    UpBtn->setEnabled(dstSelected && row > 0);
    DownBtn->setEnabled(dstSelected && row < DstList->count() - 1);
    // An empty choice can't be confirmed.
    OKBtn->setEnabled(DstList->count() > 0);
}

// Moves the selected entries to the other list and selects a neighbour in the old one, so that
// repeated clicks move one entry after another.
void TSelectRFDlg::moveSelected(QListWidget* from, QListWidget* to, bool sorted) {
    const QList<QListWidgetItem*> selected = from->selectedItems();
    if (selected.isEmpty()) return;
    // The rows are taken first: removing the current item moves the selection on.
    std::vector<int> rows;
    for (QListWidgetItem* item : selected) rows.push_back(from->row(item));
    std::sort(rows.begin(), rows.end());
    const int first = rows.front();
    // From the bottom up, so that a removal doesn't shift the rows still to be taken.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const std::size_t entry = entryOf(from->item(*row));
        // takeItem hands the item over to the caller, who has to delete it; its index was read
        // just before.
        delete from->takeItem(*row);
        addItem(to, entry, sorted);
    }
    from->clearSelection();
    if (from->count() > 0) {
        // The entry that moved up into the gap is selected, or the last one if the end was
        // removed: after taking row 2 of three, min(2, 1) selects row 1.
        const int row = std::min(first, from->count() - 1);
        from->setCurrentRow(row);
        from->item(row)->setSelected(true);
    }
    UpdateButtons();
}

void TSelectRFDlg::IncludeBtnClick() { moveSelected(SrcList, DstList, false); }

void TSelectRFDlg::ExcludeBtnClick() { moveSelected(DstList, SrcList, true); }

// Exchanges two chosen entries by swapping text and index; the items themselves stay in place. The
// selection goes to b, so callers pass the selected row as a and its destination as b. Rows
// outside the list, or two equal ones, change nothing.
void TSelectRFDlg::swapRows(int a, int b) {
    if (a < 0 || b < 0 || a >= DstList->count() || b >= DstList->count() || a == b) return;
    const std::size_t ea = entryOf(DstList->item(a)), eb = entryOf(DstList->item(b));
    DstList->item(a)->setText(toQ(entries_[eb].Name));
    DstList->item(a)->setData(kRouteEntryRole, qulonglong(eb));
    DstList->item(b)->setText(toQ(entries_[ea].Name));
    DstList->item(b)->setData(kRouteEntryRole, qulonglong(ea));
    DstList->clearSelection();
    DstList->setCurrentRow(b);
    DstList->item(b)->setSelected(true);
    UpdateButtons();
}

void TSelectRFDlg::UpBtnClick() {
    const QList<QListWidgetItem*> s = DstList->selectedItems();
    if (s.isEmpty()) return;
    const int row = DstList->row(s.first());
    // On the top row the target is -1, which swapRows turns down.
    swapRows(row, row - 1);
}

void TSelectRFDlg::DownBtnClick() {
    const QList<QListWidgetItem*> s = DstList->selectedItems();
    if (s.isEmpty()) return;
    const int row = DstList->row(s.first());
    // On the last row the target equals the count and is turned down as well.
    swapRows(row, row + 1);
}

// Shows the date of the selected file and remembers its information for PropertiesBtnClick.
// Without a selection, an engine or readable information the text stays empty, which clears the
// label and turns the properties button off.
void TSelectRFDlg::ListClick(QListWidget* list) {
    QString text;
    const QList<QListWidgetItem*> s = list->selectedItems();
    if (!s.isEmpty() && ctx_.Engine) {
        TPhoneFileInfo info;
        if (ctx_.Engine->GetPhoneFileInfo(entries_[entryOf(s.first())].FileName, info)) {
            fileInfo_ = info;
            text = QStringLiteral("Aktualisiert: ") + toQ(ctx_.Engine->SwapDayMonth(info.FileDate));
        }
    }
    InfoLabel->setText(text);
    PropertiesBtn->setEnabled(!text.isEmpty());
    UpdateButtons();
}

void TSelectRFDlg::PropertiesBtnClick() {
    // The callback is optional; without one the click does nothing.
    if (ctx_.ShowPhoneFileProperties) ctx_.ShowPhoneFileProperties(fileInfo_);
}

// The chosen list takes entries from the available list and from itself, for reordering. The
// available list takes them only from the chosen list and only with a selection; it is sorted by
// title, so it can't be reordered by hand.
bool TSelectRFDlg::AcceptsDrop(const QListWidget* target, const QObject* source) const {
    if (target == DstList) return source == SrcList || source == DstList || source == DstList->viewport();
    if (target == SrcList)
        return (source == DstList || source == DstList->viewport()) && !DstList->selectedItems().isEmpty();
    return false;
}

// The row matters only for a drop within the chosen list. An entry coming from the available list
// is added at the end, wherever it was dropped.
void TSelectRFDlg::DropOn(QListWidget* target, QObject* source, int row) {
    if (!AcceptsDrop(target, source)) return;
    const bool fromDst = source == DstList || source == DstList->viewport();
    if (target == DstList && !fromDst) {
        IncludeBtnClick();
    } else if (target == SrcList) {
        ExcludeBtnClick();
    } else if (row >= 0) {
        const QList<QListWidgetItem*> s = DstList->selectedItems();
        // A swap, not an insertion: dragging D onto A in A, B, C, D gives D, B, C, A.
        if (!s.isEmpty()) swapRows(DstList->row(s.first()), row);
    }
}

// Returning true consumes the event, so neither the list nor the dialog handles it again.
// Everything else goes on to QDialog.
bool TSelectRFDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == SrcList || watched == DstList)) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* list = static_cast<QListWidget*>(watched);
        const bool enterOrSpace =
            key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        const bool modified = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        if (enterOrSpace && !list->selectedItems().isEmpty()) {
            // Called before the move, while the entry is still selected, so the label shows the
            // entry being moved.
            ListClick(list);
            if (list == SrcList) IncludeBtnClick();
            else ExcludeBtnClick();
            return true;
        }
        // Only with Ctrl or Alt do the arrow keys move the entry; plain arrows still change the
        // selection.
        if (list == DstList && modified && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            ListClick(list);
            if (key->key() == Qt::Key_Up) UpBtnClick();
            else DownBtnClick();
            return true;
        }
    } else if (event->type() == QEvent::ToolTip) {
        // A title wider than its list is shown as the list's hint.
        for (QListWidget* list : {SrcList, DstList}) {
            if (watched != list->viewport()) continue;
            auto* help = static_cast<QHelpEvent*>(event);
            // The position is relative to the viewport that received the event, which is what
            // itemAt expects.
            QListWidgetItem* item = list->itemAt(help->pos());
            if (item && list->fontMetrics().horizontalAdvance(item->text()) > list->viewport()->width())
                QToolTip::showText(help->globalPos(), item->text(), list);
            else
                QToolTip::hideText();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TSelectRFDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    UpdateButtons();
}

// Accept and reject both end here. The buttons are turned off first so that neither can be clicked
// again while the dialog closes.
void TSelectRFDlg::done(int result) {
    OKBtn->setEnabled(false);
    CancelBtn->setEnabled(false);
    InfoLabel->clear();
    QDialog::done(result);
}

// True means that the caller has a choice to act on. No engine, a cancelled dialog, an unchanged
// choice and a reported exception all give false.
bool SelectTariffStructures(const TariffDialogContext& ctx, std::vector<std::string>& phoneFiles, QWidget* parent) {
    if (!ctx.Engine) return false;
    try {
        std::vector<std::string> files;
        ctx.Engine->ListPhoneFiles(files);
        TSelectRFDlg dialog(ctx, parent);
        // The reader captures by reference, which is enough because FillStructureLists uses it
        // only during the call.
        dialog.SetLists(FillStructureLists(files, phoneFiles, [&](const std::string& f, TPhoneFileInfo& info) {
            return ctx.Engine->GetPhoneFileInfo(f, info);
        }));
        if (ExecModal(dialog) != QDialog::Accepted) return false;
        return TakeChosenFiles(phoneFiles, dialog.ChosenFiles());
    } catch (const std::exception&) {
        // Reports standard exceptions to the user and goes on as if cancelled; other thrown types
        // pass through to the caller.
        MessagesOr(ctx.Messages)
            .ProgMsgBox("Exception während des Wechsels der Tarifstrukturen. Beenden Sie Kalmora und starten Sie es "
                        "erneut!",
                        "", mkFehler, mbOK);
        return false;
    }
}

} // namespace kalmora
