/*
 * Carries out the steps of a dictation session by handing them to the application's services.
 * Operations that need the application state fetch it when called and turn an absent state into a
 * plain answer: false, default settings, an error or no action. Clipboard work goes through one
 * lazily made ClipboardSession, so delivery and restore share it until end_clipboard() drops it.
 * Escape arming and disarming run as posted UI tasks that talk through a shared atomic flag, so
 * their order of posting matters.
 */
#include "app/dictation/internal/app_session_host.h"
#include "app/dictation/internal/vocabulary_arming.h"

#include <thread>

#include "app/audio_capture/device_commands.h"
#include "app/device_capabilities/device_capabilities.h"
#include "app/dictation/app_icons.h"
#include "app/dictation/dictation_panel.h"
#include "app/dictation/listen_stream.h"
#include "app/dictation/output_mute.h"
#include "app/dictation/target_app.h"
#include "app/frame/app_handle.h"
#include "app/frame/main_queue.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/llm/llm_server.h"
#include "app/llm/llm_server_kick.h"
#include "app/session/capture_live.h"
#include "app/session/session.h"
#include "app/settings/store.h"

namespace vorma::app::dictation::internal {

AppSessionHost::AppSessionHost(AppHandle& app, std::shared_ptr<DictationManager> manager)
    : app_(app), manager_(std::move(manager)) {}

AppSessionHost::~AppSessionHost() = default;

void AppSessionHost::sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

bool AppSessionHost::has_state() { return app_.state() != nullptr; }

// The result is never null: without a state, a store or a snapshot, the caller gets
// default-constructed settings and can read them without a check.
std::shared_ptr<const settings::Settings> AppSessionHost::settings() {
  auto state = app_.state();
  if (state && state->settings)
    if (auto snapshot = state->settings->snapshot()) return snapshot;
  return std::make_shared<const settings::Settings>();
}

// An absent state or session counts as not active. The pointer checks come first because the last
// call dereferences the session.
bool AppSessionHost::session_active_or_starting() {
  auto state = app_.state();
  return state && state->session && session::session_active_or_starting(*state->session);
}

std::optional<std::string> AppSessionHost::recording_meeting_id() {
  return dictation::recording_meeting_id(app_);
}

// Made on first use, so a dictation that never touches the clipboard builds no session. The check
// and the creation are not locked, so clipboard calls must not overlap on several threads.
ClipboardSession& AppSessionHost::clip() {
  if (!clip_) clip_ = std::make_unique<ClipboardSession>(app_, manager_);
  return *clip_;
}

std::optional<DictationTarget> AppSessionHost::bring_sticky_forward() {
  return dictation::bring_sticky_forward(clip());
}

std::optional<DictationTarget> AppSessionHost::frontmost_target() {
  return dictation::frontmost_target(*desktop_windows(app_));
}

void AppSessionHost::warm_app_icon(const DictationTarget& target) {
  dictation::warm_app_icon(app_, target);
}

std::optional<std::optional<std::string>>
AppSessionHost::cached_app_icon(const DictationTarget& target) {
  return dictation::cached_app_icon(app_, target);
}

void AppSessionHost::emit(const DictationEvent& event) {
  emit_dictation_event(app_, *manager_, event);
}

void AppSessionHost::emit_if_current(std::uint64_t epoch, const DictationEvent& event) {
  emit_dictation_event_if_current(app_, *manager_, epoch, event);
}

std::uint64_t AppSessionHost::show_panel() { return show_dictation_window(app_); }

void AppSessionHost::hide_panel_if_current(std::uint64_t epoch) {
  dictation::hide_panel_if_current(app_, epoch);
}

// The timer captures the application's address and the epoch, not this host, so it may still fire
// after the host is destroyed. The epoch goes along because another panel may be showing by then.
void AppSessionHost::hide_panel_later(std::uint64_t epoch, std::chrono::milliseconds wait) {
  // A runtime timer: the exit cancels it with the runtime, and the handle
  // outlives the runtime.
  AppHandle* app = &app_;
  app_.runtime().run_after(wait, [app, epoch] { dictation::hide_panel_if_current(*app, epoch); });
}

// Returns without waiting for the UI task, so `armed` gets its value later. The task holds its own
// shares of the manager and the flag and does not need the host to live on.
void AppSessionHost::post_escape_arm(std::shared_ptr<std::atomic<bool>> armed) {
  AppHandle* app = &app_;
  post_ui_task(app_.shell(), [app, manager = manager_, armed] {
    // Reading and clearing the manager's flag in one step means an arm recorded there is undone
    // once, and it happens before the new arm so that the disarm cannot remove the new one.
    if (manager->escape_armed.exchange(false)) disarm_dictation_escape(*app);
    // A false result stays in the flag, and post_escape_disarm() then finds nothing to undo.
    armed->store(dictation_escape(*app));
  });
}

void AppSessionHost::post_escape_disarm(std::shared_ptr<std::atomic<bool>> armed) {
  // Posted after the arm, so it runs after it and sees its result.
  AppHandle* app = &app_;
  post_ui_task(app_.shell(), [app, armed] {
    // The exchange makes a repeated disarm harmless: the second task reads false and leaves the
    // key alone.
    if (armed->exchange(false)) disarm_dictation_escape(*app);
  });
}

bool AppSessionHost::mute_other_audio(const std::atomic<bool>& still_active) {
  return dictation::mute_other_audio(app_, still_active);
}

void AppSessionHost::restore_output_mute(bool muted_by_dictation) {
  dictation::restore_output_mute(app_, muted_by_dictation);
}

// A failure to open the microphone returns here at once with its error. The audio system is looked
// up afterwards and may stay null; the source is still returned, but its reopen() then gives
// false.
Result<std::unique_ptr<AudioSource>> AppSessionHost::open_mic(const settings::Settings& settings) {
  VORMA_ASSIGN_OR_RETURN(auto ear, open_listen_mic(app_, listen_mic_device(settings)));
  std::shared_ptr<vorma::audio::AudioSystem> audio;
  if (auto holder = app_.managed<audio_capture::AudioSystemHolder>())
    if (auto system = holder->get()) audio = *system;
  return std::make_unique<MicAudioSource>(std::move(ear), std::move(audio));
}

void AppSessionHost::play_chime(Chime chime) { play_dictation_chime(app_, chime); }

void AppSessionHost::arm_vocabulary(
    std::shared_ptr<const settings::Settings> settings,
    const std::optional<std::string>& meeting_id,
    const std::shared_ptr<vorma::engine::dictation::DictationBundle>& bundle) {
  arm_dictation_vocabulary(app_, std::move(settings), meeting_id, bundle);
}

// True only when a local model exists, its server is not running and the device supports it. The
// state and the model are tested first because the later calls dereference them.
bool AppSessionHost::local_server_startable() {
  auto state = app_.state();
  return state && state->local_model && !llm::llama_server_is_running(*state->local_model) &&
         device::local_llm_supported(state->capabilities);
}

void AppSessionHost::kick_local_server() {
  if (auto state = app_.state(); state && state->local_model)
    llm::kick_llama_server(state->local_model, app_, llm::KickReason::Dictation);
}

// The waiter is taken off before the reply goes out. The result of the send is dropped, so
// listen_session_finished() runs even if the reply could not be sent.
void AppSessionHost::refuse_listen(ListenCommand& command) {
  pop_listen_waiter(*manager_);
  (void)command.reply.send(fail("vorma is dictating right now."));
  listen_session_finished(app_);
}

bool AppSessionHost::capture_is_live() {
  auto state = app_.state();
  return state && state->session && session::capture_is_live(*state->session);
}

std::optional<std::string> AppSessionHost::run_cleanup(const CleanupRequest& request) {
  return run_cleanup_blocking(app_, request);
}

DeliveryOutcome AppSessionHost::deliver(const DeliveryRequest& request,
                                        const std::function<void(std::string_view)>& mark_phase) {
  return deliver_dictation(clip(), request, mark_phase);
}

void AppSessionHost::restore_clipboard(bool stored) { restore_user_clipboard(clip(), stored); }

// Belongs after deliver() and restore_clipboard(): a restore after this point would get a newly
// made ClipboardSession that holds nothing from the delivery.
void AppSessionHost::end_clipboard() { clip_.reset(); }

// A closed library is an error here, because the caller expects a string back, while prune()
// simply does nothing in that case.
Result<std::string> AppSessionHost::store(const NewDictation& dictation) {
  auto state = app_.state();
  if (!state || !state->db) return fail("Failed to begin dictation insert: the library is closed");
  return store_dictation(app_, *state->db, dictation);
}

void AppSessionHost::prune() {
  if (auto state = app_.state(); state && state->db) prune_dictations(app_, *state->db);
}

} // namespace vorma::app::dictation::internal
