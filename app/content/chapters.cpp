/*
 * Turns a meeting's chapter list into stored JSON and back, puts it in order, and reads or writes
 * its summary row. Reading feeds the text through an event handler that checks the shape as it
 * goes and stops at the first refusal; writing builds an ordered array and dumps it. The row
 * writer serializes before it touches the database, then updates, and inserts only when no row
 * changed. Cleaning trims titles and passes what is left to the sorter.
 */
#include "app/content/chapters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include <fmt/core.h>

#include "app/content/summaries.h"
#include "app/database/connection.h"
#include "app/text/unicode.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/json.h"

namespace vorma::app::content {
namespace {

// Reads a chapter list event by event, so that a repeated "timestamp" or
// "title" is caught (a parsed tree would keep only the last one) and values of
// unknown keys are skipped whatever their shape.
class ChapterListReader : public nlohmann::json_sax<Json> {
public:
  std::vector<ChapterRecord> chapters;
  // The reason for refusing, empty until then. When it is set, chapters may still hold entries
  // completed earlier, so the list counts only after a successful parse.
  std::string error;

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("boolean"); }
  bool number_integer(number_integer_t) override { return scalar("integer"); }
  bool number_unsigned(number_unsigned_t) override { return scalar("integer"); }
  bool number_float(number_float_t, const string_t&) override { return scalar("floating point"); }
  bool binary(binary_t&) override { return scalar("binary"); }

  // Text is kept only directly inside a chapter under one of the two known keys. Elsewhere
  // scalar() decides: a bare string in the list is refused, one under an unknown key is skipped.
  bool string(string_t& value) override {
    if (depth_ != 2 || field_ == Field::Other) return scalar("string");
    std::string& target = field_ == Field::Timestamp ? current_.timestamp : current_.title;
    target = std::move(value);
    return true;
  }

  bool start_object(std::size_t) override {
    if (depth_ == 0) return refuse("invalid type: map, expected a sequence");
    if (depth_ == 1) {
      // The record was moved from when the previous chapter closed, so it starts afresh with its
      // flags. field_ needs no reset, because a key event sets it before each value directly
      // inside a chapter.
      current_ = {};
      has_timestamp_ = has_title_ = false;
    } else if (depth_ == 2 && field_ != Field::Other) {
      return refuse("invalid type: map, expected a string");
    }
    ++depth_;
    return true;
  }

  bool key(string_t& name) override {
    // Keys inside a skipped value must not touch the state. In [{"title":"A","extra":{"title":1}}]
    // the inner title arrives at depth 3, so it is no duplicate and field_ stays Other while the 1
    // is skipped.
    if (depth_ != 2) return true;
    if (name == "timestamp") {
      if (has_timestamp_) return refuse("duplicate field `timestamp`");
      has_timestamp_ = true;
      field_ = Field::Timestamp;
    } else if (name == "title") {
      if (has_title_) return refuse("duplicate field `title`");
      has_title_ = true;
      field_ = Field::Title;
    } else {
      field_ = Field::Other;
    }
    return true;
  }

  bool end_object() override {
    --depth_;
    // Depth 1 after the decrement means a chapter has closed; an object inside a skipped value
    // ends at 2 or deeper. The keys may come in either order, so a missing one is known only here.
    if (depth_ == 1) {
      if (!has_timestamp_) return refuse("missing field `timestamp`");
      if (!has_title_) return refuse("missing field `title`");
      chapters.push_back(std::move(current_));
    }
    return true;
  }

  // Only at depth 0 is an array the expected value, the list itself; further in it passes only as
  // part of an unknown key's value.
  bool start_array(std::size_t) override {
    if (depth_ == 1) return refuse("invalid type: sequence, expected a chapter object");
    if (depth_ == 2 && field_ != Field::Other)
      return refuse("invalid type: sequence, expected a string");
    ++depth_;
    return true;
  }

  bool end_array() override {
    --depth_;
    return true;
  }

  // Malformed text arrives here, and the library's own message becomes the error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
    return refuse(e.what());
  }

private:
  enum class Field { Timestamp, Title, Other };

  // Judges a value by where it stands. From depth 3 on it passes unchecked, because such depth is
  // reached only through an unknown key.
  bool scalar(std::string_view what) {
    if (depth_ == 0) return refuse(fmt::format("invalid type: {}, expected a sequence", what));
    if (depth_ == 1)
      return refuse(fmt::format("invalid type: {}, expected a chapter object", what));
    if (depth_ == 2 && field_ != Field::Other)
      return refuse(fmt::format("invalid type: {}, expected a string", what));
    return true;
  }

  // Returning false from a handler makes the parser stop, so handlers return this call's result
  // directly.
  bool refuse(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }

  // Open arrays and objects: 0 before the list, 1 in the list, 2 in a chapter, 3 or more inside an
  // unknown key's value.
  int depth_ = 0;
  Field field_ = Field::Other;
  ChapterRecord current_;
  // Presence is tracked apart from the text because an empty string is an accepted value:
  // "title":"" is present, not missing.
  bool has_timestamp_ = false;
  bool has_title_ = false;
};

} // namespace

Result<std::optional<LatestSummary>> latest_summary_of_kind(database::Connection& conn,
                                                            std::string_view meeting_id,
                                                            std::string_view kind) {
  auto failed = [&](const Error& e) {
    return fail("Failed to fetch {} for {}: {}", kind, meeting_id, e.message);
  };
  auto stmt = conn.prepare_cached(
      "SELECT content, generatedByProfileId, generatedByProfileName FROM summary "
      "WHERE meetingId = ?1 AND kind = ?2 ORDER BY createdAt DESC LIMIT 1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id, kind); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // No row is a success holding an empty optional, which callers must tell apart from a failed
  // result.
  if (!*row) return std::optional<LatestSummary>();
  auto content = stmt->get<std::string>(0);
  if (!content) return failed(content.error());
  auto profile_id = stmt->get<std::optional<std::string>>(1);
  if (!profile_id) return failed(profile_id.error());
  auto profile_name = stmt->get<std::optional<std::string>>(2);
  if (!profile_name) return failed(profile_name.error());
  return LatestSummary{std::move(*content), std::move(*profile_id), std::move(*profile_name)};
}

Result<std::vector<ChapterRecord>> deserialize_chapters(std::string_view text) {
  ChapterListReader reader;
  // The parser also requires the text to end after the list, so "[] x" fails although the list
  // itself is complete.
  const bool read = Json::sax_parse(text.begin(), text.end(), &reader);
  if (!read) return fail(reader.error.empty() ? std::string("invalid chapter list") : reader.error);
  return std::move(reader.chapters);
}

Result<std::string> serialize_chapters(const std::vector<ChapterRecord>& chapters) {
  // The ordered type keeps keys as inserted, which puts timestamp before title in the stored text.
  OrderedJson list = OrderedJson::array();
  for (const auto& chapter : chapters)
    list.push_back(OrderedJson{{"timestamp", chapter.timestamp}, {"title", chapter.title}});
  try {
    // dump() throws on a string that is not valid UTF-8; the catch turns that into an ordinary
    // failure.
    return list.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail("{}", e.what());
  }
}

Status write_chapters_row(database::Connection& conn, std::string_view meeting_id,
                          const std::vector<ChapterRecord>& chapters,
                          const std::optional<ChapterProvenance>& provenance) {
  auto content = serialize_chapters(chapters);
  if (!content)
    return fail("Failed to serialise chapters for {}: {}", meeting_id, content.error().message);
  const double now = now_seconds();
  std::optional<std::string> profile_id, profile_name;
  if (provenance) {
    profile_id = provenance->profile_id;
    profile_name = provenance->profile_name;
  }

  std::int64_t updated = 0;
  {
    // This lambda and the statement live in their own block, so the insert below can use the same
    // names with its own error prefix.
    auto failed = [&](const Error& e) {
      return fail("Failed to update chapters for {}: {}", meeting_id, e.message);
    };
    auto stmt = conn.prepare_cached(
        "UPDATE summary SET content = ?2, createdAt = ?3, generatedByProfileId = ?4, "
        "generatedByProfileName = ?5, generatedByPromptId = NULL, generatedByPromptName = NULL "
        "WHERE meetingId = ?1 AND kind = 'chapters'");
    if (!stmt) return failed(stmt.error());
    if (auto bound = stmt->bind_all(meeting_id, *content, now, profile_id, profile_name); !bound)
      return failed(bound.error());
    auto ran = stmt->run();
    if (!ran) return failed(ran.error());
    updated = *ran;
  }
  // The count of changed rows decides: with two chapters rows both now hold the new list and
  // nothing is inserted; with none, control goes on to the insert.
  if (updated > 0) return {};

  auto failed = [&](const Error& e) {
    return fail("Failed to insert chapters for {}: {}", meeting_id, e.message);
  };
  auto stmt = conn.prepare_cached(
      "INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, "
      "generatedByProfileName) VALUES (?1, ?2, 'chapters', ?3, ?4, ?5, ?6)");
  if (!stmt) return failed(stmt.error());
  // The new row's id takes ?1 here, so the other parameters sit one place later than in the
  // update.
  if (auto bound =
          stmt->bind_all(new_uuid_v4(), meeting_id, *content, now, profile_id, profile_name);
      !bound)
    return failed(bound.error());
  if (auto ran = stmt->run(); !ran) return failed(ran.error());
  return {};
}

std::vector<ChapterRecord> sort_dedup_chapters(std::vector<ChapterRecord> chapters) {
  std::vector<ChapterRecord> timed, untimed;
  for (auto& chapter : chapters)
    (parse_chapter_timestamp(chapter.timestamp) ? timed : untimed).push_back(std::move(chapter));
  // Duplicates are found by comparing neighbours, so equal seconds must be adjacent first. Late at
  // 00:10:00, Start at 00:00:00 and Again at 00:10:00 become 0, 600, 600, and Again is dropped.
  sort_chapters(timed);
  std::vector<ChapterRecord> kept;
  kept.reserve(timed.size() + untimed.size());
  // Empty before the first chapter, so one starting at second 0 is not taken for a duplicate.
  std::optional<std::uint32_t> last;
  for (auto& chapter : timed) {
    const auto seconds = parse_chapter_timestamp(chapter.timestamp);
    if (last == seconds) continue;
    last = seconds;
    kept.push_back(std::move(chapter));
  }
  // A chapter without a readable time has no second to share: it is never a
  // duplicate, and it is the user's to fix, so it stays.
  std::move(untimed.begin(), untimed.end(), std::back_inserter(kept));
  return kept;
}

std::vector<ChapterRecord> clean_chapters(std::vector<ChapterRecord> chapters) {
  std::vector<ChapterRecord> usable;
  usable.reserve(chapters.size());
  for (auto& chapter : chapters) {
    const auto title = text::unicode_trim(chapter.title);
    // Blank entries go before duplicates are resolved; otherwise a blank title at 00:05:00 could
    // displace a titled chapter of the same second.
    if (title.empty()) continue;
    usable.push_back({std::move(chapter.timestamp), std::string(title)});
  }
  return sort_dedup_chapters(std::move(usable));
}

} // namespace vorma::app::content
