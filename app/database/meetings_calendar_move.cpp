/*
 * Answers each calendar move call with a fixed failure, leaving pool, connection and arguments
 * unused, so no row changes. The undo fails with a default-made UndoError, the other two with a
 * message.
 */
#include "app/database/meetings_calendar_move.h"

// Placeholder bodies until the move is built.
namespace vorma::app::database {

Result<MoveOutcome> move_calendar_link_db(DbPool&, std::string_view, std::string_view,
                                          const calendar::CalendarEventKey&) {
  return fail("not built yet");
}
UndoResult<std::vector<std::string>> undo_move_db(DbPool&, std::string_view, const MoveOutcome&) {
  return std::unexpected(UndoError{});
}
Result<std::vector<CarriedChoice>> carry_summary_choices(Connection&, std::string_view,
                                                         std::string_view) {
  return fail("not built yet");
}

} // namespace vorma::app::database
