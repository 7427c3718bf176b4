/*
 * Converts the variant and destination names, remembers recent clipboard texts and passes commands
 * to the driver. Each piece of shared state has its own mutex or atomic, and no function here
 * holds two of the mutexes at once.
 */
#include "app/dictation/dictation_manager.h"

#include "app/frame/app_handle.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {
constexpr std::string_view kTarget = "vorma_app::dictation";
}

std::string_view to_string(DictationVariant variant) {
  return variant == DictationVariant::Refined ? "refined" : "asSpoken";
}

std::string_view to_string(DictationDestination destination) {
  return destination == DictationDestination::App ? "app" : "clipboard";
}

std::optional<DictationVariant> parse_dictation_variant(std::string_view text) {
  if (text == "refined") return DictationVariant::Refined;
  if (text == "asSpoken") return DictationVariant::AsSpoken;
  return std::nullopt;
}

std::optional<DictationDestination> parse_dictation_destination(std::string_view text) {
  if (text == "app") return DictationDestination::App;
  if (text == "clipboard") return DictationDestination::Clipboard;
  return std::nullopt;
}

void DictationManager::remember_clipboard_text(std::string text) {
  std::lock_guard lock(recent_texts_mutex);
  // Makes room before appending, so the list never exceeds the limit: a ninth text pushes out the
  // first.
  if (recent_texts.size() >= kRecentDictationTexts) recent_texts.pop_front();
  recent_texts.push_back(std::move(text));
}

bool DictationManager::is_recent_clipboard_text(std::string_view text) {
  std::lock_guard lock(recent_texts_mutex);
  for (const auto& recent : recent_texts)
    if (recent == text) return true;
  return false;
}

std::shared_ptr<DictationManager> dictation_manager(AppHandle& app) {
  return app.managed_or_make<DictationManager>();
}

bool send_dictation_command(DictationManager& manager, vorma::engine::DictationCommandPtr command) {
  // Held through the offer so that the driver cannot be replaced under the same lock between the
  // check and the send.
  std::lock_guard lock(manager.driver_mutex);
  if (!manager.driver) return false;
  switch (manager.driver->commands.offer(std::move(command))) {
  case channel::Offer::Accepted: return true;
  case channel::Offer::Full:
    log::warn(kTarget, "[dictation] command dropped — control channel full (driver wedged?)");
    return false;
  case channel::Offer::Disconnected: return false;
  }
  return false;
}

bool force_stop_dictation(DictationManager& manager) {
  // Reading and clearing in one step means that of two simultaneous callers only one sends Stop.
  // The stop time is stamped even if the command was not accepted.
  if (!manager.active.exchange(false)) return false;
  (void)send_dictation_command(manager, std::make_unique<StopDictation>());
  std::lock_guard lock(manager.last_stop_mutex);
  manager.last_stop_at = Clock::now();
  return true;
}

} // namespace vorma::app::dictation
