/*
 * Checks loading, lookup and entry selection against two small mappings held in memory, then
 * loading and lookup against the built-in ones. FakeFiles takes the place of the file system: a
 * test lists documents in it, orders failures by path or name, runs the loader, and compares the
 * handle counts to see that nothing stays open. Selection is tested mostly through the free
 * function, with a mapping fetched from a loader beforehand. A second fake, shaped like the
 * embedded assets, exercises the adapter template. Expected error texts are spelled out, so
 * rewording a message in the loader means changing them here too.
 */
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace bridge::servicemappingloader {
namespace {

// Each kind sets up one way of choosing. ComputeAddress has regional and global entries but no
// zonal one, ComputeDisk has zonal and regional, ComputeInstance has two entries without
// locationality that differ only in name, and ComputeThing pairs an entry without locationality
// with a global one. Order and number matter as well: tests expect zentara_compute_address first
// and eight entries in all.
constexpr const char* kCompute = R"(apiVersion: core.vrask.torvane.dev/v1alpha1
kind: ServiceMapping
metadata:
  name: compute.vrask.torvane.dev
  namespace: vrask-system
spec:
  name: Compute
  version: v1beta1
  serviceHostName: compute.zentaraapis.com
  resources:
  - name: zentara_compute_address
    kind: ComputeAddress
    locationality: regional
  - name: zentara_compute_global_address
    kind: ComputeAddress
    locationality: global
  - name: zentara_compute_disk
    kind: ComputeDisk
    locationality: zonal
  - name: zentara_compute_region_disk
    kind: ComputeDisk
    locationality: regional
  - name: zentara_compute_instance
    kind: ComputeInstance
  - name: zentara_compute_instance_from_template
    kind: ComputeInstance
  - name: zentara_compute_thing
    kind: ComputeThing
  - name: zentara_compute_global_thing
    kind: ComputeThing
    locationality: global
)";

// Its single entry covers the path where spec is never read. The host name starts with
// cloudresourcemanager while the group starts with resourcemanager, so a lookup in the wrong index
// would not find it.
constexpr const char* kResourceManager = R"(apiVersion: core.vrask.torvane.dev/v1alpha1
kind: ServiceMapping
metadata:
  name: resourcemanager.vrask.torvane.dev
spec:
  name: ResourceManager
  version: v1beta1
  serviceHostName: cloudresourcemanager.zentaraapis.com
  resources:
  - name: zentara_project
    kind: Project
    idTemplate: "{{project_id}}"
)";

// An in-memory directory "/" with failures to order. It counts open and
// closed handles.
class FakeFiles final : public MappingFileSystem {
 public:
  // Pairs of file name and text; the names carry no leading slash, and the listing returns them in
  // this order.
  std::vector<std::pair<std::string, std::string>> files;
  // The two sets use different keys: fail_open holds full paths such as /compute.yaml or /,
  // fail_read holds bare names such as compute.yaml.
  std::set<std::string> fail_open, fail_read;
  bool fail_readdir = false;
  // Mutable because Open is const and the handles reach the counters through a const pointer.
  mutable int opened = 0;
  mutable int closed = 0;

  platform::Result<std::unique_ptr<MappingFile>> Open(std::string_view path) const override {
    // Checked first, so the directory itself can be made to fail too; a refused open is not
    // counted.
    if (fail_open.contains(std::string(path))) return platform::Fail("open " + std::string(path) + ": denied");
    // The directory handle is created with fail set, so reading it as a file gives an error.
    if (path == "/") return Track(std::make_unique<Handle>(this, "", true));
    for (const auto& [name, text] : files)
      if (path == "/" + name) return Track(std::make_unique<Handle>(this, text, fail_read.contains(name)));
    return platform::Fail("open " + std::string(path) + ": file does not exist");
  }

 private:
  // Keeps a plain pointer to its FakeFiles, which therefore has to outlive the handle.
  struct Handle final : MappingFile {
    Handle(const FakeFiles* fs, std::string text, bool fail) : fs(fs), text(std::move(text)), fail(fail) {}
    platform::Result<std::vector<std::string>> Readdir(int count) override {
      // Zero asks for the whole listing; a positive count could cut it short and leave files
      // unread.
      EXPECT_EQ(count, 0);
      if (fs->fail_readdir) return platform::Fail("readdir: broken");
      std::vector<std::string> names;
      for (const auto& f : fs->files) names.push_back(f.first);
      return names;
    }
    platform::Result<std::string> ReadAll() override {
      if (fail) return platform::Fail("unexpected EOF");
      return text;
    }
    platform::Status Close() override {
      ++fs->closed;
      // Fails on purpose after counting: a load that still succeeds shows that close errors are
      // dropped.
      return platform::Fail("close: ignored");
    }
    const FakeFiles* fs;
    std::string text;
    bool fail;
  };
  // The one place that counts an open, reached only when the open succeeds, so opened equals
  // closed once each handle has been closed.
  platform::Result<std::unique_ptr<MappingFile>> Track(std::unique_ptr<Handle> h) const {
    ++opened;
    return std::unique_ptr<MappingFile>(std::move(h));
  }
};

FakeFiles Builtins() {
  FakeFiles fs;
  // Not in alphabetical order, so a loader that sorted the names would be told apart from one that
  // keeps the listing order.
  fs.files = {{"resourcemanager.yaml", kResourceManager}, {"compute.yaml", kCompute}};
  return fs;
}

// The returned loader holds its own copies of the mappings, so it does not need fs any more.
ServiceMappingLoader MustLoad(const FakeFiles& fs) {
  auto loader = ServiceMappingLoader::New(fs);
  EXPECT_TRUE(loader) << loader.error().Message();
  return std::move(*loader);
}

TEST(ServiceMappingLoader, ReadsMappingsInListingOrderAndClosesEveryHandle) {
  FakeFiles fs = Builtins();
  auto mappings = GetServiceMappings(fs);
  ASSERT_TRUE(mappings) << mappings.error().Message();
  ASSERT_EQ(mappings->size(), 2u);
  EXPECT_EQ((*mappings)[0].metadata.name, "resourcemanager.vrask.torvane.dev");
  EXPECT_EQ((*mappings)[1].metadata.name, "compute.vrask.torvane.dev");
  EXPECT_EQ(Items((*mappings)[1].spec.resources).size(), 8u);
  // One handle for the directory and one for each of the two files.
  EXPECT_EQ(fs.opened, 3);
  EXPECT_EQ(fs.closed, 3);
}

TEST(ServiceMappingLoader, ReadFailuresNameTheStepAndTheFile) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*setup)(FakeFiles&);
    const char* want;
  };
  const Case cases[] = {
      {"directory open", [](FakeFiles& fs) { fs.fail_open.insert("/"); },
       "error loading service mappings: error reading files in ServiceMapping directory: open /: denied"},
      {"directory listing", [](FakeFiles& fs) { fs.fail_readdir = true; },
       "error loading service mappings: error reading files in ServiceMapping directory: readdir: broken"},
      {"file open", [](FakeFiles& fs) { fs.fail_open.insert("/compute.yaml"); },
       "error loading service mappings: error opening file '/compute.yaml': open /compute.yaml: denied"},
      {"file read", [](FakeFiles& fs) { fs.fail_read.insert("compute.yaml"); },
       "error loading service mappings: error reading file '/compute.yaml' to service mapping: error reading file: "
       "unexpected EOF"},
      {"bad document", [](FakeFiles& fs) { fs.files.emplace_back("bad.yaml", "spec: {resources: 3}\n"); },
       "error loading service mappings: error reading file '/bad.yaml' to service mapping: error unmarshaling byte to "
       "service mapping: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh files for each case, so neither ordered failures nor counts carry over.
    FakeFiles fs = Builtins();
    c.setup(fs);
    auto loader = ServiceMappingLoader::New(fs);
    ASSERT_FALSE(loader);
    // Only the start is compared, because the bad document's message goes on with the decoder's
    // own text.
    EXPECT_EQ(loader.error().Message().substr(0, std::string_view(c.want).size()), c.want);
    // Handles must be closed on the failing paths too. When compute.yaml cannot be opened, the
    // directory and resourcemanager.yaml make 2 and 2; when it cannot be read, it counts as well,
    // giving 3 and 3. With the directory itself refused, both stay 0.
    EXPECT_EQ(fs.opened, fs.closed);
  }
}

TEST(ServiceMappingLoader, LooksUpByGroupAndHostAndHandsOutCopies) {
  FakeFiles fs = Builtins();
  ServiceMappingLoader loader = MustLoad(fs);

  auto compute = loader.GetServiceMapping("compute.vrask.torvane.dev");
  ASSERT_TRUE(compute);
  EXPECT_EQ(compute->spec.name, "Compute");
  auto by_host = loader.GetServiceMappingForServiceHostName("cloudresourcemanager.zentaraapis.com");
  ASSERT_TRUE(by_host);
  EXPECT_EQ(by_host->metadata.name, "resourcemanager.vrask.torvane.dev");
  EXPECT_EQ(loader.GetServiceMappings().size(), 2u);

  auto missing = loader.GetServiceMapping("nope.vrask.torvane.dev");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "unable to get service mapping: no mapping with name 'nope.vrask.torvane.dev' found");
  // A group name given to the host index must fail, which shows that the two indexes are kept
  // apart.
  auto missing_host = loader.GetServiceMappingForServiceHostName("compute.vrask.torvane.dev");
  ASSERT_FALSE(missing_host);
  EXPECT_EQ(missing_host.error().Message(),
            "unable to get service mapping: no mapping with service host name 'compute.vrask.torvane.dev' found");

  // Changing what a lookup returned changes nothing for the next one.
  compute->spec.resources->front().name = "changed";
  compute->spec.resources->clear();
  auto rc = loader.GetResourceConfig(nlohmann::json::parse(
      R"({"apiVersion": "resourcemanager.vrask.torvane.dev/v1beta1", "kind": "Project"})"));
  ASSERT_TRUE(rc) << rc.error().Message();
  rc->idTemplate = "changed";
  // The copies in this list are damaged as well; the next check fetches the compute mapping afresh
  // and expects its first entry intact.
  for (auto& sm : loader.GetServiceMappings()) sm.spec.resources.reset();
  EXPECT_EQ(Items(loader.GetServiceMapping("compute.vrask.torvane.dev")->spec.resources).front().name,
            "zentara_compute_address");
  // The earlier result had its idTemplate overwritten, so finding the original template here shows
  // that the entry was a copy too.
  auto again = loader.GetResourceConfig(nlohmann::json::parse(
      R"({"apiVersion": "resourcemanager.vrask.torvane.dev/v1beta1", "kind": "Project"})"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->idTemplate, "{{project_id}}");
}

TEST(ServiceMappingLoader, LaterMappingWithTheSameKeysReplacesEarlier) {
  FakeFiles fs = Builtins();
  std::string second = kResourceManager;
  // The search is case-sensitive, so it passes over the lower-case metadata name and hits
  // spec.name; 21 is the length of the text searched for. Group and host name stay as they were,
  // which makes both keys collide with the first document's.
  second.replace(second.find("name: ResourceManager"), 21, "name: Replacement");
  fs.files.emplace_back("again.yaml", second);
  ServiceMappingLoader loader = MustLoad(fs);
  EXPECT_EQ(loader.GetServiceMapping("resourcemanager.vrask.torvane.dev")->spec.name, "Replacement");
  EXPECT_EQ(loader.GetServiceMappingForServiceHostName("cloudresourcemanager.zentaraapis.com")->spec.name,
            "Replacement");
  // Three files but two groups: the replaced mapping leaves no second entry behind.
  EXPECT_EQ(loader.GetServiceMappings().size(), 2u);
}

TEST(ServiceMappingLoader, MethodsReportMissingGroups) {
  FakeFiles fs = Builtins();
  ServiceMappingLoader loader = MustLoad(fs);
  struct Case {
    const char* api_version;
    const char* want;
  };
  // The first group is well formed but has no mapping. The second apiVersion has no slash, so its
  // group is empty and the message shows empty quotes.
  for (const Case& c : {Case{"storage.vrask.torvane.dev/v1beta1",
                             "error getting service mapping: unable to get service mapping: no mapping with name "
                             "'storage.vrask.torvane.dev' found"},
                        Case{"v1", "error getting service mapping: unable to get service mapping: no mapping with "
                                   "name '' found"}}) {
    SCOPED_TRACE(c.api_version);
    auto rc = loader.GetResourceConfig(nlohmann::json{{"apiVersion", c.api_version}, {"kind", "Project"}});
    ASSERT_FALSE(rc);
    EXPECT_EQ(rc.error().Message(), c.want);
  }

  // The version given here differs from the mapping's v1beta1, yet both entries come back, in
  // document order.
  auto addresses = loader.GetResourceConfigs({"compute.vrask.torvane.dev", "anything", "ComputeAddress"});
  ASSERT_TRUE(addresses);
  ASSERT_EQ(addresses->size(), 2u);
  EXPECT_EQ((*addresses)[0].name, "zentara_compute_address");
  EXPECT_EQ((*addresses)[1].name, "zentara_compute_global_address");
  // An unknown kind in a known group is an empty success; only the unknown group below is an
  // error.
  auto none = loader.GetResourceConfigs({"compute.vrask.torvane.dev", "v1beta1", "ComputeNothing"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto bad_group = loader.GetResourceConfigs({"x.vrask.torvane.dev", "v1beta1", "ComputeAddress"});
  ASSERT_FALSE(bad_group);
  EXPECT_EQ(bad_group.error().Message(),
            "error getting service mapping for group 'x.vrask.torvane.dev': unable to get service mapping: no "
            "mapping with name 'x.vrask.torvane.dev' found");
}

TEST(ServiceMappingLoader, ChoosesTheEntryForADocument) {
  FakeFiles fs = Builtins();
  ServiceMappingLoader loader = MustLoad(fs);
  auto compute = loader.GetServiceMapping("compute.vrask.torvane.dev");
  auto project = loader.GetServiceMapping("resourcemanager.vrask.torvane.dev");
  ASSERT_TRUE(compute && project);

  struct Case {
    const char* document;
    // Selects the mapping, since these documents carry no apiVersion and go straight to the free
    // function.
    bool compute;
    const char* want_name;  // empty: an error
    const char* want_error;
  };
  // Some rows depend on how locations are split: a-b-c-d has 4 parts and is refused, and GLOBAL is
  // refused because the comparison with global is case-sensitive, which leaves it with 1 part. The
  // Project location also has 4 parts, but a sole entry is returned before spec is read. The
  // ComputeInstance rows show that the location plays no role for that kind. With kind 3 the kind
  // stays empty, so the expected message ends in a space.
  const Case cases[] = {
      {R"({"kind": "ComputeAddress", "spec": {"location": "us-central1"}})", true, "zentara_compute_address", ""},
      {R"({"kind": "ComputeAddress", "spec": {"location": "global"}})", true, "zentara_compute_global_address", ""},
      {R"({"kind": "ComputeAddress", "spec": {"location": "us-central1-a"}})", true, "",
       "couldn't find ResourceConfig with locationality zonal for Kind ComputeAddress"},
      {R"({"kind": "ComputeDisk", "spec": {"location": "us-central1-a"}})", true, "zentara_compute_disk", ""},
      {R"({"kind": "ComputeDisk", "spec": {"location": "us-central1"}})", true, "zentara_compute_region_disk", ""},
      {R"({"kind": "ComputeAddress", "spec": {}})", true, "",
       "couldn't find the right ResourceConfig for Kind ComputeAddress: location field is missing"},
      {R"({"kind": "ComputeAddress"})", true, "",
       "couldn't find the right ResourceConfig for Kind ComputeAddress: location field is missing"},
      {R"({"kind": "ComputeAddress", "spec": {"location": 5}})", true, "",
       "couldn't find the right ResourceConfig for Kind ComputeAddress: couldn't find location field: "
       ".spec.location accessor error: 5 is of the type int64, expected string"},
      {R"({"kind": "ComputeAddress", "spec": {"location": ""}})", true, "",
       "couldn't find the right ResourceConfig for Kind ComputeAddress: location is neither global nor regional nor "
       "zonal"},
      {R"({"kind": "ComputeAddress", "spec": {"location": "GLOBAL"}})", true, "",
       "couldn't find the right ResourceConfig for Kind ComputeAddress: location is neither global nor regional nor "
       "zonal"},
      {R"({"kind": "ComputeAddress", "spec": {"location": "a-b-c-d"}})", true, "",
       "couldn't find the right ResourceConfig for Kind ComputeAddress: location is neither global nor regional nor "
       "zonal"},
      // An entry without locationality is never chosen by locationality.
      {R"({"kind": "ComputeThing", "spec": {"location": "global"}})", true, "zentara_compute_global_thing", ""},
      {R"({"kind": "ComputeThing", "spec": {"location": "us-east1"}})", true, "",
       "couldn't find ResourceConfig with locationality regional for Kind ComputeThing"},
      {R"({"kind": "ComputeInstance", "spec": {"instanceTemplateRef": {"name": "t"}, "location": "us-east1"}})", true,
       "zentara_compute_instance_from_template", ""},
      {R"({"kind": "ComputeInstance", "spec": {"location": "global"}})", true, "zentara_compute_instance", ""},
      {R"({"kind": "ComputeInstance"})", true, "zentara_compute_instance", ""},
      {R"({"kind": "ComputeInstance", "spec": {"instanceTemplateRef": "t"}})", true, "",
       "instanceTemplateRef should be a map in Kind ComputeInstance: .spec.instanceTemplateRef accessor error: t is of "
       "the type string, expected map[string]interface {}"},
      {R"({"kind": "Project", "spec": {"location": "nowhere-at-all-really"}})", false, "zentara_project", ""},
      {R"({"kind": "ComputeRouter", "spec": {}})", true, "", "couldn't find any ResourceConfig defined for kind ComputeRouter"},
      {R"({"kind": 3})", true, "", "couldn't find any ResourceConfig defined for kind "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto rc = GetResourceConfig(c.compute ? *compute : *project, nlohmann::json::parse(c.document));
    // Tests the first character, so an empty want_name takes the error branch.
    if (*c.want_name) {
      ASSERT_TRUE(rc) << rc.error().Message();
      EXPECT_EQ(rc->name, c.want_name);
    } else {
      // If an entry comes back after all, its name is printed to show which one was chosen.
      ASSERT_FALSE(rc) << rc->name;
      EXPECT_EQ(rc.error().Message(), c.want_error);
    }
  }
}

TEST(ServiceMappingLoader, InstanceRuleFailsWhenNoEntryFits) {
  v1alpha1::ServiceMapping sm;
  // Two entries are needed: with one, the sole candidate would be returned before the instance
  // rule runs. Neither is named zentara_compute_instance, the name sought when the document has no
  // template reference.
  sm.spec.resources = std::vector<v1alpha1::ResourceConfig>{{.name = "a", .kind = "ComputeInstance"},
                                                            {.name = "b", .kind = "ComputeInstance"}};
  auto rc = GetResourceConfig(sm, nlohmann::json{{"kind", "ComputeInstance"}});
  ASSERT_FALSE(rc);
  EXPECT_EQ(rc.error().Message(),
            "couldn't find the right ResourceConfig for Kind ComputeInstance: no entry fits the document");
}

// A file system shaped like the built-in assets: Open returns a handle whose
// Readdir lists entries with Name(), and ReadAll is a free function.
namespace assetlike {
struct Info {
  std::string name;
  const std::string& Name() const { return name; }
};
struct File {
  std::string text;
  std::vector<Info> entries;
  // Points at the counter of the FS that opened the file, so the count survives the handle; the FS
  // has to outlive its handles.
  int* closes;
  // Ignores the count and gives the whole listing, which fits the loader's request for 0.
  platform::Result<std::vector<Info>> Readdir(int) { return entries; }
  platform::Status Close() {
    ++*closes;
    return platform::Ok();
  }
};
// Has to stay in the namespace of File: the adapter calls ReadAll unqualified from a template, and
// argument-dependent lookup is what finds it here.
platform::Result<std::string> ReadAll(File& f) { return f.text; }
struct FS {
  std::map<std::string, std::string> files;
  mutable int closes = 0;
  // Returns a unique_ptr to the concrete File, which knows nothing of MappingFile; the adapter's
  // wrapper supplies that interface.
  platform::Result<std::unique_ptr<File>> Open(std::string_view path) const {
    if (path == "/") {
      auto dir = std::make_unique<File>(File{"", {}, &closes});
      for (const auto& f : files) dir->entries.push_back({f.first});
      return dir;
    }
    // Drops the leading slash, as the map is keyed by bare names.
    auto it = files.find(std::string(path.substr(1)));
    if (it == files.end()) return platform::Fail("open: missing");
    return std::make_unique<File>(File{it->second, {}, &closes});
  }
};
}  // namespace assetlike

TEST(ServiceMappingLoader, AdapterServesAnAssetShapedFileSystem) {
  assetlike::FS assets;
  assets.files = {{"compute.yaml", kCompute}, {"resourcemanager.yaml", kResourceManager}};
  // The adapter keeps only a reference, so assets is declared first and outlives it.
  FileSystemAdapter<assetlike::FS> files(assets);
  auto loader = ServiceMappingLoader::New(files);
  ASSERT_TRUE(loader) << loader.error().Message();
  EXPECT_TRUE(loader->GetServiceMapping("compute.vrask.torvane.dev"));
  EXPECT_TRUE(loader->GetServiceMappingForServiceHostName("cloudresourcemanager.zentaraapis.com"));
  // One directory and two files, each closed through the adapter's wrapper.
  EXPECT_EQ(assets.closes, 3);
}

TEST(ServiceMappingLoader, BuiltInMappingsResolveDocuments) {
  auto loader = ServiceMappingLoader::New();
  ASSERT_TRUE(loader) << loader.error().Message();
  // The loader gives one mapping per group, so 21 here also means 21 distinct metadata names;
  // adding or removing a built-in group changes this number.
  EXPECT_EQ(loader->GetServiceMappings().size(), 21u);
  const struct {
    const char* document;
    const char* type;
  } cases[] = {
      {R"({"apiVersion":"resourcemanager.vrask.torvane.dev/v1beta1","kind":"Project","metadata":{"name":"p"}})",
       "zentara_project"},
      {R"({"apiVersion":"compute.vrask.torvane.dev/v1beta1","kind":"ComputeAddress","spec":{"location":"us-east1"}})",
       "zentara_compute_address"},
      {R"({"apiVersion":"compute.vrask.torvane.dev/v1beta1","kind":"ComputeAddress","spec":{"location":"global"}})",
       "zentara_compute_global_address"},
  };
  // Unlike in the selection test above, the group of apiVersion picks the mapping here, so the
  // whole path from document to entry is covered.
  for (const auto& c : cases) {
    auto rc = loader->GetResourceConfig(nlohmann::json::parse(c.document));
    ASSERT_TRUE(rc) << c.document << ": " << rc.error().Message();
    EXPECT_EQ(rc->name, c.type) << c.document;
  }
  EXPECT_TRUE(loader->GetServiceMappingForServiceHostName("cloudresourcemanager.zentaraapis.com"));
}

}  // namespace
}  // namespace bridge::servicemappingloader
