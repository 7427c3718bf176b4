// The command palette's library search: for one query, up to 6 meetings, 6
// people and 10 transcript lines (one per meeting), each list ranked, and the
// JSON object the palette reads.
//
//   auto results = palette_search_task(pool, "budget review");
//   OrderedJson json = write_palette_results_json(*results);
//
// Blocks on the database: run it on the blocking pool.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/meetings/meeting.h"
#include "app/transcript/transcript_search.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::transcript {

inline constexpr std::int64_t kPaletteMeetings = 6;
inline constexpr std::int64_t kPalettePeople = 6;
inline constexpr std::int64_t kPaletteLines = 10;

// A speaker as the palette lists it.
struct PaletteSpeaker {
  std::string id;
  std::optional<std::string> label;
  bool is_user = false;
  std::int64_t meeting_count = 0;  // distinct meetings with a line attributed to the speaker
  std::optional<double> last_seen; // latest startedAt among them

  bool operator==(const PaletteSpeaker&) const = default;
};

struct PaletteResults {
  std::vector<meetings::Meeting> meetings;
  std::vector<PaletteSpeaker> people;
  std::vector<SegmentSearchHit> segments;
};

// On a reader: speakers in whose label or e-mail addresses every word of
// the query occurs, most meetings first, then by label (unlabelled last), at
// most 6. A query without words gives none and reads nothing. Rows that do
// not map are logged ("Skipping malformed speaker search row: {}") and left
// out. Failures: "Failed to prepare search_speakers: {}", "Failed to query
// speaker search: {}".
Result<std::vector<PaletteSpeaker>> search_speakers(database::DbPool& pool, std::string_view query);

// The palette's three searches in order (meetings, people, lines) with the
// trimmed query; a blank query gives three empty lists without reading. The
// first failing search fails the whole task with its error. `stop` can stop
// the lines search (see `SearchStop`).
Result<PaletteResults> palette_search_task(database::DbPool& pool, std::string_view query,
                                           double now = now_seconds(), SearchStop* stop = nullptr);

// The palettes' queries in flight, one count per palette (the window it
// lives in): beginning a palette's query stops that palette's previous one,
// so a superseded search lets its reader go as soon as it can and answers
// "Failed to query search results: interrupted".
//
//   auto query = queries.begin(call.window_label());
//   auto results = palette_search_task(pool, text, now_seconds(), query.stop.get());
//   queries.finish(query);
class PaletteQueries {
public:
  struct Query {
    std::string palette;
    std::uint64_t generation = 0;
    std::shared_ptr<SearchStop> stop;
  };

  // The palette's newest query; stops the one before it.
  Query begin(std::string_view palette);
  // Forgets a query that has answered, unless a newer one of its palette
  // has begun since.
  void finish(const Query& query);

private:
  struct Palette {
    std::uint64_t generation = 0;
    std::shared_ptr<SearchStop> running; // the newest query's, until it finishes
  };
  std::mutex mutex_;
  std::map<std::string, Palette, std::less<>> palettes_; // guarded by mutex_
};

// {"meetings": [...], "people": [...], "segments": [...]}; each line carries
// its segment object, meeting title and start, speaker label, the texts of
// its neighbouring lines and its rank.
OrderedJson write_palette_results_json(const PaletteResults& results);

} // namespace vorma::app::transcript
