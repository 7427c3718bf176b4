// Turns the rows of one gathered or snapshot batch into a change-set message
// and queues it in the outbox. A message the outbox refuses for its size is
// dropped, and its meetings and dictations are listed as oversize instead:
// the caller still commits, so they are not tried again until marked anew,
// and then (for a gathered message) in full.
//
//   VORMA_TRY(queue_changeset(conn, {.kind = SyncMessageKind::Changeset, .rows = rows,
//                                    .recipients = to, .meetings = ids, .now_ms = now}));
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "app/sync/engine/outbox.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// The bytes a row change takes in the message; 0 when it cannot be written.
std::size_t row_json_size(const vorma::sync::RowChange& row);

struct ChangesetMessage {
  SyncMessageKind kind = SyncMessageKind::Changeset;
  std::vector<vorma::sync::RowChange> rows{};
  std::vector<vorma::sync::RowChange> refs{};
  std::map<std::string, std::string> origins{};           // meeting id -> device hex
  std::map<std::string, std::string> dictation_origins{}; // dictation id -> device hex
  std::vector<vorma::sync::DeviceId> recipients{};
  std::vector<std::string> meetings{}; // the meetings the message carries
  std::uint64_t now_ms = 0;
  // The rows' and refs' texts when the caller has written them already (as
  // gathering and snapshots do to count bytes), one per row; written here
  // when their counts do not match.
  std::vector<std::string> row_texts{};
  std::vector<std::string> ref_texts{};
};

// Splits written rows into the message's rows and their texts.
void split_written(std::vector<vorma::sync::WrittenRow> written,
                   std::vector<vorma::sync::RowChange>& rows, std::vector<std::string>& texts);

// ("sync: encode changeset: …", the outbox's and the oversize list's texts)
std::expected<void, std::string> queue_changeset(database::Connection& conn,
                                                 ChangesetMessage message);

} // namespace vorma::app::sync
