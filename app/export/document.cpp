#include "app/export/document.h"

#include <map>
#include <utility>

#include "app/calendar/meeting_link_state.h"
#include "app/content/action_points.h"
#include "app/content/summaries.h"
#include "app/content/tags.h"
#include "app/database/pool.h"
#include "app/export/filename.h"
#include "app/frame/blocking.h"
#include "app/screenshot/screenshots.h"
#include "app/settings/document_templates.h"
#include "app/speaker/store/participants.h"
#include "app/speaker/store/speaker_emails.h"
#include "app/transcript/meeting_detail.h"
#include "app/transcript/transcript_render.h"

namespace vorma::app::exports {

namespace {

bool contains(std::string_view body, std::string_view text) {
  return body.find(text) != std::string_view::npos;
}

// The stem a load names its screenshots after, if any.
std::optional<std::string> document_stem(const FileNaming& naming,
                                         const meetings::Meeting& meeting) {
  switch (naming.kind) {
  case FileNaming::Kind::None: return std::nullopt;
  case FileNaming::Kind::Stem: return naming.text;
  case FileNaming::Kind::Rule:
    return suggested_filename(naming.text, meeting.title, meeting.started_at);
  }
  return std::nullopt;
}

// The first address of each labelled participant (none without one), in
// participant order.
Result<std::vector<std::optional<std::string>>>
first_emails(database::DbPool& pool, const std::vector<speaker::store::Speaker>& participants) {
  std::vector<std::optional<std::string>> emails;
  for (const auto& speaker : participants) {
    if (!speaker.label) continue;
    VORMA_ASSIGN_OR_RETURN(auto bindings, speaker::store::get_emails_for_speaker(pool, speaker.id));
    emails.push_back(bindings.empty() ? std::nullopt : std::optional(bindings.front().email));
  }
  return emails;
}

// The transcript in the plain layout, its names and lines escaped for the
// Markdown body it goes into.
Result<std::optional<std::string>>
formatted_transcript(database::DbPool& pool, std::string_view meeting_id, bool with_timestamps,
                     const std::map<std::string, std::string>& images) {
  transcript::TranscriptOptions options;
  options.format = "plain";
  options.include_timestamps = with_timestamps;
  options.screenshot_images = images;
  options.escape_markdown = true;
  VORMA_ASSIGN_OR_RETURN(auto rendered,
                         transcript::format_meeting_transcript(pool, meeting_id, options));
  if (!rendered) return std::optional<std::string>();
  return std::optional<std::string>(std::move(rendered->text));
}

} // namespace

bool template_mentions(std::string_view body, std::string_view name) {
  const std::string key(name);
  return contains(body, "{" + key + "}") || contains(body, "{" + key + ":") ||
         contains(body, "{#if " + key + "}");
}

TemplateNeeds template_needs(std::string_view body) {
  TemplateNeeds needs;
  needs.summary = template_mentions(body, "summary");
  needs.action_points = template_mentions(body, "actionPoints");
  needs.chapters = template_mentions(body, "chapters");
  needs.transcript = contains(body, "{transcript}");
  needs.transcript_timestamped =
      contains(body, "{transcript:timestamps}") || contains(body, "{#if transcript}");
  needs.tags = template_mentions(body, "tags");
  needs.emails = contains(body, "{participants:emails}") || template_mentions(body, "emails");
  return needs;
}

Result<LoadedSource> read_document_source(database::DbPool& pool, std::string_view meeting_id,
                                          const TemplateNeeds& needs, const FileNaming& naming) {
  VORMA_ASSIGN_OR_RETURN(auto detail, transcript::get_meeting_detail(pool, meeting_id));
  if (!detail) return LoadedSource(DocumentNotFound{});

  DocumentSource source;
  source.meeting = std::move(detail->meeting);
  source.segments = std::move(detail->segments);
  VORMA_ASSIGN_OR_RETURN(source.participants,
                         speaker::store::list_meeting_participants(pool, meeting_id));
  VORMA_ASSIGN_OR_RETURN(source.link_state, calendar::read_meeting_link_state(pool, meeting_id));
  if (needs.summary) {
    VORMA_ASSIGN_OR_RETURN(source.summary, content::list_summaries(pool, meeting_id));
  }
  if (needs.action_points) {
    VORMA_ASSIGN_OR_RETURN(source.action_points,
                           content::list_action_points_for_meeting(pool, meeting_id));
  }
  if (needs.chapters) {
    VORMA_ASSIGN_OR_RETURN(source.chapters, content::fetch_chapters(pool, meeting_id));
  }
  if (needs.tags) {
    VORMA_ASSIGN_OR_RETURN(source.tags, content::list_meeting_tags(pool, meeting_id));
  }

  std::map<std::string, std::string> images;
  source.file_stem = document_stem(naming, source.meeting);
  if (source.file_stem) {
    VORMA_ASSIGN_OR_RETURN(source.screenshots, screenshot::fetch_screenshots(pool, meeting_id));
    for (std::size_t i = 0; i < source.screenshots.size(); ++i)
      images.emplace(source.screenshots[i].id,
                     *source.file_stem + "_" + std::to_string(i) + ".png");
  }
  if (needs.transcript) {
    VORMA_ASSIGN_OR_RETURN(source.transcript,
                           formatted_transcript(pool, meeting_id, false, images));
  }
  if (needs.transcript_timestamped) {
    VORMA_ASSIGN_OR_RETURN(source.transcript_timestamped,
                           formatted_transcript(pool, meeting_id, true, images));
  }

  for (const auto& speaker : source.participants)
    if (speaker.label) source.participant_names.push_back(*speaker.label);
  if (needs.emails) {
    VORMA_ASSIGN_OR_RETURN(source.participant_emails, first_emails(pool, source.participants));
  } else {
    source.participant_emails.assign(source.participant_names.size(), std::nullopt);
  }
  return LoadedSource(std::move(source));
}

Result<LoadedSource> load_document_source(AppHandle& app, std::string_view meeting_id,
                                          const TemplateNeeds& needs, const FileNaming& naming,
                                          std::shared_ptr<database::DbPool> pool) {
  return run_blocking<LoadedSource>(
      app, [pool = std::move(pool), id = std::string(meeting_id), needs, naming] {
        return read_document_source(*pool, id, needs, naming);
      });
}

Result<ComposedDocument> compose_meeting_document(AppHandle& app, std::string_view meeting_id,
                                                  const settings::DocumentTemplate& tmpl,
                                                  const FileNaming& naming,
                                                  std::shared_ptr<database::DbPool> pool) {
  VORMA_ASSIGN_OR_RETURN(
      auto loaded,
      load_document_source(app, meeting_id, template_needs(tmpl.body), naming, std::move(pool)));
  auto* source = std::get_if<DocumentSource>(&loaded);
  if (!source) return fail("Meeting not found: {}", meeting_id);
  std::string markdown = template_values(tmpl.body, *source);
  return ComposedDocument{std::move(markdown), std::move(*source)};
}

std::optional<ResolvedAction> resolve_action(const settings::Settings& settings,
                                             const settings::PostMeetingAction& action) {
  if (std::holds_alternative<settings::RawJsonValue>(action.destination) ||
      std::holds_alternative<settings::RawJsonValue>(action.payload))
    return std::nullopt;
  ResolvedAction resolved{action.id, action.name, action.destination, settings::JsonPayload{},
                          std::string(kDefaultFilenameRule)};
  if (const auto* document = std::get_if<settings::DocumentPayload>(&action.payload)) {
    std::optional<std::string_view> wanted;
    if (document->template_id) wanted = *document->template_id;
    resolved.payload = settings::resolve_document_template(settings.document_templates, wanted,
                                                           settings.default_template_id);
  } else {
    resolved.payload = std::get<settings::JsonPayload>(action.payload);
  }
  if (const auto* folder = std::get_if<settings::FolderDestination>(&action.destination))
    if (folder->filename_template && !folder->filename_template->empty())
      resolved.filename_rule = *folder->filename_template;
  return resolved;
}

std::string export_filename_rule(const std::vector<settings::PostMeetingAction>& actions) {
  for (const auto& action : actions) {
    if (std::holds_alternative<settings::RawJsonValue>(action.payload)) continue;
    const auto* folder = std::get_if<settings::FolderDestination>(&action.destination);
    if (folder && folder->directory && folder->filename_template &&
        !folder->filename_template->empty())
      return *folder->filename_template;
  }
  return std::string(kDefaultFilenameRule);
}

} // namespace vorma::app::exports
