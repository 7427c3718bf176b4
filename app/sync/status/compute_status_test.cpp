/*
 * Seeds a test library with sync rows, held deliveries and a pairing, takes the status at a fixed
 * time and compares it with the expected fields. The tables drive the state, the problem texts,
 * the device list and the names shown for senders and receivers. Cases in one test share a single
 * database and engine, so a loop clears the rows and holds its cases write before the next setup
 * runs. Comparisons against a whole SyncStatus also pin the fields they leave out to their
 * defaults.
 */
#include "app/sync/status/compute_status.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/sync/engine/desktop_secret.h"
#include "app/sync/naming/device_name.h"
#include "app/sync/status/testing/status_library.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::desk_a;
using testing::desk_b;
using testing::phone_p;

// The one problem expected while `stopped` is set, even when a quarantined delivery and a roster
// hold are present too.
constexpr std::string_view kFork = "Sync stopped because your computers disagree about which "
                                   "ones belong. Start again from this computer to fix it.";

// Gives a clock in its stored text form with desk B as the node. Wall 0 with counter 0 is the zero
// clock, which counts as not set up yet, while wall 0 with counter 1 already counts as a real
// time.
std::string clock_text(std::uint64_t wall, std::uint32_t counter) {
  return vs::format_hlc({.node = desk_b().record.id, .wall_ms = wall, .counter = counter});
}

// Case setups take this type by reference and are called with `*this`, so a row in a table can
// change the database, the holds or `opened` of the running test.
class ComputeStatus : public testing::StatusLibrary {};

// Later rows add conditions on top of earlier ones to show which wins: quarantined beats queued,
// joining beats both, and stopped beats joining. A roster hold on its own gives Waiting.
TEST_F(ComputeStatus, TheStateFollowsTheFirstMatchingCondition) {
  struct Case {
    std::string name;
    // Decides whether join() runs before the setup. Without it there is no stored roster, so the
    // expected device list is empty.
    bool in_group;
    std::function<void(ComputeStatus&)> setup;
    StatusState state;
    // The full list in order. Its first entry is also the expected `problem`, and an empty list
    // means no `problem`.
    std::vector<std::string> problems;
    std::optional<std::string> waiting_on = std::nullopt;
    std::uint64_t held = 0;
  };
  // The setups capture this by reference, so it has to outlive the loop that calls them.
  const std::string b = hex_b();
  const std::vector<Case> cases = {
      {"no roster", false, [](auto&) {}, StatusState::Off, {}},
      {"removed by the group",
       false,
       [](auto& t) { t.state("group_gone", "revoked"); },
       StatusState::Off,
       {"You removed this computer from sync."}},
      {"group gone otherwise",
       false,
       [](auto& t) { t.state("group_gone", "gone"); },
       StatusState::Off,
       {"Sync stopped on this computer."}},
      {"nothing to do", true, [](auto&) {}, StatusState::Idle, {}},
      {"queued to send", true, [](auto& t) { t.queued_outbox(); }, StatusState::Syncing, {}},
      {"received, not held",
       true,
       [&](auto& t) { t.inbox("m1", b, "pending"); },
       StatusState::Syncing,
       {}},
      {"held for the importer only",
       true,
       [&](auto& t) {
         // The hold reason is passed as SQL text, so it carries its own quotes and a missing
         // reason is written as NULL. These four rows are pending like the one in the case before,
         // yet their reasons keep the state Idle and add no problem.
         t.inbox("m1", b, "pending", "'importing'");
         t.inbox("m2", b, "pending", "'importer_unavailable'");
         t.inbox("m3", b, "pending", "'live_meeting:x'");
         t.inbox("m4", b, "pending", "'import_retry:5'");
       },
       StatusState::Idle,
       {}},
      {"held for a newer version",
       true,
       [&](auto& t) { t.inbox("m1", b, "pending", "'newer_schema:9'"); },
       StatusState::Idle,
       {"Update vorma on this computer to finish syncing"}},
      {"stuck behind the roster",
       true,
       [&](auto& t) { t.inbox("m1", b, "pending", "'roster:4'"); },
       StatusState::Waiting,
       {},
       "Desk B",
       1},
      {"held in memory",
       true,
       [](auto& t) { t.hold(HoldKind::ForRoster, desk_b().record.id); },
       StatusState::Waiting,
       {},
       "Desk B",
       1},
      {"quarantined while sending",
       true,
       [&](auto& t) {
         // Queued changes alone would give Syncing, so this shows that a quarantined delivery is
         // looked at first.
         t.queued_outbox();
         t.inbox("m1", b, "quarantined");
       },
       StatusState::Error,
       {"Couldn't apply a change from Desk B"}},
      {"joining beats the rest",
       true,
       [&](auto& t) {
         // Joining takes over the state but not the problems: the quarantined change is still
         // listed.
         t.state("joining", "1");
         t.queued_outbox();
         t.inbox("m1", b, "quarantined");
       },
       StatusState::FinishingSetup,
       {"Couldn't apply a change from Desk B"}},
      {"stopped beats the rest",
       true,
       [&](auto& t) {
         // Here the problems are replaced as well, leaving just the fork text, and waiting_on and
         // held stay empty despite the roster hold.
         t.state("stopped", "");
         t.state("joining", "1");
         t.inbox("m1", b, "quarantined");
         t.hold(HoldKind::ForRoster, desk_b().record.id);
         // A readable notice, so the empty notices expected below show that a stopped computer
         // hides them. The other cases store no notice.
         t.state("notice:added:" + b, R"({"by":")" + t.hex_a() + R"(","at":1})");
       },
       StatusState::Stopped,
       {std::string(kFork)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before join(), which stores the group in these tables; clearing afterwards would
    // turn the grouped cases into Off.
    exec("DELETE FROM sync_state; DELETE FROM sync_inbox; DELETE FROM sync_outbox");
    // Holds live in memory, so the SQL above does not reach them. A hold left from an earlier case
    // would make a later one Waiting.
    engine->collector.holds.clear();
    if (c.in_group) join();
    c.setup(*this);
    const SyncStatus got = status();
    EXPECT_EQ(got.state, c.state);
    EXPECT_EQ(got.problems, c.problems);
    EXPECT_EQ(got.problem, c.problems.empty() ? std::nullopt : std::optional(c.problems[0]));
    EXPECT_EQ(got.waiting_on, c.waiting_on);
    EXPECT_EQ(got.held, c.held);
    // The joined group has three members: desk A, desk B and the phone. They stay listed in the
    // Stopped case too.
    EXPECT_EQ(got.devices.size(), c.in_group ? 3u : 0u);
    EXPECT_TRUE(got.notices.empty());
    // In a group the name comes from this computer's stored profile; outside one it falls back to
    // device_name().
    EXPECT_EQ(got.device_name, c.in_group ? "Desk A" : device_name());
  }
}

TEST_F(ComputeStatus, AComputerWithoutSyncIsOffAndStillShowsThePairing) {
  // A null engine is a successful open that found no sync, unlike the std::unexpected used for
  // failures further down, so the state is Off and not Error.
  opened = std::shared_ptr<SyncEngine>();
  ASSERT_TRUE(slot->begin(PairingRole::Joining, PairingView::connecting()));
  const SyncStatus got = status();
  EXPECT_EQ(got, (SyncStatus{.state = StatusState::Off,
                             .device_name = device_name(),
                             .pairing = PairingView::connecting()}));
}

TEST_F(ComputeStatus, AComputerTheGroupDroppedSaysSoWithoutAnEngine) {
  // The keyring is out of reach and no group is stored: the engine stays closed.
  opened = std::shared_ptr<SyncEngine>();
  // The stored `group_gone` value alone picks the text. The state stays Off in both rounds, with
  // the reason given as a problem.
  for (const auto& [gone, problem] : {std::pair{"revoked", "You removed this computer from sync."},
                                      std::pair{"gone", "Sync stopped on this computer."}}) {
    SCOPED_TRACE(gone);
    state("group_gone", gone);
    EXPECT_EQ(status(), (SyncStatus{.state = StatusState::Off,
                                    .problem = problem,
                                    .problems = {problem},
                                    .device_name = device_name()}));
  }
}

// The cases fail at different depths, from opening the engine to reading one bad row. The result
// is the same bare error status each time: even after join() no devices are listed and the name is
// device_name(), so nothing gathered before the failure leaks into it.
TEST_F(ComputeStatus, AFailureGivesTheErrorStatusWithoutInternalText) {
  const std::vector<std::pair<std::string, std::function<void(ComputeStatus&)>>> cases = {
      {"the engine does not open",
       [](auto& t) {
         t.opened = std::unexpected(std::string("sync: stored device key unreadable: codec error"));
       }},
      {"the stored roster does not read",
       [](auto& t) {
         // The rows exist but do not parse. That must give Error, since Off is kept for a library
         // that has no group stored.
         t.state("group", "zz");
         t.state("roster", "!");
       }},
      {"a malformed stored sender",
       [](auto& t) {
         t.join();
         t.inbox("m1", "NOT-HEX", "quarantined");
       }},
      {"a malformed owed peer",
       [](auto& t) {
         t.join();
         t.exec("INSERT INTO sync_owed (peer, meetingId) VALUES ('ABCDEF', 'm1')");
       }},
  };
  for (const auto& [name, setup] : cases) {
    SCOPED_TRACE(name);
    exec("DELETE FROM sync_state; DELETE FROM sync_inbox; DELETE FROM sync_owed");
    // The first case leaves `opened` holding a failure. Without this reset the later cases would
    // pass on that error and not reach their own bad rows.
    opened = engine;
    setup(*this);
    const SyncStatus got = status();
    EXPECT_EQ(got, (SyncStatus{.state = StatusState::Error,
                               .problem = "Something went wrong with sync. Try again.",
                               .problems = {"Something went wrong with sync. Try again."},
                               .device_name = device_name()}));
  }
}

// Two different keyring failures, a failed read and a failed entry setup, give the keyring text.
// Other open failures get the general sentence, as the test above shows.
TEST_F(ComputeStatus, AKeyringOutOfReachIsNamedWithoutALogLineOfItsOwn) {
  const std::string keyring(kKeyringUnreachableText);
  for (const std::string failure :
       {"sync: read device key: Keyring read failed for device: no bus",
        "sync: read device key: Keyring entry init failed for device: bad name"}) {
    SCOPED_TRACE(failure);
    opened = std::unexpected(failure);
    // Starts after the failure is set up and just before the status is taken, so it records what
    // the status call itself logs.
    vorma::testing::LogCapture logs;
    const SyncStatus got = status();
    EXPECT_EQ(got, (SyncStatus{.state = StatusState::Error,
                               .problem = keyring,
                               .problems = {keyring},
                               .device_name = device_name()}));
    // The failed tick reports it; a status poll would repeat it every time.
    EXPECT_TRUE(logs.lines().empty());
  }
}

TEST_F(ComputeStatus, ProblemsComeInTheirFixedOrder) {
  join();
  const std::string b = hex_b();
  // Filled in the reverse of the order they are listed in.
  state("problem:partial", "3");
  // The array has two entries, which gives "2 items are too large to sync".
  state("problem:oversize",
        R"([{"kind":"meeting","id":"m1","tbl":"meeting","pk":"m1","col":"title"},)"
        R"({"kind":"meeting","id":"m2","tbl":"meeting","pk":"m2","col":""}])");
  inbox("n1", b, "pending", "'newer_schema:9'");
  state("problem:expired", "Sync expired old changes");
  // The "sync:" at the start marks internal text, so the general sentence is shown in its place.
  // The expired, unverified and rejected texts around it are shown as stored.
  state("problem:unsendable", "sync: outbox refused");
  state("problem:unverified", "A message could not be verified");
  state("problem:rejected", "Sync rejected a message");
  inbox("r1", hex_p(), "quarantined", "NULL", 5, 4);
  // The two change rows, c2 and c1, give one problem between them. It is worded for c1, whose last
  // argument is lower (2 against 3) and whose sender has no name here; picking c2 would have named
  // Desk B.
  inbox("c2", b, "quarantined", "NULL", 1, 3);
  inbox("c1", "00000000000000000000000000000077", "quarantined", "NULL", 2, 2);
  const SyncStatus got = status();
  // Ten seeded rows give nine texts, because the two quarantined changes share the first one.
  EXPECT_EQ(got.problems, (std::vector<std::string>{
                              "Couldn't apply a change from another computer",
                              "Couldn't import a recording from your phone",
                              "Sync rejected a message",
                              "A message could not be verified",
                              "Something went wrong with sync. Try again.",
                              "Sync expired old changes",
                              "Update vorma on this computer to finish syncing",
                              "2 items are too large to sync",
                              "Skipped 3 changes to items this computer doesn't have",
                          }));
  EXPECT_EQ(got.problem, got.problems.front());
  EXPECT_EQ(got.state, StatusState::Error);
}

TEST_F(ComputeStatus, CountedProblemsReadTheirNumbers) {
  struct Case {
    std::string name;
    std::function<void(ComputeStatus&)> setup;
    std::vector<std::string> problems;
  };
  // Counts have to read fully as a number above zero: "1" gives the singular text, while "0", "3x"
  // and "-2" give no problem and no error. In the last two rows "Sync is late" passes unchanged,
  // but "sync: bad thing" becomes the general sentence.
  const std::vector<Case> cases = {
      {"one oversize item",
       [](auto& t) {
         t.state("problem:oversize",
                 R"([{"kind":"meeting","id":"m1","tbl":"meeting","pk":"m1","col":"title"}])");
       },
       {"1 item is too large to sync"}},
      {"one skipped change",
       [](auto& t) { t.state("problem:partial", "1"); },
       {"Skipped 1 change to an item this computer doesn't have"}},
      {"no skipped change", [](auto& t) { t.state("problem:partial", "0"); }, {}},
      {"a skipped count that is no number", [](auto& t) { t.state("problem:partial", "3x"); }, {}},
      {"a negative skipped count", [](auto& t) { t.state("problem:partial", "-2"); }, {}},
      {"a delivery held for an update",
       [](auto& t) { t.hold(HoldKind::ForUpdate, desk_b().record.id); },
       {"Update vorma on this computer to finish syncing"}},
      {"a problem written for the user",
       [](auto& t) { t.state("problem:rejected", "Sync is late"); },
       {"Sync is late"}},
      {"an internal problem",
       [](auto& t) { t.state("problem:rejected", "sync: bad thing"); },
       {"Something went wrong with sync. Try again."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the group as well, so join() must follow before the setup. The inbox needs no
    // clearing because these cases do not write to it.
    exec("DELETE FROM sync_state");
    engine->collector.holds.clear();
    join();
    c.setup(*this);
    EXPECT_EQ(status().problems, c.problems);
  }
}

TEST_F(ComputeStatus, DevicesFollowTheRosterAndTheirProfiles) {
  join();
  const SyncStatus got = status();
  ASSERT_EQ(got.devices.size(), 3u);
  // The first device was added by nobody, so added_by and added_by_name stay at their defaults.
  EXPECT_EQ(got.devices[0],
            (DeviceEntry{
                .id = hex_a(), .name = "Desk A", .kind = DeviceKind::Mac, .is_this_device = true}));
  EXPECT_EQ(got.devices[1], (DeviceEntry{.id = hex_b(),
                                         .name = "Desk B",
                                         .kind = DeviceKind::Mac,
                                         .added_by = hex_a(),
                                         .added_by_name = "Desk A"}));
  // The phone has no profile, yet its kind is still known. Its name stays empty here, whereas
  // sentences about it use "another computer".
  EXPECT_EQ(got.devices[2], (DeviceEntry{.id = hex_p(),
                                         .name = "",
                                         .kind = DeviceKind::Phone,
                                         .added_by = hex_b(),
                                         .added_by_name = "Desk B"}));
}

TEST_F(ComputeStatus, AComputersKindAndSetupComeFromItsProfile) {
  struct Case {
    std::string name;
    std::optional<std::pair<std::string, std::string>> profile; // kind, hlc
    DeviceKind kind;
    bool finishing;
  };
  // An unset clock means setup is unfinished: no profile, the zero clock and unreadable text all
  // count as unset. The kind is judged separately, so a zero clock still shows Windows. Linux is
  // shown as Mac, which is also the fallback without a profile.
  const std::vector<Case> cases = {
      {"no profile", std::nullopt, DeviceKind::Mac, true},
      {"linux", std::pair{"linux", clock_text(5, 0)}, DeviceKind::Mac, false},
      {"windows", std::pair{"windows", clock_text(5, 0)}, DeviceKind::Windows, false},
      {"phone", std::pair{"phone", clock_text(5, 0)}, DeviceKind::Phone, false},
      {"mac", std::pair{"mac", clock_text(0, 1)}, DeviceKind::Mac, false},
      {"no kind", std::pair{"", clock_text(5, 0)}, DeviceKind::Mac, false},
      {"the zero clock", std::pair{"windows", clock_text(0, 0)}, DeviceKind::Windows, true},
      {"an unreadable clock", std::pair{"linux", "soon"}, DeviceKind::Mac, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM sync_state");
    join();
    // join() stores a profile for desk B. It has to go first, or the "no profile" case would still
    // find one.
    exec("DELETE FROM sync_state WHERE k = 'profile:" + hex_b() + "'");
    if (c.profile) profile(hex_b(), "B", c.profile->first, c.profile->second);
    const SyncStatus got = status();
    ASSERT_EQ(got.devices.size(), 3u);
    EXPECT_EQ(got.devices[1].kind, c.kind);
    EXPECT_EQ(got.devices[1].finishing_setup, c.finishing);
    // The name is taken from the profile even while its clock says setup is unfinished.
    EXPECT_EQ(got.devices[1].name, c.profile ? "B" : "");
    // This computer and phones never wait for a profile.
    EXPECT_FALSE(got.devices[0].finishing_setup);
    EXPECT_FALSE(got.devices[2].finishing_setup);
  }
}

TEST_F(ComputeStatus, ARemovedDeviceLeavesTheListAndAReAddedOneNamesItsNewAdder) {
  namespace vt = vs::testing;
  vs::Roster roster = testing::pair_roster();
  const auto& d = vt::member_d();
  // Adds a checked record to `roster` in place. Each next record is built from the roster as it
  // then stands, so the order of the four calls below matters.
  const auto append = [&](vs::RosterRecord record) {
    ASSERT_FALSE(vs::verify_roster_append(roster, record).value());
  };
  append(vt::add_member(roster, desk_a(), d));
  append(vt::next_record(roster, desk_a().identity.keys, vs::RosterAction::Remove, d.record,
                         std::nullopt));
  append(vt::next_record(roster, desk_a().identity.keys, vs::RosterAction::Remove, phone_p().record,
                         std::nullopt));
  // D was first added by desk A and then removed. Desk B adds it back here, so B has to be shown
  // as the adder, and D comes after the remaining members.
  append(vt::add_member(roster, desk_b(), d));
  {
    // The block releases the writer before status() runs, since computing the status takes the
    // writer itself.
    auto writer = pool().lock_writer();
    ASSERT_TRUE(init_roster(writer->connection(), roster.group_id, roster.records));
  }
  profile(hex_b(), "Desk B", "linux", clock_text(1, 0));
  const SyncStatus got = status();
  std::vector<std::string> ids;
  for (const auto& device : got.devices)
    ids.push_back(device.id);
  EXPECT_EQ(ids, (std::vector<std::string>{hex_a(), hex_b(), testing::StatusLibrary::hex(d)}));
  EXPECT_EQ(got.devices[2].added_by, hex_b());
  EXPECT_EQ(got.devices[2].added_by_name, "Desk B");
  // This computer has no profile: its name is still shown.
  EXPECT_EQ(got.devices[0].name, "");
  EXPECT_EQ(got.device_name, device_name());
}

TEST_F(ComputeStatus, SendingNamesThePeerOwedTheMostMeetings) {
  join();
  // With nothing owed there is no sending entry at all, rather than one with a count of zero.
  EXPECT_EQ(status().sending, std::nullopt);
  // Desk B is owed five meetings and D two. The result is 5 for Desk B: the count belongs to the
  // named peer and is not the total of 7.
  for (int i = 0; i < 5; ++i)
    exec(fmt::format("INSERT INTO sync_owed (peer, meetingId) VALUES ('{}', 'b{}')", hex_b(), i));
  for (int i = 0; i < 2; ++i)
    exec(fmt::format("INSERT INTO sync_owed (peer, meetingId) VALUES ('{}', 'd{}')",
                     testing::StatusLibrary::hex(vs::testing::member_d()), i));
  EXPECT_EQ(status().sending, (SendingInfo{.count = 5, .to = "Desk B"}));
}

TEST_F(ComputeStatus, ReceivingNamesAnotherDeviceThatSentAMeetingInTheLastHalfMinute) {
  join();
  struct Case {
    std::string name;
    std::string origin;
    double seconds_ago;
    std::optional<std::string> from;
  };
  // 29 and 31 seconds lie on either side of the half-minute limit. A meeting that started on this
  // computer does not count, however recent, and a sender without a name becomes "another
  // computer".
  const std::vector<Case> cases = {
      {"29 seconds ago", hex_b(), 29, "Desk B"},
      {"31 seconds ago", hex_b(), 31, std::nullopt},
      {"from this computer", hex_a(), 1, std::nullopt},
      {"from a device without a profile", hex_p(), 1, "another computer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share the meeting id m1, and a recent one left behind would answer for the next
    // case.
    exec("DELETE FROM sync_sent");
    exec(fmt::format("INSERT INTO sync_sent (meetingId, origin, at) VALUES ('m1', '{}', {})",
                     c.origin, kNowSeconds - c.seconds_ago));
    EXPECT_EQ(status().receiving_from, c.from);
  }
}

TEST_F(ComputeStatus, WaitingNamesTheOldestStuckSenderBeforeAHeldOne) {
  join();
  hold(HoldKind::ForRoster, desk_b().record.id, 1);
  hold(HoldKind::ForRoster, phone_p().record.id, 2);
  // The lowest held id names the device when nothing is stuck in the library.
  const auto lowest = std::min(desk_b().record.id, phone_p().record.id);
  EXPECT_EQ(status().waiting_on, lowest == desk_b().record.id ? "Desk B" : "another computer");
  // The later row goes in first, so insertion order cannot produce the right answer. "early" has
  // 10 against 20, and its sender, desk A, is named ahead of both in-memory holds.
  inbox("late", hex_b(), "pending", "'roster:9'", 1, 20);
  inbox("early", hex_a(), "pending", "'roster:9'", 1, 10);
  const SyncStatus got = status();
  EXPECT_EQ(got.waiting_on, "Desk A");
  // Two holds in memory plus two stuck rows in the library.
  EXPECT_EQ(got.held, 4u);
  EXPECT_EQ(got.state, StatusState::Waiting);
}

TEST_F(ComputeStatus, AnOfferShowsItsLabelAndCodeGrouped) {
  // The eight-character label is split 4-4 and the six-digit code 3-3 in the status; the last
  // argument passes through unchanged.
  ASSERT_TRUE(slot->begin(PairingRole::Offering, PairingView::offering("ABCD2345", "123456", 9)));
  const SyncStatus got = status();
  EXPECT_EQ(got.pairing, PairingView::offering("ABCD-2345", "123-456", 9));
  // The grouping is done on the status's copy. Changing the slot's view would alter the label that
  // other users of the slot read.
  EXPECT_EQ(slot->view().label, "ABCD2345") << "the slot keeps its own texts";
}

} // namespace
} // namespace vorma::app::sync
