#pragma once
// The bitmap bill: the page frame and layout rules (`BitmapBillLayout`), and the pages of a
// computed bill drawn with them (`CreateBitmapBill`): telephone charges, then, with provider
// charges, provider charges and a summary. Pages number on across the kinds, at most ten.

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "reports/BillModel.h"
#include "reports/PageCanvas.h"
#include "settings/THelpToolsClass.h"

namespace kalmora::reports {

// The first entry of the bitmap bill's user list, and the bill's user text for every user.
inline constexpr const char* BitmapBillAllUsersText = "<Alle Nutzer>";
inline constexpr const char* BitmapBillFailedText =
    "Beim Erstellen der Monatsabrechnung ist ein Fehler aufgetreten, wahrscheinlich werden mehr als 10 Seiten "
    "benötigt!";

// The drawing needed a page that does not exist (above the tenth).
struct PageLimitExceeded : std::runtime_error {
    PageLimitExceeded() : std::runtime_error("page limit") {}
};

// The system colours the frame and the closing lines use (the palette's roles in the program).
struct BillColours {
    QColor Caption = QColor(0, 0, 128);        // active window caption
    QColor WindowFrame = Qt::black;
    QColor WorkSpace = QColor(128, 128, 128);  // application work space
    QColor ButtonShadow = QColor(128, 128, 128);
    QColor ButtonText = Qt::black;
    // The colours of the application's palette.
    static BillColours FromPalette();
};

// What the frame's header shows.
struct BillHeader {
    bool SingleMonth = true;
    std::string Today;            // "dd.mm.yyyy" with the locale's separator
    std::string MonthText, YearText;
    std::string PeriodLabelFrom, PeriodLabelTo;
    std::string UserText;
};

enum class PageKind { Phone = 0, Provider = 1, Summary = 2 };

class BitmapBillLayout {
public:
    static constexpr int LeftMargin = 42;

    BitmapBillLayout(IPageSource& pages, BillHeader header, LocaleFormats locale, BillColours colours = {});

    QString PageFontName = QStringLiteral("MS Sans Serif");

    // Layout state of the run.
    int LineY = 0;
    int LabelX = LeftMargin;
    int QtyRight = 0, QtyHeadWidth = 0, UnitRight = 0, TotalRight = 0;
    int NetRight = 0, VatRight = 0, GrossRight = 0;
    int RowPitch = 0;
    int PageCount = 1;
    // The height of the text drawn last: the line height of the current line.
    int LastHeight = 0;

    // Clears and frames page `page`, draws letterhead, title, header fields and column heads,
    // sets the columns of the kind and leaves LineY below the heads. Throws PageLimitExceeded
    // for a page above the tenth.
    void DrawPageFrame(int page, PageKind kind);
    IPageCanvas& Canvas();

    int NormalTextWidth(const QString& text);
    QSize DrawNormalText(int x, int y, const QString& text);
    int SmallBoldTextWidth(const QString& text);
    QSize DrawSmallBoldText(int x, int y, const QString& text);
    int LargeBoldTextWidth(const QString& text);
    int LargeBoldTextHeight(const QString& text);
    QSize DrawLargeBoldText(int x, int y, const QString& text);
    // Right-aligned at `right` on LineY.
    void DrawNormalRight(int right, const QString& text);
    void DrawSmallBoldRight(int right, const QString& text);
    void DrawLargeBoldRight(int right, const QString& text);

    // Draws a description at LabelX, on two lines when it would reach the head "Menge bzw.";
    // returns the extra height of the second line (0 on one line).
    int DrawDescription(const QString& text);

    struct Carry {
        std::int64_t Units = 0;
        double Amount = 0;
    };
    // Breaks to the next page of the kind when k rows of RowPitch no longer fit; with a carry,
    // the carried sums open the new page.
    void BreakPageIfNeeded(int k, PageKind kind, const Carry* carry = nullptr);
    // Two horizontal lines from `left` to `right`, 3 pixels apart; LineY ends 20 below.
    void ClosingLines(int left, int right, const QColor& colour);

    const LocaleFormats& Locale() const { return locale_; }
    const BillColours& Colours() const { return colours_; }

private:
    QSize draw(int x, int y, const QString& text, int points, bool bold);
    int width(const QString& text, int points, bool bold);

    IPageSource& pages_;
    IPageCanvas* page_ = nullptr;
    BillHeader header_;
    LocaleFormats locale_;
    BillColours colours_;
};

struct BitmapBillInput {
    BillHeader Header;
    LocaleFormats Locale;
    BillColours Colours;
    // The heading "Monatliche Beträge" of the telephone page also stands for these settings.
    bool PhonePrice = false, OtherCosts = false;
    // The font of every page text but the letterhead ("Tahoma" with the Office 97 font).
    QString PageFont = QStringLiteral("MS Sans Serif");
    std::function<void(const std::string& text, int percent)> Progress;
};

// Draws the bill; the number of pages drawn, or nullopt when the drawing failed (page 11
// included): the caller shows BitmapBillFailedText and no page.
std::optional<int> CreateBitmapBill(const BillModel& bill, const BitmapBillInput& input, IPageSource& pages);

} // namespace kalmora::reports
