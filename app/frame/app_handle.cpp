#include "app/frame/app_handle.h"

#include "vorma-core/thread_group.h"

namespace vorma::app {

AppHandle::~AppHandle() {
  // A thread of the group may still be asking the handle for the group (or
  // anything else it holds): it is woken and joined while all of it stands.
  // The exit has usually closed the group already; closing again only joins.
  if (auto threads = managed<ThreadGroup>()) threads->close();
}

} // namespace vorma::app
