// Fixtures for the collection tests: desktop A's engine on a real library
// in a scratch data folder, with the group of the opening fixture (A made
// it, added phone P, then desktop C; desktop D joins at epoch 3) stored in
// its library; sealed envelopes from the members; and an in-memory mailbox
// for phone messages, since a phone cannot sign requests to the local
// server as a desktop's keys do.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::app::sync::testing {

namespace vs = vorma::sync;

// Each fixture's clock has a name of its own: one name given two values in
// one test program is one value once linked.
inline constexpr std::uint64_t kCollectNowMs = 1'767'000'000'000;

inline MessageId message_id_of(std::uint8_t byte) {
  MessageId id{};
  id.fill(byte);
  id[0] = 0x10; // apart from the fixture's default id
  return id;
}

// A signed header and sealed body from `sender` to `to` under `roster`'s
// record at `epoch` (its tip when none).
struct Sealed {
  vs::EnvelopeHeader header;
  vs::Bytes body;

  vs::Bytes envelope() const {
    vs::Bytes out = vs::encode_envelope_header(header);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
};

inline Sealed seal_plaintext(const vs::testing::Member& sender, const vs::Roster& roster,
                             const std::vector<const vs::testing::Member*>& to, const MessageId& id,
                             vs::ByteView plaintext,
                             std::optional<std::uint64_t> epoch = std::nullopt,
                             std::uint64_t seq = 7) {
  std::vector<vs::Key32> keys;
  for (const auto* recipient : to)
    keys.push_back(recipient->identity.keys.x25519);
  Sealed sealed;
  sealed.body = vs::seal_body(plaintext, keys).value();
  vs::EnvelopeHeader& header = sealed.header;
  const std::uint64_t at = epoch.value_or(roster.records.back().epoch);
  header.group_id = roster.group_id;
  header.message_id = id;
  header.sender = sender.record.id;
  header.sent_at_ms = kCollectNowMs - 1000;
  header.roster_epoch = at;
  header.roster_hash = vs::record_hash(roster.records[at]);
  for (const auto* recipient : to)
    header.recipients.push_back({recipient->record.id, seq});
  header.body_len = sealed.body.size();
  header.body_hash = vs::body_hash(sealed.body);
  header.signature = vs::sign_labelled(sender.identity.keys.signing, vs::HashLabel::Envelope,
                                       vs::envelope_header_bytes(header));
  return sealed;
}

// A phone recording body: kind 5, codec 0, the header's length, its JSON, the audio.
inline vs::Bytes recording_plaintext(std::string_view meta_json, vs::ByteView audio,
                                     std::uint8_t kind = 5, std::uint8_t codec = 0) {
  vs::Bytes out = {kind, codec};
  const auto length = static_cast<std::uint32_t>(meta_json.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(length >> shift));
  out.insert(out.end(), meta_json.begin(), meta_json.end());
  out.insert(out.end(), audio.begin(), audio.end());
  return out;
}

inline std::string recording_meta_json(int v = 1) {
  return "{\"v\":" + std::to_string(v) +
         ",\"meeting_id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\","
         "\"started_at_ms\":1766990000000,\"duration_ms\":60000,"
         "\"filename\":\"Recording 12.m4a\",\"source\":\"phone\",\"platform\":\"android\"}";
}

// A mailbox in memory: messages by id in listing order; reads of an opened
// message can be watched, and its bytes changed on the way.
class MemoryMailbox final : public Mailbox {
public:
  struct Stored {
    vs::DeviceId sender;
    vs::Bytes envelope;
  };
  void put(const MessageId& id, const vs::DeviceId& sender, vs::Bytes envelope) {
    order_.push_back(id);
    messages_[id] = {sender, std::move(envelope)};
  }
  bool holds(const MessageId& id) const { return messages_.contains(id); }

  // Changes what `open_message` streams (not `fetch_message`).
  std::function<vs::Bytes(vs::Bytes)> alter_stream;
  // Called before every read of an opened stream.
  std::function<void()> on_stream_read;
  int opens = 0;
  int fetches = 0;
  int acks = 0;

  MailboxStatus create_group(const vs::GroupId&, const vs::RosterRecord&, bool) override {
    return unused();
  }
  MailboxStatus append_roster_record(const vs::GroupId&, const vs::DeviceKeys&,
                                     const vs::RosterRecord&) override {
    return unused();
  }
  MailboxResult<std::vector<vs::RosterRecord>>
  fetch_roster(const vs::GroupId&, const vs::DeviceKeys&, std::uint64_t) override {
    return std::vector<vs::RosterRecord>{};
  }
  MailboxStatus send_message(const vs::GroupId&, const vs::DeviceKeys&, const vs::EnvelopeHeader&,
                             vs::ByteView) override {
    return unused();
  }
  MailboxResult<InboxListing> list_inbox(const vs::GroupId&, const vs::DeviceKeys&) override {
    InboxListing listing;
    for (const auto& id : order_)
      if (auto found = messages_.find(id); found != messages_.end())
        listing.entries.push_back({id, found->second.sender, found->second.envelope.size()});
    return listing;
  }
  MailboxResult<vs::Bytes> fetch_message(const vs::GroupId&, const vs::DeviceKeys&,
                                         const MessageId& id) override {
    ++fetches;
    auto found = messages_.find(id);
    if (found == messages_.end()) return std::unexpected(MailboxError::server(404, "not_found"));
    return found->second.envelope;
  }
  MailboxResult<std::unique_ptr<vs::ByteReader>>
  open_message(const vs::GroupId&, const vs::DeviceKeys&, const MessageId& id) override {
    ++opens;
    auto found = messages_.find(id);
    if (found == messages_.end()) return std::unexpected(MailboxError::server(404, "not_found"));
    vs::Bytes bytes = alter_stream ? alter_stream(found->second.envelope) : found->second.envelope;
    return std::unique_ptr<vs::ByteReader>(
        std::make_unique<WatchedReader>(std::move(bytes), on_stream_read));
  }
  MailboxStatus ack_message(const vs::GroupId&, const vs::DeviceKeys&,
                            const MessageId& id) override {
    ++acks;
    messages_.erase(id);
    return {};
  }
  MailboxResult<std::string> create_pairing(const vs::GroupId&, const vs::DeviceKeys&) override {
    return std::unexpected(MailboxError::other("unused"));
  }
  MailboxStatus delete_group(const vs::GroupId&, const vs::DeviceKeys&) override {
    return unused();
  }

private:
  // Owns its bytes and hands them out in reads of at most 4,096 bytes.
  class WatchedReader final : public vs::ByteReader {
  public:
    WatchedReader(vs::Bytes bytes, std::function<void()> watch)
        : bytes_(std::move(bytes)), watch_(std::move(watch)) {}
    vs::ReadResult read(std::span<std::uint8_t> buffer) override {
      if (watch_) watch_();
      const std::size_t n = std::min({buffer.size(), bytes_.size() - at_, std::size_t{4096}});
      std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
      at_ += n;
      return n;
    }

  private:
    vs::Bytes bytes_;
    std::size_t at_ = 0;
    std::function<void()> watch_;
  };
  static MailboxStatus unused() { return std::unexpected(MailboxError::other("unused")); }
  std::vector<MessageId> order_;
  std::map<MessageId, Stored> messages_;
};

// Desktop A's engine with the opening group stored in its library.
class CollectTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto opened = database::open_library_database(dir_.path());
    ASSERT_TRUE(opened) << opened.error().message;
    db_ = *opened;
    auto identity = std::make_shared<SyncIdentity>();
    identity->keys = vs::testing::member_a().identity.keys;
    identity->age_secret = vs::testing::member_a().identity.age_secret;
    engine_ = std::make_shared<SyncEngine>();
    engine_->db = db_;
    engine_->identity = identity;
    engine_->device_id = vs::testing::member_a().record.id;
    engine_->incoming_dir = dir_.path() / "sync" / "incoming";
    engine_->outgoing_dir = dir_.path() / "sync" / "outgoing";
    engine_->backups_dir = dir_.path() / "sync" / "backups";
    std::filesystem::create_directories(engine_->outgoing_dir);
    roster_ = vs::testing::opening_group();
    store_roster(roster_);
  }

  // Stores `roster` as this device's, replacing the stored one.
  void store_roster(const vs::Roster& roster) {
    auto writer = db_->lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(write_sync_state(writer->connection(), "group", vs::to_hex(roster.group_id)));
    ASSERT_TRUE(write_sync_state(writer->connection(), "roster", roster_text(roster.records)));
  }

  void exec(std::string_view sql) {
    auto writer = db_->lock_writer();
    ASSERT_TRUE(writer);
    EXPECT_EQ(database::testing::try_exec(writer->connection(), sql), "") << sql;
  }
  std::string rows(std::string_view sql) {
    auto writer = db_->lock_writer();
    return database::testing::rows_text(writer->connection(), sql);
  }
  std::optional<std::string> state(std::string_view key) {
    auto writer = db_->lock_writer();
    return read_sync_state(writer->connection(), key).value();
  }
  std::vector<std::string> incoming_files() const {
    std::vector<std::string> names;
    std::error_code failed;
    for (std::filesystem::directory_iterator it(engine_->incoming_dir, failed), end;
         !failed && it != end; it.increment(failed))
      names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  vorma::testing::TempFolder dir_{"vorma-collect"};
  std::shared_ptr<database::DbPool> db_;
  std::shared_ptr<SyncEngine> engine_;
  vs::Roster roster_;
};

} // namespace vorma::app::sync::testing
