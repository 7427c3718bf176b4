/*
 * Sums up one period's meetings and dictation buckets, and compares two such results.
 * compute_totals runs once over the meetings and once over the buckets, then derives the medians,
 * shares and rates from what it gathered. compute_deltas takes two finished totals, so both
 * periods must be computed before it is called. A figure without a usable divisor is left empty
 * and not set to 0.
 */
#include "app/insights/snapshot/totals.h"

#include <algorithm>
#include <set>

#include "app/insights/numbers.h"

namespace vorma::app::insights {
namespace {

// Divisions below are guarded by a positive divisor: a zero or NaN one
// leaves the ratio out.
std::optional<double> ratio(double numerator, double divisor) {
  // The test is negated on purpose: NaN > 0 is false, so NaN ends up here too, while `divisor <=
  // 0` would let it through.
  if (!(divisor > 0)) return std::nullopt;
  return numerator / divisor;
}

std::optional<double> relative_change(double current, double previous) {
  if (previous == 0) return std::nullopt;
  // The result is a fraction of the previous value: from 4 to 6 gives 0.5, and from 200 to 0 gives
  // -1.
  return (current - previous) / previous;
}

} // namespace

// The shares and rates are ratios of whole-period sums, not averages of per-meeting values, so a
// long meeting weighs more than a short one.
InsightTotals compute_totals(const PeriodRows& rows) {
  InsightTotals totals;
  std::vector<double> lengths;
  std::vector<double> sizes;
  // Holds pointers to the ids inside the rows to avoid copying strings; the rows must stay
  // unchanged until people_met is known.
  std::vector<const std::string*> people;
  lengths.reserve(rows.meetings.size());
  for (const InsightMeetingRow* meeting : rows.meetings) {
    const double length = meeting->ended_at - meeting->started_at;
    ++totals.meeting_count;
    totals.meeting_seconds += length;
    // Taken from the meeting row and not added up from its speakers, so it also covers speakers
    // that the loop below skips.
    totals.speech_seconds += meeting->speech_seconds;
    totals.unassigned_seconds += meeting->unassigned_seconds;
    lengths.push_back(length);
    // A speaker count of 0 would pull the median size down, so such a meeting is left out of the
    // sizes but kept in every other figure.
    if (meeting->speaker_count >= 1) sizes.push_back(static_cast<double>(meeting->speaker_count));
    for (const InsightSpeakerRow& speaker : meeting->speakers) {
      // The user is tested first and so never counts as a person met, even when the row is marked
      // as known.
      if (speaker.is_user) {
        totals.your_speech_seconds += speaker.speech_seconds;
        totals.your_words += speaker.word_count;
        totals.questions_asked += speaker.question_count;
        totals.questions_answered += speaker.answer_count;
      } else if (speaker.known) {
        people.push_back(&speaker.speaker_id);
      }
    }
  }
  // std::unique drops only neighbouring duplicates, so the ids are sorted first. Both steps
  // compare the strings and not the pointers, because the same person has a separate string in
  // each meeting: ann, ann, ann, bob gives 2.
  std::sort(people.begin(), people.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  totals.people_met =
      std::unique(people.begin(), people.end(),
                  [](const std::string* a, const std::string* b) { return *a == *b; }) -
      people.begin();
  totals.median_meeting_seconds = median(std::move(lengths));
  totals.median_meeting_size = median(std::move(sizes));

  std::set<LocalDate> days;
  for (const DictationBucketRow* bucket : rows.buckets) {
    totals.dictation_words += bucket->word_count;
    totals.dictation_count += bucket->dictation_count;
    totals.dictation_ms += bucket->duration_ms;
    // The local date of the slot's start decides the day, and the set counts a date once however
    // many buckets it has.
    days.insert(local_datetime_of(bucket->slot_start).date);
  }
  totals.dictation_days = static_cast<std::int64_t>(days.size());

  totals.your_share = ratio(totals.your_speech_seconds, totals.speech_seconds);
  // 60000 ms make a minute: 1200 words in 600000 ms are 1200 / 10 = 120 words per minute.
  totals.dictation_words_per_minute = ratio(static_cast<double>(totals.dictation_words),
                                            static_cast<double>(totals.dictation_ms) / 60000.0);
  totals.words_per_dictation = ratio(static_cast<double>(totals.dictation_words),
                                     static_cast<double>(totals.dictation_count));
  // Needs its own guard because it is one minus a ratio. With 5 of 105 seconds unassigned the
  // share is 1 - 5/105, about 0.95.
  if (totals.speech_seconds > 0)
    totals.matched_share = 1 - totals.unassigned_seconds / totals.speech_seconds;
  return totals;
}

InsightDeltas compute_deltas(const InsightTotals& current, const InsightTotals& previous) {
  const auto real = [](std::int64_t v) { return static_cast<double>(v); };
  InsightDeltas deltas;
  deltas.meeting_count = relative_change(real(current.meeting_count), real(previous.meeting_count));
  deltas.meeting_seconds = relative_change(current.meeting_seconds, previous.meeting_seconds);
  // A plain difference in points, not a relative change: from 0.30 to 0.42 gives 12.
  if (current.your_share && previous.your_share)
    deltas.your_share_points = (*current.your_share - *previous.your_share) * 100;
  deltas.dictation_words =
      relative_change(real(current.dictation_words), real(previous.dictation_words));
  deltas.dictation_count =
      relative_change(real(current.dictation_count), real(previous.dictation_count));
  deltas.dictation_ms = relative_change(real(current.dictation_ms), real(previous.dictation_ms));
  return deltas;
}

} // namespace vorma::app::insights
