// One dictation session over its host and the driver's parts; the driver's
// `run_dictation_session` gives it the application's host and the real
// recogniser, tests give their own.
//
//   SessionParts parts{.manager = manager, .host = host, ...};
//   run_session(parts, std::move(start));
#pragma once

#include <functional>
#include <memory>

#include "app/dictation/internal/session_host.h"
#include "app/dictation/stream_worker.h"
#include "vorma-inference/asr_variant.h"

namespace vorma::app::dictation::internal {

struct SessionParts {
  std::shared_ptr<DictationManager> manager;
  SessionHost& host;
  channel::Receiver<vorma::engine::DictationCommandPtr>& commands;
  channel::Receiver<RegionResult>& results;
  std::shared_ptr<vorma::engine::dictation::DictationBundle> bundle;
  // The tier the driver's models were loaded for.
  inference::AsrVariant variant = inference::AsrVariant::V2;
  // Resets the preview decoder and the voice activity state.
  std::function<void()> reset_models;
  // A fresh recogniser over the driver's models.
  std::function<std::unique_ptr<DictationRecognizer>()> new_recognizer;
};

void run_session(SessionParts& parts, StartDictation start);

// "Couldn't start <device>. ..." when the capture's error names the device,
// else "Couldn't start your microphone.".
std::string mic_failure_message(std::string_view capture_error);

} // namespace vorma::app::dictation::internal
