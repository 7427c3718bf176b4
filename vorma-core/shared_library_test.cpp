/*
 * Opens a real library at run time and checks a call into it, the errors for a missing library or
 * symbol, and the state a move leaves behind. Each case holds its own SharedLibrary until its end,
 * so a function taken from it is called while the library is still open.
 */
#include "vorma-core/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vorma {
namespace {

// zlib is on every machine the program runs on, and its version function takes nothing.
constexpr const char* kPresent = "libz.so.1";

TEST(SharedLibrary, CallsAFunctionOfAnOpenedLibrary) {
  auto lib = SharedLibrary::open(kPresent);
  ASSERT_TRUE(lib) << lib.error().message;
  // The template argument is a function type, not a pointer, so the result holds a pointer that is
  // dereferenced once more for the call.
  auto version = lib->function<const char*()>("zlibVersion");
  ASSERT_TRUE(version) << version.error().message;
  EXPECT_GT(std::strlen((*version)()), 0u);
}

TEST(SharedLibrary, NamesWhatIsMissing) {
  auto missing = SharedLibrary::open("libvorma-no-such-library.so.7");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("Failed to load libvorma-no-such-library.so.7: "),
            std::string::npos)
      << missing.error().message;

  auto lib = SharedLibrary::open(kPresent);
  ASSERT_TRUE(lib) << lib.error().message;
  auto symbol = lib->address("vorma_no_such_function");
  ASSERT_FALSE(symbol);
  EXPECT_NE(symbol.error().message.find("Failed to load libz.so.1: "), std::string::npos)
      << symbol.error().message;
  EXPECT_NE(symbol.error().message.find("vorma_no_such_function"), std::string::npos)
      << symbol.error().message;
}

TEST(SharedLibrary, AMovedFromLibraryIsClosedAndTheNewOwnerWorks) {
  auto lib = SharedLibrary::open(kPresent);
  ASSERT_TRUE(lib) << lib.error().message;
  SharedLibrary owner = std::move(*lib);
  EXPECT_TRUE(owner.address("zlibVersion"));
  EXPECT_EQ(owner.name(), kPresent);
  // The move took the handle and left null, so address must fail before it asks the loader.
  auto from_moved = lib->address("zlibVersion"); // NOLINT(bugprone-use-after-move)
  ASSERT_FALSE(from_moved);
  EXPECT_NE(from_moved.error().message.find("closed"), std::string::npos);
}

} // namespace
} // namespace vorma
