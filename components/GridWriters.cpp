/*
 * Reads cells, alignments and colours from a grid model and builds strings from them, leaving the
 * grid unchanged. A caller's range passes through clampRange before its cells are read. The HTML
 * form and the office form with all rows take their bounds from the grid itself.
 */
#include "components/GridWriters.h"

#include <algorithm>

#include "settings/TMyTools.h"

namespace kalmora {

namespace {

// Anything neither right-aligned nor centred, including no horizontal flag at all, counts as left.
std::string alignName(Qt::Alignment a) {
    if (a & Qt::AlignRight) return "right";
    if (a & Qt::AlignHCenter) return "center";
    return "left";
}

std::string colourText(const QColor& c) { return c.name(QColor::HexRgb).toStdString(); }

// A range wholly outside the grid comes back reversed, and the callers' loops then run zero times:
// columns 7 to 9 of a grid with 5 columns become 7 to 4.
TGridRect clampRange(const TCheckBoxGridModel& grid, TGridRect r) {
    r.Left = std::max(r.Left, 0);
    r.Top = std::max(r.Top, 0);
    r.Right = std::min(r.Right, grid.ColCount() - 1);
    r.Bottom = std::min(r.Bottom, grid.RowCount() - 1);
    return r;
}

} // namespace

std::string GridText(const TCheckBoxGridModel& grid, const TGridRect& range) {
    const TGridRect r = clampRange(grid, range);
    std::string out;
    for (int row = r.Top; row <= r.Bottom; ++row) {
        for (int col = r.Left; col <= r.Right; ++col) {
            out += grid.Cell(col, row);
            out += '\t';
        }
        out += "\r\n";
    }
    return out;
}

std::string GridTextAll(const TCheckBoxGridModel& grid) {
    return GridText(grid, {0, 0, grid.ColCount() - 1, grid.RowCount() - 1});
}

std::string GridHtml(const TCheckBoxGridModel& grid) {
    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n"
                      "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" bgcolor=\"#ffffff\">\n";
    for (int row = 0; row < grid.RowCount(); ++row) {
        out += "<tr>";
        for (int col = 0; col < grid.ColCount(); ++col) {
            // Column 0 is written as header cells in every row, but only row 0 takes the header's
            // colours and centring; further down, column 0 keeps its own.
            const bool header = row == 0 || col == 0;
            const char* tag = header ? "th" : "td";
            out += '<';
            out += tag;
            out += " align=\"" + alignName(row == 0 ? Qt::AlignHCenter : grid.ColumnAlignment(col)) + "\"";
            const QColor bg = row == 0 ? grid.HeaderBackground(col) : grid.ColumnBackground(col);
            const QColor fg = row == 0 ? grid.HeaderText(col) : grid.ColumnText(col);
            // An invalid colour stands for none set, so the attribute is left out.
            if (bg.isValid()) out += " bgcolor=\"" + colourText(bg) + "\"";
            out += '>';
            const std::string text = text::htmlEscape(grid.Cell(col, row));
            if (fg.isValid())
                out += "<font color=\"" + colourText(fg) + "\">" + text + "</font>";
            else
                out += text;
            out += "</";
            out += tag;
            out += '>';
        }
        out += "</tr>\n";
    }
    out += "</table>\n</body>\n</html>\n";
    return out;
}

std::vector<std::string> GridOfficeLines(const TCheckBoxGridModel& grid, bool all, const TGridRect& range,
                                         const std::string& emptyAppended) {
    std::vector<std::string> lines;
    auto line = [&](int row, int left, int right) {
        std::string l;
        for (int col = left; col <= right; ++col) {
            const std::string& cell = grid.Cell(col, row);
            // The test is on the line so far, not on the column: empty cells at the start add
            // nothing, so an empty cell, "a" and "b" give "a", TAB, "b". With the default filler,
            // "a", an empty cell and "b" give "a", two TABs, "b".
            if (l.empty())
                l = cell;
            else if (cell.empty())
                l += emptyAppended;
            else
                l += '\t' + cell;
        }
        lines.push_back(std::move(l));
    };
    if (all) {
        for (int row = 0; row < grid.RowCount(); ++row) line(row, 0, grid.ColCount() - 1);
        return lines;
    }
    const TGridRect r = clampRange(grid, range);
    line(0, r.Left, r.Right);
    // Starts at row 1 at the earliest, as the header is already written; a range that includes row
    // 0 would otherwise repeat it.
    for (int row = std::max(r.Top, 1); row <= r.Bottom; ++row) line(row, r.Left, r.Right);
    return lines;
}

} // namespace kalmora
