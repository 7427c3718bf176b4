// Tags: the user's own labels for meetings, each with a name (unique under the
// database's NOCASE collation, which folds ASCII letters only) and a colour
// hue fixed when the tag is made; and the store of tags and of which meetings
// carry them.
//
//   // created, or the existing one
//   VORMA_ASSIGN_OR_RETURN(auto tag, create_tag(pool, "  Customer calls "));
//   add_meeting_tag(pool, meeting_id, tag.id);
//
// Every pool operation blocks: run it on the blocking pool.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class Connection;
class DbPool;
class Statement;
} // namespace vorma::app::database

namespace vorma::app::content {

// A `tag` row.
struct Tag {
  std::string id;
  std::string name;
  std::int64_t hue = 0;
  double created_at = 0;

  bool operator==(const Tag&) const = default;
};

// A tag with the number of meetings that carry it.
struct TagUsage {
  Tag tag;
  std::int64_t meeting_count = 0;

  bool operator==(const TagUsage&) const = default;
};

// Meeting id to its tags in name order; only meetings with a tag appear.
using MeetingTags = std::map<std::string, std::vector<Tag>>;

// {"id","name","hue","createdAt"}, and for usage "meetingCount" after them.
void to_json(OrderedJson& json, const Tag& tag);
void to_json(OrderedJson& json, const TagUsage& usage);

// `name` without leading and trailing Unicode white space.
std::string_view trim_tag_name(std::string_view name);

// The colour hue (0 to 359) of a name: 32-bit FNV-1a over the UTF-8 bytes of
// the fully lower-cased name, modulo 360; the empty name gives 61. Names that
// differ only in letter case share a hue.
int hue_for_name(std::string_view name);

// Reads the current row of a statement selecting (id, name, hue, createdAt):
// texts as valid UTF-8, hue as an integer, createdAt as a number. Any other
// column type is an error.
Result<Tag> tag_from_row(const database::Statement& stmt);

// Creates the tag `name` (already trimmed) on the caller's connection or open
// transaction, or, when a tag of that name exists under NOCASE, gives that tag
// unchanged (its own letter case, hue and creation time).
// Error: "Failed to upsert tag {name}: {error}".
Result<Tag> upsert_tag(database::Connection& conn, std::string_view name);

// Trims the name and creates the tag (or gives the existing one of that name)
// on the writer. Errors: "Tag name cannot be empty" (before any database
// access), the upsert's text.
Result<Tag> create_tag(database::DbPool& pool, std::string_view name);

// Gives the tag the trimmed new name in one transaction. When another tag
// already has that name under NOCASE, this tag is folded into it instead: the
// other tag gains this tag's meetings (each keeping its own addedAt; meetings
// carrying both keep the other's), this tag is deleted, and the other tag is
// given back unchanged. Any failure leaves everything as it was. Errors: "Tag
// name cannot be empty", "Tag {id} not found", "Failed to begin tag rename
// txn: {}", "Failed to look up tag {id}: {}", "Failed to look up tag name
// {name}: {}", "Failed to merge tag {id} into {target}: {}", "Failed to drop
// merged tag {id}: {}", "Failed to rename tag {id}: {}", "Failed to commit tag
// rename txn: {}".
Result<Tag> rename_tag(database::DbPool& pool, std::string_view tag_id, std::string_view new_name);

// Deletes the tag and takes it off every meeting; an unknown id changes
// nothing. Error: "Failed to delete tag {id}: {error}".
Status delete_tag(database::DbPool& pool, std::string_view tag_id);

// Every tag by name (on a reader). Errors: "Failed to prepare list_tags: {}",
// "Failed to query tags: {}"; unreadable rows are logged and left out.
Result<std::vector<Tag>> list_tags(database::DbPool& pool);

// Every tag with its meeting count (0 for an unused tag), by name (on a reader).
// Errors: "Failed to prepare list_tags_with_usage: {}", "Failed to query tag
// usage: {}"; unreadable rows are logged and left out.
Result<std::vector<TagUsage>> list_tags_with_usage(database::DbPool& pool);

// The meeting's tags by name (a reader). Errors: "Failed to prepare
// list_meeting_tags: {}", "Failed to query meeting tags: {}"; unreadable rows
// are logged and left out.
Result<std::vector<Tag>> list_meeting_tags(database::DbPool& pool, std::string_view meeting_id);

// The tags of many meetings at once (one reader for the whole walk), one
// query per 500 distinct ids (an id given twice is read once). No ids: an
// empty map without touching the database.
// Errors: "Failed to prepare list_tags_for_meetings: {}", "Failed to query
// meeting tags batch: {}"; unreadable rows are logged and left out.
Result<MeetingTags> list_tags_for_meetings(database::DbPool& pool,
                                           const std::vector<std::string>& ids);
// The same on a connection the caller holds.
Result<MeetingTags> list_tags_for_meetings(database::Connection& conn,
                                           const std::vector<std::string>& ids);

// Puts the tag on the meeting; a meeting already carrying it keeps its first
// addedAt. Error: "Failed to attach tag {tag id} to {meeting id}: {error}".
Status add_meeting_tag(database::DbPool& pool, std::string_view meeting_id,
                       std::string_view tag_id);

// Takes the tag off the meeting; a tag the meeting does not carry changes
// nothing. Error: "Failed to detach tag {tag id} from {meeting id}: {error}".
Status remove_meeting_tag(database::DbPool& pool, std::string_view meeting_id,
                          std::string_view tag_id);

} // namespace vorma::app::content
