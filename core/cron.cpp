// Timer jobs. A job thread sleeps until its run is due, until the wake time
// of a delay, or in short steps while its frame waits on a dialog, chooser
// or cutscene, and checks its stop flag at every wake-up.
#include "cron.h"

#include <cstdio>
#include <system_error>

#include "platform.h"
#include "state.h"
#include "world.h"

std::vector<cron_job_t *> cron_jobs;
int cron_count = 0;
bool cron_nothreads = false;

namespace {

// While a frame waits on something only the main thread ends.
constexpr uint32_t WAIT_STEP_MS = 10;

// Sleeps up to ms, or until stopped or woken. False once stopped.
bool nap(cron_job_t *j, uint32_t ms) {
  std::unique_lock<std::mutex> l(j->m);
  j->cv.wait_for(l, std::chrono::milliseconds(ms), [j] { return j->stop.load(); });
  return !j->stop;
}

// After a run that ended with a value: the next starts from the first
// instruction with an empty stack and the registers kept, at the first whole
// interval later than now, so missed runs are skipped.
void next_run(cron_job_t *j, uint32_t now) {
  uint32_t iv = (uint32_t)j->interval;
  if (main_verbose >= 1 && ticks_before(j->next + iv, now))
    printf("%s: cron job timer%u run too long\r\n", main_progname, iv);
  j->frame.pc = j->frame.sp = 0;
  if (!ticks_before(now, j->next)) j->next += ((now - j->next) / iv + 1) * iv;
}

void free_job(cron_job_t *j) {
  {
    std::lock_guard<std::mutex> l(j->m);
    j->stop = true;
  }
  j->cv.notify_all();
  if (j->thread.joinable()) j->thread.join();
  ui_forget_wait(&j->frame.wait);
  delete j;
}

// A job has ended once its thread said so, or, without a thread, once its
// frame has no code left.
bool ended(cron_job_t *j) {
  if (!j) return true;
  if (j->thread.joinable()) return j->done;
  return !j->frame.code || j->frame.len <= 0;
}

}  // namespace

int32_t cron_add(int32_t context, uint8_t *code, int32_t len, int32_t file, entity_t *self, entity_t *opponent,
                 int32_t interval) {
  if (!code || len < 1 || interval < 0 || interval > CRON_INTERVAL_MAX) return -1;
  for (cron_job_t *j : cron_jobs)
    if (j && j->frame.code == code) return 1;
  if (cron_jobs.size() >= CRON_MAX) return -1;
  cron_job_t *j = new cron_job_t;
  script_ctx_t &f = j->frame;
  f.ctx = context, f.code = code, f.len = len, f.file = file, f.self = self, f.opponent = opponent, f.actor = -1;
  if (self) {
    std::lock_guard<std::recursive_mutex> lock(state_lock);
    f.registers['x' - 'a'] = self->x;
    f.registers['y' - 'a'] = self->y;
    f.registers['z' - 'a'] = self->dir;
  }
  j->next = ticks_now();
  j->interval = interval;
  if (!cron_nothreads) {
    try {
      j->thread = std::thread(cron_thread, j);
    } catch (const std::system_error &) {
      // No thread: cron_poll runs the job.
    }
  }
  cron_jobs.push_back(j);
  cron_count = (int)cron_jobs.size();
  return cron_count - 1;
}

void cron_start() {
  for (int i = 0; i < 16; i++) {
    world_timer_t &t = world.timer[i];
    if (t.interval && !t.script.empty())
      cron_add(script_context(i, 0, SCRIPT_CTX_TIMER), t.script.data(), (int32_t)t.script.size(), t.file, nullptr,
               nullptr, t.interval);
  }
}

void cron_stop() {
  for (cron_job_t *j : cron_jobs)
    if (j) free_job(j);
  cron_jobs.clear();
  cron_count = 0;
}

void cron_poll() {
  for (size_t i = 0; i < cron_jobs.size();) {
    cron_job_t *j = cron_jobs[i];
    if (ended(j)) {
      if (j) free_job(j);
      cron_jobs.erase(cron_jobs.begin() + (ptrdiff_t)i);
      continue;
    }
    if (j->thread.joinable() || ticks_before(ticks_now(), j->next)) {
      i++;
      continue;
    }
    int32_t r = script_exec(&j->frame);
    if (r == SCRIPT_YIELD) {
      i++;
    } else if (script_ordinary(r) && j->interval) {
      main_clock();
      next_run(j, ticks_now());
      i++;
    } else {
      j->frame.len = 0;  // removed when the same position is looked at again
    }
  }
  cron_count = (int)cron_jobs.size();
}

void cron_thread(cron_job_t *j) {
  script_ctx_t &f = j->frame;
  while (!j->stop) {
    uint32_t now = ticks_now();
    if (ticks_before(now, j->next)) {
      nap(j, j->next - now);
      continue;
    }
    int32_t r = script_exec(&f);
    while (r == SCRIPT_YIELD && !j->stop) {
      // A delay sleeps until its wake time; a dialog, chooser or cutscene
      // is waited for in short steps; a run that yielded on its jump count
      // goes on at once.
      now = ticks_now();
      if (f.wake && ticks_before(now, f.wake)) nap(j, f.wake - now);
      // The main thread ends the wait, outside this thread's lock.
      else if (std::atomic_ref<int>(f.wait).load()) nap(j, WAIT_STEP_MS);
      if (!j->stop) r = script_exec(&f);
    }
    if (j->stop || !script_ordinary(r) || !j->interval) break;
    next_run(j, ticks_now());
  }
  f.len = 0;
  j->done = true;
}

void cron_wake() {
  for (cron_job_t *j : cron_jobs)
    if (j) {
      std::lock_guard<std::mutex> l(j->m);
      j->cv.notify_all();
    }
}
