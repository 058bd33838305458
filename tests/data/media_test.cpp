// The built-in sounds and controller mappings, loaded through SDL_mixer and
// SDL as the player loads them.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "embedded.h"
#include "inflate.h"

namespace {

// SDL once per process, headless unless the caller chose a driver.
void sdl_up() {
  // The static initializer runs once and its result is kept, so after a failed start later callers
  // fail as well, with no second attempt. The 0 passed to setenv leaves a driver already set in
  // the environment in place.
  static bool up = [] {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) return false;
    atexit(SDL_Quit);
    return true;
  }();
  ASSERT_TRUE(up) << SDL_GetError();
}

struct sound {
  const char *name;
  const unsigned char *data;
  size_t len;
  double min_s, max_s;  // playing time
};

TEST(BuiltInSounds, LoadWithTheirLength) {
  sdl_up();
  ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 4096), 0) << Mix_GetError();
  int rate = 0, channels = 0;
  Uint16 format = 0;
  // Mix_QuerySpec returns how many times the device was opened, here once. The rate and channel
  // count it reports are used for the length below, and the format must be signed 16-bit because
  // the samples are read as int16_t.
  ASSERT_EQ(Mix_QuerySpec(&rate, &format, &channels), 1);
  ASSERT_EQ(format, AUDIO_S16LSB);
  const sound sounds[] = {{"sound_test.ogg", data_sound_test_ogg, data_sound_test_ogg_len, 0.35, 0.5},
                          {"sound_error.ogg", data_sound_error_ogg, data_sound_error_ogg_len, 0.2, 0.45}};
  for (const sound &s : sounds) {
    // The last argument makes the mixer close the SDL_RWops itself. The chunk comes back already
    // converted to the device format.
    Mix_Chunk *c = Mix_LoadWAV_RW(SDL_RWFromConstMem(s.data, int(s.len)), 1);
    ASSERT_NE(c, nullptr) << s.name << ": " << Mix_GetError();
    EXPECT_GT(c->alen, 0u) << s.name;
    // Two bytes per sample for each channel: at 44100 Hz stereo a second takes 176400 bytes, so
    // the 0.35 s minimum is 61740 bytes.
    double secs = double(c->alen) / (rate * channels * 2);
    EXPECT_GE(secs, s.min_s) << s.name;
    EXPECT_LE(secs, s.max_s) << s.name;
    // Audible, and clear of full scale so it never clips.
    const auto *pcm = reinterpret_cast<const int16_t *>(c->abuf);
    int peak = 0;
    // Widening to int comes before abs, so a sample of -32768 gives 32768, which int16_t cannot
    // hold.
    for (size_t i = 0; i < c->alen / 2; i++) peak = std::max(peak, std::abs(int(pcm[i])));
    EXPECT_GT(peak, 6000) << s.name;
    EXPECT_LT(peak, 30000) << s.name;
    Mix_FreeChunk(c);
  }
  Mix_CloseAudio();
}

// The mappings as the player reads them: one gzip member (RFC 1952).
bool gunzip(const unsigned char *gz, size_t len, std::string &text) {
  // 18 bytes are the fixed 10-byte header plus the 8-byte trailer; anything shorter would make the
  // length passed on below wrap around.
  if (len < 18 || gz[0] != 0x1F || gz[1] != 0x8B || gz[2] != 8) return false;
  std::vector<uint8_t> out;
  // Deflate data is taken to start at byte 10, which holds only when no optional header fields are
  // present. The flags check in PlainReproducibleGzip guards that. Output is capped at 1 MiB, and
  // false selects raw deflate.
  if (!core_inflate(gz + 10, len - 18, out, 1 << 20, false)) return false;
  const unsigned char *t = gz + len - 8;
  // The trailer holds the CRC-32 and then the length of the uncompressed text, both little-endian.
  // The top byte is widened to unsigned first, since as an int a value of 0x80 or more would be
  // shifted into the sign bit.
  uint32_t crc = t[0] | t[1] << 8 | t[2] << 16 | uint32_t(t[3]) << 24;
  uint32_t size = t[4] | t[5] << 8 | t[6] << 16 | uint32_t(t[7]) << 24;
  if (crc != crc32(0, out.data(), uInt(out.size())) || size != out.size()) return false;
  text.assign(out.begin(), out.end());
  return true;
}

// Made reproducibly: no optional fields (name, comment, header CRC), time 0.
TEST(BuiltInMappings, PlainReproducibleGzip) {
  const unsigned char *gz = data_gamecontrollerdb_txt_gz;
  ASSERT_GE(data_gamecontrollerdb_txt_gz_len, 18u);
  EXPECT_EQ(gz[3], 0) << "flags";
  EXPECT_EQ(gz[4] | gz[5] | gz[6] | gz[7], 0) << "modification time";
  std::string text;
  ASSERT_TRUE(gunzip(gz, data_gamecontrollerdb_txt_gz_len, text));
  EXPECT_NE(text.find("platform:Linux,"), std::string::npos);
}

// Every line is taken, and it is what makes the test pads controllers: SDL
// knows neither of them.
TEST(BuiltInMappings, MakeTheTestPadsControllers) {
  sdl_up();
  std::string text;
  ASSERT_TRUE(gunzip(data_gamecontrollerdb_txt_gz, data_gamecontrollerdb_txt_gz_len, text));
  // Blank lines and # comments are left out, so this is the number of mappings SDL is expected to
  // add.
  int lines = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines++;

  // The second device has no axes, so its d-pad can only be mapped from the hat or from buttons.
  struct pad {
    const char *name;
    SDL_JoystickType type;
    int axes, buttons, hats;
  } const pads[] = {{"Orvalind four-button test pad", SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1},
                    {"Orvalind eight-button test stick", SDL_JOYSTICK_TYPE_ARCADE_STICK, 0, 8, 1}};
  // Zeroing the description leaves its optional callbacks unset. The result is a device index, or
  // negative on failure.
  auto attach = [](const pad &p) {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = Uint16(p.type);
    d.naxes = Uint16(p.axes);
    d.nbuttons = Uint16(p.buttons);
    d.nhats = Uint16(p.hats);
    d.name = p.name;
    return SDL_JoystickAttachVirtualEx(&d);
  };
  // This pass has to come before the mappings are added, because SDL keeps them from then on. Each
  // pad is detached again so that the second pass attaches it afresh.
  for (const pad &p : pads) {
    int i = attach(p);
    ASSERT_GE(i, 0) << SDL_GetError();
    EXPECT_FALSE(SDL_IsGameController(i)) << p.name << " is known without the built-in mappings";
    SDL_JoystickDetachVirtual(i);
  }

  // The SDL_RWops reads straight from text, which has to stay alive until the call ends; the 1 has
  // SDL close it. SDL counts new mappings for the running platform, so equality with lines means
  // that none was skipped or already known.
  SDL_RWops *rw = SDL_RWFromConstMem(text.data(), int(text.size()));
  EXPECT_EQ(SDL_GameControllerAddMappingsFromRW(rw, 1), lines);
  EXPECT_EQ(lines, int(std::size(pads)));

  for (const pad &p : pads) {
    int i = attach(p);
    ASSERT_GE(i, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(i)) << p.name;
    SDL_GameController *c = SDL_GameControllerOpen(i);
    ASSERT_NE(c, nullptr) << SDL_GetError();
    EXPECT_STREQ(SDL_GameControllerName(c), p.name);
    EXPECT_TRUE(SDL_GameControllerHasButton(c, SDL_CONTROLLER_BUTTON_A)) << p.name;
    EXPECT_TRUE(SDL_GameControllerHasButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) << p.name;
    SDL_GameControllerClose(c);
    SDL_JoystickDetachVirtual(i);
  }
}

}  // namespace
