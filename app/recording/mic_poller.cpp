#include "app/recording/mic_poller.h"

namespace vorma::app::recording {

EndpointMap endpoint_map_of(const CaptureRead&) { return {}; }
MicUsersSnapshot snapshot_of(const EndpointMap&) { return {}; }

PollerState::PollerState(CaptureConnector connect, EndpointMap endpoints,
                         MicUsersSnapshot last_sent)
    : connect_(std::move(connect)), endpoints_(std::move(endpoints)),
      last_sent_(std::move(last_sent)) {}

std::optional<MicUsersSnapshot> PollerState::turn() { return std::nullopt; }

void session_read_health(channel::Sender<MicUsersSnapshot>, std::shared_ptr<std::atomic<bool>>,
                         PollerState, Sleeper) {}

} // namespace vorma::app::recording
