// The one emitter of `speaker:batch_assigned`: every re-attribution batch
// (a stored re-match, a swept channel, the anchor pass) reaches the front
// end as {assignments: assignment payloads with each speaker's current
// colour, unassignments: segment ids}.
//
//   announce_batch(app, batch, [&](std::string_view id) { return speaker_color(pool, id); });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/speaker/matcher_scoring.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::speaker {

// Nothing gives the line a null colour.
using SpeakerColorOf = std::function<std::optional<std::int32_t>(std::string_view speaker_id)>;

// Nothing for an empty batch; each speaker's colour is looked up once.
void announce_batch(AppHandle& app, const AssignmentBatch& batch, const SpeakerColorOf& color_of);

} // namespace vorma::app::speaker
