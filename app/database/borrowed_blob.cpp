#include "app/database/borrowed_blob.h"

#include <sqlite3.h>

namespace vorma::app::database {

Status bind_borrowed_blob(Statement& stmt, int index, std::span<const std::byte> bytes) {
  // A zero-length blob binds as an empty BLOB, not NULL.
  static const std::byte kEmpty{};
  const void* data = bytes.empty() ? &kEmpty : bytes.data();
  if (sqlite3_bind_blob64(stmt.raw(), index, data, bytes.size(), SQLITE_STATIC) != SQLITE_OK)
    return fail("{}", sqlite3_errmsg(sqlite3_db_handle(stmt.raw())));
  return {};
}

} // namespace vorma::app::database
