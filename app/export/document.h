// Meeting documents: which optional data a template needs, the load of one
// meeting's `DocumentSource`, the composition every export path goes through,
// and a post-meeting action made ready to run.
//
//   auto composed = compose_meeting_document(app, meeting_id, tmpl, FileNaming::none(), pool);
//   if (!composed) return fail("{}", composed.error().message);
//   write(composed->markdown);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/export/template.h"
#include "app/frame/app_handle.h"
#include "app/settings/settings.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::exports {

struct TemplateNeeds {
  bool summary = false;
  bool action_points = false;
  bool chapters = false;
  bool transcript = false;
  bool transcript_timestamped = false;
  bool tags = false;
  bool emails = false;
  bool operator==(const TemplateNeeds&) const = default;
};

// Whether `body` holds "{name}", "{name:" or "{#if name}".
bool template_mentions(std::string_view body, std::string_view name);
TemplateNeeds template_needs(std::string_view body);

// What the loader does about a file name: nothing, a stem given by the
// caller, or a file-name rule rendered with the meeting's title and start.
// Only with a stem (given or rendered) are the screenshots read and named.
struct FileNaming {
  enum class Kind { None, Stem, Rule };
  Kind kind = Kind::None;
  std::string text;
  static FileNaming none() { return {}; }
  static FileNaming stem(std::string value) { return {Kind::Stem, std::move(value)}; }
  static FileNaming rule(std::string value) { return {Kind::Rule, std::move(value)}; }
};

struct DocumentNotFound {};
using LoadedSource = std::variant<DocumentSource, DocumentNotFound>;

// Blocking: the reads of one document, in order; the first failing read's
// text is the error.
Result<LoadedSource> read_document_source(database::DbPool& pool, std::string_view meeting_id,
                                          const TemplateNeeds& needs, const FileNaming& naming);

// `read_document_source` as one job on the blocking pool ("Task join error: "
// when the job fails).
Result<LoadedSource> load_document_source(AppHandle& app, std::string_view meeting_id,
                                          const TemplateNeeds& needs, const FileNaming& naming,
                                          std::shared_ptr<database::DbPool> pool);

struct ComposedDocument {
  std::string markdown;
  DocumentSource source;
};

// Loads what `tmpl`'s body needs and renders it. Errors: "Meeting not found: "
// + id, or a read's text unchanged.
Result<ComposedDocument> compose_meeting_document(AppHandle& app, std::string_view meeting_id,
                                                  const settings::DocumentTemplate& tmpl,
                                                  const FileNaming& naming,
                                                  std::shared_ptr<database::DbPool> pool);

// A post-meeting action ready to run: its payload resolved to the template to
// render or the JSON payload's settings, and its file-name rule.
struct ResolvedAction {
  std::string id;
  std::string name;
  settings::Destination destination;
  std::variant<settings::DocumentTemplate, settings::JsonPayload> payload;
  std::string filename_rule;
};

// Nothing for a destination or payload of a kind this version does not know.
std::optional<ResolvedAction> resolve_action(const settings::Settings& settings,
                                             const settings::PostMeetingAction& action);

// The first configured folder action's file-name rule, else the default rule.
std::string export_filename_rule(const std::vector<settings::PostMeetingAction>& actions);

} // namespace vorma::app::exports
