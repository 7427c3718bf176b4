// Collection of phone recordings: phone P's sealed envelopes streamed from
// an in-memory mailbox into desktop A's incoming folder.
#include "app/sync/engine/collect/recording_collect.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/sync/engine/collect/collect_inbox.h"
#include "app/sync/engine/collect/recording_stream.h"
#include "app/sync/engine/collect/reject.h"
#include "app/sync/engine/collect/testing/collect_fixture.h"
#include "app/sync/incoming/incoming_files.h"
#include "vorma-sync-core/exchange/recording_meta.h"
#include "vorma-sync-core/roster/removal.h"
#include "vorma-sync-core/testing/byte_mutator.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::kCollectNowMs;
using testing::message_id_of;
using vs::testing::member_a;
using vs::testing::member_c;
using vs::testing::member_p;

// Opens in binary so that no byte of the audio is translated. A file that is absent or can't be
// opened reads as an empty string, so a comparison with the audio then fails instead of throwing.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the engine's mailbox with an in-memory one and keeps a second handle to it, so a test
// can alter the stream, hook its reads and compare its counters while the engine collects from the
// same object.
class RecordingCollectTest : public testing::CollectTest {
protected:
  void SetUp() override {
    CollectTest::SetUp();
    mailbox_ = std::make_shared<testing::MemoryMailbox>();
    engine_->mailbox = mailbox_;
    // 200,000 bytes take more than 24 reads of 8,192, so the streaming path runs through many
    // chunks. The values step by 7 and wrap at 256 (byte 37 is 259, stored as 3), which makes a
    // dropped or shifted byte show up in the comparison with the staged file.
    audio_.assign(200'000, 0);
    for (std::size_t i = 0; i < audio_.size(); ++i)
      audio_[i] = static_cast<std::uint8_t>(i * 7);
  }

  // Phone P's recording with this header, addressed to A (which added it).
  vs::Bytes phone_envelope(const MessageId& id, const std::string& meta, std::uint8_t kind = 5,
                           std::uint8_t codec = 0) {
    // The kind and codec go into the plaintext, under the encryption, so a wrong one is found only
    // after the sender has been accepted and the body has begun to decrypt.
    const vs::Bytes plaintext = testing::recording_plaintext(meta, audio_, kind, codec);
    return testing::seal_plaintext(member_p(), roster_, {&member_a()}, id, plaintext).envelope();
  }
  void put_recording(const MessageId& id,
                     const std::string& meta = testing::recording_meta_json()) {
    // Listed under P's own id, which leads to the streaming path. The same envelope listed under
    // desktop C is downloaded whole instead, as a test below shows.
    mailbox_->put(id, member_p().record.id, phone_envelope(id, meta));
  }
  // One pass over the inbox at the given time. Tests pass later times to step past a retry wait
  // without sleeping. A pass that returns an error fails the test, while the faults of single
  // messages end up in the returned report.
  TickReport collect(std::uint64_t now = kCollectNowMs) {
    TickReport report;
    auto collected = collect_inbox(*engine_, now, report);
    EXPECT_TRUE(collected) << collected.error();
    return report;
  }
  // Returns a copy made under the collector's lock, so nothing refers into the map once the lock
  // is released. Empty means that no failure is on record for the message, either because none
  // happened or because it was cleared.
  std::optional<RecordingFailure> failure_of(const MessageId& id) {
    std::lock_guard lock(engine_->collector.mutex);
    auto found = engine_->collector.recording_failures.find(id);
    if (found == engine_->collector.recording_failures.end()) return std::nullopt;
    return found->second;
  }

  std::shared_ptr<testing::MemoryMailbox> mailbox_;
  vs::Bytes audio_;
};

TEST_F(RecordingCollectTest, ARecordingStreamsIntoAPartFileAndIsStagedWithItsRow) {
  const MessageId id = message_id_of(0x21);
  put_recording(id);
  const auto part = part_file_path(engine_->incoming_dir, id);
  const auto staged = staged_recording_path(engine_->incoming_dir, id);
  bool part_seen = false;
  bool staged_seen_early = false;
  // Runs during the stream's reads. Both flags latch with ||, because the part file may not exist
  // at the first read and is gone after the rename; a plain assignment would keep only the last
  // look. The staged name must not appear while bytes are still arriving.
  mailbox_->on_stream_read = [&] {
    part_seen = part_seen || std::filesystem::exists(part);
    staged_seen_early = staged_seen_early || std::filesystem::exists(staged);
  };

  const TickReport report = collect();
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();
  EXPECT_EQ(report.received, 1u);
  EXPECT_TRUE(part_seen);
  EXPECT_FALSE(staged_seen_early);
  // One file in the whole folder also proves that the part file did not survive next to the staged
  // one.
  EXPECT_EQ(incoming_files(), std::vector<std::string>{vs::to_hex(id) + ".m4a"});
  EXPECT_EQ(read_text(staged), std::string(audio_.begin(), audio_.end()));
  const vs::RecordingMeta meta = vs::decode_recording_meta(testing::recording_meta_json()).value();
  // The row names the phone as sender and has kind 5. Its payload carries the header data and the
  // file name, not the audio, so the row is of use only together with the file in the incoming
  // folder.
  EXPECT_EQ(rows("SELECT sender, kind, state, CAST(payload AS TEXT) FROM sync_inbox"),
            vs::to_string(member_p().record.id) + "|5|pending|" +
                vs::encode_staged_recording({meta, vs::to_hex(id) + ".m4a"}));
  EXPECT_FALSE(mailbox_->holds(id));
  // No fetch means that the envelope was never downloaded whole; it came through the stream alone.
  EXPECT_EQ(mailbox_->fetches, 0);
}

// The listing and the envelope disagree about the sender here. The listing's desktop id selects
// the whole download, and the sealed header, which names the phone, decides what is stored.
TEST_F(RecordingCollectTest, APhonesEnvelopeListedUnderADesktopIsStagedFromTheDownload) {
  const MessageId id = message_id_of(0x29);
  mailbox_->put(id, member_c().record.id, phone_envelope(id, testing::recording_meta_json()));
  const TickReport report = collect();
  EXPECT_EQ(report.received, 1u);
  EXPECT_EQ(mailbox_->fetches, 1);
  // The bytes already fetched are read again from memory, so no stream is opened for them.
  EXPECT_EQ(mailbox_->opens, 0);
  EXPECT_EQ(read_text(staged_recording_path(engine_->incoming_dir, id)),
            std::string(audio_.begin(), audio_.end()));
  // The stored sender is P from the envelope, not C from the listing.
  EXPECT_EQ(rows("SELECT sender, kind FROM sync_inbox"),
            vs::to_string(member_p().record.id) + "|5");
}

// A missing last byte also breaks the decryption, yet it must count as a transfer fault: the
// message stays in the mailbox and can succeed later, where a rejection would remove it.
TEST_F(RecordingCollectTest, ABodyOneByteShortBacksOffWithoutARejection) {
  const MessageId id = message_id_of(0x22);
  put_recording(id);
  mailbox_->alter_stream = [](vs::Bytes bytes) {
    bytes.pop_back();
    return bytes;
  };
  const TickReport report = collect();
  EXPECT_EQ(report.problems, std::vector<std::string>{
                                 "sync: recording download failed: i/o failed: body ended early"});
  const auto failure = failure_of(id);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failures, 1u);
  // The first failure adds no wait, so retry_at equals the time of the failure and the next pass
  // may try at once.
  EXPECT_EQ(failure->retry_at, kCollectNowMs);
  EXPECT_TRUE(incoming_files().empty());
  EXPECT_TRUE(mailbox_->holds(id));
  EXPECT_FALSE(state("problem:rejected"));

  // The second failure waits a minute; within it the message is skipped quietly.
  EXPECT_EQ(collect(kCollectNowMs + 1).problems.size(), 1u);
  // The wait counts from the second failure at +1 ms, so the message is due at +60,001 ms.
  EXPECT_EQ(failure_of(id)->retry_at, kCollectNowMs + 1 + 60'000);
  const int opens = mailbox_->opens;
  // At +30,000 ms the message is not due. The pass reports no problem, doesn't count it as held
  // and, as the unchanged open count shows, doesn't touch the stream.
  const TickReport skipped = collect(kCollectNowMs + 30'000);
  EXPECT_TRUE(skipped.problems.empty());
  EXPECT_EQ(skipped.held, 0u);
  EXPECT_EQ(mailbox_->opens, opens);

  // Once the whole body comes, the record goes with the stored recording.
  mailbox_->alter_stream = nullptr;
  // +61,001 ms is one second past the due time of +60,001 ms.
  EXPECT_EQ(collect(kCollectNowMs + 61'001).received, 1u);
  EXPECT_FALSE(failure_of(id));
}

// The envelope is sealed under a roster that A has not stored yet. The first pass finds no newer
// roster and holds the message; in the second pass the hook stores one, and the message is tried
// again within that same pass.
TEST_F(RecordingCollectTest, ARosterTheRefreshBringsLetsTheSecondAttemptStoreIt) {
  const vs::Roster with_d = vs::testing::opening_group_with_d();
  const MessageId id = message_id_of(0x28);
  mailbox_->put(
      id, member_p().record.id,
      testing::seal_plaintext(member_p(), with_d, {&member_a()}, id,
                              testing::recording_plaintext(testing::recording_meta_json(), audio_))
          .envelope());
  // Without a newer roster the message waits for one.
  TickReport first = collect();
  EXPECT_EQ(first.held, 1u);
  EXPECT_EQ(mailbox_->opens, 1);
  EXPECT_TRUE(incoming_files().empty());
  {
    std::lock_guard lock(engine_->collector.mutex);
    // The hold records the epoch the message waits for, here 2, taken from the sender check.
    EXPECT_EQ(engine_->collector.holds.at(id).epoch, 2u);
  }
  {
    // Drops the hold left by the first pass, so the second one starts without it.
    std::lock_guard lock(engine_->collector.mutex);
    engine_->collector.holds.clear();
  }
  // Stands in for the roster refresh: it stores the newer roster in the middle of the pass, after
  // the attempt that asked for it.
  engine_->collector.hooks.reconcile_roster =
      [&](SyncEngine&, std::uint64_t) -> std::expected<RosterReconcile, std::string> {
    store_roster(with_d);
    return RosterReconcile{};
  };
  engine_->collector.last_roster_check = kCollectNowMs; // the step's own check is not due
  const TickReport second = collect(kCollectNowMs + 1000);
  EXPECT_EQ(second.received, 1u);
  // One open from the first pass and two from the second: the attempt that met the old roster, and
  // the repeat under the new one. A stream can't be rewound, so the repeat opens it afresh.
  EXPECT_EQ(mailbox_->opens, 3);
  EXPECT_EQ(incoming_files(), std::vector<std::string>{vs::to_hex(id) + ".m4a"});
  // The stored time since which the message was held goes once the recording is stored.
  EXPECT_FALSE(state("held_since:" + vs::to_hex(id)));
}

TEST_F(RecordingCollectTest, FailuresWaitLongerUpToHalfAnHour) {
  const MessageId id = message_id_of(0x23);
  TickReport report;
  std::vector<std::uint64_t> waits;
  for (int i = 0; i < 8; ++i) {
    // All eight calls use the same time, so retry_at minus that time is the wait itself.
    note_recording_failure(*engine_, id, "reset", kCollectNowMs, report);
    waits.push_back((failure_of(id)->retry_at - kCollectNowMs) / 1000);
  }
  // In seconds: nothing after the first failure, then 60 doubling. The seventh would be 60 * 32 =
  // 1920 and is cut to 1800, where the eighth stays.
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{0, 60, 120, 240, 480, 960, 1800, 1800}));
  EXPECT_EQ(failure_of(id)->failures, 8u);
  EXPECT_EQ(report.problems.front(), "sync: recording download failed: reset");
}

// The opposite of a short body: a byte past the declared length can't be cured by waiting, so the
// message is rejected and removed from the mailbox.
TEST_F(RecordingCollectTest, ABodyOneByteLongIsRejected) {
  const MessageId id = message_id_of(0x24);
  put_recording(id);
  {
    std::lock_guard lock(engine_->collector.mutex);
    // An earlier failure whose wait ended a millisecond ago, so the message is due in this pass
    // and there is a record for the rejection to clear.
    engine_->collector.recording_failures[id] = {kCollectNowMs - 1, 2};
  }
  mailbox_->alter_stream = [](vs::Bytes bytes) {
    bytes.push_back(0);
    return bytes;
  };
  const TickReport report = collect();
  EXPECT_EQ(report.problems, std::vector<std::string>{"Rejected a message from another computer"});
  EXPECT_FALSE(mailbox_->holds(id));
  EXPECT_FALSE(failure_of(id));
  // The surplus byte is found only after the recording has been written to the part file, so the
  // rejection path has to remove that file as well.
  EXPECT_TRUE(incoming_files().empty());
  EXPECT_EQ(rows("SELECT count(*) FROM sync_inbox"), "0");
}

TEST_F(RecordingCollectTest, AFailedRenameLeavesNoFileBehind) {
  const MessageId id = message_id_of(0x25);
  put_recording(id);
  // A folder where the staged file belongs makes the rename fail.
  std::filesystem::create_directories(staged_recording_path(engine_->incoming_dir, id));
  const TickReport report = collect();
  // The body verified in full before the rename failed. The fault lies with this computer's disk
  // and not with the message, so it is handled like a transfer failure: a failure record is kept,
  // the message stays and no row is written.
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_TRUE(report.problems[0].starts_with("sync: recording download failed: "))
      << report.problems[0];
  EXPECT_TRUE(incoming_files().empty());
  EXPECT_TRUE(failure_of(id));
  EXPECT_TRUE(mailbox_->holds(id));
  EXPECT_EQ(rows("SELECT count(*) FROM sync_inbox"), "0");
}

// Content that this version can't read yet is neither stored nor rejected. It stays in the
// mailbox, so an updated app can still collect it.
TEST_F(RecordingCollectTest, WhatANewerAppReadsIsHeldAndNothingIsWritten) {
  struct Case {
    const char* what;
    vs::Bytes envelope;
  };
  const std::vector<Case> cases = {
      {"header v 2", phone_envelope(message_id_of(0x26), testing::recording_meta_json(2))},
      {"kind 6", phone_envelope(message_id_of(0x27), testing::recording_meta_json(), 6)},
  };
  for (const auto& c : cases) {
    // Each case carries only its envelope, so the id is read back from the header it was sealed
    // with.
    const MessageId id = vs::parse_envelope_header(c.envelope).value().header.message_id;
    mailbox_->put(id, member_p().record.id, c.envelope);
    const TickReport report = collect();
    EXPECT_EQ(report.held, 1u) << c.what;
    EXPECT_TRUE(incoming_files().empty()) << c.what;
    EXPECT_TRUE(mailbox_->holds(id)) << c.what;
    // A held message stays in the mailbox, so it is removed by hand here. Otherwise the next pass
    // would meet this message as well as its own.
    mailbox_->ack_message({}, {}, id);
  }
}

// These are faults that no update or retry would cure, so each one removes the message, unlike the
// held cases above. The kind is refused by the sender's role, the codec because recordings must be
// stored uncompressed, and the meeting id when the header is decoded.
TEST_F(RecordingCollectTest, RefusedRecordingsAreRejected) {
  struct Case {
    const char* what;
    std::string meta;
    std::uint8_t kind;
    std::uint8_t codec;
  };
  const std::vector<Case> cases = {
      {"a phone sending a change set", testing::recording_meta_json(), 1, 0},
      {"a compressed recording", testing::recording_meta_json(), 5, 2},
      {"a bad meeting id",
       "{\"v\":1,\"meeting_id\":\"x\",\"started_at_ms\":1766990000000,\"duration_ms\":1,"
       "\"filename\":\"a\",\"source\":\"phone\"}",
       5, 0},
  };
  // Gives the cases the separate ids 0x30, 0x31 and 0x32.
  std::uint8_t n = 0x30;
  for (const auto& c : cases) {
    const MessageId id = message_id_of(n++);
    mailbox_->put(id, member_p().record.id, phone_envelope(id, c.meta, c.kind, c.codec));
    const TickReport report = collect();
    EXPECT_EQ(report.problems, std::vector<std::string>{"Rejected a message from another computer"})
        << c.what;
    EXPECT_FALSE(mailbox_->holds(id)) << c.what;
    EXPECT_TRUE(incoming_files().empty()) << c.what;
  }
}

// Calls collect_recordings directly with a desktop's kind 1 message, once as downloaded bytes and
// once to be streamed. The stream attempt refuses both as not being a recording, and what follows
// depends on where the bytes came from.
TEST_F(RecordingCollectTest, ADesktopMessageDownloadedWholeIsLeftWithAWarning) {
  const MessageId id = message_id_of(0x40);
  const vs::Bytes envelope =
      testing::seal_plaintext(member_c(), roster_, {&member_a()}, id,
                              vs::encode_body(1, 0, vs::Bytes{'{', '}'}).value())
          .envelope();
  mailbox_->put(id, member_c().record.id, envelope);
  CollectContext context{.group_id = roster_.group_id};
  TickReport report;
  auto more = collect_recordings(*engine_, context, id, member_c().record.id,
                                 vs::ByteView(envelope), kCollectNowMs, report);
  ASSERT_TRUE(more);
  // True lets the pass go on with the next message although this one stays in the mailbox.
  EXPECT_TRUE(*more);
  EXPECT_TRUE(mailbox_->holds(id));
  EXPECT_EQ(report.received, 0u);

  // Streamed, the same message goes to the ordinary path and is stored.
  more =
      collect_recordings(*engine_, context, id, member_c().record.id, std::nullopt, kCollectNowMs, report);
  ASSERT_TRUE(more);
  EXPECT_EQ(report.received, 1u);
  // Stored with kind 1, its own kind, and not as a recording.
  EXPECT_EQ(rows("SELECT kind FROM sync_inbox"), "1");
}

// A rejection line may name a computer only if that computer really signed the message. Otherwise
// anyone could have a false line shown under a known name.
TEST_F(RecordingCollectTest, ARejectionNamesARemovedSenderOnlyWhenItsSignatureHolds) {
  exec("INSERT INTO sync_state (k, v) VALUES ('profile:" + vs::to_string(member_c().record.id) +
       "', '{\"name\":\"Old laptop\",\"kind\":\"linux\",\"hlc\":\"x\"}')");
  // Works on a copy, so that roster_ still has C as a member and can be used to seal C's message
  // below.
  vs::Roster removed = roster_;
  auto record =
      vs::removal_record_for_member(member_a().identity.keys, member_c().record.id, removed);
  ASSERT_TRUE(record);
  // Checks the removal record and applies it to the copy, which is then stored as the engine's
  // current roster.
  ASSERT_TRUE(vs::verify_roster_append(removed, *record));
  store_roster(removed);

  const MessageId id = message_id_of(0x50);
  vs::Bytes envelope = testing::seal_plaintext(member_c(), roster_, {&member_a()}, id,
                                               vs::encode_body(1, 0, vs::Bytes{'x'}).value())
                           .envelope();
  // The error is handed in directly, so the test covers only how reject_message words the problem
  // and not how a pass arrives at the error.
  const vs::SyncCoreError error{vs::SyncErrorKind::UnknownSender};
  TickReport report;
  ASSERT_TRUE(reject_message(*engine_, roster_.group_id, id, envelope, error, kCollectNowMs, report));
  envelope[60] ^= 1; // a forged header: the sent time changed under the signature
  ASSERT_TRUE(reject_message(*engine_, roster_.group_id, id, envelope, error, kCollectNowMs, report));
  // The same id, error and roster give two different lines; only the flipped byte in the header
  // separates them.
  EXPECT_EQ(report.problems,
            (std::vector<std::string>{"Rejected a message from Old laptop", "Rejected a message"}));
  // Both calls acknowledge the message: a signature that fails takes the name out of the line but
  // doesn't keep the message in the mailbox.
  EXPECT_EQ(mailbox_->acks, 2);
}

// Seeded mutations of a phone's envelope: every attempt ends in an outcome,
// refusals are among those a recording can give, and only a verified body
// is staged.
TEST(RecordingStreamRandomInput, MutatedEnvelopesGiveOnlyOutcomes) {
  using K = vs::SyncErrorKind;
  // The full list of refusal kinds accepted here. A refusal outside it fails the test and prints
  // its debug form, so a new kind has to be added on purpose.
  static const std::set<K> refusals = {
      K::Truncated,     K::BadMagic,         K::BadVersion,
      K::Codec,         K::GroupMismatch,    K::RosterPrev,
      K::UnknownSender, K::NotRecipient,     K::RecipientNotDesktop,
      K::BadSignature,  K::BodyHashMismatch, K::Decrypt,
      K::TooLarge,      K::KindNotAllowed,   K::Io,
  };
  vorma::testing::TempFolder dir("vorma-stream");
  const vs::Roster roster = vs::testing::opening_group();
  const vs::Bytes audio(3000, 'a');
  const vs::Bytes envelope =
      testing::seal_plaintext(member_p(), roster, {&member_a()}, message_id_of(1),
                              testing::recording_plaintext(testing::recording_meta_json(), audio))
          .envelope();
  const auto part = dir.path() / "x.part";
  vs::testing::ByteMutator mutator(0x5ec);
  int staged = 0;
  // Rounds 0, 3, 6 and so on, 200 of the 600, mutate without the bound of 400. With one recipient
  // the header is 206 + 24 = 230 bytes long.
  for (int round = 0; round < 600; ++round) {
    // Most rounds aim at the header, where the checks are.
    const vs::Bytes bad = round % 3 == 0 ? mutator.mutate(envelope) : mutator.mutate(envelope, 400);
    vs::MemoryReader source(bad);
    StagingReader download(source);
    const StreamAttempt outcome =
        stream_recording(download, member_a().identity, roster, part, kCollectNowMs);
    EXPECT_LE(download.kept().size(), StagingReader::kKept);
    // NeedsRoster and NeedsUpdate pass without a check, as they are proper outcomes too: a version
    // byte changed to 7, for example, gives NeedsUpdate.
    if (const auto* refused = std::get_if<StreamRefused>(&outcome)) {
      EXPECT_TRUE(refusals.contains(refused->error.kind)) << refused->error.debug_form();
      // This flag needs a sender accepted as a desktop. The envelope is signed by a phone, so no
      // mutation should reach it.
      EXPECT_FALSE(refused->not_a_recording);
    } else if (std::holds_alternative<StreamedRecording>(outcome)) {
      ++staged;
    }
    // stream_recording has no step of its own that deletes the part file, so each round clears it
    // for the next. Removing a file that isn't there is not an error.
    std::filesystem::remove(part);
  }
  EXPECT_LT(staged, 600);
}

} // namespace
} // namespace vorma::app::sync
