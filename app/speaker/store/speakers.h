// Speaker rows as callers list them, and the small per-speaker reads that
// attribution asks for every line: label, colour, the user's own speaker.
//
//   auto label = speaker_label(pool, speaker_id);            // reader, never fails
//   VORMA_ASSIGN_OR_RETURN(auto me, fetch_user_speaker(pool));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class Connection;
class DbPool;
class Statement;
} // namespace vorma::app::database

namespace vorma::app::speaker {
class SpeakerMatcher;
}

namespace vorma::app::speaker::store {

inline constexpr std::int32_t kSpeakerPaletteSize = 24;

// The colour slot (1..24) a new speaker starts with, derived from its id's
// first five code points so that the same id always gets the same colour.
std::int32_t default_speaker_color(std::string_view id);

// One row of `speaker` as the front end sees it (serialized by
// `serialize_speaker`, app/speaker/user_commands.h).
struct Speaker {
  std::string id;
  std::optional<std::string> label{};
  std::optional<std::string> notes{};
  std::int32_t color = 1;
  bool operator==(const Speaker&) const = default;
};

// A speaker row read as id, label, notes, color (an integer in 32-bit range).
Result<Speaker> speaker_from_row(const database::Statement& stmt);

// A colour column read as stored; fails outside the 32-bit range.
Result<std::int32_t> color_from_column(const database::Statement& stmt, int index);

// "SELECT label FROM speaker WHERE id = ?1" on a reader: nothing when the
// row is missing, the label is NULL or the read fails. It sees what is
// committed: a caller inside a write of its own reads on that connection.
std::optional<std::string> speaker_label(database::DbPool& pool, std::string_view speaker_id);
// The same on a connection the caller holds.
std::optional<std::string> speaker_label(database::Connection& conn, std::string_view speaker_id);

// On the writer: the stored colour, else `default_speaker_color` of the id;
// never fails. A failed read is logged ("get_speaker_color({}) read failed:
// {} — using default slot"); a missing row is not.
std::int32_t speaker_color(database::DbPool& pool, std::string_view speaker_id);
// The same on a connection the caller holds.
std::int32_t speaker_color(database::Connection& conn, std::string_view speaker_id);

// A line's stored runner-up: its speaker, and its margin when one is stored.
struct StoredRunnerUp {
  std::string speaker_id;
  std::optional<float> margin;
};

// On the writer: the line's `runnerUpSpeakerId` and `runnerUpMargin`, nothing
// when the line is missing, has no runner-up speaker or the read fails. The
// margin is read on its own so that a runner-up without one is not lost.
std::optional<StoredRunnerUp> segment_runner_up(database::DbPool& pool,
                                                std::string_view segment_id);

// The short form of a speaker inside other objects' lists.
struct SpeakerRef {
  std::string id;
  std::optional<std::string> label;
  std::int32_t color = 1;
  bool operator==(const SpeakerRef&) const = default;
};

// [{"id","label","color"}] (an empty list is []).
OrderedJson speaker_refs_json(std::span<const SpeakerRef> refs);

// On the writer: creates the row with the id's default colour, or relabels it
// (keeping colour, notes and `isUser`; an absent label clears it). Failure:
// "Failed to upsert speaker {}: {}".
Status upsert_speaker(database::DbPool& pool, std::string_view id,
                      const std::optional<std::string>& label);

// Failures: "Speaker colour slot must be between 1 and 24, got {}" (nothing
// touched), "Failed to update speaker colour {}: {}". A missing row succeeds.
Status update_speaker_color(database::DbPool& pool, std::string_view id, std::int32_t color);

// The notes exactly as given. Failure: "Failed to update speaker notes {}: {}".
Status update_speaker_notes(database::DbPool& pool, std::string_view id, std::string_view notes);

// The first matcher, the row, then the second matcher take the label. A row
// that cannot be updated is reported ("Failed to update speaker label {}:
// {}") and both matchers end on the stored label.
Status rename_speaker(SpeakerMatcher& active, SpeakerMatcher& candidate, database::DbPool& pool,
                      std::string_view id, std::string_view label);

// On the writer: the `isUser = 1` row, or nothing. Failure: "Failed to fetch
// user speaker: {}".
Result<std::optional<Speaker>> fetch_user_speaker(database::DbPool& pool);

// One writer transaction: renames the user row, or creates it with `new_id`,
// the label and the id's default colour and backfills it as a participant of
// every meeting. Failures: "Failed to begin user speaker transaction: {}",
// "Failed to rename user speaker: {}", "Failed to create user speaker: {}",
// "Failed to backfill user as meeting participant: {}", "Failed to commit
// user speaker: {}" (rolled back).
Result<Speaker> upsert_user_speaker(database::DbPool& pool, std::string_view new_id,
                                    std::string_view label);

} // namespace vorma::app::speaker::store
