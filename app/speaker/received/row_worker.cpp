#include "app/speaker/received/row_worker.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

void RowMaybesQueue::enqueue(std::span<const std::string>) {}
std::set<std::string> RowMaybesQueue::wait_and_take() { return {}; }
void RowMaybesQueue::stop() {}
bool RowMaybesQueue::stopped() const { return true; }

void enqueue_row_maybes(RowMaybesQueue& queue, std::span<const std::string> meeting_ids) {}

void enqueue_recent_received(database::Connection& conn, RowMaybesQueue& queue) {}

void row_maybes_worker(AppHandle& app) {}

} // namespace vorma::app::speaker
