#include "app/database/tags.h"

#include <cstddef>
#include <memory>

#include <unicode/ucasemap.h>

#include "app/database/connection.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"

namespace vorma::app::database {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Full Unicode lower-casing (root locale, so final sigma and dotted capital I
// follow the default rules). Text ICU cannot convert falls back to ASCII
// folding, which still gives every name a stable hue.
std::string full_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return ascii_lower(text);
  std::string out(text.size() * 3 + 4, '\0');
  int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                        text.data(), static_cast<int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(length), '\0');
    length = ucasemap_utf8ToLower(map.get(), out.data(), length, text.data(),
                                  static_cast<int32_t>(text.size()), &status);
  }
  if (U_FAILURE(status)) return ascii_lower(text);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

} // namespace

int hue_for_name(std::string_view name) {
  const std::string lower = full_lower(name);
  if (lower.empty()) return 61;
  std::uint32_t hash = 2166136261u;
  for (unsigned char byte : lower) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return static_cast<int>(hash % 360u);
}

Result<Tag> tag_from_row(const Statement& stmt) {
  auto id = stmt.get<std::string>(0);
  if (!id) return std::unexpected(id.error());
  auto name = stmt.get<std::string>(1);
  if (!name) return std::unexpected(name.error());
  auto hue = stmt.get<std::int64_t>(2);
  if (!hue) return std::unexpected(hue.error());
  auto created_at = stmt.get<double>(3);
  if (!created_at) return std::unexpected(created_at.error());
  return Tag{std::move(*id), std::move(*name), *hue, *created_at};
}

Result<Tag> upsert_tag(Connection& conn, std::string_view name) {
  auto failed = [&](const Error& e) {
    return fail("Failed to upsert tag {}: {}", name, e.message);
  };
  // The no-op update on a name clash makes RETURNING give the existing row, so
  // two callers racing to create one name both end up with the same tag.
  auto stmt =
      conn.prepare_cached("INSERT INTO tag (id, name, hue, createdAt) VALUES (?1, ?2, ?3, ?4) "
                          "ON CONFLICT(name) DO UPDATE SET name = tag.name "
                          "RETURNING id, name, hue, createdAt");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(new_uuid_v4(), name, hue_for_name(name), now_seconds()); !bound)
    return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return fail("Failed to upsert tag {}: no row returned", name);
  auto tag = tag_from_row(*stmt);
  if (!tag) return failed(tag.error());
  if (auto done = stmt->step(); !done) return failed(done.error());
  return tag;
}

} // namespace vorma::app::database
