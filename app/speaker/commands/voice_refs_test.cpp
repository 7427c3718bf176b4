/*
 * Drives the commands that add, read, delete and hand out voice references, checking three things
 * after a call: the returned JSON, the stored rows and the exact events sent. The fixture gives
 * two speakers and one ended meeting with a 30 s tone, so a line's times decide whether a clip can
 * be cut and how long it is. `voice(n)` embeddings stand for different voices; reusing a number
 * makes a near repeat. Events pile up over a test, so later checks compare counts or only the new
 * tail.
 */
#include "app/speaker/commands/voice_refs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/engine/speech_engine.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/session/session.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/meeting_audio_sources.h"
#include "app/speaker/testing/reassign_fixture.h"
#include "app/speaker/testing/voiceref_audio_fixture.h"

namespace vorma::app::speaker::commands {
namespace {

namespace fx = testing::voiceref_audio;
using testing::reassign::kMeeting;
using testing::reassign::Line;
using testing::reassign::ReassignLibrary;
using testing::reassign::voice;

// Serves as the meeting being recorded in one test and as the second parked meeting in another;
// the fixture writes no audio for it.
constexpr std::string_view kOther = "9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b";

// The test's own reading of Base64, so a round trip checks the encoder
// against an independent decoder.
std::vector<std::uint8_t> from_base64(std::string_view text) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  // Six bits enter per character and eight leave once enough are held, so `held` cycles through 6,
  // 4, 2, 0. For "TWE=": T is 19 and W is 22, giving 1238; shifted right by 4 that is 77, 'M'. E
  // is 4, giving 79236; shifted by 2 and masked that is 97, 'a'. The two bits left at '=' are
  // padding and dropped. Older bits run off the top of the unsigned value without effect, because
  // the mask keeps only the newest byte.
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    if (c == '=') break;
    // A character's position in the alphabet is its value, so the text must hold nothing but
    // alphabet characters and '='.
    bits = (bits << 6) | static_cast<std::uint32_t>(kAlphabet.find(c));
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> held) & 0xff));
    }
  }
  return out;
}

// Ann and Ben, one ended meeting whose voice audio is a 30 s tone in a
// shard, and both matchers empty.
class VoiceRefCommands : public app::commands::testing::LibraryCommandTest {
protected:
  // The base class makes `dir_`, `state_` and the library, so it runs first. The shard starts at
  // 0.0 and uses the meeting's own id, which makes line times equal positions in the tone.
  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->voicerefs_dir = dir_.path() / "voicerefs";
    lib().meeting();
    lib().speaker("ann", "Ann");
    lib().speaker("ben", "Ben");
    fx::write_shard(state_->voicerefs_dir, std::string(kMeeting), 0, 0.0,
                    fx::session_mp3(fx::steady(30, true)));
  }
  // Work that commands left on the runtime finishes here, while the fixture's state and database
  // still exist.
  void TearDown() override { app::testing::drain(runtime_); }

  // A new wrapper on every call; all data lives in the pool's database, so nothing is lost between
  // calls.
  ReassignLibrary lib() { return ReassignLibrary(pool()); }

  CommandResult add(std::string_view segment, std::string_view speaker = "ann") {
    return call("db_add_voice_ref_from_segment", {{"segmentId", segment}, {"speakerId", speaker}},
                db_add_voice_ref_from_segment_command);
  }
  CommandResult audio(std::string_view speaker, int slot) {
    return call("db_get_voice_reference_audio", {{"speakerId", speaker}, {"slot", slot}},
                db_get_voice_reference_audio_command);
  }
  CommandResult remove(std::string_view speaker, int slot) {
    return call("db_delete_voice_reference", {{"speakerId", speaker}, {"slot", slot}},
                db_delete_voice_reference_command);
  }
  CommandResult drain() {
    return call("drain_enrol_receipts", Json::object(), drain_enrol_receipts_command);
  }
  // The inner query sorts, so the text reads in slot order, "0,2" for example, however the rows
  // were inserted.
  std::string slots_of(std::string_view speaker) {
    return lib().rows(fmt::format("SELECT group_concat(slot, ',') FROM (SELECT slot FROM "
                                  "voice_reference WHERE speakerId = '{}' ORDER BY slot)",
                                  speaker));
  }
  // One string per event, the name, a space and the payload as JSON, so a comparison also fixes
  // the order of events and keys.
  std::vector<std::string> events() const { return shell_.emitted_text(); }
};

constexpr std::string_view kSpeakersInvalidated = R"(db:invalidated {"domains":["speakers"]})";

struct SlotCase {
  // Used for the test's name and, through `PrintTo`, in failure messages, where GoogleTest would
  // otherwise print the raw bytes of the struct.
  const char* name;
  std::vector<int> taken;
  std::optional<int> slot; // none: refused as full
};
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class VoiceRefSlots : public VoiceRefCommands, public ::testing::WithParamInterface<SlotCase> {};

// The added line is 8 s long and holds voice 0, while the slots already taken hold voices 1 to 3,
// so only the number of free slots can cause a refusal.
TEST_P(VoiceRefSlots, ANewReferenceTakesTheLowestFreeSlot) {
  const SlotCase& c = GetParam();
  for (int slot : c.taken)
    lib().voice_ref("ann", slot, voice(1 + slot)); // other voices: never a near repeat
  lib().line({.id = "l1", .start = 2, .end = 10, .speaker = "ann", .embedding = voice(0)});
  // Read before the command, so the refused case can show that no slot was replaced to make room.
  const std::string before = slots_of("ann");

  auto added = add("l1");

  if (!c.slot) {
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, "all voice reference slots are full");
    EXPECT_EQ(slots_of("ann"), before);
    EXPECT_TRUE(events().empty());
    return;
  }
  ASSERT_TRUE(added) << added.error().message;
  OrderedJson info = *added;
  // The time comes from the clock, so it is taken out of the text comparison and checked against
  // the stored row instead, with a small tolerance for the trip through SQL text.
  const double created_at = info["createdAt"].get<double>();
  info.erase("createdAt");
  EXPECT_EQ(info.dump(),
            fmt::format(R"({{"speakerId":"ann","slot":{},"hasAudio":true,"duration":8.0,)"
                        R"("ambiguous":false,"meetingId":"{}","meetingTitle":null,)"
                        R"("segmentId":"l1","segmentText":null,"source":"system"}})",
                        *c.slot, kMeeting));
  EXPECT_EQ(lib().rows(fmt::format("SELECT abs(createdAt - {}) < 1e-6 FROM voice_reference "
                                   "WHERE slot = {}",
                                   created_at, *c.slot)),
            "1");
  // The clip is 8 s at 64000 bytes a second, 512000 bytes. `reviewedAt` equals `createdAt` because
  // a person chose the line, which already counts as confirming it.
  EXPECT_EQ(lib().rows(fmt::format("SELECT length(audioClip), reviewedAt = createdAt, segmentId "
                                   "FROM voice_reference WHERE slot = {}",
                                   *c.slot)),
            "512000|1|l1")
      << "reviewed at once: it never enters the review queue";
  // Exactly two events, the specific one first. The label is null because the command passes none
  // on, although the speaker has one.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          fmt::format(R"(voice_reference:created {{"speakerId":"ann","slot":{},)"
                                      R"("hasAudio":true,"duration":8.0,"speakerLabel":null,)"
                                      R"("meetingId":"{}","automatic":false,"unclear":false}})",
                                      *c.slot, kMeeting),
                          std::string(kSpeakersInvalidated)}));
}

// With 0 and 2 taken the gap at 1 is filled, so the new slot is neither the count of references
// nor the highest plus one. The last argument names the tests after the cases.
INSTANTIATE_TEST_SUITE_P(VoiceRefCommands, VoiceRefSlots,
                         ::testing::Values(SlotCase{"Empty", {}, 0},
                                           SlotCase{"FirstAndLastTaken", {0, 2}, 1},
                                           SlotCase{"FirstTwoTaken", {0, 1}, 2},
                                           SlotCase{"AllTaken", {0, 1, 2}, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// One stored line and the exact message expected when `add("l1")` asks for Ann.
struct RefusalCase {
  const char* name;
  Line line;
  const char* refusal;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class VoiceRefRefusals : public VoiceRefCommands,
                         public ::testing::WithParamInterface<RefusalCase> {};

// No slot is taken at the start, so the table must still be empty afterwards: a refusal may not
// leave a half-made reference behind.
TEST_P(VoiceRefRefusals, AreTheCommandsErrorWithNothingStoredOrSent) {
  lib().line(GetParam().line);
  auto added = add("l1");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, GetParam().refusal);
  EXPECT_EQ(lib().rows("SELECT count(*) FROM voice_reference"), "0");
  EXPECT_TRUE(events().empty());
}

// Each line breaks one condition. The second belongs to Ben while the request names Ann. The third
// lies at 40 to 48 s, past the end of the 30 s tone. The last is stored as "elsewhere", so the
// "l1" that is asked for does not exist.
INSTANTIATE_TEST_SUITE_P(
    VoiceRefCommands, VoiceRefRefusals,
    ::testing::Values(
        RefusalCase{"CopiedLine",
                    {.id = "l1", .speaker = "ann", .embedding = voice(0), .copied = true},
                    "A copied line can't make a voice reference (l1)"},
        RefusalCase{"AnotherSpeakersLine",
                    {.id = "l1", .speaker = "ben", .embedding = voice(0)},
                    "segment is not attributed to this speaker"},
        RefusalCase{"BeyondTheMeetingsAudio",
                    {.id = "l1", .start = 40, .end = 48, .speaker = "ann", .embedding = voice(0)},
                    "clip audio is no longer available for this segment"},
        RefusalCase{"NoSuchLine", {.id = "elsewhere"}, "segment no longer exists"}),
    [](const auto& info) { return std::string(info.param.name); });

// A clip is capped at ten seconds, so the 12 s line gives 10.0. On the second try slots 1 and 2
// are still free, so the refusal comes from likeness and not from lack of room.
TEST_F(VoiceRefCommands, ALongLineGivesTenSecondsAndTheSameLineTwiceIsANearRepeat) {
  lib().line({.id = "l1", .start = 0, .end = 12, .speaker = "ann", .embedding = voice(0)});
  auto added = add("l1");
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ((*added)["duration"], 10.0);

  auto again = add("l1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "a very similar clip is already saved for this speaker");
  EXPECT_EQ(slots_of("ann"), "0");
}

// The running recording's capture: a tone for any window, each read noted.
class CapturingEngine final : public engine::NullSpeechEngine {
public:
  // Returns as many seconds as asked for, so the capture never runs short, and the noted window
  // shows exactly what the command requested.
  std::optional<std::vector<float>> read_session_audio(double start, double end) override {
    reads.emplace_back(start, end);
    return fx::steady(end - start, true);
  }
  std::vector<std::pair<double, double>> reads;
};

TEST_F(VoiceRefCommands, ALineOfTheMeetingBeingRecordedIsCutFromTheCapture) {
  auto engine = std::make_shared<CapturingEngine>();
  // The command reaches the capture through the app handle, so the engine has to be registered
  // there before the call.
  app_.manage<engine::SpeechEngine>(engine);
  state_->session = std::make_shared<session::SessionRegistry>();
  // This id is what makes `kOther` the meeting being recorded; lines of other meetings must not
  // reach the engine.
  state_->session->lock_session()->meeting_id = std::string(kOther);
  lib().meeting(kOther); // no shards yet: they are written at the stop
  lib().line({.id = "live", .start = 3, .end = 11, .speaker = "ann", .embedding = voice(0)},
             kOther);
  lib().line({.id = "ended", .start = 3, .end = 11, .speaker = "ben", .embedding = voice(1)});

  auto live = add("live");
  ASSERT_TRUE(live) << live.error().message;
  EXPECT_EQ((*live)["duration"], 8.0);
  // One read with the line's own window, 3 to 11. With no shard for this meeting, the clip can
  // only have come from the capture.
  EXPECT_EQ(engine->reads, (std::vector<std::pair<double, double>>{{3, 11}}));

  // Same times as the live line but in the ended meeting. A different speaker and voice keep the
  // first reference from causing a refusal.
  auto ended = add("ended", "ben");
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(engine->reads.size(), 1u) << "another meeting's line comes from its shards";
}

TEST_F(VoiceRefCommands, OnlyAMatcherHoldingTheSpeakerLearnsTheNewSlot) {
  // The matcher and the database both hold slot 0, so the new reference goes to slot 1 in both.
  matcher_upsert_reference(*state_->active_matcher, "ann", 0, voice(3), "Ann");
  lib().voice_ref("ann", 0, voice(3));
  lib().line({.id = "l1", .speaker = "ann", .embedding = voice(0)});
  ASSERT_TRUE(add("l1"));
  const auto active = state_->active_matcher->snapshot();
  ASSERT_EQ(active.size(), 1u);
  // The new slot is added beside the old one and does not replace it. The candidate matcher did
  // not know Ann and stays empty: adding a reference updates a speaker who is there but brings no
  // one in.
  EXPECT_EQ(active[0].references, (std::vector<CachedReference>{{0, voice(3)}, {1, voice(0)}}));
  EXPECT_TRUE(state_->candidate_matcher->snapshot().empty());
}

TEST_F(VoiceRefCommands, AudioComesBackAsBase64OfTheStoredClip) {
  lib().line({.id = "l1", .start = 5, .end = 15, .speaker = "ann", .embedding = voice(0)});
  ASSERT_TRUE(add("l1"));

  auto text = audio("ann", 0);
  ASSERT_TRUE(text) << text.error().message;
  ASSERT_TRUE(text->is_string());
  const std::string encoded = text->get<std::string>();
  // 640000 bytes make 213333 full groups of three and one byte over, so 213334 groups of four
  // characters, 853336 in all, the last ending in two '='.
  EXPECT_EQ(encoded.size(), 853336u) << "640000 bytes, padded";
  const std::vector<std::uint8_t> clip = from_base64(encoded);
  // Cuts the same window of the same channel straight from the shard, so the stored clip can be
  // compared byte for byte without going through the command.
  const auto cut =
      meeting_audio_sources(std::nullopt, state_->voicerefs_dir, kMeeting)("system", 5, 15);
  ASSERT_TRUE(cut);
  EXPECT_EQ(clip, *cut);
  // Two silent clips would also be equal, so the level is checked to prove that there is sound in
  // them.
  EXPECT_GT(fx::clip_rms(clip), 0.25) << "the shard's tone";

  // A slot without a reference, and a reference without a clip, read as "".
  lib().voice_ref("ben", 1, voice(1));
  for (const auto& [speaker, slot] : {std::pair{"ann", 2}, std::pair{"ben", 1}}) {
    auto none = audio(speaker, slot);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_EQ(*none, OrderedJson("")) << speaker << " slot " << slot;
  }
  // Both events come from the `add` at the top; the three reads after it sent none.
  EXPECT_EQ(events().size(), 2u) << "reading sends nothing";
}

TEST_F(VoiceRefCommands, DeletingASlotKeepsTheOthersNumbersAndIsAnnounced) {
  for (int slot = 0; slot < 3; ++slot)
    lib().voice_ref("ann", slot, voice(slot));
  struct Case {
    int slot;
    const char* left;
  };
  // The second delete finds nothing: still no error, still announced.
  for (const Case& c : {Case{1, "0,2"}, Case{1, "0,2"}, Case{0, "2"}}) {
    SCOPED_TRACE(c.slot);
    // Events from earlier rounds stay in the list, so only those after this count belong to the
    // current delete.
    const std::size_t sent = events().size();
    auto removed = remove("ann", c.slot);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*removed, OrderedJson());
    // Slots keep their numbers: after 1 and then 0 are removed, the remaining reference is still
    // slot 2 and does not move down.
    EXPECT_EQ(slots_of("ann"), c.left);
    const std::vector<std::string> all = events();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(sent), all.end()),
              (std::vector<std::string>{
                  fmt::format(R"(voice_reference:deleted {{"speakerId":"ann","slot":{}}})", c.slot),
                  std::string(kSpeakersInvalidated)}));
  }
}

TEST_F(VoiceRefCommands, DeletingTheLastReferenceTakesTheSpeakerOutOfBothMatchers) {
  lib().voice_ref("ann", 0, voice(0));
  // Both matchers start with both speakers, so the check can tell removing Ann from clearing a
  // whole matcher.
  for (auto* matcher : {state_->active_matcher.get(), state_->candidate_matcher.get()}) {
    matcher_upsert_reference(*matcher, "ann", 0, voice(0), "Ann");
    matcher_upsert_reference(*matcher, "ben", 0, voice(1), "Ben");
  }
  ASSERT_TRUE(remove("ann", 0));
  for (auto* matcher : {state_->active_matcher.get(), state_->candidate_matcher.get()}) {
    EXPECT_FALSE(matcher_has_speaker(*matcher, "ann"));
    EXPECT_TRUE(matcher_has_speaker(*matcher, "ben"));
  }
}

TEST_F(VoiceRefCommands, AFailedDeleteIsTheStoresErrorAndSendsNothing) {
  lib().voice_ref("ann", 0, voice(0));
  // The trigger aborts the delete inside SQLite, and its text must come through at the end of the
  // command's error, after the speaker and slot.
  lib().exec("CREATE TRIGGER keep_refs BEFORE DELETE ON voice_reference "
             "BEGIN SELECT RAISE(ABORT, 'refs are kept'); END");
  auto removed = remove("ann", 0);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message,
            "Failed to delete voice reference (ann, slot 0): refs are kept");
  // The row is still there, so announcing a removal would have made windows drop a slot that
  // exists.
  EXPECT_EQ(slots_of("ann"), "0");
  EXPECT_TRUE(events().empty());
}

// Fills only what a test needs; the receipts use the speaker and the `ambiguous` flag, and the
// other fields keep their defaults.
store::VoiceReferenceInfo created(std::string speaker, bool ambiguous) {
  store::VoiceReferenceInfo info;
  info.speaker_id = std::move(speaker);
  info.has_audio = true;
  info.ambiguous = ambiguous;
  return info;
}

TEST_F(VoiceRefCommands, ParkedReceiptsAreHandedOutOnceInMeetingOrder) {
  engine::EnrolReceipts& parked = state_->recording->enrol_receipts;
  // "gone" has no speaker row, so its label can't be read and becomes null. Ben is parked as
  // "Benjamin" while his row says "Ben", to show that a refusal keeps the label it was parked
  // with.
  parked.park({std::string(kMeeting),
               {.created = {created("ann", true), created("gone", false)},
                .declined = {{"ben", "Benjamin", "mic", DeclineReason::TooSimilar}}}});
  parked.park({std::string(kOther),
               {.created = {},
                .declined = {{"ann", std::nullopt, "system", DeclineReason::NoUsableAudio}}}});
  // Labels of created references are read when the receipts are drained.
  lib().exec("UPDATE speaker SET label = 'Annie' WHERE id = 'ann'");

  auto receipts = drain();
  ASSERT_TRUE(receipts) << receipts.error().message;
  // Meetings come in the order they were parked, and within one the created references come before
  // the refusals. "Annie" is the new label, set after parking.
  EXPECT_EQ(receipts->dump(),
            fmt::format(R"([{{"kind":"created","speakerId":"ann","speakerLabel":"Annie",)"
                        R"("meetingId":"{0}","unclear":true}},)"
                        R"({{"kind":"created","speakerId":"gone","speakerLabel":null,)"
                        R"("meetingId":"{0}","unclear":false}},)"
                        R"({{"kind":"declined","speakerId":"ben","speakerLabel":"Benjamin",)"
                        R"("channel":"mic","reason":"too_similar","meetingId":"{0}"}},)"
                        R"({{"kind":"declined","speakerId":"ann","speakerLabel":null,)"
                        R"("channel":"system","reason":"no_usable_audio","meetingId":"{1}"}}])",
                        kMeeting, kOther));
  // Two references were created, but one invalidation covers both.
  EXPECT_EQ(events(), std::vector<std::string>{std::string(kSpeakersInvalidated)});

  // The first drain emptied the registry, so the repeat returns an empty array, not an error, and
  // sends no second event.
  auto again = drain();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->dump(), "[]");
  EXPECT_EQ(events().size(), 1u);
}

// A refusal changes no speaker, so windows have nothing to reload, but the receipt itself is still
// handed out.
TEST_F(VoiceRefCommands, OnlyDeclinedReceiptsInvalidateNothing) {
  state_->recording->enrol_receipts.park(
      {std::string(kMeeting),
       {.created = {}, .declined = {{"ben", "Ben", "system", DeclineReason::NoDominantVoice}}}});
  auto receipts = drain();
  ASSERT_TRUE(receipts) << receipts.error().message;
  EXPECT_EQ((*receipts)[0]["reason"], "no_dominant_voice");
  EXPECT_TRUE(events().empty());
}

TEST_F(VoiceRefCommands, ArgumentsAreChecked) {
  struct Case {
    const char* name;
    Json args;
    // A plain function pointer lets one loop run commands that differ only in name and arguments.
    CommandResult (*body)(CommandContext&);
    const char* error;
  };
  const Case cases[] = {
      {"db_add_voice_ref_from_segment",
       {{"segmentId", "l1"}},
       db_add_voice_ref_from_segment_command,
       "command db_add_voice_ref_from_segment missing required key speakerId"},
      {"db_get_voice_reference_audio",
       {{"speakerId", "ann"}, {"slot", 1.5}},
       db_get_voice_reference_audio_command,
       "invalid args `slot` for command `db_get_voice_reference_audio`"},
      {"db_delete_voice_reference",
       {{"speakerId", "ann"}},
       db_delete_voice_reference_command,
       "command db_delete_voice_reference missing required key slot"},
  };
  for (const Case& c : cases) {
    auto done = call(c.name, c.args, c.body);
    ASSERT_FALSE(done) << c.name;
    // Only the start is compared, because the message for a wrong type goes on with the parser's
    // own detail. A message shorter than expected simply compares unequal.
    EXPECT_EQ(done.error().message.substr(0, std::string_view(c.error).size()), c.error);
  }
  // Checked once after the loop: none of the refused calls may have sent anything.
  EXPECT_TRUE(events().empty());
}

} // namespace
} // namespace vorma::app::speaker::commands
