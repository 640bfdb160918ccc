// Finding and loading the format files: the environment variable and the
// default file, paths against the executable's directory and the including
// file, includes with their rules in place, cycles and over-long paths.
#include <gtest/gtest.h>

#include <cstdlib>

#include "user_format_fixture.h"

namespace {

// Checks how format files are found and loaded. LoadWith sets or clears the environment variable,
// then loads with Exe_ as the path that relative names are resolved against. The tests then look
// at the return value, the messages and the formats left behind. Loaded formats live in state that
// outlasts a call, so some tests use ResetUserFormats between loads.
class Loader : public uftest::UserFormatTest {
 protected:
  void SetUp() override {
    UserFormatTest::SetUp();
    // Nothing is created at this path; its directory is what relative names use.
    Exe_ = Dir_.File("pelk");
  }
  void TearDown() override {
    // The variable belongs to the whole process and would otherwise reach later tests.
    unsetenv("DRAVON_USERFORMAT_FILE");
    UserFormatTest::TearDown();
  }
  bool LoadWith(const char *variable, bool details = false) {
    // Null selects the default file, so the variable has to be removed and not just left as an
    // earlier call set it.
    if (variable != nullptr) setenv("DRAVON_USERFORMAT_FILE", variable, 1);
    else unsetenv("DRAVON_USERFORMAT_FILE");
    return LoadUserFormatFiles(details, Exe_);
  }
  std::string Exe_;
};

// The base loses its last part and a relative name loses its directories, so "defs/orders.fmt"
// against "/opt/pelk/bin/pelk" gives "/opt/pelk/bin/orders.fmt". Leading blanks are skipped and an
// absolute name is kept. An empty base, or a name with no file part, gives an empty result without
// setting tooLong.
TEST(ResolveFormatPath, LinuxForms) {
  struct Case {
    const char *Base;
    const char *Name;
    const char *Expected;
  };
  const Case cases[] = {
      {"/opt/pelk/bin/pelk", "dravon.fmt", "/opt/pelk/bin/dravon.fmt"},
      {"/opt/pelk/bin/pelk", "defs/orders.fmt", "/opt/pelk/bin/orders.fmt"},
      {"/opt/pelk/bin/pelk", "  orders.fmt", "/opt/pelk/bin/orders.fmt"},
      {"/opt/pelk/bin/pelk", "/etc/pelk/orders.fmt", "/etc/pelk/orders.fmt"},
      {"/etc/defs/orders.fmt", "common.fmt", "/etc/defs/common.fmt"},
      {"/pelk", "x.fmt", "/x.fmt"},
      {"/opt/pelk/bin/pelk", "defs/", ""},
      {"/opt/pelk/bin/pelk", "", ""},
      {"", "orders.fmt", ""},
  };
  for (const Case &c : cases) {
    // Starts as true to show that the function clears it.
    bool tooLong = true;
    EXPECT_EQ(ResolveFormatPath(c.Base, c.Name, tooLong), c.Expected) << c.Base << " " << c.Name;
    EXPECT_FALSE(tooLong);
  }
  bool tooLong = false;
  EXPECT_EQ(ResolveFormatPath("/opt/pelk", std::string(301, 'a'), tooLong), "");
  EXPECT_TRUE(tooLong);
  // The name has just 120 characters, but the joined path has 1 + 200 + 1 + 120 = 322, so the
  // limit applies to the result.
  EXPECT_EQ(ResolveFormatPath("/" + std::string(200, 'd') + "/pelk", std::string(120, 'f'), tooLong), "");
  EXPECT_TRUE(tooLong);
}

TEST_F(Loader, DefaultFileNextToTheExecutable) {
  EXPECT_FALSE(LoadWith(nullptr));  // no dravon.fmt: nothing said, nothing loaded
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(UserFormats().Structures, nullptr);
  Write("dravon.fmt", "struct A\n{\n int X;\n}\n");
  // The details flag adds the "Using" line, which goes to the error stream even on success.
  EXPECT_TRUE(LoadWith(nullptr, true));
  EXPECT_EQ(Errors(), "Using user format file '" + Dir_.File("dravon.fmt") + "'.\n");
  EXPECT_NE(FindUserStructure("A"), nullptr);
  EXPECT_TRUE(UserFormats().Enabled);
}

TEST_F(Loader, TheVariableNamesTheFileOrTurnsFormatsOff) {
  Write("dravon.fmt", "struct A\n{\n int X;\n}\n");
  // "nonesuch" acts as a switch and not as a file name: the load succeeds, formats stay off and
  // struct A from dravon.fmt is not loaded.
  EXPECT_TRUE(LoadWith("nonesuch"));
  EXPECT_FALSE(UserFormats().Enabled);
  EXPECT_EQ(FindUserStructure("A"), nullptr);
  ResetUserFormats();
  Write("orders.fmt", "struct B\n{\n int X;\n}\n");
  EXPECT_TRUE(LoadWith("defs/orders.fmt"));  // the directory part is dropped
  EXPECT_NE(FindUserStructure("B"), nullptr);
  ResetUserFormats();
  // A file named by the variable must exist, unlike the default file, whose absence is silent.
  EXPECT_FALSE(LoadWith("missing.fmt"));
  EXPECT_EQ(Errors(), "User Format File Parse Error \nCan not open user format file '" + Dir_.File("missing.fmt") +
                          "'.\n");
  EXPECT_FALSE(LoadWith(std::string(301, 'x').c_str()));
  EXPECT_EQ(Errors(), "User Format File Parse Error \nUser format file name '" + std::string(301, 'x') +
                          "' is too long.\n");
}

TEST_F(Loader, IncludesKeepTheirRulesInPlace) {
  Write("common.fmt", "struct Common\n{\n  int X;\n}\nqueue INC.*\n{\n  struct Common;\n}\n");
  std::string top = Write("top.fmt",
                          "queue FIRST.*\n{\n}\n"
                          "include \"common.fmt\"\n"
                          "queue LAST.*\n{\n  struct Common;\n}\n");
  // Errors() empties the capture, but the streamed operand is evaluated only when the check fails,
  // so the next comparison still sees the messages.
  EXPECT_TRUE(LoadWith(top.c_str(), true)) << Errors();
  EXPECT_EQ(Errors(), "Using user format file '" + top + "'.\nUsing user format file '" + Dir_.File("common.fmt") +
                          "'.\n");
  std::vector<std::string> order;
  // The list must follow the text, with the included rule between the two rules that surround the
  // include statement.
  for (FormatRule *rule = UserFormats().Rules; rule != nullptr; rule = rule->Next) order.push_back(rule->Items->Name);
  EXPECT_EQ(order, (std::vector<std::string>{"FIRST.*", "INC.*", "LAST.*"}));
}

TEST_F(Loader, IncludeErrorsShowTheIncludeLineFirst) {
  Write("common.fmt", "\n\nstruct Broken\n{\n  intx Y;\n}\n");
  std::string top = Write("orders.fmt", "; orders\n\ninclude common.fmt\n");
  EXPECT_FALSE(LoadWith(top.c_str()));
  EXPECT_EQ(Errors(), "User Format File Parse Error At line 3 of file '" + top + "'\nAt line 5 of file '" +
                          Dir_.File("common.fmt") + "'\n\n'intx' is not a valid field type.\n");
  std::string missing = Write("missing.fmt", "struct A\n{\n int X;\n}\ninclude nothere.fmt\n");
  ResetUserFormats();
  EXPECT_FALSE(LoadWith(missing.c_str()));
  EXPECT_EQ(Errors(), "User Format File Parse Error At line 5 of file '" + missing +
                          "'\n\nCan not open user format file '" + Dir_.File("nothere.fmt") + "'.\n");
  // A failed load keeps what was parsed before the error.
  EXPECT_NE(FindUserStructure("A"), nullptr);
}

TEST_F(Loader, AnIncludeCycleIsRefused) {
  Write("a.fmt", "include b.fmt\n");
  Write("b.fmt", "struct B\n{\n int X;\n}\ninclude a.fmt\n");
  std::string a = Dir_.File("a.fmt");
  EXPECT_FALSE(LoadWith(a.c_str()));
  EXPECT_EQ(Errors(), "User Format File Parse Error At line 1 of file '" + a + "'\nAt line 5 of file '" +
                          Dir_.File("b.fmt") + "'\n\nInclude of '" + a + "' refused: the file is already being read.\n");
  EXPECT_NE(FindUserStructure("B"), nullptr);
}

// The 310 characters are printed in full; a name cut to fit could open a different file.
TEST_F(Loader, ATooLongIncludeNameIsRefusedNotCut) {
  std::string name(310, 'n');
  std::string top = Write("top.fmt", "include " + name + "\n");
  EXPECT_FALSE(LoadWith(top.c_str()));
  EXPECT_EQ(Errors(), "User Format File Parse Error At line 1 of file '" + top + "'\n\nUser format file name '" + name +
                          "' is too long.\n");
}

TEST_F(Loader, ASecondStatementOnALineIsLost) {
  std::string top = Write("top.fmt", "struct A\n{\n int X;\n} struct B\n{\n int Y;\n}\n");
  EXPECT_FALSE(LoadWith(top.c_str()));
  EXPECT_EQ(Errors(), "User Format File Parse Error At line 5 of file '" + top + "'\n\nUnexpected Token '{' found.\n");
  EXPECT_EQ(FindUserStructEntry("B"), nullptr);
}

}  // namespace
