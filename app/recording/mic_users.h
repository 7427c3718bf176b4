// Who holds the microphone: one reading of the capture streams per capture
// endpoint, the process ids found on them, and those ids classified against
// the known call apps. The reader (capture_reader.h) produces readings, the
// microphone monitor and the start-up probe consume them.
//
//   auto users = classify_mic_users(*known_apps_snapshot(app), snapshot.processes);
//   if (users.apps != 0) describe_detected_apps(users);   // "Google Chrome,Zoom"
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/recording/known_call_apps.h"
#include "app/session/session_state.h"

namespace vorma::app::recording {

using session::AppIndex;
using session::AppList;
using session::AppSet;

// One capture endpoint's part of a reading: the process ids holding a
// capture stream on it, or the error that stopped its read.
struct EndpointRead {
  std::string endpoint_id;
  std::optional<std::set<std::string>> apps; // absent: `error` says why
  std::string error;
  bool operator==(const EndpointRead&) const = default;
};
// One reading, endpoints in the order the sound server lists them.
using CaptureRead = std::vector<EndpointRead>;

// A probe's answer: per process id the endpoints it holds (ordered by id),
// and all those ids.
struct CaptureUsers {
  std::map<std::string, std::vector<std::string>> endpoints_of;
  std::set<std::string> ids;
  bool operator==(const CaptureUsers&) const = default;
};

// What the poller hands the monitor: the process ids on the microphone and
// the endpoint each was seen on.
struct MicUsersSnapshot {
  std::set<std::string> processes;
  std::map<std::string, std::string> endpoints;
  bool operator==(const MicUsersSnapshot&) const = default;
};

// A process that is a known call app: the name the classifier gives it
// ("Google Chrome" for chrome) and the app's index.
struct MicUserEntry {
  std::string name;
  AppIndex app = 0;
  bool operator==(const MicUserEntry&) const = default;
};

// Process ids classified against the known call apps. Ignored processes
// (system sound tools) appear nowhere.
struct MicUsers {
  std::vector<MicUserEntry> entries; // in the ids' order; one per process id
  AppSet apps = 0;
  std::set<std::string> unknown; // neither call apps nor ignored
  std::uint64_t unknown_count = 0;
  bool custom_present = false; // an entry is one of the user's own call apps
  AppList order;               // the present call apps in display order
  bool operator==(const MicUsers&) const = default;
};

// Every id of every endpoint that was read; failed endpoints add nothing.
CaptureUsers mic_users_from_read(const CaptureRead& read);

// Classifies `ids`; the order is `order_from_mask` of the apps found.
MicUsers classify_mic_users(const KnownAppsView& apps, const std::set<std::string>& ids);

// What a call prompt or an automatic start says about the programs involved.
struct AppSummary {
  std::string text;                // distinct labels in byte order joined by ",", or "none"
  std::set<std::string> platforms; // join-link platform keys of the labels
  bool any_platform = false;       // a browser or something unknown is involved
  bool operator==(const AppSummary&) const = default;
};

// The labels' summary; `unknown` appends "unknown" and sets the any-platform flag.
AppSummary summarise_app_labels(const std::vector<std::string>& labels, bool unknown);

// The summary of every entry of `users`, "unknown" when unknown processes or
// a user call app are among them.
AppSummary describe_detected_apps(const MicUsers& users);

// An app set as logs write it: the apps' keys joined by "," ("none" when empty).
std::string app_set_text(const KnownAppsView& apps, AppSet set);

} // namespace vorma::app::recording
