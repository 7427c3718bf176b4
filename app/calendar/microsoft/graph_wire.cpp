/*
 * Reads Microsoft Graph JSON into plain records in a single pass, without building a document
 * tree. Json::sax_parse drives a GraphReader: key() asks field_of where the next value belongs and
 * keeps that answer as a pending Slot, and the value event that follows takes the slot and writes
 * through its untyped pointer. A Shape tells the reader at run time which record type a pointer
 * stands for, so one reader class serves all the document types. A callback that returns false
 * stops the parse and leaves its message in the reader, and read_document turns that into a failed
 * Result. The record is handed out only when the whole text was read.
 */
#include "app/calendar/microsoft/graph_wire.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

#include "vorma-core/json.h"
#include "vorma-core/json_cursor.h"

namespace vorma::app::calendar {
namespace {

// Only `code` is kept; other keys of the error object, such as `message`, are skipped.
struct GraphErrorBody {
  std::optional<std::string> code;
};
// Reading fails without the key `error`, but `"error": null` counts as present and leaves the
// optional empty.
struct GraphErrorResponse {
  std::optional<GraphErrorBody> error;
};

// The objects the documents are made of.
enum class Shape : std::uint8_t {
  EventPage,
  CalendarPage,
  DefaultCalendar,
  ErrorResponse,
  Event,
  Calendar,
  EmailAddress,
  DateTime,
  ResponseStatus,
  OnlineMeeting,
  Location,
  ItemBody,
  Recipient,
  Attendee,
  ErrorBody,
};

// These names end up in the "expected ..." part of type errors, and the tests compare some of them
// word for word. Both page shapes share one name because both are GraphPage records.
std::string_view shape_name(Shape shape) {
  switch (shape) {
  case Shape::EventPage:
  case Shape::CalendarPage: return "struct GraphPage";
  case Shape::DefaultCalendar: return "struct DefaultCalendar";
  case Shape::ErrorResponse: return "struct ErrorResponse";
  case Shape::Event: return "struct EventResource";
  case Shape::Calendar: return "struct CalendarResource";
  case Shape::EmailAddress: return "struct EmailAddress";
  case Shape::DateTime: return "struct DateTimeTimeZone";
  case Shape::ResponseStatus: return "struct ResponseStatus";
  case Shape::OnlineMeeting: return "struct OnlineMeeting";
  case Shape::Location: return "struct Location";
  case Shape::ItemBody: return "struct ItemBody";
  case Shape::Recipient: return "struct Recipient";
  case Shape::Attendee: return "struct Attendee";
  case Shape::ErrorBody: return "struct ErrorBody";
  }
  // Reached only by a value outside the enumerators. With no default case above, a compiler that
  // checks enum switches can point out a Shape left without a name.
  return "struct";
}

// Calls `f` with the record type of a nested shape (the pages and the error
// response are only ever the top-level value).
template <class F> void* with_record_type(Shape shape, F&& f) {
  switch (shape) {
  case Shape::Event: return f(std::type_identity<GraphEventResource>{});
  case Shape::Calendar: return f(std::type_identity<GraphCalendarResource>{});
  case Shape::EmailAddress: return f(std::type_identity<GraphEmailAddress>{});
  case Shape::DateTime: return f(std::type_identity<GraphDateTime>{});
  case Shape::ResponseStatus: return f(std::type_identity<GraphResponseStatus>{});
  case Shape::OnlineMeeting: return f(std::type_identity<GraphOnlineMeeting>{});
  case Shape::Location: return f(std::type_identity<GraphLocation>{});
  case Shape::ItemBody: return f(std::type_identity<GraphItemBody>{});
  case Shape::Recipient: return f(std::type_identity<GraphRecipient>{});
  case Shape::Attendee: return f(std::type_identity<GraphAttendee>{});
  case Shape::ErrorBody: return f(std::type_identity<GraphErrorBody>{});
  // A nested shape without a case above would give open() a null record, which field_of would
  // dereference at that object's first known key. A new nested Shape therefore needs its case here
  // as well as in field_of.
  default: return nullptr;
  }
}

// Where the next value goes, and what it may be.
enum class SlotKind : std::uint8_t {
  None,         // no value expected (only after a reader fault)
  Skip,         // a key the record does not have: any value, ignored
  Root,         // the document's top-level object
  OptionalText, // string, or null for none
  RequiredText, // string
  Flag,         // true or false
  Object,       // object, or null for none
  List,         // array of objects
  Element,      // one object of a list
};

// Nothing checks target against kind and shape; the casts that write through it rely on those two
// alone. The helpers below take typed references so that kind and pointer agree. For an Element,
// target is the whole vector, not one object in it.
struct Slot {
  SlotKind kind = SlotKind::None;
  Shape shape{}; // Root, Object, List, Element: the object's shape
  void* target =
      nullptr; // what the kind names: optional<string>, string, bool, optional<R>, vector<R>
};

Slot text(std::optional<std::string>& target) { return {SlotKind::OptionalText, {}, &target}; }
Slot required_text(std::string& target) { return {SlotKind::RequiredText, {}, &target}; }
Slot flag(bool& target) { return {SlotKind::Flag, {}, &target}; }
// R must be the type that with_record_type pairs with this shape, because emplace_record casts the
// pointer back to optional<R>. A mismatched pair still compiles.
template <class R> Slot object(Shape shape, std::optional<R>& target) {
  return {SlotKind::Object, shape, &target};
}
// Here shape describes one element, and the same pairing rule holds: append_record casts the
// target back to vector<R>.
template <class R> Slot list(Shape shape, std::vector<R>& target) {
  return {SlotKind::List, shape, &target};
}

// A default Field is the answer for an unknown key: no position, so repeats go unnoticed, and a
// Skip slot that lets any value pass.
struct Field {
  int index = -1; // position among the record's keys; -1 for a key it does not have
  Slot slot{SlotKind::Skip};
};

// The match is exact and case-sensitive. The position found serves twice: as the case label in the
// callers and as the bit number in Frame::seen.
template <std::size_t N>
int index_of(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i)
    if (keys[i] == key) return static_cast<int>(i);
  return -1;
}

// Since `value` is a list slot, an explicit null fails the page, while a page without the key
// simply keeps its empty vector.
template <class Item> Field page_field(GraphPage<Item>& page, Shape item, std::string_view key) {
  static constexpr std::array<std::string_view, 2> kKeys{"value", "@odata.nextLink"};
  switch (const int i = index_of(kKeys, key)) {
  case 0: return {i, list(item, page.value)};
  case 1: return {i, text(page.next_link)};
  default: return {};
  }
}

Field event_field(GraphEventResource& e, std::string_view key) {
  // A key's place in this list must equal its case number below, so insert and reorder in both
  // together. `id` has to stay first because required_key looks for position 0. For example,
  // `attendees` is at 14, takes case 14 and is remembered as bit 1 << 14.
  static constexpr std::array<std::string_view, 15> kKeys{"id",
                                                          "subject",
                                                          "start",
                                                          "end",
                                                          "isAllDay",
                                                          "isCancelled",
                                                          "isOrganizer",
                                                          "seriesMasterId",
                                                          "responseStatus",
                                                          "onlineMeeting",
                                                          "onlineMeetingUrl",
                                                          "location",
                                                          "body",
                                                          "organizer",
                                                          "attendees"};
  switch (const int i = index_of(kKeys, key)) {
  case 0: return {i, required_text(e.id)};
  case 1: return {i, text(e.subject)};
  case 2: return {i, object(Shape::DateTime, e.start)};
  case 3: return {i, object(Shape::DateTime, e.end)};
  // A flag slot refuses null, so `"isAllDay": null` fails the document, while an absent key leaves
  // the record's default of false.
  case 4: return {i, flag(e.is_all_day)};
  case 5: return {i, flag(e.is_cancelled)};
  case 6: return {i, flag(e.is_organizer)};
  case 7: return {i, text(e.series_master_id)};
  case 8: return {i, object(Shape::ResponseStatus, e.response_status)};
  case 9: return {i, object(Shape::OnlineMeeting, e.online_meeting)};
  case 10: return {i, text(e.online_meeting_url)};
  case 11: return {i, object(Shape::Location, e.location)};
  case 12: return {i, object(Shape::ItemBody, e.body)};
  case 13: return {i, object(Shape::Recipient, e.organizer)};
  case 14: return {i, list(Shape::Attendee, e.attendees)};
  default: return {};
  }
}

Field calendar_field(GraphCalendarResource& c, std::string_view key) {
  // As with events, the order must follow the case numbers, with `id` at position 0 for
  // required_key.
  static constexpr std::array<std::string_view, 4> kKeys{"id", "name", "isDefaultCalendar",
                                                         "owner"};
  switch (const int i = index_of(kKeys, key)) {
  case 0: return {i, required_text(c.id)};
  case 1: return {i, text(c.name)};
  case 2: return {i, flag(c.is_default_calendar)};
  case 3: return {i, object(Shape::EmailAddress, c.owner)};
  default: return {};
  }
}

// A record with a single text key.
Field one_text(std::string_view name, std::optional<std::string>& target, std::string_view key) {
  // Position 0 cannot clash, since this is the only key the record knows.
  if (key == name) return {0, text(target)};
  return {};
}

// Finds the slot for a key without changing the record. The pointer must really be of the type the
// shape names, as each cast here is unchecked.
Field field_of(Shape shape, void* record, std::string_view key) {
  switch (shape) {
  case Shape::EventPage:
    return page_field(*static_cast<GraphPage<GraphEventResource>*>(record), Shape::Event, key);
  case Shape::CalendarPage:
    return page_field(*static_cast<GraphPage<GraphCalendarResource>*>(record), Shape::Calendar,
                      key);
  case Shape::DefaultCalendar:
    if (key == "owner")
      return {0, object(Shape::EmailAddress, static_cast<GraphDefaultCalendar*>(record)->owner)};
    return {};
  case Shape::ErrorResponse:
    if (key == "error")
      return {0, object(Shape::ErrorBody, static_cast<GraphErrorResponse*>(record)->error)};
    return {};
  case Shape::Event: return event_field(*static_cast<GraphEventResource*>(record), key);
  case Shape::Calendar: return calendar_field(*static_cast<GraphCalendarResource*>(record), key);
  case Shape::EmailAddress: {
    auto& address = *static_cast<GraphEmailAddress*>(record);
    if (key == "address") return {0, text(address.address)};
    // A position of its own keeps `name` after `address` from being taken for a duplicate.
    if (key == "name") return {1, text(address.name)};
    return {};
  }
  case Shape::DateTime:
    return one_text("dateTime", static_cast<GraphDateTime*>(record)->date_time, key);
  case Shape::ResponseStatus:
    return one_text("response", static_cast<GraphResponseStatus*>(record)->response, key);
  case Shape::OnlineMeeting:
    return one_text("joinUrl", static_cast<GraphOnlineMeeting*>(record)->join_url, key);
  case Shape::Location:
    return one_text("displayName", static_cast<GraphLocation*>(record)->display_name, key);
  case Shape::ItemBody:
    return one_text("content", static_cast<GraphItemBody*>(record)->content, key);
  case Shape::Recipient:
    if (key == "emailAddress")
      return {0, object(Shape::EmailAddress, static_cast<GraphRecipient*>(record)->email_address)};
    return {};
  case Shape::Attendee: {
    auto& attendee = *static_cast<GraphAttendee*>(record);
    if (key == "emailAddress") return {0, object(Shape::EmailAddress, attendee.email_address)};
    if (key == "status") return {1, object(Shape::ResponseStatus, attendee.status)};
    return {};
  }
  case Shape::ErrorBody: return one_text("code", static_cast<GraphErrorBody*>(record)->code, key);
  }
  return {};
}

// The key a record cannot do without, as (position, name); none for the rest.
std::optional<std::pair<int, std::string_view>> required_key(Shape shape) {
  // The positions repeat those given out by field_of and its helpers; if they drift apart,
  // end_object tests the wrong bit and reports a key as missing that was there.
  switch (shape) {
  case Shape::Event:
  case Shape::Calendar: return std::pair<int, std::string_view>{0, "id"};
  case Shape::ErrorResponse: return std::pair<int, std::string_view>{0, "error"};
  default: return std::nullopt;
  }
}

// Turns the parser's events into the records, one frame per open object or
// list. Values of skipped keys are only counted through, never kept.
class GraphReader : public JsonSaxTypes {
public:
  // The root slot is pending from the start, so the first event must open an object. The record,
  // the text's bytes and the cursor are borrowed and must outlive the reader.
  GraphReader(Shape root, void* record, std::string_view text, const JsonReadCursor& cursor)
      : text_(text), cursor_(cursor), pending_{SlotKind::Root, root, record} {}

  // Empty until a callback has returned false through refuse() or parse_error().
  const std::string& error() const { return error_; }

  bool null() {
    if (skip_depth_ > 0) return true;
    const Slot slot = take();
    // Nothing needs clearing for a null: a repeated key is refused before its value arrives, so
    // the optional is still as empty as it was built. Required strings, flags, lists, list
    // elements and the root do not accept null.
    if (slot.kind == SlotKind::Skip || slot.kind == SlotKind::OptionalText ||
        slot.kind == SlotKind::Object)
      return true; // null is absence
    return type_error(slot, "null");
  }

  bool boolean(bool value) {
    if (skip_depth_ > 0) return true;
    const Slot slot = take();
    if (slot.kind == SlotKind::Skip) return true;
    if (slot.kind == SlotKind::Flag) {
      *static_cast<bool*>(slot.target) = value;
      return true;
    }
    return type_error(slot, value ? "boolean `true`" : "boolean `false`");
  }

  // No record has a numeric field, so a number is accepted only as the value of a skipped key or
  // inside one.
  bool number_integer(number_integer_t value) { return unwanted("integer `{}`", value); }
  bool number_unsigned(number_unsigned_t value) { return unwanted("integer `{}`", value); }
  bool number_float(number_float_t value, const string_t&) {
    return unwanted("floating point `{}`", value);
  }
  // JSON text has no binary values, but the parser's event interface requires the callback. The
  // empty view merely fills the placeholder that unwanted() formats.
  bool binary(binary_t&) { return unwanted("bytes{}", std::string_view()); }

  // The parser passes its string as a mutable reference and allows it to be moved from, so text
  // reaches the record without a copy.
  bool string(string_t& value) {
    if (skip_depth_ > 0) return true;
    const Slot slot = take();
    switch (slot.kind) {
    case SlotKind::Skip: return true;
    case SlotKind::OptionalText:
      static_cast<std::optional<std::string>*>(slot.target)->emplace(std::move(value));
      return true;
    case SlotKind::RequiredText:
      *static_cast<std::string*>(slot.target) = std::move(value);
      return true;
    default: return type_error(slot, "string");
    }
  }

  bool start_object(std::size_t) {
    if (skip_depth_ > 0) return skip_deeper();
    const Slot slot = take();
    switch (slot.kind) {
    // The skipped object itself counts as depth 1, so its own closing brace brings the count back
    // to 0 and normal reading resumes.
    case SlotKind::Skip: return skip_deeper();
    case SlotKind::Root: return open(slot.shape, slot.target);
    case SlotKind::Object: return open(slot.shape, emplace_record(slot));
    case SlotKind::Element: return open(slot.shape, append_record(slot));
    default: return type_error(slot, "map");
    }
  }

  bool key(string_t& name) {
    if (skip_depth_ > 0) return true;
    // A key arrives only inside an open object, and outside skipped values each open object has
    // pushed a frame, so back() exists.
    Frame& frame = frames_.back();
    const Field field = field_of(frame.shape, frame.record, name);
    if (field.index >= 0) {
      // The mask has 32 bits and the highest position in use is 14; a record with more than 32
      // known keys would need a wider one.
      const std::uint32_t bit = 1u << field.index;
      if ((frame.seen & bit) != 0) return refuse(fmt::format("duplicate field `{}`", name));
      frame.seen |= bit;
    }
    // Held until the value event calls take(), which comes before the next key of this object.
    pending_ = field.slot;
    return true;
  }

  bool end_object() {
    if (skip_depth_ > 0) return skip_shallower();
    // Copied, because pop_back() would leave a reference dangling while the checks below still
    // need the frame.
    const Frame frame = frames_.back();
    frames_.pop_back();
    // What counts is that the key was met, not what it held. For an event `{"subject":"x"}` seen
    // is 2, bit 0 is clear, and the result is "missing field `id`".
    if (const auto required = required_key(frame.shape);
        required && (frame.seen & (1u << required->first)) == 0)
      return refuse(fmt::format("missing field `{}`", required->second));
    return true;
  }

  bool start_array(std::size_t) {
    if (skip_depth_ > 0) return skip_deeper();
    const Slot slot = take();
    if (slot.kind == SlotKind::Skip) return skip_deeper();
    if (slot.kind == SlotKind::List) {
      // The frame carries the element's shape and the vector, from which take() makes an Element
      // slot for each value. The seen mask has no use in a list.
      frames_.push_back({slot.shape, slot.target, true, 0});
      return true;
    }
    return type_error(slot, "sequence");
  }

  bool end_array() {
    if (skip_depth_ > 0) return skip_shallower();
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    // nlohmann writes "[json.exception.parse_error.101] parse error at line 1,
    // column 5: syntax error while parsing value - invalid literal; last read:
    // 'tr'": keep the reason, without the text it last read (body content).
    std::string reason = ex.what();
    // The first ": " comes after the column number, so with both cuts the message above becomes
    // "syntax error while parsing value - invalid literal". The position is then added back in the
    // form that refuse() uses too.
    if (const auto colon = reason.find(": "); colon != std::string::npos)
      reason.erase(0, colon + 2);
    if (const auto last_read = reason.find("; last read"); last_read != std::string::npos)
      reason.erase(last_read);
    error_ = reason + where(position);
    return false;
  }

private:
  // One open object or list. The pointer leads into the result being built, so a finished child
  // needs no copying into its parent.
  struct Frame {
    Shape shape;  // an object's shape, or a list's element shape
    void* record; // the record, or the list's vector
    bool list;
    std::uint32_t seen; // the keys met so far, by position
  };

  bool skip_deeper() {
    ++skip_depth_;
    return true;
  }
  bool skip_shallower() {
    --skip_depth_;
    return true;
  }

  bool open(Shape shape, void* record) {
    frames_.push_back({shape, record, false, 0});
    return true;
  }

  // The record of an object field, made present.
  static void* emplace_record(const Slot& slot) {
    // The optional is filled as soon as the object opens, so `{}` yields a present record with
    // nothing in it, whereas null leaves the field absent.
    return with_record_type(slot.shape, [&]<class R>(std::type_identity<R>) -> void* {
      return &static_cast<std::optional<R>*>(slot.target)->emplace();
    });
  }

  // A new last record of a list.
  static void* append_record(const Slot& slot) {
    return with_record_type(slot.shape, [&]<class R>(std::type_identity<R>) -> void* {
      // Growing the vector may move earlier elements, but no frame still points into them: a list
      // receives a new element only when its own frame is on top, after the previous element's
      // frame was popped.
      return &static_cast<std::vector<R>*>(slot.target)->emplace_back();
    });
  }

  // The slot of the value that has just begun.
  Slot take() {
    // List elements have no key to set pending_, so their slot is made from the frame each time.
    if (!frames_.empty() && frames_.back().list)
      return {SlotKind::Element, frames_.back().shape, frames_.back().record};
    // Leaves a None slot behind, so the same target cannot be written a second time without a new
    // key.
    return std::exchange(pending_, Slot{});
  }

  // A value no record field takes: fine under a skipped key, else a type
  // error (described only then, so skipped numbers cost no formatting).
  template <class Value> bool unwanted(fmt::format_string<const Value&> what, const Value& value) {
    if (skip_depth_ > 0) return true;
    const Slot slot = take();
    if (slot.kind == SlotKind::Skip) return true;
    return type_error(slot, fmt::format(what, value));
  }

  // Builds messages such as "invalid type: integer `7`, expected a string". Callers have already
  // accepted Skip slots, so the default branch is left for None.
  bool type_error(const Slot& slot, std::string_view what) {
    std::string_view expected;
    switch (slot.kind) {
    case SlotKind::OptionalText:
    case SlotKind::RequiredText: expected = "a string"; break;
    case SlotKind::Flag: expected = "a boolean"; break;
    case SlotKind::List: expected = "a sequence"; break;
    case SlotKind::Root:
    case SlotKind::Object:
    case SlotKind::Element: expected = shape_name(slot.shape); break;
    default: expected = "no value"; break;
    }
    return refuse(fmt::format("invalid type: {}, expected {}", what, expected));
  }

  // Value events come without a position, so the cursor's count of consumed bytes is used instead.
  // The false returned here is what makes sax_parse stop.
  bool refuse(std::string message) {
    error_ = std::move(message) + where(cursor_.consumed);
    return false;
  }

  // " at line {} column {}" of the byte offset.
  std::string where(std::size_t offset) const {
    return " at " + to_string(json_position_at(text_, offset));
  }

  // Needed only to turn a byte offset into a line and column for messages.
  const std::string_view text_;
  // Has to be a reference: a copy would keep the count from before parsing began.
  const JsonReadCursor& cursor_;
  Slot pending_;
  // Empty before the root object opens and again after it closes; the innermost open object or
  // list is last.
  std::vector<Frame> frames_;
  // Open containers within a skipped value. For `"extra":[1,{"b":2}]` it goes 1, 2, 1, 0, and
  // frames_ and pending_ stay untouched above 0.
  std::size_t skip_depth_ = 0;
  std::string error_;
};

// The caller must pass the Shape that field_of casts to Record, as the reader receives the record
// as void*.
template <class Record> Result<Record> read_document(Shape shape, std::string_view text) {
  Record record;
  JsonReadCursor cursor;
  GraphReader reader(shape, &record, text, cursor);
  try {
    // The two inputs are the begin and end of the same text and share the cursor the reader
    // consults. Strict mode makes anything but whitespace after the top-level value an error.
    const bool read = Json::sax_parse(CountingJsonInput(text, cursor, false),
                                      CountingJsonInput(text, cursor, true), &reader,
                                      Json::input_format_t::json, /*strict=*/true);
    if (!read) return fail(reader.error().empty() ? std::string("invalid JSON") : reader.error());
  } catch (const std::exception& ex) {
    // Only allocation can throw here; the parser reports its own faults through the reader.
    return fail("cannot read JSON: {}", ex.what());
  }
  return record;
}

} // namespace

Result<GraphPage<GraphEventResource>> read_graph_event_page(std::string_view text) {
  return read_document<GraphPage<GraphEventResource>>(Shape::EventPage, text);
}

Result<GraphPage<GraphCalendarResource>> read_graph_calendar_page(std::string_view text) {
  return read_document<GraphPage<GraphCalendarResource>>(Shape::CalendarPage, text);
}

// A missing or null `owner` still reads successfully and leaves the optional empty; an owner of
// another JSON type is a failure.
Result<GraphDefaultCalendar> read_graph_default_calendar(std::string_view text) {
  return read_document<GraphDefaultCalendar>(Shape::DefaultCalendar, text);
}

std::optional<std::string> graph_error_code(std::string_view body) {
  auto response = read_document<GraphErrorResponse>(Shape::ErrorResponse, body);
  // The reader's message is dropped, so malformed JSON, a missing `error` and a repeated `code`
  // look the same to the caller. The second test covers `"error": null`, which reads without
  // fault.
  if (!response || !response->error) return std::nullopt;
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return.
  return std::move(response->error->code);
}

AttendeeResponse parse_graph_response(const std::optional<std::string>& response) {
  if (!response) return AttendeeResponse::Unknown;
  if (*response == "accepted" || *response == "organizer") return AttendeeResponse::Accepted;
  if (*response == "declined") return AttendeeResponse::Declined;
  if (*response == "tentativelyAccepted") return AttendeeResponse::Tentative;
  if (*response == "notResponded") return AttendeeResponse::Pending;
  return AttendeeResponse::Unknown;
}

} // namespace vorma::app::calendar
