// The speech engine as the commands see it: which speech-model set is loaded
// and for which model version. The in-process engine is one implementation;
// `NullSpeechEngine` stands in where none runs (no model set is ever loaded).
//
//   bool ready = engine.models_ready_for(settings.asr_model_version);
#pragma once

#include <mutex>
#include <optional>

#include "app/settings/settings_basics.h"

namespace vorma::app::engine {

class SpeechEngine {
public:
  virtual ~SpeechEngine() = default;

  // True exactly when a model set is loaded and it was loaded for `version`;
  // false while none is loaded (also while a switch to another version is
  // still reloading).
  virtual bool models_ready_for(settings::AsrModelVersion version) const = 0;
};

// An engine that never loads a model set.
class NullSpeechEngine final : public SpeechEngine {
public:
  bool models_ready_for(settings::AsrModelVersion) const override { return false; }
};

// The version of the loaded model set behind its own lock; the piece an
// engine keeps to answer `models_ready_for`.
class LoadedModelSet {
public:
  // A model set for `version` has been loaded (replacing any other).
  void loaded(settings::AsrModelVersion version) {
    std::lock_guard lock(mutex_);
    version_ = version;
  }
  // The loaded set has been dropped (a reload is under way, or shutdown).
  void unloaded() {
    std::lock_guard lock(mutex_);
    version_.reset();
  }
  bool ready_for(settings::AsrModelVersion version) const {
    std::lock_guard lock(mutex_);
    return version_ == version;
  }

private:
  mutable std::mutex mutex_;
  std::optional<settings::AsrModelVersion> version_;
};

} // namespace vorma::app::engine
