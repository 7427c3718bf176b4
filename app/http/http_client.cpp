/*
 * Runs HTTP exchanges through libcurl and reads URLs with libcurl's own parser. Whole and streamed
 * exchanges both start in prepare, which checks the request and sets the common options; the
 * caller then adds its callbacks and a state object and blocks in curl_easy_perform. libcurl calls
 * back on that same thread: a whole exchange just gathers the answer, while a streamed one passes
 * it to the handler and records in flags why it was broken off. Global set-up must come before any
 * handle, so both client creation and the URL functions go through global_init_once.
 */
#include "app/http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <system_error>

namespace vorma::app::http {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // The size check must come first: this form of std::equal reads b for as long as a lasts. The
  // casts are needed because std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The library's global set-up is not thread-safe and must run once, before
// any handle exists; its outcome is kept for every later client.
CURLcode global_init_once() {
  static std::once_flag once;
  static CURLcode outcome = CURLE_OK;
  // A second thread arriving during the set-up waits in call_once until it is done, so the outcome
  // it then reads is the final one.
  std::call_once(once, [] { outcome = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return outcome;
}

// The deleters let unique_ptr own libcurl's C objects, so every early return on an error frees
// what was already made.
struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A header with a line break in it would smuggle a second header (or a
// second request) onto the wire.
bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Accepts printable ASCII without blanks or colons: a colon would end the name early, and a blank
// or control character would break the line's syntax. prepare applies the same test to the method,
// which is why "GET /x" is refused.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && c != ':';
  });
}

// The state behind on_body and on_header, reached through the user pointer libcurl hands back to
// them. It must live until curl_easy_perform returns.
struct Exchange {
  Response response;
};

// "Name: value" with the value's surrounding blanks removed; nothing for a
// line without a colon.
std::optional<Header> parse_header_line(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return Header{std::string(line.substr(0, colon)), std::string(value)};
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->response.body.append(data, size * count);
  // libcurl takes any number other than the one it offered as a failed write and aborts the
  // transfer, so the full size is returned.
  return size * count;
}

// Called once per header line of every response on the way (an interim
// "100 Continue" included): a status line starts the list afresh, so the
// final response's headers are what remains.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  // libcurl passes the line with its ending. The blank line that closes the headers becomes empty
  // here, has no colon and so adds nothing.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    exchange->response.headers.clear();
    return size * count;
  }
  if (auto header = parse_header_line(line))
    exchange->response.headers.push_back(std::move(*header));
  return size * count;
}

// Prefers the text libcurl wrote to the error buffer, which is more specific, and falls back on
// the general text for the code when the buffer is still empty.
std::string error_text(CURLcode code, const char* detail) {
  if (detail != nullptr && detail[0] != '\0') return detail;
  return curl_easy_strerror(code);
}

} // namespace

// The returned view points into this Response, so it is good only while the Response lives and its
// headers stay unchanged. With duplicate names the earliest one wins.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& header : headers)
    if (equal_ignoring_case(header.name, name)) return std::string_view(header.value);
  return std::nullopt;
}

Result<HttpClient> HttpClient::create(ClientOptions options) {
  if (const CURLcode code = global_init_once(); code != CURLE_OK)
    return fail("{}", curl_easy_strerror(code));
  // Zero is refused as well as negative values, because libcurl reads 0 as "no limit" or "use the
  // default", the opposite of a very short wait. An unset limit passes.
  for (const auto& limit : {options.timeout, options.connect_timeout, options.read_timeout})
    if (limit && limit->count() <= 0) return fail("the time-out must be positive");
  return HttpClient(options);
}

namespace {

// Checks the request and sets every option the two kinds of exchange share;
// the caller adds its own callbacks.
struct Prepared {
  // Owns what one exchange needs. The header list belongs here because libcurl keeps only a
  // pointer to it, so it has to stay alive until the transfer ends.
  std::unique_ptr<CURL, EasyDeleter> handle;
  std::unique_ptr<curl_slist, ListDeleter> headers;
};

// The handle returned still points at the request's body and at detail, so both must outlive the
// transfer. The detail buffer needs room for CURL_ERROR_SIZE bytes. The request is checked before
// a handle is made, so a malformed one never reaches the network.
Result<Prepared> prepare(const Request& request, const ClientOptions& options, char* detail) {
  if (request.method.empty() || !valid_header_name(request.method))
    return fail("invalid method {:?}", request.method);
  if (has_line_break(request.url)) return fail("invalid URL");
  for (const auto& header : request.headers)
    if (!valid_header_name(header.name) || has_line_break(header.value))
      return fail("invalid header {:?}", header.name);

  Prepared prepared;
  prepared.handle.reset(curl_easy_init());
  if (!prepared.handle) return fail("{}", curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* curl = prepared.handle.get();

  auto& headers = prepared.headers;
  auto add_header = [&headers](const std::string& line) {
    // Append returns the head of the list, the same pointer as before once the list has an entry.
    // The old pointer is therefore released before the reset, which would otherwise free the list
    // just extended. On failure the old list is untouched and still owned.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  for (const auto& header : request.headers)
    if (!add_header(header.name + ": " + header.value)) return fail("out of memory");
  // Without this the library waits for a "100 Continue" before larger bodies,
  // which many servers never send.
  if (!add_header("Expect:")) return fail("out of memory");

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Limits the schemes for this handle, so a "file:" URL fails in the transfer instead of reading
  // a local file.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which would not work with requests running
  // on several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An unset limit leaves the option alone, and libcurl's default for the whole transfer is no
  // limit.
  if (options.timeout)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count()));
  if (options.connect_timeout)
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout->count()));
  if (options.read_timeout) {
    // "Fewer than one byte a second for this many seconds" is the library's
    // form of a read time-out.
    const auto seconds =
        std::max<long>(1, static_cast<long>((options.read_timeout->count() + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
  }
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, options.verify_tls ? 1L : 0L);
  // The value 2 is what makes libcurl demand that the certificate matches the host name;
  // VERIFYPEER only covers the chain of trust.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.verify_tls ? 2L : 0L);
  if (options.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file->c_str());
  // Redirects come back as plain 3xx answers. A caller that wants to follow one can read its
  // Location header with resolve_url.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  if (request.method == "HEAD") {
    // Without NOBODY libcurl would wait for the body that the headers of a HEAD answer may
    // announce but that never comes. A body set on the request is ignored here.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && request.body.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    // libcurl keeps this pointer without copying the bytes. The explicit size lets the body hold
    // zero bytes, where libcurl would otherwise stop at the first one. Without a Content-Type
    // among the request's headers, libcurl adds its form-encoding default.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    // POSTFIELDS turns the request into a POST, and CUSTOMREQUEST then replaces just the method's
    // name. A PUT, a DELETE without a body and a GET with one all pass through here.
    if (request.method != "POST")
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return prepared;
}

// State shared by the three streaming callbacks and stream_classified. The callbacks run one after
// another on the thread inside curl_easy_perform, so the fields need no lock. The flags matter
// because libcurl's own result code only says that a callback aborted, not why.
struct StreamExchange {
  CURL* curl = nullptr;
  const StreamHandler* handler = nullptr;
  ResponseHead head;
  bool head_delivered = false;
  bool stopped = false;
  bool cancelled = false;
  // The read time-out, watched here to the millisecond as well: the
  // library's low-speed check only looks at whole seconds of average speed.
  std::optional<std::chrono::milliseconds> read_timeout;
  // Starts with the exchange, so the wait for the first header line counts as silence too.
  std::chrono::steady_clock::time_point last_bytes = std::chrono::steady_clock::now();
  bool timed_out = false;

  void saw_bytes() { last_bytes = std::chrono::steady_clock::now(); }
  bool silent_too_long() {
    if (!read_timeout) return false;
    // Sets a flag instead of just answering, so that stream_classified can tell this abort from a
    // cancellation.
    if (std::chrono::steady_clock::now() - last_bytes > *read_timeout) timed_out = true;
    return timed_out;
  }

  bool cancel_requested() {
    // Once the handler has answered true the result is kept and the handler is not asked again, so
    // a later false cannot undo a cancellation. An empty function means the exchange cannot be
    // cancelled.
    if (!cancelled && handler->cancelled && handler->cancelled()) cancelled = true;
    return cancelled;
  }

  // False when the handler declines the answer.
  bool deliver_head() {
    if (head_delivered) return true;
    // Marked before the handler runs, so on_head is called at most once, although the header
    // callback, the body callback and the final step of stream_classified may each get here.
    head_delivered = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    bool coded = false;
    std::optional<std::uint64_t> length;
    for (const auto& header : head.headers) {
      if (equal_ignoring_case(header.name, "Transfer-Encoding")) coded = true;
      if (equal_ignoring_case(header.name, "Content-Length")) {
        std::uint64_t value = 0;
        const char* first = header.value.data();
        const char* last = first + header.value.size();
        const auto parsed = std::from_chars(first, last, value);
        // The whole value must be one number that fits 64 bits: "5000" counts, while "5000x", an
        // empty value or an overflowing one leaves the length unknown.
        if (parsed.ec == std::errc{} && parsed.ptr == last && first != last) length = value;
      }
    }
    // Decided after the loop because the two headers may arrive in either order.
    if (!coded) head.content_length = length;
    if (handler->on_head && !handler->on_head(head)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

size_t on_stream_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<StreamExchange*>(user);
  exchange->saw_bytes();
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line starts a new answer, so headers of an interim one before it are dropped.
    exchange->head.headers.clear();
    return size * count;
  }
  if (line.empty()) {
    // The end of one answer's headers; an interim 1xx answer is followed by
    // the real one.
    long status = 0;
    // The code is asked of libcurl because the status line itself was skipped above without being
    // read.
    curl_easy_getinfo(exchange->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return size * count;
    // Returning 0 for a line that had bytes makes libcurl abort; deliver_head has by then set
    // stopped, which explains the abort.
    return exchange->deliver_head() ? size * count : 0;
  }
  if (auto header = parse_header_line(line)) exchange->head.headers.push_back(std::move(*header));
  return size * count;
}

size_t on_stream_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<StreamExchange*>(user);
  exchange->saw_bytes();
  // Cancellation is checked before anything is delivered, so a cancelled exchange hands no further
  // bytes to the handler.
  if (exchange->cancel_requested()) return 0;
  if (!exchange->deliver_head()) return 0;
  // With no on_chunk the body is read and dropped, and the exchange still runs to its end.
  if (exchange->handler->on_chunk &&
      !exchange->handler->on_chunk(std::string_view(data, size * count))) {
    exchange->stopped = true;
    return 0;
  }
  return size * count;
}

// libcurl calls this also while no bytes arrive, which is what makes cancelling and the read
// time-out work on a silent connection. A non-zero result aborts the transfer. Cancellation is
// asked first and wins if both apply.
int on_stream_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<StreamExchange*>(user);
  return exchange->cancel_requested() || exchange->silent_too_long() ? 1 : 0;
}

} // namespace

Result<Response> HttpClient::send(const Request& request) const {
  // Declared before the handle so that it is destroyed after it, as the handle keeps a pointer to
  // the buffer. Starting out as zeros lets error_text see when libcurl wrote nothing.
  char detail[CURL_ERROR_SIZE] = {};
  VORMA_ASSIGN_OR_RETURN(auto prepared, prepare(request, options_, detail));
  CURL* curl = prepared.handle.get();

  Exchange exchange;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);

  if (const CURLcode code = curl_easy_perform(curl); code != CURLE_OK)
    return fail("{}", error_text(code, detail));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.response.status);
  // The explicit move is needed: a member of a local object is not moved from by itself on return,
  // and the body may be large.
  return std::move(exchange.response);
}

// Delegates to stream_classified and keeps only the message of its error, for callers that do not
// care about the kind.
Result<StreamEnd> HttpClient::stream(const Request& request, const StreamHandler& handler) const {
  auto outcome = stream_classified(request, handler);
  if (!outcome) return fail(std::move(outcome.error().message));
  return *outcome;
}

std::expected<StreamEnd, TransferError>
HttpClient::stream_classified(const Request& request, const StreamHandler& handler) const {
  auto broke = [](TransferFailure kind, std::string message) {
    return std::unexpected(TransferError{kind, std::move(message)});
  };
  char detail[CURL_ERROR_SIZE] = {};
  auto prepared = prepare(request, options_, detail);
  if (!prepared) return broke(TransferFailure::Other, std::move(prepared.error().message));
  CURL* curl = prepared->handle.get();

  StreamExchange exchange;
  exchange.curl = curl;
  exchange.handler = &handler;
  exchange.read_timeout = options_.read_timeout;
  // Asked once before connecting, so an exchange that is already cancelled opens no connection.
  if (exchange.cancel_requested()) return StreamEnd::Cancelled;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_stream_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_stream_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_stream_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
  // Progress calls are off by default in libcurl; without this line on_stream_progress would never
  // run.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(curl);
  // The flags are read before the result code, since each of these aborts also surfaces as a
  // libcurl error that would hide the real reason. Cancelled comes first, so it is reported even
  // if a handler stopped the exchange as well.
  if (exchange.cancelled) return StreamEnd::Cancelled;
  if (exchange.stopped) return StreamEnd::Stopped;
  if (exchange.timed_out)
    return broke(TransferFailure::TimedOut,
                 fmt::format("no data received for {} ms", exchange.read_timeout->count()));
  if (code != CURLE_OK) {
    TransferFailure kind = TransferFailure::Other;
    // libcurl uses this one code for the overall limit, the connection limit and its low-speed
    // check, so all three are reported as TimedOut.
    if (code == CURLE_OPERATION_TIMEDOUT) kind = TransferFailure::TimedOut;
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
        code == CURLE_COULDNT_RESOLVE_PROXY)
      kind = TransferFailure::Connect;
    return broke(kind, error_text(code, detail));
  }
  // An answer without a body (or a HEAD) may end before any body callback.
  if (!exchange.deliver_head()) return StreamEnd::Stopped;
  return StreamEnd::Complete;
}

// The views point at string literals and stay valid for good. Codes not listed, such as 306 or
// 499, give an empty view.
std::string_view reason_phrase(long status) {
  switch (status) {
  case 100: return "Continue";
  case 101: return "Switching Protocols";
  case 102: return "Processing";
  case 200: return "OK";
  case 201: return "Created";
  case 202: return "Accepted";
  case 203: return "Non Authoritative Information";
  case 204: return "No Content";
  case 205: return "Reset Content";
  case 206: return "Partial Content";
  case 207: return "Multi-Status";
  case 208: return "Already Reported";
  case 226: return "IM Used";
  case 300: return "Multiple Choices";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 303: return "See Other";
  case 304: return "Not Modified";
  case 305: return "Use Proxy";
  case 307: return "Temporary Redirect";
  case 308: return "Permanent Redirect";
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 402: return "Payment Required";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 405: return "Method Not Allowed";
  case 406: return "Not Acceptable";
  case 407: return "Proxy Authentication Required";
  case 408: return "Request Timeout";
  case 409: return "Conflict";
  case 410: return "Gone";
  case 411: return "Length Required";
  case 412: return "Precondition Failed";
  case 413: return "Payload Too Large";
  case 414: return "URI Too Long";
  case 415: return "Unsupported Media Type";
  case 416: return "Range Not Satisfiable";
  case 417: return "Expectation Failed";
  case 418: return "I'm a teapot";
  case 421: return "Misdirected Request";
  case 422: return "Unprocessable Entity";
  case 423: return "Locked";
  case 424: return "Failed Dependency";
  case 426: return "Upgrade Required";
  case 428: return "Precondition Required";
  case 429: return "Too Many Requests";
  case 431: return "Request Header Fields Too Large";
  case 451: return "Unavailable For Legal Reasons";
  case 500: return "Internal Server Error";
  case 501: return "Not Implemented";
  case 502: return "Bad Gateway";
  case 503: return "Service Unavailable";
  case 504: return "Gateway Timeout";
  case 505: return "HTTP Version Not Supported";
  case 506: return "Variant Also Negotiates";
  case 507: return "Insufficient Storage";
  case 508: return "Loop Detected";
  case 510: return "Not Extended";
  case 511: return "Network Authentication Required";
  default: return {};
  }
}

Status require_secure_url(std::string_view url) {
  if (global_init_once() != CURLE_OK) return fail("the URL parser is unavailable");
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return fail("out of memory");
  // The view need not end in a zero byte, which libcurl's C interface requires, hence the copy.
  const std::string text(url);
  // Without flags libcurl does not guess a scheme, so "api.example.com" alone is refused.
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return fail("not a valid URL: {}", text);

  // Gives an empty string for a part that is absent. libcurl allocates the text, so it is copied
  // before being freed; curl_free accepts null.
  auto part = [&parsed](CURLUPart which) {
    char* value = nullptr;
    std::string out;
    if (curl_url_get(parsed.get(), which, &value, 0) == CURLUE_OK && value != nullptr) out = value;
    curl_free(value);
    return out;
  };
  const std::string scheme = part(CURLUPART_SCHEME);
  if (scheme == "https") return {};
  if (scheme != "http") return fail("not an http(s) URL: {}", text);

  std::string host = part(CURLUPART_HOST);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool loopback =
      host == "localhost" || host == "[::1]" || (host.starts_with("127.") && [&host] {
        // A dotted IPv4 address: digits and dots only, so "127.evil.example" is not one.
        return std::all_of(host.begin(), host.end(),
                           [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
      }());
  if (!loopback) return fail("plain http is allowed only to the loopback host: {}", text);
  return {};
}

namespace {

using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;

// Returns null when the set-up, the allocation or the parsing fails; the callers below turn each
// of these into an empty optional.
ParsedUrl parsed_url(std::string_view url) {
  if (global_init_once() != CURLE_OK) return nullptr;
  ParsedUrl parsed(curl_url());
  if (!parsed) return nullptr;
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  return parsed;
}

// Works like the part helper in require_secure_url, with flags added so that parse_url can ask for
// the default port.
std::string url_part(const ParsedUrl& parsed, CURLUPart which, unsigned int flags = 0) {
  char* value = nullptr;
  std::string out;
  if (curl_url_get(parsed.get(), which, &value, flags) == CURLUE_OK && value != nullptr)
    out = value;
  curl_free(value);
  return out;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

} // namespace

std::optional<UrlHost> url_scheme_and_host(std::string_view url) {
  auto parts = parse_url(url);
  if (!parts) return std::nullopt;
  return UrlHost{std::move(parts->scheme), std::move(parts->host)};
}

std::optional<UrlParts> parse_url(std::string_view url) {
  const ParsedUrl parsed = parsed_url(url);
  if (!parsed) return std::nullopt;
  UrlParts result;
  result.scheme = lower(url_part(parsed, CURLUPART_SCHEME));
  result.host = lower(url_part(parsed, CURLUPART_HOST));
  // Turns "[::1]" into "::1"; the size check keeps substr from running on a text too short to hold
  // both brackets.
  if (result.host.size() >= 2 && result.host.front() == '[' && result.host.back() == ']')
    result.host = result.host.substr(1, result.host.size() - 2);
  // With this flag libcurl supplies the scheme's port when none is written, 443 for https. If no
  // number can be read, the port stays 0.
  const std::string port = url_part(parsed, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  (void)std::from_chars(port.data(), port.data() + port.size(), result.port);
  result.path = url_part(parsed, CURLUPART_PATH);
  if (result.path.empty()) result.path = "/";
  return result;
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  const ParsedUrl parsed = parsed_url(base);
  if (!parsed) return std::nullopt;
  const std::string text(reference);
  // A handle that holds a URL reads a relative one against it.
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string resolved = url_part(parsed, CURLUPART_URL);
  if (resolved.empty()) return std::nullopt;
  return resolved;
}

} // namespace vorma::app::http
