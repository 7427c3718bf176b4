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

namespace vorma::app::content {
namespace {

// What every change of a meeting's tags makes the windows fetch again.
constexpr std::initializer_list<database::DbDomain> kTagChange = {
    database::DbDomain::Meetings, database::DbDomain::Upcoming, database::DbDomain::Tags};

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
  auto meeting_id = call.arg<std::string>("meetingId");
  if (!meeting_id) return std::unexpected(meeting_id.error());
  auto tag_id = call.arg<std::string>("tagId");
  if (!tag_id) return std::unexpected(tag_id.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto done = run_blocking(call.app(), [change, pool = *pool, meeting = *meeting_id,
                                        tag = *tag_id] { return change(*pool, meeting, tag); });
  if (!done) return std::unexpected(done.error());
  database::emit_db_invalidated(call.app(), kTagChange);
  return OrderedJson(nullptr);
}

} // namespace

CommandResult db_create_tag_command(CommandContext& call) {
  auto name = call.arg<std::string>("name");
  if (!name) return std::unexpected(name.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto tag = run_blocking<Tag>(call.app(),
                               [pool = *pool, name = *name] { return create_tag(*pool, name); });
  if (!tag) return std::unexpected(tag.error());
  database::emit_db_invalidated(call.app(), {database::DbDomain::Tags});
  OrderedJson json;
  to_json(json, *tag);
  return json;
}

CommandResult db_rename_tag_command(CommandContext& call) {
  auto tag_id = call.arg<std::string>("tagId");
  if (!tag_id) return std::unexpected(tag_id.error());
  auto name = call.arg<std::string>("name");
  if (!name) return std::unexpected(name.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto tag = run_blocking<Tag>(call.app(), [pool = *pool, id = *tag_id, name = *name] {
    return rename_tag(*pool, id, name);
  });
  if (!tag) return std::unexpected(tag.error());
  database::emit_db_invalidated(call.app(), kTagChange);
  OrderedJson json;
  to_json(json, *tag);
  return json;
}

CommandResult db_delete_tag_command(CommandContext& call) {
  auto tag_id = call.arg<std::string>("tagId");
  if (!tag_id) return std::unexpected(tag_id.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto done =
      run_blocking(call.app(), [pool = *pool, id = *tag_id] { return delete_tag(*pool, id); });
  if (!done) return std::unexpected(done.error());
  database::emit_db_invalidated(call.app(), kTagChange);
  return OrderedJson(nullptr);
}

CommandResult db_list_tags_command(CommandContext& call) {
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto tags =
      run_blocking<std::vector<Tag>>(call.app(), [pool = *pool] { return list_tags(*pool); });
  if (!tags) return std::unexpected(tags.error());
  return json_array(*tags);
}

CommandResult db_list_tags_with_usage_command(CommandContext& call) {
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto usage = run_blocking<std::vector<TagUsage>>(
      call.app(), [pool = *pool] { return list_tags_with_usage(*pool); });
  if (!usage) return std::unexpected(usage.error());
  return json_array(*usage);
}

CommandResult db_list_meeting_tags_command(CommandContext& call) {
  auto meeting_id = call.arg<std::string>("meetingId");
  if (!meeting_id) return std::unexpected(meeting_id.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto tags = run_blocking<std::vector<Tag>>(
      call.app(), [pool = *pool, id = *meeting_id] { return list_meeting_tags(*pool, id); });
  if (!tags) return std::unexpected(tags.error());
  return json_array(*tags);
}

CommandResult db_list_tags_for_meetings_command(CommandContext& call) {
  auto ids = call.arg<std::vector<std::string>>("meetingIds");
  if (!ids) return std::unexpected(ids.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto tags = run_blocking<MeetingTags>(
      call.app(), [pool = *pool, ids = *ids] { return list_tags_for_meetings(*pool, ids); });
  if (!tags) return std::unexpected(tags.error());
  OrderedJson out = OrderedJson::object();
  for (const auto& [meeting_id, meeting_tags] : *tags)
    out[meeting_id] = json_array(meeting_tags);
  return out;
}

CommandResult db_add_meeting_tag_command(CommandContext& call) {
  return change_meeting_tag(call, add_meeting_tag);
}

CommandResult db_remove_meeting_tag_command(CommandContext& call) {
  return change_meeting_tag(call, remove_meeting_tag);
}

} // namespace vorma::app::content
