// A whole sync of one Google connection: 2,000 events of the coming week
// (8 events pages of 250 with HTML descriptions, join links and attendees)
// served by a child process over loopback HTTP, read by the real Google
// provider and written into a library file. The figures are the CPU time of
// this process for the first sync (every row new) and for a second, unchanged
// one ("cpu_seconds", each against a one-second budget).
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/auth/oauth_types.h"
#include "app/calendar/google/google_provider.h"
#include "app/calendar/oauth_account.h"
#include "app/calendar/provider_kind.h"
#include "app/calendar/sync.h"
#include "app/database/pool.h"
#include "bench/calendar_pages.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

using namespace vorma::app;

// This clock adds up the CPU time of every thread of this process, so work that a sync hands to
// other threads is counted. The page server is a separate process and stays out of the figure.
double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const char* what, const std::string& why) {
  std::fprintf(stderr, "calendar sync: %s: %s\n", what, why.c_str());
  std::abort();
}

// The fixture pages moved into the coming days, so that every event is upcoming.
std::vector<std::string> upcoming_pages() {
  std::vector<std::string> pages = vorma::bench::google_event_pages(8, 250);
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  for (std::string& page : pages)
    for (int day = 3; day <= 7; ++day) {
      // Fixture day 3 becomes tomorrow (day - 2 = 1) and day 7 becomes today plus 5, with today
      // taken in UTC. Going through sys_days lets the calendar type carry over month and year
      // ends.
      const auto moved = std::chrono::year_month_day(today + std::chrono::days(day - 2));
      const std::string from = fmt::format("2025-03-{:02d}", day);
      const std::string to =
          fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(moved.year()),
                      static_cast<unsigned>(moved.month()), static_cast<unsigned>(moved.day()));
      // Both dates are ten characters long, so each replacement happens in place and moves nothing
      // behind it.
      for (auto at = page.find(from); at != std::string::npos; at = page.find(from, at))
        page.replace(at, from.size(), to);
    }
  return pages;
}

// The page a request asks for: the first one, or the one after the page whose
// `nextPageToken` it carries.
std::size_t page_for(const std::string& request, const std::map<std::string, std::size_t>& after) {
  // For "GET /x?pageToken=abc&n=1 HTTP/1.1" the token is "abc": 10 is the length of "pageToken=",
  // and the value ends at the next parameter or at the space before the HTTP version. It is
  // compared as sent, without percent-decoding.
  const auto at = request.find("pageToken=");
  if (at == std::string::npos) return 0;
  const auto end = request.find_first_of("& ", at);
  const auto found = after.find(request.substr(at + 10, end - at - 10));
  // A token that no page handed out gets the first page, the same as a request without one.
  return found == after.end() ? 0 : found->second;
}

// The child's whole life: answer each connection with its page until killed.
[[noreturn]] void serve_pages(int listener, const std::vector<std::string>& pages) {
  std::map<std::string, std::size_t> after;
  // The last page has no successor, so the loop stops before it and never looks for a token there.
  // Eight pages give at most seven entries.
  for (std::size_t p = 0; p + 1 < pages.size(); ++p) {
    const auto json = vorma::Json::parse(pages[p]);
    after[json["nextPageToken"].get<std::string>()] = p + 1;
  }
  for (;;) {
    // Connections are answered one at a time, each with a single response.
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) continue;
    std::string request;
    char buffer[4096];
    // The blank line ends the request headers, and they may arrive in several reads. A peer that
    // closes early or fails ends the loop with whatever has come; an empty request then maps to
    // page 0.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::read(peer, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    // Only the request line is searched, so a header that happens to contain "pageToken=" cannot
    // choose the page.
    const std::string& body = pages[page_for(request.substr(0, request.find('\r')), after)];
    const std::string answer = fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                           "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                                           body.size(), body);
    // A write may take only part of the answer, so the loop goes on from the first unsent byte.
    for (std::size_t sent = 0; sent < answer.size();) {
      const ssize_t wrote = ::write(peer, answer.data() + sent, answer.size() - sent);
      if (wrote <= 0) break;
      sent += static_cast<std::size_t>(wrote);
    }
    ::close(peer);
  }
}

// Owns the child process. The server loop never returns by itself, so the destructor kills it and
// then waits for it, which leaves no zombie behind.
struct PageServer {
  pid_t child = -1;
  int port = 0;
  ~PageServer() {
    // Only a real process id may reach kill: -1, the value before the fork, would signal every
    // process this one is allowed to signal, and 0 its whole process group.
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
};

// Forks the page server before this process starts any thread of its own.
void start_page_server(PageServer& server, const std::vector<std::string>& pages) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one; getsockname reads it back below for the
  // provider's URL.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Listening starts before the fork, so a connection made before the child reaches accept waits
  // in the backlog instead of being refused.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0)
    fail("listen", "cannot open a loopback socket");
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  server.port = ntohs(address.sin_port);
  server.child = ::fork();
  if (server.child < 0) fail("fork", "no child");
  // The child never comes back from this call, so it cannot run on into the benchmark, and its
  // copy of the pages stays alive. The parent closes its own copy of the listener.
  if (server.child == 0) serve_pages(listener, pages);
  ::close(listener);
}

void BM_GoogleConnectionSync(benchmark::State& state) {
  // Declared first and so destroyed last: the server outlives the provider and the registry that
  // talk to it.
  PageServer server;
  start_page_server(server, upcoming_pages());

  vorma::testing::TempFolder dir("vorma-calendar-sync-bench");
  auto pool = database::open_library_database(dir.path());
  if (!pool) fail("library", pool.error().message);
  auto store = std::make_shared<vorma::credentials::testing::MemoryCredentialStore>();
  const calendar::ProviderKind* google = calendar::parse_provider_kind("google");
  if (google == nullptr) fail("kind", "no google kind");
  // The id "c1" ties together the saved tokens, the provider, the database rows and the
  // registration; all of them must use the same one.
  calendar::OAuthAccount account(google->oauth_config(), "c1", store);
  // The access token is valid for a day (86400 s), far longer than the run, and there is no
  // refresh token to renew it with.
  const auth::OAuthTokens tokens{.access_token = "bench",
                                 .refresh_token = std::nullopt,
                                 .scope = std::nullopt,
                                 .id_token = std::nullopt,
                                 .expires_at = vorma::now_seconds() + 86400};
  if (auto saved = calendar::save_oauth_tokens(account, tokens, "sub"); !saved)
    fail("tokens", saved.error().message);
  auto provider = calendar::make_google_provider_with(
      "c1", {.config = google->oauth_config(),
             .service_root = fmt::format("http://127.0.0.1:{}/calendar/v3", server.port),
             .store = store,
             .sleeper = nullptr,
             .now = {}});
  if (!provider) fail("provider", provider.error().message);
  {
    // The inner block gives the writer back before the syncs run on the same pool.
    auto writer = (*pool)->lock_writer();
    if (!writer ||
        !writer->connection().execute(
            "INSERT INTO calendar_connection (id, providerKind, createdAt, updatedAt) VALUES "
            "('c1', 'google', 1, 1); INSERT INTO calendar_source_state (connectionId, calendarId, "
            "calendarLabel, selected, isPrimary) VALUES ('c1', 'primary', 'Work', 1, 1)"))
      fail("fixture rows", "insert failed");
  }

  calendar::ProviderRegistry registry(store);
  // The cell is shared with the registration, so an error recorded there during a sync can be read
  // after the passes.
  auto status = std::make_shared<calendar::ConnectionStatusCell>();
  registry.register_provider({.id = "c1",
                              .provider_kind = "google",
                              .account_label = std::nullopt,
                              .provider = *provider,
                              .status = status});
  const settings::CalendarSettings settings;
  for (auto _ : state) {
    double cpu[2] = {};
    calendar::CalendarUpsertOutcome outcome[2];
    // Pass 0 meets a library without meetings; pass 1 reads the same pages again over the rows
    // that pass 0 left.
    for (int pass = 0; pass < 2; ++pass) {
      const double started = process_cpu_seconds();
      outcome[pass] = calendar::sync_connection(registry, "c1", **pool, settings);
      cpu[pass] = process_cpu_seconds() - started;
    }
    state.counters["first_cpu_seconds"] = cpu[0];
    state.counters["second_cpu_seconds"] = cpu[1];
    state.counters["first_created"] = static_cast<double>(outcome[0].created);
    // Sums every kind of change the second pass reports. Anything but 0 means that its CPU time is
    // not that of an unchanged sync.
    state.counters["second_changed"] =
        static_cast<double>(outcome[1].created + outcome[1].updated + outcome[1].retitled +
                            outcome[1].deleted_meeting_ids.size());
    std::printf("first sync: %.3f s CPU (%llu created); unchanged second sync: %.3f s CPU\n",
                cpu[0], static_cast<unsigned long long>(outcome[0].created), cpu[1]);
    // A sync that failed says so instead of passing for a fast one.
    if (auto error = status->status.last_error)
      std::printf("the sync reported: %s\n", error->message.c_str());
    // The next iteration starts from an empty library again.
    state.PauseTiming();
    auto writer = (*pool)->lock_writer();
    if (writer) (void)writer->connection().execute("DELETE FROM meeting");
    state.ResumeTiming();
  }
}
// One iteration already holds both passes; the fixed count keeps the library from choosing a
// number of repetitions itself.
BENCHMARK(BM_GoogleConnectionSync)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
