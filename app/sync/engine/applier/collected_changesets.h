// Change sets that collection has just stored in the inbox, read on a worker
// thread while the tick goes on: the applier that follows finds them parsed
// instead of reading each payload back out of the inbox and waiting for its
// parse. The applier still compares the bytes with its own read of the
// inbox, so a handed-over read can make applying faster but never different.
// A few are held at most; what the applier's pass did not take is dropped
// at its end.
//
//   engine.collected.offer(message_id, payload);           // collection, as it stores
//   ChangesetReadAhead ahead(engine.db, rows, &engine.collected);
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vorma-sync-core/bytes.h"

namespace vorma::app::sync {

struct ReadChangeset;

class CollectedChangesets {
public:
  using Read = std::future<std::optional<ReadChangeset>>;
  // Reads held at once, each a payload and its parse.
  static constexpr std::size_t kHeld = 2;

  CollectedChangesets();
  // Waits for the reads still running.
  ~CollectedChangesets();
  CollectedChangesets(const CollectedChangesets&) = delete;
  CollectedChangesets& operator=(const CollectedChangesets&) = delete;

  // Starts reading `payload`, the change set stored for `message_id`; none
  // when kHeld are held already or no thread is to be had.
  void offer(const std::string& message_id, std::shared_ptr<const vorma::sync::Bytes> payload);
  // The read offered for `message_id`, taken out; none when none was.
  std::unique_ptr<Read> take(const std::string& message_id);
  // Drops what was not taken.
  void clear();

private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::unique_ptr<Read>>> held_;
};

} // namespace vorma::app::sync
