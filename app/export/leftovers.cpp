#include "app/export/leftovers.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/export/subfolder.h"
#include "app/settings/settings.h"
#include "vorma-core/atomic_file.h"

namespace vorma::app::exports {
namespace fs = std::filesystem;

namespace {

// A rule's dated folders are few; the bound keeps a folder holding many that
// happen to look dated from turning start-up into a long walk.
constexpr std::size_t kMaxFolders = 4096;

// The date that the folders from the export directory down to one of them
// stand for, as far as their names tell.
struct FolderDate {
  std::optional<unsigned> year, month, day, hour, minute;
};

// Takes `digits` decimal digits off the front of `name` as a value within
// [low, high] that agrees with what `part` already holds.
bool take_part(std::string_view& name, std::size_t digits, unsigned low, unsigned high,
               std::optional<unsigned>& part) {
  if (name.size() < digits) return false;
  unsigned value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(name[i] - '0');
  }
  if (value < low || value > high || (part && *part != value)) return false;
  part = value;
  name.remove_prefix(digits);
  return true;
}

bool take_char(std::string_view& name, char c) {
  if (name.empty() || name.front() != c) return false;
  name.remove_prefix(1);
  return true;
}

// Takes off the front of `name` the text a date token fills in.
bool take_token(std::string_view token, std::string_view& name, FolderDate& date) {
  auto year = [&] { return take_part(name, 4, 1, 9999, date.year); };
  auto month = [&] { return take_part(name, 2, 1, 12, date.month); };
  auto day = [&] { return take_part(name, 2, 1, 31, date.day); };
  auto hour = [&] { return take_part(name, 2, 0, 23, date.hour); };
  auto minute = [&] { return take_part(name, 2, 0, 59, date.minute); };
  if (token == "year") return year();
  if (token == "month") return month();
  if (token == "day") return day();
  if (token == "hour") return hour();
  if (token == "minute") return minute();
  if (token == "date")
    return year() && take_char(name, '-') && month() && take_char(name, '-') && day();
  if (token == "time") return hour() && take_char(name, '-') && minute();
  return false;
}

// Whether the day, where the month is known, is one that month has.
bool is_real_day(const FolderDate& date) {
  if (!date.day || !date.month) return true;
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*date.day > kDays[*date.month - 1]) return false;
  if (*date.month != 2 || *date.day != 29 || !date.year) return true;
  const unsigned y = *date.year;
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Whether `name` is the folder that `shape` (one folder of a valid rule, its
// tokens unfilled) makes at a date agreeing with `date`, which it then adds to.
bool shape_makes(std::string_view shape, std::string_view name, FolderDate& date) {
  FolderDate read = date;
  for (std::size_t at = 0; at < shape.size();) {
    if (shape[at] == '{') {
      const std::size_t close = shape.find('}', at);
      if (close == std::string_view::npos ||
          !take_token(shape.substr(at + 1, close - at - 1), name, read))
        return false;
      at = close + 1;
    } else if (!take_char(name, shape[at++])) {
      return false;
    }
  }
  if (!name.empty() || !is_real_day(read)) return false;
  date = read;
  return true;
}

// The export directory and, below it, the folders the rule can have made:
// real folders (not links) whose names its literal text and dates give, level
// by level. A user's other folders there are never entered.
void add_rule_folders(const fs::path& directory, const std::vector<std::string>& shapes,
                      std::vector<fs::path>& folders) {
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) return;
  struct Made {
    fs::path folder;
    FolderDate date;
  };
  std::vector<Made> level{{directory, {}}};
  for (std::size_t depth = 0; !level.empty(); ++depth) {
    std::vector<Made> next;
    for (const Made& made : level) {
      if (folders.size() >= kMaxFolders) return;
      folders.push_back(made.folder);
      if (depth == shapes.size()) continue;
      fs::directory_iterator listing(made.folder, ec);
      for (auto end = fs::directory_iterator(); !ec && listing != end; listing.increment(ec)) {
        std::error_code entry_ec;
        if (!fs::is_directory(listing->symlink_status(entry_ec))) continue;
        FolderDate date = made.date;
        if (shape_makes(shapes[depth], listing->path().filename().native(), date))
          next.push_back({listing->path(), date});
      }
      ec.clear();
    }
    level = std::move(next);
  }
}

} // namespace

std::vector<fs::path> export_folders(const settings::Settings& settings) {
  std::vector<fs::path> folders;
  for (const settings::PostMeetingAction& action : settings.post_meeting_actions) {
    const auto* folder = std::get_if<settings::FolderDestination>(&action.destination);
    if (!folder || !folder->directory || folder->directory->empty()) continue;
    // A rule that does not validate has made no folder: exports refuse it.
    const auto shapes = subfolder_rule_segments(folder->subfolder_template);
    add_rule_folders(fs::path(*folder->directory), shapes ? *shapes : std::vector<std::string>{},
                     folders);
  }
  // The dialog's folder may be the home folder: only that folder, never below.
  if (const auto& saved = settings.export_settings.last_save_directory; saved && !saved->empty())
    add_rule_folders(fs::path(*saved), {}, folders);
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

void clear_export_leftovers(const settings::Settings& settings) {
  for (const fs::path& folder : export_folders(settings))
    remove_abandoned_temporaries(folder);
}

} // namespace vorma::app::exports
