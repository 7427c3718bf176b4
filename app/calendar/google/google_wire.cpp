/*
 * Turns the JSON text of one page of events or calendars into a typed record while nlohmann's
 * parser walks over it. For each known kind of object, a `RecordShape` lists the keys and, for
 * each key, a function that returns a `Slot`: which type the value must have and where it goes.
 * `PageReader` receives the parser's calls, keeps a stack of frames for the open records and
 * lists, and writes values through their slots. The first value that does not fit stops the parse
 * and leaves a message.
 */
#include "app/calendar/google/google_wire.h"

#include <cstdint>
#include <span>
#include <utility>

#include <fmt/core.h>

#include "vorma-core/json.h"

namespace vorma::app::calendar::google {
namespace {

// A page is read from the parser's events straight into the records: no
// document tree is built, and skipped values are scanned, not stored.

// What the next value must be, and where it goes.
enum class Expect : std::uint8_t {
  Key,            // inside an object, between members
  Skip,           // an unknown key's value: any well-formed JSON
  Text,           // std::optional<std::string>: a string, or null for none
  RequiredText,   // std::string: a string
  OptionalFlag,   // std::optional<bool>: a boolean, or null for none
  Flag,           // bool: a boolean
  OptionalRecord, // std::optional<R>: an object, or null for none
  Record,         // R: an object
  List,           // std::vector<R>: an array of objects
};

// Declared ahead because the two types need each other: a `Slot` points to a shape, and a shape's
// fields hold functions that return slots.
struct RecordShape;

// `target` has lost its type, and `expect` alone decides how it is cast back. A slot that pairs
// the two wrongly would write through the wrong type, so member slots are built by the `slot_for`
// overloads.
struct Slot {
  Expect expect = Expect::Key;
  void* target = nullptr;
  const RecordShape* shape = nullptr;    // of the record, or of the list's elements
  void* (*make)(void* target) = nullptr; // the record to fill inside `target`
};

// Holds a function because the record does not exist until the parse: given the record's address,
// it returns the slot of one member. That also lets the tables be `constexpr`.
struct FieldInfo {
  std::string_view key;
  Slot (*slot)(void* record);
};

// A field's index is also its bit in `Frame::seen`, so a shape may not have more fields than
// `unsigned` has bits. The largest one here has 12.
struct RecordShape {
  std::string_view name; // as type errors name it
  std::span<const FieldInfo> fields;
  // With -1 no field is required. There is room for a single index, so a second required field
  // would need another form.
  int required = -1; // the index of the field that must be given
};

// Left undefined in general, so a member whose record type has no table fails to compile.
template <class R> struct Shape; // `value`: the RecordShape of R

// For the page itself, which exists before the parse and needs no creating.
template <class R> void* same_record(void* target) { return target; }
// Runs when the object opens, so `{}` gives a present record with nothing set, while null leaves
// the optional empty.
template <class R> void* emplace_optional(void* target) {
  return &static_cast<std::optional<R>*>(target)->emplace();
}
// Appending may move the earlier elements, but their frames are gone by then: an element's object
// closes before the next one opens. The address returned here therefore holds as long as it is
// used.
template <class R> void* emplace_element(void* target) {
  return &static_cast<std::vector<R>*>(target)->emplace_back();
}

Slot slot_for(std::string& value) { return {Expect::RequiredText, &value}; }
Slot slot_for(std::optional<std::string>& value) { return {Expect::Text, &value}; }
Slot slot_for(bool& value) { return {Expect::Flag, &value}; }
Slot slot_for(std::optional<bool>& value) { return {Expect::OptionalFlag, &value}; }
// A plain function wins over an equally good template, so optional strings and flags take the
// overloads above. Any other optional must hold a record that has a `Shape`.
template <class R> Slot slot_for(std::optional<R>& value) {
  return {Expect::OptionalRecord, &value, &Shape<R>::value, &emplace_optional<R>};
}
template <class R> Slot slot_for(std::vector<R>& value) {
  return {Expect::List, &value, &Shape<R>::value, &emplace_element<R>};
}

template <class M> struct MemberOf;
// Takes the record type out of a member pointer's type: for `&EventDateTime::date` it is
// `EventDateTime`.
template <class R, class T> struct MemberOf<T R::*> { using Record = R; };

// One function is made per member, and the member's declared type picks the `slot_for` overload,
// so changing that type also changes what the reader accepts. `record` must point to the record
// that owns the member.
template <auto Member> Slot slot_of(void* record) {
  using Record = typename MemberOf<decltype(Member)>::Record;
  return slot_for(static_cast<Record*>(record)->*Member);
}

constexpr FieldInfo kDateTimeFields[] = {
    {"dateTime", &slot_of<&EventDateTime::date_time>},
    {"date", &slot_of<&EventDateTime::date>},
    {"timeZone", &slot_of<&EventDateTime::time_zone>},
};
template <> struct Shape<EventDateTime> {
  static constexpr RecordShape value{"struct EventDateTime", kDateTimeFields};
};

constexpr FieldInfo kAttendeeFields[] = {
    {"email", &slot_of<&EventAttendee::email>},
    {"displayName", &slot_of<&EventAttendee::display_name>},
    {"responseStatus", &slot_of<&EventAttendee::response_status>},
    {"self", &slot_of<&EventAttendee::self>},
    {"organizer", &slot_of<&EventAttendee::organizer>},
};
template <> struct Shape<EventAttendee> {
  static constexpr RecordShape value{"struct EventAttendee", kAttendeeFields};
};

constexpr FieldInfo kEntryPointFields[] = {
    {"entryPointType", &slot_of<&ConferenceEntryPoint::entry_point_type>},
    {"uri", &slot_of<&ConferenceEntryPoint::uri>},
};
template <> struct Shape<ConferenceEntryPoint> {
  static constexpr RecordShape value{"struct ConferenceEntryPoint", kEntryPointFields};
};

constexpr FieldInfo kConferenceFields[] = {
    {"entryPoints", &slot_of<&ConferenceData::entry_points>},
};
template <> struct Shape<ConferenceData> {
  static constexpr RecordShape value{"struct ConferenceData", kConferenceFields};
};

// `id` must stay first, because the shape below requires field 0. If the first event has none, the
// whole page fails with "missing field `id` at items[0]".
constexpr FieldInfo kEventFields[] = {
    {"id", &slot_of<&EventResource::id>},
    {"status", &slot_of<&EventResource::status>},
    {"summary", &slot_of<&EventResource::summary>},
    {"description", &slot_of<&EventResource::description>},
    {"location", &slot_of<&EventResource::location>},
    {"start", &slot_of<&EventResource::start>},
    {"end", &slot_of<&EventResource::end>},
    {"hangoutLink", &slot_of<&EventResource::hangout_link>},
    {"recurringEventId", &slot_of<&EventResource::recurring_event_id>},
    {"conferenceData", &slot_of<&EventResource::conference_data>},
    {"attendees", &slot_of<&EventResource::attendees>},
    {"organizer", &slot_of<&EventResource::organizer>},
};
template <> struct Shape<EventResource> {
  static constexpr RecordShape value{"struct EventResource", kEventFields, 0};
};

constexpr FieldInfo kEventsPageFields[] = {
    {"items", &slot_of<&EventsListResponse::items>},
    {"nextPageToken", &slot_of<&EventsListResponse::next_page_token>},
    {"nextSyncToken", &slot_of<&EventsListResponse::next_sync_token>},
};
template <> struct Shape<EventsListResponse> {
  static constexpr RecordShape value{"struct EventsListResponse", kEventsPageFields};
};

// Here too `id` is the required field 0. A key without an entry, such as `selected`, is skipped
// whatever its value.
constexpr FieldInfo kCalendarEntryFields[] = {
    {"id", &slot_of<&CalendarListEntry::id>},
    {"summary", &slot_of<&CalendarListEntry::summary>},
    {"summaryOverride", &slot_of<&CalendarListEntry::summary_override>},
    {"primary", &slot_of<&CalendarListEntry::primary>},
    {"accessRole", &slot_of<&CalendarListEntry::access_role>},
};
template <> struct Shape<CalendarListEntry> {
  static constexpr RecordShape value{"struct CalendarListEntry", kCalendarEntryFields, 0};
};

constexpr FieldInfo kCalendarPageFields[] = {
    {"items", &slot_of<&CalendarListResponse::items>},
    {"nextPageToken", &slot_of<&CalendarListResponse::next_page_token>},
};
template <> struct Shape<CalendarListResponse> {
  static constexpr RecordShape value{"struct CalendarListResponse", kCalendarPageFields};
};

// Supplies the second half of a type error. Records are called by the name in their shape, so
// `slot.shape` must be set for them.
std::string_view expected_text(const Slot& slot) {
  switch (slot.expect) {
  case Expect::Text:
  case Expect::RequiredText: return "a string";
  case Expect::Flag:
  case Expect::OptionalFlag: return "a boolean";
  case Expect::OptionalRecord:
  case Expect::Record: return slot.shape->name;
  case Expect::List: return "a sequence";
  case Expect::Key:
  case Expect::Skip: break;
  }
  return "a value";
}

// The handler nlohmann's parser calls for each token of the page.
class PageReader : public JsonSaxTypes {
public:
  explicit PageReader(Slot root) : root_(root) {}

  // Holds a message only after one of the calls below has returned false.
  const std::string& error() const { return error_; }

  bool null() {
    // Inside a skipped value tokens pass unread, here and in the calls below; the parser still
    // checks that they are well-formed.
    if (skip_depth_ > 0) return true;
    // An accepted null writes nothing. The target is still in its initial state, since a key
    // cannot come twice in one record.
    switch (current().expect) {
    case Expect::Skip:
    case Expect::Text:
    case Expect::OptionalFlag:
    case Expect::OptionalRecord: return done();
    default: return type_error("null");
    }
  }

  bool boolean(bool value) {
    if (skip_depth_ > 0) return true;
    const Slot slot = current();
    switch (slot.expect) {
    case Expect::Skip: return done();
    case Expect::Flag: *static_cast<bool*>(slot.target) = value; return done();
    case Expect::OptionalFlag:
      *static_cast<std::optional<bool>*>(slot.target) = value;
      return done();
    default: return type_error("boolean");
    }
  }

  // No field takes a number, so all three kinds share one check that lets them through only in
  // skipped values.
  bool number_integer(number_integer_t) { return number(); }
  bool number_unsigned(number_unsigned_t) { return number(); }
  bool number_float(number_float_t, const string_t&) { return number(); }
  // JSON text has no binary values; the parser's interface asks for the call all the same.
  bool binary(binary_t&) { return type_error("bytes"); }

  bool string(string_t& value) {
    if (skip_depth_ > 0) return true;
    const Slot slot = current();
    switch (slot.expect) {
    case Expect::Skip: return done();
    case Expect::Text:
      // The parser passes its string by reference and allows it to be moved from, which saves a
      // copy.
      static_cast<std::optional<std::string>*>(slot.target)->emplace(std::move(value));
      return done();
    case Expect::RequiredText:
      *static_cast<std::string*>(slot.target) = std::move(value);
      return done();
    default: return type_error("string");
    }
  }

  bool start_object(std::size_t) {
    if (skip_depth_ > 0) return deeper();
    const Slot slot = current();
    switch (slot.expect) {
    case Expect::Skip: return deeper();
    case Expect::Record:
    case Expect::OptionalRecord:
      if (depth() >= kMaxPageDepth) return too_deep();
      // The parent's slot stays in place until this object closes, which lets an error inside it
      // still name the parent's key.
      frames_.push_back(Frame{.target = slot.make(slot.target), .shape = slot.shape});
      return true;
    default: return type_error("map");
    }
  }

  bool key(string_t& name) {
    if (skip_depth_ > 0) return true;
    Frame& frame = frames_.back();
    const auto& fields = frame.shape->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != name) continue;
      const unsigned bit = 1u << i;
      // A repeated key fails instead of the last one winning; a repeated list would otherwise add
      // to the first. The path leaves this record out, because its frame still holds the previous
      // key.
      if (frame.seen & bit) return failed(fmt::format("duplicate field `{}`", name), false);
      frame.seen |= bit;
      frame.value = fields[i].slot(frame.target);
      frame.key = fields[i].key;
      return true;
    }
    // Unknown keys may repeat. Clearing the name keeps the previous key out of the path if the
    // skipped value nests too deep.
    frame.value = Slot{.expect = Expect::Skip};
    frame.key = {};
    return true;
  }

  bool end_object() {
    if (skip_depth_ > 0) return shallower();
    const Frame& frame = frames_.back();
    const int required = frame.shape->required;
    // The bit shows only that the key was there; its value was checked when it was read.
    if (required >= 0 && !(frame.seen & (1u << required)))
      return failed(fmt::format("missing field `{}`",
                                frame.shape->fields[static_cast<std::size_t>(required)].key),
                    false);
    // Popped first, so that `done` completes the value in the parent: it counts a list element or
    // clears the parent's slot.
    frames_.pop_back();
    return done();
  }

  bool start_array(std::size_t) {
    if (skip_depth_ > 0) return deeper();
    const Slot slot = current();
    switch (slot.expect) {
    case Expect::Skip: return deeper();
    case Expect::List:
      if (depth() >= kMaxPageDepth) return too_deep();
      // No element is made yet: each one is appended when its object opens, so `[]` leaves the
      // vector empty.
      frames_.push_back(
          Frame{.list = true, .target = slot.target, .shape = slot.shape, .make = slot.make});
      return true;
    default: return type_error("sequence");
    }
  }

  bool end_array() {
    if (skip_depth_ > 0) return shallower();
    frames_.pop_back();
    return done();
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // "[json.exception.parse_error.101] parse error at line 1, column 5: …": keep the reason.
    std::string reason = ex.what();
    if (reason.starts_with('[')) {
      if (const auto close = reason.find("] "); close != std::string::npos)
        reason.erase(0, close + 2);
    }
    // Only the parser's own errors arrive here. When a call above returns false the parser stops
    // without this one, so the message already set is kept.
    error_ = std::move(reason);
    return false;
  }

private:
  // One open record or list, with `list` telling which of the members below apply. Levels inside
  // skipped values get no frame and are only counted.
  struct Frame {
    bool list = false;
    void* target = nullptr;             // the record, or the list
    const RecordShape* shape = nullptr; // of the record, or of the list's elements
    void* (*make)(void*) = nullptr;     // list: appends an element
    // Bit i stands for `fields[i]`: an event with `id` and `summary` read, fields 0 and 2, has 1 +
    // 4 = 5.
    unsigned seen = 0;                  // record: the fields read so far
    Slot value{};                       // record: what the key just read takes
    std::string_view key{};             // record: that key, for messages
    std::size_t count = 0;              // list: the elements read so far
  };

  // Counts known and skipped levels together, so `kMaxPageDepth` limits the nesting of the text as
  // a whole.
  std::size_t depth() const { return frames_.size() + skip_depth_; }

  Slot current() const {
    if (frames_.empty()) return root_;
    const Frame& top = frames_.back();
    // Each element must be an object; null is refused as well, because `Record` does not accept
    // it.
    if (top.list) return Slot{Expect::Record, top.target, top.shape, top.make};
    return top.value;
  }

  // The value in the current slot is complete.
  bool done() {
    if (frames_.empty()) return true;
    // An element is counted when it is complete, so while the third is being read `count` is 2,
    // its index from zero.
    Frame& top = frames_.back();
    if (top.list)
      ++top.count;
    else
      top.value = Slot{};
    return true;
  }

  bool number() {
    if (skip_depth_ > 0) return true;
    if (current().expect == Expect::Skip) return done();
    return type_error("number");
  }

  // Called for the skipped value's own bracket and for those inside it. With `[1, {}]` the depth
  // goes 1, 2, 1, 0, and `done` runs once, at the last bracket.
  bool deeper() {
    if (depth() >= kMaxPageDepth) return too_deep();
    ++skip_depth_;
    return true;
  }

  bool shallower() {
    if (--skip_depth_ == 0) return done();
    return true;
  }

  bool too_deep() { return failed("recursion limit exceeded", true); }

  // Must run before `done` or a new frame, while `current()` is still the slot that refused the
  // value.
  bool type_error(std::string_view found) {
    return failed(fmt::format("invalid type: {}, expected {}", found, expected_text(current())),
                  true);
  }

  // `message` with where it happened: "items[2].start" for the value being
  // read (`inside_value`), else the object being closed.
  bool failed(std::string message, bool inside_value) {
    std::string path;
    const std::size_t levels =
        inside_value || frames_.empty() ? frames_.size() : frames_.size() - 1;
    // In `{"items": [{"id": "a"}, {"id": 7}]}` the frames are the page at `items`, the list at
    // count 1 and the event at `id`, which gives "items[1].id". Had the second event no id, its
    // own frame would be left out, giving "items[1]".
    for (std::size_t i = 0; i < levels; ++i) {
      const Frame& frame = frames_[i];
      if (frame.list) {
        path += fmt::format("[{}]", frame.count);
      } else if (!frame.key.empty()) {
        if (!path.empty()) path += '.';
        path += frame.key;
      }
    }
    error_ = path.empty() ? std::move(message) : fmt::format("{} at {}", message, path);
    return false;
  }

  Slot root_;
  // Innermost last. The targets point into the page that `read_page` holds, so that page must stay
  // in place during the parse.
  std::vector<Frame> frames_;
  std::size_t skip_depth_ = 0; // levels inside a skipped value
  std::string error_;
};

template <class Page> Result<Page> read_page(std::string_view body) {
  Page page;
  PageReader reader(Slot{Expect::Record, &page, &Shape<Page>::value, &same_record<Page>});
  // False covers both malformed JSON and a value the reader refused. A page filled in part is
  // dropped, not returned.
  if (!Json::sax_parse(body.begin(), body.end(), &reader)) return fail(reader.error());
  return page;
}

} // namespace

// `{}` reads as a page without events or tokens. Text after the page's closing brace is an error.
Result<EventsListResponse> read_events_page(std::string_view body) {
  return read_page<EventsListResponse>(body);
}

Result<CalendarListResponse> read_calendar_list_page(std::string_view body) {
  return read_page<CalendarListResponse>(body);
}

} // namespace vorma::app::calendar::google
