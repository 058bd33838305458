#include "orvp_proc.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

using clock_type = std::chrono::steady_clock;

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Environment entry name, up to the '='.
std::string env_name(const std::string &e) { return e.substr(0, e.find('=')); }

}  // namespace

orvp_proc::orvp_proc(int w, int h) {
  if (w)
    home.put(".config/Orvalind/config.json",
             "{\r\n  \"res_w\": " + std::to_string(w) + ",\r\n  \"res_h\": " + std::to_string(h) + "\r\n}\r\n");
  fake_opener(home);
}

std::string fake_opener(const tmpdir &dir) {
  // Each run appends its arguments, NUL-terminated, then an empty one, in
  // one printf so that runs at the same time do not interleave.
  std::string log = dir / "opener.log";
  std::string opener = dir.put("bin/xdg-open", "#!/bin/sh\nprintf '%s\\0' \"$@\" '' >> '" + log + "'\n");
  chmod(opener.c_str(), 0755);
  return dir / "bin";
}

orvp_proc::~orvp_proc() {
  if (pid > 0 && status < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

bool orvp_proc::spawn(const std::vector<std::string> &args, const std::vector<std::string> &extra) {
  std::vector<std::string> env = {"HOME=" + home.path,
                                  "PATH=" + home / "bin" + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
                                  "SDL_VIDEODRIVER=dummy",
                                  "SDL_AUDIODRIVER=dummy",
                                  "SDL_VIDEO_DUMMY_SAVE_FRAMES=1",
                                  "LANG=C"};
  for (const std::string &e : extra) {
    std::erase_if(env, [&](const std::string &o) { return env_name(o) == env_name(e); });
    env.push_back(e);
  }
  // The sanitizers' settings go through, as the test itself got them.
  for (char **e = environ; *e; e++)
    if (!strncmp(*e, "ASAN_OPTIONS=", 13) || !strncmp(*e, "UBSAN_OPTIONS=", 14) || !strncmp(*e, "LSAN_OPTIONS=", 13))
      env.push_back(*e);
  std::vector<std::string> argv = wrapper;
  argv.push_back(ORVP_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> av, ev;
  for (std::string &a : argv) av.push_back(a.data());
  for (std::string &e : env) ev.push_back(e.data());
  av.push_back(nullptr);
  ev.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (home / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, (home / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Frames are saved in the working directory.
  posix_spawn_file_actions_addchdir_np(&fa, home.path.c_str());
  int r = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  status = -1;
  if (r != 0) pid = -1;
  return r == 0;
}

int orvp_proc::wait(int wait_ms) {
  auto end = clock_type::now() + std::chrono::milliseconds(wait_ms);
  while (status < 0 && pid > 0) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (clock_type::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int orvp_proc::stop(int sig, int wait_ms) {
  if (pid > 0 && status < 0) kill(pid, sig);
  return wait(wait_ms);
}

bool orvp_proc::wait_frames(int n, int wait_ms) {
  auto end = clock_type::now() + std::chrono::milliseconds(wait_ms);
  while (frames() < n) {
    if (clock_type::now() >= end || (status < 0 && waitpid(pid, &status, WNOHANG) == pid)) return frames() >= n;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string orvp_proc::out() const { return read_file(home / "stdout"); }
std::string orvp_proc::err() const { return read_file(home / "stderr"); }

int orvp_proc::frames() const {
  int n = 0;
  for (const auto &e : std::filesystem::directory_iterator(home.path))
    if (e.path().filename().string().starts_with("SDL_window") && e.path().extension() == ".bmp") n++;
  return n;
}

std::string orvp_proc::frame_path(int i) const {
  char name[64];
  snprintf(name, sizeof name, "SDL_window1-%08d.bmp", i);
  return home / name;
}

std::string orvp_xvfb_command(const orvp_proc &p, const std::string &script) {
  // Test programs running at once look for a free display from places far
  // apart: from the same one, two could both find it free and one fail.
  int display = 100 + (int)(getpid() % 2000) * 10;
  // Under the sanitizers, the X11 and GL libraries' own allocations left at
  // exit (some in libraries unloaded by then, so no suppression can name
  // them) are not this program's leaks, and the race detector leaves the
  // software GL driver's threads alone: they are not this program's.
  const char *asan = getenv("ASAN_OPTIONS"), *tsan = getenv("TSAN_OPTIONS");
  return "cd '" + p.home.path + "' && HOME='" + p.home.path + "' ORVP='" + ORVP_BINARY + "' ASAN_OPTIONS='" +
         (asan ? asan : "") + ":detect_leaks=0' TSAN_OPTIONS='" + (tsan ? tsan : "") +
         ":suppressions=" ORV_SOURCE_DIR "/tests/support/gl.tsan-supp" +
         "' SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy xvfb-run -a -n " + std::to_string(display) +
         " -s '-screen 0 1280x720x24' sh -c '" + script + "' 2>&1";
}

std::vector<std::vector<std::string>> opener_runs(const tmpdir &dir) {
  std::vector<std::vector<std::string>> runs(1);
  std::string log = read_file(dir / "opener.log");
  for (size_t at = 0, nul; (nul = log.find('\0', at)) != std::string::npos; at = nul + 1) {
    if (nul == at)
      runs.emplace_back();
    else
      runs.back().push_back(log.substr(at, nul - at));
  }
  runs.pop_back();
  return runs;
}

orvp_run_t orvp_run(const std::vector<std::string> &args) {
  orvp_proc p;
  orvp_run_t r;
  if (!p.spawn(args)) return r;
  r.code = p.wait();
  r.out = p.out();
  r.err = p.err();
  return r;
}
