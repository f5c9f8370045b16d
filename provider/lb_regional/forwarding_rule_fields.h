// The rows the regional and the global forwarding rule share: constant
// fields that each rule's table takes by value.
#pragma once

#include <string_view>

#include "provider/core/resource_descriptor.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"

namespace provider::lb_regional::rulefields {

inline constexpr std::uint32_t kOptionalNew = core::F::Optional | core::F::ForceNew;
inline constexpr std::string_view kIpProtocols[] = {"TCP", "UDP", "ESP", "AH", "SCTP", "ICMP", ""};

inline constexpr core::Field kName{.key = "name", .flags = core::F::Required | core::F::ForceNew};
inline constexpr core::Field kDescription{.key = "description", .flags = kOptionalNew};
// The service assigns an address when none is given.
inline constexpr core::Field kIpAddress{.key = "ip_address",
                                        .flags = kOptionalNew | core::F::Computed,
                                        .api = "IPAddress",
                                        .validate = core::Validator(core::validateIpAddress)};
// Upper case only; an answer in another case is the same protocol.
inline constexpr core::Field kIpProtocol{.key = "ip_protocol",
                                         .flags = kOptionalNew | core::F::Computed,
                                         .api = "IPProtocol",
                                         .validate = core::OneOf(kIpProtocols),
                                         .suppress = core::caseDiffSuppress};
inline constexpr core::Field kNetwork{.key = "network",
                                      .flags = kOptionalNew | core::F::Computed,
                                      .suppress = core::compareSelfLinkOrResourceName,
                                      .expand = core::GlobalRef("networks"),
                                      .flatten = {core::Flatten::Tag::kSelfLink}};
// "80" and a stored "80-80" are the same range.
inline constexpr core::Field kPortRange{
    .key = "port_range", .flags = kOptionalNew, .suppress = core::portRangeDiffSuppress};
inline constexpr core::Field kLabels{.key = "labels", .kind = core::Kind::kMap, .flags = core::F::Optional};
inline constexpr core::Field kLabelFingerprint{.key = "label_fingerprint", .flags = core::F::OutputOnly};
inline constexpr core::Field kSelfLink{
    .key = "self_link", .flags = core::F::OutputOnly, .flatten = {core::Flatten::Tag::kSelfLink}};

inline constexpr std::string_view kLabelsGroup[] = {"labels", "label_fingerprint"};
inline constexpr std::string_view kTargetGroup[] = {"target"};

}  // namespace provider::lb_regional::rulefields
