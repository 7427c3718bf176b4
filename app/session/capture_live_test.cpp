#include "app/session/capture_live.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/session/session.h"

namespace vorma::app::session {
namespace {

// A recording goes live with `mark`; an imported file's has none.
GoLive going_live(std::string meeting, double mark = 1700000000.0) {
  GoLive go;
  go.meeting_id = std::move(meeting);
  go.live_mark = mark;
  go.now = 1700000000.0;
  return go;
}

StartRequest manual_start(std::string meeting) {
  StartRequest request;
  request.meeting_id = std::move(meeting);
  request.source = "manual";
  return request;
}

TEST(CaptureIsLive, OnlyARecordingCapturesAndTheExceptionIsItsMeeting) {
  struct Case {
    const char* what;
    std::function<void(SessionState&)> set_up;
    bool live;
    bool live_except_a; // asked with meeting "a" excepted
  };
  const Case cases[] = {
      {"idle", [](SessionState&) {}, false, false},
      {"recording a", [](SessionState& s) { go_live(s, going_live("a")); }, true, false},
      {"recording b", [](SessionState& s) { go_live(s, going_live("b")); }, true, true},
      {"starting a recording of a",
       [](SessionState& s) { begin_if_idle(s, manual_start("a"), {}); }, true, false},
      {"starting an import",
       [](SessionState& s) {
         begin_if_idle(s, StartRequest::for_import("b"), StartProvenance::for_import());
       },
       false, false},
      {"transcribing an import",
       [](SessionState& s) {
         begin_if_idle(s, StartRequest::for_import("b"), StartProvenance::for_import());
         go_live(s, going_live("b", 0));
       },
       false, false},
      {"a recording that stopped",
       [](SessionState& s) { stop_live(s, go_live(s, going_live("b"))); }, false, false},
      {"busy only", [](SessionState& s) { s.busy = 1; }, false, false},
  };
  for (const Case& c : cases) {
    SessionRegistry registry;
    c.set_up(*registry.lock_session());
    EXPECT_EQ(capture_is_live(registry), c.live) << c.what;
    EXPECT_EQ(capture_is_live(registry, "a"), c.live_except_a) << c.what;
  }
}

} // namespace
} // namespace vorma::app::session
