/*
 * Names a meeting after its speakers and finds the meetings to rename when a segment or a speaker
 * changes. A lookup turns the changed key into meeting ids; the refresh then reads titles and
 * roster, composes a title and stores it for each id. That read and write share one hold of the
 * database writer, and exports follow once it is released. The entry points that take the
 * application handle and a key or id list check the setting first, move the database work to the
 * blocking pool and wait for it.
 */
#include "app/meetings/people_titles.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <compare>
#include <exception>
#include <future>
#include <set>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_titles.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {
namespace {

constexpr std::string_view kLog = "vorma_app::database";

// Decodes the scalar at `i` and advances `i`; negative for a bad byte.
UChar32 next_scalar(std::string_view s, std::size_t& i) {
  auto offset = static_cast<int32_t>(i);
  UChar32 c;
  // U8_NEXT moves past at least one byte even on malformed input, so the loops below end. It reads
  // the first byte without checking the length, so `i` must be below the size.
  U8_NEXT(s.data(), offset, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(offset);
  return c;
}

// A bad byte counts as text, not as space, so trimming keeps it.
bool is_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// One forward pass: `start` is fixed at the first non-space and `end` moves behind each later one.
// For "  Lee Ann " they end at 2 and 9, giving "Lee Ann". The result is a view into `text` and
// lives no longer than it.
std::string_view trim(std::string_view text) {
  std::size_t start = 0, end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (!is_space(next_scalar(text, i))) {
      if (!seen) start = at;
      seen = true;
      end = i;
    }
  }
  return seen ? text.substr(start, end - start) : std::string_view();
}

// Expects a trimmed name: a leading space would give an empty word.
std::string_view first_word(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t at = i;
    if (is_space(next_scalar(name, i))) return name.substr(0, at);
  }
  return name;
}

// `name` is the trimmed spelling shown in the title; `lowered` serves only to sort and to spot
// duplicates.
struct Named {
  std::string name;
  std::string lowered;
  bool is_user;
  std::optional<double> first_spoke_at;
};

// Runs `job` on the blocking pool and waits. An exception, or a job dropped
// unrun, is the join failure's text.
template <class T>
std::expected<T, std::string> join_blocking(AppHandle& app, std::function<T()> job) {
  // The shared pointer keeps the task's closure copyable, which a bare promise would not allow.
  // The future must be taken before the promise moves into the task.
  auto promise = std::make_shared<std::promise<T>>();
  auto done = promise->get_future();
  // Owned by the task alone: a task dropped unrun breaks it.
  app.runtime().spawn_blocking([promise = std::move(promise), job = std::move(job)] {
    try {
      if constexpr (std::is_void_v<T>) {
        job();
        promise->set_value();
      } else {
        promise->set_value(job());
      }
    } catch (...) {
      // Carries the exception to the waiting thread, where `get` throws it again.
      promise->set_exception(std::current_exception());
    }
  });
  try {
    if constexpr (std::is_void_v<T>) {
      done.get();
      return {};
    } else {
      return done.get();
    }
  } catch (const std::exception& e) {
    // Also catches the broken promise left by a dropped task, since `std::future_error` derives
    // from `std::exception`.
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("task panicked"));
  }
}

// Gives one id or none: a missing segment is an empty list, not an error. The statement is
// declared after the writer lock, so it is gone before the lock is released.
Result<std::vector<std::string>> segment_meeting(AppState& state, std::string_view segment_id) {
  auto failed = [&](const Error& e) {
    return fail("Failed to fetch segment {}: {}", segment_id, e.message);
  };
  auto writer = state.db->lock_writer();
  if (!writer) return failed(writer.error());
  auto stmt = (*writer)->prepare_cached("SELECT meetingId FROM segment WHERE id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(segment_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::vector<std::string>();
  auto meeting = stmt->get<std::string>(0);
  if (!meeting) return failed(meeting.error());
  return std::vector<std::string>{std::move(*meeting)};
}

} // namespace

// Returns shared ownership, so the state stays alive in a blocking task that captures it.
std::shared_ptr<AppState> people_titles_target(const AppHandle& app) {
  auto state = app.state();
  if (!state || !state->settings || !state->db) return nullptr;
  auto settings = state->settings->snapshot();
  if (!settings || !settings->name_meetings_after_people) return nullptr;
  return state;
}

Result<std::vector<TitlePerson>> read_title_roster(database::Connection& conn,
                                                   std::string_view meeting_id) {
  // UNION drops duplicates, so a speaker who is both heard and listed comes back once. MIN over no
  // segments is NULL, which becomes an empty `first_spoke_at`.
  auto stmt = conn.prepare_cached(
      "SELECT s.label, s.isUser, (SELECT MIN(g.startTime) FROM segment g "
      "WHERE g.meetingId = ?1 AND g.speakerId = s.id) FROM speaker s "
      "WHERE s.id IN (SELECT speakerId FROM segment WHERE meetingId = ?1 AND speakerId IS NOT NULL "
      "UNION SELECT speakerId FROM meeting_participant WHERE meetingId = ?1)");
  if (!stmt) return fail("Failed to prepare people title roster: {}", stmt.error().message);
  auto failed = [](const Error& e) {
    return fail("Failed to read people title roster: {}", e.message);
  };
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  std::vector<TitlePerson> roster;
  for (;;) {
    auto more = stmt->step();
    if (!more) return failed(more.error());
    if (!*more) break;
    auto label = stmt->get<std::optional<std::string>>(0);
    if (!label) return failed(label.error());
    auto is_user = stmt->get<bool>(1);
    if (!is_user) return failed(is_user.error());
    auto first = stmt->get<std::optional<double>>(2);
    if (!first) return failed(first.error());
    roster.push_back({std::move(*label), *is_user, *first});
  }
  return roster;
}

std::optional<std::string> compose_people_title(std::span<const TitlePerson> roster) {
  std::vector<Named> rows;
  for (const auto& person : roster) {
    if (!person.label) continue;
    std::string_view name = trim(*person.label);
    // Only the user's own "You" is skipped, in exactly this spelling; another speaker with that
    // label keeps it.
    if (name.empty() || (person.is_user && name == "You")) continue;
    rows.push_back(
        {std::string(name), text::unicode_lower(name), person.is_user, person.first_spoke_at});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Named& a, const Named& b) {
    if (a.is_user != b.is_user) return a.is_user;
    if (a.first_spoke_at.has_value() != b.first_spoke_at.has_value())
      return a.first_spoke_at.has_value();
    // A plain `<` on doubles breaks the sort's ordering rules if a NaN turns up; `strong_order`
    // ranks every value. Equal times count as ties and keep their roster order.
    if (a.first_spoke_at) return std::strong_order(*a.first_spoke_at, *b.first_spoke_at) < 0;
    return a.lowered < b.lowered; // byte order: char_traits<char> compares as unsigned
  });
  // Runs after the sort, so the best-placed spelling survives: "Lee" heard at 4 s beats a silent
  // "lee".
  std::set<std::string> seen;
  std::vector<Named> kept;
  for (auto& row : rows)
    if (seen.insert(row.lowered).second) kept.push_back(std::move(row));
  // The limit counts distinct names, and a fourth gives no title at all rather than a shortened
  // one.
  if (kept.empty() || kept.size() > 3 || (kept.size() == 1 && kept.front().is_user))
    return std::nullopt;

  std::string title;
  for (const auto& row : kept) {
    const std::string_view short_name = first_word(row.name);
    // Each row counts itself, so 2 means a shared first word. "Ann Lee", "Ann Roe" and "Bo Kim"
    // become "Ann Lee/Ann Roe/Bo". The comparison is case-sensitive.
    const auto sharing = std::count_if(kept.begin(), kept.end(), [&](const Named& other) {
      return first_word(other.name) == short_name;
    });
    if (!title.empty()) title += '/';
    title += sharing >= 2 ? std::string_view(row.name) : short_name;
  }
  return title;
}

// Does not look at the setting; callers get `state` from `people_titles_target`, which does. The
// state must have a database.
void refresh_people_title_now(AppHandle& app, const std::shared_ptr<AppState>& state,
                              std::string_view meeting_id) {
  auto report = [&](const Error& e) {
    log::error(kLog, "People title refresh failed for {}: {}", meeting_id, e.message);
  };
  std::string title;
  std::optional<PreviousTitle> previous;
  {
    auto writer = state->db->lock_writer();
    if (!writer) return report(writer.error());
    database::Connection& conn = writer->connection();
    auto titles = read_titles(conn, meeting_id);
    if (!titles) return report(titles.error());
    // Checked under the same lock as the write, so a title changed through the writer since the
    // lookup is seen here and not overwritten.
    if (!*titles || !title_is_replaceable(**titles)) return;
    auto roster = read_title_roster(conn, meeting_id);
    if (!roster) return report(roster.error());
    // With no usable names the title falls back to the placeholder, so an outdated people title
    // does not linger.
    title = compose_people_title(*roster).value_or(std::string(kPlaceholderTitle));
    if ((*titles)->title == title) return;
    auto written = set_meeting_title_row(conn, meeting_id, title, TitleKind::People);
    if (!written) return report(written.error());
    previous = std::move(*written);
  }
  // The block above has released the writer, so the export work does not run while holding it.
  if (previous) refresh_exports_after_rename(app, state, meeting_id, title, *previous);
}

Result<std::vector<std::string>> people_title_sweep(AppState& state, std::string_view speaker_id) {
  auto writer = state.db->lock_writer();
  if (!writer) return fail("Failed to prepare people title sweep: {}", writer.error().message);
  // A NULL `peopleTitle` never equals the title, so such a meeting is left out. EXISTS lists a
  // meeting once however many segments the speaker has in it.
  auto stmt = (*writer)->prepare_cached(
      "SELECT m.id FROM meeting m WHERE m.humanTitle IS NULL AND m.title = m.peopleTitle "
      "AND (EXISTS (SELECT 1 FROM segment g WHERE g.meetingId = m.id AND g.speakerId = ?1) "
      "OR EXISTS (SELECT 1 FROM meeting_participant p "
      "WHERE p.meetingId = m.id AND p.speakerId = ?1))");
  if (!stmt) return fail("Failed to prepare people title sweep: {}", stmt.error().message);
  auto failed = [](const Error& e) {
    return fail("Failed to read people title sweep: {}", e.message);
  };
  if (auto bound = stmt->bind_all(speaker_id); !bound) return failed(bound.error());
  auto ids = database::collect_first_texts(*stmt);
  if (!ids) return failed(ids.error());
  return ids;
}

void refresh_people_title(AppHandle& app, std::vector<std::string> meeting_ids) {
  auto state = people_titles_target(app);
  if (!state || meeting_ids.empty()) return;
  // Capturing `app` by reference works only because this call waits for the task. An error in one
  // meeting is logged and the loop goes on; an exception ends the batch and is logged as the join
  // error.
  auto joined = join_blocking<void>(app, [&app, state, ids = std::move(meeting_ids)] {
    for (const auto& id : ids)
      refresh_people_title_now(app, state, id);
  });
  if (!joined) log::error(kLog, "People title refresh join error: {}", joined.error());
}

std::vector<std::string> lookup_people_titles(AppHandle& app, std::string key,
                                              PeopleTitleLookup lookup) {
  auto state = people_titles_target(app);
  if (!state) return {};
  // Two layers of failure: the outer one means the task threw or never ran, the inner one is the
  // lookup's own error. Each is logged differently and both give an empty list.
  auto found = join_blocking<Result<std::vector<std::string>>>(
      app,
      [state, key = std::move(key), lookup = std::move(lookup)] { return lookup(*state, key); });
  if (!found) {
    log::error(kLog, "People title lookup join error: {}", found.error());
    return {};
  }
  if (!*found) {
    log::error(kLog, "People title lookup failed: {}", found->error().message);
    return {};
  }
  return std::move(**found);
}

// Lookup and refresh are two separate tasks, and the setting is read before each. Switching it off
// in between means nothing is written.
void refresh_people_titles_by_segment(AppHandle& app, std::string segment_id) {
  refresh_people_title(app, lookup_people_titles(app, std::move(segment_id), segment_meeting));
}

void refresh_people_titles_by_speaker(AppHandle& app, std::string speaker_id) {
  refresh_people_title(app, lookup_people_titles(app, std::move(speaker_id), people_title_sweep));
}

} // namespace vorma::app::meetings
