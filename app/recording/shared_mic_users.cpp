/*
 * Keeps the latest view of the call apps on the microphone, together with the record of prompts,
 * under one mutex, and works out the display order. `publish_mic_users` turns an ordered reading
 * into a view, and `store` swaps it in and trims the prompt record to the apps still there. A
 * prompt is first claimed, then settled, and is remembered until its meeting is forgotten or its
 * apps leave. The getters return copies, so a result may be outdated by the next store.
 */
#include "app/recording/shared_mic_users.h"

#include <algorithm>
#include <limits>

#include "app/frame/app_handle.h"
#include "app/recording/outlook.h"

namespace vorma::app::recording {

void SharedMicUsers::store(View view) {
  {
    std::lock_guard lock(mutex_);
    view_ = std::move(view);
    // An app that left may be prompted for again when it returns.
    prompted_ &= app_set_of_list(view_.order);
    // A prompt for several apps stays while one of them is still prompted: apps 0b11 against 0b10
    // leaves 0b10, which is not zero.
    std::erase_if(prompts_, [this](const auto& prompt) { return (prompt.first & prompted_) == 0; });
  }
  // Raised after the lock is released, so a woken reader does not have to wait for this call to
  // let go of the mutex.
  changed.notify();
}

SharedMicUsers::View SharedMicUsers::view() const {
  std::lock_guard lock(mutex_);
  return view_;
}

AppSet SharedMicUsers::app_mask() const {
  std::lock_guard lock(mutex_);
  return app_set_of_list(view_.order);
}

std::optional<std::optional<std::string>> SharedMicUsers::call_app_endpoint(AppIndex app) const {
  std::lock_guard lock(mutex_);
  // The order decides, because `endpoint_of` is filled without checking that the app is in it.
  if ((app_set_of_list(view_.order) & session::app_bit(app)) == 0) return std::nullopt;
  auto found = view_.endpoint_of.find(app);
  // The inner type is spelled out because a plain `std::nullopt` would empty the outer optional
  // and mean "not on the microphone".
  if (found == view_.endpoint_of.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

AppSet SharedMicUsers::claim_prompt_apps(AppSet apps) {
  std::lock_guard lock(mutex_);
  // Reading and marking under one lock keeps two callers from both getting the same app. With 0b01
  // prompted, claiming 0b11 returns 0b10 and leaves 0b11.
  const AppSet fresh = apps & ~prompted_;
  prompted_ |= apps;
  return fresh;
}

AppSet SharedMicUsers::prompted() const {
  std::lock_guard lock(mutex_);
  return prompted_;
}

void SharedMicUsers::settle_prompt(AppSet apps, bool shown,
                                   const std::optional<std::string>& single_candidate) {
  std::lock_guard lock(mutex_);
  if (!shown) {
    // Releases every app passed in, including one that an earlier prompt had claimed.
    prompted_ &= ~apps;
    return;
  }
  // If all the apps left between claim and settle, `store` has already cleared their bits and the
  // card is not remembered.
  if (single_candidate && (prompted_ & apps) != 0) prompts_.emplace_back(apps, *single_candidate);
}

std::vector<std::pair<AppSet, std::string>> SharedMicUsers::prompts() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

void SharedMicUsers::forget_prompts_for(std::string_view meeting_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(prompts_, [meeting_id](const auto& prompt) { return prompt.second == meeting_id; });
}

std::shared_ptr<SharedMicUsers> shared_mic_users(AppHandle& app) {
  return app.managed_or_make<SharedMicUsers>();
}

AppList recent_apps_order(const AppList& previous, AppSet present, const KnownAppsView& apps) {
  AppList order;
  AppSet kept = 0;
  // With 3, 1, 2 before and 1, 2, 5 present, this loop keeps 1, 2 and the next one appends 5.
  // `kept` also drops repeats in `previous`.
  for (auto member : previous.apps()) {
    const AppSet bit = session::app_bit(member);
    if ((present & bit) == 0 || (kept & bit) != 0) continue;
    if (!order.push(member)) break;
    kept |= bit;
  }
  // Held first: `apps()` views the list, which must outlive the loop.
  const AppList rest = order_from_mask(apps, present & ~kept);
  for (auto member : rest.apps())
    if (!order.push(member)) break;
  return order;
}

MicUsers order_mic_users(const AppList& previous, MicUsers users, const KnownAppsView& apps) {
  users.order = recent_apps_order(previous, users.apps, apps);
  return users;
}

void publish_mic_users(AppHandle& app, const MicUsers& users,
                       const std::map<std::string, std::string>& endpoints) {
  const auto apps = known_apps_snapshot(app);
  SharedMicUsers::View view;
  // Taken as it stands, so the caller must have ordered the reading already.
  view.order = users.order;
  // Capped before the cast, which would otherwise wrap a count of 2^32 to 0.
  view.unknown_count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(users.unknown_count, std::numeric_limits<std::uint32_t>::max()));
  // The map is in id order, so of an app's several processes the last one wins.
  for (const auto& [id, endpoint] : endpoints) {
    const AppClass kind = classify_app_process(*apps, id);
    if (const auto* call_app = std::get_if<AppCallApp>(&kind))
      view.endpoint_of[call_app->index] = endpoint;
  }
  shared_mic_users(app)->store(std::move(view));
}

// The empty order also clears the prompt record, so an app seen afterwards can be prompted for
// again.
void clear_mic_users(AppHandle& app) { shared_mic_users(app)->store({}); }

} // namespace vorma::app::recording
