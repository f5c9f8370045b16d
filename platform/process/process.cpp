/*
 * Finds programs and runs them as child processes, capturing their output. Run resolves the
 * command with LookPath, prepares what the child needs, forks, and learns through a status pipe
 * whether chdir and exec worked. One poll loop then feeds standard input and collects both
 * outputs, after which the child's wait status becomes a result or an ExitError. Cancellation may
 * come from another thread: ChildState, guarded by its mutex, records whether the child may still
 * be signalled, and a wake pipe makes the loop notice a kill. The child must be marked not alive
 * before it is reaped.
 */
#include "platform/process/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/context.h"
#include "platform/fs/fd.h"

extern char** environ;

namespace platform::process {
namespace {

using fs::ErrnoText;
using fs::Fd;
using fs::MakePipe;
using fs::Pipe;

bool IsExecutableFile(const std::string& path, int* err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *err = errno;
    return false;
  }
  // Directories usually carry the execute bit, meaning search permission, so access alone would
  // accept them.
  if (S_ISDIR(st.st_mode)) {
    *err = EISDIR;
    return false;
  }
  if (::access(path.c_str(), X_OK) != 0) {
    *err = errno;
    return false;
  }
  return true;
}

Error NotFoundError(std::string_view name, std::string_view detail) {
  return Error(Sprintf("exec: %q: %s", name, detail)).WithPayload(NotFound{std::string(name)});
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGHUP: return "hangup";
    case SIGINT: return "interrupt";
    case SIGQUIT: return "quit";
    case SIGILL: return "illegal instruction";
    case SIGTRAP: return "trace/breakpoint trap";
    case SIGABRT: return "aborted";
    case SIGBUS: return "bus error";
    case SIGFPE: return "floating point exception";
    case SIGKILL: return "killed";
    case SIGSEGV: return "segmentation fault";
    case SIGPIPE: return "broken pipe";
    case SIGALRM: return "alarm clock";
    case SIGTERM: return "terminated";
    default: return Sprintf("signal %d", sig);
  }
}

// What the child reports through its error pipe when it cannot start.
struct StartFailure {
  int stage;  // 1: chdir, 2: exec
  int err;
};

// Shared with the cancellation callback, which may run on another thread
// (and after Run has returned).
struct ChildState {
  std::mutex mu;
  pid_t pid = -1;
  bool alive = false;
  bool killed = false;
  int wake_fd = -1;  // written to wake the poll loop; -1 once Run is done

  // Signals at most once, and only while alive. The lock is held across the kill so that Run
  // cannot clear alive and reap the pid between the test and the signal.
  void Kill() {
    std::lock_guard l(mu);
    if (!alive || killed) return;
    killed = true;
    ::kill(pid, SIGKILL);
    if (wake_fd >= 0) {
      char c = 1;
      [[maybe_unused]] auto n = ::write(wake_fd, &c, 1);
    }
  }
};

// Blocks SIGPIPE on this thread while Run writes to the child's standard input,
// so that a child that stops reading gives EPIPE rather than ending us.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SigpipeGuard() {
    // The signal raised by our own write is still pending and must be consumed before the old mask
    // returns, or it would be delivered then. The zero timeout keeps this from waiting. Without
    // Raised, a SIGPIPE pending for another reason is left alone.
    if (raised_) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      timespec zero{0, 0};
      while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void Raised() { raised_ = true; }

 private:
  sigset_t old_;
  bool raised_ = false;
};

}  // namespace

std::vector<std::string> Environ() {
  std::vector<std::string> out;
  // environ itself can be null, for instance after clearenv.
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

// A null env means this process's own PATH. A name containing a slash is taken as a path and never
// searched for.
Result<std::string> LookPath(std::string_view name, const std::vector<std::string>* env) {
  if (name.empty()) return Fail(NotFoundError(name, "executable file not found in $PATH"));
  int err = 0;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (IsExecutableFile(path, &err)) return path;
    std::string detail = Sprintf("stat %s: %s", path, ErrnoText(err));
    // Only a missing path gets the NotFound payload; a directory or a file without execute
    // permission is a plain error.
    if (err == ENOENT || err == ENOTDIR) return Fail(NotFoundError(name, detail));
    return Fail(Error(Sprintf("exec: %q: %s", name, detail)));
  }
  std::string path_var;
  bool have_path = false;
  if (env) {
    // There is no break, so when PATH= occurs more than once the last one counts.
    for (const auto& kv : *env)
      if (kv.starts_with("PATH=")) {
        path_var = kv.substr(5);
        have_path = true;
      }
  } else if (const char* p = ::getenv("PATH")) {
    path_var = p;
    have_path = true;
  }
  if (have_path) {
    std::size_t start = 0;
    // The <= gives a trailing colon its empty entry: for "/bin:", of length 5, the second round
    // starts at 5, reads "" and turns it into ".". An empty PATH is likewise one entry.
    while (start <= path_var.size()) {
      std::size_t end = path_var.find(':', start);
      if (end == std::string::npos) end = path_var.size();
      std::string dir = path_var.substr(start, end - start);
      if (dir.empty()) dir = ".";
      std::string candidate = dir + "/" + std::string(name);
      if (IsExecutableFile(candidate, &err)) {
        // A relative PATH entry (an empty one among them) names whatever
        // directory the program runs in: a program found there is refused
        // rather than run, so a file dropped into a working tree is never
        // started by mistake.
        if (dir.front() != '/')
          return Fail(Error(Sprintf("exec: %q: cannot run executable found relative to current directory", name)));
        return candidate;
      }
      start = end + 1;
    }
  }
  return Fail(NotFoundError(name, "executable file not found in $PATH"));
}

Result<Output> Run(const Context& ctx, const Command& cmd) {
  // This copy must live until the fork, since envp points into its strings. The lookup uses the
  // PATH the child will get.
  const std::vector<std::string> env = cmd.env ? *cmd.env : Environ();
  TV_TRY(std::string path, LookPath(cmd.name, &env));

  // Everything the child needs is built before fork: after it, the child may
  // only make async-signal-safe calls.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(cmd.name.c_str()));
  for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  TV_TRY(Pipe out, MakePipe());
  TV_TRY(Pipe errp, MakePipe());
  TV_TRY(Pipe status, MakePipe());
  // The write end is made non-blocking because Kill writes to it while holding the mutex.
  TV_TRY(Pipe wake, MakePipe());
  ::fcntl(wake.write.Get(), F_SETFL, ::fcntl(wake.write.Get(), F_GETFL) | O_NONBLOCK);
  Pipe in;
  if (cmd.stdin_text) {
    TV_TRY(in, MakePipe());
  } else {
    in.read.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!in.read) return Fail(fs::ErrnoError("open", "/dev/null", errno));
  }
  const char* dir = cmd.dir.empty() ? nullptr : cmd.dir.c_str();

  if (ctx.Cancelled()) return Fail(Error("context canceled").WithPayload(Cancelled{}));

  auto state = std::make_shared<ChildState>();
  SigpipeGuard sigpipe;
  pid_t pid = ::fork();
  if (pid < 0) return Fail(Errorf("fork/exec %s: %s", path, ErrnoText(errno)));
  if (pid == 0) {
    // The child.
    sigset_t none;
    // The signal mask survives exec, and so does an ignored signal. Without this reset the new
    // program would start with the SIGPIPE block set by SigpipeGuard.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in.read.Get(), 0);
    ::dup2(out.write.Get(), 1);
    ::dup2(errp.write.Get(), 2);
    StartFailure f{0, 0};
    if (dir && ::chdir(dir) != 0) {
      f = {1, errno};
    } else {
      ::execve(path.c_str(), argv.data(), envp.data());
      // Reached only when execve fails, as success does not return. _exit then skips the atexit
      // handlers and stdio buffers copied from the parent.
      f = {2, errno};
    }
    [[maybe_unused]] auto n = ::write(status.write.Get(), &f, sizeof f);
    ::_exit(127);
  }

  // The parent.
  in.read.Reset();
  // While the parent held a copy of a write end, the matching read end would never reach end of
  // file, and the loops below would wait forever.
  out.write.Reset();
  errp.write.Reset();
  status.write.Reset();
  {
    // Blocks until the child execs or gives up. A successful exec closes the status pipe, so read
    // returns 0; a full StartFailure means the program never started. This relies on the pipe's
    // descriptors being close-on-exec.
    StartFailure f{0, 0};
    ssize_t n;
    do n = ::read(status.read.Get(), &f, sizeof f);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof f)) {
      int st;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      if (f.stage == 1) return Fail(fs::ErrnoError("chdir", cmd.dir, f.err));
      // LookPath did find the file, so ENOENT here can mean a script whose interpreter is missing.
      if (f.err == ENOENT) return Fail(NotFoundError(cmd.name, Sprintf("fork/exec %s: %s", path, ErrnoText(f.err))));
      return Fail(Errorf("fork/exec %s: %s", path, ErrnoText(f.err)));
    }
  }
  {
    std::lock_guard l(state->mu);
    state->pid = pid;
    state->alive = true;
    state->wake_fd = wake.write.Get();
  }
  ctx.OnCancel([state] { state->Kill(); });

  Output result;
  std::string_view pending;
  if (cmd.stdin_text) {
    // The pipe becomes non-blocking so that a child filling its output before it reads its input
    // cannot leave both sides waiting on each other. Empty text closes it at once, giving the
    // child end of file.
    pending = *cmd.stdin_text;
    ::fcntl(in.write.Get(), F_SETFL, ::fcntl(in.write.Get(), F_GETFL) | O_NONBLOCK);
    if (pending.empty()) in.write.Reset();
  }
  Clock& clock = cmd.clock ? *cmd.clock : SystemClock();
  const std::optional<TimePoint> deadline = ctx.Deadline();
  std::string buf(64 * 1024, '\0');
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    if (deadline && clock.Now() >= *deadline) state->Kill();
    {
      std::lock_guard l(state->mu);
      if (state->killed) {
        // A grandchild may hold the pipes open: stop reading once the child
        // itself is gone.
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped for the waits below. While it still runs, WNOHANG
        // returns 0 with si_pid left at 0, hence the zeroed info and the comparison.
        if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
      }
    }
    pollfd fds[4];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) {
      out_i = n;
      fds[n++] = {out.read.Get(), POLLIN, 0};
    }
    if (err_open) {
      err_i = n;
      fds[n++] = {errp.read.Get(), POLLIN, 0};
    }
    if (in.write) {
      in_i = n;
      fds[n++] = {in.write.Get(), POLLOUT, 0};
    }
    fds[n++] = {wake.read.Get(), POLLIN, 0};
    int timeout = -1;
    bool killed;
    {
      std::lock_guard l(state->mu);
      killed = state->killed;
    }
    if (killed) {
      // With a grandchild holding the pipes, the child's exit does not wake poll, so the waitid
      // test above is repeated every 20 ms.
      timeout = 20;
    } else if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock.Now()).count();
      // The cast truncates, so 1 is added: 0.4 ms left would otherwise become 0 and spin the loop.
      // The clamp keeps the value within int; 90 s left gives 60000, and the deadline is looked at
      // again after that minute.
      timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
    }
    int r = ::poll(fds, n, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      state->Kill();
      break;
    }
    auto drain = [&](int i, Fd& fd, bool& open, std::string& into, const Sink& sink) {
      // A closed write end with nothing left to read can show as POLLHUP without POLLIN; read then
      // returns 0 and the stream is marked closed.
      if (i < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd.Get(), buf.data(), buf.size());
      if (got < 0 && errno == EINTR) return;
      if (got <= 0) {
        open = false;
        return;
      }
      std::string_view chunk(buf.data(), static_cast<std::size_t>(got));
      into.append(chunk);
      // chunk points into buf, which the next read overwrites, so a sink must copy what it wants
      // to keep.
      if (sink) sink(chunk);
    };
    drain(out_i, out.read, out_open, result.stdout_text, cmd.stdout_sink);
    drain(err_i, errp.read, err_open, result.stderr_text, cmd.stderr_sink);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(in.write.Get(), pending.data(), pending.size());
      if (w > 0) {
        // A partial write just advances the view; closing the pipe once all is taken gives the
        // child its end of file.
        pending.remove_prefix(static_cast<std::size_t>(w));
        if (pending.empty()) in.write.Reset();
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        // The child stopped reading (EPIPE): what it did not take is dropped.
        if (errno == EPIPE) sigpipe.Raised();
        in.write.Reset();
      }
    }
    if (n > 0 && (fds[n - 1].revents & POLLIN)) {
      char c[16];
      [[maybe_unused]] auto rd = ::read(wake.read.Get(), c, sizeof c);
    }
  }
  // The outputs can close with input still unsent, and a child waiting for more input would never
  // exit while this end stayed open.
  in.write.Reset();

  // Wait without reaping, so that a concurrent Kill never signals a reused pid.
  siginfo_t info{};
  while (::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  bool killed;
  {
    std::lock_guard l(state->mu);
    // From here on Kill does nothing, so waitpid may release the pid. wake_fd is cleared because
    // the pipe closes when Run returns and its number can be reused.
    state->alive = false;
    state->wake_fd = -1;
    killed = state->killed;
  }
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }

  // Exit status 0 counts as success even when killed is set, as when the kill arrives after the
  // child has already finished.
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return result;
  ExitError x;
  std::string msg;
  if (WIFEXITED(st)) {
    x.exit_code = WEXITSTATUS(st);
    msg = Sprintf("exit status %d", x.exit_code);
  } else if (WIFSIGNALED(st)) {
    x.signal = WTERMSIG(st);
    msg = "signal: " + SignalName(x.signal);
  } else {
    msg = Sprintf("unexpected wait status %d", st);
  }
  x.stdout_text = std::move(result.stdout_text);
  x.stderr_text = std::move(result.stderr_text);
  Error e = Error(msg).WithPayload(std::move(x));
  // The Cancelled error wraps the ExitError, which keeps the status and the output captured so
  // far.
  if (killed) return Fail(Error(msg).WithPayload(Cancelled{}).Wrapping(e));
  return Fail(e);
}

}  // namespace platform::process
