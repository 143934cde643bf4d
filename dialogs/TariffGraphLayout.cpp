/*
 * Turns the charge bands of a day into pixel positions, texts and colour indexes, without drawing.
 * Bands are first filtered and copied with their discounted price, then one value per band sets
 * the vertical scale, and ticks, axis labels, bars and the billing line follow from these. The
 * lists of bands, values and y positions run in parallel, so one index means the same band in
 * each. The day view decides both which bands stay and which discount lowers their price.
 */
#include "dialogs/TariffGraphLayout.h"

#include <algorithm>
#include <cmath>

#include "settings/TMyTools.h"

namespace kalmora {

namespace {

// Rounds half to even, as the graph's coordinates always were.
int roundPixel(double v) { return static_cast<int>(std::nearbyint(v)); }

// A negative width is raised to 0, since the cast to size_t would make it a huge number.
std::string fixed(double value, int decimals, int width, char separator) {
    return text::fixedNumber(value, decimals, separator, static_cast<std::size_t>(std::max(width, 0)));
}

bool isCode(const std::string& validity, const char* code) { return validity == code; }

} // namespace

// Returns the amount to subtract, not the reduced price: a unit price of 0.06 with a discount of
// 0.10 gives 0.006. On a day that is both weekend and holiday the weekend discount wins if it is
// above 0; otherwise the holiday discount is tried.
double GraphInstantDiscount(const GraphDiscount& discount, const ChargeBand& band, bool weekend, bool holiday) {
    if (!discount.Active) return 0;
    if (!weekend && !holiday && discount.Weekday > 0) return band.UnitPrice * discount.Weekday;
    if (weekend && discount.Weekend > 0) return band.UnitPrice * discount.Weekend;
    if (holiday && discount.Holiday > 0) {
        if (isCode(band.ValidFrom, "8888") || isCode(band.ValidFrom, "7777")) return 0;
        return band.UnitPrice * discount.Holiday;
    }
    return 0;
}

// The info text follows the date alone, while the boxes change only the flags and the index. A
// holiday date with the Saturday box set gives "Feiertag", both flags true and index 7, because
// the Saturday box is applied last.
GraphDayView MakeGraphDayView(int dayOfWeek, bool isHolidayDate, bool saturdayBox, bool holidayBox) {
    GraphDayView view;
    const bool weekendDay = dayOfWeek == 1 || dayOfWeek == 7;
    view.InfoText = isHolidayDate ? "Feiertag" : weekendDay ? "Sa. / So." : "Werktag";
    view.Holiday = isHolidayDate || holidayBox;
    view.Weekend = (weekendDay && !isHolidayDate) || saturdayBox;
    view.DayIndex = dayOfWeek;
    if (holidayBox || isHolidayDate) view.DayIndex = 8;
    if (saturdayBox) view.DayIndex = 7;
    return view;
}

// Works with a point until the last step, so the trimming does not depend on the locale: 1.5 goes
// from "1.5000" to "1,5", and 60 from "60.0000" over "60." to "60".
std::string GraphNumberText(double value, char decimalSeparator) {
    std::string text = fixed(value, 4, 0, '.');
    const auto first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    std::replace(text.begin(), text.end(), '.', decimalSeparator);
    return text;
}

std::string GraphFailedText(const std::string& currency) {
    return "Fehler beim Erstellen der Grafik! Wenden Sie sich an den Autor.\rSollte der Verbindungspreis in dieser "
           "Tarifzone 0,00 " +
           currency + " betragen, dann ist dieser Fehler gerechtfertigt. Verbindungen zu 0,00 " + currency +
           " können nicht dargestellt werden.";
}

GraphLayout LayOutTariffGraph(const GraphRequest& request) {
    GraphLayout out;
    if (request.Bands.empty()) return out;
    const int W = request.Width, H = request.Height;
    const bool priceGraph = request.Mode == GraphMode::Price;
    const GraphTexts& texts = request.Texts;
    auto costText = [&](double v) { return texts.CostText ? texts.CostText(v) : GraphNumberText(v, texts.DecimalSeparator); };

    // Keep the bands of the viewed day: only a holiday view drops bands, those valid neither on
    // holidays nor on Saturday or Sunday. The copies carry the discounted price and the doubled
    // CityPlus unit.
    const int D = request.Day.DayIndex;
    std::vector<ChargeBand> bands;
    for (const ChargeBand* b : request.Bands) {
        if (!b) continue;
        if (!(b->HasDay(D) || D != 8 || b->HasDay(1) || b->HasDay(7))) continue;
        ChargeBand copy = *b;
        // Only the unit price is discounted; the connect price in the billing line stays as the
        // band has it.
        copy.UnitPrice -= GraphInstantDiscount(request.Discount, copy, request.Day.Weekend, request.Day.Holiday);
        if (isCode(copy.ValidFrom, "7777") && isCode(copy.ValidTo, "7777") && copy.UnitLength > 0)
            copy.UnitLength *= 2;
        bands.push_back(std::move(copy));
        if (bands.size() == 48) break; // one per half hour of the day at most
    }
    if (bands.empty()) return out;

    // Scale.
    const bool startUnitScale = std::any_of(bands.begin(), bands.end(), [](const ChargeBand& b) {
        // One such band is enough to switch the whole graph, in both modes, from prices or seconds
        // to start units.
        return b.UnitsAtStart != 0 && b.UnitLength == 0;
    });
    std::vector<double> values;
    for (const ChargeBand& b : bands)
        values.push_back(startUnitScale ? double(b.UnitsAtStart) : priceGraph ? b.UnitPrice : b.UnitLength);
    double max = *std::max_element(values.begin(), values.end());
    const bool finite = std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
    // A price graph without any positive price is drawn on a scale of 1, which also avoids
    // dividing by 0 below; a unit-length graph without a positive value ends as Failed.
    if (priceGraph && max <= 0 && !startUnitScale) max = 1;
    if (!finite || !(max > 0)) {
        out.Result = GraphLayout::Outcome::Failed;
        return out;
    }
    out.Result = GraphLayout::Outcome::Drawn;

    // Axes and the hour scale.
    out.Step = (W - 33) / 24;
    for (int k = 0; k <= 24 && 33 + k * out.Step < W; ++k) out.HourTicks.push_back(33 + k * out.Step);
    // Taken from the last tick and not from W, so bars and ticks share one scale: a width of 598
    // gives a step of 23 and a day of 552 pixels, not 565.
    out.DayWidth = out.HourTicks.empty() ? 0 : out.HourTicks.back() - 33;

    std::vector<int> ys;
    // The y axis points down. With H = 278 the maximum lies at y = 10, half of it at y = 134.
    for (double v : values) ys.push_back(roundPixel((H - 20) - (H - 30) * v / max));

    // Axis labels: a label too close above a labelled band gives way, unless it shows the maximum.
    const int th = request.Metrics.TextHeight ? request.Metrics.TextHeight("9") : 0;
    out.TextHeight = th;
    std::vector<bool> labelled(bands.size(), true);
    // Earlier bands choose first, and a label already dropped displaces no others. With a text
    // height of 12, a label at y = 100 drops those of bands at y = 86 to 98.
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (!labelled[i]) continue;
        const int low = ys[i] - 8 - th / 2, high = ys[i] - 8 + th / 2;
        for (std::size_t j = 0; j < bands.size(); ++j)
            if (j != i && labelled[j] && ys[j] >= low && ys[j] <= high && values[j] != max) labelled[j] = false;
    }
    for (std::size_t i = 0; i < bands.size(); ++i)
        if (labelled[i])
            out.AxisLabels.push_back({0, ys[i] - 8,
                                      startUnitScale ? std::to_string(bands[i].UnitsAtStart)
                                                     : GraphNumberText(values[i], texts.DecimalSeparator)});

    out.UnitCaption = {2, H - 32, startUnitScale ? "Einh." : priceGraph ? texts.Currency : "Sek."};

    // Bars.
    auto width = [&](const std::string& t) { return request.Metrics.TextWidth ? request.Metrics.TextWidth(t) : 0; };
    int colour = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const ChargeBand& b = bands[i];
        GraphBar bar;
        bar.Name = b.Label;
        // 86399 is the last second of a day. On 552 pixels a band ending at 64799 gets X2 = 447
        // and one starting at 64800 gets X1 = 448.
        bar.X1 = roundPixel(b.FromSecond / 86399.0 * out.DayWidth) + 34;
        bar.X2 = roundPixel(b.ToSecond / 86399.0 * out.DayWidth) + 33;
        bar.Y = ys[i];
        bar.Value = values[i];
        bar.Colour = colour;
        std::string label;
        if (!priceGraph) {
            if (b.UnitLength > 0) label = fixed(b.UnitLength, 2, 0, texts.DecimalSeparator) + " Sek.";
            else if (b.UnitsAtStart > 0) label = std::to_string(b.UnitsAtStart) + " TE";
        } else {
            if (b.UnitPrice > 0) label = costText(b.UnitPrice);
            else if (b.UnitsAtStart > 0) label = std::to_string(b.UnitsAtStart) + " TE";
            else label = costText(b.UnitPrice);
        }
        if (!label.empty()) {
            const int tw = width(label);
            if (tw < bar.X2 - bar.X1) {
                bar.HasLabel = true;
                int yt = (bar.Y - 1) + th + th / 2;
                // Too little room below the bar's top moves the label above it. With H = 278 and a
                // text height of 12, a bar at y = 134 has its text inside at 151, one at y = 230
                // has it above at 211.
                if (yt + th + th / 2 >= H - 24) {
                    yt = (bar.Y - 1) - th - th / 2;
                    bar.LabelAbove = true;
                }
                bar.Label = {bar.X1 + (bar.X2 - bar.X1 - tw) / 2, yt, label};
            }
        }
        out.Bars.push_back(std::move(bar));
        colour = (colour + 1) % int(kGraphColours.size());
    }

    if (!startUnitScale && bands.front().UnitsAtStart > 0) {
        std::string note = std::to_string(bands.front().UnitsAtStart) + " TE zu Beginn der Verbindung";
        const int h = request.Metrics.TextHeight ? request.Metrics.TextHeight(note) : 0;
        out.StartUnitsNote = {38, H - 27 - h, std::move(note)};
    }

    // The billing mode of the first band.
    const ChargeBand& b0 = bands.front();
    // Step, minimum duration and unit length must all be set for billing by time. Otherwise the
    // price per unit is named only if it is the same in all kept bands after the discount.
    if (b0.MinDuration != 0 && b0.TimeStep != 0 && b0.UnitLength != 0) {
        out.BillingLine = "zeitbezogene Abrechnung  (" + fixed(b0.TimeStep, 4, 5, texts.DecimalSeparator) +
                          " S-Takt ab der " + fixed(b0.MinDuration, 4, 5, texts.DecimalSeparator) + "s)";
    } else if (std::all_of(bands.begin(), bands.end(),
                           [&](const ChargeBand& b) { return b.UnitPrice == b0.UnitPrice; })) {
        out.BillingLine = "taktbezogene Abrechnung " + costText(b0.UnitPrice) + " pro Einheit";
    } else {
        out.BillingLine = "taktbezogene Abrechnung ";
    }
    if (b0.ConnectPrice != 0) {
        if (!out.BillingLine.empty()) out.BillingLine += "; ";
        out.BillingLine += costText(b0.ConnectPrice) + " zu Beginn der Verbindung.";
    }
    return out;
}

} // namespace kalmora
