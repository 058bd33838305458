// The tools' one translation unit of stb_image_write (test fixtures and the
// generators of built-in images write PNG with it).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
