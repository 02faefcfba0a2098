// Runs qorsql as a user does: through pipes (standard input given, standard output and error
// kept apart, the exit code) or in a pseudo-terminal driven like a person at the prompt.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qorsqltest {

struct TRun {
  int Code = -1;
  std::string Out, Err;
};

inline std::string Qorsql() { return std::string(QOR_BIN_DIR) + "/qorsql"; }

// The environment of a run: no password from outside, HOME in the test's folder (history).
inline void ChildEnvironment(const std::string& Home) {
  unsetenv("QORSQL_PASSWORD");
  setenv("HOME", Home.c_str(), 1);
  setenv("TERM", "dumb", 1);
}

inline std::vector<char*> Argv(std::vector<std::string>& Args) {
  std::vector<char*> argv;
  for (auto& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs qorsql ARGS with Input on standard input.
inline TRun RunQorsql(std::vector<std::string> Args, const std::string& Input, const std::string& Home) {
  Args.insert(Args.begin(), Qorsql());
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    ChildEnvironment(Home);
    auto argv = Argv(Args);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  TRun r;
  std::size_t written = 0;
  if (Input.empty()) {
    close(in[1]);
    in[1] = -1;
  } else {
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    const int nfds = in[1] >= 0 ? 3 : 2;
    if (poll(fds, static_cast<nfds_t>(nfds), 60000) <= 0) break;
    char buf[65536];
    for (int k = 0; k < 2; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0)
        (k ? r.Err : r.Out).append(buf, static_cast<std::size_t>(n));
      else
        (k ? errOpen : outOpen) = false;
      if (n <= 0) fds[k].fd = -1;
    }
    if (!outOpen) out[0] = -1;
    if (!errOpen) err[0] = -1;
    if (nfds == 3 && (fds[2].revents & (POLLOUT | POLLERR))) {
      const ssize_t n = write(in[1], Input.data() + written, Input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == Input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  for (int fd : {out[0], err[0]})
    if (fd >= 0) close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// qorsql in a pseudo-terminal: Expect waits for text to appear, Send types a line.
class TTerminal {
 public:
  TTerminal(std::vector<std::string> Args, const std::string& Home) {
    Args.insert(Args.begin(), Qorsql());
    Pid = forkpty(&Master, nullptr, nullptr, nullptr);
    if (Pid == 0) {
      ChildEnvironment(Home);
      auto argv = Argv(Args);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~TTerminal() {
    if (Pid > 0 && !Exited) {
      kill(Pid, SIGKILL);
      Wait();
    }
    if (Master >= 0) close(Master);
  }
  // Reads until Text has appeared after the last Expect; false at the end of output.
  bool Expect(const std::string& Text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const std::size_t at = Seen.find(Text, Mark);
      if (at != std::string::npos) {
        Mark = at + Text.size();
        return true;
      }
      if (!ReadSome(deadline)) return false;
    }
  }
  void Send(const std::string& Line) {
    const std::string s = Line + "\r";
    (void)!write(Master, s.data(), s.size());
  }
  // Reads to the end of output and returns the exit code.
  int Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadSome(deadline)) {
    }
    return Wait();
  }
  const std::string& Output() const { return Seen; }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point Deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{Master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(Master, buf, sizeof buf);
    if (n <= 0) return false;  // EIO once the child has gone
    Seen.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int Wait() {
    int status = 0;
    waitpid(Pid, &status, 0);
    Exited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Master = -1;
  pid_t Pid = -1;
  bool Exited = false;
  std::string Seen;
  std::size_t Mark = 0;
};

}  // namespace qorsqltest
