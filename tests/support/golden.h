// Golden images: RGBA pixels (red in the lowest byte) compared exactly with
// tests/golden/<name>.png; UPDATE_GOLDEN=1 writes the file instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

testing::AssertionResult golden_match(const std::string &name, int w, int h, const uint32_t *pixels);
