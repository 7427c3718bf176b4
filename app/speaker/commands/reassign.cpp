#include "app/speaker/commands/reassign.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::commands {

ReassignContext build_reassign_context(AppHandle& app) { return {}; }

Result<ReassignOutcome> reassign_blocking(const ReassignContext& context,
                                          std::string_view segment_id,
                                          std::string_view speaker_id,
                                          const store::ReassignGuard& guard) { return fail("not built yet"); }

Result<std::optional<ReassignOutcome>> reassign_segment_tx(AppHandle& app, ReassignOrigin origin,
                                                           std::string_view segment_id,
                                                           std::string_view speaker_id) { return fail("not built yet"); }

void apply_reassignment(AppHandle& app, std::string_view segment_id, std::string_view speaker_id,
                        const ReassignOutcome& outcome) {}

void settle_locked_channels(AppHandle& app, std::string_view meeting_id, bool full_sweep) {}

CommandResult db_reassign_segment_speaker_command(CommandContext& call) { return {}; }

} // namespace vorma::app::speaker::commands
