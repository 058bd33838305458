// The player's frame seams for tests, replacing the program's own
// (player/app/frame_io.cpp): everything else of the player's platform layer
// is the player's.
#include "player_platform.h"

#include "main.h"

std::optional<uint32_t> test_ticks;
std::vector<uint32_t> test_frame;
int test_frame_w = 0, test_frame_h = 0;
int test_presents = 0;

void main_clock() { ticks_set(test_ticks ? *test_ticks : SDL_GetTicks()); }

void main_present() {
  SDL_GetRendererOutputSize(main_renderer, &test_frame_w, &test_frame_h);
  test_frame.assign((size_t)test_frame_w * (size_t)test_frame_h, 0);
  SDL_RenderReadPixels(main_renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, test_frame.data(), test_frame_w * 4);
  test_presents++;
  SDL_RenderPresent(main_renderer);
}

// Under AddressSanitizer an impossible allocation must still come back as
// none, so that the player's own out-of-memory path is what runs.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
