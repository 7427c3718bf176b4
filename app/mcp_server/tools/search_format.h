// How the MCP search tools write what they found: meeting lists with who
// spoke in each meeting, and transcript hits as runs of neighbouring
// utterances with the text around them.
//
//   Json meetings = meeting_list_json(rows, tags, people);
//   Json results = search_runs_json(transcript::group_search_runs(hits));
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/content/tags.h"
#include "app/meetings/meeting.h"
#include "app/meetings/meeting_access.h"
#include "app/transcript/transcript_search.h"
#include "vorma-core/json.h"

namespace vorma::app::mcp_server {

// The most speaker names one meeting entry lists; "speakerCount" counts all.
inline constexpr std::size_t kListedSpeakers = 4;

// One meeting entry per row, in row order, each with "speakers" (up to four
// names, unnamed speakers left out) and "speakerCount" (everyone).
Json meeting_list_json(std::span<const meetings::Meeting> meetings,
                       const content::MeetingTags& tags, const meetings::PeopleSummaries& people);

// The speaker's name, else "Microphone" for the microphone's lines, else "Speaker".
std::string hit_speaker_name(const transcript::SegmentSearchHit& hit);

// One run object: the run's text (one line per hit, each with its speaker,
// when more than one speaker talks), its speakers, its shared source, its
// meeting, where it starts and the lines around it. Nothing for an empty run.
std::optional<Json> search_run_json(std::span<const transcript::SegmentSearchHit> run);

// The run objects, in run order; empty runs left out.
Json search_runs_json(std::span<const std::vector<transcript::SegmentSearchHit>> runs);

} // namespace vorma::app::mcp_server
