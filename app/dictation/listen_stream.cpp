// Stand-in bodies; the listen helpers are built next.
#include "app/dictation/listen_stream.h"

namespace vorma::app::dictation {

std::optional<std::string> listen_mic_device(const settings::Settings&) { return std::nullopt; }
Result<audio_capture::LiveEar> open_listen_mic(AppHandle&, const std::optional<std::string>&) {
  return fail("The microphone is not available.");
}
UtteranceStream new_listen_stream(const inference::PreviewDecoder&) { return UtteranceStream{}; }
void merge_region_result(UtteranceStream&, RegionResult) {}
bool regions_pending(const UtteranceStream&) { return false; }
std::string finish_region_texts(UtteranceStream&) { return {}; }
std::string settled_stream_text(const UtteranceStream&) { return {}; }
void pop_listen_waiter(DictationManager&) {}
void listen_session_finished(AppHandle&) {}

} // namespace vorma::app::dictation
