#include "app/mcp_bridge/host/boot_id.h"

#include "vorma-core/ids.h"

namespace vorma::app::mcp_bridge {

const std::string& boot_id() {
  // Made under the language's once-only initialisation: concurrent first
  // replies all see the one value.
  static const std::string id = new_uuid_v4();
  return id;
}

} // namespace vorma::app::mcp_bridge
