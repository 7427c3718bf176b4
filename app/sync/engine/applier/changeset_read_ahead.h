// Reads the change sets of the next pending messages on worker threads
// while the current one is applied: each worker opens a reader of its own
// (an in-memory library lends the pool's), takes the message's payload and
// parses it; a message collection has just read for it is taken from there.
// The applier still reads the payload in its own transaction and uses a
// worker's parse only when the bytes are the same, so a read ahead can make
// applying faster but never different.
//
//   ChangesetReadAhead ahead(engine.db, rows, &engine.collected);
//   for (std::size_t i = 0; i < rows.size(); ++i) {
//     std::optional<ReadChangeset> read = ahead.take(i);   // before the writer is locked
//     ...
//   }
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/engine/applier/apply_outcome.h"
#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::sync {

class CollectedChangesets;

// One payload and what the change-set reader made of it. The payload is
// shared: collection stores the same bytes while they are read.
struct ReadChangeset {
  std::shared_ptr<const vorma::sync::Bytes> payload;
  vorma::sync::SyncResult<vorma::sync::Changeset> changeset;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(payload->data()), payload->size()};
  }
};

// `payload` read by the change-set reader, with its parts on a few threads.
ReadChangeset read_changeset_ahead(std::shared_ptr<const vorma::sync::Bytes> payload);

// The parse of `payload`, taken from `ahead` when it was made of the same bytes.
vorma::sync::SyncResult<vorma::sync::Changeset> changeset_from(std::string_view payload,
                                                               std::optional<ReadChangeset>* ahead);

class ChangesetReadAhead {
public:
  // Messages of kinds 1 and 2 among `rows` are read at most `depth` ahead;
  // those `collected` holds (when given) are taken from it.
  ChangesetReadAhead(std::shared_ptr<database::DbPool> db, std::span<const InboxRow> rows,
                     CollectedChangesets* collected = nullptr, std::size_t depth = 2);
  ChangesetReadAhead(const ChangesetReadAhead&) = delete;
  ChangesetReadAhead& operator=(const ChangesetReadAhead&) = delete;
  // Waits for the workers still running.
  ~ChangesetReadAhead();

  // What was read for rows[index], if anything; starts the reads after it.
  // Call it without holding the writer: an in-memory library's pool lends
  // the workers the writer.
  std::optional<ReadChangeset> take(std::size_t index);

private:
  void start_up_to(std::size_t end);

  std::shared_ptr<database::DbPool> db_;
  std::span<const InboxRow> rows_;
  CollectedChangesets* collected_;
  std::size_t depth_;
  std::size_t started_ = 0; // rows before this index have had their read started (or skipped)
  std::vector<std::optional<std::future<std::optional<ReadChangeset>>>> reads_;
};

} // namespace vorma::app::sync
