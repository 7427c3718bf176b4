// Recording signals: the notification cards about a recording around a call.
// The recording-started card after a recording begins or is parked, and the
// recording-gone-quiet card for a live recording that stayed silent. Each is
// prepared on a task of its own and handed to the notification service, which
// decides whether it is shown and runs its actions. (The call prompt is in
// call_prompt.h.)
//
//   send_recording_signal(app, std::nullopt, /*offer_decline=*/false);  // manual start
//   send_recording_signal(app, "Zoom", /*offer_decline=*/true);         // started by detection
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/calendar/meeting_link_state.h"
#include "app/recording/known_call_apps.h"
#include "app/session/session_state.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::recording {

struct CardAction {
  std::string key;
  std::string label;
  bool operator==(const CardAction&) const = default;
};

// The notification service's card kinds used here.
enum class CardKind : std::uint8_t {
  RecordingStarted = 0,
  RecordingKept = 2,
  CallInProgress = 5,
  RecordingQuiet = 9,
  RecordingDiscardable = 11,
  RecordingAutoStopped = 12,
  SummaryFailed = 13,
};

// Which generation a later click on the card must match.
struct GenerationRef {
  enum class Kind : std::uint8_t { Session, Pending } kind = Kind::Session;
  std::uint64_t value = 0;
  bool operator==(const GenerationRef&) const = default;
};

// A card's content (the notification data); the service adds its id and time.
struct NotificationCard {
  CardKind kind = CardKind::RecordingStarted;
  std::optional<std::string> meeting_id;
  std::optional<std::string> app_name;
  std::optional<std::string> app_short_name;
  std::optional<calendar::CalendarEventKey> calendar_event_key;
  std::optional<double> scheduled_start;
  std::optional<double> scheduled_end;
  std::optional<std::uint64_t> candidate_count;
  std::optional<std::string> meeting_title;
  std::optional<GenerationRef> generation;
  std::vector<CardAction> actions;
  // "micOnly" or "nothingCaptured" (recording.discardable).
  std::optional<std::string> discardable_reason;
  // The meeting's join link.
  std::optional<std::string> join_url;
  // The call link a "resume" of recording.autoStopped starts again with; kept
  // with the card, never sent to its window.
  std::optional<session::CallLink> resume_link;
  bool operator==(const NotificationCard&) const = default;
};

// The notification data keys of a card, as the service's windows read them.
OrderedJson to_json(const NotificationCard& card);

// One meeting a detected call could be.
struct CallCandidate {
  std::string meeting_id;
  std::string title; // "Scheduled meeting" when it has none
};
// What the candidate search found for a call.
struct CandidatesWithheld {};
struct CandidatesAdHoc {};
using CallCandidates =
    std::variant<CandidatesWithheld, CandidatesAdHoc, std::vector<CallCandidate>>;

struct AppSummary;

// The services the cards need from the notification windows, the calendar
// linkage and the recording control. Registered on the application handle;
// without one no card is shown, while the link read and the candidate search
// read the library of the application state.
class SignalServices {
public:
  virtual ~SignalServices() = default;
  // Applies the service's suppression rules; answers whether the card was shown.
  virtual bool show_notification(const NotificationCard& card, bool recording);
  // As `show_notification`, answering the shown card's key (nothing: not shown).
  virtual std::optional<std::string> show_keyed_notification(const NotificationCard& card,
                                                             bool recording);
  // Takes the card out of the service and closes its window; an unknown key does nothing.
  virtual void retire_card(const std::string& card_key);
  // The keys of the shown cards of `kind` about `meeting_id` at session `generation`.
  virtual std::vector<std::string> card_keys_for(CardKind kind, const std::string& meeting_id,
                                                 std::uint64_t generation);
  // The recording-gone-quiet card; answers whether it was shown.
  virtual bool show_silence_nudge(const std::string& meeting_id, std::uint64_t generation,
                                  const std::optional<std::string>& title,
                                  const std::optional<std::string>& app);
  // The meeting's stored title; nothing when it has none or the read failed.
  virtual std::optional<std::string> card_meeting_title(const std::string& meeting_id);
  // Blocking, on the library's writer. Nothing when the meeting has no
  // calendar binding, or before the library is open.
  virtual Result<std::optional<calendar::MeetingLinkState>>
  read_meeting_link_state(AppHandle& app, const std::string& meeting_id);
  // Blocking: the meetings `call` could be, under the settings of this moment
  // (`find_call_candidates`); ad hoc before the library is open.
  virtual CallCandidates call_candidates(AppHandle& app, const AppSummary& call,
                                         std::shared_ptr<const settings::Settings> settings);
};

// The services registered on `app`, or the null form.
SignalServices& signal_services(AppHandle& app);

inline constexpr std::string_view kNewRecordingTitle = "New recording";

// The display name of the app a link follows; nothing unless it follows an app.
std::optional<std::string> recording_signal_app(const CallAppCatalogue& apps,
                                                const session::CallLink& link);

// The recording-started task's input.
struct RecordingSignal {
  std::optional<GenerationRef> generation;
  std::optional<std::string> meeting_id;
  std::optional<std::string> app_name;
  bool from_pending = false;
};

// Reads what the card needs from the session; nothing when the state is not registered.
std::optional<RecordingSignal>
prepare_recording_signal(AppHandle& app, std::optional<std::string> app_name, bool offer_decline);

// The card for a signal and the meeting's link (when it was read).
NotificationCard recording_started_card(const RecordingSignal& signal,
                                        const std::optional<calendar::MeetingLinkState>& link);

// The task body: reads the link (blocking), builds the card, hands it on.
void run_recording_signal(AppHandle& app, const RecordingSignal& signal);

// Prepares the recording-started card and spawns its task; returns at once.
void send_recording_signal(AppHandle& app, std::optional<std::string> app_name, bool offer_decline);

// The recording a quiet card may go to, as (meeting id, generation). Answers only while the
// recording of `generation` is live as `meeting_id`, follows no app, the user has not chosen "none"
// and no quiet card was shown.
std::optional<std::pair<std::string, std::uint64_t>>
quiet_nudge_target(const session::SessionState& state, const std::string& meeting_id,
                   std::uint64_t generation);

// The stored title for a card; nothing when there is none or it is the default one.
std::optional<std::string> meeting_card_title(SignalServices& services,
                                              const std::string& meeting_id);

// Blocking: shows the quiet card for the recording at most once.
void quiet_nudge_task(AppHandle& app, const std::string& meeting_id, std::uint64_t generation,
                      session::AppSet apps_on_mic);

} // namespace vorma::app::recording
