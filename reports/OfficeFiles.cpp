#include "reports/OfficeFiles.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdint>

#include "platform/Cp1252.h"
#include "platform/Utf8Decode.h"

namespace kalmora::reports {

namespace {

// Well-formed UTF-8 for the workbook's XML: text that is not is read as Windows-1252.
std::string utf8Of(const std::string& text) { return cp1252::isValidUtf8(text) ? text : cp1252::toUtf8(text); }

} // namespace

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

bool WriteXlsxFile(const std::string& path, const std::vector<std::string>& lines) {
    lxw_workbook* book = workbook_new(path.c_str());
    if (!book) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    bool ok = sheet != nullptr;
    const auto maxRows = static_cast<std::size_t>(LXW_ROW_MAX);
    for (std::size_t r = 0; ok && r < lines.size() && r < maxRows; ++r) {
        const std::vector<std::string> cells = SplitCells(utf8Of(lines[r]));
        for (std::size_t c = 0; ok && c < cells.size() && c < LXW_COL_MAX; ++c) {
            if (cells[c].empty()) continue;
            // Always a string cell: a text starting with "=" stays text.
            ok = worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                        cells[c].c_str(), nullptr) == LXW_NO_ERROR;
        }
    }
    const bool closed = workbook_close(book) == LXW_NO_ERROR;
    return ok && closed;
}

std::string RtfText(const std::string& text) {
    const std::string in = utf8Of(text);
    std::string out;
    out.reserve(in.size() + 8);
    for (std::size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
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
            const int width = static_cast<int>(std::max<std::size_t>(9000 / cells.size(), 400));
            doc += "\\trowd\\trgaph70";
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
