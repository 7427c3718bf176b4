// What the engine's model load hands to dictation: the body of the
// "dictation-driver" thread, the installation of a freshly started driver and
// the hidden panel. The dictation module registers its own on the application
// handle at start-up; this base class is the null form (the commands are
// drained unread, a driver is kept by the loader, no panel).
//
//   app.manage<engine::DictationDriverHost>(std::make_shared<AppDictationDriverHost>());
#pragma once

#include "vorma-core/channel.h"
#include "vorma-engine/models/dictation_driver.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

class DictationDriverHost {
public:
  virtual ~DictationDriverHost() = default;
  // Runs until `commands` closes.
  virtual void run_dictation_driver(AppHandle& app,
                                    channel::Receiver<vorma::engine::DictationCommandPtr> commands,
                                    vorma::engine::DictationModels models) = 0;
  // Takes the driver (and so ends the one it replaces).
  virtual void install_dictation_driver(AppHandle& app, vorma::engine::DictationDriver driver) = 0;
  // Creates the dictation panel, hidden, unless it exists.
  virtual void ensure_dictation_window(AppHandle& app) = 0;
};

} // namespace vorma::app::engine
