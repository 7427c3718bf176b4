#include "app/instance/later_launch_reply.h"

#include <gtest/gtest.h>

namespace vorma::app::instance {
namespace {

TEST(LaterLaunchReply, IsToldTheExitHasBegunOrIsHandedThePage) {
  struct Case {
    const char* name;
    bool exiting;
    std::optional<std::string> page;
    HandOverReply reply;
    bool brought_forward;
  };
  const Case cases[] = {
      {"running, in a window", false, std::nullopt, {.page = std::nullopt}, true},
      {"running, in the browser",
       false,
       "http://127.0.0.1:4100/#t",
       {.page = "http://127.0.0.1:4100/#t"},
       true},
      {"exiting", true, "http://127.0.0.1:4100/#t", {.page = std::nullopt, .exiting = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool brought_forward = false;
    EXPECT_EQ(reply_to_later_launch(
                  c.exiting, [&] { brought_forward = true; }, c.page),
              c.reply);
    EXPECT_EQ(brought_forward, c.brought_forward);
  }
}

} // namespace
} // namespace vorma::app::instance
