/*
 * Checks desktop pairing in memory, from the text a user types to the view each side ends with.
 * The label, code, name and roster helpers are called directly; the fixtures then run the real
 * inviting task, the real joining task or both on threads, linked by a pair of memory ends:
 * `a_end` for the inviter, `b_end` for the joiner. Where one side isn't run, a scripted peer
 * speaks for it message by message. Tests wait for a slot phase before a step that depends on it,
 * and join the threads before reading final views, recorded joins and logs. Loops over several
 * attempts open a new room in each round.
 */
#include "app/sync/real/desktop_pairing.h"

#include <gtest/gtest.h>

#include "app/sync/naming/device_name.h"
#include "app/sync/real/testing/desktop_pairing_fixture.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-sync-core/roster/chain.h"
#include "vorma-sync-core/testing/known_keys.h"

namespace vorma::app::sync {
namespace {

using testing::ScriptedPairingPeer;
using testing::wait_for_phase;
using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;
using vorma::sync::PairSide;
using namespace std::chrono_literals;

constexpr std::string_view kUnfinished = "Pairing didn't finish. Try again.";
constexpr std::string_view kCancelled = "Pairing was cancelled.";
constexpr std::string_view kExpired = "That code has expired.";
constexpr std::string_view kGroupFull = "You can sync up to 16 devices. Remove one to add another.";

// Repeats whole pieces, so a letter of several bytes stays intact: 70 times "ü" is 70 characters
// but 140 bytes in UTF-8.
std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(PairLabelInput, typed_labels_read_as_the_label_shown_or_not_at_all) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"ABCD2345", "ABCD2345"},      {"abcd2345", "ABCD2345"},
      {"ABCD-2345", "ABCD2345"},     {"abcd 2345", "ABCD2345"},
      {" AB-CD 23 45 ", "ABCD2345"}, {"IL0O2345", "11002345"},
      {"il0o2345", "11002345"},      {"ABCD234", std::nullopt},
      {"ABCD23456", std::nullopt},   {"ABCU2345", std::nullopt}, // U is not in the alphabet
      {"ABCD_2345", std::nullopt},   {"", std::nullopt},
  };
  for (const auto& [typed, label] : cases) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(normalise_pair_label(typed), label);
  }
}

TEST(PairCodeInput, typed_codes_are_six_digits_once_spaces_and_hyphens_go) {
  // The six are counted after spaces and hyphens are gone: "123-456" is seven typed characters and
  // six digits. A letter rejects the whole code; it isn't skipped.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"123456", "123456"},           {"123-456", "123456"},     {"123 456", "123456"},
      {"12345", std::nullopt},        {"1234567", std::nullopt}, {"12a456", std::nullopt},
      {"１２３４５６", std::nullopt}, // full-width digits are not ASCII
  };
  for (const auto& [typed, code] : cases) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(normalise_pair_code(typed), code);
  }
}

TEST(DeviceLabel, the_given_name_trimmed_or_the_fallback_cut_to_64_characters) {
  EXPECT_EQ(device_label("  Studio ", "host"), "Studio");
  // A name of blanks only counts as not given, and the fallback is trimmed in the same way.
  EXPECT_EQ(device_label(" \t", " host "), "host");
  // The cut counts characters, not bytes: 64 times "ü" is 128 bytes, and a cut at 64 bytes would
  // leave 32 of them.
  EXPECT_EQ(device_label(repeated("ü", 70), "host"), repeated("ü", 64));
}

TEST(AddRecordForMember, a_new_desktop_gets_the_next_record_and_a_member_none) {
  using namespace vorma::sync::testing;
  // The roster starts with the genesis record alone, so the next record must have epoch 1 and
  // carry the hash of that genesis.
  vorma::sync::Roster roster = vorma::sync::check_genesis(genesis_of_a()).value();
  const auto c = desktop_c();
  const auto sig = join_sig_of(desktop_keys_c().signing, c);
  auto record = add_record_for_member(desktop_keys_a(), roster.records, group_one(), c, sig);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->epoch, 1u);
  EXPECT_EQ(record->prev_hash, vorma::sync::record_hash(roster.records.back()));
  EXPECT_EQ(record->action, vorma::sync::RosterAction::Add);
  EXPECT_EQ(record->subject, c);
  // The joiner's own signature goes into the record unchanged, next to the inviter as signer.
  EXPECT_EQ(record->join_sig, sig);
  EXPECT_EQ(record->signer, desktop_keys_a().id());
  // The record is one the chain accepts.
  ASSERT_TRUE(vorma::sync::verify_roster_append(roster, *record));
  // The append above also put the record into `roster`, so the same call now finds c among the
  // members and gives none.
  EXPECT_FALSE(add_record_for_member(desktop_keys_a(), roster.records, group_one(), c, sig));
}

// The test plays the joining desktop against the real inviting task.
class InvitePairing : public testing::DesktopPairingTest {
public:
  // Plays side B on the joiner's end, while the inviting task works on the other.
  ScriptedPairingPeer joiner() { return testing::scripted_peer(b_end, PairSide::B); }
  // The record and its signature come from the same keys, so this join verifies unless a test
  // alters it. The kind is a parameter so that a test can send a word the inviter doesn't know.
  vorma::sync::PairJoin join_of(const vorma::sync::DeviceKeys& keys, std::string kind = "linux") {
    const auto device = testing::desktop_record_of(keys);
    return {device, vorma::sync::testing::join_sig_of(keys.signing, device), "Laptop",
            std::move(kind)};
  }
};

TEST_F(InvitePairing, the_inviter_checks_the_join_waits_for_the_confirm_and_welcomes) {
  start_invite(invite_input());
  auto peer = joiner();
  auto fingerprint = peer.handshake();
  ASSERT_TRUE(fingerprint);
  auto hello = peer.recv();
  ASSERT_TRUE(hello);
  // The inviter speaks first after the handshake: the joiner needs the group id from this hello,
  // since its join signature covers the group.
  EXPECT_EQ(*hello, vorma::sync::PairMsg(
                        vorma::sync::PairHello{vorma::sync::testing::group_one(), "Studio"}));
  ASSERT_TRUE(peer.send(join_of(vorma::sync::testing::desktop_keys_c(), "something")));
  ASSERT_TRUE(wait_for_phase(*a_slot, PairingPhase::AwaitingConfirm));
  // The inviter shows the fingerprint the peer worked out for itself, which is what makes
  // comparing the two screens meaningful.
  EXPECT_EQ(a_slot->view(), PairingView::awaiting_confirm(*fingerprint, "Laptop"));
  EXPECT_TRUE(a_group->joins().empty()); // nothing is added before the confirm

  ASSERT_TRUE(a_slot->confirm());
  auto welcome = peer.recv();
  ASSERT_TRUE(welcome);
  const auto& got = std::get<vorma::sync::PairWelcome>(*welcome);
  // The welcome carries the inviter's own kind as it is, "linux"; the mapping to other words
  // happens on the side that receives it.
  EXPECT_EQ(got.profile_json, R"({"name":"Studio","kind":"linux"})");
  auto chain = vorma::sync::decode_chain(got.chain);
  ASSERT_TRUE(chain);
  EXPECT_TRUE(
      vorma::sync::find_member(chain->records, vorma::sync::testing::desktop_keys_c().id()));
  peer.end().close(0ms); // the joiner closes once welcomed; the drain ends with it
  join_tasks();
  EXPECT_EQ(a_slot->view(), PairingView::done());
  // The recorded joins are read after the task has ended, so exactly one entry means the confirm
  // added the device once.
  ASSERT_EQ(a_group->joins().size(), 1u);
  EXPECT_EQ(a_group->joins()[0].name, "Laptop");
  EXPECT_EQ(a_group->joins()[0].kind, "mac"); // any word but windows or linux
}

// One way for a joiner to misbehave. `act` runs after the handshake and the hello, and `logged` is
// the reason expected behind "why=" in the log.
struct JoinerScript {
  const char* name;
  std::function<void(InvitePairing&, ScriptedPairingPeer&)> act;
  std::string logged;
};

TEST_F(InvitePairing, a_join_that_is_missing_or_does_not_verify_is_refused) {
  using namespace vorma::sync::testing;
  const JoinerScript scripts[] = {
      {"hello instead of join",
       [](InvitePairing&, ScriptedPairingPeer& peer) {
         ASSERT_TRUE(peer.send(vorma::sync::PairHello{group_one(), "x"}));
       },
       "Broken(\"expected join\")"},
      {"signature over another group",
       [](InvitePairing& t, ScriptedPairingPeer& peer) {
         auto join = t.join_of(desktop_keys_c());
         // The signature itself is genuine but covers a group id filled with 7, so a join signed
         // for one group can't be used in another.
         vorma::sync::GroupId other{};
         other.fill(7);
         join.join_sig = join_sig_of(desktop_keys_c().signing, join.device, other);
         ASSERT_TRUE(peer.send(join));
       },
       "Broken(\"join does not verify\")"},
      {"a phone",
       [](InvitePairing&, ScriptedPairingPeer& peer) {
         // The phone signs its record with its own keys, so a signature by the right device isn't
         // enough to be let in here.
         const auto phone = phone_b();
         ASSERT_TRUE(
             peer.send(vorma::sync::PairJoin{phone, join_sig_of(keys_b(), phone), "Phone", "ios"}));
       },
       "Broken(\"join does not verify\")"},
      {"a second message while the user compares",
       [](InvitePairing& t, ScriptedPairingPeer& peer) {
         ASSERT_TRUE(peer.send(t.join_of(desktop_keys_c())));
         // Waiting for the phase makes sure that the second join arrives during the user's
         // comparison and not together with the first one.
         ASSERT_TRUE(wait_for_phase(*t.a_slot, PairingPhase::AwaitingConfirm));
         ASSERT_TRUE(peer.send(t.join_of(desktop_keys_c())));
       },
       "Broken(\"unexpected message\")"},
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.name);
    // A capture for each round keeps a line logged by an earlier script from satisfying a later
    // one.
    vorma::testing::LogCapture logs;
    open_room();
    start_invite(invite_input());
    auto peer = joiner();
    ASSERT_TRUE(peer.handshake());
    ASSERT_TRUE(peer.recv());
    script.act(*this, peer);
    join_tasks();
    // The user reads the same sentence for every script; only the log tells the reasons apart.
    EXPECT_EQ(failed_text(*a_slot), kUnfinished);
    EXPECT_TRUE(logs.contains("sync: pairing_failed side=A why=" + script.logged));
    EXPECT_TRUE(a_group->joins().empty());
  }
}

TEST_F(InvitePairing, the_joiner_closing_while_the_user_compares_is_a_cancel) {
  start_invite(invite_input());
  auto peer = joiner();
  ASSERT_TRUE(peer.handshake());
  ASSERT_TRUE(peer.recv());
  ASSERT_TRUE(peer.send(join_of(vorma::sync::testing::desktop_keys_c())));
  ASSERT_TRUE(wait_for_phase(*a_slot, PairingPhase::AwaitingConfirm));
  // Hanging up counts as the other user giving up, so the text differs from the one for a message
  // that breaks the protocol.
  peer.end().close(0ms);
  join_tasks();
  EXPECT_EQ(failed_text(*a_slot), kCancelled);
}

TEST_F(InvitePairing, without_its_own_chain_the_inviter_fails_before_the_handshake) {
  vorma::testing::LogCapture logs;
  // Set before the task starts, because the inviter loads its chain and profile before it sends
  // anything.
  a_group->fail_context("sync: no profile");
  start_invite(invite_input());
  join_tasks();
  EXPECT_EQ(failed_text(*a_slot), kUnfinished);
  EXPECT_TRUE(logs.contains("Broken(\"sync: no profile\")"));
  // Nothing went out on the link, so the failure came before the first handshake message.
  EXPECT_TRUE(a_end->sent().empty());
}

// In the order the inviter reaches them; the test below lets the peer play just far enough to
// leave the task in the chosen wait.
enum class InviteWait { Handshake, Join, Confirm };

TEST_F(InvitePairing, each_wait_before_the_confirm_ends_at_the_deadline_and_at_the_cancel) {
  for (InviteWait wait : {InviteWait::Handshake, InviteWait::Join, InviteWait::Confirm}) {
    // Three waits, each ended by deadline and by cancel, make six attempts.
    for (bool cancel : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "wait " << static_cast<int>(wait) << " cancel " << cancel);
      open_room();
      // The cancel rounds get 10 s so that the deadline can't end them first. The others get 300
      // ms, which in the Confirm round must also cover the handshake and the join.
      start_invite(invite_input(cancel ? 10s : 300ms));
      auto peer = joiner();
      // For the Handshake wait the peer stays silent, so the inviter gets no answer at all.
      if (wait != InviteWait::Handshake) {
        ASSERT_TRUE(peer.handshake());
        ASSERT_TRUE(peer.recv());
      }
      if (wait == InviteWait::Confirm) {
        ASSERT_TRUE(peer.send(join_of(vorma::sync::testing::desktop_keys_c())));
        ASSERT_TRUE(wait_for_phase(*a_slot, PairingPhase::AwaitingConfirm));
      }
      if (cancel) a_slot->cancel();
      join_tasks();
      EXPECT_EQ(failed_text(*a_slot), cancel ? kCancelled : kExpired);
      EXPECT_TRUE(a_group->joins().empty());
    }
  }
}

// Both real tasks, A inviting and B joining, in one memory room.
class DesktopPairing : public testing::DesktopPairingTest {
protected:
  // Runs both to the fingerprint, confirms on A and waits for both ends.
  void pair_and_confirm(JoinPairingInput join) {
    start_invite(invite_input());
    start_join(std::move(join));
    ASSERT_TRUE(wait_for_phase(*a_slot, PairingPhase::AwaitingConfirm));
    ASSERT_TRUE(wait_for_phase(*b_slot, PairingPhase::AwaitingConfirm));
    // Stands for the two users comparing their screens. Only A is confirmed afterwards; B goes on
    // when the welcome arrives.
    EXPECT_EQ(a_slot->view().fingerprint, b_slot->view().fingerprint);
    ASSERT_TRUE(a_slot->confirm());
    join_tasks();
  }
};

TEST_F(DesktopPairing, two_desktops_pair_and_the_joiner_is_welcomed_into_the_group) {
  pair_and_confirm(join_input());
  EXPECT_EQ(a_slot->view(), PairingView::done());
  EXPECT_EQ(b_slot->view(), PairingView::done());
  auto welcome = b_group->welcome();
  ASSERT_TRUE(welcome);
  // Compared after the join, so B was handed the chain that already includes its own record, not
  // the one A started from.
  EXPECT_EQ(welcome->chain, vorma::sync::encode_chain(a_group->roster().records));
  // Each side sends "linux"; the other records the kinds it knows, where
  // anything but "windows" reads as "mac".
  EXPECT_EQ(welcome->inviter, (WireProfile{"Studio", "mac"}));
  ASSERT_EQ(a_group->joins().size(), 1u);
  EXPECT_EQ(a_group->joins()[0].device, welcome->self);
  EXPECT_EQ(a_group->joins()[0].kind, "mac");
}

TEST_F(DesktopPairing, names_of_70_characters_show_as_their_first_64_on_the_other_desktop) {
  // Each side gets its own letter, so a view that showed a desktop its own name would fail the
  // checks below.
  a_group->set_own_profile({repeated("é", 70), "linux"});
  auto join = join_input();
  join.device_name = repeated("ü", 70);
  start_invite(invite_input());
  start_join(std::move(join));
  ASSERT_TRUE(wait_for_phase(*a_slot, PairingPhase::AwaitingConfirm));
  ASSERT_TRUE(wait_for_phase(*b_slot, PairingPhase::AwaitingConfirm));
  EXPECT_EQ(a_slot->view().other, repeated("ü", 64));
  EXPECT_EQ(b_slot->view().other, repeated("é", 64));
  // The views were all this test needed; the cancel ends both attempts without a confirm and
  // without waiting for a deadline.
  a_slot->cancel();
  join_tasks();
}

TEST_F(DesktopPairing, a_joiner_that_is_a_member_already_ends_done_whatever_join_group_said) {
  // Both rounds report a network error. In the first B was a member beforehand; in the second the
  // fake adds B and still reports the error, as when an answer is lost after the server did the
  // work.
  for (bool added_by_this_join : {false, true}) {
    SCOPED_TRACE(added_by_this_join);
    open_room();
    // A new group side drops the members of the previous round; otherwise B would already be in
    // the group when the second round begins.
    a_group = std::make_shared<testing::FakeDesktopGroupSide>();
    if (!added_by_this_join) {
      // A repeated pairing: B joined this group before.
      vorma::sync::Roster roster = a_group->roster();
      // Built from the engine's own keys, since membership is found by device and this has to be
      // the desktop that joins below.
      const auto b = testing::desktop_record_of(b_engine->keys());
      ASSERT_TRUE(vorma::sync::verify_roster_append(
          roster, *add_record_for_member(
                      vorma::sync::testing::desktop_keys_a(), roster.records, roster.group_id, b,
                      vorma::sync::testing::join_sig_of(b_engine->keys().signing, b))));
      a_group->set_roster(roster);
    }
    // The error alone doesn't decide the outcome: B is in the chain in both rounds, so the inviter
    // can still welcome it.
    a_group->fail_join("sync network error: timed out", added_by_this_join);
    pair_and_confirm(join_input());
    EXPECT_EQ(a_slot->view(), PairingView::done());
    EXPECT_EQ(b_slot->view(), PairingView::done());
  }
}

TEST_F(DesktopPairing, a_join_group_failure_for_a_non_member_ends_both_attempts) {
  // `arrange` prepares a new group side before the tasks start; the failure itself comes only
  // after the confirm.
  struct Case {
    const char* name;
    std::function<void(testing::FakeDesktopGroupSide&)> arrange;
    std::string shown_on_a;
    std::string logged;
  };
  // A full group is a refusal the user can act on, so A shows its text as it is. The other two are
  // logged as broken and shown as the general sentence. The exception of the last case reaches the
  // log as text behind "sync: pairing step failed: ".
  const Case cases[] = {
      {"a 17th device", [](auto& g) { g.fail_join(std::string(kGroupFull), false); },
       std::string(kGroupFull), "Refused(\"" + std::string(kGroupFull) + "\")"},
      {"the server refusing", [](auto& g) { g.fail_join("sync server error 500 oops", false); },
       std::string(kUnfinished), "Broken(\"sync server error 500 oops\")"},
      {"the step stopping", [](auto& g) { g.throw_on_join(); }, std::string(kUnfinished),
       "Broken(\"sync: pairing step failed: join task stopped\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vorma::testing::LogCapture logs;
    open_room();
    a_group = std::make_shared<testing::FakeDesktopGroupSide>();
    c.arrange(*a_group);
    pair_and_confirm(join_input());
    EXPECT_EQ(failed_text(*a_slot), c.shown_on_a);
    EXPECT_TRUE(logs.contains("sync: pairing_failed side=A why=" + c.logged));
    // The joiner sees the inviter hang up.
    EXPECT_EQ(failed_text(*b_slot), kCancelled);
    // No welcome was accepted, so a failed join leaves the joiner without a group.
    EXPECT_FALSE(b_group->welcome());
  }
}

constexpr std::string_view kWrongCode = "That code didn't work. Check it and try again.";

class StartPairing : public ::testing::Test {
protected:
  // The link is the memory end, not the relay, and the 10 s lifetime limits an attempt that nobody
  // ends.
  Status start(std::string_view label, std::string_view code, std::string_view name = "Laptop") {
    return start_pairing(desktop.env, *desktop.engines, label, code, name,
                         {.connect = testing::connector_of(b_end), .lifetime = 10s});
  }
  // Turns success into the word "started", so a start that should have been refused shows up as a
  // readable difference.
  std::string refusal(const Status& status) {
    return status ? std::string("started") : status.error().message;
  }

  testing::PairingDesktop desktop;
  std::shared_ptr<testing::MemoryRelayLink> a_end;
  std::shared_ptr<testing::MemoryRelayLink> b_end;
  // Both ends are told that the other has arrived, so neither side is left waiting for company in
  // the room.
  void SetUp() override {
    std::tie(a_end, b_end) = testing::memory_relay_pair();
    a_end->peer_arrived();
    b_end->peer_arrived();
  }
};

TEST_F(StartPairing, a_label_or_code_that_does_not_read_is_the_wrong_code_and_starts_nothing) {
  // The first three pairs break only the label and the last three only the code, so each check is
  // seen to refuse on its own.
  const std::pair<std::string_view, std::string_view> typed[] = {
      {"ABCD234", "123456"}, {"ABCD23456", "123456"}, {"ABCU2345", "123456"},
      {"ABCD2345", "12345"}, {"ABCD2345", "12345a"},  {"ABCD2345", "1234567"},
  };
  for (const auto& [label, code] : typed) {
    SCOPED_TRACE(::testing::Message() << label << " " << code);
    EXPECT_EQ(refusal(start(label, code)), kWrongCode);
  }
  // The phase is still Idle, so the refusal came before the slot was taken.
  EXPECT_EQ(desktop.slot->view().phase, PairingPhase::Idle);
  EXPECT_TRUE(desktop.spawned_names.empty());
}

TEST_F(StartPairing, a_core_that_has_not_started_refuses_before_the_code_is_read) {
  desktop.env.spawn = nullptr;
  // Label and code are wrong here too, so this text shows that the missing core is checked first.
  EXPECT_EQ(refusal(start("bad", "bad")), kSyncNotReadyText);
  // Here a core exists but won't run the task. By then the attempt has begun, so it has to be
  // ended again or it would block the next pairing.
  desktop.env.spawn = [](std::string, std::function<void()>) { return false; };
  EXPECT_EQ(refusal(start("ABCD2345", "123456")), kSyncNotReadyText);
  // The attempt that could not run does not stay in progress.
  EXPECT_FALSE(pairing_phase_active(desktop.slot->view().phase));
}

TEST_F(StartPairing, the_engines_own_failure_is_returned) {
  desktop.credentials->fail_all = true;
  const std::string refused = refusal(start("ABCD2345", "123456"));
  // Only the start is compared, as what follows is the credential store's own wording.
  EXPECT_TRUE(refused.starts_with("sync: read device key: ")) << refused;
}

TEST_F(StartPairing, a_desktop_that_already_syncs_refuses) {
  // A stored group is what makes this desktop count as syncing already.
  desktop.store_group(vorma::sync::check_genesis(vorma::sync::testing::genesis_of_a()).value());
  EXPECT_EQ(refusal(start("ABCD2345", "123456")), "This computer is already syncing.");
  EXPECT_EQ(desktop.slot->view().phase, PairingPhase::Idle);
  // That comes before a pairing in progress.
  ASSERT_TRUE(desktop.slot->begin(PairingRole::Offering, PairingView::offering("L", "C", 1)));
  EXPECT_EQ(refusal(start("ABCD2345", "123456")), "This computer is already syncing.");
}

TEST_F(StartPairing, a_second_pairing_waits_until_the_first_one_failed) {
  auto offer = desktop.slot->begin(PairingRole::Offering, PairingView::offering("L", "C", 1));
  ASSERT_TRUE(offer);
  EXPECT_EQ(refusal(start("ABCD2345", "123456")), "Pairing is already in progress.");
  // A failed view is no longer active, so the slot can be taken again although the first attempt
  // showed its error last.
  desktop.slot->set_view(*offer, PairingView::failed("That code has expired."));
  EXPECT_EQ(refusal(start("ABCD2345", "123456")), "started");
  // No inviter plays on the other end, so the attempt stays in this phase until the cancel below.
  EXPECT_EQ(desktop.slot->view(), PairingView::connecting());
  EXPECT_EQ(desktop.spawned_names, std::vector<std::string>{"sync-pair-join"});
  // Without the cancel, joining the task would take until its 10 s deadline.
  desktop.slot->cancel();
  desktop.join_tasks();
  EXPECT_EQ(desktop.slot->view(), PairingView::failed(std::string(kCancelled)));
}

TEST_F(StartPairing, the_typed_label_code_and_name_reach_the_joining_task_in_their_normal_form) {
  // All three inputs are untidy on purpose: a blank and a hyphen in the label, a space in the
  // code, blanks around a name that is too long.
  EXPECT_EQ(refusal(start(" abcd-2345", "123 456", "  " + repeated("ü", 70) + " ")), "started");
  // The inviter plays the label and code as shown: the handshake only agrees on the same ones.
  ScriptedPairingPeer inviter = testing::scripted_peer(a_end, PairSide::A);
  ASSERT_TRUE(inviter.handshake());
  ASSERT_TRUE(inviter.send(vorma::sync::PairHello{vorma::sync::testing::group_one(), "Studio"}));
  auto join = inviter.recv();
  ASSERT_TRUE(join);
  // The blanks are trimmed before the cut, so they don't use up any of the 64 characters.
  EXPECT_EQ(std::get<vorma::sync::PairJoin>(*join).name, repeated("ü", 64));
  EXPECT_EQ(std::get<vorma::sync::PairJoin>(*join).kind, "linux");
  // The joiner has sent its join and waits for the welcome; closing now ends that wait as a
  // cancel.
  inviter.end().close(0ms);
  desktop.join_tasks();
  EXPECT_EQ(desktop.slot->view(), PairingView::failed(std::string(kCancelled)));
}

TEST_F(StartPairing, a_blank_name_falls_back_to_this_computers_name) {
  // Three blanks trim to nothing, so the computer's name is used; it is checked in the join
  // message, where the other desktop would read it.
  EXPECT_EQ(refusal(start("ABCD2345", "123456", "   ")), "started");
  ScriptedPairingPeer inviter = testing::scripted_peer(a_end, PairSide::A);
  ASSERT_TRUE(inviter.handshake());
  ASSERT_TRUE(inviter.send(vorma::sync::PairHello{vorma::sync::testing::group_one(), "Studio"}));
  auto join = inviter.recv();
  ASSERT_TRUE(join);
  EXPECT_EQ(std::get<vorma::sync::PairJoin>(*join).name, device_name().substr(0, 64));
  inviter.end().close(0ms);
}

} // namespace
} // namespace vorma::app::sync
