#pragma once
// The navigation bar: the caption strips of its groups stacked along one side and the items of
// the open group (an icon with a caption) in the space between. The object model is RBBarModel;
// this is the control: geometry, painting, the mouse, hints and the sliding change of the open
// group (paced by a QTimer on the main thread).

#include <QCursor>
#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "components/RBBarModel.h"
#include "components/BorderStyle.h"

class QPainter;

namespace kalmora {

// The pictures a group draws its items with; all of one size. A bar that uses a list repaints
// when it changes and lets go of it when it is destroyed.
class TBarImageList : public QObject {
    Q_OBJECT
public:
    explicit TBarImageList(QSize size = {32, 32}, QObject* parent = nullptr) : QObject(parent), size_(size) {}
    QSize Size() const { return size_; }
    const std::vector<QPixmap>& Images() const { return images_; }
    void SetSize(QSize size);
    // Puts `image` at `index`, the list grown to hold it.
    void SetImage(std::size_t index, const QPixmap& image);
    void Clear();

Q_SIGNALS:
    void Changed();

private:
    QSize size_;
    std::vector<QPixmap> images_;
};

enum class TRBBAlignment : std::uint8_t { baVertical, baHorizontal };
enum class TRBBAnimationStyle : std::uint8_t { asNone, asLinear, asAccelerate };
enum class TRBBGroupState : std::uint8_t { gsNormal, gsOver, gsPressed };

class TRBBar;
// Draws a group's caption strip into `captionRect` in the given state.
using TRBBGroupCaptionDrawEvent = std::function<void(TRBBar& sender, QPainter& canvas, const TRBBarGroup& group,
                                                     const QRect& captionRect, TRBBGroupState state)>;
// Draws the background of the open group's content area `groupRect` (its items come on top).
using TRBBGroupDrawEvent =
    std::function<void(TRBBar& sender, QPainter& canvas, const TRBBarGroup& group, const QRect& groupRect)>;

class TRBBar : public QWidget, public IRBBarHost {
public:
    explicit TRBBar(QWidget* parent = nullptr);
    ~TRBBar() override;

    TRBBarGroups& Groups() { return groups_; }

    // ---- properties ----
    TRBBAlignment Alignment() const { return alignment_; }
    void SetAlignment(TRBBAlignment value);
    int GroupCaptionHeight() const { return captionHeight_; }
    void SetGroupCaptionHeight(int value);
    int ItemSpacing() const { return itemSpacing_; }
    void SetItemSpacing(int value);
    int AnimationSpeed() const { return animationSpeed_; }
    void SetAnimationSpeed(int value); // 1..100
    int ButtonClickDelay() const { return buttonClickDelay_; }
    void SetButtonClickDelay(int value); // at least 50 ms
    TRBBAnimationStyle AnimationStyle = TRBBAnimationStyle::asAccelerate;
    bool ShowItemHints = true;
    bool AllowDragging = true;
    // The frame around the client area, where groups and items lie (all geometry below is the
    // client area's): bsSingle (the default) a sunken two-pixel edge with Ctl3D on (the default),
    // else a plain one-pixel line; bsNone none.
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool on);
    // A flat one-pixel sunken edge instead: switching it on sets Ctl3D off and BorderStyle
    // bsSingle first.
    bool FlatBorder() const { return flatBorder_; }
    void SetFlatBorder(bool on);
    // The width of the frame on each side.
    int BorderWidth() const;
    // The cursor away from the captions (over a caption the hand shows); the default arrow.
    const QCursor& RestCursor() const { return restCursor_; }
    void SetRestCursor(const QCursor& cursor);
    QColor FrameHighlightColor, FrameShadowColor, InsertMarkColor{Qt::black};
    QFont GroupsFont;
    // The pictures of large and of small items; GroupImages is kept (and watched) for the
    // caller, nothing is drawn from it. A list that is destroyed reads as none.
    const TBarImageList* LargeImages() const { return largeImages_.list; }
    void SetLargeImages(const TBarImageList* list) { watch(largeImages_, list); }
    const TBarImageList* SmallImages() const { return smallImages_.list; }
    void SetSmallImages(const TBarImageList* list) { watch(smallImages_, list); }
    const TBarImageList* GroupImages() const { return groupImages_.list; }
    void SetGroupImages(const TBarImageList* list) { watch(groupImages_, list); }
    // With the switch on and its event set, the event draws the captions (and nothing else
    // does), or the open group's background (its items are drawn on top).
    bool CustomDrawGroupCaption() const { return customDrawGroupCaption_; }
    void SetCustomDrawGroupCaption(bool on);
    bool CustomDrawGroup() const { return customDrawGroup_; }
    void SetCustomDrawGroup(bool on);

    // ---- events ----
    std::function<void(TRBBarItem&)> OnItemClick;
    std::function<void(TRBBarItem&)> OnItemDeletion;
    std::function<void(TRBBarGroup&)> OnGroupClick;
    std::function<void(TRBBarGroup&)> OnGroupDeletion;
    std::function<void(TRBBarGroup&, bool& allow)> OnGroupCanClick;
    std::function<void(TRBBarGroup&, int& startItem)> OnPrevButtonClick, OnNextButtonClick;
    TRBBGroupCaptionDrawEvent OnDrawGroupCaption;
    TRBBGroupDrawEvent OnDrawGroup;

    // ---- the open group ----
    int VisibleGroup() const override { return visibleGroup_; }
    // Opens a group as a click does: at once with asNone or a single group, else sliding.
    void SetVisibleGroup(int value);
    // Opens a group at once.
    void ActivateGroup(int value);
    bool Animating() const { return animating_; }
    // One step of the sliding change (the timer calls it; tests may too).
    void AnimationTick();

    // ---- geometry ----
    QRect GroupRect(const TRBBarGroup& g) const;
    QRect CaptionRect(const TRBBarGroup& g) const;
    QRect ContentRect(const TRBBarGroup& g) const;
    QSize ImageSize(const TRBBarGroup& g) const;
    int ItemHeight(const TRBBarGroup& g) const;
    int ItemWidth(const TRBBarGroup& g) const;
    int VisibleItemCount(const TRBBarGroup& g) const override;
    QRect IconRect(const TRBBarItem& item) const;
    QRect ItemCaptionRect(const TRBBarItem& item) const;
    QRect FrameRect(const TRBBarItem& item) const;
    int ItemAt(const TRBBarGroup& g, QPoint p) const;
    QRect PrevButtonRect(const TRBBarGroup& g) const;
    QRect NextButtonRect(const TRBBarGroup& g) const;
    bool CanScrollPrev(const TRBBarGroup& g) const { return g.StartItem() >= 1; }
    bool CanScrollNext(const TRBBarGroup& g) const;
    int GroupAt(QPoint p) const;
    TRBBGroupState CaptionState(const TRBBarGroup& g) const;
    TRBBarItem* HotItem() const;
    int HotGroupIndex() const { return hotGroup_; }
    // The line height T that a large icon's two text lines take (the font's pixel height).
    int TextHeight() const;
    // The least width at which a vertical bar lays out the caption of every item of `g` whole
    // (on one line, or on two where it breaks between words); 0 for a horizontal bar, whose
    // captions' room does not follow its width.
    int WidthForCaptions(const TRBBarGroup& g) const;

    void ScrollPrev(TRBBarGroup& g);
    void ScrollNext(TRBBarGroup& g);

    // ---- dragging an item (the Qt drag events come here; tests call them directly) ----
    // The item a drag of some bar carries, while one runs.
    static TRBBarItem* DraggedItem();
    static void SetDraggedItem(TRBBarItem* item);
    // Over the bar at `p`: a caption starts the 300 ms group timer, the scroll buttons scroll, an
    // item refuses the drop, the space between items sets the insert position. True: a drop here
    // is accepted.
    bool DragOverAt(QPoint p);
    void DragLeave();
    // Drops the dragged item at the insert position.
    void DropDragged();
    // The group timer's end: the hovered caption's group opens.
    void GroupTimerTick();
    int InsertPosition() const { return insertPosition_; }
    bool GroupTimerActive() const { return groupTimer_.isActive(); }

    // ---- the model's host ----
    void SetVisibleGroupAtOnce(int index) override;
    void ShowGroup(int index) override { SetVisibleGroup(index); }
    void Repaint() override { update(); }
    void GroupDeleted(TRBBarGroup& group) override;
    void ItemDeleted(TRBBarItem& item) override;
    QString BarName() const override { return objectName(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct ImageLink {
        QPointer<const TBarImageList> list;
        QMetaObject::Connection changed;
    };
    void watch(ImageLink& link, const TBarImageList* list);

    void paintGroup(QPainter& p, TRBBarGroup& g);
    void paintBackground(QPainter& p, const TRBBarGroup& g, const QRect& content);
    void paintItems(QPainter& p, TRBBarGroup& g);
    void paintButtons(QPainter& p, const TRBBarGroup& g);
    void paintCaption(QPainter& p, const TRBBarGroup& g);
    void paintInsertMark(QPainter& p, const TRBBarGroup& g);
    QPixmap snapshot(TRBBarGroup& g);
    void repeatTick();
    void startDrag(TRBBarItem* item);
    TRBBarGroup* openGroup() const;

    TRBBarGroups groups_{this};
    TRBBAlignment alignment_ = TRBBAlignment::baVertical;
    bool flatBorder_ = false;
    TBorderStyle borderStyle_ = bsSingle;
    bool ctl3D_ = true;
    QCursor restCursor_{Qt::ArrowCursor};
    void applyBorder();
    // A point of the control in the client area's coordinates.
    QPoint toClient(QPointF p) const;
    int clientWidth() const;
    int clientHeight() const;
    bool customDrawGroupCaption_ = false, customDrawGroup_ = false;
    ImageLink largeImages_, smallImages_, groupImages_;
    int captionHeight_ = 20, itemSpacing_ = 12, animationSpeed_ = 30, buttonClickDelay_ = 150;
    int visibleGroup_ = -1, targetGroup_ = -1, hotGroup_ = -1, hotItem_ = -1, insertPosition_ = -1;
    bool captionPressed_ = false, overPressedCaption_ = false;
    int pressedGroup_ = -1;
    bool itemPressed_ = false, overPressedItem_ = false;
    TRBBarItem* pressedItem_ = nullptr;
    bool prevPressed_ = false, overPrev_ = false, nextPressed_ = false, overNext_ = false;
    QTimer repeatTimer_, animationTimer_, groupTimer_;
    QPoint dragStart_;
    bool dragging_ = false;
    bool animationRequested_ = false, animating_ = false;
    QPixmap fromSnapshot_, toSnapshot_;
    double position_ = 0, speed_ = 0, end_ = 0;
};

// Fills `r` with lines of one pixel running from `from` to `to` (top to bottom when vertical).
void FillGradient(QPainter& p, const QRect& r, const QColor& from, const QColor& to, bool vertical);
// Tiles the bitmap over `r` (from the control's origin or from the rectangle's corner); an empty
// bitmap fills `r` with `color`. Returns the tiles' top-left corners.
std::vector<QPoint> TileBitmap(QPainter* p, const QRect& r, const QPixmap& bitmap, const QColor& color,
                               bool fromOrigin);

} // namespace kalmora
