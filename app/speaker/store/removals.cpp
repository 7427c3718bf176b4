#include "app/speaker/store/removals.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<bool> clear_speaker_removal(database::Connection& conn, std::string_view meeting_id,
                                   std::string_view speaker_id) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
