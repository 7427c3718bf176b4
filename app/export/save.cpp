#include "app/export/save.h"

#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/export/document.h"
#include "app/export/file_commands.h"
#include "app/export/filename.h"
#include "app/export/files.h"
#include "app/export/pdf/render_pdf.h"
#include "app/export/sidecars.h"
#include "app/export/tracker.h"
#include "app/frame/blocking.h"
#include "app/frame/chooser.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/settings/document_templates.h"
#include "app/settings/store.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::exports {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFilesTarget = "vorma_app::export::files";
constexpr const char* kCommandsTarget = "vorma_app::export::commands";
constexpr const char* kUntitledPdf = "vorma meeting export";

Result<ExportFormat> format_from_name(std::string_view name) {
  if (name == "markdown") return ExportFormat::Markdown;
  if (name == "pdf") return ExportFormat::Pdf;
  return fail("unknown variant `{}`, expected `markdown` or `pdf`", name);
}

struct SaveRequest {
  std::string meeting_id;
  std::optional<std::string> template_id;
  ExportFormat format = ExportFormat::Markdown;
  std::string window_label;
};

// What every save starts from: the settings' choices and the meeting row.
struct SaveStart {
  settings::DocumentTemplate tmpl;
  std::optional<std::string> last_save_directory;
  meetings::Meeting meeting;
  std::string suggested_name;
};

Result<SaveStart> begin_save(AppHandle& app, AppState& state,
                             const std::shared_ptr<database::DbPool>& pool,
                             const SaveRequest& request) {
  if (!state.settings) return fail("Settings are not loaded");
  std::shared_ptr<const settings::Settings> snapshot = state.settings->snapshot();
  SaveStart start;
  start.tmpl = settings::resolve_document_template(
      snapshot->document_templates,
      request.template_id ? std::optional<std::string_view>(*request.template_id) : std::nullopt,
      snapshot->default_template_id);
  const std::string rule = export_filename_rule(snapshot->post_meeting_actions);
  start.last_save_directory = snapshot->export_settings.last_save_directory;

  VORMA_ASSIGN_OR_RETURN(auto meeting, run_blocking<std::optional<meetings::Meeting>>(
                                           app, [pool, id = request.meeting_id] {
                                             return meetings::fetch_meeting(*pool, id);
                                           }));
  if (!meeting) return fail("Meeting not found: {}", request.meeting_id);
  start.meeting = std::move(*meeting);
  start.suggested_name = suggested_filename(rule, start.meeting.title, start.meeting.started_at);
  return start;
}

shell::SaveFileDialog where_dialog(const SaveRequest& request, const SaveStart& start) {
  const bool markdown = request.format == ExportFormat::Markdown;
  shell::SaveFileDialog dialog;
  dialog.default_name = start.suggested_name + (markdown ? ".md" : ".pdf");
  dialog.filter_name = markdown ? "Markdown" : "PDF";
  dialog.filter_extensions = {markdown ? "md" : "pdf"};
  dialog.parent_label = request.window_label;
  if (start.last_save_directory) {
    // A remembered folder that has gone since would leave the dialog nowhere.
    std::error_code ec;
    if (fs::is_directory(*start.last_save_directory, ec))
      dialog.folder = *start.last_save_directory;
  }
  return dialog;
}

// The dialog's answer: the chosen path, nothing when dismissed (an answer
// without a local path counts as dismissed).
Result<std::optional<fs::path>> chosen_place(const shell::ChosenPaths& chosen) {
  VORMA_TRY(chosen);
  if (chosen->empty() || chosen->front().empty()) return std::optional<fs::path>();
  return std::optional<fs::path>(chosen->front());
}

Status write_on_pool(AppHandle& app, const fs::path& path, std::string bytes,
                     std::string_view failure) {
  return run_blocking(app, [path, bytes = std::move(bytes), failure = std::string(failure)] {
    // The file the user chose may be an earlier export: it is replaced whole, never cut short.
    Status written = replace_export_file(path, bytes);
    if (!written) return Status(fail("{}{}", failure, written.error().message));
    return Status();
  });
}

std::string undrawn_sentence(std::size_t count) {
  return fmt::format("{} {} could not be drawn: no installed font has them", count,
                     count == 1 ? "character" : "characters");
}

// Opens the next save dialog where this file went. The save's outcome does
// not depend on it: the store reports its own refusals and write failures.
void remember_folder(AppHandle& app, AppState& state, const std::string& path_text) {
  const std::string folder = fs::path(path_text).parent_path().string();
  if (folder.empty()) return;
  auto change = state.settings->update_settings(Json{{"export", {{"lastSaveDirectory", folder}}}});
  if (change) settings::commit_settings_change(app, *change);
}

// `canOpen` tells the receipt whether to offer showing and opening the file,
// or only to name where it went (a session without a display);
// `undrawnCharacters` how many characters of a PDF were left blank because
// no installed font has them (always 0 for Markdown).
OrderedJson saved_export(AppHandle& app, const std::string& path_text, std::size_t screenshots,
                         std::size_t undrawn_characters = 0) {
  OrderedJson result = OrderedJson::object();
  result["path"] = path_text;
  result["screenshots"] = screenshots;
  result["canOpen"] = can_show_exports(app);
  result["undrawnCharacters"] = undrawn_characters;
  return result;
}

CommandResult save_markdown(AppHandle& app, AppState& state,
                            const std::shared_ptr<database::DbPool>& pool,
                            const SaveRequest& request, const SaveStart& start,
                            const fs::path& path) {
  // The screenshots are named after the stem, so it must be usable text.
  const std::string stem = path.stem().native();
  if (stem.empty() || !is_valid_utf8(stem)) return fail("The chosen filename is empty");
  const fs::path folder = path.parent_path();
  if (folder.empty()) return fail("The chosen path has no directory");

  VORMA_ASSIGN_OR_RETURN(
      auto composed,
      compose_meeting_document(app, request.meeting_id, start.tmpl, FileNaming::stem(stem), pool));
  const auto& screenshots = composed.source.screenshots;
  if (auto taken = screenshot_name_conflict(folder, stem, screenshots.size()))
    return fail("{} is already in that folder and the screenshots would replace it. Choose a "
                "different name.",
                to_valid_utf8(taken->filename().native()));

  VORMA_TRY(write_on_pool(app, path, std::move(composed.markdown), "Failed to write file: "));
  const std::string path_text = to_valid_utf8(path.native());
  recent_exports(app).record(path_text);
  log::info(kFilesTarget, "Exported file: {}", path_text);

  std::size_t copied = 0;
  auto copies = copy_screenshots(app, folder.native(), {}, screenshots, state.media_dir, stem,
                                 /*keep_stale_copies=*/true);
  if (copies)
    copied = copies->size();
  else
    log::error(kCommandsTarget, "Failed to copy screenshots beside the saved file: {}",
               copies.error().message);

  remember_folder(app, state, path_text);
  return saved_export(app, path_text, copied);
}

// Rendered before the dialog, so that a rendering failure comes before the
// user has chosen a place.
Result<RenderedPdf> render_meeting_pdf(AppHandle& app, AppState& state,
                                       const std::shared_ptr<database::DbPool>& pool,
                                       const SaveRequest& request, const SaveStart& start) {
  VORMA_ASSIGN_OR_RETURN(
      auto composed,
      compose_meeting_document(app, request.meeting_id, start.tmpl, FileNaming::none(), pool));
  std::string title = start.meeting.title.value_or(kUntitledPdf);
  // The lambda holds the faces for as long as the render runs.
  return run_blocking<RenderedPdf>(
      app, [title = std::move(title), markdown = std::move(composed.markdown),
            fonts = state.installed_fonts] { return render_pdf(title, markdown, *fonts); });
}

CommandResult save_pdf(AppHandle& app, AppState& state, RenderedPdf pdf, const fs::path& path) {
  const std::size_t undrawn = pdf.undrawn_characters;
  VORMA_TRY(write_on_pool(app, path, std::move(pdf.bytes), "Failed to write PDF: "));
  const std::string path_text = to_valid_utf8(path.native());
  recent_exports(app).record(path_text);
  log::info(kFilesTarget, "Exported PDF: {}", path_text);
  if (undrawn > 0) log::warn(kFilesTarget, "{} in {}", undrawn_sentence(undrawn), path_text);
  remember_folder(app, state, path_text);
  return saved_export(app, path_text, 0, undrawn);
}

// One save between the dialog's opening and its answer.
struct PendingSave {
  std::shared_ptr<AppState> state;
  std::shared_ptr<database::DbPool> pool;
  SaveRequest request;
  SaveStart start;
  std::optional<RenderedPdf> pdf; // a PDF's pages, rendered before the dialog
};

// Everything before the dialog: the arguments, the meeting and, for a PDF,
// its rendering.
Result<std::shared_ptr<PendingSave>> prepare_save(CommandContext& call) {
  auto save = std::make_shared<PendingSave>();
  SaveRequest& request = save->request;
  VORMA_ASSIGN_OR_RETURN(request.meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(request.template_id, call.optional_arg<std::string>("templateId"));
  VORMA_ASSIGN_OR_RETURN(auto format_value, call.arg<Json>("format"));
  auto format = parse_export_format(format_value);
  if (!format)
    return fail("invalid args `format` for command `{}`: {}", call.command(),
                format.error().message);
  request.format = *format;
  request.window_label = call.window_label();

  VORMA_ASSIGN_OR_RETURN(save->state, call.state());
  VORMA_ASSIGN_OR_RETURN(save->pool, call.library());
  VORMA_ASSIGN_OR_RETURN(save->start, begin_save(call.app(), *save->state, save->pool, request));
  if (request.format == ExportFormat::Pdf) {
    VORMA_ASSIGN_OR_RETURN(
        save->pdf, render_meeting_pdf(call.app(), *save->state, save->pool, request, save->start));
  }
  return save;
}

} // namespace

Result<ExportFormat> parse_export_format(const Json& value) {
  if (value.is_string()) return format_from_name(value.get_ref<const std::string&>());
  if (!value.is_object())
    return fail("invalid type: {}, expected string or map", describe_json_value(value));
  if (value.size() != 1) return fail("invalid value: map, expected map with a single key");
  VORMA_ASSIGN_OR_RETURN(auto format, format_from_name(value.begin().key()));
  if (!value.begin().value().is_null())
    return fail("invalid type: {}, expected unit variant",
                describe_json_value(value.begin().value()));
  return format;
}

std::optional<fs::path> screenshot_name_conflict(const fs::path& folder, std::string_view stem,
                                                 std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    fs::path candidate = folder / fmt::format("{}_{}.png", stem, i);
    std::error_code ec;
    // An entry whose metadata cannot be read counts as absent.
    const fs::file_status status = fs::status(candidate, ec);
    if (!ec && fs::exists(status)) return candidate;
  }
  return std::nullopt;
}

void export_save_meeting_command(CommandContext& call, CommandReply reply) {
  auto prepared = prepare_save(call);
  if (!prepared) return reply.answer(CommandResult(std::unexpected(std::move(prepared.error()))));
  std::shared_ptr<PendingSave> save = std::move(*prepared);
  AppHandle& app = call.app();
  answer_after_chooser(app, where_dialog(save->request, save->start), std::move(reply),
                       [&app, save](const shell::ChosenPaths& chosen) -> CommandResult {
                         VORMA_ASSIGN_OR_RETURN(auto path, chosen_place(chosen));
                         if (!path) return OrderedJson(nullptr);
                         if (save->pdf)
                           return save_pdf(app, *save->state, std::move(*save->pdf), *path);
                         return save_markdown(app, *save->state, save->pool, save->request,
                                              save->start, *path);
                       });
}

} // namespace vorma::app::exports
