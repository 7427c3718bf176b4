// Placeholder until the discard prompt lands.
#include "app/engine/persistence/discard_prompt.h"

namespace vorma::app::engine {
void show_discard_prompt(AppHandle&, std::string, DiscardReason, std::uint64_t, MixDone) {}
void update_discard_prompt(AppHandle&, std::string_view, std::uint64_t, bool) {}
void start_discard(AppHandle&, DiscardPrompt, bool) {}
LateDeclineOutcome ask_discard(AppHandle&, std::string_view, std::uint64_t) {
  return LateDeclineOutcome::Kept;
}
void withdraw_discard_prompt(AppHandle&, std::string_view) {}
} // namespace vorma::app::engine
