// The people a received meeting's voices point to: for each frequent or
// series speaker, the lines whose voice matches, as rows the library list
// shows as likely people.
//
//   VORMA_ASSIGN_OR_RETURN(auto ctx, new_received_context(conn,
//   KnownSpeakerSuggestions::SuggestOnly)); VORMA_ASSIGN_OR_RETURN(auto rows, series_people(ctx,
//   conn, meeting_id, excluded));
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_basics.h"
#include "app/speaker/store/voice_refs.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::speaker {

// One batch's context, owned by one thread.
struct ReceivedContext {
  std::vector<std::string> frequent_speakers; // empty for Off
  std::map<std::string, std::vector<store::VoiceReferenceEmbedding>, std::less<>> reference_cache;
};

struct SeriesRow {
  std::string speaker_id;
  std::vector<std::string> source_segment_ids; // at most 8, best first
  std::optional<std::string> last_utterance_text;
  std::string channel; // "microphone" or "system"
  std::uint64_t hits = 0;
  double best_end = 0; // seconds from the meeting start
  float best_distance = 0;
  bool operator==(const SeriesRow&) const = default;
};

Result<ReceivedContext> new_received_context(database::Connection& conn,
                                             settings::KnownSpeakerSuggestions mode);
void drop_received_context(ReceivedContext& context);

Result<std::vector<SeriesRow>> series_people(ReceivedContext& context, database::Connection& conn,
                                             std::string_view meeting_id,
                                             const std::set<std::string, std::less<>>& excluded);

} // namespace vorma::app::speaker
