/*
 * Collects process ids from readings, sorts them into call apps and unknown processes, and words
 * the result for prompts and logs. No state is kept here: the caller passes in the catalogue view
 * and the ids. Ids and labels pass through ordered sets and app sets are walked by rising index,
 * so equal input gives equal text.
 */
#include "app/recording/mic_users.h"

#include <bit>
#include <variant>

#include "app/recording/outlook.h"

namespace vorma::app::recording {

namespace {

std::string join(const std::set<std::string>& items, bool add_unknown) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += ',';
    text += item;
  }
  // Added after the sorted items, so "unknown" comes last: "Google Chrome,Zoom,unknown".
  if (add_unknown) text += text.empty() ? "unknown" : ",unknown";
  return text.empty() ? "none" : text;
}

bool is_user_app(const KnownAppsView& apps, AppIndex index) {
  for (const auto& custom : apps.custom)
    if (custom.index == index) return true;
  return false;
}

} // namespace

CaptureUsers mic_users_from_read(const CaptureRead& read) {
  CaptureUsers users;
  for (const auto& entry : read) {
    if (!entry.apps) continue;
    for (const auto& id : *entry.apps) {
      users.endpoints_of[id].push_back(entry.endpoint_id);
      users.ids.insert(id);
    }
  }
  return users;
}

MicUsers classify_mic_users(const KnownAppsView& apps, const std::set<std::string>& ids) {
  MicUsers users;
  for (const auto& id : ids) {
    const auto kind = classify_app_process(apps, id);
    if (const auto* call_app = std::get_if<AppCallApp>(&kind)) {
      users.entries.push_back({call_app->label, call_app->index});
      // Two processes of one app make two entries but set the same bit, so the order lists the app
      // once.
      users.apps |= session::app_bit(call_app->index);
      users.custom_present |= is_user_app(apps, call_app->index);
    } else if (std::holds_alternative<AppUnknown>(kind)) {
      users.unknown.insert(id);
    }
  }
  users.unknown_count = users.unknown.size();
  users.order = order_from_mask(apps, users.apps);
  return users;
}

AppSummary summarise_app_labels(const std::vector<std::string>& labels, bool unknown) {
  const std::set<std::string> sorted(labels.begin(), labels.end());
  AppSummary summary;
  summary.any_platform = unknown;
  for (const auto& label : sorted) {
    if (auto platform = join_platform_of(label))
      summary.platforms.emplace(*platform);
    else if (label_is_browser(label))
      summary.any_platform = true;
  }
  summary.text = join(sorted, unknown);
  return summary;
}

AppSummary describe_detected_apps(const MicUsers& users) {
  std::vector<std::string> names;
  names.reserve(users.entries.size());
  for (const auto& entry : users.entries)
    names.push_back(entry.name);
  // A user's own app counts as unknown here even though its label is listed too.
  return summarise_app_labels(names, users.unknown_count > 0 || users.custom_present);
}

std::string app_set_text(const KnownAppsView& apps, AppSet set) {
  std::string text;
  // `rest & (rest - 1)` clears the lowest set bit: 0b1010 gives index 1, then 0b1000 gives index
  // 3, then the loop ends.
  for (AppSet rest = set; rest != 0; rest &= rest - 1) {
    if (!text.empty()) text += ',';
    text += call_app_key(apps, static_cast<AppIndex>(std::countr_zero(rest)));
  }
  return text.empty() ? "none" : text;
}

} // namespace vorma::app::recording
