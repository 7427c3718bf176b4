/*
 * Turns a model's free-form reply into typed meeting metadata. The think span is removed and the
 * rest is cut down to one JSON object; each asked key is then read from it separately, so one
 * unusable part leaves the others intact. List elements that cannot be read are dropped one by
 * one, and a list with nothing left counts as absent.
 */
#include "app/llm/structured_output.h"

#include "app/content/summaries.h"
#include "app/llm/think_tags.h"
#include "app/text/unicode.h"

namespace vorma::app::llm {

namespace {

// The member `key` of `object` when it is a string, trimmed of white space.
std::optional<std::string_view> trimmed_member(const Json& object, std::string_view key) {
  // The returned view points into the string held by `object`, so it must not outlive that object.
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return text::unicode_trim(it->get_ref<const std::string&>());
}

bool is_straight_quote(char c) { return c == '"' || c == '\''; }

// White space and straight quotes off both ends, however they interleave.
std::string_view trim_title(std::string_view title) {
  std::size_t before;
  // One pass can uncover more to trim, so it repeats until the size stays the same. `" 'Plan' "`
  // loses its double quotes first, then the spaces and single quotes, and the third pass changes
  // nothing.
  do {
    before = title.size();
    title = text::unicode_trim(title);
    while (!title.empty() && is_straight_quote(title.front()))
      title.remove_prefix(1);
    while (!title.empty() && is_straight_quote(title.back()))
      title.remove_suffix(1);
  } while (title.size() != before);
  return title;
}

// The reply's one JSON object: from its first "{" to its last "}".
std::optional<Json> reply_object(std::string_view answer) {
  // Reasoning goes first, because braces inside it would otherwise move the cut.
  const std::string text(text::unicode_trim(strip_think_tags(answer)));
  const auto open = text.find('{');
  const auto close = text.rfind('}');
  // Text such as "} nothing {" has both braces but no range between them.
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which the object check below turns into
  // nothing. The `+ 1` keeps the closing brace inside the half-open range.
  Json value = Json::parse(text.begin() + static_cast<std::ptrdiff_t>(open),
                           text.begin() + static_cast<std::ptrdiff_t>(close) + 1, nullptr,
                           /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

template <class T> std::optional<std::vector<T>> unless_empty(std::vector<T> list) {
  if (list.empty()) return std::nullopt;
  return list;
}

} // namespace

MeetingMetadata parse_metadata_reply(std::string_view answer, MetadataKeys keys) {
  MeetingMetadata metadata;
  const auto object = reply_object(answer);
  if (!object) return metadata;
  if (keys.title) {
    const auto it = object->find("title");
    if (it != object->end() && it->is_string()) {
      const auto title = trim_title(it->get_ref<const std::string&>());
      // Copied, because the view refers to `object`, which ends with this function.
      if (!title.empty()) metadata.title = std::string(title);
    }
  }
  if (keys.chapters) {
    const auto it = object->find("chapters");
    if (it != object->end()) metadata.chapters = unless_empty(collect_chapters(*it));
  }
  if (keys.action_points) {
    const auto it = object->find("actionPoints");
    if (it != object->end()) metadata.action_points = unless_empty(collect_action_points(*it));
  }
  return metadata;
}

std::vector<content::ChapterRecord> collect_chapters(const Json& elements) {
  std::vector<content::ChapterRecord> chapters;
  if (!elements.is_array()) return chapters;
  for (const Json& element : elements)
    if (auto chapter = content::chapter_from_json(element)) chapters.push_back(std::move(*chapter));
  return chapters;
}

std::vector<ParsedActionPoint> collect_action_points(const Json& elements) {
  std::vector<ParsedActionPoint> points;
  if (!elements.is_array()) return points;
  for (const Json& element : elements)
    if (auto point = action_point_from_json(element)) points.push_back(std::move(*point));
  return points;
}

std::optional<ParsedActionPoint> action_point_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto description = trimmed_member(value, "description");
  // A missing or blank description rejects the whole item, while an unusable assignee only leaves
  // the name out: with "assigneeName" 7 the point is kept without an owner.
  if (!description || description->empty()) return std::nullopt;
  ParsedActionPoint point{std::string(*description), std::nullopt};
  const auto assignee = trimmed_member(value, "assigneeName");
  if (assignee && !assignee->empty()) point.assignee_name = std::string(*assignee);
  return point;
}

} // namespace vorma::app::llm
