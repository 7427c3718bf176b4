// Saving one meeting where the user chooses: Markdown with its screenshots
// beside it, or a PDF rendered before the dialog opens.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/commands/command_context.h"
#include "app/commands/command_reply.h"
#include "vorma-core/json.h"

namespace vorma::app::exports {

enum class ExportFormat { Markdown, Pdf };

// `format` as the text "markdown"/"pdf" or a one-key object {"pdf": null}.
Result<ExportFormat> parse_export_format(const Json& value);

// The first of folder/stem_0.png .. stem_{n-1}.png that exists, or nothing.
std::optional<std::filesystem::path> screenshot_name_conflict(const std::filesystem::path& folder,
                                                              std::string_view stem,
                                                              std::size_t count);

// Answers when the save dialog closes: the saved file's receipt, or null when
// the user dismissed the dialog.
void export_save_meeting_command(CommandContext& call, CommandReply reply);

} // namespace vorma::app::exports
