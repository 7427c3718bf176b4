/*
 * Runs VORMA_TRY and VORMA_ASSIGN_OR_RETURN through a table of small functions, each fed by a
 * Source preset to a value or an error. The same table serves a success run, which compares value
 * and call count, and a failure run, which expects a single call and an unchanged message. Further
 * tests cover move-only values, lvalue arguments, an if without braces and error types other than
 * Error.
 */
#include "vorma-core/error.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vorma {
namespace {

// Counts its calls, so that a macro evaluating its argument twice shows.
struct Source {
  Result<int> outcome;
  int calls = 0;

  Result<int> next() {
    ++calls;
    return outcome;
  }
  Status done() {
    ++calls;
    // Drops the value but keeps the error, so forms that need a Status and forms that need a
    // Result can share one preset.
    if (!outcome) return std::unexpected(outcome.error());
    return {};
  }
};

// One macro use wrapped in a function, with the results expected of it.
struct Form {
  const char* name;
  std::function<Result<int>(Source&)> run;
  int value_on_success; // when the source yields 20
  int calls_on_success;
};

// Two steps in a row: on an error the count must stay at 1, which proves that the first one
// returned.
Status check_twice(Source& s) {
  VORMA_TRY(s.done());
  VORMA_TRY(s.done());
  return {};
}

// Built once and shared by both table tests; each run gets its Source by reference, so the calls
// it makes are visible to the test.
const std::vector<Form>& forms() {
  static const std::vector<Form> all = {
      {"TRY on a Status",
       [](Source& s) -> Result<int> {
         VORMA_TRY(s.done());
         return 1;
       },
       1, 1},
      {"TRY on a Result drops its value",
       [](Source& s) -> Result<int> {
         VORMA_TRY(s.next());
         return 1;
       },
       1, 1},
      {"TRY in a Status function called from a Result one",
       [](Source& s) -> Result<int> {
         VORMA_TRY(check_twice(s));
         return 1;
       },
       1, 2},
      {"ASSIGN to auto",
       [](Source& s) -> Result<int> {
         VORMA_ASSIGN_OR_RETURN(auto v, s.next());
         return v + 1;
       },
       21, 1},
      {"ASSIGN to const auto",
       [](Source& s) -> Result<int> {
         VORMA_ASSIGN_OR_RETURN(const auto v, s.next());
         return v + 1;
       },
       21, 1},
      {"ASSIGN to an existing variable",
       [](Source& s) -> Result<int> {
         int v = -1;
         // Here the macro's left side is a plain assignment. Were it lost, v would stay -1 and the
         // form would return 0 instead of 21.
         VORMA_ASSIGN_OR_RETURN(v, s.next());
         return v + 1;
       },
       21, 1},
      {"two ASSIGNs in one scope",
       [](Source& s) -> Result<int> {
         VORMA_ASSIGN_OR_RETURN(auto a, s.next());
         // Each expansion names its temporary with a fresh __COUNTER__ value, so two in one scope
         // do not clash. The sum is 20 + 20 = 40.
         VORMA_ASSIGN_OR_RETURN(auto b, s.next());
         return a + b;
       },
       40, 2},
      {"ASSIGN in a Status function",
       [](Source& s) -> Result<int> {
         int seen = 0;
         auto inner = [&]() -> Status {
           VORMA_ASSIGN_OR_RETURN(seen, s.next());
           return {};
         };
         // A failure inside the lambda returns from the lambda alone; this second macro carries it
         // out of the form.
         VORMA_TRY(inner());
         return seen;
       },
       20, 1},
  };
  return all;
}

TEST(TryMacros, ASuccessPassesTheValueThroughAndEvaluatesOnce) {
  for (const auto& form : forms()) {
    SCOPED_TRACE(form.name);
    // Sets outcome to 20 and leaves calls at its default of 0.
    Source source{20};
    auto got = form.run(source);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, form.value_on_success);
    EXPECT_EQ(source.calls, form.calls_on_success);
  }
}

TEST(TryMacros, AnErrorReturnsTheSameMessageAndStopsThere) {
  for (const auto& form : forms()) {
    SCOPED_TRACE(form.name);
    Source source{fail("Failed to read the row: disk is gone")};
    auto got = form.run(source);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "Failed to read the row: disk is gone");
    EXPECT_EQ(source.calls, 1); // evaluated once, and nothing after the failed step ran
  }
}

Result<std::unique_ptr<std::pair<int, int>>> make_pair_box(bool ok) {
  if (!ok) return fail("no box");
  return std::make_unique<std::pair<int, int>>(3, 4);
}

template <class A, class B> Result<std::unique_ptr<std::pair<A, B>>> make_box(A a, B b) {
  return std::make_unique<std::pair<A, B>>(a, b);
}

Result<int> sum_of_box(bool ok) {
  // A unique_ptr cannot be copied, so this compiles only because the macro moves the value out of
  // the temporary.
  VORMA_ASSIGN_OR_RETURN(auto box, make_pair_box(ok));
  // Commas of template arguments in the expression need no extra parentheses.
  VORMA_ASSIGN_OR_RETURN(auto other, make_box<int, int>(box->first, box->second));
  return other->first + other->second;
}

TEST(TryMacros, MoveOnlyValuesAreMovedOut) {
  auto got = sum_of_box(true);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 7);
  auto failed = sum_of_box(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no box");
}

TEST(TryMacros, AnLvalueArgumentIsLeftAsItWas) {
  Result<std::string> kept = std::string(64, 'k'); // long enough to own its buffer
  auto copy = [&]() -> Result<std::string> {
    VORMA_ASSIGN_OR_RETURN(auto v, kept);
    return v;
  }();
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, std::string(64, 'k'));
  // The macro forwards an lvalue as an lvalue, so v was copied; a move would have taken this
  // string's buffer.
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, std::string(64, 'k'));

  Status broken = fail(std::string(64, 'e'));
  auto passed = [&]() -> Result<int> {
    VORMA_TRY(broken);
    return 0;
  }();
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error().message, std::string(64, 'e'));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, std::string(64, 'e'));
}

// Without the do/while the `else` would attach to the macro's own `if`.
Result<std::string> branch(bool first, Status step) {
  std::string path;
  if (first)
    VORMA_TRY(step);
  else
    path = "else";
  // An empty path means that the first branch ran and its step succeeded.
  return path.empty() ? "then" : path;
}

TEST(TryMacros, TryIsOneStatementUnderAnIfWithoutBraces) {
  EXPECT_EQ(branch(true, {}).value(), "then");
  EXPECT_EQ(branch(false, {}).value(), "else");
  // The failing step is passed in but never examined, since the else branch is taken.
  EXPECT_EQ(branch(false, fail("not taken")).value(), "else");
  auto failed = branch(true, fail("taken"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "taken");
}

// An error type without a message, unrelated to Error, to show that the macros need nothing beyond
// std::expected.
struct Code {
  int value;
};

std::expected<double, Code> halve(int n) {
  if (n % 2) return std::unexpected(Code{n});
  return n / 2.0;
}

std::expected<std::string, Code> halved_text(int n) {
  VORMA_ASSIGN_OR_RETURN(const double half, halve(n));
  // Doubling makes the argument even, so this step succeeds; it puts VORMA_TRY on a Result-like
  // type with a foreign error.
  VORMA_TRY(halve(n * 2));
  return std::to_string(static_cast<int>(half));
}

TEST(TryMacros, AnyErrorTypeIsPassedUp) {
  EXPECT_EQ(halved_text(8).value(), "4");
  // 7 is odd, so the first halve fails and its Code{7} comes up unchanged.
  auto failed = halved_text(7);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().value, 7);
}

} // namespace
} // namespace vorma
