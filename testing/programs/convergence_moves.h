// The convergence pass's moves of an access-policy type's target
// (provider_driver moves): the object the case's configuration makes,
// written in each form the target's parser accepts, moved to another object
// (another project, and another region, zone or location where the forms
// hold one) in every pair of those forms: from a form of one object to a
// form of the other, either way round. Each move is applied to the grant
// made by the first form, and must replace it: afterwards one policy of the
// service holds the grant, not the one that held it before, and a plan of
// the second form finds nothing to do; the destroy that follows leaves no
// policy holding it.
//
// The forms are those the import forms step makes (the patterns the
// parser tries on the case's id, the provider's project, region and zone
// completing a form that leaves them out), or, for a parser that tries no
// patterns, the case's text and the name the id gives; a moved value is the value with
// "2" after it ("proj2", "us-central1-a2"). A configuration of a form that
// holds the moved value leaves out a field of the same name (the form says
// it); one of a form without it keeps the case's field, or leaves it to the
// provider.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vz/provider.h"
#include "provider/core/import_forms_test_support.h"

namespace torvane_testing::convergence {

struct MoveInput {
  const platform::vz::Provider* provider = nullptr;
  std::string type;
  // The field that names the target ("topic", "crypto_key_id").
  std::string name_field;
  nlohmann::json config = nlohmann::json::object();
  // The import id of the object it makes (the sweep's: the case's, else the
  // state's), whose target part the parser's patterns are tried on.
  std::string import_id = "";
  // The target uses its name as it is written: a short form is a name of
  // its own, not a form of the object, and only the id's own form moves.
  bool verbatim = false;
  // The provider's project, region and zone.
  provider::core::importforms::Values defaults = {};
  // The policies the service holds, by the path it keeps each under.
  std::function<std::map<std::string, nlohmann::json>()> policies = nullptr;
  // The objects the service was seeded with, by path, and how to seed one
  // more: the other object of a move is seeded as a copy of each that names
  // the moved value, named with the other value.
  nlohmann::json seed = nlohmann::json::object();
  std::function<void(const std::string& path, const nlohmann::json& object)> put = nullptr;
};

struct Move {
  std::string moved;  // "project", "zone", ...
  std::string from, to;
  std::string why;  // "" when the grant moved and settled; else what went wrong
};

struct Moves {
  std::vector<Move> moves;
  std::vector<std::string> notes;
};

Moves RunMoves(const MoveInput& in);

// The text with every "/"-separated segment equal to `from` made `to`.
std::string WithSegment(const std::string& text, const std::string& from, const std::string& to);

}  // namespace torvane_testing::convergence
