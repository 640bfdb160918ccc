// The public headers as an MQ program sees them: a C program that takes
// every structure's initial value from its *_DEFAULT macro ({MQMD_DEFAULT})
// is compiled in each C and C++ standard with every warning an error, run,
// and the bytes it prints are compared with the published initial values.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mqi_facts.h"
#include "mqi_layout_table.h"
#include "run_program.h"

namespace {

using namespace mqifacts;

struct Standard {
  const char *Name;   // test name
  bool Cxx;           // compiled as C++
  const char *Flag;   // -std=
};

constexpr Standard kStandards[] = {
    {"C89", false, "-std=c89"},     {"C99", false, "-std=c99"},       {"C11", false, "-std=c11"},
    {"C17", false, "-std=c17"},     {"Cxx98", true, "-std=c++98"},    {"Cxx20", true, "-std=c++20"},
};

void PrintTo(const Standard &s, std::ostream *os) { *os << s.Name; }

class HeaderDefaults : public ::testing::TestWithParam<Standard> {};

// Structure name of a default macro: MQCD_CLIENT_CONN_DEFAULT is an MQCD.
std::string StructureOf(const std::string &macro) {
  if (macro == "MQCD_CLIENT_CONN_DEFAULT") return "MQCD";
  return macro.substr(0, macro.size() - std::string("_DEFAULT").size());
}

std::string FromHex(const std::string &hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

const MqiStructLayout *CompiledAsCxx(const std::string &name) {
  for (const MqiStructLayout &s : kMqiStructLayouts) {
    if (name == s.Name) return &s;
  }
  return nullptr;
}

// What differs from the fact tables' values, which are the client-connection
// channel's: the general MQCD_DEFAULT describes a sender channel over LU 6.2.
const std::map<std::string, std::string> kSenderChannel = {{"ChannelType", "1"}, {"TransportType", "1"}};

TEST_P(HeaderDefaults, EveryStructureStartsWithItsPublishedValues) {
  const Standard &standard = GetParam();
  pelktest::TempDir dir;
  const std::string program = dir.File("defaults_dump");
  pelktest::ProgramRun compile;
  compile.Args = {standard.Cxx ? PELK_CXX_COMPILER : PELK_C_COMPILER};
  if (standard.Cxx) compile.Args.insert(compile.Args.end(), {"-x", "c++"});
  compile.Args.insert(compile.Args.end(), {standard.Flag, "-pedantic", "-Wall", "-Wextra", "-Wshadow", "-Werror",
                                           "-I", PELK_INCLUDE_DIR, PELK_DEFAULTS_DUMP_SOURCE, "-o", program});
  compile.TimeoutSeconds = 120;
  auto built = pelktest::RunProgram(compile);
  ASSERT_EQ(built.ExitStatus, 0) << built.Stderr;
  EXPECT_EQ(built.Stderr, "");

  pelktest::ProgramRun run;
  run.Args = {program};
  auto dumped = pelktest::RunProgram(run);
  ASSERT_EQ(dumped.ExitStatus, 0) << dumped.Stderr;

  std::map<std::string, std::string> bytesOf;  // macro -> bytes
  std::istringstream lines(dumped.Stdout);
  for (std::string macro, hex; lines >> macro;) {
    size_t size = 0;
    lines >> size >> hex;
    bytesOf[macro] = FromHex(hex);
    SCOPED_TRACE(macro);
    EXPECT_EQ(bytesOf[macro].size(), size);
    const MqiStructLayout *cxx = CompiledAsCxx(StructureOf(macro));
    ASSERT_NE(cxx, nullptr);
    EXPECT_EQ(size, cxx->Size) << "C and C++ lay the structure out alike";
  }
  // Every structure of the layouts, MQMD1 and the second channel default.
  EXPECT_EQ(bytesOf.size(), std::size(kMqiStructLayouts) + 1);

  int checked = 0;
  for (const Row &d : ReadFacts("defaults.tsv")) {
    if (d.at("source").empty() || d.at("default_value").empty()) continue;  // none established
    std::vector<std::string> macros = {d.at("structure") + "_DEFAULT"};
    if (d.at("structure") == "MQCD") macros = {"MQCD_CLIENT_CONN_DEFAULT", "MQCD_DEFAULT"};
    if (d.at("structure") == "MQMD") {  // and the version-1 descriptor of MQXQH
      for (const Row &r : LayoutOf(Layouts(), "MQMD1")) {
        if (r.at("field") == d.at("field")) macros.push_back("MQMD1_DEFAULT");
      }
    }
    const Row *layout = nullptr;
    for (const Row &r : Layouts()) {
      if (r.at("model") == "lp64" && r.at("structure") == d.at("structure") && r.at("field") == d.at("field")) {
        layout = &r;
      }
    }
    ASSERT_NE(layout, nullptr) << d.at("structure") << "." << d.at("field");
    for (const std::string &macro : macros) {
      SCOPED_TRACE(macro + " " + d.at("field") + " = " + d.at("default_value"));
      ASSERT_TRUE(bytesOf.count(macro));
      size_t offset = std::stoul(layout->at("offset")), size = std::stoul(layout->at("size"));
      std::string value = d.at("default_value");
      if (macro == "MQCD_DEFAULT" && kSenderChannel.count(d.at("field"))) value = kSenderChannel.at(d.at("field"));
      std::string expected;
      ASSERT_TRUE(ExpectedBytes(layout->at("ctype"), size, value, &expected));
      ASSERT_LE(offset + size, bytesOf[macro].size());
      EXPECT_EQ(bytesOf[macro].substr(offset, size), expected);
      ++checked;
    }
  }
  EXPECT_GT(checked, 600);
  std::string charv;
  ASSERT_TRUE(ExpectedBytes("MQCHARV", 24, "{null pointer, 0, 0, 0, -3}", &charv));
  EXPECT_EQ(bytesOf["MQCHARV_DEFAULT"], charv);
}

INSTANTIATE_TEST_SUITE_P(EveryStandard, HeaderDefaults, ::testing::ValuesIn(kStandards),
                         [](const auto &p) { return std::string(p.param.Name); });

}  // namespace
