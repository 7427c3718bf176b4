// Errors as values.
//
// A fallible operation returns `vorma::Result<T>`; its error carries the sentence
// that reaches the user, as a rule "Failed to <action>: <cause>".
//
//   vorma::Result<int> parse(std::string_view s);
//   if (auto r = parse(text); !r) log::warn(target, "{}", r.error().message);
#pragma once

#include <expected>
#include <string>
#include <utility>

#include <fmt/core.h>

namespace vorma {

struct Error {
  std::string message;
};

template <class T> using Result = std::expected<T, Error>;

// Result of an operation that has no value of its own.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(Error{fmt::format(format, std::forward<Args>(args)...)});
}

} // namespace vorma
