/*
 * Three typed values carry an operation: prior_ is the old state, merged_ the plan with everything
 * set, and prior_set_ the old state with only the set values. Make or FromValue fills them, and
 * Set writes to the last two. State flattens merged_ after a success, while StateAfterFailure
 * flattens prior_set_ or, in partial mode, prior_ with the marked keys taken from merged_. The
 * schema and the record are kept by pointer and must outlive the data.
 */
#include "platform/vz/resource_data.h"

#include "platform/vz/value.h"

namespace platform::vz {

Duration Resource::Timeout(std::string_view op) const {
  const std::optional<Duration>* t = nullptr;
  if (op == "create") t = &timeouts.create;
  if (op == "read") t = &timeouts.read;
  if (op == "update") t = &timeouts.update;
  if (op == "delete") t = &timeouts.delete_;
  // An unknown name leaves t null and falls through to the default, as does an operation without a
  // time-out of its own.
  if (t && *t) return **t;
  if (timeouts.default_) return *timeouts.default_;
  return kDefaultTimeout;
}

Status ImportStatePassthrough(ResourceData&, const Meta&) { return Ok(); }

namespace {

// The state keeps configured time-outs as "timeouts.<op>" = nanoseconds.
constexpr std::string_view kTimeoutMeta = "timeouts.";

void DropTimeoutMeta(std::map<std::string, std::string>& meta) {
  for (auto it = meta.begin(); it != meta.end();)
    it = it->first.starts_with(kTimeoutMeta) ? meta.erase(it) : std::next(it);
}

}  // namespace

Result<ResourceData> ResourceData::Make(const Resource& r, const InstanceState* state, const InstanceDiff* diff) {
  ResourceData d(&r.schema);
  d.resource_ = &r;
  if (state) {
    d.id_ = state->id;
    d.meta_ = state->meta;
    if (diff && (!diff->absent_zeros.empty() || !diff->taken.empty())) {
      // The zero values the state lacks, and the values taken as
      // configured after an import, read as the plan compared them.
      FlatMap attrs = state->attributes;
      for (const auto& [k, text] : diff->absent_zeros) attrs[k] = text;
      // Written second, so a taken value wins over a zero for the same key.
      for (const auto& [k, text] : diff->taken) attrs[k] = text;
      TV_TRY(d.prior_, Unflatten(r.schema, attrs));
    } else {
      TV_TRY(d.prior_, Unflatten(r.schema, state->attributes));
    }
  }
  if (diff) {
    FlatMap planned = ApplyDiff(Flatten(r.schema, d.prior_), *diff, &d.computed_);
    TV_TRY(d.merged_, Unflatten(r.schema, planned));
    // The plan's time-outs replace the stored ones as a whole, so one dropped from the
    // configuration does not linger. Four minutes for create becomes "timeouts.create" =
    // "240000000000". A destroy keeps the stored ones, which the delete can then still read.
    if (!diff->destroy) {
      DropTimeoutMeta(d.meta_);
      for (const auto& [op, t] : diff->timeouts)
        d.meta_[std::string(kTimeoutMeta) + op] =
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count());
    }
  } else {
    d.merged_ = d.prior_;
  }
  d.prior_set_ = d.prior_;
  return d;
}

ResourceData ResourceData::FromValue(const SchemaMap* schema, Value value, const Resource* r) {
  ResourceData d(schema);
  d.resource_ = r;
  // Anything but an object, null included, becomes an empty object, so that later writes have
  // fields to go into.
  d.merged_ = value.is_object() ? std::move(value) : Value::object();
  return d;
}

namespace {
// Writes `v` at `key` of `obj`; when the path does not exist there, the
// whole top-level field is taken from `from`.
void WriteOrCopy(const SchemaMap& schema, Value& obj, std::string_view key, const Value& v, const Value& from) {
  // Take a prior state without "boot_disk" and a write to "boot_disk.0.auto_delete": there is no
  // item 0 to write into, so the whole "boot_disk" is copied, planned sibling fields included.
  if (WriteField(schema, obj, key, v)) return;
  std::string top(key.substr(0, key.find('.')));
  if (auto it = from.find(top); it != from.end()) {
    obj[top] = *it;
  } else {
    obj.erase(top);
  }
}
}  // namespace

Status ResourceData::Set(std::string_view key, const Value& value) {
  KeyTarget t = ResolveKey(*schema_, key);
  // Counts and whole items of block collections ("disk.0") are not addressable.
  if (!t.schema || t.count || t.item) return Fail(Errorf("Invalid address to set: %q", key));
  TV_TRY(Value typed, CoerceField(*t.schema, value, key));
  // merged_ comes first: a failure here returns before anything has changed, and the fallback in
  // the next step copies from merged_, which must already hold the new value.
  TV_TRY_STATUS(WriteField(*schema_, merged_, key, typed));
  WriteOrCopy(*schema_, prior_set_, key, typed, merged_);
  std::string k(key);
  for (auto it = computed_.begin(); it != computed_.end();) {
    std::string_view c = *it;
    // The dot check keeps siblings apart: setting "disk" clears "disk" and "disk.0.size" but not
    // "disk_type". A computed parent of the key stays marked.
    bool under = c == k || (c.starts_with(k) && c.size() > k.size() && c[k.size()] == '.');
    it = under ? computed_.erase(it) : std::next(it);
  }
  return Ok();
}

void ResourceData::Partial(bool on) {
  partial_ = on;
  if (!on) partial_keys_.clear();
}

void ResourceData::SetPartial(std::string_view key) {
  // Just the key is recorded; its value is read when the failure state is built, so a Set after
  // the mark still counts.
  if (partial_) partial_keys_.emplace_back(key);
}

Duration ResourceData::Timeout(std::string_view op) const {
  // A configured "default" is tried before the type's declared time-outs, so it beats even a
  // declared time-out for this very operation.
  for (std::string_view key : {op, std::string_view("default")}) {
    auto it = meta_.find(std::string(kTimeoutMeta) + std::string(key));
    if (it == meta_.end()) continue;
    long long ns = 0;
    try {
      ns = std::stoll(it->second);
    } catch (...) {
      // Text that is no number, or one too large, makes stoll throw; the entry is then passed
      // over.
      continue;
    }
    return std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(ns));
  }
  return resource_ ? resource_->Timeout(op) : kDefaultTimeout;
}

InstanceState ResourceData::StateOf(const Value& v) const {
  InstanceState s;
  s.id = id_;
  Flatten(*schema_, v, s.attributes);
  // A schema with its own "id" field supplies that attribute through Flatten, and it must not be
  // overwritten.
  if (!id_.empty() && !schema_->contains("id")) s.attributes["id"] = id_;
  s.meta = meta_;
  if (resource_) s.meta["schema_version"] = std::to_string(resource_->schema_version);
  return s;
}

InstanceState ResourceData::State() const { return StateOf(merged_); }

InstanceState ResourceData::StateAfterFailure() const {
  if (!partial_) return StateOf(prior_set_);
  // Starting from prior_ rather than prior_set_ leaves out values that were set but not marked.
  Value v = prior_;
  for (const std::string& k : partial_keys_) {
    FieldRead r = ReadField(*schema_, merged_, k);
    WriteOrCopy(*schema_, v, k, r.exists ? r.value : Value(nullptr), merged_);
  }
  return StateOf(v);
}

}  // namespace platform::vz
