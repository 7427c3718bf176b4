#include "app/frame/window_state.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "app/frame/context.h"
#include "platform/paths/paths.h"
#include "platform/shell/shell.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/json.h"

namespace vorma::app {

namespace {

// The file holds a handful of numbers; anything far larger is not ours.
constexpr std::uintmax_t kMaxFileBytes = 1 << 20;

bool is_frame_member(std::string_view key) {
  return key == "width" || key == "height" || key == "x" || key == "y";
}

// The JSON reader keeps the last of two equal keys without a word; this pass
// finds a frame member given twice inside an entry, which must reject the file.
class DuplicateMemberFinder final : public nlohmann::json_sax<Json> {
public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    containers_.push_back({true, {}});
    return true;
  }
  bool key(string_t& key) override {
    // An entry is an object directly inside the top-level object.
    const bool in_entry =
        containers_.size() == 2 && containers_[0].is_object && containers_[1].is_object;
    if (!in_entry || !is_frame_member(key)) return true;
    return containers_.back().keys.insert(key).second;
  }
  bool end_object() override {
    containers_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    containers_.push_back({false, {}});
    return true;
  }
  bool end_array() override {
    containers_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

private:
  struct Container {
    bool is_object;
    std::set<std::string, std::less<>> keys;
  };
  std::vector<Container> containers_;
};

// An integer within T's range; fractions and numbers outside the range are refused.
template <class T> std::optional<T> integer_as(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (std::in_range<T>(number)) return static_cast<T>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (std::in_range<T>(number)) return static_cast<T>(number);
  }
  return std::nullopt;
}

std::optional<SavedWindowState> frame_of(const Json& width, const Json& height, const Json& x,
                                         const Json& y) {
  auto w = integer_as<std::uint32_t>(width);
  auto h = integer_as<std::uint32_t>(height);
  auto left = integer_as<std::int32_t>(x);
  auto top = integer_as<std::int32_t>(y);
  if (!w || !h || !left || !top) return std::nullopt;
  return SavedWindowState{*w, *h, *left, *top};
}

std::optional<SavedWindowState> entry_of(const Json& entry) {
  if (entry.is_array()) {
    if (entry.size() != 4) return std::nullopt;
    return frame_of(entry[0], entry[1], entry[2], entry[3]);
  }
  if (!entry.is_object()) return std::nullopt;
  for (const char* member : {"width", "height", "x", "y"})
    if (!entry.contains(member)) return std::nullopt;
  return frame_of(entry["width"], entry["height"], entry["x"], entry["y"]);
}

} // namespace

std::optional<std::filesystem::path> window_state_folder() {
  auto config = paths::config_home();
  if (!config) return std::nullopt;
  return *config / kAppIdentifier;
}

Result<std::map<std::string, SavedWindowState, std::less<>>>
parse_window_states(std::string_view text) {
  DuplicateMemberFinder finder;
  if (!Json::sax_parse(text.begin(), text.end(), &finder))
    return fail("Failed to read the window state: malformed JSON or a member given twice");
  const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return fail("Failed to read the window state: not an object");
  std::map<std::string, SavedWindowState, std::less<>> states;
  for (const auto& [label, entry] : document.items()) {
    auto state = entry_of(entry);
    if (!state) return fail("Failed to read the window state: the entry {} is malformed", label);
    states[label] = *state;
  }
  return states;
}

std::optional<SavedWindowState> read_saved_window(const std::filesystem::path& folder,
                                                  std::string_view label) {
  const std::filesystem::path file = folder / kWindowStateFile;
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kMaxFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  auto states = parse_window_states(text);
  if (!states) return std::nullopt;
  auto it = states->find(label);
  if (it == states->end()) return std::nullopt;
  return it->second;
}

Status write_window_state(const std::filesystem::path& folder, std::string_view label,
                          const SavedWindowState& state) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("Failed to create the folder {}: {}", folder.string(), error.message());
  OrderedJson entry;
  entry["width"] = state.width;
  entry["height"] = state.height;
  entry["x"] = state.x;
  entry["y"] = state.y;
  OrderedJson document;
  document[std::string(label)] = std::move(entry);
  const auto target = folder / kWindowStateFile;
  if (auto written = write_file_atomically(target, document.dump(2) + "\n"); !written)
    return fail("Failed to {}", written.error().message);
  return {};
}

Status save_window_state(shell::Shell& shell, const std::filesystem::path& folder) {
  auto window = shell.window(kMainWindowLabel);
  if (!window) return {};
  if (window->is_maximized().value_or(false)) return {};
  auto frame = window->frame();
  if (!frame) return fail("Failed to read the main window's frame: {}", frame.error().message);
  if (frame->width <= 0 || frame->height <= 0)
    return fail("Failed to save the main window's frame: its size {}x{} is empty", frame->width,
                frame->height);
  const SavedWindowState state{static_cast<std::uint32_t>(frame->width),
                               static_cast<std::uint32_t>(frame->height), frame->x, frame->y};
  return write_window_state(folder, kMainWindowLabel, state);
}

} // namespace vorma::app
