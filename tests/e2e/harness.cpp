#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "patterns/fs_listing.h"
#include "runtime/clock.h"
#include "runtime/list.h"
#include "runtime/path_text.h"
#include "runtime/text_file.h"

namespace {

// The PATH of every run: the system's directories, so that a test sees the
// tools a user of the machine would.
constexpr const char* kBasePath = "/usr/local/bin:/usr/bin:/bin";

std::vector<std::string> baseEnvironment(const std::string& home,
                                         const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env = {
      {"PATH", kBasePath}, {"HOME", home}, {"USER", "tester"}, {"LANG", "C"}};
  // Sanitizer settings must reach the program when the suite runs under them.
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env[keep] = v;
  for (const auto& [k, v] : extra) {
    if (v.empty())
      env.erase(k);
    else
      env[k] = v;
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

void drain(int fds[2], std::string* sinks[2]) {
  pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(p, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        ::close(p[i].fd);
        p[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

std::string stepsConf(const std::string& extra, const std::string& build,
                      const std::string& certify) {
  return "S_BUILD_DIR_BASE = '${CONF_MAIN_DIR}/../_build/'\n"
         "S_DEPLOY_DIR_BASE = '${CONF_MAIN_DIR}/../_deploy/'\n"
         "WP_SCAN_NOT = '_build|_deploy|tools'\n"
         "WP_PROJ_DIR_YES = 'tarn.conf'\n"
         "WP_SRC_MAIN_YES = '*.c'\n"
         "LS_ARCH = x64\n"
         "PATH_OS_Linux = \"$PATH\"\n"
         "STEP_A_ADAPT_AT_TOP_PROJ = '--'\n"
         "STEP_A_ADAPT = '--'\n"
         "STEP_B_BUILD = '" +
         build + "'\nSTEP_C_CERTIFY = '" + certify +
         "'\n"
         "STEP_D_DEPLOY = '--'\n"
         "STEP_E_EXPORT = '--'\n"
         "STEP_E_EXPORT_AT_TOP_PROJ = '--'\n" +
         extra;
}

const char* const kCompileStep =
    "SRCS = listItem() SRC_MAIN\n"
    "OBJS = jobsCompile() \"$CMD_C\" \"$SRCS\"\n"
    "BIN = jobsLink() \"true\" \"$OBJS\"";

bool toolInstalled(const std::string& tool) {
  size_t pos = 0;
  Str dir;
  const Str path = kBasePath;
  while (nextItem(path, pos, dir, ":"))
    if (::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

Started E2E::start(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& cwd,
                   const std::string& input) {
  const std::string home = mkdirs("home");
  std::vector<std::string> envStrings = baseEnvironment(home, env);
  std::vector<std::string> argStrings = {exe_};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string dir = cwd.empty() ? root() : cwd;

  // Standard input comes from a file holding INPUT, so nothing blocks on it.
  const std::string inFile = root() + "/.stdin";
  writeTextFile(inFile, input);
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(inFile.c_str(), O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  return Started{pid, outPipe[0], errPipe[0]};
}

RunResult E2E::finish(Started& s) {
  RunResult r;
  int fds[2] = {s.outFd, s.errFd};
  std::string* sinks[2] = {&r.out, &r.err};
  drain(fds, sinks);
  int wstatus = 0;
  ::waitpid(s.pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  s = Started{};
  return r;
}

RunResult E2E::run(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& cwd,
                   const std::string& input) {
  Started s = start(args, env, cwd, input);
  if (s.pid < 0) return {};
  return finish(s);
}

void E2E::write(const std::string& file, const std::string& text) {
  const std::string path = root() + "/" + file;
  mkdirs(pathDir(file));
  ASSERT_TRUE(writeTextFile(path, text)) << path;
}

// A file written in the same tick of the file system's clock as a run's
// start counts as changed during that run, so a test that wants a second run
// to find nothing new first moves its fixture out of that tick.
// Setting a time back changes the file's status change time, which counts
// as well, so this also waits until the next run's start is surely later:
// the file system's clock (a probe file beside the root shows it) must have
// left the tick of the last change, and the process start time, which the
// kernel keeps in 10 ms ticks, must fall after it.
void E2E::settleFiles(const std::string& dir) {
  ScanMap all;
  lsFs("", all, nullptr, dir.empty() ? root() : dir, FileKind::File);
  const int64_t past = nowWallNs() - 60'000'000'000;
  for (const auto& [path, info] : all) touch(path, past, TouchMode::ExistingOnly);
  const std::string probe = root() + ".settled";
  int64_t changed = 0;
  for (const auto& [path, info] : all)
    changed = std::max(changed, static_cast<int64_t>(readInfo(path).targetCtime));
  for (int i = 0; i < 1000; ++i) {
    writeTextFile(probe, "");
    if (static_cast<int64_t>(readInfo(probe).targetMtime) > changed &&
        nowWallNs() > changed + 20'000'000)
      break;
    sleepMs(1);
  }
  ::unlink(probe.c_str());
}

std::string E2E::mkdirs(const std::string& dir) {
  std::string path = root();
  size_t pos = 0;
  Str part;
  while (pos < dir.size()) {
    size_t end = dir.find('/', pos);
    if (end == std::string::npos) end = dir.size();
    part = dir.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    path += "/" + part;
    ::mkdir(path.c_str(), 0755);
  }
  return path;
}

void E2E::project(const std::string& dir, const std::string& projConf,
                  const std::string& mainConf) {
  write("kilnworks_main_conf/kilnworks_main.conf", mainConf);
  write((dir.empty() ? "" : dir + "/") + "tarn.conf", projConf);
}
