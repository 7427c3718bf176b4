#include "app/frame/window_state.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

using shell::testing::FakeShell;
using shell::testing::FakeWindow;

struct ParseCase {
  const char* name;
  const char* text;
  std::optional<SavedWindowState> main; // nothing: the text is rejected
};

class WindowStateParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(WindowStateParse, ReadsTheMainEntryOrRejectsTheWholeText) {
  const ParseCase& c = GetParam();
  auto states = parse_window_states(c.text);
  if (!c.main) {
    EXPECT_FALSE(states.has_value()) << c.text;
    return;
  }
  ASSERT_TRUE(states.has_value()) << states.error().message;
  ASSERT_TRUE(states->contains("main"));
  EXPECT_EQ(states->at("main"), *c.main);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStateParse,
    ::testing::Values(
        ParseCase{"Object", R"({"main":{"width":1600,"height":1000,"x":100,"y":-20}})",
                  SavedWindowState{1600, 1000, 100, -20}},
        ParseCase{"Array", R"({"main":[1600,1000,-5,7]})", SavedWindowState{1600, 1000, -5, 7}},
        ParseCase{"OtherMembersIgnored",
                  R"({"main":{"width":800,"height":600,"x":0,"y":0,"maximized":true,
                      "flags":{"width":"ignored"}}})",
                  SavedWindowState{800, 600, 0, 0}},
        ParseCase{"ExtremesOfEachRange",
                  R"({"main":{"width":4294967295,"height":0,"x":-2147483648,"y":2147483647}})",
                  SavedWindowState{4294967295u, 0, INT32_MIN, INT32_MAX}},
        ParseCase{"MemberGivenTwice",
                  R"({"main":{"width":800,"width":900,"height":600,"x":0,"y":0}})", std::nullopt},
        ParseCase{"MemberMissing", R"({"main":{"width":800,"height":600,"x":0}})", std::nullopt},
        ParseCase{"OtherEntryLacksX",
                  R"({"main":{"width":800,"height":600,"x":0,"y":0},
                      "ear":{"width":80,"height":80,"y":0}})",
                  std::nullopt},
        ParseCase{"Fraction", R"({"main":{"width":800.5,"height":600,"x":0,"y":0}})", std::nullopt},
        ParseCase{"WholeNumberWrittenAsFloat",
                  R"({"main":{"width":800.0,"height":600,"x":0,"y":0}})", std::nullopt},
        ParseCase{"NegativeWidth", R"({"main":{"width":-1,"height":600,"x":0,"y":0}})",
                  std::nullopt},
        ParseCase{"PositionOutOfRange", R"({"main":{"width":1,"height":1,"x":2147483648,"y":0}})",
                  std::nullopt},
        ParseCase{"ArrayOfThree", R"({"main":[800,600,0]})", std::nullopt},
        ParseCase{"ArrayOfFive", R"({"main":[800,600,0,0,0]})", std::nullopt},
        ParseCase{"NumberAsText", R"({"main":{"width":"800","height":600,"x":0,"y":0}})",
                  std::nullopt},
        ParseCase{"EntryNotAnObject", R"({"main":null})", std::nullopt},
        ParseCase{"TopLevelArray", R"([{"width":800,"height":600,"x":0,"y":0}])", std::nullopt},
        ParseCase{"TrailingCharacters", R"({"main":[800,600,0,0]} x)", std::nullopt},
        ParseCase{"Truncated", R"({"main":[800,600,0,)", std::nullopt},
        ParseCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowStateParse, AnEmptyMapHasNoMainEntry) {
  auto states = parse_window_states("{}");
  ASSERT_TRUE(states.has_value());
  EXPECT_TRUE(states->empty());
}

// A private configuration folder per test.
class WindowStateFile : public ::testing::Test {
protected:
  void write_file(const std::string& text) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / ".window-state.json") << text;
  }
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  vorma::testing::TempFolder temp_{"vorma-winstate"};
  const std::filesystem::path root_ = temp_.path();
  const std::filesystem::path folder_ = root_ / "app.vorma.desktop";
};

TEST_F(WindowStateFile, MissingFileOrEntryGivesNothing) {
  EXPECT_FALSE(read_saved_window(folder_, "main").has_value());
  write_file(R"({"ear":[80,80,0,0]})");
  EXPECT_FALSE(read_saved_window(folder_, "main").has_value());
  write_file("not json");
  EXPECT_FALSE(read_saved_window(folder_, "main").has_value());
}

TEST_F(WindowStateFile, WrittenStateReadsBackAndReplacesABrokenFile) {
  write_file(R"({"main":{"width":)");
  const SavedWindowState state{1600, 1000, -1920, 40};
  ASSERT_TRUE(write_window_state(folder_, "main", state).has_value());
  EXPECT_EQ(read_saved_window(folder_, "main"), state);
  // Only the file itself is left: the temporary file was renamed over it.
  EXPECT_EQ(folder_entries(), std::vector<std::string>{".window-state.json"});
}

TEST_F(WindowStateFile, WritingIntoAPlainFileFails) {
  std::ofstream(root_ / "blocked") << "x";
  auto written = write_window_state(root_ / "blocked", "main", {800, 600, 0, 0});
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().message.find("Failed to create the folder"), std::string::npos);
}

TEST_F(WindowStateFile, SavesTheMainWindowFrame) {
  FakeShell shell;
  auto main = shell.add_window("main");
  main->update([](FakeWindow::State& s) { s.frame = {120, 80, 1600, 1000}; });
  shell.add_window("ear")->update([](FakeWindow::State& s) { s.frame = {5, 5, 80, 80}; });
  ASSERT_TRUE(save_window_state(shell, folder_).has_value());
  auto states = parse_window_states([&] {
    std::ifstream in(folder_ / ".window-state.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  ASSERT_TRUE(states.has_value());
  EXPECT_EQ(states->size(), 1u);
  EXPECT_EQ(states->at("main"), (SavedWindowState{1600, 1000, 120, 80}));
}

TEST_F(WindowStateFile, AMaximisedWindowKeepsItsNormalFrame) {
  const SavedWindowState normal{1200, 800, 10, 10};
  ASSERT_TRUE(write_window_state(folder_, "main", normal).has_value());
  FakeShell shell;
  shell.add_window("main")->update([](FakeWindow::State& s) {
    s.maximized = true;
    s.frame = {0, 0, 1920, 1040};
  });
  ASSERT_TRUE(save_window_state(shell, folder_).has_value());
  EXPECT_EQ(read_saved_window(folder_, "main"), normal);
}

TEST_F(WindowStateFile, NothingToSaveOrAnUnreadableWindow) {
  FakeShell shell;
  EXPECT_TRUE(save_window_state(shell, folder_).has_value());
  EXPECT_FALSE(std::filesystem::exists(folder_));

  shell.add_window("main")->update([](FakeWindow::State& s) { s.fail_reads = true; });
  auto saved = save_window_state(shell, folder_);
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().message.find("Failed to read the main window's frame"),
            std::string::npos);

  shell.add_window("main")->update([](FakeWindow::State& s) { s.frame = {0, 0, 0, 600}; });
  EXPECT_FALSE(save_window_state(shell, folder_).has_value());
  EXPECT_FALSE(std::filesystem::exists(folder_ / ".window-state.json"));
}

TEST(WindowStateFolder, IsTheApplicationFolderUnderTheConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", "/tmp/vorma-config-test", 1);
  EXPECT_EQ(window_state_folder(),
            std::filesystem::path("/tmp/vorma-config-test/app.vorma.desktop"));
  if (saved)
    ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace vorma::app
