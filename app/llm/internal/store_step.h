// One database step of a summary-type run, run on the run's own blocking
// thread. The run is already a blocking task; waiting on the pool for a
// nested task could starve it, so the step runs in place. A step that throws
// is the step's "lost task": its text comes back as the outer error, and the
// run goes on instead of leaving the slot held.
//
//   auto written = run_store_step([&] { return save_chapters(pool, id, chapters, stamp); });
//   if (!written) log::error(kLog, "Join error persisting chapters for {}: {}", id,
//   written.error());
#pragma once

#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace vorma::app::llm::internal {

template <class Step>
auto run_store_step(Step&& step) -> std::expected<std::invoke_result_t<Step>, std::string> {
  try {
    return std::forward<Step>(step)();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("task panicked"));
  }
}

} // namespace vorma::app::llm::internal
