// Standard output of a piece of code, for checking log lines byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform.h"

// Standard output written while fn runs, at verbosity v.
inline std::string output_of(int v, const std::function<void()> &fn) {
  int old = main_verbose;
  main_verbose = v;
  fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  main_verbose = old;
  return testing::internal::GetCapturedStdout();
}
