#pragma once
// A row of equal segments that shows a value between a minimum and a maximum, lit from the
// left, all lit segments in one colour chosen by the value (left colour up to ValueLeft, middle
// colour up to ValueMiddle, right colour above), with an optional status text centred over it.

#include <QColor>
#include <QFrame>
#include <QString>

#include "components/Bevel.h"

namespace kalmora {

// The width at which every segment has the same pitch: c + spots * round-half-up((w - c) / spots)
// with c = 2 * border + hspace.
int SnapGaugeWidth(int requested, int border, int hspace, int spots);

// Number of lit segments for a value (min != max).
int GaugeLitSegments(int curr, int min, int max, int spots);

class TColorGauge95 : public QFrame {
public:
    explicit TColorGauge95(QWidget* parent = nullptr);

    int MinValue() const { return min_; }
    void SetMinValue(int v);
    int MaxValue() const { return max_; }
    void SetMaxValue(int v);
    int CurrValue() const { return curr_; }
    void SetCurrValue(int v);
    int ValueLeft() const { return valueLeft_; }
    void SetValueLeft(int v);
    int ValueMiddle() const { return valueMiddle_; }
    void SetValueMiddle(int v);
    QColor BarColorLeft() const { return colorLeft_; }
    void SetBarColorLeft(const QColor& c);
    QColor BarColorMiddle() const { return colorMiddle_; }
    void SetBarColorMiddle(const QColor& c);
    QColor BarColorRight() const { return colorRight_; }
    void SetBarColorRight(const QColor& c);
    int Spots() const { return spots_; }
    // Clamped to 1..65500.
    void SetSpots(int v);
    int HSpace() const { return hspace_; }
    void SetHSpace(int v);
    int VSpace() const { return vspace_; }
    void SetVSpace(int v);
    int Steps() const { return steps_; }
    void SetSteps(int v);
    QString StatusText() const { return statusText_; }
    void SetStatusText(const QString& t);

    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut b);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut b);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int w);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int w);
    // BorderWidth, plus BevelWidth for each bevel that is not bvNone.
    int BorderSize() const;

    // The width last set (after snapping); snapped unless a layout owns the gauge's width.
    int Width() const { return requestedWidth_; }
    void SetWidth(int w);

    int LitSegments() const;
    // The colour of the lit segments for the current value.
    QColor LitColor() const;
    // Segment k (1 = leftmost) in widget coordinates.
    QRect SegmentRect(int k) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool layoutOwnsWidth() const;
    void resnap();

    int min_ = 0, max_ = 100, curr_ = 0;
    int valueLeft_ = 30, valueMiddle_ = 60;
    QColor colorLeft_{Qt::red}, colorMiddle_{Qt::yellow}, colorRight_{0, 128, 0};
    int spots_ = 20, hspace_ = 3, vspace_ = 3, steps_ = 100;
    QString statusText_;
    TBevelCut bevelOuter_ = bvRaised, bevelInner_ = bvNone;
    int bevelWidth_ = 1, borderWidth_ = 0;
    int requestedWidth_ = 267;
};

}  // namespace kalmora
