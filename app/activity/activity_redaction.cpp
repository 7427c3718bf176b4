/*
 * Reduces the arguments of connector requests before they are stored, and later scrubs stored
 * copies when people are purged. Reduction looks the tool up in a table that lists which fields
 * are copied and which are replaced by their size; a field in neither list is dropped unless
 * redact_known_tool handles it. Scrubbing reads the connector rows into memory, edits each JSON
 * object and writes back only those that changed. Both directions share json_text, so rewritten
 * rows have the same compact form as new ones.
 */
#include "app/activity/activity_redaction.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "app/activity/internal/text_measure.h"
#include "app/database/connection.h"
#include "app/text/unicode.h"

namespace vorma::app::activity {
namespace {

// Counted in characters per string, while the limit below is in bytes for the whole text, so a few
// long strings can still exceed it.
constexpr std::size_t kMaxStringChars = 256;
constexpr std::size_t kMaxDetailsBytes = 1024;
constexpr std::string_view kRedacted = "<redacted>";

// What of a tool's arguments is kept: scalar copies and size-only copies.
struct ToolRule {
  std::string_view tool;
  std::vector<std::string_view> scalar;
  std::vector<std::string_view> sized;
};

// update-meeting's "chapters" and import-file's "ext" are added by
// `redact_known_tool`.
const std::array<ToolRule, 13>& tool_rules() {
  // Built once, on first use. Adding a tool means changing the array size in both places as well;
  // a tool without an entry is logged with only its field count.
  static const std::array<ToolRule, 13> rules = {{
      {"search-transcripts",
       {"query", "speaker_label", "source", "meeting_id", "since", "before", "limit", "offset",
        "unique_by_meeting"},
       {}},
      {"find-meetings",
       {"query", "since", "before", "participant", "speaker_count", "tag", "state", "kind",
        "limit"},
       {}},
      {"get-meeting", {"meeting_id"}, {}},
      {"get-transcript", {"meeting_id", "since", "wait_ms"}, {}},
      {"get-open-meeting", {}, {}},
      {"find-dictations", {"since", "before", "limit"}, {"query"}},
      {"get-dictation", {"dictation_id"}, {}},
      {"update-meeting", {"meeting_id"}, {"title", "summary", "notes", "add_tags", "remove_tags"}},
      {"edit-action-point",
       {"action", "meeting_id", "id", "status", "assignee_speaker_id", "clear_assignee"},
       {"description"}},
      {"add-note", {"meeting_id", "at"}, {"text"}},
      {"schedule-meeting",
       {"start", "end", "calendar", "external_id"},
       {"title", "description", "attendees"}},
      {"cancel-scheduled-meeting", {"meeting_id", "calendar", "external_id"}, {}},
      {"import-file", {}, {"title"}},
  }};
  return rules;
}

constexpr std::array<std::string_view, 13> kAudioExtensions = {
    "aac", "aiff", "flac", "m4a", "mkv", "mov", "mp3", "mp4", "ogg", "opus", "wav", "webm", "wma",
};

// Compact JSON text; text that is not UTF-8 is written with replacement
// characters rather than failing.
std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Only the shape of the value survives. The number 12 gives "<2 chars>" from its JSON text,
// {"a":1} gives "<7 chars>", and a list of two tags gives "<2 items>" whatever the tags hold.
std::string size_text(const Json& value) {
  if (value.is_null()) return "<none>";
  if (value.is_string())
    return "<" + std::to_string(internal::character_count(value.get_ref<const std::string&>())) +
           " chars>";
  if (value.is_array()) return "<" + std::to_string(value.size()) + " items>";
  return "<" + std::to_string(json_text(value).size()) + " chars>";
}

// The lower-cased extension of the path's file name, or nothing when the name
// has no dot or only a leading one.
std::optional<std::string> file_extension(std::string_view path) {
  // Drops trailing slashes, so "/a/b.mp3/" is read as "b.mp3". The size test leaves a lone "/" in
  // place, which the next step turns into an empty name.
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
    path.remove_prefix(slash + 1);
  // The name ".." needs its own test: its last dot is at position 1, so the check for a leading
  // dot would let it through. A single "." is caught by that check.
  if (path.empty() || path == "..") return std::nullopt;
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // A name ending in a dot gives an empty extension, which the caller reports as "other".
  return ascii_lower(path.substr(dot + 1));
}

// Needs a string value, as get_ref throws on other types; the caller checks this first. Only
// extensions from the fixed list are written, so no other part of the path reaches the log.
std::string audio_extension_or_other(const Json& file_path) {
  const auto ext = file_extension(file_path.get_ref<const std::string&>());
  if (ext &&
      std::find(kAudioExtensions.begin(), kAudioExtensions.end(), *ext) != kAudioExtensions.end())
    return *ext;
  return "other";
}

Json redact_known_tool(const ToolRule& rule, const Json& arguments) {
  Json kept = Json::object();
  keep_scalar_fields(kept, arguments, rule.scalar);
  // Chapters are noted only when they are an array. They are not in the sized list because that
  // would also record a string or null.
  if (rule.tool == "update-meeting") {
    if (auto chapters = arguments.find("chapters");
        chapters != arguments.end() && chapters->is_array())
      kept["chapters"] = size_text(*chapters);
  }
  if (rule.tool == "import-file") {
    if (auto path = arguments.find("file_path"); path != arguments.end() && path->is_string())
      kept["ext"] = audio_extension_or_other(*path);
  }
  keep_fields(kept, arguments, rule.sized);
  return kept;
}

// Scrubs one stored object; whether anything changed.
bool scrub(Json& details, std::span<const std::string> purged_speaker_ids) {
  bool changed = false;
  // These three are replaced whoever they refer to, without looking at the purged ids. Numbers and
  // null stay, as only strings can hold a name.
  for (std::string_view key : {"query", "speaker_label", "participant"}) {
    auto it = details.find(key);
    if (it != details.end() && it->is_string()) {
      *it = kRedacted;
      changed = true;
    }
  }
  // An id is replaced only on an exact match with a purged one, so assignments to other people
  // stay readable.
  auto assignee = details.find("assignee_speaker_id");
  if (assignee != details.end() && assignee->is_string() &&
      std::find(purged_speaker_ids.begin(), purged_speaker_ids.end(),
                assignee->get_ref<const std::string&>()) != purged_speaker_ids.end()) {
    *assignee = kRedacted;
    changed = true;
  }
  return changed;
}

} // namespace

void keep_scalar_fields(Json& target, const Json& arguments,
                        std::span<const std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = arguments.find(key);
    if (it == arguments.end()) continue;
    // Null, arrays and objects match neither branch and leave no key behind. Strings are cut on a
    // character boundary, so the stored text never ends in half a character.
    if (it->is_boolean() || it->is_number())
      target[std::string(key)] = *it;
    else if (it->is_string())
      target[std::string(key)] =
          std::string(text::unicode_prefix(it->get_ref<const std::string&>(), kMaxStringChars));
  }
}

void keep_fields(Json& target, const Json& arguments, std::span<const std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = arguments.find(key);
    if (it != arguments.end()) target[std::string(key)] = size_text(*it);
  }
}

std::size_t json_text_characters(const Json& value) {
  return internal::character_count(json_text(value));
}

std::string redact_tool_arguments(std::string_view tool, const Json& arguments) {
  if (!arguments.is_object()) return "{}";
  const auto& rules = tool_rules();
  // The name must match exactly; an unlisted tool falls to the field count below, so its keys and
  // values stay out of the log.
  const auto rule =
      std::find_if(rules.begin(), rules.end(), [&](const ToolRule& r) { return r.tool == tool; });
  // Json keeps its keys sorted, which is the byte order the log writes.
  const Json kept = rule == rules.end()
                        ? Json{{"arguments", "<" + std::to_string(arguments.size()) + " fields>"}}
                        : redact_known_tool(*rule, arguments);
  std::string text = json_text(kept);
  // Measured on the finished text, after cutting and sizing. Exactly 1024 bytes are kept and 1025
  // are replaced. The text is swapped as a whole because cutting it would leave broken JSON.
  if (text.size() > kMaxDetailsBytes)
    return json_text(Json{{"omitted", "arguments too large to record"}});
  return text;
}

Status redact_activity_details(database::Connection& conn,
                               std::span<const std::string> purged_speaker_ids) {
  struct Stored {
    std::int64_t id;
    std::string details;
  };
  // The rows are collected before any is updated, so that the select is finished, and its
  // statement out of scope, by the time the same table is written.
  std::vector<Stored> rows;
  {
    auto stmt = conn.prepare_cached(
        "SELECT id, details FROM activity WHERE kind = 'mcp' AND details IS NOT NULL");
    if (!stmt) return fail("Failed to scan activity details: {}", stmt.error().message);
    // Starts from the first row, whatever state an earlier use left the cached statement in.
    stmt->reset();
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail("Failed to scan activity details: {}", more.error().message);
      if (!*more) break;
      auto id = stmt->get<std::int64_t>(0);
      if (!id) return fail("Failed to read activity details: {}", id.error().message);
      auto details = stmt->get<std::string>(1);
      if (!details) return fail("Failed to read activity details: {}", details.error().message);
      rows.push_back({*id, std::move(*details)});
    }
  }

  for (Stored& row : rows) {
    // With exceptions off, text that does not parse gives a discarded value, for which is_object()
    // is false, so the row is skipped like an array or a number.
    Json details = Json::parse(row.details, nullptr, /*allow_exceptions=*/false);
    if (!details.is_object() || !scrub(details, purged_speaker_ids)) continue;
    auto written = database::run_statement(conn, "UPDATE activity SET details = ?1 WHERE id = ?2",
                                           json_text(details), row.id);
    // Stops at the first failure with earlier updates already made, which is why the caller has to
    // roll back its transaction.
    if (!written) return fail("Failed to redact activity details: {}", written.error().message);
  }
  return {};
}

} // namespace vorma::app::activity
