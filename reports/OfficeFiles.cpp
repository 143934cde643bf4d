/*
 * Turns tab-separated lines into an .xlsx workbook or into the text of an RTF document. For the
 * workbook, a line is made valid UTF-8 and split into cells, each non-empty cell is classified by
 * ReadSheetCell, and SheetNumberFormat supplies the format under which a recognised number is
 * written. For RTF the text goes through RtfText, cell by cell for a table and line by line for
 * paragraphs, without any reading of numbers. No state is kept between calls, so the locale passed
 * in alone decides how a text is understood.
 */
#include "reports/OfficeFiles.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <string_view>

#include "platform/Cp1252.h"
#include "platform/Utf8Decode.h"

namespace kalmora::reports {

namespace {

// Well-formed UTF-8 for the workbook's XML: text that is not is read as Windows-1252.
std::string utf8Of(const std::string& text) { return cp1252::isValidUtf8(text) ? text : cp1252::toUtf8(text); }

} // namespace

// Empty fields are kept, since a cell's position is its column: "a\t\tb" gives "a", "" and "b",
// and a trailing tab gives a last empty cell. An empty line gives one empty cell, so the result is
// never empty, which RtfDocument needs when it divides by the cell count.
std::vector<std::string> SplitCells(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return cells;
}

namespace {

// A plain range test does not depend on the process locale and is well defined for bytes above
// 0x7F, which std::isdigit is not when char is signed.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits only; false for an empty text.
bool allDigits(std::string_view t) { return !t.empty() && std::all_of(t.begin(), t.end(), isDigit); }

// Has no overflow check: callers test with allDigits and limit the length to four digits first.
int digitsValue(std::string_view t) {
    int v = 0;
    for (char c : t) v = v * 10 + (c - '0');
    return v;
}

// A number in the locale's form: an optional "-", the integer part (grouped by the thousands
// separator in threes, or not at all), an optional decimal part.
bool readNumber(std::string_view t, const LocaleFormats& locale, double& value, int& decimals) {
    bool negative = false;
    if (!t.empty() && t.front() == '-') {
        negative = true;
        t.remove_prefix(1);
    }
    // The first decimal separator ends the integer part. With "," for decimals, "12," fails
    // because its fraction is empty, and "1,234.5" fails because "." is no digit.
    std::string_view whole = t, fraction;
    if (const auto d = t.find(locale.DecimalSeparator); d != std::string_view::npos) {
        whole = t.substr(0, d);
        fraction = t.substr(d + 1);
        if (!allDigits(fraction)) return false;
    }
    std::string digits;
    const auto group = whole.find(locale.ThousandSeparator);
    if (group != std::string_view::npos && locale.ThousandSeparator != locale.DecimalSeparator) {
        // "1.234.567": a head of one to three digits, then groups of exactly three.
        std::size_t at = 0, next = group;
        // With "." as the separator, "1.234.567" collects "1", "234" and "567" into "1234567",
        // while "12.34" fails on its two-digit second group. An empty group, as in "1..234", fails
        // in allDigits.
        bool first = true;
        for (;;) {
            const std::string_view part = whole.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
            if (!allDigits(part) || (first ? part.size() > 3 : part.size() != 3)) return false;
            digits += part;
            if (next == std::string_view::npos) break;
            first = false;
            at = next + 1;
            next = whole.find(locale.ThousandSeparator, at);
        }
    } else {
        if (!allDigits(whole)) return false;
        digits = whole;
    }
    // A leading zero before more digits: an identifier such as a telephone number.
    if (digits.size() > 1 && digits.front() == '0') return false;
    if (digits.size() + fraction.size() > 12) return false;
    // Read without the process locale (which may take "," for the decimal point).
    const std::string plain = digits + (fraction.empty() ? "" : "." + std::string(fraction));
    // The text has been reduced to digits and at most one "." here. The result goes straight into
    // the caller's value, so the caller sets the cell's kind only after this function returns
    // true.
    if (std::from_chars(plain.data(), plain.data() + plain.size(), value).ec != std::errc()) return false;
    if (negative) value = -value;
    decimals = static_cast<int>(fraction.size());
    return true;
}

std::string_view trimBlanks(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

} // namespace

// The forms are tried from the most specific to the most general. A failed date or time falls
// through, because its separator may also occur in a number: with "." for both dates and
// thousands, "12.345.678" is no date but is read as 12345678. A "%" at the end or a currency sign
// settles the matter, and if the rest is no number the cell stays text.
SheetCell ReadSheetCell(const std::string& text, const LocaleFormats& locale) {
    SheetCell cell;
    const std::string_view t = text;
    // A default cell is Text. Turning away the empty text here also allows the calls to front()
    // and back() below.
    if (t.empty() || t.size() > 40) return cell;

    // Date: d.m.yyyy with the date separator, a real day.
    if (const auto a = t.find(locale.DateSeparator); a != std::string_view::npos && isDigit(t.front())) {
        const auto b = t.find(locale.DateSeparator, a + 1);
        if (b != std::string_view::npos) {
            const std::string_view d = t.substr(0, a), m = t.substr(a + 1, b - a - 1), y = t.substr(b + 1);
            if (allDigits(d) && allDigits(m) && allDigits(y) && d.size() <= 2 && m.size() <= 2 && y.size() == 4) {
                lxw_datetime dt{digitsValue(y), digitsValue(m), digitsValue(d), 0, 0, 0};
                // February has 29 here so that the table serves leap years too; the extra test
                // below lowers it to 28 in other years. The month is checked before it is used as
                // an index. For example, 29.02.2024 passes and 29.02.2023 does not.
                static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
                const bool leap = (dt.year % 4 == 0 && dt.year % 100 != 0) || dt.year % 400 == 0;
                if (dt.year >= 1900 && dt.month >= 1 && dt.month <= 12 && dt.day >= 1 &&
                    dt.day <= days[dt.month - 1] && (dt.month != 2 || dt.day <= (leap ? 29 : 28))) {
                    cell.kind = SheetCell::Date;
                    cell.value = lxw_datetime_to_excel_datetime(&dt);
                    return cell;
                }
            }
        }
    }
    // Time: h:mm:ss with the time separator (hours of a duration may pass 24).
    if (const auto a = t.find(locale.TimeSeparator); a != std::string_view::npos) {
        const auto b = t.find(locale.TimeSeparator, a + 1);
        if (b != std::string_view::npos) {
            const std::string_view h = t.substr(0, a), m = t.substr(a + 1, b - a - 1), s = t.substr(b + 1);
            if (allDigits(h) && h.size() <= 4 && allDigits(m) && m.size() == 2 && allDigits(s) && s.size() == 2 &&
                digitsValue(m) < 60 && digitsValue(s) < 60) {
                cell.kind = SheetCell::Time;
                // A day is 1.0, so "36:00:00" becomes 129600 / 86400 = 1.5.
                cell.value = (digitsValue(h) * 3600.0 + digitsValue(m) * 60.0 + digitsValue(s)) / 86400.0;
                return cell;
            }
        }
    }
    // Percentage: a number and "%".
    if (t.size() > 1 && t.back() == '%') {
        // A spreadsheet's percent format shows the value times 100, so the fraction is stored:
        // "12,5%" with a decimal comma becomes 0.125. The decimals still count those of the text,
        // here one, which gives the format "0.0%".
        if (readNumber(t.substr(0, t.size() - 1), locale, cell.value, cell.decimals)) {
            cell.kind = SheetCell::Percent;
            cell.value /= 100.0;
        }
        return cell;
    }
    // Amount: a number with the currency sign before or after it (the minus in front of all).
    const std::string& currency = locale.CurrencyString;
    // Searching for an empty string succeeds at position 0, so without this test plain numbers
    // would be classed as Money.
    if (!currency.empty()) {
        if (const auto c = t.find(currency); c != std::string_view::npos) {
            // The sign is cut out and the pieces before and after it are joined: "-12,50 €" leaves
            // "-12,50 ", trimmed and read as -12.5 with two decimals. The view in number points
            // into rest, which must therefore outlive it.
            std::string rest(t.substr(0, c));
            rest += t.substr(c + currency.size());
            std::string_view number = trimBlanks(rest);
            if (readNumber(number, locale, cell.value, cell.decimals)) cell.kind = SheetCell::Money;
            return cell;
        }
    }
    if (readNumber(t, locale, cell.value, cell.decimals)) cell.kind = SheetCell::Number;
    return cell;
}

// An empty result makes WriteXlsxFile write the number without a format of its own.
std::string SheetNumberFormat(const SheetCell& cell, const LocaleFormats& locale) {
    // Number formats are written in the spreadsheet's neutral form ("," groups, "." decimals);
    // the spreadsheet shows them in its own locale.
    const std::string decimals = cell.decimals > 0 ? "." + std::string(static_cast<std::size_t>(cell.decimals), '0') : "";
    switch (cell.kind) {
    case SheetCell::Text: return {};
    case SheetCell::Number: return cell.decimals > 0 ? "0" + decimals : std::string();
    case SheetCell::Percent: return "0" + decimals + "%";
    case SheetCell::Date: return "dd.mm.yyyy";
    case SheetCell::Time: return "[hh]:mm:ss";
    case SheetCell::Money: {
        // The quotes make the spreadsheet show the currency string literally instead of reading
        // its letters as format codes. With "€", two decimals and CurrencyFormat 3, the result is
        // #,##0.00 "€".
        const std::string sign = "\"" + locale.CurrencyString + "\"";
        const std::string number = "#,##0" + decimals;
        switch (locale.CurrencyFormat) {
        case 0: return sign + number;
        case 1: return number + sign;
        case 2: return sign + " " + number;
        default: return number + " " + sign;
        }
    }
    }
    return {};
}

bool WriteXlsxFile(const std::string& path, const std::vector<std::string>& lines, const LocaleFormats& locale) {
    lxw_workbook* book = workbook_new(path.c_str());
    if (!book) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    bool ok = sheet != nullptr;
    // One format object per distinct format string, shared by the cells that use it. The workbook
    // owns the objects, so the pointers must not be used after workbook_close.
    std::map<std::string, lxw_format*> formats;
    auto formatOf = [&](const std::string& numberFormat) -> lxw_format* {
        if (numberFormat.empty()) return nullptr;
        // A new entry starts as null. If the format cannot be created it stays null, the cell is
        // written unformatted, and the next cell of that kind tries again.
        auto& f = formats[numberFormat];
        if (!f) {
            f = workbook_add_format(book);
            if (f) format_set_num_format(f, numberFormat.c_str());
        }
        return f;
    };
    const auto maxRows = static_cast<std::size_t>(LXW_ROW_MAX);
    // The first failed write ends both loops. Lines past the sheet's row limit, and cells past its
    // column limit, are left out without changing the result.
    for (std::size_t r = 0; ok && r < lines.size() && r < maxRows; ++r) {
        const std::vector<std::string> cells = SplitCells(utf8Of(lines[r]));
        for (std::size_t c = 0; ok && c < cells.size() && c < LXW_COL_MAX; ++c) {
            // Skipping leaves the sheet's cell blank; later cells keep their columns because c
            // still counts it.
            if (cells[c].empty()) continue;
            const auto row = static_cast<lxw_row_t>(r);
            const auto col = static_cast<lxw_col_t>(c);
            const SheetCell cell = ReadSheetCell(cells[c], locale);
            if (cell.kind == SheetCell::Text) {
                // A string cell: a text starting with "=" stays text.
                ok = worksheet_write_string(sheet, row, col, cells[c].c_str(), nullptr) == LXW_NO_ERROR;
            } else {
                ok = worksheet_write_number(sheet, row, col, cell.value, formatOf(SheetNumberFormat(cell, locale))) ==
                     LXW_NO_ERROR;
            }
        }
    }
    // workbook_close writes the file and frees the workbook, so it must run even after an earlier
    // failure.
    const bool closed = workbook_close(book) == LXW_NO_ERROR;
    return ok && closed;
}

std::string RtfText(const std::string& text) {
    const std::string in = utf8Of(text);
    std::string out;
    out.reserve(in.size() + 8);
    for (std::size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        // The ASCII branch escapes RTF's own characters, turns a tab into a control word whose
        // trailing blank ends it, and drops other control characters, line breaks included.
        if (c < 0x80) {
            if (c == '\\' || c == '{' || c == '}') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == '\t') {
                out += "\\tab ";
            } else if (c >= 0x20) {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = utf8::decode(in, i, cp);
        // A length of 0 from the decoder still moves on by one byte, so the loop always ends.
        i += len ? len : 1;
        auto unit = [&out](std::uint32_t u) {
            // RTF takes the UTF-16 unit as a signed 16-bit number.
            out += "\\u" + std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(u))) + "?";
        };
        if (cp > 0xFFFF) {
            const std::uint32_t v = cp - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string RtfDocument(const std::vector<std::string>& lines, bool heading, bool table) {
    std::string doc = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Arial;}}\n";
    if (!table) {
        for (const auto& line : lines) doc += "\\pard\\plain\\f0\\fs20 " + RtfText(line) + "\\par\n";
    } else if (!lines.empty()) {
        const std::size_t columns = SplitCells(lines.front()).size();
        for (std::size_t r = 0; r < lines.size(); ++r) {
            std::vector<std::string> cells = SplitCells(lines[r]);
            // A short row is filled up with empty cells: its cells stay in their columns.
            if (cells.size() < columns) cells.resize(columns);
            // Widths are in twips. Four cells get 2250 each; from 23 cells on the minimum of 400
            // applies and the row grows past 9000.
            const int width = static_cast<int>(std::max<std::size_t>(9000 / cells.size(), 400));
            doc += "\\trowd\\trgaph70";
            // \cellx takes the right edge of a cell, not its width, so the count starts at 1: four
            // cells end at 2250, 4500, 6750 and 9000.
            for (std::size_t c = 1; c <= cells.size(); ++c) doc += "\\cellx" + std::to_string(width * static_cast<int>(c));
            doc += "\n\\pard\\intbl\\plain\\f0\\fs20";
            doc += heading && r == 0 ? "\\b " : " ";
            for (const auto& cell : cells) doc += RtfText(cell) + "\\cell ";
            if (heading && r == 0) doc += "\\b0";
            doc += "\\row\n";
        }
        doc += "\\pard\\par\n";
    }
    doc += "}\n";
    return doc;
}

} // namespace kalmora::reports
