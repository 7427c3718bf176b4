// What the MCP bridge host may see of the library: whether a caller under an
// access mode may read or change a meeting, and the people of many meetings
// at once. Access mode 2 (the assistant's read-only library view) hides
// meetings whose agentWorkspaceId is 'none'; modes 0 and 1 hide nothing.
//
//   VORMA_ASSIGN_OR_RETURN(auto visible, meeting_visible_to_workspace(pool, mode, meeting_id));
//
// Every operation here blocks: run it on the blocking pool.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// Whether the caller may read the meeting. Modes other than 2 give true
// without looking at the database, so an unknown id is "visible" there.
// Error: "Failed to check who may read {id}: {error}".
Result<bool> meeting_visible_to_workspace(database::DbPool& pool, std::uint8_t access_mode,
                                          std::string_view meeting_id);

// Whether the meeting exists and the caller may change it.
// Error: "Failed to look up {id}: {error}".
Result<bool> meeting_editable_by_workspace(database::DbPool& pool, std::uint8_t access_mode,
                                           std::string_view meeting_id);

// Meeting id to the labels (absent for an unlabelled speaker) of everyone
// listed as a participant or heard in a segment, each speaker once per
// meeting: others before the user, labelled before unlabelled, labels in
// case-insensitive order. Meetings without people are left out. Errors:
// "Failed to prepare people_summaries: {error}", "Failed to query
// people_summaries: {error}", "Failed to read people_summaries row: {error}".
using PeopleSummaries = std::map<std::string, std::vector<std::optional<std::string>>>;
Result<PeopleSummaries> people_summaries(database::DbPool& pool,
                                         const std::vector<std::string>& meeting_ids);

} // namespace vorma::app::meetings
