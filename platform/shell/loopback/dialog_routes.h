// The HTTP routes of the loopback shell's file chooser, under "/shell-dialog/":
// the chooser page's own files, and what the page asks about one waiting
// dialog (its description, a folder's names, the answer, a cancel). A dialog
// route needs a dialog waiting under that id now; nothing here reads a file's
// content, and the answer's paths are checked before they settle the dialog.
//
//   hooks.route = [&](const RouteRequest& r) { return serve_dialog_route(broker, r); };
#pragma once

#include <optional>

#include "platform/shell/loopback/dialog_broker.h"
#include "platform/shell/loopback/http_server.h"

namespace vorma::shell {

// The reply to a chooser route; nothing for any other path.
//   GET  /shell-dialog/chooser.html | chooser.js | chooser.css
//   GET  /shell-dialog/api/<id>              the dialog's description
//   GET  /shell-dialog/api/<id>/list?dir=…   a folder's names (the start folder without `dir`)
//   POST /shell-dialog/api/<id>/answer       {"dir":…,"names":[…],"replace":false}
//   POST /shell-dialog/api/<id>/cancel
// Failures answer {"error":…}: 404 for an id that waits no more, 400 for an
// answer the dialog cannot take, 409 {"exists":name} for a save onto an
// existing file that the user has not agreed to replace.
std::optional<RouteReply> serve_dialog_route(DialogBroker& broker, const RouteRequest& request);

} // namespace vorma::shell
