#pragma once
// The drawing surface of the bitmap bill: one page at a time, in plain pixels, with the few
// operations the bill needs. `ImagePageCanvas` draws with QPainter on a QImage page whose dots
// per inch follow the screen, so that point sizes follow the resolution; tests record the
// operations with fixed text metrics instead.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace kalmora::reports {

class IPageCanvas {
public:
    virtual ~IPageCanvas() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The whole page in one colour.
    virtual void Fill(const QColor& colour) = 0;
    virtual void SetPen(const QColor& colour, int width) = 0;
    // A white rectangle framed by the pen, corners included.
    virtual void Rectangle(int left, int top, int right, int bottom) = 0;
    virtual void Line(int x1, int y1, int x2, int y2) = 0;
    virtual void SetFont(const QString& family, int points, bool bold) = 0;
    virtual void SetTextColor(const QColor& colour) = 0;
    // Width and height of the text in the current font.
    virtual QSize TextExtent(const QString& text) = 0;
    // The text with its top left corner at (x, y) on an opaque white background.
    virtual void TextOut(int x, int y, const QString& text) = 0;
};

// The pages of one bill: page n (1..MaxPages) is made on first use and reused by later runs.
class IPageSource {
public:
    static constexpr int MaxPages = 10;
    virtual ~IPageSource() = default;
    // Page n, or null when n lies outside 1..MaxPages.
    virtual IPageCanvas* Page(int n) = 0;
};

// The page size at a resolution: round(dpi × 700 / 96) × round(dpi × 1132 / 96).
QSize BillPageSize(double dotsPerInch);

// Paints each operation on the page's QImage and keeps it, so that the page can be painted again
// on any other device (a printer) as drawing, not as a picture of pixels. Font sizes are turned
// into pixels at the page's resolution.
class ImagePageCanvas final : public IPageCanvas {
public:
    explicit ImagePageCanvas(double dotsPerInch);
    int Width() const override { return image_.width(); }
    int Height() const override { return image_.height(); }
    void Fill(const QColor& colour) override;
    void SetPen(const QColor& colour, int width) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void Line(int x1, int y1, int x2, int y2) override;
    void SetFont(const QString& family, int points, bool bold) override;
    void SetTextColor(const QColor& colour) override { textColour_ = colour; }
    QSize TextExtent(const QString& text) override;
    void TextOut(int x, int y, const QString& text) override;
    const QImage& Image() const { return image_; }
    // Paints the page's operations since its last Fill in page pixels.
    void Replay(QPainter& painter) const;

private:
    using Operation = std::function<void(QPainter&)>;
    void apply(Operation op);
    QFont font() const;

    QImage image_;
    double dpi_;
    std::vector<Operation> operations_;
    QColor penColour_ = Qt::black;
    int penWidth_ = 1;
    QColor textColour_ = Qt::black;
    QString family_;
    int points_ = 10;
    bool bold_ = false;
};

class ImagePages final : public IPageSource {
public:
    explicit ImagePages(double dotsPerInch) : dpi_(dotsPerInch) {}
    IPageCanvas* Page(int n) override;
    // Page n's picture; null when it was never made.
    const QImage* Image(int n) const;
    const ImagePageCanvas* Canvas(int n) const;
    int Count() const { return static_cast<int>(pages_.size()); }

private:
    double dpi_;
    std::vector<std::unique_ptr<ImagePageCanvas>> pages_;
};

// "Times New Roman", "MS Sans Serif" and "Tahoma" drawn with the installed fonts that stand for
// them (once per process).
void InstallBillFontSubstitutes();

} // namespace kalmora::reports
