// A fixture for the Slack and Discord actions' tests: a library holding one
// ended meeting, a local TLS server that deliveries trust and that stands for
// both services' hosts, and a sleeper that records its waits instead of
// sleeping.
//
//   class SlackAction : public testing::ChatActionTest {};
//   TEST_F(SlackAction, Posts) { run_slack_action(app_, pool_, kMeetingId, action); }
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/testing/command_fixture.h"
#include "app/export/document.h"
#include "app/http/testing/local_tls_server.h"
#include "app/webhook/sender.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/recording_sleeper.h"

namespace vorma::app::exports {

// Failures show as text in the test log.
inline void PrintTo(const ActionFailure& failure, std::ostream* out) {
  *out << '"' << failure.message << "\" after " << failure.attempts << " attempt(s)";
}

namespace testing {

// Characters as the chat services count them: Unicode scalar values.
inline std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char byte : text)
    count += (byte & 0xC0) != 0x80;
  return count;
}

inline std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out.append(unit);
  return out;
}

using vorma::testing::RecordingSleeper;

class ChatActionTest : public commands::testing::LibraryCommandTest {
protected:
  static constexpr const char* kMeetingId = "6f1c2a9e-4b7d-4c1e-9a3f-2b8d7e6c5a41";

  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    exec("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
         "('6f1c2a9e-4b7d-4c1e-9a3f-2b8d7e6c5a41', 'Weekly sync', 1767000000, 1767003600, "
         "'ended')");
    auto options = std::make_shared<webhook::DeliveryOptions>();
    options->sleeper = &sleeper_;
    options->ca_file = server_.write_ca_bundle(dir_.path() / "ca.pem");
    options->slack_hosts = {"localhost"};
    options->discord_hosts = {"localhost"};
    app_.manage(options);
  }

  static ResolvedAction action_to(settings::Destination destination, std::string body) {
    ResolvedAction action;
    action.id = "a7d4c2e1-0b3f-4e5a-8c9d-1f2e3a4b5c6d";
    action.name = "Team channel";
    action.destination = std::move(destination);
    action.payload = settings::DocumentTemplate{"t1", "Notes", std::move(body)};
    action.filename_rule = "{date} {title}";
    return action;
  }

  RecordingSleeper sleeper_;
  http::testing::LocalTlsServer server_;
};

} // namespace testing
} // namespace vorma::app::exports
