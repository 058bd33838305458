/*
 * Takes the place of the real platform layer so that core code can run inside a test. Calls that
 * would play, show or send something become text entries or byte copies, which the test compares
 * afterwards. Results and state queries come from plain globals that a test sets before it runs
 * the code. These globals outlive a single test, so test_platform_reset has to run between tests.
 * One mutex covers appending and clearing, but reading the vectors directly takes no lock and
 * belongs after other threads have finished.
 */
#include "test_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform.h"

const char *main_progname = "test";
int main_verbose = 0;
int main_trace = 0;
uint32_t main_ticks = 0;
bool main_server = false;

std::vector<std::string> test_effects;
std::vector<std::vector<uint8_t>> test_xmits;
std::vector<std::vector<uint8_t>> test_client_bodies;
std::function<int(void *, const uint8_t *, int)> test_xmit_hook;
int test_client_send_result = 0;
int test_cutscene_scene_result = 1;
int test_cutscene_addactor_result = -1;
uint32_t test_clock_step = 0;
map_grid_t *test_view_grid = nullptr;
map_grid_t *test_cutscene_grid = nullptr;
bool test_cutscene_playing = false;
bool test_effects_wait = false;
std::vector<entity_t *> test_npcs;
std::vector<int *> test_forgotten;
uint32_t view_dlgtime = 0;

namespace {
// Not recursive: record takes it, so a function that also locks it must call record first, as
// client_send does.
std::mutex record_lock;

// The text is built before the lock is taken, which keeps the locked part to one append. A call
// with {3, 10, 20} named media_playsnd yields "media_playsnd(3,10,20)".
void record(const char *name, std::initializer_list<long long> args) {
  std::string s = std::string(name) + "(";
  bool first = true;
  for (long long a : args) {
    if (!first) s += ",";
    s += std::to_string(a);
    first = false;
  }
  s += ")";
  std::lock_guard<std::mutex> g(record_lock);
  test_effects.push_back(std::move(s));
}

// An address differs from run to run, so only whether a pointer was given goes into the text, as 1
// or 0.
long long ptr_arg(const void *p) { return p ? 1 : 0; }
}  // namespace

void test_platform_reset() {
  std::lock_guard<std::mutex> g(record_lock);
  test_effects.clear();
  test_xmits.clear();
  test_client_bodies.clear();
  test_xmit_hook = nullptr;
  test_client_send_result = 0;
  test_cutscene_scene_result = 1;
  test_cutscene_addactor_result = -1;
  test_clock_step = 0;
  test_view_grid = test_cutscene_grid = nullptr;
  test_cutscene_playing = false;
  test_effects_wait = false;
  test_npcs.clear();
  test_forgotten.clear();
  view_dlgtime = 0;
  main_verbose = 0;
  main_trace = 0;
  ticks_set(0);
  main_server = false;
}

void *main_alloc(size_t size) {
  // A size of 0 becomes 1 because calloc may answer a zero size with null, which would abort here
  // as if memory had run out.
  void *p = calloc(1, size ? size : 1);
  if (!p) {
    fprintf(stderr, "test: unable to allocate memory\n");
    abort();
  }
  return p;
}

void *main_realloc(void *block, size_t size) {
  // Bytes gained by growing are not zeroed, unlike those from main_alloc. A size of 0 is raised to
  // 1, since realloc to 0 may return null.
  void *p = realloc(block, size ? size : 1);
  if (!p) {
    fprintf(stderr, "test: unable to allocate memory\n");
    abort();
  }
  return p;
}

// Time moves only by the chosen step: with 5, three calls add 15, and with the default 0 the clock
// stands still.
void main_clock() { ticks_set(ticks_now() + test_clock_step); }

int net_xmit(void *peer, const void *frame, int length) {
  if (!frame || length <= 0) return 0;
  const uint8_t *b = static_cast<const uint8_t *>(frame);
  // Runs before the lock is taken, so a hook may itself call functions that record without
  // deadlocking.
  if (test_xmit_hook) return test_xmit_hook(peer, b, length);
  std::lock_guard<std::mutex> g(record_lock);
  test_xmits.emplace_back(b, b + length);
  return length;
}

void media_playmus(world_asset_t *intro, world_asset_t *loop) { record("media_playmus", {ptr_arg(intro), ptr_arg(loop)}); }
void media_playspc(int speech, int x, int y) { record("media_playspc", {speech, x, y}); }
void media_playsnd(int sound, int x, int y) { record("media_playsnd", {sound, x, y}); }
void hud_alert(int alert) { record("hud_alert", {alert}); }
void hud_trade(int npcpos) { record("hud_trade", {npcpos}); }
void hud_craft(int craft) { record("hud_craft", {craft}); }
// With test_effects_wait, the effects that open something set the wait
// field as the player's do.
void cutscene_play(int cutscene, int *wait) {
  record("cutscene_play", {cutscene, ptr_arg(wait)});
  if (wait && test_effects_wait) *wait = 1;
}
int cutscene_scene(int map, int x, int y, int speed) {
  record("cutscene_scene", {map, x, y, speed});
  return test_cutscene_scene_result;
}
int cutscene_addactor(int npctype, int x, int y, int dir) {
  record("cutscene_addactor", {npctype, x, y, dir});
  return test_cutscene_addactor_result;
}
void chooser_start(int chooser, int *wait, int32_t *regs) {
  record("chooser_start", {chooser, ptr_arg(wait), ptr_arg(regs)});
  if (wait && test_effects_wait) *wait = 1;
}
void view_dlgstart(int dialog, int *wait, int32_t *regs) {
  record("view_dlgstart", {dialog, ptr_arg(wait), ptr_arg(regs)});
  if (wait && test_effects_wait) *wait = 1;
}
void view_teleport(int map, int x, int y) { record("view_teleport", {map, x, y}); }
void client_set_quest(entity_t *ent, int quest, int value) { record("client_set_quest", {ptr_arg(ent), quest, value}); }
int client_send(int type, const void *body, int length) {
  record("client_send", {type, ptr_arg(body), length});
  const uint8_t *b = static_cast<const uint8_t *>(body);
  std::lock_guard<std::mutex> g(record_lock);
  // A null body or a length of 0 or less still adds an empty entry, so entry i belongs to the i-th
  // client_send.
  test_client_bodies.emplace_back(b, b && length > 0 ? b + length : b);
  return test_client_send_result;
}

map_grid_t *view_grid() { return test_view_grid; }
map_grid_t *cutscene_grid() { return test_cutscene_grid; }
bool cutscene_playing() { return test_cutscene_playing; }
int view_npc_count() { return (int)test_npcs.size(); }
entity_t *view_npc(int i) { return i >= 0 && (size_t)i < test_npcs.size() ? test_npcs[(size_t)i] : nullptr; }
void ui_forget_wait(int *wait) {
  std::lock_guard<std::mutex> g(record_lock);
  test_forgotten.push_back(wait);
}

// Under AddressSanitizer an impossible allocation must still come back as
// none, so that the platform's own out-of-memory path is what runs.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
