/*
 * Widens a two-digit year in a short-date format to four digits, and builds the program's date
 * texts from a process-wide format that falls back to the desktop's until one is set.
 */
#include "platform/qt/DateFormat.h"

#include <QDateTime>
#include <QLocale>

#include <optional>

namespace kalmora {

QString FourDigitYearDateFormat(const QString& format) {
    const QString upper = format.toUpper();
    // The upper-case copy only serves the search, so "yy" and "YY" are both found.
    if (!upper.contains(QStringLiteral("YY")) || upper.contains(QStringLiteral("YYYY"))) return format;
    QString out = format;
    out.insert(upper.indexOf(QStringLiteral("YY")), QStringLiteral("yy"));
    return out;
}

namespace {
std::optional<QString>& programFormat() {
    // An empty optional means not set yet; a set empty string still counts as set.
    static std::optional<QString> format;
    return format;
}
} // namespace

void SetProgramShortDateFormat(const QString& format) { programFormat() = format; }

QString ProgramShortDateFormat() {
    if (const auto& f = programFormat()) return *f;
    return FourDigitYearDateFormat(QLocale().dateFormat(QLocale::ShortFormat));
}

QString ShortDateTimeText(const QDateTime& moment) {
    const QLocale locale;
    return locale.toString(moment, ProgramShortDateFormat() + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat));
}

} // namespace kalmora
