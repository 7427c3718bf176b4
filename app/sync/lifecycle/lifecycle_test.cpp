// The small group-lifecycle operations over two joined desktops' real
// libraries: the gate, origin names and fingerprint, resending a meeting,
// forgetting sync data, expiry and the tick's order.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/sync/engine/sync_engine.h"
#include "app/sync/exchange/testing/two_engines.h"
#include "app/sync/lifecycle/expiry.h"
#include "app/sync/lifecycle/forget_sync_data.h"
#include "app/sync/lifecycle/origin_names.h"
#include "app/sync/lifecycle/retirement.h"
#include "app/sync/lifecycle/resend_meeting.h"
#include "app/sync/lifecycle/sync_gate.h"
#include "app/sync/lifecycle/sync_tick.h"
#include "app/sync/real/sync_core.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::Desktop;

// Works directly on the two desktops' databases: tests write rows with SQL, call one operation,
// and read the rows back.
class LifecycleTest : public testing::TwoEngines {
protected:
  // A core whose engine is `desk`'s (none for null).
  static std::shared_ptr<SyncCore> core_of(Desktop* desk) {
    // The lambda keeps a shared reference to the engine. A null one is handed out as a successful
    // opening, which is how a core looks when sync was never set up.
    std::shared_ptr<SyncEngine> engine = desk ? desk->engine : nullptr;
    return SyncCore::create(
        {.open_engine = [engine](bool) { return EngineOpen(engine); }});
  }
  // The fixed time of 1 will do, as these tests look at who a meeting came from and not at when it
  // was sent.
  void insert_sent(Desktop& desk, std::string_view meeting, const Desktop& origin) {
    exec(desk, fmt::format("INSERT INTO sync_sent (meetingId, origin, at) VALUES ('{}', '{}', 1)",
                           meeting, origin.hex()));
  }
};

TEST_F(LifecycleTest, WithSyncOffTheGateRefusesAndTheLookupsAnswerNothing) {
  const std::string meeting = seed_meeting(b, 1);
  insert_sent(b, meeting, a);
  const std::vector<std::string> ids{seed_dictation(b, "hello")};

  auto no_engine = core_of(nullptr);
  // Sync can be off in two ways: no engine at all, or an engine whose group and roster are not
  // stored. The loop expects the same answers from both.
  exec(a, "DELETE FROM sync_state WHERE k IN ('group', 'roster')");
  auto no_group = core_of(&a);
  for (auto* core : {no_engine.get(), no_group.get()}) {
    auto gate = require_sync_on(*core);
    ASSERT_FALSE(gate);
    EXPECT_EQ(gate.error(), "sync: not on");
    // The gate reports an error, but the lookups treat sync being off as an ordinary case and give
    // empty answers.
    EXPECT_EQ(meeting_synced_from(*core, meeting), std::nullopt);
    EXPECT_TRUE(dictations_synced_from(*core, ids).empty());
    EXPECT_EQ(sync_fingerprint(*core), std::nullopt);
  }
}

TEST(OriginDeviceName, NamesOtherDevicesByTheirProfile) {
  // One id for each outcome: the device itself, one with a usable name, one whose name is blank,
  // and one without a profile.
  const vs::DeviceId self{1};
  const vs::DeviceId named{2};
  const vs::DeviceId blank{3};
  const vs::DeviceId unknown{4};
  const std::map<vs::DeviceId, Profile> profiles{
      {named, Profile{.name = "Anna's laptop", .kind = "linux", .hlc = ""}},
      {blank, Profile{.name = " \t ", .kind = "linux", .hlc = ""}}};
  const struct {
    std::string origin;
    std::optional<std::string> name;
  } cases[] = {
      {vs::to_string(self), std::nullopt},
      {vs::to_string(named), "Anna's laptop"},
      {vs::to_string(blank), "another computer"},
      {vs::to_string(unknown), "another computer"},
      {"not a device id", "another computer"},
      {std::string(32, 'A'), "another computer"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(origin_device_name(c.origin, profiles, self), c.name) << c.origin;
}

TEST_F(LifecycleTest, OriginsNameTheDeviceAMeetingOrDictationCameFrom) {
  auto core = core_of(&b);
  // Three meetings in the same library differ only in their sent row: one names the other desktop,
  // one names this desktop, and one has no row. Only the first may be given a name.
  const std::string from_a = seed_meeting(b, 1);
  const std::string own = seed_meeting(b, 1);
  const std::string never_sent = seed_meeting(b, 1);
  insert_sent(b, from_a, a);
  insert_sent(b, own, b);
  EXPECT_EQ(meeting_synced_from(*core, from_a), "Desk A");
  EXPECT_EQ(meeting_synced_from(*core, own), std::nullopt);
  EXPECT_EQ(meeting_synced_from(*core, never_sent), std::nullopt);

  const std::string d_from_a = seed_dictation(b, "one");
  const std::string d_own = seed_dictation(b, "two");
  const std::string d_local = seed_dictation(b, "three");
  exec(b, fmt::format("INSERT INTO sync_dictation_sent (dictationId, origin, at) VALUES "
                      "('{}', '{}', 1), ('{}', '{}', 1)",
                      d_from_a, a.hex(), d_own, b.hex()));
  // The first id is passed twice, yet the result is a map and holds it once. The desktop's own
  // dictation and the one without a row are left out of the map, not entered with an empty name.
  const std::vector<std::string> ids{d_from_a, d_own, d_local, d_from_a};
  EXPECT_EQ(dictations_synced_from(*core, ids),
            (std::map<std::string, std::string>{{d_from_a, "Desk A"}}));
}

TEST_F(LifecycleTest, TheFingerprintIsTheFirstEightHexOfGroupAndDevice) {
  auto core = core_of(&a);
  auto fingerprint = sync_fingerprint(*core);
  ASSERT_TRUE(fingerprint);
  // Eight hex digits are the first four bytes of the id.
  EXPECT_EQ(fingerprint->group, vs::to_hex(vs::ByteView(roster.group_id)).substr(0, 8));
  EXPECT_EQ(fingerprint->device, a.hex().substr(0, 8));
}

TEST_F(LifecycleTest, ResendingMarksAnEndedMeetingAndKeepsItsOrigin) {
  auto core = core_of(&b);
  const std::string from_a = seed_meeting(b, 2);
  // The row already names the other desktop before the resend. Were it overwritten, the meeting
  // would pass for this desktop's own, both in the origin lookup and in `forget_sync_data`, which
  // picks rows by origin.
  insert_sent(b, from_a, a);
  ASSERT_TRUE(resend_meeting(*core, from_a));
  EXPECT_TRUE(core->kicked.load()) << "the scheduler is woken";
  EXPECT_EQ(rows(b, fmt::format("SELECT count(*) FROM sync_dirty WHERE kind = 'meeting' AND "
                                "id = '{}'",
                                from_a)),
            "1");
  EXPECT_EQ(rows(b, fmt::format("SELECT origin FROM sync_sent WHERE meetingId = '{}'", from_a)),
            a.hex());

  // With no sent row to preserve, the resend creates one that names this desktop as the origin.
  const std::string never_sent = seed_meeting(b, 1);
  ASSERT_TRUE(resend_meeting(*core, never_sent));
  EXPECT_EQ(rows(b, fmt::format("SELECT origin FROM sync_sent WHERE meetingId = '{}'",
                                never_sent)),
            b.hex());
}

TEST_F(LifecycleTest, ResendingRefusesWhatCannotBeSentAndMarksNothing) {
  auto core = core_of(&b);
  const std::string recording = seed_meeting(b, 1);
  // A meeting still being recorded is refused by its state alone; it is otherwise seeded like
  // those that can be sent.
  exec(b, fmt::format("UPDATE meeting SET state = 'recording' WHERE id = '{}'", recording));
  const std::string importing = seed_meeting(b, 1);
  // Sets up a phone import that has not finished: the meeting row looks like an import, and the
  // 'phone_meeting:' key still says 'staged'.
  exec(b, fmt::format("UPDATE meeting SET source = 'imported', contentKind = 'import', "
                      "stopCause = 'recovered' WHERE id = '{0}'; INSERT INTO sync_state (k, v) "
                      "VALUES ('phone_meeting:{0}', 'staged')",
                      importing));
  const struct {
    std::string id;
    std::string error;
  } cases[] = {
      {recording, "That meeting is still recording."},
      {importing, "sync: unfinished import " + importing},
      {"no-such-meeting", "sync: no meeting no-such-meeting"},
  };
  for (const auto& c : cases) {
    auto resent = resend_meeting(*core, c.id);
    ASSERT_FALSE(resent) << c.id;
    EXPECT_EQ(resent.error(), c.error);
  }
  // Checked after all three refusals, so a mark or sent row left by any of them would show. The
  // scheduler must not have been woken either.
  EXPECT_EQ(rows(b, "SELECT count(*) FROM sync_dirty"), "0");
  EXPECT_EQ(rows(b, "SELECT count(*) FROM sync_sent"), "0");
  EXPECT_FALSE(core->kicked.load());

  // Only the state key changes here, from 'staged' to 'done:1', so it is this key and not the
  // meeting's import columns that decides the refusal.
  exec(b, fmt::format("UPDATE sync_state SET v = 'done:1' WHERE k = 'phone_meeting:{}'",
                      importing));
  EXPECT_TRUE(resend_meeting(*core, importing)) << "a finished import can be resent";
}

TEST_F(LifecycleTest, ForgettingKeepsTheClockImportsAndLibraryAndNotesOwnItemsForAFullSend) {
  const std::string own = seed_meeting(b, 1);
  const std::string theirs = seed_meeting(b, 1);
  const std::string own_dictation = seed_dictation(b, "mine");
  insert_sent(b, own, b);
  insert_sent(b, theirs, a);
  // In the SQL, {0} is this desktop, {1} its dictation, {2} its meeting and {3} the other desktop.
  // 'deleted-one' has a sent row but no meeting. Of the state keys, 'hlc', the three phone import
  // keys and 'full:old' should survive, while 'problem:x', 'retire:g' and 'joining' should go.
  exec(b, fmt::format(
              "INSERT INTO sync_sent (meetingId, origin, at) VALUES ('deleted-one', '{0}', 1); "
              "INSERT INTO sync_dictation_sent (dictationId, origin, at) VALUES ('{1}', '{0}', 1); "
              "INSERT INTO sync_state (k, v) VALUES ('hlc', 'x'), ('phone_meeting:p', 'staged'), "
              "('phone_ended_here:p', '1'), ('import_recorded_at:p', '1'), ('full:old', '1'), "
              "('problem:x', 'y'), ('retire:g', '1'), ('joining', '1'); "
              "INSERT INTO sync_dirty (kind, id) VALUES ('meeting', '{2}'); "
              "INSERT INTO sync_owed (peer, meetingId) VALUES ('{3}', '{2}'); "
              "INSERT INTO sync_row (tbl, pk, hashes, clocks) VALUES ('meeting', '{2}', x'00', "
              "'{{}}')",
              b.hex(), own_dictation, own, a.hex()));
  {
    auto writer = b.db->lock_writer();
    ASSERT_TRUE(writer);
    // Called before `begin`, so the refusal has to come from the transaction check, ahead of the
    // first statement.
    auto outside = forget_sync_data(writer->connection(), b.hex());
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "sync: forget sync data needs an open transaction");
    auto tx = writer->connection().begin();
    ASSERT_TRUE(tx);
    auto forgot = forget_sync_data(writer->connection(), b.hex());
    ASSERT_TRUE(forgot) << forgot.error();
    ASSERT_TRUE(database::commit_transaction(*tx));
  }
  // The ids are generated, so their order is unknown and `min` and `max` put them in the order the
  // query returns. The meeting and the dictation each have a new 'full:' note, 'full:old' is still
  // there, and no note was made for 'deleted-one'.
  EXPECT_EQ(rows(b, "SELECT group_concat(k, ' ') FROM (SELECT k FROM sync_state ORDER BY k)"),
            fmt::format("full:{} full:{} full:old hlc import_recorded_at:p phone_ended_here:p "
                        "phone_meeting:p",
                        std::min(own, own_dictation), std::max(own, own_dictation)));
  // Only the sent row of the desktop's own, existing meeting goes. `rows` joins its lines with a
  // semicolon, and the two left are again put in order by `min` and `max`.
  EXPECT_EQ(rows(b, "SELECT meetingId FROM sync_sent ORDER BY meetingId"),
            std::min(std::string("deleted-one"), theirs) + ";" +
                std::max(std::string("deleted-one"), theirs))
      << "the own row of a deleted meeting and other devices' rows stay";
  // The dictation table held a single row, this desktop's own, so here it ends up empty as well.
  for (const char* table : {"sync_dictation_sent", "sync_dirty", "sync_owed"})
    EXPECT_EQ(rows(b, fmt::format("SELECT count(*) FROM {}", table)), "0") << table;
  EXPECT_EQ(rows(b, "SELECT count(*) FROM sync_row"), "1");
  EXPECT_EQ(rows(b, "SELECT count(*) FROM meeting"), "2");
}

TEST_F(LifecycleTest, ExpiryDropsWhatOutlivedItsTime) {
  const std::uint64_t now = later(0);
  // Two helpers because the units differ: the table columns and the problems' ':at' values hold
  // seconds, while a notice holds milliseconds. One day is 86,400,000 ms, so 8 days is
  // 691,200,000, past the week's 604,800,000.
  const auto seconds_ago = [&](std::uint64_t days) {
    return static_cast<double>(now - days * 86'400'000) / 1000.0;
  };
  const auto ms_ago = [&](std::uint64_t days) { return now - days * 86'400'000; };
  // One problem on each side of the week, and three notices: one whose value can't be read, one 8
  // days old and one a day old. Only the last notice should stay, as an unreadable one is dropped
  // whatever its age.
  exec(a, fmt::format(
              "INSERT INTO sync_state (k, v) VALUES ('problem:old', 'gone'), "
              "('problem:old:at', '{}'), ('problem:new', 'stays'), ('problem:new:at', '{}'), "
              "('notice:added:{}', 'not json'), ('notice:added:{}', '{{\"by\":\"x\",\"at\":{}}}'), "
              "('notice:added:{}', '{{\"by\":\"x\",\"at\":{}}}')",
              seconds_ago(8), seconds_ago(6), std::string(32, '1'), std::string(32, '2'),
              ms_ago(8), std::string(32, '3'), ms_ago(1)));
  // Each pair lies a day either side of its limit: 31 and 29 days for the inbox, 91 and 89 for the
  // ledger. The two outbox rows are equally old, so only their state can tell them apart.
  exec(a, fmt::format("INSERT INTO sync_inbox (message_id, sender, kind, payload, state, "
                      "received_at) VALUES ('old', 's', 1, x'00', 'pending', {0}), "
                      "('new', 's', 1, x'00', 'pending', {1}); "
                      "INSERT INTO sync_outbox (kind, payload, recipients, state, created_at) "
                      "VALUES (1, x'00', '[]', 'failed', {0}), (1, x'00', '[]', 'queued', {0}); "
                      "INSERT INTO sync_ledger (message_id, applied_at) VALUES ('l-old', {2}), "
                      "('l-new', {3})",
                      seconds_ago(31), seconds_ago(29), seconds_ago(91), seconds_ago(89)));
  {
    auto writer = a.db->lock_writer();
    ASSERT_TRUE(writer);
    auto expired = expire_old_sync_data(*a.engine, writer->connection(), now);
    ASSERT_TRUE(expired) << expired.error();
  }
  // 'problem:expired' appears because the same run dropped an inbox row and an outbox row. It is
  // dated `now`, so the pruning of old problems does not touch it.
  EXPECT_EQ(rows(a, "SELECT group_concat(k, ' ') FROM (SELECT k FROM sync_state WHERE k GLOB "
                    "'problem:*' OR k GLOB 'notice:*' ORDER BY k)"),
            "notice:added:" + std::string(32, '3') +
                " problem:expired problem:expired:at problem:new problem:new:at");
  EXPECT_EQ(rows(a, "SELECT v FROM sync_state WHERE k = 'problem:expired'"),
            "Dropped changes that couldn't sync for 30 days");
  EXPECT_EQ(rows(a, "SELECT message_id FROM sync_inbox"), "new");
  EXPECT_EQ(rows(a, "SELECT state FROM sync_outbox"), "queued") << "a queued entry never expires";
  EXPECT_EQ(rows(a, "SELECT message_id FROM sync_ledger"), "l-new");

  // Nothing more to drop: no new problem.
  exec(a, "DELETE FROM sync_state WHERE k GLOB 'problem:expired*'");
  {
    auto writer = a.db->lock_writer();
    // Run again with the same `now`: both counts are zero this time, so the problem deleted above
    // must not come back.
    ASSERT_TRUE(expire_old_sync_data(*a.engine, writer->connection(), now));
  }
  EXPECT_EQ(rows(a, "SELECT count(*) FROM sync_state WHERE k = 'problem:expired'"), "0");
}

// The tick's group steps in order, each recording its call.
class TickTest : public LifecycleTest {
protected:
  // The hooks refer to the caller's `calls`, so that vector must outlive them. Each step records
  // its name before it returns, which means the failing 'joins' step is listed too.
  ExchangeHooks recording_hooks(std::vector<std::string>& calls) {
    ExchangeHooks hooks;
    for (const char* name : {"retire", "joins", "companions", "finish"})
      hooks.group_steps.push_back(
          [&calls, name](SyncEngine&, TickReport&, std::uint64_t) -> std::expected<void, std::string> {
            calls.emplace_back(name);
            if (std::string_view(name) == "joins") return std::unexpected(std::string("joins broke"));
            return {};
          });
    return hooks;
  }
};

TEST_F(TickTest, AFailingStepIsReportedAndTheNextOnesRun) {
  std::vector<std::string> calls;
  // 'joins' is second of the four, so seeing 'companions' and 'finish' in the list shows that its
  // error did not end the tick.
  auto outcome = expire_sync_data(*a.engine, later(0), false, recording_hooks(calls));
  auto* report = std::get_if<TickReport>(&outcome);
  ASSERT_TRUE(report);
  EXPECT_EQ(calls, (std::vector<std::string>{"retire", "joins", "companions", "finish"}));
  ASSERT_FALSE(report->problems.empty());
  // The step's own message arrives unchanged, and as the first problem in the report.
  EXPECT_EQ(report->problems.front(), "joins broke");
}

TEST_F(TickTest, AStoppedDeviceExpiresButRunsNoStep) {
  // A time of '1' is one second into 1970, far older than a week, so the problem is due. Its
  // removal proves that expiry ran although the stopped device called no hook.
  exec(a, fmt::format("INSERT INTO sync_state (k, v) VALUES ('stopped', 'fork'), "
                      "('problem:old', 'x'), ('problem:old:at', '1')"));
  std::vector<std::string> calls;
  auto outcome = expire_sync_data(*a.engine, later(0), false, recording_hooks(calls));
  ASSERT_TRUE(std::holds_alternative<TickReport>(outcome));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(rows(a, "SELECT count(*) FROM sync_state WHERE k GLOB 'problem:old*'"), "0");
}

TEST_F(TickTest, WhenTheGroupGoesBetweenStepsTheRestDoNotRun) {
  std::vector<std::string> calls;
  ExchangeHooks hooks;
  hooks.group_steps.push_back([&](SyncEngine&, TickReport&, std::uint64_t) {
    calls.emplace_back("leave");
    // The first step deletes the group from under the tick. The second one staying out of `calls`
    // shows that the group is looked up again between steps and not just once at the start.
    exec(a, "DELETE FROM sync_state WHERE k IN ('group', 'roster')");
    return std::expected<void, std::string>{};
  });
  hooks.group_steps.push_back([&](SyncEngine&, TickReport&, std::uint64_t) {
    calls.emplace_back("after");
    return std::expected<void, std::string>{};
  });
  auto outcome = expire_sync_data(*a.engine, later(0), false, hooks);
  // Losing the group midway is not a failure: the tick still ends with a report.
  ASSERT_TRUE(std::holds_alternative<TickReport>(outcome));
  EXPECT_EQ(calls, std::vector<std::string>{"leave"});
}

TEST_F(TickTest, WithoutAGroupTheKickedTickDropsQueuedMarks) {
  exec(a, "DELETE FROM sync_state WHERE k IN ('group', 'roster'); "
          "INSERT INTO sync_dirty (kind, id) VALUES ('meeting', 'm')");
  // Pretends the marks were checked a moment ago, so the first tick, which isn't kicked, has no
  // reason to look at them.
  a.engine->marks_checked_at = later(0);
  std::vector<std::string> calls;
  auto quiet = expire_sync_data(*a.engine, later(1000), false, recording_hooks(calls));
  ASSERT_TRUE(std::holds_alternative<TickReport>(quiet));
  EXPECT_EQ(rows(a, "SELECT count(*) FROM sync_dirty"), "1") << "checked less than a day ago";
  // Set to a value so that its clearing can be seen. The kicked tick must do its work even though
  // the last check was recent.
  a.engine->collector.last_roster_check = later(0);
  auto kicked = expire_sync_data(*a.engine, later(2000), true, recording_hooks(calls));
  ASSERT_TRUE(std::holds_alternative<TickReport>(kicked));
  EXPECT_EQ(rows(a, "SELECT count(*) FROM sync_dirty"), "0");
  EXPECT_FALSE(a.engine->collector.last_roster_check) << "collection checks the roster again";
  // Neither tick had a group, so the hooks were passed in twice and not run.
  EXPECT_TRUE(calls.empty());
}


class RetirementTest : public LifecycleTest {
protected:
  std::string retire_keys(Desktop& desk) {
    // `group_concat` gives NULL when no row matches, and COALESCE turns that into the empty text
    // the tests compare with. The inner query sorts the keys so the joined text has a fixed order.
    return rows(desk, "SELECT COALESCE(group_concat(k, ' '), '') FROM (SELECT k FROM "
                      "sync_state WHERE k GLOB 'retire:*' ORDER BY k)");
  }
  std::string group_hex() const { return vs::to_hex(vs::ByteView(roster.group_id)); }
};

TEST_F(RetirementTest, AnUnreachableServerKeepsTheKeyAndAnUnreadableOneGoesUnasked) {
  // One key names the real group and the other holds text that is no group id, to show that the
  // two are treated differently while the server is away.
  exec(a, fmt::format("INSERT INTO sync_state (k, v) VALUES ('retire:{}', '1'), "
                      "('retire:not-hex', '1')",
                      group_hex()));
  // Kept so that the working mailbox can be put back for the second half.
  auto reachable = a.engine->mailbox;
  auto unreachable =
      make_http_mailbox({.address = "http://127.0.0.1:9", .tls_required = false}, {});
  ASSERT_TRUE(unreachable);
  a.engine->mailbox = *unreachable;
  auto tried = retire_pending_groups(*a.engine);
  ASSERT_TRUE(tried) << tried.error();
  // An unreachable server is a false result, not an error. `leave_group` depends on the
  // difference: it turns false into the message to try again and passes real errors on.
  EXPECT_FALSE(*tried);
  // The unreadable key is gone although no server answered, since no later try could make sense of
  // it. The real group's key stays for the next attempt.
  EXPECT_EQ(retire_keys(a), "retire:" + group_hex());

  a.engine->mailbox = reachable;
  // The same call with the server back: the key kept from the failed attempt is enough to finish
  // the job.
  tried = retire_pending_groups(*a.engine);
  ASSERT_TRUE(tried) << tried.error();
  EXPECT_TRUE(*tried);
  EXPECT_EQ(retire_keys(a), "");
  EXPECT_FALSE(b.engine->mailbox->fetch_roster(roster.group_id, b.engine->keys(), 0))
      << "the group is gone from the server";
  // A second retire of the gone group is settled too.
  ASSERT_TRUE(note_group_to_retire(*a.engine, roster.group_id));
  // Noting a group also tries to retire it straight away, so no key is left waiting. That the
  // server no longer has the group counts as success; otherwise the key would be retried forever.
  EXPECT_EQ(retire_keys(a), "");
}

TEST_F(RetirementTest, NotingNoGroupDoesNothing) {
  ASSERT_TRUE(note_group_to_retire(*a.engine, std::nullopt));
  EXPECT_EQ(retire_keys(a), "");
  // The desktop's current group can still be fetched, so a missing id is not taken to mean the
  // group it is in.
  EXPECT_TRUE(a.engine->mailbox->fetch_roster(roster.group_id, a.engine->keys(), 0));
}

} // namespace
} // namespace vorma::app::sync
