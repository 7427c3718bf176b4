// The dictation listener's stand-in for the live ear: it keeps every listen
// job it accepts, with the job's place in the queue, or refuses as told.
//
//   FakeListener listener;
//   LiveEar ear(listener.starter());
//   listener.finish(0, std::string("What did Ana promise?"));   // the job answers and ends
#pragma once

#include <memory>
#include <vector>

#include "app/agent_window/ears/live.h"
#include "app/dictation/dictation_manager.h"

namespace vorma::app::agent_window::testing {

class FakeListener {
public:
  Result<bool> answer = false; // accepted, not waiting behind another session

  ListenStarter starter() {
    return [this](AppHandle&, std::unique_ptr<dictation::ListenCommand> job,
                  dictation::ListenWaiterPtr waiter) -> Result<bool> {
      VORMA_TRY(answer);
      jobs.push_back(std::move(job));
      places.push_back(std::move(waiter));
      return *answer;
    };
  }
  dictation::ListenCommand& job(std::size_t i = 0) { return *jobs.at(i); }
  // The job answers and ends.
  void finish(std::size_t i, dictation::ListenResult result) {
    (void)jobs.at(i)->reply.send(std::move(result));
    places.at(i).reset();
  }

  std::vector<std::unique_ptr<dictation::ListenCommand>> jobs;
  std::vector<dictation::ListenWaiterPtr> places;
};

} // namespace vorma::app::agent_window::testing
