// Runs the real orvp for a test on SDL's dummy drivers: HOME and the working
// directory in a temporary directory with a config.json of the given size,
// every presented frame saved there as a BMP, standard output and error
// collected in files, and a fake xdg-open first on PATH that records its
// arguments. The destructor kills what is left.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tmpdir.h"

struct orvp_proc {
  tmpdir home;
  pid_t pid = -1;
  int status = -1;  // wait status once exited
  // A program (found on PATH) and its arguments that run orvp, given after
  // them with its own arguments: a wrapper such as unshare.
  std::vector<std::string> wrapper;

  // No config.json when w is 0.
  explicit orvp_proc(int w = 320, int h = 240);
  ~orvp_proc();
  orvp_proc(const orvp_proc &) = delete;
  orvp_proc &operator=(const orvp_proc &) = delete;

  // Starts orvp with args; env entries ("NAME=value") are added to or
  // replace the defaults.
  bool spawn(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
  // The exit code, or -1 (killed by a signal, or still running at the end).
  int wait(int wait_ms = 20000);
  int stop(int sig = SIGTERM, int wait_ms = 20000);
  // Waits until the saved frames number at least n.
  bool wait_frames(int n, int wait_ms = 20000);
  std::string out() const;
  std::string err() const;
  int frames() const;  // presented frames saved so far
  std::string frame_path(int i) const;
};

// Puts a fake xdg-open into dir/bin (returned) that appends its arguments
// to dir/opener.log.
std::string fake_opener(const tmpdir &dir);
// The arguments of every run of the fake opener in dir, one list a run.
std::vector<std::vector<std::string>> opener_runs(const tmpdir &dir);

// A shell command that runs script under xvfb-run with SDL's x11 driver, in
// p's HOME as its working directory, with $ORVP naming the player; its
// output and error together come from run_output.
std::string orvp_xvfb_command(const orvp_proc &p, const std::string &script);

// Exit code and output of a short run of orvp that ends on its own.
struct orvp_run_t {
  int code = -1;
  std::string out, err;
};
orvp_run_t orvp_run(const std::vector<std::string> &args);
