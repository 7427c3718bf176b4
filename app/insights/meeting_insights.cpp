/*
 * Recomputes one meeting's figures from its transcript and turns them into ordered JSON. The
 * rollup computation yields meeting totals and tallies that carry only speaker ids; a map read
 * from the speaker table then supplies labels, colors and the user flag. A tally whose id is not
 * in that map gets no person row, but its speech and words stay in the meeting totals. Medians
 * over other stored meetings are added unless the meeting is an import. The reads share one
 * connection, and the JSON step afterwards touches no database.
 */
#include "app/insights/meeting_insights.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "app/database/pool.h"
#include "app/insights/insight_rollups.h"
#include "app/insights/numbers.h"

namespace vorma::app::insights {
namespace {

// What the speaker table adds to a rollup tally. A null color or isUser column is read as 0 or
// false, while a null label stays empty so that it can reach the JSON as null.
struct SpeakerFacts {
  std::optional<std::string> label;
  std::int64_t color = 0;
  bool is_user = false;
};

using SpeakerMap = std::map<std::string, SpeakerFacts>;

// Every speaker named on any line of the meeting, redacted lines included:
// a speaker whose row is gone is simply absent.
Result<SpeakerMap> read_speakers(database::Connection& conn, std::string_view meeting_id) {
  auto stmt = conn.prepare_cached(
      "SELECT id, label, COALESCE(color, 0), COALESCE(isUser, 0) FROM speaker "
      "WHERE id IN (SELECT DISTINCT speakerId FROM segment "
      "WHERE meetingId = ?1 AND speakerId IS NOT NULL)");
  if (!stmt) return fail("Failed to prepare meeting insights speakers: {}", stmt.error().message);
  auto read_failed = [](const Error& error) {
    return fail("Failed to read meeting insights speakers: {}", error.message);
  };
  if (auto bound = stmt->bind_all(meeting_id); !bound) return read_failed(bound.error());
  SpeakerMap speakers;
  for (;;) {
    auto more = stmt->step();
    if (!more) return read_failed(more.error());
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    auto label = stmt->get<std::optional<std::string>>(1);
    auto color = stmt->get<std::int64_t>(2);
    auto is_user = stmt->get<bool>(3);
    // Each column is checked before any is dereferenced, so a speaker enters the map whole or the
    // entire read fails.
    if (!id) return read_failed(id.error());
    if (!label) return read_failed(label.error());
    if (!color) return read_failed(color.error());
    if (!is_user) return read_failed(is_user.error());
    speakers[std::move(*id)] = {std::move(*label), *color, *is_user};
  }
  return speakers;
}

// The first column of every row of a baseline query, as numbers.
Result<std::vector<double>> read_values(database::Connection& conn, std::string_view sql,
                                        std::string_view meeting_id) {
  // The inner function lets prepare, bind, step and column errors leave by the same early return,
  // so the one check below can put the same prefix on all of them.
  auto read = [&]() -> Result<std::vector<double>> {
    VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(sql));
    VORMA_TRY(stmt.bind_all(meeting_id));
    std::vector<double> values;
    for (;;) {
      VORMA_ASSIGN_OR_RETURN(bool more, stmt.step());
      if (!more) break;
      VORMA_ASSIGN_OR_RETURN(double value, stmt.get<double>(0));
      values.push_back(value);
    }
    return values;
  };
  auto values = read();
  if (!values) return fail("Failed to read meeting baselines: {}", values.error().message);
  return values;
}

// The user's typical meeting: the median length of every other stored
// meeting, frozen history included, and the median share of the speech the
// user had in those the user spoke in.
Result<MeetingTypical> read_typical(database::Connection& conn, std::string_view meeting_id) {
  // Lengths are taken as stored: a meeting that ends before it starts enters the median as a
  // negative number, unlike the current meeting's own length, which is raised to 0.
  VORMA_ASSIGN_OR_RETURN(
      auto lengths,
      read_values(conn, "SELECT endedAt - startedAt FROM insight_meeting WHERE meetingId != ?1",
                  meeting_id));
  // Times 1.0 so that seconds stored as whole numbers still divide as reals.
  VORMA_ASSIGN_OR_RETURN(
      auto shares,
      read_values(conn,
                  "SELECT s.speechSeconds * 1.0 / m.speechSeconds FROM insight_meeting_speaker s "
                  "JOIN insight_meeting m ON m.meetingId = s.meetingId "
                  "JOIN speaker p ON p.id = s.speakerId AND p.isUser = 1 "
                  "WHERE s.meetingId != ?1 AND s.speechSeconds > 0 AND m.speechSeconds > 0",
                  meeting_id));
  // The two lists can differ in size, since a share needs positive speech from the user and a
  // positive total to divide by. With other meetings stored but none the user spoke in, there is a
  // typical length and no typical share.
  return MeetingTypical{median(std::move(lengths)), median(std::move(shares))};
}

MeetingPersonRow person_row(const SpeakerRollup& figure, const SpeakerFacts& facts) {
  MeetingPersonRow row;
  row.speaker_id = figure.speaker_id;
  row.label = facts.label;
  row.color = facts.color;
  row.is_user = facts.is_user;
  row.words = figure.word_count;
  row.turns = figure.turn_count;
  // The divisor is at least 1, so a tally without turns cannot divide by zero. Otherwise it is a
  // plain mean: 60 s over 4 turns gives 15.
  row.average_turn_seconds =
      figure.speech_seconds / static_cast<double>(figure.turn_count > 1 ? figure.turn_count : 1);
  row.longest_turn_seconds = figure.longest_turn_seconds;
  row.questions = figure.question_count;
  // The rate uses only words that carry timings, not row.words: 2 timed words over 3 s give 40 a
  // minute, however many untimed words the person also has. Without timed seconds it stays empty.
  if (figure.timed_seconds > 0)
    row.words_per_minute = static_cast<double>(figure.timed_words) / figure.timed_seconds * 60;
  return row;
}

} // namespace

Result<std::optional<MeetingInsights>> meeting_insights(database::DbPool& pool,
                                                        std::string_view meeting_id) {
  // Plain reads, in one read transaction so that they agree with each other.
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  // The connection below is a reference obtained from this transaction, so the transaction must
  // stay in scope until the last query has run.
  VORMA_ASSIGN_OR_RETURN(auto read, reader->begin());
  database::Connection& conn = read.connection();

  VORMA_ASSIGN_OR_RETURN(auto inputs, meeting_insight_rollup(conn, meeting_id));
  // An empty result here, or from the computation below, is a valid answer and not an error. Both
  // return before the speaker and baseline queries are run.
  if (!inputs) return std::optional<MeetingInsights>();
  auto rollup = compute_insights(inputs->meeting, inputs->segments);
  if (!rollup) return std::optional<MeetingInsights>();

  VORMA_ASSIGN_OR_RETURN(auto speakers, read_speakers(conn, meeting_id));

  MeetingInsights out;
  // Points into rollup->speakers, which must not be changed while this is in use. If several
  // speakers are flagged as the user, the first in rollup order supplies your_share, though each
  // of their rows keeps its flag.
  const SpeakerRollup* user = nullptr;
  for (const SpeakerRollup& figure : rollup->speakers) {
    auto known = speakers.find(figure.speaker_id);
    if (known == speakers.end()) continue; // the speaker was deleted
    out.people_rows.push_back(person_row(figure, known->second));
    if (user == nullptr && known->second.is_user) user = &figure;
  }
  // The sort is stable, so people with equal word counts keep the order in which the rollup lists
  // them.
  std::stable_sort(out.people_rows.begin(), out.people_rows.end(),
                   [](const MeetingPersonRow& a, const MeetingPersonRow& b) {
                     return a.words > b.words;
                   });

  out.import = inputs->meeting.content_kind == "import";
  if (!out.import) {
    VORMA_ASSIGN_OR_RETURN(auto typical, read_typical(conn, meeting_id));
    out.typical = typical;
  }

  const double length = rollup->ended_at - rollup->started_at;
  // NaN needs its own test because comparing it with 0 is false. A meeting from 600 to 100 would
  // be -500 long and becomes 0, which also leaves the rate below empty.
  out.length_seconds = std::isnan(length) || length < 0 ? 0.0 : length;
  out.words = rollup->word_count;
  if (out.length_seconds > 0)
    out.words_per_minute = static_cast<double>(out.words) / out.length_seconds * 60;
  // Both shares divide by all counted speech, including that of unassigned lines and deleted
  // speakers, so the shares of the listed people need not add up to 1. With 30 s unmatched out of
  // 90 s the first is one third.
  if (rollup->speech_seconds > 0) {
    out.not_matched_share = rollup->unassigned_seconds / rollup->speech_seconds;
    if (user != nullptr) out.your_share = user->speech_seconds / rollup->speech_seconds;
  }
  out.people = static_cast<std::int64_t>(out.people_rows.size());

  // The computation's meeting totals cover every counted line and its
  // speaker tallies the assigned ones, so the lines without a speaker hold
  // the difference in words and exactly the unassigned speech time.
  std::int64_t utterances = 0;
  for (const RollupSegment& segment : inputs->segments)
    if (!segment.speaker_id) ++utterances;
  // Lines are tested rather than seconds, because a line without duration still has words to
  // report.
  if (utterances > 0) {
    // Sums every tally, not just the people rows, so that a deleted speaker's words are not taken
    // for unmatched ones. With 13 words in total and 6 and 3 assigned, 4 remain.
    std::int64_t assigned_words = 0;
    for (const SpeakerRollup& figure : rollup->speakers)
      assigned_words += figure.word_count;
    out.not_matched =
        NotMatchedFigures{rollup->unassigned_seconds, rollup->word_count - assigned_words,
                          utterances};
  }
  return std::optional<MeetingInsights>(std::move(out));
}

// Keys come out in the order they are assigned, so moving an assignment changes the output. Empty
// optionals are written as null and their keys are kept.
OrderedJson meeting_insights_json(const MeetingInsights& insights) {
  OrderedJson rows = OrderedJson::array();
  for (const MeetingPersonRow& row : insights.people_rows) {
    OrderedJson person;
    person["speakerId"] = row.speaker_id;
    person["label"] = row.label ? OrderedJson(*row.label) : OrderedJson(nullptr);
    person["color"] = row.color;
    person["isUser"] = row.is_user;
    person["words"] = row.words;
    person["turns"] = row.turns;
    person["averageTurnSeconds"] = json_number(row.average_turn_seconds);
    person["longestTurnSeconds"] = json_number(row.longest_turn_seconds);
    person["questions"] = row.questions;
    person["wordsPerMinute"] = json_number(row.words_per_minute);
    rows.push_back(std::move(person));
  }

  OrderedJson out;
  out["lengthSeconds"] = json_number(insights.length_seconds);
  out["words"] = insights.words;
  out["wordsPerMinute"] = json_number(insights.words_per_minute);
  out["people"] = insights.people;
  out["notMatchedShare"] = json_number(insights.not_matched_share);
  out["yourShare"] = json_number(insights.your_share);
  out["import"] = insights.import;
  // An import gives null here, while a meeting with nothing to compare against gives an object
  // whose two values are null.
  if (insights.typical) {
    OrderedJson typical;
    typical["lengthSeconds"] = json_number(insights.typical->length_seconds);
    typical["yourShare"] = json_number(insights.typical->your_share);
    out["typical"] = std::move(typical);
  } else {
    out["typical"] = nullptr;
  }
  out["peopleRows"] = std::move(rows);
  if (insights.not_matched) {
    OrderedJson not_matched;
    not_matched["seconds"] = json_number(insights.not_matched->seconds);
    not_matched["words"] = insights.not_matched->words;
    not_matched["utterances"] = insights.not_matched->utterances;
    out["notMatched"] = std::move(not_matched);
  } else {
    out["notMatched"] = nullptr;
  }
  return out;
}

} // namespace vorma::app::insights
