// A phone's recordings reaching desktop B through the local sync server:
// streamed into the incoming folder, handed to the importer and ended as a
// meeting with the phone's id, or kept aside when they cannot be.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/engine/import/companion_imports.h"
#include "app/sync/engine/collect/testing/collect_fixture.h"
#include "app/sync/exchange/testing/two_engines.h"
#include "app/sync/incoming/incoming_files.h"
#include "app/sync/mailbox/http_mailbox.h"
#include "app/sync/real/sync_listener.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using vs::testing::member_c;
using vs::testing::member_p;

// Doubles as the text that `meta_with_id` searches for, so it has to match the id inside
// `recording_meta_json`. The third group starts with 4, which marks a version 4 UUID.
constexpr std::string_view kPhoneMeeting = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The importer as a test drives it: it remembers what it was given, and the
// test makes the meeting when it chooses (`finish_import`).
class Importer final : public SyncListener {
public:
  void status_changed(const nlohmann::ordered_json&) override {}
  void changes_applied(std::span<const std::string>) override {}
  void attribute_received() override {}
  void group_changed() override {}
  void enqueue_recording(const engine::StagedRecording& staged) override {
    // Keeps a copy of what was handed over, so a test can check the id and the path after the
    // tick. No meeting is made here, which leaves the recording queued until `finish_import`.
    enqueued.push_back(staged);
    states[staged.meeting_id] = 2; // queued
  }
  std::uint8_t recording_state(std::string_view meeting_id) override {
    auto it = states.find(std::string(meeting_id));
    // 255 is the answer for a recording this importer does not know, either never queued or
    // already forgotten.
    return it == states.end() ? 255 : it->second;
  }
  void forget_recording(std::string_view meeting_id) override {
    states.erase(std::string(meeting_id));
  }

  std::vector<engine::StagedRecording> enqueued;
  std::map<std::string, std::uint8_t> states;
};

std::string meta_with_id(std::string_view meeting_id) {
  std::string meta = testing::recording_meta_json();
  // The default id must occur in the metadata: `find` would otherwise give npos, and `replace`
  // throws on that.
  meta.replace(meta.find(kPhoneMeeting), kPhoneMeeting.size(), meeting_id);
  return meta;
}

// B's mailbox: the local server for everything, and besides it the phone's
// messages, which a phone posts with keys the desktop's request signing
// does not cover.
class ServerAndPhone final : public Mailbox {
public:
  ServerAndPhone(std::shared_ptr<Mailbox> server, std::shared_ptr<testing::MemoryMailbox> phone)
      : server_(std::move(server)), phone_(std::move(phone)) {}

  MailboxStatus create_group(const vs::GroupId& g, const vs::RosterRecord& r, bool first) override {
    return server_->create_group(g, r, first);
  }
  MailboxStatus append_roster_record(const vs::GroupId& g, const vs::DeviceKeys& k,
                                     const vs::RosterRecord& r) override {
    return server_->append_roster_record(g, k, r);
  }
  MailboxResult<std::vector<vs::RosterRecord>>
  fetch_roster(const vs::GroupId& g, const vs::DeviceKeys& k, std::uint64_t after) override {
    return server_->fetch_roster(g, k, after);
  }
  MailboxStatus send_message(const vs::GroupId& g, const vs::DeviceKeys& k,
                             const vs::EnvelopeHeader& h, vs::ByteView body) override {
    return server_->send_message(g, k, h, body);
  }
  MailboxResult<InboxListing> list_inbox(const vs::GroupId& g, const vs::DeviceKeys& k) override {
    // The server's listing comes first and the phone's entries are appended to it, so B sees one
    // inbox. When the server fails, its error is returned and the phone's messages are not listed.
    auto listing = server_->list_inbox(g, k);
    if (!listing) return listing;
    auto phone = phone_->list_inbox(g, k);
    for (auto& entry : phone->entries)
      listing->entries.push_back(entry);
    return listing;
  }
  MailboxResult<vs::Bytes> fetch_message(const vs::GroupId& g, const vs::DeviceKeys& k,
                                         const MessageId& id) override {
    // The message id alone decides who answers. Fetching, opening and acknowledging use the same
    // test, so a message is acknowledged where it was read. Ids that the phone's mailbox does not
    // hold go to the server.
    return phone_->holds(id) ? phone_->fetch_message(g, k, id) : server_->fetch_message(g, k, id);
  }
  MailboxResult<std::unique_ptr<vs::ByteReader>>
  open_message(const vs::GroupId& g, const vs::DeviceKeys& k, const MessageId& id) override {
    return phone_->holds(id) ? phone_->open_message(g, k, id) : server_->open_message(g, k, id);
  }
  MailboxStatus ack_message(const vs::GroupId& g, const vs::DeviceKeys& k,
                            const MessageId& id) override {
    return phone_->holds(id) ? phone_->ack_message(g, k, id) : server_->ack_message(g, k, id);
  }
  MailboxResult<std::string> create_pairing(const vs::GroupId& g,
                                            const vs::DeviceKeys& k) override {
    return server_->create_pairing(g, k);
  }
  MailboxStatus delete_group(const vs::GroupId& g, const vs::DeviceKeys& k) override {
    return server_->delete_group(g, k);
  }

private:
  std::shared_ptr<Mailbox> server_;
  std::shared_ptr<testing::MemoryMailbox> phone_;
};

class PhoneExchangeTest : public testing::TwoEngines {
protected:
  void SetUp() override {
    // The base class goes first, because the lines below change the engine it sets up for B.
    TwoEngines::SetUp();
    b.engine->host.store(importer);
    // The old mailbox is handed to the wrapper before the assignment replaces it, so B still
    // reaches the local server through it.
    b.engine->mailbox = std::make_shared<ServerAndPhone>(b.engine->mailbox, phone);
    audio.resize(150'000);
    // Gives the audio a pattern instead of zeros, cut to one byte: index 19 gives 247, and index
    // 20 gives 260, stored as 4.
    for (std::size_t i = 0; i < audio.size(); ++i)
      audio[i] = static_cast<std::uint8_t>(i * 13);
  }

  // Phone P posts a recording for B, sealed as a phone seals it.
  void post_recording(std::uint8_t id_byte, const std::string& meta) {
    // The message id comes from `id_byte` and the recording's id from `meta`. Two calls with the
    // same `meta` and different bytes are therefore two messages about one recording.
    const vs::Bytes plaintext = testing::recording_plaintext(meta, audio);
    const auto sealed = testing::seal_plaintext(member_p(), roster, {&member_c()},
                                                testing::message_id_of(id_byte), plaintext);
    phone->put(testing::message_id_of(id_byte), member_p().record.id, sealed.envelope());
  }

  // What the importer does with a queued recording: the meeting, with the
  // phone's id, ended and imported.
  void finish_import(std::string_view meeting_id) {
    exec(b, fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state, source, "
                        "contentKind) VALUES ('{}', 'Recording 12', 1766990000, 1766990060, "
                        "'ended', 'imported', 'import')",
                        meeting_id));
    // The row and the state are changed together, and B acts on them only at its next tick.
    importer->states[std::string(meeting_id)] = 5;
  }

  std::size_t files_in(const std::filesystem::path& dir) {
    std::error_code failed;
    std::size_t n = 0;
    // Uses the error code form, so a folder that does not exist yet counts as 0 instead of
    // throwing. Only direct entries are counted, and a subfolder would count as one.
    for (std::filesystem::directory_iterator it(dir, failed), end; !failed && it != end;
         it.increment(failed))
      ++n;
    return n;
  }
  std::filesystem::path kept() const { return kept_dir(b.engine->incoming_dir); }
  std::string inbox() {
    // One text per inbox row, such as `5|pending|importing`, with `-` when there is no hold
    // reason. An empty text means the inbox has no rows.
    return rows(b, "SELECT kind, state, coalesce(hold_reason, '-') FROM sync_inbox");
  }
  std::string meetings(std::string_view id) {
    return rows(b, fmt::format("SELECT count(*) FROM meeting WHERE id = '{}'", id));
  }

  std::shared_ptr<Importer> importer = std::make_shared<Importer>();
  std::shared_ptr<testing::MemoryMailbox> phone = std::make_shared<testing::MemoryMailbox>();
  vs::Bytes audio;
};

TEST_F(PhoneExchangeTest, ARecordingStreamsInAndBecomesAMeetingWithThePhonesId) {
  post_recording(1, testing::recording_meta_json());
  for (auto& p : tick(b, later(0)).problems)
    ADD_FAILURE() << p;
  ASSERT_EQ(importer->enqueued.size(), 1u);
  EXPECT_EQ(importer->enqueued[0].meeting_id, kPhoneMeeting);
  EXPECT_EQ(importer->enqueued[0].local_path.parent_path(), b.engine->incoming_dir);
  // The staged file has exactly the size of the audio, so the metadata sent in front of it did not
  // end up in the file.
  EXPECT_EQ(std::filesystem::file_size(importer->enqueued[0].local_path), audio.size());
  // The row stays pending although the message was already acknowledged, because the meeting does
  // not exist until the importer is done.
  EXPECT_EQ(inbox(), "5|pending|importing");
  EXPECT_FALSE(phone->holds(testing::message_id_of(1))) << "acknowledged once staged";

  // The meeting appears between two ticks, and the second tick is what notices it, clears the
  // inbox row and removes the staged file.
  finish_import(kPhoneMeeting);
  (void)tick(b, later(60'000));
  EXPECT_EQ(meetings(kPhoneMeeting), "1");
  EXPECT_EQ(inbox(), "");
  // This entry outlives the inbox row and names the phone, so the recording can still be known as
  // finished when it comes in again.
  EXPECT_EQ(
      rows(b, fmt::format("SELECT v FROM sync_state WHERE k = 'phone_meeting:{}'", kPhoneMeeting)),
      "done:" + vs::to_string(member_p().record.id));
  EXPECT_EQ(files_in(b.engine->incoming_dir), 0u);

  // The same recording again ends as a duplicate: nothing new is imported.
  post_recording(2, testing::recording_meta_json());
  (void)tick(b, later(120'000));
  // The count is still 1 from the first delivery, so the importer was not asked again.
  EXPECT_EQ(importer->enqueued.size(), 1u);
  EXPECT_EQ(meetings(kPhoneMeeting), "1");
  EXPECT_EQ(inbox(), "");
  EXPECT_EQ(files_in(b.engine->incoming_dir), 0u);
}

TEST_F(PhoneExchangeTest, AnIdInUseOrNotV4IsQuarantinedWithItsAudioKept) {
  struct Case {
    const char* name;
    std::string meeting_id;
    bool taken_here;
    const char* reason;
  };
  const std::string taken = new_uuid_v4();
  const Case cases[] = {
      {"id in use", taken, true, "id_in_use"},
      {"not v4", "0f8fad5b-d9cb-169f-a165-70867728950e", false, "import_refused"},
  };
  std::uint8_t id_byte = 10;
  std::size_t kept_before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Quarantined rows stay in the inbox and `inbox()` lists the whole table, so the previous
    // case's row has to go first.
    exec(b, "DELETE FROM sync_inbox");
    if (c.taken_here) seed_meeting(b, 0, kHourMs, c.meeting_id);
    // A fresh message id for each case keeps the second message from passing for the first one
    // sent again.
    post_recording(id_byte++, meta_with_id(c.meeting_id));
    (void)tick(b, later(0));
    EXPECT_TRUE(importer->enqueued.empty());
    EXPECT_EQ(inbox(), fmt::format("5|quarantined|{}", c.reason));
    // With the id in use, the count stays at B's own meeting, and with the refused id no meeting
    // is made at all.
    EXPECT_EQ(meetings(c.meeting_id), c.taken_here ? "1" : "0");
    EXPECT_EQ(files_in(b.engine->incoming_dir), 0u);
    // The kept folder is not emptied between cases, so each one expects a single file more than
    // the last: 1 after the first, 2 after the second.
    EXPECT_EQ(files_in(kept()), kept_before + 1) << "the audio is kept";
    kept_before = files_in(kept());
  }
}

} // namespace
} // namespace vorma::app::sync
