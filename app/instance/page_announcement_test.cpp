#include "app/instance/page_announcement.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "vorma-core/log.h"

namespace vorma::app::instance {
namespace {

// A sink that keeps warnings and errors only, as a filtered console would.
class WarningsSink final : public log::Sink {
public:
  bool enabled(log::Level level, std::string_view) const override {
    return level <= log::Level::Warn;
  }
  void write(const log::Record& record) override {
    std::lock_guard lock(mutex);
    messages.emplace_back(record.message);
  }
  std::mutex mutex;
  std::vector<std::string> messages;
};

TEST(PageAnnouncement, KeepsTheShellsPageAddressAndLeavesTheWrappedSinkAsItWas) {
  const auto previous = log::current_sink();
  const auto previous_level = log::internal::g_max_level.load();
  auto warnings = std::make_shared<WarningsSink>();
  log::install_sink(warnings, log::Level::Warn);

  auto page = PageAnnouncement::watch();
  EXPECT_EQ(page->address(), std::nullopt);
  log::info("vorma_app::boot", "[shell] loopback page: http://elsewhere/");
  log::info("vorma_platform::shell", "[shell] loopback window x: http://127.0.0.1:9/x");
  EXPECT_EQ(page->address(), std::nullopt);
  log::info("vorma_platform::shell", "[shell] loopback page: http://127.0.0.1:4000/?token=abc");
  log::warn("vorma_app::boot", "still kept");
  log::debug("vorma_platform::shell", "[shell] loopback page: http://debug/");

  EXPECT_EQ(page->address(), "http://127.0.0.1:4000/?token=abc");
  EXPECT_EQ(warnings->messages, std::vector<std::string>{"still kept"});
  log::install_sink(previous, previous_level);
}

} // namespace
} // namespace vorma::app::instance
