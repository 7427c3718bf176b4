/*
 * Turns a finished insights snapshot into the JSON object that the front end reads. Small writers
 * each build one object from one struct, and insights_snapshot_json calls them in key order, with
 * array_of for lists and object_or_null for parts that may be absent. Reals pass through
 * json_number, while integer counts, flags and plain strings are assigned as they are, so a count
 * stays an integer in the text. The writers keep no state and work out no figures of their own.
 */
#include "app/insights/snapshot/snapshot_json.h"

#include "app/insights/numbers.h"

namespace vorma::app::insights {
namespace {

// Objects are filled key by key: `OrderedJson` keeps insertion order, which
// is the order the front end reads.

OrderedJson text_or_null(const std::optional<std::string>& text) { return optional_json(text); }

// Calls `write` once per item in vector order, so the JSON array has the same length and order as
// the vector. `write` can be a named writer or a lambda, as long as its result can be pushed into
// an OrderedJson array.
template <class T, class Write> OrderedJson array_of(const std::vector<T>& items, Write write) {
  // Starting from an explicit array makes an empty vector come out as [] and not as null.
  OrderedJson array = OrderedJson::array();
  for (const T& item : items)
    array.push_back(write(item));
  return array;
}

template <class T, class Write>
OrderedJson object_or_null(const std::optional<T>& value, Write write) {
  // `write` runs only when there is a value to dereference. The caller assigns the result either
  // way, so an absent value keeps its key, with null, and the set of keys does not depend on the
  // data.
  return value ? write(*value) : OrderedJson(nullptr);
}

// All N entries are written, zeros included, because a value is identified by its position: 400 at
// index 14 of the words by hour needs the 14 zeros before it.
template <std::size_t N> OrderedJson integers(const std::array<std::int64_t, N>& values) {
  OrderedJson array = OrderedJson::array();
  for (std::int64_t v : values)
    array.push_back(v);
  return array;
}

OrderedJson integers(const std::vector<std::int64_t>& values) {
  OrderedJson array = OrderedJson::array();
  for (std::int64_t v : values)
    array.push_back(v);
  return array;
}

// Serves both the current totals and `previous`, so the two objects have the same keys. In a
// default InsightTotals the counts and sums are written as 0 and the medians, shares and rates as
// null.
OrderedJson totals_json(const InsightTotals& t) {
  OrderedJson o = OrderedJson::object();
  o["meetingCount"] = t.meeting_count;
  o["meetingSeconds"] = json_number(t.meeting_seconds);
  o["medianMeetingSeconds"] = json_number(t.median_meeting_seconds);
  o["medianMeetingSize"] = json_number(t.median_meeting_size);
  o["speechSeconds"] = json_number(t.speech_seconds);
  o["yourSpeechSeconds"] = json_number(t.your_speech_seconds);
  o["yourWords"] = t.your_words;
  o["unassignedSeconds"] = json_number(t.unassigned_seconds);
  o["yourShare"] = json_number(t.your_share);
  o["questionsAsked"] = t.questions_asked;
  o["questionsAnswered"] = t.questions_answered;
  o["peopleMet"] = t.people_met;
  o["dictationWords"] = t.dictation_words;
  o["dictationCount"] = t.dictation_count;
  o["dictationMs"] = t.dictation_ms;
  o["dictationDays"] = t.dictation_days;
  o["dictationWordsPerMinute"] = json_number(t.dictation_words_per_minute);
  o["wordsPerDictation"] = json_number(t.words_per_dictation);
  o["matchedShare"] = json_number(t.matched_share);
  return o;
}

OrderedJson deltas_json(const InsightDeltas& d) {
  OrderedJson o = OrderedJson::object();
  o["meetingCount"] = json_number(d.meeting_count);
  o["meetingSeconds"] = json_number(d.meeting_seconds);
  o["yourSharePoints"] = json_number(d.your_share_points);
  o["dictationWords"] = json_number(d.dictation_words);
  o["dictationCount"] = json_number(d.dictation_count);
  o["dictationMs"] = json_number(d.dictation_ms);
  return o;
}

OrderedJson series_point_json(const SeriesPoint& p) {
  OrderedJson o = OrderedJson::object();
  o["key"] = p.key;
  o["dictationWords"] = p.dictation_words;
  o["meetingSeconds"] = json_number(p.meeting_seconds);
  o["meetingCount"] = p.meeting_count;
  o["yourShare"] = json_number(p.your_share);
  o["future"] = p.future;
  return o;
}

// The grid is written day by day with one inner array of slot counts per day, so it is indexed as
// counts[day][slot].
OrderedJson week_json(const WeekGrid& week) {
  OrderedJson counts = OrderedJson::array();
  for (const auto& day : week.counts)
    counts.push_back(integers(day));
  OrderedJson o = OrderedJson::object();
  // Moving the finished array in spares a copy of the whole grid; `counts` must not be read after
  // this.
  o["counts"] = std::move(counts);
  o["busiest"] = object_or_null(week.busiest, [](const BusiestSlot& b) {
    OrderedJson slot = OrderedJson::object();
    slot["weekday"] = b.weekday;
    slot["slot"] = b.slot;
    slot["weeks"] = b.weeks;
    slot["ofWeeks"] = b.of_weeks;
    return slot;
  });
  o["outside"] = week.outside;
  return o;
}

OrderedJson circle_json(const Circle& circle) {
  OrderedJson o = OrderedJson::object();
  // array_of needs a writer even for plain strings, so the lambda only wraps the id.
  o["people"] = array_of(circle.people, [](const std::string& id) { return OrderedJson(id); });
  o["pairs"] = array_of(circle.pairs, [](const CirclePair& p) {
    OrderedJson pair = OrderedJson::object();
    pair["a"] = p.a;
    pair["b"] = p.b;
    pair["meetings"] = p.meetings;
    return pair;
  });
  return o;
}

OrderedJson point_json(const MeetingPoint& p) {
  OrderedJson o = OrderedJson::object();
  o["meetingId"] = text_or_null(p.meeting_id);
  o["title"] = text_or_null(p.title);
  o["startedAt"] = json_number(p.started_at);
  o["endedAt"] = json_number(p.ended_at);
  o["people"] = p.people;
  o["yourShare"] = json_number(p.your_share);
  o["contribution"] = json_number(p.contribution);
  return o;
}

OrderedJson distribution_json(const Distribution& d) {
  OrderedJson o = OrderedJson::object();
  o["p10"] = json_number(d.p10);
  o["p25"] = json_number(d.p25);
  o["p50"] = json_number(d.p50);
  o["p75"] = json_number(d.p75);
  o["p90"] = json_number(d.p90);
  return o;
}

OrderedJson distributions_json(const Distributions& d) {
  OrderedJson density = OrderedJson::array();
  // These are doubles, so integers() does not fit. A non-finite value becomes null at its own
  // index, and the values after it do not shift.
  for (double v : d.length_density)
    density.push_back(json_number(v));
  OrderedJson o = OrderedJson::object();
  o["lengthDensity"] = std::move(density);
  // `length` and `size` are tested separately, so one can be null while the other is an object.
  o["length"] = object_or_null(d.length, distribution_json);
  o["size"] = object_or_null(d.size, distribution_json);
  return o;
}

OrderedJson day_seconds_json(const DaySeconds& d) {
  OrderedJson o = OrderedJson::object();
  o["date"] = d.date;
  o["seconds"] = json_number(d.seconds);
  return o;
}

OrderedJson scheduled_json(const ScheduledItem& s) {
  OrderedJson o = OrderedJson::object();
  o["title"] = text_or_null(s.title);
  o["start"] = json_number(s.start);
  o["end"] = json_number(s.end);
  return o;
}

OrderedJson dictation_json(const DictationBreakdown& d) {
  OrderedJson o = OrderedJson::object();
  o["apps"] = array_of(d.apps, [](const DictationApp& a) {
    OrderedJson app = OrderedJson::object();
    app["app"] = a.app;
    app["words"] = a.words;
    app["count"] = a.count;
    app["byPeriod"] = integers(a.by_period);
    return app;
  });
  o["moments"] = array_of(d.moments, [](const DictationMoment& m) {
    OrderedJson moment = OrderedJson::object();
    moment["key"] = m.key;
    moment["minute"] = m.minute;
    moment["words"] = m.words;
    return moment;
  });
  // A week without a finite pace stays in the list with wordsPerMinute null.
  o["weeklyPace"] = array_of(d.weekly_pace, [](const WeeklyPace& w) {
    OrderedJson week = OrderedJson::object();
    week["week"] = w.week;
    week["wordsPerMinute"] = json_number(w.words_per_minute);
    return week;
  });
  o["lengthBands"] = integers(d.length_bands);
  o["wordsByHour"] = integers(d.words_by_hour);
  o["currentStreakDays"] = d.current_streak_days;
  return o;
}

OrderedJson meetings_json(const MeetingBreakdown& m) {
  OrderedJson o = OrderedJson::object();
  o["sizeBands"] = integers(m.size_bands);
  o["apps"] = array_of(m.apps, [](const AppCount& a) {
    OrderedJson app = OrderedJson::object();
    // The app is optional here, unlike in the dictation list, so meetings without one are still
    // counted in an entry whose app is null.
    app["app"] = text_or_null(a.app);
    app["count"] = a.count;
    return app;
  });
  return o;
}

OrderedJson records_json(const InsightRecords& r) {
  OrderedJson o = OrderedJson::object();
  o["busiestDay"] = object_or_null(r.busiest_day, [](const BusiestDay& b) {
    OrderedJson day = OrderedJson::object();
    day["date"] = b.date;
    day["seconds"] = json_number(b.seconds);
    return day;
  });
  o["longestMeeting"] = object_or_null(r.longest_meeting, [](const LongestMeeting& l) {
    OrderedJson meeting = OrderedJson::object();
    meeting["meetingId"] = text_or_null(l.meeting_id);
    meeting["title"] = text_or_null(l.title);
    meeting["seconds"] = json_number(l.seconds);
    return meeting;
  });
  o["longestDictationStreakDays"] = r.longest_dictation_streak_days;
  // Reuses the writer behind `people`, so a person has the same keys in both places. It is defined
  // further down, outside the unnamed namespace, and is known here through its declaration in the
  // header.
  o["metMost"] = object_or_null(r.met_most, insight_person_json);
  o["mostBackToBack"] = object_or_null(r.most_back_to_back, [](const BackToBack& b) {
    OrderedJson chain = OrderedJson::object();
    chain["meetings"] = b.meetings;
    chain["date"] = b.date;
    return chain;
  });
  return o;
}

} // namespace

// Stays outside the unnamed namespace because the header declares it and other files link to it.
OrderedJson insight_person_json(const InsightPerson& p) {
  OrderedJson o = OrderedJson::object();
  o["speakerId"] = p.speaker_id;
  o["label"] = text_or_null(p.label);
  o["color"] = p.color;
  o["meetings"] = p.meetings;
  o["secondsTogether"] = json_number(p.seconds_together);
  o["yourShare"] = json_number(p.your_share);
  o["theirShare"] = json_number(p.their_share);
  o["lastTogether"] = json_number(p.last_together);
  o["firstTime"] = p.first_time;
  return o;
}

// The order of these assignments is the order of the keys in the text, so moving a line changes
// the output. All 23 keys are written whatever the snapshot holds.
OrderedJson insights_snapshot_json(const InsightsSnapshot& s) {
  OrderedJson o = OrderedJson::object();
  o["range"] = std::string(insights_range_name(s.range));
  o["start"] = json_number(s.start);
  o["end"] = json_number(s.end);
  o["totals"] = totals_json(s.totals);
  o["deltas"] = object_or_null(s.deltas, deltas_json);
  o["previous"] = object_or_null(s.previous, totals_json);
  o["unit"] = std::string(series_unit_name(s.unit));
  o["series"] = array_of(s.series, series_point_json);
  o["week"] = week_json(s.week);
  o["circle"] = circle_json(s.circle);
  o["points"] = array_of(s.points, point_json);
  // Copied from the snapshot and not taken from the length of `points`; the two can differ, as
  // with one point and a total of 2.
  o["pointTotal"] = s.point_total;
  o["distributions"] = distributions_json(s.distributions);
  o["daySeconds"] = array_of(s.day_seconds, day_seconds_json);
  o["firstDay"] = text_or_null(s.first_day);
  o["scheduled"] = array_of(s.scheduled, scheduled_json);
  o["dictation"] = dictation_json(s.dictation);
  o["meetings"] = meetings_json(s.meetings);
  o["people"] = array_of(s.people, insight_person_json);
  o["firstTimePeople"] = s.first_time_people;
  o["records"] = records_json(s.records);
  // `empty` is not derived from the lists above, so whoever fills the snapshot has to set it.
  o["empty"] = s.empty;
  o["counting"] = s.counting;
  return o;
}

} // namespace vorma::app::insights
