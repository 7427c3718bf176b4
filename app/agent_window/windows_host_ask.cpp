#include "app/agent_window/windows_host.h"

#include <mutex>
#include <optional>
#include <string>

#include "app/agent_window/latch/words.h"
#include "app/agent_window/look.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/spoken_switch.h"
#include "app/agent_window/voice/upkeep.h"
#include "app/agent_window/window/switching.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/settings/agent_workspaces.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"

namespace vorma::app::agent_window {

namespace {

// The ear's notice of a switch offered while the bubble was not shown.
constexpr std::uint64_t kSwitchOfferNotice = 5;

// Who said the question, as a spoken switch sees it; none for a typed one.
std::optional<SwitchAsker> switch_asker(const AskRequest& ask) {
  if (ask.addressed)
    return SwitchAsker{ask.addressed->label, ask.addressed->channel == AskerChannel::Call};
  if (ask.held || ask.after_meeting) return SwitchAsker{};
  return std::nullopt;
}

// Shows the offer; unseen, the ear points to it and the bubble counts as up,
// so that leaving the screen when idle keeps it.
void offer_switch(AppHandle& app, WindowParts& parts, const SpokenSwitch& heard) {
  emit_switch_offer(app, heard.workspace_id, heard.display_name, *heard.grant_sentence);
  BubbleState& bubble = *parts.bubble;
  if (bubble.shown.load()) return;
  {
    std::lock_guard lock(bubble.notice_mutex);
    bubble.notice = EarNotice{kSwitchOfferNotice, std::nullopt};
  }
  bubble.notice_pending.store(true);
  bubble.up.store(true);
  assistant_change_signal().notify();
  refresh_ear_look(app);
}

} // namespace

Result<TurnState> AssistantWindows::ask_assistant(AppHandle& app, const AskRequest& ask) {
  const std::optional<SwitchAsker> asker = switch_asker(ask);
  const auto state = app.state();
  if (asker && state && state->settings) {
    const auto now = state->settings->snapshot();
    const SwitchProfile heard_under{ask.profile.workspace_id, ask.profile.name,
                                    ask.profile.aliases};
    if (auto heard =
            spoken_switch_target(ask.question, asker, heard_under, now->agents.workspaces)) {
      // Never widened on a spoken word alone: what the switch adds waits for a click.
      if (heard->grant_sentence)
        offer_switch(app, *parts_, *heard);
      else
        start_switch_workspace_flow(app, heard->workspace_id, heard->display_name);
      return turn_state();
    }
  }
  // Only the user's own voice stops the assistant; the same words typed, or
  // said by someone on the call, are a question.
  if (asker && !asker->heard_on_call &&
      is_cancel_phrase(ask.question, ask.profile.name, ask.profile.aliases)) {
    // Speech still being prepared is withdrawn first; else a running turn stops.
    return hush(app, *core());
  }
  return AssistantCore::ask_assistant(app, ask);
}

Result<bool> AssistantWindows::switch_target_check(AppHandle& app, std::string_view workspace_id,
                                                   std::string_view grants) {
  const auto state = app.state();
  if (!state || !state->settings) return fail(std::string(kAssistantNotAvailable));
  const std::optional<settings::AgentProfile> profile = current_agent(*state);
  if (!profile) return fail(std::string(kNowhereToWork));
  const auto now = state->settings->snapshot();
  const auto& workspaces = now->agents.workspaces;
  const settings::AgentWorkspace* target = settings::find_workspace(workspaces, workspace_id);
  if (!target || !settings::find_workspace(workspaces, profile->workspace_id))
    return fail(std::string(kFolderGone));
  const auto added = switch_grants(workspaces, profile->workspace_id, *target);
  if (added.empty()) return true;
  const std::string sentence = switch_grants_sentence(added);
  // The user confirmed what they were shown.
  if (sentence == grants) return true;
  emit_switch_offer(app, target->id, settings::workspace_display_name(*target), sentence);
  return false;
}

} // namespace vorma::app::agent_window
