// The capture-session poller: every 500 ms a reading of the microphone's
// users, per-endpoint records that ride out up to 10 failed reads, and a
// snapshot for the monitor only when the users changed. Runs on the thread
// "mic-session-monitor"; `PollerState::turn` is one pass, for tests.
//
//   PollerState poller(connect, baseline_reading, baseline_snapshot);
//   if (auto changed = poller.turn()) tx.send(*changed);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/recording/capture_reader.h"
#include "vorma-core/channel.h"

namespace vorma::app::recording {

struct EndpointReading {
  std::set<std::string> apps;
  std::uint32_t failures = 0;
  bool operator==(const EndpointReading&) const = default;
};
using EndpointMap = std::unordered_map<std::string, EndpointReading>;

// The per-endpoint records a first reading starts from.
EndpointMap endpoint_map_of(const CaptureRead& read);
// The snapshot of a set of endpoint records. A process on several endpoints
// is mapped to the one with the smallest id, so that the map's hash order
// never makes an unchanged reading look new.
MicUsersSnapshot snapshot_of(const EndpointMap& endpoints);

// Texts quoted and escaped as JSON strings, joined by ", " inside `brackets`
// ("{}" or "[]"): {"zoom", "firefox"}.
std::string quoted_list(std::span<const std::string> items, std::string_view brackets);

class PollerState {
public:
  PollerState(CaptureConnector connect, EndpointMap endpoints, MicUsersSnapshot last_sent);
  // One reading; the new snapshot when the microphone's users changed.
  std::optional<MicUsersSnapshot> turn();
  const EndpointMap& endpoints() const { return endpoints_; }
  bool failing() const { return failing_; }

private:
  CaptureConnector connect_;
  std::unique_ptr<CaptureEnumerator> enumerator_;
  EndpointMap endpoints_;
  MicUsersSnapshot last_sent_;
  bool failing_ = false;
  std::set<std::string> logged_;
};

// The thread body: turns every 500 ms while `running` is set and the channel
// is open. Drops the sender when it ends.
void session_read_health(channel::Sender<MicUsersSnapshot> tx,
                         std::shared_ptr<std::atomic<bool>> running, PollerState poller,
                         Sleeper sleep);

} // namespace vorma::app::recording
