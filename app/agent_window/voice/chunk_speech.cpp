/*
 * Speaks a text chunk by chunk into a voice output and works out how much of it was heard.
 * speak_chunks finds where each chunk ends in the text, skips those with nothing to say and gives
 * the others to a ChunkSpeaker, which logs the sample count reached after each. Its finish either
 * closes the output or stops it and keeps just the chunks played to their end. voicing_offset
 * turns a byte position into a UTF-16 count over the trimmed text.
 */
#include "app/agent_window/voice/chunk_speech.h"

#include <algorithm>

#include "app/agent_window/spoken/speech_text.h"
#include "vorma-core/utf8.h"
#include "vorma-inference/tts/speech_synthesizer.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {

namespace unicode = inference::vocab::unicode;

// The defaults stand for an ill-formed byte: U+FFFD with a length of one, so a scan still moves
// forward and ends.
struct Scalar {
  char32_t value = U'\uFFFD';
  std::size_t length = 1;
};

// The scalar at `at`; a byte that starts no well-formed sequence reads as U+FFFD.
Scalar scalar_at(std::string_view text, std::size_t at) {
  const std::size_t length = utf8_sequence_length(text, at);
  if (length == 0) return {};
  const auto decoded = unicode::decode_utf8(text.substr(at, length));
  if (!decoded || decoded->empty()) return {};
  return {decoded->front(), length};
}

// Code points from U+10000 up need a surrogate pair in UTF-16.
std::size_t utf16_units(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// The byte range of `text` without white space at both ends.
std::pair<std::size_t, std::size_t> trimmed_range(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Scalar s = scalar_at(text, begin);
    if (!unicode::is_white_space(s.value)) break;
    begin += s.length;
  }
  // The end moves behind each scalar that is not white space and so settles after the last one.
  // Text of white space alone gives an empty range at its end.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    const Scalar s = scalar_at(text, at);
    at += s.length;
    if (!unicode::is_white_space(s.value)) end = at;
  }
  return {begin, end};
}

} // namespace

std::uint64_t voicing_offset(std::string_view text, std::size_t byte_position) {
  const auto [begin, end] = trimmed_range(text);
  // Leading white space counts as 0 and positions past the end as the full trimmed length. For a
  // space, "a" and a four-byte emoji, position 6 gives 1 + 2 = 3 units. A position inside a scalar
  // counts that scalar whole.
  const std::size_t until = std::clamp(byte_position, begin, end);
  std::uint64_t units = 0;
  for (std::size_t at = begin; at < until;) {
    const Scalar s = scalar_at(text, at);
    units += utf16_units(s.value);
    at += s.length;
  }
  return units;
}

std::size_t ChunkLocator::locate(std::string_view chunk) {
  // The search starts behind the previous chunk, so repeated words find their own place: in "Yes.
  // Yes." the second chunk ends at 9, not at 4. A chunk that is not found word for word returns
  // the previous end.
  const std::size_t found = text_.find(chunk, search_);
  if (found != std::string::npos) search_ = found + chunk.size();
  return search_;
}

std::optional<std::string> speakable(std::string_view chunk) {
  auto text = spoken_text_passes(chunk);
  if (!text || unicode::trim_white_space(*text).empty()) return std::nullopt;
  return text;
}

std::optional<std::string> HeardSpeech::said() const {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += ' ';
    text += part;
  }
  // A cut before any chunk was heard in full gives no text, not a lone ellipsis.
  if (text.empty()) return std::nullopt;
  if (cut) text += "\u2026";
  return text;
}

ChunkSpeaker::ChunkSpeaker(inference::tts::SpeechSynthesizer& synthesizer, std::string voice,
                           VoiceOutput& output)
    : synthesizer_(synthesizer), voice_(std::move(voice)), output_(output) {}

ChunkSpeaker::Spoken ChunkSpeaker::speak(const std::string& text) {
  // A stop is final: once seen, later calls return Stopped without starting a synthesis.
  if (stopped_ || output_.is_stopped()) {
    stopped_ = true;
    return Spoken::Stopped;
  }
  bool refused_block = false;
  auto sink = [&](std::span<const float> block) {
    // A stop takes effect within one block.
    if (output_.is_stopped()) {
      stopped_ = true;
      return true;
    }
    if (!output_.say_text(block, /*finish=*/false)) {
      // Unlike a stop this returns false, so later blocks of the chunk are still offered. The
      // chunk ends as NotTaken and stays out of the log.
      refused_block = true;
      return false;
    }
    if (!block.empty() && !first_sample_) first_sample_ = Clock::now();
    pushed_ += block.size();
    return false;
  };
  Status synthesized = synthesizer_.start_synthesis(synthesizer_.bind_voice(voice_), text, sink);
  if (!synthesized) {
    stopped_ = true;
    failure_ = SpeechRefusal{SpeechRefusal::Kind::Failed, synthesized.error().message};
    return Spoken::Stopped;
  }
  // The sink may have seen a stop although the synthesis returned without an error; a stop
  // outranks a refused block.
  if (stopped_) return Spoken::Stopped;
  if (refused_block) return Spoken::NotTaken;
  // pushed_ runs on over all chunks: 1000 samples and then 500 log the ends 1000 and 1500.
  log_.push_back({text, pushed_});
  return Spoken::Completely;
}

void ChunkSpeaker::stop_with(SpeechRefusal refusal) {
  stopped_ = true;
  failure_ = std::move(refusal);
}

HeardSpeech ChunkSpeaker::finish() {
  HeardSpeech heard;
  if (!stopped_ && !output_.is_stopped()) {
    output_.say_text({}, /*finish=*/true);
    for (const LoggedChunk& chunk : log_)
      heard.parts.push_back(chunk.text);
    return heard;
  }
  // Only what the listener heard in full counts: the device may still hold
  // the end of a chunk that was pushed.
  const std::uint64_t reached = output_.heard().first;
  output_.stop();
  for (const LoggedChunk& chunk : log_)
    if (chunk.end <= reached) heard.parts.push_back(chunk.text);
  heard.cut = true;
  return heard;
}

SpokenOutcome speak_chunks(inference::tts::SpeechSynthesizer& synthesizer, std::string_view voice,
                           VoiceOutput& output, std::string_view text,
                           const std::function<void(ChunkProgress)>& progress,
                           const std::function<bool()>& recogniser_would_hear) {
  ChunkSpeaker speaker(synthesizer, std::string(voice), output);
  ChunkLocator locator{std::string(text)};
  for (const std::string& chunk : synthesizer.chunk_text(text)) {
    // Done before the check for speakable text, so a skipped chunk moves the search on too.
    const std::size_t end = locator.locate(chunk);
    auto said = speakable(chunk);
    if (!said) continue;
    if (recogniser_would_hear && recogniser_would_hear()) {
      // Marks the speaker as stopped, which makes finish stop the output and report the speech as
      // cut.
      speaker.stop_with({SpeechRefusal::Kind::HeardByRecogniser});
      break;
    }
    if (progress) progress({end, false});
    const ChunkSpeaker::Spoken spoken = speaker.speak(*said);
    if (spoken == ChunkSpeaker::Spoken::Stopped) break;
    // A chunk that was not taken gets no second report, and the loop goes on with the next one.
    if (spoken == ChunkSpeaker::Spoken::Completely && progress) progress({end, true});
  }
  SpokenOutcome outcome;
  // Reached on every way out of the loop, so the output is closed or stopped even when no chunk
  // was spoken.
  outcome.heard = speaker.finish();
  outcome.first_sample = speaker.first_sample();
  outcome.failure = speaker.failure();
  return outcome;
}

} // namespace vorma::app::agent_window
