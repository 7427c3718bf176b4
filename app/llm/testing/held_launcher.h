// Holds the tasks of the runs the summary queue starts, so that a test can
// look at the slot before anything runs behind it.
//
//   auto launcher = std::make_shared<HeldLauncher>();
//   app.manage<SummaryRunLauncher>(launcher);
#pragma once

#include <functional>
#include <vector>

#include "app/llm/summarization_queue.h"

namespace vorma::app::llm::testing {

struct HeldLauncher final : SummaryRunLauncher {
  void launch(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  std::vector<std::function<void()>> tasks;
};

} // namespace vorma::app::llm::testing
