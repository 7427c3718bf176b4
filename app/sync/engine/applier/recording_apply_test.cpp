/*
 * Checks how a staged recording moves through the inbox, mostly by running whole applier passes
 * against a fake importer whose state each test sets. A table covers single passes for the
 * combinations of marker, meeting and importer state; further tests follow a recording over
 * several passes and feed in bad ids and payloads. The last test calls the retry time calculation
 * directly. Time is passed in as a number, so no test waits.
 */
#include "app/sync/engine/applier/recording_apply.h"

#include <gtest/gtest.h>

#include "app/sync/engine/applier/applier.h"
#include "app/sync/engine/applier/testing/applier_fixture.h"
#include "vorma-sync-core/exchange/recording_meta.h"

namespace vorma::app::sync {
namespace {

using namespace testing;

constexpr std::uint64_t kNow = 1'767'110'400'000;
constexpr std::uint64_t kMinute = 60'000;
// 32 hex digits, the form a message id must have to be parsed; the staged file is named after it.
const std::string kMessage = "00112233445566778899aabbccddeeff";
// A lower-case UUID whose third group starts with 4, as the version check demands.
const std::string kMeeting = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";

// Encodes a ten-minute recording that ended at kNow. The defaults suit most tests, which change
// the meeting id or the source when that is what they examine.
std::string
staged_payload(std::string meeting_id = kMeeting,
               vorma::sync::RecordingSource source = vorma::sync::RecordingSource::Phone) {
  vorma::sync::StagedRecording staged;
  staged.meta.meeting_id = std::move(meeting_id);
  staged.meta.started_at_ms = kNow - 600'000;
  staged.meta.duration_ms = 600'000;
  staged.meta.filename = "Standup.m4a";
  staged.meta.source = source;
  staged.file = kMessage + ".m4a";
  return vorma::sync::encode_staged_recording(staged);
}

// Adds the places where the audio can be and short readers for the state that a pass leaves
// behind.
class RecordingApplyTest : public ApplierTest {
protected:
  std::filesystem::path staged() const { return engine->incoming_dir / (kMessage + ".m4a"); }
  std::filesystem::path kept() const { return dir_.path() / "sync" / "kept" / (kMessage + ".m4a"); }

  // Runs one pass at the given time. The expectation here covers failure of the pass as a whole;
  // errors of single messages are collected in report.problems for the test to check.
  TickReport pass(std::uint64_t now_ms = kNow) {
    TickReport report;
    auto done = apply_pending_inbox(*engine, engine->clock, now_ms, report);
    EXPECT_TRUE(done) << done.error();
    return report;
  }

  std::string marker() {
    return rows("SELECT v FROM sync_state WHERE k = 'phone_meeting:" + kMeeting + "'");
  }
  // Tells where the audio ended up. The staged place is looked at first, so "kept" also means that
  // the file has left it.
  std::string audio() {
    if (std::filesystem::exists(staged())) return "staged";
    if (std::filesystem::exists(kept())) return "kept";
    return "gone";
  }
};

// Each case starts from a clean inbox and runs exactly one pass, then compares everything the pass
// may touch: inbox, ledger, marker, audio and the calls to the importer.
TEST_F(RecordingApplyTest, OutcomesFollowTheMarkerTheMeetingAndTheImporter) {
  const std::string s = hex(phone_b());
  const std::string other = hex(device_c());
  // One millisecond in the past, so the hold is lifted while its text still tells the applier that
  // a retry was pending.
  const std::string past_retry = "import_retry:" + std::to_string(kNow - 1);
  // Defaults describe a new recording with its audio present and an importer that does not know
  // it. A case names what differs, and an expected field left empty means no marker or an applied
  // message.
  struct Case {
    std::string name;
    bool host = true;
    std::string marker;  // "" none
    std::string meeting; // "", "ended", "recording", "importing" (a phone import under way)
    std::uint8_t state = 255;
    std::string hold;
    bool audio = true;
    // Expected:
    std::string inbox; // "" applied
    std::string marker_after;
    std::string audio_after;
    bool enqueued = false;
    bool forgotten = false;
  };
  // An interruption counts no failure and waits the base minute.
  const std::string retry_1min = "import_retry:" + std::to_string(kNow + kMinute);
  // A first counted failure doubles the minute once. The messages arrive at kNow, so a quarter of
  // their age is zero and does not lengthen either wait.
  const std::string retry_2min = "import_retry:" + std::to_string(kNow + 2 * kMinute);
  const std::vector<Case> cases = {
      {.name = "no importer",
       .host = false,
       .inbox = "pending|0|importer_unavailable",
       .audio_after = "staged"},
      {.name = "meeting of this computer",
       .meeting = "ended",
       .inbox = "quarantined|0|id_in_use",
       .audio_after = "kept"},
      {.name = "meeting of another sender",
       .marker = other,
       .meeting = "recording",
       .inbox = "quarantined|0|id_in_use",
       .marker_after = other,
       .audio_after = "kept"},
      {.name = "own import not ended",
       .marker = s,
       .meeting = "recording",
       .inbox = "pending|0|importing",
       .marker_after = s,
       .audio_after = "staged"},
      {.name = "own import ended",
       .marker = s,
       .meeting = "ended",
       .marker_after = "done:" + s,
       .audio_after = "gone",
       .forgotten = true},
      {.name = "delivered again, meeting kept",
       .marker = "done:" + s,
       .meeting = "ended",
       .marker_after = "done:" + s,
       .audio_after = "gone",
       .forgotten = true},
      {.name = "delivered again, meeting deleted",
       .marker = "done:" + s,
       .marker_after = "done:" + s,
       .audio_after = "gone"},
      {.name = "new",
       .inbox = "pending|0|importing",
       .marker_after = s,
       .audio_after = "staged",
       .enqueued = true},
      {.name = "new, audio missing",
       .audio = false,
       .inbox = "quarantined|0|audio_missing",
       .audio_after = "gone"},
      {.name = "queued",
       .marker = s,
       .state = 2,
       .inbox = "pending|0|importing",
       .marker_after = s,
       .audio_after = "staged"},
      {.name = "requeued",
       .marker = s,
       .state = 3,
       .inbox = "pending|0|importing",
       .marker_after = s,
       .audio_after = "staged"},
      {.name = "running",
       .marker = s,
       .meeting = "importing",
       .state = 4,
       .inbox = "pending|0|importing",
       .marker_after = s,
       .audio_after = "staged"},
      {.name = "finished",
       .marker = s,
       .state = 5,
       .marker_after = "done:" + s,
       .audio_after = "gone",
       .forgotten = true},
      {.name = "dropped", .marker = s, .state = 6, .marker_after = s, .audio_after = "gone"},
      {.name = "refused",
       .marker = s,
       .state = 0,
       .inbox = "quarantined|0|import_refused",
       .marker_after = s,
       .audio_after = "kept"},
      {.name = "failed",
       .marker = s,
       .state = 8,
       .hold = "importing",
       .inbox = "pending|1|" + retry_2min,
       .marker_after = s,
       .audio_after = "staged"},
      {.name = "failed, retry due",
       .marker = s,
       .state = 8,
       .hold = past_retry,
       .inbox = "pending|0|importing",
       .marker_after = s,
       .audio_after = "staged",
       .enqueued = true},
      {.name = "interrupted",
       .marker = s,
       .state = 7,
       .hold = "importing",
       .inbox = "pending|0|" + retry_1min,
       .marker_after = s,
       .audio_after = "staged"},
      {.name = "rejected, retry due",
       .marker = s,
       .state = 1,
       .hold = past_retry,
       .inbox = "pending|0|importing",
       .marker_after = s,
       .audio_after = "staged",
       .enqueued = true},
      {.name = "unknown state",
       .marker = s,
       .state = 42,
       .inbox = "pending|0|" + retry_1min,
       .marker_after = s,
       .audio_after = "staged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by the cases, so rows and files of the previous one are removed; a
    // leftover marker alone would change the outcome.
    exec("DELETE FROM sync_inbox; DELETE FROM sync_ledger; DELETE FROM meeting; "
         "DELETE FROM sync_state WHERE k LIKE 'phone_meeting:%'");
    std::filesystem::remove_all(dir_.path() / "sync" / "kept");
    std::filesystem::remove(staged());
    // A new fake per case starts with empty enqueued and forgotten lists, which the checks below
    // count from zero.
    importer = std::make_shared<FakeImporter>();
    engine->host.store(c.host ? importer : nullptr);
    if (!c.marker.empty())
      exec(fmt::format("INSERT INTO sync_state (k, v) VALUES ('phone_meeting:{}', '{}')", kMeeting,
                       c.marker));
    // This row has the source and content kind of a phone import, so with an unfinished marker
    // read_meeting_here leaves it out and the importer's state is used. The plain rows below are
    // seen as meetings.
    if (c.meeting == "importing")
      exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state, source, contentKind) "
                       "VALUES ('{}', 'x', 1, 'recording', 'imported', 'import')",
                       kMeeting));
    else if (!c.meeting.empty())
      exec(fmt::format(
          "INSERT INTO meeting (id, title, startedAt, state) VALUES ('{}', 'x', 1, '{}')", kMeeting,
          c.meeting));
    // 255 is left unset, so the fake has no entry, as for an importer that has never met the
    // meeting.
    if (c.state != 255) importer->states[kMeeting] = c.state;
    if (c.audio) write_file(staged(), "audio");
    // received_at is stored in seconds, hence the division.
    put_inbox(kMessage, phone_b(), 5, staged_payload(), kNow / 1000.0,
              c.hold.empty() ? std::nullopt : std::optional(c.hold));

    const TickReport report = pass();
    // The message after << is evaluated on failure alone, so problems[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(report.problems.empty()) << report.problems[0];
    // The text reads id, status, attempts and hold reason. An applied message has left the inbox
    // and stands in the ledger instead, which the next two checks confirm.
    EXPECT_EQ(inbox(), c.inbox.empty() ? "" : kMessage + "|" + c.inbox);
    EXPECT_EQ(ledger(), c.inbox.empty() ? kMessage : "");
    EXPECT_EQ(report.applied, c.inbox.empty() ? 1u : 0u);
    EXPECT_EQ(marker(), c.marker_after);
    EXPECT_EQ(audio(), c.audio_after);
    EXPECT_EQ(importer->enqueued.size(), c.enqueued ? 1u : 0u);
    EXPECT_EQ(importer->forgotten,
              c.forgotten ? std::vector<std::string>{kMeeting} : std::vector<std::string>{});
  }
}

// Submits the same recording twice, before and after the phone has a profile, to show that the
// device name is looked up at each submission and falls back to "your phone".
TEST_F(RecordingApplyTest, TheImporterGetsTheRecordingUnderThePhonesName) {
  attach_importer();
  write_file(staged(), "audio");
  put_inbox(kMessage, phone_b(), 5, staged_payload(kMeeting, vorma::sync::RecordingSource::Watch),
            kNow / 1000.0);
  pass();
  put_profile(phone_b(), "Ana's phone");
  // A retry time of 1 ms after 1970 is long past. Together with state 8 it makes the next pass
  // submit again without counting a failure.
  exec("UPDATE sync_inbox SET hold_reason = 'import_retry:1'");
  importer->states[kMeeting] = 8;
  pass();

  ASSERT_EQ(importer->enqueued.size(), 2u);
  const engine::StagedRecording& first = importer->enqueued[0];
  EXPECT_EQ(first.meeting_id, kMeeting);
  EXPECT_EQ(first.local_path, staged());
  EXPECT_EQ(first.file_name, "Standup.m4a");
  EXPECT_EQ(first.device_name, "your phone");
  EXPECT_EQ(first.recorded_start_ms, kNow - 600'000);
  EXPECT_TRUE(first.watch);
  EXPECT_EQ(importer->enqueued[1].device_name, "Ana's phone");
}

// Follows one recording from its first submission through four retries to quarantine, moving the
// clock to each retry time in turn.
TEST_F(RecordingApplyTest, FiveFailedImportsQuarantineAfterDoublingWaits) {
  attach_importer();
  write_file(staged(), "audio");
  put_inbox(kMessage, phone_b(), 5, staged_payload(), kNow / 1000.0);
  std::uint64_t now = kNow;
  pass(now); // submitted
  // The fake keeps answering 8 from here on, even after a new submission, so each later poll looks
  // like another failure.
  importer->states[kMeeting] = 8;
  std::vector<std::uint64_t> waits;
  for (int failure = 1; failure <= 4; ++failure) {
    pass(now); // counts the failure and waits
    auto reason = rows("SELECT hold_reason FROM sync_inbox");
    ASSERT_TRUE(reason.starts_with("import_retry:")) << reason;
    // 13 is the length of "import_retry:".
    const std::uint64_t at = std::stoull(reason.substr(13));
    waits.push_back((at - now) / kMinute);
    // One millisecond early the hold still stands, so the pass neither counts a failure nor
    // submits.
    EXPECT_EQ(pass(at - 1).held, 1u); // not yet
    now = at;
    pass(now); // due: submitted again
    EXPECT_EQ(rows("SELECT hold_reason FROM sync_inbox"), "importing");
  }
  // The fifth failure takes attempts to 5, above the limit of 4, so it quarantines instead of
  // setting a 30-minute wait.
  pass(now);
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{2, 4, 8, 16}));
  EXPECT_EQ(inbox(), kMessage + "|quarantined|5|import_failed");
  EXPECT_EQ(audio(), "kept");
  // The first submission and one for each of the four retries.
  EXPECT_EQ(importer->enqueued.size(), 5u);
}

// Tries a path, an upper-case UUID, a version 1 UUID and an empty id. Each must be refused before
// the importer is asked.
TEST_F(RecordingApplyTest, AMeetingIdThatIsNotAVersion4UuidIsNeverHandedOver) {
  attach_importer();
  for (const std::string bad : {"../../etc", "3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C",
                                "3f2b8c1e-9a4d-1e6f-b1c2-7d8e9f0a1b2c", ""}) {
    SCOPED_TRACE(bad);
    exec("DELETE FROM sync_inbox");
    std::filesystem::remove_all(dir_.path() / "sync" / "kept");
    write_file(staged(), "audio");
    put_inbox(kMessage, phone_b(), 5, staged_payload(bad), kNow / 1000.0);
    pass();
    EXPECT_EQ(inbox(), kMessage + "|quarantined|0|import_refused");
    EXPECT_EQ(audio(), "kept");
    EXPECT_TRUE(importer->enqueued.empty());
    // The id check comes before submit, which writes the marker, so a refused id leaves none.
    EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k LIKE 'phone_meeting:%'"), "0");
  }
}

// Both errors leave the message pending with one attempt and no hold reason, and the first does
// not stop the second from being tried.
TEST_F(RecordingApplyTest, UnreadablePayloadsAndMessageIdsFailAndAreCounted) {
  attach_importer();
  std::string tablet = staged_payload();
  // Seven characters cover the word and its quotes, so the payload stays well-formed and fails on
  // the unknown source.
  tablet.replace(tablet.find("\"phone\""), 7, "\"tablet\"");
  // The arrival times 1 and 2 match the order in which the two problems are expected.
  put_inbox(kMessage, phone_b(), 5, tablet, 1);
  put_inbox("not-hex", phone_b(), 5, staged_payload(), 2);
  const TickReport report = pass();
  EXPECT_EQ(report.problems, (std::vector<std::string>{"sync: unreadable staged recording",
                                                       "sync: bad message id: invalid hex"}));
  EXPECT_EQ(inbox(), kMessage + "|pending|1|-;not-hex|pending|1|-");
}

// Each case states the delay that must be added to now. The ages show where the quarter takes
// over: two minutes give 30 seconds, less than the base minute, while an hour gives 15 minutes.
TEST(ImportRetryTime, DoublesFromAMinuteOrTakesAQuarterOfTheAgeUpToHalfAnHour) {
  struct Case {
    std::string name;
    std::int64_t failures;
    double received_at_s;
    std::uint64_t now;
    std::uint64_t delay;
  };
  const double fresh = kNow / 1000.0;
  const std::vector<Case> cases = {
      {"first", 0, fresh, kNow, kMinute},
      {"one", 1, fresh, kNow, 2 * kMinute},
      {"two", 2, fresh, kNow, 4 * kMinute},
      {"three", 3, fresh, kNow, 8 * kMinute},
      {"four", 4, fresh, kNow, 16 * kMinute},
      {"five: capped", 5, fresh, kNow, 30 * kMinute},
      {"many: capped", 1000, fresh, kNow, 30 * kMinute},
      {"negative counts as none", -3, fresh, kNow, kMinute},
      {"two minutes old", 0, fresh - 120, kNow, kMinute},
      {"an hour old: a quarter", 0, fresh - 3600, kNow, 15 * kMinute},
      {"three hours old: capped", 0, fresh - 3 * 3600, kNow, 30 * kMinute},
      {"arrived later than now", 0, fresh + 3600, kNow, kMinute},
      {"arrival before 1970", 0, -5, kNow, 30 * kMinute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_import_attempt_ms(c.failures, c.received_at_s, c.now), c.now + c.delay);
  }
  // Arrival at 0 makes the age enormous and the delay the full half hour; added to a time 5 below
  // the maximum, the sum must stop there and not wrap to a small number.
  EXPECT_EQ(next_import_attempt_ms(0, 0, UINT64_MAX - 5), UINT64_MAX);
}

} // namespace
} // namespace vorma::app::sync
