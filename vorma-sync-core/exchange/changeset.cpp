/*
 * Turns change sets and single rows into compact JSON text and back. On the way out the public
 * writers share small put helpers that append to one growing string, so text built from structs
 * and text joined from ready-made pieces have the same shape. On the way in a text becomes a Json
 * tree that also knows its repeated keys, and nested functions move values out of that tree,
 * stopping at the first refusal; a plain row may be taken by a shorter path before that. A probe
 * for the schema alone builds no tree.
 */
#include "vorma-sync-core/exchange/changeset.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "vorma-core/error.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/exchange/plain_row.h"
#include "vorma-sync-core/exchange/tracked_json.h"

namespace vorma::sync {
namespace {

// ---- writing ----

void put_string(std::string& out, std::string_view text) { append_json_string(out, text); }

// Writes one field as "text":{"v":"hi","hlc":"..."}. Here the value goes in as it stands, without
// escaping or a check, so the caller must hand over finished JSON. The overload below must keep
// the same keys and order, or write_row_text and write_row_change would differ for the same row.
void put_field(std::string& out, std::string_view column, std::string_view value_json,
               std::string_view hlc) {
  put_string(out, column);
  out += ":{\"v\":";
  out += value_json;
  out += ",\"hlc\":";
  put_string(out, hlc);
  out += '}';
}

void put_field(std::string& out, std::string_view column, const FieldValue& field) {
  put_string(out, column);
  out += ":{\"v\":";
  append_compact_json(out, field.v);
  out += ",\"hlc\":";
  put_string(out, field.hlc);
  out += '}';
}

// A row around its fields, which `put_fields` writes (comma-separated).
template <class PutFields>
void put_row(std::string& out, std::string_view tbl, std::string_view pk,
             const std::optional<std::string>& present, PutFields put_fields) {
  // put_fields takes no argument and has to append to this same string, between the braces opened
  // and closed here. A row t1 of tag without fields or presence gives
  // {"tbl":"tag","pk":"t1","fields":{}}.
  out += "{\"tbl\":";
  put_string(out, tbl);
  out += ",\"pk\":";
  put_string(out, pk);
  out += ",\"fields\":{";
  put_fields();
  out += '}';
  if (present) {
    out += ",\"present\":";
    put_string(out, *present);
  }
  out += '}';
}

void put_row(std::string& out, const RowChange& row) {
  put_row(out, row.tbl, row.pk, row.present, [&] {
    bool first = true;
    for (const auto& [column, field] : row.fields) {
      if (!first) out += ',';
      first = false;
      put_field(out, column, field);
    }
  });
}

// A list of rows, each written by `put_item`.
template <class Rows, class PutItem>
void put_rows(std::string& out, const Rows& rows, PutItem put_item) {
  out += '[';
  bool first = true;
  for (const auto& row : rows) {
    if (!first) out += ',';
    first = false;
    put_item(row);
  }
  out += ']';
}

// std::map orders std::string keys by unsigned bytes, the order the format asks for.
void put_origins(std::string& out, std::string_view key,
                 const std::map<std::string, std::string>& origins) {
  // An empty map leaves the key out altogether. Otherwise the leading comma relies on something
  // standing before it: origins with m1 from ab appends ,"origins":{"m1":"ab"}. The key goes in
  // unescaped, which suits the two literals passed.
  if (origins.empty()) return;
  out += ",\"";
  out += key;
  out += "\":{";
  bool first = true;
  for (const auto& [id, device] : origins) {
    if (!first) out += ',';
    first = false;
    put_string(out, id);
    out += ':';
    put_string(out, device);
  }
  out += '}';
}

// ---- reading ----

SyncResult<std::uint32_t> schema_of(const Json& value) {
  // The kind is tested before the value is fetched: -1 is a signed number and 2.0 a float, so both
  // are refused here. The range test then keeps the cast from wrapping; 4294967295 passes, while
  // 4294967296 would become 0.
  if (!value.is_number_unsigned() ||
      value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return unreadable("schema is not an integer from 0 to 4294967295");
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// The readers address values by position in these lists, so reordering a list means changing the
// indexes too. The keys a reader dereferences without a test come first, and the number passed to
// record_values covers exactly those.
constexpr std::string_view kFieldKeys[] = {"v", "hlc"};
constexpr std::string_view kRowKeys[] = {"tbl", "pk", "fields", "present"};
constexpr std::string_view kChangesetKeys[] = {"schema", "rows", "refs", "origins",
                                               "dictation_origins"};

// Moves v out of the tree instead of copying it, so a node can be read only once.
SyncResult<FieldValue> field_of(const TrackedJson& doc, Json& node) {
  VORMA_ASSIGN_OR_RETURN(
      auto view, record_values(doc, node, kFieldKeys, 2, UnknownKeys::Skip, "a field value"));
  const std::vector<Json*>& values = view;
  VORMA_ASSIGN_OR_RETURN(auto hlc, take_string(*values[1], "hlc"));
  return FieldValue{.v = std::move(*values[0]), .hlc = std::move(hlc)};
}

SyncResult<RowChange> row_of(const TrackedJson& doc, Json& node) {
  VORMA_ASSIGN_OR_RETURN(auto view,
                         record_values(doc, node, kRowKeys, 3, UnknownKeys::Skip, "a row change"));
  const std::vector<Json*>& values = view;
  RowChange row;
  VORMA_ASSIGN_OR_RETURN(auto tbl, take_string(*values[0], "tbl"));
  row.tbl = std::move(tbl);
  VORMA_ASSIGN_OR_RETURN(auto pk, take_string(*values[1], "pk"));
  row.pk = std::move(pk);

  Json& fields = *values[2];
  if (!fields.is_object()) return unreadable("fields is not an object");
  // A column twice would leave open which value and clock were meant.
  if (doc.repeats_any(fields)) return unreadable("a column stands twice in fields");
  for (auto& [column, value] : fields.get_ref<Json::object_t&>()) {
    VORMA_ASSIGN_OR_RETURN(auto field, field_of(doc, value));
    row.fields.emplace(column, std::move(field));
  }

  // A null presence counts as no presence, unlike a null origins, which changeset_of refuses.
  if (Json* present = values[3]; present && !present->is_null()) {
    VORMA_ASSIGN_OR_RETURN(auto clock, take_string(*present, "present"));
    row.present = std::move(clock);
  }
  return row;
}

SyncResult<std::vector<RowChange>> rows_of(const TrackedJson& doc, Json& node,
                                           std::string_view what) {
  if (!node.is_array()) return unreadable(std::string(what) + " is not an array");
  std::vector<RowChange> rows;
  rows.reserve(node.size());
  for (Json& item : node) {
    VORMA_ASSIGN_OR_RETURN(auto row, row_of(doc, item));
    rows.push_back(std::move(row));
  }
  return rows;
}

// A map of ids to device ids; the reader kept the later value of a repeated id.
SyncResult<std::map<std::string, std::string>> origins_of(Json& node, std::string_view what) {
  if (!node.is_object()) return unreadable(std::string(what) + " is not an object");
  std::map<std::string, std::string> origins;
  for (const auto& [id, device] : node.get_ref<const Json::object_t&>()) {
    if (!device.is_string())
      return unreadable(std::string(what) + " holds a value that is not a string");
    origins.emplace(id, device.get<std::string>());
  }
  return origins;
}

SyncResult<Changeset> changeset_of(const TrackedJson& doc, Json& node) {
  VORMA_ASSIGN_OR_RETURN(
      auto view, record_values(doc, node, kChangesetKeys, 3, UnknownKeys::Refuse, "a change set"));
  const std::vector<Json*>& values = view;
  // Runs before the readers, which would refuse a null too, but with a message about the wrong
  // type.
  for (std::size_t i = 0; i < std::size(kChangesetKeys); ++i)
    if (const Json* value = values[i]; value && value->is_null())
      return unreadable(std::string(kChangesetKeys[i]) + " is null");
  Changeset changeset;
  VORMA_ASSIGN_OR_RETURN(auto schema, schema_of(*values[0]));
  changeset.schema = schema;
  VORMA_ASSIGN_OR_RETURN(auto rows, rows_of(doc, *values[1], "rows"));
  changeset.rows = std::move(rows);
  VORMA_ASSIGN_OR_RETURN(auto refs, rows_of(doc, *values[2], "refs"));
  changeset.refs = std::move(refs);
  if (Json* origins = values[3]) {
    VORMA_ASSIGN_OR_RETURN(auto read, origins_of(*origins, "origins"));
    changeset.origins = std::move(read);
  }
  if (Json* origins = values[4]) {
    VORMA_ASSIGN_OR_RETURN(auto read, origins_of(*origins, "dictation_origins"));
    changeset.dictation_origins = std::move(read);
  }
  return changeset;
}

// Reads `schema` from the parser's events without building anything: the
// top level must be an object (every other key skipped) or an array of one value.
class ProbeReader : public JsonSaxTypes {
public:
  const std::string& error() const { return error_; }
  const std::optional<Json>& schema() const { return schema_; }

  // Each number keeps the kind the parser gave it, because schema_of later refuses signed and
  // float numbers by kind.
  bool null() { return value(Json(nullptr)); }
  bool boolean(bool v) { return value(Json(v)); }
  bool number_integer(number_integer_t v) { return value(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return value(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return value(Json(v)); }
  // A string is never a schema; its text is not needed to refuse it.
  bool string(string_t&) { return value(Json("")); }
  bool binary(binary_t&) { return fault("binary value"); }

  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Only a key directly in a top-level object counts, so a schema inside a row is passed over.
  // Under an array root, keys start at depth 2 and never match. The flag set here is used up by
  // the next value at depth 1, which is this key's own value.
  bool key(string_t& key) {
    if (depth_ != 1) return true;
    if (key != "schema") return true;
    if (seen_schema_key_) return fault("repeated key \"schema\"");
    seen_schema_key_ = true;
    expecting_schema_ = true;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    return fault("not JSON at byte " + std::to_string(position) + ": " + ex.what());
  }

private:
  // A value directly inside the top level is the candidate for `schema`; a
  // container there is none (it is skipped in an object, refused as the value).
  bool value(Json scalar) {
    if (depth_ == 0) return fault("a probe is not an object or array");
    if (depth_ == 1) return top_level_value(&scalar);
    return true;
  }

  // Called for each value directly inside the root, with null for a container. For
  // {"rows":[],"schema":4} the rows array arrives while no schema is expected and passes; then the
  // key raises the flag and 4 is stored. For [2,3] the 2 is stored and the 3 refused.
  bool top_level_value(const Json* scalar) {
    if (root_is_array_) {
      if (++array_values_ > 1) return fault("a probe array holds more than one value");
      if (!scalar) return fault("schema is not an integer");
      schema_ = *scalar;
      return true;
    }
    if (!expecting_schema_) return true;
    expecting_schema_ = false;
    if (!scalar) return fault("schema is not an integer");
    schema_ = *scalar;
    return true;
  }

  bool open(bool array) {
    // The root itself is no candidate for the schema; a container one level down is, and it is
    // judged before the depth grows.
    if (depth_ == 0)
      root_is_array_ = array;
    else if (depth_ == 1 && !top_level_value(nullptr))
      return false;
    // depth_ is still the count before this container, so at a limit of 128 the 128th one opens
    // and the 129th is refused.
    if (depth_ >= kMaxSyncJsonDepth)
      return fault("nesting deeper than " + std::to_string(kMaxSyncJsonDepth) + " levels");
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  bool fault(std::string reason) {
    // Returning false makes the parser stop, so the first reason is the one kept.
    error_ = std::move(reason);
    return false;
  }

  // Containers open at the moment; 0 is outside the root, 1 directly inside it.
  std::size_t depth_ = 0;
  bool root_is_array_ = false;
  std::size_t array_values_ = 0;
  bool seen_schema_key_ = false;
  bool expecting_schema_ = false;
  std::optional<Json> schema_;
  std::string error_;
};

} // namespace

std::uint32_t changeset_schema(const std::vector<RowChange>& rows,
                               const std::vector<RowChange>& refs) {
  // Takes the highest need among rows and refs, whatever their order: a meeting with sourceLocks
  // in rows and a dictation in refs give 4. The field's presence decides, so a null value raises
  // the version too.
  std::uint32_t schema = 2;
  for (const auto* list : {&rows, &refs}) {
    for (const RowChange& row : *list) {
      if (row.tbl == "dictation")
        schema = std::max<std::uint32_t>(schema, 4);
      else if (row.tbl == "meeting" && row.fields.contains("sourceLocks"))
        schema = std::max<std::uint32_t>(schema, 3);
      else if (row.tbl == "summary" && row.fields.contains("cutOff"))
        schema = std::max<std::uint32_t>(schema, 5);
    }
  }
  return schema;
}

namespace {

// The change set around its rows and refs, which `put_lists` writes with
// the key between them.
template <class PutRows, class PutRefs>
std::string put_changeset(std::uint32_t schema, PutRows put_rows_list, PutRefs put_refs_list,
                          const std::map<std::string, std::string>& origins,
                          const std::map<std::string, std::string>& dictation_origins,
                          std::size_t size_hint, std::string_view head = {}) {
  std::string out;
  out.reserve(head.size() + size_hint + 64);
  out += head;
  out += "{\"schema\":" + std::to_string(schema) + ",\"rows\":";
  put_rows_list(out);
  out += ",\"refs\":";
  put_refs_list(out);
  put_origins(out, "origins", origins);
  put_origins(out, "dictation_origins", dictation_origins);
  out += '}';
  return out;
}

} // namespace

std::string write_changeset(const Changeset& changeset) {
  auto list = [](const std::vector<RowChange>& rows) {
    return [&rows](std::string& out) {
      put_rows(out, rows, [&out](const RowChange& row) { put_row(out, row); });
    };
  };
  return put_changeset(changeset.schema, list(changeset.rows), list(changeset.refs),
                       changeset.origins, changeset.dictation_origins, 0);
}

std::string write_changeset_text(std::uint32_t schema, std::span<const std::string> rows,
                                 std::span<const std::string> refs,
                                 const std::map<std::string, std::string>& origins,
                                 const std::map<std::string, std::string>& dictation_origins,
                                 std::string_view head) {
  // The row texts are joined as they stand, without being parsed, so each has to be a complete row
  // already. Two rows of 100 bytes count as 202, a comma for each.
  std::size_t size = 0;
  for (const auto list : {rows, refs})
    for (const std::string& text : list)
      size += text.size() + 1;
  // Each origin: two quoted ids, a colon and a comma; reserving for them
  // saves copying a large text once more at its end.
  for (const auto* map : {&origins, &dictation_origins})
    for (const auto& [id, device] : *map)
      size += id.size() + device.size() + 6;
  // The inner closure holds the span by value, as the parameter texts is gone when it runs.
  auto list = [](std::span<const std::string> texts) {
    return [texts](std::string& out) {
      put_rows(out, texts, [&out](const std::string& text) { out += text; });
    };
  };
  return put_changeset(schema, list(rows), list(refs), origins, dictation_origins, size, head);
}

std::string write_row_change(const RowChange& row) {
  std::string out;
  put_row(out, row);
  return out;
}

WrittenRow written_row(RowChange row) {
  // Written before the move on the next line empties row.
  std::string text = write_row_change(row);
  return WrittenRow{.row = std::move(row), .text = std::move(text)};
}

std::string write_row_text(std::string_view tbl, std::string_view pk,
                           std::span<const WrittenField> fields,
                           const std::optional<std::string>& present) {
  // An estimate: each field adds 19 fixed bytes of quotes, keys, braces and comma, rounded up to
  // 20. Escapes or a presence clock may need more, and the string then grows.
  std::size_t size = tbl.size() + pk.size() + 64;
  for (const auto& field : fields)
    size += field.column.size() + field.value_json.size() + field.hlc.size() + 20;
  std::string out;
  out.reserve(size);
  put_row(out, tbl, pk, present, [&] {
    bool first = true;
    // The fields go out in the order given, neither sorted nor tested for repeats.
    for (const auto& field : fields) {
      if (!first) out += ',';
      first = false;
      put_field(out, field.column, field.value_json, field.hlc);
    }
  });
  return out;
}

SyncResult<Changeset> read_changeset(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto doc, read_tracked_json(text));
  return changeset_of(doc, doc.value);
}

SyncResult<RowChange> read_row_change(std::string_view text) {
  // An empty answer is no refusal: the general reader starts over and decides. What the short path
  // accepts must equal what row_of would give, because rows inside a change set go through row_of
  // while rows split off from one come through here.
  if (auto plain = read_plain_row(text)) return std::move(*plain);
  VORMA_ASSIGN_OR_RETURN(auto doc, read_tracked_json(text));
  return row_of(doc, doc.value);
}

SyncResult<std::uint32_t> read_probe(std::string_view text) {
  ProbeReader reader;
  try {
    // Parses to the end even after schema was found, and strict refuses anything after the root,
    // so a broken text fails although its schema was readable.
    if (!Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/true))
      return unreadable(reader.error().empty() ? std::string("not JSON") : reader.error());
  } catch (const std::exception& ex) {
    // Only allocation can throw here; the parser reports its own faults to the reader.
    return unreadable(std::string("cannot read JSON: ") + ex.what());
  }
  // Reached by {} and [], for instance, which are well-formed but hold no value to take.
  if (!reader.schema()) return unreadable("missing key \"schema\" in a probe");
  return schema_of(*reader.schema());
}

std::optional<std::string> check_clock_text(std::string_view text) {
  // Only the form matters; the parsed clock is dropped.
  if (parse_hlc(text)) return std::nullopt;
  return "sync: refused a bad clock";
}

} // namespace vorma::sync
