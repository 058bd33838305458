/*
 * Compares an image with its stored PNG byte by byte and stops at the first difference, saving the
 * actual image in the working directory; in update mode it writes the PNG and returns before any
 * comparison.
 */
#include "golden.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "stb_image.h"
#include "stb_image_write.h"

testing::AssertionResult golden_match(const std::string &name, int w, int h, const uint32_t *pixels) {
  std::string path = std::string(ORV_GOLDEN_DIR) + "/" + name + ".png";
  const char *update = getenv("UPDATE_GOLDEN");
  if (update && strcmp(update, "1") == 0) {
    if (!stbi_write_png(path.c_str(), w, h, 4, pixels, w * 4))
      return testing::AssertionFailure() << "cannot write " << path;
    return testing::AssertionSuccess();
  }
  int gw = 0, gh = 0, n = 0;
  std::unique_ptr<uint8_t, void (*)(void *)> want(stbi_load(path.c_str(), &gw, &gh, &n, 4), stbi_image_free);
  if (!want) return testing::AssertionFailure() << "cannot read " << path << " (UPDATE_GOLDEN=1 makes it)";
  if (gw != w || gh != h)
    return testing::AssertionFailure() << path << " is " << gw << "x" << gh << ", the image " << w << "x" << h;
  const uint8_t *got = reinterpret_cast<const uint8_t *>(pixels);
  // i counts bytes, four to a pixel, so i / 4 is the pixel's index: with w = 10, byte 94 belongs
  // to pixel 23, reported as (3, 2).
  for (int i = 0; i < w * h * 4; i++)
    if (got[i] != want.get()[i]) {
      std::string actual = name + ".actual.png";
      stbi_write_png(actual.c_str(), w, h, 4, pixels, w * 4);
      return testing::AssertionFailure() << "pixel (" << i / 4 % w << ", " << i / 4 / w << ") differs from " << path
                                         << "; the image is in " << actual;
    }
  return testing::AssertionSuccess();
}
