// A small type registry of API kinds: which group/version/kind names a typed
// record, and how to make an empty one. Packages that define API types offer
// a SchemeBuilder; AddToScheme records their kinds in a Scheme.
//
//   platform::kube::Scheme scheme;
//   TV_TRY_STATUS(v1alpha1::AddToScheme(scheme));
//   if (scheme.Recognizes({"core.x", "v1alpha1", "ServiceMapping"})) ...
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/error.h"

namespace platform::kube {

struct GroupVersion {
  std::string Group = {};
  std::string Version = {};
  // "group/version", or the version alone for the core group.
  std::string String() const;
};

struct GroupVersionKind {
  std::string Group = {};
  std::string Version = {};
  std::string Kind = {};
  GroupVersion GroupVersionOf() const { return {Group, Version}; }
  bool operator<(const GroupVersionKind& o) const {
    return std::tie(Group, Version, Kind) < std::tie(o.Group, o.Version, o.Kind);
  }
  bool operator==(const GroupVersionKind&) const = default;
  // "group/version, Kind=kind".
  std::string String() const;
};

// A typed API object that can copy itself without knowing its type.
class Object {
 public:
  virtual ~Object() = default;
  virtual std::unique_ptr<Object> DeepCopyObject() const = 0;
};

class Scheme {
 public:
  using Factory = std::function<std::unique_ptr<Object>()>;

  // Records a kind; registering the same kind again replaces its factory.
  void AddKnownType(const GroupVersionKind& gvk, Factory factory);
  bool Recognizes(const GroupVersionKind& gvk) const;
  // An empty object of the kind; an error when the kind is not registered.
  Result<std::unique_ptr<Object>> New(const GroupVersionKind& gvk) const;
  // The registered kinds of a group and version, sorted by kind.
  std::vector<std::string> KnownKinds(const GroupVersion& gv) const;

 private:
  std::map<GroupVersionKind, Factory> types_;
};

// Collects registration functions and runs them against a scheme.
class SchemeBuilder {
 public:
  using Func = std::function<Status(Scheme&)>;
  SchemeBuilder() = default;
  explicit SchemeBuilder(std::vector<Func> funcs) : funcs_(std::move(funcs)) {}
  void Register(Func f) { funcs_.push_back(std::move(f)); }
  // Runs every function in order; the first failure stops.
  Status AddToScheme(Scheme& scheme) const;

 private:
  std::vector<Func> funcs_;
};

}  // namespace platform::kube
