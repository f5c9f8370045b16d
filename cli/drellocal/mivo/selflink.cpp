#include "cli/drellocal/mivo/selflink.h"

namespace cli::drellocal::mivo {

std::vector<std::string> SelfLinkParts(std::string_view link) {
  if (link.starts_with("https://")) link.remove_prefix(8);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = link.find('/', start);
    out.emplace_back(link.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::string JoinParts(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += (i == from ? "" : "/") + parts[i];
  return out;
}

}  // namespace cli::drellocal::mivo
