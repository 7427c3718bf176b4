/*
 * Forwards the live workers' callbacks to the application, turning a lane into its source name
 * where a lookup needs one. Session, speakers and live picks are looked up anew on each call, so a
 * callback that comes without a session finds no locked speaker.
 */
#include "app/engine/in_process/app_engine_host.h"

#include "app/engine/engine_event_json.h"
#include "app/engine/in_process/tentative_speaker.h"
#include "app/engine/persistence/segment_dispatch.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"

namespace vorma::app::engine {
namespace {

class AppEngineHost final : public vorma::engine::TentativeHost {
public:
  explicit AppEngineHost(AppHandle& app) : app_(app) {}

  void deliver_utterance(vorma::engine::CommittedUtterance utterance) override {
    handle_segment(app_, vorma::engine::EngineEvent{std::move(utterance)});
  }
  void emit_event(vorma::engine::EngineEvent event) override {
    host_emit_event(app_, std::move(event));
  }
  std::optional<vorma::engine::SpeakerMatch> locked_speaker(vorma::engine::Lane lane) override {
    return locked_speaker_for_lane(app_, vorma::engine::lane_source_name(lane));
  }
  vorma::engine::TentativeAnswer tentative_speaker(std::span<const float> embedding,
                                                   vorma::engine::Lane lane,
                                                   std::optional<std::string_view> shown) override {
    // Unqualified, the name would find this member function; `engine::` reaches the free function
    // in vorma::app::engine.
    return engine::tentative_speaker(app_, embedding, vorma::engine::lane_source_name(lane), shown);
  }
  void note_live_split(vorma::engine::Lane, std::string_view preview_item_id,
                       std::uint64_t split_ms) override {
    note_line_time(app_, preview_item_id, split_ms);
  }

private:
  // Held by reference while the host itself is shared, so the application handle must outlive
  // every holder of the host.
  AppHandle& app_;
};

} // namespace

std::shared_ptr<vorma::engine::TentativeHost> make_app_engine_host(AppHandle& app) {
  return std::make_shared<AppEngineHost>(app);
}

std::optional<vorma::engine::SpeakerMatch> locked_speaker_for_lane(AppHandle& app,
                                                                   std::string_view source) {
  auto state = app.state();
  if (!state || !state->session) return std::nullopt;
  auto meeting_id = session::active_meeting_id(*state->session);
  if (!meeting_id) return std::nullopt;
  auto speakers = speaker::live_speaker_services_of(app);
  auto lock = tentative_lock_for_channel(*speakers, source, *meeting_id);
  // With two or more speakers the lane alone cannot tell who is talking, so no one is named.
  if (!lock.locked || lock.speakers.size() != 1) return std::nullopt;
  const auto& id = lock.speakers.front();
  return tentative_candidate_from_distance(*speakers, id, speakers->speaker_label(id),
                                           std::nullopt);
}

void note_line_time(AppHandle& app, std::string_view utterance_id, std::uint64_t engine_ms) {
  auto state = app.state();
  if (!state) return;
  double offset = 0;
  // The session lock ends with this statement and is not held while the picks table is locked.
  if (state->session) offset = state->session->lock_session()->meeting_offset;
  // The offset is in seconds and engine_ms in milliseconds: an offset of 60 and 1500 ms give 61.5.
  const double at = offset + static_cast<double>(engine_ms) / 1000.0;
  auto table = state->live_picks->lock();
  // A later time for the same id replaces the earlier one.
  table->tentative_times.insert_or_assign(std::string(utterance_id), at);
}

} // namespace vorma::app::engine
