#pragma once
// The files of the office export: a spreadsheet (.xlsx) with a row per line and a cell per
// tab-separated field, and a Word document (.rtf) as a table or as tab-separated paragraphs.
// Lines are UTF-8. In the workbook, what the program writes as a number, an amount, a percentage,
// a date or a time of day is a spreadsheet number with a matching format, so that it can be
// summed and sorted; anything else is text, never a formula.

#include <string>
#include <vector>

#include "settings/THelpToolsClass.h"

namespace kalmora::reports {

// The fields of a line, split at each tab.
std::vector<std::string> SplitCells(const std::string& line);

// A cell as the workbook takes it.
struct SheetCell {
    enum Kind { Text, Number, Money, Percent, Date, Time };
    Kind kind = Text;
    double value = 0;   // the number; a date as the spreadsheet's day count, a time as a day's fraction
    int decimals = 0;   // Number and Money: the decimals the text showed
};
// Reads a cell text in the program's formats (`locale`): integers and decimals (thousands
// grouped or not, the sign in front), amounts with the currency sign, "87%", dates
// ("dd.mm.yyyy" with the date separator) and times ("hh:mm:ss", hours beyond 24 too). Anything
// else is text, and so is a number that only looks like one: a leading zero ("0301234", a
// telephone number), a "+" in front, or more than 12 digits.
SheetCell ReadSheetCell(const std::string& text, const LocaleFormats& locale);
// The spreadsheet's number format of a cell kind ("" for text and plain integers).
std::string SheetNumberFormat(const SheetCell& cell, const LocaleFormats& locale);

// Writes the workbook; false when it could not be written.
bool WriteXlsxFile(const std::string& path, const std::vector<std::string>& lines,
                   const LocaleFormats& locale = LocaleFormats{});

// The text in RTF: "\", "{" and "}" escaped, every character beyond ASCII as "\uN?".
std::string RtfText(const std::string& utf8);
// The document in Arial. As a table: the column count from the first line (one more than its
// tabs), every row padded to it so that no cell shifts, the first row bold with `heading`.
// Otherwise one paragraph per line with the fields separated by tabs.
std::string RtfDocument(const std::vector<std::string>& lines, bool heading, bool table);

} // namespace kalmora::reports
