/*
 * Plays the handshake between two in-process sides, with the test carrying frames from one to the
 * other in place of a relay. Seeded random bytes make runs repeatable, so a test can rebuild a
 * side and get the same message again. The first tests cover matching and differing codes and the
 * resulting channels, followed by refused inputs. EventScript then feeds events out of turn, and
 * the last tests mutate the peer's message and tag.
 */
#include "vorma-sync-core/pairing/pairing_handshake.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/testing/text_mutations.h"

namespace vorma::sync {
namespace {

using K = PairingFailureKind;

const std::string kLabel = "A7K3M9Q2";
const std::string kCode = "123456";

// mt19937 gives the same sequence for a seed on every platform, so one seed stands for one SPAKE2
// secret. The cast keeps the low byte of each 32-bit draw.
std::array<std::uint8_t, 64> random_of(unsigned seed) {
  std::mt19937 random(seed);
  std::array<std::uint8_t, 64> out{};
  for (auto& b : out)
    b = static_cast<std::uint8_t>(random());
  return out;
}

// Goes through start_with, so side, code and seed together fix the message this handshake will
// send. The label is the same throughout.
PairingHandshake start(PairSide side, const std::string& code, unsigned seed) {
  auto handshake = PairingHandshake::start_with(code, kLabel, side, random_of(seed));
  EXPECT_TRUE(handshake) << debug_text(handshake.error());
  return std::move(*handshake);
}

// For steps in the middle of the exchange, which must hand back a frame and no result. A failed
// step is reported and gives empty bytes, so the caller can go on without reading a missing value.
Bytes sent_by(std::expected<HandshakeStep, PairingFailure> step) {
  EXPECT_TRUE(step) << debug_text(step.error());
  EXPECT_TRUE(step && step->send && !step->done);
  return step && step->send ? *step->send : Bytes{};
}

PairingFailure broken(std::string text) { return {K::Broken, std::move(text)}; }

// --- two desktops -------------------------------------------------------------

struct PairRun {
  // Kept so that tests can recompute the transcript from what was really sent.
  Bytes message_a, message_b;
  std::expected<HandshakeStep, PairingFailure> a, b;
};

// Both sides send before they receive, as over the relay.
PairRun run_pair(const std::string& code_a, const std::string& code_b) {
  PairingHandshake a = start(PairSide::A, code_a, 1);
  PairingHandshake b = start(PairSide::B, code_b, 2);
  // The braces evaluate from left to right, so both messages exist before either is delivered. The
  // two empty steps are placeholders, overwritten once the tags have been exchanged.
  PairRun run{sent_by(a.on_event(PeerArrived{})), sent_by(b.on_event(PeerArrived{})), {}, {}};
  const Bytes tag_a = sent_by(a.on_event(RelayFrame{run.message_b}));
  const Bytes tag_b = sent_by(b.on_event(RelayFrame{run.message_a}));
  // Both sides take the other's tag whatever the first one answers, so a mismatch can be checked
  // on each of them.
  run.a = a.on_event(RelayFrame{tag_b});
  run.b = b.on_event(RelayFrame{tag_a});
  return run;
}

TEST(SyncCorePairingHandshake, OneCodeGivesBothDesktopsOneFingerprintAndCrossedKeys) {
  const PairRun run = run_pair(kCode, kCode);
  ASSERT_TRUE(run.a && run.a->done) << debug_text(run.a.error());
  ASSERT_TRUE(run.b && run.b->done) << debug_text(run.b.error());
  EXPECT_FALSE(run.a->send);
  const HandshakeSuccess& a = *run.a->done;
  const HandshakeSuccess& b = *run.b->done;
  EXPECT_EQ(a.fingerprint, b.fingerprint);
  // Recomputed from the two messages with A's first, which is the order both sides must use
  // whichever of them is counting.
  EXPECT_EQ(a.fingerprint, pairing_fingerprint(transcript_digest(run.message_a, run.message_b)));
  // Crossed on purpose: what one side seals with, the other opens with.
  EXPECT_EQ(a.channel.send_key, b.channel.receive_key);
  EXPECT_EQ(a.channel.receive_key, b.channel.send_key);
  EXPECT_NE(a.channel.send_key, a.channel.receive_key);
  // One side byte, then the 32 bytes of the key exchange element.
  EXPECT_EQ(run.message_a.size(), 33u);
  EXPECT_EQ(run.message_a[0], 'A');
  EXPECT_EQ(run.message_b[0], 'B');
}

TEST(SyncCorePairingHandshake, SendKeyIsKAbOnSideAAndKBaOnSideB) {
  // Rebuild A's key schedule from its own SPAKE2 run to name the keys.
  const std::string id_a = "vorma-sync/v1/pair/A" + kLabel;
  const std::string id_b = "vorma-sync/v1/pair/B" + kLabel;
  auto bytes = [](const std::string& s) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  // Seed 1 is the one run_pair gives side A, so this exchange holds the same secret as the
  // handshake under test.
  const Spake2 a = Spake2::start(PairSide::A, bytes(kCode), bytes(id_a), bytes(id_b), random_of(1));
  const PairRun run = run_pair(kCode, kCode);
  ASSERT_TRUE(run.a && run.a->done);
  // Proves that the rebuilt exchange is the same as the one in the run. Without this, a key
  // mismatch below could just mean that the seeds or identities had drifted apart.
  ASSERT_EQ(Bytes(a.message().begin(), a.message().end()), run.message_a);
  auto spake_key = a.finish(run.message_b);
  ASSERT_TRUE(spake_key);
  const HandshakeKeys keys = derive_handshake_keys(*spake_key, kLabel);
  EXPECT_EQ(run.a->done->channel.send_key, keys.k_ab);
  EXPECT_EQ(run.a->done->channel.receive_key, keys.k_ba);
  EXPECT_EQ(run.b->done->channel.send_key, keys.k_ba);
}

TEST(SyncCorePairingHandshake, HandsOverFreshChannelsThatCarryFramesBothWays) {
  PairRun run = run_pair(kCode, kCode);
  ASSERT_TRUE(run.a && run.a->done && run.b && run.b->done);
  PairChannel& a = run.a->done->channel;
  PairChannel& b = run.b->done->channel;
  // Handshake frames travel unsealed and must not advance the counters, so the first sealed frame
  // in either direction starts from zero.
  for (PairChannel* channel : {&a, &b}) {
    EXPECT_EQ(channel->send_counter, 0u);
    EXPECT_EQ(channel->receive_counter, 0u);
    EXPECT_FALSE(channel->closed);
  }
  const Bytes hello = {'h', 'i'};
  auto from_a = seal_frame(a, hello);
  ASSERT_TRUE(from_a);
  auto opened_by_b = open_frame(b, *from_a);
  ASSERT_TRUE(opened_by_b) << opened_by_b.error().text();
  EXPECT_EQ(*opened_by_b, hello);
  // Both channels seal the same text as their first frame, so only the key can make the two frames
  // differ.
  auto from_b = seal_frame(b, hello);
  ASSERT_TRUE(from_b);
  EXPECT_NE(*from_a, *from_b); // the other direction's key
  auto opened_by_a = open_frame(a, *from_b);
  ASSERT_TRUE(opened_by_a);
  EXPECT_EQ(*opened_by_a, hello);
}

TEST(SyncCorePairingHandshake, DifferentCodesFailOnBothDesktopsWithTheRetrySentence) {
  // One pair differs in a single digit, the other in all six.
  for (const auto& [code_a, code_b] : {std::pair{"123456", "123457"}, {"000000", "999999"}}) {
    // run_pair also expects the message step to succeed here: differing codes go unnoticed until
    // the tags are compared.
    const PairRun run = run_pair(code_a, code_b);
    for (const auto* side : {&run.a, &run.b}) {
      ASSERT_FALSE(*side) << code_a << "/" << code_b;
      // Broken and not WrongCode, as a mismatched tag doesn't tell the handshake what caused it.
      EXPECT_EQ(side->error(), broken("pairing failed: confirmation mismatch"));
      EXPECT_EQ(failure_text(side->error()), "Pairing didn't finish. Try again.");
    }
  }
}

TEST(SyncCorePairingHandshake, EachAttemptDrawsAFreshSecret) {
  // Uses start and not start_with, since the system's random source is what is being tested. Code,
  // label and side are equal, so only the secret can make the messages differ.
  auto first = PairingHandshake::start(kCode, kLabel, PairSide::A);
  auto second = PairingHandshake::start(kCode, kLabel, PairSide::A);
  ASSERT_TRUE(first && second);
  EXPECT_NE(sent_by(first->on_event(PeerArrived{})), sent_by(second->on_event(PeerArrived{})));
}

// --- inputs refused before anything is sent -------------------------------

TEST(SyncCorePairingHandshake, RefusesACodeOrLabelItCannotUseBeforeSendingAnything) {
  struct Case {
    std::string code;
    std::string label;
    const char* text;
  };
  // The Arabic row is three digits of two bytes each. Its size is therefore 6, so it passes the
  // length test and is refused by the digit range. The label rows cover a letter outside the
  // alphabet, one character too few, one too many, and lower case.
  const Case cases[] = {
      {"12345", kLabel, "pairing failed: code must be 6 digits"},
      {"12a456", kLabel, "pairing failed: code must be 6 digits"},
      {"1234567", kLabel, "pairing failed: code must be 6 digits"},
      {"", kLabel, "pairing failed: code must be 6 digits"},
      {"12 456", kLabel, "pairing failed: code must be 6 digits"},
      {"\xd9\xa1\xd9\xa2\xd9\xa3", kLabel, "pairing failed: code must be 6 digits"}, // Arabic digits
      {"12345", "A7K3M9QI", "pairing failed: code must be 6 digits"}, // the code is checked first
      {kCode, "A7K3M9QI", "pairing failed: invalid label"},
      {kCode, "A7K3M9Q", "pairing failed: invalid label"},
      {kCode, "A7K3M9Q2X", "pairing failed: invalid label"},
      {kCode, "a7k3m9q2", "pairing failed: invalid label"},
      {kCode, "A7K3M9QU", "pairing failed: invalid label"},
  };
  for (PairSide side : {PairSide::A, PairSide::B}) {
    for (const Case& c : cases) {
      auto handshake = PairingHandshake::start(c.code, c.label, side);
      ASSERT_FALSE(handshake) << c.code << " " << c.label;
      EXPECT_EQ(handshake.error(), broken(c.text)) << c.code << " " << c.label;
    }
  }
}

// --- relay events out of turn ---------------------------------------------

// The events one side may see, resolved against an honest peer with the same code.
enum class Ev {
  Peer,
  PeerMessage,
  // The right length, but claiming to come from the side that receives it.
  MessageWithOwnSideByte,
  // The peer's message without its side byte.
  Bytes32,
  PeerTag,
  Tag31,
  Tag33,
  EndedExpired,
  EndedOther,
};

// Holds the side under test and an honest peer, and turns each Ev into the relay event it stands
// for at that moment. PeerTag, Tag31 and Tag33 need a Peer event fed first, because the peer can
// only make its tag from our message.
class EventScript {
public:
  explicit EventScript(PairSide side)
      : me_(start(side, kCode, 11)), peer_(start(other_side(side), kCode, 12)) {
    // Made up front, so a script can deliver the peer's message even before our side has seen the
    // peer arrive.
    peer_message_ = sent_by(peer_.on_event(PeerArrived{}));
  }

  std::expected<HandshakeStep, PairingFailure> feed(Ev ev) {
    auto step = me_.on_event(event_of(ev));
    // Only the step after Peer hands back our message; a later frame is our tag and must not
    // replace it.
    if (step && step->send && ev == Ev::Peer) my_message_ = *step->send;
    return step;
  }

private:
  RelayEvent event_of(Ev ev) {
    switch (ev) {
    case Ev::Peer: return PeerArrived{};
    case Ev::PeerMessage: return RelayFrame{peer_message_};
    case Ev::MessageWithOwnSideByte: {
      Bytes message = peer_message_;
      // Changes the side byte alone and leaves the element valid, so the refusal can only come
      // from the side check.
      message[0] = my_side_byte();
      return RelayFrame{message};
    }
    case Ev::Bytes32: return RelayFrame{Bytes(peer_message_.begin() + 1, peer_message_.end())};
    case Ev::PeerTag: return RelayFrame{peer_tag()};
    // Both calls return the same cached bytes, so the two iterators belong to one container.
    case Ev::Tag31: return RelayFrame{Bytes(peer_tag().begin(), peer_tag().end() - 1)};
    case Ev::Tag33: {
      Bytes tag = peer_tag();
      tag.push_back(0);
      return RelayFrame{tag};
    }
    case Ev::EndedExpired: return RelayEnded{true};
    case Ev::EndedOther: return RelayEnded{false};
    }
    // Not reached by the named events; it gives the function a value on every path.
    return RelayEnded{};
  }

  // The peer's message starts with the peer's side letter, so ours is the other one.
  std::uint8_t my_side_byte() const { return peer_message_[0] == 'A' ? 'B' : 'A'; }

  const Bytes& peer_tag() {
    // Made once and kept. Asking the peer again would feed it our message as if it were a tag and
    // end its handshake, and one script delivers PeerTag twice.
    if (peer_tag_.empty()) peer_tag_ = sent_by(peer_.on_event(RelayFrame{my_message_}));
    return peer_tag_;
  }

  PairingHandshake me_;
  PairingHandshake peer_;
  Bytes peer_message_;
  Bytes my_message_;
  Bytes peer_tag_;
};

struct ScriptCase {
  const char* name;
  std::vector<Ev> events; // all but the last succeed
  PairingFailure failure;
};

const PairingFailure kExpired{K::Expired};
const PairingFailure kCancelled{K::Cancelled};

// The rows go through the waiting states in turn. A message sent again as the tag is 33 bytes
// long, so it fails as a mismatch by its length. In the last row the first PeerTag completes the
// handshake and the second one meets the ended state.
const ScriptCase kScripts[] = {
    {"frame before the peer", {Ev::PeerMessage}, broken("frame before the peer arrived")},
    {"second peer signal", {Ev::Peer, Ev::Peer}, broken("unexpected peer signal")},
    {"peer signal instead of the tag",
     {Ev::Peer, Ev::PeerMessage, Ev::Peer},
     broken("unexpected peer signal")},
    {"message of 32 bytes", {Ev::Peer, Ev::Bytes32}, broken("pairing failed: key exchange failed")},
    {"message from our own side",
     {Ev::Peer, Ev::MessageWithOwnSideByte},
     broken("pairing failed: key exchange failed")},
    {"tag of 31 bytes",
     {Ev::Peer, Ev::PeerMessage, Ev::Tag31},
     broken("pairing failed: confirmation mismatch")},
    {"tag of 33 bytes",
     {Ev::Peer, Ev::PeerMessage, Ev::Tag33},
     broken("pairing failed: confirmation mismatch")},
    {"the message again as the tag",
     {Ev::Peer, Ev::PeerMessage, Ev::PeerMessage},
     broken("pairing failed: confirmation mismatch")},
    {"expired waiting for the peer", {Ev::EndedExpired}, kExpired},
    {"expired waiting for the message", {Ev::Peer, Ev::EndedExpired}, kExpired},
    {"expired waiting for the tag", {Ev::Peer, Ev::PeerMessage, Ev::EndedExpired}, kExpired},
    {"closed waiting for the peer", {Ev::EndedOther}, kCancelled},
    {"closed waiting for the message", {Ev::Peer, Ev::EndedOther}, kCancelled},
    {"closed waiting for the tag", {Ev::Peer, Ev::PeerMessage, Ev::EndedOther}, kCancelled},
    {"anything after the end",
     {Ev::Peer, Ev::PeerMessage, Ev::PeerTag, Ev::PeerTag},
     broken("handshake already ended")},
};

TEST(SyncCorePairingHandshake, EventsOutOfTurnEndTheHandshakeWithTheirFailure) {
  for (PairSide side : {PairSide::A, PairSide::B}) {
    for (const ScriptCase& c : kScripts) {
      // A new script for each row, since a failed handshake can't be used again.
      EventScript script(side);
      // Stops before the last event; a row with a single event skips the loop and goes straight to
      // the failing step.
      for (std::size_t i = 0; i + 1 < c.events.size(); ++i) {
        auto step = script.feed(c.events[i]);
        ASSERT_TRUE(step) << c.name << ": " << debug_text(step.error());
      }
      auto last = script.feed(c.events.back());
      ASSERT_FALSE(last) << c.name;
      EXPECT_EQ(last.error(), c.failure) << c.name << ": " << debug_text(last.error());
    }
  }
}

TEST(SyncCorePairingHandshake, AfterAFailureEveryEventFails) {
  // An expiry after the failure must not be reported as Expired, so the first failure stays the
  // one that counts.
  for (Ev after : {Ev::Peer, Ev::PeerMessage, Ev::EndedExpired}) {
    EventScript script(PairSide::A);
    ASSERT_FALSE(script.feed(Ev::PeerMessage)); // a frame before the peer
    auto step = script.feed(after);
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error(), broken("handshake already ended"));
  }
}

TEST(SyncCorePairingHandshake, StatesFollowTheExchange) {
  PairingHandshake a = start(PairSide::A, kCode, 1);
  PairingHandshake b = start(PairSide::B, kCode, 2);
  EXPECT_EQ(a.state(), HandshakeState::WaitingForPeer);
  const Bytes message_a = sent_by(a.on_event(PeerArrived{}));
  const Bytes message_b = sent_by(b.on_event(PeerArrived{}));
  EXPECT_EQ(a.state(), HandshakeState::OwnMessageSent);
  // The frame itself isn't needed, but sent_by still checks that the step handed one back.
  sent_by(a.on_event(RelayFrame{message_b}));
  EXPECT_EQ(a.state(), HandshakeState::OwnTagSent);
  const Bytes tag_b = sent_by(b.on_event(RelayFrame{message_a}));
  ASSERT_TRUE(a.on_event(RelayFrame{tag_b}));
  EXPECT_EQ(a.state(), HandshakeState::Done);
  // Of the right length, so this is refused for its content and not for its size.
  ASSERT_FALSE(b.on_event(RelayFrame{Bytes(32, 0)}));
  EXPECT_EQ(b.state(), HandshakeState::Failed);
}

TEST(SyncCorePairingHandshake, RelayEndsShowTheirSentences) {
  EXPECT_EQ(failure_text(kExpired), "That code has expired.");
  EXPECT_EQ(failure_text(kCancelled), "Pairing was cancelled.");
}

// --- random peer input -----------------------------------------------------

std::string as_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
// Built from the iterator range, like as_text, so zero bytes inside a message survive the trip
// through a string.
Bytes as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(SyncCorePairingHandshake, SeededMutationsOfThePeersMessageEndInTheHandshakesFailures) {
  // A fixed seed repeats the same mutants on each run, and to_hex prints the one that failed.
  testing::TextMutator mutator(9001);
  for (int round = 0; round < 200; ++round) {
    PairingHandshake a = start(PairSide::A, kCode, 1);
    PairingHandshake b = start(PairSide::B, kCode, 2);
    sent_by(a.on_event(PeerArrived{}));
    const Bytes message_b = sent_by(b.on_event(PeerArrived{}));
    const Bytes mutant = as_bytes(mutator.mutate(as_text(message_b)));
    auto step = a.on_event(RelayFrame{mutant});
    // A mutant may be refused at once, for its length, its side byte or its element. The rest of
    // the round is for mutants that the key exchange accepts.
    if (!step) {
      EXPECT_EQ(step.error(), broken("pairing failed: key exchange failed")) << to_hex(mutant);
      continue;
    }
    // Another valid element: the keys differ, so the honest tag no longer matches.
    const Bytes message_a_seen_by_b = [&] {
      // Seed 1 gives the same message that side A sent above, where it was dropped, so B answers
      // the real A.
      PairingHandshake fresh_a = start(PairSide::A, kCode, 1);
      return sent_by(fresh_a.on_event(PeerArrived{}));
    }();
    const Bytes tag_b = sent_by(b.on_event(RelayFrame{message_a_seen_by_b}));
    auto end = a.on_event(RelayFrame{tag_b});
    // A mutation may leave the message as it was, and then the handshake has to succeed.
    if (mutant == message_b) {
      EXPECT_TRUE(end && end->done);
    } else {
      ASSERT_FALSE(end) << to_hex(mutant);
      EXPECT_EQ(end.error(), broken("pairing failed: confirmation mismatch"));
    }
  }
}

TEST(SyncCorePairingHandshake, SeededMutationsOfThePeersTagAreRefused) {
  testing::TextMutator mutator(77);
  for (int round = 0; round < 300; ++round) {
    PairingHandshake a = start(PairSide::A, kCode, 1);
    PairingHandshake b = start(PairSide::B, kCode, 2);
    const Bytes message_a = sent_by(a.on_event(PeerArrived{}));
    const Bytes message_b = sent_by(b.on_event(PeerArrived{}));
    // Brings A to the point where it waits for the tag, so the mutant is read as one.
    sent_by(a.on_event(RelayFrame{message_b}));
    const Bytes tag_b = sent_by(b.on_event(RelayFrame{message_a}));
    const Bytes mutant = as_bytes(mutator.mutate(as_text(tag_b)));
    auto end = a.on_event(RelayFrame{mutant});
    // An unchanged tag is still the honest one, so it must be accepted.
    if (mutant == tag_b) {
      EXPECT_TRUE(end && end->done);
    } else {
      ASSERT_FALSE(end) << to_hex(mutant);
      EXPECT_EQ(end.error(), broken("pairing failed: confirmation mismatch"));
    }
  }
}

} // namespace
} // namespace vorma::sync
