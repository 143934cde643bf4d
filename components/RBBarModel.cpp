/*
 * Keeps the bar's groups and their items in two levels of owning lists and turns changes into
 * calls on the bar host. An item finds the host by climbing from its list to the group, the group
 * list and then the bar; a null link on the way ends the climb, so the model also works detached.
 * Items change lists through Detach and Place, which hand over ownership, while deletion goes on
 * to raise an event. Removing items clamps the group's start item again, and removing a group
 * first moves the bar's open index.
 */
#include "components/RBBarModel.h"

#include <QPalette>

#include <algorithm>
#include <stdexcept>

namespace kalmora {

// ---- items --------------------------------------------------------------------------------------

int TRBBarItem::Index() const { return list_ ? list_->IndexOf(this) : -1; }
TRBBarGroup* TRBBarItem::Group() const { return list_ ? list_->Group() : nullptr; }
IRBBarHost* TRBBarItem::Bar() const { return Group() ? Group()->Bar() : nullptr; }

// A repaint is asked for only when the group is open. IsVisible is false without a bar, so Bar()
// needs no null test of its own here.
void TRBBarItem::SetCaption(const QString& value) {
    if (value == caption_) return;
    caption_ = value;
    if (Group() && Group()->IsVisible()) Bar()->Repaint();
}

void TRBBarItem::SetImageIndex(int value) {
    if (value == imageIndex_) return;
    imageIndex_ = value;
    if (IRBBarHost* bar = Bar()) bar->Repaint();
}

void TRBBarItem::SetHotImageIndex(int value) {
    if (value == hotImageIndex_) return;
    hotImageIndex_ = value;
    if (IRBBarHost* bar = Bar()) bar->Repaint();
}

// The target's index is read after the detach, because removing an item from the same list shifts
// those behind it. Moving A after C in A, B, C leaves B, C; C is then at 1, so A goes to 2, the
// end. An item that is in no list stays where it is.
void TRBBarItem::MoveTo(TRBBarItem* target, bool before) {
    if (!target || target == this || !target->list_) return;
    std::unique_ptr<TRBBarItem> self = TRBBarItems::Detach(this);
    TRBBarItems* into = target->list_;
    const int at = into->IndexOf(target) + (before ? 0 : 1);
    if (self) into->Place(std::move(self), at);
}

// Copies straight into the fields, past the setters, so no repaint is asked for. The item stays in
// its own list.
void TRBBarItem::Assign(const TRBBarItem& source) {
    imageIndex_ = source.imageIndex_;
    hotImageIndex_ = source.hotImageIndex_;
    caption_ = source.caption_;
    Data = source.Data;
    SpareValue = source.SpareValue;
    SpareText = source.SpareText;
    Truncated = source.Truncated;
}

TRBBarItems::~TRBBarItems() { Clear(); }

TRBBarItem* TRBBarItems::Add(const QString& caption, int imageIndex, std::uintptr_t data) {
    auto item = std::make_unique<TRBBarItem>();
    item->list_ = this;
    item->caption_ = caption;
    item->imageIndex_ = imageIndex;
    item->Data = data;
    TRBBarItem* raw = item.get();
    items_.push_back(std::move(item));
    if (group_ && group_->IsVisible()) group_->Bar()->Repaint();
    return raw;
}

// Ownership passes to the caller, and the item comes back with no list, so its Group, Bar and
// Index no longer lead anywhere. No deletion event is raised, since the item may only be moving.
// Null means that nothing was removed.
std::unique_ptr<TRBBarItem> TRBBarItems::Detach(TRBBarItem* item) {
    TRBBarItems* from = item->list_;
    if (!from) return nullptr;
    auto it = std::find_if(from->items_.begin(), from->items_.end(), [&](const auto& p) { return p.get() == item; });
    if (it == from->items_.end()) return nullptr;
    std::unique_ptr<TRBBarItem> owned = std::move(*it);
    from->items_.erase(it);
    owned->list_ = nullptr;
    if (from->group_) {
        // Setting the start item to its present value runs the clamp again with the shorter list.
        from->group_->SetStartItem(from->group_->StartItem());
        if (IRBBarHost* bar = from->group_->Bar()) bar->Repaint();
    }
    return owned;
}

// The index must not be negative: Insert refuses such values, and MoveTo derives its index from a
// target found in the list.
void TRBBarItems::Place(std::unique_ptr<TRBBarItem> item, int index) {
    item->list_ = this;
    if (index < Count())
        items_.insert(items_.begin() + index, std::move(item));
    else
        items_.push_back(std::move(item));
    if (group_ && group_->Bar()) group_->Bar()->Repaint();
}

// The index counts after the removal. With A, B, C, inserting A at 2 first leaves B, C, and 2 is
// then past the last item, so A is appended.
void TRBBarItems::Insert(TRBBarItem* item, int index) {
    if (!item || index < 0) return;
    if (std::unique_ptr<TRBBarItem> owned = Detach(item)) Place(std::move(owned), index);
}

void TRBBarItems::Delete(TRBBarItem* item) {
    // An item of another list is left alone, so the event goes to the bar that showed the item.
    std::unique_ptr<TRBBarItem> owned = item && item->list_ == this ? Detach(item) : nullptr;
    if (!owned) return;
    if (group_ && group_->Bar()) {
        // Detach clamped and repainted already; the event comes with the item still alive.
        group_->Bar()->ItemDeleted(*owned);
        group_->SetStartItem(group_->StartItem());
        group_->Bar()->Repaint();
    }
}

// Goes through Delete one by one so that each item gets its own deletion event when there is a
// bar.
void TRBBarItems::Clear() {
    while (!items_.empty()) Delete(items_.front().get());
}

TRBBarItem* TRBBarItems::GetItem(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("Index out of range");
    return items_[static_cast<std::size_t>(index)].get();
}

int TRBBarItems::IndexOf(const TRBBarItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

// The self test must come first, as Clear would otherwise empty the source. The old items are
// destroyed with their events, and the new ones are filled by the item's own Assign.
void TRBBarItems::Assign(const TRBBarItems& source) {
    if (&source == this) return;
    Clear();
    for (const auto& s : source.items_) Add(QString(), -1)->Assign(*s);
}

// Compares position by position, so the same items in another order are unequal. Which list or
// group holds them plays no part.
bool TRBBarItems::operator==(const TRBBarItems& other) const {
    if (Count() != other.Count()) return false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const TRBBarItem& a = *items_[i];
        const TRBBarItem& b = *other.items_[i];
        if (a.ImageIndex() != b.ImageIndex() || a.HotImageIndex() != b.HotImageIndex() ||
            a.Caption() != b.Caption() || a.Data != b.Data || a.SpareValue != b.SpareValue ||
            a.SpareText != b.SpareText || a.Truncated != b.Truncated)
            return false;
    }
    return true;
}

// ---- groups -------------------------------------------------------------------------------------

TRBBarGroup::TRBBarGroup(TRBBarGroups* list) : list_(list) {
    const QPalette palette;
    color_ = startColor_ = endColor_ = palette.color(QPalette::Dark);   // the button shadow
    captionColor_ = palette.color(QPalette::Button);                     // the button face
}

IRBBarHost* TRBBarGroup::Bar() const { return list_ ? list_->Bar() : nullptr; }
int TRBBarGroup::Index() const { return list_ ? list_->IndexOf(this) : -1; }
// Compares positions, not pointers, so the bar's open index has to be kept in step when groups are
// removed; TRBBarGroups::Delete does that.
bool TRBBarGroup::IsVisible() const { return Bar() && Bar()->VisibleGroup() == Index(); }

void TRBBarGroup::MakeVisible(bool flag) {
    if (flag && Bar()) Bar()->ShowGroup(Index());
}

void TRBBarGroup::repaint() {
    if (IRBBarHost* bar = Bar()) bar->Repaint();
}

void TRBBarGroup::repaintWhenOpen(bool condition) {
    if (condition && IsVisible()) Bar()->Repaint();
}

// Keeps the last page full where it can. With 10 items and 4 showing, a request for 8 becomes 6.
// With 3 items and room for 5, a request for 0 becomes -2 and then 0, which is why the test
// against zero comes last. Without a bar the visible count is 0 and only the last item limits the
// value.
void TRBBarGroup::SetStartItem(int value) {
    const int n = Items.Count();
    const int v = Bar() ? Bar()->VisibleItemCount(*this) : 0;
    if (n < value + v) value = n - v;
    if (value > n - 1) value = n - 1;
    if (value < 0) value = 0;
    if (value == startItem_) return;
    startItem_ = value;
    repaintWhenOpen();
}

QString TRBBarGroup::GetNamePath() const {
    return (Bar() ? Bar()->BarName() : QString()) + QStringLiteral(".Groups[%1]").arg(Index());
}

// Unlike the background setters, this one repaints whether or not the group is open.
void TRBBarGroup::SetCaption(const QString& value) {
    if (value == caption_) return;
    caption_ = value;
    repaint();
}

void TRBBarGroup::SetStyle(TRBBGroupBackgroundStyle value) {
    if (value == style_) return;
    style_ = value;
    repaintWhenOpen();
}

// The new colour is stored in any style but repainted only when the style in use draws it; the
// gradient colours and the bitmap follow the same rule.
void TRBBarGroup::SetColor(const QColor& value) {
    if (value == color_) return;
    color_ = value;
    repaintWhenOpen(style_ == TRBBGroupBackgroundStyle::gbColor);
}

void TRBBarGroup::SetStartColor(const QColor& value) {
    if (value == startColor_) return;
    startColor_ = value;
    repaintWhenOpen(style_ == TRBBGroupBackgroundStyle::gbGradient);
}

void TRBBarGroup::SetEndColor(const QColor& value) {
    if (value == endColor_) return;
    endColor_ = value;
    repaintWhenOpen(style_ == TRBBGroupBackgroundStyle::gbGradient);
}

// QPixmap has no equality operator, so there is no early return for an unchanged picture.
void TRBBarGroup::SetBitmap(const QPixmap& value) {
    bitmap_ = value;
    repaintWhenOpen(style_ == TRBBGroupBackgroundStyle::gbBitmap);
}

void TRBBarGroup::SetCaptionColor(const QColor& value) {
    if (value == captionColor_) return;
    captionColor_ = value;
    repaint();
}

void TRBBarGroup::SetImageSize(TRBBImageSize value) {
    if (value == imageSize_) return;
    imageSize_ = value;
    repaintWhenOpen();
}

// Besides the image size, the start item, Snapshot and SlideOffset also keep their values, as they
// describe how this group is being shown.
void TRBBarGroup::Assign(const TRBBarGroup& source) {
    if (&source == this) return;
    caption_ = source.caption_;
    Value = source.Value;
    bitmap_ = source.bitmap_;
    endColor_ = source.endColor_;
    color_ = source.color_;
    startColor_ = source.startColor_;
    style_ = source.style_;
    captionColor_ = source.captionColor_;
    TileFromOrigin = source.TileFromOrigin;
    Tag = source.Tag;
    SpareText = source.SpareText;
    SpareFlag = source.SpareFlag;
    Items.Assign(source.Items);
}

// Groups that compare equal may still differ in bitmap, image size and start item, which are not
// looked at.
bool TRBBarGroup::operator==(const TRBBarGroup& other) const {
    return caption_ == other.caption_ && Value == other.Value && endColor_ == other.endColor_ &&
           color_ == other.color_ && startColor_ == other.startColor_ && style_ == other.style_ &&
           captionColor_ == other.captionColor_ && TileFromOrigin == other.TileFromOrigin && Tag == other.Tag &&
           SpareText == other.SpareText && SpareFlag == other.SpareFlag && Items == other.Items;
}

// Clear calls the host for each group, so a bar given to the list must still be alive here.
TRBBarGroups::~TRBBarGroups() { Clear(); }

TRBBarGroup* TRBBarGroups::Add(const QString& caption, std::int32_t value) {
    auto group = std::make_unique<TRBBarGroup>(this);
    group->caption_ = caption;
    group->Value = value;
    TRBBarGroup* raw = group.get();
    groups_.push_back(std::move(group));
    if (bar_) {
        // The group is already in the list, so the host can look up index 0 while it opens it.
        if (Count() == 1) bar_->SetVisibleGroupAtOnce(0);
        bar_->Repaint();
    }
    return raw;
}

void TRBBarGroups::Delete(TRBBarGroup* group) {
    const int index = IndexOf(group);
    if (index < 0) return;
    // Moves the open index before the group goes. With group 2 open, deleting group 1 sets 1,
    // which is where the open group lands after the erase. Deleting the open group opens the one
    // before it, or the next one when it was the first. Deleting behind the open group changes
    // nothing.
    if (bar_) {
        if (Count() < 2)
            bar_->SetVisibleGroupAtOnce(-1);
        else if (bar_->VisibleGroup() >= index)
            bar_->SetVisibleGroupAtOnce(std::max(0, bar_->VisibleGroup() - 1));
    }
    // The items go while the group is still listed, so their events still reach the bar and find
    // the group at its index.
    group->Items.Clear();
    std::unique_ptr<TRBBarGroup> owned = std::move(groups_[static_cast<std::size_t>(index)]);
    groups_.erase(groups_.begin() + index);
    if (bar_) {
        // The group is out of the list but still knows it: in the handler Bar() works while
        // Index() gives -1.
        bar_->GroupDeleted(*owned);
        bar_->Repaint();
    }
    // Cuts the way to the bar before the group is destroyed at the end of the scope, so its
    // destructor makes no more host calls.
    owned->list_ = nullptr;
}

void TRBBarGroups::Clear() {
    while (!groups_.empty()) Delete(groups_.front().get());
}

TRBBarGroup* TRBBarGroups::GetItem(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("Index out of range");
    return groups_[static_cast<std::size_t>(index)].get();
}

int TRBBarGroups::IndexOf(const TRBBarGroup* group) const {
    for (std::size_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].get() == group) return static_cast<int>(i);
    return -1;
}

// The first Add opens group 0 at once while it is still blank; its fields and items are filled in
// right after.
void TRBBarGroups::Assign(const TRBBarGroups& source) {
    if (&source == this) return;
    Clear();
    for (const auto& s : source.groups_) {
        TRBBarGroup* g = Add(QString());
        g->Assign(*s);
        g->imageSize_ = s->imageSize_; // the stored form carries it
    }
}

bool TRBBarGroups::operator==(const TRBBarGroups& other) const {
    if (Count() != other.Count()) return false;
    for (std::size_t i = 0; i < groups_.size(); ++i)
        if (!(*groups_[i] == *other.groups_[i])) return false;
    return true;
}

} // namespace kalmora
