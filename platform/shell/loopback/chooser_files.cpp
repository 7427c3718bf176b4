#include "platform/shell/loopback/chooser_files.h"

#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "vorma-core/ascii.h"
#include "vorma-core/utf8.h"

namespace vorma::shell {

namespace {

namespace fs = std::filesystem;

// "/a/b/" and "/a/./b" as "/a/b".
fs::path normal_folder(const fs::path& dir) {
  fs::path out = dir.lexically_normal();
  if (!out.has_filename() && out != out.root_path()) out = out.parent_path();
  return out;
}

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool name_before(const FolderEntry& a, const FolderEntry& b) {
  if (a.folder != b.folder) return a.folder;
  const std::string la = ascii_lower(a.name);
  const std::string lb = ascii_lower(b.name);
  return la != lb ? la < lb : a.name < b.name;
}

Result<fs::path> existing_folder(const fs::path& dir) {
  if (!dir.is_absolute())
    return fail("Cannot open the folder {}: it is not an absolute path",
                to_valid_utf8(dir.native()));
  const fs::path folder = normal_folder(dir);
  std::error_code ec;
  const bool is_dir = fs::is_directory(folder, ec);
  if (ec)
    return fail("Cannot open the folder {}: {}", to_valid_utf8(folder.native()), ec.message());
  if (!is_dir)
    return fail("Cannot open the folder {}: it is not a folder", to_valid_utf8(folder.native()));
  return folder;
}

} // namespace

bool filter_keeps(const ChooserDialog& dialog, const fs::path& path) {
  if (dialog.executables_only) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
  }
  if (dialog.filter_extensions.empty()) return true;
  const std::string extension = path.extension().string();
  if (extension.size() < 2) return false;
  const std::string lowered = ascii_lower(std::string_view(extension).substr(1));
  return std::any_of(dialog.filter_extensions.begin(), dialog.filter_extensions.end(),
                     [&](const std::string& kept) { return ascii_lower(kept) == lowered; });
}

Result<FolderListing> list_folder(const ChooserDialog& dialog, const fs::path& dir) {
  // A file's path opens its folder with the file chosen, as a desktop chooser does.
  std::optional<std::string> named_file;
  std::error_code file_ec;
  fs::path asked = dir;
  if (dir.is_absolute() && fs::is_regular_file(dir, file_ec) && dir.has_filename()) {
    named_file = dir.filename().native();
    asked = dir.parent_path();
  }
  VORMA_ASSIGN_OR_RETURN(fs::path folder, existing_folder(asked));
  FolderListing listing;
  listing.dir = folder;
  if (folder != folder.root_path()) listing.parent = folder.parent_path();

  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec)
    return fail("Cannot open the folder {}: {}", to_valid_utf8(folder.native()), ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!is_valid_utf8(name)) continue;
    std::error_code kind_ec;
    // Links count as what they point at, as a chooser shows them.
    const bool folder_entry = fs::is_directory(it->path(), kind_ec);
    if (!folder_entry) {
      if (dialog.kind == ChooserKind::Folder) continue;
      if (!fs::is_regular_file(it->path(), kind_ec) || !filter_keeps(dialog, it->path())) continue;
    }
    if (listing.entries.size() == kMaxFolderEntries) {
      listing.truncated = true;
      break;
    }
    listing.entries.push_back({name, folder_entry});
  }
  if (ec)
    return fail("Cannot read the folder {}: {}", to_valid_utf8(folder.native()), ec.message());
  std::sort(listing.entries.begin(), listing.entries.end(), name_before);
  if (named_file &&
      std::ranges::find(listing.entries, FolderEntry{*named_file, false}) != listing.entries.end())
    listing.chosen = std::move(named_file);
  return listing;
}

OrderedJson listing_json(const FolderListing& listing) {
  OrderedJson entries = OrderedJson::array();
  for (const auto& entry : listing.entries)
    entries.push_back(OrderedJson{{"name", entry.name}, {"folder", entry.folder}});
  return OrderedJson{
      {"dir", to_valid_utf8(listing.dir.native())},
      {"parent", listing.parent ? OrderedJson(to_valid_utf8(listing.parent->native()))
                                : OrderedJson(nullptr)},
      {"entries", std::move(entries)},
      {"truncated", listing.truncated},
      {"chosen", listing.chosen ? OrderedJson(*listing.chosen) : OrderedJson(nullptr)}};
}

Result<Choice> resolve_choice(const ChooserDialog& dialog, const ChooserAnswer& answer) {
  VORMA_ASSIGN_OR_RETURN(fs::path folder, existing_folder(answer.dir));
  for (const auto& name : answer.names)
    if (!plain_name(name)) return fail("\"{}\" is not a file name", to_valid_utf8(name));
  const std::set<std::string> distinct(answer.names.begin(), answer.names.end());
  if (distinct.size() != answer.names.size()) return fail("A file is chosen twice");

  Choice choice;
  std::error_code ec;
  switch (dialog.kind) {
  case ChooserKind::OpenFile:
  case ChooserKind::OpenFiles: {
    if (answer.names.empty()) return fail("Choose a file");
    if (dialog.kind == ChooserKind::OpenFile && answer.names.size() > 1)
      return fail("Choose one file");
    for (const auto& name : answer.names) {
      const fs::path path = folder / name;
      if (!fs::is_regular_file(path, ec) || !filter_keeps(dialog, path))
        return fail("{} is not a file this dialog opens", name);
      choice.paths.push_back(path);
    }
    return choice;
  }
  case ChooserKind::Folder: {
    if (answer.names.size() > 1) return fail("Choose one folder");
    const fs::path path = answer.names.empty() ? folder : folder / answer.names.front();
    if (!fs::is_directory(path, ec)) return fail("{} is not a folder", answer.names.front());
    choice.paths.push_back(path);
    return choice;
  }
  case ChooserKind::Save: {
    if (answer.names.size() != 1) return fail("Type a name for the file");
    const std::string& name = answer.names.front();
    const fs::path path = folder / name;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return fail("{} is a folder", name);
    if (fs::exists(status) && !answer.replace) {
      choice.needs_replace = name;
      return choice;
    }
    choice.paths.push_back(path);
    return choice;
  }
  }
  return fail("Unknown dialog");
}

Result<ChooserAnswer> parse_answer(std::string_view body) {
  const Json json = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return fail("The answer is not a JSON object");
  ChooserAnswer answer;
  const auto dir = json.find("dir");
  if (dir == json.end() || !dir->is_string()) return fail("The answer names no folder");
  answer.dir = dir->get<std::string>();
  if (const auto names = json.find("names"); names != json.end()) {
    if (!names->is_array()) return fail("The answer's names are not a list");
    for (const auto& name : *names) {
      if (!name.is_string()) return fail("The answer's names are not text");
      answer.names.push_back(name.get<std::string>());
    }
  }
  if (const auto replace = json.find("replace"); replace != json.end()) {
    if (!replace->is_boolean()) return fail("The answer's replace is not true or false");
    answer.replace = replace->get<bool>();
  }
  return answer;
}

} // namespace vorma::shell
