// A fixture for the start and readiness of the built-in local model: a
// migrated library registered as the application state, with a local model
// server over a stand-in pack on a free port (health pauses on a test clock),
// a session registry, a download manager that fetches nothing, and a machine
// that can run the model; with helpers that hold and drain the runtime's one
// blocking thread and squat on the server's port.
//
//   class Kicks : public testing::LocalModelTest {};
//   TEST_F(Kicks, ...) { install(); go_live("m1"); kick_llama_server(server_, app_, ...); }
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/testing/command_fixture.h"
#include "app/download/download_manager.h"
#include "app/frame/blocking.h"
#include "app/llm/llm_server.h"
#include "app/llm/testing/llama_stand_in.h"
#include "app/session/session.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm::testing {

class LocalModelTest : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->session = std::make_shared<session::SessionRegistry>();
    state_->downloads = build_download_manager(root_.path(), {});
    state_->capabilities = {.total_ram_gb = 16, .cpu_cores = 8};
    state_->local_model = server_;
  }
  // Background starts end before the handle they borrow goes.
  void TearDown() override {
    end_squat();
    stop_llama_server(*server_);
    runtime_.shutdown();
    LibraryCommandTest::TearDown();
  }

  void install(const nlohmann::json& conf = nlohmann::json::object()) {
    install_stand_in(root_.path(), conf);
  }
  std::vector<nlohmann::json> starts() const { return stand_in_starts(root_.path()); }

  // A recording of `meeting` goes live.
  void go_live(const std::string& meeting) {
    session::GoLive go;
    go.meeting_id = meeting;
    go.live_mark = go.now = 1700000000.0;
    session::go_live(*state_->session->lock_session(), std::move(go));
  }

  // Each `llm:model-progress` so far as "status progress message".
  std::vector<std::string> progress_events() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted()) {
      if (e.event != "llm:model-progress") continue;
      const auto& p = e.payload.at("progress");
      out.push_back(fmt::format("{} {} {}", p.at("status").get<std::string>(),
                                p.at("progress").get<double>(),
                                p.at("message").get<std::string>()));
    }
    return out;
  }

  // Waits until the blocking pool (one thread) has run everything queued so far.
  void drain_blocking() {
    ASSERT_TRUE(run_blocking(app_, std::function<Status()>([] { return Status{}; })));
  }
  // Holds the blocking pool's thread until `release_blocking_pool`.
  void hold_blocking_pool() {
    runtime_.spawn_blocking([gate = gate_.get_future().share()] { gate.wait(); });
  }
  void release_blocking_pool() { gate_.set_value(); }

  // Another program listens on the server's port until `end_squat`.
  void squat_port() {
    squatter_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_->options().port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(squatter_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(squatter_, 1), 0);
  }
  void end_squat() {
    if (squatter_ >= 0) ::close(squatter_);
    squatter_ = -1;
  }

  // The activity table's built-in server rows.
  std::string server_rows() {
    return rows("SELECT reason, label, provider, outcome, errorCode, dataFlow, contextTokens, "
                "model, details FROM activity ORDER BY id");
  }

  vorma::testing::TempFolder root_{"vorma-local-model"};
  TestTime time_;
  std::shared_ptr<LlamaServer> server_ =
      std::make_shared<LlamaServer>(LlamaServerOptions{.models_root = root_.path(),
                                                       .total_memory_mib = 16384,
                                                       .port = free_port(),
                                                       .sleeper = &time_,
                                                       .now = [this] { return time_.now(); }});
  vorma::testing::LogCapture logs_;
  std::promise<void> gate_;
  int squatter_ = -1;
};

} // namespace vorma::app::llm::testing
