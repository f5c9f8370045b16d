// Tests and the driver's sweep only: every id form an importer accepts, made
// from the patterns it tries (ObserveImportForms in import.h), so that a
// check can import an object by each of them.
//
//   importforms::Recorder seen;
//   provider->ImportState({id, type}, id);
//   importforms::Forms f = importforms::FormsOf(seen.seen().front().patterns, text, defaults);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/core/import.h"

namespace provider::core::importforms {

using Values = std::map<std::string, std::string>;

// The pattern lists and texts tried on the calling thread while it lives,
// in the order they were tried.
class Recorder {
 public:
  struct Seen {
    std::vector<std::string> patterns;
    std::string text;
  };
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  const std::vector<Seen>& seen() const { return seen_; }
  // The first list tried on a text that `id` holds (the part of an import id
  // that names the object: "p/t" of "p/t roles/viewer user:a"); null when
  // none was.
  const Seen* TriedWithin(const std::string& id) const;

 private:
  std::vector<Seen> seen_;
  ImportFormsObserver previous_;
};

// The text of a pattern with each named group replaced by its value: none
// when the pattern is more than literal text around named groups (a class,
// an alternative or a repeat outside a group) or a group has no value.
// Anchors are dropped; an escaped punctuation character is itself.
std::optional<std::string> Render(std::string_view pattern, const Values& values);

struct Forms {
  // In pattern order, without repeats: the forms that name the object by
  // themselves (the provider's defaults completing what they leave out)...
  std::vector<std::string> forms;
  // ...and those that leave out a value nothing completes (an instance, an
  // application): they name the object only beside a field that holds it,
  // never in an import of their own.
  std::vector<std::string> partial;
  // The patterns that gave no form, and why.
  std::vector<std::string> notes;
};
// Every form of the object that text names which the patterns accept: one
// per pattern that renders, from the values of the first pattern found in
// text, completed with `defaults` for the groups that pattern leaves out
// (the provider's project, region or zone). A form is kept only
// when the patterns read it back as the same object (every group it gives
// as it was put in) and a default it leaves a value to is that value (else
// it names another object on this provider).
Forms FormsOf(const std::vector<std::string>& patterns, const std::string& text, const Values& defaults);

}  // namespace provider::core::importforms
