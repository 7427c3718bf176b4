// The document template language: {name} inserts a value (double-quoted for
// YAML front matter), {name:modifier} another form of it, and a line holding
// only {#if name} or {/if} keeps a block only when the value is present. One
// meeting's data (`DocumentSource`) becomes the 22 template values.
//
//   std::string markdown = template_values(body, source);
//   std::string preview = render_template(body, preview_template_vars());
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/calendar/meeting_link_state.h"
#include "app/content/action_points.h"
#include "app/content/chapters.h"
#include "app/content/summaries.h"
#include "app/content/tags.h"
#include "app/meetings/meeting.h"
#include "app/screenshot/screenshots.h"
#include "app/speaker/store/speakers.h"
#include "app/transcript/segments.h"

namespace vorma::app::exports {

// One value a template can insert, by kind: `Text` and `List` are quoted
// unless a modifier says otherwise, `Block` and `Plain` are written as they are.
struct TemplateValue {
  enum class Kind { Text, List, Block, Plain };
  Kind kind = Kind::Text;
  std::string text;               // Text, Block, Plain
  std::vector<std::string> items; // List
  // At least one byte of text, or at least one item.
  bool present() const;
};

// Variable name (case-sensitive) to value.
using ExportTemplateVars = std::unordered_map<std::string, TemplateValue>;

// Everything one meeting's document is rendered from (loaded by
// `load_document_source`, document.h). Parts that were not asked for are empty.
struct DocumentSource {
  meetings::Meeting meeting;
  std::vector<transcript::Segment> segments; // in start order
  // Label ascending without regard to case, unlabelled last.
  std::vector<speaker::store::Speaker> participants;
  std::optional<calendar::MeetingLinkState> link_state;
  std::optional<content::Summary> summary; // the newest 'notes' summary
  std::optional<std::vector<content::ActionPoint>> action_points;
  std::optional<std::vector<content::ChapterRecord>> chapters;
  std::vector<content::Tag> tags;
  // One entry per labelled participant, in participant order: its label, and
  // its first e-mail address when addresses were loaded.
  std::vector<std::string> participant_names;
  std::vector<std::optional<std::string>> participant_emails;
  std::optional<std::string> transcript;
  std::optional<std::string> transcript_timestamped;
  // The document's file stem, and the screenshots numbered under it.
  std::optional<std::string> file_stem;
  std::vector<screenshot::Screenshot> screenshots;
};

// Renders `body` with `vars`. Pure; unknown or malformed tokens are written
// literally; the output ends with exactly one line feed. Below a leading
// YAML front-matter block (or without one) the document is Markdown, and
// `Text` and `List` values are escaped there so that they read as their text.
std::string render_template(std::string_view body, const ExportTemplateVars& vars);

// The 22 values of the meeting in `source`, all names always filled.
ExportTemplateVars template_vars(const DocumentSource& source);

// `render_template` of `body` with the meeting's values.
std::string template_values(std::string_view body, const DocumentSource& source);

// The fixed sample values of the template editor's live preview.
ExportTemplateVars preview_template_vars();

// The default template body (the built-in default template's).
std::string_view default_template_body();

// A valid YAML double-quoted scalar of `text`.
std::string quote_value(std::string_view text);
// "[" + quoted items joined by ", " + "]".
std::string quote_list(const std::vector<std::string>& items);
// "[[name]]" with the characters wiki links cannot hold removed; nothing when
// nothing is left.
std::optional<std::string> wikilink(std::string_view text);
std::vector<std::string> wikilink_list(const std::vector<std::string>& items);
// "- [ ] (suggested) Draft the migration — Ops lead": one Markdown task line
// with its texts as stored; `labels` maps speaker ids of labelled
// participants to their labels. A document's lines have their texts escaped.
std::string action_point_line(const content::ActionPoint& point,
                              const std::map<std::string, std::string>& labels);
// A formatted transcript without its header, one paragraph per line.
std::string export_paragraphs(const std::optional<std::string>& transcript);

} // namespace vorma::app::exports
