/*
 * Runs a table of labels through check_pair_label and compares the verdict and, on refusal, the
 * display text.
 */
#include "vorma-sync-core/pairing/check_pair_label.h"

#include <gtest/gtest.h>

namespace vorma::sync {
namespace {

TEST(SyncCoreCheckPairLabel, AcceptsOnlyEightCharactersOfCrockfordsAlphabet) {
  struct Case {
    std::string label;
    bool ok;
  };
  // The last row gives the length 8 explicitly: built from the bare literal, the string would end
  // at the NUL and be refused for its length of 7, leaving the alphabet check untried.
  const Case cases[] = {
      {"A7K3M9Q2", true},  {"00000000", true},   {"ZZZZZZZZ", true},  {"A7K3M9QI", false},
      {"A7K3M9QL", false}, {"A7K3M9QO", false},  {"A7K3M9QU", false}, {"a7k3m9q2", false},
      {"A7K3M9Q", false},  {"A7K3M9Q2X", false}, {"", false},         {"A7K3-9Q2", false},
      {"A7K3M9Q/", false}, {std::string("A7K3M9Q\0", 8), false},
  };
  for (const Case& c : cases) {
    const SyncStatus checked = check_pair_label(c.label);
    EXPECT_EQ(checked.has_value(), c.ok) << c.label;
    if (!checked) {
      EXPECT_EQ(checked.error().text(), "pairing failed: invalid label") << c.label;
    }
  }
}

} // namespace
} // namespace vorma::sync
