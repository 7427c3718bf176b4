#include "app/agent_window/voice/utterance.h"

#include <algorithm>

#include "app/agent_window/voice/chunk_speech.h"
#include "vorma-core/log.h"
#include "vorma-inference/tts/speech_synthesizer.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::voice::utterance";

using Clock = std::chrono::steady_clock;

// The steps an utterance and a one-off say share once they may speak: the
// recogniser check, the synthesizer, the output, the chunk loop.
struct Spoken {
  std::optional<SpeechRefusal> refusal; // before anything played, or what ended it
  SpokenOutcome outcome;
};

Spoken speak_whole_text(VoiceRuntime& runtime, std::string_view text, std::string_view voice,
                        const CancelFlag& cancel,
                        const std::function<void(ChunkProgress)>& progress) {
  Spoken spoken;
  if (runtime.heard_check().recogniser_would_hear()) {
    spoken.refusal = SpeechRefusal{SpeechRefusal::Kind::HeardByRecogniser};
    return spoken;
  }
  auto synthesizer = runtime.synthesizer();
  if (!synthesizer) {
    spoken.refusal = SpeechRefusal{SpeechRefusal::Kind::NoPack};
    return spoken;
  }
  auto output = runtime.open_output(synthesizer->sample_rate(), cancel);
  if (!output) {
    spoken.refusal = SpeechRefusal{SpeechRefusal::Kind::NoDevice, output.error().message};
    return spoken;
  }
  runtime.utterance_began();
  spoken.outcome = speak_chunks(*synthesizer, voice, **output, text, progress, [&runtime] {
    return runtime.heard_check().recogniser_would_hear();
  });
  runtime.utterance_ended();
  spoken.refusal = spoken.outcome.failure;
  return spoken;
}

std::uint64_t whole_millis(Clock::duration since) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

} // namespace

std::string_view cue_name(UtteranceCue cue) {
  switch (cue) {
  case UtteranceCue::Settle: return "Settle";
  case UtteranceCue::Released: return "Released";
  case UtteranceCue::Replayed: break;
  }
  return "Replayed";
}

void utterance_task(UtteranceRequest& request) {
  if (!request.text || !request.runtime) return;
  const std::string text = *request.text;
  const std::string voice = request.turn ? request.turn->voice_name() : std::string();
  // An answer's voice takes precedence over a preview.
  request.runtime->cancel_one_off(request.cancel);

  auto progress = [&](ChunkProgress step) {
    const std::uint64_t at = voicing_offset(text, step.end);
    const std::uint64_t heard = request.voicing ? request.voicing->heard : 0;
    request.voicing = TurnVoicing{step.done ? at : heard, at};
    if (request.turn) request.turn->publish(request);
  };
  const Spoken spoken = speak_whole_text(*request.runtime, text, voice, request.cancel, progress);

  if (spoken.refusal) log::warn(kTarget, "agent voice: {}", spoken.refusal->display());
  if (spoken.outcome.first_sample) {
    const bool replay = request.cue == UtteranceCue::Replayed;
    log::info(kTarget, "agent voice: first sample {}ms after {}, cue={}",
              whole_millis(*spoken.outcome.first_sample - request.reference),
              replay ? "the click" : "the run started", cue_name(request.cue));
  }

  std::optional<std::string> said = spoken.outcome.heard.said();
  // A replay that said nothing leaves the text said before.
  if (said || request.cue != UtteranceCue::Replayed) request.said = said;
  if (request.turn) request.turn->store_said(request);

  const bool had_voicing = request.voicing.has_value();
  request.voicing.reset();
  if (request.turn && (had_voicing || request.said)) request.turn->publish(request);
  if (request.turn && !request.cancel->load() && said && request.cue != UtteranceCue::Replayed)
    request.turn->completed(request);
}

Status say_once(VoiceRuntime* runtime, const std::function<bool()>& answer_under_way,
                std::string_view text, std::string_view voice,
                const std::function<void()>& started) {
  if (!runtime) return fail(std::string(kNoVoicePack));
  std::optional<CancelFlag> cancel = runtime->claim_one_off();
  if (!cancel) return fail(std::string(kVoiceAlreadyPlaying));
  if (answer_under_way && answer_under_way()) {
    runtime->release_one_off(*cancel);
    return fail(std::string(kAnswerUnderWay));
  }
  bool announced = false;
  auto progress = [&](ChunkProgress step) {
    if (step.done || announced) return;
    announced = true;
    if (started) started();
  };
  const Spoken spoken = speak_whole_text(*runtime, text, voice, *cancel, progress);
  runtime->stamp_last_end();
  runtime->release_one_off(*cancel);
  // Cut short by an answer's voice: the preview simply ends.
  if (spoken.refusal && !(*cancel)->load()) return fail(std::string(spoken.refusal->display()));
  return {};
}

} // namespace vorma::app::agent_window
