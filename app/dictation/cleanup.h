// Tidying a dictated text with a language model: the system prompt (the
// chosen prompt or the default one, then a fixed suffix), a 30 s budget that
// covers the wait for the built-in server and the reply, and only a usable
// reply as the result: on any failure the caller keeps its own text.
//
//   CleanupRequest request{.system_prompt = cleanup_prompt_from_body(effective.cleanup_prompt),
//                          .text = source, .profile = *profile, .reason = CleanupReason::Delivery};
//   if (auto cleaned = run_cleanup_blocking(app, request)) text = *cleaned;
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/settings/settings_llm.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::dictation {

// "dictation-cleanup" at delivery, "dictation-refine" for a refinement.
enum class CleanupReason : std::uint8_t { Delivery, Refine };

struct CleanupRequest {
  std::string system_prompt;
  std::string text;
  settings::LlmProfile profile;
  CleanupReason reason = CleanupReason::Delivery;
};

inline constexpr std::chrono::seconds kCleanupBudget{30};

// The body trimmed, or the default prompt when there is none or it is blank,
// followed by the fixed suffix.
std::string cleanup_prompt_from_body(const std::optional<std::string>& body);
// The prompt of the global settings (`dictationCleanupPromptId`).
std::string cleanup_system_prompt(const settings::Settings& settings);

// The cleaned text, or none (logged) when the server was not ready, the
// budget ran out, the chat failed or was cut off, or the reply was empty.
// Blocks the calling thread; never on a runtime thread.
std::optional<std::string> run_cleanup_blocking(AppHandle& app, const CleanupRequest& request);

} // namespace vorma::app::dictation
