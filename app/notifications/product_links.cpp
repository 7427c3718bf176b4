#include "app/notifications/product_links.h"

#include <string_view>

#ifndef VORMA_WEBSITE
#define VORMA_WEBSITE "https://vorma.app"
#endif

namespace vorma::app::notifications {

std::string changelog_url() {
  std::string_view site = VORMA_WEBSITE;
  // A configured address may end in a slash; the page path brings its own.
  while (site.ends_with('/'))
    site.remove_suffix(1);
  return std::string(site) + "/changelog";
}

} // namespace vorma::app::notifications
