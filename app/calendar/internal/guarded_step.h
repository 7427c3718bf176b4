// One step of a sign-in that runs on the blocking pool: an exception that
// escapes it becomes the step's own "{task} task panicked: {cause}" failure,
// so a broken step is reported in the words of the flow that ran it.
//
//   auto row = guarded_step("connection lookup", [&] { return find(db, kind, sub); });
#pragma once

#include <exception>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::calendar::internal {

template <class Step> auto guarded_step(std::string_view task, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& e) {
    return fail("{} task panicked: {}", task, e.what());
  } catch (...) {
    return fail("{} task panicked: unknown exception", task);
  }
}

} // namespace vorma::app::calendar::internal
