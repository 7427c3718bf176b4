#include "app/speaker/matcher.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/speaker/matcher_mutations.h"
#include "app/speaker/store/speaker_sets.h"
#include "app/speaker/store/voice_refs.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::matcher";

} // namespace

std::vector<CachedSpeaker> SpeakerMatcher::snapshot() { return *lock(); }

std::string short_id(std::string_view id) {
  std::size_t end = std::min<std::size_t>(8, id.size());
  // Back off continuation bytes so a multi-byte character is never split.
  while (end > 0 && end < id.size() && (static_cast<unsigned char>(id[end]) & 0xC0) == 0x80)
    --end;
  return std::string(id.substr(0, end));
}

void load_matcher_references(SpeakerMatcher& matcher, database::DbPool& pool,
                             std::span<const std::string> speaker_ids) {
  std::vector<store::VoiceReferenceEmbedding> rows;
  // Nobody requested: nothing to read, but the cache is still emptied.
  if (!speaker_ids.empty()) {
    auto read = store::fetch_voice_references_for_speakers(pool, speaker_ids);
    if (!read) {
      log::error(kTarget, "Failed to load voice references from database: {}",
                 read.error().message);
      return;
    }
    rows = std::move(*read);
  }
  // The total only decorates the summary line: a failed count drops it.
  auto total = store::count_speakers_with_voice_refs(pool);
  load_speaker_cache(matcher, rows, speaker_ids.size(),
                     total ? std::optional<std::uint64_t>(*total) : std::nullopt);
}

void load_speaker_cache(SpeakerMatcher& matcher,
                        std::span<const store::VoiceReferenceEmbedding> rows, std::size_t requested,
                        std::optional<std::uint64_t> total) {
  // Grouped and decoded before the lock is taken, so live scoring never waits
  // on it. Entries come in the order of each speaker's first row.
  std::vector<CachedSpeaker> entries;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const auto& row : rows) {
    auto [at, added] = index.try_emplace(row.speaker_id, entries.size());
    if (added) entries.push_back(CachedSpeaker{row.speaker_id, {}, row.label});
    entries[at->second].references.push_back(
        CachedReference{row.slot, inference::embedding_from_blob(row.embedding)});
  }
  const std::size_t loaded = entries.size();
  {
    auto guard = matcher.lock();
    guard->swap(entries);
  }
  // `entries` now holds the previous cache, freed here outside the lock.
  std::string stored;
  if (total) stored = fmt::format(", {} total in DB", *total);
  log::info(kTarget, "Speaker cache loaded: {}/{} requested speakers ({} refs{})", loaded,
            requested, rows.size(), stored);
}

void promote_speaker(SpeakerMatcher& matcher, database::DbPool& pool, std::string_view speaker_id) {
  auto rows = store::fetch_speaker_voice_references(pool, speaker_id);
  if (!rows) {
    log::warn(kTarget, "Failed to load voice refs for speaker {}: {}", speaker_id,
              rows.error().message);
    return;
  }
  if (rows->empty()) return;
  const auto& label = rows->front().label;
  for (const auto& row : *rows)
    matcher_upsert_reference(matcher, speaker_id, row.slot,
                             inference::embedding_from_blob(row.embedding), label);
  log::info(kTarget, "Promoted speaker into matcher cache: id={}, refs={}", short_id(speaker_id),
            rows->size());
}

std::shared_ptr<SpeakerMatcher> build_meeting_matcher(database::DbPool& pool,
                                                      std::string_view meeting_id) {
  const auto speaker_ids = store::fetch_attributed_speaker_ids_for_meeting(pool, meeting_id);
  auto matcher = std::make_shared<SpeakerMatcher>();
  load_matcher_references(*matcher, pool, speaker_ids);
  return matcher;
}

} // namespace vorma::app::speaker
