#include "platform/shell/autostart.h"

#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "platform/paths/paths.h"
#include "vorma-core/atomic_file.h"

namespace vorma::shell {

namespace {

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("the running program's path is unreadable: {}", ec.message());
  return path;
}

class XdgLaunchAtLogin final : public LaunchAtLogin {
public:
  explicit XdgLaunchAtLogin(XdgAutostartOptions options) : options_(std::move(options)) {
    if (!options_.config_home) options_.config_home = [] { return paths::config_home(); };
    if (!options_.executable) options_.executable = running_executable;
  }

  Result<bool> is_enabled() override {
    VORMA_ASSIGN_OR_RETURN(auto entry, entry_path());
    VORMA_TRY(move_doubled_entry(entry));
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(entry, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      return fail("{}: {}", entry.string(), ec.message());
    return std::filesystem::exists(status);
  }

  Status enable() override {
    VORMA_ASSIGN_OR_RETURN(auto entry, entry_path());
    VORMA_TRY(move_doubled_entry(entry));
    VORMA_ASSIGN_OR_RETURN(auto executable, options_.executable());
    std::error_code ec;
    std::filesystem::create_directories(entry.parent_path(), ec);
    if (ec) return fail("{}: {}", entry.parent_path().string(), ec.message());
    return write_file_atomically(entry, autostart_entry_text(executable, options_.name));
  }

  Status disable() override {
    VORMA_ASSIGN_OR_RETURN(auto entry, entry_path());
    VORMA_TRY(move_doubled_entry(entry));
    std::error_code ec;
    std::filesystem::remove(entry, ec);
    if (ec) return fail("{}: {}", entry.string(), ec.message());
    return {};
  }

private:
  Result<std::filesystem::path> entry_path() const {
    const auto config = options_.config_home();
    if (!config) return fail("no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)");
    return *config / "autostart" / autostart_file_name(options_.app_identifier);
  }

  // Earlier builds added ".desktop" to an identifier that already ended in
  // it: such an entry takes the right name, or goes when one is there.
  Status move_doubled_entry(const std::filesystem::path& entry) const {
    if (!std::string_view(options_.app_identifier).ends_with(".desktop")) return {};
    const std::filesystem::path doubled = entry.string() + ".desktop";
    std::error_code ec;
    // Absent or out of reach: nothing to move, and the entry's own checks report.
    if (!std::filesystem::exists(std::filesystem::symlink_status(doubled, ec))) return {};
    const bool current = std::filesystem::exists(std::filesystem::symlink_status(entry, ec));
    if (ec && ec != std::errc::no_such_file_or_directory)
      return fail("{}: {}", entry.string(), ec.message());
    if (current)
      std::filesystem::remove(doubled, ec);
    else
      std::filesystem::rename(doubled, entry, ec);
    if (ec) return fail("{}: {}", doubled.string(), ec.message());
    return {};
  }

  XdgAutostartOptions options_;
};

} // namespace

std::shared_ptr<LaunchAtLogin> xdg_launch_at_login(XdgAutostartOptions options) {
  return std::make_shared<XdgLaunchAtLogin>(std::move(options));
}

std::shared_ptr<LaunchAtLogin> xdg_launch_at_login(std::string app_identifier, std::string name) {
  return xdg_launch_at_login(
      XdgAutostartOptions{std::move(app_identifier), std::move(name), nullptr, nullptr});
}

std::string autostart_file_name(std::string_view app_identifier) {
  constexpr std::string_view kSuffix = ".desktop";
  if (app_identifier.ends_with(kSuffix) && app_identifier.size() > kSuffix.size())
    return std::string(app_identifier);
  return fmt::format("{}{}", app_identifier, kSuffix);
}

std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // The file's own escapes come last: readers undo them first.
  std::string written;
  for (const char c : quoted) {
    switch (c) {
    case '\\': written += "\\\\"; break;
    case '\n': written += "\\n"; break;
    case '\t': written += "\\t"; break;
    case '\r': written += "\\r"; break;
    default: written.push_back(c);
    }
  }
  return written;
}

std::string autostart_entry_text(const std::filesystem::path& executable, std::string_view name) {
  return fmt::format("[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name={}\n"
                     "Exec={}\n"
                     "Terminal=false\n"
                     "X-GNOME-Autostart-enabled=true\n",
                     name, desktop_exec_argument(executable.string()));
}

} // namespace vorma::shell
