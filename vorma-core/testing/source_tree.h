// A file of the checkout a test reads (fixtures, the page's sources), found
// from the root that ctest and the shard runner pass in VORMA_TEST_SOURCE_DIR.
// Not from __FILE__: a build through a shared compiler cache records source
// paths relative to the build folder, and the test runs somewhere else.
//
//   auto tokenizer = vorma::testing::source_tree_path("vorma-inference/vocab/testdata");
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace vorma::testing {

inline std::filesystem::path source_tree_path(std::string_view relative) {
  const char* root = std::getenv("VORMA_TEST_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / relative;
}

} // namespace vorma::testing
