#include "platform/shell/loopback/window_list.h"

#include <algorithm>

#include "vorma-core/json.h"

namespace vorma::shell {

namespace {

OrderedJson frame_json(const Frame& frame) {
  return OrderedJson{
      {"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}};
}

} // namespace

std::string window_list_payload(const Frame& screen, std::vector<ListedWindow> windows) {
  std::stable_sort(windows.begin(), windows.end(), [](const auto& a, const auto& b) {
    if (a.always_on_top != b.always_on_top) return !a.always_on_top;
    return a.raised < b.raised;
  });
  OrderedJson list = OrderedJson::array();
  for (const auto& window : windows)
    list.push_back(OrderedJson{{"label", window.label},
                               {"url", window.page_address},
                               {"frame", frame_json(window.frame)},
                               {"visible", window.visible},
                               {"alwaysOnTop", window.always_on_top},
                               {"transparent", window.transparent},
                               {"focusable", window.focusable}});
  return OrderedJson{{"screen", frame_json(screen)}, {"windows", std::move(list)}}.dump(
      -1, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace vorma::shell
