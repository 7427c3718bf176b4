#include "vorma-core/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace vorma {

namespace {
thread_local std::string t_thread_name;
std::atomic<ThreadCrashReporter> g_reporter{nullptr};
std::atomic<ThreadStartHook> g_start_hook{nullptr};

std::string readable_type_name(const char* mangled) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
  std::free(demangled);
  return name;
}

std::string describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    return fmt::format("uncaught exception of type {}: {}", readable_type_name(typeid(e).name()),
                       e.what());
  } catch (...) {
    return "uncaught exception of unknown type";
  }
}
} // namespace

struct NamedThread::State {
  pthread_t handle{};
  std::string name;
  std::function<void()> body;
  std::atomic<bool> crashed{false};
  bool joined = false;
};

namespace {
void* thread_entry(void* arg) {
  auto* holder = static_cast<std::shared_ptr<NamedThread::State>*>(arg);
  std::shared_ptr<NamedThread::State> state = std::move(*holder);
  delete holder;
  t_thread_name = state->name;
  if (!state->name.empty()) {
    // The kernel keeps at most 15 bytes; our own copy keeps the whole name.
    const std::string short_name = state->name.substr(0, 15);
    pthread_setname_np(pthread_self(), short_name.c_str());
  }
  if (auto hook = g_start_hook.load()) hook();
  try {
    state->body();
  } catch (...) {
    state->crashed = true;
    const std::string description = describe_current_exception();
    if (auto reporter = g_reporter.load()) reporter(current_thread_name(), description);
  }
  state->body = nullptr;
  return nullptr;
}
} // namespace

NamedThread::NamedThread(NamedThread&&) noexcept = default;
NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    state_ = std::move(other.state_);
  }
  return *this;
}
NamedThread::~NamedThread() {
  if (joinable()) join();
}

Result<NamedThread> NamedThread::spawn(std::string name, std::function<void()> body,
                                       std::size_t stack_size) {
  auto state = std::make_shared<State>();
  state->name = std::move(name);
  state->body = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size != 0) {
    if (int rc = pthread_attr_setstacksize(&attr, stack_size); rc != 0) {
      pthread_attr_destroy(&attr);
      return fail("{}", std::strerror(rc));
    }
  }
  auto* holder = new std::shared_ptr<State>(state);
  pthread_t handle;
  const int rc = pthread_create(&handle, &attr, thread_entry, holder);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete holder;
    return fail("{}", std::strerror(rc));
  }
  state->handle = handle;
  NamedThread thread;
  thread.state_ = std::move(state);
  return thread;
}

bool NamedThread::join() {
  if (!state_) return true;
  auto state = std::move(state_);
  pthread_join(state->handle, nullptr);
  return !state->crashed.load();
}

void NamedThread::detach() {
  if (!state_) return;
  pthread_detach(state_->handle);
  state_.reset();
}

bool on_main_thread() { return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)); }

std::string current_thread_name() {
  if (on_main_thread()) return "main";
  if (!t_thread_name.empty()) return t_thread_name;
  return "unnamed";
}

void set_thread_crash_reporter(ThreadCrashReporter reporter) { g_reporter.store(reporter); }
ThreadCrashReporter thread_crash_reporter() { return g_reporter.load(); }

void set_thread_start_hook(ThreadStartHook hook) { g_start_hook.store(hook); }

} // namespace vorma
