// A stand-in llama-server for tests, in a generated pack below a models
// root with a model file beside it, and the clock and pauses its health wait
// runs on. The stand-in is a script: it records each start's process id and
// arguments in "starts.jsonl", writes two lines to standard error and serves
// /health and /props on the host and port it is given.
//
//   install_stand_in(root, {{"unhealthy", 2}, {"props", R"({"model_alias":"m.gguf"})"}});
//   LlamaServer server({.models_root = root, .port = free_port(), .sleeper = &time,
//                       .now = [&] { return time.now(); }});
//   EXPECT_EQ(stand_in_starts(root).size(), 1u);
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorma-core/clock.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm::testing {

// A stand-in llama-server: records its arguments, writes two lines to standard
// error, answers /health with 503 a given number of times and then 200, and
// /props with a given body; "bad_stderr" adds a line that is not UTF-8 and one
// after it. In "exit" mode it quits at once; in "squat" mode a
// process it forks serves the port, so the child itself owns no listener.
inline constexpr const char* kStandIn = R"(#!/usr/bin/python3
import json, os, sys, time
from http.server import BaseHTTPRequestHandler, HTTPServer
here = os.path.dirname(os.path.abspath(__file__))
conf = json.load(open(os.path.join(here, "stand-in.json")))
with open(os.path.join(here, "starts.jsonl"), "a") as f:
    f.write(json.dumps({"pid": os.getpid(), "args": sys.argv[1:]}) + "\n")
sys.stderr.write("loading model\r\nsecond line\n")
sys.stderr.flush()
if conf.get("bad_stderr"):
    sys.stderr.buffer.write(b"\xff bad\nafter\n")
    sys.stderr.flush()
if conf.get("mode") == "exit":
    sys.exit(3)
args = sys.argv[1:]
unhealthy = [conf.get("unhealthy", 0)]
class Handler(BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass
    def do_GET(self):
        if self.path == "/health":
            code = 503 if unhealthy[0] > 0 else 200
            unhealthy[0] -= 1
            body = "{}"
        elif self.path == "/props":
            code, body = conf.get("props_status", 200), conf.get("props", "{}")
        else:
            code, body = 404, ""
        data = body.encode()
        self.send_response(code)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
server = HTTPServer((args[args.index("--host") + 1], int(args[args.index("--port") + 1])), Handler)
if conf.get("mode") == "squat":
    helper = os.fork()
    if helper == 0:
        server.serve_forever()
    open(os.path.join(here, "helper.pid"), "w").write(str(helper))
    server.socket.close()
    while True:
        time.sleep(60)
server.serve_forever()
)";

inline std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The health wait's clock and pauses: each pause moves the clock on by what was
// asked and waits a little for real, so a stand-in can start meanwhile.
class TestTime final : public Sleeper {
public:
  void sleep_for(std::chrono::milliseconds duration) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      pauses_.push_back(duration);
      hook = std::exchange(on_next_pause, {});
    }
    if (hook) hook();
    std::this_thread::sleep_for(real_pause);
    offset_ms_ += duration.count();
  }
  std::chrono::steady_clock::time_point now() const {
    return base_ + std::chrono::milliseconds(offset_ms_.load());
  }
  std::vector<std::chrono::milliseconds> pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

  std::chrono::milliseconds real_pause{50};
  std::function<void()> on_next_pause; // runs once, on the waiting thread

private:
  const std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> offset_ms_{0};
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> pauses_;
};

// The pack folder below `root`.
inline std::filesystem::path stand_in_pack(const std::filesystem::path& root) {
  return root / "llama-server-win-b9594";
}

// Replaces the stand-in's set-up, read by each start.
inline void configure_stand_in(const std::filesystem::path& root,
                               const nlohmann::json& conf = nlohmann::json::object()) {
  vorma::testing::write_file(stand_in_pack(root) / "stand-in.json", conf.dump());
}

// The pack with the stand-in (mode 0755 in a 0755 folder, as a download
// leaves it) and the model file.
inline void install_stand_in(const std::filesystem::path& root,
                             const nlohmann::json& conf = nlohmann::json::object()) {
  const auto pack = stand_in_pack(root);
  std::filesystem::create_directories(pack);
  ::chmod(pack.c_str(), 0755);
  vorma::testing::write_file(pack / "llama-server", kStandIn);
  ::chmod((pack / "llama-server").c_str(), 0755);
  configure_stand_in(root, conf);
  std::filesystem::create_directories(root / "qwen3.5-4b-gguf");
  vorma::testing::write_file(root / "qwen3.5-4b-gguf" / "Qwen3.5-4B-Q4_K_M.gguf", "GGUF");
}

// Each start so far: {"pid", "args"}.
inline std::vector<nlohmann::json> stand_in_starts(const std::filesystem::path& root) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(stand_in_pack(root) / "starts.jsonl");
  for (std::string line; std::getline(in, line);)
    lines.push_back(nlohmann::json::parse(line));
  return lines;
}

} // namespace vorma::app::llm::testing
