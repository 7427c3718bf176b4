// What the loopback shell's chooser page may see and choose on disk: the
// names in one folder that a dialog shows, and the paths a page's answer
// names, checked. Names only: no file's content is ever read.
//
//   auto listing = list_folder(dialog, "/home/ana");
//   auto choice = resolve_choice(dialog, {.dir = "/home/ana", .names = {"talk.wav"}});
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/loopback/chooser_dialog.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::shell {

struct FolderEntry {
  std::string name;
  bool folder = false;
  bool operator==(const FolderEntry&) const = default;
};

struct FolderListing {
  std::filesystem::path dir;                   // normalised, absolute
  std::optional<std::filesystem::path> parent; // none at the root
  std::vector<FolderEntry> entries;            // folders first, then by name
  bool truncated = false;                      // more entries than a listing holds
  // The file the asked-for path named, when it named one the listing shows.
  std::optional<std::string> chosen;
};

// A listing holds at most this many entries.
inline constexpr std::size_t kMaxFolderEntries = 5000;

// The entries of `dir` (absolute) that `dialog` shows: its folders, and the
// files its filter keeps (none in a folder dialog). Names that are not valid
// UTF-8 are left out: they could not come back from the page intact. A `dir`
// that names a file lists the folder that holds it, with that file `chosen`
// when the listing shows it (a path typed or pasted into the location).
Result<FolderListing> list_folder(const ChooserDialog& dialog, const std::filesystem::path& dir);

// {"dir":…,"parent":…|null,"entries":[{"name":…,"folder":true},…],"truncated":false,
//  "chosen":…|null}
OrderedJson listing_json(const FolderListing& listing);

// Whether `dialog`'s filter keeps the file at `path` (any file without a filter).
bool filter_keeps(const ChooserDialog& dialog, const std::filesystem::path& path);

// What the page answered: names inside one folder (none in a folder dialog
// means the folder itself), and for a save whether the user agreed to
// replace an existing file.
struct ChooserAnswer {
  std::filesystem::path dir;
  std::vector<std::string> names;
  bool replace = false;
};

struct Choice {
  std::vector<std::filesystem::path> paths;
  // A save that would replace this existing file, not yet agreed to: the
  // page asks the user first and `paths` is empty.
  std::optional<std::string> needs_replace;
};

// The answer checked against `dialog` and the disk: each name is one plain
// component; opened files exist and pass the filter; a chosen folder exists;
// a save goes into an existing folder and not onto a folder. A failure's text
// is shown to the user on the page, which stays open.
Result<Choice> resolve_choice(const ChooserDialog& dialog, const ChooserAnswer& answer);

// The page's answer body ({"dir":…,"names":[…],"replace":false}), read.
Result<ChooserAnswer> parse_answer(std::string_view body);

} // namespace vorma::shell
