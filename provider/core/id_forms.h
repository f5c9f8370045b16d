// The shared parsing scheme of ids written in three forms: with the project
// ("{project}/{location}/{names...}"), without it (the provider's project is
// used) or as the API's relative link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace provider::core {

struct Config;

struct IdForms {
  std::vector<std::string> collections;  // link-form collection of each name, e.g. {"keyRings"}
  std::string namePattern;               // the pattern of every name
  std::string formatMessage;             // message when no form matches (may hold one %s for the id)
  std::string noProjectMessage;          // message for the short form without a provider project
  bool formatMessageHasId = false;
};

// The parts of id in order: project, location, then the names.
platform::Result<std::vector<std::string>> parseIdForms(const IdForms& forms, const std::string& id,
                                                        const Config& config);

// The parts when id is written in the full form (with the project).
bool matchFullForm(const IdForms& forms, const std::string& id, std::vector<std::string>* parts);
// The parts when id is written in the link form.
bool matchLinkForm(const IdForms& forms, const std::string& id, std::vector<std::string>* parts);

}  // namespace provider::core
