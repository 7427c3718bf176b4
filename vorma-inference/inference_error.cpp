/*
 * Builds the display text of an error by putting the prefix of its kind before the bare message; a
 * kind outside the four enumerators gives the message alone.
 */
#include "vorma-inference/inference_error.h"

#include <fmt/core.h>

namespace vorma::inference {

std::string InferenceError::display() const {
  switch (kind) {
  case InferenceErrorKind::ModelLoad: return fmt::format("model load failed: {}", message);
  case InferenceErrorKind::Prediction: return fmt::format("prediction failed: {}", message);
  case InferenceErrorKind::InvalidInput: return fmt::format("invalid input: {}", message);
  case InferenceErrorKind::Io: return fmt::format("io: {}", message);
  }
  return message;
}

} // namespace vorma::inference
