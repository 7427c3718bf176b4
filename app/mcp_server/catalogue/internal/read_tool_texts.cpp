// The seven read tools' texts and argument records. These words are what an
// outside client's model reads to choose and call a tool: change them only
// together with what the bridge host answers.
#include "app/mcp_server/catalogue/internal/tool_texts.h"

namespace vorma::app::mcp_server::internal {
namespace {

constexpr ToolHints kReadHints{
    .read_only = true, .destructive = false, .idempotent = true, .open_world = false};

constexpr std::string_view kSourceText = "Filter by audio source: \"microphone\" or \"system\"";
constexpr std::string_view kBeforeMeetingsText = "ISO 8601 date: only meetings before this date";
constexpr std::string_view kLimitText = "Maximum results (1-100, default 20)";

constexpr SchemaField kSearchTranscriptsFields[] = {
    {"query", FieldKind::String, Presence::Required,
     "Search query. Every word must appear in one utterance."},
    {"meeting_id", FieldKind::StringOrNull, Presence::Optional, "Restrict to a specific meeting"},
    {"since", FieldKind::StringOrNull, Presence::Optional,
     "ISO 8601 date: only meetings on or after this date"},
    {"before", FieldKind::StringOrNull, Presence::Optional, kBeforeMeetingsText},
    {"source", FieldKind::StringOrNull, Presence::Optional, kSourceText},
    {"speaker_label", FieldKind::StringOrNull, Presence::Optional,
     "Filter by speaker name (partial match)"},
    {"limit", FieldKind::Uint64OrNull, Presence::Optional,
     "Most matching utterances to read (1-100, default 20)"},
    {"offset", FieldKind::Uint64OrNull, Presence::Optional,
     "Skip this many matching utterances; pass a previous reply's `nextOffset`"},
    {"unique_by_meeting", FieldKind::BoolOrNull, Presence::Optional,
     "Return only the best hit in each meeting (limit and offset then count meetings)"},
};
constexpr SchemaRecord kSearchTranscriptsArgs{"SearchTranscriptsArgs", kSearchTranscriptsFields};

constexpr SchemaField kFindMeetingsFields[] = {
    {"query", FieldKind::StringOrNull, Presence::Optional,
     "Search titles, notes, and participating speaker names (omit to list all).\n"
     "Multi-word queries match every word in any order, across any of those fields."},
    {"since", FieldKind::StringOrNull, Presence::Optional,
     "ISO 8601 date: only meetings after this date"},
    {"before", FieldKind::StringOrNull, Presence::Optional, kBeforeMeetingsText},
    {"state", FieldKind::StringOrNull, Presence::Optional,
     "Filter by state: \"scheduled\", \"recording\", \"processing\" or \"ended\". \"scheduled\" "
     "returns only `upcoming`; another state leaves `upcoming` empty."},
    {"participant", FieldKind::StringOrNull, Presence::Optional,
     "Only meetings this person was in (partial name match)"},
    {"speaker_count", FieldKind::Uint64OrNull, Presence::Optional,
     "Only meetings with exactly this many people (2 for one-to-ones)"},
    {"tag", FieldKind::StringOrNull, Presence::Optional, "Only meetings with this tag"},
    {"kind", FieldKind::StringOrNull, Presence::Optional,
     "\"meeting\" (default), \"import\" for imported files, or \"any\" for both"},
    {"limit", FieldKind::Uint64OrNull, Presence::Optional, kLimitText},
};
constexpr SchemaRecord kFindMeetingsArgs{"FindMeetingsArgs", kFindMeetingsFields};

constexpr SchemaField kGetMeetingFields[] = {
    {"meeting_id", FieldKind::String, Presence::Required, "The meeting's id."},
};
constexpr SchemaRecord kGetMeetingArgs{"GetMeetingArgs", kGetMeetingFields};

constexpr SchemaField kGetTranscriptFields[] = {
    {"meeting_id", FieldKind::String, Presence::Required, "The meeting ID"},
    {"since", FieldKind::StringOrNull, Presence::Optional,
     "ISO 8601 timestamp from a previous reply's `latestUtteranceAt`. When\n"
     "given, only utterances saved after it are returned. Omit on\n"
     "the first call to fetch the transcript from the start."},
    {"source", FieldKind::StringOrNull, Presence::Optional, kSourceText},
    {"format", FieldKind::StringOrNull, Presence::Optional,
     "Output format for the `transcript` body: \"markdown\" (default) or \"plain\""},
    {"include_timestamps", FieldKind::BoolOrNull, Presence::Optional,
     "Include timestamps in the `transcript` body (default: true)"},
    {"wait_ms", FieldKind::Uint64OrNull, Presence::Optional,
     "With `since`, on a meeting being recorded: hold the reply up to this\n"
     "many milliseconds (at most 20000) until a line is saved or about ten\n"
     "seconds more speech is heard. Omit to answer at once."},
};
constexpr SchemaRecord kGetTranscriptArgs{"GetTranscriptArgs", kGetTranscriptFields};

constexpr SchemaField kFindDictationsFields[] = {
    {"query", FieldKind::StringOrNull, Presence::Optional,
     "Words to find (every word must match, in either the verbatim or the cleaned text). Omit "
     "to list all."},
    {"since", FieldKind::StringOrNull, Presence::Optional,
     "ISO 8601 date: only dictations at or after this time"},
    {"before", FieldKind::StringOrNull, Presence::Optional,
     "ISO 8601 date: only dictations before this time"},
    {"limit", FieldKind::Uint64OrNull, Presence::Optional, kLimitText},
};
constexpr SchemaRecord kFindDictationsArgs{"FindDictationsArgs", kFindDictationsFields};

constexpr SchemaField kGetDictationFields[] = {
    {"dictation_id", FieldKind::String, Presence::Required,
     "The dictation ID, from find-dictations"},
};
constexpr SchemaRecord kGetDictationArgs{"GetDictationArgs", kGetDictationFields};

constexpr ToolText kReadTools[] = {
    {"search-transcripts", "Search what was said",
     "Full-text search over what was said in meetings, best matches first. Every word in the "
     "query must appear in one utterance; word endings don't matter (\"write\" finds \"writes\" "
     "and \"writing\"). Transcripts are speech recognition, so a word can be misheard (\"rights\" "
     "for \"writes\") or a number spelled out (\"forty-five\"): an empty result doesn't prove it "
     "wasn't said, so try fewer words, a related word, or each word alone. Adjacent matches come "
     "back as one result with surrounding context. To find meetings by title, person, date or "
     "tag, use find-meetings. Page with `offset` set to the reply's `nextOffset`; "
     "`unique_by_meeting` gives one hit per meeting.",
     &kSearchTranscriptsArgs, kReadHints},
    {"find-meetings", "Find meetings",
     "Find meetings by title, notes, speaker, date range, state, who was there, how many people "
     "were there, or tag; to search what was said, use search-transcripts. Recorded meetings "
     "come back in `meetings`, newest first, up to `limit`. `upcoming` holds the meetings vorma "
     "shows as upcoming, soonest first, however many there are; a `query` or filters narrow it, "
     "and a `state` other than \"scheduled\" leaves it empty. Imported files are left out unless "
     "`kind` is \"import\" or \"any\". Returns each meeting's title (name it when you answer), "
     "start, duration, state, kind, source, the first few people's names with a count, and "
     "user-applied tags (workflow markers such as \"reviewed\" or \"ingested\").",
     &kFindMeetingsArgs, kReadHints},
    {"get-meeting", "Get a meeting",
     "One meeting in full, except its transcript: its summary (`status` is `not_generated` when "
     "there is none), chapters, action points with their ids and owners, notes, line notes, "
     "tags, speakers, calendar attendees and counts. Attendee email addresses go to apps "
     "connected on this computer, not to vorma's assistant or apps linked over the web. For "
     "what was said, use get-transcript.",
     &kGetMeetingArgs, kReadHints},
    {"get-transcript", "Read a transcript",
     "Returns a meeting's transcript as formatted text alongside a `latestUtteranceAt` watermark "
     "(ISO 8601, millisecond precision). To follow a live meeting, pass the previous reply's "
     "`latestUtteranceAt` back as `since` to get only what's been added; an empty `transcript` "
     "means nothing new yet. Instead of polling, pass `wait_ms` (up to 20000) with `since` to "
     "hold the reply until a line is saved or about ten more seconds of speech is heard. While "
     "recording, `preview` holds lines not yet saved; each reply's `preview` replaces the last "
     "and never moves `latestUtteranceAt`. Preview text gets rewritten, so act on saved lines, "
     "or dedupe preview lines by `startTime`. `recording` false means nothing more will arrive.",
     &kGetTranscriptArgs, kReadHints},
    {"get-open-meeting", "Get the current meeting",
     "The meeting being recorded right now (`live: true`), or else the one open in vorma's "
     "window, shaped like get-meeting. `appRunning: false` means vorma isn't running; `meeting: "
     "null` means nothing is recording or open. To follow a live meeting, read it with "
     "get-transcript.",
     nullptr, kReadHints},
    {"find-dictations", "Find dictations",
     "List and search the user's dictations, newest first. A `query` must match every word, in "
     "either the verbatim or the cleaned text. Each item's `text` is the cleaned text when there "
     "is one, cut at 1000 characters with `truncated: true` when longer; use get-dictation for "
     "the whole thing.",
     &kFindDictationsArgs, kReadHints},
    {"get-dictation", "Get a dictation",
     "Returns one dictation in full: the verbatim text, the cleaned text and how it was cleaned, "
     "with its time, length and the app it was dictated into.",
     &kGetDictationArgs, kReadHints},
};

} // namespace

const std::string_view kLongTranscriptParagraph =
    "A long meeting comes back in parts of about 4,000 words: when `transcript` ends with a line "
    "saying it continues, call again with `since` set to that reply's `latestUtteranceAt`, until "
    "no such line appears. A later part can include a line timed earlier, since parts follow the "
    "order lines were saved; no line is repeated or skipped. Only the last part carries a "
    "`preview`.";

std::span<const ToolText> read_tool_texts() { return kReadTools; }

} // namespace vorma::app::mcp_server::internal
