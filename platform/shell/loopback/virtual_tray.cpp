// A virtual tray lives as long as its handle, as a native one would; the
// registry keeps only weak references to find it by id.
#include "platform/shell/loopback/virtual_tray.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "vorma-core/log.h"

namespace vorma::shell {

namespace {

constexpr std::string_view kTarget = "vorma_platform::shell";

// The eight bytes every PNG file opens with. A native tray decodes the image;
// the signature is enough to catch the same mistakes here.
bool looks_like_png(const std::vector<unsigned char>& bytes) {
  static constexpr std::array<unsigned char, 8> kSignature{0x89, 'P',  'N',  'G',
                                                           '\r', '\n', 0x1a, '\n'};
  return bytes.size() > kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

} // namespace

struct VirtualTrays::Record {
  std::mutex mutex;
  LoopbackTraySnapshot state;
  std::shared_ptr<const TrayMenuHandler> on_item;
};

namespace {

class VirtualTray final : public Tray {
public:
  explicit VirtualTray(std::shared_ptr<VirtualTrays::Record> record) : record_(std::move(record)) {}

  Status set_menu(std::vector<TrayMenuItem> menu) override {
    std::lock_guard lock(record_->mutex);
    record_->state.menu = std::move(menu);
    return {};
  }

  Status set_icon(std::vector<unsigned char> png) override {
    if (!looks_like_png(png))
      return fail("Failed to set the tray icon: the icon is not a PNG image");
    std::lock_guard lock(record_->mutex);
    record_->state.icon_png = std::move(png);
    return {};
  }

  Status set_tooltip(std::string tooltip) override {
    std::lock_guard lock(record_->mutex);
    record_->state.tooltip = std::move(tooltip);
    return {};
  }

private:
  std::shared_ptr<VirtualTrays::Record> record_;
};

} // namespace

Result<std::shared_ptr<Tray>> VirtualTrays::create(TrayOptions options, TrayMenuHandler on_item) {
  if (options.id.empty()) return fail("Failed to build the tray icon: the tray id is empty");
  if (!looks_like_png(options.icon_png))
    return fail("Failed to build the tray icon: the icon is not a PNG image");
  auto record = std::make_shared<Record>();
  record->on_item = std::make_shared<const TrayMenuHandler>(std::move(on_item));
  const std::size_t items = options.menu.size();
  record->state = LoopbackTraySnapshot{options.id, std::move(options.tooltip),
                                       std::move(options.icon_png), std::move(options.menu)};
  {
    std::lock_guard lock(mutex_);
    std::erase_if(live_, [](const auto& entry) { return entry.second.expired(); });
    if (live_.contains(options.id))
      return fail("Failed to build the tray icon: a tray with id {} exists", options.id);
    live_[options.id] = record;
  }
  log::debug(kTarget, "[shell] loopback tray {} created with {} menu items", options.id, items);
  return std::static_pointer_cast<Tray>(std::make_shared<VirtualTray>(std::move(record)));
}

std::shared_ptr<VirtualTrays::Record> VirtualTrays::find(std::string_view tray_id) {
  std::lock_guard lock(mutex_);
  auto it = live_.find(tray_id);
  return it == live_.end() ? nullptr : it->second.lock();
}

std::optional<LoopbackTraySnapshot> VirtualTrays::snapshot(std::string_view tray_id) {
  auto record = find(tray_id);
  if (!record) return std::nullopt;
  std::lock_guard lock(record->mutex);
  return record->state;
}

Status VirtualTrays::choose(std::string_view tray_id, std::string_view item_id) {
  auto record = find(tray_id);
  if (!record) return fail("Failed to choose tray item {}: there is no tray {}", item_id, tray_id);
  std::shared_ptr<const TrayMenuHandler> handler;
  {
    std::lock_guard lock(record->mutex);
    const auto& menu = record->state.menu;
    auto item = std::find_if(menu.begin(), menu.end(), [&](const TrayMenuItem& candidate) {
      return !candidate.separator && candidate.id == item_id;
    });
    if (item == menu.end())
      return fail("Failed to choose tray item {}: the tray menu has no such item", item_id);
    if (!item->enabled) return fail("Failed to choose tray item {}: the item is disabled", item_id);
    handler = record->on_item;
  }
  // A tray that goes before the task runs takes its menu with it, as a native one would.
  auto posted = post_([weak = std::weak_ptr<Record>(record), handler, id = std::string(item_id)] {
    if (weak.lock() && *handler) (*handler)(id);
  });
  if (!posted) return fail("Failed to choose tray item {}: {}", item_id, posted.error().message);
  return {};
}

} // namespace vorma::shell
