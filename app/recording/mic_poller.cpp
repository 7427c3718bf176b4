#include "app/recording/mic_poller.h"

#include <exception>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {

namespace {

constexpr std::string_view kHealthTarget = "vorma_app::mic_monitor::session_state";
constexpr std::string_view kChangesTarget = "vorma_app::mic_monitor::audio_sessions";
constexpr auto kPollInterval = std::chrono::milliseconds(500);
// The failed read of an endpoint that drops the apps it last had.
constexpr std::uint32_t kDroppingFailure = 11;

std::vector<std::string> items_of(const std::set<std::string>& set) {
  return {set.begin(), set.end()};
}

} // namespace

std::string quoted_list(std::span<const std::string> items, std::string_view brackets) {
  std::string text(1, brackets.empty() ? '[' : brackets.front());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) text += ", ";
    text += Json(items[i]).dump();
  }
  text += brackets.size() < 2 ? ']' : brackets.back();
  return text;
}

EndpointMap endpoint_map_of(const CaptureRead& read) {
  EndpointMap endpoints;
  for (const auto& endpoint : read) {
    EndpointReading reading;
    if (endpoint.apps)
      reading.apps = *endpoint.apps;
    else
      reading.failures = 1;
    endpoints.insert_or_assign(endpoint.endpoint_id, std::move(reading));
  }
  return endpoints;
}

MicUsersSnapshot snapshot_of(const EndpointMap& endpoints) {
  MicUsersSnapshot snapshot;
  for (const auto& [endpoint_id, reading] : endpoints) {
    for (const auto& process : reading.apps) {
      snapshot.processes.insert(process);
      auto [at, added] = snapshot.endpoints.try_emplace(process, endpoint_id);
      if (!added && endpoint_id < at->second) at->second = endpoint_id;
    }
  }
  return snapshot;
}

PollerState::PollerState(CaptureConnector connect, EndpointMap endpoints,
                         MicUsersSnapshot last_sent)
    : connect_(std::move(connect)), endpoints_(std::move(endpoints)),
      last_sent_(std::move(last_sent)) {}

std::optional<MicUsersSnapshot> PollerState::turn() {
  // A failed reading sends nothing and leaves the endpoint records as they
  // were; the connection is made again on the next turn.
  const auto failed = [this](const std::string& error) -> std::optional<MicUsersSnapshot> {
    if (!failing_) {
      log::warn(kHealthTarget, "[session-monitor] capture session read failing: {}", error);
      failing_ = true;
    }
    enumerator_.reset();
    return std::nullopt;
  };

  if (!enumerator_) {
    if (!connect_) return failed("no way to reach the sound server");
    auto connected = connect_();
    if (!connected) return failed(connected.error().message);
    if (!*connected) return failed("the sound server connection is missing");
    enumerator_ = std::move(*connected);
  }
  auto read = enumerator_->read(&logged_);
  if (!read) return failed(read.error().message);

  if (failing_) {
    log::info(kHealthTarget, "[session-monitor] capture session read recovered");
    failing_ = false;
  }

  EndpointMap next;
  for (const auto& endpoint : *read) {
    EndpointReading reading;
    if (auto before = endpoints_.find(endpoint.endpoint_id); before != endpoints_.end())
      reading = before->second;
    if (endpoint.apps) {
      reading.apps = *endpoint.apps;
      reading.failures = 0;
    } else {
      if (reading.failures < std::numeric_limits<std::uint32_t>::max()) ++reading.failures;
      if (reading.failures == kDroppingFailure) {
        if (!reading.apps.empty())
          log::warn(kHealthTarget,
                    "[session-monitor] endpoint {} still failing ({}), dropping its apps",
                    endpoint.endpoint_id, endpoint.error);
        reading.apps.clear();
      }
    }
    next.insert_or_assign(endpoint.endpoint_id, std::move(reading));
  }
  endpoints_ = std::move(next);

  MicUsersSnapshot snapshot = snapshot_of(endpoints_);
  if (snapshot == last_sent_) return std::nullopt;
  last_sent_ = snapshot;
  log::info(kChangesTarget, "[session-monitor] mic users changed: {}",
            quoted_list(items_of(snapshot.processes), "{}"));
  return snapshot;
}

void session_read_health(channel::Sender<MicUsersSnapshot> tx,
                         std::shared_ptr<std::atomic<bool>> running, PollerState poller,
                         Sleeper sleep) {
  // Whatever ends the body, the sender goes with this frame, which tells the
  // monitor its poller has ended.
  try {
    while (running && running->load()) {
      if (auto changed = poller.turn(); changed && !tx.send(std::move(*changed))) break;
      if (sleep)
        sleep(kPollInterval);
      else
        std::this_thread::sleep_for(kPollInterval);
    }
  } catch (const std::exception& e) {
    log::error(kHealthTarget, "[session-monitor] capture session poller failed: {}", e.what());
  } catch (...) {
    log::error(kHealthTarget, "[session-monitor] capture session poller failed");
  }
}

} // namespace vorma::app::recording
