// The YAML node tree: what a person wrote, kept well enough to write it back.
//
// A parsed stream is a list of Documents; each holds a tree of Nodes
// (scalars, mappings, sequences and aliases) with their tags, anchors,
// styles, comments and source positions. The tree is edited through the
// member functions below, which record what changed: a document nobody
// changed is written back byte for byte, a document whose only changes are
// new scalar values gets those values spliced into its original text, and
// any other document is laid out afresh by the emitter (keeping comments,
// key order, styles, anchors and blank lines between entries).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::yaml {

enum class NodeKind { kScalar, kMapping, kSequence, kAlias };

// kAny lets the emitter choose (plain where that keeps the meaning).
enum class ScalarStyle { kAny, kPlain, kSingleQuoted, kDoubleQuoted, kLiteral, kFolded };
enum class CollectionStyle { kAny, kBlock, kFlow };

// A position in the source text. Lines and columns count from 1; a zero line
// means the node was not parsed from text.
struct Mark {
  std::size_t offset = 0;
  int line = 0;
  int column = 0;
};

class Node;
using NodePtr = std::shared_ptr<Node>;

struct Pair {
  NodePtr key;
  NodePtr value;
};

class Node {
 public:
  // Constructors. A scalar made with String is text whatever it looks like:
  // the emitter quotes it where a plain scalar would read as another type.
  static NodePtr Scalar(std::string value, ScalarStyle style = ScalarStyle::kAny);
  static NodePtr String(std::string value);
  static NodePtr Null();
  static NodePtr Mapping(CollectionStyle style = CollectionStyle::kAny);
  static NodePtr Sequence(CollectionStyle style = CollectionStyle::kAny);
  static NodePtr Alias(std::string anchor);

  NodeKind kind() const { return kind_; }
  bool IsScalar() const { return kind_ == NodeKind::kScalar; }
  bool IsMapping() const { return kind_ == NodeKind::kMapping; }
  bool IsSequence() const { return kind_ == NodeKind::kSequence; }
  bool IsAlias() const { return kind_ == NodeKind::kAlias; }
  // A plain empty scalar, "~" or a null spelling, untagged or tagged !!null.
  bool IsNull() const;

  // Scalar text (for an alias: the anchor it names).
  const std::string& value() const { return value_; }
  // A plain scalar that held text keeps holding text: given a value that
  // would read as a number, boolean or null, it is written quoted.
  void SetValue(std::string value);
  ScalarStyle scalar_style() const { return scalar_style_; }
  void SetScalarStyle(ScalarStyle style);
  CollectionStyle collection_style() const { return collection_style_; }
  void SetCollectionStyle(CollectionStyle style);
  // The tag as written ("!!str", "!custom", "tag:yaml.org,2002:int"); empty
  // when the node has none. String() nodes carry "!!str" implicitly: see
  // IsText.
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag);
  // True for scalars that are text whatever they look like: quoted or block
  // scalars, !!str tags and nodes made with String.
  bool IsText() const;
  const std::string& anchor() const { return anchor_; }
  void SetAnchor(std::string anchor);
  // For an alias: the anchored node it refers to, when the parser or
  // ResolveAliases found it.
  NodePtr AliasTarget() const { return target_.lock(); }
  void SetAliasTarget(const NodePtr& target) { target_ = target; }

  // Mappings. Keys are looked up by their scalar text.
  const std::vector<Pair>& pairs() const { return pairs_; }
  NodePtr Get(std::string_view key) const;
  // Index of the first pair with that key, or -1.
  long IndexOf(std::string_view key) const;
  // Replaces the value of the pair with that key (the key node, with its
  // comments, stays) or appends a new pair.
  void Set(std::string_view key, NodePtr value);
  void Append(NodePtr key, NodePtr value);
  void Insert(std::size_t index, NodePtr key, NodePtr value);
  void SetPairValue(std::size_t index, NodePtr value);
  bool Remove(std::string_view key);
  void RemovePairAt(std::size_t index);

  // Sequences.
  const std::vector<NodePtr>& items() const { return items_; }
  void AppendItem(NodePtr item);
  void InsertItem(std::size_t index, NodePtr item);
  void SetItem(std::size_t index, NodePtr item);
  void RemoveItemAt(std::size_t index);

  // Number of pairs or items (0 for scalars and aliases).
  std::size_t size() const;
  // Removes every pair or item.
  void Clear();

  // Comments, each the comment lines as written ("# a\n# b", without the
  // final line feed). The head comment stands on the lines before the node
  // (for a mapping entry: before its key), the line comment after it on its
  // line, the foot comment on the lines after the last entry of a collection.
  // An empty line inside a head or foot comment is kept as an empty line.
  const std::string& head_comment() const { return head_; }
  const std::string& line_comment() const { return line_; }
  const std::string& foot_comment() const { return foot_; }
  void SetHeadComment(std::string text);
  void SetLineComment(std::string text);
  void SetFootComment(std::string text);
  // Empty lines between the entry before and this one (or its head comment).
  int blank_lines_before() const { return blank_before_; }
  void SetBlankLinesBefore(int n);

  // A block sequence written at the column of the key that holds it
  // ("key:\n- a"), rather than indented under it.
  bool compact_sequence() const { return compact_; }
  void SetCompactSequence(bool compact);

  // Where the node starts and ends in its source text.
  Mark start() const { return start_; }
  Mark end() const { return end_; }

  // A deep copy with styles, comments and positions; aliases inside the copy
  // refer to the copied anchors.
  NodePtr Clone() const;
  // Same kind and content: scalar text and text-ness, keys and values in
  // order, items. Styles, comments and positions do not count; aliases
  // compare by the anchor they name.
  bool SameContent(const Node& other) const;

  // True when this node or a node under it was changed after parsing. With
  // `layout` false only changes of scalar values and styles count.
  bool Changed() const;
  bool LayoutChanged() const;

  // For the parser and emitter.
  struct Source {
    std::size_t begin = 0;  // the node's own text (a scalar with its quotes)
    std::size_t end = 0;
    bool has_text = false;
    bool in_flow = false;   // written inside a flow collection
    std::string raw;        // a scalar's text as written, when it differs from value
    std::string header;     // a block scalar's indicator ("|-", ">2")
    int column = 0;         // column of a block scalar's content lines
  };
  const Source& source() const { return source_; }
  Source& mutable_source() { return source_; }
  void SetMarks(Mark start, Mark end) { start_ = start; end_ = end; }
  void SetTextTag(bool text) { text_tag_ = text; }
  // Forgets the recorded changes (after the parser built the tree).
  void ClearChanged();

  explicit Node(NodeKind kind) : kind_(kind) {}

 private:
  NodeKind kind_;
  ScalarStyle scalar_style_ = ScalarStyle::kAny;
  CollectionStyle collection_style_ = CollectionStyle::kAny;
  bool text_tag_ = false;
  bool compact_ = false;
  bool value_changed_ = false;
  bool layout_changed_ = false;
  int blank_before_ = 0;
  std::string value_;
  std::string tag_;
  std::string anchor_;
  std::string head_, line_, foot_;
  std::vector<Pair> pairs_;
  std::vector<NodePtr> items_;
  std::weak_ptr<Node> target_;
  Mark start_, end_;
  Source source_;
};

// One document of a stream.
class Document {
 public:
  Document() = default;
  explicit Document(NodePtr root) : root_(std::move(root)) {}

  // The root node; null for an empty document.
  const NodePtr& root() const { return root_; }
  void SetRoot(NodePtr root);

  // "---" written before the document, "..." after it.
  bool explicit_start() const { return explicit_start_; }
  void SetExplicitStart(bool v);
  bool explicit_end() const { return explicit_end_; }
  void SetExplicitEnd(bool v);
  // Directive lines ("%YAML 1.1") as written.
  const std::vector<std::string>& directives() const { return directives_; }
  void SetDirectives(std::vector<std::string> d);
  // Comment lines after the last node of the document.
  const std::string& foot_comment() const { return foot_; }
  void SetFootComment(std::string text);

  Mark start() const { return start_; }

  // A deep copy.
  Document Clone() const;

  // True when the document or a node in it changed after parsing; with
  // LayoutChanged, changes of scalar values and styles do not count.
  bool Changed() const;
  bool LayoutChanged() const;

  // For the parser and emitter: the document's whole text in its stream
  // (separator line, comments and all) and where the root starts.
  struct Source {
    std::shared_ptr<const std::string> text;
    std::size_t begin = 0;
    std::size_t end = 0;
    // End of the directive lines (whose comments stay with them).
    std::size_t directives_end = 0;
  };
  const Source& source() const { return source_; }
  Source& mutable_source() { return source_; }
  void SetStart(Mark m) { start_ = m; }
  void ClearChanged() { changed_ = false; }

 private:
  NodePtr root_;
  bool explicit_start_ = false;
  bool explicit_end_ = false;
  bool changed_ = false;
  std::vector<std::string> directives_;
  std::string foot_;
  Mark start_;
  Source source_;
};

}  // namespace platform::yaml
