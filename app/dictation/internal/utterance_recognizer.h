// The recogniser of a real dictation: the utterance stream over the driver's
// preview decoder, voice activity state and the bundle whose region queue
// feeds the batch corrector.
//
//   UtteranceRecognizer recognizer(models.preview, models.vad, *bundle);
#pragma once

#include "app/dictation/listen_stream.h"
#include "app/dictation/stream_worker.h"

namespace vorma::app::dictation::internal {

class UtteranceRecognizer final : public DictationRecognizer {
public:
  UtteranceRecognizer(inference::PreviewDecoder& decoder, inference::VadState& vad,
                      vorma::engine::dictation::DictationBundle& bundle);

  std::optional<std::string> push(std::span<const float> samples) override;
  void flush() override;
  void merge(RegionResult result) override;
  bool pending() const override;
  std::string settled() const override;
  std::string live() const override;
  std::string final_text() override;

private:
  inference::PreviewDecoder& decoder_;
  inference::VadState& vad_;
  vorma::engine::dictation::DictationBundle& bundle_;
  UtteranceStream stream_;
};

} // namespace vorma::app::dictation::internal
