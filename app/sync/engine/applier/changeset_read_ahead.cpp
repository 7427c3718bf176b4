#include "app/sync/engine/applier/changeset_read_ahead.h"

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/apply/run_in_pieces.h"
#include "app/sync/engine/applier/collected_changesets.h"
#include "app/sync/engine/collect/inbox_store.h"
#include "vorma-sync-core/exchange/changeset_parts.h"

#include <system_error>

namespace vorma::app::sync {
namespace {

bool carries_changeset(const InboxRow& row) { return row.kind == 1 || row.kind == 2; }

// Rows per thread at least, so that small change sets stay on one.
constexpr std::size_t kRowsPerThread = 512;

void run_on_threads(std::size_t n, const std::function<void(std::size_t, std::size_t)>& work) {
  run_in_pieces(n, kRowsPerThread, work);
}

// None when the payload cannot be read here; the applier then reads it itself.
// A library file gets a connection of its own, so the read never waits for
// (or holds up) the readers the rest of the application borrows.
std::optional<ReadChangeset> read_on_worker(database::DbPool& db, const std::string& message_id) {
  Result<std::optional<vorma::sync::Bytes>> payload = std::nullopt;
  if (!db.path().empty()) {
    auto conn = database::open_reader(db.path());
    if (!conn) return std::nullopt;
    payload = read_inbox_payload(*conn, message_id);
  } else {
    auto reader = db.checkout_reader();
    if (!reader) return std::nullopt;
    payload = read_inbox_payload(reader->connection(), message_id);
  }
  if (!payload || !*payload) return std::nullopt;
  return read_changeset_ahead(std::make_shared<const vorma::sync::Bytes>(std::move(**payload)));
}

} // namespace

ReadChangeset read_changeset_ahead(std::shared_ptr<const vorma::sync::Bytes> payload) {
  ReadChangeset read{.payload = std::move(payload), .changeset = {}};
  read.changeset = vorma::sync::read_changeset_in_parts(read.text(), run_on_threads);
  return read;
}

vorma::sync::SyncResult<vorma::sync::Changeset>
changeset_from(std::string_view payload, std::optional<ReadChangeset>* ahead) {
  if (ahead && *ahead && (*ahead)->payload && (*ahead)->text() == payload) {
    auto changeset = std::move((*ahead)->changeset);
    ahead->reset();
    return changeset;
  }
  return vorma::sync::read_changeset(payload);
}

ChangesetReadAhead::ChangesetReadAhead(std::shared_ptr<database::DbPool> db,
                                       std::span<const InboxRow> rows,
                                       CollectedChangesets* collected, std::size_t depth)
    : db_(std::move(db)), rows_(rows), collected_(collected), depth_(depth), reads_(rows.size()) {}

ChangesetReadAhead::~ChangesetReadAhead() {
  for (auto& read : reads_)
    if (read && read->valid()) read->wait();
}

void ChangesetReadAhead::start_up_to(std::size_t end) {
  end = std::min(end, rows_.size());
  for (; started_ < end; ++started_) {
    const InboxRow& row = rows_[started_];
    if (!carries_changeset(row)) continue;
    if (collected_) {
      if (auto handed = collected_->take(row.message_id)) {
        reads_[started_] = std::move(*handed);
        continue;
      }
    }
    if (!db_) continue;
    try {
      reads_[started_] = std::async(
          std::launch::async, [db = db_, id = row.message_id] { return read_on_worker(*db, id); });
    } catch (const std::system_error&) {
      // No thread to spare: the applier reads this one itself.
    }
  }
}

std::optional<ReadChangeset> ChangesetReadAhead::take(std::size_t index) {
  if (index >= rows_.size()) return std::nullopt;
  // The read of this row and of the `depth` changes sets after it run while it is applied.
  std::size_t end = index + 1;
  for (std::size_t counted = 0; end < rows_.size() && counted < depth_; ++end)
    if (carries_changeset(rows_[end])) ++counted;
  start_up_to(end);
  auto& read = reads_[index];
  if (!read || !read->valid()) return std::nullopt;
  std::optional<ReadChangeset> result;
  try {
    result = read->get();
  } catch (const std::exception&) {
    // Out of memory on a worker, say: the applier reads this one itself.
  }
  read.reset();
  return result;
}

} // namespace vorma::app::sync
