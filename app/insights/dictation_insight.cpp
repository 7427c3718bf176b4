/*
 * Adds a stored dictation to a running total per time slot, application and length class. The
 * functions that derive the slot and the class thereby define the row's key, so changing either
 * would separate new dictations from the rows already stored.
 */
#include "app/insights/dictation_insight.h"

#include <array>
#include <cmath>
#include <limits>

#include "app/database/connection.h"

namespace vorma::app::insights {
namespace {

constexpr double kSlotSeconds = 900;

// The upper word counts of length buckets 0 to 4; longer dictations are 5.
constexpr std::array<std::int64_t, 5> kLengthBounds{10, 25, 50, 100, 250};

} // namespace

std::int64_t dictation_slot_start(double created_at) {
  // Rounding down rather than towards zero keeps the slots even before the epoch: 2000 gives 1800,
  // and -1 gives -900 instead of sharing slot 0.
  const double slot = std::floor(created_at / kSlotSeconds) * kSlotSeconds;
  // NaN and out-of-range values are handled before the cast, which is undefined for them;
  // infinities end at the limits below.
  if (std::isnan(slot)) return 0;
  // 2^63 is exactly representable; anything at or past it does not fit.
  constexpr double kTooLarge = 9223372036854775808.0;
  if (slot >= kTooLarge) return std::numeric_limits<std::int64_t>::max();
  // -2^63 itself still fits, hence < here and >= above.
  if (slot < -kTooLarge) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(slot);
}

int dictation_length_bucket(std::int64_t word_count) {
  // The bounds are inclusive: 10 words give 0, 11 give 1, and 251 pass every bound and give 5.
  for (std::size_t i = 0; i < kLengthBounds.size(); ++i)
    if (word_count <= kLengthBounds[i]) return static_cast<int>(i);
  return static_cast<int>(kLengthBounds.size());
}

Status record_dictation_insight(database::Connection& writer, double created_at,
                                const std::optional<std::string>& target_app,
                                std::int64_t word_count, std::int64_t duration_ms) {
  // The first dictation of a key inserts the row and later ones add to it: 5 and then 7 words
  // leave a count of 2 and 12 words. A missing application is written as text because SQLite holds
  // nulls distinct in a unique key, so the conflict would never arise.
  auto added = database::run_statement(
      writer,
      "INSERT INTO insight_dictation_bucket\n"
      "            (slotStart, targetApp, lengthBucket, dictationCount, wordCount, durationMs)\n"
      "         VALUES (?1, ?2, ?3, 1, ?4, ?5)\n"
      "         ON CONFLICT(slotStart, targetApp, lengthBucket) DO UPDATE SET\n"
      "            dictationCount = dictationCount + 1,\n"
      "            wordCount = wordCount + excluded.wordCount,\n"
      "            durationMs = durationMs + excluded.durationMs",
      dictation_slot_start(created_at), target_app.value_or(""),
      dictation_length_bucket(word_count), word_count, duration_ms);
  if (!added) return fail("Failed to update dictation insights: {}", added.error().message);
  return {};
}

} // namespace vorma::app::insights
