// One edit of a meeting by the MCP bridge host, applied completely or not at
// all: title, notes, summary text, chapters and tags in one transaction.
//
//   MeetingEdit edit;
//   edit.title = "Planning";
//   edit.add_tags = {"Customer calls"};
//   auto outcome = apply_meeting_edit(pool, meeting_id, edit);   // blocking
//
// The edit emits no event: telling the windows is the caller's part.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/chapters.h"
#include "app/meetings/meeting_titles.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// An absent field, or an empty tag list, leaves that part of the meeting alone.
struct MeetingEdit {
  std::vector<std::string> add_tags;
  std::vector<std::string> remove_tags;
  std::optional<std::string> title;
  // The new text of the newest 'notes' summary.
  std::optional<std::string> summary;
  // The new humanNotes.
  std::optional<std::string> notes;
  std::optional<std::vector<content::ChapterRecord>> chapters;
};

struct MeetingEditOutcome {
  // The stored names of the tags newly attached / detached, in request order.
  std::vector<std::string> tags_added;
  std::vector<std::string> tags_removed;
  // What the title write read before it changed the title; absent when the
  // title was not written.
  std::optional<PreviousTitle> previous_title;
  bool summary_changed = false;
  bool notes_changed = false;
  // The stored chapter list now differs from before (clearing only the
  // attribution of an equal list does not count).
  bool chapters_changed = false;
};

// Applies `edit` to the meeting in one transaction on the writer. Gives
// "not found" when no meeting has the id, or the first failing step's text
// (for example "Failed to attach tag {name} to {id}: {error}"); on any error
// nothing of the edit remains. Blocking.
Result<MeetingEditOutcome> apply_meeting_edit(database::DbPool& pool, std::string_view meeting_id,
                                              const MeetingEdit& edit);

} // namespace vorma::app::meetings
