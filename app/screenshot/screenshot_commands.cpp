/*
 * Turns JSON command arguments into calls on region capture, the screenshot store and the file
 * browser, and their results back into JSON. Arguments are checked first, and the first error ends
 * the command with that message. Paste, delete and folder display do their database and file work
 * in blocking jobs, which hold their own copies of what they need. The event that refreshes the
 * views is sent after such a job has succeeded, so a listener that reads again finds the change in
 * place.
 */
#include "app/screenshot/screenshot_commands.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/screenshot/image_codec.h"
#include "app/screenshot/region_capture.h"
#include "app/screenshot/screenshot_ocr.h"
#include "app/screenshot/screenshot_store.h"
#include "app/screenshot/screenshots.h"
#include "platform/shell/opener.h"
#include "vorma-core/ids.h"

namespace vorma::app::screenshot {
namespace {

Result<RegionInput> region_from_json(const Json& json) {
  if (!json.is_object())
    return fail("invalid type: {}, expected struct RegionInput", json.type_name());
  RegionInput region;
  // Pairs each key with the field it fills, so the first bad key in this order is the one
  // reported: {"x": 1} fails with a missing `y`. Integers are accepted and converted to double.
  for (auto [key, out] : {std::pair{"x", &region.x}, std::pair{"y", &region.y},
                          std::pair{"width", &region.width}, std::pair{"height", &region.height}}) {
    auto it = json.find(key);
    if (it == json.end()) return fail("missing field `{}`", key);
    if (!it->is_number()) return fail("invalid type: {}, expected f64", it->type_name());
    *out = it->get<double>();
  }
  return region;
}

// The pasted bytes, checked element by element and against the size cap
// before any of them is copied.
Result<std::vector<std::uint8_t>> bytes_from_json(const Json& json) {
  if (!json.is_array()) return fail("invalid type: {}, expected a sequence", json.type_name());
  // Tested before the reserve below, so an oversized array costs no second allocation.
  if (json.size() > kMaxPastedBytes)
    return fail("screenshot_paste_decode_failed: image of {} bytes exceeds the {} byte limit",
                json.size(), kMaxPastedBytes);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(json.size());
  for (const Json& value : json) {
    // Unsigned values are compared as unsigned, because one above the signed 64-bit maximum could
    // turn negative if read as signed. So 255 passes, while 256, -1 and 12.0 are refused; a
    // fraction or a float is neither kind of integer.
    const bool in_range = value.is_number_unsigned() ? value.get<std::uint64_t>() <= 255
                          : value.is_number_integer()
                              ? value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 255
                              : false;
    if (!in_range) return fail("invalid value: {}, expected u8", value.dump());
    bytes.push_back(static_cast<std::uint8_t>(value.get<std::int64_t>()));
  }
  return bytes;
}

} // namespace

CommandResult screenshot_begin_capture_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto capture, open_screenshot_overlays(call.app(), meeting));
  return OrderedJson(capture);
}

CommandResult screenshot_finalize_region_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto capture, call.arg<std::string>("captureId"));
  VORMA_ASSIGN_OR_RETURN(auto monitor, call.arg<std::uint32_t>("monitorId"));
  VORMA_ASSIGN_OR_RETURN(auto region_json, call.arg<Json>("region"));
  auto region = region_from_json(region_json);
  // The helper's message knows nothing of the command, so the argument and command names are put
  // in front here.
  if (!region)
    return fail("invalid args `region` for command `{}`: {}", call.command(),
                region.error().message);
  VORMA_ASSIGN_OR_RETURN(auto stored, finalize_region(call.app(), capture, monitor, *region));
  return screenshot::write_screenshot_json(stored);
}

CommandResult screenshot_cancel_region_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto capture, call.arg<std::string>("captureId"));
  cancel_region(call.app(), capture);
  return OrderedJson(nullptr);
}

CommandResult screenshot_persist_from_bytes_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto bytes_json, call.arg<Json>("bytes"));
  // Only an empty array gets this message; a value that is not an array goes on to the conversion,
  // which names its type.
  if (bytes_json.is_array() && bytes_json.empty()) return fail("screenshot_paste_empty_payload");
  VORMA_ASSIGN_OR_RETURN(auto bytes, bytes_from_json(bytes_json));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  // Refused before the image is decoded, so a paste outside the active meeting writes nothing.
  VORMA_TRY(require_active_meeting(*state, meeting));
  auto pool = state->db;
  // The position in the meeting is taken in a job of its own before decoding starts, so a large
  // image that decodes slowly does not shift its own timestamp.
  VORMA_ASSIGN_OR_RETURN(auto start, run_blocking<double>(call.app(), [pool, meeting] {
                           return meeting_elapsed_seconds(*pool, meeting);
                         }));
  VORMA_ASSIGN_OR_RETURN(auto stored,
                         run_blocking_job<Result<screenshot::Screenshot>>(
                             call.app(),
                             [pool, media = state->media_dir, meeting, start,
                              bytes = std::move(bytes)]() -> Result<screenshot::Screenshot> {
                               // An exception becomes an ordinary error result inside the job, so
                               // the command reports it like any other failure.
                               try {
                                 return decode_and_store_pasted_image(*pool, media, meeting, start,
                                                                      bytes);
                               } catch (const std::exception& e) {
                                 return fail("Paste persist task join error: {}", e.what());
                               }
                             }));
  // Reached only once the image is stored, since the macro above returns on error. Recognition
  // starts last because it works from the stored screenshot.
  database::emit_db_invalidated(call.app(), {database::DbDomain::MeetingChrome});
  spawn_screenshot_ocr(call.app(), stored);
  return screenshot::write_screenshot_json(stored);
}

CommandResult screenshot_delete_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("screenshotId"));
  // The id names a file in the media folder.
  if (!is_uuid_v4(id)) return fail("Refusing to delete screenshot with unsafe id {}", id);
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(
      auto deleted,
      run_blocking_job<Result<std::optional<std::string>>>(
          call.app(),
          [pool = state->db, media = state->media_dir, id]() -> Result<std::optional<std::string>> {
            try {
              return screenshot::delete_screenshot(*pool, media, id);
            } catch (const std::exception& e) {
              return fail("Delete task join error: {}", e.what());
            }
          }));
  // An empty optional means there was no such row: nothing changed, so no event is sent, and the
  // caller still gets null.
  if (deleted) database::emit_db_invalidated(call.app(), {database::DbDomain::MeetingChrome});
  return OrderedJson(nullptr);
}

CommandResult media_open_folder_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  // Fetched before the job and captured by it, which keeps the opener alive while the job runs. It
  // may be null, which the job reports after the check for screenshots, so a meeting without any
  // gets the same message either way.
  std::shared_ptr<shell::Opener> opener = call.app().managed<shell::Opener>();
  return run_blocking_job<CommandResult>(
      call.app(), [pool, media = state->media_dir, meeting, opener]() -> CommandResult {
        VORMA_ASSIGN_OR_RETURN(auto shots, screenshot::fetch_screenshots(*pool, meeting));
        if (shots.empty()) return fail("No media for meeting {}", meeting);
        // The media folder is shared by every meeting: it is shown whole.
        if (!opener) return fail("Failed to open folder: no file browser is available");
        if (auto shown = opener->reveal_folder(media); !shown)
          return fail("Failed to open folder: {}", shown.error().message);
        return OrderedJson(nullptr);
      });
}

} // namespace vorma::app::screenshot
