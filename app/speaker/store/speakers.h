// Speaker rows as callers list them, and the small per-speaker reads that
// attribution asks for every line: label, colour, the user's own speaker.
//
//   auto label = speaker_label(pool, speaker_id);            // writer, never fails
//   VORMA_ASSIGN_OR_RETURN(auto me, fetch_user_speaker(pool));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
class DbPool;
class Statement;
} // namespace vorma::app::database

namespace vorma::app::speaker::store {

// One row of `speaker` as the front end sees it (serialized by
// `serialize_speaker`, app/speaker/user_commands.h).
struct Speaker {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> notes;
  std::int32_t color = 1;
  bool operator==(const Speaker&) const = default;
};

// A speaker row read as id, label, notes, color (an integer in 32-bit range).
Result<Speaker> speaker_from_row(const database::Statement& stmt);

// "SELECT label FROM speaker WHERE id = ?1" on the writer: nothing when the
// row is missing, the label is NULL or the read fails. The caller must not
// hold the writer.
std::optional<std::string> speaker_label(database::DbPool& pool, std::string_view speaker_id);
// The same on a connection the caller holds.
std::optional<std::string> speaker_label(database::Connection& conn, std::string_view speaker_id);

// On the writer: the stored colour, else `default_speaker_color` of the id;
// never fails. A failed read is logged ("get_speaker_color({}) read failed:
// {} — using default slot"); a missing row is not.
std::int32_t speaker_color(database::DbPool& pool, std::string_view speaker_id);
// The same on a connection the caller holds.
std::int32_t speaker_color(database::Connection& conn, std::string_view speaker_id);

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
