#include "app/audio_playback/output_on_demand.h"

#include <mutex>

#include "app/audio_playback/device.h"
#include "platform/audio/audio_system.h"

namespace vorma::app::audio_playback {
namespace {

// The sound server's output, connected on first use: a server that is not
// there yet is looked for again on the next command.
class SoundServerOnDemand final : public OutputLayer {
public:
  Result<std::optional<std::string>> default_device() override {
    VORMA_ASSIGN_OR_RETURN(auto layer, connected());
    return layer->default_device();
  }
  Result<std::unique_ptr<DeviceSink>>
  open_stream(const std::string& device_id,
              std::function<void(const std::string&)> on_stream_error) override {
    VORMA_ASSIGN_OR_RETURN(auto layer, connected());
    return layer->open_stream(device_id, std::move(on_stream_error));
  }

private:
  Result<std::shared_ptr<OutputLayer>> connected() {
    std::lock_guard lock(mutex_);
    if (!layer_) {
      VORMA_ASSIGN_OR_RETURN(auto system, ::vorma::audio::connect_pulse("vorma"));
      layer_ = sound_server_output(std::move(system));
    }
    return layer_;
  }

  std::mutex mutex_;
  std::shared_ptr<OutputLayer> layer_;
};

} // namespace

std::shared_ptr<OutputLayer> sound_server_on_demand() {
  return std::make_shared<SoundServerOnDemand>();
}

} // namespace vorma::app::audio_playback
