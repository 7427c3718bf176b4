/*
 * Turns a lane's outputs into events for the shown line and work for the commit queue. The item
 * carries the line's id, text, start and speaker from one output to the next, and the tracker
 * decides when that speaker may change. A new utterance or a split replaces the item and restarts
 * the tracker, so outputs have to arrive in order. Speaker answers change the item without sending
 * an event; the next partial or pending event shows them.
 */
#include "vorma-engine/lane/tentative_tracking.h"

#include <fmt/core.h>

#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::engine {
namespace {

constexpr std::string_view kTarget = "vorma_engine::tentative";

// Confirmations needed before a hint is shown, changed or cleared.
constexpr std::uint64_t kConfirmations = 2;

double ms_to_seconds(std::uint64_t ms) { return static_cast<double>(ms) / 1000.0; }

// The first n characters (code points) of a UTF-8 text; the whole text when it
// is shorter.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size() && chars < n; ++chars) {
    ++at;
    // Continuation bytes have the form 10xxxxxx and belong to the character before. For "é",
    // stored as C3 A9, one character moves `at` to 2, so the cut never splits it.
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
      ++at;
  }
  return text.substr(0, at);
}

// `streak` counts towards one change at a time: to the pending speaker, or to no hint when
// `pending` is empty. An answer that disagrees starts the count again, so A, B, A confirms nobody.
void probe_speaker(const SpeakerProbe& probe, Lane lane, PreviewItem& item,
                   TentativeTracker& tracker, TentativeHost& host) {
  std::optional<std::string_view> shown;
  // The view points into the tracker, which stays unchanged until the host has answered.
  if (tracker.shown) shown = *tracker.shown;
  TentativeAnswer answer = host.tentative_speaker(probe.embedding, lane, shown);

  // No answer is no evidence: a run in progress neither grows nor breaks.
  if (std::holds_alternative<NoAnswer>(answer)) return;

  if (std::holds_alternative<NoCandidate>(answer)) {
    // With no hint to clear, this just drops a candidate that was waiting.
    if (!tracker.shown) {
      tracker.pending.reset();
      tracker.streak = 0;
    } else if (tracker.pending) {
      // The first "no candidate" after a named speaker counts as one. With A shown and A pending,
      // the first leaves the hint up with a streak of 1, and the second reaches 2 and clears it.
      tracker.pending.reset();
      tracker.streak = 1;
    } else {
      tracker.streak += 1;
      if (tracker.streak >= kConfirmations) {
        tracker.shown.reset();
        tracker.streak = 0;
        set_preview_speaker(item, std::nullopt);
        log::info(kTarget, "tentative[{}]: cleared preview hint", lane_source_name(lane));
      }
    }
    return;
  }

  auto& candidate = std::get<TentativeCandidate>(answer);
  const std::string& x = candidate.speaker.speaker_id;
  // The shown speaker is confirmed again, which cancels a run towards another speaker or towards
  // clearing.
  if (tracker.shown && x == *tracker.shown) {
    tracker.pending = x;
    tracker.streak = 0;
    return;
  }
  if (tracker.pending && x == *tracker.pending) {
    tracker.streak += 1;
    if (tracker.streak >= kConfirmations) {
      // `pending` keeps the same id, so a later "no candidate" starts its own count instead of
      // adding to this one.
      tracker.shown = x;
      tracker.streak = 0;
      const std::string distance =
          candidate.distance ? fmt::format(" @ dist {:.4}", *candidate.distance) : std::string();
      log::info(kTarget, "tentative[{}]: previewing {} (id={}) via {} tier{}",
                lane_source_name(lane), candidate.speaker.speaker_label.value_or("?"),
                first_chars(x, 8), candidate.tier, distance);
      // Comes last because `x` refers to the id inside `candidate.speaker`, and the log line above
      // still reads the label.
      set_preview_speaker(item, std::move(candidate.speaker));
    }
    return;
  }
  // A different speaker takes over the run, with this answer as its first.
  tracker.pending = x;
  tracker.streak = 1;
}

void hand_off_finished(FinishedSegment&& segment, const PreviewItem& item, CommitHandoff& commit) {
  FinishedUtterance utterance;
  // A match lets the stored segment take over the live line's id. A split begins a new item, so
  // the finished piece must be handled before its `SegmentSplit`, or it could take the id of the
  // following line.
  if (item.exists() && item.utterance_id == segment.utterance_id) {
    utterance.id = *item.id;
    utterance.preview_text = item.text;
  } else {
    // The live line belongs to another utterance or does not exist, so the segment gets an id of
    // its own and no preview text.
    utterance.id = new_uuid_v4();
  }
  utterance.samples = std::move(segment.samples);
  utterance.preview_word_timings = std::move(segment.word_timings);
  utterance.embedding = std::move(segment.embedding);
  utterance.window_start_sec = segment.window_start_sec;
  utterance.window_len_sec = segment.window_len_sec;
  utterance.window_ambiguous = segment.window_ambiguous;
  utterance.language = std::move(segment.language);
  utterance.start_ms = segment.start_ms;
  utterance.end_ms = segment.end_ms;
  commit.hand_off(std::move(utterance));
}

} // namespace

std::string_view lane_source_name(Lane lane) { return lane == 0 ? "microphone" : "system"; }

std::string begin_preview_item(PreviewItem& item, std::uint64_t utterance_id,
                               std::uint64_t start_ms) {
  // Replacing the whole item also drops the old text and speaker, so neither leaks into the new
  // line.
  item = PreviewItem{new_uuid_v4(), std::string(), std::nullopt, utterance_id, start_ms};
  return *item.id;
}

void ensure_preview_item(PreviewItem& item, std::uint64_t utterance_id, std::uint64_t start_ms) {
  if (item.exists() && item.utterance_id == utterance_id) return;
  begin_preview_item(item, utterance_id, start_ms);
}

void set_preview_speaker(PreviewItem& item, std::optional<SpeakerMatch> speaker) {
  item.speaker = std::move(speaker);
}

// The lock counts as already confirmed: the hint shows at once, and it still takes two differing
// answers in a row to change it.
void seed_locked_speaker(Lane lane, TentativeTracker& tracker, PreviewItem& item,
                         TentativeHost& host) {
  std::optional<SpeakerMatch> locked = host.locked_speaker(lane);
  tracker.streak = 0;
  if (locked) {
    tracker.shown = locked->speaker_id;
    tracker.pending = locked->speaker_id;
  } else {
    tracker.shown.reset();
    tracker.pending.reset();
  }
  // The ids were copied into the tracker above, so the match can be moved now. Without a lock this
  // removes the item's speaker.
  set_preview_speaker(item, std::move(locked));
}

void reset_tentative_tracker(TentativeTracker& tracker) {
  tracker.pending.reset();
  tracker.shown.reset();
  tracker.streak = 0;
}

CommittedUtterance partial_utterance_event(std::string id, Lane lane, std::string text,
                                           std::uint64_t start_ms,
                                           std::optional<SpeakerMatch> speaker,
                                           std::optional<std::vector<WordTiming>> word_timings) {
  CommittedUtterance event;
  event.id = std::move(id);
  event.source = std::string(lane_source_name(lane));
  event.state = UtteranceState::Partial;
  event.text = std::move(text);
  event.start_time = ms_to_seconds(start_ms);
  event.speaker = std::move(speaker);
  event.word_timings = std::move(word_timings);
  return event;
}

std::optional<std::vector<WordTiming>> offset_word_timings(std::span<const WordTimingMs> timings,
                                                           std::uint64_t base_ms, bool clamp,
                                                           std::uint64_t maximum_ms) {
  if (timings.empty()) return std::nullopt;
  auto place = [&](std::uint64_t t) {
    // The limit applies to the time within the piece, before the base is added. With base 2000 and
    // maximum 400, a time of 450 becomes 2400 ms, or 2.4 s.
    return ms_to_seconds(base_ms + ((clamp && t >= maximum_ms) ? maximum_ms : t));
  };
  std::vector<WordTiming> out;
  out.reserve(timings.size());
  for (const auto& w : timings)
    out.push_back({w.word, place(w.start_ms), place(w.end_ms)});
  return out;
}

void track_tentative(LaneOutput output, Lane lane, CommitHandoff& commit, PreviewItem& item,
                     TentativeTracker& tracker, TentativeHost& host) {
  if (auto* started = std::get_if<UtteranceStarted>(&output)) {
    reset_tentative_tracker(tracker);
    std::string id = begin_preview_item(item, started->utterance_id, started->start_ms);
    // Sent before the locked speaker is known to the item, so the empty line opens without a
    // speaker.
    host.deliver_utterance(partial_utterance_event(std::move(id), lane, std::string(),
                                                   started->start_ms, std::nullopt, std::nullopt));
    seed_locked_speaker(lane, tracker, item, host);
  } else if (auto* preview = std::get_if<PreviewText>(&output)) {
    // `at_ms` becomes the start just when a new item has to be made; an existing line keeps its
    // own start.
    ensure_preview_item(item, preview->utterance_id, preview->at_ms);
    // Copied, because the text itself is moved into the event below.
    item.text = preview->text;
    host.deliver_utterance(partial_utterance_event(
        *item.id, lane, std::move(preview->text), item.start_ms, item.speaker,
        offset_word_timings(preview->word_timings, item.start_ms, false, 0)));
  } else if (auto* pending = std::get_if<PendingSegment>(&output)) {
    ensure_preview_item(item, pending->utterance_id, pending->start_ms);
    item.text = pending->text;
    // An end before the start would wrap, so it counts as length zero.
    const std::uint64_t length =
        pending->end_ms >= pending->start_ms ? pending->end_ms - pending->start_ms : 0;
    CommittedUtterance event;
    event.id = *item.id;
    event.source = std::string(lane_source_name(lane));
    event.state = UtteranceState::Pending;
    event.text = std::move(pending->text);
    event.start_time = ms_to_seconds(pending->start_ms);
    event.end_time = ms_to_seconds(pending->end_ms);
    event.speaker = item.speaker;
    // Clamped because a word taken by a cut may run past it: in a line from 0 to 400 ms, a word
    // from 320 to 480 is shown ending at 0.4 s.
    event.word_timings =
        offset_word_timings(pending->word_timings, pending->start_ms, true, length);
    host.deliver_utterance(std::move(event));
  } else if (auto* finished = std::get_if<FinishedSegment>(&output)) {
    hand_off_finished(std::move(*finished), item, commit);
  } else if (auto* split = std::get_if<SegmentSplit>(&output)) {
    // The text after the cut gets a new line with its own id, starting at the cut. No event goes
    // out here, so the line appears with its first text.
    reset_tentative_tracker(tracker);
    begin_preview_item(item, split->utterance_id, split->split_ms);
    seed_locked_speaker(lane, tracker, item, host);
  } else if (auto* probe = std::get_if<SpeakerProbe>(&output)) {
    probe_speaker(*probe, lane, item, tracker, host);
  }
  // SpeechEnded: nothing to show.
}

} // namespace vorma::engine
