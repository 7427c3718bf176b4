/*
 * Runs a local sync server per test and checks its group mailboxes from outside, over real HTTP.
 * The fixture creates a three-device group, and the tests then send signed calls for desktops A
 * and C and compare statuses, error codes and JSON bodies. Where an answer alone cannot show what
 * was kept, a test also reads the server object directly, or uses its hooks to shift the clock,
 * fork the roster, hold a request or can an answer. Order matters within a message's life: it is
 * announced, its body uploaded, and only then is it listed, fetched and acknowledged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sodium.h>

#include <thread>

#include "tests/sync_server/local_sync_server.h"
#include "tests/sync_server/testing/test_client.h"
#include "vorma-core/base64.h"
#include "vorma-core/json.h"
#include "vorma-sync-core/envelope_header.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pair_label.h"
#include "vorma-sync-core/pairing/error_body.h"
#include "vorma-sync-core/roster/removal.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::sync_server {
namespace {

using namespace vorma::sync;
using namespace vorma::sync::testing;
using testing::HttpReply;
using testing::SignedClient;

// Body of a roster append: the encoded record travels as base64 because JSON cannot carry raw
// bytes.
std::string record_request(const RosterRecord& record) {
  OrderedJson out;
  out["record"] = base64_encode(roster_record_bytes(record));
  return out.dump();
}

// Body of a group creation. It is posted without a signature, since no roster exists yet against
// which one could be checked.
std::string create_request(const GroupId& group, const RosterRecord& genesis) {
  OrderedJson out;
  out["group_id"] = to_hex(group);
  out["genesis"] = base64_encode(roster_record_bytes(genesis));
  out["first"] = true;
  return out.dump();
}

// The seed is fixed, so each call gives the same device id; tests call this more than once and
// rely on that. The fixture's roster never includes this device.
DeviceKeys outsider_keys() {
  Key32 seed;
  seed.fill(9);
  return {ed25519_key_pair_from_seed(seed), hex_array<32>(kX25519C)};
}

// Empty both when the body is not an error body and when it carries no server time, so callers
// check the result before reading it.
std::optional<std::int64_t> server_ms_of(const HttpReply& reply) {
  auto body = decode_error_body(reply.body);
  return body ? body->server_ms : std::nullopt;
}

// A sealed message's header from `sender` to `recipients`, signed, and its body.
struct Sealed {
  EnvelopeHeader header;
  std::string body;
  // Only the header is announced; the body follows in a PUT of its own.
  std::string announce() const { return base64_encode(encode_envelope_header(header)); }
  std::string id_hex() const { return to_hex(header.message_id); }
  // Encoded header and body back to back with nothing between them. A fetch must return exactly
  // these bytes, and the inbox reports their total as the size.
  std::string envelope() const {
    const Bytes bytes = encode_envelope_header(header);
    return std::string(bytes.begin(), bytes.end()) + body;
  }
};

// Fills in the header in dependency order: length and hash come from the finished body, and the
// signature comes last because it covers the header. A test that edits the header afterwards has
// to sign it again, unless a bad signature is what it wants.
Sealed seal(const DeviceKeys& sender, const std::vector<DeviceId>& recipients, std::string body) {
  Sealed sealed{{}, std::move(body)};
  EnvelopeHeader& header = sealed.header;
  header.group_id = group_one();
  // A random id keeps messages apart even when sender, recipients and text are the same.
  randombytes_buf(header.message_id.data(), header.message_id.size());
  header.sender = sender.id();
  header.sent_at_ms = 1;
  for (const DeviceId& id : recipients)
    header.recipients.push_back({id, 1});
  // Read from sealed.body, as the parameter was moved from above.
  header.body_len = sealed.body.size();
  crypto_hash_sha256(header.body_hash.data(),
                     reinterpret_cast<const unsigned char*>(sealed.body.data()),
                     sealed.body.size());
  header.signature =
      sign_labelled(sender.signing, HashLabel::Envelope, envelope_header_bytes(header));
  return sealed;
}

// A group made by desktop A that has added phone B and desktop C.
class Mailbox : public ::testing::Test {
protected:
  // The genesis goes in through the unsigned create call; the later records are appended by A in
  // epoch order, because the server takes a record only directly after the tip. A failed assertion
  // here keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(testing::send_http(server.port(), "POST", "/v1/groups",
                                 create_request(group_one(), roster.records[0]),
                                 {{"Content-Type", "application/json"}})
                  .status,
              200);
    for (std::size_t epoch = 1; epoch < roster.records.size(); ++epoch)
      ASSERT_EQ(a.call("POST", "/roster", record_request(roster.records[epoch])).status, 200);
  }

  // Declared before the clients, whose initializers read its port; being first, it is also
  // destroyed last.
  LocalSyncServer server;
  Roster roster = group_of_three();
  SignedClient a{server.port(), desktop_keys_a(), group_one()};
  SignedClient c{server.port(), desktop_keys_c(), group_one()};
};

// Even the identical genesis is refused, so creating a group cannot simply be repeated.
TEST_F(Mailbox, ASecondGroupUnderTheSameIdIsRefused) {
  const HttpReply again = testing::send_http(server.port(), "POST", "/v1/groups",
                                             create_request(group_one(), roster.records[0]));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.error_code(), "group_exists");
}

// Uses no fixture, because there the group id would already be taken and the answer would be a
// conflict.
TEST(MailboxCreate, AGenesisThatDoesNotVerifyIsRefused) {
  LocalSyncServer server;
  RosterRecord forged = genesis_of_a();
  forged.signature[0] ^= 1;
  const HttpReply reply =
      testing::send_http(server.port(), "POST", "/v1/groups", create_request(group_one(), forged));
  EXPECT_EQ(reply.status, 400);
  EXPECT_FALSE(server.roster(group_one()));
}

TEST_F(Mailbox, SignatureChecksRefuseWhatTheyMust) {
  // The signature is made properly with the outsider's own key; what fails is that the roster does
  // not know the device.
  SignedClient outsider(server.port(), outsider_keys(), group_one());
  EXPECT_EQ(outsider.call("GET", "/inbox").error_code(), "unauthenticated");

  // Signed over another path than the one sent.
  const std::string target = a.target("/inbox");
  const testing::Stamp stamp = testing::fresh_stamp();
  const HttpReply moved = testing::send_http(
      server.port(), "GET", target, {},
      testing::signed_headers(desktop_keys_a(), "GET", a.target("/roster?after=0"), {}, stamp));
  EXPECT_EQ(moved.status, 401);
  EXPECT_EQ(moved.error_code(), "unauthenticated");

  const HttpReply unsigned_call = testing::send_http(server.port(), "GET", target);
  EXPECT_EQ(unsigned_call.error_code(), "unauthenticated");

  // No group was created under this id, so the answer is 404 rather than 401, although A's keys
  // are valid in its own group.
  SignedClient stranger_group(server.port(), desktop_keys_a(), GroupId{});
  EXPECT_EQ(stranger_group.call("GET", "/inbox").status, 404);
  EXPECT_EQ(stranger_group.call("GET", "/inbox").error_code(), "not_found");
}

TEST_F(Mailbox, AStaleTimestampIsRefusedWithTheServerClock) {
  // The client keeps stamping with the real time, which now lies ten minutes behind the server's.
  server.set_clock_offset(std::chrono::minutes(10));
  const HttpReply stale = a.call("GET", "/inbox");
  EXPECT_EQ(stale.status, 401);
  EXPECT_EQ(stale.error_code(), "stale_timestamp");
  const auto server_ms = server_ms_of(stale);
  ASSERT_TRUE(server_ms);
  // The comparison stamp is taken after the reply, so a little time has passed. A reply made at T
  // carries about T + 600,000 ms; checked two seconds later, it must reach only T + 542,000. The
  // spare minute absorbs a slow run.
  EXPECT_GE(*server_ms, testing::fresh_stamp().timestamp_ms + 9 * 60'000);

  // Stamped by the server's clock, the same call goes through.
  const HttpReply corrected =
      a.call_stamped("GET", "/inbox", {}, testing::fresh_stamp(10 * 60'000));
  EXPECT_EQ(corrected.status, 200);
}

// Four and six minutes in the past bracket the limit with a minute to spare on each side, so the
// time the calls take does not change the outcome.
TEST_F(Mailbox, ATimestampWithinFiveMinutesPasses) {
  EXPECT_EQ(a.call_stamped("GET", "/inbox", {}, testing::fresh_stamp(-4 * 60'000)).status, 200);
  EXPECT_EQ(a.call_stamped("GET", "/inbox", {}, testing::fresh_stamp(-6 * 60'000)).error_code(),
            "stale_timestamp");
}

TEST_F(Mailbox, ANonceSeenBeforeIsRefused) {
  // One stamp serves both calls. It is still fresh the second time, which leaves the repeated
  // nonce as the only reason to refuse.
  const testing::Stamp stamp = testing::fresh_stamp();
  EXPECT_EQ(a.call_stamped("GET", "/inbox", {}, stamp).status, 200);
  const HttpReply replayed = a.call_stamped("GET", "/inbox", {}, stamp);
  EXPECT_EQ(replayed.status, 401);
  EXPECT_EQ(replayed.error_code(), "replayed_nonce");
  EXPECT_TRUE(server_ms_of(replayed));
}

TEST_F(Mailbox, ARemovedDeviceIsRevoked) {
  const auto removal = removal_record_for_member(desktop_keys_a(), desktop_c().id, roster);
  ASSERT_TRUE(removal);
  ASSERT_EQ(a.call("POST", "/roster", record_request(*removal)).status, 200);
  // C's signature is still good, but a former member gets 403 "revoked", unlike a device that was
  // never in the roster, which gets 401 "unauthenticated".
  const HttpReply revoked = c.call("GET", "/inbox");
  EXPECT_EQ(revoked.status, 403);
  EXPECT_EQ(revoked.error_code(), "revoked");
}

TEST_F(Mailbox, RosterRecordsAreAppendedOnlyAtTheTip) {
  // Epoch 2 again, and a record two past the tip.
  for (std::uint64_t epoch : {2u, 4u}) {
    // The record is not signed again after its epoch is set, yet 409 is expected rather than 400:
    // the epoch is compared with the tip before the signature matters.
    RosterRecord off_tip = roster.records[2];
    off_tip.epoch = epoch;
    const HttpReply conflict = a.call("POST", "/roster", record_request(off_tip));
    EXPECT_EQ(conflict.status, 409);
    auto body = decode_error_body(conflict.body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->error, "roster_conflict");
    // Epochs count from 0, so three records put the tip at 2.
    EXPECT_EQ(body->tip_epoch, 2u);
  }
  // At the tip, but not signed by a member.
  RosterRecord forged = *removal_record_for_member(desktop_keys_a(), desktop_c().id, roster);
  // This record has the right next epoch, 3, so it gets past the conflict check and fails on its
  // signature.
  forged.signature[5] ^= 1;
  EXPECT_EQ(a.call("POST", "/roster", record_request(forged)).status, 400);
  EXPECT_EQ(server.roster(group_one())->size(), 3u);
}

// The given epoch is itself left out: after=0 skips the genesis and lists epochs 1 and 2, hence
// the i + 1 below. Asking after the tip gives an empty list, while leaving the parameter out is an
// error.
TEST_F(Mailbox, TheRosterIsListedAfterAnEpoch) {
  const HttpReply listed = a.call("GET", "/roster?after=0");
  ASSERT_EQ(listed.status, 200);
  const Json records = Json::parse(listed.body)["records"];
  // Must stop the test on a mismatch, since the loop uses this count to index the three local
  // records.
  ASSERT_EQ(records.size(), 2u);
  for (std::size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(decode_roster_record(*base64_decode(records[i].get<std::string>())).value(),
              roster.records[i + 1]);
  EXPECT_EQ(a.call("GET", "/roster?after=2").body, R"({"records":[]})");
  EXPECT_EQ(a.call("GET", "/roster").status, 400);
}

TEST_F(Mailbox, AForkedRecordReplacesTheOneAtItsEpoch) {
  RosterRecord other = roster.records[2];
  // The broken signature shows that this hook stores a record unchecked, where a POST would answer
  // 400.
  other.signature[0] ^= 1;
  EXPECT_TRUE(server.put_roster_record(group_one(), other));
  EXPECT_EQ(server.roster(group_one())->at(2), other);
  EXPECT_FALSE(server.put_roster_record(GroupId{}, other));
}

TEST_F(Mailbox, AnAppendSetAsideAndPutBackForksTheRosterAtItsEpoch) {
  EXPECT_FALSE(server.put_back_roster_append());
  // This arms the hook for one valid append. The refused record below must not use it up, or A's
  // removal would be appended normally.
  server.set_aside_next_roster_append();
  // A record that does not verify is refused and sets nothing aside.
  RosterRecord forged = *removal_record_for_member(desktop_keys_a(), desktop_c().id, roster);
  forged.signature[5] ^= 1;
  EXPECT_EQ(a.call("POST", "/roster", record_request(forged)).status, 400);

  // Both removals are built from the local roster, which still ends at epoch 2, so A's and C's
  // records each claim epoch 3.
  const auto by_a = removal_record_for_member(desktop_keys_a(), desktop_c().id, roster);
  ASSERT_TRUE(by_a);
  EXPECT_EQ(a.call("POST", "/roster", record_request(*by_a)).status, 200);
  EXPECT_EQ(server.roster(group_one())->size(), 3u); // answered, not appended

  // Only the next append is set aside: C's own at the same epoch goes in.
  const auto by_c = removal_record_for_member(desktop_keys_c(), phone_b().id, roster);
  ASSERT_TRUE(by_c);
  // Were the two equal, the checks of position 3 could not tell which record is in place.
  ASSERT_NE(*by_a, *by_c);
  EXPECT_EQ(c.call("POST", "/roster", record_request(*by_c)).status, 200);
  EXPECT_EQ(server.roster(group_one())->at(3), *by_c);

  // A's record takes the place of C's at epoch 3, so the size stays 4. The slot is then empty, and
  // a second call returns false.
  EXPECT_TRUE(server.put_back_roster_append());
  EXPECT_EQ(server.roster(group_one())->at(3), *by_a);
  EXPECT_EQ(server.roster(group_one())->size(), 4u);
  EXPECT_FALSE(server.put_back_roster_append());
}

TEST_F(Mailbox, AMessageIsKeptForEachRecipientUntilItAcknowledges) {
  // A addresses itself as well, giving two recipients whose acknowledgements can be followed
  // separately.
  const Sealed sealed = seal(desktop_keys_a(), {desktop_a().id, desktop_c().id}, "sealed body");
  EXPECT_EQ(a.call("POST", "/messages", sealed.announce()).body, R"({"state":"uploading"})");
  EXPECT_EQ(c.call("GET", "/inbox").body, "[]"); // not listed before its body is in
  ASSERT_EQ(server.waiting_for(group_one(), desktop_c().id).size(), 1u);
  EXPECT_FALSE(server.waiting_for(group_one(), desktop_c().id)[0].complete);
  // Announcing the same header again is not an error; it reports how far the upload has come, here
  // and once more after the body is in.
  EXPECT_EQ(a.call("POST", "/messages", sealed.announce()).body, R"({"state":"uploading"})");

  const std::string body_path = "/messages/" + sealed.id_hex() + "/body";
  EXPECT_EQ(a.call("PUT", body_path, "sealed bodY").status, 400); // hash differs
  EXPECT_EQ(a.call("PUT", body_path, "sealed bod").status, 400);  // length differs
  EXPECT_EQ(c.call("PUT", body_path, sealed.body).status, 403);   // not the sender
  EXPECT_EQ(a.call("PUT", body_path, sealed.body).status, 200);
  EXPECT_EQ(a.call("POST", "/messages", sealed.announce()).body, R"({"state":"complete"})");

  // The listing is compared as text, so the keys must be added in the order the server writes
  // them.
  OrderedJson entry;
  entry["message_id"] = sealed.id_hex();
  entry["sender"] = to_string(desktop_a().id);
  entry["size"] = sealed.envelope().size();
  const std::string listed = "[" + entry.dump() + "]";
  EXPECT_EQ(c.call("GET", "/inbox").body, listed);
  EXPECT_EQ(a.call("GET", "/inbox").body, listed);

  const HttpReply fetched = c.call("GET", "/messages/" + sealed.id_hex());
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, sealed.envelope());

  EXPECT_EQ(c.call("POST", "/messages/" + sealed.id_hex() + "/ack").status, 200);
  EXPECT_EQ(c.call("GET", "/inbox").body, "[]");
  // For a recipient that has acknowledged, the message no longer exists: fetching it and
  // acknowledging it again both answer not_found.
  EXPECT_EQ(c.call("GET", "/messages/" + sealed.id_hex()).error_code(), "not_found");
  EXPECT_EQ(c.call("POST", "/messages/" + sealed.id_hex() + "/ack").error_code(), "not_found");
  // Still there for the other recipient until it acknowledges too.
  EXPECT_EQ(a.call("GET", "/inbox").body, listed);
  EXPECT_EQ(a.call("POST", "/messages/" + sealed.id_hex() + "/ack").status, 200);
  EXPECT_TRUE(server.waiting_for(group_one(), desktop_a().id).empty());
}

TEST_F(Mailbox, OnlyItsRecipientsFetchAMessage) {
  const Sealed sealed = seal(desktop_keys_a(), {desktop_c().id}, "x");
  a.call("POST", "/messages", sealed.announce());
  a.call("PUT", "/messages/" + sealed.id_hex() + "/body", sealed.body);
  // The sender is not among the recipients, and it gets 404, the same answer as for a message that
  // does not exist.
  EXPECT_EQ(a.call("GET", "/messages/" + sealed.id_hex()).status, 404);
  EXPECT_EQ(a.call("GET", "/inbox").body, "[]");
}

TEST_F(Mailbox, ABodyWithoutItsAnnounceIsUnauthenticated) {
  // A's request is signed correctly, but there is no announced header to check the body against.
  // The refusal leaves nothing behind, so the same id can still be announced and uploaded.
  const Sealed sealed = seal(desktop_keys_a(), {desktop_c().id}, "x");
  EXPECT_EQ(a.call("PUT", "/messages/" + sealed.id_hex() + "/body", sealed.body).error_code(),
            "unauthenticated");
  EXPECT_EQ(a.call("POST", "/messages", sealed.announce()).body, R"({"state":"uploading"})");
  EXPECT_EQ(a.call("PUT", "/messages/" + sealed.id_hex() + "/body", sealed.body).status, 200);
}

TEST_F(Mailbox, AnAnnounceIsCheckedBeforeItIsKept) {
  // One stranger among the recipients refuses the whole message, even though C is a member. The
  // last check of this test confirms that nothing waits for the stranger.
  const Sealed to_stranger = seal(desktop_keys_a(), {desktop_c().id, outsider_keys().id()}, "x");
  const HttpReply stranger = a.call("POST", "/messages", to_stranger.announce());
  EXPECT_EQ(stranger.status, 403);
  EXPECT_EQ(stranger.error_code(), "recipient_not_member");

  const Sealed from_a = seal(desktop_keys_a(), {desktop_c().id}, "x");
  EXPECT_EQ(c.call("POST", "/messages", from_a.announce()).status, 403); // C is not its sender

  Sealed forged = seal(desktop_keys_a(), {desktop_c().id}, "x");
  forged.header.signature[0] ^= 1;
  EXPECT_EQ(a.call("POST", "/messages", forged.announce()).status, 400);
  EXPECT_EQ(a.call("POST", "/messages", "not base64!").status, 400);

  // The same id under another header.
  Sealed swapped = seal(desktop_keys_a(), {desktop_c().id}, "y");
  Sealed first = seal(desktop_keys_a(), {desktop_c().id}, "x");
  // Taking over the id changes the signed header, so it is signed again; otherwise the answer
  // would be 400 for the signature instead of 409 for the id.
  swapped.header.message_id = first.header.message_id;
  swapped.header.signature = sign_labelled(desktop_keys_a().signing, HashLabel::Envelope,
                                           envelope_header_bytes(swapped.header));
  EXPECT_EQ(a.call("POST", "/messages", first.announce()).status, 200);
  EXPECT_EQ(a.call("POST", "/messages", swapped.announce()).status, 409);
  EXPECT_TRUE(server.waiting_for(group_one(), outsider_keys().id()).empty());
}

// While no companion is active the header is absent altogether, not sent with another value.
TEST_F(Mailbox, TheInboxTellsWhenACompanionIsActive) {
  EXPECT_FALSE(a.call("GET", "/inbox").header("X-Vorma-Companion-Active"));
  server.set_companion_active(group_one(), true);
  EXPECT_EQ(a.call("GET", "/inbox").header("X-Vorma-Companion-Active"), "1");
}

TEST_F(Mailbox, APairingOpensARelayRoomUnderItsLabel) {
  const HttpReply pairing = a.call("POST", "/pairings");
  ASSERT_EQ(pairing.status, 200);
  const std::string label = Json::parse(pairing.body)["label"];
  EXPECT_TRUE(is_pair_label(label)) << label;
  // Status 101 means the WebSocket upgrade succeeded, so the label in the answer names a room the
  // relay really has open.
  EXPECT_EQ(testing::RelayClient(server.port(), label).upgrade_status(), 101);
}

TEST_F(Mailbox, ADeletedGroupIsGone) {
  // The empty path addresses the group itself. The second call gets 404 rather than an
  // authentication error, as the roster that would vouch for A went with the group.
  EXPECT_EQ(a.call("DELETE", "").status, 200);
  EXPECT_FALSE(server.roster(group_one()));
  const HttpReply again = a.call("DELETE", "");
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.error_code(), "not_found");
}

TEST_F(Mailbox, AHeldRequestIsAnsweredOnceReleased) {
  // Set before the thread starts, so the request cannot slip through unheld.
  server.hold("GET", a.target("/inbox"));
  HttpReply reply;
  std::thread caller([&] { reply = a.call("GET", "/inbox"); });
  // Waits until the request has arrived at the server; without this, a status of 0 could just mean
  // that it had not been sent yet.
  ASSERT_TRUE(server.wait_held(1, std::chrono::seconds(5)));
  EXPECT_EQ(reply.status, 0);
  server.release("GET", a.target("/inbox"));
  // The caller thread writes reply, so it must have finished before reply is read again.
  caller.join();
  EXPECT_EQ(reply.status, 200);
}

TEST_F(Mailbox, CannedAnswersReplaceTheNextOnes) {
  const std::string large(1'048'576, 'z');
  // The target given here is shorter than the one called, so it matches by its beginning. The
  // count of 1 is used up by the first call, and the second gets the real answer. The body of 1
  // MiB checks that a large answer arrives whole.
  server.answer_next("GET", "/v1/groups/", 1,
                     {.status = 502, .body = large, .headers = {{"X-Test", "yes"}}});
  const HttpReply canned = a.call("GET", "/inbox");
  EXPECT_EQ(canned.status, 502);
  EXPECT_EQ(canned.body, large);
  EXPECT_EQ(canned.header("X-Test"), "yes");
  EXPECT_EQ(a.call("GET", "/inbox").status, 200);

  const auto logged = server.requests();
  ASSERT_GE(logged.size(), 2u);
  EXPECT_EQ(logged.back().method, "GET");
  EXPECT_EQ(logged.back().target, a.target("/inbox"));
}

} // namespace
} // namespace vorma::sync_server
