/*
 * Checks how YAML text becomes objects and how those objects are read, changed, filtered and
 * printed again. Most tests parse a short text, call accessors on the result and compare both the
 * values and the warnings logged on the way. Warnings go to the log, which LogCapture collects,
 * while deprecation notices go to a callback set with SetDeprecationWarner. That callback and
 * LegacyClusterTargeting are shared by the whole process, so a test that changes them has to put
 * them back before another test reads them.
 */
#include "cli/generic/objects.h"

#include <gtest/gtest.h>

#include "testing/log_capture.h"

namespace cli::generic {
namespace {

using nlohmann::json;

using torvane_testing::LogCapture;

// Parses a text that must hold exactly one document. A failure is recorded but does not stop the
// calling test, so an empty object is returned instead of null and the caller can go on
// dereferencing it.
ObjectPtr One(std::string_view text) {
  auto r = Parse(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  // The test of r comes first, because the size can only be read from a result that holds a value.
  if (!r || r->size() != 1) {
    ADD_FAILURE() << "want one document in " << text;
    return NewObject();
  }
  return (*r)[0];
}

// A document counts only if it holds something: empty, null and comment-only ones are dropped, so
// a file made of nothing else gives an empty list and not an error. The names are compared in file
// order.
TEST(Parse, SplitsFilesIntoDocuments) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> names;  // metadata.name of each document
  } cases[] = {
      {"plain", "metadata: {name: a}\n---\nmetadata: {name: b}\n", {"a", "b"}},
      {"leading separator", "---\nmetadata: {name: a}\n", {"a"}},
      {"separator then blank", "metadata: {name: a}\n---\n\nmetadata: {name: b}\n", {"a", "b"}},
      {"separator with comment", "metadata: {name: a}\n--- # next\nmetadata: {name: b}\n", {"a", "b"}},
      {"separator with trailing blanks", "metadata: {name: a}\n---   \nmetadata: {name: b}\n", {"a", "b"}},
      {"carriage returns", "metadata:\r\n  name: a\r\n---\r\nmetadata:\r\n  name: b\r\n", {"a", "b"}},
      {"only comments", "# nothing\n---\n# still nothing\n---\nmetadata: {name: c}\n", {"c"}},
      {"empty and null", "---\n{}\n---\nnull\n---\n~\n---\n", {}},
      {"empty file", "", {}},
      {"document end markers", "metadata: {name: a}\n...\n---\nmetadata: {name: b}\n...\n", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Parse(c.text);
    // This leaves the whole test at the first text that fails to parse, since *r could not be read
    // below; later cases then do not run.
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    std::vector<std::string> names;
    for (const ObjectPtr& o : *r) names.push_back(o->Name());
    EXPECT_EQ(names, c.names);
  }
}

// One bad document fails the whole file: the first text starts with a valid document, and still no
// objects come back. A list or plain text at the top level, and a key given twice, are errors as
// well.
TEST(Parse, FailsTheFileWithErrorParsing) {
  const char* cases[] = {
      "metadata: {name: a}\n---\n- a list\n- is not a document\n",
      "just text\n",
      "a: [unclosed\n",
      "a: 1\na: 2\n",
      "data:\n  run.sh: |\n  echo hi\n",  // block lines no deeper than their key
  };
  for (const char* text : cases) {
    auto r = Parse(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_TRUE(r.error().Message().starts_with("error parsing: ")) << r.error().Message();
  }
}

// The numbers are picked at the limits: 9007199254740993 is 2^53 + 1, which a double cannot hold,
// and 18446744073709551615 is the largest unsigned 64-bit value. Unquoted yes and Off are booleans
// as in YAML 1.1, the quoted 'no' stays a string, and the keys on, off, true and 1 are found under
// the text they were written with.
TEST(Parse, ValuesFollowYAML11AndKeepIntegers) {
  auto o = One(
      "apiVersion: v1\n"
      "spec:\n"
      "  big: 9007199254740993\n"
      "  huge: 18446744073709551615\n"
      "  neg: -9223372036854775807\n"
      "  frac: 2.5\n"
      "  whole: 3.0\n"
      "  on: yes\n"
      "  off: Off\n"
      "  quoted: 'no'\n"
      "  true: key\n"
      "  1: one\n");
  EXPECT_EQ(o->FindInt64({"spec", "big"}), 9007199254740993LL);
  // The value does not fit a signed 64-bit integer, so the read clamps it to the largest one. The
  // stored value is untouched, as the printed YAML below shows.
  EXPECT_EQ(o->FindInt64({"spec", "huge"}), INT64_MAX);
  EXPECT_EQ(o->FindInt64({"spec", "neg"}), -9223372036854775807LL);
  // The fraction is cut off, not rounded up: 2.5 reads as 2, without an error.
  EXPECT_EQ(o->FindInt64({"spec", "frac"}), 2);
  EXPECT_TRUE(o->FindBool({"spec", "on"}));
  EXPECT_FALSE(o->FindBool({"spec", "off"}));
  EXPECT_EQ(o->FindString({"spec", "quoted"}), "no");
  EXPECT_EQ(o->FindString({"spec", "true"}), "key");
  EXPECT_EQ(o->FindString({"spec", "1"}), "one");
  auto y = o->ToYAML();
  ASSERT_TRUE(y.has_value());
  EXPECT_NE(y->find("big: 9007199254740993\n"), std::string::npos) << *y;
  EXPECT_NE(y->find("huge: 18446744073709551615\n"), std::string::npos) << *y;
  EXPECT_NE(y->find("whole: 3\n"), std::string::npos) << *y;
  // The quotes are needed: a bare no would read back as the boolean false, and a bare true as a
  // key has the same trouble.
  EXPECT_NE(y->find("quoted: \"no\"\n"), std::string::npos) << *y;
  EXPECT_NE(y->find("\"true\": key\n"), std::string::npos) << *y;
  // Printed YAML reads back to the same value.
  auto again = One(*y);
  // The JSON library compares numbers by value across integer and floating types, so 3.0 printed
  // as 3 still matches here.
  EXPECT_EQ(again->Map(), o->Map());
}

// An accessor that finds a value of the wrong type gives the zero value of its result and logs a
// warning with the path; a missing key gives the zero value silently. A null counts as present for
// Has, but as a wrong type for FindString.
TEST(Accessors, ZeroValuesAndWarnings) {
  // The numbers under spec each show one conversion. 3.9 and -3.9 are cut toward zero to 3 and -3.
  // The integer 4294967298 is 2^32 + 2, so its low 32 bits leave 2. The float 1.0e30 is beyond
  // both integer types and clamps to their maximum instead of wrapping.
  auto o = One(
      "kind: 5\n"
      "metadata:\n"
      "  name: n\n"
      "  annotations: {a: x, b: 1}\n"
      "  labels: {a: x}\n"
      "spec:\n"
      "  nothing: null\n"
      "  text: hi\n"
      "  num: 3.9\n"
      "  neg: -3.9\n"
      "  wide: 4294967298\n"
      "  bigf: 1.0e30\n"
      "  list: [a, 2]\n"
      "  strs: [a, b]\n"
      "  maps: [{k: 1}, {k: 2}]\n"
      "  mixed: [{k: 1}, 3]\n");
  // Each check is a closure so that the loop can run it under a log capture of its own. One wrong
  // element empties a whole list or map: annotation b is a number, so the good annotation a is
  // lost too, and the cluster ID, read from the same map, is empty with the same warning.
  struct Case {
    std::string name;
    std::function<void()> check;
    std::string warning;  // expected warning text; empty: none
  } cases[] = {
      {"kind of another type", [&] { EXPECT_EQ(o->Kind(), ""); }, "unexpected type for kind: integer"},
      {"missing is silent", [&] { EXPECT_EQ(o->FindString({"spec", "absent"}), ""); }, ""},
      {"empty path", [&] { EXPECT_FALSE(o->Has({})); }, ""},
      {"walk through a scalar", [&] { EXPECT_EQ(o->FindString({"spec", "text", "deeper"}), ""); },
       "unexpected type for spec in spec.text.deeper: string"},
      {"walk through null", [&] { EXPECT_FALSE(o->Has({"spec", "nothing", "x"})); },
       "unexpected type for spec in spec.nothing.x: null"},
      {"has null", [&] { EXPECT_TRUE(o->Has({"spec", "nothing"})); }, ""},
      {"string of null", [&] { EXPECT_EQ(o->FindString({"spec", "nothing"}), ""); },
       "unexpected type for spec.nothing: null"},
      {"int truncates", [&] { EXPECT_EQ(o->FindInt({"spec", "num"}), 3); }, ""},
      {"int truncates toward zero", [&] { EXPECT_EQ(o->FindInt32({"spec", "neg"}), -3); }, ""},
      {"int32 drops high bits", [&] { EXPECT_EQ(o->FindInt32({"spec", "wide"}), 2); }, ""},
      {"int32 clamps numbers", [&] { EXPECT_EQ(o->FindInt32({"spec", "bigf"}), INT32_MAX); }, ""},
      {"int64 clamps numbers", [&] { EXPECT_EQ(o->FindInt64({"spec", "bigf"}), INT64_MAX); }, ""},
      {"int of text", [&] { EXPECT_EQ(o->FindInt({"spec", "text"}), 0); }, "unexpected type for spec.text: string"},
      {"string list", [&] { EXPECT_EQ(o->FindStringList({"spec", "strs"}), (std::vector<std::string>{"a", "b"})); }, ""},
      {"string list with a number", [&] { EXPECT_TRUE(o->FindStringList({"spec", "list"}).empty()); },
       "unexpected type for spec.list[1]: integer"},
      {"map with a number", [&] { EXPECT_TRUE(o->FindMapStringString({"metadata", "annotations"}).empty()); },
       "unexpected type for metadata.annotations[b]: integer"},
      {"map copy", [&] { EXPECT_EQ(o->FindMapStringString({"metadata", "labels"}).at("a"), "x"); }, ""},
      {"object of a list", [&] { EXPECT_FALSE(o->FindObject({"spec", "strs"}).has_value()); },
       "unexpected type for spec.strs: list"},
      {"object through a scalar", [&] { EXPECT_FALSE(o->FindObject({"spec", "text", "deeper"}).has_value()); },
       "unexpected type for spec.text.deeper: string"},
      {"list through null", [&] { EXPECT_TRUE(o->FindList({"spec", "nothing", "x"}).empty()); },
       "unexpected type for spec.nothing.x: null"},
      {"list of maps", [&] { EXPECT_EQ(o->FindList({"spec", "maps"}).size(), 2u); }, ""},
      {"list with a non-map", [&] { EXPECT_TRUE(o->FindList({"spec", "mixed"}).empty()); },
       "unexpected type for spec.mixed: integer"},
      {"bool of text", [&] { EXPECT_FALSE(o->FindBool({"spec", "text"})); }, "unexpected type for spec.text: string"},
      {"cluster id with a numeric annotation", [&] { EXPECT_EQ(o->ClusterID(), ""); },
       "unexpected type for metadata.annotations[b]: integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture is made anew for each case, before the check runs, so that a warning counts only
    // for the case that caused it.
    LogCapture log;
    c.check();
    if (c.warning.empty()) {
      EXPECT_EQ(log.size(), 0u) << log.All();
    } else {
      EXPECT_TRUE(log.Has(c.warning)) << log.All();
    }
  }
}

// Objects found inside another one share its data, so a change made through either is seen in
// both. Only DeepCopy cuts the tie.
TEST(Accessors, SharingAndCopies) {
  auto o = One("metadata: {name: a}\nspec: {items: [{k: 1}]}\n");
  auto spec = o->FindObject({"spec"});
  ASSERT_TRUE(spec.has_value());
  // Set takes the value first and the path second.
  EXPECT_TRUE(spec->Set("v", {"added"}));
  EXPECT_EQ(o->FindString({"spec", "added"}), "v");
  auto items = o->FindList({"spec", "items"});
  ASSERT_EQ(items.size(), 1u);
  items[0].Set(2, {"k"});
  EXPECT_EQ(o->FindInt({"spec", "items", "0", "k"}), 0);  // lists are not walked by index
  // Reading the JSON value directly shows that the change did reach the list element, which a path
  // of keys cannot do.
  EXPECT_EQ(o->Map()["spec"]["items"][0]["k"], 2);
  auto copy = o->DeepCopy();
  copy->SetName("b");
  EXPECT_EQ(o->Name(), "a");
  EXPECT_EQ(copy->Name(), "b");
  auto u = o->ToUnstructured();
  // The namespace is set after the conversion on purpose: u sees it only because ToUnstructured
  // hands out the same data and not a copy.
  o->SetNamespace("ns");
  EXPECT_EQ(u.GetNamespace(), "ns");
}

// Set writes only into a map that exists. A missing or null parent and an empty path give false
// without a warning; a parent of another type gives false with one.
TEST(Set, NeedsExistingParents) {
  LogCapture log;
  auto o = One("kind: K\nspec: {a: 1}\nnothing: null\n");
  EXPECT_FALSE(o->Set("x", {"status", "phase"}));
  // A refused Set leaves nothing behind, not even an empty parent map.
  EXPECT_FALSE(o->Has({"status"}));
  EXPECT_FALSE(o->Set("x", {"nothing", "phase"}));
  EXPECT_FALSE(o->Set("x", {}));
  // This has to stand before the next Set, which does log.
  EXPECT_EQ(log.size(), 0u);
  EXPECT_FALSE(o->Set("x", {"kind", "deeper"}));
  // The warning names the path that leads to the value in the way, then the full path. Here kind
  // itself is in the way and nothing leads to it, hence the two blanks in a row.
  EXPECT_TRUE(log.Has("unexpected type for  in kind.deeper: string"));
  EXPECT_TRUE(o->Set("x", {"spec", "b"}));
  EXPECT_EQ(o->FindString({"spec", "b"}), "x");
}

// Unlike Set, SetAnnotation creates the maps it needs, even on an empty object.
TEST(Set, AnnotationsAndMustSet) {
  auto bare = NewObject();
  bare->SetAnnotation("k", "v");
  EXPECT_EQ(bare->FindString({"metadata", "annotations", "k"}), "v");
  // This works only because SetAnnotation above has already made the metadata map.
  bare->MustSet("n", {"metadata", "name"});
  EXPECT_EQ(bare->Name(), "n");
  // MustSet ends the process where Set would return false. The death test runs the statement in a
  // child process, so the test itself goes on.
  EXPECT_DEATH(bare->MustSet(1, {"no", "such"}), "unable to set no.such");
}

// The group is the text before the first slash, so "a/b/c" gives "a", and a version without a
// slash, such as "v1", gives the empty group.
TEST(Metadata, GroupsNamesAndClusterIDs) {
  struct Case {
    std::string api_version;
    std::string group;
  } groups[] = {{"v1", ""}, {"apps/v1", "apps"}, {"", ""}, {"a/b/c", "a"}};
  for (const Case& c : groups) {
    auto o = NewObject();
    // The empty case leaves the field unset, so it covers an object with no apiVersion at all.
    if (!c.api_version.empty()) o->SetAPIVersion(c.api_version);
    EXPECT_EQ(o->Group(), c.group) << c.api_version;
  }
  auto o = One("kind: Deployment\nmetadata: {name: web, namespace: prod, clusterName: legacy}\n");
  EXPECT_EQ(o->HumanIdentifier(), "Deployment:prod/web");
  EXPECT_EQ(o->GetGroupKind().String(), "Deployment");
  std::vector<std::string> warnings;
  // The callback holds the local vector by reference, so it must be taken out again before the
  // vector goes away.
  SetDeprecationWarner([&](const std::string& m) { warnings.push_back(m); });
  EXPECT_EQ(o->ClusterID(), "legacy");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "using legacy cluster targeting (metadata.clusterName) for Deployment:prod/web; please "
                         "switch to the new " + ClusterAnnotationKey() + " annotation");
  // With the switch off, clusterName is ignored and no notice is given.
  LegacyClusterTargeting = false;
  EXPECT_EQ(o->ClusterID(), "");
  LegacyClusterTargeting = true;
  // The annotation wins over clusterName, which is still set, and needs no notice; the count of
  // one below covers this read and the one with the switch off.
  o->SetClusterID("bootstrap://");
  EXPECT_EQ(o->ClusterID(), "bootstrap://");
  EXPECT_EQ(warnings.size(), 1u);
  SetDeprecationWarner(nullptr);
}

// The identity read in one walk is given exactly where the accessors read
// it without a warning or a deprecation notice, and is what they read.
TEST(Metadata, PlainIdentityIsWhatTheAccessorsReadWithoutAWord) {
  const std::string key = ClusterAnnotationKey();
  const std::string texts[] = {
      "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: prod, annotations: {" + key +
          ": 'mivo://p/l/c', other: x}}\n",
      "apiVersion: v1\nkind: ConfigMap\n",
      "kind: Pod\nmetadata: {name: p, annotations: {}}\n",
      "apiVersion: a/b/c\nkind: K\nmetadata: {name: web, clusterName: legacy, annotations: {" + key + ": x}}\n",
      "apiVersion: v1\nkind: K\nmetadata: {name: web, clusterName: legacy}\n",
      "apiVersion: v1\nkind: K\nmetadata: {name: web, clusterName: 3}\n",
      "apiVersion: v1\nkind: K\nmetadata: {name: n}\n",
      "apiVersion: 3\nkind: K\n",
      "apiVersion: v1\nkind: [a]\n",
      "kind: K\nmetadata: just text\n",
      "kind: K\nmetadata: {name: {x: 1}}\n",
      "kind: K\nmetadata: {namespace: 7}\n",
      "kind: K\nmetadata: {annotations: [x]}\n",
      "kind: K\nmetadata: {annotations: {a: 1, " + key + ": c}}\n",
  };
  std::vector<std::string> notices;
  SetDeprecationWarner([&](const std::string& m) { notices.push_back(m); });
  // The switch changes which texts are quiet. With it on, clusterName without the annotation
  // causes a notice, so no identity is given; with it off, the same text is quiet and gives an
  // empty cluster ID beside the cluster name "legacy".
  for (bool legacy : {true, false}) {
    LegacyClusterTargeting = legacy;
    for (const std::string& text : texts) {
      SCOPED_TRACE(text + (legacy ? " (legacy targeting)" : ""));
      ObjectPtr o = One(text);
      // The capture starts after parsing, so only what the accessors log is counted.
      LogCapture log;
      notices.clear();
      const std::string read[] = {o->Group(),     o->Kind(), o->ClusterID(),
                                  o->Namespace(), o->Name(), o->FindString({"metadata", "clusterName"})};
      // Taken after all six reads and before ReadPlainIdentity, so that it tells about the
      // accessors alone.
      const bool quiet = log.Lines().empty() && notices.empty();
      std::optional<PlainIdentity> plain = ReadPlainIdentity(*o);
      ASSERT_EQ(plain.has_value(), quiet);
      if (!plain) continue;
      // The order must match that of read above, since the two are compared by index.
      const std::string_view parts[] = {plain->group, plain->kind, plain->cluster_id,
                                        plain->ns,    plain->name, plain->cluster_name};
      for (std::size_t i = 0; i < std::size(read); ++i) EXPECT_EQ(parts[i], read[i]) << i;
    }
  }
  LegacyClusterTargeting = true;
  SetDeprecationWarner(nullptr);
}

// A document read for its identity answers what its key, identifier and the
// metadata checks read as the whole document does, with the same warnings,
// and holds nothing else; the reader sees every document of the file in
// order, and prints what the whole document prints.
TEST(ReadDocument, IdentityReadsAsTheWholeDocument) {
  const std::string key = ClusterAnnotationKey();
  const std::string texts[] = {
      "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n  namespace: prod\n  labels: {app: web}\n"
      "  annotations: {" + key + ": 'mivo://p/l/c', other: x}\nspec: {replicas: 3}\n",
      "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: m, clusterName: legacy}\ndata: {a: b}\n",
      "kind: Secret\nmetadata: just text\n",
      "apiVersion: 3\nkind: [a]\nmetadata: {name: {x: 1}, namespace: 7, annotations: {b: 1, " + key + ": c}}\n",
      "apiVersion: v1\nkind: Pod\nmetadata: {annotations: [x], generateName: p-}\n",
      "apiVersion: v1\nkind: Pod\n",
  };
  std::vector<std::string> warnings;
  SetDeprecationWarner([&](const std::string& m) { warnings.push_back(m); });
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::vector<std::string> yaml;
    // The reader is called with a document and returns the object to keep for it: Identity() for
    // the cut-down one, Whole() for the full one.
    auto read = Parse(text, [&](const ReadDocument& d) {
      yaml.push_back(d.ToYAML());
      return d.Identity();
    });
    ASSERT_TRUE(read.has_value()) << read.error().Message();
    auto whole = Parse(text);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(read->size(), 1u);
    // Puts the values read and then the warnings they caused into one list, so that a single
    // comparison covers both. The values are read in a fixed order, left to right, which keeps the
    // warnings in a comparable order too.
    auto answers = [&](const Object& o) {
      LogCapture log;
      warnings.clear();
      std::vector<std::string> out = {o.APIVersion(), o.Group(), o.Kind(),       o.Name(),
                                      o.Namespace(),  o.ClusterID(), o.HumanIdentifier(),
                                      o.FindString({"metadata", "clusterName"})};
      // The warnings without their time stamps.
      std::string all = log.All();
      // Goes through the log line by line. A last line without a newline ends the loop by the
      // break, one with a newline by p reaching the end.
      for (std::size_t p = 0; p < all.size();) {
        std::size_t nl = all.find('\n', p);
        std::string line = all.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
        // Keeps what follows the first "] ", because the time before it differs between the two
        // calls.
        out.push_back(line.substr(line.find("] ") + 2));
        if (nl == std::string::npos) break;
        p = nl + 1;
      }
      for (const std::string& w : warnings) out.push_back(w);
      return out;
    };
    EXPECT_EQ(answers(*(*read)[0]), answers(*(*whole)[0]));
    EXPECT_FALSE((*read)[0]->Has({"spec"}));
    EXPECT_FALSE((*read)[0]->Has({"data"}));
    EXPECT_FALSE((*read)[0]->Has({"metadata", "labels"}));
    // The reader ran once, and what it printed was the full document although only the identity
    // was kept.
    EXPECT_EQ(yaml, std::vector<std::string>{*(*whole)[0]->ToYAML()});
  }
  SetDeprecationWarner(nullptr);
  std::vector<std::string> kinds;
  // Three documents are written but two calls are expected: the empty one in the middle never
  // reaches the reader, and so B is at index 1.
  auto r = Parse("kind: A\n---\n{}\n---\nkind: B\n", [&](const ReadDocument& d) {
    kinds.push_back(d.TextGroupKind() ? d.TextGroupKind()->Kind : "-");
    return d.Whole();
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(kinds, (std::vector<std::string>{"-", "-"}));  // no apiVersion: no text group and kind
  EXPECT_EQ((*r)[1]->Kind(), "B");
}

TEST(ObjectList, FiltersAndPrinting) {
  auto r = Parse(
      "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: a, namespace: x}\n---\n"
      "apiVersion: v1\nkind: Service\nmetadata: {name: a, namespace: dev}\n---\n"
      "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: b, namespace: x, annotations: {" +
      ClusterAnnotationKey() + ": bootstrap://}}\n");
  ASSERT_TRUE(r.has_value());
  ObjectList all(*r);
  // Writes each object as its name and the first letter of its kind, so "aDaS" is Deployment a
  // followed by Service a. This shows the order as well as the choice.
  auto names = [](const ObjectList& l) {
    std::string s;
    for (const ObjectPtr& o : l) s += o->Name() + o->Kind().substr(0, 1);
    return s;
  };
  EXPECT_EQ(names(all.WithName("a")), "aDaS");
  EXPECT_EQ(names(all.WithNamespace("x")), "aDbD");
  // The only "dev" in the input is the Service's namespace.
  EXPECT_EQ(names(all.WithVRASKProjectName("dev")), "aS");
  EXPECT_EQ(names(all.WithGroupKind({"apps", "Deployment"})), "aDbD");
  // An empty group matches only the empty group; it does not stand for any group.
  EXPECT_EQ(names(all.WithGroupKind({"", "Deployment"})), "");
  EXPECT_EQ(names(all.WithClusterID("bootstrap://")), "bD");
  // The first list holds the objects for which the function is true, the second the others, both
  // in their old order.
  auto [deployments, rest] = all.Split([](const Object& o) { return o.Kind() == "Deployment"; });
  EXPECT_EQ(names(deployments) + "|" + names(rest), "aDbD|aS");
  // Built in reverse order to show that printing follows the list and does not sort.
  auto two = ObjectList(std::vector<ObjectPtr>{(*r)[1], (*r)[0]});
  auto y = two.ToYAML();
  ASSERT_TRUE(y.has_value());
  // The separator goes between documents only. Each document already ends in a newline, so the one
  // in front of "---" shows as an empty line.
  EXPECT_EQ(*y,
            "apiVersion: v1\nkind: Service\nmetadata:\n  name: a\n  namespace: dev\n\n---\n"
            "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: a\n  namespace: x\n");
  EXPECT_EQ(*ObjectList().ToYAML(), "");
  EXPECT_EQ((*r)[1]->String(), "apiVersion: v1\nkind: Service\nmetadata:\n  name: a\n  namespace: dev\n");
}

// The macro writes the JSON conversions for both fields, and reading a Record requires both to be
// there.
struct Record {
  std::string name;
  std::int64_t size = 0;
  NLOHMANN_DEFINE_TYPE_INTRUSIVE(Record, name, size)
};

TEST(JSONClone, CopiesThroughJSON) {
  Record a{"x", 9007199254740993LL};
  Record b;
  JSONClone(a, b);
  EXPECT_EQ(b.name, "x");
  // 2^53 + 1 again: the size would come out changed if the clone passed it through a double.
  EXPECT_EQ(b.size, 9007199254740993LL);
  // The double braces make an object with one member. Its name is a number where Record needs a
  // string, and JSONClone ends the process on that.
  json wrong = {{"name", 1}};
  EXPECT_DEATH(JSONClone(wrong, b), "failed to clone");
}

}  // namespace
}  // namespace cli::generic
