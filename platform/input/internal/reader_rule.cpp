#include "platform/input/internal/reader_rule.h"

#include <array>

namespace vorma::input::internal {

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string app_key(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (char c : name)
    key.push_back(lower_ascii(c));
  if (key.size() > 4 && key.ends_with(".exe")) key.resize(key.size() - 4);
  return key;
}

// They forward every clipboard change to another machine, so a text meant for
// one paste would leave this desktop.
constexpr std::array<std::string_view, 2> kDeclinedReaders = {"msrdc", "deskflow-core"};

} // namespace

std::optional<std::string> reader_name_of_exe(std::string_view exe_path) {
  const auto slash = exe_path.rfind('/');
  const std::string_view file =
      slash == std::string_view::npos ? exe_path : exe_path.substr(slash + 1);
  if (file.empty()) return std::nullopt;
  std::string name;
  name.reserve(file.size());
  for (char c : file)
    name.push_back(lower_ascii(c));
  return name;
}

bool same_app_name(std::string_view a, std::string_view b) { return app_key(a) == app_key(b); }

ReaderVerdict decide_reader(const ReaderRequest& request) {
  if (request.target_pid && request.reader_pid && *request.target_pid == *request.reader_pid)
    return ReaderVerdict::Serve;
  if (request.reader_name)
    for (std::string_view declined : kDeclinedReaders)
      if (same_app_name(*request.reader_name, declined)) return ReaderVerdict::Decline;
  return request.armed ? ReaderVerdict::Serve : ReaderVerdict::Decline;
}

} // namespace vorma::input::internal
