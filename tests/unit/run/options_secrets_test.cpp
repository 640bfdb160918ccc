// The command-line listing never shows a -U password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run/option_scanner.h"
#include "run/options_secrets.h"

namespace {

TEST(ArgumentForDisplayTest, PasswordValuesAreHidden) {
  const char *argv[] = {"pelk", "-vP", "-qUpw1", "-U", ":pw2", "-U", "pw3", "-U:pw4", "-oQ1", "-MUpw", "-Us", "-U", ""};
  const int argc = static_cast<int>(sizeof argv / sizeof argv[0]);
  const std::vector<std::string> shown = {"pelk", "-vP",      "-qU********", "-U",  ":********", "-U", "********",
                                          "-U:********", "-oQ1", "-MUpw",      "-U********", "-U", ""};
  for (int i = 0; i < argc; ++i) EXPECT_EQ(ArgumentForDisplay(argc, argv, i), shown[i]) << i;
}

TEST(ArgumentForDisplayTest, ScannerStateIsKept) {
  ResetScanner();
  const char *argv[] = {"pelk", "-Usecret", "-oQ1"};
  ASSERT_EQ(NextOption(3, argv), 'U');
  const OptionScanner before = Scanner();
  EXPECT_EQ(ArgumentForDisplay(3, argv, 1), "-U********");
  EXPECT_EQ(Scanner().OptIndex, before.OptIndex);
  EXPECT_EQ(Scanner().OptValue, before.OptValue);
  EXPECT_EQ(NextOption(3, argv), 'o');
  ResetScanner();
}

TEST(ArgumentForDisplayTest, ArgumentsAfterTheOptionsAreShownAsGiven) {
  const char *argv[] = {"pelk", "-oQ1", "-", "-Uvisible"};
  EXPECT_EQ(ArgumentForDisplay(4, argv, 3), "-Uvisible");
  ResetScanner();
}

}  // namespace

TEST(OptionSecrets, PasswordsLeaveTheArgumentVectorAndTheOptionsStillSeeThem) {
  // Writable copies, as the process's own argument strings are.
  std::vector<std::string> words = {"pelk", "-qUpw1", "-U", ":pw2", "-U", "pw3", "-oQ1", "-MUpw", "-uapp"};
  const std::vector<std::string> given = words;
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  MovePasswordsOutOfArgv(static_cast<int>(words.size()), argv.data());
  // Where the system keeps the command line, the values are gone ...
  const std::vector<std::string> left = {"pelk", "-qU***", "-U", ":***", "-U", "***", "-oQ1", "-MUpw", "-uapp"};
  for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], left[i]) << i;
  // ... and the vector the options are read from holds them as given.
  for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(std::string(argv[i]), given[i]) << i;
  EXPECT_NE(argv[1], words[1].data());
  EXPECT_EQ(argv[6], words[6].data());  // arguments without a password are left where they are
  // The copies live for the whole process in a run; here the test owns them.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (argv[i] != words[i].data()) std::free(argv[i]);
  }
}
