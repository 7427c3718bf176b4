// Storing a received message for the applier: one `sync_inbox` row in state
// 'pending' and the sender's 'in' counter raised to the number it gave this
// device, in one transaction.
//
//   VORMA_TRY(store_inbox_message(engine, opened.header, opened.kind, opened.payload, now_ms));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-sync-core/envelope_header.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

// A message id already stored keeps its row; the counter is raised either
// way and never lowered. Nothing changes when it fails ("sync: store inbox
// message failed: …", "sync: record seq failed: …", "sync: commit failed: …").
std::expected<void, std::string>
store_inbox_message(SyncEngine& engine, const vorma::sync::EnvelopeHeader& header,
                    std::uint8_t kind, vorma::sync::ByteView payload, std::uint64_t now_ms);

// The payload stored for `message_id`, a blob or a text, read in one copy;
// none when the inbox has no such message. The error is SQLite's.
Result<std::optional<vorma::sync::Bytes>> read_inbox_payload(database::Connection& conn,
                                                             std::string_view message_id);

} // namespace vorma::app::sync
