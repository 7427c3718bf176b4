// The application's callbacks into the front end, speaker attribution,
// dictation retention and the importer, handed to the sync core once at start.
//
//   core.listener()->status_changed(view);        // the front end's "sync:status"
//   core.listener()->changes_applied(report.gone); // after a tick applied changes
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vorma::app::engine {
struct StagedRecording;
}

namespace vorma::app::sync {

class SyncListener {
public:
  virtual ~SyncListener() = default;

  // A new status view for the front end.
  virtual void status_changed(const nlohmann::ordered_json& view) = 0;
  // A tick applied received changes; `gone` are the meetings they removed.
  virtual void changes_applied(std::span<const std::string> gone) = 0;
  // Received meeting copies may now be due for speaker attribution.
  virtual void attribute_received() = 0;
  // The stored group appeared, vanished or changed.
  virtual void group_changed() = 0;

  // The phone hand-over: a staged recording queued for import, the state of
  // its import (255: none) and forgetting it once reported.
  virtual void enqueue_recording(const engine::StagedRecording& staged) = 0;
  virtual std::uint8_t recording_state(std::string_view meeting_id) = 0;
  virtual void forget_recording(std::string_view meeting_id) = 0;
};

} // namespace vorma::app::sync
