#include "app/instance/page_announcement.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "vorma-core/log.h"

namespace vorma::app::instance {

namespace {
constexpr std::string_view kShellTarget = "vorma_platform::shell";
constexpr std::string_view kPagePrefix = "[shell] loopback page: ";

bool may_announce(log::Level level, std::string_view target) {
  return level == log::Level::Info && target == kShellTarget;
}
} // namespace

struct PageAnnouncement::State {
  mutable std::mutex mutex;
  std::optional<std::string> address;
};

namespace {
// Keeps the announced address and passes every record on to the sink it wraps,
// which still decides on its own what it keeps.
class WatchingSink final : public log::Sink {
public:
  WatchingSink(std::shared_ptr<log::Sink> next, std::shared_ptr<PageAnnouncement::State> state)
      : next_(std::move(next)), state_(std::move(state)) {}

  bool enabled(log::Level level, std::string_view target) const override {
    return may_announce(level, target) || (next_ && next_->enabled(level, target));
  }

  void write(const log::Record& record) override {
    if (may_announce(record.level, record.target) && record.message.starts_with(kPagePrefix)) {
      std::lock_guard lock(state_->mutex);
      state_->address = std::string(record.message.substr(kPagePrefix.size()));
    }
    if (next_ && next_->enabled(record.level, record.target)) next_->write(record);
  }

private:
  const std::shared_ptr<log::Sink> next_;
  const std::shared_ptr<PageAnnouncement::State> state_;
};
} // namespace

std::shared_ptr<PageAnnouncement> PageAnnouncement::watch() {
  auto state = std::make_shared<State>();
  // The announcement is an info line, which the wrapped sink may filter out.
  const log::Level level = std::max(log::internal::g_max_level.load(), log::Level::Info);
  log::install_sink(std::make_shared<WatchingSink>(log::current_sink(), state), level);
  return std::make_shared<PageAnnouncement>(std::move(state));
}

std::optional<std::string> PageAnnouncement::address() const {
  std::lock_guard lock(state_->mutex);
  return state_->address;
}

} // namespace vorma::app::instance
