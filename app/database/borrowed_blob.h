// A blob bound to a statement without the copy SQLite makes of every other
// bound value, for payloads of megabytes (queued and received messages). The
// bytes must stay as they are until the statement has run; a statement
// handed back to its connection's cache is unbound, so none keeps a hold on
// them afterwards.
//
//   VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached("INSERT INTO t (b) VALUES (?1)"));
//   VORMA_TRY(stmt.bind_all(nullptr));
//   VORMA_TRY(bind_borrowed_blob(stmt, 1, std::as_bytes(std::span(payload))));
//   VORMA_TRY(stmt.run());
#pragma once

#include <cstddef>
#include <span>

#include "app/database/connection.h"

namespace vorma::app::database {

Status bind_borrowed_blob(Statement& stmt, int index, std::span<const std::byte> bytes);

} // namespace vorma::app::database
