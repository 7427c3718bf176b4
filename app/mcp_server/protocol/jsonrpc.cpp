// Placeholder until this module is built.
#include "app/mcp_server/protocol/jsonrpc.h"

namespace vorma::app::mcp_server {

void serve_jsonrpc(std::shared_ptr<LineSource>, std::shared_ptr<LineSink>,
                   std::shared_ptr<RpcHandler>, ServeOptions) {}
std::shared_ptr<LineSource> fd_line_source(int, std::size_t) { return nullptr; }
std::shared_ptr<LineSink> fd_line_sink(int) { return nullptr; }

} // namespace vorma::app::mcp_server
