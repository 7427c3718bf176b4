/*
 * Runs the voice listing on real metadata.json files in a temporary folder, and the exact-name
 * lookup on a list built by hand. Accepted metadata is compared as flattened strings, so one
 * comparison covers order, label and choice. Refused metadata has to give the same short error to
 * the caller and put the details in a single logged warning. The last listing test replaces what
 * stands at the metadata path step by step, so the order of its steps matters.
 */
#include "app/agent_window/voice/voices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

// A voice as "name/Label" with a trailing "*" when chosen.
std::vector<std::string> shown(const std::vector<VoiceChoice>& voices) {
  std::vector<std::string> out;
  // Keeps the order of the list, so comparing the result also checks the sorting.
  for (const VoiceChoice& voice : voices)
    out.push_back(voice.name + "/" + voice.label + (voice.chosen ? "*" : ""));
  return out;
}

class VoicePackListingTest : public ::testing::Test {
protected:
  // The listing of a pack whose metadata.json holds `metadata`.
  Result<std::vector<VoiceChoice>> list(const std::string& metadata,
                                        const std::optional<std::string>& wanted = std::nullopt) {
    // Each call replaces the previous metadata, which lets a loop of cases share one folder.
    vorma::testing::write_file(dir.path() / "metadata.json", metadata);
    return list_voice_pack(dir.path(), wanted);
  }

  // GoogleTest builds a new fixture for each test, so a test starts with no metadata.json until it
  // writes one.
  vorma::testing::TempFolder dir{"vorma-voices"};
};

TEST_F(VoicePackListingTest, ListsTheVoicesByNameWithReadableLabelsAndOneChosen) {
  struct Case {
    std::string name;
    std::string metadata;
    std::optional<std::string> wanted;
    std::vector<std::string> listed;
  };
  // Expected lists are in byte order: "Zoe" precedes "zoe", "_x" precedes "a__b", and "ß" (C3 9F)
  // precedes "é" (C3 A9). "_x" splits into "" and "x", hence the label " X" with its leading
  // space. In the last case only a `voices` key directly in the root counts; the ones nested under
  // "mimi" and "a" lie deeper and are passed over.
  const std::vector<Case> cases = {
      {"sorted by name, labelled per piece",
       R"({"sample_rate": 24000, "voices": {"zoe": 2, "b_c": 1, "a": 0}})",
       "zoe",
       {"a/A", "b_c/B C", "zoe/Zoe*"}},
      {"a wanted voice the pack lacks: the first",
       R"({"voices": {"zoe": 0, "a": 1}})",
       "nobody",
       {"a/A*", "zoe/Zoe"}},
      {"none wanted: the default voice",
       R"({"voices": {"amy": 0, "tovi": 1}})",
       std::nullopt,
       {"amy/Amy", "tovi/Tovi*"}},
      {"none wanted and no default voice: the first",
       R"({"voices": {"bo": 0, "al": 1}})",
       std::nullopt,
       {"al/Al*", "bo/Bo"}},
      {"the wanted name is matched byte for byte",
       R"({"voices": {"Zoe": 0, "zoe": 1}})",
       "zoe",
       {"Zoe/Zoe", "zoe/Zoe*"}},
      {"empty pieces are kept",
       R"({"voices": {"a__b": 0, "_x": 1, "y_": 2}})",
       "a__b",
       {"_x/ X", "a__b/A  B*", "y_/Y "}},
      {"full upper case of the first letter, the rest as it is",
       R"({"voices": {"ßen": 0, "élan_ǆx": 1, "bRaVo": 2}})",
       "bRaVo",
       {"bRaVo/BRaVo*", "ßen/SSen", "élan_ǆx/Élan Ǆx"}},
      {"a name given twice counts once", R"({"voices": {"a": 0, "a": 1}})", "a", {"a/A*"}},
      {"no voices", R"({"voices": {}})", "a", {}},
      {"the voices object as an array's first element",
       R"([{"b": 0, "a": 1}, 7])",
       "b",
       {"a/A", "b/B*"}},
      {"voice values and other members are not read",
       R"({"mimi": [1, {"voices": 3}], "voices": {"a": {"voices": []}}, "x": null})",
       "a",
       {"a/A*"}},
  };
  for (const Case& c : cases) {
    auto listed = list(c.metadata, c.wanted);
    // Must be an ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(listed) << c.name << ": " << listed.error().message;
    EXPECT_EQ(shown(*listed), c.listed) << c.name;
  }
}

TEST_F(VoicePackListingTest, MalformedMetadataIsLoggedAndRefusedWithOneSentence) {
  // The cases reach the error by different routes. "{}" and "[]" parse well but leave no voices
  // object found, a wrong type or a second `voices` is refused by the reader's callbacks, and
  // broken syntax or bad UTF-8 comes from the parser itself.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"an empty object", "{}"},
      {"voices twice", R"({"voices": {"a": 0}, "voices": {"b": 0}})"},
      {"voices not an object", R"({"voices": ["a"]})"},
      {"voices a string", R"({"voices": "a"})"},
      {"trailing content", R"({"voices": {"a": 0}} x)"},
      {"a second document", R"({"voices": {"a": 0}} {})"},
      {"not JSON", R"({"voices": {"a": 0)"},
      {"an empty array", "[]"},
      {"an array of something else first", R"([1, {"a": 0}])"},
      {"a bare value", "3"},
      {"an empty file", ""},
      {"invalid UTF-8", "{\"voices\": {\"\xff\": 0}}"},
  };
  for (const auto& [name, metadata] : cases) {
    // Created anew for each case and before the call, so the count of one line below belongs to
    // this case alone.
    vorma::testing::LogCapture logs;
    auto listed = list(metadata);
    ASSERT_FALSE(listed) << name;
    EXPECT_EQ(listed.error().message, kVoicePackUnreadable) << name;
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_EQ(lines[0].level, log::Level::Warn) << name;
    EXPECT_TRUE(lines[0].message.starts_with("agent voice: parse " +
                                             (dir.path() / "metadata.json").string() + ": "))
        << name << ": " << lines[0].message;
  }
}

TEST_F(VoicePackListingTest, NoPackOrNoMetadataIsAnEmptyListAndAnUnreadableFileIsRefused) {
  vorma::testing::LogCapture logs;
  auto no_pack = list_voice_pack(std::nullopt, "a");
  ASSERT_TRUE(no_pack);
  EXPECT_TRUE(no_pack->empty());
  auto no_metadata = list_voice_pack(dir.path(), "a");
  ASSERT_TRUE(no_metadata);
  EXPECT_TRUE(no_metadata->empty());
  EXPECT_TRUE(logs.lines().empty());

  // A directory at the file's path exists but cannot be read as a file, which separates a failed
  // read from a missing file: the first warns, the second gives an empty list.
  std::filesystem::create_directory(dir.path() / "metadata.json");
  auto unreadable = list_voice_pack(dir.path(), "a");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, kVoicePackUnreadable);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_TRUE(logs.lines()[0].message.starts_with("agent voice: read " +
                                                  (dir.path() / "metadata.json").string() + ": "))
      << logs.lines()[0].message;

  // Nothing is kept between calls: a repaired file lists at once.
  std::filesystem::remove(dir.path() / "metadata.json");
  // The directory has to be gone before this writes a file at the same path. No voice is wanted
  // and "tovi" is absent, so the first voice, "a", is chosen.
  auto repaired = list(R"({"voices": {"a": 0}})");
  ASSERT_TRUE(repaired);
  EXPECT_EQ(shown(*repaired), std::vector<std::string>{"a/A*"});
}

TEST(VoiceInPackTest, ExactNamesOnly) {
  const std::vector<VoiceChoice> voices = {{"amy", "Amy", true}, {"bo", "Bo", false}};
  EXPECT_TRUE(voice_in_pack(voices, "bo"));
  // "Bo" is the label of "bo", so this shows that neither labels nor other letter case match.
  auto missing = voice_in_pack(voices, "Bo");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, kVoiceNotInPack);
}

} // namespace
} // namespace vorma::app::agent_window
