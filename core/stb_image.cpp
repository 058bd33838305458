// The one translation unit that compiles stb_image for both programs: PNG
// only (with the zlib decoder it needs) and at most 16384 pixels a side, so a
// hostile image header cannot make a reader ask for gigabytes. Debian's
// prebuilt library is not linked: its settings cannot be chosen.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_MAX_DIMENSIONS 16384
#include "stb_image.h"
