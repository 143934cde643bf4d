/*
 * Lets tests check page layout without real fonts or a paint device. RecordingPages creates its
 * canvases on demand, and all of them append to its one Recording, where each entry carries its
 * page number. Pen width and font are kept per canvas and copied into the entries that follow, so
 * SetPen and SetFont must come before the drawing they are meant for. Colours and rectangles are
 * not kept.
 */
#pragma once
// Pages that record what is drawn on them, with fixed text metrics: a character is
// points × 6 / 10 pixels wide (10 points: 6), a line points + 6 pixels high (10 points: 16).

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "reports/PageCanvas.h"

namespace kalmora::test {

// RecordingCanvas::TextOut fills this by position, so members and call must stay in the same
// order.
struct DrawnText {
    int page = 0;
    int x = 0, y = 0;
    QString text;
    QString family;
    int points = 0;
    bool bold = false;
};

struct DrawnLine {
    int page = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, width = 0;
};

struct Recording {
    std::vector<DrawnText> texts;
    std::vector<DrawnLine> lines;
    std::vector<int> framesOf; // page of each Fill, in order
    // The first text that equals `text` (null when none).
    const DrawnText* find(const QString& text) const {
        for (const auto& t : texts)
            if (t.text == text) return &t;
        return nullptr;
    }
    // Searches in drawing order over all pages. The pointer leads into the vector, so more drawing
    // may invalidate it.
    const DrawnText* startingWith(const QString& text) const {
        for (const auto& t : texts)
            if (t.text.startsWith(text)) return &t;
        return nullptr;
    }
};

class RecordingCanvas final : public reports::IPageCanvas {
public:
    // Only a reference to the recording is held; it must outlive the canvas.
    RecordingCanvas(Recording& rec, int page, int width, int height) : rec_(rec), page_(page), w_(width), h_(height) {}
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    void Fill(const QColor&) override { rec_.framesOf.push_back(page_); }
    void SetPen(const QColor&, int width) override { pen_ = width; }
    void Rectangle(int, int, int, int) override {}
    void Line(int x1, int y1, int x2, int y2) override { rec_.lines.push_back({page_, x1, y1, x2, y2, pen_}); }
    void SetFont(const QString& family, int points, bool bold) override {
        family_ = family;
        points_ = points;
        bold_ = bold;
    }
    void SetTextColor(const QColor&) override {}
    // Multiplies before dividing, so rounding happens once per text: three characters at 9 points
    // are 162 / 10 = 16 wide, not 3 × 5 = 15.
    QSize TextExtent(const QString& text) override {
        return QSize(static_cast<int>(text.size()) * points_ * 6 / 10, points_ + 6);
    }
    void TextOut(int x, int y, const QString& text) override {
        rec_.texts.push_back({page_, x, y, text, family_, points_, bold_});
    }

private:
    Recording& rec_;
    int page_, w_, h_;
    int pen_ = 1;
    QString family_;
    int points_ = 10;
    bool bold_ = false;
};

class RecordingPages final : public reports::IPageSource {
public:
    explicit RecordingPages(int width = 700, int height = 1132) : w_(width), h_(height) {}
    // Pages count from 1; outside 1 to MaxPages the answer is null. Asking for page 3 first also
    // creates pages 1 and 2, so that index and page number stay in step. Earlier pointers stay
    // valid as the vector grows, because it holds the canvases by unique_ptr.
    reports::IPageCanvas* Page(int n) override {
        if (n < 1 || n > MaxPages) return nullptr;
        while (static_cast<int>(pages_.size()) < n)
            pages_.push_back(std::make_unique<RecordingCanvas>(rec, static_cast<int>(pages_.size()) + 1, w_, h_));
        return pages_[static_cast<std::size_t>(n - 1)].get();
    }
    // Declared before pages_, so the canvases that refer to it are destroyed first.
    Recording rec;

private:
    int w_, h_;
    std::vector<std::unique_ptr<RecordingCanvas>> pages_;
};

} // namespace kalmora::test
