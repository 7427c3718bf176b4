#include "app/speaker/store/anchors.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<std::vector<SessionAnchor>> fetch_session_anchors(database::DbPool& pool,
                                                         std::string_view meeting_id,
                                                         std::string_view source, double before) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
