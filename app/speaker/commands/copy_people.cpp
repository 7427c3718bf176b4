/*
 * Ranks known voices by how near they are to a copied meeting's unattributed lines, and lists the
 * suggested people of received meetings, each behind its own command. For closeness, every usable
 * line is first reduced to its distance from a speaker's nearest reference, and those distances
 * are then reduced to one mean per speaker. Both commands do their database work inside
 * run_blocking and build the JSON array once the result is back.
 */
#include "app/speaker/commands/copy_people.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "app/commands/command_context.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/received/received.h"
#include "app/speaker/store/received.h"
#include "app/speaker/store/rosters.h"
#include "app/speaker/store/voice_refs.h"
#include "app/transcript/segments.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::commands {
namespace {

using Embedding = std::vector<float>;

std::vector<Embedding> unattributed_voices(const std::vector<transcript::Segment>& lines) {
  std::vector<Embedding> voices;
  for (const transcript::Segment& line : lines) {
    // The optional is tested before it is read, and an empty blob is treated like a missing one,
    // so neither reaches the decoder.
    if (line.speaker_id || !line.embedding || line.embedding->empty()) continue;
    if (line.embedding_ambiguous || line.redacted) continue;
    voices.push_back(inference::embedding_from_blob(*line.embedding));
  }
  return voices;
}

// Starts from infinity, and a NaN distance is passed over, so the result is never NaN. With no
// references, or only NaN distances, it stays infinite and ranks as the farthest.
float nearest_reference(const Embedding& voice, const std::vector<Embedding>& references) {
  float best = std::numeric_limits<float>::infinity();
  for (const Embedding& reference : references) {
    const float d = inference::cosine_distance(voice, reference);
    if (!std::isnan(d) && d < best) best = d;
  }
  return best;
}

// Needs at least one distance: with none, n is 0 and the division gives NaN. Taken by value
// because the partial sort reorders it. Of 25 distances the ten smallest are summed and divided by
// 10; of 3, all are summed and divided by 3.
float mean_of_closest(std::vector<float> distances) {
  const std::size_t n = std::min(distances.size(), kClosenessTopLines);
  std::partial_sort(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(n),
                    distances.end());
  float sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    sum += distances[i];
  return sum / static_cast<float>(n);
}

} // namespace

Result<std::vector<CopyCloseness>> copy_closeness(database::DbPool& pool,
                                                  std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(bool copied, store::is_meeting_copied(pool, meeting_id));
  if (!copied) return std::vector<CopyCloseness>{};
  VORMA_ASSIGN_OR_RETURN(auto lines, transcript::fetch_meeting_segments(
                                         pool, meeting_id, transcript::kSegmentColumns, false));
  const std::vector<Embedding> voices = unattributed_voices(lines);
  // This return also keeps the mean below from being taken over nothing, since each speaker gets
  // exactly one distance per voice.
  if (voices.empty()) return std::vector<CopyCloseness>{};

  VORMA_ASSIGN_OR_RETURN(auto stored, store::fetch_all_voice_references(pool));
  // A speaker enters the map only together with a reference, so no group is empty and speakers
  // without references are left out of the result.
  std::map<std::string, std::vector<Embedding>, std::less<>> references;
  for (const store::VoiceReferenceEmbedding& ref : stored)
    references[ref.speaker_id].push_back(inference::embedding_from_blob(ref.embedding));

  std::vector<CopyCloseness> closeness;
  closeness.reserve(references.size());
  for (const auto& [speaker_id, embeddings] : references) {
    std::vector<float> distances;
    distances.reserve(voices.size());
    for (const Embedding& voice : voices)
      distances.push_back(nearest_reference(voice, embeddings));
    closeness.push_back({speaker_id, mean_of_closest(std::move(distances))});
  }
  std::sort(closeness.begin(), closeness.end(), [](const CopyCloseness& a, const CopyCloseness& b) {
    // A total order over floats, infinity included, keeps the comparator valid for std::sort, and
    // equal distances fall through to the id.
    if (auto order = std::strong_order(a.distance, b.distance); order != 0) return order < 0;
    return a.speaker_id < b.speaker_id;
  });
  return closeness;
}

CommandResult db_list_row_maybes_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  const settings::KnownSpeakerSuggestions mode = suggestion_mode(*state);
  // The lambda borrows pool, state and mode from this frame, so the shared pointers above must
  // stay alive until the result is back.
  VORMA_ASSIGN_OR_RETURN(auto maybes, run_blocking<std::vector<store::RowMaybe>>(call.app(), [&] {
                           return store::list_row_maybes(*pool, *state->live_roster,
                                                         *state->received_candidates, mode);
                         }));
  OrderedJson out = OrderedJson::array();
  for (const store::RowMaybe& maybe : maybes)
    out.push_back(store::row_maybe_json(maybe));
  return out;
}

CommandResult db_copy_closeness_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto closeness, run_blocking<std::vector<CopyCloseness>>(call.app(), [&] {
                           return copy_closeness(*pool, meeting_id);
                         }));
  OrderedJson out = OrderedJson::array();
  for (const CopyCloseness& entry : closeness) {
    OrderedJson json = OrderedJson::object();
    json["speakerId"] = entry.speaker_id;
    json["distance"] = transcript::single_precision_json(entry.distance);
    out.push_back(std::move(json));
  }
  return out;
}

} // namespace vorma::app::speaker::commands
