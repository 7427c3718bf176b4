// Meeting titles: who may replace a meeting's title, and the writes and reads
// that apply it. A title the user chose (`humanTitle`) is never replaced by a
// machine-made one; the placeholder "New recording" and a still-current people
// title (`title` equal to `peopleTitle`) are.
//
//   auto previous = update_meeting_title(pool, id, "Planning", TitleKind::Human);
//   if (previous && *previous) refresh_exports_after_rename(app, state, id, "Planning",
//   **previous);
//
// Titles are stored exactly as given: nothing here trims or checks them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::meetings {

// The title a meeting without a title of its own carries.
inline constexpr std::string_view kPlaceholderTitle = "New recording";

// How a new title is written.
enum class TitleKind {
  Human,     // title and humanTitle; peopleTitle cleared
  Plain,     // title; peopleTitle cleared
  Generated, // as Plain, but only while humanTitle is NULL
  People,    // title and peopleTitle
};

// What the row held just before a title write.
struct PreviousTitle {
  std::optional<std::string> title;
  double started_at = 0;

  bool operator==(const PreviousTitle&) const = default;
};

struct MeetingTitles {
  std::optional<std::string> title;
  std::optional<std::string> human_title;
  std::optional<std::string> people_title;
};

// Writes `title` as `kind` on the caller's connection (the writer or an open
// transaction on it). Gives the previous values, or nothing when they could
// not be read (no such meeting; for Generated also a human title, in which
// case nothing is written). Error: "Failed to update title for {id}: {error}".
Result<std::optional<PreviousTitle>> set_meeting_title_row(database::Connection& conn,
                                                           std::string_view meeting_id,
                                                           std::string_view title, TitleKind kind);

// `set_meeting_title_row` in one hold of the writer. Blocking.
Result<std::optional<PreviousTitle>> update_meeting_title(database::DbPool& pool,
                                                          std::string_view meeting_id,
                                                          std::string_view title, TitleKind kind);

// The meeting's `title` on the writer; nothing for a NULL title or no row.
// Error: "Failed to read title for {id}: {error}".
Result<std::optional<std::string>> read_meeting_title(database::DbPool& pool,
                                                      std::string_view meeting_id);

// The meeting's `humanTitle` on the writer; nothing for NULL or no row.
// Error: "Failed to read human title for {id}: {error}".
Result<std::optional<std::string>> read_human_title(database::DbPool& pool,
                                                    std::string_view meeting_id);

// The three title columns of a meeting that is not 'scheduled'; nothing when
// there is no such row. Error: "Failed to read titles for {id}: {error}".
Result<std::optional<MeetingTitles>> read_titles(database::Connection& conn,
                                                 std::string_view meeting_id);

// Whether a machine-made title may replace the current one: never over a
// human title; always over no title or the exact placeholder; over a title
// byte-equal to the people title last written.
bool title_is_replaceable(const MeetingTitles& titles);

// `title_is_replaceable` of the meeting, read in one hold of the writer; false
// for a missing or scheduled meeting. Blocking.
Result<bool> check_title_provenance(database::DbPool& pool, std::string_view meeting_id);

// When the windows hear of a changed title. `BeforeReturn` is for a caller
// that runs on a blocking thread and announces more changes of the meeting
// right after (a summary's title, then its chapters): the title is then heard
// first. Everyone else lets background work announce it.
enum class TitleAnnouncement { InBackground, BeforeReturn };

// The export side's handling of a title change: tells the windows
// (`meeting:title_updated`) as `announce` says and renames the meeting's
// exported files in background work; otherwise returns at once. Registered on
// the application handle by the export service.
class TitleChangeHook {
public:
  virtual ~TitleChangeHook() = default;
  virtual void refresh_exports_after_rename(AppHandle& app, std::shared_ptr<AppState> state,
                                            std::string meeting_id, std::string new_title,
                                            PreviousTitle previous, TitleAnnouncement announce) = 0;
};

// Hands a changed title to the registered `TitleChangeHook`; while none is
// registered, only tells the windows, before returning: `meeting:title_updated`
// {"meetingId", "title", "previousTitle"} (null for a meeting that had no title).
void refresh_exports_after_rename(AppHandle& app, std::shared_ptr<AppState> state,
                                  std::string_view meeting_id, std::string_view new_title,
                                  const PreviousTitle& previous,
                                  TitleAnnouncement announce = TitleAnnouncement::InBackground);

} // namespace vorma::app::meetings
