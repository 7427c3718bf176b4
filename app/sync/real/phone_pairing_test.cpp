/*
 * Drives a whole phone pairing from both sides and checks what each side sees. The pairing runs on
 * its own thread over a pair of linked in-memory relay ends, while the test thread plays the
 * phone, the user and the relay's notices. The group side is scripted, so an add can succeed,
 * fail, throw or set off a cancel at a chosen moment. Outcomes are read from the slot's view, the
 * captured log, the phone's inbox and the counts of adds, settles and closes. Scripts must be in
 * place before the pairing starts, and final results are read after its thread has been joined.
 * The last test swaps the memory link for a local sync server.
 */
#include "app/sync/real/phone_pairing.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/sync/engine/sync_engine.h"
#include "app/sync/pairing/pairing_slot.h"
#include "app/sync/real/testing/fake_phone.h"
#include "app/sync/relay/testing/memory_relay.h"
#include "tests/sync_server/local_sync_server.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/phone_code.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync {
namespace {

using namespace std::chrono_literals;
namespace vs = vorma::sync;
using testing::FakePhone;

constexpr std::string_view kLabel = "7K3MQX9P";
// An add failure whose own text reaches the user, unlike the others here, which are replaced by
// the general text below.
constexpr std::string_view kTooMany = "You can sync up to 16 devices. Remove one to add another.";
// Shown for broken pairings; the technical reason goes to the log, so tests check the two
// separately.
constexpr std::string_view kUnfinished = "Pairing didn't finish. Try again.";
// A failure that counts as passing, used wherever a test needs the pairing to back off and try
// again.
constexpr std::string_view kServer503 = "sync server error 503 unavailable";

// Fixed values, so a test can hand the phone's check of the welcome the same epoch and hash that
// the add returned to the pairing.
CompanionAdded record_that_added() {
  CompanionAdded added;
  added.epoch = 7;
  added.record_hash.fill(0x5a);
  return added;
}

// The group side as the pairing sees it, with scripted answers.
class FakeGroupSide final : public PairingGroupSide {
public:
  // The profile name here is the one the phone receives in the welcome. A test may replace the
  // whole value with an error to make the preparation fail.
  std::expected<PairingContext, std::string> context =
      PairingContext{{}, WireProfile{"Studio desktop", "linux"}};
  bool context_throws = false;
  // Taken from the front, one for each add, so three entries mean three failed adds and a fourth
  // that succeeds.
  std::deque<std::expected<CompanionAdded, std::string>> add_failures; // then success
  // Looked at before the queue, so the adds go on failing however many retries the pairing makes.
  bool keep_failing_with_network = false;
  // Runs on the pairing's thread in the middle of an add, before the mutex is taken. It may cancel
  // the slot, send as the phone, or throw.
  std::function<void()> during_add;
  // What settling reports about the phone: true or false for kept or not, an empty optional for
  // unknown, or an error.
  std::expected<std::optional<bool>, std::string> settled = std::optional<bool>(false);

  std::atomic<int> adds{0};
  std::atomic<int> settles{0};
  // Held while the pairing's thread writes the recorded values. The tests read those after joining
  // that thread, so they take no lock.
  std::mutex mutex;
  std::string added_name;
  vs::DeviceRecord added_phone;
  vs::DeviceId settled_phone;

  std::expected<PairingContext, std::string> load_pairing_context(SyncEngine&) override {
    if (context_throws) throw std::runtime_error("boom");
    return context;
  }
  std::expected<void, std::string> join_group(SyncEngine&, const vs::DeviceRecord&,
                                              const vs::Signature64&, const std::string&,
                                              const std::string&) override {
    // This call and the next belong to pairing two desktops. They refuse, so a stray call cannot
    // pass for a success.
    return std::unexpected("not a desktop pairing");
  }
  std::expected<void, std::string> accept_welcome_chain(SyncEngine&, const vs::GroupId&,
                                                        const vs::Bytes&, const WireProfile&,
                                                        const vs::DeviceRecord&,
                                                        const WireProfile&) override {
    return std::unexpected("not a desktop pairing");
  }
  std::expected<CompanionAdded, std::string> add_companion(SyncEngine&, const std::string& name,
                                                           const vs::DeviceRecord& phone,
                                                           const vs::Signature64&) override {
    // Counted before the hook runs, so an add that throws is still counted as one attempt.
    ++adds;
    if (during_add) during_add();
    std::lock_guard lock(mutex);
    added_name = name;
    added_phone = phone;
    if (keep_failing_with_network) return std::unexpected("sync network error: refused");
    if (!add_failures.empty()) {
      auto next = add_failures.front();
      add_failures.pop_front();
      return next;
    }
    return record_that_added();
  }
  std::expected<std::optional<bool>, std::string>
  settle_companion(SyncEngine&, const vs::DeviceId& phone) override {
    ++settles;
    std::lock_guard lock(mutex);
    settled_phone = phone;
    return settled;
  }
};

std::shared_ptr<SyncEngine> desktop_engine() {
  auto identity = std::make_shared<SyncIdentity>();
  identity->keys = vs::testing::desktop_keys_a();
  auto engine = std::make_shared<SyncEngine>();
  // The id comes from the same keys the engine holds, so the invitation, the device id and the
  // signed reply all speak of one device.
  engine->device_id = identity->keys.id();
  engine->identity = identity;
  return engine;
}

vs::PhoneInvite invite_of(const SyncEngine& engine) {
  vs::PhoneInvite invite;
  invite.group_id = vs::testing::group_one();
  invite.label = std::string(kLabel);
  invite.secret.fill(0x11);
  // Id and public keys are taken from the engine that will sign the reply; with another engine's
  // keys the phone would hold an invitation that does not match the welcome.
  invite.device_id = engine.device_id;
  invite.ed25519 = engine.keys().signing.public_key;
  invite.x25519 = engine.keys().x25519;
  invite.server = "http://127.0.0.1:9";
  return invite;
}

// Waits of a few milliseconds keep the retries quick, while the window of 10 s stays out of the
// way of tests that are not about it. The drain of 300 ms bounds the last read if the phone's end
// stays open.
PhoneAddTimings fast_timings() {
  return {
      .first_wait = 5ms, .longest_wait = 40ms, .window = 10s, .drain = 300ms, .on_back_off = {}};
}

// Bounds a wait made by the test itself, so a message that never comes turns into a failed check
// instead of a hang.
SteadyTime soon(std::chrono::milliseconds limit = 5s) {
  return std::chrono::steady_clock::now() + limit;
}

// One pairing on memory links: the task runs on its own thread, the test
// plays the phone and the user.
class PhoneRun {
public:
  // The invitation is built from the engine and the phone from the invitation, which works because
  // the members are declared in that order; initialization follows the declarations, not this
  // list.
  explicit PhoneRun(PhoneAddTimings timings = fast_timings(),
                    std::chrono::milliseconds qr_life = 10s)
      : engine(desktop_engine()), invite(invite_of(*engine)), phone(invite), timings_(timings),
        qr_life_(qr_life) {
    std::tie(desk, phone_end) = testing::memory_relay_pair();
    // The slot is taken here and not in start(), which lets a test cancel a pairing whose task is
    // not running yet.
    ticket = *slot->begin(PairingRole::Offering,
                          PairingView::showing_qr(0));
  }
  // Reached with the task still running when an ASSERT leaves a test early. Closing the phone's
  // end tells the pairing the phone has left, and the join must come before the members go,
  // because the task calls back into this object and destroying a joinable std::thread terminates
  // the program.
  ~PhoneRun() {
    phone_end->close(0ms);
    if (task_.joinable()) task_.join();
  }

  // Copies the label, the invitation and the connect function, so changes to them must come before
  // this call. The group and slot are shared and stay reachable from the test.
  void start() {
    PhoneAddTimings timings = timings_;
    // Replaces any callback in the given timings. It is called from the pairing's thread, hence
    // the lock around the list.
    timings.on_back_off = [this](std::chrono::milliseconds wait) {
      std::lock_guard lock(mutex_);
      back_offs_.push_back(wait);
    };
    PhonePairingStart start{.endpoint = {"http://127.0.0.1:9", false},
                            .label = label,
                            .invite = invite,
                            .qr_deadline = std::chrono::steady_clock::now() + qr_life_,
                            .slot = slot,
                            .ticket = ticket,
                            .engine = engine,
                            .group = group,
                            .connect = connect,
                            .timings = timings};
    task_ =
        std::thread([start = std::move(start)]() mutable { run_phone_pairing(std::move(start)); });
  }
  // The relay tells both ends the room is full.
  void phone_arrives() {
    // Both ends need the notice: the pairing refuses a frame that comes before it, and a second
    // notice ends the pairing as well.
    desk->peer_arrived();
    phone_end->peer_arrived();
  }
  void join_as(std::string name) {
    phone_arrives();
    // A failed ASSERT leaves this function but not the test that called it. Since the peer notice
    // is given here too, a run can use this once.
    ASSERT_TRUE(phone.send(*phone_end, phone.join(std::move(name))));
  }
  // Polls each millisecond for up to 5 s and then returns whatever view there is, so callers check
  // the phase or a field of the result.
  PairingView wait_for(PairingPhase phase) {
    const SteadyTime limit = soon();
    while (slot->view().phase != phase && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(1ms);
    return slot->view();
  }
  // The phone joins and the user confirms.
  void confirmed_join(std::string name = "Pixel 8") {
    start();
    join_as(std::move(name));
    // Confirming waits until the view asks for it, which shows that the join request has passed
    // its checks.
    ASSERT_EQ(wait_for(PairingPhase::AwaitingConfirm).phase, PairingPhase::AwaitingConfirm);
    ASSERT_TRUE(slot->confirm());
  }
  PairingView finish() {
    // Needs a started task and can be called once, since joining a thread twice throws. With the
    // thread ended, the view read next is the final one.
    task_.join();
    return slot->view();
  }
  // What reached the phone after its own frames, read to the end.
  std::vector<vs::PhoneMsg> phone_inbox() {
    std::vector<vs::PhoneMsg> messages;
    // Each message gets a new limit of 200 ms, and the first failed receive ends the loop. An
    // empty result therefore means nothing readable came in that time or the relay had ended.
    while (auto message = phone.receive(*phone_end, soon(200ms)))
      messages.push_back(*message);
    return messages;
  }
  std::vector<std::chrono::milliseconds> back_offs() {
    std::lock_guard lock(mutex_);
    return back_offs_;
  }

  std::shared_ptr<FakeGroupSide> group = std::make_shared<FakeGroupSide>();
  std::shared_ptr<PairingSlot> slot = std::make_shared<PairingSlot>();
  // Keep these three in this order: the invitation reads the engine, and the phone reads the
  // invitation.
  std::shared_ptr<SyncEngine> engine;
  vs::PhoneInvite invite;
  std::string label = std::string(kLabel);
  std::shared_ptr<testing::MemoryRelayLink> desk;
  std::shared_ptr<testing::MemoryRelayLink> phone_end;
  FakePhone phone;
  std::uint64_t ticket = 0;
  ConnectRelay connect =
      [this](const SyncEndpoint&, std::string_view, SteadyTime,
             const WatchedByte&) -> std::expected<std::unique_ptr<RelayLink>, vs::PairingFailure> {
    // The pairing owns a wrapper while the test keeps the link itself, so sent frames and closes
    // can still be read after the pairing has dropped its link.
    return std::make_unique<testing::SharedRelayLink>(desk);
  };

private:
  PhoneAddTimings timings_;
  std::chrono::milliseconds qr_life_;
  std::thread task_;
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> back_offs_;
};

// The log line of a broken pairing: why("invalid hex") gives sync: pairing_failed side=A
// why=Broken("invalid hex"). Other kinds carry no text and are matched by a fragment such as
// why=Cancelled.
std::string why(std::string_view text) {
  return "sync: pairing_failed side=A why=Broken(\"" + std::string(text) + "\")";
}

TEST(PhonePairingTest, PairsAPhoneThatTheUserConfirmed) {
  vorma::testing::LogCapture logs;
  PhoneRun run;
  run.start();
  // Kept in a variable because the expected digits are worked out from this join's own mac, just
  // as the phone would show them.
  const vs::PhoneJoin join = run.phone.join("Pixel 8");
  run.phone_arrives();
  ASSERT_TRUE(run.phone.send(*run.phone_end, join));

  const PairingView waiting = run.wait_for(PairingPhase::AwaitingConfirm);
  const vs::Mac32 mac = vs::parse_key_hex(join.mac).value();
  EXPECT_EQ(waiting, PairingView::awaiting_confirm(vs::phone_code_digits(mac), "Pixel 8"));
  ASSERT_TRUE(run.slot->confirm());

  auto welcome = run.phone.receive_welcome(*run.phone_end, soon());
  ASSERT_TRUE(welcome) << welcome.error();
  const CompanionAdded added = record_that_added();
  EXPECT_TRUE(run.phone.check_welcome(*welcome, added.epoch, added.record_hash));
  EXPECT_EQ(welcome->name, "Studio desktop");
  run.phone_end->close(0ms); // ends the desktop's draining

  EXPECT_EQ(run.finish(), PairingView::done());
  EXPECT_EQ(run.group->adds, 1);
  // Settling belongs to pairings that fail after the confirmation, so a finished one must not do
  // it.
  EXPECT_EQ(run.group->settles, 0);
  EXPECT_EQ(run.group->added_name, "Pixel 8");
  EXPECT_EQ(run.group->added_phone, run.phone.device());
  EXPECT_EQ(run.desk->closes(), 1);
  EXPECT_TRUE(logs.contains("sync: pairing_done side=A"));
}

TEST(PhonePairingTest, PhoneNamesAreCountedInCharacters) {
  struct Case {
    std::string name;
    std::string refusal; // empty: accepted
  };
  // 64 characters of two bytes each make 128 bytes; a limit counted in bytes would refuse this
  // name.
  std::string multi_byte;
  for (int i = 0; i < 64; ++i)
    multi_byte += "\xc3\xa9"; // é
  const Case cases[] = {
      {std::string(64, 'n'), ""},
      {std::string(65, 'n'), "pairing failed: name too long"},
      {multi_byte, ""},
      {"", "pairing failed: name missing"},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorma::testing::LogCapture logs;
    PhoneRun run;
    run.start();
    run.join_as(c.name);
    if (c.refusal.empty()) {
      // The name is shown as it was sent, so a name of three spaces is neither trimmed nor treated
      // as missing.
      EXPECT_EQ(run.wait_for(PairingPhase::AwaitingConfirm).other, c.name);
      // Without a cancel the accepted cases would wait for the user until the QR deadline.
      run.slot->cancel();
      run.finish();
      continue;
    }
    EXPECT_EQ(run.finish(), PairingView::failed(std::string(kUnfinished)));
    EXPECT_TRUE(logs.contains(why(c.refusal)));
  }
}

TEST(PhonePairingTest, TheFingerprintIsTheMacsFirstFourBytesInSixDigits) {
  struct Case {
    std::array<std::uint8_t, 4> head;
    std::string digits;
  };
  // The four bytes are read as a big-endian number and its last six decimal digits are kept:
  // 0x0001e240 is 123456, 7 is padded to 000007, and 0xffffffff is 4294967295, which leaves
  // 967295.
  const Case cases[] = {{{0x00, 0x01, 0xe2, 0x40}, "123456"},
                        {{0x00, 0x00, 0x00, 0x07}, "000007"},
                        {{0xff, 0xff, 0xff, 0xff}, "967295"}};
  for (const Case& c : cases) {
    vs::Mac32 mac{};
    std::copy(c.head.begin(), c.head.end(), mac.begin());
    EXPECT_EQ(vs::phone_code_digits(mac), c.digits);
  }
}

// One character changed into another hex digit.
std::string flipped(std::string text, std::size_t at = 0) {
  // The result always differs from the input and is still a hex digit, so the join fails on its
  // value and not on its form.
  text[at] = text[at] == '0' ? '1' : '0';
  return text;
}

TEST(PhonePairingTest, EachCheckOfTheJoinRefusesWithItsText) {
  struct Case {
    const char* what;
    std::function<void(vs::PhoneJoin&)> spoil;
    std::string refusal;
  };
  // 64 hex digits, the encoding of the Ed25519 identity point. Form and length are right, so just
  // the check for small-order keys can refuse it.
  const std::string identity_point = "01" + std::string(62, '0');
  // Lengths are in hex digits, two to a byte: 62 is a key of 31 bytes, and 126 and 130 are
  // signatures of 63 and 65 bytes around the proper 64. The wrong mac differs in its last digit,
  // which the six shown digits do not cover, so the full mac must be compared.
  const Case cases[] = {
      {"key not hex", [](auto& j) { j.ed25519[5] = 'z'; }, "invalid hex"},
      {"key short", [](auto& j) { j.ed25519.resize(62); }, "invalid length"},
      {"key of small order", [&](auto& j) { j.ed25519 = identity_point; }, "invalid public key"},
      {"join_sig of 126", [](auto& j) { j.join_sig.resize(126); }, "invalid length"},
      {"join_sig of 130", [](auto& j) { j.join_sig += "00"; }, "invalid length"},
      {"join_sig not hex", [](auto& j) { j.join_sig[127] = 'g'; }, "invalid hex"},
      {"join_sig wrong", [](auto& j) { j.join_sig = flipped(j.join_sig); }, "invalid signature"},
      {"mac not hex", [](auto& j) { j.mac[0] = 'X'; }, "invalid hex"},
      {"mac short", [](auto& j) { j.mac.resize(60); }, "invalid length"},
      {"mac wrong", [](auto& j) { j.mac = flipped(j.mac, 63); },
       "pairing failed: phone code mismatch"},
      {"name not the one of the mac", [](auto& j) { j.name = "Pixel 9"; },
       "pairing failed: phone code mismatch"},
      {"name checked first",
       [](auto& j) {
         // Two faults at once: the log must name the missing name, which fixes the order of the
         // checks.
         j.name.clear();
         j.ed25519 = "zz";
       },
       "pairing failed: name missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vorma::testing::LogCapture logs;
    PhoneRun run;
    run.start();
    // Starts from a valid join, so the refusal can come from nothing but the change made next.
    vs::PhoneJoin join = run.phone.join("Pixel 8");
    c.spoil(join);
    run.phone_arrives();
    ASSERT_TRUE(run.phone.send(*run.phone_end, join));
    EXPECT_EQ(run.finish(), PairingView::failed(std::string(kUnfinished)));
    EXPECT_TRUE(logs.contains(why(c.refusal)));
    EXPECT_EQ(run.group->adds, 0);
  }
}

TEST(PhonePairingTest, AnythingButTheExpectedMessageEndsThePairing) {
  struct Case {
    const char* what;
    std::function<void(PhoneRun&)> act;
    std::string shown;
    std::string logged; // empty: not checked
  };
  const Case cases[] = {
      {"a welcome first",
       [](PhoneRun& run) {
         // A well-formed message of the wrong type. Before the join the refusal reads "pairing
         // failed: unexpected message"; once the user is deciding it is the shorter "unexpected
         // message".
         run.phone_arrives();
         ASSERT_TRUE(run.phone.send(*run.phone_end, vs::PhoneWelcome{"00", "Phone"}));
       },
       std::string(kUnfinished), why("pairing failed: unexpected message")},
      {"a message while the user decides",
       [](PhoneRun& run) {
         run.join_as("Pixel 8");
         ASSERT_EQ(run.wait_for(PairingPhase::AwaitingConfirm).phase,
                   PairingPhase::AwaitingConfirm);
         ASSERT_TRUE(run.phone.send(*run.phone_end, run.phone.join("Pixel 8")));
       },
       std::string(kUnfinished), why("unexpected message")},
      {"a frame before the peer notice",
       [](PhoneRun& run) { ASSERT_TRUE(run.phone.send(*run.phone_end, run.phone.join("P"))); },
       std::string(kUnfinished), why("frame before the peer arrived")},
      {"a second peer notice",
       [](PhoneRun& run) {
         run.phone_arrives();
         run.desk->peer_arrived();
       },
       std::string(kUnfinished), why("unexpected peer signal")},
      {"a frame that does not open",
       [](PhoneRun& run) {
         run.phone_arrives();
         // Sent raw, without the channel, so it fails to open. The next case does open and fails
         // later, when its text is decoded, hence the different log text.
         ASSERT_TRUE(run.phone_end->send_frame(vs::Bytes(40, 7)));
       },
       std::string(kUnfinished), why("pairing failed: bad frame")},
      {"a text that is no message",
       [](PhoneRun& run) {
         run.phone_arrives();
         ASSERT_TRUE(run.phone.send_text(*run.phone_end, R"({"type":"hello"})"));
       },
       std::string(kUnfinished), why("codec error")},
      {"the phone gives up",
       [](PhoneRun& run) {
         run.phone_arrives();
         // The reason given by the phone is not shown; the user reads the same text as for a
         // cancel made here.
         ASSERT_TRUE(run.phone.send(*run.phone_end, vs::PairingAbort{"user left"}));
       },
       "Pairing was cancelled.", "why=Cancelled"},
      {"the phone leaves while the user decides",
       [](PhoneRun& run) {
         run.join_as("Pixel 8");
         ASSERT_EQ(run.wait_for(PairingPhase::AwaitingConfirm).phase,
                   PairingPhase::AwaitingConfirm);
         run.phone_end->close(0ms);
       },
       "Pairing was cancelled.", "why=Cancelled"},
      {"the room expires",
       [](PhoneRun& run) {
         run.phone_arrives();
         // The relay ending the room as expired reads as an expired QR code, unlike the phone's
         // own leaving, which reads as a cancel.
         run.desk->end(true);
       },
       "This pairing has expired.", "why=QrExpired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vorma::testing::LogCapture logs;
    PhoneRun run;
    run.start();
    c.act(run);
    EXPECT_EQ(run.finish(), PairingView::failed(c.shown));
    EXPECT_TRUE(logs.contains(c.logged));
    EXPECT_EQ(run.group->adds, 0);
    EXPECT_EQ(run.desk->closes(), 1);
  }
}

TEST(PhonePairingTest, TheQrDeadlineWhileTheUserDecidesShowsThePairingExpired) {
  // The 300 ms have to cover the join and the wait for the confirmation view; after that nothing
  // but the deadline ends the pairing.
  PhoneRun run(fast_timings(), 300ms);
  run.start();
  run.join_as("Pixel 8");
  EXPECT_EQ(run.wait_for(PairingPhase::AwaitingConfirm).phase, PairingPhase::AwaitingConfirm);
  EXPECT_EQ(run.finish(), PairingView::failed("This pairing has expired."));
  EXPECT_TRUE(run.phone_inbox().empty()); // no abort: the user did not cancel
}

TEST(PhonePairingTest, ACancelBeforeConfirmingSendsOneAbort) {
  struct Case {
    const char* what;
    std::function<void(PhoneRun&)> act;
  };
  const Case cases[] = {
      {"before the task starts waiting",
       [](PhoneRun& run) {
         // A cancel made before the task exists is kept in the slot and found by the pairing,
         // which still connects and tells the phone.
         run.slot->cancel();
         run.start();
       }},
      {"before the phone arrives",
       [](PhoneRun& run) {
         run.start();
         run.slot->cancel();
       }},
      {"while the user decides",
       [](PhoneRun& run) {
         run.start();
         run.join_as("Pixel 8");
         ASSERT_EQ(run.wait_for(PairingPhase::AwaitingConfirm).phase,
                   PairingPhase::AwaitingConfirm);
         run.slot->cancel();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhoneRun run;
    c.act(run);
    EXPECT_EQ(run.finish(), PairingView::failed("Pairing was cancelled."));
    const auto inbox = run.phone_inbox();
    // Exactly one abort, also in the first two cases, where no peer notice was ever given.
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0], vs::PhoneMsg(vs::PairingAbort{"cancelled"}));
    EXPECT_EQ(run.group->adds, 0);
  }
}

TEST(PhonePairingTest, ALateCancelTakesEffectAtTheNextBackOff) {
  {
    vorma::testing::LogCapture logs;
    PhoneRun run;
    run.group->add_failures = {std::unexpected(std::string(kServer503))};
    // The cancel lands during the add, after the confirmation. The 503 would lead to a retry, but
    // the back-off notices the cancel first, so there is one add, and settling then finds out
    // whether the phone stayed.
    run.group->during_add = [&run] { run.slot->cancel(); };
    run.confirmed_join();
    EXPECT_EQ(run.finish(), PairingView::failed("Pairing was cancelled."));
    EXPECT_EQ(run.group->adds, 1);
    EXPECT_EQ(run.group->settles, 1);
    EXPECT_TRUE(logs.contains(
        "sync: phone_unpaired device=" + vs::to_string(run.phone.device().id) + " kept=false"));
    EXPECT_TRUE(run.phone_inbox().empty()); // no abort once confirmed
  }
  {
    SCOPED_TRACE("the add that runs succeeds first");
    PhoneRun run;
    // Same cancel, but the add returns success. No back-off follows, so the pairing goes on to the
    // welcome and ends as done.
    run.group->during_add = [&run] { run.slot->cancel(); };
    run.confirmed_join();
    auto welcome = run.phone.receive_welcome(*run.phone_end, soon());
    EXPECT_TRUE(welcome) << welcome.error();
    run.phone_end->close(0ms);
    EXPECT_EQ(run.finish(), PairingView::done());
    EXPECT_EQ(run.group->settles, 0);
  }
}

TEST(PhonePairingTest, PassingAddFailuresAreRetriedWithDoublingWaits) {
  struct Case {
    int failures;
    std::chrono::milliseconds longest;
    std::vector<std::chrono::milliseconds> waits;
  };
  // From a first wait of 5 ms each wait doubles: 5, 10, 20. In the second case the next would be
  // 40, which the limit of 20 ms holds at 20 for the remaining retries.
  const Case cases[] = {
      {3, 80ms, {5ms, 10ms, 20ms}},
      {5, 20ms, {5ms, 10ms, 20ms, 20ms, 20ms}},
  };
  for (const Case& c : cases) {
    vorma::testing::LogCapture logs;
    PhoneAddTimings timings = fast_timings();
    timings.longest_wait = c.longest;
    PhoneRun run(timings);
    for (int i = 0; i < c.failures; ++i)
      run.group->add_failures.push_back(std::unexpected(std::string(kServer503)));
    run.confirmed_join();
    auto welcome = run.phone.receive_welcome(*run.phone_end, soon());
    ASSERT_TRUE(welcome) << welcome.error();
    run.phone_end->close(0ms);
    EXPECT_EQ(run.finish(), PairingView::done());
    EXPECT_EQ(run.back_offs(), c.waits);
    // One add for each failure and one more that succeeds.
    EXPECT_EQ(run.group->adds, c.failures + 1);
    int retries = 0;
    for (const auto& line : logs.lines())
      if (line.message == "sync: phone_add_retry err=" + std::string(kServer503)) ++retries;
    EXPECT_EQ(retries, c.failures);
  }
}

TEST(PhonePairingTest, RetriesStopAtTheAddDeadline) {
  struct Case {
    const char* what;
    std::chrono::milliseconds window;
    std::chrono::milliseconds qr_life;
  };
  // In the first case the waits 5, 10 and 20 add up to 35 ms and a fourth of 40 would pass the 60
  // ms window. In the second the window is long and the QR deadline at 400 ms cuts it short.
  const Case cases[] = {
      {"the add window", 60ms, 10s},
      {"the QR deadline coming first", 10s, 400ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vorma::testing::LogCapture logs;
    PhoneAddTimings timings = fast_timings();
    timings.window = c.window;
    PhoneRun run(timings, c.qr_life);
    run.group->keep_failing_with_network = true;
    run.confirmed_join();
    // Running out of time after the confirmation is not shown as an expired QR code; the user sees
    // the general text and the log keeps the last add error.
    EXPECT_EQ(run.finish(), PairingView::failed(std::string(kUnfinished)));
    // A lower bound, because the number of retries that fit depends on how the threads are
    // scheduled.
    EXPECT_GE(run.group->adds, 2);
    EXPECT_EQ(run.group->settles, 1);
    EXPECT_TRUE(logs.contains(why("sync network error: refused")));
  }
}

TEST(PhonePairingTest, OnlyPassingFailuresAreRetried) {
  struct Case {
    std::string text;
    bool retried;
    std::string shown_when_not;
  };
  const std::string unfinished(kUnfinished);
  // The text about the changing device list must match as a whole, since one extra word makes it
  // final. Network errors and the statuses 500 and 429 pass, while 404 does not.
  const Case cases[] = {
      {std::string(kTooMany), false, std::string(kTooMany)},
      {"sync: the device list kept changing", true, ""},
      {"sync: the device list kept changing again", false, unfinished},
      {"sync network error: timed out", true, ""},
      {"sync server error 500 internal", true, ""},
      {"sync server error 429 rate_limited", true, ""},
      {"sync server error 404 not_found", false, unfinished},
      {"sync server error 4290 odd", true, ""},
      {"sync: no group", false, unfinished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PhoneRun run;
    run.group->add_failures = {std::unexpected(c.text)};
    run.confirmed_join();
    if (c.retried) {
      auto welcome = run.phone.receive_welcome(*run.phone_end, soon());
      EXPECT_TRUE(welcome);
      run.phone_end->close(0ms);
      EXPECT_EQ(run.finish(), PairingView::done());
      // The queue held one failure, so the retry succeeds and the count is two.
      EXPECT_EQ(run.group->adds, 2);
      continue;
    }
    EXPECT_EQ(run.finish(), PairingView::failed(c.shown_when_not));
    EXPECT_EQ(run.group->adds, 1);
    EXPECT_EQ(run.group->settles, 1);
  }
}

TEST(PhonePairingTest, AThrowingAddIsAFailedStepNotRetried) {
  vorma::testing::LogCapture logs;
  PhoneRun run;
  // The exception must not leave the pairing's thread, which would terminate the program. It
  // becomes an error text behind "sync: pairing step failed: ", and the pairing still settles the
  // phone.
  run.group->during_add = [] { throw std::runtime_error("worker lost"); };
  run.confirmed_join();
  EXPECT_EQ(run.finish(), PairingView::failed(std::string(kUnfinished)));
  EXPECT_EQ(run.group->adds, 1);
  EXPECT_EQ(run.group->settles, 1);
  EXPECT_TRUE(logs.contains(why("sync: pairing step failed: worker lost")));
}

TEST(PhonePairingTest, AMessageWhileBackingOffEndsThePairing) {
  vorma::testing::LogCapture logs;
  PhoneAddTimings timings = fast_timings();
  timings.first_wait = 5s; // only the message can end this back-off
  PhoneRun run(timings);
  run.group->add_failures = {std::unexpected(std::string(kServer503))};
  // Sent while the add is running, so the message is already waiting on the relay when the
  // back-off begins to listen.
  run.group->during_add = [&run] { (void)run.phone.send(*run.phone_end, run.phone.join("P")); };
  run.confirmed_join();
  EXPECT_EQ(run.finish(), PairingView::failed(std::string(kUnfinished)));
  EXPECT_EQ(run.group->adds, 1);
  EXPECT_EQ(run.group->settles, 1);
  EXPECT_TRUE(logs.contains(why("unexpected message")));
}

TEST(PhonePairingTest, TheSettleStepIsLoggedAndLeavesTheFailure) {
  struct Case {
    std::expected<std::optional<bool>, std::string> settled;
    std::string line;
    log::Level level;
  };
  const Case cases[] = {
      {std::optional<bool>(true), " kept=true", log::Level::Info},
      {std::optional<bool>(false), " kept=false", log::Level::Info},
      {std::optional<bool>(), " kept=unknown", log::Level::Info},
      {std::unexpected(std::string("sync: database busy")), " err=sync: database busy",
       log::Level::Warn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    vorma::testing::LogCapture logs;
    PhoneRun run;
    // This failure is final, so the pairing goes straight to settling with no back-off between.
    run.group->add_failures = {std::unexpected(std::string(kTooMany))};
    run.group->settled = c.settled;
    run.confirmed_join();
    // Whatever settling reports, even an error, the user still sees the failure that ended the
    // pairing.
    EXPECT_EQ(run.finish(), PairingView::failed(std::string(kTooMany)));
    EXPECT_EQ(run.group->settled_phone, run.phone.device().id);
    const std::string device = vs::to_string(run.phone.device().id);
    // A failed settle is a warning under its own event name; a settled one is logged at info level
    // with what became of the phone, as in "sync: phone_unpaired device=... kept=true".
    const std::string event = c.level == log::Level::Warn ? "sync: phone_settle_failed device="
                                                          : "sync: phone_unpaired device=";
    bool seen = false;
    for (const auto& line : logs.lines())
      if (line.message == event + device + c.line && line.level == c.level) seen = true;
    EXPECT_TRUE(seen);
  }
}

TEST(PhonePairingTest, TheWelcomeCarriesTheFirst64CharactersOfTheDesktopName) {
  std::string long_name(60, 'd');
  for (int i = 0; i < 10; ++i)
    long_name += "\xc3\xa9"; // 70 characters
  // 60 letters and 4 of the two-byte characters make 64 characters in 68 bytes. Cutting at 64
  // bytes would keep just two of them.
  std::string expected(60, 'd');
  for (int i = 0; i < 4; ++i)
    expected += "\xc3\xa9";
  PhoneRun run;
  run.group->context = PairingContext{{}, WireProfile{long_name, "linux"}};
  run.confirmed_join();
  auto welcome = run.phone.receive_welcome(*run.phone_end, soon());
  ASSERT_TRUE(welcome) << welcome.error();
  EXPECT_EQ(welcome->name, expected);
  run.phone_end->close(0ms);
  EXPECT_EQ(run.finish(), PairingView::done());
}

// A link whose sends all fail, as after the socket broke.
class BrokenSendLink final : public RelayLink {
public:
  explicit BrokenSendLink(std::shared_ptr<RelayLink> link) : link_(std::move(link)) {}
  // Receiving still works, so the join request arrives and the pairing gets as far as the welcome
  // before the first send fails.
  RelayReceive recv(SteadyTime deadline) override { return link_->recv(deadline); }
  std::expected<void, std::string> send_frame(vs::ByteView) override {
    return std::unexpected("relay send: broken pipe");
  }
  void poke() override { link_->poke(); }
  void close(std::chrono::milliseconds limit) override { link_->close(limit); }

private:
  std::shared_ptr<RelayLink> link_;
};

TEST(PhonePairingTest, AWelcomeThatCannotBeSentIsSettled) {
  vorma::testing::LogCapture logs;
  PhoneRun run;
  run.connect =
      [&run](const SyncEndpoint&, std::string_view, SteadyTime,
             const WatchedByte&) -> std::expected<std::unique_ptr<RelayLink>, vs::PairingFailure> {
    return std::make_unique<BrokenSendLink>(run.desk);
  };
  run.confirmed_join();
  EXPECT_EQ(run.finish(), PairingView::failed(std::string(kUnfinished)));
  EXPECT_EQ(run.group->adds, 1);
  // The add itself succeeded, but the phone never got its welcome, so the pairing counts as failed
  // and the phone is settled all the same.
  EXPECT_EQ(run.group->settles, 1);
  EXPECT_TRUE(logs.contains(why("relay send: broken pipe")));
}

TEST(PhonePairingTest, PreparingFailuresEndBeforeThePhoneIsHeard) {
  struct Case {
    const char* what;
    std::function<void(PhoneRun&)> arrange;
    std::string logged;
  };
  const Case cases[] = {
      {"no profile",
       [](PhoneRun& run) { run.group->context = std::unexpected(std::string("sync: no profile")); },
       why("sync: no profile")},
      {"a throwing step", [](PhoneRun& run) { run.group->context_throws = true; },
       why("sync: pairing step failed: boom")},
      {"a label outside the alphabet", [](PhoneRun& run) { run.label = "7K3MQX9I"; },
       why("pairing failed: invalid label")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vorma::testing::LogCapture logs;
    PhoneRun run;
    // Must come before start(), which copies the label.
    c.arrange(run);
    run.start();
    EXPECT_EQ(run.finish(), PairingView::failed(std::string(kUnfinished)));
    EXPECT_TRUE(logs.contains(c.logged));
    // Not even an abort is sent. The one close below shows that the link was already open when the
    // preparation failed, and that it is still released.
    EXPECT_TRUE(run.desk->sent().empty());
    EXPECT_EQ(run.desk->closes(), 1);
  }
}

TEST(PhonePairingTest, AFailedConnectionIsShownWithTheQrsExpiry) {
  struct Case {
    vs::PairingFailure failure;
    std::string shown;
  };
  const Case cases[] = {
      {{vs::PairingFailureKind::Expired}, "This pairing has expired."},
      {{vs::PairingFailureKind::Cancelled}, "Pairing was cancelled."},
      {{vs::PairingFailureKind::Broken, "relay connect: refused"}, std::string(kUnfinished)},
  };
  for (const Case& c : cases) {
    PhoneRun run;
    // Stands in for a connection that never came about, so each kind of failure can be matched
    // with the text shown for it.
    run.connect =
        [&c](const SyncEndpoint&, std::string_view, SteadyTime,
             const WatchedByte&) -> std::expected<std::unique_ptr<RelayLink>, vs::PairingFailure> {
      return std::unexpected(c.failure);
    };
    run.start();
    EXPECT_EQ(run.finish(), PairingView::failed(c.shown));
    EXPECT_EQ(run.group->adds, 0);
  }
}

TEST(PhonePairingTest, SealedFramesOverTheRelayLimitAreNotSent) {
  // The size of a sealed welcome with both texts empty. Each added n is one byte and needs no
  // escaping, so a name of the wanted size less this one fills the frame exactly.
  const std::size_t empty_name =
      vs::encode_phone_msg(vs::PhoneWelcome{"", ""}).size() + vs::kPairFrameTagSize;
  struct Case {
    std::size_t sealed;
    bool sent;
  };
  // 65,536 bytes is the largest frame that may go out; one byte more is refused before it reaches
  // the link.
  for (const Case c : {Case{65536, true}, Case{65537, false}}) {
    SCOPED_TRACE(c.sealed);
    auto [link, other] = testing::memory_relay_pair();
    vs::PairChannel channel(vs::Key32{}, vs::Key32{});
    const vs::PhoneWelcome welcome{"", std::string(c.sealed - empty_name, 'n')};
    auto result = send_phone_msg(channel, *link, welcome);
    if (c.sent) {
      EXPECT_TRUE(result);
      ASSERT_EQ(link->sent().size(), 1u);
      EXPECT_EQ(link->sent()[0].size(), c.sealed);
      continue;
    }
    EXPECT_EQ(result,
              std::unexpected(vs::PairingFailure{vs::PairingFailureKind::Broken,
                                                 "pairing message too large for the relay"}));
    EXPECT_TRUE(link->sent().empty());
  }
}

// The whole exchange through the local sync server's relay; only the
// roster add is faked.
TEST(PhonePairingServerTest, APhonePairsThroughTheRelay) {
  vorma::sync_server::LocalSyncServer server;
  const SyncEndpoint endpoint{server.base(), false};
  server.open_room(std::string(kLabel));
  auto group = std::make_shared<FakeGroupSide>();
  auto slot = std::make_shared<PairingSlot>();
  auto engine = desktop_engine();
  vs::PhoneInvite invite = invite_of(*engine);
  // The shared helper writes a placeholder address that the memory links never use; here the
  // invitation has to name the running server.
  invite.server = server.base();
  const std::uint64_t ticket = *slot->begin(
      PairingRole::Offering, PairingView::showing_qr(0));
  std::thread desktop([&] {
    // No connect function is given, so the default one opens a real relay connection to the
    // server.
    run_phone_pairing({.endpoint = endpoint,
                       .label = std::string(kLabel),
                       .invite = invite,
                       .qr_deadline = soon(10s),
                       .slot = slot,
                       .ticket = ticket,
                       .engine = engine,
                       .group = group,
                       .timings = fast_timings()});
  });

  WatchedByte phone_control;
  auto link = connect_pair_relay(endpoint, kLabel, soon(), phone_control);
  ASSERT_TRUE(link) << vs::debug_text(link.error());
  FakePhone phone(invite);
  // The notice comes from the server here, not from the test. The phone waits for it before it
  // sends its join.
  ASSERT_TRUE(phone.await_peer(**link, soon()));
  ASSERT_TRUE(phone.send(**link, phone.join("Pixel 8")));
  const SteadyTime limit = soon();
  while (slot->view().phase != PairingPhase::AwaitingConfirm &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(slot->confirm());

  auto welcome = phone.receive_welcome(**link, soon());
  ASSERT_TRUE(welcome) << welcome.error();
  const CompanionAdded added = record_that_added();
  EXPECT_TRUE(phone.check_welcome(*welcome, added.epoch, added.record_hash));
  (*link)->close(1s);
  // The phone's close just above ends the desktop's reading after the welcome, so this join need
  // not wait out the drain.
  desktop.join();
  EXPECT_EQ(slot->view(), PairingView::done());
  EXPECT_EQ(group->added_phone, phone.device());
}

} // namespace
} // namespace vorma::app::sync
