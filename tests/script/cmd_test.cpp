// The commands 5-42 against the recording test effects: arguments, range
// checks with their report texts, the exact effect calls, and what the
// commands change in the world.
#include "fixture.h"
#include "map.h"
#include "test_platform.h"

namespace {

struct ScriptCmd : ScriptTest {
  entity_t *me = nullptr;  // the local player's entity
  entity_t npc1, npc2;

  // The base game with a sword (object 1, onclick sets a), a skill (2), an
  // object whose onclick exits (3) and four alerts; one registered user is the local player.
  void SetUp() override {
    ScriptTest::SetUp();
    add_base();
    gf::object sword, skill, quit;
    sword.events = {sa::object_event(g, 0, "PUSH8 42\nPOP a")};
    skill = {.gridw = 1, .gridh = 1, .grid = {0}, .eqmask = 0xFFFFFFFF};
    quit.events = {sa::object_event(g, 0, "CALL exit")};
    g.objects({{1, sword}, {2, skill}, {3, quit}});
    load();
    world.numalert = 4;
    uint8_t hash[32];
    user_hash("pw", hash);
    std::vector<int32_t> values((size_t)world.numslots, 0);
    ASSERT_EQ(user_add("Ann", hash, nullptr, values.data()), 0);
    me = &world.user[0]->ent;
    npc1 = npc2 = entity();
    test_effects_wait = true;
    main_verbose = 1;  // reports print only with verbose output
    out();
  }

  static std::string px(int x, int y) {
    int a, b;
    map_to_screen(x, y, &a, &b);
    return std::to_string(a) + "," + std::to_string(b);
  }
};

struct Row {
  std::string src;
  std::vector<std::string> effects;
  std::string reports;
  int32_t result;  // 99: the script went on past the command
};

// Every row runs with this = the local player; a script that goes on ends
// by pushing 99.
TEST_F(ScriptCmd, CommandTable) {
  const int s = world.mapsize;
  const std::string far = std::to_string(s);
  const std::vector<Row> rows = {
      {"PUSHMUS battle\nCALL music", {"media_playmus(0,1)"}, "", 99},
      {"PUSH8 2\nCALL music", {}, "bad music reference 2", 99},
      {"PUSH32 -1\nCALL music", {}, "bad music reference 4294967295", 99},
      {"PUSHSND ding\nCALL sound", {"media_playsnd(0,0,0)"}, "", 99},
      {"PUSH8 1\nCALL sound", {}, "bad sound reference 1", 99},
      {"PUSHSPC hello\nCALL speak", {"media_playspc(0,0,0)"}, "", 99},
      {"PUSH8 1\nCALL speak", {}, "bad speech reference 1", 99},
      {"PUSHCHR pick\nCALL chooser", {"chooser_start(0,1,1)"}, "", 99},
      {"PUSH8 1\nCALL chooser", {}, "bad chooser reference 1", 99},
      {"PUSHCUT intro\nCALL cutscene", {"cutscene_play(0,1)"}, "", SCRIPT_YIELD},
      {"PUSH8 1\nCALL cutscene", {}, "bad cutscene reference 1", 99},
      {"PUSHDLG talk\nPUSH8 50\nCALL dialog", {"view_dlgstart(0,1,1)"}, "", SCRIPT_YIELD},
      {"PUSH8 1\nPUSH8 50\nCALL dialog", {}, "bad dialog reference 1", 99},
      {"PUSH8 3\nPUSHQST find\nCALL quest", {"client_set_quest(1,0,3)"}, "", 99},
      {"CALL canim\nCALL oanim\nCALL south\nCALL southeast\nCALL remove\nCALL replace", {}, "", 99},
      {"PUSH24 517\nPUSHMAP forest 1 2\nCALL npc", {"cutscene_addactor(2," + px(1, 2) + ",7)"}, "", 99},
      {"PUSH8 4\nPUSHMAP forest 1 2\nCALL npc", {}, "not an NPC reference", 99},
      {"PUSH24 517\nPUSHMAP forest " + far + " 0\nCALL npc", {}, "invalid map reference", 99},
      {"PUSH8 0\nCALL behave\nPUSH8 3\nCALL behave", {}, "", 99},
      {"PUSH8 4\nCALL behave", {}, "invalid behaviour 4", 99},
      {"PUSH8 5\nCALL transport", {}, "", 99},
      {"PUSH8 6\nCALL transport", {}, "invalid transport 6", 99},
      {"PUSH8 3\nPUSHMAP cave 1 2\nCALL scene", {"cutscene_scene(1," + px(1, 2) + ",3)"}, "", 99},
      {"PUSH8 3\nPUSHMAP cave 0 " + far + "\nCALL scene", {}, "invalid map reference", 99},
      {"PUSHCFT forge\nCALL craft", {"hud_craft(0)"}, "", 99},
      {"PUSH8 1\nCALL craft", {}, "bad crafting dialog reference 1", 99},
      {"PUSH8 1\nCALL alert", {}, "bad alert reference 1", 99},
      {"PUSH8 2\nCALL alert\nPUSH8 3\nCALL alert", {"hud_alert(2)", "hud_alert(3)"}, "", 99},
      {"PUSH8 4\nCALL alert", {}, "bad alert reference 4", 99},
      {"PUSH8 1\nPUSHSPR 2 0\nCALL give", {}, "not an object reference", 99},
      {"PUSH8 1\nPUSHSPR 1 0\nCALL take", {}, "not an object reference", 99},  // no definition
      {"PUSHSPR 1 0\nCALL event", {}, "not a valid object reference", 99},
      {"CALL waitnpc", {}, "", SCRIPT_YIELD},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.src);
    test_effects.clear();
    bytes c = code(r.src + "\nPUSH8 99");
    EXPECT_EQ(run(c, me), r.result);
    EXPECT_EQ(test_effects, r.effects);
    EXPECT_EQ(reports(), r.reports);
    script_drop(0);
  }
}

TEST_F(ScriptCmd, CommandsChangeTheirEntityAndFrame) {
  bytes c = code("PUSH8 2\nCALL behave\nPUSH8 4\nCALL transport\nPUSH8 1\nPUSH8 2\nPUSH8 3\nCALL 3 actor");
  run(c, me);
  EXPECT_EQ(me->behaviour, 2);
  EXPECT_EQ(me->transport, 4);
  EXPECT_EQ(last().actor, 3);  // the top value; the other two are dropped
  EXPECT_EQ(last().sp, 0);
  // Too few arguments are popped as 0.
  bytes d = code("CALL 0 actor\nCALL 0 behave");
  run(d, me);
  EXPECT_EQ(last().actor, 0);
  EXPECT_EQ(me->behaviour, 0);
  out();
  // Commands that need this report without one (with no local player to
  // stand in for it).
  user_remove(0);
  for (const char *src : {"PUSH8 1\nCALL behave", "PUSH8 1\nCALL transport", "PUSH8 1\nPUSHMAP forest 1 1\nCALL location"}) {
    bytes e = code(src);
    run(e);
    EXPECT_EQ(reports(), "no this reference") << src;
  }
  bytes q = code("PUSH8 1\nPUSHQST find\nCALL quest");
  run(q);
  EXPECT_EQ(reports(), "no opponent nor this reference");
  test_cutscene_addactor_result = 5;
  bytes n = code("PUSH24 261\nPUSHMAP cave 0 0\nCALL npc");
  run(n);
  EXPECT_EQ(last().actor, 5);
}

TEST_F(ScriptCmd, DialogSetsItsDeadlineAndWaits) {
  ticks_set(1000);
  bytes c = code("PUSHDLG talk\nPUSH8 50\nCALL dialog\nPUSH8 99");
  EXPECT_EQ(run(c, me), SCRIPT_YIELD);
  EXPECT_EQ(view_dlgtime, 1500u);
  EXPECT_EQ(script_frames[0].wait, 1);
  EXPECT_EQ(run(c, me), SCRIPT_YIELD);  // still open
  script_frames[0].wait = 0;
  EXPECT_EQ(run(c, me), 99);
}

TEST_F(ScriptCmd, WaitnpcContinuesAtTheNextRun) {
  bytes c = code("PUSH8 1\nPOP a\nCALL waitnpc\nPUSH a\nPUSH8 1\nADD");
  EXPECT_EQ(run(c, me), SCRIPT_YIELD);
  EXPECT_EQ(script_frames[0].wait, 2);
  EXPECT_EQ(run(c, me), 2);
  EXPECT_EQ(script_depth, 0);
}

// The server's effects never set a wait field: the same commands go on at
// the next resume, and scene always succeeds.
TEST_F(ScriptCmd, WithoutWaitingEffectsScriptsGoOnAtOnce) {
  test_effects_wait = false;
  bytes c = code("PUSHCUT intro\nCALL cutscene\nPUSHDLG talk\nPUSH8 1\nCALL dialog\n"
                 "PUSH8 1\nPUSHMAP cave 1 1\nCALL scene\nPUSH8 99");
  EXPECT_EQ(run(c, me), SCRIPT_YIELD);
  EXPECT_EQ(script_frames[0].wait, 0);
  EXPECT_EQ(run(c, me), SCRIPT_YIELD);
  EXPECT_EQ(run(c, me), 99);
  EXPECT_EQ(reports(), "");
  test_cutscene_scene_result = 0;
  bytes d = code("PUSH8 1\nPUSHMAP cave 1 1\nCALL scene");
  run(d, me);
  EXPECT_EQ(reports(), "no cutscene map");
}

// A chooser pushed and called right after a cutscene opens with it; the
// frame waits on the cutscene alone and goes on after the chooser call.
TEST_F(ScriptCmd, ChooserTakeOver) {
  struct Case {
    std::string push;
    std::vector<std::string> effects;
    std::string reports;
    uint8_t rewritten[4];
  };
  const std::vector<Case> cases = {
      {"PUSH24 0", {"chooser_start(0,0,1)", "cutscene_play(0,1)"}, "", {39, 0, 0, 0}},
      {"PUSHCHR pick", {"chooser_start(0,0,1)", "cutscene_play(0,1)"}, "", {39, 0, 0, 0}},
      {"PUSHCHR nosuch", {"cutscene_play(0,1)"}, "no such chooser 'nosuch'|bad chooser reference 4294967295",
       {39, 0xFF, 0xFF, 0xFF}},
      {"PUSH24 7", {"cutscene_play(0,1)"}, "bad chooser reference 7", {39, 7, 0, 0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.push);
    test_effects.clear();
    bytes c = code("PUSHCUT intro\nCALL cutscene\n" + k.push + "\nCALL chooser\nPUSH8 99");
    EXPECT_EQ(run(c, me), SCRIPT_YIELD);
    EXPECT_EQ(test_effects, k.effects);
    EXPECT_EQ(reports(), k.reports);
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 6, c.begin() + 10), std::vector<uint8_t>(k.rewritten, k.rewritten + 4));
    script_frames[0].wait = 0;
    EXPECT_EQ(run(c, me), 99);
    EXPECT_EQ(test_effects.size(), k.effects.size());  // the chooser call is not run again
    script_drop(0);
  }
}

// Any other 4-byte instruction before the chooser call is no push of it:
// the code stays as it is and the chooser runs after the cutscene.
TEST_F(ScriptCmd, TakeOverLeavesOtherInstructionsAlone) {
  bytes c = code("PUSHCUT intro\nCALL cutscene\nPUSHA str\nCALL chooser\nPUSH8 99");
  bytes before = c;
  EXPECT_EQ(run(c, me), SCRIPT_YIELD);
  EXPECT_EQ(bytes(c.begin() + 4, c.end()), bytes(before.begin() + 4, before.end()));  // past the resolved PUSHCUT
  EXPECT_EQ(test_effects, (std::vector<std::string>{"cutscene_play(0,1)"}));
  script_frames[0].wait = 0;
  EXPECT_EQ(run(c, me), 99);
  EXPECT_EQ(test_effects, (std::vector<std::string>{"cutscene_play(0,1)", "chooser_start(0,1,1)"}));
  // Too little code after the cutscene for a take-over.
  bytes d = code("PUSHCUT intro\nCALL cutscene\nPUSH24 0");
  EXPECT_EQ(run(d, me), SCRIPT_YIELD);
  EXPECT_EQ(reports(), "");
}

// The offset of sound and speech: from the local player to this, on the
// cutscene's grid while one plays, else on the view's.
TEST_F(ScriptCmd, SoundOffsetFromTheLocalPlayer) {
  map_grid_t grid;
  test_view_grid = &grid;
  me->map = npc1.map = 0;
  map_to_screen(1, 1, &me->x, &me->y);
  map_to_screen(4, 3, &npc1.x, &npc1.y);
  int dx, dy;
  map_pos_t a{0, me->x, me->y}, b{0, npc1.x, npc1.y};
  map_delta(&grid, &a, &b, &dx, &dy);
  ASSERT_NE(dx, 0);
  bytes c = code("PUSHSND ding\nCALL sound\nPUSHSPC hello\nCALL speak");
  run(c, &npc1);
  const std::string off = std::to_string(dx) + "," + std::to_string(-dy);
  EXPECT_EQ(test_effects, (std::vector<std::string>{"media_playsnd(0," + off + ")", "media_playspc(0," + off + ")"}));
  test_effects.clear();
  test_cutscene_playing = true;  // with no cutscene grid: no offset
  run(c, &npc1);
  EXPECT_EQ(test_effects, (std::vector<std::string>{"media_playsnd(0,0,0)", "media_playspc(0,0,0)"}));
}

TEST_F(ScriptCmd, LocationMovesThisAndTheViewOnlyForThePlayer) {
  int x, y;
  map_to_screen(1, 2, &x, &y);
  bytes c = code("PUSH8 2\nPUSHMAP cave 1 2\nCALL location");
  run(c, me);
  EXPECT_EQ(me->map, 1);
  EXPECT_EQ(me->dir, 2);
  EXPECT_EQ(me->x, x);
  EXPECT_EQ(me->y, y);
  EXPECT_EQ(test_effects, (std::vector<std::string>{"view_teleport(1," + px(1, 2) + ")"}));
  test_effects.clear();
  bytes d = code("PUSH8 9\nPUSHMAP cave 1 2\nCALL location");
  run(d, &npc1);
  EXPECT_EQ(npc1.map, 1);
  EXPECT_EQ(npc1.dir, 7);  // not a direction
  EXPECT_TRUE(test_effects.empty());
  bytes e = code("PUSH8 1\nPUSHMAP cave 1 " + std::to_string(world.mapsize) + "\nCALL location");
  run(e, me);
  EXPECT_EQ(reports(), "invalid map reference");
  EXPECT_EQ(me->dir, 2);
}

TEST_F(ScriptCmd, MarketTradesWithTheTargetsInstance) {
  test_npcs = {&npc1, &npc2};
  bytes c = code("CALL market");
  run(c, &npc2);  // an NPC's script: the target is this
  run(c, me, &npc1);  // the player's: the target is the opponent
  EXPECT_EQ(test_effects, (std::vector<std::string>{"hud_trade(1)", "hud_trade(0)"}));
  entity_t other = entity();
  run(c, &other);
  run(c, me);
  EXPECT_EQ(reports(), "no NPC found|no opponent or this reference");
  user_remove(0);
  test_effects.clear();
  run(c, &npc1);
  EXPECT_TRUE(test_effects.empty());
  EXPECT_EQ(reports(), "");
}

TEST_F(ScriptCmd, GiveAndTakeOnTheLocalPlayerSkillsApart) {
  bytes c = code("PUSH8 5\nPUSHSPR 1 1\nCALL give\nPUSH8 2\nPUSHSPR 1 1\nCALL take\nPUSH8 3\nPUSHSPR 1 2\nCALL give");
  run(c, &npc1);
  EXPECT_EQ(me->inv, (std::vector<entity_item_t>{{3, 1, 1}}));
  EXPECT_EQ(me->skills, (std::vector<entity_item_t>{{3, 1, 2}}));
  EXPECT_TRUE(npc1.inv.empty());
  // The lowest quantity negated by take stays a removal.
  bytes d = code("PUSH32 -2147483648\nPUSHSPR 1 1\nCALL take");
  run(d, me);
  EXPECT_TRUE(me->inv.empty());
}

// On the server the first user is just the first account: the items go to
// the entity the script runs for.
TEST_F(ScriptCmd, GiveOnTheServerActsOnThis) {
  main_server = true;
  bytes c = code("PUSH8 5\nPUSHSPR 1 1\nCALL give");
  run(c, &npc1);
  EXPECT_EQ(npc1.inv, (std::vector<entity_item_t>{{5, 1, 1}}));
  EXPECT_TRUE(me->inv.empty());
  run(c);  // no this: nobody gets anything
  EXPECT_EQ(reports(), "");
}

TEST_F(ScriptCmd, EventCopiesRegisterABackAndExitPropagates) {
  bytes c = code("PUSH8 7\nPOP a\nPUSHSPR 1 1\nCALL event\nPUSH a");
  EXPECT_EQ(run(c, me), 42);
  EXPECT_EQ(script_depth, 0);
  bytes bad = code("PUSH8 7\nPOP a\nPUSHSPR 1 2\nCALL event\nPUSH a");  // the skill has no events
  EXPECT_EQ(run(bad, me), 0);
  EXPECT_EQ(reports(), "not a valid object reference");
}

TEST_F(ScriptCmd, ExitInsideAnEventEndsTheCaller) {
  bytes c = code("PUSHSPR 1 3\nCALL event\nPUSH8 99");
  EXPECT_EQ(run(c), SCRIPT_EXIT);
  EXPECT_EQ(script_depth, 0);
}

// match finds the object in the ground overrides, or in tile layer 4 of any
// loaded slot that holds the map.
TEST_F(ScriptCmd, MatchOverrideAndNeighbourSlot) {
  const size_t s = (size_t)world.mapsize;
  world.ground.assign((size_t)world.nummap, {});
  world.ground[0].assign(s * s, MAP_EMPTY);
  world.ground[0][1 + 2 * s] = 1;
  map_t cave;
  cave.index = 1;
  cave.tiles.assign(5 * s * s, MAP_EMPTY);
  cave.tiles[4 * s * s + 3 + 1 * s] = 3;
  map_grid_t grid;
  grid.slot[7] = &cave;
  test_view_grid = &grid;
  struct Case {
    std::string src;
    int32_t a;
  } cases[] = {
      {"PUSHSPR 1 1\nPUSHMAP forest 1 2", 1}, {"PUSHSPR 1 2\nPUSHMAP forest 1 2", 0},
      {"PUSHSPR 1 3\nPUSHMAP cave 3 1", 1},   {"PUSHSPR 1 3\nPUSHMAP cave 1 3", 0},
      {"PUSHSPR 1 3\nPUSHMAP forest 3 1", 0},
  };
  for (const Case &k : cases) {
    bytes c = code("PUSH8 9\nPOP a\n" + k.src + "\nCALL match\nPUSH a");
    EXPECT_EQ(run(c, me), k.a) << k.src;
  }
  grid.slot[7] = nullptr;
  EXPECT_EQ(reports(), "");
  bytes bad = code("PUSHSPR 2 0\nPUSHMAP cave 1 1\nCALL match\nPUSHSPR 1 1\nPUSHMAP cave 1 " + std::to_string(s) +
                   "\nCALL match");
  run(bad, me);
  EXPECT_EQ(reports(), "not an object reference|invalid map reference");
}

}  // namespace

namespace {

// A chooser does not make its frame wait: once the run ends and its frame is
// popped, the UI is told to forget the wait field; so is a dialog's when its
// yielded frame is dropped.
TEST_F(ScriptCmd, PoppedAndDroppedFramesAreForgottenByTheUi) {
  bytes c = code("PUSHCHR pick\nCALL chooser");
  test_forgotten.clear();
  run(c, me);
  EXPECT_EQ(test_forgotten, std::vector<int *>{&script_frames[0].wait});
  test_forgotten.clear();
  bytes d = code("PUSHDLG talk\nPUSH8 1\nCALL dialog");
  EXPECT_EQ(run(d, me), SCRIPT_YIELD);
  EXPECT_TRUE(test_forgotten.empty());  // still waiting
  script_drop(0);
  EXPECT_EQ(test_forgotten, std::vector<int *>{&script_frames[0].wait});
}

}  // namespace
