#include "app/audio_playback/system_playback.h"

#include "app/audio_playback/controller.h"
#include "app/audio_playback/output_on_demand.h"
#include "app/audio_playback/worker.h"

namespace vorma::app::audio_playback {

Result<std::shared_ptr<PlaybackHandle>> spawn_system_playback() {
  return spawn_playback_executor(std::make_shared<PlaybackController>(sound_server_on_demand()));
}

} // namespace vorma::app::audio_playback
