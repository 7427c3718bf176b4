// The speaker matcher: an in-memory bank of voice references (up to three per
// speaker) that every speaker decision scores against. One lock guards the
// ordered entry list; it is held only for in-memory work, never across a
// database read. The list order is the tie-break order of every score.
//
//   auto matcher = std::make_shared<SpeakerMatcher>();
//   load_matcher_references(*matcher, pool, seeds.expected);
//   MatchDecision d = match_segment(*matcher, embedding, MatchMode::Normal);
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app {
struct AppState;
}
namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::speaker::store {
struct VoiceReferenceEmbedding;
}

namespace vorma::app::speaker {

struct CachedReference {
  std::int32_t slot = 0;
  std::vector<float> embedding; // decoded once, when it enters the cache
  bool operator==(const CachedReference&) const = default;
};

struct CachedSpeaker {
  std::string speaker_id;
  std::vector<CachedReference> references;
  std::optional<std::string> label;
  bool operator==(const CachedSpeaker&) const = default;
};

class SpeakerMatcher {
public:
  class Guard {
  public:
    std::vector<CachedSpeaker>& operator*() const { return *entries_; }
    std::vector<CachedSpeaker>* operator->() const { return entries_; }

  private:
    friend class SpeakerMatcher;
    Guard(std::mutex& mutex, std::vector<CachedSpeaker>& entries)
        : lock_(mutex), entries_(&entries) {}
    std::unique_lock<std::mutex> lock_;
    std::vector<CachedSpeaker>* entries_;
  };

  Guard lock() { return Guard(mutex_, entries_); }
  // A copy of the entries, taken under the lock (tests and diagnostics).
  std::vector<CachedSpeaker> snapshot();

private:
  std::mutex mutex_;
  std::vector<CachedSpeaker> entries_;
};

// The first 8 bytes of an id (the whole id when shorter), cut back to a
// character boundary, for log lines.
std::string short_id(std::string_view id);

// Replaces the whole cache with the references of the listed speakers: reads
// them (and the stored total) before taking the lock. A failed read is logged
// at error level ("Failed to load voice references from database: {}") and
// the cache stays as it was. An empty list empties the cache.
void load_matcher_references(SpeakerMatcher& matcher, database::DbPool& pool,
                             std::span<const std::string> speaker_ids);

// The replacement step of the load, for rows a caller already holds; logs
// "Speaker cache loaded: {n}/{requested} requested speakers ({refs} refs[, {total} total in DB])".
void load_speaker_cache(SpeakerMatcher& matcher,
                        std::span<const store::VoiceReferenceEmbedding> rows, std::size_t requested,
                        std::optional<std::uint64_t> total);

// Reads one speaker's references and upserts each into the cache; a failed
// read is logged at warn level and changes nothing; no rows change nothing.
void promote_speaker(SpeakerMatcher& matcher, database::DbPool& pool, std::string_view speaker_id);

// A fresh working matcher for one meeting's sweep: the speakers of
// `fetch_attributed_speaker_ids_for_meeting`, loaded with their references.
std::shared_ptr<SpeakerMatcher> build_meeting_matcher(database::DbPool& pool,
                                                      std::string_view meeting_id);

} // namespace vorma::app::speaker
