/*
 * Turns stored connections into tab-separated text lines and fixed-width dBase records, and writes
 * the two kinds of file. ExportFields makes the texts that AppendTextLine and OfficeLine join with
 * tabs, while DbfRecord lays out the same values in the same order by itself, so a change to a
 * field concerns both places. WriteTextExport gathers the whole text in memory and hands it over
 * in one call. WriteDbfExport streams through a DbfWriter, which needs Begin first, then Add for
 * each record, then Finish.
 */
#include "reports/ConnectionExport.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/ConnectionRecord.h"
#include "platform/Cp1252.h"
#include "platform/Cp850.h"
#include "platform/Paths.h"
#include "reports/ReportText.h"
#include "settings/TMyTools.h"

namespace kalmora::reports {

namespace {

std::string two(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Four decimals with the locale's decimal separator, no grouping.
std::string amountText(const LocaleFormats& locale, double amount) {
    std::string t = THelpToolsClass::FloatToStrDecimals(4, amount);
    // The replacement relies on the number text using a point; with a comma as the locale's
    // separator, "12.5000" becomes "12,5000".
    std::replace(t.begin(), t.end(), '.', locale.DecimalSeparator);
    return t;
}

// An end before the start means the connection ran past midnight, so one day is added: start 86000
// and end 400 give -85600, then 800 seconds. Equal times give 0, not a whole day.
std::int64_t duration(const ConstConnView& v) {
    const std::int64_t d = static_cast<std::int64_t>(v.End()) - v.Start();
    return d < 0 ? d + 86400 : d;
}

// The field layout of a record: lengths after the leading blank, in order.
constexpr std::array<int, ExportFieldCount> FieldLengths = {128, 8, 8, 8, 8, 254, 254, 254, 20, 20, 3, 20, 20, 254, 254};

// Text cut to `length` bytes of code page 850 and padded with blanks.
void putText(std::string& out, const std::string& utf8, int length) {
    // Conversion comes before the cut because the field length counts bytes of the file: an umlaut
    // takes two bytes in UTF-8 but one in code page 850, and cutting first could split it.
    const std::string oem = cp850::fromUtf8(utf8);
    const std::size_t n = std::min<std::size_t>(oem.size(), static_cast<std::size_t>(length));
    out.append(oem, 0, n);
    out.append(static_cast<std::size_t>(length) - n, ' ');
}

// A number text right-aligned in `length`; "*" over the whole field when it does not fit.
void putNumber(std::string& out, const std::string& text, int length) {
    const auto width = static_cast<std::size_t>(length);
    if (text.size() > width) {
        // Cutting digits off would leave a plausible but wrong number; the stars mark the overflow
        // and still keep the record at its fixed length.
        out.append(width, '*');
        return;
    }
    out.append(width - text.size(), ' ');
    out += text;
}

void putInteger(std::string& out, std::int64_t value, int length) { putNumber(out, std::to_string(value), length); }

void putAmount(std::string& out, double amount, int length) {
    // Infinity and NaN have no digits a numeric field could hold, so they get the same stars as a
    // number that is too wide.
    if (!std::isfinite(amount)) {
        out.append(static_cast<std::size_t>(length), '*');
        return;
    }
    // The decimal point stays whatever the locale is, unlike in amountText, since numeric dBase
    // fields are read with a point.
    putNumber(out, THelpToolsClass::FloatToStrDecimals(4, amount), length);
}

std::string categoryOf(const ConstConnView& v, const ExportFormats& formats) {
    // Calling an unset std::function would throw, hence the test.
    return formats.CategoryName ? formats.CategoryName(v.CategoryId()) : std::string();
}

void report(const ExportProgress& progress, std::size_t index, std::size_t count) {
    // Reports at the first record and then at every twentieth, so the callback does not slow down
    // a long export. The scale ends at count - 1, the last index.
    if (progress && index % 20 == 0)
        progress(MyTools.Percent(static_cast<double>(index), 0, static_cast<double>(count) - 1));
}

} // namespace

std::string ExportTimeText(const LocaleFormats& locale, std::int64_t seconds) {
    // One day is added at most: -3600 becomes 82800 and gives 23:00:00. Exactly 86400 gives hour
    // 24, which is written as 00.
    std::int64_t s = seconds < 0 ? seconds + 86400 : seconds;
    std::int64_t h = s / 3600;
    if (h == 24) h = 0;
    const std::string sep(1, locale.TimeSeparator);
    return two(h) + sep + two(s % 3600 / 60) + sep + two(s % 60);
}

ExportFieldTexts ExportFields(const TConnectionRecord& record, const ExportFormats& formats, bool withCurrency) {
    const ConstConnView v = Conn(record);
    const LocaleFormats& loc = formats.Locale;
    auto money = [&](double amount) {
        const std::string t = amountText(loc, amount);
        return withCurrency ? WithCurrency(loc, t) : t;
    };
    // The position in this list is the column of the export, and OfficeLine addresses the category
    // by its index 14; inserting or moving a field means adapting that index too.
    return {v.UserName(),
            DateWithSeparators(v.Date(), loc.DateSeparator),
            ExportTimeText(loc, v.Start()),
            ExportTimeText(loc, v.End()),
            ExportTimeText(loc, duration(v)),
            v.Medium(),
            v.ZoneName(),
            v.BandLabel(),
            std::to_string(v.Units()),
            money(v.Charge()),
            std::to_string(v.Utilisation()) + "%",
            std::to_string(v.ProviderUnits()),
            money(v.ProviderCharge()),
            v.Target(),
            categoryOf(v, formats)};
}

void AppendTextLine(std::string& out, const TConnectionRecord& record, const ExportFormats& formats,
                    ExportCharset charset) {
    // The text file gets bare amounts without a currency sign, so that they can be read back as
    // numbers.
    const ExportFieldTexts fields = ExportFields(record, formats, false);
    std::string line;
    for (int i = 0; i < ExportFieldCount; ++i) {
        if (i > 0) line += '\t';
        line += fields[static_cast<std::size_t>(i)];
    }
    // Every field in the one character set, the target and the category included: a file
    // in two character sets cannot be read right by anybody.
    out += charset == ExportCharset::Oem ? cp850::fromUtf8(line) : cp1252::fromUtf8(line);
    out += "\r\n";
}

std::string OfficeLine(const TConnectionRecord& record, const ExportFormats& formats, OfficeTarget target) {
    ExportFieldTexts fields = ExportFields(record, formats, true);
    if (target == OfficeTarget::Word && fields[14].empty()) fields[14] = " ";
    std::string line;
    for (int i = 0; i < ExportFieldCount; ++i) {
        if (i > 0) line += '\t';
        line += fields[static_cast<std::size_t>(i)];
    }
    return line;
}

bool WriteTextExport(const QString& file, const std::vector<TConnectionRecord>& records,
                     const ExportFormats& formats, ExportCharset charset, const ExportProgress& progress) {
    std::string text;
    // 128 bytes a line is only an estimate that saves reallocations; longer lines still fit
    // because the string grows.
    text.reserve(records.size() * 128);
    for (std::size_t i = 0; i < records.size(); ++i) {
        report(progress, i, records.size());
        AppendTextLine(text, records[i], formats, charset);
    }
    // The gauge reaches 100 before the file is written, so only the return value tells whether the
    // export succeeded.
    if (progress) progress(100);
    // Whole or not at all, the user's alone, never through a link planted at the name.
    return paths::writeFileAtomic(QFile::encodeName(file).toStdString(), text);
}

// ---- dBase III -------------------------------------------------------------------------------

std::optional<QByteArray> LoadDbfTemplate(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // One byte more than the template length is requested so that a file that is too long shows up
    // as 517 bytes and is refused, just like one that is too short.
    QByteArray bytes = f.read(DbfTemplateLength + 1);
    // The size is tested first, which makes the two index accesses valid. 0x03 is the dBase III
    // mark at the start, and 0x0D ends the field descriptions as the last byte of the header.
    if (bytes.size() != DbfTemplateLength || static_cast<unsigned char>(bytes[0]) != 0x03 ||
        static_cast<unsigned char>(bytes[DbfHeaderLength - 1]) != 0x0D)
        return std::nullopt;
    return bytes;
}

void DbfRecord(const TConnectionRecord& record, const ExportFormats& formats, std::string& out) {
    const ConstConnView v = Conn(record);
    const LocaleFormats& loc = formats.Locale;
    // The caller's buffer is emptied and refilled, so its memory can be reused from record to
    // record. The leading blank and the field lengths, which sum to 1513, give the 1514 bytes of
    // DbfRecordLength.
    out.clear();
    out += ' ';
    putText(out, v.UserName(), FieldLengths[0]);
    const std::string d = v.Date(); // ddmmyyyy -> yyyymmdd
    // dBase dates begin with the year: "24122003" becomes "20031224". A date of another length is
    // not rearranged, only cut or padded to 8 bytes.
    putText(out, d.size() == 8 ? d.substr(4, 4) + d.substr(2, 2) + d.substr(0, 2) : d, FieldLengths[1]);
    putText(out, ExportTimeText(loc, v.Start()), FieldLengths[2]);
    putText(out, ExportTimeText(loc, v.End()), FieldLengths[3]);
    putText(out, ExportTimeText(loc, duration(v)), FieldLengths[4]);
    putText(out, v.Medium(), FieldLengths[5]);
    putText(out, v.ZoneName(), FieldLengths[6]);
    putText(out, v.BandLabel(), FieldLengths[7]);
    putInteger(out, v.Units(), FieldLengths[8]);
    putAmount(out, v.Charge(), FieldLengths[9]);
    // The number stands without the percent sign that ExportFields adds; three places hold values
    // up to 999.
    putInteger(out, v.Utilisation(), FieldLengths[10]);
    putInteger(out, v.ProviderUnits(), FieldLengths[11]);
    putAmount(out, v.ProviderCharge(), FieldLengths[12]);
    putText(out, v.Target(), FieldLengths[13]);
    putText(out, categoryOf(v, formats), FieldLengths[14]);
}

bool DbfWriter::Begin(const QByteArray& templ, ExportDate date, std::uint32_t count) {
    if (templ.size() < DbfHeaderLength) return false;
    // Only the first 513 bytes of the template go into the file; records must follow the header
    // directly.
    buffer_.assign(templ.constData(), DbfHeaderLength);
    // The header keeps the year in one byte counted from 1900, so 2003 is stored as 103; years
    // outside 1900 to 2155 are clamped.
    buffer_[1] = static_cast<char>(std::clamp(date.Year - 1900, 0, 255));
    buffer_[2] = static_cast<char>(date.Month);
    buffer_[3] = static_cast<char>(date.Day);
    // The record count goes in with its lowest byte first: 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) buffer_[static_cast<std::size_t>(4 + i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
    // Other programs read the text fields in the code page the header names.
    buffer_[DbfLanguageDriverByte] = static_cast<char>(DbfCodePage850);
    // Add flushes once 64 KiB are reached, so the buffer exceeds that mark by less than one record
    // and never outgrows this reserve.
    buffer_.reserve(64 * 1024 + DbfRecordLength);
    return true;
}

bool DbfWriter::Add(const TConnectionRecord& record) {
    DbfRecord(record, formats_, record_);
    buffer_ += record_;
    // True may only mean that the record is buffered; a failed write shows up in the Add that
    // flushes or in Finish.
    return buffer_.size() < 64 * 1024 || flush();
}

bool DbfWriter::Finish() {
    // Without this call the end mark and the records still buffered would not reach the device.
    buffer_ += '\x1A';
    return flush();
}

bool DbfWriter::flush() {
    const auto n = static_cast<qint64>(buffer_.size());
    const bool ok = out_.write(buffer_.data(), n) == n;
    // The buffer is emptied even after a failed write, so a flush cannot be repeated and the
    // export has to be given up.
    buffer_.clear();
    return ok;
}

DbfResult WriteDbfExport(const QString& file, const std::vector<TConnectionRecord>& records,
                         const ExportFormats& formats, ExportDate date, const ExportProgress& progress,
                         const QString& templatePath) {
    // The template is checked before the target is touched, so an existing file stays as it is
    // when the template is missing.
    const std::optional<QByteArray> templ = LoadDbfTemplate(templatePath);
    if (!templ) return DbfResult::NoTemplate;
    // Written as the text export is: whole or not at all, the user's alone, never through a link
    // planted at the name.
    const bool written = paths::replaceFileAtomic(QFile::encodeName(file).toStdString(), [&](int fd) {
        QFile out;
        // The descriptor belongs to replaceFileAtomic, so QFile must not close it when it goes out
        // of scope.
        if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) return false;
        DbfWriter writer(out, formats);
        // The count is fixed in the header before any record is written, so it has to equal the
        // number of Add calls that follow.
        bool ok = writer.Begin(*templ, date, static_cast<std::uint32_t>(records.size()));
        for (std::size_t i = 0; ok && i < records.size(); ++i) {
            report(progress, i, records.size());
            ok = writer.Add(records[i]);
        }
        if (progress) progress(100);
        // QFile has a buffer of its own; flushing it here lets a late write error still turn the
        // result into a failure.
        return ok && writer.Finish() && out.flush();
    });
    return written ? DbfResult::Written : DbfResult::Failed;
}

} // namespace kalmora::reports
