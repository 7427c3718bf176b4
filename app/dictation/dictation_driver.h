// The "dictation-driver" thread and its installation. The driver starts the
// "dictation-batch" thread for the region corrections, then takes one
// command at a time from its control channel: a Start runs a dictation to its
// end, a Listen runs a listen session, anything else with nothing running is
// dropped. Installing a new driver releases every listen waiter and replaces
// the manager's driver, which ends the old one at its next receive.
//
//   run_dictation_driver(app, std::move(inbox), std::move(models));   // thread body
//   install_dictation_driver(app, std::move(driver));
#pragma once

#include "app/dictation/dictation_manager.h"
#include "vorma-core/channel.h"
#include "vorma-engine/models/dictation_driver.h"

namespace vorma::app::dictation {

void run_dictation_driver(AppHandle& app,
                          channel::Receiver<vorma::engine::DictationCommandPtr> commands,
                          vorma::engine::DictationModels models);

// Without an application state, or once shutdown closed the listen queue,
// the driver is dropped at once and ends. Otherwise the queue is closed and
// drained, the driver replaced, and the queue opened again for the new one.
void install_dictation_driver(AppHandle& app, DriverHandle driver);

// At exit: closes the listen queue for good, releases its waiters, ends a
// running dictation and listen session and dictation's waits, and drops the
// driver (waiting for its thread, which is back at once).
void stop_dictation_driver(AppHandle& app);

} // namespace vorma::app::dictation
