// TEMPORARY: link stand-ins for the neighbours' bodies that have not landed
// yet (segment dispatch, the event emitter, automatic addition, unaccounted
// speakers, the roster's dismissal). Removed once their branches are merged.
#include "app/engine/engine_event_json.h"
#include "app/engine/persistence/auto_add.h"
#include "app/engine/persistence/candidate_suggestions.h"
#include "app/engine/persistence/segment_dispatch.h"
#include "app/speaker/live_roster.h"

#include <string>
#include <vector>

namespace vorma::app::engine::testing {
std::vector<std::string>& stub_calls() {
  static std::vector<std::string> calls;
  return calls;
}
} // namespace vorma::app::engine::testing

namespace vorma::app::engine {
void handle_segment(AppHandle&, vorma::engine::EngineEvent) {
  testing::stub_calls().push_back("handle_segment");
}
void host_emit_event(AppHandle&, vorma::engine::EngineEvent) {
  testing::stub_calls().push_back("host_emit_event");
}
AutoAddAnswer auto_add_speaker(AppHandle&, const AutoAddLine&, std::string_view setting) {
  testing::stub_calls().push_back("auto_add_speaker(" + std::string(setting) + ")");
  return {};
}
void infer_unaccounted_speaker(AppHandle&, const UnaccountedLine&) {
  testing::stub_calls().push_back("infer_unaccounted_speaker");
}
} // namespace vorma::app::engine

namespace vorma::app::speaker {
void dismiss_roster_candidate(AppHandle&, std::string_view, std::string_view id) {
  engine::testing::stub_calls().push_back("dismiss_roster_candidate(" + std::string(id) + ")");
}
} // namespace vorma::app::speaker
