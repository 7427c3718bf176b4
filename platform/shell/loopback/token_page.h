// The page a request without the run's token, or with a wrong one, gets: it says which address to
// open and shows nothing of the program (no token, address or library data).
// It is static, loads nothing and runs no script.
//
//   respond(403, "text/html; charset=utf-8", kTokenPage, kTokenPagePolicy);
#pragma once

#include <string_view>

namespace vorma::shell {

inline constexpr std::string_view kTokenPage =
    "<!doctype html>\n"
    "<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>vorma needs its whole address</title>"
    "<style>body{font:16px/1.5 system-ui,sans-serif;max-width:36rem;margin:4rem auto;"
    "padding:0 1.5rem;color:CanvasText;background:Canvas}code{font-size:0.95em}</style>"
    "</head><body>"
    "<h1>vorma needs its whole address</h1>"
    "<p>This page was opened without the token that vorma puts in its address, or with one "
    "that is not this run's (an address from an earlier run, or a token mistyped). Open the "
    "address vorma logged when it started, token included: it is on the line that begins "
    "<code>[shell] loopback page:</code>, on the terminal and in <code>logs/vorma.log</code>.</p>"
    "</body></html>\n";

// Nothing but the page's own inline style; no frame may show it.
inline constexpr std::string_view kTokenPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

} // namespace vorma::shell
