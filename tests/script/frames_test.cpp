// The frame stack: resuming, waits and wake times, nested runs with their
// registers, the recursion limit, and the rules that keep the stack in
// order: a running frame is never resumed, each run pops back to its own
// frame, exit ends every run nested in it, unresumed frames are dropped.
#include <thread>

#include "fixture.h"

namespace {

struct ScriptFrames : ScriptTest {
  // Objects 1-3 with onclick scripts, and attributes with change handlers.
  void load_with(const std::vector<std::pair<uint32_t, std::string>> &onclick,
                 const std::vector<gf::attr> &attrs = {}) {
    add_base();
    std::vector<std::pair<uint32_t, gf::object>> objs;
    for (auto &[id, text] : onclick) {
      gf::object o;
      o.price = 1234;
      o.trade = 7;
      o.events = {sa::object_event(g, 1, "PUSH8 99"), sa::object_event(g, 0, text)};
      objs.emplace_back(id, o);
    }
    g.objects(objs);
    if (!attrs.empty()) g.attrs(0, 0, {}, attrs);
    load();
  }
  // Advances the clock past every delay.
  static void later() { ticks_set(ticks_now() + 100000); }
};

TEST_F(ScriptFrames, DelayYieldsUntilItsWakeTime) {
  load_with({});
  bytes c = code("PUSH8 1\nPOP a\nPUSH8 5\nCALL delay\nPUSH8 2\nPOP a");
  ticks_set(1000);
  EXPECT_EQ(run(c), SCRIPT_YIELD);
  EXPECT_EQ(script_depth, 1);
  EXPECT_EQ(last().wake, 1050u);
  ticks_set(1049);
  EXPECT_EQ(run(c), SCRIPT_YIELD);  // not yet: nothing runs
  EXPECT_EQ(last().registers[0], 1);
  ticks_set(1050);
  EXPECT_EQ(run(c), 2);
  EXPECT_EQ(script_depth, 0);
}

TEST_F(ScriptFrames, WakeTimeAcrossTheClockWrap) {
  load_with({});
  bytes c = code("PUSH8 5\nCALL delay\nPUSH8 3");
  ticks_set(0xFFFFFFF0u);
  EXPECT_EQ(run(c), SCRIPT_YIELD);
  EXPECT_EQ(last().wake, 0x22u);
  EXPECT_EQ(run(c), SCRIPT_YIELD);
  ticks_set(0x21);
  EXPECT_EQ(run(c), SCRIPT_YIELD);
  ticks_set(0x22);
  EXPECT_EQ(run(c), 3);
}

TEST_F(ScriptFrames, WaitStates) {
  load_with({});
  bytes c = code("PUSH8 1\nPOP a\nCALL waitnpc\nPUSH8 2\nPOP a");
  EXPECT_EQ(run(c), SCRIPT_YIELD);
  EXPECT_EQ(last().wait, 2);
  EXPECT_EQ(run(c), 2);  // waitnpc is over at the next run

  bytes d = code("PUSH8 1\nCALL delay\nPUSH8 4");
  EXPECT_EQ(run(d), SCRIPT_YIELD);
  later();
  script_frames[0].wait = 1;  // a dialog holds it
  EXPECT_EQ(run(d), SCRIPT_YIELD);
  EXPECT_EQ(run(d), SCRIPT_YIELD);
  script_frames[0].wait = 0;
  EXPECT_EQ(run(d), 4);
}

TEST_F(ScriptFrames, ResumesOnlyTheTopFrameWithTheSameCodeAndThis) {
  load_with({});
  entity_t e = entity(), f = entity();
  bytes a = code("PUSH8 1\nCALL delay\nPUSH8 10"), b = code("PUSH8 1\nCALL delay\nPUSH8 20");
  EXPECT_EQ(run(a, &e), SCRIPT_YIELD);
  EXPECT_EQ(run(a, &f), SCRIPT_YIELD);  // another this: a frame of its own
  EXPECT_EQ(run(b, &e), SCRIPT_YIELD);
  EXPECT_EQ(script_depth, 3);
  later();
  EXPECT_EQ(run(a, &e), SCRIPT_YIELD);  // not on top: a fresh run above
  EXPECT_EQ(script_depth, 4);
  later();
  EXPECT_EQ(run(a, &e), 10);  // the fresh one, resumed
  EXPECT_EQ(run(b, &e), 20);
  EXPECT_EQ(run(a, &f), 10);
  EXPECT_EQ(run(a, &e), 10);
  EXPECT_EQ(script_depth, 0);
}

TEST_F(ScriptFrames, RegistersFromTheFrameBelowAndThis) {
  load_with({{2, "PUSH c\nPUSH8 1\nADD\nPOP a\nPUSH x\nPOP b"}});
  entity_t e = entity();
  e.x = 100;
  e.y = 200;
  e.dir = 3;
  bytes pos = code("PUSH x\nPUSH y\nADD\nPUSH z\nADD");
  EXPECT_EQ(run(pos, &e), 303);
  // The event's run copies c from its caller, gets x from this, and gives
  // its register a back.
  bytes c = code("PUSH8 7\nPOP c\nPUSHI 9\nPOP x\nPUSHSPR 1 2\nCALL event\nPUSH a");
  EXPECT_EQ(run(c, &e), 8);
  EXPECT_EQ(last(1).registers[1], 100);
  // An event run that fails gives 0.
  bytes none = code("PUSH8 7\nPOP a\nPUSHSPR 1 3\nCALL event\nPUSH a");
  main_verbose = 1;
  EXPECT_EQ(run(none, &e), 0);
  EXPECT_EQ(reports(), "not a valid object reference");
}

TEST_F(ScriptFrames, TradeEventsGetPriceAndTradeByte) {
  load_with({{1, "END"}});
  bytes c = code("PUSH a\nPUSH b\nADD");
  EXPECT_EQ(run(c, nullptr, nullptr, script_context(1, SCRIPT_EV_ONSELL, SCRIPT_CTX_OBJECT)), 1234 + 7);
  EXPECT_EQ(run(c, nullptr, nullptr, script_context(1, SCRIPT_EV_ONBUY, SCRIPT_CTX_OBJECT)), 1234 + 7);
  EXPECT_EQ(run(c, nullptr, nullptr, script_context(1, SCRIPT_EV_ONCLICK, SCRIPT_CTX_OBJECT)), 0);
  EXPECT_EQ(run(c, nullptr, nullptr, script_context(2, SCRIPT_EV_ONSELL, SCRIPT_CTX_OBJECT)), 0);  // no definition
  EXPECT_EQ(run(c, nullptr, nullptr, script_context(1, SCRIPT_EV_ONSELL, SCRIPT_CTX_EVENT)), 0);
}

TEST_F(ScriptFrames, ThirtyThirdNestedRunFails) {
  load_with({{1, "PUSHSPR 1 1\nCALL event\nPUSH8 1"}});
  main_verbose = 1;
  entity_t e = entity();
  bytes c = code("PUSHSPR 1 1\nCALL event\nPUSH8 5");
  EXPECT_EQ(run(c, &e), 5);
  EXPECT_EQ(script_depth, 0);
  std::string o = out();
  EXPECT_EQ(o.find("test: script error, too many recursions. Callstack:\r\n"), 0u) << o;
  EXPECT_EQ(o.find("script error", 10), std::string::npos);  // once only
  size_t frames = 0;
  for (size_t at = o.find("    pc 000006 in "); at != std::string::npos; at = o.find("    pc 000006 in ", at + 1))
    frames++;
  EXPECT_EQ(frames, 32u);
}

// A change handler that sets its own attribute runs again in a frame of its
// own: the running handler is never resumed by the nested run.
TEST_F(ScriptFrames, HandlerSettingItsOwnAttribute) {
  load_with({}, {sa::attr(g, 1, "life", "PUSHA count\nPUSH8 1\nADD\nPOPA count\n"
                                          "PUSHA life\nPUSH8 100\nGT\nJZ done\nPUSH8 100\nPOPA life\ndone: END")});
  entity_t e = entity();
  bytes c = code("PUSH8 150\nPOPA life\nPUSH8 7");
  EXPECT_EQ(run(c, &e), 7);
  EXPECT_EQ(value(e, "life"), 100);
  EXPECT_EQ(global("count"), 2);
  EXPECT_EQ(script_depth, 0);
  script_set_attr(&e, attr("life"), 300);
  EXPECT_EQ(value(e, "life"), 100);
  EXPECT_EQ(global("count"), 4);
  EXPECT_EQ(script_depth, 0);
}

// exit ends every run of the chain it is nested in, and only those.
TEST_F(ScriptFrames, ExitEndsTheWholeChain) {
  load_with({{1, "PUSH8 5\nPOP b\nCALL exit\nPUSH8 6\nPOP b"}},
            {sa::attr(g, 1, "doom", "CALL exit\nPUSH8 1\nPOP c")});
  entity_t e = entity();
  bytes y = code("PUSH8 1\nCALL delay\nPUSH8 3");
  EXPECT_EQ(run(y), SCRIPT_YIELD);  // an unrelated run waiting below

  bytes c = code("PUSH8 1\nPOP c\nPUSHSPR 1 1\nCALL event\nPUSH8 9\nPOP c");
  EXPECT_EQ(run(c, &e), SCRIPT_EXIT);
  EXPECT_EQ(script_depth, 1);
  EXPECT_EQ(last(1).registers[2], 1);  // the caller did not go on
  EXPECT_EQ(last(2).registers[1], 5);

  bytes h = code("PUSH8 4\nPOP a\nPUSH8 1\nPOPA doom\nPUSH8 9\nPOP a");
  EXPECT_EQ(run(h, &e), SCRIPT_EXIT);
  EXPECT_EQ(value(e, "doom"), 1);
  EXPECT_EQ(last(1).registers[0], 4);
  EXPECT_EQ(script_depth, 1);

  bytes x = code("CALL exit");
  EXPECT_EQ(run(x), SCRIPT_EXIT);
  EXPECT_EQ(script_depth, 1);
  later();
  EXPECT_EQ(run(y), 3);
  EXPECT_EQ(script_depth, 0);
}

// The start script that runs out of its code exits: only its own chain.
TEST_F(ScriptFrames, StartScriptOutOfCodeKeepsOtherFrames) {
  load_with({});
  bytes y = code("PUSH8 1\nCALL delay\nPUSH8 3");
  EXPECT_EQ(run(y), SCRIPT_YIELD);
  bytes c = code("JMP 99");
  EXPECT_EQ(run(c, nullptr, nullptr, script_context(0, 0, SCRIPT_CTX_TIMER)), SCRIPT_EXIT);
  EXPECT_EQ(script_depth, 1);
  later();
  EXPECT_EQ(run(y), 3);
}

// A timer job's frame lives outside the stack: its exit, also from a run
// nested in it, ends that job only.
TEST_F(ScriptFrames, TimerJobExitEndsTheJobOnly) {
  load_with({{1, "CALL exit"}});
  bytes y = code("PUSH8 1\nCALL delay\nPUSH8 3");
  EXPECT_EQ(run(y), SCRIPT_YIELD);
  for (const char *text : {"PUSHSPR 1 1\nCALL event\nPUSH8 9", "CALL exit\nPUSH8 9"}) {
    SCOPED_TRACE(text);
    bytes c = code(text);
    script_ctx_t job;
    job.code = c.data();
    job.len = (int32_t)c.size();
    job.ctx = script_context(3, 0, SCRIPT_CTX_TIMER);
    EXPECT_EQ(script_exec(&job), SCRIPT_EXIT);
    EXPECT_EQ(script_depth, 1);
  }
  later();
  EXPECT_EQ(run(y), 3);
}

// A nested run that yields is dropped once its caller's run ends or yields:
// nothing would resume it, and it would hide its caller from the resume.
TEST_F(ScriptFrames, NestedYieldDroppedWithItsCaller) {
  load_with({{2, "PUSH8 1\nPOP c\nPUSH8 5\nCALL delay\nPUSH8 2\nPOP c"}});
  entity_t e = entity();
  bytes c = code("PUSHSPR 1 2\nCALL event\nPUSH8 5");
  EXPECT_EQ(run(c, &e), 5);
  EXPECT_EQ(script_depth, 0);

  bytes d = code("PUSHSPR 1 2\nCALL event\nPUSH8 1\nCALL delay\nPUSH8 6");
  EXPECT_EQ(run(d, &e), SCRIPT_YIELD);
  EXPECT_EQ(script_depth, 1);
  later();
  EXPECT_EQ(run(d, &e), 6);
  EXPECT_EQ(script_depth, 0);
}

// Formulas and handlers that nobody resumes leave no frame behind.
TEST_F(ScriptFrames, YieldingFormulasAndHandlersAreDropped) {
  add_base();
  g.attrs(0, 0, {},
          {sa::attr(g, 4, "slow", "PUSH8 7\nPUSH8 1\nCALL delay\nPUSH8 8"),
           sa::attr(g, 1, "lazy", "PUSH8 1\nCALL delay\nPUSH8 2\nPOP a")});
  load();
  EXPECT_EQ(script_depth, 0);
  EXPECT_EQ(global("slow"), 0);  // a yield counts as 0
  entity_t e = entity();
  script_set_attr(&e, attr("lazy"), 5);
  EXPECT_EQ(value(e, "lazy"), 5);
  EXPECT_EQ(script_depth, 0);
  bytes c = code("PUSH8 6\nPOPA lazy\nPUSH8 7");
  EXPECT_EQ(run(c, &e), 7);
  EXPECT_EQ(script_depth, 0);
}

// After an exit inside a chain no further formula of the same set runs, so
// none is stored as 0; outside any script the set goes on.
TEST_F(ScriptFrames, FormulasStopAfterAnExitInTheirChain) {
  add_base();
  g.attrs(0, 0, {}, {sa::attr(g, 2, "zap", "CALL exit"), sa::attr(g, 2, "pow3", "PUSHA str\nPUSH8 3\nMUL")});
  load();
  entity_t e = entity();
  value(e, "pow3") = 33;
  value(e, "zap") = 44;
  bytes c = code("PUSH8 5\nPOPA str\nPUSH8 7");
  EXPECT_EQ(run(c, &e), SCRIPT_EXIT);
  EXPECT_EQ(value(e, "pow"), 10);
  EXPECT_EQ(value(e, "zap"), 0);
  EXPECT_EQ(value(e, "pow3"), 33);
  script_set_attr(&e, attr("str"), 6);
  EXPECT_EQ(value(e, "pow"), 12);
  EXPECT_EQ(value(e, "pow3"), 18);
  EXPECT_EQ(script_depth, 0);
}

// Runs that loop through nested runs of one another stop: the jumps of the
// whole chain are bounded, not only those of each run.
TEST_F(ScriptFrames, LoopsThroughNestedRunsEnd) {
  const char *loop = "l: PUSHSPR 1 3\nCALL event\nJMP l";
  load_with({{3, loop}});
  entity_t e = entity();
  bytes c = code(loop);
  EXPECT_EQ(run(c, &e, nullptr, script_context(3, 0, SCRIPT_CTX_EVENT)), SCRIPT_YIELD);
  EXPECT_EQ(script_depth, 1);
  EXPECT_EQ(run(c, &e, nullptr, script_context(3, 0, SCRIPT_CTX_EVENT)), SCRIPT_YIELD);
}

// The lone user stands in for a missing this in a local game only.
TEST_F(ScriptFrames, LoneUserIsThisInALocalGame) {
  load_with({});
  ASSERT_EQ(user_add("Ann", nullptr, nullptr, nullptr), 0);
  world.user[0]->ent.x = 77;
  bytes c = code("PUSH x");
  EXPECT_EQ(run(c), 77);
  main_server = true;
  EXPECT_EQ(run(c), 0);
  main_server = false;
  world.header.magic[0] = 0;  // a network game's header
  EXPECT_EQ(run(c), 0);
  world.header.magic[0] = '#';
  entity_t e = entity();
  e.x = 5;
  EXPECT_EQ(run(c, &e), 5);
  ASSERT_EQ(user_add("Bob", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(run(c), 0);
}

// One lock keeps runs from several threads apart on the shared stack.
TEST_F(ScriptFrames, RunsFromSeveralThreads) {
  load_with({{1, "PUSH c\nPUSH8 1\nADD\nPOP a"}});
  constexpr int THREADS = 4, RUNS = 300;
  std::vector<entity_t> ents(THREADS, entity());
  std::vector<bytes> codes;
  for (int t = 0; t < THREADS; t++)
    codes.push_back(code("PUSHA str\nPOP c\nPUSHSPR 1 1\nCALL event\nPUSH a\nPOPA str\nl: PUSH8 0\nJZ l"));
  std::vector<std::thread> threads;
  std::vector<int> bad(THREADS);
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < RUNS; i++) {
        bytes c = codes[(size_t)t];
        if (script_run(ACTION, c.data(), (int32_t)c.size(), 0, &ents[(size_t)t], nullptr) != SCRIPT_YIELD) bad[(size_t)t]++;
        std::lock_guard<std::recursive_mutex> lock(state_lock);
        script_drop(0);
      }
    });
  for (std::thread &t : threads) t.join();
  for (int t = 0; t < THREADS; t++) {
    EXPECT_EQ(bad[(size_t)t], 0);
    EXPECT_EQ(value(ents[(size_t)t], "str"), RUNS);
  }
}

}  // namespace
