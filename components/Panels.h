#pragma once
// Small panels and buttons of the program's own: buttons with a help context, an opaque panel,
// a panel with separator lines, wallpaper, right-aligned children and dropped files, a panel
// with a size grip, and a bar meter in three colour zones.

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QToolButton>

class QMimeData;

#include <cstdint>
#include <functional>
#include <vector>

#include "components/Bevel.h"

namespace kalmora {

class TMySpeedButton : public QToolButton {
public:
    explicit TMySpeedButton(QWidget* parent = nullptr) : QToolButton(parent) { setAutoRaise(true); }
    std::int32_t HelpContext = 0;
};

class TMyToolButton : public QToolButton {
public:
    explicit TMyToolButton(QWidget* parent = nullptr) : QToolButton(parent) {}
    std::int32_t HelpContext = 0;
};

// A panel that paints its own background in its palette's window colour under every style.
class TMyPanel : public QFrame {
public:
    explicit TMyPanel(QWidget* parent = nullptr);
};

// New left edges for children packed against the right edge, `rightBorder` pixels in. The
// children are given as (left, width) in their present order on screen; they keep their order
// and the gaps between them. The result is in the same order as the input.
struct ChildSpan {
    int left;
    int width;
};
std::vector<int> AlignSpansRight(const std::vector<ChildSpan>& children, int panelWidth, int rightBorder);

class TPanelEx : public QFrame {
public:
    explicit TPanelEx(QWidget* parent = nullptr);

    bool AcceptFiles() const { return acceptDrops(); }
    void SetAcceptFiles(bool on) { setAcceptDrops(on); }
    // Local files dropped on the panel, with the drop point in panel coordinates.
    std::function<void(const QStringList& files, QPoint pos)> OnDropFiles;
    // What a drop does: the local files among `data`'s addresses go to OnDropFiles.
    void DropFiles(const QMimeData& data, QPoint pos);

    bool HorzTopLine = false, HorzBottomLine = false, VertLeftLine = false, VertRightLine = false;
    bool HorzLines = true, VertLines = true;
    void SetLines(bool horzTop, bool horzBottom, bool vertLeft, bool vertRight, bool horz, bool vert);

    bool AlignControlsRight() const { return alignRight_; }
    void SetAlignControlsRight(bool on);
    int RightBorder() const { return rightBorder_; }
    void SetRightBorder(int px);

    const QPixmap& Wallpaper() const { return wallpaper_; }
    void SetWallpaper(const QPixmap& p) { wallpaper_ = p; update(); }

    TBevelCut BevelInner = bvRaised, BevelOuter = bvLowered;
    int BevelWidth = 1, BorderWidth = 0;

    // Packs the children against the right edge when AlignControlsRight is on.
    void ArrangeControls();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    struct Entry {
        QWidget* control;
        int gap;
    };
    std::vector<Entry> entries_;
    bool alignRight_ = false;
    int rightBorder_ = 1;
    QPixmap wallpaper_;
};

// The offset that places the size grip inside the panel's bevels.
int SizeGripOffset(TBevelCut outer, TBevelCut inner, int bevelWidth, int borderWidth);

class TSizeGripPanel : public QFrame {
public:
    explicit TSizeGripPanel(QWidget* parent = nullptr);
    bool ShowSizeGrip() const { return showGrip_; }
    void SetShowSizeGrip(bool on);
    TBevelCut BevelInner = bvNone, BevelOuter = bvRaised;
    int BevelWidth = 1, BorderWidth = 0;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool showGrip_ = true;
};

// What the meter draws for its width: filled zones (colour 0 left, 1 middle, 2 right, each
// covering [from, to)) and the x positions of the box separators.
struct MeterLayout {
    struct Zone {
        int from, to, colour;
    };
    std::vector<Zone> zones;
    std::vector<int> separators;
};
MeterLayout ComputeMeterLayout(int width, int valueLeft, int valueMiddle, int maxValue, int position,
                               int rectCount);

// The stored colour (0x00BBGGRR: red in the low byte) as a QColor, and back. The high byte (the
// old system-colour marker) is not kept.
QColor ColorOfStored(std::int32_t stored);
std::int32_t StoredOfColor(const QColor& colour);

class TColorStatusMeter : public QWidget {
public:
    explicit TColorStatusMeter(QWidget* parent = nullptr);

    QColor BarColorLeft() const { return colors_[0]; }
    QColor BarColorMiddle() const { return colors_[1]; }
    QColor BarColorRight() const { return colors_[2]; }
    void SetBarColorLeft(const QColor& c) { setColour(0, c); }
    void SetBarColorMiddle(const QColor& c) { setColour(1, c); }
    void SetBarColorRight(const QColor& c) { setColour(2, c); }
    int ValueLeft() const { return valueLeft_; }
    void SetValueLeft(int v);
    int ValueMiddle() const { return valueMiddle_; }
    void SetValueMiddle(int v);
    int MaxValue() const { return maxValue_; }
    // 0 is refused; Position is lowered to it.
    void SetMaxValue(int v);
    int Position() const { return position_; }
    // Clamped to 0 .. MaxValue.
    void SetPosition(int v);
    int RectCount() const { return rectCount_; }
    void SetRectCount(int n);
    TBevelCut BevelStyle() const { return bevelStyle_; }
    void SetBevelStyle(TBevelCut b);
    int BevelWidth() const { return bevelWidth_; }
    // 0, or more than a third of the height or width, becomes 1.
    void SetBevelWidth(int w);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& c);
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    std::function<void()> OnResize;
    std::function<void(QMouseEvent*)> OnMouseDown;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void setColour(int i, const QColor& c);

    QColor colors_[3] = {Qt::red, Qt::yellow, QColor(0, 128, 0)};
    QColor color_;
    int valueLeft_ = 30, valueMiddle_ = 60, maxValue_ = 100, position_ = 0, rectCount_ = 5;
    TBevelCut bevelStyle_ = bvLowered;
    int bevelWidth_ = 1;
    QString caption_ = QStringLiteral("n/a");
};

}  // namespace kalmora
