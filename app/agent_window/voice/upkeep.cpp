#include "app/agent_window/voice/upkeep.h"

#include <algorithm>

#include "app/agent_window/assistant_words.h"
#include "app/agent_window/host/controls.h"
#include "app/agent_window/host/next_steps.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/look.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/voice/stream.h"
#include "app/agent_window/voice/utterance.h"
#include "app/agent_window/voice/voices.h"
#include "app/agent_window/window/parts.h"
#include "app/audio_capture/device_commands.h"
#include "app/dictation/dictation_manager.h"
#include "app/download/download_manager.h"
#include "app/download/models_root.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/capture_live.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"

namespace vorma::app::agent_window {

namespace {

bool asked_or_addressed(TurnKind kind) {
  return kind == TurnKind::Asked || kind == TurnKind::Addressed;
}

bool speaks(const settings::Settings& settings) {
  return settings.agents.identity && settings.agents.identity->speaks;
}

// The assistant set-up of the current meeting speaks aloud.
bool current_assistant_speaks(AppHandle& app) {
  auto state = app.state();
  if (!state) return false;
  auto profile = current_agent(*state);
  return profile && profile->speaks;
}

// A recording or a dictation takes in what the loudspeakers play.
bool capture_would_hear(AppHandle& app) {
  auto state = app.state();
  if (!state) return true;
  if (state->session && session::capture_is_live(*state->session)) return true;
  auto dictation = app.managed<dictation::DictationManager>();
  return dictation && dictation->active.load();
}

std::filesystem::path models_folder(const AppState& state) {
  return state.downloads ? state.downloads->models_root() : models_root(state.data_dir);
}

// A fresh connection's output for each utterance, so that a sound server
// that starts after the application is still found.
VoiceOpener sound_server_opener(AppHandle& app) {
  return [&app](std::uint32_t rate, CancelFlag stop) -> Result<std::unique_ptr<VoiceOutput>> {
    auto holder = app.managed<audio_capture::AudioSystemHolder>();
    if (!holder) return fail("the sound server is not connected");
    VORMA_ASSIGN_OR_RETURN(auto audio, holder->get());
    return default_output_opener(std::move(audio))(rate, std::move(stop));
  };
}

} // namespace

bool mentions_name_word(std::string_view text, std::string_view name,
                        std::span<const std::string> aliases) {
  const std::vector<std::string> names = assistant_name_words(name, aliases);
  if (names.empty()) return false;
  return std::ranges::any_of(text_words(text), [&](const std::string& word) {
    return std::ranges::find(names, word) != names.end();
  });
}

void speech_off_task(AppHandle& app) {
  auto parts = window_parts(app);
  if (!app.state() || !parts || !parts->core) return;
  const bool speaks_now = current_assistant_speaks(app);
  HostSpeech& speech = *parts->core->speech;
  bool changed = false;
  {
    std::lock_guard lock(speech.mutex);
    if (speech.current && !(speaks_now && asked_or_addressed(speech.current->kind))) {
      if (speech.current->voice && speech.current->voice->stop()) changed = true;
      if (speech.current->utterance && !speech.current->utterance->exchange(true)) changed = true;
    }
    if (speech.queued && !(speaks_now && asked_or_addressed(speech.queued->kind))) {
      speech.queued->cancel->store(true);
      changed = true;
    }
  }
  if (changed) refresh_ear_look(app);
}

void held_voice_check(AppHandle& app) {
  auto parts = window_parts(app);
  if (!parts || !parts->core) return;
  HostSpeech& speech = *parts->core->speech;
  // The questions are asked without the lock; a slot that changed meanwhile is left alone.
  std::optional<std::string> held_id, spoken_id;
  {
    std::lock_guard lock(speech.mutex);
    if (speech.held) held_id = speech.held->turn.id;
    if (speech.last_spoken) spoken_id = speech.last_spoken->turn.id;
  }
  if (!held_id && !spoken_id) return;
  const bool allowed = speech.speaks_now();
  const std::optional<std::uint64_t> value = speech.value_now();
  bool emptied = false;
  {
    std::lock_guard lock(speech.mutex);
    auto still_holds = [&](const KeptAnswer& kept) {
      return kept.recorded && value && *kept.recorded == *value;
    };
    if (held_id && speech.held && speech.held->turn.id == *held_id &&
        !(spoken_part_ready(allowed, speech.held->turn) && still_holds(*speech.held))) {
      speech.held.reset();
      emptied = true;
    }
    if (spoken_id && speech.last_spoken && speech.last_spoken->turn.id == *spoken_id &&
        !still_holds(*speech.last_spoken)) {
      speech.last_spoken.reset();
      emptied = true;
    }
  }
  if (emptied) refresh_ear_look(app);
}

void voice_follow_settings(AppHandle& app, const settings::Settings& previous,
                           const settings::Settings& current) {
  if (!speaks(previous) || speaks(current)) return;
  app.runtime().spawn([&app] { speech_off_task(app); });
  app.runtime().spawn([&app] { held_voice_check(app); });
}

void start_voice(AppHandle& app, std::shared_ptr<WindowParts> parts) {
  auto state = app.state();
  if (!state || !parts) return;
  const std::filesystem::path models = models_folder(*state);
  parts->voice->configure(speech_synthesizer_factory(models), sound_server_opener(app));
  parts->voice->set_pack_finder([models] { return voice_pack_dir(models); });
  parts->voice->heard_check().set([&app] { return capture_would_hear(app); });
  if (!parts->core) return;
  std::lock_guard lock(parts->core->speech->mutex);
  parts->core->speech->questions = {
      .speaks = [&app] { return current_assistant_speaks(app); },
      .value = [&app] { return current_session_generation(app); },
  };
}

std::string assistant_voice(AppHandle& app) {
  auto state = app.state();
  if (state && state->settings) {
    const auto& identity = state->settings->snapshot()->agents.identity;
    if (identity && identity->voice) return *identity->voice;
  }
  return std::string(kDefaultVoice);
}

Status say_assistant_text(WindowParts& parts, std::string_view text, std::string_view voice,
                          const std::function<void()>& started) {
  std::shared_ptr<TurnCore> core = parts.core;
  auto under_way = [core] {
    if (!core) return false;
    return core->slot.state().state.busy() || latch_heard_text(*core->speech).has_value();
  };
  return say_once(parts.voice.get(), under_way, text, voice, started);
}

TurnState hush(AppHandle& app, TurnCore& core) {
  if (auto preparing = preparing_turn(*core.speech)) {
    if (stop_speaking(*core.speech, *preparing)) refresh_ear_look(app);
  } else if (core.slot.state().state.busy()) {
    stop_turns(app, core);
  }
  return core.slot.state().state;
}

SpeechView speech_view(const WindowParts& parts) {
  if (parts.core) return speech_view(*parts.core->speech, parts.voice.get());
  SpeechView view;
  view.has_pack = parts.voice && parts.voice->voice_usable();
  return view;
}

} // namespace vorma::app::agent_window
