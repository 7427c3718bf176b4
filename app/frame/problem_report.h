// A problem report: the user's description, optionally the redacted log
// excerpt and a short description of the machine, posted as one JSON
// document to the product's API server.
//
//   auto input = feedback_input_from_json(args["input"]);
//   OrderedJson body = bug_report_json(*input, logs, system_info);
//   Status sent = send_bug_report(*api_base_address(), body.dump());
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_context.h"
#include "platform/system/system_info.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {

// The server the program reports to: an "https" address with no path and no
// trailing slash, fixed when the program is built.
inline constexpr std::string_view kDefaultApiBase = "https://api.vorma.app";
// Overrides it (tests, staging); plain "http" only to the loopback host.
inline constexpr std::string_view kApiBaseEnv = "VORMA_API_BASE";
inline constexpr std::chrono::seconds kReportTimeout{10};

struct FeedbackInput {
  std::string message;
  bool include_logs = false;
  bool include_system_info = false;
  std::optional<std::string> reply_email;
};

// Reads the command's `input` object; unknown keys are ignored. Errors are
// the decoder's message, such as "missing field `message`".
Result<FeedbackInput> feedback_input_from_json(const Json& value);

// The short identifiers of this device's sync group and of the device in it.
struct SyncSupportIds {
  std::string group;
  std::string device;
};

struct SystemInfo {
  std::string os_version;
  std::string architecture;
  std::uint64_t cpu_cores = 1;
  std::uint64_t memory_gb = 1;
  std::optional<SyncSupportIds> sync;
};

// "Debian GNU/Linux 12 (6.1.0-18-amd64)": the distribution, its version
// when it has one, and the kernel release in parentheses (empty when unknown).
std::string os_version_text(const std::optional<system::OsRelease>& release,
                            const std::optional<std::string>& kernel_release);
// Whole gibibytes, at least 1.
std::uint64_t memory_gibibytes(std::uint64_t total_bytes);

// The machine as it is now, with the given sync identifiers.
SystemInfo collect_system_info(std::optional<SyncSupportIds> sync);

OrderedJson system_info_json(const SystemInfo& info);
// The request body, keys in the server's order; absent parts leave their key out.
OrderedJson bug_report_json(const FeedbackInput& input, const std::optional<std::string>& logs,
                            const std::optional<SystemInfo>& system_info);

// The base address: `env_value` when it is set and not empty (trailing
// slashes dropped), else the built-in one. An override that is neither https
// nor http to the loopback host is an error.
Result<std::string> api_base_address(const char* env_value);
Result<std::string> api_base_address();

// Posts `body` to "{base}/v1/bug-report". Errors are the sentences the page
// shows after "Failed to send feedback: ".
Status send_bug_report(std::string_view base, std::string body,
                       std::chrono::milliseconds timeout = kReportTimeout);

// `feedback_submit`: gathers what the user allowed and sends it; null on success.
CommandResult feedback_submit_command(CommandContext& call);

} // namespace vorma::app
