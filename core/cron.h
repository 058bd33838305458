// Timer jobs: the game's timer scripts, each run every interval ms on a
// thread of its own, or from cron_poll when its thread could not start.
//
// The job table belongs to the thread that calls cron_add, cron_start,
// cron_poll and cron_stop (the main thread). A job thread touches only its
// own job; its script runs take the state lock themselves (script_exec).
// Threads are stopped by a flag and joined, never cancelled; cron_poll and
// cron_stop join, so their caller must not hold the state lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "script.h"

constexpr int CRON_MAX = 16;
constexpr int32_t CRON_INTERVAL_MAX = 600000;

struct cron_job_t {
  script_ctx_t frame;  // the job's own frame, not on script_frames
  uint32_t next = 0;   // main_ticks when the next run is due
  int32_t interval = 0;  // ms; 0 runs once
  std::thread thread;    // not joinable: the job runs from cron_poll
  std::atomic<bool> stop{false};  // set by the owner, seen while sleeping
  std::atomic<bool> done{false};  // written last by the thread as it ends
  std::mutex m;
  std::condition_variable cv;
};

extern std::vector<cron_job_t *> cron_jobs;
extern int cron_count;
// A test switch: every thread start fails, so jobs take the polling path.
extern bool cron_nothreads;

// The new job's index; 1 also when a job for the same code already exists
// (nothing added); -1 for no code, len < 1, an interval outside
// 0..600000 or a full table.
int32_t cron_add(int32_t context, uint8_t *code, int32_t len, int32_t file, entity_t *self, entity_t *opponent,
                 int32_t interval);
// A job for every timer slot with an interval and a script.
void cron_start();
// Stops, joins and frees every job.
void cron_stop();
// Removes ended jobs and runs the jobs that have no thread.
void cron_poll();
// The body of a job's thread.
void cron_thread(cron_job_t *job);
// Wakes every sleeping job to look at the clock again: for a clock that
// moves by other means than time passing.
void cron_wake();
