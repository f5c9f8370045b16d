/*
 * Exercises the merge at two levels. The MergeResource cases parse small texts into node trees,
 * merge them and look at the destination, with one row for each field rule tried. The Merge3 cases
 * write original, updated and dest packages into a temporary tree, run one merge and then check
 * which files of dest exist and what they hold, down to the comments.
 */
#include "platform/kyaml/merge3.h"

#include <gtest/gtest.h>

#include "platform/yaml/yaml.h"
#include "testing/pkgfixture/pkgfixture.h"

namespace platform::kyaml {
namespace {

// The node is used after doc has gone out of scope, so NodePtr has to keep it alive by itself.
yaml::NodePtr Parse(const char* text) {
  auto doc = yaml::ParseDocument(text);
  EXPECT_TRUE(doc) << doc.error().Message();
  return doc->root();
}

TEST(MergeResourceTest, FieldRules) {
  // In the named list row, b is dropped because the update lacks it, a takes v: 2 but keeps its
  // local field, and n goes in behind a. In the last row the items have no names, so the list is
  // one value: the update's [1, 4] replaces it and the local 3 is lost.
  struct Case {
    const char* name;
    const char* original;  // "" for none
    const char* dest;
    const char* updated;
    const char* want;
  } cases[] = {
      {"upstream change taken", "a: 1\nb: 1\n", "a: 1\nb: 1\n", "a: 2\nb: 1\n", "a: 2\nb: 1\n"},
      {"local change kept", "a: 1\n", "a: 5\n", "a: 1\n", "a: 5\n"},
      {"both changed: upstream wins", "a: 1\n", "a: 5\n", "a: 2\n", "a: 2\n"},
      {"upstream deletion", "a: 1\nb: 1\n", "a: 1\nb: 1\n", "a: 1\n", "a: 1\n"},
      {"upstream addition after its neighbour", "a: 1\nc: 1\n", "a: 1\nc: 1\n", "a: 1\nb: 2\nc: 1\n",
       "a: 1\nb: 2\nc: 1\n"},
      {"local addition kept", "a: 1\n", "a: 1\nx: 9\n", "a: 2\n", "a: 2\nx: 9\n"},
      {"local deletion stays", "a: 1\nb: 1\n", "a: 1\n", "a: 2\nb: 1\n", "a: 2\n"},
      {"local deletion of a changed field", "a: 1\nb: 1\n", "a: 1\n", "a: 1\nb: 3\n", "a: 1\nb: 3\n"},
      {"no original: local value wins", "", "a: 5\n", "a: 2\nb: 1\n", "a: 5\nb: 1\n"},
      {"nested", "s:\n  r: 1\n  i: x\n", "s:\n  r: 3\n  i: x\n", "s:\n  r: 1\n  i: y\n", "s:\n  r: 3\n  i: y\n"},
      {"named list items merge by name",
       "c:\n- name: a\n  v: 1\n- name: b\n  v: 1\n",
       "c:\n- name: a\n  v: 1\n  local: true\n- name: b\n  v: 1\n",
       "c:\n- name: a\n  v: 2\n- name: n\n  v: 1\n",
       "c:\n- name: a\n  v: 2\n  local: true\n- name: n\n  v: 1\n"},
      {"other lists are atomic", "l: [1, 2]\n", "l: [1, 2, 3]\n", "l: [1, 4]\n", "l: [1, 4]\n"},
  };
  for (const auto& c : cases) {
    // An empty original becomes a null node. In that row dest therefore keeps a: 5 although the
    // update says 2, and only gains b.
    auto o = *c.original ? Parse(c.original) : nullptr;
    auto d = Parse(c.dest);
    auto u = Parse(c.updated);
    EXPECT_TRUE(MergeResource(o, d, u)) << c.name;
    yaml::EmitOptions opts;
    opts.keep_source = false;
    EXPECT_EQ(yaml::EmitNode(*d, opts), c.want) << c.name;
  }
}

TEST(MergeResourceTest, MergeThatLeavesNothing) {
  auto d = Parse("a: 1\n");
  // The key a is in the original but not in the update, so it is deleted; dest is left without
  // fields, which is reported as false.
  EXPECT_FALSE(MergeResource(Parse("a: 1\n"), d, Parse("{}\n")));
}

const char* kOriginalWeb = R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
spec:
  replicas: 1
)";

TEST(Merge3Test, ResourceOutcomes) {
  torvane_testing::TempTree tree;
  const std::string untouched = R"(# Settings; nobody changes this file.
apiVersion: v1
kind: ConfigMap
metadata:
  name: settings   # name
data:
  key: 'value'  # quoted
)";
  for (const char* side : {"original", "updated", "dest"}) {
    tree.Write(std::string(side) + "/settings.yaml", untouched);
  }
  tree.Write("original/web.yaml", kOriginalWeb);
  tree.Write("original/gone.yaml", "apiVersion: v1\nkind: Service\nmetadata:\n  name: gone\n");
  tree.Write("original/removed-locally.yaml", "apiVersion: v1\nkind: Secret\nmetadata:\n  name: s\n");
  // The original text ends inside spec, so the appended line, indented by two, becomes a field of
  // spec.
  const std::string updatedWeb = std::string(kOriginalWeb).append("  paused: true\n");
  tree.Write("updated/web.yaml", updatedWeb);
  tree.Write("updated/new.yaml", "# from upstream\napiVersion: v1\nkind: Service\nmetadata:\n  name: new\n");
  // Changed upstream and deleted locally: a field in that position would come back, but a whole
  // resource stays deleted.
  tree.Write("updated/removed-locally.yaml", "apiVersion: v1\nkind: Secret\nmetadata:\n  name: s\ndata: {}\n");
  tree.Write("dest/web.yaml",
             "# local comment\napiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\nspec:\n  replicas: 4 # scaled\n");
  tree.Write("dest/gone.yaml", "apiVersion: v1\nkind: Service\nmetadata:\n  name: gone\n");
  tree.Write("dest/local.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: mine\n");
  // Neither this file nor empty.yaml yields a resource, so they are not among the files read, and
  // the removal of emptied files passes them by.
  tree.Write("dest/notes.yaml", "# Only comments; no resource here.\n");
  tree.Write("dest/empty.yaml", "");

  ASSERT_TRUE(Merge3(tree.Path("original"), tree.Path("updated"), tree.Path("dest")));
  EXPECT_EQ(tree.Read("dest/settings.yaml"), untouched);
  EXPECT_EQ(tree.Read("dest/local.yaml"), "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: mine\n");
  EXPECT_FALSE(tree.Exists("dest/gone.yaml"));
  EXPECT_EQ(tree.Read("dest/notes.yaml"), "# Only comments; no resource here.\n");  // files without resources stay
  EXPECT_TRUE(tree.Exists("dest/empty.yaml"));
  EXPECT_FALSE(tree.Exists("dest/removed-locally.yaml"));
  EXPECT_EQ(tree.Read("dest/new.yaml"), "# from upstream\napiVersion: v1\nkind: Service\nmetadata:\n  name: new\n");
  std::string web = tree.Read("dest/web.yaml");
  EXPECT_NE(web.find("# local comment\n"), std::string::npos) << web;
  // The update still has the original's 1 here, so the local 4 stays, while paused is new upstream
  // and is inserted behind it.
  EXPECT_NE(web.find("  replicas: 4 # scaled\n"), std::string::npos) << web;
  EXPECT_NE(web.find("  paused: true\n"), std::string::npos) << web;
}

TEST(Merge3Test, AddedResourceJoinsAnExistingFile) {
  torvane_testing::TempTree tree;
  tree.Write("original/all.yaml", "kind: A\nmetadata:\n  name: a\n");
  tree.Write("updated/all.yaml", "kind: A\nmetadata:\n  name: a\n---\nkind: B\nmetadata:\n  name: b\n");
  tree.Write("dest/all.yaml", "kind: A\nmetadata:\n  name: a # mine\n");
  ASSERT_TRUE(Merge3(tree.Path("original"), tree.Path("updated"), tree.Path("dest")));
  // The resource a keeps index 0, which makes 1 the next free index of all.yaml, so b is written
  // behind it.
  EXPECT_EQ(tree.Read("dest/all.yaml"), "kind: A\nmetadata:\n  name: a # mine\n---\nkind: B\nmetadata:\n  name: b\n");
}

}  // namespace
}  // namespace platform::kyaml
