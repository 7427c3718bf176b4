// The insights screen's share of a stored dictation: its row of the
// dictation bucket, written inside the dictation's own insert transaction so
// that both are stored or neither.
//
//   VORMA_TRY(record_dictation_insight(tx.connection(), created_at, target_app, words, ms));
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::insights {

// The start of the dictation's 15-minute slot, aligned to the epoch: 0 for
// a time that is not a number, clamped to the 64-bit range.
std::int64_t dictation_slot_start(double created_at);

// 0 to 5 by the dictation's word count: up to 10, 25, 50, 100, 250, more.
int dictation_length_bucket(std::int64_t word_count);

// Upserts the dictation's bucket row on `writer`, which holds an open
// transaction; a missing application is stored as ''. An error, "Failed to
// update dictation insights: {}", makes the caller roll the dictation back.
Status record_dictation_insight(database::Connection& writer, double created_at,
                                const std::optional<std::string>& target_app,
                                std::int64_t word_count, std::int64_t duration_ms);

} // namespace vorma::app::insights
