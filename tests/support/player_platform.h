// The player's test seams: the clock a test sets, and each frame read back
// just before it is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// When set, main_clock stores it in main_ticks instead of SDL's counter.
extern std::optional<uint32_t> test_ticks;
// The last frame main_present showed (ABGR8888, one u32 a pixel), read back
// before the present, and the count of presents.
extern std::vector<uint32_t> test_frame;
extern int test_frame_w, test_frame_h;
extern int test_presents;
