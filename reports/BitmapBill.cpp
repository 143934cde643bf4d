/*
 * Draws a computed BillModel onto page canvases at pixel positions. BitmapBillLayout keeps the
 * running state: the current page, the vertical position LineY, the height of the last text and
 * the right edges of the columns. DrawPageFrame has to run before other drawing, because it
 * fetches the page, resets LineY and measures the column heads that the rows align to. BillDrawing
 * then goes through the telephone, provider and summary pages, moving LineY down line by line and
 * starting a new page when room runs out. CreateBitmapBill returns the number of pages, or no
 * value if a standard exception ended the drawing.
 */
#include "reports/BitmapBill.h"

#include <QGuiApplication>
#include <QPalette>

#include <cstdlib>

#include "platform/qt/QtText.h"
#include "reports/ReportText.h"
#include "settings/TMyTools.h"

namespace kalmora::reports {

namespace {


QString money(const LocaleFormats& locale, double amount) { return toQ(FormatMoney(locale, amount)); }

const char* titleOf(PageKind kind, bool singleMonth) {
    switch (kind) {
    case PageKind::Phone: return singleMonth ? "Monatsabrechnung - Telefongebühren" : "Abrechnung - Telefongebühren";
    case PageKind::Provider:
        return singleMonth ? "Monatsabrechnung - Providergebühren" : "Abrechnung - Providergebühren";
    case PageKind::Summary:
        return singleMonth ? "Zusammenfassung der Monatsabrechnungen" : "Zusammenfassung der Abrechnungen";
    }
    return "";
}

// Reads the leading digits and ignores what follows: "12" gives 12, and a text without digits
// gives 0, so such a row adds nothing to the carried units.
std::int64_t unitsOf(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

} // namespace

BillColours BillColours::FromPalette() {
    BillColours c;
    // The palette is read only when an application object exists; without one the struct's default
    // colours stay.
    if (!qGuiApp) return c;
    const QPalette p = QGuiApplication::palette();
    c.Caption = p.color(QPalette::Active, QPalette::Highlight);
    c.WindowFrame = p.color(QPalette::Shadow);
    c.WorkSpace = p.color(QPalette::Mid);
    c.ButtonShadow = p.color(QPalette::Dark);
    c.ButtonText = p.color(QPalette::ButtonText);
    return c;
}

BitmapBillLayout::BitmapBillLayout(IPageSource& pages, BillHeader header, LocaleFormats locale, BillColours colours)
    : pages_(pages), header_(std::move(header)), locale_(std::move(locale)), colours_(colours) {}

// Throws when the page source gave no page for the number last asked for. Methods that use page_
// directly call Canvas first to get this check.
IPageCanvas& BitmapBillLayout::Canvas() {
    if (!page_) throw PageLimitExceeded();
    return *page_;
}

// The extent depends on the selected font, so the font is set before measuring. It stays selected
// afterwards, but LastHeight is left alone, unlike in draw.
int BitmapBillLayout::width(const QString& text, int points, bool bold) {
    Canvas().SetFont(PageFontName, points, bold);
    return page_->TextExtent(text).width();
}

// Sets LastHeight, by which callers move LineY to the next line. Each draw overwrites it,
// right-aligned numbers included, so a height needed later has to be copied first.
QSize BitmapBillLayout::draw(int x, int y, const QString& text, int points, bool bold) {
    Canvas().SetFont(PageFontName, points, bold);
    const QSize size = page_->TextExtent(text);
    page_->TextOut(x, y, text);
    LastHeight = size.height();
    return size;
}

int BitmapBillLayout::NormalTextWidth(const QString& text) { return width(text, 10, false); }
QSize BitmapBillLayout::DrawNormalText(int x, int y, const QString& text) { return draw(x, y, text, 10, false); }
int BitmapBillLayout::SmallBoldTextWidth(const QString& text) { return width(text, 8, true); }
QSize BitmapBillLayout::DrawSmallBoldText(int x, int y, const QString& text) { return draw(x, y, text, 8, true); }
int BitmapBillLayout::LargeBoldTextWidth(const QString& text) { return width(text, 11, true); }
int BitmapBillLayout::LargeBoldTextHeight(const QString& text) {
    Canvas().SetFont(PageFontName, 11, true);
    return page_->TextExtent(text).height();
}
QSize BitmapBillLayout::DrawLargeBoldText(int x, int y, const QString& text) { return draw(x, y, text, 11, true); }

// Right-aligns at the current LineY: with right at 500 and a text 60 wide, drawing starts at 440.
// Measuring and drawing have to use the same font and size, or the edge is missed.
void BitmapBillLayout::DrawNormalRight(int right, const QString& text) {
    DrawNormalText(right - NormalTextWidth(text), LineY, text);
}
void BitmapBillLayout::DrawSmallBoldRight(int right, const QString& text) {
    DrawSmallBoldText(right - SmallBoldTextWidth(text), LineY, text);
}
void BitmapBillLayout::DrawLargeBoldRight(int right, const QString& text) {
    DrawLargeBoldText(right - LargeBoldTextWidth(text), LineY, text);
}

// Makes the given page the target of later drawing. LineY starts again from the top, so a caller
// has to finish the old page, including its continuation note, before this call.
void BitmapBillLayout::DrawPageFrame(int page, PageKind kind) {
    page_ = pages_.Page(page);
    IPageCanvas& c = Canvas();
    const int w = c.Width(), h = c.Height();
    c.Fill(Qt::white);
    c.SetPen(colours_.Caption, 2);
    c.Rectangle(1, 1, w - 2, h);
    c.SetPen(colours_.WindowFrame, 2);
    c.Line(w - 1, 2, w - 1, h);
    c.SetPen(colours_.WorkSpace, 2);
    c.Line(w - 1, 0, w - 1, 2);

    // Letterhead and title.
    c.SetFont(QStringLiteral("Times New Roman"), 16, false);
    c.SetTextColor(colours_.ButtonShadow);
    const QString brand = QStringLiteral("Kalmora");
    // The letterhead starts one text height from the top. If both texts are 24 high they stand at
    // 24 and 48, and the header fields begin at 72 + 40 = 112.
    LineY = c.TextExtent(brand).height();
    c.TextOut(LeftMargin, LineY, brand);
    LineY += c.TextExtent(brand).height();
    const QString title = QString::fromUtf8(titleOf(kind, header_.SingleMonth));
    c.TextOut(LeftMargin, LineY, title);
    LineY += c.TextExtent(title).height();
    c.SetTextColor(Qt::black);
    LineY += 40;

    // Header fields: a bold label, its value beside it.
    auto field = [&](const char* label, const QString& value, int gapValueHeights, int gap) {
        const QString l = QString::fromUtf8(label);
        DrawSmallBoldText(LeftMargin, LineY, l);
        const int x = LeftMargin + SmallBoldTextWidth(l) + 10;
        const QSize v = DrawNormalText(x, LineY - 2, value);
        // With a value 16 high, the page number's 0 and 5 move LineY by 21; the user's 3 and 0
        // move it by 64, which leaves three empty lines before the column heads.
        LineY += v.height() * (1 + gapValueHeights) + gap;
    };
    field("Abrechnungsdatum", toQ(header_.Today), 0, 5);
    if (header_.SingleMonth) field("Abrechnungsmonat", toQ(header_.MonthText + " " + header_.YearText), 0, 15);
    else field("Abrechnungszeitraum", toQ(header_.PeriodLabelFrom + " " + header_.PeriodLabelTo), 0, 15);
    field("Seite", QString::number(page), 0, 5);
    field("Nutzer", toQ(header_.UserText), 3, 0);

    // Column heads, two lines each.
    const QString currency = toQ(locale_.CurrencyString);
    const QString amountHead = QStringLiteral("betrag ") + currency;
    if (kind != PageKind::Summary) {
        const QString item = QStringLiteral("Artikel oder Leistung");
        const int hh = DrawSmallBoldText(LeftMargin, LineY, item).height();
        LabelX = LeftMargin;
        // The measured heads fix the columns: each right edge is kept for the numbers of the rows,
        // and the next head starts 40 pixels behind it. The second head line is indented by a
        // share of the first one's width in whole numbers, so 87 / 10 * 5 gives 40.
        int x = LeftMargin + SmallBoldTextWidth(item) + 200;
        const int w1 = DrawSmallBoldText(x, LineY, QStringLiteral("Menge bzw.")).width();
        QtyRight = x + w1;
        QtyHeadWidth = w1;
        DrawSmallBoldText(x + (w1 / 10) * 5, LineY + hh, QStringLiteral("Einheit"));
        x = x + w1 + 40;
        const int w2 = DrawSmallBoldText(x, LineY, QStringLiteral("Nettoeinzel-")).width();
        UnitRight = x + w2;
        DrawSmallBoldText(x + w2 / 12, LineY + hh, amountHead);
        x = x + w2 + 40;
        const int w3 = DrawSmallBoldText(x, LineY, QStringLiteral("Nettogesamt-")).width();
        TotalRight = x + w3;
        LineY += hh;
        DrawSmallBoldText(x + (w3 / 12) * 2, LineY, amountHead);
        LineY += hh;
    } else {
        // This text is only measured, not drawn; its width reserves the caption column of the
        // summary.
        int x = SmallBoldTextWidth(QStringLiteral("Gesamtbetrag der monatlichen Ausgaben")) + LeftMargin + 20;
        const QSize s1 = DrawSmallBoldText(x, LineY, QStringLiteral("Nettogesamt-"));
        const int hh = s1.height(), w1 = s1.width();
        NetRight = x + w1;
        DrawSmallBoldText(x + (w1 / 12) * 2, LineY + hh, amountHead);
        x = x + w1 + 40;
        const int w2 = DrawSmallBoldText(x, LineY, QStringLiteral("Umsatzsteuer")).width();
        VatRight = x + w2;
        DrawSmallBoldText(x + (w2 / 12) * 6, LineY + hh, currency);
        x = x + w2 + 40;
        const int w3 = DrawSmallBoldText(x, LineY, QStringLiteral("Bruttogesamt-")).width();
        GrossRight = x + w3;
        DrawSmallBoldText(x + (w3 / 13) * 3, LineY + hh, amountHead);
        LineY += hh;
    }
}

// Returns the extra height of a second line, or 0, which the caller has to add to LineY. The split
// depends on the left edge of the quantity head: with LabelX 20, QtyRight 420 and a head 70 wide,
// a text of 325 reaches 350 and is split.
int BitmapBillLayout::DrawDescription(const QString& text) {
    if (NormalTextWidth(text) + LabelX + 5 >= QtyRight - QtyHeadWidth) {
        std::string first, second;
        MyTools.SplitText(text.toStdString(), 45, first, second);
        const int firstHeight = DrawNormalText(LabelX, LineY, toQ(first)).height();
        Canvas().SetFont(PageFontName, 10, false);
        const int secondHeight = page_->TextExtent(toQ(second)).height();
        DrawNormalText(LabelX, LineY + secondHeight, toQ(second));
        // Drawing the second line changed LastHeight. Callers read the height of the first line
        // from it, as they do when nothing is split.
        LastHeight = firstHeight;
        return secondHeight;
    }
    DrawNormalText(LabelX, LineY, text);
    return 0;
}

// Starts a new page unless k rows still fit above the bottom 20 pixels. With a height of 1000, a
// RowPitch of 18 and k = 6, LineY 872 stays, since 872 + 108 is 980, and 873 breaks. RowPitch has
// to be set before, and k has to leave room for the continuation note two rows down.
void BitmapBillLayout::BreakPageIfNeeded(int k, PageKind kind, const Carry* carry) {
    if (!(Canvas().Height() - 20 < LineY + k * RowPitch)) return;
    LineY += 2 * RowPitch;
    DrawNormalText(LabelX, LineY, QStringLiteral("Fortsetzung auf Seite %1").arg(PageCount + 1));
    ++PageCount;
    DrawPageFrame(PageCount, kind);
    LineY += 20;
    // The line is left out when the caller passes no carry or when there are neither units nor a
    // positive amount to bring forward.
    if (carry && (carry->Units >= 1 || carry->Amount > 0)) {
        const int h = DrawNormalText(LabelX, LineY, QStringLiteral("Übertrag von Seite %1").arg(PageCount - 1)).height();
        DrawNormalRight(QtyRight, QString::number(carry->Units));
        DrawNormalRight(TotalRight, money(locale_, carry->Amount));
        LineY += 2 * h;
    }
}

void BitmapBillLayout::ClosingLines(int left, int right, const QColor& colour) {
    IPageCanvas& c = Canvas();
    c.SetPen(colour, 1);
    c.Line(left, LineY, right, LineY);
    LineY += 3;
    c.Line(left, LineY, right, LineY);
    LineY += 20;
}

// ---- the pages ---------------------------------------------------------------------------------

namespace {

// Holds references to the bill and the input, so both have to outlive the object; CreateBitmapBill
// uses it within a single call.
class BillDrawing {
public:
    BillDrawing(const BillModel& bill, const BitmapBillInput& input, IPageSource& pages)
        : bill_(bill), in_(input), L(pages, input.Header, input.Locale, input.Colours) {
        L.PageFontName = input.PageFont;
    }

    // The telephone pages come first: they start the page count and leave behind the text height
    // from which the provider pages take their row pitch. The summary is drawn only for a bill
    // with provider charges.
    int Run() {
        phonePages();
        if (bill_.Provider) {
            providerPages(*bill_.Provider);
            if (bill_.Summary) summaryPage(*bill_.Summary);
        }
        return L.PageCount;
    }

private:
    void progress(const char* text) {
        if (in_.Progress) in_.Progress(text, 0);
    }
    QString m(double amount) const { return money(in_.Locale, amount); }
    QString percent(double p) const { return toQ(PercentText(in_.Locale, p)); }

    // The connection section's heading and period line; the period line's height.
    int connectionsHeading() {
        L.LineY += 20;
        L.LineY += L.DrawSmallBoldText(L.LabelX, L.LineY, QStringLiteral("Beträge für Verbindungen")).height();
        const QString period = in_.Header.SingleMonth
                                   ? QStringLiteral("vom %1 bis %2").arg(toQ(bill_.PeriodStart), toQ(bill_.PeriodEnd))
                                   : toQ(in_.Header.PeriodLabelFrom + " " + in_.Header.PeriodLabelTo);
        const int h = L.DrawSmallBoldText(L.LabelX, L.LineY, period).height();
        L.LineY += h + 5;
        return h;
    }

    // "Zwischensumme", the discount, the VAT line, "Rechnungsbetrag" and the closing lines.
    void closing(const BillPage& page, const QColor& lineColour) {
        // Shows the model's figures without adding anything up. Amounts go to the total column,
        // the base of a percentage to the quantity column: 50.00 less 10 % leaves 45.00, on which
        // 19 % are 8.55, and the final amount is 53.55.
        L.LineY += L.DrawSmallBoldText(L.LabelX, L.LineY, QStringLiteral("Zusammenstellung der Beträge")).height() + 5;
        L.DrawNormalText(L.LabelX, L.LineY, QStringLiteral("Zwischensumme"));
        L.DrawNormalRight(L.TotalRight, m(page.BeforeVat));
        L.LineY += L.LastHeight;
        if (page.Discount) {
            L.DrawNormalText(L.LabelX, L.LineY, QStringLiteral("Abschlag %1 auf").arg(percent(page.Discount->Percent)));
            L.DrawNormalRight(L.QtyRight, m(page.Discount->Base));
            L.DrawNormalRight(L.TotalRight, m(page.Discount->Discount));
            L.LineY += L.LastHeight;
        }
        L.DrawNormalText(L.LabelX, L.LineY, QStringLiteral("Umsatzsteuer ") + percent(bill_.TaxPercent) + QStringLiteral(" auf"));
        L.DrawNormalRight(L.QtyRight, m(page.Net));
        L.DrawNormalRight(L.TotalRight, m(page.Vat));
        L.LineY += L.LastHeight + 10;
        const int h = L.DrawLargeBoldText(L.LabelX, L.LineY, QStringLiteral("Rechnungsbetrag")).height();
        L.DrawLargeBoldRight(L.TotalRight, m(page.Gross));
        L.LineY += h + 2;
        L.ClosingLines(L.LabelX, L.TotalRight, lineColour);
    }

    void phonePages() {
        progress("Erstelle Abrechnung Telefongebühren...");
        const BillPage& page = bill_.Phone;
        L.PageCount = 1;
        L.DrawPageFrame(1, PageKind::Phone);
        L.LineY += 20;
        // The heading hangs on these flags and not on the item list, so the two have to agree.
        if (in_.PhonePrice || in_.OtherCosts || bill_.CityWeekendUsed || bill_.CityPlusUsed)
            L.LineY += L.DrawSmallBoldText(L.LabelX, L.LineY, QStringLiteral("Monatliche Beträge")).height() + 5;
        for (const BillItem& item : page.Items) {
            if (item.IsSum) {
                L.LineY += 5;
                L.DrawNormalText(L.LabelX, L.LineY, toQ(item.Caption));
                L.DrawNormalRight(L.TotalRight, m(item.Total));
                L.LineY += L.LastHeight;
                continue;
            }
            L.DrawNormalText(L.LabelX, L.LineY, toQ(item.Caption));
            L.DrawNormalRight(L.QtyRight, QString::number(item.Months));
            L.DrawNormalRight(L.UnitRight, m(item.PerMonth));
            L.DrawNormalRight(L.TotalRight, m(item.Total));
            L.LineY += L.LastHeight;
        }
        // The pitch is the height of the period line plus 3. It has to be set before the first
        // BreakPageIfNeeded, which multiplies it by the rows to reserve.
        L.RowPitch = connectionsHeading() + 3;

        BitmapBillLayout::Carry carried;
        for (const BillRow& row : page.Rows) {
            // This comes before the row is added to the sums, so the carry covers the rows already
            // drawn on all earlier pages: after rows of 10 and 5 units, a break shows 15.
            L.BreakPageIfNeeded(6, PageKind::Phone, &carried);
            const int extra = L.DrawDescription(toQ(row.Description));
            // Copied now, because the numbers drawn next overwrite LastHeight.
            const int lineHeight = L.LastHeight;
            L.DrawNormalRight(L.QtyRight, toQ(row.UnitsText));
            carried.Units += unitsOf(row.UnitsText);
            L.DrawNormalRight(L.TotalRight, m(row.Amount));
            carried.Amount += row.Amount;
            L.LineY += lineHeight + extra;
        }
        if (page.Subtotal) {
            // No carry is passed: a subtotal that moves to a new page states the whole sum itself.
            L.BreakPageIfNeeded(5, PageKind::Phone);
            L.LineY += 5;
            L.DrawNormalText(L.LabelX, L.LineY, QStringLiteral("Summe Verbindungsentgelt"));
            L.DrawNormalRight(L.QtyRight, QString::number(page.Subtotal->Units));
            L.DrawNormalRight(L.TotalRight, m(page.Subtotal->Amount));
            L.LineY += L.LastHeight;
        }
        // The room is tested after this gap: with a height of 1000 the closing block stays on the
        // page up to LineY 850 and moves to a new one from 851.
        L.LineY += 25;
        // The closing block needs a fixed room of 130 pixels.
        if (L.Canvas().Height() - 20 < L.LineY + 130) {
            L.DrawNormalText(L.LabelX, L.LineY, QStringLiteral("Fortsetzung auf Seite %1").arg(L.PageCount + 1));
            ++L.PageCount;
            L.DrawPageFrame(L.PageCount, PageKind::Phone);
            L.LineY += 20;
        }
        closing(page, Qt::black);
    }

    void providerPages(const BillPage& page) {
        progress("Erstelle Abrechnung Providergebühren...");
        // LastHeight still belongs to the large bold final amount of the telephone bill. The pitch
        // has to be taken before DrawPageFrame, whose own texts overwrite it.
        L.RowPitch = L.LastHeight + 3;
        ++L.PageCount;
        L.DrawPageFrame(L.PageCount, PageKind::Provider);
        L.LineY += 20;
        bool headed = false;
        for (const BillItem& item : page.Items) {
            if (!headed) {
                L.LineY += L.DrawSmallBoldText(L.LabelX, L.LineY, QStringLiteral("Monatliche Beträge")).height() + 5;
                headed = true;
            }
            const int extra = L.DrawDescription(toQ(item.Caption));
            const int lineHeight = L.LastHeight;
            L.DrawNormalRight(L.QtyRight, QString::number(item.Months));
            L.DrawNormalRight(L.UnitRight, m(item.PerMonth));
            L.DrawNormalRight(L.TotalRight, m(item.Total));
            L.LineY += lineHeight + extra;
            // Tested after each item, the last one included, so that the connection heading below
            // also finds room.
            L.BreakPageIfNeeded(5, PageKind::Provider);
        }
        connectionsHeading();
        for (std::size_t i = 0; i < page.Rows.size(); ++i) {
            const BillRow& row = page.Rows[i];
            // A note is drawn together with the row before it and is passed over here. In the
            // model it has to follow its row directly to appear.
            if (row.RowKind == BillRow::Kind::FreeHoursLeft || row.RowKind == BillRow::Kind::FreeHoursUsedUp) continue;
            // Five rows of room also cover a second description line and the note, so these stay
            // on the same page as their row.
            L.BreakPageIfNeeded(5, PageKind::Provider);
            const int extra = L.DrawDescription(toQ(row.Description));
            const int lineHeight = L.LastHeight;
            L.DrawNormalRight(L.QtyRight, toQ(row.UnitsText));
            L.DrawNormalRight(L.TotalRight, row.RowKind == BillRow::Kind::NotComputable
                                                ? QStringLiteral("Nicht berechenbar!")
                                                : m(row.Amount));
            L.LineY += extra;
            // The note on free hours follows its provider's row.
            if (i + 1 < page.Rows.size()) {
                const BillRow& note = page.Rows[i + 1];
                if (note.RowKind == BillRow::Kind::FreeHoursLeft || note.RowKind == BillRow::Kind::FreeHoursUsedUp) {
                    L.LineY += lineHeight;
                    const QString text = note.RowKind == BillRow::Kind::FreeHoursLeft
                                             ? QStringLiteral("Es wurden ") + toQ(note.FreeTimeText) +
                                                   QStringLiteral(" Freistunde(n) nicht genutzt.")
                                             : QStringLiteral("Die Freistunden wurden vollständig ausgenutzt.");
                    L.LineY += L.DrawNormalText(L.LabelX, L.LineY, text).height();
                }
            }
            L.LineY += lineHeight;
        }
        L.LineY += L.LastHeight + 30;
        // The closing block does not test for room itself, so it is done here.
        L.BreakPageIfNeeded(5, PageKind::Provider);
        closing(page, in_.Colours.ButtonText);
    }

    void summaryPage(const BillSummary& s) {
        progress("Erstelle Gesamtabrechnung...");
        ++L.PageCount;
        L.DrawPageFrame(L.PageCount, PageKind::Summary);
        L.LineY += 20;
        const int left = BitmapBillLayout::LeftMargin;
        // A heights value of 2 leaves an empty line after the entry; the last entry uses 1 and a
        // gap of 5 to stand close to the rule above the sums. The number of lines is fixed, so no
        // page break is tested.
        auto line = [&](const char* text, const BillSummaryLine& v, int heights, int gap) {
            L.DrawNormalText(left, L.LineY, QString::fromUtf8(text));
            L.DrawNormalRight(L.NetRight, m(v.Net));
            L.DrawNormalRight(L.VatRight, v.Vat >= 1 ? m(v.Vat) : toQ(FormatMoney4(in_.Locale, v.Vat)));
            // The gross of a single line is added up here from net and VAT, while the sums below
            // take Gross from the model.
            L.DrawNormalRight(L.GrossRight, m(v.Net + v.Vat));
            L.LineY += L.LastHeight * heights + gap;
        };
        line("Monatliche Grundbeträge", s.Monthly, 2, 0);
        line("Verbindungsentgelt Telefon", s.Phone, 2, 0);
        line("Verbindungsentgelt Provider", s.Provider, 1, 5);
        IPageCanvas& c = L.Canvas();
        c.SetPen(in_.Colours.ButtonText, 1);
        c.Line(left, L.LineY, L.GrossRight, L.LineY);
        L.LineY += 5;
        const int h = L.DrawSmallBoldText(left, L.LineY, QStringLiteral("Summen")).height();
        L.DrawSmallBoldRight(L.NetRight, m(s.Total.Net));
        L.DrawSmallBoldRight(L.VatRight, m(s.Total.Vat));
        L.DrawSmallBoldRight(L.GrossRight, m(s.Total.Gross));
        L.LineY += h + 5;
        L.ClosingLines(left, L.GrossRight, in_.Colours.ButtonText);
    }

    const BillModel& bill_;
    const BitmapBillInput& in_;
    BitmapBillLayout L;
};

} // namespace

// The catch turns a standard exception thrown while drawing into an empty result. Nothing here
// clears pages already drawn, so an empty result can leave part of a bill on the canvases.
std::optional<int> CreateBitmapBill(const BillModel& bill, const BitmapBillInput& input, IPageSource& pages) {
    try {
        BillDrawing drawing(bill, input, pages);
        return drawing.Run();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace kalmora::reports
