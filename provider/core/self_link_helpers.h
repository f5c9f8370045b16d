// Self links: comparing, hashing and rewriting links to cloud objects, and
// reading a resource's project, location and name from its self link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/types.h"

namespace provider::core {

struct Config;
using platform::Result;
using platform::vz::ResourceDataAccess;
using platform::vz::Value;

// The text from the first "projects/" on; "String was not a self link: %s".
Result<std::string> getRelativePath(const std::string& selfLink);

// Diff suppressors (key and d are not used).
bool compareSelfLinkRelativePaths(const std::string& k, const std::string& old, const std::string& neu,
                                  const ResourceDataAccess* d);
bool compareSelfLinkOrResourceName(const std::string& k, const std::string& old, const std::string& neu,
                                   const ResourceDataAccess* d);
bool compareResourceNames(const std::string& k, const std::string& old, const std::string& neu,
                          const ResourceDataAccess* d);

// The forms of one reference field, after the expander its requests use:
// kPath for links sent as written or completed below the project or region
// (a bare name, "instances/i", "zones/z/instances/i", "projects/..." and a
// full link name one object when the shorter is the end of the longer),
// kGlobal, kRegional and kZonal for the field parsers, which take a project
// (and region or zone) only from their own link form and otherwise the
// resource's, and the name from the last segment; kLocation for a region or
// zone that the requests take by its last segment (getRegion, getZone, the
// URLs' {{region}} and {{zone}}): its name, path and link are one place,
// whatever project a path names, since a location belongs to no project;
// kProject for an object named "projects/{project}/{collection}/{name}" (a
// topic), also written "{project}/{name}" or as its name alone, in the
// resource's project.
enum class ReferenceForm : std::uint8_t { kPath, kGlobal, kRegional, kZonal, kLocation, kProject };

// What completes a text that leaves a part to the resource: the resource's
// project, region and zone ("" where neither the resource nor the provider
// gives one, which then matches whatever the other text gives).
struct ReferenceScope {
  std::string project = "", region = "", zone = "";
};
// The scope that completed a text of the prior state (prior) or completes
// a configured one (planned), as getProject, getRegion and getZone do: the
// resource's `project`, `region` (or its zone's region) and `zone` as the
// prior state holds them or as configured, each by its last segment, else
// the provider's, which a plan's diff suppressor sees.
ReferenceScope ScopeOf(const ResourceDataAccess* d, bool prior);

// Whether two texts of a reference field name the same object: every part
// both give, or that the resource gives for a text that leaves it out (a in
// scope `sa`, b in `sb`), agrees. "" names nothing.
bool SameReference(ReferenceForm form, std::string_view collection, const std::string& a, const std::string& b,
                   const ReferenceScope& sa = {}, const ReferenceScope& sb = {});
// The project and name of a kProject text ("projects/{project}/{collection}/
// {name}", alone or at the end of a link; "{project}/{name}"; the name
// alone, whose project is ""), or nothing for a text of no such form.
struct ProjectObject {
  std::string project, name;
};
std::optional<ProjectObject> ProjectReferenceOf(std::string_view collection, const std::string& text);
// The object's name of a kProject text, or the text itself when it has no
// such form: what a request path in the resource's project takes.
std::string ProjectObjectName(std::string_view collection, const std::string& text);
// A plan step for a field whose requests name its object in the resource's
// project: a text naming an object of another project is refused at plan
// ("%s %q names an object of project %q, not of the resource's project %q"),
// since the requests would never reach it.
platform::vz::CustomizeDiffFunc InResourceProject(std::string field, std::string collection);
// Whether two texts name objects of another project, region or zone (the
// parts both give, completed as above, disagree): they are never one object,
// whatever else finds them alike.
bool OtherScopes(ReferenceForm form, std::string_view collection, const std::string& a, const std::string& b,
                 const ReferenceScope& sa, const ReferenceScope& sb);

// The diff suppressor of a reference field: texts whose scopes differ
// (`OtherScopes`, the old text in the prior state's scope, the new one in
// the plan's) are never equal; else the field's own suppressor (the forms
// it treats as equal stay equal), then `SameReference` of the forms its
// requests take. The generated types' reference rows get it from their
// expander; a hand-written type sets it on its fields. The form and the
// collection are kept for whoever reads a schema's references.
struct ReferenceForms {
  ReferenceForm form = ReferenceForm::kPath;
  std::string collection = "";
  platform::vz::SchemaDiffSuppressFunc own = nullptr;
  // Whether a text that leaves a part out is completed by the resource's
  // scope (`ScopeOf`): where the requests complete it with the resource's
  // project, region and zone (the generated types' rows). Without it, only
  // the parts both texts give are compared.
  bool resource_scope = false;
  // For a kPath text that the requests place in a URL as one segment below
  // the resource's project: the URL's path above it, from "projects/" on,
  // with its placeholders ("projects/{{project}}/locations/{{location}}/
  // gameServerDeployments/"). A text then names the object that path with
  // the text at its end names, its placeholders filled as the text's scope
  // fills them (`ScopeOf`, else the resource's field of that name): a name,
  // a path that is the end of that path and a path or link from "projects/"
  // on. Any other text ("p/global/dep") names no object there (the requests
  // refuse it), and is no form of any.
  std::string placed_below = "";

  bool operator()(const std::string& k, const std::string& old, const std::string& neu,
                  const ResourceDataAccess* d) const;
};
// A reference field whose requests send it as written or complete it below
// the project or region, compared as paths: ReferenceForms{} with `own` first.
platform::vz::SchemaDiffSuppressFunc CompareReferenceForms(platform::vz::SchemaDiffSuppressFunc own = nullptr);
platform::vz::SchemaDiffSuppressFunc CompareReferenceForms(ReferenceForm form, std::string_view collection,
                                                           platform::vz::SchemaDiffSuppressFunc own = nullptr);
// A `zone` or `region` whose requests take its last segment (getZone,
// getRegion): kLocation with `own` first.
platform::vz::SchemaDiffSuppressFunc CompareLocationForms(platform::vz::SchemaDiffSuppressFunc own = nullptr);

// A parent's id as written in a parent field: the id ("123"), its path
// ("folders/123") or its link (".../folders/123") name one parent of the
// collection ("folders"), whose id this gives; any other text is kept as it
// is.
std::string ParentIdOf(std::string_view collection, const std::string& text);
// The diff suppressor of a parent field: texts of one parent id are equal.
platform::vz::SchemaDiffSuppressFunc CompareParentForms(std::string_view collection);

// Set hashes of a text element.
int selfLinkRelativePathHash(const Value& v);
int selfLinkNameHash(const Value& v);

std::string ConvertSelfLinkToV1(const std::string& link);
std::string GetResourceNameFromSelfLink(const std::string& link);
// State function: stores only the name of a link.
std::string NameFromSelfLinkStateFunc(const Value& v);
std::string GetRegionFromRegionSelfLink(const std::string& selfLink);

// How a resource's location is found: 0 zonal, 1 regional, other global.
using LocationType = int;
inline constexpr LocationType Zonal = 0;
inline constexpr LocationType Regional = 1;
inline constexpr LocationType Global = 2;

struct LocationalProperties {
  std::string project, location, name;
};

// From `self_link` when set, else from the project, location and `name`
// fields. With a collection ("instances"), the link must name an object of
// that collection in a zone (Zonal) or region (Regional): a link of another
// kind ("zones/z/disks/vm") names no such object and is refused as no self
// link, not read as the object of its name.
Result<LocationalProperties> getResourcePropertiesFromSelfLinkOrSchema(const ResourceDataAccess& d,
                                                                       const Config& config,
                                                                       LocationType locationType,
                                                                       std::string_view collection = {});
Result<LocationalProperties> GetZonalResourcePropertiesFromSelfLinkOrSchema(const ResourceDataAccess& d,
                                                                            const Config& config,
                                                                            std::string_view collection = {});
Result<LocationalProperties> GetRegionalResourcePropertiesFromSelfLinkOrSchema(const ResourceDataAccess& d,
                                                                               const Config& config,
                                                                               std::string_view collection = {});
// Parts 4, 6 and 8 of the link's path (project, zone or region, name).
Result<LocationalProperties> GetLocationalResourcePropertiesFromSelfLinkString(const std::string& selfLink);
// The same, for a link that must name an object of `collection` in a zone
// or region (parts 5 and 7 of its path "zones" or "regions" and the
// collection).
Result<LocationalProperties> GetLocationalResourcePropertiesFromSelfLinkString(const std::string& selfLink,
                                                                               LocationType locationType,
                                                                               std::string_view collection);

}  // namespace provider::core
