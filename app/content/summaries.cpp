/*
 * Stores a meeting's notes summary and its chapters as rows of one summary table, told apart by
 * `kind`. Notes reads and edits work on the newest row of their kind; chapters are kept as
 * serialized text in `content` and parsed when read. Chapters can be saved in two ways:
 * save_chapters first checks whether the stored ones must be kept, replace_chapters writes without
 * asking. The functions at the end check, time and order single chapters and touch no database.
 */
#include "app/content/summaries.h"

#include <algorithm>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"

namespace vorma::app::content {
namespace {

constexpr std::string_view kLogTarget = "vorma_app::database::summaries";

// Reads by position, in the column order of the SELECT in list_summaries; the two must change
// together.
Result<Summary> summary_from_row(const database::Statement& stmt) {
  Summary s;
  VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto meeting, stmt.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(auto kind, stmt.get<std::string>(2));
  VORMA_ASSIGN_OR_RETURN(auto content, stmt.get<std::string>(3));
  VORMA_ASSIGN_OR_RETURN(auto created, stmt.get<double>(4));
  // Columns 5 to 8 are written through these pointers, so their order here must match the SELECT,
  // or a profile would end up in a prompt's field without any error.
  std::optional<std::string>* texts[] = {&s.generated_by_profile_id, &s.generated_by_profile_name,
                                         &s.generated_by_prompt_id, &s.generated_by_prompt_name};
  for (int i = 0; i < 4; ++i) {
    VORMA_ASSIGN_OR_RETURN(auto text, stmt.get<std::optional<std::string>>(5 + i));
    *texts[i] = std::move(text);
  }
  VORMA_ASSIGN_OR_RETURN(auto cut_off, stmt.get<std::optional<std::int64_t>>(9));
  s.id = std::move(id);
  s.meeting_id = std::move(meeting);
  s.kind = std::move(kind);
  s.content = std::move(content);
  s.created_at = created;
  // NULL and 0 both read as not cut off.
  s.cut_off = cut_off.value_or(0) != 0;
  return s;
}

// Two decimal digits, as a number.
std::optional<std::uint32_t> two_digits(std::string_view part) {
  // Exactly two characters are required: "07" gives 7, while "7", "007" and "+7" give nothing.
  if (part.size() != 2) return std::nullopt;
  if (part[0] < '0' || part[0] > '9' || part[1] < '0' || part[1] > '9') return std::nullopt;
  return static_cast<std::uint32_t>((part[0] - '0') * 10 + (part[1] - '0'));
}

// A missing key or a value that is not a string gives nullopt; a blank string gives "", which the
// caller must check for itself.
std::optional<std::string> trimmed_string(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return std::string(text::unicode_trim(it->get_ref<const std::string&>()));
}

} // namespace

// Returns at most one summary, the newest of kind 'notes', despite the plural name. A meeting
// without one is a success with an empty optional.
Result<std::optional<Summary>> list_summaries(database::DbPool& pool, std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to fetch latest notes summary for {}: {}", meeting_id, e.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return failed(reader.error());
  auto stmt = (*reader)->prepare_cached(
      "SELECT id, meetingId, kind, content, createdAt, generatedByProfileId, "
      "generatedByProfileName, generatedByPromptId, generatedByPromptName, cutOff FROM summary "
      "WHERE meetingId = ?1 AND kind = 'notes' ORDER BY createdAt DESC LIMIT 1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<Summary>();
  auto summary = summary_from_row(*stmt);
  if (!summary) return failed(summary.error());
  return std::optional<Summary>(std::move(*summary));
}

Status insert_summary(database::DbPool& pool, const Summary& s) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to insert summary {}: {}", s.id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto stmt = (*writer)->prepare_cached(
      "INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, "
      "generatedByProfileName, generatedByPromptId, generatedByPromptName, cutOff) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  if (!stmt) return failed(stmt.error());
  // Stored as 1 or NULL, the same "not set" form that update_summary_content writes.
  const std::optional<std::int64_t> cut_off =
      s.cut_off ? std::optional<std::int64_t>(1) : std::nullopt;
  if (auto bound = stmt->bind_all(s.id, s.meeting_id, s.kind, s.content, s.created_at,
                                  s.generated_by_profile_id, s.generated_by_profile_name,
                                  s.generated_by_prompt_id, s.generated_by_prompt_name, cut_off);
      !bound)
    return failed(bound.error());
  if (auto ran = stmt->run(); !ran) return failed(ran.error());
  return {};
}

Status update_summary_content(database::DbPool& pool, std::string_view meeting_id,
                              std::string_view content) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to update summary content for {}: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // The inner SELECT picks the row by the same rule as list_summaries, so an edit lands on the
  // summary that is shown and older ones stay as they were. cutOff is cleared because the new text
  // replaces the one it described; the profile and prompt columns are kept.
  auto stmt =
      (*writer)->prepare_cached("UPDATE summary SET content = ?2, cutOff = NULL WHERE id = ("
                                "SELECT id FROM summary WHERE meetingId = ?1 AND kind = 'notes' "
                                "ORDER BY createdAt DESC LIMIT 1)");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id, content); !bound) return failed(bound.error());
  auto changed = stmt->run();
  if (!changed) return failed(changed.error());
  // Without a notes summary the inner SELECT yields NULL, `id = NULL` matches no row, and the
  // count is zero.
  if (*changed == 0) return fail("No summary found for meeting {}", meeting_id);
  return {};
}

// An empty optional means either no chapters row or one that does not parse. Database failures are
// still returned as errors.
Result<std::optional<std::vector<ChapterRecord>>> fetch_chapters(database::DbPool& pool,
                                                                 std::string_view meeting_id) {
  using Chapters = std::optional<std::vector<ChapterRecord>>;
  auto reader = pool.checkout_reader();
  if (!reader)
    return fail("Failed to fetch chapters for {}: {}", meeting_id, reader.error().message);
  VORMA_ASSIGN_OR_RETURN(auto row, latest_summary_of_kind(**reader, meeting_id, "chapters"));
  if (!row) return Chapters();
  auto chapters = deserialize_chapters(row->content);
  // Unreadable content is logged and then treated as no chapters, in step with save_chapters,
  // which lets such a row be replaced.
  if (!chapters) {
    log::warn(kLogTarget, "Failed to parse stored chapters for meeting {}: {}; treating as absent",
              meeting_id, chapters.error().message);
    return Chapters();
  }
  return Chapters(std::move(*chapters));
}

// Saves chapters unless the user's own are already there. The check and the write share one
// transaction on the writer, so the decision still holds when the row is written.
Result<ChapterSaveOutcome> save_chapters(database::DbPool& pool, std::string_view meeting_id,
                                         const std::vector<ChapterRecord>& chapters,
                                         const std::optional<ChapterProvenance>& provenance) {
  const auto begin_failed = [&](const Error& e) {
    return fail("Failed to begin chapters tx for {}: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return begin_failed(writer.error());
  auto tx = (*writer)->begin();
  if (!tx) return begin_failed(tx.error());

  VORMA_ASSIGN_OR_RETURN(auto current,
                         latest_summary_of_kind(tx->connection(), meeting_id, "chapters"));
  auto outcome = ChapterSaveOutcome::Written;
  // With no row the outcome stays Written. A row with a profile id is replaced, whether it parses
  // or not. A row without one is kept if it parses and replaced if it does not.
  if (current) {
    // Unstamped chapters are the user's own; only unreadable ones give way.
    if (!current->generated_by_profile_id && deserialize_chapters(current->content))
      return ChapterSaveOutcome::Kept; // the transaction rolls back unused
    outcome = ChapterSaveOutcome::Replaced;
  }
  // An error here returns before the commit, so the stored chapters stay as they were.
  VORMA_TRY(write_chapters_row(tx->connection(), meeting_id, chapters, provenance));
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit chapters for {}: {}", meeting_id, committed.error().message);
  return outcome;
}

// Overwrites without the check in save_chapters, so the user's own chapters are replaced too.
// Callers must mean to do that.
Status replace_chapters(database::DbPool& pool, std::string_view meeting_id,
                        const std::vector<ChapterRecord>& chapters,
                        const std::optional<ChapterProvenance>& provenance) {
  auto writer = pool.lock_writer();
  if (!writer)
    return fail("Failed to update chapters for {}: {}", meeting_id, writer.error().message);
  return write_chapters_row(**writer, meeting_id, chapters, provenance);
}

// Passes no provenance, since the chapters now come from an edit. save_chapters takes a readable
// row without a profile id for the user's own and keeps it.
Status save_edited_chapters(database::DbPool& pool, std::string_view meeting_id,
                            const std::vector<ChapterRecord>& chapters) {
  return replace_chapters(pool, meeting_id, chapters, std::nullopt);
}

// Accepts only HH:MM:SS with two digits in each part: "01:02:03" gives 3600 + 120 + 3 = 3723, and
// "1:02:03" or "02:03" gives nothing. Hours may go up to 99, so the largest result, 359999, fits
// easily.
std::optional<std::uint32_t> parse_chapter_timestamp(std::string_view text) {
  const auto first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto hours = two_digits(text.substr(0, first));
  auto minutes = two_digits(text.substr(first + 1, second - first - 1));
  auto seconds = two_digits(text.substr(second + 1)); // a third colon makes this part too long
  if (!hours || !minutes || !seconds || *minutes >= 60 || *seconds >= 60) return std::nullopt;
  return *hours * 3600 + *minutes * 60 + *seconds;
}

// Refuses a bad chapter instead of repairing it. The timestamp is parsed only as a check and kept
// as trimmed text: " 00:01:00 " with title " Intro " becomes "00:01:00" and "Intro", while a blank
// title is refused.
std::optional<ChapterRecord> chapter_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto timestamp = trimmed_string(value, "timestamp");
  if (!timestamp || !parse_chapter_timestamp(*timestamp)) return std::nullopt;
  auto title = trimmed_string(value, "title");
  if (!title || title->empty()) return std::nullopt;
  return ChapterRecord{std::move(*timestamp), std::move(*title)};
}

// Does not trim, unlike chapter_from_json: a timestamp with a leading space has a three-character
// hour part and gives nothing.
std::optional<TimedChapter> chapter_with_seconds(const ChapterRecord& chapter) {
  auto seconds = parse_chapter_timestamp(chapter.timestamp);
  if (!seconds) return std::nullopt;
  return TimedChapter{*seconds, chapter.timestamp, chapter.title};
}

// An unreadable timestamp counts as 0 and sorts to the front. "00:02:00", "bad", "00:00:30" have
// keys 120, 0 and 30 and come out as "bad", "00:00:30", "00:02:00".
void sort_chapters(std::vector<ChapterRecord>& chapters) {
  const auto key = [](const ChapterRecord& c) {
    return parse_chapter_timestamp(c.timestamp).value_or(0);
  };
  // The sort is stable so that chapters with equal keys keep the order they were given in.
  std::stable_sort(chapters.begin(), chapters.end(),
                   [&](const ChapterRecord& a, const ChapterRecord& b) { return key(a) < key(b); });
}

} // namespace vorma::app::content
