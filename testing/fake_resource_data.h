// A map-backed resource data for tests of the helpers that take a
// platform::vz::ResourceDataAccess.
//
//   FakeResourceData d({{"project", "p1"}, {"zone", ""}});
//   d.Declare("size", 0);        // an integer field, unset
//   d.SetId("p1/z1/disk");
//
// A field is "declared" with its zero value (which gives its type); fields
// given in the constructor are declared with the zero value of their value's
// type. Get of an unset declared field returns its zero value. Set of a key
// that is not declared, or of a value of another type, fails as it would on
// real resource data.
#pragma once

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/vz/types.h"

namespace torvane_testing {

class FakeResourceData final : public platform::vz::ResourceDataAccess {
 public:
  using Value = platform::vz::Value;

  FakeResourceData() = default;
  explicit FakeResourceData(const std::map<std::string, Value>& values, std::string id = "") : id_(std::move(id)) {
    for (const auto& [k, v] : values) {
      zero_[k] = ZeroOf(v);
      values_[k] = v;
    }
  }
  FakeResourceData(std::initializer_list<std::pair<const std::string, Value>> values, std::string id = "")
      : FakeResourceData(std::map<std::string, Value>(values), std::move(id)) {}

  // Declares a field with the zero value of its type (no value set).
  FakeResourceData& Declare(const std::string& key, Value zero) {
    zero_[key] = std::move(zero);
    return *this;
  }
  // Marks a field as changed for HasChange.
  FakeResourceData& MarkChanged(const std::string& key) {
    changed_.insert(key);
    return *this;
  }
  bool IsSet(std::string_view key) const { return values_.count(std::string(key)) != 0; }

  Value Get(std::string_view key) const override {
    auto it = values_.find(std::string(key));
    if (it != values_.end()) return it->second;
    auto z = zero_.find(std::string(key));
    return z != zero_.end() ? z->second : Value();
  }
  std::pair<Value, bool> GetOk(std::string_view key) const override {
    Value v = Get(key);
    return {v, IsSet(key) && !IsZero(v)};
  }
  std::pair<Value, bool> GetOkExists(std::string_view key) const override { return {Get(key), IsSet(key)}; }
  bool HasChange(std::string_view key) const override { return changed_.count(std::string(key)) != 0; }
  std::string Id() const override { return id_; }
  platform::Status Set(std::string_view key, const Value& value) override {
    auto z = zero_.find(std::string(key));
    if (z == zero_.end())
      return platform::Fail(platform::Errorf("Invalid address to set: []string{%q}", std::string(key)));
    if (!value.is_null() && !SameKind(z->second, value))
      return platform::Fail(platform::Errorf("%s: '' expected type '%s', got unconvertible type '%s'",
                                             std::string(key), std::string(z->second.type_name()),
                                             std::string(value.type_name())));
    values_[std::string(key)] = value;
    changed_.insert(std::string(key));
    return platform::Ok();
  }
  void SetId(std::string id) override { id_ = std::move(id); }

 private:
  static Value ZeroOf(const Value& v) {
    switch (v.type()) {
      case Value::value_t::string: return "";
      case Value::value_t::boolean: return false;
      case Value::value_t::number_integer:
      case Value::value_t::number_unsigned: return 0;
      case Value::value_t::number_float: return 0.0;
      case Value::value_t::array: return Value::array();
      case Value::value_t::object: return Value::object();
      default: return Value();
    }
  }
  static bool IsZero(const Value& v) { return v.is_null() || v == ZeroOf(v); }
  static bool SameKind(const Value& a, const Value& b) {
    if (a.is_number_integer() || a.is_number_unsigned()) return b.is_number_integer() || b.is_number_unsigned();
    return a.type() == b.type();
  }

  std::string id_;
  std::map<std::string, Value> values_;
  std::map<std::string, Value> zero_;
  std::set<std::string> changed_;
};

}  // namespace torvane_testing
