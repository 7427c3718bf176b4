/*
 * Runs an agent's command-line tool for one chat request and turns its output into a reply.
 * `stream_agent_chat` opens an activity row, lets `run_agent` do the work and closes the row with
 * the reply or the error. The run keeps a fixed order: find the tool, prepare a private folder,
 * start the child, drain standard error on a thread, write the prompt, read standard output line
 * by line, wait for the exit. `cli_outcome` then weighs errors, text and exit code. A cancel
 * watch, if given, is polled while writing, reading and waiting for the exit.
 */
#include "app/llm/cli_agent/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/agent_window/cli_errors.h"
#include "app/cli_path/find_cli_tool.h"
#include "app/cli_path/search_path.h"
#include "app/llm/cli_agent/tree.h"
#include "app/llm/prompt_file.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"
#include "vorma-core/utf8.h"

namespace vorma::app::llm::cli_agent {

namespace {

namespace fs = std::filesystem;

// How often a wait looks at the cancel watch.
constexpr int kCancelPollMs = 50;

enum class WaitResult { Ready, Cancelled, Failed };

// Waits until `fd` is ready for `events`, looking at the watch first each time.
WaitResult wait_for(int fd, short events, const CancelWatch* cancel, std::string& error) {
  for (;;) {
    // Looked at before polling, so a request that is already cancelled stops even when the
    // descriptor is ready.
    if (cancel != nullptr && cancel->cancelled()) return WaitResult::Cancelled;
    pollfd entry{fd, events, 0};
    // With a watch the poll returns after 50 ms at the latest, which bounds how late a cancel is
    // noticed; without one, -1 waits with no limit. A timeout or an interrupted call goes round
    // again.
    const int ready = ::poll(&entry, 1, cancel != nullptr ? kCancelPollMs : -1);
    // `poll` also reports hang-ups and errors that were not asked for. They count as ready, and
    // the read or write that follows finds the cause.
    if (ready > 0) return WaitResult::Ready;
    if (ready < 0 && errno != EINTR) {
      error = std::strerror(errno);
      return WaitResult::Failed;
    }
  }
}

// SIGPIPE blocked for the calling thread while it lives: a child that went away
// makes the write fail with EPIPE instead of ending the application.
class PipeSignalBlock {
public:
  PipeSignalBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Remembered so that the destructor does not swallow a SIGPIPE that was pending before this
    // block.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~PipeSignalBlock() {
    // Takes the signal of the failed write out of the pending set before the old mask returns;
    // unblocking would otherwise deliver it. The zero timeout means that nothing is waited for if
    // no signal is there.
    if (raised_ && !was_pending_) {
      const timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  // To be called after a write failed with EPIPE; without it the destructor leaves pending signals
  // alone.
  void raised() { raised_ = true; }

private:
  sigset_t pipe_{}, previous_{};
  bool was_pending_ = false;
  bool raised_ = false;
};

enum class WriteResult { Done, Cancelled, Failed };

// Writes all of `bytes` to the child's standard input, looking at the watch
// whenever the pipe is full.
WriteResult write_input(int fd, std::string_view bytes, const CancelWatch* cancel,
                        std::string& error) {
  PipeSignalBlock block;
  const int flags = ::fcntl(fd, F_GETFL);
  // On a blocking pipe a full buffer would hold the write itself, and the watch would not be
  // looked at.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      // A pipe may take only part of the bytes: if 65536 of 100000 go through, the next round
      // starts with the remaining 34464.
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Every result leaves this branch by `continue` or `return`, so the lines below see only an
      // error of the write itself.
      switch (wait_for(fd, POLLOUT, cancel, error)) {
      case WaitResult::Ready: continue;
      case WaitResult::Cancelled: return WriteResult::Cancelled;
      case WaitResult::Failed: return WriteResult::Failed;
      }
    }
    if (errno == EPIPE) block.raised();
    error = std::strerror(errno);
    return WriteResult::Failed;
  }
  return WriteResult::Done;
}

enum class ExitWait { Exited, Cancelled, Failed };

// Waits for the child's exit, looking at the watch while it runs on.
ExitWait wait_for_exit(process::ChildInJob& child, const CancelWatch* cancel, int& status,
                       std::string& error) {
  // With nothing to watch, a blocking wait is enough; otherwise the loop below asks every 50 ms.
  if (cancel == nullptr) {
    auto waited = child.wait();
    if (!waited) {
      error = waited.error().message;
      return ExitWait::Failed;
    }
    status = *waited;
    return ExitWait::Exited;
  }
  for (;;) {
    if (cancel->cancelled()) return ExitWait::Cancelled;
    auto waited = child.try_wait();
    if (!waited) {
      error = waited.error().message;
      return ExitWait::Failed;
    }
    // The outer value tells whether asking worked, the inner one whether the child has exited. An
    // empty inner value means that it still runs.
    if (*waited) {
      status = **waited;
      return ExitWait::Exited;
    }
    ::poll(nullptr, 0, kCancelPollMs);
  }
}

// `None` is for a child that did not exit by itself, such as one ended by a signal.
std::string optional_code_text(std::optional<int> code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

// The run itself, between the opened and the closed activity row.
Result<ChatReply> run_agent(const CliAgent& agent, const ChatRequest& request,
                            const FlatPrompt& prompt, const std::optional<std::string>& model,
                            TokenSink& sink) {
  const std::string command(agent.command());
  const std::string label(agent.label());
  const auto start_failed = [&](std::string_view error) {
    return fail("{} couldn't start: {}", label, error);
  };

  if (request.cli_tools == nullptr) return fail("No tool finder to locate {} with.", label);
  // Comes before anything is created, so a missing tool leaves no folder behind.
  const CliLookup lookup = request.cli_tools->find(command);
  if (!lookup.path) return fail(cli_not_found_error(command, label, lookup.failure));
  const std::string tool = lookup.path->string();

  std::error_code temp_error;
  const fs::path temp = fs::temp_directory_path(temp_error);
  if (temp_error) return start_failed(temp_error.message());
  // The locals below are declared in this order so that on any return the
  // child's tree ends first, then its standard error reader, and the private
  // folder goes last.
  auto folder = create_private_folder(temp, "vorma-cli-");
  if (!folder) return start_failed(folder.error().message);

  const RunPolicy policy{.kind = RunKind::PlainCompletion, .work_folder = folder->path().string()};
  std::vector<std::string> args = agent.command_line(model, request.thinking, policy, std::nullopt);
  std::optional<PromptFile> prompt_file;
  // The file lies in the private folder and its path is put into the arguments. `prompt_file` is
  // declared out here so that it lives on while the child runs.
  if (agent.system_prompt_in_file()) {
    auto written = write_prompt_file(folder->path(), prompt.system);
    if (!written) return start_failed(written.error().message);
    prompt_file.emplace(std::move(*written));
    args = substitute_prompt_file_arg(args, prompt_file->path().string());
  }

  process::Command child_command{.program = tool,
                                 .args = std::move(args),
                                 .working_dir = folder->path(),
                                 .stdin_mode = process::Stdio::Piped,
                                 .stdout_mode = process::Stdio::Piped,
                                 .stderr_mode = process::Stdio::Piped};
  for (const auto& [name, value] : agent.env(request.thinking))
    child_command.env_set.push_back(name + "=" + value);
  if (auto path = find_on_path(tool, registry_path()))
    child_command.env_set.push_back("PATH=" + *path);

  // The reader thread writes into this string, so it must be declared before the thread and
  // thereby outlive it.
  std::string stderr_text;
  NamedThread stderr_reader;
  std::optional<process::ChildInJob> child;
  auto spawned = process::spawn_child_in_job(child_command);
  if (!spawned) return start_failed(spawned.error().message);
  child.emplace(std::move(*spawned));

  auto stderr_pipe = std::make_shared<process::OwnedFd>(std::move(child->stderr_fd));
  // Standard error is drained from before the prompt is written. A child that filled this pipe
  // with nobody reading would block, and this thread would wait for it in vain.
  auto reader_thread = NamedThread::spawn("cli-stderr", [&stderr_text, stderr_pipe] {
    stderr_text = read_stderr_text(std::move(*stderr_pipe));
  });
  // Gives up this side's share, which leaves the descriptor to the thread's function.
  stderr_pipe.reset();
  if (!reader_thread) return start_failed(reader_thread.error().message);
  stderr_reader = std::move(*reader_thread);

  // Points into `request`, which outlives the run; null means that the run cannot be cancelled.
  const CancelWatch* cancel = request.cancel ? &*request.cancel : nullptr;
  const auto cancelled = [&] {
    end_child_tree(*child);
    return fail(std::string(kCancelled));
  };

  std::string error;
  const std::string input = agent.stdin_message(prompt.system, prompt.user, policy);
  switch (write_input(child->stdin_fd.get(), input, cancel, error)) {
  case WriteResult::Done: break;
  case WriteResult::Cancelled: return cancelled();
  case WriteResult::Failed:
    return fail("{} stopped reading before it had the whole prompt: {}", label, error);
  }
  // Closing the pipe is what tells the child that the prompt is complete; a tool that reads to the
  // end of its input would otherwise keep waiting.
  child->stdin_fd.reset();

  if (!child->stdout_fd)
    return fail("{} couldn't start: its output stream was unavailable.", label);
  ChildOutputReader output = child_output_reader(std::move(child->stdout_fd));
  ReplyState reply;
  std::optional<std::string> reported_error;
  bool model_unavailable = false;
  // A `break` inside the switch leaves only the switch, so the flag ends the loop.
  for (bool reading = true; reading;) {
    OutputRead read = output.next_line(cancel);
    switch (read.kind) {
    case OutputRead::Kind::Line:
      if (read.text.empty()) break;
      for (auto& event : agent.stream_events(read.text)) {
        switch (event.kind) {
        case StreamEventKind::Text: append_content(reply, event.text, sink); break;
        case StreamEventKind::Thinking: append_reasoning(reply, event.text, sink); break;
        // Only noted here: reading goes on to the end of the output, and a later error replaces an
        // earlier one.
        case StreamEventKind::Error: reported_error = std::move(event.text); break;
        case StreamEventKind::ModelUnavailable: model_unavailable = true; break;
        case StreamEventKind::MessageStart: break;
        }
      }
      break;
    case OutputRead::Kind::Cancelled: return cancelled();
    case OutputRead::Kind::Failed:
      // A failed read is treated like the end of the output, so the text received so far still
      // counts in the outcome.
      log::warn(kCliStreamLogTarget, "Error reading {} stdout: {}", command, read.text);
      reading = false;
      break;
    case OutputRead::Kind::End: reading = false; break;
    }
  }
  close_reasoning(reply, sink);

  int status = 0;
  switch (wait_for_exit(*child, cancel, status, error)) {
  case ExitWait::Exited: break;
  case ExitWait::Cancelled: return cancelled();
  case ExitWait::Failed: return fail("{} couldn't finish: {}", label, error);
  }
  // What the child left running would hold its standard error open.
  child->job().end();
  // The thread must have finished before `stderr_text` is used below, as it is the one that fills
  // it.
  stderr_reader.join();

  // Takes precedence over collected text and reported errors alike.
  if (model_unavailable)
    return fail("{} can't run this model. Choose another model, or update {}.", label, label);
  // A child ended by a signal has no exit code. An empty optional is unequal to 0, so such a run
  // counts as unclean below.
  const std::optional<int> exit_code =
      WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
  if (exit_code != 0 && !reported_error && !reply.text.empty())
    log::warn(kCliStreamLogTarget, "{} exited with {} but produced {} chars of content", command,
              optional_code_text(exit_code), reply.text.size());
  return cli_outcome(label, reported_error, std::move(reply.text), stderr_text, exit_code);
}

} // namespace

// Hands out buffered lines before touching the pipe, so a chunk with three lines serves three
// calls. A last line without a line feed is returned once the pipe has ended, and the call after
// that gives `End`.
OutputRead ChildOutputReader::next_line(const CancelWatch* cancel) {
  for (;;) {
    // `scanned_` marks how much is known to hold no line feed. With "ab" pending it becomes 2, and
    // after the next chunk the search resumes there instead of at the start.
    const auto feed = pending_.find('\n', scanned_);
    if (feed != std::string::npos) {
      std::string line = pending_.substr(0, feed);
      pending_.erase(0, feed + 1);
      // The erased line shifted the rest to the front, which has not been searched yet.
      scanned_ = 0;
      if (line.ends_with('\r')) line.pop_back();
      return {OutputRead::Kind::Line, std::move(line)};
    }
    scanned_ = pending_.size();
    if (ended_) {
      if (pending_.empty()) return {OutputRead::Kind::End, {}};
      std::string line = std::exchange(pending_, {});
      scanned_ = 0;
      if (line.ends_with('\r')) line.pop_back();
      return {OutputRead::Kind::Line, std::move(line)};
    }
    bool cancelled = false;
    auto filled = fill(cancel, cancelled);
    // Must be tested first, because a cancelled `fill` also returns true.
    if (cancelled) return {OutputRead::Kind::Cancelled, {}};
    if (!filled) return {OutputRead::Kind::Failed, std::move(filled.error().message)};
    if (!*filled) ended_ = true;
  }
}

// Passes no watch, so it blocks until every holder of the pipe's write end has closed it. That is
// why `run_agent` ends the child's job before joining the thread that calls this.
Result<std::string> ChildOutputReader::read_to_end() {
  bool cancelled = false;
  while (!ended_) {
    VORMA_ASSIGN_OR_RETURN(const bool more, fill(nullptr, cancelled));
    if (!more) ended_ = true;
  }
  scanned_ = 0;
  return std::exchange(pending_, {});
}

// True means that bytes were added to `pending_` or that `cancelled` was set, false that the pipe
// has ended. A missing pipe counts as ended.
Result<bool> ChildOutputReader::fill(const CancelWatch* cancel, bool& cancelled) {
  if (!pipe_) return false;
  if (cancel != nullptr) {
    std::string error;
    switch (wait_for(pipe_.get(), POLLIN, cancel, error)) {
    case WaitResult::Ready: break;
    case WaitResult::Cancelled: cancelled = true; return true;
    case WaitResult::Failed: return fail("{}", error);
    }
  }
  for (;;) {
    const ssize_t got = ::read(pipe_.get(), buffer_.data(), buffer_.size());
    if (got > 0) {
      pending_.append(buffer_.data(), static_cast<std::size_t>(got));
      return true;
    }
    if (got == 0) return false;
    if (errno != EINTR) return fail("{}", std::strerror(errno));
  }
}

ChildOutputReader child_output_reader(process::OwnedFd pipe) {
  return ChildOutputReader(std::move(pipe));
}

std::string read_stderr_text(process::OwnedFd pipe) {
  auto text = child_output_reader(std::move(pipe)).read_to_end();
  // Error text that cannot be read or is not valid UTF-8 becomes empty, so the run goes on and its
  // messages merely lack that detail.
  if (!text || !is_valid_utf8(*text)) return {};
  return std::move(*text);
}

// Weighs a reported error first, then the text, then the exit code. "Hi" with exit code 1 is a
// reply marked as cut off, but the same text with a reported error is a failure.
Result<ChatReply> cli_outcome(std::string_view label, const std::optional<std::string>& error_text,
                              std::string collected, std::string_view stderr_text,
                              std::optional<int> exit_code) {
  using agent_window::cli_no_output_error;
  using agent_window::cli_stopped_error;
  // The flag before the code tells a real 0 from the 0 that fills in for a missing one.
  if (error_text)
    return fail(cli_stopped_error(label, error_text, stderr_text, exit_code.has_value(),
                                  exit_code.value_or(0)));
  if (!collected.empty())
    // An answer the agent did not finish cleanly is kept, marked as cut off.
    return ChatReply{std::move(collected), exit_code != 0};
  if (exit_code == 0) return fail(cli_no_output_error(label, stderr_text));
  return fail(cli_stopped_error(label, std::nullopt, stderr_text, exit_code.has_value(),
                                exit_code.value_or(0)));
}

Result<ChatReply> stream_agent_chat(const CliAgent& agent, const ChatRequest& request,
                                    TokenSink& sink) {
  const FlatPrompt prompt = flatten_messages(request.messages);
  const std::optional<std::string> model = string_or_else(
      request.profile.model, [&] { return std::optional<std::string>(agent.default_model()); });
  // Opened before the run, so a tool that cannot be found leaves a record as well.
  LlmCallActivity call =
      open_llm_activity(request.activity, request.profile, prompt.system, prompt.user, model);
  // Held back instead of returned at once, because the row has to be closed after a failed or
  // cancelled run too.
  auto reply = run_agent(agent, request, prompt, model, sink);
  activity::record_completion_activity(std::move(call.guard),
                                       reply ? Result<std::string>(reply->text)
                                             : Result<std::string>(std::unexpected(reply.error())));
  return reply;
}

} // namespace vorma::app::llm::cli_agent
