#include "cli/drellocal/peering/peering.h"
#include "platform/constants.h"

namespace cli::drellocal::peering {

using platform::Errorf;
using platform::Fail;

platform::Result<ZentaraCloudURL> ParseZentaraCloudURL(std::string_view url) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    std::size_t slash = url.find('/', start);
    pieces.push_back(url.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  auto invalid = [&](const char* why) {
    return Fail(Errorf("invalid zentara cloud URL (%s): %q", why, std::string(url)));
  };
  if (pieces.size() < 3) return invalid("token count");
  if (pieces[0] != "https:" || !pieces[1].empty() || pieces[2] != platform::constants::ComputeSelfLinkHost)
    return invalid("schema / host");
  if (pieces.size() < 5 || pieces[3] != "compute") return invalid("not compute");
  if (pieces[4] != "v1" && pieces[4] != "beta") return invalid("not compute/v1 or compute/beta");
  ZentaraCloudURL out;
  out.Version = pieces[4];
  std::size_t i = 5;
  while (i < pieces.size()) {
    std::string_view piece = pieces[i];
    std::size_t rest = pieces.size() - i - 1;
    if (piece == "projects") {
      if (rest < 1) return invalid("unexpected projects");
      out.Project = pieces[i + 1];
      i += 2;
    } else if (piece == "zones") {
      if (rest < 1) return invalid("unexpected zones");
      out.Zone = pieces[i + 1];
      i += 2;
    } else if (piece == "regions" && rest >= 2) {
      out.Region = pieces[i + 1];
      i += 2;
    } else if (piece == "global") {
      out.Global = true;
      i += 1;
    } else {
      out.Type = piece;
      if (rest < 1) return invalid("no name");
      if (rest > 1) return invalid("content after name");
      out.Name = pieces[i + 1];
      return out;
    }
  }
  return invalid("unexpected end");
}

}  // namespace cli::drellocal::peering
