#include "app/export/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "app/frame/blocking.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/fd_io.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::exports {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "vorma_app::export::files";

// Export folders are shared with Windows machines, so both separators count.
bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view name) {
  const auto letter = static_cast<unsigned char>(name.empty() ? 0 : name[0]);
  return name.size() >= 2 && name[1] == ':' &&
         ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'));
}

// The one ordinary component `name` stands for, split as a Windows path is: a
// leading separator or drive is a component of its own, a leading "." the
// current folder, later "." components and trailing separators drop out.
// Nothing when the name is anything else. A NUL would cut the path short in
// the system call, so it is refused too.
std::optional<std::string_view> single_ordinary_component(std::string_view name) {
  if (name.empty() || is_separator(name[0]) || has_drive_prefix(name)) return std::nullopt;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::string_view> first;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end]))
      ++end;
    const std::string_view piece = name.substr(start, end - start);
    if (!first) {
      if (piece == "." || piece == "..") return std::nullopt;
      first = piece;
    } else if (!piece.empty() && piece != ".") {
      return std::nullopt;
    }
    start = end + 1;
  }
  return first;
}

// Read as the user's other documents are: the umask decides.
constexpr unsigned kExportMode = 0666;

Status copy_contents(const fs::path& source, int to) {
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return fail("{}", std::strerror(errno));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      const int code = errno;
      ::close(from);
      return fail("{}", std::strerror(code));
    }
  }
  ::close(from);
  return {};
}

} // namespace

Status replace_export_file(const fs::path& target, std::string_view contents) {
  remove_abandoned_temporaries(target.parent_path());
  return replace_file_atomically(
      target,
      [contents](int fd) -> Status {
        if (!write_all(fd, contents)) return fail("{}", std::strerror(errno));
        return {};
      },
      kExportMode);
}

Status replace_with_copy(const fs::path& source, const fs::path& target) {
  return replace_file_atomically(
      target, [&source](int fd) { return copy_contents(source, fd); }, kExportMode);
}

Status validate_name_segment(std::string_view label, std::string_view value) {
  const bool unsafe = value.empty() || value.find('/') != std::string_view::npos ||
                      value.find('\\') != std::string_view::npos ||
                      value.find("..") != std::string_view::npos ||
                      value.find('\0') != std::string_view::npos;
  if (unsafe) return fail("Invalid {}: {}", label, value);
  return {};
}

Result<fs::path> join_export_subfolder(std::string_view directory,
                                       const std::vector<std::string>& folders) {
  fs::path folder{std::string(directory)};
  for (const std::string& name : folders) {
    auto component = single_ordinary_component(name);
    if (!component) return fail("Export subfolder escapes the export folder: {}", name);
    folder /= std::string(*component);
  }
  return folder;
}

Result<fs::path> resolve_export_folder(std::string_view directory,
                                       const std::vector<std::string>& folders) {
  std::error_code ec;
  if (!fs::is_directory(fs::path{std::string(directory)}, ec))
    return fail("Export directory does not exist: {}", directory);
  VORMA_ASSIGN_OR_RETURN(auto folder, join_export_subfolder(directory, folders));
  if (!folders.empty()) {
    fs::create_directories(folder, ec);
    if (!ec && !fs::is_directory(folder)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return fail("Failed to create export subfolder {}: {}", folder.string(), ec.message());
  }
  return folder;
}

Result<std::string> write_export_file_now(std::string_view directory,
                                          const std::vector<std::string>& folders,
                                          std::string_view file_name, std::string_view contents) {
  // Checked here too, so that no caller can write outside the folder.
  VORMA_TRY(validate_name_segment("filename", file_name));
  VORMA_ASSIGN_OR_RETURN(auto folder, resolve_export_folder(directory, folders));
  const fs::path target = folder / std::string(file_name);
  if (auto written = replace_export_file(target, contents); !written)
    return fail("Failed to write file: {}", written.error().message);
  std::string path = to_valid_utf8(target.string());
  log::info(kLog, "Exported file: {}", path);
  return path;
}

Result<std::string> write_export_file(AppHandle& app, std::string_view directory,
                                      const std::vector<std::string>& folders,
                                      std::string_view file_name, std::string_view contents) {
  VORMA_TRY(validate_name_segment("filename", file_name));
  return run_blocking<std::string>(app, [directory = std::string(directory), folders,
                                         file_name = std::string(file_name),
                                         contents = std::string(contents)] {
    return write_export_file_now(directory, folders, file_name, contents);
  });
}

} // namespace vorma::app::exports
