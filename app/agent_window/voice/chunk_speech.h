// Saying a text chunk by chunk onto one open output: each chunk found in the
// text (so that progress can point into it), rewritten for speech,
// synthesized and pushed block by block, and, once the output is finished,
// what the listener really heard. The whole-text loop (`speak_chunks`)
// serves the utterance and the one-off say; the voice stream drives
// `ChunkSpeaker` itself as its text grows.
//
//   ChunkSpeaker speaker(*synthesizer, "tovi", *output);
//   if (speaker.speak("Hello there.") == ChunkSpeaker::Spoken::Completely) ...
//   HeardSpeech heard = speaker.finish();   // {"Hello there."}, cut false
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/voice/output.h"
#include "app/agent_window/voice/refusal.h"

namespace vorma::inference::tts {
class SpeechSynthesizer;
}

namespace vorma::app::agent_window {

// A byte position of `text` as an offset in UTF-16 code units into `text`
// trimmed of white space at both ends: 0 inside the leading white space, the
// trimmed length past the trimmed end.
std::uint64_t voicing_offset(std::string_view text, std::size_t byte_position);

// The text said so far, each chunk found at or after where the last one ended.
class ChunkLocator {
public:
  explicit ChunkLocator(std::string text = {}) : text_(std::move(text)) {}
  void append(std::string_view more) { text_ += more; }
  // The chunk's end in the text: the end of its next occurrence (the search
  // moves there), or where the search stands when it does not occur.
  std::size_t locate(std::string_view chunk);
  const std::string& text() const { return text_; }

private:
  std::string text_;
  std::size_t search_ = 0;
};

// The chunk's speech-friendly text; none when nothing of it is worth saying.
std::optional<std::string> speakable(std::string_view chunk);

// What the listener heard of an utterance: the speech-friendly texts of the
// heard chunks, and whether the speech was cut short.
struct HeardSpeech {
  std::vector<std::string> parts;
  bool cut = false;
  // The parts joined with single spaces, "…" appended when cut; none when
  // nothing was heard.
  std::optional<std::string> said() const;
};

// One utterance's speaking onto its open output.
class ChunkSpeaker {
public:
  using Clock = std::chrono::steady_clock;
  enum class Spoken { Completely, NotTaken, Stopped };

  ChunkSpeaker(inference::tts::SpeechSynthesizer& synthesizer, std::string voice,
               VoiceOutput& output);

  // Synthesizes one speech-friendly chunk and pushes its samples. Stopped:
  // the output was cancelled, or synthesis failed (`failure`); nothing more
  // is said. NotTaken: the output refused a block; the chunk is dropped.
  Spoken speak(const std::string& text);
  // Ends the speech here, counted as cut (a recording that would hear it).
  void stop_with(SpeechRefusal refusal);
  bool stopped() const { return stopped_; }

  // Plays out what the output holds, or, after a stop or a cancel, halts it
  // and keeps only the chunks the listener heard in full. Call once.
  HeardSpeech finish();

  const std::optional<SpeechRefusal>& failure() const { return failure_; }
  std::optional<Clock::time_point> first_sample() const { return first_sample_; }

private:
  struct LoggedChunk {
    std::string text;
    std::uint64_t end = 0; // samples pushed once its last block was taken
  };

  inference::tts::SpeechSynthesizer& synthesizer_;
  std::string voice_;
  VoiceOutput& output_;
  std::vector<LoggedChunk> log_;
  std::uint64_t pushed_ = 0;
  bool stopped_ = false;
  std::optional<SpeechRefusal> failure_;
  std::optional<Clock::time_point> first_sample_;
};

// How far the voice has come, as a byte position of the whole text: the
// chunk ending there is being said (`done` false) or was said (`done` true).
struct ChunkProgress {
  std::size_t end = 0;
  bool done = false;
};

// What the whole-text loop gives.
struct SpokenOutcome {
  HeardSpeech heard;
  std::optional<ChunkSpeaker::Clock::time_point> first_sample;
  std::optional<SpeechRefusal> failure;
};

// Says `text` chunk by chunk; `recogniser_would_hear` is asked before every
// chunk (true ends the speech, cut, as `HeardByRecogniser`). Blocks.
SpokenOutcome speak_chunks(inference::tts::SpeechSynthesizer& synthesizer, std::string_view voice,
                           VoiceOutput& output, std::string_view text,
                           const std::function<void(ChunkProgress)>& progress,
                           const std::function<bool()>& recogniser_would_hear);

} // namespace vorma::app::agent_window
