// The saves of the -s file. One saver thread writes it: a request marks the
// state as wanted-saved and returns at once, or, for a caller that must tell
// someone the state is on disk, waits for the save that covers it. The
// saver takes its snapshot under state_lock, lets it go, then compresses
// and writes; requests that come in meanwhile are covered by the next save,
// so saves never queue up behind one another and the state is locked for
// one snapshot at a time. Without the thread (before the loop, after the
// stop, in tests) a caller that asks saves itself, one caller at a time.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "server.h"
#include "state.h"

namespace {

struct saver_t {
  std::mutex lock;
  // Something was asked, a save completed, or the stop came.
  std::condition_variable changed;
  uint64_t asked = 0;     // requests so far, numbered from 1
  uint64_t covered = 0;   // every request up to this one has had its save
  uint64_t lasting = 0;   // every request up to this one is on disk
  bool only_auto = true;  // the requests not yet covered are autosaves
  bool saving = false;    // a save is under way
  bool running = false;   // the thread takes the requests
  bool stopping = false;
  bool failing = false;   // the last save failed and has been reported
  std::thread thread;
  server_save_figures_t figures;
};
saver_t sv;

std::atomic<uint64_t> saved{0};

void report(bool ok, bool autosave) {
  if (ok) {
    if (autosave) log_msg(1, "autosaving world state");
    else log_msg(0, "saving world state");
  } else if (!sv.failing) {
    // Retried with the next request; said once.
    if (autosave) log_msg(1, "unable to autosave world state");
    else log_msg(1, "unable to save world state");
  }
  sv.failing = !ok;
}

// One save for every request so far. g holds sv.lock, lets it go for the
// save and holds it again on return.
void save_round(std::unique_lock<std::mutex> &g) {
  sv.saving = true;
  uint64_t upto = sv.asked;
  bool autosave = sv.only_auto;
  sv.only_auto = true;
  g.unlock();
  state_save_times_t t;
  bool ok = state_write_save(server_opts.save.c_str(), nullptr, 0, 0, &t) == 1;
  if (ok) saved = server_now();
  g.lock();
  sv.saving = false;
  sv.covered = upto;
  if (ok) sv.lasting = upto;
  server_save_figures_t &f = sv.figures;
  f.saves++;
  f.last = t;
  f.longest_hold = std::max(f.longest_hold, t.snapshot);
  report(ok, autosave);
  sv.changed.notify_all();
}

// Until request mine has had its save, saving when nobody else does:
// whether it is on disk. g holds sv.lock.
bool drive(std::unique_lock<std::mutex> &g, uint64_t mine) {
  for (;;) {
    if (sv.lasting >= mine) return true;
    if (sv.covered >= mine) return false;
    if (!sv.running && !sv.saving) save_round(g);
    else sv.changed.wait(g);
  }
}

void saver_main() {
  std::unique_lock<std::mutex> g(sv.lock);
  for (;;) {
    bool wanted = sv.asked > sv.covered;
    if (wanted && !sv.saving) save_round(g);
    else if (sv.stopping && !wanted) break;
    else sv.changed.wait(g);
  }
  sv.running = false;
  sv.changed.notify_all();
}

}  // namespace

void saver_start() {
  if (server_opts.save.empty()) return;
  // Grown now, while nothing waits for the state, rather than under the
  // first save's lock.
  state_save_prepare();
  std::lock_guard<std::mutex> g(sv.lock);
  if (sv.thread.joinable()) return;
  sv.stopping = false;
  try {
    sv.thread = std::thread(saver_main);
    sv.running = true;
  } catch (const std::system_error &) {
    log_msg(0, "unable to start the saver thread, saving on the asking threads");
  }
}

void saver_stop() {
  {
    std::lock_guard<std::mutex> g(sv.lock);
    if (!sv.thread.joinable()) return;
    sv.stopping = true;
    sv.changed.notify_all();
  }
  sv.thread.join();
  std::lock_guard<std::mutex> g(sv.lock);
  sv.stopping = false;
}

uint64_t server_save_ask(bool autosave) {
  if (server_opts.save.empty()) return 0;
  std::unique_lock<std::mutex> g(sv.lock);
  uint64_t mine = ++sv.asked;
  if (!autosave) sv.only_auto = false;
  if (sv.running) sv.changed.notify_all();
  else drive(g, mine);
  return mine;
}

bool server_save_wait(uint64_t ticket) {
  if (!ticket) return false;
  std::unique_lock<std::mutex> g(sv.lock);
  return drive(g, ticket);
}

int server_save() { return server_save_wait(server_save_ask(false)) ? 1 : 0; }

uint64_t server_saved() { return saved; }

server_save_figures_t server_save_figures() {
  std::lock_guard<std::mutex> g(sv.lock);
  return sv.figures;
}
