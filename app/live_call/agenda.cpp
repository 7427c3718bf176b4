/*
 * Reads an agenda from JSON text into typed records and writes the records back as JSON. Reading
 * is all or nothing: the text is parsed with a watch for repeated keys, then read_agenda descends
 * through items, notes, suggestions and authors, and any fault gives no agenda at all. Both
 * directions share the status and tag tables, so a word read is written back unchanged. The
 * writers always produce objects with named keys, though the readers also accept arrays.
 */
#include "app/live_call/agenda.h"

#include <array>
#include <limits>
#include <set>

namespace vorma::app::live_call {
namespace {

// Thrown by the readers below and caught in `parse_agenda` only: one fault
// anywhere makes the whole document unreadable.
struct Unreadable {};

// The values of a record's keys, in key order; null for a key that is
// missing or null. An object is read by key (others ignored), an array by
// position (exactly one element per key).
template <std::size_t N>
std::array<const Json*, N> fields(const Json& record, const std::array<std::string_view, N>& keys) {
  // The pointers lead into `record`, so the parsed document has to outlive them. For an author,
  // {"name":"Ada"} and ["Ada",null] give the same result, while ["Ada"] is refused for its length.
  std::array<const Json*, N> out{};
  if (record.is_array()) {
    if (record.size() != N) throw Unreadable{};
    for (std::size_t i = 0; i < N; ++i)
      out[i] = record[i].is_null() ? nullptr : &record[i];
    return out;
  }
  if (!record.is_object()) throw Unreadable{};
  for (std::size_t i = 0; i < N; ++i) {
    auto it = record.find(keys[i]);
    out[i] = it == record.end() || it->is_null() ? nullptr : &*it;
  }
  return out;
}

// A missing key and an explicit null look the same here, and both are refused.
const Json& required(const Json* value) {
  if (value == nullptr) throw Unreadable{};
  return *value;
}

std::string text(const Json& value) {
  if (!value.is_string()) throw Unreadable{};
  return value.get<std::string>();
}

bool boolean(const Json& value) {
  if (!value.is_boolean()) throw Unreadable{};
  return value.get<bool>();
}

// Whole numbers only: a fraction or an exponent parses as a float, a value
// beyond the unsigned range too.
std::int64_t integer(const Json& value) {
  // The parser stores numbers without a minus sign as unsigned, so they need a range check before
  // the cast: 9223372036854775807 passes and 9223372036854775808 is refused. Negative numbers such
  // as -5 take the signed path below.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw Unreadable{};
    return static_cast<std::int64_t>(number);
  }
  if (!value.is_number_integer()) throw Unreadable{};
  return value.get<std::int64_t>();
}

// Optional covers absence only: a value that is present but of the wrong type still throws and
// makes the whole document unreadable.
template <class F> auto optional_of(const Json* value, F read) {
  return value ? std::optional(read(*value)) : std::nullopt;
}

// An empty array gives an empty vector, but one bad element refuses the whole document.
template <class T, class F> std::vector<T> list(const Json& value, F read) {
  if (!value.is_array()) throw Unreadable{};
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value)
    out.push_back(read(element));
  return out;
}

// Positions here are the enumerators' values, cast in both directions. The order has to match
// ItemStatus and NoteTag, or words would silently turn into other states.
constexpr std::array<std::string_view, 3> kStatuses = {"open", "current", "covered"};
constexpr std::array<std::string_view, 2> kTags = {"decision", "action"};

// The match is exact, including case: "covered" is index 2 of kStatuses, while "Covered" is
// refused.
template <class E, std::size_t N>
E enumerated(const Json& value, const std::array<std::string_view, N>& names) {
  const std::string word = text(value);
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == word) return static_cast<E>(i);
  throw Unreadable{};
}

Author read_author(const Json& record) {
  // The names on the left bind by position, so they and the keys have to be reordered together.
  // The key order is also the element order of the array form, so changing it changes what such
  // input means.
  auto [name, via] = fields(record, std::array<std::string_view, 2>{"name", "via"});
  return Author{.name = text(required(name)), .via = optional_of(via, text)};
}

Note read_note(const Json& record) {
  auto [id, body, tag, prep, by, at] =
      fields(record, std::array<std::string_view, 6>{"id", "text", "tag", "prep", "by", "at"});
  return Note{.id = text(required(id)),
              .text = text(required(body)),
              .tag = optional_of(tag, [](const Json& v) { return enumerated<NoteTag>(v, kTags); }),
              .prep = boolean(required(prep)),
              .by = read_author(required(by)),
              .at = integer(required(at))};
}

Item read_item(const Json& record) {
  auto [id, title, status, notes, by, started_at, covered_at] =
      fields(record, std::array<std::string_view, 7>{"id", "title", "status", "notes", "by",
                                                     "startedAt", "coveredAt"});
  return Item{.id = text(required(id)),
              .title = text(required(title)),
              .status = enumerated<ItemStatus>(required(status), kStatuses),
              .notes = list<Note>(required(notes), read_note),
              .by = read_author(required(by)),
              .started_at = optional_of(started_at, integer),
              .covered_at = optional_of(covered_at, integer)};
}

Suggestion read_suggestion(const Json& record) {
  auto [id, title, by, at] =
      fields(record, std::array<std::string_view, 4>{"id", "title", "by", "at"});
  return Suggestion{.id = text(required(id)),
                    .title = text(required(title)),
                    .by = read_author(required(by)),
                    .at = integer(required(at))};
}

Agenda read_agenda(const Json& record) {
  auto [title, items, suggestions, started_at] =
      fields(record, std::array<std::string_view, 4>{"title", "items", "suggestions", "startedAt"});
  // Title and start may be absent, but both lists have to be there, even if empty.
  return Agenda{.title = optional_of(title, text),
                .items = list<Item>(required(items), read_item),
                .suggestions = list<Suggestion>(required(suggestions), read_suggestion),
                .started_at = optional_of(started_at, integer)};
}

// Parses `text`, noting a key repeated within any one object (the parser
// itself would keep the last silently).
std::optional<Json> parse_without_duplicates(std::string_view text) {
  // One set of keys for each object still open, innermost last. The same key at different depths
  // is therefore fine: an item and a note inside it may both have "id".
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
    case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
    case Json::parse_event_t::object_end: open_objects.pop_back(); break;
    case Json::parse_event_t::key:
      // Keys that the readers would ignore are checked too, so repeating an unknown key also
      // refuses the document.
      if (!open_objects.back().insert(parsed.get<std::string>()).second) duplicate = true;
      break;
    default: break;
    }
    // Returning false would make the parser drop the value, so everything is kept and the
    // duplicate is judged after parsing.
    return true;
  };
  // With exceptions off, a syntax error comes back as a discarded value.
  Json document = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (document.is_discarded() || duplicate) return std::nullopt;
  return document;
}

// An empty value leaves its key out instead of writing null; the readers take both as absent.
void put_optional(OrderedJson& object, const char* key, const auto& value) {
  if (value) object[key] = *value;
}

template <class T> OrderedJson list_json(const std::vector<T>& values) {
  // Starts as an array so that no values give [], which the readers accept, where null would be
  // refused.
  OrderedJson out = OrderedJson::array();
  for (const auto& value : values)
    out.push_back(to_json(value));
  return out;
}

} // namespace

std::optional<Agenda> parse_agenda(std::string_view text) {
  auto document = parse_without_duplicates(text);
  if (!document) return std::nullopt;
  // `document` lives until the read ends, as the readers hold pointers into it. Only Unreadable is
  // caught; other exceptions, such as failed allocations, pass through.
  try {
    return read_agenda(*document);
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

OrderedJson to_json(const Author& author) {
  OrderedJson out = OrderedJson::object();
  out["name"] = author.name;
  put_optional(out, "via", author.via);
  return out;
}

OrderedJson to_json(const Note& note) {
  OrderedJson out = OrderedJson::object();
  out["id"] = note.id;
  out["text"] = note.text;
  // The inverse of `enumerated`: the enumerator's value picks the word.
  if (note.tag) out["tag"] = kTags[static_cast<std::size_t>(*note.tag)];
  out["prep"] = note.prep;
  out["by"] = to_json(note.by);
  out["at"] = note.at;
  return out;
}

OrderedJson to_json(const Item& item) {
  OrderedJson out = OrderedJson::object();
  out["id"] = item.id;
  out["title"] = item.title;
  out["status"] = kStatuses[static_cast<std::size_t>(item.status)];
  out["notes"] = list_json(item.notes);
  out["by"] = to_json(item.by);
  put_optional(out, "startedAt", item.started_at);
  put_optional(out, "coveredAt", item.covered_at);
  return out;
}

OrderedJson to_json(const Suggestion& suggestion) {
  OrderedJson out = OrderedJson::object();
  out["id"] = suggestion.id;
  out["title"] = suggestion.title;
  out["by"] = to_json(suggestion.by);
  out["at"] = suggestion.at;
  return out;
}

// The keys have to stay the same as those in read_agenda, or written agendas would no longer be
// readable.
OrderedJson to_json(const Agenda& agenda) {
  OrderedJson out = OrderedJson::object();
  put_optional(out, "title", agenda.title);
  out["items"] = list_json(agenda.items);
  out["suggestions"] = list_json(agenda.suggestions);
  put_optional(out, "startedAt", agenda.started_at);
  return out;
}

} // namespace vorma::app::live_call
