// The texts and argument records of the five write tools and of the local
// import tool, with the nested records and enumerations they use. Like the
// read tools' texts, they are the contract the bridge host answers to.
#include "app/mcp_server/catalogue/internal/tool_texts.h"

namespace vorma::app::mcp_server::internal {
namespace {

// update-meeting

constexpr SchemaField kChapterFields[] = {
    {"timestamp", FieldKind::String, Presence::Required,
     "Offset from the start, as get-transcript shows it: \"MM:SS\" or \"H:MM:SS\"."},
    {"title", FieldKind::String, Presence::Required, "The chapter's title."},
};
constexpr SchemaRecord kChapterArg{"ChapterArg", kChapterFields, /*closed=*/true};

constexpr SchemaField kUpdateMeetingFields[] = {
    {"meeting_id", FieldKind::String, Presence::Required, "The meeting to edit."},
    {"title", FieldKind::String, Presence::Optional, "New title. Must not be empty."},
    {"summary", FieldKind::String, Presence::Optional,
     "Replaces the summary, the write-up on the Summary tab, as markdown.\n"
     "Created if the meeting has none. Must not be empty. Only once the\n"
     "meeting has been recorded."},
    {"notes", FieldKind::String, Presence::Optional,
     "Replaces the Notes tab, the person's own notes on the whole meeting.\n"
     "An empty string clears it."},
    {"chapters", FieldKind::RecordArray, Presence::Optional,
     "Replaces the chapter list, sorted by time on save. An empty list\n"
     "clears it. Only once the meeting has been recorded.",
     "ChapterArg"},
    {"add_tags", FieldKind::StringArray, Presence::Optional,
     "Tags to attach, by name, matched ignoring case. A new name creates\n"
     "the tag."},
    {"remove_tags", FieldKind::StringArray, Presence::Optional,
     "Tags to detach, by name, matched ignoring case."},
};
constexpr NamedType kUpdateMeetingDefs[] = {&kChapterArg};
constexpr SchemaRecord kUpdateMeetingArgs{"UpdateMeetingArgs", kUpdateMeetingFields,
                                          /*closed=*/true, kUpdateMeetingDefs};

// edit-action-point

constexpr std::string_view kActionValues[] = {"add", "change", "remove"};
constexpr SchemaEnum kAction{"Action", kActionValues};

constexpr SchemaField kEditActionPointFields[] = {
    {"action", FieldKind::Enum, Presence::Required,
     "\"add\" a new action point to a meeting, \"change\" one, or \"remove\" one.", "Action"},
    {"meeting_id", FieldKind::StringOrNull, Presence::Optional,
     "For \"add\": the meeting it comes from."},
    {"id", FieldKind::StringOrNull, Presence::Optional,
     "For \"change\" and \"remove\": the action point's id, as get-meeting lists it."},
    {"description", FieldKind::StringOrNull, Presence::Optional,
     "For \"add\" (required) and \"change\": one sentence in the imperative,\n"
     "such as \"Send the contract to legal\"."},
    {"status", FieldKind::StringOrNull, Presence::Optional,
     "For \"change\": \"suggested\", \"open\" or \"done\"."},
    {"assignee_speaker_id", FieldKind::StringOrNull, Presence::Optional,
     "For \"add\" and \"change\": the speaker id of its owner, from get-meeting's speakers."},
    {"clear_assignee", FieldKind::BoolOrNull, Presence::Optional,
     "For \"change\": true removes the owner. Not with `assignee_speaker_id`."},
};
constexpr NamedType kEditActionPointDefs[] = {&kAction};
constexpr SchemaRecord kEditActionPointArgs{"EditActionPointArgs", kEditActionPointFields,
                                            /*closed=*/true, kEditActionPointDefs};

// add-note

constexpr SchemaField kAddNoteFields[] = {
    {"meeting_id", FieldKind::String, Presence::Required,
     "The meeting to note on. During a call, the one `find-meetings` returns\n"
     "with state \"recording\"."},
    {"text", FieldKind::String, Presence::Required, "The note: a sentence or two."},
    {"at", FieldKind::StringOrNull, Presence::DefaultNull,
     "When in the meeting the note is about, as the transcript shows it:\n"
     "\"MM:SS\" or \"H:MM:SS\" from the start. Leave it out to note on the latest\n"
     "line, which during a live call is what was just said."},
};
constexpr SchemaRecord kAddNoteArgs{"AddNoteArgs", kAddNoteFields};

// schedule-meeting

constexpr std::string_view kResponseValues[] = {"accepted", "declined", "tentative", "pending"};
constexpr SchemaEnum kResponseArg{"ResponseArg", kResponseValues};

constexpr SchemaField kAttendeeFields[] = {
    {"email", FieldKind::String, Presence::Required,
     "How vorma matches them to a person it knows."},
    {"name", FieldKind::StringOrNull, Presence::Optional,
     "Their display name, if the calendar has one."},
    {"response", FieldKind::EnumOrNull, Presence::Optional, "Their reply to the invitation.",
     "ResponseArg"},
    {"organiser", FieldKind::BoolDefaultFalse, Presence::Optional,
     "The person who organised the meeting."},
    {"self", FieldKind::BoolDefaultFalse, Presence::Optional, "The vorma user themselves."},
};
constexpr SchemaRecord kAttendeeArg{"AttendeeArg", kAttendeeFields};

constexpr SchemaField kScheduleMeetingFields[] = {
    {"title", FieldKind::String, Presence::Required,
     "The meeting's name, as the calendar shows it."},
    {"start", FieldKind::String, Presence::Required,
     "ISO 8601 with a UTC offset, such as \"2026-11-20T14:00:00+01:00\"."},
    {"end", FieldKind::String, Presence::Required, "ISO 8601 with a UTC offset; after `start`."},
    {"meeting_url", FieldKind::StringOrNull, Presence::Optional,
     "The join link. On an update, leave it out to keep it or pass null to remove it."},
    {"description", FieldKind::StringOrNull, Presence::Optional,
     "Plain text, such as the agenda. On an update, leave it out to keep it or pass null to "
     "remove it."},
    {"attendees", FieldKind::RecordArrayOrNull, Presence::Optional,
     "Who is invited, at most 100. Given on an update, it replaces the list.", "AttendeeArg"},
    {"external_id", FieldKind::StringOrNull, Presence::Optional,
     "Your stable id for the event. Pass it to update the meeting later\n"
     "and so sending the same event again never makes a second one."},
    {"calendar", FieldKind::StringOrNull, Presence::Optional,
     "A label for the calendar the event came from, part of its key. No colons."},
};
constexpr NamedType kScheduleMeetingDefs[] = {&kAttendeeArg, &kResponseArg};
constexpr SchemaRecord kScheduleMeetingArgs{"ScheduleMeetingArgs", kScheduleMeetingFields,
                                            /*closed=*/false, kScheduleMeetingDefs};

// cancel-scheduled-meeting

constexpr SchemaField kCancelScheduledMeetingFields[] = {
    {"meeting_id", FieldKind::StringOrNull, Presence::Optional,
     "The meeting to cancel, as schedule-meeting returned it. Or pass `external_id`."},
    {"external_id", FieldKind::StringOrNull, Presence::Optional,
     "Your id for the event, as sent to schedule-meeting."},
    {"calendar", FieldKind::StringOrNull, Presence::Optional,
     "The calendar label sent with it, if any."},
};
constexpr SchemaRecord kCancelScheduledMeetingArgs{"CancelScheduledMeetingArgs",
                                                   kCancelScheduledMeetingFields};

// import-file

constexpr SchemaField kImportFileFields[] = {
    {"file_path", FieldKind::String, Presence::Required,
     "Absolute path to the audio/video file to transcribe."},
    {"title", FieldKind::StringOrNull, Presence::DefaultNull,
     "Optional meeting title. When set, it's used as the meeting title\n"
     "(and suppresses automatic titling); when omitted, the title is\n"
     "derived from the file name."},
};
constexpr SchemaRecord kImportFileArgs{"ImportFileArgs", kImportFileFields};

constexpr ToolText kWriteTools[] = {
    {"update-meeting",
     "Edit a meeting",
     "Change one meeting's title, summary, notes, chapters or tags in one call. Pass only the "
     "fields to change; the rest stay as they are. `summary` is the write-up on the Summary tab "
     "and `notes` is the Notes tab, the person's own notes; both replace what is there, as do "
     "`title` and `chapters`. A summary and chapters need the meeting to have been recorded; "
     "before it, use `notes`. Tags are added or removed by name. For a note on one moment of the "
     "transcript, use add-note; for action points, edit-action-point. Returns what changed.",
     &kUpdateMeetingArgs,
     {.read_only = false, .destructive = true, .idempotent = true, .open_world = false}},
    {"edit-action-point",
     "Edit an action point",
     "Add, change or remove one action point (a to-do from a meeting). `add` needs `meeting_id` "
     "and `description`; `change` needs `id` plus what to change; `remove` needs `id` and can't "
     "be undone. get-meeting lists a meeting's action points with their ids. Returns the action "
     "point as saved.",
     &kEditActionPointArgs,
     {.read_only = false, .destructive = true, .idempotent = false, .open_world = false}},
    {"add-note",
     "Add a note",
     "Add a note to a meeting's transcript, where the user sees it next to the line it is about. "
     "Works during a live call: leave `at` out and the note goes on the latest line, which is "
     "what was just said. Otherwise pass `at` as \"MM:SS\" or \"H:MM:SS\" from the start, as "
     "get-transcript shows it. Keep a note to a sentence or two about one moment, such as a "
     "decision, an action or a fact worth finding again; at most 1000 characters. A note is not "
     "a summary: for a write-up of the whole meeting, use update-meeting. The note is shown as "
     "written by your app. Returns the note's id, its time and the line it was put on.",
     &kAddNoteArgs,
     {.read_only = false, .destructive = false, .idempotent = false, .open_world = false}},
    {"schedule-meeting",
     "Schedule a meeting",
     "Put a meeting on vorma's calendar, such as an event from a calendar vorma doesn't connect "
     "to. vorma then reminds the user before it starts, offers to record it (or records it, if "
     "the user turned that on) and lists the invitees as its people. Pass `external_id`, your "
     "stable id for the event, so sending it again updates the same meeting rather than adding a "
     "second; `calendar` labels where it came from. On an update, a field left out stays as it "
     "was, and null removes `meeting_url` or `description`. Every call returns `{ meetingId, "
     "status }`: `created`, `updated`, `recorded` (it has been recorded and is vorma's now, so "
     "nothing changed), `deleted_by_user` (the user deleted it in vorma, so it isn't brought "
     "back) or `ended` (its time has passed, so nothing was written). Only malformed input is an "
     "error.",
     &kScheduleMeetingArgs,
     {.read_only = false, .destructive = true, .idempotent = false, .open_world = false}},
    {"cancel-scheduled-meeting",
     "Cancel a scheduled meeting",
     "Take a meeting that hasn't happened yet off vorma's calendar, because it was cancelled "
     "where it came from. This never deletes a recorded meeting, and no tool does: for one that "
     "has happened, tell the user it can only be deleted in vorma. Pass `meeting_id`, or the "
     "`external_id` (and `calendar`) it was scheduled with. It can be scheduled again later. "
     "Returns `{ meetingId, status, message }`, `status` being `cancelled`, `kept` (it has notes "
     "or action points on it, so it stays), `recorded` (it has been recorded, so it stays), "
     "`from_calendar` (it comes from a calendar connected to vorma; cancel it there), `ended` "
     "(its time passed and only its notes or action points remain) or `not_found`. `kept` also "
     "covers a meeting the user has open in vorma.",
     &kCancelScheduledMeetingArgs,
     {.read_only = false, .destructive = true, .idempotent = true, .open_world = false}},
};

constexpr ToolText kImportTool{
    "import-file",
    "Transcribe a file",
    "Transcribe a local audio/video file offline by handing it to the running vorma desktop app "
    "(the app does the transcription; it must be open). `file_path` must be absolute. Pass an "
    "optional `title` to set the meeting's title (otherwise it's derived from the file name). "
    "Returns `{ meetingId, started: true }` as soon as the import is admitted; the transcription "
    "then runs in the background. To follow it to completion, poll `get-meeting` until its "
    "`state` is `ended`, and/or call `get-transcript` repeatedly, passing the previous reply's "
    "`latestUtteranceAt` back as `since` to read what's new. Errors when the app isn't running, "
    "a recording or import is already in progress, the models are still downloading, or the "
    "file is missing/unsupported.",
    &kImportFileArgs,
    {.read_only = false, .destructive = false, .idempotent = false, .open_world = false}};

} // namespace

std::span<const ToolText> write_tool_texts() { return kWriteTools; }
const ToolText& import_tool_text() { return kImportTool; }

} // namespace vorma::app::mcp_server::internal
