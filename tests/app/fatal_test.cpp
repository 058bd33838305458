// The fatal path: the line on standard error, the box, the exit status, and
// its behaviour off the main thread and when entered twice.
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "main.h"
#include "msgtab.h"
#include "player_test.h"
#include "screen.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// Every death test runs in a fresh copy of the program, so the forked
// child never inherits another thread's locks. That copy makes a fixture
// of its own: the box's frames go to a directory both name alike.
struct Fatal : player_test {
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    player_test::SetUp();
    main_loaduifont();
    if (!in_child()) {
      std::filesystem::remove_all(frames_dir());
      std::filesystem::create_directories(frames_dir());
    }
  }
  void TearDown() override {
    if (!in_child()) std::filesystem::remove_all(frames_dir());
    player_test::TearDown();
  }
  static bool in_child() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }
  static std::string frames_dir() { return "/tmp/orv-fatal-" + std::to_string(in_child() ? getppid() : getpid()); }
  // In the child: every frame the box shows is saved as a BMP file.
  static void save_frames() {
    ASSERT_EQ(chdir(frames_dir().c_str()), 0);
    setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
  }
  static std::vector<std::string> saved_frames() {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(frames_dir()))
      if (e.path().extension() == ".bmp") out.push_back(e.path().string());
    return out;
  }
};

TEST_F(Fatal, BoxShowsTheMessageUntilAKeyIsReleased) {
  EXPECT_EXIT(
      {
        save_frames();
        push_key(SDLK_SPACE);
        main_fatal(MSG_NO_MEMORY);
      },
      testing::ExitedWithCode(1), "^orvp: Memory allocation error\r\n$");
  std::vector<std::string> frames = saved_frames();
  ASSERT_FALSE(frames.empty());
  std::sort(frames.begin(), frames.end());
  int w = 0, h = 0;
  std::vector<uint32_t> px = load_image(frames.back(), &w, &h);
  const char *text = main_msgtab[0].msg[MSG_NO_MEMORY];
  ASSERT_EQ(w, screen_textwidth(text) + 48);
  ASSERT_EQ(h, 64);
  // Mid grey, with black text inside the margins and nothing outside them.
  const uint32_t grey = rgb(0x88, 0x88, 0x88), black = rgb(0, 0, 0);
  int inside = 0, outside = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t p = pixel(px, w, x, y);
      EXPECT_TRUE(p == grey || p == black) << x << "," << y;
      bool in = x >= 24 && x < w - 24 && y >= 24 && y < 40;  // one 16-pixel line from the pen
      (in ? inside : outside) += p == black;
    }
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
  expect_golden("fatal_box", px, w, h);
}

TEST_F(Fatal, SigtermEndsTheBoxWithStatus1) {
  EXPECT_EXIT(
      {
        save_frames();
        // Once the box is on screen, SIGTERM arrives as SDL_QUIT.
        std::thread([] {
          while (saved_frames().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          kill(getpid(), SIGTERM);
        }).detach();
        main_fatal(MSG_BAD_FILE);
      },
      testing::ExitedWithCode(1), "orvp: Not a valid ORV file\r\n");
}

TEST_F(Fatal, MessageOfTheChosenRowAndNoBoxForMessage0) {
  EXPECT_EXIT(
      {
        save_frames();
        push_key(SDLK_SPACE);
        main_pickrow("de_DE");
        main_fatal(MSG_NO_CONNECT);
      },
      testing::ExitedWithCode(1), HasSubstr(std::string("orvp: ") + main_msgtab[2].msg[MSG_NO_CONNECT]));
  EXPECT_FALSE(saved_frames().empty());
  std::filesystem::remove_all(frames_dir());
  std::filesystem::create_directories(frames_dir());
  EXPECT_EXIT(
      {
        save_frames();
        main_fatal(MSG_SDL_INIT);  // the box is never tried for message 0
      },
      testing::ExitedWithCode(1), "^orvp: Unable to initialize SDL\r\n$");
  EXPECT_TRUE(saved_frames().empty());
  // A number that names no message: an empty line, and no box.
  EXPECT_EXIT(main_fatal(99), testing::ExitedWithCode(1), "^orvp: \r\n$");
  EXPECT_EXIT(main_fatal(-1), testing::ExitedWithCode(1), "^orvp: \r\n$");
}

TEST_F(Fatal, OffTheMainThreadItOnlyPrintsAndExits) {
  EXPECT_EXIT(
      {
        save_frames();
        std::thread([] { main_fatal(MSG_NO_MEMORY); }).join();
      },
      testing::ExitedWithCode(1), "^orvp: Memory allocation error\r\n$");
  EXPECT_TRUE(saved_frames().empty());  // no box, no shutdown on that thread
}

TEST_F(Fatal, SecondEntryExitsAtOnce) {
  // The shutdown closes the window, which SDL reports to the event
  // watches on this thread; a fault there dies at once.
  EXPECT_EXIT(
      {
        SDL_AddEventWatch(
            [](void *, SDL_Event *e) {
              if (e->type != SDL_WINDOWEVENT) return 1;
              fprintf(stderr, "window event in the shutdown\n");
              main_fatal(MSG_BAD_FILE);
              return 1;
            },
            nullptr);
        main_fatal(MSG_SDL_INIT);
      },
      testing::ExitedWithCode(1),
      AllOf(HasSubstr("orvp: Unable to initialize SDL"), HasSubstr("window event in the shutdown"),
            Not(HasSubstr("Not a valid ORV file"))));
}

TEST_F(Fatal, FailedAllocationIsFatal) {
  // The box comes up (the font and the video are there); a key ends it.
  EXPECT_EXIT(
      {
        push_key(SDLK_SPACE);
        (void)main_alloc(SIZE_MAX);
      },
      testing::ExitedWithCode(1), "orvp: Memory allocation error");
  EXPECT_EXIT(
      {
        push_key(SDLK_SPACE);
        (void)main_realloc(nullptr, SIZE_MAX);
      },
      testing::ExitedWithCode(1), "orvp: Memory allocation error");
}

}  // namespace
