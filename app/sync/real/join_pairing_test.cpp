/*
 * Drives the real joining task against a scripted inviter at the other end of an in-memory room.
 * Each test starts the task, lets the peer send or withhold messages, waits for the task to end
 * and then checks the slot's view, the log and what the group side received. The peer's recv
 * doubles as a synchronisation point: once it returns the join, the task has passed the hello.
 * Tests that run several attempts open a new room for each.
 */
#include "app/sync/real/join_pairing.h"

#include <gtest/gtest.h>

#include "app/sync/real/testing/desktop_pairing_fixture.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-sync-core/roster/chain.h"

namespace vorma::app::sync {
namespace {

using testing::ScriptedPairingPeer;
using testing::wait_for_phase;
using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;
using vorma::sync::PairSide;
using namespace std::chrono_literals;

// The sentences the user sees. Broken failures share the first one, and their detail goes to the
// log alone, which is why the tests below check both places.
constexpr std::string_view kUnfinished = "Pairing didn't finish. Try again.";
constexpr std::string_view kCancelled = "Pairing was cancelled.";
constexpr std::string_view kExpired = "That code has expired.";

vorma::sync::PairHello hello_of(std::string name = "Studio") {
  return {vorma::sync::testing::group_one(), std::move(name)};
}

// The chain is the same single genesis record whatever the profile, so a test can vary the profile
// text alone, or call this with an empty one just to get the expected chain.
vorma::sync::PairWelcome welcome_of(std::string profile_json) {
  return {vorma::sync::encode_chain(std::vector{vorma::sync::testing::genesis_of_a()}),
          std::move(profile_json)};
}

// The test plays the inviting desktop against the real joining task.
class JoinPairing : public testing::DesktopPairingTest {
protected:
  // Bound to the inviter's end of the current room, so it has to be called again after each
  // open_room.
  ScriptedPairingPeer inviter() { return testing::scripted_peer(a_end, PairSide::A); }
};

TEST_F(JoinPairing, the_joiner_sends_its_keys_shows_the_fingerprint_and_takes_the_welcome) {
  start_join(join_input());
  auto peer = inviter();
  auto fingerprint = peer.handshake();
  ASSERT_TRUE(fingerprint);
  ASSERT_TRUE(peer.send(hello_of("Studio")));
  auto join = peer.recv();
  ASSERT_TRUE(join);
  const auto* request = std::get_if<vorma::sync::PairJoin>(&*join);
  ASSERT_NE(request, nullptr);
  // Built from the engine's keys and not from the request, so the comparison checks what the
  // joiner claims about itself.
  const vorma::sync::DeviceRecord b = testing::desktop_record_of(b_engine->keys());
  EXPECT_EQ(request->device, b);
  EXPECT_EQ(request->name, "Laptop");
  EXPECT_EQ(request->kind, "linux");
  // The signed message is rebuilt from the group id the hello carried; a join signed for another
  // group would not verify.
  EXPECT_TRUE(vorma::sync::verify_labelled(
      b.ed25519, vorma::sync::HashLabel::Join,
      vorma::sync::join_message(vorma::sync::testing::group_one(), b), request->join_sig));

  // The fingerprint shows only once the join is on its way.
  ASSERT_TRUE(wait_for_phase(*b_slot, PairingPhase::AwaitingConfirm));
  EXPECT_EQ(b_slot->view(), PairingView::awaiting_confirm(*fingerprint, "Studio"));

  ASSERT_TRUE(peer.send(welcome_of(R"({"name":"Studio","kind":"linux"})")));
  join_tasks();
  EXPECT_EQ(b_slot->view(), PairingView::done());
  auto welcome = b_group->welcome();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->group, vorma::sync::testing::group_one());
  EXPECT_EQ(welcome->chain, welcome_of("").chain);
  // The profile said "linux"; it is recorded as "mac" by normalise_peer_kind.
  EXPECT_EQ(welcome->inviter, (WireProfile{"Studio", "mac"}));
  EXPECT_EQ(welcome->self, b);
  // The joiner's end must be closed exactly once, on success as well as on the failures tested
  // further down.
  EXPECT_EQ(b_end->closes(), 1);
}

TEST_F(JoinPairing, a_name_of_70_characters_is_sent_as_its_first_64) {
  auto input = join_input();
  std::string name;
  // Each letter takes two bytes in UTF-8, so the name is 140 bytes long and a cut by bytes would
  // show up as a shorter name.
  for (int i = 0; i < 70; ++i)
    name += "é";
  input.device_name = name;
  start_join(std::move(input));
  auto peer = inviter();
  ASSERT_TRUE(peer.handshake());
  ASSERT_TRUE(peer.send(hello_of("")));
  auto join = peer.recv();
  ASSERT_TRUE(join);
  // 64 characters of two bytes each make 128 bytes.
  EXPECT_EQ(std::get<vorma::sync::PairJoin>(*join).name, name.substr(0, 64 * 2));
  // An empty hello name shows as empty.
  ASSERT_TRUE(wait_for_phase(*b_slot, PairingPhase::AwaitingConfirm));
  EXPECT_EQ(b_slot->view().other, "");
  // No welcome will come; closing the peer's end lets the waiting task finish without running to
  // its deadline.
  peer.end().close(0ms);
}

TEST_F(JoinPairing, the_inviters_kind_is_windows_as_said_and_mac_otherwise) {
  // The match is exact: a capital letter, an empty word or a trailing space all lead to "mac".
  const std::pair<std::string, std::string> kinds[] = {
      {"windows", "windows"}, {"linux", "mac"}, {"mac", "mac"},
      {"Windows", "mac"},     {"", "mac"},      {"linux ", "mac"},
  };
  for (const auto& [sent, recorded] : kinds) {
    SCOPED_TRACE(sent);
    open_room();
    start_join(join_input());
    auto peer = inviter();
    ASSERT_TRUE(peer.handshake());
    ASSERT_TRUE(peer.send(hello_of()));
    ASSERT_TRUE(peer.recv());
    // The word is pasted into the JSON unescaped, which works because none of the listed kinds
    // contains a quote or backslash.
    ASSERT_TRUE(peer.send(welcome_of(R"({"name":"Studio","kind":")" + sent + "\"}")));
    join_tasks();
    EXPECT_EQ(b_slot->view(), PairingView::done());
    ASSERT_TRUE(b_group->welcome());
    EXPECT_EQ(b_group->welcome()->inviter.kind, recorded);
  }
}

// One way for the inviter to go wrong, with the sentence the user must see and the fragment the
// log must hold.
struct InviterScript {
  const char* name;
  // What the inviter does after the handshake.
  std::function<void(ScriptedPairingPeer&)> act;
  std::string shown;
  std::string logged; // in the warning of the failed attempt
  // When set, the test itself ends the joiner's link as expired after the script has run, since
  // the peer has no message for that.
  bool room_expires = false;
};

TEST_F(JoinPairing, an_inviter_that_breaks_the_order_or_gives_up_ends_the_attempt) {
  // Wraps a step so that it runs after a proper hello and a received join, which puts the joiner
  // in its wait for the welcome.
  const auto after_join = [](std::function<void(ScriptedPairingPeer&)> then) {
    return [then](ScriptedPairingPeer& peer) {
      ASSERT_TRUE(peer.send(hello_of()));
      ASSERT_TRUE(peer.recv());
      then(peer);
    };
  };
  // One character over kDeviceNameLimit, the shortest name that is refused.
  std::string long_name(65, 'n');
  // The rows follow the exchange's order. A welcome in place of the hello fails on its type before
  // its profile is read, so "{}" is enough there, while an abort counts as a cancel at either wait
  // and not as a wrong message.
  const InviterScript scripts[] = {
      {"welcome before hello",
       [](ScriptedPairingPeer& peer) { ASSERT_TRUE(peer.send(welcome_of("{}"))); },
       std::string(kUnfinished), "Broken(\"expected hello\")"},
      {"abort instead of hello",
       [](ScriptedPairingPeer& peer) { ASSERT_TRUE(peer.send(vorma::sync::PairingAbort{"no"})); },
       std::string(kCancelled), "why=Cancelled"},
      {"a second hello",
       after_join([](ScriptedPairingPeer& peer) { ASSERT_TRUE(peer.send(hello_of())); }),
       std::string(kUnfinished), "Broken(\"expected welcome\")"},
      {"abort instead of welcome", after_join([](ScriptedPairingPeer& peer) {
         ASSERT_TRUE(peer.send(vorma::sync::PairingAbort{"full"}));
       }),
       std::string(kCancelled), "why=Cancelled"},
      {"inviter name of 65 characters", after_join([long_name](ScriptedPairingPeer& peer) {
         ASSERT_TRUE(peer.send(welcome_of(R"({"name":")" + long_name + R"(","kind":"linux"})")));
       }),
       std::string(kUnfinished), "Broken(\"oversized inviter profile\")"},
      {"profile that is no JSON object",
       after_join([](ScriptedPairingPeer& peer) { ASSERT_TRUE(peer.send(welcome_of("[1"))); }),
       std::string(kUnfinished), "Broken(\"inviter profile is not a JSON object\")"},
      {"link closed while waiting for the welcome",
       after_join([](ScriptedPairingPeer& peer) { peer.end().close(0ms); }),
       std::string(kCancelled), "why=Cancelled"},
      {"room expired while waiting for hello", [](ScriptedPairingPeer&) {}, std::string(kExpired),
       "why=Expired", true},
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.name);
    vorma::testing::LogCapture logs;
    open_room();
    start_join(join_input());
    auto peer = inviter();
    auto shaken = peer.handshake();
    ASSERT_TRUE(shaken) << vorma::sync::debug_text(shaken.error());
    script.act(peer);
    if (script.room_expires) b_end->end(true);
    join_tasks();
    EXPECT_EQ(failed_text(*b_slot), script.shown);
    EXPECT_TRUE(logs.contains("sync: pairing_failed side=B why="));
    EXPECT_TRUE(logs.contains(script.logged));
    // In none of these cases may the group side have been handed a chain.
    EXPECT_FALSE(b_group->welcome());
    EXPECT_EQ(b_end->closes(), 1);
  }
}

TEST_F(JoinPairing, a_refused_chain_fails_the_attempt_with_the_group_sides_text_in_the_log) {
  vorma::testing::LogCapture logs;
  // The exchange itself succeeds here; only the last step, accept_welcome_chain, returns an error.
  b_group->fail_accept("sync: already in a group");
  start_join(join_input());
  auto peer = inviter();
  ASSERT_TRUE(peer.handshake());
  ASSERT_TRUE(peer.send(hello_of()));
  ASSERT_TRUE(peer.recv());
  ASSERT_TRUE(peer.send(welcome_of(R"({"name":"Studio","kind":"linux"})")));
  join_tasks();
  EXPECT_EQ(failed_text(*b_slot), kUnfinished);
  // The group side's text reaches the log inside the failure, while the user gets the general
  // sentence.
  EXPECT_TRUE(logs.contains("Broken(\"sync: already in a group\")"));
}

// Stores a roster first, inside its own scope so that the writer is given back before the task
// reads the database. Zero connects shows that the check comes before the link is opened.
TEST_F(JoinPairing, a_desktop_that_already_syncs_refuses_without_reaching_the_relay) {
  {
    const auto genesis = vorma::sync::testing::genesis_of_a();
    auto writer = b_engine->db->lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(init_roster(writer->connection(), genesis.group_id, std::vector{genesis}));
  }
  start_join(join_input());
  join_tasks();
  EXPECT_EQ(failed_text(*b_slot), "This computer is already syncing.");
  EXPECT_EQ(*b_connects, 0);
}

TEST_F(JoinPairing, a_relay_failure_is_shown_at_once) {
  auto input = join_input();
  // The connector fails by itself, so there is no peer to play and the outcome is reported without
  // a link.
  input.connect = testing::failing_connector(PairingFailure{PairingFailureKind::WrongCode});
  start_join(std::move(input));
  join_tasks();
  EXPECT_EQ(failed_text(*b_slot), "That code didn't work. Check it and try again.");
}

enum class JoinWait { Handshake, Hello, Welcome };

// How far the inviter goes before it falls silent.
void inviter_up_to(ScriptedPairingPeer& peer, JoinWait wait) {
  if (wait == JoinWait::Handshake) return;
  ASSERT_TRUE(peer.handshake());
  if (wait == JoinWait::Hello) return;
  ASSERT_TRUE(peer.send(hello_of()));
  ASSERT_TRUE(peer.recv());
}

TEST_F(JoinPairing, each_wait_ends_at_the_deadline_and_at_the_users_cancel) {
  for (JoinWait wait : {JoinWait::Handshake, JoinWait::Hello, JoinWait::Welcome}) {
    for (bool cancel : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "wait " << static_cast<int>(wait) << " cancel " << cancel);
      open_room();
      // With a cancel the deadline is 10 s, far enough off that the cancel must be what ends the
      // wait; without one, 300 ms keeps the expiry quick.
      start_join(join_input(cancel ? 10s : 300ms));
      auto peer = inviter();
      inviter_up_to(peer, wait);
      if (cancel) {
        if (wait == JoinWait::Welcome) {
          // The peer can receive the join before the joiner has set its view, so this makes sure
          // the task has got past that step before the cancel.
          ASSERT_TRUE(wait_for_phase(*b_slot, PairingPhase::AwaitingConfirm));
        }
        b_slot->cancel();
      }
      join_tasks();
      EXPECT_EQ(failed_text(*b_slot), cancel ? kCancelled : kExpired);
    }
  }
}

TEST_F(JoinPairing, an_older_attempts_report_leaves_a_newer_pairing_alone) {
  start_join(join_input());
  auto peer = inviter();
  ASSERT_TRUE(peer.handshake());
  // The old attempt waits for hello; the slot moves on to a newer pairing.
  b_slot->set_view(b_slot->ticket(), PairingView::failed("moved on"));
  auto newer = b_slot->begin(PairingRole::Offering, PairingView::offering("L", "C", 1));
  ASSERT_TRUE(newer);
  // Wakes the old task with an abort. Both its report and its ticket release then carry the old
  // ticket, and neither may touch the offering view.
  ASSERT_TRUE(peer.send(vorma::sync::PairingAbort{"bye"}));
  join_tasks();
  EXPECT_EQ(b_slot->view(), PairingView::offering("L", "C", 1));
  EXPECT_EQ(b_slot->ticket(), *newer);
}

// Checks the function directly, including a word for a platform that is neither of the two kinds.
TEST(PeerKinds, windows_stays_and_every_other_word_is_mac) {
  EXPECT_EQ(normalise_peer_kind("windows"), "windows");
  EXPECT_EQ(normalise_peer_kind("linux"), "mac");
  EXPECT_EQ(normalise_peer_kind("WINDOWS"), "mac");
  EXPECT_EQ(normalise_peer_kind("ios"), "mac");
}

} // namespace
} // namespace vorma::app::sync
