#include "app/app_commands/app_commands.h"

#include <mutex>
#include <string>

#include "app/engine/speech_engine.h"
#include "app/frame/logging.h"
#include "app/frame/state.h"
#include "platform/shell/opener.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::app_commands {

namespace {
constexpr std::string_view kTarget = "vorma_app::app_commands";
} // namespace

OrderedJson diagnostic_report(bool engine_running,
                              const std::optional<std::filesystem::path>& log_file) {
  OrderedJson log_path = nullptr;
  if (log_file && is_valid_utf8(log_file->native())) log_path = log_file->native();
  return OrderedJson{{"version", VORMA_VERSION},
                     {"environment", "production"},
                     {"platform", "linux"},
                     {"engineRunning", engine_running},
                     {"logPath", std::move(log_path)}};
}

Status reveal_logs_folder(shell::Opener* opener, const std::filesystem::path& folder) {
  Status shown = !opener                  ? fail("no file browser is available")
                 : !opener->has_desktop() ? fail("this session has no display")
                                          : opener->reveal_folder(folder);
  if (shown) return {};
  log::warn(kTarget, "logs folder not shown: {}", shown.error().message);
  // Where no file browser opens, the user can still go to the folder.
  return fail("The logs are in {} (the file browser didn't open: {}).", folder.string(),
              shown.error().message);
}

CommandResult app_reveal_logs_command(CommandContext& call) {
  const auto folder = logs_dir();
  if (!folder) {
    log::warn(kTarget, "Cannot reveal logs — logging not initialized");
    return Json(nullptr);
  }
  VORMA_TRY(reveal_logs_folder(call.app().managed<shell::Opener>().get(), *folder));
  return Json(nullptr);
}

CommandResult app_get_diagnostic_report_command(CommandContext& call) {
  VORMA_TRY(call.state());
  const auto engine = call.app().managed<engine::SpeechEngine>();
  return diagnostic_report(engine != nullptr && engine->is_running(), log_file_path());
}

CommandResult app_set_viewed_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.optional_arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  std::lock_guard lock(state->viewed_meeting_mutex);
  state->viewed_meeting = std::move(meeting_id);
  return Json(nullptr);
}

} // namespace vorma::app::app_commands
