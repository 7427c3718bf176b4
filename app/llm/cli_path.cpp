/*
 * Builds the PATH text for a child process and makes the private folder and file that carry a
 * prompt to it. Search text flows from the environment file, the home folder and the process
 * environment through merge_search_paths; find_on_path can then add the tool's own folder to the
 * result. The prompt side runs in a fixed order: make the folder, write the file, move both into
 * one PromptFile. Failures come back as error values or as an absent optional.
 */
#include "app/llm/cli_path.h"
#include "vorma-core/ascii.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <system_error>

namespace vorma::app::llm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPromptFileName = "system-prompt.txt";
// Plenty for a 62^6 name space; only a folder flooded with our own names runs out.
constexpr int kNameAttempts = 100;

// Gives a comparison key, not a usable path: "/opt/tools//" becomes "/opt/tools", but the root "/"
// becomes an empty text.
std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/')
    text.remove_suffix(1);
  return text;
}

// Splits at ':' keeping empty entries.
std::vector<std::string_view> split_path(std::string_view value) {
  std::vector<std::string_view> entries;
  for (;;) {
    const auto colon = value.find(':');
    // With no colon left, substr gets npos as its length and takes the whole rest, so the last
    // entry is stored before the loop returns. "a::b" gives "a", "" and "b"; an empty text gives
    // one empty entry.
    entries.push_back(value.substr(0, colon));
    if (colon == std::string_view::npos) return entries;
    value.remove_prefix(colon + 1);
  }
}

std::optional<std::string> process_path() {
  const char* value = std::getenv("PATH");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The value of the last PATH line of an environment file (KEY=value lines,
// values optionally quoted, "#" comments), as pam_env reads it.
std::optional<std::string> environment_file_path(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::optional<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = trim_ascii_space(line);
    if (text.starts_with("export ")) text = trim_ascii_space(text.substr(7));
    if (!text.starts_with("PATH=")) continue;
    text.remove_prefix(5);
    // Quotes come off only as a matching pair, and the size check keeps a lone quote character
    // from counting as both ends.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front())
      text = text.substr(1, text.size() - 2);
    found = std::string(text);
  }
  return found;
}

// The user's own bin folders that exist, in the order shells add them.
std::optional<std::string> user_bin_folders(const std::optional<fs::path>& home) {
  if (!home || home->empty()) return std::nullopt;
  std::string joined;
  for (const char* sub : {".local/bin", "bin"}) {
    std::error_code ec;
    const fs::path folder = *home / sub;
    if (!fs::is_directory(folder, ec)) continue;
    if (!joined.empty()) joined += ':';
    joined += folder.string();
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

// Uniqueness is not promised here; the exclusive mkdirat in create_private_folder settles it. The
// generator comes by reference so that each retry continues its sequence and draws another name.
std::string random_name(std::string_view prefix, std::mt19937& generator) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name(prefix);
  for (int i = 0; i < 6; ++i)
    name += kAlphabet[pick(generator)];
  return name;
}

// Owns one descriptor and closes it at scope exit. A negative value means none, so the result of a
// failed open can be wrapped directly and tested through get().
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

// One write may take fewer bytes than offered: of 10 bytes, a first write of 4 leaves 6 for the
// next round. Empty input succeeds without writing.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail("{}", std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

} // namespace

std::optional<std::string> merge_search_paths(const SearchPathSources& sources) {
  if (!sources.machine && !sources.user) return std::nullopt;
  std::set<std::string, std::less<>> seen;
  std::string merged;
  for (const auto* text : {&sources.machine, &sources.user, &sources.process}) {
    if (!*text) continue;
    for (const auto raw : split_path(**text)) {
      const auto entry = trim_ascii_space(raw);
      // Blank entries must go before the key is formed: the key of "/" is empty too, so a blank
      // entry let through would make a later "/" look like a duplicate.
      if (entry.empty()) continue;
      // The key lacks trailing slashes, but the entry is added as it was spelled: "/opt/tools/"
      // followed by "/opt/tools" keeps the first form.
      if (!seen.emplace(without_trailing_slashes(entry)).second) continue;
      if (!merged.empty()) merged += ':';
      merged += entry;
    }
  }
  return merged;
}

std::optional<std::string> registry_path(const fs::path& environment_file,
                                         const std::optional<fs::path>& home,
                                         const std::optional<std::string>& process) {
  return merge_search_paths({.machine = environment_file_path(environment_file),
                             .user = user_bin_folders(home),
                             .process = process});
}

std::optional<std::string> registry_path() {
  const char* home = std::getenv("HOME");
  return registry_path("/etc/environment",
                       home != nullptr ? std::optional<fs::path>(home) : std::nullopt,
                       process_path());
}

std::optional<std::string> find_on_path(std::string_view tool_path,
                                        const std::optional<std::string>& path_value) {
  const std::optional<std::string> value = path_value ? path_value : process_path();
  if (!value) return std::nullopt;
  const auto slash = tool_path.rfind('/');
  if (slash == std::string_view::npos) return value;
  // A slash at index 0 is the root folder itself, so "/codex" gives "/" and not an empty folder.
  const std::string_view folder = slash == 0 ? tool_path.substr(0, 1) : tool_path.substr(0, slash);
  // PATH has no way to escape a colon, so such a folder cannot be written as one entry.
  if (folder.find(':') != std::string_view::npos) return value;
  const auto wanted = without_trailing_slashes(folder);
  for (const auto entry : split_path(*value))
    if (without_trailing_slashes(entry) == wanted) return value;
  // Joining with a colon here would leave an empty first entry, which a PATH search takes as the
  // working folder.
  if (value->empty()) return std::string(folder);
  return *value + ":" + std::string(folder);
}

std::string cli_not_found_error(std::string_view command, std::string_view label,
                                LookupFailure failure) {
  if (failure == LookupFailure::CheckUnfinished) {
    if (command == "codex") return "Couldn't check whether Codex is installed. Try again.";
    if (command == "claude") return "Couldn't check whether Claude Code is installed. Try again.";
  }
  return std::string(label) + " was not found. Install it, or check that it's on your PATH.";
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// A plain move leaves the source path unspecified; the exchange empties it, and the destructor
// relies on that to delete nothing for the source.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    // Takes over the replaced folder and deletes it when this block ends. Without the
    // self-assignment test above, this would delete the very folder being kept.
    PrivateFolder old(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

Result<PrivateFolder> create_private_folder(const fs::path& base, std::string_view prefix) {
  std::error_code ec;
  // PrivateFolder stores this absolute path, so deletion still finds the folder after the working
  // folder changes.
  const fs::path absolute = fs::absolute(base, ec);
  if (ec) return fail("Failed to resolve {}: {}", base.string(), ec.message());
  Fd base_fd(::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base_fd.get() < 0)
    return fail("Failed to open {}: {}", absolute.string(), std::strerror(errno));

  std::mt19937 generator(std::random_device{}());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = random_name(prefix, generator);
    // mkdir is exclusive: an existing entry of that name, a link included, is never reused.
    if (::mkdirat(base_fd.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return fail("Failed to create a private folder in {}: {}", absolute.string(),
                  std::strerror(errno));
    }
    // Ownership starts right after mkdirat, so the failure return below also removes the new
    // folder.
    PrivateFolder folder(absolute / name);
    Fd folder_fd(
        ::openat(base_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The umask may have taken bits away; the folder is the owner's, exactly.
    if (folder_fd.get() < 0 || ::fchmod(folder_fd.get(), 0700) != 0)
      return fail("Failed to create a private folder in {}: {}", absolute.string(),
                  std::strerror(errno));
    return folder;
  }
  return fail("Failed to create a private folder in {}: too many temporary files exist",
              absolute.string());
}

Status write_private_file(const fs::path& file, std::string_view bytes) {
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail("Failed to write {}: {}", file.string(), std::strerror(errno));
  // The umask may have reduced the mode given to open, so it is set again before any content is
  // written.
  if (::fchmod(fd.get(), 0600) != 0)
    return fail("Failed to write {}: {}", file.string(), std::strerror(errno));
  if (auto written = write_all(fd.get(), bytes); !written)
    return fail("Failed to write {}: {}", file.string(), written.error().message);
  // close can report a delayed write error, so its result is checked here. release() takes the
  // descriptor from its owner first, or it would be closed twice.
  if (::close(fd.release()) != 0)
    return fail("Failed to write {}: {}", file.string(), std::strerror(errno));
  return {};
}

Result<PromptFile> write_prompt_file(const fs::path& base, std::string_view prompt) {
  VORMA_ASSIGN_OR_RETURN(auto folder, create_private_folder(base, "vorma-prompt-"));
  // Must be built before the return below, where moving `folder` empties its path.
  fs::path file = folder.path() / kPromptFileName;
  VORMA_TRY(write_private_file(file, prompt));
  return PromptFile(std::move(file), std::move(folder));
}

std::vector<std::string> substitute_prompt_file_arg(const std::vector<std::string>& args,
                                                    std::string_view path) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& arg : args)
    out.push_back(arg == kPromptFilePlaceholder ? std::string(path) : arg);
  return out;
}

} // namespace vorma::app::llm
