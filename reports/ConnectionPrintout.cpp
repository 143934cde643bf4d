/*
 * Prints connections as fixed-width text, in one list or divided by category, with sums below.
 * PrintConnections opens the job, writes the heading, puts the entries in order and then passes
 * over them once, writing a ConnectionRow for each and adding its values to the running group.
 * Closing a group moves its sums into the total. The columns line up only because ConnectionRow,
 * headerLine and sumLine count the same widths in a fixed-pitch font, so a width has to be changed
 * in all three.
 */
#include "reports/ConnectionPrintout.h"

#include <QCollator>

#include <algorithm>

#include "platform/qt/QtText.h"
#include "engine/ConnectionRecord.h"
#include "reports/ReportText.h"

namespace kalmora::reports {

namespace {

const QString Dashes(118, u'-');


QString cut(const QString& text, int width) {
    // A text that is too long gives up its last place to a point as the mark of the cut: 13
    // characters in a width of 12 become 11 and a point. Exactly 12 stay whole.
    QString t = text.size() > width ? text.left(width - 1) + u'.' : text;
    return t.leftJustified(width, u' ');
}

QString headerLine() {
    // The heads and gaps add up to 118 characters, the length of Dashes.
    return QStringLiteral("Verbind.datum") + QString(1, u' ') + QStringLiteral("Verbind.dauer") + QString(1, u' ') +
           QStringLiteral("Medium") + QString(6, u' ') + QStringLiteral("Einh.") + QString(1, u' ') +
           QStringLiteral("Tarifzone") + QString(9, u' ') + QStringLiteral("Tarif") + QString(17, u' ') +
           QStringLiteral("Gebühr") + QString(12, u' ') + QStringLiteral("Providergebühr");
}

// A negative difference means the connection passed midnight: 23:50 to 00:10 is 600 - 85800 +
// 86400 = 1200 seconds.
std::int64_t durationOf(const ConstConnView& v) {
    std::int64_t d = static_cast<std::int64_t>(v.End()) - v.Start();
    return d < 0 ? d + 86400 : d;
}

struct Sums {
    std::int64_t Seconds = 0;
    std::int64_t Units = 0;
    double Phone = 0, Provider = 0;
    void add(const Sums& o) {
        Seconds += o.Seconds;
        Units += o.Units;
        Phone += o.Phone;
        Provider += o.Provider;
    }
};

QString sumLine(const QString& label, const Sums& s, const LocaleFormats& locale) {
    // The label must be 14 characters long, the date column and its blank, so that the duration
    // stands below the durations of the rows. The 39 blanks bridge zone and band up to the charge.
    return label + toQ(FullHoursText(locale, s.Seconds)) + QStringLiteral(" Std.") + QString(9, u' ') +
           QString::number(s.Units).rightJustified(9, u' ') + QString(39, u' ') +
           CentreText(toQ(MoneyText(locale, s.Phone)), 13) + QString(7, u' ') +
           CentreText(toQ(MoneyText(locale, s.Provider)), 13);
}

} // namespace

QString CentreText(const QString& text, int width) {
    // A text only one short of the width comes back unpadded, and a longer one is not cut, so the
    // result can differ from `width`.
    if (text.size() >= width - 1) return text;
    QString t = text;
    bool front = true;
    // Blanks are added in turn, front first: 5 characters in a width of 8 get two in front and one
    // behind.
    while (t.size() < width) {
        t = front ? u' ' + t : t + u' ';
        front = !front;
    }
    return t;
}

QString ConnectionRow(const TConnectionRecord& record, const LocaleFormats& locale) {
    const ConstConnView v = Conn(record);
    QString row;
    row += CentreText(toQ(DateWithSeparators(v.Date(), locale.DateSeparator)), 13) + u' ';
    // An eight-character duration with " Std." has 13 characters, which CentreText leaves alone;
    // the medium then begins at offset 28, exactly below its head.
    row += CentreText(toQ(FullHoursText(locale, durationOf(v))) + QStringLiteral(" Std."), 14) + u' ';
    row += cut(toQ(DisplayName(v.Medium())), 12);
    row += QString::number(v.Units()).rightJustified(5, u' ') + u' ';
    row += cut(toQ(DisplayName(v.ZoneName())), 18);
    row += cut(toQ(DisplayName(v.BandLabel())), 15) + QString(5, u' ');
    row += CentreText(toQ(MoneyText(locale, v.Charge())), 13);
    row += QString(7, u' ') + CentreText(toQ(MoneyText(locale, v.ProviderCharge())), 13);
    return row;
}

bool PrintConnections(ITextSink& sink, std::vector<TConnectionRecord> entries, int period, int year,
                      bool periodHeading, bool grouped, const PrintoutContext& ctx) {
    TextPrinter out(sink);
    // Nothing has been written yet when the job cannot be opened, so End is not called.
    if (!out.Begin(toQ(ConnectionsJobTitle))) return false;
    out.SetFont(QStringLiteral("Courier New"), 8);

    const QString user = toQ(DisplayName(ctx.UserName));
    // Without lookups the period's dates cannot be found, and the heading for selected connections
    // is used instead.
    if (periodHeading && ctx.Lookups)
        out.WriteLine(QStringLiteral("Verbindungen vom ") + toQ(ctx.Lookups->PeriodStartDate(period, year)) +
                      QStringLiteral(" bis ") + toQ(ctx.Lookups->PeriodEndDate(period, year)) +
                      QStringLiteral("\nNutzer: ") + user);
    else
        out.WriteLine(QStringLiteral("Ausgewählte Verbindungen für Nutzer ") + user);
    out.EndLine();

    // The category of each entry; with grouping the entries are ordered by it (case ignored,
    // as the locale compares), keeping their serial order inside a group.
    std::vector<QString> categories(entries.size());
    std::vector<std::size_t> order(entries.size());
    // Indices are sorted rather than the records, so `categories` and `entries` keep matching
    // positions and both are read through the same index.
    for (std::size_t i = 0; i < entries.size(); ++i) order[i] = i;
    if (grouped) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::string name = ctx.Lookups ? ctx.Lookups->CategoryName(Conn(entries[i]).CategoryId()) : "";
            categories[i] = name.empty() ? QStringLiteral("ohne Kategorie") : toQ(DisplayName(name));
        }
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return collator.compare(categories[a], categories[b]) < 0;
        });
    } else {
        // The ungrouped list has its column heads once, here; a grouped one repeats them below
        // each category heading.
        out.WriteLine(headerLine());
        out.WriteLine(Dashes);
    }

    Sums group, total;
    QString current;
    int groups = 0;
    const int count = static_cast<int>(order.size());
    for (int i = 0; i < count; ++i) {
        // A single entry would make the divisor zero, so it reports 100 directly. With 5 entries,
        // index 2 gives 200 / 4 = 50.
        if (i % 2 == 0 && ctx.Progress) ctx.Progress(count > 1 ? i * 100 / (count - 1) : 100);
        const std::size_t at = order[static_cast<std::size_t>(i)];
        // The test for `groups == 0` opens the first group whatever its name is, since `current`
        // is still empty then.
        if (grouped && (groups == 0 || categories[at] != current)) {
            if (groups > 0) {
                out.WriteLine(Dashes);
                out.WriteLine(sumLine(QStringLiteral("**Z-SUMMEN**  "), group, ctx.Locale));
                total.add(group);
                // The sums restart only after they were added to the total; the other way round
                // the group would be lost from it.
                group = Sums{};
            }
            current = categories[at];
            out.EndLine();
            out.WriteLine(QStringLiteral("Kategorie: ") + current);
            out.WriteLine(Dashes);
            out.WriteLine(headerLine());
            out.WriteLine(Dashes);
            ++groups;
        }
        const TConnectionRecord& rec = entries[at];
        out.WriteLine(ConnectionRow(rec, ctx.Locale));
        const ConstConnView v = Conn(rec);
        group.add(Sums{durationOf(v), v.Units(), v.Charge(), v.ProviderCharge()});
    }
    if (ctx.Progress) ctx.Progress(100);
    // The last group has no successor to close it, so this is done here. With a single group the
    // subtotal would repeat the final sum and is left out.
    if (grouped && groups > 1) {
        out.WriteLine(Dashes);
        out.WriteLine(sumLine(QStringLiteral("**Z-SUMMEN**  "), group, ctx.Locale));
        out.EndLine();
        total.add(group);
    } else {
        // No group was closed in the loop in this case, so `group` holds everything; without
        // entries it is zero and a sum line of zeros is printed.
        total = group;
    }
    out.WriteLine(Dashes);
    out.WriteLine(sumLine(QStringLiteral("**SUMMEN**    "), total, ctx.Locale));
    return out.End();
}

} // namespace kalmora::reports
