#include "app/instance/later_launch_reply.h"

#include <utility>

namespace vorma::app::instance {

HandOverReply reply_to_later_launch(bool exiting, const std::function<void()>& bring_forward,
                                    std::optional<std::string> page) {
  if (exiting) return HandOverReply{.page = std::nullopt, .exiting = true};
  bring_forward();
  return HandOverReply{.page = std::move(page), .exiting = false};
}

} // namespace vorma::app::instance
