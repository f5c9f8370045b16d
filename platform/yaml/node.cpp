/*
 * Builds, edits, copies and compares the nodes of a YAML tree, and records what kind of edit each
 * node has seen. A new scalar value or style sets value_changed_; changes to children, tags,
 * anchors, comments or spacing set layout_changed_. Nodes hold no link to their parent, so Changed
 * and LayoutChanged find edits by walking down from the node asked. Lookups by key go through
 * IndexOf. Children are shared pointers, so a plain copy of a Node shares its subtree, and Clone
 * is what separates the two. A Document adds one flag of its own on top of its root's.
 */
#include "platform/yaml/node.h"

#include <unordered_map>

#include "platform/yaml/resolve.h"

namespace platform::yaml {

NodePtr Node::Scalar(std::string value, ScalarStyle style) {
  auto n = std::make_shared<Node>(NodeKind::kScalar);
  n->value_ = std::move(value);
  n->scalar_style_ = style;
  return n;
}

NodePtr Node::String(std::string value) {
  auto n = Scalar(std::move(value));
  n->text_tag_ = true;
  return n;
}

NodePtr Node::Null() { return Scalar("null", ScalarStyle::kPlain); }

NodePtr Node::Mapping(CollectionStyle style) {
  auto n = std::make_shared<Node>(NodeKind::kMapping);
  n->collection_style_ = style;
  return n;
}

NodePtr Node::Sequence(CollectionStyle style) {
  auto n = std::make_shared<Node>(NodeKind::kSequence);
  n->collection_style_ = style;
  return n;
}

NodePtr Node::Alias(std::string anchor) {
  auto n = std::make_shared<Node>(NodeKind::kAlias);
  n->value_ = std::move(anchor);
  return n;
}

bool Node::IsNull() const {
  if (kind_ != NodeKind::kScalar) return false;
  // An explicit null tag is tested before IsText, so it wins over quotes and over the value:
  // !!null "abc" is null, while a quoted "null" without a tag is not.
  if (tag_ == "!!null" || tag_ == "tag:yaml.org,2002:null") return true;
  if (IsText() || !tag_.empty()) return false;
  return value_.empty() || value_ == "~" || value_ == "null" || value_ == "Null" || value_ == "NULL";
}

bool Node::IsText() const {
  if (kind_ != NodeKind::kScalar) return false;
  if (text_tag_ || tag_ == "!!str" || tag_ == "tag:yaml.org,2002:str" || tag_ == "!") return true;
  // kAny counts as plain here, so a scalar built without a style is not text unless a tag or
  // text_tag_ says so.
  return scalar_style_ != ScalarStyle::kAny && scalar_style_ != ScalarStyle::kPlain;
}

void Node::SetValue(std::string value) {
  // This must look at the old value, before it is overwritten. An untagged plain scalar whose old
  // value needed no quotes as text was text, so the node is pinned as text: hello set to 123 stays
  // a string. An old empty value pins nothing, and neither does one that NeedsQuotesAsText
  // reports.
  if (kind_ == NodeKind::kScalar && !text_tag_ && tag_.empty() && !value_.empty() &&
      (scalar_style_ == ScalarStyle::kAny || scalar_style_ == ScalarStyle::kPlain) && !NeedsQuotesAsText(value_))
    text_tag_ = true;
  value_ = std::move(value);
  value_changed_ = true;
}

void Node::SetScalarStyle(ScalarStyle style) {
  scalar_style_ = style;
  // Counts as a value change, not a layout change, so LayoutChanged stays false after a new style
  // alone.
  value_changed_ = true;
}

void Node::SetCollectionStyle(CollectionStyle style) {
  collection_style_ = style;
  layout_changed_ = true;
}

void Node::SetTag(std::string tag) {
  tag_ = std::move(tag);
  layout_changed_ = true;
}

void Node::SetAnchor(std::string anchor) {
  anchor_ = std::move(anchor);
  layout_changed_ = true;
}

NodePtr Node::Get(std::string_view key) const {
  long i = IndexOf(key);
  // Null comes back both for a missing key and for a pair whose value is null; IndexOf tells the
  // two apart.
  return i < 0 ? nullptr : pairs_[i].value;
}

long Node::IndexOf(std::string_view key) const {
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const Node* k = pairs_[i].key.get();
    // Only the text is compared, so key 1 and key "1" both match "1". Alias and collection keys
    // are passed over, and with duplicate keys the first one wins.
    if (k && k->kind_ == NodeKind::kScalar && k->value_ == key) return static_cast<long>(i);
  }
  return -1;
}

void Node::Set(std::string_view key, NodePtr value) {
  long i = IndexOf(key);
  if (i >= 0) {
    SetPairValue(static_cast<std::size_t>(i), std::move(value));
    return;
  }
  // The new key is made with String, so a key such as 123 stays text instead of turning into a
  // number.
  Append(String(std::string(key)), std::move(value));
}

void Node::Append(NodePtr key, NodePtr value) {
  pairs_.push_back(Pair{std::move(key), std::move(value)});
  layout_changed_ = true;
}

void Node::Insert(std::size_t index, NodePtr key, NodePtr value) {
  // An index past the end is clamped to an append, whereas SetPairValue and RemovePairAt ignore
  // one and record no change.
  if (index > pairs_.size()) index = pairs_.size();
  pairs_.insert(pairs_.begin() + static_cast<long>(index), Pair{std::move(key), std::move(value)});
  layout_changed_ = true;
}

void Node::SetPairValue(std::size_t index, NodePtr value) {
  if (index >= pairs_.size()) return;
  pairs_[index].value = std::move(value);
  layout_changed_ = true;
}

bool Node::Remove(std::string_view key) {
  long i = IndexOf(key);
  if (i < 0) return false;
  // Takes out the first match only; a later duplicate of the key stays and is what the next lookup
  // finds.
  RemovePairAt(static_cast<std::size_t>(i));
  return true;
}

void Node::RemovePairAt(std::size_t index) {
  if (index >= pairs_.size()) return;
  pairs_.erase(pairs_.begin() + static_cast<long>(index));
  layout_changed_ = true;
}

void Node::AppendItem(NodePtr item) {
  items_.push_back(std::move(item));
  layout_changed_ = true;
}

void Node::InsertItem(std::size_t index, NodePtr item) {
  if (index > items_.size()) index = items_.size();
  items_.insert(items_.begin() + static_cast<long>(index), std::move(item));
  layout_changed_ = true;
}

void Node::SetItem(std::size_t index, NodePtr item) {
  if (index >= items_.size()) return;
  items_[index] = std::move(item);
  layout_changed_ = true;
}

void Node::RemoveItemAt(std::size_t index) {
  if (index >= items_.size()) return;
  items_.erase(items_.begin() + static_cast<long>(index));
  layout_changed_ = true;
}

std::size_t Node::size() const {
  if (kind_ == NodeKind::kMapping) return pairs_.size();
  if (kind_ == NodeKind::kSequence) return items_.size();
  return 0;
}

void Node::Clear() {
  pairs_.clear();
  items_.clear();
  layout_changed_ = true;
}

void Node::SetHeadComment(std::string text) {
  head_ = std::move(text);
  layout_changed_ = true;
}
void Node::SetLineComment(std::string text) {
  line_ = std::move(text);
  layout_changed_ = true;
}
void Node::SetFootComment(std::string text) {
  foot_ = std::move(text);
  layout_changed_ = true;
}
void Node::SetBlankLinesBefore(int n) {
  blank_before_ = n;
  layout_changed_ = true;
}
void Node::SetCompactSequence(bool compact) {
  compact_ = compact;
  layout_changed_ = true;
}

namespace {

// Copies the subtree under n. It fills anchors with original address to copy, and aliases with the
// copied aliases, which still point at the original targets until Clone redirects them.
NodePtr CloneInto(const Node& n, std::unordered_map<const Node*, NodePtr>& anchors,
                  std::vector<NodePtr>& aliases) {
  // The copy also takes over the change flags, marks and source data, so a clone of an edited node
  // still reports Changed.
  auto c = std::make_shared<Node>(n);
  if (!n.anchor().empty()) anchors[&n] = c;
  if (n.IsAlias()) aliases.push_back(c);
  // The copy constructor shared the children; replace them with copies.
  if (n.IsMapping()) {
    // The children are swapped in place because SetPairValue would set layout_changed_ and make an
    // untouched clone look edited. The cast is valid since c is not a const object.
    auto& pairs = const_cast<std::vector<Pair>&>(c->pairs());
    for (Pair& p : pairs) {
      if (p.key) p.key = CloneInto(*p.key, anchors, aliases);
      if (p.value) p.value = CloneInto(*p.value, anchors, aliases);
    }
  } else if (n.IsSequence()) {
    auto& items = const_cast<std::vector<NodePtr>&>(c->items());
    for (NodePtr& i : items)
      if (i) i = CloneInto(*i, anchors, aliases);
  }
  return c;
}

}  // namespace

NodePtr Node::Clone() const {
  std::unordered_map<const Node*, NodePtr> anchors;
  std::vector<NodePtr> aliases;
  NodePtr c = CloneInto(*this, anchors, aliases);
  // Runs after the whole tree is copied, when the anchors map is complete. For {a: &x 1, b: *x}
  // the copied alias moves to the copied 1. An alias whose target lies outside the cloned subtree
  // keeps the original target, and one with no live target is left as it is.
  for (const NodePtr& a : aliases) {
    NodePtr old = a->AliasTarget();
    auto it = old ? anchors.find(old.get()) : anchors.end();
    if (it != anchors.end()) a->SetAliasTarget(it->second);
  }
  return c;
}

bool Node::SameContent(const Node& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case NodeKind::kScalar:
      // Tags matter only when the scalars are not text: "1" equals !!str 1, but plain 1 differs
      // from both.
      return value_ == o.value_ && IsText() == o.IsText() && (IsText() || tag_ == o.tag_);
    case NodeKind::kAlias:
      return value_ == o.value_;
    case NodeKind::kMapping:
      if (pairs_.size() != o.pairs_.size()) return false;
      // Pairs are compared by position, so {a: 1, b: 2} and {b: 2, a: 1} are not the same content.
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        const Pair &a = pairs_[i], &b = o.pairs_[i];
        if (!a.key || !b.key || !a.value || !b.value) {
          // Once mismatched nulls are ruled out here, testing a's pointer below is enough to make
          // dereferencing b's valid.
          if ((a.key == nullptr) != (b.key == nullptr) || (a.value == nullptr) != (b.value == nullptr)) return false;
        }
        if (a.key && !a.key->SameContent(*b.key)) return false;
        if (a.value && !a.value->SameContent(*b.value)) return false;
      }
      return true;
    case NodeKind::kSequence:
      if (items_.size() != o.items_.size()) return false;
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if ((items_[i] == nullptr) != (o.items_[i] == nullptr)) return false;
        if (items_[i] && !items_[i]->SameContent(*o.items_[i])) return false;
      }
      return true;
  }
  return false;
}

// Alias targets are not followed; an edit to an anchored node is found where that node itself sits
// in the tree.
bool Node::Changed() const {
  if (value_changed_ || layout_changed_) return true;
  for (const Pair& p : pairs_)
    if ((p.key && p.key->Changed()) || (p.value && p.value->Changed())) return true;
  for (const NodePtr& i : items_)
    if (i && i->Changed()) return true;
  return false;
}

bool Node::LayoutChanged() const {
  if (layout_changed_) return true;
  for (const Pair& p : pairs_)
    if ((p.key && p.key->LayoutChanged()) || (p.value && p.value->LayoutChanged())) return true;
  for (const NodePtr& i : items_)
    if (i && i->LayoutChanged()) return true;
  return false;
}

// Resets this node alone, not its children; clearing a whole tree takes a walk, as ClearTree does
// in the parser.
void Node::ClearChanged() {
  value_changed_ = layout_changed_ = false;
}

void Document::SetRoot(NodePtr root) {
  root_ = std::move(root);
  changed_ = true;
}
void Document::SetExplicitStart(bool v) {
  explicit_start_ = v;
  changed_ = true;
}
void Document::SetExplicitEnd(bool v) {
  explicit_end_ = v;
  changed_ = true;
}
void Document::SetDirectives(std::vector<std::string> d) {
  directives_ = std::move(d);
  changed_ = true;
}
void Document::SetFootComment(std::string text) {
  foot_ = std::move(text);
  changed_ = true;
}

Document Document::Clone() const {
  Document d = *this;
  // The member copy shares the root, so it is replaced here. Assigning root_ directly, not through
  // SetRoot, keeps changed_ as it was copied. The source text stays shared between both documents.
  if (root_) d.root_ = root_->Clone();
  return d;
}

// changed_ counts in both queries, so any Document setter that sets it, such as SetFootComment, is
// reported as a layout change too.
bool Document::Changed() const { return changed_ || (root_ && root_->Changed()); }
bool Document::LayoutChanged() const { return changed_ || (root_ && root_->LayoutChanged()); }

}  // namespace platform::yaml
