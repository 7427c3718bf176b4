// The in-memory record of the one recording this program can run at a time:
// which meeting is live, which start is under way, how the live recording is
// tied to the call application on the microphone, and the generations that let
// late work find out that the recording it meant is gone.
//
// The record lives behind the session lock of `SessionRegistry` (session.h);
// the functions here work on the record while that lock is held.
//
//   auto session = registry.lock_session();
//   std::uint64_t generation = go_live(*session, live);   // the recording control
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vorma::app::session {

// Index into the known call applications: 0 to 14 the built-in table, 15 and
// above the user's own call apps.
using AppIndex = std::uint8_t;
// Bit n stands for app index n (indexes 0 to 63).
using AppSet = std::uint64_t;

inline constexpr AppSet app_bit(AppIndex app) { return app < 64 ? AppSet{1} << app : 0; }

// Up to 64 app indexes, most relevant first.
class AppList {
public:
  static constexpr std::size_t kCapacity = 64;

  // Appends `app`; false (and nothing kept) when the list is full.
  bool push(AppIndex app);
  std::span<const AppIndex> apps() const { return {items_.data(), count_}; }
  std::uint8_t count() const { return count_; }
  bool operator==(const AppList& other) const;

private:
  std::array<AppIndex, kCapacity> items_{};
  std::uint8_t count_ = 0;
};

// What the live recording is tied to.
struct CallLinkNone {
  bool operator==(const CallLinkNone&) const = default;
};
// Waiting for one of `candidates` (and none of `excluded`) to show up on the microphone.
struct CallLinkWaiting {
  AppSet candidates = 0;
  AppSet excluded = 0;
  bool operator==(const CallLinkWaiting&) const = default;
};
// Tied to one app; `app_on_mic` tells whether it uses the microphone now.
struct CallLinkApp {
  AppIndex linked_app = 0;
  bool app_on_mic = false;
  bool operator==(const CallLinkApp&) const = default;
};
using CallLink = std::variant<CallLinkNone, CallLinkWaiting, CallLinkApp>;

// Kinds of start provenance that other parts of the program test for.
inline constexpr std::uint8_t kProvenanceCallDetection = 0;
inline constexpr std::uint8_t kProvenanceImport = 3;
// The recording went live without a provenance.
inline constexpr std::uint8_t kNoProvenance = 5;

// How the call tracking of a recording begins, given with its start.
struct StartProvenance {
  CallLink link = CallLinkNone{};
  AppSet other_call_apps = 0;
  std::uint8_t kind = kNoProvenance; // 0 to 4; 5 for none
  std::array<std::uint8_t, 7> detail{};

  // What an imported file starts with: no link, no other apps, the import kind.
  static StartProvenance for_import();
  bool operator==(const StartProvenance&) const = default;
};

// What a start asks for. Kinds 0 and 1 carry `label` and `source`; kinds 2 and
// 3 carry only the meeting id. The recording control gives each kind its meaning.
struct StartRequest {
  std::uint64_t kind = 0;
  std::optional<std::string> label{};
  std::string meeting_id;
  std::string source{};

  // An imported file's claim on the session: kind 0, no label, source "imported".
  static StartRequest for_import(std::string meeting_id);
  bool operator==(const StartRequest&) const = default;
};

// The call tracking of the current recording. The link rules that change it
// belong to the microphone monitor and the recording outlook.
struct CallTracking {
  std::optional<double> unknown_apps_since;
  std::uint32_t unknown_apps = 0;
  CallLink link = CallLinkNone{};
  AppSet other_call_apps = 0;
  std::uint8_t start_kind = kNoProvenance;
  std::array<std::uint8_t, 7> start_detail{};
  double chosen_at = 0;
  std::uint8_t choice = 2; // 0 the user chose no app, 1 chose an app, 2 no choice yet
  AppIndex chosen_app = 0;
  double live_since = 0;
  std::uint32_t departures = 0; // saturating
  bool quiet_nudged = false;
  bool auto_stopping = false; // while set the link is frozen
  bool resumed = false;
  AppList on_mic;
  AppList shown_apps;

  bool operator==(const CallTracking&) const = default;
};

// Ties call tracking to a recording; given with the start.
struct TrackingHandle {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool operator==(const TrackingHandle&) const = default;
};

// One channel of a channel-lock proposal.
struct ProposedLock {
  std::string channel; // "mic" or "system"
  std::string speaker_id;
  std::optional<std::string> label;
  std::int32_t color = 0;
  bool operator==(const ProposedLock&) const = default;
};

// A proposal to lock a meeting's channels to the voices heard on them.
struct LockProposal {
  std::string meeting_id;
  std::string kind; // "oneOnOne", "soloSystem" or "soloMic"
  std::vector<ProposedLock> locks;
  bool operator==(const LockProposal&) const = default;
};

// How the last stop ended, written by the stop persistence.
struct LastStop {
  enum class Outcome : std::uint8_t { Kept, Discarded };
  Outcome outcome = Outcome::Kept;
  std::string meeting_id;
  bool operator==(const LastStop&) const = default;
};

struct SessionState {
  CallTracking call;
  std::optional<TrackingHandle> tracking_handle;
  // The call the recording control detected for this recording.
  std::optional<std::string> detected_call;
  // Present while a start has been accepted and the recording is not live yet.
  std::optional<StartRequest> starting_slot;
  std::optional<std::string> meeting_id;
  // The meeting that went live last, kept after its stop, with the assistant
  // workspace chosen for it (absent, "none" or a workspace id).
  std::optional<std::string> last_meeting_id;
  std::optional<std::string> agent_workspace_choice;
  // An app the user asked to add to the call apps while it was unclassified,
  // with the tracking generation at which it was asked.
  std::uint64_t reclassify_generation = 0;
  std::optional<std::string> reclassify_app;
  // Present together with `starting_slot`.
  std::optional<StartProvenance> start_provenance;
  // The pending generation the current start waited under in the pending
  // slot; absent for a start that was never parked. Set with every claim and
  // kept while the recording is live, so a card about the parked start can
  // still find the recording it became.
  std::optional<std::uint64_t> park_generation;
  double live_mark = 0; // 0 when nothing is live
  double last_live_mark = 0;
  // Incremented at each go-live; never decreases.
  std::uint64_t generation = 0;
  // Equals `generation` while the call tracking of the current recording is valid.
  std::uint64_t tracking_generation = 0;
  // Incremented before every outlook is built.
  std::uint64_t outlook_revision = 0;
  // The talk counters, kept by the segment handler from each line: the other
  // party's words, the user's own words, and whether another voice was heard
  // on the microphone (`hold_flag`).
  std::uint32_t system_words = 0; // saturating
  std::uint32_t mic_words = 0;    // saturating
  std::uint8_t hold_flag = 0;
  std::uint8_t fresh_start = 0;
  // While set the session counts as active or starting even when nothing else is set.
  std::uint8_t busy = 0;

  // The live session as the engine host and the segment handler keep it.
  // Set while the engine's stop is under way; waiters use the registry's
  // session-changed condition.
  bool stopping = false;
  std::optional<LastStop> last_stop;
  // Seconds of the meeting recorded before this session (a resume); added to
  // every time the engine reports.
  double meeting_offset = 0;
  // The stopped session's offset, moved here by the stop for its audio step.
  double stop_offset = 0;
  // The user declined the recording on its recording-started card; the stop
  // reads and clears it.
  bool discard_claimed = false;
  // Unbiased interrupt time (100 ns ticks) at which the session started.
  std::uint64_t start_stamp = 0;
  // The silence timer's inputs: Unix milliseconds of the last speech, the
  // reminders since, and whether anything was said at all.
  std::optional<std::int64_t> last_speech_ms;
  std::uint32_t silence_nudges = 0; // saturating
  bool speech_heard = false;
  // The recording-disclosure reminder waits for the other party's first line.
  bool disclosure_armed = false;
  // Goes with the assistant binding (`last_meeting_id`, `agent_workspace_choice`).
  std::optional<double> assistant_binding_time;
  // Lines counted towards a channel-lock proposal (the proposal itself waits
  // in the live roster's slot).
  std::optional<std::uint64_t> lock_first_qualifying_ms;
  std::uint32_t lock_qualifying_lines = 0; // saturating
};

// The reset value of the call tracking: all zero except no provenance and no choice.
CallTracking reset_call_tracking();

// Whether a meeting is live, a start is under way or the session is marked busy.
bool active_or_starting(const SessionState& state);

// Back to idle: clears the meeting, the detected call, the start with its
// provenance and park generation, the call tracking and both live marks. The generations, the
// outlook revision, the reclassify pick and the flags stay.
void reset_session_state(SessionState& state);

// When nothing is live, starting or busy: stores the request with its
// provenance (and the pending generation it was parked under, if it was) and
// answers true. Otherwise the request is dropped, the record is unchanged and
// the answer is false.
bool begin_if_idle(SessionState& state, StartRequest request, StartProvenance provenance,
                   std::optional<std::uint64_t> park_generation = std::nullopt);

// What the recording control knows when a recording goes live.
struct GoLive {
  std::string meeting_id;
  double live_mark = 0;
  double now = 0; // becomes `live_since`
  bool resumed = false;
  // The microphone users observed for this start.
  AppList on_mic;
  std::uint32_t unknown_apps = 0;
  std::optional<double> unknown_apps_since;
  std::optional<TrackingHandle> tracking_handle;
};

// Turns the start into the live recording in one hold of the session lock and
// returns the new session generation. The start request and its provenance
// leave the starting slot; the call tracking starts from the provenance (none
// when there was none). `shown_apps` stays empty for the caller's app-order
// update in the same hold.
std::uint64_t go_live(SessionState& state, GoLive live);

// Ends the live recording of `generation`. A stop for another generation, or
// with nothing live, changes nothing and answers false.
bool stop_live(SessionState& state, std::uint64_t generation);

// Whether work that saw `generation` still concerns the live recording.
bool is_live_generation(const SessionState& state, std::uint64_t generation);

// Whether work that saw `tracking_generation` still concerns valid call
// tracking of the current recording.
bool is_tracking_generation(const SessionState& state, std::uint64_t tracking_generation);

// Adds `words` to a hold-blocker count, saturating at the largest value.
void add_words(std::uint32_t& count, std::uint64_t words);

} // namespace vorma::app::session
