/*
 * Runs the program without arguments and expects a nonzero exit status.
 */
#include <gtest/gtest.h>

#include "run_program.h"

TEST(Smoke, PelkStartsAndFails) {
  auto r = pelktest::RunPelk({});
  EXPECT_NE(r.ExitStatus, 0);
}
