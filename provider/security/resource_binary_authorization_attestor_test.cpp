/*
 * Checks the attestor resource against an in-memory cloud that records the requests: its life from
 * create to destroy, the note block as sent for several inputs, and the import forms. The first
 * test runs as one sequence on a single fixture, so its steps depend on the state left before
 * them. The other two start a new fixture for each input, which keeps the recorded requests and
 * the state of one case out of the next.
 */
#include "provider/security/resource_binary_authorization_attestor.h"

#include <gtest/gtest.h>

#include "provider/security/security_test_support.h"

namespace provider::security {
namespace {

using namespace acmtest;

::testing::AssertionResult StartBinaryAuthorization(EngineFixture& f, const core::ResourceDescriptor& d) {
  // The provider's project p1 is set here and the attestor configurations name none, so each p1
  // completed into a URL or a bare note name comes from this line.
  return f.Start(d, {{"BinaryAuthorizationBasePath", "v1/"}}, J(R"({"project": "p1"})"));
}

// The nested braces make a list of one block holding the note reference. Since update replaces
// top-level members whole, an extra note block would discard the reference; tests that need keys
// write them into the returned object instead.
json Attestor(std::string_view note, const json& extra = json::object()) {
  json c = {{"name", "att1"}, {"attestation_authority_note", {{{"note_reference", note}}}}};
  c.update(extra);
  return c;
}

TEST(Attestor, CreatePlanUpdateAndDestroy) {
  EngineFixture f;
  ASSERT_TRUE(StartBinaryAuthorization(f, kBinaryAuthorizationAttestor));
  ASSERT_TRUE(f.h->Apply(Attestor("note1")));
  const Recorded create = f.cloud->Requests().front();
  EXPECT_EQ(create.http_method + " " + create.path, "POST /v1/projects/p1/attestors");
  EXPECT_EQ(core::Query(create, "attestorId"), "att1");
  // The comparison is exact, so it also shows that an unset description, key list and delegation
  // account are left out of a create.
  EXPECT_EQ(Body(create), J(R"({"name": "projects/p1/attestors/att1",
                                "userOwnedGrafeasNote": {"noteReference": "projects/p1/notes/note1"}})"));
  EXPECT_EQ(f.h->State()->id, "projects/p1/attestors/att1");
  EXPECT_EQ(f.h->Attr("name"), "att1");
  // The stored full note name against the configured bare one.
  EXPECT_EQ(f.h->Attr("attestation_authority_note.0.note_reference"), "projects/p1/notes/note1");
  EXPECT_TRUE(f.h->Plan(Attestor("note1"))->Empty());
  // This is planned and not applied: note1 stays in the state for the steps below.
  auto other = f.h->Plan(Attestor("note2"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->RequiresNew());
  // "{project}/{note}" would be completed into another note's name:
  // refused at plan, before a replacement removes the attestor.
  const size_t sent = f.cloud->Requests().size();
  // The number of requests before and after must agree, which shows the refusal comes from
  // validation and not from an answer of the service.
  auto refused = f.h->Plan(Attestor("p1/note1"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("doesn't match regexp"), std::string::npos) << refused.error().Message();
  EXPECT_EQ(f.cloud->Requests().size(), sent);

  // A description change replaces the whole attestor, keys and all.
  f.cloud->ClearRequests();
  json keyed = Attestor("note1", J(R"({"description": "signs releases"})"));
  // The keys are added inside the existing block, to keep its note reference.
  keyed["attestation_authority_note"][0]["public_keys"] =
      J(R"([{"comment": "ci", "pkix_public_key": [{"public_key_pem": "PEM", "signature_algorithm": "ES256"}]}])");
  ASSERT_TRUE(f.h->Apply(keyed));
  EXPECT_EQ(Trace(f), (Strings{"PUT /v1/projects/p1/attestors/att1", "GET /v1/projects/p1/attestors/att1"}));
  // The text "<absent>" stands for a query without that parameter: a PUT of the whole object
  // carries no mask.
  EXPECT_EQ(core::Query(f.cloud->Requests().front(), "updateMask"), "<absent>");
  EXPECT_EQ(Body(f.cloud->Requests().front()),
            J(R"({"name": "projects/p1/attestors/att1", "description": "signs releases",
                  "userOwnedGrafeasNote": {"noteReference": "projects/p1/notes/note1",
                    "publicKeys": [{"comment": "ci",
                      "pkixPublicKey": {"publicKeyPem": "PEM", "signatureAlgorithm": "ES256"}}]}})"));
  EXPECT_TRUE(f.h->Plan(keyed)->Empty());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(Trace(f), Strings{"DELETE /v1/projects/p1/attestors/att1"});
  // Gone already: the delete's 404 counts as deleted.
  f.h->SetState(std::nullopt);
  // The attestor is created anew, then removed from the cloud alone. The state still holds it, so
  // the destroy has something to delete and meets the 404.
  ASSERT_TRUE(f.h->Apply(Attestor("note1")));
  f.cloud->Remove("v1/projects/p1/attestors/att1");
  EXPECT_TRUE(f.h->Destroy());
}

// Each case gives the note reference and keys as configured and the exact note object expected in
// the create.
TEST(Attestor, NoteReferencesAndKeysAsSent) {
  struct Case {
    const char* note;
    const char* keys;  // JSON, or null for none
    const char* sent;
  };
  // The first two references already contain projects/.../notes/... and are sent unchanged, prefix
  // included; the bare ones get project p1.
  const Case cases[] = {
      {"projects/p2/notes/note1", nullptr, R"({"noteReference": "projects/p2/notes/note1"})"},
      {"x/projects/p2/notes/note1", nullptr, R"({"noteReference": "x/projects/p2/notes/note1"})"},
      // An empty key list is left out; a key that sets nothing goes as {}.
      {"note1", "[]", R"({"noteReference": "projects/p1/notes/note1"})"},
      {"note1", R"([{}, {"pkix_public_key": []}])", R"({"noteReference": "projects/p1/notes/note1",
                                                       "publicKeys": [{}, {}]})"},
  };
  for (const Case& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(StartBinaryAuthorization(f, kBinaryAuthorizationAttestor));
    json config = Attestor(c.note);
    // A null leaves public_keys out of the configuration altogether, while "[]" sets it to an
    // empty list; both must end without publicKeys in the body.
    if (c.keys) config["attestation_authority_note"][0]["public_keys"] = J(c.keys);
    ASSERT_TRUE(f.h->Apply(config)) << c.note;
    // The fixture is new for each case, so the first recorded request is the create.
    EXPECT_EQ(Body(f.cloud->Requests().front())["userOwnedGrafeasNote"], J(c.sent)) << c.note;
  }
}

TEST(Attestor, ReadDropsEmptyKeysAndImportsEveryForm) {
  // The shortest form gives no project and the middle one no collection names, yet all three must
  // end in the same id.
  for (const char* text : {"att1", "p1/att1", "projects/p1/attestors/att1"}) {
    EngineFixture f;
    ASSERT_TRUE(StartBinaryAuthorization(f, kBinaryAuthorizationAttestor));
    f.cloud->Put("v1/projects/p1/attestors/att1",
                 J(R"({"name": "projects/p1/attestors/att1", "userOwnedGrafeasNote": {
                        "noteReference": "projects/p1/notes/note1", "delegationServiceAccountEmail": "d@x",
                        "publicKeys": [{}, {"id": "K1", "asciiArmoredPgpPublicKey": "PGP"}]}})"));
    ASSERT_TRUE(f.h->Import(text)) << text;
    EXPECT_EQ(f.h->State()->id, "projects/p1/attestors/att1") << text;
    EXPECT_EQ(f.h->Attr("name"), "att1") << text;
    EXPECT_EQ(f.h->Attr("project"), "p1") << text;
    // Of the two stored keys the empty one is dropped on reading, so the count is 1 and K1 moves
    // from index 1 to index 0.
    EXPECT_EQ(f.h->Attr("attestation_authority_note.0.public_keys.#"), "1") << text;
    EXPECT_EQ(f.h->Attr("attestation_authority_note.0.public_keys.0.id"), "K1") << text;
    // The kept key is a PGP key without a PKIX block, and a path into the missing block reads as
    // an empty text.
    EXPECT_EQ(f.h->Attr("attestation_authority_note.0.public_keys.0.pkix_public_key.0.public_key_pem"), "") << text;
    EXPECT_EQ(f.h->Attr("attestation_authority_note.0.delegation_service_account_email"), "d@x") << text;
  }
}

}  // namespace
}  // namespace provider::security
