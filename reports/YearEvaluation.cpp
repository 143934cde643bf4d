/*
 * Turns a year of connection records into twelve monthly summaries and prints a range of them as a
 * cost report. BuildMonthSummaries gathers the figures through the callbacks of its sources;
 * PrintYearEvaluation takes the finished summaries, works out fees and discounts month by month,
 * and writes optional month sections followed by the totals. Writer lays out the lines and
 * TextPrinter carries them to the sink. Sink errors are not checked between lines; they surface in
 * the result of End.
 */
#include "reports/YearEvaluation.h"

#include <algorithm>
#include <cmath>

#include "engine/ConnectionRecord.h"
#include "reports/ReportText.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"

namespace kalmora::reports {

namespace {

QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

// The year's totals beside the summed summary.
struct Totals {
    // Fees and discounts are settled month by month and cannot be derived from the summed summary:
    // with a Sales7 of 100, two months of 60 each owe the phone fee, although their sum of 120 is
    // past the limit.
    double PhoneFee = 0, CityPlusFee = 0, CityWeekendFee = 0, ProviderFee = 0;
    double Discount = 0, AfterDiscount = 0;
};

// A field left out here keeps its initial value in the yearly figures. Utilisation is carried as a
// sum, not an average, so that the division by the connection count can wait until the end.
void addSummary(TMonthSummary& sum, const TMonthSummary& m) {
    sum.ConnectionCount += m.ConnectionCount;
    sum.DurationSum += m.DurationSum;
    sum.UnitSum += m.UnitSum;
    sum.CityPlusUnitSum += m.CityPlusUnitSum;
    sum.CityWeekendUnitSum += m.CityWeekendUnitSum;
    sum.UtilisationSum += m.UtilisationSum;
    sum.PhoneChargeSum += m.PhoneChargeSum;
    sum.ProviderChargeSum += m.ProviderChargeSum;
    sum.ProviderUnitSum += m.ProviderUnitSum;
    sum.PeriodBudget += m.PeriodBudget;
    sum.CityPlusBalance += m.CityPlusBalance;
    sum.FreeTimeLeft += m.FreeTimeLeft;
    sum.ProviderBaseFees += m.ProviderBaseFees;
}

// Holds references only: the printer and the context must outlive it.
class Writer {
public:
    Writer(TextPrinter& out, const YearEvaluationContext& ctx) : out_(out), ctx_(ctx) {}
    // A bold label, its value in regular weight; an empty line after it unless `last`.
    void label(const QString& text, const QString& value = QString(), bool last = false) {
        out_.Write(text, true);
        // The value is regular only while the line's font is not bold, as TextPrinter adds the
        // font's weight to each run.
        out_.Write(value);
        out_.EndLine();
        if (!last) out_.EndLine();
    }
    // An empty line, then a label line.
    void spaced(const QString& text, const QString& value = QString(), bool last = false) {
        out_.EndLine();
        label(text, value, last);
    }
    QString money(double amount) const { return q(MoneyText(ctx_.Locale, amount)); }
    QString hours(double seconds) const {
        // The cast cuts fractions of a second; FullHoursText gets whole seconds.
        return q(FullHoursText(ctx_.Locale, static_cast<std::int64_t>(seconds))) + QStringLiteral(" Stunde(n)");
    }
    QString cityPlusHours(std::int64_t units) const {
        // Rounds to the nearest whole second before hours() would cut the fraction: 3 units of
        // 240.5 give 721.5, which becomes 722 instead of 721.
        return hours(std::round(static_cast<double>(units) * ctx_.Prices.CityPlusUnitLength));
    }
    void separator() {
        out_.EndLine();
        out_.WriteLine(QString(75, QChar(0x2014)), true);
        out_.EndLine();
    }

private:
    TextPrinter& out_;
    const YearEvaluationContext& ctx_;
};

} // namespace

std::vector<TMonthSummary> BuildMonthSummaries(const YearSources& src) {
    std::vector<TMonthSummary> months;
    std::vector<int> providers;
    // Periods count from 1, the result from 0: period p lands at index p - 1. A period without
    // records still gets its summary, so the result has twelve entries and callers may index it by
    // month.
    for (int p = 1; p <= 12; ++p) {
        const std::vector<TConnectionRecord> entries = src.Entries ? src.Entries(p) : std::vector<TConnectionRecord>{};
        TMonthSummary m;
        m.PeriodBudget = src.Budget ? src.Budget(p) : 0;
        // A negative balance counts as 0, so an overdrawn month does not reduce the hours left in
        // the yearly sum.
        m.CityPlusBalance = std::max<std::int32_t>(0, src.CityPlusValue ? src.CityPlusValue(p) : 0);
        m.ConnectionCount = static_cast<std::int32_t>(entries.size());
        for (const TConnectionRecord& rec : entries) {
            const ConstConnView v = Conn(rec);
            const int provider = v.ProviderIndex();
            if (src.FreeTimeLeft) m.FreeTimeLeft = src.FreeTimeLeft(p, provider);
            // The list spans all twelve periods, so a provider used in several months is entered
            // once and its base fee is added once below.
            if (std::find(providers.begin(), providers.end(), provider) == providers.end())
                providers.push_back(provider);
            // Seconds of the day; a negative difference means the connection ran past midnight.
            // Start 86100 and end 300 give -85800, plus 86400 makes 600 seconds.
            std::int64_t d = static_cast<std::int64_t>(v.End()) - v.Start();
            m.DurationSum += static_cast<double>(d < 0 ? d + 86400 : d);
            m.UnitSum += v.Units();
            // Units count only with the CityPlus flag set and a positive number; the sum later
            // decides whether the month owes the CityPlus fee.
            if (v.HasFlag(cfCityPlus) && v.CityPlusUnits() > 0) m.CityPlusUnitSum += v.CityPlusUnits();
            m.CityWeekendUnitSum += v.CityWeekendUnits();
            m.UtilisationSum += v.Utilisation();
            m.PhoneChargeSum += v.Charge();
            m.ProviderChargeSum += v.ProviderCharge();
            m.ProviderUnitSum += v.ProviderUnits();
        }
        months.push_back(m);
        if (src.Progress) src.Progress(p);
    }
    double fees = 0;
    for (int index : providers)
        if (index >= 0 && src.BaseFee) fees += src.BaseFee(index);
    // The fees of the whole year sit on the twelfth summary alone, so adding up the summaries
    // counts them once. Providers with a negative index add nothing.
    months.back().ProviderBaseFees = fees;
    return months;
}

YearPrices YearPrices::FromSettings(const TIniEntries& ini, double cityPlusUnitLength) {
    YearPrices p;
    p.PhonePrice = ini.PHONEPRICE;
    p.OtherCosts = ini.OTHERCOSTS;
    p.Sales7 = ini.Discount[6].Sales;
    // The divisor turns stored prices into currency amounts, and a setting below 1 falls back to
    // 100, which also rules out a division by zero: a price of 990 then becomes 9.9. As a double
    // it keeps the fraction in the divisions below.
    const double base = ini.ExtendedCfg.CURRENCYBASE < 1 ? 100.0 : ini.ExtendedCfg.CURRENCYBASE;
    p.CityPlusFee = ini.CityPlus.CPMonthPrice / base;
    p.CityWeekendFee = ini.CityWeekend.CWMonthPrice / base;
    p.CityPlusUnitLength = cityPlusUnitLength;
    return p;
}

QString SharePercent(const LocaleFormats& locale, double numerator, double denominator, double factor, int width) {
    // 100 stands for every case without a usable quotient: a denominator of 0, even with a
    // numerator of 0, or a result that is not finite. Otherwise 30 of 40 with factor 100 gives 75.
    double value = 100;
    if (denominator != 0) {
        const double v = numerator * factor / denominator;
        if (std::isfinite(v)) value = v;
    }
    // A negative width is raised to 0 first, since the cast to size_t would make it a huge number.
    return QString::fromStdString(
        text::fixedNumber(value, 2, locale.DecimalSeparator, static_cast<std::size_t>(std::max(width, 0))) + " %");
}

bool PrintYearEvaluation(ITextSink& sink, const std::vector<TMonthSummary>& months, int year, bool detail, int from,
                         int to, const YearEvaluationContext& ctx) {
    // Nothing to print counts as success, and no job is started.
    if (months.empty()) return true;
    TextPrinter out(sink);
    if (!out.Begin(q(YearEvaluationJobTitle))) return false;
    Writer w(out, ctx);
    const YearPrices& prices = ctx.Prices;

    out.SetFont(QStringLiteral("Times New Roman"), 18, true, 0x808080);
    out.WriteLine(QStringLiteral("Kalmora - Jahresauswertung"));
    out.EndLine();
    // Replaces the bold title font; otherwise the values behind the labels would be bold too.
    out.SetFont(QStringLiteral("Courier New"), 10);
    w.label(QStringLiteral("Nutzer           : "), q(DisplayName(ctx.UserName)), true);
    w.label(QStringLiteral("Abrechnungsjahr  : "), QString::number(year), true);
    w.label(QStringLiteral("Erstellungsdatum : "), q(ctx.Today), true);
    w.separator();

    TMonthSummary sum;
    Totals total;
    const int count = static_cast<int>(std::min<std::size_t>(months.size(), 12));
    // The range is cut to the summaries present: 0 to 15 with twelve of them runs 1 to 12. If from
    // lies above to, no month is visited and the totals print with zeros.
    for (int i = std::max(1, from); i <= std::min(count, to); ++i) {
        const TMonthSummary& m = months[static_cast<std::size_t>(i - 1)];
        double phoneFee = 0;
        // A month with connections owes the phone fee unless its charges reach Sales7. With a
        // limit of 100, charges of 80 pay it and 100 do not; a limit of 0 or less waives nothing.
        if (m.ConnectionCount > 0 && !(prices.Sales7 > 0 && m.PhoneChargeSum >= prices.Sales7))
            phoneFee = prices.PhonePrice + prices.OtherCosts;
        const double cityPlusFee = m.CityPlusUnitSum > 0 ? prices.CityPlusFee : 0;
        const double cityWeekendFee = m.CityWeekendUnitSum > 0 ? prices.CityWeekendFee : 0;
        const double providerFee = m.ProviderChargeSum > 0 || m.ProviderUnitSum > 0 ? m.ProviderBaseFees : 0;
        double discount = 0, percent = 0;
        // The discount applies to phone charges only. Without Lookups it stays 0 and the charges
        // pass through unchanged.
        const double after =
            ctx.Lookups ? ctx.Lookups->ApplyVolumeDiscount(m.PhoneChargeSum, discount, percent) : m.PhoneChargeSum;
        total.PhoneFee += phoneFee;
        total.CityPlusFee += cityPlusFee;
        total.CityWeekendFee += cityWeekendFee;
        total.ProviderFee += providerFee;
        total.Discount += discount;
        total.AfterDiscount += after;
        addSummary(sum, m);
        // Must stay below the additions: months without a section of their own still count in the
        // totals.
        if (!detail || m.ConnectionCount <= 0) continue;

        const std::size_t nameAt = static_cast<std::size_t>(i - 1);
        w.label(nameAt < ctx.MonthNames.size() ? q(ctx.MonthNames[nameAt]) : QString::number(i));
        w.label(QStringLiteral("Summe Verbindungen    : "), QString::number(m.ConnectionCount));
        w.label(QStringLiteral("Summe Verbindungszeit : "), w.hours(std::trunc(m.DurationSum)));
        w.spaced(QStringLiteral("Telefon"));
        if (phoneFee > 0) w.label(QStringLiteral("    Monatliche Grundgebühr(en)        : "), w.money(phoneFee));
        w.label(QStringLiteral("    Summe Verbindungsentgelt          : "), w.money(m.PhoneChargeSum));
        w.label(QStringLiteral("    angefallene Einheiten gesamt      : "), QString::number(m.UnitSum));
        if (m.CityPlusUnitSum > 0) {
            w.label(QStringLiteral("    Grundgebühr CityPlus              : "), w.money(cityPlusFee));
            w.label(QStringLiteral("    genutzte CityPlus Stunden         : "), w.cityPlusHours(m.CityPlusUnitSum));
            w.label(QStringLiteral("    CityPlus Stunden übrig            : "), w.hours(m.CityPlusBalance));
        }
        if (m.CityWeekendUnitSum > 0) {
            w.label(QStringLiteral("    Grundgebühr CityWeekend           : "), w.money(cityWeekendFee));
            w.label(QStringLiteral("    angefallene CityWeekend Einheiten : "), QString::number(m.CityWeekendUnitSum));
        }
        w.label(QStringLiteral("    ØEinheitenausnutzung              : "),
                SharePercent(ctx.Locale, m.UtilisationSum, m.ConnectionCount));
        if (m.ProviderUnitSum > 0) {
            w.spaced(QStringLiteral("Provider / Online - Dienst"));
            if (providerFee > 0) w.label(QStringLiteral("    Monatliche Grundgebühr            : "), w.money(providerFee));
            w.label(QStringLiteral("    Summe Verbindungsentgelt          : "), w.money(m.ProviderChargeSum));
            w.label(QStringLiteral("    angefallene Einheiten             : "), QString::number(m.ProviderUnitSum));
            w.label(QStringLiteral("    Freistunden übrig                 : "), w.hours(m.FreeTimeLeft));
        }
        const double charges = m.PhoneChargeSum + m.ProviderChargeSum;
        // Without a discount this line is already the total. Otherwise it is the gross sum, and
        // two more lines follow: phone 100, provider 20 and a discount of 10 print 120, -10 and
        // 110.
        w.spaced(discount == 0 ? QStringLiteral("Monatliche Verbindungskosten gesamt   : ")
                               : QStringLiteral("Monatliche Verbindungskosten          : "),
                 w.money(charges));
        if (discount > 0) {
            w.label(QStringLiteral("Abschlag auf Verbindungskosten        : "), w.money(-discount));
            w.spaced(QStringLiteral("Monatliche Verbindungskosten gesamt   : "), w.money(after + m.ProviderChargeSum));
        }
        w.spaced(QStringLiteral("Gesamtkosten des Monats               : "),
                 w.money(m.PhoneChargeSum + phoneFee + cityPlusFee + cityWeekendFee + providerFee +
                         m.ProviderChargeSum - discount));
        w.spaced(QStringLiteral("Monatsbudget"));
        w.label(QStringLiteral("    festgelegtes Monatsbudget         : "), w.money(m.PeriodBudget));
        // Use is measured by connection charges alone, before the discount and without base fees.
        // A budget of 0 shows as 100 percent.
        w.label(QStringLiteral("       davon benutzt: "),
                w.money(charges) + QStringLiteral(" (") + SharePercent(ctx.Locale, charges, m.PeriodBudget, 100, 5) + u')',
                true);
        w.separator();
        // The separator left no open run, so the form feed adds no line before the page break. The
        // totals thus start on a new page after the last month section.
        out.Write(QStringLiteral("\f"));
        out.EndLine();
    }

    w.label(QStringLiteral("Gesamtauswertung"));
    w.label(QStringLiteral("Summe Verbindungen    : "), QString::number(sum.ConnectionCount));
    w.label(QStringLiteral("Summe Verbindungszeit : "), w.hours(std::trunc(sum.DurationSum)));
    w.spaced(QStringLiteral("Telefon"));
    if (total.PhoneFee > 0) w.label(QStringLiteral("    Monatliche Grundgebühr(en)        : "), w.money(total.PhoneFee));
    w.label(QStringLiteral("    Summe Verbindungsentgelte         : "), w.money(sum.PhoneChargeSum));
    w.label(QStringLiteral("    angefallene Einheiten gesamt      : "), QString::number(sum.UnitSum));
    if (sum.CityPlusUnitSum > 0) {
        w.label(QStringLiteral("    Grundgebühr(en) CityPlus          : "), w.money(total.CityPlusFee));
        w.label(QStringLiteral("    genutzte CityPlus Stunden         : "), w.cityPlusHours(sum.CityPlusUnitSum));
        w.label(QStringLiteral("    CityPlus Stunden übrig            : "), w.hours(sum.CityPlusBalance));
    }
    if (sum.CityWeekendUnitSum > 0) {
        w.label(QStringLiteral("    Grundgebühr(en) CityWeekend       : "), w.money(total.CityWeekendFee));
        w.label(QStringLiteral("    angefallene CityWeekend Einheiten : "), QString::number(sum.CityWeekendUnitSum));
    }
    // With no connections in the range the denominator is 0 and the line shows 100 percent.
    w.label(QStringLiteral("    ØEinheitenausnutzung              : "),
            SharePercent(ctx.Locale, sum.UtilisationSum, sum.ConnectionCount));
    if (sum.ProviderUnitSum > 0) {
        w.spaced(QStringLiteral("Provider / Online - Dienst"));
        if (total.ProviderFee > 0)
            w.label(QStringLiteral("    Monatliche Grundgebühr(en)        : "), w.money(total.ProviderFee));
        w.label(QStringLiteral("    Summe Verbindungsentgelte         : "), w.money(sum.ProviderChargeSum));
        w.label(QStringLiteral("    angefallene Einheiten             : "), QString::number(sum.ProviderUnitSum));
        w.label(QStringLiteral("    Freistunden übrig                 : "), w.hours(sum.FreeTimeLeft));
    }
    const double charges = sum.PhoneChargeSum + sum.ProviderChargeSum;
    // Tests the summed discount: one discounted month is enough for the three-line form.
    w.spaced(total.Discount == 0 ? QStringLiteral("Jährliche Verbindungskosten gesamt    : ")
                                 : QStringLiteral("Jährliche Verbindungskosten           : "),
             w.money(charges));
    if (total.Discount > 0) {
        w.label(QStringLiteral("Abschlag auf Verbindungskosten        : "), w.money(-total.Discount));
        // AfterDiscount holds phone charges only, so the provider charges are added back.
        w.spaced(QStringLiteral("Jährliche Verbindungskosten gesamt    : "),
                 w.money(total.AfterDiscount + sum.ProviderChargeSum));
    }
    // charges already contains phone and provider charges, so only the fees join them before the
    // discount comes off.
    w.spaced(QStringLiteral("Gesamtkosten des Jahres               : "),
             w.money(total.PhoneFee + total.CityPlusFee + total.CityWeekendFee + total.ProviderFee + charges -
                     total.Discount));
    w.spaced(QStringLiteral("Monatsbudget"));
    w.label(QStringLiteral("    festgelegte Monatsbudgets         : "), w.money(sum.PeriodBudget));
    w.label(QStringLiteral("       davon benutzt: "),
            w.money(charges) + QStringLiteral(" (") + SharePercent(ctx.Locale, charges, sum.PeriodBudget, 100, 5) + u')', true);
    w.separator();
    // Closes the job and reports whether the sink took every line and page.
    return out.End();
}

} // namespace kalmora::reports
