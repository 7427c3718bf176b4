#include "vorma-sync-core/exchange/tracked_json.h"

#include <gtest/gtest.h>

namespace vorma::sync {
namespace {

TEST(TrackedJson, NotesRepeatedKeysPerObjectAndKeepsTheLaterValue) {
  auto read = read_tracked_json(R"({"a":1,"b":{"c":1,"c":2},"a":3,"d":[{"e":1}]})");
  ASSERT_TRUE(read) << read.error().cause;
  const Json& root = read->value;
  EXPECT_EQ(root.at("a"), 3);
  EXPECT_EQ(root.at("b").at("c"), 2);
  EXPECT_TRUE(read->repeats(root, "a"));
  EXPECT_FALSE(read->repeats(root, "b"));
  EXPECT_TRUE(read->repeats(root.at("b"), "c"));
  EXPECT_TRUE(read->repeats_any(root.at("b")));
  EXPECT_FALSE(read->repeats_any(root.at("d")[0]));
  EXPECT_FALSE(read->repeats_any(root.at("d")));
}

TEST(TrackedJson, AReplacedValueTakesItsNotesAlong) {
  // The first "a" object repeated a key and is then replaced; the object that
  // replaces it (often at the same address) repeated nothing.
  for (int round = 0; round < 100; ++round) {
    auto read = read_tracked_json(R"({"a":{"x":1,"x":2,"y":[{"z":1,"z":1}]},"a":{"y":[{"z":1}]}})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->repeats_any(read->value.at("a")));
    EXPECT_FALSE(read->repeats_any(read->value.at("a").at("y")[0]));
    EXPECT_TRUE(read->repeats(read->value, "a"));
  }
}

TEST(TrackedJson, RefusesDeepNestingAndNonJson) {
  EXPECT_TRUE(read_tracked_json(std::string(128, '[') + std::string(128, ']')));
  for (const std::string& bad : {std::string(129, '[') + std::string(129, ']'), std::string("{"),
                                 std::string("1 2"), std::string("\"\xff\""), std::string()}) {
    auto read = read_tracked_json(bad);
    ASSERT_FALSE(read) << bad.substr(0, 20);
    EXPECT_EQ(read.error().kind, SyncErrorKind::Codec);
  }
}

} // namespace
} // namespace vorma::sync
