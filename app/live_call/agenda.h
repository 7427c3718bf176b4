// The shared agenda of a live call: its topics with their progress and notes,
// and the topics participants suggest. Stored as JSON text by the live-call
// service; read strictly (a document with any fault is unreadable as a whole)
// and written back in one normalised form.
//
//   auto agenda = parse_agenda(stored_text);          // nothing: unreadable
//   OrderedJson shown = agenda ? to_json(*agenda) : to_json(Agenda{});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/json.h"

namespace vorma::app::live_call {

struct Author {
  std::string name;
  std::optional<std::string> via;
  bool operator==(const Author&) const = default;
};

enum class ItemStatus { Open, Current, Covered };
enum class NoteTag { Decision, Action };

struct Note {
  std::string id;
  std::string text;
  std::optional<NoteTag> tag;
  bool prep = false;
  Author by;
  std::int64_t at = 0;
  bool operator==(const Note&) const = default;
};

struct Item {
  std::string id;
  std::string title;
  ItemStatus status = ItemStatus::Open;
  std::vector<Note> notes;
  Author by;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> covered_at;
  bool operator==(const Item&) const = default;
};

struct Suggestion {
  std::string id;
  std::string title;
  Author by;
  std::int64_t at = 0;
  bool operator==(const Suggestion&) const = default;
};

struct Agenda {
  std::optional<std::string> title;
  std::vector<Item> items;
  std::vector<Suggestion> suggestions;
  std::optional<std::int64_t> started_at;
  bool operator==(const Agenda&) const = default;
};

// The agenda a document holds, or nothing when it is unreadable: not JSON, a
// key given twice in an object, a required key missing, a value of the wrong
// type, an unknown status or tag, an integer with a fraction or an exponent
// or outside the signed 64-bit range. A record may also be an array of its
// values in key order, exactly one per key. Keys not listed are ignored.
std::optional<Agenda> parse_agenda(std::string_view text);

// Keys in record order; absent optional values left out.
OrderedJson to_json(const Author& author);
OrderedJson to_json(const Note& note);
OrderedJson to_json(const Item& item);
OrderedJson to_json(const Suggestion& suggestion);
OrderedJson to_json(const Agenda& agenda);

} // namespace vorma::app::live_call
