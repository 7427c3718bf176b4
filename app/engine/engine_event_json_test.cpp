/*
 * Pins the exact text that engine_event_json produces and checks how that text is sent. Small
 * builders supply a minimal utterance, speaker or stop event; a test then sets just the fields it
 * is about and compares the whole string, or parses it back when only one key or a numeric value
 * matters. The last two tests use a fixture with a fake shell, which records what was emitted,
 * passes it to listeners and can be told to fail.
 */
#include "app/engine/engine_event_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using namespace vorma::engine;

// Leaves the optional fields unset, so its JSON has just six keys: type, id, source, state, text
// and startTime. Expected strings across the tests build on these values, so a change here alters
// them all.
CommittedUtterance bare_utterance() {
  CommittedUtterance u;
  u.id = "u1";
  u.source = "microphone";
  u.state = UtteranceState::Partial;
  u.text = "hello";
  u.start_time = 1.5;
  return u;
}

// Passing nullopt as the label drops speakerLabel from the output, while a colour of 0 is still
// written because the colour is not an optional key.
SpeakerMatch speaker(std::optional<std::string> label = "Ana", std::int32_t color = 3,
                     SpeakerMatchKind kind = SpeakerMatchKind::Matched) {
  SpeakerMatch s;
  s.speaker_id = "s1";
  s.speaker_label = std::move(label);
  s.speaker_color = color;
  s.kind = kind;
  return s;
}

// The margins passed in (0.125, 0.25, 0.5) are exact in binary, so the expected text does not
// depend on rounding.
RunnerUp runner_up(std::optional<std::string> label, float margin) {
  return RunnerUp{"s2", std::move(label), margin};
}

// The session id is always empty here, so sessionId is absent from the output; the case that needs
// one builds SessionStopped directly. The two flags are adjacent bools, discarded first, and
// swapping them would still compile.
SessionStopped stopped(std::optional<std::string> meeting_id, bool discarded, bool is_import) {
  return SessionStopped{std::nullopt, std::move(meeting_id), discarded, is_import};
}

CommittedUtterance with_speaker(SpeakerMatch s) {
  auto u = bare_utterance();
  u.speaker = std::move(s);
  return u;
}

// Compares whole strings, so a missing, extra or reordered key fails. It also fixes which false
// values are written: isResume and fatal appear as false, whereas discarded and isImport appear
// only when true.
TEST(EngineEventJson, ByteFormOfEachCase) {
  // Embeddings hold floats and times hold doubles, so non-finite values are tried in both widths.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  SpeakerMatch unlabelled_runner_up = speaker();
  unlabelled_runner_up.runner_up = runner_up(std::nullopt, 0.25f);
  SpeakerMatch labelled_runner_up = speaker();
  labelled_runner_up.runner_up =
      RunnerUp{.speaker_id = "s2", .speaker_label = "Bo", .margin = 0.5f};
  // The rule goes out under matchRule as the very text given here, after kind and with no mapping
  // to other names.
  const auto with_rule = [](const char* rule) {
    SpeakerMatch s = speaker();
    s.match_rule = rule;
    return with_speaker(s);
  };
  // Four values go in and four come out, [0.5,null,-1,null]. Dropping the non-finite ones would
  // shift -1 to another position in the vector.
  auto nan_embedding = bare_utterance();
  nan_embedding.embedding =
      std::vector<float>{0.5f, nan, -1.0f, std::numeric_limits<float>::infinity()};
  // A set but infinite end time is written as null, which differs from an unset one, where the
  // endTime key is left out altogether.
  auto infinite_end = bare_utterance();
  infinite_end.end_time = inf;

  struct Case {
    const char* name;
    EngineEvent event;
    const char* json;
  };
  // Numbers are expected without padding: -1.0f becomes -1, while 1700000000.25 keeps its fraction
  // and is not turned into an exponent. An absent failure count and an empty selection list both
  // remove their keys.
  const std::vector<Case> cases = {
      {"models ready alone", ModelsReady{}, R"({"type":"modelsReady"})"},
      {"session started, bare", SessionStarted{}, R"({"type":"sessionStarted","isResume":false})"},
      {"session started, full",
       SessionStarted{
           .session_id = "x", .meeting_id = "m", .started_at = 1700000000.25, .is_resume = true},
       R"({"type":"sessionStarted","sessionId":"x","meetingId":"m","startedAt":1700000000.25,"isResume":true})"},
      {"session stopped, kept", SessionStopped{"x", "m", false, false},
       R"({"type":"sessionStopped","sessionId":"x","meetingId":"m"})"},
      {"session stopped, discarded", stopped("m", true, false),
       R"({"type":"sessionStopped","meetingId":"m","discarded":true})"},
      {"session stopped, import", stopped(std::nullopt, false, true),
       R"({"type":"sessionStopped","isImport":true})"},
      {"bare utterance", bare_utterance(),
       R"({"type":"utterance","id":"u1","source":"microphone","state":"partial","text":"hello","startTime":1.5})"},
      {"speaker without optional keys",
       with_speaker(speaker(std::nullopt, 0, SpeakerMatchKind::Tentative)),
       R"({"type":"utterance","id":"u1","source":"microphone","state":"partial","text":"hello","startTime":1.5,"speaker":{"speakerId":"s1","speakerColor":0,"kind":"tentative"}})"},
      {"runner-up without label", with_speaker(unlabelled_runner_up),
       R"({"type":"utterance","id":"u1","source":"microphone","state":"partial","text":"hello","startTime":1.5,"speaker":{"speakerId":"s1","speakerLabel":"Ana","speakerColor":3,"kind":"matched","runnerUp":{"speakerId":"s2","margin":0.25}}})"},
      {"runner-up with label", with_speaker(labelled_runner_up),
       R"({"type":"utterance","id":"u1","source":"microphone","state":"partial","text":"hello","startTime":1.5,"speaker":{"speakerId":"s1","speakerLabel":"Ana","speakerColor":3,"kind":"matched","runnerUp":{"speakerId":"s2","speakerLabel":"Bo","margin":0.5}}})"},
      {"rule flat", with_rule("flat"),
       R"({"type":"utterance","id":"u1","source":"microphone","state":"partial","text":"hello","startTime":1.5,"speaker":{"speakerId":"s1","speakerLabel":"Ana","speakerColor":3,"kind":"matched","matchRule":"flat"}})"},
      {"rule margin", with_rule("margin"),
       R"({"type":"utterance","id":"u1","source":"microphone","state":"partial","text":"hello","startTime":1.5,"speaker":{"speakerId":"s1","speakerLabel":"Ana","speakerColor":3,"kind":"matched","matchRule":"margin"}})"},
      {"rule anchor", with_rule("anchor"),
       R"({"type":"utterance","id":"u1","source":"microphone","state":"partial","text":"hello","startTime":1.5,"speaker":{"speakerId":"s1","speakerLabel":"Ana","speakerColor":3,"kind":"matched","matchRule":"anchor"}})"},
      {"NaN in an embedding keeps its place", nan_embedding,
       R"({"type":"utterance","id":"u1","source":"microphone","state":"partial","text":"hello","startTime":1.5,"embedding":[0.5,null,-1,null]})"},
      {"infinite end time", infinite_end,
       R"({"type":"utterance","id":"u1","source":"microphone","state":"partial","text":"hello","startTime":1.5,"endTime":null})"},
      {"error", EngineError{"Models failed", true, EngineErrorKind::ModelLoad},
       R"({"type":"error","message":"Models failed","fatal":true,"kind":"modelLoad"})"},
      {"error of a session", EngineError{"No start", false, EngineErrorKind::RecordingStart},
       R"({"type":"error","message":"No start","fatal":false,"kind":"recordingStart"})"},
      {"worker crash", EngineError{"Crashed", false, EngineErrorKind::WorkerCrash},
       R"({"type":"error","message":"Crashed","fatal":false,"kind":"workerCrash"})"},
      {"mute", MuteChanged{"system", true},
       R"({"type":"muteChanged","source":"system","isMuted":true})"},
      {"warning without count or selections",
       HealthWarning{HealthWarningKind::MicLost, "Lost.", {}, {}},
       R"({"type":"healthWarning","kind":"micLost","message":"Lost."})"},
      {"warning with count and selections",
       HealthWarning{HealthWarningKind::AsrDegraded,
                     "Slow.",
                     4u,
                     {{"usb-1", CaptureChannel::Mic}, {"hdmi", CaptureChannel::System}}},
       R"({"type":"healthWarning","kind":"asrDegraded","message":"Slow.","consecutiveFailures":4,"selections":[{"deviceUid":"usb-1","channel":"mic"},{"deviceUid":"hdmi","channel":"system"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text comparison is the stricter check, since parsing hides spacing and treats 2 and 2.0
    // as equal numbers.
    EXPECT_EQ(engine_event_json(c.event), c.json);
    // What the page reads is the same object.
    EXPECT_EQ(OrderedJson::parse(engine_event_json(c.event)), OrderedJson::parse(c.json));
  }
}

// Sets all the optional parts of one utterance together, because their order relative to each
// other shows only when they are all present. Within the speaker, confidence comes between kind
// and runnerUp, and matchRule comes last.
TEST(EngineEventJson, FullUtteranceKeepsKeyOrder) {
  auto u = bare_utterance();
  u.state = UtteranceState::Committed;
  u.end_time = 2.75;
  SpeakerMatch s = speaker();
  s.kind = SpeakerMatchKind::Locked;
  s.confidence = 0.875f;
  s.runner_up = runner_up("Bo", 0.125f);
  s.match_rule = "anchor";
  u.speaker = s;
  u.embedding = std::vector<float>{0.5f, -0.25f};
  u.embedding_window = EmbeddingWindow{12, 4, true};
  u.word_timings = std::vector<WordTiming>{{"hello", 1.5, 2.0}, {"there", 2.0, 2.75}};
  u.language = "en";
  // The adjacent literals are joined into one string, so each piece but the last has to end with
  // its own comma.
  EXPECT_EQ(
      engine_event_json(u),
      R"({"type":"utterance","id":"u1","source":"microphone","state":"committed","text":"hello","startTime":1.5,"endTime":2.75,)"
      R"("speaker":{"speakerId":"s1","speakerLabel":"Ana","speakerColor":3,"kind":"locked","confidence":0.875,"runnerUp":{"speakerId":"s2","speakerLabel":"Bo","margin":0.125},"matchRule":"anchor"},)"
      R"("embedding":[0.5,-0.25],"embeddingWindow":{"startSec":12,"lenSec":4,"ambiguous":true},)"
      R"("wordTimings":[{"word":"hello","startTime":1.5,"endTime":2},{"word":"there","startTime":2,"endTime":2.75}],"language":"en"})");
}

// Reads back just the key in question, so these checks hold even if other parts of the layout
// change.
TEST(EngineEventJson, EachStateAndSpeakerKindHasItsName) {
  const std::pair<UtteranceState, const char*> states[] = {
      {UtteranceState::Partial, "partial"},
      {UtteranceState::Pending, "pending"},
      {UtteranceState::Committed, "committed"}};
  for (const auto& [state, name] : states) {
    auto u = bare_utterance();
    u.state = state;
    EXPECT_EQ(OrderedJson::parse(engine_event_json(u))["state"], name);
  }
  const std::pair<SpeakerMatchKind, const char*> kinds[] = {
      {SpeakerMatchKind::Tentative, "tentative"},
      {SpeakerMatchKind::Matched, "matched"},
      {SpeakerMatchKind::Locked, "locked"},
      {SpeakerMatchKind::Manual, "manual"},
      {SpeakerMatchKind::Default, "default"}};
  for (const auto& [kind, name] : kinds) {
    SpeakerMatch s = speaker();
    s.kind = kind;
    EXPECT_EQ(OrderedJson::parse(engine_event_json(with_speaker(s)))["speaker"]["kind"], name);
  }
  // Listed in the numeric order of HealthWarningKind, starting at 0, because the loop casts the
  // index to the enum. A kind inserted in the middle would shift every later name.
  const char* warnings[] = {"micUnavailable", "audioArtifactsUnavailable", "audioSourceFallback",
                            "asrDegraded",    "deviceRecovered",           "micLost"};
  // The bound is written out by hand: a seventh name added to the list would go unchecked until it
  // is raised too.
  for (std::uint8_t i = 0; i < 6; ++i) {
    const HealthWarning w{static_cast<HealthWarningKind>(i), "m", {}, {}};
    EXPECT_EQ(OrderedJson::parse(engine_event_json(w))["kind"], warnings[i]);
  }
}

TEST(EngineEventJson, StringsAreEscapedAndUnicodePassesThrough) {
  struct Case {
    std::string text;
    std::string written; // between the quotes
  };
  // The NUL case needs the explicit length of 5, since a plain C string would end at "nul".
  // Control characters below 0x20 are escaped, but 0x7f and the slash are not. Bad UTF-8 becomes
  // one U+FFFD (EF BF BD) for each bad byte, not for each sequence: the cut pair E6 97 gives two
  // and the surrogate ED A0 80 gives three.
  const std::vector<Case> cases = {
      {"say \"hi\" \\ there", R"(say \"hi\" \\ there)"},
      {"a\nb\tc\rd\be\ff", R"(a\nb\tc\rd\be\ff)"},
      {std::string("nul\0x", 5), R"(nul\u0000x)"},
      {"\x01\x1f", R"(\u0001\u001f)"},
      {"\x7f", "\x7f"},
      {"Grüße, 日本語, 😀", "Grüße, 日本語, 😀"},
      {"/slash", "/slash"},
      // Not UTF-8: a stray continuation, a cut sequence, an overlong form, a surrogate.
      {"a\x80z", "a\xEF\xBF\xBDz"},
      {"end\xE6\x97", "end\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string json = engine_event_json(MuteChanged{c.text, false});
    EXPECT_EQ(json, R"({"type":"muteChanged","source":")" + c.written + R"(","isMuted":false})");
    // Always readable JSON; valid text reads back unchanged.
    const auto parsed = OrderedJson::parse(json, nullptr, false);
    // The false passed to parse turns exceptions off, so bad JSON shows up as a discarded value;
    // the test stops here before indexing into it.
    ASSERT_FALSE(parsed.is_discarded());
    // A replaced byte cannot be recovered, so only cases without U+FFFD can be compared with their
    // input.
    if (c.written.find("\xEF\xBF\xBD") == std::string::npos) {
      EXPECT_EQ(parsed["source"], c.text);
    }
  }
}

TEST(EngineEventJson, FloatsReadBackExactly) {
  // Covers the edges of the type: 3.4028235e38f is the largest float and 1e-45f rounds to the
  // smallest subnormal. 16777217 is 2^24 + 1, which a float cannot hold, so the value stored and
  // expected back is 16777216.
  const std::vector<float> floats = {0.1f,   -0.0f,       1e-38f,      3.4028235e38f, 1.0f / 3.0f,
                                     1e-45f, 16777217.0f, 123456.789f, -2.5e-7f};
  const std::vector<double> doubles = {0.1, 1.0 / 3.0, 1e300, 5e-324, 86399.999, 1234567.000001};
  auto u = bare_utterance();
  u.embedding = floats;
  // The optional list starts out empty, so it must be created before anything is pushed into it.
  u.word_timings.emplace();
  for (double d : doubles)
    u.word_timings->push_back({"w", d, -d});
  const auto parsed = OrderedJson::parse(engine_event_json(u));
  ASSERT_EQ(parsed["embedding"].size(), floats.size());
  for (std::size_t i = 0; i < floats.size(); ++i) {
    // Read as a 32-bit float, it is the same value (-0 reads back as an integer 0 here).
    const float back = static_cast<float>(parsed["embedding"][i].get<double>());
    // Zero and -0 compare equal, so the lost sign passes here; the text search at the end of the
    // test is what checks for "-0".
    EXPECT_EQ(back, floats[i]) << i;
  }
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    // Compared without tolerance: a 64-bit value must survive the round trip bit for bit, and the
    // negated end times try the same digits with a sign.
    EXPECT_EQ(parsed["wordTimings"][i]["startTime"].get<double>(), doubles[i]);
    EXPECT_EQ(parsed["wordTimings"][i]["endTime"].get<double>(), -doubles[i]);
  }
  // Shortest forms: a 32-bit 0.1 is written as 0.1, not as its 64-bit expansion.
  EXPECT_NE(engine_event_json(u).find("[0.1,-0,1e-38,"), std::string::npos);
}

// A writer that assigned to or cleared the buffer would lose the prefix.
TEST(EngineEventJson, WriteAppendsToTheBuffer) {
  std::string out = "prefix:";
  write_engine_event(out, ModelsReady{});
  EXPECT_EQ(out, R"(prefix:{"type":"modelsReady"})");
}

// The handle is built from the shell and the runtime, so it is declared after both: members are
// constructed in this order and destroyed in reverse, the handle first.
class EngineEventEmit : public ::testing::Test {
protected:
  // Runs before any member is destroyed, so the runtime is shut down while the shell and the
  // handle still exist.
  void TearDown() override { runtime.shutdown(); }
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
};

TEST_F(EngineEventEmit, SendsTheTextToEveryWindowAndInProcessListeners) {
  std::vector<Json> heard;
  // Has to be registered before the emission below to hear it. The listener receives parsed JSON,
  // while the shell's own record keeps the text as sent.
  shell.listen("engine:event",
               [&](const Json& payload, const std::string&) { heard.push_back(payload); });
  ASSERT_TRUE(emit_engine_event(app, MuteChanged{"microphone", true}));
  const auto sent = shell.emitted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "engine:event");
  // No target means the event was addressed to every window and not to a single one.
  EXPECT_FALSE(sent[0].target);
  EXPECT_EQ(sent[0].text, R"({"type":"muteChanged","source":"microphone","isMuted":true})");
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]["isMuted"], true);
}

TEST_F(EngineEventEmit, HostLogsAFailedEmissionAndGoesOn) {
  shell.fail_text_emits("no windows");
  vorma::testing::LogCapture logs;
  EXPECT_FALSE(emit_engine_event(app, ModelsReady{}));
  // Discards whatever the direct call may have logged, so the single line expected below belongs
  // to host_emit_event alone.
  logs.clear();
  host_emit_event(app, ModelsReady{});
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Error);
  EXPECT_EQ(lines[0].message, "Failed to emit engine event: no windows");

  // Lifts the failure so the next emission succeeds. A retry of the earlier events would make the
  // count below more than one.
  shell.fail_text_emits(std::nullopt);
  host_emit_event(app, ModelsReady{});
  EXPECT_EQ(shell.emitted().size(), 1u); // nothing was kept back to be re-sent
}

} // namespace
} // namespace vorma::app::engine
