// The server log: one line an event, bounded by rotation into server.log.1.
#include "server/log.h"

#include <gtest/gtest.h>

#include "run_program.h"

#include <string>

namespace {

size_t CountLines(const std::string &text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(ServerLog, RotatesAtItsBoundAndKeepsOneOldFile) {
  pelktest::TempDir dir;
  const std::string path = dir.File("server.log");
  constexpr size_t kBound = 400;
  {
    pelkqm::server::ServerLog log;
    ASSERT_TRUE(log.Open(path, kBound));
    for (int i = 0; i < 40; ++i) log.Write("event " + std::to_string(i) + " with\nan embedded line break");
  }
  std::string current = pelktest::ReadFile(path), old = pelktest::ReadFile(path + ".1");
  EXPECT_LE(current.size(), kBound);
  EXPECT_LE(old.size(), kBound);
  EXPECT_GT(old.size(), kBound / 2);  // rotated only when full
  EXPECT_NE(current.find("event 39 with an embedded line break\n"), std::string::npos) << current;
  // Every event stays one line, the newest in the current file and the
  // ones before them in the old one, none dropped between the two.
  size_t lines = CountLines(current) + CountLines(old);
  EXPECT_NE(old.find("event " + std::to_string(39 - lines + 1) + " "), std::string::npos) << old;
  EXPECT_EQ(old.find("event " + std::to_string(39 - lines) + " "), std::string::npos) << old;

  // Opened again (a restart), it goes on from the size it has.
  pelkqm::server::ServerLog again;
  ASSERT_TRUE(again.Open(path, kBound));
  for (int i = 0; i < 10; ++i) again.Write("restart " + std::to_string(i));
  EXPECT_LE(pelktest::ReadFile(path).size(), kBound);
}

}  // namespace
