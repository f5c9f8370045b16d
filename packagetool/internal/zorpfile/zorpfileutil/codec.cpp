// The package file's YAML form, on the node tree.
#include <functional>
#include <map>

#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/yaml/yaml.h"

namespace packagetool::zorpfileutil {

namespace yaml = platform::yaml;
using platform::Error;
using platform::Fail;
using platform::Result;
using platform::Status;
using yaml::Node;
using yaml::NodePtr;
using namespace zorpfile;

namespace {

// ---- decoding

const char* kindName(const Node& n) {
  // The tag-like names end up in typeError messages; a scalar counts as "!!str" only when the node
  // is text, so a plain number or bool shows as "scalar".
  switch (n.kind()) {
    case yaml::NodeKind::kMapping: return "!!map";
    case yaml::NodeKind::kSequence: return "!!seq";
    case yaml::NodeKind::kAlias: return "alias";
    default: return n.IsText() ? "!!str" : "scalar";
  }
}

Error typeError(const Node& n, const char* want) {
  return Error(platform::Sprintf("line %d: cannot unmarshal %s `%s` into %s", n.start().line, kindName(n),
                                 n.IsScalar() ? n.value() : std::string(), want));
}

// Follows one alias step, so the decoders see the anchored node itself; a null pointer or an alias
// without a target comes back unchanged.
NodePtr deref(const NodePtr& n) {
  if (n && n->IsAlias() && n->AliasTarget()) return n->AliasTarget();
  return n;
}

// Null leaves out untouched instead of clearing it, which is how "kind: null" keeps the default
// that Decode put there, while an explicit empty string overwrites it. Any scalar is accepted, so
// an unquoted version 1.10 needs no quotes.
Status decodeString(const NodePtr& n, std::string& out) {
  if (!n || n->IsNull()) return {};
  if (!n->IsScalar()) return Fail(typeError(*n, "string"));
  out = n->value();
  return {};
}

Status decodeBool(const NodePtr& n, bool& out) {
  if (!n || n->IsNull()) return {};
  static const std::map<std::string, bool> kWords = {
      {"true", true},   {"True", true},   {"TRUE", true},   {"false", false},
      {"False", false}, {"FALSE", false},
  };
  // Text nodes are turned away before the lookup, so a quoted "true" fails just as "yes" does;
  // only the six spellings above pass.
  auto it = n->IsScalar() && !n->IsText() ? kWords.find(n->value()) : kWords.end();
  if (it == kWords.end()) return Fail(typeError(*n, "bool"));
  out = it->second;
  return {};
}

// Visits the pairs of a mapping; keys not in `fields` fail.
using FieldFn = std::function<Status(const NodePtr&)>;
// Keys match exactly, case included, and the first failing key ends the walk. A null node succeeds
// without calling any handler, so the target keeps its earlier values. Handlers receive values
// already dereferenced and need not deal with aliases at the top of a value.
Status decodeFields(const NodePtr& n, const char* type, const std::map<std::string, FieldFn>& fields) {
  if (!n || n->IsNull()) return {};
  if (!n->IsMapping()) return Fail(typeError(*n, type));
  for (const auto& p : n->pairs()) {
    const std::string& key = p.key->value();
    auto f = fields.find(key);
    if (f == fields.end())
      return Fail(Error(platform::Sprintf("line %d: field %s not found in type %s", p.key->start().line, key, type)));
    TV_TRY_STATUS(f->second(deref(p.value)));
  }
  return {};
}

Status decodeStringMap(const NodePtr& n, std::map<std::string, std::string>& out) {
  if (!n || n->IsNull()) return {};
  if (!n->IsMapping()) return Fail(typeError(*n, "map[string]string"));
  // Indexing out creates the entry before the value is decoded, so a label "a" with a null value
  // is kept as "a" with an empty string.
  for (const auto& p : n->pairs()) TV_TRY_STATUS(decodeString(deref(p.value), out[p.key->value()]));
  return {};
}

// Each item starts value-initialized, and a null item still adds an element: tags [x, null]
// decodes to "x" and an empty string. Items are appended to out, which the callers here pass in
// empty.
template <class T, class Fn>
Status decodeList(const NodePtr& n, std::vector<T>& out, const char* type, Fn one) {
  if (!n || n->IsNull()) return {};
  if (!n->IsSequence()) return Fail(typeError(*n, type));
  for (const auto& item : n->items()) {
    T v{};
    TV_TRY_STATUS(one(deref(item), v));
    out.push_back(std::move(v));
  }
  return {};
}

Status decodeGit(const NodePtr& n, Git& g) {
  return decodeFields(n, "zorpfile.Git",
                      {{"commit", [&](const NodePtr& v) { return decodeString(v, g.Commit); }},
                       {"repo", [&](const NodePtr& v) { return decodeString(v, g.Repo); }},
                       {"directory", [&](const NodePtr& v) { return decodeString(v, g.Directory); }},
                       {"ref", [&](const NodePtr& v) { return decodeString(v, g.Ref); }}});
}

Status decodeStdin(const NodePtr& n, Stdin& s) {
  return decodeFields(n, "zorpfile.Stdin",
                      {{"filenamePattern", [&](const NodePtr& v) { return decodeString(v, s.FilenamePattern); }},
                       {"original", [&](const NodePtr& v) { return decodeString(v, s.Original); }}});
}

// The upstream keys, shared by Upstream and the inline part of Dependency.
void upstreamFields(std::map<std::string, FieldFn>& f, Upstream& u) {
  f["type"] = [&](const NodePtr& v) { return decodeString(v, u.Type); };
  f["git"] = [&](const NodePtr& v) { return decodeGit(v, u.git); };
  f["stdin"] = [&](const NodePtr& v) { return decodeStdin(v, u.stdin); };
}

Status decodeFunction(const NodePtr& n, Function& fn) {
  return decodeFields(n, "zorpfile.Function",
                      {{"config",
                        [&](const NodePtr& v) {
                          // Keeps the node itself, of whatever kind, rather than converting it;
                          // the shared pointer lets it live on after Decode's document is gone.
                          fn.Config = v;
                          return Status{};
                        }},
                       {"image", [&](const NodePtr& v) { return decodeString(v, fn.Image); }}});
}

Status decodeDependency(const NodePtr& n, Dependency& d) {
  std::map<std::string, FieldFn> f = {
      {"name", [&](const NodePtr& v) { return decodeString(v, d.Name); }},
      {"ensureNotExists", [&](const NodePtr& v) { return decodeBool(v, d.EnsureNotExists); }},
      {"updateStrategy", [&](const NodePtr& v) { return decodeString(v, d.Strategy); }},
      {"functions",
       [&](const NodePtr& v) { return decodeList(v, d.Functions, "[]zorpfile.Function", decodeFunction); }},
      {"autoSet", [&](const NodePtr& v) { return decodeBool(v, d.AutoSet); }},
  };
  // Puts type, git and stdin at the same level as name, and has to run before decodeFields, which
  // would otherwise reject those keys as unknown.
  upstreamFields(f, d.upstream);
  return decodeFields(n, "zorpfile.Dependency", f);
}

// The handlers write straight into z, so a key that is absent leaves its member as the caller set
// it. Decode relies on this for the default header.
Status decodeFile(const NodePtr& n, ZorpFile& z) {
  ObjectMeta& m = z.Header.Metadata;
  PackageMeta& pm = z.packageMetadata;
  return decodeFields(
      n, "zorpfile.ZorpFile",
      {{"apiVersion", [&](const NodePtr& v) { return decodeString(v, z.Header.ApiVersion); }},
       {"kind", [&](const NodePtr& v) { return decodeString(v, z.Header.Kind); }},
       {"metadata",
        [&](const NodePtr& v) {
          return decodeFields(v, "zorpfile.ObjectMeta",
                              {{"name", [&](const NodePtr& x) { return decodeString(x, m.Name); }},
                               {"namespace", [&](const NodePtr& x) { return decodeString(x, m.Namespace); }},
                               {"labels", [&](const NodePtr& x) { return decodeStringMap(x, m.Labels); }},
                               {"annotations", [&](const NodePtr& x) { return decodeStringMap(x, m.Annotations); }}});
        }},
       {"upstream",
        [&](const NodePtr& v) {
          std::map<std::string, FieldFn> f;
          upstreamFields(f, z.upstream);
          return decodeFields(v, "zorpfile.Upstream", f);
        }},
       {"packageMetadata",
        [&](const NodePtr& v) {
          return decodeFields(
              v, "zorpfile.PackageMeta",
              {{"url", [&](const NodePtr& x) { return decodeString(x, pm.URL); }},
               {"email", [&](const NodePtr& x) { return decodeString(x, pm.Email); }},
               {"license", [&](const NodePtr& x) { return decodeString(x, pm.License); }},
               {"version", [&](const NodePtr& x) { return decodeString(x, pm.Version); }},
               {"tags", [&](const NodePtr& x) { return decodeList(x, pm.Tags, "[]string", decodeString); }},
               {"man", [&](const NodePtr& x) { return decodeString(x, pm.Man); }},
               {"shortDescription", [&](const NodePtr& x) { return decodeString(x, pm.ShortDescription); }}});
        }},
       {"dependencies", [&](const NodePtr& v) {
          return decodeList(v, z.Dependencies, "[]zorpfile.Dependency", decodeDependency);
        }}});
}

// ---- encoding: every empty value is left out.

void putString(Node& m, const char* key, const std::string& v) {
  if (v.empty()) return;
  NodePtr s = Node::String(v);
  // Literal style lets multi-line text, such as the resource stream in Stdin.Original, stay in
  // lines in the output.
  if (v.find('\n') != std::string::npos) s->SetScalarStyle(yaml::ScalarStyle::kLiteral);
  m.Append(Node::Scalar(key), s);
}

void putBool(Node& m, const char* key, bool v) {
  // False is the member default, so leaving it out loses nothing. The value is a Scalar and not a
  // String because decodeBool refuses text nodes.
  if (v) m.Append(Node::Scalar(key), Node::Scalar("true"));
}

void putNode(Node& m, const char* key, NodePtr v) {
  // Size counts entries here, so callers pass mappings or sequences; an empty one drops its key as
  // well.
  if (v && v->size() > 0) m.Append(Node::Scalar(key), std::move(v));
}

NodePtr stringMap(const std::map<std::string, std::string>& values) {
  NodePtr m = Node::Mapping();
  // Unlike putString, this keeps entries with an empty value, since the presence of a label or
  // annotation key carries meaning by itself.
  for (const auto& [k, v] : values) m->Append(Node::String(k), Node::String(v));
  return m;
}

NodePtr gitNode(const Git& g) {
  NodePtr m = Node::Mapping();
  putString(*m, "commit", g.Commit);
  putString(*m, "repo", g.Repo);
  putString(*m, "directory", g.Directory);
  putString(*m, "ref", g.Ref);
  return m;
}

// Writes into the caller's mapping: fileNode passes a nested "upstream" node for the file but the
// dependency node itself for a dependency, mirroring upstreamFields.
void putUpstream(Node& m, const Upstream& u) {
  putString(m, "type", u.Type);
  putNode(m, "git", gitNode(u.git));
  NodePtr s = Node::Mapping();
  putString(*s, "filenamePattern", u.stdin.FilenamePattern);
  putString(*s, "original", u.stdin.Original);
  putNode(m, "stdin", s);
}

// The order of the calls is the order of the keys in the output. Nested nodes are filled before
// putNode sees them, because it decides by their size whether the key appears.
NodePtr fileNode(const ZorpFile& z) {
  NodePtr root = Node::Mapping();
  putString(*root, "apiVersion", z.Header.ApiVersion);
  putString(*root, "kind", z.Header.Kind);
  const ObjectMeta& md = z.Header.Metadata;
  NodePtr meta = Node::Mapping();
  putString(*meta, "name", md.Name);
  putString(*meta, "namespace", md.Namespace);
  putNode(*meta, "labels", stringMap(md.Labels));
  putNode(*meta, "annotations", stringMap(md.Annotations));
  putNode(*root, "metadata", meta);
  NodePtr up = Node::Mapping();
  putUpstream(*up, z.upstream);
  putNode(*root, "upstream", up);
  const PackageMeta& p = z.packageMetadata;
  NodePtr pm = Node::Mapping();
  putString(*pm, "url", p.URL);
  putString(*pm, "email", p.Email);
  putString(*pm, "license", p.License);
  putString(*pm, "version", p.Version);
  NodePtr tags = Node::Sequence();
  // Empty tags are kept as items, so the list keeps its length, in contrast to the empty functions
  // and dependencies below.
  for (const auto& t : p.Tags) tags->AppendItem(Node::String(t));
  putNode(*pm, "tags", tags);
  putString(*pm, "man", p.Man);
  putString(*pm, "shortDescription", p.ShortDescription);
  putNode(*root, "packageMetadata", pm);
  NodePtr deps = Node::Sequence();
  for (const auto& d : z.Dependencies) {
    NodePtr dn = Node::Mapping();
    putString(*dn, "name", d.Name);
    putUpstream(*dn, d.upstream);
    putBool(*dn, "ensureNotExists", d.EnsureNotExists);
    putString(*dn, "updateStrategy", d.Strategy);
    NodePtr fns = Node::Sequence();
    for (const auto& f : d.Functions) {
      NodePtr fn = Node::Mapping();
      // Skips a config that is unset, null, or an empty mapping or sequence; the IsScalar test
      // keeps scalars from being dropped for having no entries. Clone gives the output tree its
      // own node, leaving the record's const one unshared.
      if (f.Config && !f.Config->IsNull() && !(f.Config->size() == 0 && !f.Config->IsScalar()))
        fn->Append(Node::Scalar("config"), f.Config->Clone());
      putString(*fn, "image", f.Image);
      // An item with nothing to write is dropped, so a list can come back shorter: dependencies
      // [null, {name: x}] decode to two records but are written as one.
      if (fn->size() > 0) fns->AppendItem(fn);
    }
    putNode(*dn, "functions", fns);
    putBool(*dn, "autoSet", d.AutoSet);
    if (dn->size() > 0) deps->AppendItem(dn);
  }
  putNode(*root, "dependencies", deps);
  return root;
}

}  // namespace

// The first parse or decode error is returned and the partly filled record is discarded.
Result<ZorpFile> Decode(const std::string& text) {
  TV_TRY(yaml::Document doc, yaml::ParseDocument(text));
  ZorpFile z;
  // Must come before decodeFile, which overwrites only what the text gives. An empty document
  // therefore yields a record with the default apiVersion and kind.
  z.Header = TypeMeta();
  TV_TRY_STATUS(decodeFile(doc.root(), z));
  return z;
}

Result<std::string> Encode(const ZorpFile& file, int indent) {
  yaml::EmitOptions opts;
  opts.indent = indent;
  opts.compact_sequences = false;
  opts.keep_source = false;
  NodePtr root = fileNode(file);
  // Reached only when the header strings are empty too, as after decoding apiVersion and kind both
  // set to "". The text is an empty mapping, which Decode reads back with the default header.
  if (root->size() == 0) return std::string("{}\n");
  return yaml::EmitNode(*root, opts);
}

}  // namespace packagetool::zorpfileutil
