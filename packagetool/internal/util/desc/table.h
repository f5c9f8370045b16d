// A plain-text table without borders or separator lines: header labels in
// capitals and centred, body cells left-aligned, every column as wide as its
// widest cell, two blanks before the first cell, three between cells and two
// after the last. Cell text longer than 30 characters is wrapped at blanks.
#pragma once

#include <string>
#include <vector>

namespace packagetool::desc {

std::string RenderTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

}  // namespace packagetool::desc
