// A desktop A whose library and outgoing folder are real, with the group's
// roster stored and on a local sync server, and a mailbox that posts through
// HTTP unless a test scripts its next answers. What reached another member
// is read back the way that member would open it.
//
//   found_group(opening_group());                 // A, phone P, C on both sides
//   queue(SyncMessageKind::Changeset, "{}", {member_c()});
//   ASSERT_TRUE(upload_next(engine, kNow, report));
//   auto got = received_by(member_c());           // opened bodies, oldest first
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "app/database/testing/library_fixture.h"
#include "app/sync/engine/outbox.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/mailbox/http_mailbox.h"
#include "app/sync/store/stored_roster.h"
#include "tests/sync_server/local_sync_server.h"
#include "vorma-sync-core/envelope_body.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::app::sync::testing {

using vorma::sync::testing::Member;

// Milliseconds, and a whole number of seconds, so a time stored in seconds compares exactly:
// 1767100000.
inline constexpr std::uint64_t kNow = 1'767'100'000'000;

// Posts through another mailbox, except that scripted answers are given in
// place of the next posts; every announced header is kept.
class ScriptedMailbox final : public Mailbox {
public:
  explicit ScriptedMailbox(std::shared_ptr<Mailbox> inner) : inner_(std::move(inner)) {}

  // Used front to back, one for each `send_message`. A scripted success also stays away from the
  // inner mailbox: the upload counts the message as sent, yet `received_by` won't find it.
  std::deque<MailboxStatus> next_posts;
  // Holds the headers of scripted posts too, so its size counts attempts, not deliveries.
  std::vector<vorma::sync::EnvelopeHeader> posted;

  MailboxStatus send_message(const vorma::sync::GroupId& group,
                             const vorma::sync::DeviceKeys& identity,
                             const vorma::sync::EnvelopeHeader& header,
                             vorma::sync::ByteView body) override {
    posted.push_back(header);
    if (next_posts.empty()) return inner_->send_message(group, identity, header, body);
    // Copied out before the pop, which destroys the element that `front()` refers to.
    MailboxStatus answer = next_posts.front();
    next_posts.pop_front();
    return answer;
  }
  MailboxStatus create_group(const vorma::sync::GroupId& group,
                             const vorma::sync::RosterRecord& genesis, bool first) override {
    // This call and the ones below go straight to the inner mailbox; scripted answers affect posts
    // alone.
    return inner_->create_group(group, genesis, first);
  }
  MailboxStatus append_roster_record(const vorma::sync::GroupId& group,
                                     const vorma::sync::DeviceKeys& identity,
                                     const vorma::sync::RosterRecord& record) override {
    return inner_->append_roster_record(group, identity, record);
  }
  MailboxResult<std::vector<vorma::sync::RosterRecord>>
  fetch_roster(const vorma::sync::GroupId& group, const vorma::sync::DeviceKeys& identity,
               std::uint64_t after) override {
    return inner_->fetch_roster(group, identity, after);
  }
  MailboxResult<InboxListing> list_inbox(const vorma::sync::GroupId& group,
                                         const vorma::sync::DeviceKeys& identity) override {
    return inner_->list_inbox(group, identity);
  }
  MailboxResult<vorma::sync::Bytes> fetch_message(const vorma::sync::GroupId& group,
                                                  const vorma::sync::DeviceKeys& identity,
                                                  const MessageId& message) override {
    return inner_->fetch_message(group, identity, message);
  }
  MailboxResult<std::unique_ptr<vorma::sync::ByteReader>>
  open_message(const vorma::sync::GroupId& group, const vorma::sync::DeviceKeys& identity,
               const MessageId& message) override {
    return inner_->open_message(group, identity, message);
  }
  MailboxStatus ack_message(const vorma::sync::GroupId& group,
                            const vorma::sync::DeviceKeys& identity,
                            const MessageId& message) override {
    return inner_->ack_message(group, identity, message);
  }
  MailboxResult<std::string> create_pairing(const vorma::sync::GroupId& group,
                                            const vorma::sync::DeviceKeys& identity) override {
    return inner_->create_pairing(group, identity);
  }
  MailboxStatus delete_group(const vorma::sync::GroupId& group,
                             const vorma::sync::DeviceKeys& identity) override {
    return inner_->delete_group(group, identity);
  }

private:
  // Shared with the fixture, whose `http` is the same object: the fixture can reach the server
  // without using up an answer or adding to `posted`.
  std::shared_ptr<Mailbox> inner_;
};

// One message as a recipient opens it.
struct Received {
  vorma::sync::EnvelopeHeader header;
  vorma::sync::DecodedBody body;
};

// Gives each test an engine acting as desktop A, but with no roster yet. An upload needs a stored
// roster, so such tests call `found_group` before `upload_next`. The engine posts through
// `mailbox`, while the helpers set up and read the server through `http`.
class UploadTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    // The base set-up runs first because the lines below use its `dir_` and `pool_`.
    LibraryTest::SetUp();
    engine.outgoing_dir = dir_.path() / "sync" / "outgoing";
    std::filesystem::create_directories(engine.outgoing_dir);
    engine.db = pool_;
    auto identity = std::make_shared<SyncIdentity>();
    identity->keys = a().identity.keys;
    identity->age_secret = a().identity.age_secret;
    // Read before the move on the next line, which leaves `identity` null.
    engine.device_id = identity->keys.id();
    engine.identity = std::move(identity);
    engine.mailbox = mailbox;
  }

  static const Member& a() { return vorma::sync::testing::member_a(); }

  // The roster on the server and stored here.
  void found_group(const vorma::sync::Roster& roster) {
    // The first record creates the group and the rest are appended in roster order, starting at
    // index 1. A failed ASSERT returns from this helper only; the calling test goes on, marked as
    // failed.
    ASSERT_TRUE(http->create_group(roster.group_id, roster.records.front(), true));
    for (std::size_t i = 1; i < roster.records.size(); ++i) {
      auto appended = http->append_roster_record(roster.group_id, a().identity.keys,
                                                 roster.records[i]);
      ASSERT_TRUE(appended) << sync_error_text(appended.error());
    }
    store_roster(roster);
  }

  // Replaces the stored roster alone.
  void store_roster(const vorma::sync::Roster& roster) {
    // Both keys go before `init_roster` writes them again; other rows of `sync_state`, such as
    // recorded problems, stay. Called without `found_group`, this lets the stored roster differ
    // from the server's.
    exec("DELETE FROM sync_state WHERE k IN ('group', 'roster')");
    auto writer = pool_->lock_writer();
    ASSERT_TRUE(writer);
    auto stored = init_roster(writer->connection(), roster.group_id, roster.records);
    ASSERT_TRUE(stored) << stored.error();
  }

  // Returns the new entry's row id, which tests use to attach an envelope record or to name the
  // entry in a call.
  std::int64_t queue(SyncMessageKind kind, std::string_view payload,
                     const std::vector<const Member*>& to,
                     const std::vector<std::string>& meetings = {}) {
    std::vector<vorma::sync::DeviceId> ids;
    for (const Member* member : to)
      ids.push_back(member->record.id);
    auto writer = pool_->lock_writer();
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
    EXPECT_TRUE(writer);
    const vorma::sync::ByteView bytes(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                      payload.size());
    auto queued = queue_outbox_entry(writer->connection(), kind, bytes, ids, meetings, {}, kNow);
    // An error and a plain false both fail the test: in either case the row id below would not
    // belong to a newly queued entry.
    EXPECT_TRUE(queued && *queued);
    // Read from the connection that did the insert, with the writer still held, because SQLite
    // keeps this value per connection and the next insert replaces it.
    return writer->connection().last_insert_rowid();
  }

  // Every message waiting for `member` on the server, opened with its key.
  std::vector<Received> received_by(const Member& member) {
    std::vector<Received> out;
    // Lists with the member's own keys, and nothing is acked here. A message that can't be
    // fetched, parsed or opened fails the test and is left out, so the result may be shorter than
    // the listing.
    const auto listing = http->list_inbox(group(), member.identity.keys);
    EXPECT_TRUE(listing);
    if (!listing) return out;
    for (const Listed& listed : listing->entries) {
      auto sealed = http->fetch_message(group(), member.identity.keys, listed.message_id);
      EXPECT_TRUE(sealed);
      if (!sealed) continue;
      auto parsed = vorma::sync::parse_envelope_header(*sealed);
      EXPECT_TRUE(parsed);
      if (!parsed) continue;
      // Only the bytes after the header are sealed, so the view starts at `header_len`. The role
      // passed is Desktop whichever member is asked for.
      auto body = vorma::sync::open_envelope_body(
          parsed->header, vorma::sync::ByteView(*sealed).subspan(parsed->header_len),
          member.identity.age_secret, vorma::sync::DeviceRole::Desktop);
      EXPECT_TRUE(body) << body.error().text();
      if (body) out.push_back({parsed->header, std::move(*body)});
    }
    return out;
  }

  static vorma::sync::GroupId group() { return vorma::sync::testing::group_one(); }

  // The names of the files in the outgoing folder, sorted.
  std::vector<std::string> outgoing_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(engine.outgoing_dir))
      names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no set order; sorting lets tests compare the whole
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order of these members matters: `http` needs the server's address, and `mailbox` wraps
  // `http`. Destruction runs the other way, so the server outlives the mailboxes and the engine
  // that use it.
  vorma::sync_server::LocalSyncServer server;
  // `value()` throws if the mailbox can't be made, so a test never starts with a null one. TLS is
  // not required for the local server.
  std::shared_ptr<HttpMailbox> http =
      make_http_mailbox({.address = server.base(), .tls_required = false}, HttpMailboxOptions{})
          .value();
  std::shared_ptr<ScriptedMailbox> mailbox = std::make_shared<ScriptedMailbox>(http);
  SyncEngine engine;
};

} // namespace vorma::app::sync::testing
