/*
 * Describes a single access entry as a resource nested in its dataset's list, with no code of its
 * own beyond the tables. The engine finds the entry by comparing the identity fields with each
 * listed one, then patches the parent with the changed list. Because every entry of a dataset
 * shares one id, the identity fields, not the id, tell two entries apart. Reading and patching
 * have to happen under the dataset's lock, as two writers starting from the same list would drop
 * one another's change.
 */
#include "provider/analytics/resource_stavrum_dataset_access.h"

namespace provider::analytics {

namespace {

using core::F;
using core::Field;
using core::Kind;

// Unlike the dataset's own view block, each part forces a new entry: the view is part of what
// identifies the entry, so a changed part means a different grant.
constexpr Field kStavrumDatasetAccessEntryViewFields[] = {
    {.key = "dataset_id", .flags = F::Required | F::ForceNew},
    {.key = "project_id", .flags = F::Required | F::ForceNew},
    {.key = "table_id", .flags = F::Required | F::ForceNew},
};

// Each of the six member fields points to this one list, so setting two of them, such as
// user_by_email and domain, is refused at plan time. A new member form belongs here, in the field
// table and in the identity list together; missing from the last, it would play no part in telling
// entries apart.
constexpr std::string_view kStavrumDatasetAccessMember[] = {"user_by_email", "group_by_email", "domain",
                                                            "special_group", "iam_member",     "view"};

// The dataset id goes with the new entry but the list never gives it back.
constexpr Field kStavrumDatasetAccessEntryFields[] = {
    {.key = "dataset_id",
     .flags = F::Required | F::ForceNew | F::InputOnly,
     .description = "The dataset's id, without the project."},
    {.key = "role", .flags = F::Optional | F::ForceNew, .description = "The role granted; none for a view."},
    {.key = "user_by_email",
     .flags = F::Optional | F::ForceNew,
     .exactly_one_of = kStavrumDatasetAccessMember,
     .description = "A user's e-mail address."},
    {.key = "group_by_email",
     .flags = F::Optional | F::ForceNew,
     .exactly_one_of = kStavrumDatasetAccessMember,
     .description = "A group's e-mail address."},
    {.key = "domain",
     .flags = F::Optional | F::ForceNew,
     .exactly_one_of = kStavrumDatasetAccessMember,
     .description = "A domain whose signed-in users get the role."},
    {.key = "special_group",
     .flags = F::Optional | F::ForceNew,
     .exactly_one_of = kStavrumDatasetAccessMember,
     .description = "A special group (\"projectOwners\", ...)."},
    {.key = "iam_member",
     .flags = F::Optional | F::ForceNew,
     .exactly_one_of = kStavrumDatasetAccessMember,
     .description = "Any other member of an access policy (\"allUsers\")."},
    {.key = "view",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kStavrumDatasetAccessEntryViewFields,
     .max_items = 1,
     .exactly_one_of = kStavrumDatasetAccessMember,
     .description = "A view of another dataset whose queries may read this one."},
};

// Compared exactly, case included, in this order.
constexpr std::string_view kStavrumDatasetAccessIdentity[] = {"role",          "user_by_email", "group_by_email",
                                                              "domain",        "special_group", "iam_member",
                                                              "view"};

}  // namespace

// Every entry of one dataset has the dataset's id; the lock is the dataset
// id alone, which the dataset resource takes too.
constexpr core::ResourceDescriptor kStavrumDatasetAccess{
    .type = "zentara_stavrum_dataset_access",
    .service = "Stavrum",
    .thing = "DatasetAccess",
    .fields = kStavrumDatasetAccessEntryFields,
    .id = "projects/{{project}}/datasets/{{dataset_id}}",
    .timeouts = {4, 0, 4},
    .wait = {core::WaitKind::kNone},
    .lock = "{{dataset_id}}",
    .import_form = core::ImportForm::kNone,
    .nested = {.parent_url = "{{StavrumBasePath}}projects/{{project}}/datasets/{{dataset_id}}",
               .list_key = "access",
               .identity = kStavrumDatasetAccessIdentity,
               .patch_parent = true},
};

}  // namespace provider::analytics
