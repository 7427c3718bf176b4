/*
 * Builds the two forms in which a model is asked for meeting metadata: a JSON schema and an
 * instruction text. Both walk the same list of asked keys, whose entries pair a name with its
 * rule, its example and a builder for its schema, so text and schema name the same keys in the
 * same order. The instruction comes from fixed texts by plain replacement: first within each key's
 * parts, then in the joined rules, and last in the frame around them.
 */
#include "app/llm/structured_prompt.h"

#include <array>
#include <string_view>
#include <vector>

namespace vorma::app::llm {

namespace {

using settings::LlmProviderKind;

// The texts below are the exact words the models are shown: only {COUNT},
// {RULES}, {EXAMPLES}, {KEY}, {MIN} and {MAX} are filled in; every other
// brace, quote, backtick and dash is literal.
constexpr std::string_view kFrame =
    R"txt(From the meeting above, extract its metadata as a single JSON object with {COUNT} and NOTHING ELSE:{RULES}

Example of the CORRECT output shape:
{
{EXAMPLES}
}

Output ONLY the JSON object — no preamble, no code fences, no trailing commentary.)txt";

// The raw text starts with a line feed and ends without one. `{RULES}` stands right behind a colon
// in the frame, so each rule brings its own line break and joined rules leave no blank line.
constexpr std::string_view kTitleRule =
    R"txt(
  "{KEY}": string — a concise 3-8 word title for the meeting. No quotes, no trailing punctuation.)txt";

constexpr std::string_view kChaptersRule =
    R"txt(
  "{KEY}": array — topical chapters marking the meeting's structural sections. Each item is an object with:
    - `timestamp`: always `HH:MM:SS`, relative to meeting start, taken from the transcript timestamps. Start the first chapter where the meeting's business begins, leaving out people joining, waiting and small talk; if it gets straight to business, that is `00:00:00`.
    - `title`: a short label, 1-3 words, sentence case, no trailing punctuation.
  Aim for between {MIN} and {MAX} chapters for a typical meeting; emit an empty array only if the meeting has no clear topical structure.)txt";

constexpr std::string_view kActionPointsRule =
    R"txt(
  "{KEY}": array — concrete to-dos the meeting agreed on. Each item is an object with:
    - `description`: one sentence in the imperative voice (e.g. "Send the contract to legal by Thursday"). Do NOT include the assignee's name in the description itself — the assignee belongs in the dedicated field.
    - `assigneeName`: the literal first name or short label of the owner as it appeared in the discussion (e.g. "Oskar", "Lena"). Do not invent owners; if the discussion left an item unowned, leave the field out entirely.
  Emit one entry per distinct to-do. Emit an empty array when the meeting produced no action items. Do NOT include status updates, decisions, or retrospective observations — only forward-looking commitments.)txt";

// Examples end without a comma or line feed, since `metadata_instruction` puts ",\n" between them;
// that way the sample object has no comma after its last member.
constexpr std::string_view kTitleExample =
    R"txt(  "{KEY}": "Onboarding redesign launch planning")txt";

constexpr std::string_view kChaptersExample =
    R"txt(  "{KEY}": [
    { "timestamp": "00:00:00", "title": "Launch readiness" },
    { "timestamp": "00:04:30", "title": "API concerns" },
    { "timestamp": "00:11:15", "title": "Email scope" },
    { "timestamp": "00:17:40", "title": "Decisions and actions" }
  ])txt";

constexpr std::string_view kActionPointsExample =
    R"txt(  "{KEY}": [
    { "description": "Ship fixes for the missing `code` field and the 200-with-error-body endpoint by Wednesday EOD", "assigneeName": "Kofi" },
    { "description": "Chase legal on the welcome-email review and report back by Thursday EOD", "assigneeName": "Lena" },
    { "description": "Draft the launch announcement and circulate by Thursday for review", "assigneeName": "Oskar" }
  ])txt";

// Kept as text because they are only pasted into the chapters rule. They guide the model and are
// separate from the schema's limit of 30 items.
constexpr std::string_view kMinChapters = "4";
constexpr std::string_view kMaxChapters = "10";

Json string_type() { return Json{{"type", "string"}}; }

// Chapters and action points share this limit. It is only stated to the model:
// `parse_metadata_reply` does not cut a longer list.
Json list_of(Json item) {
  return Json{{"type", "array"}, {"maxItems", 30}, {"items", std::move(item)}};
}

Json title_property() { return string_type(); }

Json chapters_property() {
  // The pattern is anchored at both ends, so "00:04:30" fits and "04:30" does not, in line with
  // the `HH:MM:SS` that the rule text asks for.
  return list_of(
      {{"type", "object"},
       {"properties",
        {{"timestamp", {{"type", "string"}, {"pattern", "^[0-9]{2}:[0-9]{2}:[0-9]{2}$"}}},
         {"title", string_type()}}},
       {"required", Json::array({"timestamp", "title"})}});
}

Json action_points_property() {
  // Only the description is required, which matches the rule that an unowned item leaves
  // `assigneeName` out.
  return list_of({{"type", "object"},
                  {"properties", {{"assigneeName", string_type()}, {"description", string_type()}}},
                  {"required", Json::array({"description"})}});
}

// What one key adds to both outputs. `property` is a function and not a ready `Json`, so the
// entries can be constexpr and each schema gets a fresh value. A new key needs an entry here, a
// flag in `MetadataKeys`, a line in `asked` and a further count word.
struct KeyText {
  std::string_view name;
  std::string_view rule;
  std::string_view example;
  Json (*property)();
};

constexpr KeyText kTitle{"title", kTitleRule, kTitleExample, title_property};
constexpr KeyText kChapters{"chapters", kChaptersRule, kChaptersExample, chapters_property};
constexpr KeyText kActionPoints{"actionPoints", kActionPointsRule, kActionPointsExample,
                                action_points_property};

// The asked keys in their fixed order.
std::vector<const KeyText*> asked(MetadataKeys keys) {
  // The pointers refer to constants with static storage, so they stay valid after the return.
  std::vector<const KeyText*> out;
  if (keys.title) out.push_back(&kTitle);
  if (keys.chapters) out.push_back(&kChapters);
  if (keys.action_points) out.push_back(&kActionPoints);
  return out;
}

// `text` with every `placeholder` replaced by `value`.
std::string substitute(std::string_view text, std::string_view placeholder,
                       std::string_view value) {
  std::string out;
  // Copies up to each match, adds the value and drops the part already handled: "a{K}b{K}" with
  // "x" gives "ax", then "axbx". Inserted values are not searched again. The placeholder must not
  // be empty, as it would match at 0 each time and the loop would not end.
  for (std::size_t at; (at = text.find(placeholder)) != std::string_view::npos;) {
    out.append(text.substr(0, at)).append(value);
    text.remove_prefix(at + placeholder.size());
  }
  return out.append(text);
}

std::string count_phrase(std::size_t count) {
  if (count == 1) return "EXACTLY one top-level key";
  // Indexed by the count, so 2 gives "EXACTLY these two top-level keys". `at` throws for a count
  // above three.
  static constexpr std::array<std::string_view, 4> kWords{"no", "one", "two", "three"};
  return substitute("EXACTLY these {count} top-level keys", "{count}", kWords.at(count));
}

} // namespace

Json metadata_schema(MetadataKeys keys) {
  // Made an object explicitly, so that with no keys asked it is {} and not null.
  Json properties = Json::object();
  Json required = Json::array();
  for (const KeyText* key : asked(keys)) {
    // The array keeps the asked order, whereas the members of `properties` come out sorted by
    // name.
    required.push_back(std::string(key->name));
    properties[std::string(key->name)] = key->property();
  }
  Json schema{
      {"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
  return Json{{"type", "json_schema"},
              {"json_schema", {{"name", "meeting_metadata"}, {"schema", std::move(schema)}}}};
}

std::string metadata_instruction(MetadataKeys keys) {
  const auto keys_asked = asked(keys);
  std::string rules;
  std::string examples;
  for (const KeyText* key : keys_asked) {
    // Filled in before the rules are joined, because each rule needs its own name in place of
    // `{KEY}`.
    rules += substitute(key->rule, "{KEY}", key->name);
    if (!examples.empty()) examples += ",\n";
    examples += substitute(key->example, "{KEY}", key->name);
  }
  rules = substitute(substitute(rules, "{MIN}", kMinChapters), "{MAX}", kMaxChapters);
  const std::string text = substitute(kFrame, "{COUNT}", count_phrase(keys_asked.size()));
  // The examples go in last. Rules already inserted are searched for `{EXAMPLES}` as well, so a
  // rule text must not contain that word in braces.
  return substitute(substitute(text, "{RULES}", rules), "{EXAMPLES}", examples);
}

bool takes_response_format(LlmProviderKind kind) {
  // There is no default, so a compiler can warn when a new kind is not listed; the return below
  // covers values outside the enumeration.
  switch (kind) {
  case LlmProviderKind::OpenAi:
  case LlmProviderKind::Ollama:
  case LlmProviderKind::Local: return true;
  case LlmProviderKind::Anthropic:
  case LlmProviderKind::Custom:
  case LlmProviderKind::ClaudeCli:
  case LlmProviderKind::Codex: return false;
  }
  return false;
}

std::optional<Json> metadata_response_format(LlmProviderKind kind, MetadataKeys keys) {
  if (!takes_response_format(kind)) return std::nullopt;
  return metadata_schema(keys);
}

} // namespace vorma::app::llm
