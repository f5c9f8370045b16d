#include "bridge/pkg/util/util.h"

namespace bridge::util::detail {

void NumbersToDoubles(nlohmann::json& v) {
  if (v.is_number_integer()) {
    v = v.get<double>();
  } else if (v.is_structured()) {
    for (auto& e : v) NumbersToDoubles(e);
  }
}

}  // namespace bridge::util::detail
