// The post-meeting write-up's prompt: the working folder's name, every line
// of the meeting as a data block, the local time, the reply format and what
// a proposal may be; and the word count that decides whether a meeting is
// long enough to write up.
//
//   if (meeting_word_count(lines) < kWriteUpMinWords) return fail("too short");
//   std::string prompt = write_up_prompt(lines, profile.dir, read_clock());
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/agent_window/prompt/user_prompt.h"

namespace vorma::app::agent_window {

inline constexpr std::size_t kWriteUpMinWords = 150;

// The words of all the lines' texts (Unicode word segments holding a letter or a digit).
std::size_t meeting_word_count(const std::vector<TranscriptLine>& lines);

std::string write_up_prompt(const std::vector<TranscriptLine>& lines,
                            const std::filesystem::path& workspace_dir, const ClockReading& clock);

} // namespace vorma::app::agent_window
