/*
 * Puts messages of kinds 1 to 4 into a test library's inbox, runs the applier over them at a fixed
 * time, and checks the report, the rows left in the inbox and the tables that were written. Device
 * C is the usual sender, and its change sets are held until a profile of C is stored, so most
 * change-set tests begin with put_profile. Tests about a single message go through apply_one,
 * which turns the result into one string; tests about order, replay or retry fill the inbox
 * themselves and call pass. The profile tests store a roster with a fourth device first, because
 * who added a device decides who may speak for it.
 */
#include "app/sync/engine/applier/apply_message.h"

#include <gtest/gtest.h>

#include "app/sync/apply/testing/apply_fixture.h"
#include "app/sync/engine/applier/applier.h"
#include "app/sync/engine/applier/testing/applier_fixture.h"
#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/exchange/profile_message.h"
#include "vorma-sync-core/exchange/roster_message.h"

namespace vorma::app::sync {
namespace {

using namespace testing;
using vorma::sync::Changeset;

constexpr std::uint64_t kNow = 1'767'110'400'000;
// One minute before kNow, so rows and profiles stamped with it are never ahead of the applier's
// clock and are stored with the clock they came with.
const std::string kAt = clock_text(kNow - 60'000, 0, device_c());

// A meeting and one line from C, with `origin` as the meeting's origin.
Changeset meeting_from(std::string_view meeting_id, const std::string& origin) {
  Changeset changeset;
  // Schema 5 is one the applier accepts; the table in ChangesetsByTheirFormAndOrigins shows 6 held
  // as newer and 1 dropped as too old.
  changeset.schema = 5;
  // The meeting row goes in first; the invitee test relies on this when it edits rows[0] to change
  // the title.
  changeset.rows.push_back(full_row("meeting", meeting_id, kAt));
  changeset.rows.push_back(full_row("segment", std::string(meeting_id) + "-line", kAt,
                                    {{"meetingId", std::string(meeting_id)}}));
  changeset.origins[std::string(meeting_id)] = origin;
  return changeset;
}

// Dictations have an origin map of their own, so this leaves `origins` empty and exercises the
// dictation side of the origin checks.
Changeset dictation_from(std::string_view dictation_id, const std::string& origin) {
  Changeset changeset;
  changeset.schema = 5;
  changeset.rows.push_back(full_row("dictation", dictation_id, kAt));
  changeset.dictation_origins[std::string(dictation_id)] = origin;
  return changeset;
}

class ApplyMessageTest : public ApplierTest {
protected:
  // The report is new for each call, so its counts are those of this pass alone. A failed pass is
  // recorded with EXPECT, since GoogleTest's ASSERT macros cannot be used in a function that
  // returns a value.
  TickReport pass() {
    TickReport report;
    auto done = apply_pending_inbox(*engine, engine->clock, kNow, report);
    EXPECT_TRUE(done) << done.error();
    return report;
  }
  // One message alone: "applied", "held:<reason>", "quarantined:<reason>" or the failure.
  std::string apply_one(int kind, std::string_view payload,
                        const vorma::sync::DeviceId& sender = device_c()) {
    // Every call reuses the id m1, so an old ledger row would make the applier skip the new
    // message. Only these two tables are emptied: meetings, profiles and owed rows stay, and later
    // calls in a test build on them.
    exec("DELETE FROM sync_inbox; DELETE FROM sync_ledger");
    put_inbox("m1", sender, kind, payload, 1);
    const TickReport report = pass();
    // Problems are looked at before the inbox, so that a failure is returned as its own text
    // whatever state the message's row was left in.
    if (!report.problems.empty()) return report.problems.front();
    const std::string left = rows("SELECT state, hold_reason FROM sync_inbox");
    // An applied message leaves no inbox row. A message that was dropped or ignored looks the same
    // here, so tests of those also check what was stored.
    if (left.empty()) return "applied";
    // "pending|" is 8 characters long, so "pending|newer_schema:6" becomes "held:newer_schema:6".
    return left.starts_with("pending|") ? "held:" + left.substr(8) : left;
  }
};

TEST_F(ApplyMessageTest, AChangesetWaitsForItsSendersProfile) {
  put_inbox("c1", device_c(), 1, write_changeset(meeting_from(kMeeting1, hex(device_c()))), 1);
  EXPECT_EQ(pass().held, 1u);
  EXPECT_EQ(inbox(), "c1|pending|0|profile_unknown");
  EXPECT_EQ(pass().held, 1u); // still no profile

  // The profile arrives after the change set it is needed for, yet the next single pass has to
  // apply both, hence the count of 2.
  put_inbox("p1", device_c(), 4,
            vorma::sync::write_profile_message(
                {hex(device_c()), {.name = "Laptop", .kind = "windows", .hlc = kAt}}),
            5);
  const TickReport report = pass();
  EXPECT_EQ(report.applied, 2u);
  EXPECT_EQ(rows("SELECT id, state FROM meeting"), std::string(kMeeting1) + "|ended");
  // A received meeting is entered in sync_sent under the device it came from, not under this one.
  EXPECT_EQ(rows("SELECT origin FROM sync_sent"), hex(device_c()));
}

TEST_F(ApplyMessageTest, ASnapshotReplayedAfterItsLedgerRowExpiredChangesNothing) {
  put_profile(device_c(), "Laptop");
  const std::string payload = write_changeset(meeting_from(kMeeting1, hex(device_c())));
  put_inbox("s1", device_c(), 2, payload, 1);
  EXPECT_EQ(pass().applied, 1u);
  // The writer is locked only inside the lambda and released when it returns, so the passes in
  // between can take it.
  auto library = [&] {
    auto writer = pool().lock_writer();
    return library_snapshot(writer->connection());
  };
  const std::string after_first = library();

  put_inbox("s1", device_c(), 2, payload, 2); // delivered again: the ledger skips it
  // A message skipped because of the ledger still counts as applied and leaves the inbox.
  EXPECT_EQ(pass().applied, 1u);
  EXPECT_TRUE(library() == after_first);

  // Without the ledger row s1 looks new and its rows are merged again. Their clocks equal the
  // stored ones, so the merge itself has to leave everything as it was.
  exec("DELETE FROM sync_ledger"); // expired
  put_inbox("s1", device_c(), 2, payload, 3);
  EXPECT_EQ(pass().applied, 1u);
  EXPECT_TRUE(library() == after_first) << "the replay changed the library";
}

TEST_F(ApplyMessageTest, ChangesetsByTheirFormAndOrigins) {
  put_profile(device_c(), "Laptop");
  const std::string own = hex(device_a());
  Changeset unknown_member_base = meeting_from(kMeeting2, hex(device_c()));
  std::string unknown_member = write_changeset(unknown_member_base);
  // Position 1 is just after the opening brace, so the payload starts with {"extra":1, and is
  // otherwise exactly what write_changeset made.
  unknown_member.insert(1, R"("extra":1,)");
  struct Case {
    std::string name;
    std::string payload;
    std::string outcome;
  };
  // The schema number is judged before the rest has to be readable: 6 with unreadable rows and a
  // bare [7] are held for a newer version, and 1 is dropped, which counts as applied. Only a
  // payload whose schema is in range, or cannot be found, is refused as unreadable.
  const std::vector<Case> cases = {
      {"newer, the rest unread", R"({"schema":6,"rows":"not rows"})", "held:newer_schema:6"},
      {"newer as an array", "[7]", "held:newer_schema:7"},
      {"too old: dropped", R"({"schema":1,"rows":[]})", "applied"},
      {"newer and readable whole", R"( {"schema":6,"rows":[],"refs":[]})", "held:newer_schema:6"},
      {"too old and readable whole", R"({"schema":1,"rows":[],"refs":[]})", "applied"},
      {"readable whole as an array, which the probe refuses", "[2,[],[]]",
       "sync: refused an unreadable changeset"},
      {"unknown member", unknown_member, "sync: refused an unreadable changeset"},
      {"no schema", R"({"rows":[],"refs":[]})", "sync: refused an unreadable changeset"},
      {"not JSON", "schema: 2", "sync: refused an unreadable changeset"},
      {"own meeting never sent from here", write_changeset(meeting_from(kMeeting3, own)),
       "sync: a copy of a meeting recorded here came back"},
      {"own dictation never made here", write_changeset(dictation_from("d-own", own)),
       "sync: a copy of a dictation made here came back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_one(1, c.payload), c.outcome);
    // Checked after every case, so a refused copy must leave no meeting behind, and no case can
    // influence the next.
    EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
  }
  // One that was sent from here comes back as an update.
  exec("INSERT INTO sync_sent (meetingId, origin, at) VALUES ('" + std::string(kMeeting3) + "', '" +
       own + "', 1)");
  // The same change set was refused in the table above; the sync_sent row is all that differs.
  EXPECT_EQ(apply_one(1, write_changeset(meeting_from(kMeeting3, own))), "applied");
}

TEST_F(ApplyMessageTest, AChangesetTouchingAMeetingRecordedHereWaits) {
  put_profile(device_c(), "Laptop");
  exec("INSERT INTO meeting (id, title, startedAt, state) VALUES ('" + std::string(kMeeting1) +
       "', 'x', 1, 'recording')");
  // Holds a line but no meeting row, so the applier has to find the live meeting through the
  // line's meetingId.
  Changeset line;
  line.schema = 2;
  line.rows.push_back(full_row("segment", "line-1", kAt, {{"meetingId", std::string(kMeeting1)}}));
  EXPECT_EQ(apply_one(2, write_changeset(line)), "held:live_meeting:" + std::string(kMeeting1));
  exec("UPDATE meeting SET state = 'ended'");
  // Calls pass and not apply_one, which would delete the held message. The row is still pending
  // and is tried again now that the meeting has ended.
  EXPECT_EQ(pass().applied, 1u);
  EXPECT_EQ(rows("SELECT id FROM segment"), "line-1");
}

TEST_F(ApplyMessageTest, ItemsWhoseOriginLeftAreOwedToInviteesStillInTheGroup) {
  put_profile(device_c(), "Laptop");
  const std::string gone_device = std::string(32, 'e');
  const std::string stranger = std::string(32, 'f');
  // Three invitees: C and phone B are in the roster, the stranger is not.
  exec("INSERT INTO sync_state (k, v) VALUES ('invitee:" + hex(device_c()) +
       "', '1'), ('invitee:" + stranger + "', '1'), ('invitee:" + hex(phone_b()) + "', '1')");

  Changeset changeset = meeting_from(kMeeting1, gone_device);       // orphaned, ended
  Changeset from_member = meeting_from(kMeeting2, hex(device_c())); // its origin can send it
  // Both meetings travel in one change set, so what is owed must be decided for each meeting and
  // not for the whole message.
  changeset.rows.insert(changeset.rows.end(), from_member.rows.begin(), from_member.rows.end());
  changeset.origins.insert(from_member.origins.begin(), from_member.origins.end());
  Changeset dictations = dictation_from("d-1", gone_device);
  // The owed rows of this call survive the next one, because apply_one clears only the inbox and
  // the ledger.
  EXPECT_EQ(apply_one(1, write_changeset(changeset)), "applied");
  EXPECT_EQ(apply_one(1, write_changeset(dictations)), "applied");

  // Members only: the phone is one, the stranger is not.
  EXPECT_EQ(rows("SELECT peer, meetingId FROM sync_owed ORDER BY peer"),
            hex(phone_b()) + "|" + std::string(kMeeting1) + ";" + hex(device_c()) + "|" +
                std::string(kMeeting1));
  EXPECT_EQ(rows("SELECT peer, dictationId FROM sync_owed_dictation ORDER BY peer"),
            hex(phone_b()) + "|d-1;" + hex(device_c()) + "|d-1");

  // An update of what is already here owes nothing more.
  exec("DELETE FROM sync_owed");
  Changeset update = meeting_from(kMeeting1, gone_device);
  // kNow is 60 seconds later than kAt, so the new title wins and the update really changes the
  // stored meeting.
  update.rows[0].fields["title"] = {.v = "Renamed", .hlc = clock_text(kNow, 0, device_c())};
  EXPECT_EQ(apply_one(1, write_changeset(update)), "applied");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_owed"), "0");
}

TEST_F(ApplyMessageTest, WithoutInviteesNothingIsOwed) {
  put_profile(device_c(), "Laptop");
  // The origin is outside the group, as in the test before; only the invitee rows are absent.
  EXPECT_EQ(apply_one(1, write_changeset(meeting_from(kMeeting1, std::string(32, 'e')))),
            "applied");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_owed"), "0");
}

TEST_F(ApplyMessageTest, RosterMessagesAreReadWholeOrNotAtAll) {
  const auto roster = roster_fixture::group_of_three();
  std::vector<std::size_t> seen;
  ApplierHooks hooks{
      .roster_flow = [&](SyncEngine&, database::Connection&,
                         std::span<const vorma::sync::RosterRecord> records,
                         std::uint64_t) -> std::expected<RosterFlowReport, std::string> {
        seen.push_back(records.size());
        return RosterFlowReport::Done;
      }};
  // Despite its name it holds all three records of the roster, which is why the flow sees a size
  // of 3.
  std::string two = vorma::sync::write_roster_message(roster.records);
  std::string bad_second = two;
  // The searched text is the 3-character boundary between two array strings, so the "!" becomes
  // the first character of the second record and the first record stays intact.
  bad_second.insert(bad_second.find("\",\"") + 3, "!");
  put_inbox("r1", device_c(), 3, two, 1);
  put_inbox("r2", device_c(), 3, bad_second, 2);
  TickReport report;
  ASSERT_TRUE(apply_pending_inbox(*engine, engine->clock, kNow, report, hooks));
  // One call only: the readable first record of r2 must not reach the flow on its own.
  EXPECT_EQ(seen, std::vector<std::size_t>{3});
  EXPECT_EQ(report.problems,
            std::vector<std::string>{"sync: refused an unreadable roster message"});
}

class ProfileMessageTest : public ApplyMessageTest {
protected:
  // Phone D, added by desktop C.
  void SetUp() override {
    ApplyMessageTest::SetUp();
    // The group is built again here with D added and signed by C's keys, since the tests need a
    // phone whose adder is not this device.
    auto roster = roster_fixture::group_of_three();
    vorma::sync::Key32 seed;
    seed.fill(0x3d);
    const auto keys = vorma::sync::ed25519_key_pair_from_seed(seed);
    phone_d =
        vorma::sync::device_from_keys(keys.public_key, std::nullopt, vorma::sync::DeviceRole::Phone)
            .value();
    auto appended = vorma::sync::verify_roster_append(
        roster, roster_fixture::add_of(roster, roster_fixture::desktop_keys_c(), phone_d, keys));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
    // half-built roster.
    ASSERT_TRUE(appended.has_value()) << appended.error().text();
    exec("DELETE FROM sync_state WHERE k IN ('group', 'roster')");
    auto writer = pool().lock_writer();
    ASSERT_TRUE(init_roster(writer->connection(), roster.group_id, roster.records));
  }
  static std::string message(const vorma::sync::DeviceId& about, std::string name,
                             std::string kind = "windows", std::string hlc = kAt) {
    // `about` is the device the payload describes; who sends it is chosen separately in apply_one,
    // so the two can differ.
    return vorma::sync::write_profile_message(
        {hex(about), {.name = std::move(name), .kind = std::move(kind), .hlc = std::move(hlc)}});
  }
  std::string stored(const vorma::sync::DeviceId& about) {
    // Empty when no profile is stored for the device.
    return rows("SELECT v FROM sync_state WHERE k = 'profile:" + hex(about) + "'");
  }

  vorma::sync::DeviceRecord phone_d;
};

TEST_F(ProfileMessageTest, APhonesProfileIsTakenOnlyFromTheDesktopThatAddedIt) {
  // C added D, so it may speak for it. The claims below that C may not make are reported as
  // "applied" too, so only the stored value tells the cases apart.
  EXPECT_EQ(apply_one(4, message(phone_d.id, "Pixel", "phone"), device_c()), "applied");
  EXPECT_EQ(stored(phone_d.id), vorma::sync::write_profile({"Pixel", "phone", kAt}));
  // Phone B was added by A: C does not speak for it, and nothing is stored.
  EXPECT_EQ(apply_one(4, message(phone_b(), "Not mine", "phone"), device_c()), "applied");
  EXPECT_EQ(stored(phone_b()), "");
  // Nor for another desktop.
  EXPECT_EQ(apply_one(4, message(device_a(), "Renamed"), device_c()), "applied");
  EXPECT_EQ(stored(device_a()), "");
}

TEST_F(ProfileMessageTest, ClocksAheadAreHeldToTenMinutesAndOlderProfilesLose) {
  const std::string hour_ahead = clock_text(kNow + 3'600'000, 0, device_c());
  EXPECT_EQ(apply_one(4, message(device_c(), "Laptop", "windows", hour_ahead)), "applied");
  EXPECT_EQ(
      stored(device_c()),
      vorma::sync::write_profile({"Laptop", "windows", clock_text(kNow + 600'000, 0, device_c())}));
  // An older change of the same device does not replace it.
  EXPECT_EQ(apply_one(4, message(device_c(), "Older", "windows", kAt)), "applied");
  // Same capped millisecond with counter 1 against the stored 0, so it wins. Had the first profile
  // kept its clock of an hour ahead, this one would lose.
  EXPECT_EQ(apply_one(4, message(device_c(), "Laptop 2", "windows",
                                 clock_text(kNow + 600'000, 1, device_c()))),
            "applied");
  EXPECT_TRUE(stored(device_c()).find("Laptop 2") != std::string::npos);
}

TEST_F(ProfileMessageTest, RefusalsNameTheirReason) {
  const std::string refusal = "sync: refused a profile message: ";
  struct Case {
    std::string payload;
    std::string outcome;
  };
  // The pairs mark the exact limits: a name of 64 characters passes and 65 is refused, a kind of
  // 16 passes and 17 is refused.
  const std::vector<Case> cases = {
      {message(device_c(), std::string(64, 'n')), "applied"},
      {message(device_c(), std::string(65, 'n')), refusal + "over the size limits"},
      {message(device_c(), "ok", std::string(16, 'k')), "applied"},
      {message(device_c(), "ok", std::string(17, 'k')), refusal + "over the size limits"},
      {message(device_c(), "ok", "windows", "soon"), refusal + "bad clock"},
      {R"({"device":"C","profile":{"name":"x","hlc":")" + kAt + "\"}}", refusal + "bad device"},
      {R"({"device":1})", refusal + "unreadable"},
      {"[]", refusal + "unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(apply_one(4, c.payload), c.outcome);
  }
}

TEST_F(ProfileMessageTest, WithoutARosterAProfileCannotBeTaken) {
  exec("DELETE FROM sync_state WHERE k IN ('group', 'roster')");
  // The result is a failure taken from the report's problems, not a hold and not a silent drop.
  EXPECT_EQ(apply_one(4, message(device_c(), "Laptop")), "sync: no roster");
}

} // namespace
} // namespace vorma::app::sync
