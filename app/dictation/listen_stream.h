// What listen sessions and dictations share around the utterance stream:
// choosing and opening the microphone, a fresh stream, merging the batch
// corrections in region order and the final text, and the listen queue's
// hand-back to the assistant.
//
//   auto stream = new_listen_stream(models.preview);
//   merge_region_result(stream, result);
//   std::string text = finish_region_texts(stream);
#pragma once

#include <optional>
#include <string>

#include "app/audio_capture/listen_mic.h"
#include "app/dictation/driver_context.h"
#include "vorma-engine/dictation/utterance_stream.h"

namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::dictation {

using vorma::engine::dictation::RegionResult;
using vorma::engine::dictation::UtteranceStream;

// `selectedDictationMicDeviceUID` when set and not empty, else
// `selectedMicDeviceUID`, else none (the system default).
std::optional<std::string> listen_mic_device(const settings::Settings& settings);
// Opens the light capture; the error is a sentence naming the device when it can.
Result<audio_capture::LiveEar> open_listen_mic(AppHandle& app,
                                               const std::optional<std::string>& device);
// A fresh stream with the dictation gate; its chunk buffer holds twice the
// decoder's chunk.
UtteranceStream new_listen_stream(const inference::PreviewDecoder& decoder);
// Stores one correction and commits every leading region that has one.
void merge_region_result(UtteranceStream& stream, RegionResult result);
// Whether regions still wait for their correction.
bool regions_pending(const UtteranceStream& stream);
// The committed text followed by each remaining region's correction (when it
// came and is not blank) or preview.
std::string finish_region_texts(UtteranceStream& stream);
// The committed text followed by the previews of regions still waiting.
std::string settled_stream_text(const UtteranceStream& stream);
// Releases the front waiter and recomputes `listening`.
void pop_listen_waiter(DictationManager& manager);
// The same, only while the queue has not been drained since `epoch`.
void pop_listen_waiter(DictationManager& manager, std::uint64_t epoch);
// The assistant's hook after a listen session replied or was refused.
void listen_session_finished(AppHandle& app);

// What the assistant host registers on the application handle to hear that a
// listen session is over; without one nothing happens.
class ListenFinishedHook {
public:
  virtual ~ListenFinishedHook() = default;
  virtual void on_listen_session_finished(AppHandle& app) = 0;
};

} // namespace vorma::app::dictation
