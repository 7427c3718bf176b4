// Errors as values.
//
// A fallible operation returns `vorma::Result<T>`; its error carries the sentence
// that reaches the user, as a rule "Failed to <action>: <cause>".
//
//   vorma::Result<int> parse(std::string_view s);
//   if (auto r = parse(text); !r) log::warn(target, "{}", r.error().message);
//   VORMA_TRY(save(doc));                          // save's error goes up unchanged
//   VORMA_ASSIGN_OR_RETURN(auto rows, query(db));  // rows is query's value, else its error goes up
#pragma once

#include <expected>
#include <string>
#include <type_traits>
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

namespace internal {

template <class T> inline constexpr bool is_expected = false;
template <class T, class E> inline constexpr bool is_expected<std::expected<T, E>> = true;

} // namespace internal
} // namespace vorma

// On an optional or a pointer, `!` and `*` would compile with another meaning.
#define VORMA_INTERNAL_CHECK_EXPECTED_(var)                                                        \
  static_assert(::vorma::internal::is_expected<::std::remove_cvref_t<decltype(var)>>,              \
                "VORMA_TRY and VORMA_ASSIGN_OR_RETURN take a std::expected")

// Forwarded, not moved: an lvalue argument is left as it was, and only a temporary is moved from.
#define VORMA_TRY(...)                                                                             \
  do {                                                                                             \
    auto&& vorma_try_status_ = (__VA_ARGS__);                                                      \
    VORMA_INTERNAL_CHECK_EXPECTED_(vorma_try_status_);                                             \
    if (!vorma_try_status_) [[unlikely]]                                                           \
      return ::std::unexpected(                                                                    \
          ::std::forward<decltype(vorma_try_status_)>(vorma_try_status_).error());                 \
  } while (false)

#define VORMA_INTERNAL_CONCAT_(a, b) a##b
#define VORMA_INTERNAL_NAME_(a, b) VORMA_INTERNAL_CONCAT_(a, b)

// The expression is variadic so that the commas of template arguments need no parentheses.
#define VORMA_ASSIGN_OR_RETURN(lhs, ...)                                                           \
  VORMA_INTERNAL_ASSIGN_OR_RETURN_(VORMA_INTERNAL_NAME_(vorma_try_value_, __COUNTER__), lhs,       \
                                   __VA_ARGS__)
#define VORMA_INTERNAL_ASSIGN_OR_RETURN_(tmp, lhs, ...)                                            \
  auto&& tmp = (__VA_ARGS__);                                                                      \
  VORMA_INTERNAL_CHECK_EXPECTED_(tmp);                                                             \
  if (!tmp) [[unlikely]]                                                                           \
    return ::std::unexpected(::std::forward<decltype(tmp)>(tmp).error());                          \
  lhs = *::std::forward<decltype(tmp)>(tmp)
