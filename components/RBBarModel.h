#pragma once
// The object model under the navigation bar: the groups, each with its caption strip and its
// list of items (an icon with a caption). The lists own their entries; groups, item lists and
// items keep non-owning references upwards, and every repaint or event goes to the bar only
// when there is one.

#include <QColor>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kalmora {

class TRBBarGroup;
class TRBBarGroups;
class TRBBarItem;
class TRBBarItems;

// What the model needs of the bar control.
class IRBBarHost {
public:
    virtual ~IRBBarHost() = default;
    virtual int VisibleGroup() const = 0;
    // Opens a group at once: no animation, no event.
    virtual void SetVisibleGroupAtOnce(int index) = 0;
    // Opens a group as a click would (it may slide).
    virtual void ShowGroup(int index) = 0;
    // Items the group's content area shows whole; 0 while the bar has no window.
    virtual int VisibleItemCount(const TRBBarGroup& group) const = 0;
    virtual void Repaint() = 0;
    virtual void GroupDeleted(TRBBarGroup& group) = 0;
    virtual void ItemDeleted(TRBBarItem& item) = 0;
    virtual QString BarName() const = 0;
};

enum class TRBBGroupBackgroundStyle : std::uint8_t { gbColor, gbBitmap, gbGradient };
enum class TRBBImageSize : std::uint8_t { isSmall, isLarge };

class TRBBarItem {
public:
    int Index() const;
    const QString& Caption() const { return caption_; }
    int ImageIndex() const { return imageIndex_; }
    int HotImageIndex() const { return hotImageIndex_; }
    void SetCaption(const QString& value);
    void SetImageIndex(int value);
    void SetHotImageIndex(int value);
    // Moves the item before (or after) `target`, into the target's list.
    void MoveTo(TRBBarItem* target, bool before);
    // Copies image indexes, caption, data, the spare fields and Truncated.
    void Assign(const TRBBarItem& source);

    std::uintptr_t Data = 0;
    std::int32_t SpareValue = 0;
    QString SpareText;
    bool Truncated = false; // the last painting cut the caption

    TRBBarItems* List() const { return list_; }
    TRBBarGroup* Group() const;
    IRBBarHost* Bar() const;

private:
    friend class TRBBarItems;
    TRBBarItems* list_ = nullptr;
    QString caption_;
    int imageIndex_ = -1, hotImageIndex_ = -1;
};

class TRBBarItems {
public:
    explicit TRBBarItems(TRBBarGroup* group) : group_(group) {}
    ~TRBBarItems();
    TRBBarItems(const TRBBarItems&) = delete;
    TRBBarItems& operator=(const TRBBarItems&) = delete;

    TRBBarItem* Add(const QString& caption, int imageIndex, std::uintptr_t data = 0);
    // Takes the item out of its list (when it is in one) and puts it at `index` (at the end
    // when past it); nothing for a null item or a negative index.
    void Insert(TRBBarItem* item, int index);
    // Destroys the item: out of the list, the deletion event, StartItem clamped, repaint.
    void Delete(TRBBarItem* item);
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    TRBBarItem* First() const { return items_.empty() ? nullptr : items_.front().get(); }
    // Throws std::out_of_range("Index out of range").
    TRBBarItem* GetItem(int index) const;
    int IndexOf(const TRBBarItem* item) const;
    void Assign(const TRBBarItems& source);
    bool operator==(const TRBBarItems& other) const;

    TRBBarGroup* Group() const { return group_; }

private:
    friend class TRBBarItem;
    // Takes the item out of whatever list holds it; the old list's group is clamped and its bar repainted.
    static std::unique_ptr<TRBBarItem> Detach(TRBBarItem* item);
    void Place(std::unique_ptr<TRBBarItem> item, int index);

    TRBBarGroup* group_;
    std::vector<std::unique_ptr<TRBBarItem>> items_;
};

class TRBBarGroup {
public:
    explicit TRBBarGroup(TRBBarGroups* list);
    TRBBarGroup(const TRBBarGroup&) = delete;
    TRBBarGroup& operator=(const TRBBarGroup&) = delete;

    TRBBarItems Items{this};

    int Index() const;
    bool IsVisible() const;
    void MakeVisible(bool flag);
    int StartItem() const { return startItem_; }
    void SetStartItem(int value);
    QString GetNamePath() const;

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& value);
    TRBBGroupBackgroundStyle Style() const { return style_; }
    void SetStyle(TRBBGroupBackgroundStyle value);
    QColor Color() const { return color_; }
    void SetColor(const QColor& value);
    QColor StartColor() const { return startColor_; }
    void SetStartColor(const QColor& value);
    QColor EndColor() const { return endColor_; }
    void SetEndColor(const QColor& value);
    const QPixmap& Bitmap() const { return bitmap_; }
    void SetBitmap(const QPixmap& value);
    QColor CaptionColor() const { return captionColor_; }
    void SetCaptionColor(const QColor& value);
    TRBBImageSize ImageSize() const { return imageSize_; }
    void SetImageSize(TRBBImageSize value);
    // Copies the stored fields and the items; not the image size.
    void Assign(const TRBBarGroup& source);
    bool operator==(const TRBBarGroup& other) const;

    std::int32_t Value = 0;
    std::int32_t Tag = 0;
    bool TileFromOrigin = true;
    QString SpareText;
    bool SpareFlag = false;
    // While the animation renders this group off screen, and the slide offset of a step.
    bool Snapshot = false;
    int SlideOffset = 0;

    TRBBarGroups* List() const { return list_; }
    IRBBarHost* Bar() const;

private:
    friend class TRBBarGroups;
    void repaintWhenOpen(bool condition = true);
    void repaint();

    TRBBarGroups* list_;
    QString caption_;
    TRBBGroupBackgroundStyle style_ = TRBBGroupBackgroundStyle::gbColor;
    QColor color_, startColor_, endColor_, captionColor_;
    QPixmap bitmap_;
    TRBBImageSize imageSize_ = TRBBImageSize::isLarge;
    int startItem_ = 0;
};

class TRBBarGroups {
public:
    explicit TRBBarGroups(IRBBarHost* bar = nullptr) : bar_(bar) {}
    ~TRBBarGroups();
    TRBBarGroups(const TRBBarGroups&) = delete;
    TRBBarGroups& operator=(const TRBBarGroups&) = delete;

    // A new group at the end; the first group of a bar opens at once.
    TRBBarGroup* Add(const QString& caption, std::int32_t value = 0);
    // Destroys the group: the open group moves, its items go, the deletion event, repaint.
    void Delete(TRBBarGroup* group);
    void Clear();
    int Count() const { return static_cast<int>(groups_.size()); }
    TRBBarGroup* First() const { return groups_.empty() ? nullptr : groups_.front().get(); }
    // Throws std::out_of_range("Index out of range").
    TRBBarGroup* GetItem(int index) const;
    int IndexOf(const TRBBarGroup* group) const;
    // The groups anew as copies of the source's (every field the stored form holds, items
    // included, their data unchanged).
    void Assign(const TRBBarGroups& source);
    bool operator==(const TRBBarGroups& other) const;

    IRBBarHost* Bar() const { return bar_; }

private:
    IRBBarHost* bar_;
    std::vector<std::unique_ptr<TRBBarGroup>> groups_;
};

} // namespace kalmora
