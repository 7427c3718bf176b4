// The live-call service: a hosted call room attached to one meeting, which
// the system opens for the host, invites guests to, and tells about the
// meeting's recording. This build carries only the null form, which creates
// no calls; a service is registered with `app.manage<LiveCallService>(…)`.
//
//   auto links = live_call_service(app).start_call(db, id, /*later=*/false, start_ms);
//   live_call_recording_started(app, meeting_id);   // after "sessionStarted"
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/live_call/agenda.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::engine {
struct CommittedUtterance;
}
namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::live_call {

// Where the host runs the call and the link guests join by.
struct LiveCallLinks {
  std::string host_url;
  std::string guest_url;
  bool operator==(const LiveCallLinks&) const = default;
};

// Shared by every thread for the life of the process: each operation may be
// called from any thread at any time.
class LiveCallService {
public:
  virtual ~LiveCallService() = default;
  // Creates the call of `meeting_id`; `later`: the meeting starts more than
  // ten minutes from now. Blocks until the service answers.
  virtual Result<LiveCallLinks> start_call(std::shared_ptr<database::DbPool> db,
                                           std::string meeting_id, bool later,
                                           std::int64_t start_ms) = 0;
  // The meeting's recording began.
  virtual void recording_started(std::string_view meeting_id) = 0;
  // The service's work while the meeting records; returns when it is done.
  virtual void run_recording(AppHandle& app, std::shared_ptr<database::DbPool> db,
                             std::string meeting_id) = 0;
  // A transcript line of the meeting was stored.
  virtual void segment_stored(const vorma::engine::CommittedUtterance& line,
                              std::string_view meeting_id) = 0;
  // The meeting's recording stopped.
  virtual void recording_stopped(std::string_view meeting_id) = 0;
  // A change to a call's agenda made by `author`.
  virtual Result<OrderedJson> submit_change(const Json& change, const Author& author) = 0;
};

// The answer of every call the null service refuses.
inline constexpr std::string_view kNotInThisBuild = "vorma calls aren't in this build.";

// Creates no calls and ignores every recording.
class NullLiveCallService final : public LiveCallService {
public:
  Result<LiveCallLinks> start_call(std::shared_ptr<database::DbPool>, std::string, bool,
                                   std::int64_t) override {
    return fail(std::string(kNotInThisBuild));
  }
  void recording_started(std::string_view) override {}
  void run_recording(AppHandle&, std::shared_ptr<database::DbPool>, std::string) override {}
  void segment_stored(const vorma::engine::CommittedUtterance&, std::string_view) override {}
  void recording_stopped(std::string_view) override {}
  Result<OrderedJson> submit_change(const Json&, const Author&) override {
    return fail(std::string(kNotInThisBuild));
  }
};

// The service registered on `app`, else the null form.
LiveCallService& live_call_service(AppHandle& app);

// Tells the service that the meeting's recording began and runs the service's
// recording work in a detached task on the runtime. Returns at once; does
// nothing before the application state is registered.
void live_call_recording_started(AppHandle& app, std::string meeting_id);

} // namespace vorma::app::live_call
