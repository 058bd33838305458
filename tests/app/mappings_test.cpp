// Controller mappings: the user's file when it adds any, else the built-in.
#include <SDL.h>

#include <span>

#include "capture.h"
#include "files.h"
#include "main.h"
#include "player/data/embedded.h"
#include "player_test.h"
#include "sweep.h"

namespace {

// Both helpers must lead to the same file, one through files_config and the other by a path below
// home, since a test compares the logged path with user_file().
struct Mappings : player_test {
  std::string user_file() const { return files_config + "/gamecontrollerdb.txt"; }
  void write_user(const std::string &text) const { home.put(".config/Orvalind/gamecontrollerdb.txt", text); }
};

// The device's GUID as a mapping names it: without the name checksum of
// bytes 2-3, which SDL then does not compare.
std::string guid_of(int index) {
  char guid[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  // Two hex digits make a byte, so bytes 2-3 are characters 4 to 7: 03001234de10... becomes
  // 03000000de10...
  return std::string(guid).replace(4, 4, "0000");
}

TEST_F(Mappings, BuiltInListLoads) {
  std::vector<uint8_t> text;
  ASSERT_TRUE(main_gunzip(data_gamecontrollerdb_txt_gz, data_gamecontrollerdb_txt_gz_len, text, 1 << 20));
  // The 1 lets SDL close the stream itself. It reads from text in place, so text has to outlive
  // the call. A count of 0 passes too, as SDL counts only new mappings.
  EXPECT_GE(SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(text.data(), (int)text.size()), 1), 0);
  EXPECT_EQ(output_of(1, [] { EXPECT_GE(main_loadmappings(), 0); }), "");
}

TEST_F(Mappings, UserFileNamesTheHotPluggedPad) {
  test_pad pad;
  ASSERT_GE(pad.index, 0) << SDL_GetError();
  write_user("# a comment\n" + guid_of(pad.index) + ",Orv Test Pad,a:b0,b:b1,x:b2,y:b3,platform:Linux,\n");
  // The comment line adds nothing, so the count is 1.
  std::string out = output_of(1, [] { EXPECT_EQ(main_loadmappings(), 1); });
  EXPECT_EQ(out, "orvp: user provided game controller db loaded from " + user_file() + "\r\n");
  frame(1);
  ASSERT_NE(main_controller, nullptr);
  // SDL takes this name from the mapping, which shows that the user's line is in use.
  EXPECT_STREQ(SDL_GameControllerName(main_controller), "Orv Test Pad");
}

TEST_F(Mappings, UserFileWithoutMappingsFallsBack) {
  for (const char *text : {"", "# nothing here\n\n", "not a mapping line\n"}) {
    SCOPED_TRACE(text);
    write_user(text);
    std::string out = output_of(1, [] { main_loadmappings(); });
    EXPECT_EQ(out.find("user provided"), std::string::npos);
  }
}

TEST_F(Mappings, CutAndFlippedUserFilesOnlyFailCleanly) {
  std::string good =
      "03000000de1000000100000000000000,Sweep Pad,a:b0,b:b1,leftx:a0,lefty:a1,dpup:h0.1,platform:Linux,\n"
      "# comment\n"
      "03000000de1000000200000000000000,Sweep Pad 2,a:b1,b:b0,platform:Linux,\n";
  sweep_mutations(
      std::span(reinterpret_cast<const uint8_t *>(good.data()), good.size()),
      [&](std::span<const uint8_t> b) {
        // Built from the range, the string keeps zero bytes instead of ending at the first.
        write_user(std::string(b.begin(), b.end()));
        // A damaged file may add no mapping, but the result must not turn negative.
        EXPECT_GE(main_loadmappings(), 0);
      },
      1, 500);
}

}  // namespace
