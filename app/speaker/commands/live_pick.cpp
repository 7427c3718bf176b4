#include "app/speaker/commands/live_pick.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::commands {

std::optional<double> live_session_clock(AppState& state) { return {}; }

void record_live_pick(AppState& state, std::string_view segment_id, std::string_view speaker_id,
                      double now) {}

void emit_provisional_pick(AppHandle& app, database::DbPool& pool, std::string_view segment_id,
                           std::string_view speaker_id) {}

void live_pick_stop(AppHandle& app, const std::shared_ptr<AppState>& state,
                    std::string_view segment_id, std::string_view speaker_id,
                    const store::ReassignGuard& guard) {}

CommandResult db_note_segment_tap_command(CommandContext& call) { return {}; }

} // namespace vorma::app::speaker::commands
