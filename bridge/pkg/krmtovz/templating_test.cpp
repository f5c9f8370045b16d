/*
 * Checks template expansion on records built in memory, from single placeholders up to whole value
 * templates. TemplatingDoc supplies a base record, and the tests vary its spec, status,
 * annotations and mapping entry to make one source win over another. Where two sources could
 * answer, they hold different values, so the expanded text shows which one was read. The records
 * have no reference settings, so a lookup has no need of the client.
 */
#include "bridge/pkg/krmtovz/templating.h"

#include <gtest/gtest.h>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "testing/fakebridge/fake_kube_client.h"

namespace bridge::krmtovz {
namespace {

using torvane_testing::fakebridge::FakeKubeClient;

// The name field maps to metadata.name, so {{name}} gives user-1, and project is a container field
// read from the project annotation, not from the spec.
Resource TemplatingDoc(const Value& spec, std::map<std::string, std::string> annotations = {}) {
  Resource r;
  r.Kind = "SQLUser";
  r.APIVersion = "sql.vrask.torvane.dev/v1beta1";
  r.ObjectMeta.Name = "user-1";
  r.ObjectMeta.Namespace = "ns";
  r.ObjectMeta.Annotations = std::move(annotations);
  r.Spec = spec;
  r.ResourceConfig.metadataMapping.name = "name";
  r.ResourceConfig.containers = std::vector<v1alpha1::Container>{{"project", "project", ""}};
  return r;
}

TEST(TemplatingTest, ExpandFieldTemplate) {
  const std::string project = k8s::ProjectIDAnnotation;
  struct Case {
    std::string name;
    std::string tmpl;
    Resource r;
    std::string want;
    // The expected text is compared in failing cases too, because a failed placeholder becomes
    // empty while the text around it is kept: "a/{{instance}}/b" gives "a//b".
    std::string err;  // empty: none
  } cases[] = {
      {"optional placeholder left empty", "{{project}}/{{instance}}/{{host?}}/{{name}}",
       TemplatingDoc({{"instance", "db"}}, {{project, "p1"}}), "p1/db//user-1", ""},
      {"required placeholder missing", "a/{{instance}}/b", TemplatingDoc(Value::object()), "a//b",
       "unable to resolve missing value: instance"},
      {"last error wins", "{{first}}-{{second}}", TemplatingDoc(Value::object()), "-",
       "unable to resolve missing value: second"},
      {"dash is no placeholder", "zones/{{zone-name}}/{{name}}", TemplatingDoc(Value::object()),
       "zones/{{zone-name}}/user-1", ""},
      {"container without annotation is empty", "{{project}}/{{name}}", TemplatingDoc(Value::object()), "/user-1", ""},
      {"dotted field reads nested spec", "{{settings.tier_name}}",
       TemplatingDoc({{"settings", {{"tierName", "db-f1"}}}}), "db-f1", ""},
      {"status is read after spec", "{{self_link}}", [] {
         // The helper takes just a spec, so a status is added afterwards. The placeholder
         // self_link is found under the key selfLink.
         Resource r = TemplatingDoc(Value::object());
         r.Status = {{"selfLink", "https://x/1"}};
         return r;
       }(),
       "https://x/1", ""},
      {"spec wins over status", "{{self_link}}", [] {
         Resource r = TemplatingDoc({{"selfLink", "https://spec/1"}});
         r.Status = {{"selfLink", "https://status/1"}};
         return r;
       }(),
       "https://spec/1", ""},
      {"non-text spec value is missing", "{{size}}", TemplatingDoc({{"size", 10}}), "",
       "unable to resolve missing value: size"},
  };
  for (auto& c : cases) {
    // A new client for each case, so the check for recorded calls at the end concerns that case
    // alone.
    FakeKubeClient client;
    TemplateExpansion e = expandFieldTemplate(c.tmpl, c.r, client);
    EXPECT_EQ(e.Text, c.want) << c.name;
    if (c.err.empty()) {
      EXPECT_TRUE(e.Err) << c.name << ": " << e.Err.error().Message();
    } else {
      ASSERT_FALSE(e.Err) << c.name;
      EXPECT_EQ(e.Err.error().Message(), c.err) << c.name;
    }
    EXPECT_TRUE(client.Calls().empty()) << c.name;
  }
}

// Copies of one record are changed one setting at a time, so each expectation depends on a single
// difference from r.
TEST(TemplatingTest, PlaceholderSources) {
  FakeKubeClient client;
  // location and region differ on purpose: {{region}} gives us-east1 when it is taken from the
  // location and spec-region when it is read as an ordinary field.
  Resource r = TemplatingDoc({{"location", "us-east1"}, {"region", "spec-region"}},
                   {{k8s::DirectiveAnnotation("force_destroy"), "true"}});
  r.ResourceConfig.directives = std::vector<std::string>{"force_destroy", "deletion_policy"};
  r.ResourceConfig.metadataMapping.labels = "labels";
  r.ResourceConfig.metadataMapping.nameValueTemplate = "users/{{value}}";

  auto expand = [&](const Resource& res, const std::string& t) { return expandFieldTemplate(t, res, client); };
  EXPECT_EQ(expand(r, "{{force_destroy}}").Text, "true");
  // deletion_policy is listed as a directive but has no annotation, so it expands to nothing; the
  // brackets frame the empty result.
  EXPECT_EQ(expand(r, "[{{deletion_policy}}]").Text, "[]");
  // The metadata name passes through nameValueTemplate: user-1 becomes users/user-1.
  EXPECT_EQ(expand(r, "{{name}}").Text, "users/user-1");
  // No locationality: region is an ordinary spec field.
  EXPECT_EQ(expand(r, "{{region}}").Text, "spec-region");
  Resource regional = r;
  regional.ResourceConfig.locationality = "regional";
  EXPECT_EQ(expand(regional, "{{region}}").Text, "us-east1");
  Resource zonal = r;
  zonal.ResourceConfig.locationality = "zonal";
  // The "?" is removed before the field name is compared, so the optional form still takes the
  // location.
  EXPECT_EQ(expand(zonal, "{{zone?}}").Text, "us-east1");
  // Zonal affects the zone field alone, so region still comes from the spec.
  EXPECT_EQ(expand(zonal, "{{region}}").Text, "spec-region");

  // Marking the placeholder optional does not silence this error, because the labels mapping is
  // refused before the optional rule is reached.
  auto labels = expand(r, "{{labels?}}");
  ASSERT_FALSE(labels.Err);
  EXPECT_EQ(labels.Err.error().Message(), "cannot map labels (map[string]string) to string field 'labels'");

  Resource odd = r;
  // The first member is the container type and the second the field it fills; an unknown type
  // fails only when its field is asked for.
  odd.ResourceConfig.containers = std::vector<v1alpha1::Container>{{"billing", "parent", ""}};
  auto bad = expand(odd, "{{parent}}");
  ASSERT_FALSE(bad.Err);
  EXPECT_EQ(bad.Err.error().Message(), "unrecognized container type billing");

  Resource folder = r;
  folder.ObjectMeta.Annotations = {{k8s::FolderIDAnnotation, "123"}, {k8s::OrgIDAnnotation, "456"}};
  // Both containers fill parent and both annotations exist; the folder is listed first, so the
  // result is 123 and not 456.
  folder.ResourceConfig.containers =
      std::vector<v1alpha1::Container>{{"folder", "parent", ""}, {"organization", "parent", ""}};
  EXPECT_EQ(expand(folder, "{{parent}}").Text, "123");
}

TEST(TemplatingTest, ResolveValueTemplate) {
  FakeKubeClient client;
  // The spec has a name of its own, so projects/user-1 in the table shows that the name mapping is
  // consulted before the spec.
  Resource r = TemplatingDoc({{"name", "spec-name"}});
  struct Case {
    std::string tmpl, value, want;
  } cases[] = {
      {"", "raw", "raw"},
      {"organizations/{{value}}", "1234", "organizations/1234"},
      {"{{value}}-{{value}}", "a", "a-a"},
      {"projects/{{value}}", "{{name}}", "projects/user-1"},
      {"no placeholder", "x", "no placeholder"},
  };
  for (const auto& c : cases) {
    auto got = resolveValueTemplate(c.tmpl, c.value, r, client);
    ASSERT_TRUE(got) << c.tmpl << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.tmpl;
  }
  // Unlike expandFieldTemplate, which would also hand back "x/", this returns the error without
  // any text.
  auto missing = resolveValueTemplate("x/{{other}}", "v", r, client);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "unable to resolve missing value: other");

  // An empty template lets a value of any type through; the number 3 below fails only because its
  // template is not empty.
  EXPECT_EQ(*resolveValueTemplateFromInterface("", Value{{"a", 1}}, r, client), (Value{{"a", 1}}));
  EXPECT_EQ(*resolveValueTemplateFromInterface("v/{{value}}", Value("x"), r, client), Value("v/x"));
  auto non_text = resolveValueTemplateFromInterface("v/{{value}}", Value(3), r, client);
  ASSERT_FALSE(non_text);
  EXPECT_EQ(non_text.error().Message(), "cannot resolve value template for non-string type");
}

}  // namespace
}  // namespace bridge::krmtovz
