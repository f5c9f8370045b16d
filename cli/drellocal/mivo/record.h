// Descriptors of the managed-Kubernetes API's records: each record lists its
// fields once, with the field name used in change paths and messages (upper
// camel case) and the API's wire name (lower camel case), and gets from that
// list its Go-style printing and comparison (GoFields), its wire JSON form and
// its decoding. The descriptor layer is the platform's (platform/rest/record.h);
// the records themselves are the controllers' own.
//
//   struct Autoscaling {
//     bool Enabled = false;
//     static constexpr auto Fields() {
//       return std::make_tuple(Fld("Enabled", "enabled", &Autoscaling::Enabled));
//     }
//     auto GoFields() const { return GoFieldsOf(*this); }
//   };
//
// Encoding leaves out empty values (empty text, false, zero, empty lists and
// maps, absent sub-records), as the API's clients do; a present sub-record is
// written even when all its fields are empty. Decoding ignores unknown keys,
// reads null as absent and accepts integers written as numbers or as decimal
// text (the API writes 64-bit integers as text).
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/rest/record.h"

namespace cli::drellocal::mivo {

using platform::rest::FieldDesc;
using platform::rest::Fld;
using platform::rest::FromWire;
using platform::rest::GoFieldsOf;
using platform::rest::ToWire;
using platform::rest::WireRecord;

// The nlohmann conversions, so that generic::JSONClone copies records.
template <WireRecord R>
void to_json(nlohmann::json& j, const R& r) {
  j = ToWire(r);
}
template <WireRecord R>
void from_json(const nlohmann::json& j, R& r) {
  platform::Status s = platform::rest::recorddetail::DecodeRecord(j, "", r);
  if (!s) throw std::invalid_argument(s.error().Message());
}

}  // namespace cli::drellocal::mivo
