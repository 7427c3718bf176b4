/*
 * Takes audio blocks and control messages off a channel one at a time and drives the recogniser
 * with them on the calling thread. When a block changes the text, or a correction has come back,
 * the settled and live text is emitted as a partial and the shared word count is updated. The
 * session shares the progress and the timing marks, each behind its own mutex. The loop ends when
 * the channel closes or the stop flag is seen.
 */
#include "app/dictation/stream_worker.h"

#include <cctype>

#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {

constexpr std::string_view kTarget = "vorma_app::dictation";

std::string_view mark_name(TimingMarks::Mark mark) {
  switch (mark) {
  case TimingMarks::Mark::CaptureLive: return "capture live";
  case TimingMarks::Mark::FirstMicSamples: return "first mic samples";
  case TimingMarks::Mark::SpeechDetected: return "speech detected";
  case TimingMarks::Mark::FirstPreview: return "first preview";
  }
  return "mark";
}

bool is_blank(std::string_view text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

std::int64_t ms_between(Clock::time_point from, Clock::time_point to) {
  if (to <= from) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

void emit_partial(StreamWorkerParts& parts) {
  // Held across the emit, so once the session has set `paused` under this mutex no partial
  // follows. emit_current must therefore not lock it again.
  std::lock_guard lock(parts.progress.mutex);
  if (parts.progress.paused) return;
  std::string settled = parts.recognizer.settled();
  std::string live = parts.recognizer.live();
  parts.progress.words = word_count(settled) + word_count(live);
  parts.emit_current(DictationEvent::partial(std::move(settled), std::move(live)));
}

} // namespace

bool TimingMarks::is_set(Mark mark) {
  std::lock_guard lock(mutex);
  return done[static_cast<int>(mark)];
}

bool TimingMarks::set_once(Mark mark) {
  std::lock_guard lock(mutex);
  // Testing and setting under one lock gives true to a single caller even when threads race.
  bool& flag = done[static_cast<int>(mark)];
  if (flag) return false;
  flag = true;
  return true;
}

void mark_timing(TimingMarks& marks, TimingMarks::Mark mark, Clock::time_point now) {
  if (!marks.set_once(mark)) return;
  log::info(kTarget, "[dictation][timing] {} +{}ms", mark_name(mark), ms_between(marks.start, now));
}

std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (char c : text) {
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

void run_stream_worker(StreamWorkerParts parts) {
  bool preview_seen = false;
  while (auto message = parts.audio.recv()) {
    // Read only once a message has arrived: an idle worker notices the flag at its next message or
    // ends when the channel closes.
    if (parts.stop->load()) return;
    switch (message->kind) {
    // `continue` skips the merging below, so waiting corrections are taken up after the next audio
    // block.
    case WorkerMessage::Kind::Flush: parts.recognizer.flush(); continue;
    case WorkerMessage::Kind::Refresh: emit_partial(parts); continue;
    case WorkerMessage::Kind::Audio: break;
    }
    if (auto text = parts.recognizer.push(message->samples)) {
      if (!preview_seen && !is_blank(*text)) {
        preview_seen = true;
        if (parts.marks.set_once(TimingMarks::Mark::FirstPreview))
          // The preview models keep no cumulative encoder and decoder times.
          log::info(kTarget,
                    "[dictation][timing] first preview +{}ms (model so far: encode {:.0f}ms, "
                    "decode {:.0f}ms)",
                    ms_between(parts.marks.start, parts.now()), 0.0, 0.0);
      }
      emit_partial(parts);
    }
    // Takes what is ready without waiting, so a slow correction never holds up the audio.
    while (auto result = parts.results.try_recv()) {
      parts.recognizer.merge(std::move(*result));
      emit_partial(parts);
    }
  }
}

} // namespace vorma::app::dictation
