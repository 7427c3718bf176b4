#include "app/speaker/received/people.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

Result<ReceivedContext> new_received_context(database::Connection& conn,
                                             settings::KnownSpeakerSuggestions mode) {
  return fail("not built yet");
}

void drop_received_context(ReceivedContext& context) {}

Result<std::vector<SeriesRow>> series_people(ReceivedContext& context, database::Connection& conn,
                                             std::string_view meeting_id,
                                             const std::set<std::string, std::less<>>& excluded) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker
