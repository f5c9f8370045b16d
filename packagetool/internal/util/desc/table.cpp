/*
 * Lays out a table in two passes. The first wraps each cell into lines and stores them by row and
 * column; the second pads those lines to the column widths and joins them. Widths can be known
 * only once the last row is wrapped, so no text is produced before that.
 */
#include "packagetool/internal/util/desc/table.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace packagetool::desc {

namespace {

constexpr size_t kWrapWidth = 30;

// Splits text into lines of at most kWrapWidth characters at blanks; a word
// longer than that stands on a line of its own.
std::vector<std::string> wrap(const std::string& text) {
  // Short text is returned untouched, inner runs of blanks included; longer text is rebuilt from
  // its words with single blanks.
  if (text.size() <= kWrapWidth) return {text};
  std::vector<std::string> words, lines;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  // Text of blanks alone has no words but still yields one empty line.
  if (words.empty()) return {""};
  std::string line;
  for (const auto& w : words) {
    // The 1 is the joining blank: 27 characters plus 1 plus a word of 5 makes 33, so the word
    // starts a new line. An empty line is not pushed ahead of an overlong first word.
    if (!line.empty() && line.size() + 1 + w.size() > kWrapWidth) {
      lines.push_back(line);
      line.clear();
    }
    line += line.empty() ? w : " " + w;
  }
  lines.push_back(line);
  return lines;
}

std::string upper(std::string s) {
  // toupper is undefined for negative char values, hence the cast.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string RenderTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  const size_t ncols = header.size();
  std::vector<std::vector<std::vector<std::string>>> cells;  // row, column, lines
  auto addRow = [&](const std::vector<std::string>& row, bool isHeader) {
    std::vector<std::vector<std::string>> r(ncols);
    for (size_t c = 0; c < ncols; ++c) {
      // The header fixes the column count: a shorter row is filled up with empty cells, and cells
      // beyond the header are dropped.
      std::string text = c < row.size() ? row[c] : "";
      r[c] = wrap(isHeader ? upper(text) : text);
    }
    cells.push_back(std::move(r));
  };
  addRow(header, true);
  for (const auto& row : rows) addRow(row, false);

  std::vector<size_t> width(ncols, 0);
  for (const auto& r : cells)
    for (size_t c = 0; c < ncols; ++c)
      for (const auto& l : r[c]) width[c] = std::max(width[c], l.size());

  std::string out;
  for (size_t ri = 0; ri < cells.size(); ++ri) {
    size_t height = 1;
    for (const auto& col : cells[ri]) height = std::max(height, col.size());
    for (size_t li = 0; li < height; ++li) {
      out += "  ";
      for (size_t c = 0; c < ncols; ++c) {
        const auto& col = cells[ri][c];
        std::string text = li < col.size() ? col[li] : "";
        size_t gap = width[c] - text.size();
        // Row 0 is the header. With an odd gap the extra blank goes to the right: "DIR" in a
        // column of 8 gets 2 blanks before and 3 after.
        size_t left = ri == 0 ? gap / 2 : 0;
        if (c) out += "   ";
        out += std::string(left, ' ') + text + std::string(gap - left, ' ');
      }
      out += "  \n";
    }
  }
  return out;
}

}  // namespace packagetool::desc
