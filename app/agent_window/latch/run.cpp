#include "app/agent_window/latch/run.h"

#include "app/agent_window/host/held_lines.h"

namespace vorma::app::agent_window {

struct PostMeetingLatch::State {};

PostMeetingLatch::PostMeetingLatch(LatchParts, const HeldLines&)
    : state_(std::make_shared<State>()) {}
PostMeetingLatch::~PostMeetingLatch() = default;
Status PostMeetingLatch::start(AppHandle&, const settings::AgentProfile&, std::string_view) {
  return fail(std::string(kNotReadyToListen));
}
void PostMeetingLatch::stop() {}
std::optional<LatchReading> PostMeetingLatch::reading() const { return std::nullopt; }
bool PostMeetingLatch::open() const { return false; }
void PostMeetingLatch::quit() {}

} // namespace vorma::app::agent_window
