/*
 * Turns a list of changed data domains into up to three effects: a tray menu rebuilt when its
 * content may differ, a wake of the insights worker, and one `db:invalidated` event. The two
 * shorter overloads of `emit_db_invalidated` funnel into the one that takes the neighbours, which
 * does the work in that order on the calling thread. Events leave through `emit_to_windows`, which
 * checks the name before the shell sees it.
 */
#include "app/database/invalidation.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/database/neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/main_queue.h"
#include "platform/shell/shell.h"
#include "vorma-core/json.h"

namespace vorma::app::database {

namespace {

// Indexed by the numeric value of `DbDomain`, so the order here must follow the enum; a new domain
// needs its name at the same position and a larger array size.
constexpr std::array<std::string_view, 20> kDomainNames{
    "meetings", "imports",       "upcoming",   "speakers",       "speakerGroups",
    "tags",     "meetingChrome", "transcript", "participants",   "actionPoints",
    "chapters", "summary",       "dictations", "activity",       "insights",
    "hotkeys",  "callApps",      "rowMaybes",  "unclaimedLines", "liveAgenda",
};

bool contains(std::span<const DbDomain> domains, DbDomain wanted) {
  return std::find(domains.begin(), domains.end(), wanted) != domains.end();
}

// `DbDomain::Insights` is not among these, so announcing new insights does not wake the worker
// again.
bool wakes_insights(DbDomain d) {
  return d == DbDomain::Meetings || d == DbDomain::MeetingChrome || d == DbDomain::Transcript ||
         d == DbDomain::Participants || d == DbDomain::Speakers;
}

// Builds the menu here and hands only its setting to the UI thread, so a
// caller on the UI thread, or one holding a lock a UI task takes, never waits.
void refresh_tray_menu(AppHandle& app, TrayMenuHook& tray, EngineStatus status) {
  // An empty function from `prepare_menu` means there is nothing to set, and no task is posted.
  if (auto set_menu = tray.prepare_menu(app, status))
    post_ui_task(app.shell(), std::move(set_menu));
}

} // namespace

std::string_view db_domain_name(DbDomain domain) {
  // A value past the table, possible through a cast, reads as "meetings" instead of indexing out
  // of bounds.
  const auto index = static_cast<std::size_t>(domain);
  return index < kDomainNames.size() ? kDomainNames[index] : std::string_view("meetings");
}

void emit_db_invalidated(AppHandle& app, std::initializer_list<DbDomain> domains) {
  emit_db_invalidated(app, std::span<const DbDomain>(domains.begin(), domains.size()));
}

void emit_db_invalidated(AppHandle& app, std::span<const DbDomain> domains) {
  emit_db_invalidated(app, neighbours_of(app), domains);
}

// `tray` and `insights` are dereferenced without a check, so both must be set even when the list
// is empty of their domains.
void emit_db_invalidated(AppHandle& app, const DatabaseNeighbours& neighbours,
                         std::span<const DbDomain> domains) {
  if (contains(domains, DbDomain::Upcoming) &&
      neighbours.tray->engine_status() == EngineStatus::Ready)
    refresh_tray_menu(app, *neighbours.tray, EngineStatus::Ready);

  if (contains(domains, DbDomain::Meetings) &&
      neighbours.tray->engine_status() == EngineStatus::Recording) {
    // Only a change of the live meeting's join link changes the Recording menu.
    const bool shown = neighbours.tray->shown_join_context();
    // The lookup runs only while recording; equal answers, such as no link and none shown, leave
    // the menu alone.
    if (live_meeting_has_join_link(neighbours) != shown)
      refresh_tray_menu(app, *neighbours.tray, EngineStatus::Recording);
  }

  // One wake per call, however many of the listed domains match.
  if (std::any_of(domains.begin(), domains.end(), wakes_insights)) neighbours.insights->wake();

  Json names = Json::array();
  for (DbDomain domain : domains)
    names.push_back(db_domain_name(domain));
  (void)emit_to_windows(app, "db:invalidated", Json{{"domains", std::move(names)}});
}

bool valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  const auto* text = reinterpret_cast<const std::uint8_t*>(event.data());
  const auto length = static_cast<std::int32_t>(event.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // Advances `i` past one whole character and sets `c` negative on ill-formed UTF-8, which the
    // next line refuses.
    U8_NEXT(text, i, length, c);
    if (c < 0) return false;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    const auto type = u_charType(c);
    const bool numeric =
        type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (!numeric && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return false;
  }
  return true;
}

Status emit_to_windows(AppHandle& app, std::string_view event, const OrderedJson& payload) {
  if (!valid_event_name(event))
    return fail(
        "Invalid event name \"{}\": only letters, digits, '-', '/', ':' and '_' are allowed",
        event);
  app.shell().emit(event, payload);
  return {};
}

void emit_meeting_gone(AppHandle& app, std::string_view meeting_id) {
  (void)emit_to_windows(app, "meeting:gone", Json(std::string(meeting_id)));
}

void notify_meeting_chrome_changed(AppHandle& app) {
  emit_db_invalidated(app, {DbDomain::MeetingChrome});
}

} // namespace vorma::app::database
