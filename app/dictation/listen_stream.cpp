/*
 * Turns the cut regions of a speech stream into one text in spoken order, although their
 * corrections may arrive in any order, and looks after the microphone choice and the waiter queue
 * around it. A region waits in `parts` with its preview; its correction is parked in
 * `early_results` until every region before it is committed to `settled_text`. Finishing the
 * stream stops waiting and uses previews where corrections are absent. The waiter queue and its
 * `listening` flag change together under `listen_mutex`.
 */
#include "app/dictation/listen_stream.h"

#include <utility>

#include "app/audio_capture/device_commands.h"
#include "app/frame/app_handle.h"
#include "app/settings/settings.h"
#include "vorma-engine/lane/transcript_choice.h"

namespace vorma::app::dictation {

namespace {

using vorma::engine::trimmed;
namespace ed = vorma::engine::dictation;

// Appends a piece to the committed text: trimmed, skipped when empty, one
// space between pieces.
void append_piece(std::string& text, std::string_view piece) {
  piece = trimmed(piece);
  if (piece.empty()) return;
  if (!text.empty()) text += ' ';
  text += piece;
}

// The region's correction when one came and is not blank, else its preview.
std::string_view region_text(const ed::StreamPart& part,
                             const std::optional<std::string>& correction) {
  // Both returns are views into the arguments, so these must outlive the use of the result.
  // Surrounding blanks are left on; `append_piece` removes them.
  if (correction && !trimmed(*correction).empty()) return *correction;
  return part.text;
}

} // namespace

std::optional<std::string> listen_mic_device(const settings::Settings& settings) {
  // An empty identifier counts as not set, so a blank dictation choice falls through to the other
  // microphone instead of being asked for as a device.
  if (settings.selected_dictation_mic_device_uid &&
      !settings.selected_dictation_mic_device_uid->empty())
    return settings.selected_dictation_mic_device_uid;
  if (settings.selected_mic_device_uid) return settings.selected_mic_device_uid;
  return std::nullopt;
}

Result<audio_capture::LiveEar> open_listen_mic(AppHandle& app,
                                               const std::optional<std::string>& device) {
  auto holder = app.managed<audio_capture::AudioSystemHolder>();
  if (!holder) return fail("Failed to reach the sound server: audio is not set up");
  VORMA_ASSIGN_OR_RETURN(auto audio, holder->get());
  if (!audio) return fail("Failed to reach the sound server: audio is not set up");
  auto capture = audio_capture::mic_asr_open(*audio, device, /*strict=*/false);
  if (!capture) return fail("{}", audio_capture::capture_error_text(capture.error()));
  audio_capture::LiveEar ear;
  // Reads the capture, so it has to come before the move into `ear` below.
  ear.reopen_uid = audio_capture::reopen_uid_after_open(*capture, device);
  ear.meter.start = std::chrono::steady_clock::now();
  ear.capture = std::move(*capture);
  return ear;
}

UtteranceStream new_listen_stream(const inference::PreviewDecoder& decoder) {
  UtteranceStream stream(ed::dictation_segmenter_config());
  const auto window = inference::preview_window(decoder);
  stream.preview_input.reserve(static_cast<std::size_t>(2 * window.window));
  return stream;
}

void merge_region_result(UtteranceStream& stream, RegionResult result) {
  // Only a region still waiting is kept: a result of an earlier session (the
  // result channel outlives sessions) or of a region already committed would
  // otherwise wait here for ever.
  bool waiting = false;
  for (const auto& part : stream.parts)
    if (part.region == result.region) waiting = true;
  if (!waiting) return;
  // Overwrites an earlier result for the same region, so the latest one wins as long as the region
  // is not committed.
  stream.early_results[result.region] = std::move(result.text);
  // Stops at the first region without a result. With 0, 1 and 2 waiting, results for 2 and 1
  // commit nothing; the one for 0 then commits all three. A result that arrived without text still
  // counts and commits the preview.
  while (!stream.parts.empty()) {
    auto found = stream.early_results.find(stream.parts.front().region);
    if (found == stream.early_results.end()) break;
    // Append before erasing: the text is a view into the stored result and the front part.
    append_piece(stream.settled_text, region_text(stream.parts.front(), found->second));
    stream.early_results.erase(found);
    stream.parts.pop_front();
  }
}

bool regions_pending(const UtteranceStream& stream) { return !stream.parts.empty(); }

std::string finish_region_texts(UtteranceStream& stream) {
  // Unlike merging, this does not stop at a gap, so nothing is left pending afterwards.
  for (const auto& part : stream.parts) {
    auto found = stream.early_results.find(part.region);
    const std::optional<std::string> none;
    append_piece(stream.settled_text,
                 region_text(part, found == stream.early_results.end() ? none : found->second));
  }
  stream.parts.clear();
  stream.early_results.clear();
  return stream.settled_text;
}

std::string settled_stream_text(const UtteranceStream& stream) {
  return ed::joined_stream_text(stream, {});
}

void pop_listen_waiter(DictationManager& manager) {
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(manager.listen_mutex);
    // The lock is released before the call below, which takes it again. If the queue is drained in
    // between, the epoch no longer matches and no newer waiter is popped by mistake.
    epoch = manager.listen_queue.epoch;
  }
  pop_listen_waiter(manager, epoch);
}

void pop_listen_waiter(DictationManager& manager, std::uint64_t epoch) {
  // Declared outside the locked block so that the waiter is destroyed after the mutex is released.
  ListenWaiterPtr released;
  {
    std::lock_guard lock(manager.listen_mutex);
    if (manager.listen_queue.epoch != epoch) return;
    if (!manager.listen_queue.waiters.empty()) {
      released = std::move(manager.listen_queue.waiters.front());
      manager.listen_queue.waiters.pop_front();
    }
    // Stored under the lock so that the flag cannot disagree with the queue. Popping an empty
    // queue just sets it to false.
    manager.listening.store(!manager.listen_queue.waiters.empty());
  }
  // `released` tells its requester outside the lock.
}

void listen_session_finished(AppHandle& app) {
  // The assistant's hook; nothing in this program listens to it yet.
  if (auto hook = app.managed<ListenFinishedHook>()) hook->on_listen_session_finished(app);
}

} // namespace vorma::app::dictation
