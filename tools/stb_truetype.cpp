// The tools' one translation unit of stb_truetype (the outline converter
// and the font benchmark's reference rasteriser).
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"
