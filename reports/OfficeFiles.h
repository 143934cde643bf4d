#pragma once
// The files of the office export: a spreadsheet (.xlsx) with a row per line and a cell per
// tab-separated field, and a Word document (.rtf) as a table or as tab-separated paragraphs.
// Lines are UTF-8; every cell is written as text, never as a formula.

#include <string>
#include <vector>

namespace kalmora::reports {

// The fields of a line, split at each tab.
std::vector<std::string> SplitCells(const std::string& line);

// Writes the workbook; false when it could not be written.
bool WriteXlsxFile(const std::string& path, const std::vector<std::string>& lines);

// The text in RTF: "\", "{" and "}" escaped, every character beyond ASCII as "\uN?".
std::string RtfText(const std::string& utf8);
// The document in Arial. As a table: the column count from the first line (one more than its
// tabs), every row padded to it so that no cell shifts, the first row bold with `heading`.
// Otherwise one paragraph per line with the fields separated by tabs.
std::string RtfDocument(const std::vector<std::string>& lines, bool heading, bool table);

} // namespace kalmora::reports
