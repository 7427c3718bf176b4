// What the running instance tells a later launch of the program.
//
//   return reply_to_later_launch(lifecycle.exit_in_progress, [&] { raise(launch); },
//                                page->address());
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/instance/hand_over_wire.h"

namespace vorma::app::instance {

// Once the exit has begun the launch hears that this process is going: it
// waits for the lock and runs itself, rather than ending on the word of a
// process that ends, and nothing is brought forward. Otherwise `bring_forward`
// runs and the launch hears the running page's address, when there is one.
HandOverReply reply_to_later_launch(bool exiting, const std::function<void()>& bring_forward,
                                    std::optional<std::string> page);

} // namespace vorma::app::instance
