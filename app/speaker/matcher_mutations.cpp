/*
 * Edits a matcher's ordered speaker list in place, so one stored change does not need the whole
 * bank read again. Callers pass in the new values, and nothing here reads the database. Each call
 * takes the matcher's non-recursive mutex, so a thread that already holds a Guard must not call
 * in. Two calls are two separate holds: the list may change between a presence check and the edit
 * that follows it.
 */
#include "app/speaker/matcher_mutations.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vorma::app::speaker {
namespace {

// The pointer aims into the vector: use it only under the caller's lock and before any insertion
// or erasure.
CachedSpeaker* find_entry(std::vector<CachedSpeaker>& entries, std::string_view speaker_id) {
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const CachedSpeaker& e) { return e.speaker_id == speaker_id; });
  return it == entries.end() ? nullptr : &*it;
}

} // namespace

void matcher_upsert_reference(SpeakerMatcher& matcher, std::string_view speaker_id,
                              std::int32_t slot, std::span<const float> embedding,
                              std::optional<std::string> label) {
  // Copied before the lock so the hold covers only the swap-in.
  std::vector<float> values(embedding.begin(), embedding.end());
  auto entries = matcher.lock();
  CachedSpeaker* entry = find_entry(*entries, speaker_id);
  if (!entry) {
    entries->push_back(CachedSpeaker{
        std::string(speaker_id), {CachedReference{slot, std::move(values)}}, std::move(label)});
    return;
  }
  auto ref = std::find_if(entry->references.begin(), entry->references.end(),
                          [&](const CachedReference& r) { return r.slot == slot; });
  // For a known slot the swap leaves the old floats in `values`, which was declared before the
  // guard and so is freed after the lock is released.
  if (ref != entry->references.end())
    ref->embedding.swap(values);
  else
    entry->references.push_back(CachedReference{slot, std::move(values)});
  // A label already cached stays: a rename goes through `matcher_rename_speaker`.
  if (!entry->label && label) entry->label = std::move(label);
}

void matcher_drop_slot(SpeakerMatcher& matcher, std::string_view speaker_id, std::int32_t slot) {
  auto entries = matcher.lock();
  auto it = std::find_if(entries->begin(), entries->end(),
                         [&](const CachedSpeaker& e) { return e.speaker_id == speaker_id; });
  if (it == entries->end()) return;
  std::erase_if(it->references, [&](const CachedReference& r) { return r.slot == slot; });
  // An entry without references could never be scored, yet `matcher_has_speaker` would still
  // report it.
  if (it->references.empty()) entries->erase(it);
}

void evict_speaker_from_matcher(SpeakerMatcher& matcher, std::string_view speaker_id) {
  auto entries = matcher.lock();
  std::erase_if(*entries, [&](const CachedSpeaker& e) { return e.speaker_id == speaker_id; });
}

void matcher_rename_speaker(SpeakerMatcher& matcher, std::string_view speaker_id,
                            std::optional<std::string> label) {
  auto entries = matcher.lock();
  // Unlike the upsert, this overwrites a cached label, and an absent one clears it.
  if (CachedSpeaker* entry = find_entry(*entries, speaker_id)) entry->label = std::move(label);
}

bool matcher_has_speaker(SpeakerMatcher& matcher, std::string_view speaker_id) {
  auto entries = matcher.lock();
  return find_entry(*entries, speaker_id) != nullptr;
}

std::optional<std::string> cached_speaker_label(SpeakerMatcher& matcher,
                                                std::string_view speaker_id) {
  auto entries = matcher.lock();
  const CachedSpeaker* entry = find_entry(*entries, speaker_id);
  // Absent means either an unknown speaker or a cached one without a label.
  return entry ? entry->label : std::nullopt;
}

} // namespace vorma::app::speaker
