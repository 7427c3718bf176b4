/*
 * Drives the suggestion commands against a fixture library and checks the answers, the stored rows
 * and the events sent to the windows. Most tests call a command the way a window would; those
 * about the choice of the capture line and its audio call `claim_candidate_segments` directly.
 * Suggestions come from lines in Ann's voice, which the received path has to find itself, or are
 * placed straight into the shared candidate store or live roster. Synthetic voices, numbered by
 * index, keep unrelated lines apart so that a re-match does not disturb the expected rows.
 */
#include "app/speaker/commands/candidates.h"

#include <chrono>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/speaker/testing/learn_fixture.h"
#include "app/speaker/testing/voiceref_audio_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::commands {
namespace {

namespace fx = testing::voiceref_audio;
using Mode = settings::KnownSpeakerSuggestions;
using testing::learn::Line;
using testing::learn::near;
using testing::learn::voice;
using Ids = std::vector<std::string>;

// The fixture creates kM1 as a received meeting. kM2 has a row only in the tests that add it;
// elsewhere it is merely an id that is not kM1.
constexpr std::string_view kM1 = "0b7e2a58-93c4-4d1e-8a6f-2c5d9e1f3a47";
constexpr std::string_view kM2 = "5d2c8e41-7a3b-4f69-9c1d-8e4b2a6f0c35";

// A library with Ann, a frequent voice (a reference and a line elsewhere),
// Bob, and the meeting kM1 received from a phone.
class Candidates : public testing::learn::LearnTest {
protected:
  void SetUp() override {
    LearnTest::SetUp();
    speaker("ann", "Ann");
    speaker("bob", "Bob", 6);
    // Voice 0 belongs to Ann. Lines that must not resemble her use other indexes.
    voice_ref("ann", 0, voice(0));
    meeting("library", "", now_seconds() - 7200);
    line({.id = "lib-ann", .meeting = "library", .speaker = "ann"});
    meeting(kM1, "recordedOn = 'phone'");
  }

  // Runs a command body directly, as if the window "main" had called it. The name only labels the
  // context; `body` decides what is executed, so the two must be kept in step by hand.
  CommandResult call(const char* name, Json args, CommandResult (*body)(CommandContext&)) {
    CommandContext context(name, std::move(args), "main", app_);
    return body(context);
  }
  CommandResult list(std::string_view meeting) {
    return call("db_list_candidate_suggestions", Json{{"meetingId", meeting}},
                db_list_candidate_suggestions_command);
  }
  CommandResult dismiss(std::string_view meeting, std::string_view speaker) {
    return call("db_dismiss_candidate", Json{{"meetingId", meeting}, {"speakerId", speaker}},
                db_dismiss_candidate_command);
  }
  CommandResult accept(std::string_view meeting, std::string_view speaker) {
    return call("db_accept_candidate", Json{{"meetingId", meeting}, {"speakerId", speaker}},
                db_accept_candidate_command);
  }
  // The speaker ids a listing answered.
  Ids listed(std::string_view meeting) {
    // EXPECT does not end the function, so a failed listing is reported and then answered as an
    // empty list.
    auto got = list(meeting);
    EXPECT_TRUE(got) << got.error().message;
    Ids ids;
    if (got)
      for (const auto& entry : *got)
        ids.push_back(entry["speakerId"].get<std::string>());
    return ids;
  }

  // Three unattributed lines of Ann's voice: she is a likely person of the meeting.
  void anns_voice_in(std::string_view meeting) {
    // The lines run from 0 to 8, 10 to 18 and 20 to 28 s. Their ids start with the first four
    // characters of the meeting, as in "0b7e-v0", so two meetings can both be filled without a
    // clash.
    for (int i = 0; i < 3; ++i)
      line({.id = fmt::format("{}-v{}", meeting.substr(0, 4), i),
            .meeting = std::string(meeting),
            .start = 10.0 * i,
            .end = 10.0 * i + 8,
            .embedding = near(0, 0.2f)});
  }
  // A pending received suggestion of Ann with these evidence lines.
  void suggest_ann(std::string_view meeting, Ids lines) {
    // Skips the computation and writes to the store that `take_candidate` reads. This lets a test
    // choose evidence lines that no computation would suggest, such as ids that do not exist.
    // Calling it twice for a meeting appends a second entry.
    RosterEntry entry;
    entry.speaker_id = "ann";
    entry.label = "Ann";
    entry.color = 5;
    entry.kind = RosterKind::Maybe;
    entry.evidence = RosterEvidence{
        .channel = "system", .line_ids = std::move(lines), .count = 3, .last_text = std::nullopt};
    state_->received_candidates->lock()->pending[std::string(meeting)].push_back(entry);
  }
  // A minute of tone in the meeting's stored voice audio.
  void stored_audio(std::string_view meeting) {
    // Lines that are to be learned from this audio must lie within its 60 s.
    fx::write_shard(state_->voicerefs_dir, std::string(meeting), 0, 0.0,
                    fx::session_mp3(fx::steady(60, true)));
  }
  // The reset ties the roster to the meeting before the entries are filled in. The lock ends with
  // this helper, so a command called next can take it.
  void live_roster_of(std::string_view meeting, std::vector<RosterEntry> entries) {
    reset_live_roster(*state_->live_roster, std::string(meeting));
    auto data = state_->live_roster->lock();
    for (auto& entry : entries)
      data->entries.insert_or_assign(entry.speaker_id, entry);
  }
  // The events since the last `forget_events`, as "<event> <payload>".
  std::vector<std::string> emitted() const {
    // Skips the events already seen. `invalidated()` is not affected by `forget_events`, which is
    // why some tests below expect its total since the start.
    auto all = shell_.emitted_text();
    return {all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end()};
  }
  void forget_events() { seen_ = shell_.emitted_text().size(); }
  std::size_t seen_ = 0;
  std::string line_row(std::string_view id) {
    // Gives speaker, manual flag and kind as text, for example "bob|1|manual"; an unassigned line
    // reads "NULL|0|NULL".
    return rows(fmt::format(
        "SELECT speakerId, manualAssignment, assignmentKind FROM segment WHERE id = '{}'", id));
  }
};

// An asserted participant gets no evidence, since it is not a guess. A maybe gets an infinite
// distance, a value JSON cannot express, to check that it is written as null.
RosterEntry roster_entry(std::string id, RosterKind kind) {
  RosterEntry entry;
  entry.speaker_id = std::move(id);
  entry.color = 2;
  entry.kind = kind;
  if (kind != RosterKind::Asserted)
    entry.evidence = RosterEvidence{.channel = "microphone",
                                    .last_heard_ms = 1500,
                                    .line_ids = {"x1", "x2"},
                                    .count = 2,
                                    .last_text = "hi"};
  if (kind == RosterKind::Maybe) entry.best_distance = std::numeric_limits<float>::infinity();
  return entry;
}

TEST_F(Candidates, AReceivedMeetingListsItsLikelyPeopleAndAnnouncesOnlyAChange) {
  anns_voice_in(kM1);
  auto got = list(kM1);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 1u);
  const auto& ann = (*got)[0];
  EXPECT_EQ(ann["speakerId"], "ann");
  EXPECT_EQ(ann["kind"], "maybe");
  EXPECT_EQ(ann["speakerLabel"], "Ann");
  EXPECT_EQ(ann["sourceSegmentIds"].size(), 3u);
  EXPECT_EQ(ann["meetingId"], kM1);
  EXPECT_EQ(invalidated(), Ids{"rowMaybes"});

  // The second listing computes and stores the candidates again. The total stays at one
  // announcement because the stored list did not change.
  EXPECT_EQ(listed(kM1), Ids{"ann"});
  EXPECT_EQ(invalidated().size(), 1u) << "the same list again is no change";
}

TEST_F(Candidates, OnlySuggestOnlyComputesAndOnlyForMeetingsFromElsewhere) {
  meeting(kM2);
  anns_voice_in(kM1);
  anns_voice_in(kM2);
  struct Case {
    Mode mode;
    std::string_view meeting;
    bool listed;
  };
  // The cases run in order on the same store. The first lists Ann; the second finds nothing for
  // kM2, a meeting that was not received; AutoAdd clears kM1's list; Off has nothing left to
  // clear; the last lists her again.
  const Case cases[] = {
      {Mode::SuggestOnly, kM1, true}, {Mode::SuggestOnly, kM2, false}, {Mode::AutoAdd, kM1, false},
      {Mode::Off, kM1, false},        {Mode::SuggestOnly, kM1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", settings::to_string(c.mode), c.meeting));
    use_setting(c.mode);
    EXPECT_EQ(listed(c.meeting), c.listed ? Ids{"ann"} : Ids{});
  }
  // Listed, cleared by the mode change, listed again: three changes.
  EXPECT_EQ(invalidated(), (Ids{"rowMaybes", "rowMaybes", "rowMaybes"}));
}

TEST_F(Candidates, TheLiveRosterListsItsCandidatesOnlyNeverAnAssertedParticipant) {
  anns_voice_in(kM1);
  suggest_ann(kM1, {"x1"});
  // Ann is available from the received side as well, both by her lines and by a stored suggestion,
  // so her absence from the answer shows that the live roster took precedence.
  live_roster_of(kM1,
                 {roster_entry("cy", RosterKind::Maybe), roster_entry("dee", RosterKind::Inferred),
                  roster_entry("bob", RosterKind::Asserted)});
  auto got = list(kM1);
  ASSERT_TRUE(got) << got.error().message;
  // Compares the whole text to fix the order of the keys and to show that only a maybe carries
  // `bestDistance` and `margin`. Doubled braces are fmt's escape for a single one, and {0} inserts
  // the meeting id in both objects.
  EXPECT_EQ(got->dump(),
            fmt::format(R"([{{"speakerId":"cy","speakerLabel":null,"speakerColor":2,)"
                        R"("kind":"maybe","channel":"microphone","lastHeardAtMs":1500,)"
                        R"("sourceSegmentIds":["x1","x2"],"evidenceCount":2,)"
                        R"("bestDistance":null,"margin":null,"lastUtteranceText":"hi",)"
                        R"("meetingId":"{0}"}},)"
                        R"({{"speakerId":"dee","speakerLabel":null,"speakerColor":2,)"
                        R"("kind":"inferred","channel":"microphone","lastHeardAtMs":1500,)"
                        R"("sourceSegmentIds":["x1","x2"],"evidenceCount":2,)"
                        R"("lastUtteranceText":"hi","meetingId":"{0}"}}])",
                        kM1));
  EXPECT_TRUE(invalidated().empty()) << "the received candidates were not touched";

  // A roster of only asserted participants has no candidates: the received ones show.
  live_roster_of(kM1, {roster_entry("bob", RosterKind::Asserted)});
  EXPECT_EQ(listed(kM1), Ids{"ann"});
}

TEST_F(Candidates, AReceivedDismissalHoldsUntilTheProcessRestarts) {
  anns_voice_in(kM1);
  ASSERT_EQ(listed(kM1), Ids{"ann"});
  forget_events();

  auto dismissed = dismiss(kM1, "ann");
  ASSERT_TRUE(dismissed) << dismissed.error().message;
  EXPECT_TRUE(dismissed->is_null());
  EXPECT_EQ(emitted(), (Ids{fmt::format(R"(speaker:candidate_dismissed {{"meetingId":"{}",)"
                                        R"("speakerId":"ann"}})",
                                        kM1),
                            R"(db:invalidated {"domains":["rowMaybes"]})"}));
  // Ann's lines are still there, so the computation would suggest her again; only the remembered
  // dismissal holds her back.
  EXPECT_EQ(listed(kM1), Ids{}) << "recomputed, still dismissed";

  forget_events();
  ASSERT_TRUE(dismiss(kM1, "ann"));
  EXPECT_EQ(emitted(), Ids{}) << "nothing left to dismiss";

  // A new process remembers nothing.
  state_->received_candidates = std::make_shared<ReceivedCandidates>();
  EXPECT_EQ(listed(kM1), Ids{"ann"});
}

TEST_F(Candidates, ALiveDismissalHoldsForTenMinutes) {
  live_roster_of(kM1, {roster_entry("cy", RosterKind::Maybe)});
  // The moment of the dismissal lies between the two clock readings. 599 s after the earlier one
  // is surely still within ten minutes, and 601 s after the later one is surely past them, so the
  // test needs neither waiting nor a fake clock.
  const auto before = RosterClock::now();
  ASSERT_TRUE(dismiss(kM1, "cy"));
  const auto after = RosterClock::now();
  EXPECT_EQ(emitted().size(), 2u);
  EXPECT_EQ(listed(kM1), Ids{});

  auto data = state_->live_roster->lock();
  EXPECT_FALSE(roster_may_suggest(*data, kM1, "cy", before + std::chrono::seconds(599)));
  EXPECT_TRUE(roster_may_suggest(*data, kM1, "cy", after + std::chrono::seconds(601)));
}

TEST_F(Candidates, AcceptingJoinsLearnsFromTheLongestLineAndClaimsTheRest) {
  meeting(kM2);
  stored_audio(kM1);
  // Far from every voice and from each other: no re-match moves them.
  line({.id = "short", .meeting = std::string(kM1), .start = 0, .end = 5, .embedding = voice(3)});
  // With 9 s this is the only line that can be learned from: "short" lasts 5 s, "bobs" was
  // assigned by hand, and "elsewhere" belongs to another meeting although it is longer.
  line({.id = "long", .meeting = std::string(kM1), .start = 10, .end = 19, .embedding = voice(2)});
  line({.id = "bobs",
        .meeting = std::string(kM1),
        .speaker = "bob",
        .start = 20,
        .end = 30,
        .embedding = voice(4),
        .manual = true});
  line({.id = "elsewhere",
        .meeting = std::string(kM2),
        .start = 0,
        .end = 10,
        .embedding = voice(5)});
  suggest_ann(kM1, {"short", "long", "bobs", "elsewhere"});

  auto accepted = accept(kM1, "ann");
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_TRUE(accepted->is_null());

  EXPECT_EQ(
      rows(fmt::format("SELECT speakerId FROM meeting_participant WHERE meetingId = '{}'", kM1)),
      "ann");
  // One line of each outcome: moved by hand to learn from it, claimed as matched, left with Bob
  // because a person had put it there, and left alone in the other meeting.
  EXPECT_EQ(line_row("long"), "ann|1|manual");
  EXPECT_EQ(line_row("short"), "ann|0|matched");
  EXPECT_EQ(line_row("bobs"), "bob|1|manual");
  EXPECT_EQ(line_row("elsewhere"), "NULL|0|NULL");
  // Slot 0 is the fixture's own reference, which has no segment; the newly learned one takes slot
  // 1.
  EXPECT_EQ(rows("SELECT slot, segmentId FROM voice_reference WHERE speakerId = 'ann' "
                 "ORDER BY slot"),
            "0|NULL;1|long");

  // Assignment objects keep their keys in byte order.
  const std::string batch =
      R"(speaker:batch_assigned {"assignments":[)"
      R"({"assignmentKind":"manual","confidence":null,"manualAssignment":true,"runnerUp":null,)"
      R"("segmentId":"long","speakerColor":5,"speakerId":"ann","speakerLabel":"Ann"},)"
      R"({"assignmentKind":"matched","confidence":null,"manualAssignment":false,"runnerUp":null,)"
      R"("segmentId":"short","speakerColor":5,"speakerId":"ann","speakerLabel":"Ann"}],)"
      R"("unassignments":[]})";
  const auto all = emitted();
  // Returns the position of the first event that starts with the prefix, or the size of the list
  // if there is none. Comparing with the size therefore proves that the event was sent before its
  // position is used.
  const auto at = [&](std::string_view prefix) {
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].starts_with(prefix)) return i;
    return all.size();
  };
  ASSERT_LT(at(batch), all.size()) << fmt::format("{}", fmt::join(all, "\n"));
  EXPECT_EQ(all[at(batch) + 1],
            R"(db:invalidated {"domains":["meetings","speakers","transcript"]})");
  // The acceptance is the first event, ahead of the ones that report the writes.
  EXPECT_EQ(at("speaker:candidate_accepted"), 0u);
  EXPECT_LT(at(batch), at("voice_reference:learning_outcome"));
  EXPECT_LT(at("voice_reference:learning_outcome"),
            at(R"(voice_reference:created {"speakerId":"ann","slot":1,)"));

  // Taken for good: a second yes finds nothing and says nothing.
  forget_events();
  ASSERT_TRUE(accept(kM1, "ann"));
  EXPECT_EQ(emitted(), Ids{});
}

TEST_F(Candidates, ASuggestionWithoutUsableLinesIsADismissal) {
  struct Case {
    const char* name;
    Ids lines;
    bool lock_system;
  };
  const Case cases[] = {
      {"NoLines", {}, false},
      {"AllGone", {"gone1", "gone2"}, false},
      {"AllOnALockedChannel", {"sys1"}, true},
  };
  // This 9 s line would qualify for learning. It is unusable in the last case only because its
  // channel is locked.
  line({.id = "sys1", .meeting = std::string(kM1), .end = 9, .embedding = voice(2)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forget_events();
    // The cases share one meeting, so the flag is written every time and not only when it should
    // be set.
    exec(fmt::format("UPDATE meeting SET systemLocked = {} WHERE id = '{}'", c.lock_system ? 1 : 0,
                     kM1));
    // Suggested anew for each case, because accepting takes the suggestion away even when it ends
    // as a dismissal.
    suggest_ann(kM1, c.lines);
    auto accepted = accept(kM1, "ann");
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(emitted(), (Ids{fmt::format(R"(speaker:candidate_dismissed {{"meetingId":"{}",)"
                                          R"("speakerId":"ann"}})",
                                          kM1),
                              R"(db:invalidated {"domains":["rowMaybes"]})"}));
    EXPECT_EQ(rows("SELECT count(*) FROM meeting_participant"), "0");
    EXPECT_EQ(line_row("sys1"), "NULL|0|NULL");
  }
}

TEST_F(Candidates, OnlyTheMeetingBeingRecordedIsCutFromTheLiveAudio) {
  // Silence as long as each window asked for; no stored audio at all.
  const ClipExtractor recording = [](std::string_view, double start, double end) {
    // Turns seconds into bytes at 64000 per second, so a 9 s window gives a clip of 576000 bytes.
    // The content does not matter here, only that a clip of the right length exists.
    return std::optional<Clip>(Clip(static_cast<std::size_t>((end - start) * 64000.0), 0));
  };
  struct Case {
    const char* name;
    bool live;
    std::string_view recorded;
    bool learned;
  };
  // Learning needs both conditions. In the second case the meeting is live but the audio belongs
  // to kM2; in the third the audio matches but the meeting is no longer live. As no audio is
  // stored either, both end without a clip.
  const Case cases[] = {
      {"TheRecordedMeeting", true, kM1, true},
      {"AnotherMeetingIsRecorded", true, kM2, false},
      {"AFinishedMeeting", false, kM1, false},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n; // a line of its own, in a voice of its own
    // New id, time and voice for each round, because the lines of earlier rounds stay in the
    // meeting and could otherwise be re-matched.
    const std::string id = fmt::format("line{}", n);
    const double start = 10.0 * static_cast<double>(n);
    line({.id = id,
          .meeting = std::string(kM1),
          .start = start,
          .end = start + 9,
          .embedding = voice(n)});
    auto claim = claim_candidate_segments(
        *state_, LiveClipSource{std::string(c.recorded), recording}, kM1, "ann", {id}, c.live);
    ASSERT_TRUE(claim) << claim.error().message;
    // Missing audio prevents only the learning. The line still goes to Ann in all three cases.
    EXPECT_EQ(claim->capture_segment_id, id) << "the move happens with or without audio";
    EXPECT_EQ(rows(fmt::format("SELECT count(*) FROM voice_reference WHERE segmentId = '{}'", id)),
              c.learned ? "1" : "0");
  }
}

// One suggestion and what should become of it. `capture` is empty when no line may be learned
// from, and `claimed` leaves out the capture line as well as lines that must stay as they are.
struct CaptureCase {
  const char* name;
  std::vector<Line> lines; // all of kM1, in the suggestion's order
  std::optional<std::string> capture;
  Ids claimed;
};

// GoogleTest finds this by its name and argument types and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const CaptureCase& c, std::ostream* out) { *out << c.name; }

class CaptureChoice : public Candidates, public ::testing::WithParamInterface<CaptureCase> {};

// Lines at 0, 10, 20, 30 s, each in a voice of its own.
Line timed(std::string id, int slot, double seconds, bool manual = false, bool copied = false,
           bool embedding = true) {
  // Slot and length give the times: slot 1 with 7 s runs from 10 to 17 s. The voice index is one
  // higher than the slot, which keeps voice 0 free for Ann, whose reference would otherwise match
  // the line.
  Line l{.id = std::move(id), .meeting = std::string(kM1)};
  l.start = 10.0 * slot;
  l.end = l.start + seconds;
  if (embedding) l.embedding = voice(static_cast<std::size_t>(slot + 1));
  if (manual) {
    // A manual line needs an owner other than Ann; otherwise it could not show that the assignment
    // was left alone.
    l.speaker = "bob";
    l.manual = true;
  }
  l.copied = copied;
  return l;
}

TEST_P(CaptureChoice, TheLongestCleanLineOfSevenSecondsIsLearnedFrom) {
  const CaptureCase& c = GetParam();
  stored_audio(kM1);
  Ids ids;
  for (const Line& l : c.lines) {
    line(l);
    ids.push_back(l.id);
  }
  // Has to exist before the call, since the message is written while the capture line is being
  // chosen.
  vorma::testing::LogCapture logs;
  auto claim = claim_candidate_segments(*state_, std::nullopt, kM1, "ann", ids, false);
  ASSERT_TRUE(claim) << claim.error().message;
  EXPECT_EQ(claim->capture_segment_id, c.capture);
  EXPECT_EQ(claim->capture.has_value(), c.capture.has_value());
  EXPECT_EQ(claim->claimed_segment_ids, c.claimed);
  // The message must appear when no line was chosen and must be absent when one was, so both
  // directions are checked.
  EXPECT_EQ(logs.contains("accept_candidate: no source segment qualifies for voice-ref capture "
                          "(all <7s or missing embedding); falling back to claim-only path"),
            !c.capture);
  if (c.capture) {
    EXPECT_EQ(line_row(*c.capture), "ann|1|manual");
    // The fixture already fills slot 0, so a reference learned here lands in slot 1 and must name
    // the chosen line.
    EXPECT_EQ(rows("SELECT segmentId FROM voice_reference WHERE slot = 1"), *c.capture);
  }
  for (const std::string& id : c.claimed)
    EXPECT_EQ(line_row(id), "ann|0|matched") << id;
}

// The cases mark the edges of the choice: 6.9 s is too short and 7 s is enough, and of two 9 s
// lines the earlier one in the list wins. In the last case "ok" is chosen with 7.5 s although
// three lines of 9 s compete. Of those, "copy" and "mute" are still claimed, while "mine" appears
// nowhere because a person assigned it.
const CaptureCase kCaptureCases[] = {
    {"SixPointNineSecondsLearnsNothing",
     {timed("a", 0, 6.9), timed("b", 1, 3)},
     std::nullopt,
     {"a", "b"}},
    {"ExactlySevenSecondsQualifies", {timed("a", 0, 6.9), timed("b", 1, 7)}, "b", {"a"}},
    {"TheFirstOfEquallyLongLinesWins",
     {timed("a", 0, 8), timed("b", 1, 9), timed("c", 2, 9)},
     "b",
     {"a", "c"}},
    {"ManualCopiedAndVoicelessLinesAreNeverLearnedFrom",
     {timed("mine", 0, 9, true), timed("copy", 1, 9, false, true),
      timed("mute", 2, 9, false, false, false), timed("ok", 3, 7.5)},
     "ok",
     {"copy", "mute"}},
};

// The case name becomes part of the test name, so it may contain only letters and digits and must
// be unique within the list.
INSTANTIATE_TEST_SUITE_P(Candidates, CaptureChoice, ::testing::ValuesIn(kCaptureCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorma::app::speaker::commands
