// How the running program answers a later launch of itself: it brings the
// main window forward on the UI thread, or, once its exit has begun, tells the
// launch to wait and start anew.
//
//   if (listener) answer_later_launches(app, *listener, page);
#pragma once

#include <memory>

namespace vorma::app {
class AppHandle;
namespace instance {
class SecondLaunchListener;
class PageAnnouncement;
} // namespace instance
} // namespace vorma::app

namespace vorma::app::boot {

// Starts `listener` answering; the exit flag is read from the app's process
// lifecycle at each launch. A listener that cannot serve is logged.
void answer_later_launches(AppHandle& app, instance::SecondLaunchListener& listener,
                           const std::shared_ptr<instance::PageAnnouncement>& page);

} // namespace vorma::app::boot
