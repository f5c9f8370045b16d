/*
 * Describes the attestation authority note as constexpr data: nested field tables feed one
 * descriptor, whose URL templates, update form and import patterns say how it is created, read,
 * patched and imported. The tables stand innermost first, because each refers to the one before
 * it.
 */
#include "provider/clusters/resource_container_analysis_note.h"

namespace provider::clusters {

using core::F;
using core::Field;
using core::Kind;

namespace {

constexpr Field kHintFields[] = {
    {.key = "human_readable_name", .flags = F::Required},
};
constexpr Field kAttestationAuthorityFields[] = {
    {.key = "hint", .kind = Kind::kList, .flags = F::Required, .nested = kHintFields, .max_items = 1},
};
// The name is part of the id and of both URLs, so a new name forces a new note.
constexpr Field kNoteFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .flatten = {core::Flatten::Tag::kName}},
    {.key = "attestation_authority",
     .kind = Kind::kList,
     .flags = F::Required,
     .nested = kAttestationAuthorityFields,
     .max_items = 1,
     .mask = "attestationAuthority.hint.humanReadableName"},
};
// The bare "n" form yields no project, which must then come from elsewhere.
constexpr std::string_view kNoteImport[] = {
    "projects/(?P<project>[^/]+)/notes/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr core::ResourceDescriptor kContainerAnalysisNote{
    .type = "zentara_container_analysis_note",
    .service = "ContainerAnalysis",
    .thing = "Note",
    .fields = kNoteFields,
    .create_url = "{{ContainerAnalysisBasePath}}projects/{{project}}/notes?noteId={{name}}",
    .read_url = "{{ContainerAnalysisBasePath}}projects/{{project}}/notes/{{name}}",
    .id = "projects/{{project}}/notes/{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .timeouts = {4, 4, 4},
    .wait = {core::WaitKind::kNone},
    .import_patterns = kNoteImport,
    .empty_read_is_gone = true,
};

}  // namespace provider::clusters
