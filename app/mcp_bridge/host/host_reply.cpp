#include "app/mcp_bridge/host/host_reply.h"

#include "app/mcp_bridge/host/boot_id.h"

namespace vorma::app::mcp_bridge {

namespace {
bool mcp_reply_is_error(const McpReply& reply) {
  if (const auto* text = std::get_if<reply::Text>(&reply)) return text->is_error;
  return std::holds_alternative<reply::NotFound>(reply) ||
         std::holds_alternative<reply::Failed>(reply);
}
} // namespace

bool reply_is_error(const HostReply& reply) {
  if (const auto* mcp = std::get_if<McpReply>(&reply)) return mcp_reply_is_error(*mcp);
  if (const auto* import = std::get_if<ImportReply>(&reply)) return import->rejection.has_value();
  return false;
}

std::string host_reply_line(const HostReply& reply) {
  return std::visit([](const auto& payload) { return write_reply_line(payload, boot_id()); },
                    reply);
}

} // namespace vorma::app::mcp_bridge
