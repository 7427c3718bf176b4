/*
 * Keeps the list of oversize records as one JSON text in a single `sync_state` row. Reading turns
 * that text into records and fails as a whole if one of them is malformed. Updating reads the
 * stored list, drops the entries that the latest gather makes outdated, adds the new ones and
 * writes the result back. The read and the write are separate statements on the caller's
 * connection, so a transaction around them is the caller's to provide.
 */
#include "app/sync/engine/oversize.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "app/database/connection.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::sync {
namespace {

std::unexpected<std::string> oversize_failure(std::string_view cause) {
  return std::unexpected("sync: oversize record failed: " + std::string(cause));
}

// The order is that of the Oversize members and of the array form; record_from relies on it to put
// each text in its place.
constexpr std::string_view kFields[] = {"kind", "id", "tbl", "pk", "col"};

// Takes a record as five texts in order or as an object with named fields. An array must have
// exactly five elements, while further fields of an object are ignored. Errors carry the bare
// cause; read_oversize adds the prefix.
std::expected<Oversize, std::string> record_from(const nlohmann::json& element) {
  std::string parts[5];
  if (element.is_array()) {
    if (element.size() != 5) return std::unexpected("a record needs five texts");
    for (std::size_t i = 0; i < 5; ++i) {
      if (!element[i].is_string()) return std::unexpected("a record needs five texts");
      parts[i] = element[i].get<std::string>();
    }
  } else if (element.is_object()) {
    for (std::size_t i = 0; i < 5; ++i) {
      auto found = element.find(kFields[i]);
      if (found == element.end())
        return std::unexpected("missing field `" + std::string(kFields[i]) + "`");
      if (!found->is_string())
        return std::unexpected("field `" + std::string(kFields[i]) + "` is not a text");
      parts[i] = found->get<std::string>();
    }
  } else {
    return std::unexpected("a record is neither an object nor an array");
  }
  return Oversize{parts[0], parts[1], parts[2], parts[3], parts[4]};
}

std::string list_text(const std::vector<Oversize>& records) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& record : records) {
    nlohmann::ordered_json object;
    object["kind"] = record.kind;
    object["id"] = record.id;
    object["tbl"] = record.tbl;
    object["pk"] = record.pk;
    object["col"] = record.col;
    list.push_back(std::move(object));
  }
  // Invalid UTF-8 in a text is written as the replacement character; the default handler would
  // throw.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

std::expected<std::vector<Oversize>, std::string> read_oversize(database::Connection& conn) {
  auto stored = database::query_value<std::string>(conn, "SELECT v FROM sync_state WHERE k = ?1",
                                                   kOversizeKey);
  if (!stored) return oversize_failure(stored.error().message);
  // No row means an empty list, the state that an update leaves when no records remain.
  if (!*stored) return std::vector<Oversize>{};
  // A repeated key inside a record is refused like a missing one.
  auto parsed = vorma::parse_strict_json(**stored);
  if (!parsed) return oversize_failure(parsed.error().message);
  if (!parsed->is_array()) return oversize_failure("the list is not a JSON array");
  std::vector<Oversize> records;
  records.reserve(parsed->size());
  for (const auto& element : *parsed) {
    auto record = record_from(element);
    if (!record) return oversize_failure(record.error());
    records.push_back(std::move(*record));
  }
  return records;
}

std::expected<void, std::string> update_oversize_list(database::Connection& conn,
                                                      const std::vector<EntityKey>& gathered,
                                                      const std::vector<Oversize>& found) {
  VORMA_ASSIGN_OR_RETURN(auto stored, read_oversize(conn));
  if (stored.empty() && found.empty()) return {};

  // Every entity gathered or found this time loses its old records. With A and B stored, gathering
  // A and finding nothing leaves only B; finding A again leaves B and A's new records.
  std::set<EntityKey> replaced(gathered.begin(), gathered.end());
  for (const auto& record : found)
    replaced.emplace(record.kind, record.id);
  // A set drops duplicates and fixes the order, so the same records give the same text.
  std::set<Oversize> kept;
  for (auto& record : stored)
    if (!replaced.contains({record.kind, record.id})) kept.insert(std::move(record));
  kept.insert(found.begin(), found.end());
  const std::vector<Oversize> list(kept.begin(), kept.end());

  auto written =
      list.empty()
          ? database::run_statement(conn, "DELETE FROM sync_state WHERE k = ?1", kOversizeKey)
          : database::run_statement(conn,
                                    "INSERT INTO sync_state (k, v) VALUES (?1, ?2)\n"
                                    "         ON CONFLICT(k) DO UPDATE SET v = excluded.v",
                                    kOversizeKey, list_text(list));
  if (!written) return oversize_failure(written.error().message);
  return {};
}

} // namespace vorma::app::sync
