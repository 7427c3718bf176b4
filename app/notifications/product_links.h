// Addresses on the product's web site that cards open. The site's address is
// a build setting (VORMA_WEBSITE, see app/CMakeLists.txt).
//
//   open_url_logged(app, changelog_url());
#pragma once

#include <string>

namespace vorma::app::notifications {

// The change-log page: the site's address followed by "/changelog".
std::string changelog_url();

} // namespace vorma::app::notifications
