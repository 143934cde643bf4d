#include "components/TMyCheckListBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

#include <stdexcept>

namespace kalmora {

namespace {

constexpr int StateRole = Qt::UserRole + 1;
constexpr int EnabledRole = Qt::UserRole + 2;

// Draws the check box or radio button in front of the text, and disabled lines in grey.
class CheckDelegate : public QStyledItemDelegate {
public:
    explicit CheckDelegate(TMyCheckListBox* box) : QStyledItemDelegate(box), box_(box) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QStyle* style = box_->style();
        const int size = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box_);
        const int area = size + 2;
        const int row = index.row();
        const bool enabled = box_->ItemEnabled(row);

        QStyleOptionButton check;
        check.rect = QRect(option.rect.left() + (area - size) / 2,
                           option.rect.top() + (option.rect.height() - size) / 2, size, size);
        check.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
        switch (box_->GetState(row)) {
            case cbChecked: check.state |= QStyle::State_On; break;
            case cbGrayed: check.state |= QStyle::State_NoChange; break;
            default: check.state |= QStyle::State_Off; break;
        }
        style->drawPrimitive(box_->CheckKind() == ckRadioButtons ? QStyle::PE_IndicatorRadioButton
                                                                 : QStyle::PE_IndicatorCheckBox,
                             &check, p, box_);

        QStyleOptionViewItem text = option;
        text.rect.setLeft(option.rect.left() + area);
        if ((option.state & QStyle::State_Selected) && box_->GraySelection() && !box_->hasFocus()) {
            // Without the focus a selected line shows in the button face colour.
            text.palette.setColor(QPalette::Highlight, option.palette.color(QPalette::Button));
            QColor font = option.palette.color(QPalette::Text);
            if (font == option.palette.color(QPalette::Button)) font = option.palette.color(QPalette::ButtonText);
            text.palette.setColor(QPalette::HighlightedText, font);
        }
        if (!enabled) {
            const QColor grey = option.palette.color(QPalette::Disabled, QPalette::Text);
            text.palette.setColor(QPalette::Text, grey);
            text.palette.setColor(QPalette::HighlightedText, grey);
        }
        QStyledItemDelegate::paint(p, text, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        const int size = box_->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box_);
        return {s.width() + size + 2, std::max(s.height(), size)};
    }

private:
    TMyCheckListBox* box_;
};

}  // namespace

TMyCheckListBox::TMyCheckListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new CheckDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    resize(121, 97);
}

QListWidgetItem* TMyCheckListBox::line(int index) const {
    QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
    if (!it)
        throw std::out_of_range(
            QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index).toStdString());
    return it;
}

void TMyCheckListBox::Add(const QString& text) { addItem(text); }
void TMyCheckListBox::Insert(int index, const QString& text) {
    if (index < 0 || index > count()) line(index);
    insertItem(index, text);
}
void TMyCheckListBox::Delete(int index) { delete takeItem(row(line(index))); }
void TMyCheckListBox::Clear() { clear(); }
QString TMyCheckListBox::Text(int index) const { return line(index)->text(); }

void TMyCheckListBox::Exchange(int a, int b) {
    if (a == b) return;
    line(a);
    line(b);
    const int lo = std::min(a, b), hi = std::max(a, b);
    QListWidgetItem* high = takeItem(hi);
    QListWidgetItem* low = takeItem(lo);
    insertItem(lo, high);
    insertItem(hi, low);
}

void TMyCheckListBox::Move(int from, int to) {
    if (from == to) return;
    line(from);
    line(to);
    insertItem(to, takeItem(from));
}

TCheckBoxState TMyCheckListBox::storedState(int index) const {
    const QVariant v = line(index)->data(StateRole);
    return v.isValid() ? static_cast<TCheckBoxState>(v.toInt()) : cbUnchecked;
}

TCheckBoxState TMyCheckListBox::GetState(int index) const {
    const TCheckBoxState s = storedState(index);
    if (kind_ == ckRadioButtons && s != cbChecked) return cbUnchecked;
    return s;
}

bool TMyCheckListBox::GetChecked(int index) const { return storedState(index) == cbChecked; }

void TMyCheckListBox::SetState(int index, TCheckBoxState state) {
    QListWidgetItem* it = line(index);
    if (state == GetState(index) && !force_) return;
    if (kind_ == ckRadioButtons && state == cbUnchecked && GetState(index) == cbChecked) return;
    it->setData(StateRole, static_cast<int>(state));
    if (kind_ == ckRadioButtons && state == cbChecked)
        for (int i = count() - 1; i >= 0; --i)
            if (i != index && storedState(i) == cbChecked) item(i)->setData(StateRole, int(cbUnchecked));
    if (OnStateChange) OnStateChange(index);
}

bool TMyCheckListBox::ItemEnabled(int index) const {
    const QVariant v = line(index)->data(EnabledRole);
    return !v.isValid() || v.toBool();
}

void TMyCheckListBox::SetItemEnabled(int index, bool enabled) {
    QListWidgetItem* it = line(index);
    if (ItemEnabled(index) != enabled) it->setData(EnabledRole, enabled);
}

void TMyCheckListBox::SetCheckKind(TCheckKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    EnforceRadioRule();
    viewport()->update();
}

int TMyCheckListBox::CheckedIndex() const {
    if (kind_ != ckRadioButtons) return -1;
    for (int i = 0; i < count(); ++i)
        if (storedState(i) == cbChecked) return i;
    return -1;
}

void TMyCheckListBox::SetCheckedIndex(int value) {
    if (kind_ != ckRadioButtons || count() == 0) return;
    SetState(std::min(std::max(value, 0), count() - 1), cbChecked);
}

void TMyCheckListBox::EnforceRadioRule() {
    if (kind_ != ckRadioButtons || count() == 0) return;
    force_ = true;
    SetState(std::max(CheckedIndex(), 0), cbChecked);
    force_ = false;
}

void TMyCheckListBox::SetItemIndex(int index) {
    if (index != currentRow()) setCurrentRow(index);
}

void TMyCheckListBox::SetSelected(int index, bool value) {
    QListWidgetItem* it = line(index);
    if (value)
        setCurrentItem(it);
    else if (currentRow() == index)
        setCurrentRow(-1);
}

void TMyCheckListBox::ToggleClickCheck(int index) {
    if (index < 0 || index >= count() || !ItemEnabled(index)) return;
    TCheckBoxState next = cbChecked;
    switch (GetState(index)) {
        case cbUnchecked: next = AllowGrayed() ? cbGrayed : cbChecked; break;
        case cbChecked: next = cbUnchecked; break;
        case cbGrayed: next = cbChecked; break;
    }
    SetState(index, next);
    viewport()->update(visualItemRect(item(index)));
    if (OnClickCheck) OnClickCheck();
}

void TMyCheckListBox::setAll(TCheckBoxState state) {
    for (int i = 0; i < count(); ++i)
        if (ItemEnabled(i)) SetState(i, state);
    viewport()->update();
    if (OnClickCheck) OnClickCheck();
}

void TMyCheckListBox::SetGraySelection(bool on) {
    if (on == graySelection_) return;
    graySelection_ = on;
    if (!hasFocus()) viewport()->update();
}

void TMyCheckListBox::focusInEvent(QFocusEvent* e) {
    QListWidget::focusInEvent(e);
    if (graySelection_) viewport()->update();
}

void TMyCheckListBox::focusOutEvent(QFocusEvent* e) {
    QListWidget::focusOutEvent(e);
    if (graySelection_) viewport()->update();
}

void TMyCheckListBox::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Space:
            ToggleClickCheck(currentRow());
            e->accept();
            return;
        case Qt::Key_Plus:
        case Qt::Key_Minus:
            if (kind_ == ckCheckBoxes) {
                setAll(e->key() == Qt::Key_Plus ? cbChecked : cbUnchecked);
                e->accept();
                return;
            }
            break;
        default: break;
    }
    QListWidget::keyPressEvent(e);
}

void TMyCheckListBox::mousePressEvent(QMouseEvent* e) {
    QListWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton) return;
    if (QListWidgetItem* it = itemAt(e->position().toPoint())) ToggleClickCheck(row(it));
}

}  // namespace kalmora
