// Checks what the compiler made of mq/mqi.h against the fact tables, read
// at run time: every structure's size and every field's offset and size
// (so a wrong field order or type cannot pass), every published length of
// every version, and each MQxx_DEFAULT field against its published initial
// value where one is established.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mqi_facts.h"
#include "mqi_layout_table.h"

namespace {

using namespace mqifacts;

const MqiStructLayout *FindStruct(const std::string &name) {
  for (const MqiStructLayout &s : kMqiStructLayouts) {
    if (name == s.Name) return &s;
  }
  return nullptr;
}

const MqiFieldLayout *FindField(const MqiStructLayout &s, const std::string &name) {
  for (size_t i = 0; i < s.FieldCount; ++i) {
    if (name == s.Fields[i].Name) return &s.Fields[i];
  }
  return nullptr;
}

std::set<std::string> LaidOutStructures() {
  std::set<std::string> names;
  for (const Row &r : Layouts()) {
    if (r.at("model") == "lp64") names.insert(r.at("structure"));
  }
  return names;
}

TEST(MqiLayout, FactsAreRead) {
  ASSERT_GT(Layouts().size(), 600u);
  EXPECT_EQ(LaidOutStructures().size(), 54u);
}

TEST(MqiLayout, EveryFieldSitsWhereTheFactsSay) {
  for (const std::string &name : LaidOutStructures()) {
    SCOPED_TRACE(name);
    const MqiStructLayout *s = FindStruct(name);
    ASSERT_NE(s, nullptr) << "structure missing from mqi.h";
    std::set<std::string> named;
    for (const Row &r : LayoutOf(Layouts(), name)) {
      size_t offset = std::stoul(r.at("offset"));
      if (IsPadding(r)) continue;
      named.insert(r.at("field"));
      const MqiFieldLayout *f = FindField(*s, r.at("field"));
      ASSERT_NE(f, nullptr) << r.at("field") << " missing";
      EXPECT_EQ(f->Offset, offset) << r.at("field");
      if (IsVariablePart(r)) {
        // Declared as IBM's one-element array, after the fixed part.
        EXPECT_EQ(offset, s->FixedSize) << r.at("field") << " follows the fixed part";
        EXPECT_EQ(f, &s->Fields[s->FieldCount - 1]) << r.at("field") << " is the last field";
        continue;
      }
      EXPECT_EQ(f->Size, std::stoul(r.at("size"))) << r.at("field");
    }
    for (size_t i = 0; i < s->FieldCount; ++i) {
      EXPECT_TRUE(named.count(s->Fields[i].Name)) << s->Fields[i].Name << " is not in the facts";
    }
  }
}

// The fields and padding rows of the facts tile the compiled structure with
// no gap or overlap, so the compiler adds no padding the facts do not know.
TEST(MqiLayout, FieldsAndPaddingCoverEachStructure) {
  for (const std::string &name : LaidOutStructures()) {
    SCOPED_TRACE(name);
    const MqiStructLayout *s = FindStruct(name);
    ASSERT_NE(s, nullptr);
    std::vector<std::pair<size_t, size_t>> pieces;  // offset, size
    for (const Row &r : LayoutOf(Layouts(), name)) {
      if (IsVariablePart(r)) continue;
      pieces.emplace_back(std::stoul(r.at("offset")), std::stoul(r.at("size")));
    }
    std::sort(pieces.begin(), pieces.end());
    size_t end = 0;
    for (auto [offset, size] : pieces) {
      EXPECT_EQ(offset, end) << "gap or overlap";
      end = offset + size;
    }
    EXPECT_EQ(end, s->FixedSize);
    if (s->FixedSize != s->Size) {
      EXPECT_TRUE(std::any_of(s->Fields, s->Fields + s->FieldCount,
                              [&](const MqiFieldLayout &f) { return f.Offset == s->FixedSize; }))
          << "only a variable-length tail may follow the fixed part";
    }
  }
}

// The length of version n: the end of the last field of versions up to n,
// rounded up to the strictest alignment among those fields.
size_t VersionLength(const MqiStructLayout &s, const std::vector<Row> &rows, int version) {
  size_t end = 0, align = 1;
  for (const Row &r : rows) {
    if (IsPadding(r) || IsVariablePart(r)) continue;
    const std::string &added = r.at("version_added");
    if (!added.empty() && std::stoi(added) > version) continue;
    const MqiFieldLayout *f = FindField(s, r.at("field"));
    if (f == nullptr) return 0;
    end = std::max(end, f->Offset + f->Size);
    align = std::max(align, f->Align);
  }
  return (end + align - 1) / align * align;
}

TEST(MqiLayout, EveryPublishedLengthOfEveryVersion) {
  std::set<std::string> laidOut = LaidOutStructures();
  laidOut.insert("MQMD1");
  int checked = 0;
  for (const Row &l : ReadFacts("lengths.tsv")) {
    std::string structure = l.at("structure");
    const std::string &version = l.at("version");
    const std::string &name = l.at("name");
    if (name == "MQRFH_STRUC_LENGTH_FIXED_2") structure = "MQRFH2";
    if (!laidOut.count(structure)) continue;  // a structure the program does not use
    SCOPED_TRACE(name);
    const MqiStructLayout *s = FindStruct(structure);
    ASSERT_NE(s, nullptr);
    size_t expected = std::stoul(l.at("linux_x86_64"));
    if (version == "current" || version == "-" || version == "fixed part") {
      EXPECT_EQ(s->FixedSize, expected);
    } else {
      EXPECT_EQ(VersionLength(*s, LayoutOf(Layouts(), structure), std::stoi(version)), expected);
    }
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// ---- Defaults ----

TEST(MqiLayout, DefaultsHoldThePublishedInitialValues) {
  int checked = 0;
  for (const Row &d : ReadFacts("defaults.tsv")) {
    if (d.at("source").empty() || d.at("default_value").empty()) continue;  // none established
    const MqiStructLayout *s = FindStruct(d.at("structure"));
    ASSERT_NE(s, nullptr) << d.at("structure");
    const MqiFieldLayout *f = FindField(*s, d.at("field"));
    ASSERT_NE(f, nullptr) << d.at("structure") << "." << d.at("field");
    std::string ctype;
    for (const Row &r : LayoutOf(Layouts(), d.at("structure"))) {
      if (r.at("field") == d.at("field")) ctype = r.at("ctype");
    }
    SCOPED_TRACE(d.at("structure") + "." + d.at("field") + " = " + d.at("default_value"));
    std::string expected;
    ASSERT_TRUE(ExpectedBytes(ctype, f->Size, d.at("default_value"), &expected));
    std::string actual(static_cast<const char *>(s->Default) + f->Offset, f->Size);
    EXPECT_EQ(actual, expected);
    ++checked;
  }
  EXPECT_GT(checked, 500);
}

// MQXQH's embedded descriptor starts as a version-1 MQMD on its own does.
TEST(MqiLayout, EmbeddedDefaultsMatchTheirOwnStructures) {
  EXPECT_EQ(std::memcmp(&MQXQH_DEFAULT.MsgDesc, &MQMD_DEFAULT, sizeof(MQMD1)), 0);
  EXPECT_EQ(std::memcmp(&MQMD1_DEFAULT, &MQMD_DEFAULT, sizeof(MQMD1)), 0);
}

}  // namespace
