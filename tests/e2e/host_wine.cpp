// The harness's Linux host: the Windows programs run under Wine, each run started through wine64
// in the tests' own prefix, with Linux paths seen by Wine's programs as "Z:\...". The places come
// from the build (the E2E_* definitions in tests/e2e/CMakeLists.txt).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "host.h"
#include "iconv_text.h"

extern char** environ;

namespace e2e {

namespace {

// Text that came through a terminal as it would read in a file: the terminal's control sequences
// (ESC [ ... and ESC ] ... BEL) and carriage returns left out.
std::string plainText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r')
      continue;
    if (text[i] != '\x1b' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E))
        ++i;
    } else if (text[i + 1] == ']') {
      i += 2;
      while (i < text.size() && text[i] != '\a')
        ++i;
    } else {
      ++i;
    }
  }
  return out;
}

// The Linux environment of the wine64 commands: `wineEnv`, the prefix and WINEDEBUG.
std::map<std::string, std::string> linuxEnv(const std::map<std::string, std::string>& wineEnv) {
  std::map<std::string, std::string> linux = wineEnv;
  linux["WINEPREFIX"] = E2E_PREFIX;
  // Wine's own messages are off unless the test turns some on in wineEnv; E2E_WINEDEBUG=<channels>
  // turns some on to look into a failure, after the test's own.
  const char* debug = std::getenv("E2E_WINEDEBUG");
  std::string& channels = linux["WINEDEBUG"];
  if (channels.empty())
    channels = debug != nullptr ? debug : "-all";
  else if (debug != nullptr)
    channels += std::string(",") + debug;
  return linux;
}

// Runs wine64 with these arguments in the tests' prefix, `wineEnv` added to its Linux
// environment, and gives what it wrote to standard output, as capture() does.
std::string wine(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& wineEnv) {
  std::vector<std::string> argv = {E2E_WINE64};
  argv.insert(argv.end(), args.begin(), args.end());
  return capture(argv, linuxEnv(wineEnv));
}

}  // namespace

std::string capture(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& extraEnv, const fs::path& errorFile) {
  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // No display: nothing a test starts by mistake can open a window on a developer's screen.
    if (extraEnv.count(name) > 0 || name == "DISPLAY" || name == "WAYLAND_DISPLAY")
      continue;
    envStrings.push_back(text);
  }
  for (const auto& [name, value] : extraEnv)
    envStrings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (std::string& text : envStrings)
    envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = argv;
  for (std::string& text : argStrings)
    args.push_back(text.data());
  args.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!errorFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string output;
  if (spawned == 0) {
    // Read until the command has ended and its output is drained. Not until the end of the pipe:
    // a Wine server or service started on the way may keep a copy of it open for a long while.
    bool ended = false;
    int status = 0;
    for (;;) {
      pollfd readable{pipeFds[0], POLLIN, 0};
      const int ready = poll(&readable, 1, 50);
      if (ready > 0) {
        char buffer[4096];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
          break;
        output.append(buffer, got);
      } else if (ended) {
        break;
      } else {
        ended = waitpid(pid, &status, WNOHANG) == pid;
      }
    }
    if (!ended)
      waitpid(pid, &status, 0);
    // A command that ends abnormally may say nothing at all: the way it ended is then the only
    // clue, so it goes into the output that failure messages show.
    if (WIFSIGNALED(status))
      output += "\n[" + argv[0] + " ended by signal " + std::to_string(WTERMSIG(status)) + "]";
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      output +=
          "\n[" + argv[0] + " exited with status " + std::to_string(WEXITSTATUS(status)) + "]";
  } else {
    output = "spawning " + argv[0] + " failed";
  }
  close(pipeFds[0]);
  return output;
}

namespace host {

std::string pathPrefix() {
  return "Z:";
}

fs::path distFolder() {
  return E2E_DIST_DIR;
}

fs::path toolsFolder() {
  return E2E_TOOLS_DIR;
}

fs::path workFolder() {
  return E2E_WORK_DIR;
}

fs::path resultsFolder() {
  return E2E_RESULTS_DIR;
}

std::string notReady() {
  if (fs::is_directory(fs::path(E2E_PREFIX) / "drive_c"))
    return "";
  return std::string("no Wine prefix at ") + E2E_PREFIX +
         ": run the tests through ctest, which makes it";
}

void copyFile(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string runRunner(const fs::path& plan, bool terminal,
                      const std::map<std::string, std::string>& wineEnv, const fs::path& wineLog) {
  const std::string runner = winPath(toolsFolder() / "runner.exe");
  if (!terminal)
    return capture({E2E_WINE64, runner, winPath(plan)}, linuxEnv(wineEnv), wineLog);
  // `script` runs the command through $SHELL: a plain shell, and each word quoted for it.
  const auto word = [](const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  };
  const std::string command =
      "exec " + word(E2E_WINE64) + " " + word(runner) + " " + word(winPath(plan));
  std::map<std::string, std::string> environment = linuxEnv(wineEnv);
  environment["SHELL"] = "/bin/sh";
  return plainText(capture({"/usr/bin/script", "-qec", command, "/dev/null"}, environment));
}

bool codePageRoundTrips(unsigned codePage, const std::string& text) {
  return codePageTableRoundTrips(codePage, text, "UTF-8");
}

bool underWine() {
  return true;
}

std::string runProgram(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& wineEnv) {
  return wine(args, wineEnv);
}

bool sameFile(const std::string& windowsPath, const fs::path& file,
              const std::map<std::string, std::string>& wineEnv) {
  const std::string output = wine({"winepath.exe", "-u", windowsPath}, wineEnv);
  const std::string mapped = output.substr(0, output.find('\n'));
  std::error_code error;
  return !mapped.empty() && fs::equivalent(mapped, file, error);
}

std::string windowsFolder() {
  return "C:\\windows";
}

std::map<std::string, std::string> systemEnvironment() {
  return {};
}

Kind kindOf(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return fs::is_directory(status) ? Kind::folder : fs::exists(status) ? Kind::file : Kind::none;
}

void makeFolders(const fs::path& folder) {
  fs::create_directories(folder);
}

void removeAll(const fs::path& path) {
  fs::remove_all(path);
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  if (!out)
    ADD_FAILURE() << "could not write " << path;
}

std::set<std::string> entryNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace host
}  // namespace e2e
