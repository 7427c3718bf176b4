// The answer half of the meeting metadata exchange: the model's reply read
// tolerantly into a `MeetingMetadata`. Reasoning and any text around the one
// JSON object are ignored; whatever cannot be read is simply absent.
//
//   MeetingMetadata metadata = parse_metadata_reply(reply.text, keys);
//   if (metadata.chapters) save(*metadata.chapters);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/chapters.h"
#include "app/llm/structured_prompt.h"
#include "vorma-core/json.h"

namespace vorma::app::llm {

// One to-do of the reply; both texts trimmed and never empty.
struct ParsedActionPoint {
  std::string description;
  std::optional<std::string> assignee_name{};
  bool operator==(const ParsedActionPoint&) const = default;
};

// What the reply gave. A part is present only when it was asked for and the
// reply held something usable; a list is never empty.
struct MeetingMetadata {
  std::optional<std::string> title{};
  std::optional<std::vector<content::ChapterRecord>> chapters{};
  std::optional<std::vector<ParsedActionPoint>> action_points{};
  bool operator==(const MeetingMetadata&) const = default;
};

// Never fails: an unreadable reply gives an empty `MeetingMetadata`. Keys not
// asked for are ignored even when the reply carries them; lists keep every
// readable element in the reply's order, however many there are.
MeetingMetadata parse_metadata_reply(std::string_view answer, MetadataKeys keys);

// The elements of a JSON array that `content::chapter_from_json` reads, in
// order; nothing for a value that is not an array.
std::vector<content::ChapterRecord> collect_chapters(const Json& elements);

// The elements of a JSON array that `action_point_from_json` reads, in
// order; nothing for a value that is not an array.
std::vector<ParsedActionPoint> collect_action_points(const Json& elements);

// An object whose "description" is a string that is not blank; its
// "assigneeName" only when that is a string that is not blank.
std::optional<ParsedActionPoint> action_point_from_json(const Json& value);

} // namespace vorma::app::llm
