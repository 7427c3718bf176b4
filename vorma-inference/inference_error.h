// The inference runtime's error: one of four kinds, each shown with its prefix.
//
//   if (!model) log::warn(target, "{}", model.error().display());  // "model load failed: ..."
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "vorma-core/error.h"

namespace vorma::inference {

enum class InferenceErrorKind : std::uint8_t { ModelLoad, Prediction, InvalidInput, Io };

struct InferenceError {
  InferenceErrorKind kind;
  // The cause alone, never carrying a prefix: the kind supplies it once.
  std::string message;

  // "model load failed: {}", "prediction failed: {}", "invalid input: {}" or "io: {}".
  std::string display() const;
  vorma::Error to_error() const { return vorma::Error{display()}; }

  static InferenceError model_load(std::string m) {
    return {InferenceErrorKind::ModelLoad, std::move(m)};
  }
  static InferenceError prediction(std::string m) {
    return {InferenceErrorKind::Prediction, std::move(m)};
  }
  static InferenceError invalid_input(std::string m) {
    return {InferenceErrorKind::InvalidInput, std::move(m)};
  }
  static InferenceError io(std::string m) { return {InferenceErrorKind::Io, std::move(m)}; }
};

template <class T> using InferenceResult = std::expected<T, InferenceError>;

} // namespace vorma::inference
