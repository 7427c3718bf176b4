/*
 * Answers the front end's tag calls by joining the argument reader, the tag store and the change
 * event. Each command reads its arguments, asks for the library pool, runs the blocking store
 * function through run_blocking and turns the result into ordered JSON. An error at any step
 * returns at once, so the invalidation event, which comes after the store call, goes out only for
 * a change that succeeded. The listing commands emit nothing.
 */
#include "app/content/tag_commands.h"

#include <memory>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/content/tags.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/text/limits.h"

namespace vorma::app::content {
namespace {

// What every change of a meeting's tags makes the windows fetch again.
constexpr std::initializer_list<database::DbDomain> kTagChange = {
    database::DbDomain::Meetings, database::DbDomain::Upcoming, database::DbDomain::Tags};

// Starts from an explicit array so that an empty list answers [] and not null. The to_json
// overload is chosen by the item type, so the same template serves Tag and TagUsage.
template <class T> OrderedJson json_array(const std::vector<T>& items) {
  OrderedJson out = OrderedJson::array();
  for (const auto& item : items) {
    OrderedJson json;
    to_json(json, item);
    out.push_back(std::move(json));
  }
  return out;
}

// Attaches or detaches one tag (`meetingId`, `tagId`) on the blocking pool.
CommandResult change_meeting_tag(CommandContext& call,
                                 Status (*change)(database::DbPool&, std::string_view,
                                                  std::string_view)) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto tag_id, call.arg<std::string>("tagId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  // The task holds its own copies of the pool handle and both ids, so it does not depend on this
  // function's locals. A failed change returns from here, before the event.
  VORMA_TRY(run_blocking(call.app(), [change, pool, meeting = meeting_id, tag = tag_id] {
    return change(*pool, meeting, tag);
  }));
  // Sent whenever the store call succeeds, even if no row changed: attaching a tag the meeting
  // already has, or detaching one it lacks, still makes the windows fetch again.
  database::emit_db_invalidated(call.app(), kTagChange);
  return OrderedJson(nullptr);
}

} // namespace

CommandResult db_create_tag_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto name, call.arg<std::string>("name"));
  // Runs before the pool is asked for, so a refused name never reaches the database. create_tag
  // trims the name itself, so the untrimmed text is passed on.
  VORMA_TRY(text::check_text(text::kTagName, name));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(
      auto tag, run_blocking<Tag>(call.app(), [pool, name] { return create_tag(*pool, name); }));
  // Only the tag list is announced: a new tag is on no meeting yet, and a name that already exists
  // leaves its row as it was.
  database::emit_db_invalidated(call.app(), {database::DbDomain::Tags});
  OrderedJson json;
  to_json(json, tag);
  return json;
}

CommandResult db_rename_tag_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto tag_id, call.arg<std::string>("tagId"));
  VORMA_ASSIGN_OR_RETURN(auto name, call.arg<std::string>("name"));
  // The same name check as on creation, so a rename cannot bring in a name that creation would
  // refuse.
  VORMA_TRY(text::check_text(text::kTagName, name));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto tag, run_blocking<Tag>(call.app(), [pool, id = tag_id, name] {
                           return rename_tag(*pool, id, name);
                         }));
  // Meetings show tag names, and a rename onto another tag's name also moves meetings to that tag,
  // so the meeting lists are announced as well as the tags.
  database::emit_db_invalidated(call.app(), kTagChange);
  OrderedJson json;
  to_json(json, tag);
  return json;
}

CommandResult db_delete_tag_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto tag_id, call.arg<std::string>("tagId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_TRY(run_blocking(call.app(), [pool, id = tag_id] { return delete_tag(*pool, id); }));
  // Lists of meetings that carried the tag are out of date too, hence the wide set of domains.
  database::emit_db_invalidated(call.app(), kTagChange);
  return OrderedJson(nullptr);
}

CommandResult db_list_tags_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(
      auto tags, run_blocking<std::vector<Tag>>(call.app(), [pool] { return list_tags(*pool); }));
  return json_array(tags);
}

CommandResult db_list_tags_with_usage_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto usage, run_blocking<std::vector<TagUsage>>(call.app(), [pool] {
                           return list_tags_with_usage(*pool);
                         }));
  return json_array(usage);
}

CommandResult db_list_meeting_tags_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  // A meeting id that matches nothing is not an error here: the query finds no rows and the answer
  // is [].
  VORMA_ASSIGN_OR_RETURN(auto tags,
                         run_blocking<std::vector<Tag>>(call.app(), [pool, id = meeting_id] {
                           return list_meeting_tags(*pool, id);
                         }));
  return json_array(tags);
}

CommandResult db_list_tags_for_meetings_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto ids, call.arg<std::vector<std::string>>("meetingIds"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto tags, run_blocking<MeetingTags>(call.app(), [pool, ids] {
                           return list_tags_for_meetings(*pool, ids);
                         }));
  // Starts as an object so that no ids, or no tagged meetings, answer {}. A meeting without tags
  // has no key at all, so the caller must read a missing key as "no tags".
  OrderedJson out = OrderedJson::object();
  for (const auto& [meeting_id, meeting_tags] : tags)
    out[meeting_id] = json_array(meeting_tags);
  return out;
}

CommandResult db_add_meeting_tag_command(CommandContext& call) {
  // The store functions for attaching and detaching have the same signature, which is what lets
  // one helper serve both commands.
  return change_meeting_tag(call, add_meeting_tag);
}

CommandResult db_remove_meeting_tag_command(CommandContext& call) {
  return change_meeting_tag(call, remove_meeting_tag);
}

} // namespace vorma::app::content
