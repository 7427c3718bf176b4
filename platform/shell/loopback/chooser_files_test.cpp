#include "platform/shell/loopback/chooser_files.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::shell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

ChooserDialog dialog_of(ChooserKind kind, std::vector<std::string> extensions = {}) {
  ChooserDialog dialog;
  dialog.kind = kind;
  dialog.filter_name = extensions.empty() ? "" : "Audio";
  dialog.filter_extensions = std::move(extensions);
  return dialog;
}

std::vector<FolderEntry> entries_of(const ChooserDialog& dialog, const fs::path& dir) {
  auto listing = list_folder(dialog, dir);
  EXPECT_TRUE(listing) << listing.error().message;
  return listing ? listing->entries : std::vector<FolderEntry>{};
}

// A folder with sub-folders, audio of both cases, other files, a hidden one,
// a program and links.
class ChooserFiles : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directory(root() / "notes");
    fs::create_directory(root() / "Archive");
    write_file(root() / "talk.wav", "RIFF");
    write_file(root() / "B.WAV", "RIFF");
    write_file(root() / "readme.txt", "text");
    write_file(root() / ".hidden.wav", "RIFF");
    write_file(root() / "run.sh", "#!/bin/sh\n");
    fs::permissions(root() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    fs::create_directory_symlink(root() / "notes", root() / "linked");
    fs::create_symlink(root() / "talk.wav", root() / "also.wav");
    fs::create_symlink(root() / "missing.wav", root() / "broken.wav");
  }
  fs::path root() const { return dir_.path(); }
  TempFolder dir_{"vorma-chooser"};
};

TEST_F(ChooserFiles, AListingShowsFoldersFirstAndTheFilesTheFilterKeeps) {
  const std::vector<FolderEntry> folders{{"Archive", true}, {"linked", true}, {"notes", true}};
  auto with = [&](std::vector<FolderEntry> files) {
    std::vector<FolderEntry> all = folders;
    all.insert(all.end(), files.begin(), files.end());
    return all;
  };
  struct Case {
    const char* name;
    ChooserDialog dialog;
    std::vector<FolderEntry> expected;
  };
  ChooserDialog programs = dialog_of(ChooserKind::OpenFile);
  programs.executables_only = true;
  const Case cases[] = {
      {"audio in any case, links to files followed, broken links left out",
       dialog_of(ChooserKind::OpenFiles, {"wav"}),
       with({{".hidden.wav", false}, {"also.wav", false}, {"B.WAV", false}, {"talk.wav", false}})},
      {"an upper-case filter", dialog_of(ChooserKind::OpenFile, {"WAV"}),
       with({{".hidden.wav", false}, {"also.wav", false}, {"B.WAV", false}, {"talk.wav", false}})},
      {"no filter: every file", dialog_of(ChooserKind::Save),
       with({{".hidden.wav", false},
             {"also.wav", false},
             {"B.WAV", false},
             {"readme.txt", false},
             {"run.sh", false},
             {"talk.wav", false}})},
      {"programs only", programs, with({{"run.sh", false}})},
      {"a folder dialog: folders only", dialog_of(ChooserKind::Folder, {"wav"}), folders},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entries_of(c.dialog, root()), c.expected);
  }
}

TEST_F(ChooserFiles, AListingNamesItsFolderAndParentNormalised) {
  auto listing = list_folder(dialog_of(ChooserKind::Folder), root() / "notes" / ".." / "notes/");
  ASSERT_TRUE(listing) << listing.error().message;
  EXPECT_EQ(listing->dir, root() / "notes");
  EXPECT_EQ(listing->parent, root());
  EXPECT_FALSE(listing->truncated);
  const OrderedJson json = listing_json(*listing);
  EXPECT_EQ(json["dir"], (root() / "notes").string());
  EXPECT_EQ(json["entries"], OrderedJson::array());

  auto top = list_folder(dialog_of(ChooserKind::Folder), "/");
  ASSERT_TRUE(top) << top.error().message;
  EXPECT_EQ(top->parent, std::nullopt);
  EXPECT_TRUE(listing_json(*top)["parent"].is_null());
}

TEST_F(ChooserFiles, AListingOfWhatIsNoFolderFails) {
  const ChooserDialog dialog = dialog_of(ChooserKind::OpenFile);
  for (const fs::path& dir : {fs::path("relative/folder"), fs::path("talk.wav"), root() / "absent",
                              root() / "absent" / "talk.wav", root() / "talk.wav" / "x.wav"}) {
    SCOPED_TRACE(dir);
    auto listing = list_folder(dialog, dir);
    ASSERT_FALSE(listing);
    EXPECT_TRUE(listing.error().message.starts_with("Cannot open the folder"))
        << listing.error().message;
  }
}

// A file's path, typed or pasted into the location, opens the folder that
// holds it with the file chosen where the dialog shows it.
TEST_F(ChooserFiles, AFilesPathListsItsFolderWithTheFileChosen) {
  struct Case {
    const char* name;
    ChooserDialog dialog;
    fs::path path;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {"a file the dialog opens", dialog_of(ChooserKind::OpenFiles, {"wav"}), root() / "talk.wav",
       "talk.wav"},
      {"through a link", dialog_of(ChooserKind::OpenFile, {"wav"}), root() / "also.wav",
       "also.wav"},
      {"a hidden file", dialog_of(ChooserKind::OpenFile, {"wav"}), root() / ".hidden.wav",
       ".hidden.wav"},
      {"a path with dots", dialog_of(ChooserKind::OpenFile, {"wav"}),
       root() / "notes" / ".." / "talk.wav", "talk.wav"},
      {"an existing file to save over", dialog_of(ChooserKind::Save), root() / "readme.txt",
       "readme.txt"},
      {"a file the filter hides", dialog_of(ChooserKind::OpenFile, {"wav"}), root() / "readme.txt",
       std::nullopt},
      {"a file in a folder dialog", dialog_of(ChooserKind::Folder), root() / "talk.wav",
       std::nullopt},
      {"a folder names no file", dialog_of(ChooserKind::OpenFile), root(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto listing = list_folder(c.dialog, c.path);
    ASSERT_TRUE(listing) << listing.error().message;
    EXPECT_EQ(listing->dir, root());
    EXPECT_EQ(listing->chosen, c.chosen);
    EXPECT_EQ(listing_json(*listing)["chosen"],
              c.chosen ? OrderedJson(*c.chosen) : OrderedJson(nullptr));
  }
}

TEST_F(ChooserFiles, AListingLeavesOutNamesThatAreNotText) {
  write_file(root() / "notes" / std::string("bad\xff.wav"), "RIFF");
  write_file(root() / "notes" / "good.wav", "RIFF");
  EXPECT_EQ(entries_of(dialog_of(ChooserKind::OpenFile), root() / "notes"),
            (std::vector<FolderEntry>{{"good.wav", false}}));
}

TEST_F(ChooserFiles, AnAnswerIsCheckedAgainstTheDialogAndTheDisk) {
  struct Case {
    const char* name;
    ChooserDialog dialog;
    std::vector<std::string> names;
    bool replace;
    // The chosen names inside root(), or the start of the refusal.
    std::vector<std::string> chosen;
    std::string refusal;
    std::optional<std::string> needs_replace = std::nullopt;
  };
  const ChooserDialog audio = dialog_of(ChooserKind::OpenFiles, {"wav"});
  const ChooserDialog one = dialog_of(ChooserKind::OpenFile, {"wav"});
  const ChooserDialog folder = dialog_of(ChooserKind::Folder);
  const ChooserDialog save = dialog_of(ChooserKind::Save, {"md"});
  const Case cases[] = {
      {"files in the listing's order",
       audio,
       {"talk.wav", "B.WAV"},
       false,
       {"talk.wav", "B.WAV"},
       ""},
      {"one file", one, {"also.wav"}, false, {"also.wav"}, ""},
      {"two files in a one-file dialog", one, {"talk.wav", "B.WAV"}, false, {}, "Choose one file"},
      {"no file", audio, {}, false, {}, "Choose a file"},
      {"a file the filter drops", audio, {"readme.txt"}, false, {}, "readme.txt is not a file"},
      {"a folder as a file", audio, {"notes"}, false, {}, "notes is not a file"},
      {"a missing file", audio, {"gone.wav"}, false, {}, "gone.wav is not a file"},
      {"a file twice", audio, {"talk.wav", "talk.wav"}, false, {}, "A file is chosen twice"},
      {"a name that climbs",
       audio,
       {"../talk.wav"},
       false,
       {},
       "\"../talk.wav\" is not a file name"},
      {"a parent name", folder, {".."}, false, {}, "\"..\" is not a file name"},
      {"an empty name", save, {""}, false, {}, "\"\" is not a file name"},
      {"the folder itself", folder, {}, false, {""}, ""},
      {"a folder in it", folder, {"notes"}, false, {"notes"}, ""},
      {"a file as a folder", folder, {"talk.wav"}, false, {}, "talk.wav is not a folder"},
      {"two folders", folder, {"notes", "Archive"}, false, {}, "Choose one folder"},
      {"a new file, any extension", save, {"minutes.txt"}, false, {"minutes.txt"}, ""},
      {"an existing file, not agreed", save, {"readme.txt"}, false, {}, "", "readme.txt"},
      {"an existing file, agreed", save, {"readme.txt"}, true, {"readme.txt"}, ""},
      {"onto a folder", save, {"notes"}, true, {}, "notes is a folder"},
      {"no name", save, {}, false, {}, "Type a name for the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto choice = resolve_choice(c.dialog, {root(), c.names, c.replace});
    if (!c.refusal.empty()) {
      ASSERT_FALSE(choice);
      EXPECT_TRUE(choice.error().message.starts_with(c.refusal)) << choice.error().message;
      continue;
    }
    ASSERT_TRUE(choice) << choice.error().message;
    EXPECT_EQ(choice->needs_replace, c.needs_replace);
    std::vector<fs::path> expected;
    for (const auto& name : c.chosen)
      expected.push_back(name.empty() ? root() : root() / name);
    EXPECT_EQ(choice->paths, expected);
  }
}

TEST_F(ChooserFiles, AnAnswerOutsideAnExistingFolderIsRefused) {
  const ChooserDialog save = dialog_of(ChooserKind::Save);
  for (const fs::path& dir : {fs::path("notes"), root() / "absent", root() / "talk.wav"}) {
    SCOPED_TRACE(dir);
    EXPECT_FALSE(resolve_choice(save, {dir, {"new.md"}, false}));
  }
}

TEST(ChooserAnswer, TheBodyIsReadStrictly) {
  auto read = parse_answer(R"({"dir":"/home/ana","names":["a.wav","b.wav"],"replace":true})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->dir, "/home/ana");
  EXPECT_EQ(read->names, (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_TRUE(read->replace);
  auto folder_only = parse_answer(R"({"dir":"/home/ana"})");
  ASSERT_TRUE(folder_only);
  EXPECT_TRUE(folder_only->names.empty());
  EXPECT_FALSE(folder_only->replace);

  for (const char* body :
       {"", "[]", "not json", R"({"names":["a"]})", R"({"dir":7})", R"({"dir":"/","names":"a"})",
        R"({"dir":"/","names":[1]})", R"({"dir":"/","replace":"yes"})"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(parse_answer(body));
  }
}

} // namespace
} // namespace vorma::shell
