// Where messages for the relay go: the queue of the link's current
// connection. Sessions and the remote-access commands hold it shared; once
// the connection has ended it takes nothing more.
//
//   if (!upstream->push_up(up::Msg{session_id, line})) stop_pumping();
#pragma once

#include "app/remote_mcp/relay_wire.h"

namespace vorma::app::remote_mcp {

class UpSink {
public:
  virtual ~UpSink() = default;
  // Queues the message for the relay; false when the connection has ended.
  virtual bool push_up(Up message) = 0;
};

} // namespace vorma::app::remote_mcp
