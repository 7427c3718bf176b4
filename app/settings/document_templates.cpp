/*
 * Supplies three ready-made Markdown note bodies and the rule that settles which template is used.
 * The bodies are compile-time literals with placeholders and {#if} blocks, and nothing here
 * expands them. builtin_document_templates pairs them with ids and names, while
 * resolve_document_template searches the caller's list through find_by_id and turns to the
 * built-ins when that list is empty. No state is kept between calls, so a result depends on the
 * arguments alone.
 */
#include "app/settings/document_templates.h"

namespace vorma::app::settings {

namespace {

// The adjacent literals join into one string of 40 lines, with no newline after the last {/if}.
// Each optional section keeps its leading blank line inside its own {#if}, so the spacing belongs
// to the section and not to the text before it. document_templates_test.cpp checks exact line and
// byte counts, so an edit here has to be matched there.
constexpr const char* kDefaultBody = "# {title:raw}\n"
                                     "\n"
                                     "**Date:** {date:raw}\n"
                                     "{#if duration}\n"
                                     "\n"
                                     "**Duration:** {duration:raw}\n"
                                     "{/if}\n"
                                     "{#if participants}\n"
                                     "\n"
                                     "**Participants:** {participants:raw}\n"
                                     "{/if}\n"
                                     "{#if tags}\n"
                                     "\n"
                                     "**Tags:** {tags:raw}\n"
                                     "{/if}\n"
                                     "{#if notes}\n"
                                     "\n"
                                     "## Notes\n"
                                     "{notes}\n"
                                     "{/if}\n"
                                     "{#if summary}\n"
                                     "\n"
                                     "{summary}\n"
                                     "{/if}\n"
                                     "{#if actionPoints}\n"
                                     "\n"
                                     "## Action points\n"
                                     "{actionPoints}\n"
                                     "{/if}\n"
                                     "{#if chapters}\n"
                                     "\n"
                                     "## Chapters\n"
                                     "{chapters}\n"
                                     "{/if}\n"
                                     "{#if transcript}\n"
                                     "\n"
                                     "## Transcript\n"
                                     "\n"
                                     "{transcript:timestamps}\n"
                                     "{/if}";

// The opening --- must stay the very first text for the block to count as YAML front matter. The
// header writes {title} and {tags:list} where the note text uses the :raw form, so a line copied
// over from kDefaultBody brings the wrong form with it.
constexpr const char* kFrontmatterBody = "---\n"
                                         "title: {title}\n"
                                         "date: {date}\n"
                                         "{#if duration}\n"
                                         "duration: {duration}\n"
                                         "{/if}\n"
                                         "{#if participants}\n"
                                         "participants: {participants:list}\n"
                                         "{/if}\n"
                                         "{#if tags}\n"
                                         "tags: {tags:list}\n"
                                         "{/if}\n"
                                         "---\n"
                                         "\n"
                                         "# {title:raw}\n"
                                         "{#if notes}\n"
                                         "\n"
                                         "## Notes\n"
                                         "{notes}\n"
                                         "{/if}\n"
                                         "{#if summary}\n"
                                         "\n"
                                         "{summary}\n"
                                         "{/if}\n"
                                         "{#if actionPoints}\n"
                                         "\n"
                                         "## Action points\n"
                                         "{actionPoints}\n"
                                         "{/if}\n"
                                         "{#if chapters}\n"
                                         "\n"
                                         "## Chapters\n"
                                         "{chapters}\n"
                                         "{/if}\n"
                                         "{#if transcript}\n"
                                         "\n"
                                         "## Transcript\n"
                                         "\n"
                                         "{transcript:timestamps}\n"
                                         "{/if}";

// The transcript follows the title directly, without the heading it has in the other two bodies.
constexpr const char* kTranscriptBody = "# {title:raw}\n"
                                        "{#if transcript}\n"
                                        "\n"
                                        "{transcript:timestamps}\n"
                                        "{/if}";

// Walks from the front, so the earlier of two templates with the same id is returned. The pointer
// refers into the caller's vector and holds only while that vector is alive and unchanged; null
// means no match.
const DocumentTemplate* find_by_id(const std::vector<DocumentTemplate>& templates,
                                   std::string_view id) {
  // t has to be a reference: with a copy, &t would point at a loop variable that is gone after the
  // return.
  for (const auto& t : templates)
    if (t.id == id) return &t;
  return nullptr;
}

} // namespace

std::vector<DocumentTemplate> builtin_document_templates() {
  // Order matters: resolve_document_template takes the front of this list for an empty template
  // list, so moving an entry to the top changes that fallback.
  return {
      DocumentTemplate{"builtin-default", "Default note", kDefaultBody},
      DocumentTemplate{"builtin-frontmatter", "Frontmatter note", kFrontmatterBody},
      DocumentTemplate{"builtin-transcript", "Transcript only", kTranscriptBody},
  };
}

DocumentTemplate resolve_document_template(const std::vector<DocumentTemplate>& templates,
                                           std::optional<std::string_view> requested_id,
                                           std::string_view default_id) {
  // Comes first because front() on an empty vector, as in the last line, is undefined. Both ids
  // are ignored here, even one that names a built-in. The return by value copies the element
  // before the temporary list is destroyed.
  if (templates.empty()) return builtin_document_templates().front();
  // An id that matches nothing is no error: control runs on to the default. With templates a and
  // b, request zzz and default b, this search gives null and the next one returns b.
  if (requested_id)
    if (const auto* t = find_by_id(templates, *requested_id)) return *t;
  if (const auto* t = find_by_id(templates, default_id)) return *t;
  // Reached when neither id matches; the list is known to hold at least one template by now.
  return templates.front();
}

} // namespace vorma::app::settings
