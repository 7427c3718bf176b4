#include "app/frame/problem_report.h"

#include <cstdlib>
#include <utility>

#include <fmt/core.h>

#include "app/commands/command_context.h"
#include "app/frame/blocking.h"
#include "app/frame/logging.h"
#include "app/frame/problem_report_log.h"
#include "app/frame/state.h"
#include "app/http/http_client.h"
#include "app/sync/real/sync_service.h"

namespace vorma::app {

namespace {

Status read_flag(const Json& input, const char* key, bool& out) {
  auto it = input.find(key);
  if (it == input.end()) return {};
  if (!it->is_boolean())
    return fail("invalid type: {}, expected a boolean", describe_json_value(*it));
  out = it->get<bool>();
  return {};
}

} // namespace

Result<FeedbackInput> feedback_input_from_json(const Json& value) {
  if (!value.is_object())
    return fail("invalid type: {}, expected struct FeedbackInput", describe_json_value(value));
  FeedbackInput input;
  auto message = value.find("message");
  if (message == value.end()) return fail("missing field `message`");
  if (!message->is_string())
    return fail("invalid type: {}, expected a string", describe_json_value(*message));
  input.message = message->get<std::string>();
  VORMA_TRY(read_flag(value, "includeLogs", input.include_logs));
  VORMA_TRY(read_flag(value, "includeSystemInfo", input.include_system_info));
  if (auto email = value.find("replyEmail"); email != value.end() && !email->is_null()) {
    if (!email->is_string())
      return fail("invalid type: {}, expected a string", describe_json_value(*email));
    input.reply_email = email->get<std::string>();
  }
  return input;
}

std::string os_version_text(const std::optional<system::OsRelease>& release,
                            const std::optional<std::string>& kernel_release) {
  std::string text = release ? release->name : "Linux";
  if (release && !release->version_id.empty()) text += " " + release->version_id;
  return fmt::format("{} ({})", text, kernel_release.value_or(""));
}

std::uint64_t memory_gibibytes(std::uint64_t total_bytes) {
  const std::uint64_t gib = total_bytes >> 30;
  return gib == 0 ? 1 : gib;
}

SystemInfo collect_system_info(std::optional<SyncSupportIds> sync) {
  SystemInfo info;
  auto probe = system::new_system_probe();
  system::query_memory_status(probe, true, true);
  std::optional<std::string> kernel;
  if (auto names = system::read_kernel_info()) kernel = names->release;
  info.os_version = os_version_text(system::read_os_release(), kernel);
  info.architecture = std::string(system::build_architecture());
  info.cpu_cores = system::processor_count();
  info.memory_gb = memory_gibibytes(probe.total_bytes);
  info.sync = std::move(sync);
  return info;
}

OrderedJson system_info_json(const SystemInfo& info) {
  OrderedJson json = OrderedJson::object();
  json["osVersion"] = info.os_version;
  json["architecture"] = info.architecture;
  json["cpuCores"] = info.cpu_cores;
  json["memoryGb"] = info.memory_gb;
  if (info.sync) {
    json["syncGroup"] = info.sync->group;
    json["syncDevice"] = info.sync->device;
  }
  return json;
}

OrderedJson bug_report_json(const FeedbackInput& input, const std::optional<std::string>& logs,
                            const std::optional<SystemInfo>& system_info) {
  OrderedJson json = OrderedJson::object();
  json["message"] = input.message;
  json["appVersion"] = VORMA_VERSION;
  json["osVersion"] = "linux";
  json["environment"] = "production";
  if (logs) json["logs"] = *logs;
  if (input.reply_email) json["replyEmail"] = *input.reply_email;
  if (system_info) json["systemInfo"] = system_info_json(*system_info);
  return json;
}

Result<std::string> api_base_address(const char* env_value) {
  if (env_value == nullptr || env_value[0] == '\0') return std::string(kDefaultApiBase);
  std::string base = env_value;
  while (base.ends_with('/'))
    base.pop_back();
  if (auto secure = http::require_secure_url(base); !secure)
    return fail("{} {}", kApiBaseEnv, secure.error().message);
  return base;
}

Result<std::string> api_base_address() {
  return api_base_address(std::getenv(std::string(kApiBaseEnv).c_str()));
}

Status send_bug_report(std::string_view base, std::string body, std::chrono::milliseconds timeout) {
  auto client = http::HttpClient::create({.timeout = timeout});
  if (!client) return fail("Failed to build HTTP client: {}", client.error().message);
  auto answer = client->send({.method = "POST",
                              .url = fmt::format("{}/v1/bug-report", base),
                              .headers = {{"Content-Type", "application/json"}},
                              .body = std::move(body)});
  if (!answer) return fail("Request failed: {}", answer.error().message);
  if (answer->status >= 200 && answer->status <= 299) return {};
  if (answer->body.empty()) return fail("Server returned {}", answer->status);
  return fail("Server returned {}: {}", answer->status, answer->body);
}

CommandResult feedback_submit_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto raw, call.arg<Json>("input"));
  auto input = feedback_input_from_json(raw);
  if (!input)
    return fail("invalid args `input` for command `{}`: {}", call.command(), input.error().message);
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());

  VORMA_TRY(run_blocking(call.app(), [input = std::move(*input), service = state->sync]() -> Status {
    // A device in no sync group has no identifiers to send.
    std::optional<SyncSupportIds> sync;
    if (auto fingerprint = service ? service->sync_fingerprint() : std::nullopt)
      sync = SyncSupportIds{.group = fingerprint->group, .device = fingerprint->device};
    std::optional<std::string> logs;
    if (input.include_logs) logs = problem_report_log_excerpt(log_file_path());
    std::optional<SystemInfo> info;
    if (input.include_system_info) info = collect_system_info(sync);
    auto base = api_base_address();
    if (!base) return fail("Failed to build HTTP client: {}", base.error().message);
    return send_bug_report(*base, bug_report_json(input, logs, info).dump());
  }));
  return OrderedJson(nullptr);
}

} // namespace vorma::app
