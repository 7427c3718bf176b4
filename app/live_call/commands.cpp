/*
 * Answers the front end's requests to read a call's agenda and to start a call. A start goes
 * through stages in order: check the setting, find or create the meeting, have the service make
 * the call, start the recording unless the meeting is far ahead, then announce the change, open
 * the host's page and copy the guests' link. A failed call or recording ends the sequence and
 * deletes the meeting if the command had created it. Database, service and recorder work goes
 * through run_blocking, and its result decides whether the next stage runs.
 */
#include "app/live_call/commands.h"

#include <cmath>
#include <limits>
#include <optional>

#include "app/content/live_calls.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/engine/persistence/manual_start.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/live_call/agenda.h"
#include "app/live_call/service.h"
#include "app/meetings/meeting_delete.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/opener.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::live_call {
namespace {

constexpr std::string_view kTarget = "vorma_app::live_call::commands";
constexpr std::string_view kCallTitle = "vorma call";
// A call further ahead than this is only scheduled; its recording waits.
constexpr double kLaterThreshold = 600;

// Gives {"items":[],"suggestions":[]}, because an absent title and start time are left out.
OrderedJson empty_agenda() { return to_json(Agenda{}); }

// Seconds to milliseconds, cut toward zero and held inside the 64-bit range.
std::int64_t start_millis(double seconds) {
  // Cutting comes before the range checks, as casting a NaN or an out-of-range double to an
  // integer is undefined. For example, 1700000000.25 seconds become 1700000000250.
  const double ms = std::trunc(seconds * 1000);
  if (std::isnan(ms)) return 0;
  // The bound is 2^63 as a double. The largest 64-bit integer, one less, has no exact double, so
  // the test must include equality.
  if (ms >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

// Nothing when there is no state, no session or no live meeting. An empty optional equals no id,
// so callers can compare the answer with a meeting id directly.
std::optional<std::string> active_meeting(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->session) return std::nullopt;
  return session::active_meeting_id(*state->session);
}

// The recording's status, or nothing when it did not start.
std::optional<std::string> recording_status(AppHandle& app, engine::StartOutcome outcome,
                                            const std::string& meeting_id) {
  using engine::StartOutcome;
  switch (outcome) {
  case StartOutcome::Started: return "recording";
  // A parked start may have gone live by now, so the session is asked again: "recording" if it
  // holds this meeting, otherwise "starting".
  case StartOutcome::Parked: return active_meeting(app) == meeting_id ? "recording" : "starting";
  case StartOutcome::NotStarted:
    // NotStarted covers two situations. If the session already records this meeting, the call can
    // join that recording; if it records another or none, the start has failed.
    if (active_meeting(app) != meeting_id) return std::nullopt;
    // No new recording begins here, so the service is told about the running one explicitly.
    live_call_recording_started(app, meeting_id);
    return "recording";
  // The other outcomes fail even when the session holds this very meeting.
  default: return std::nullopt;
  }
}

// Both steps are conveniences: the call is already running and the reply carries both links, so a
// failure is only logged. A missing opener or clipboard takes the same path as one that refuses.
// The two are independent, and only the clipboard's result reaches the caller, through `copied`.
void open_and_copy(AppHandle& app, const LiveCallLinks& links, bool& copied) {
  auto opener = app.managed<shell::Opener>();
  const Status opened = opener ? opener->open_url(links.host_url) : fail("no opener");
  if (!opened)
    log::warn(kTarget, "live call: couldn't open the call page: {}", opened.error().message);

  auto clipboard = app.managed<shell::Clipboard>();
  const Status written = clipboard ? clipboard->write_text(links.guest_url) : fail("no clipboard");
  copied = written.has_value();
  if (!written)
    log::warn(kTarget, "live call: couldn't copy the invite link: {}", written.error().message);
}

} // namespace

CommandResult live_call_agenda_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(const std::string meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> db, call.library());
  using Row = std::optional<content::LiveCall>;
  VORMA_ASSIGN_OR_RETURN(Row row, run_blocking<Row>(call.app(), [db, meeting_id]() -> Result<Row> {
                           return content::fetch_live_call(*db, meeting_id);
                         }));
  // Null tells the front end that the meeting has no call, as distinct from a call whose agenda is
  // empty.
  if (!row) return OrderedJson(nullptr);
  if (!row->agenda) return empty_agenda();
  // A damaged agenda reads as none, never as an error.
  auto agenda = parse_agenda(*row->agenda);
  return agenda ? to_json(*agenda) : empty_agenda();
}

LiveCallStartHooks default_live_call_start_hooks() {
  return LiveCallStartHooks{.now = [] { return now_seconds(); },
                            .start_recording =
                                [](AppHandle& app, const std::string& meeting_id) {
                                  // Without application state manual_start isn't reached, and the
                                  // refusal makes the whole start fail.
                                  if (!app.state()) return engine::StartOutcome::BeginRefused;
                                  return engine::manual_start(
                                      app, engine::StartRequest::scheduled(meeting_id),
                                      std::nullopt, std::nullopt, engine::StartOrigin::User);
                                }};
}

CommandResult live_call_start_command(CommandContext& call) {
  return live_call_start(call, default_live_call_start_hooks());
}

CommandResult live_call_start(CommandContext& call, const LiveCallStartHooks& hooks) {
  AppHandle& app = call.app();
  VORMA_ASSIGN_OR_RETURN(const auto requested, call.optional_arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  // Without a settings store the defaults apply, and these have live calls switched off.
  const auto settings =
      state->settings ? state->settings->snapshot() : std::make_shared<const settings::Settings>();
  // Checked before anything is written, so a refused command leaves no meeting behind.
  if (!settings->experimental.live_call)
    return fail("vorma calls are off in Settings > Experimental.");
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> db, call.library());

  std::string meeting_id;
  double start = 0;
  bool created = false;
  if (requested) {
    using Facts = std::optional<content::LiveCallMeeting>;
    VORMA_ASSIGN_OR_RETURN(Facts facts, run_blocking<Facts>(app, [db, id = *requested]() {
                             return content::live_call_meeting_state(*db, id);
                           }));
    if (!facts) return fail("That meeting no longer exists.");
    // Only "ended" is refused; a meeting in another state goes on, and its start time decides
    // below whether to record now.
    if (facts->state == "ended") return fail("That meeting has ended.");
    meeting_id = *requested;
    start = facts->started_at;
  } else {
    meeting_id = new_uuid_v4();
    // Cut down to a whole millisecond, so the stored start carries no finer fraction: 12.3456 is
    // stored as 12.345.
    start = std::floor(hooks.now() * 1000) / 1000;
    VORMA_TRY(run_blocking(app, [db, meeting_id, start]() -> Status {
      VORMA_TRY(meetings::create_manual_meeting(*db, meeting_id, kCallTitle, start, std::nullopt,
                                                std::nullopt, std::nullopt));
      return {};
    }));
    // Set only once the row exists. It marks the meeting as this command's own, and the failure
    // paths below delete nothing else.
    created = true;
  }

  // The comparison is strict: exactly 600 seconds ahead still records now, 600.5 is only
  // scheduled. A meeting just created starts at about the present, so it records at once.
  const bool later = start - hooks.now() > kLaterThreshold;
  auto links = run_blocking<LiveCallLinks>(app, [&app, db, meeting_id, later, start] {
    return live_call_service(app).start_call(db, meeting_id, later, start_millis(start));
  });
  if (!links) {
    if (created) remove_unstarted_call_meeting(app, db, meeting_id);
    return std::unexpected(links.error());
  }

  std::string status = "scheduled";
  if (!later) {
    // A start whose task failed counts as one that did not start.
    const auto outcome =
        run_blocking<engine::StartOutcome>(app, [&]() -> Result<engine::StartOutcome> {
          return hooks.start_recording(app, meeting_id);
        }).value_or(engine::StartOutcome::BeginRefused);
    auto recording = recording_status(app, outcome, meeting_id);
    if (!recording) {
      log::warn(kTarget, "live call: the recording didn't start ({})",
                engine::outcome_name(outcome));
      if (created) remove_unstarted_call_meeting(app, db, meeting_id);
      return fail("vorma couldn't start recording, so the call didn't start.");
    }
    status = std::move(*recording);
  }

  // Sent only on success, after the recording has been dealt with, so that views reload a meeting
  // that is there to stay.
  database::emit_db_invalidated(app,
                                {database::DbDomain::Upcoming, database::DbDomain::LiveAgenda});
  bool copied = false;
  open_and_copy(app, *links, copied);

  // The ordered object keeps the keys in the order they are added here.
  OrderedJson reply = OrderedJson::object();
  reply["hostUrl"] = links->host_url;
  reply["guestUrl"] = links->guest_url;
  reply["copied"] = copied;
  reply["status"] = status;
  return reply;
}

void remove_unstarted_call_meeting(AppHandle& app, std::shared_ptr<database::DbPool> db,
                                   std::string meeting_id) {
  // The lambda holds its own copies of the pool pointer and the id, so the task doesn't depend on
  // this function's parameters.
  const Status removed = run_blocking(
      app, [db, meeting_id]() -> Status { return meetings::delete_meeting(*db, meeting_id); });
  if (!removed)
    log::warn(kTarget, "live call: couldn't remove the meeting for a call that didn't start: {}",
              removed.error().message);
}

} // namespace vorma::app::live_call
