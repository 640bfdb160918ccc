// Checks every constant table against IBM MQ's published constants
// (tests/data/mqfacts/constants.tsv) and against the ordering rules the
// look-ups depend on.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display/const_naming.h"
#include "run_program.h"

namespace {

// A published constant: its number (integers and characters) or text.
struct Fact {
  bool IsText = false;
  std::int64_t Number = 0;
  std::string Text;
};

// Reads the facts file once: name -> value.
const std::map<std::string, Fact> &Facts() {
  static const std::map<std::string, Fact> facts = [] {
    std::map<std::string, Fact> out;
    std::ifstream in(std::string(PELK_TEST_DATA_DIR) + "/mqfacts/constants.tsv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
      std::vector<std::string> cols;
      std::stringstream split(line);
      for (std::string col; std::getline(split, col, '\t');) cols.push_back(col);
      if (cols.size() < 3) continue;
      Fact fact;
      const std::string &value = cols[1];
      if (cols[2] == "int") {
        fact.Number = std::stoll(value);
      } else if (cols[2] == "char") {
        std::string inner = value.substr(1, value.size() - 2);
        fact.Number = inner.rfind("\\x", 0) == 0 ? std::stoll(inner.substr(2), nullptr, 16)
                                                 : static_cast<unsigned char>(inner[0]);
      } else if (cols[2] == "string") {
        fact.IsText = true;
        fact.Text = value.substr(1, value.size() - 2);
      } else {
        continue;
      }
      out[cols[0]] = fact;
    }
    return out;
  }();
  return facts;
}

std::string NameOf(const ConstRow &row) { return row.Name ? row.Name : ""; }

// The tables whose rows are our own (not IBM MQ constants by name).
bool IsOwnRow(std::string_view key, const std::string &name) {
  if (key == "Ccsids") return name.rfind("MQ", 0) != 0;  // code pages, named by description
  if (key == "Priorities") return name.rfind("PRIORITY_", 0) == 0;
  if (key == "ChannelErrors") return true;
  return false;
}

TEST(ConstTables, FactsFileIsPresent) { ASSERT_GT(Facts().size(), 5000u); }

// Every row's value is the published value of its name; combined names
// ("A|B") are the OR of their parts; API operations are the MQXF_ values.
TEST(ConstTables, ValuesMatchThePublishedConstants) {
  const auto &facts = Facts();
  std::size_t checked = 0;
  for (const ConstTableEntry &entry : ConstTables::Index) {
    std::string_view key = entry.Key;
    for (const ConstRow &row : *entry.Table) {
      std::string name = NameOf(row);
      if (name.empty()) continue;
      SCOPED_TRACE(std::string(key) + " " + name);
      if (entry.Kind == ConstTableKind::Strings) {
        auto fact = facts.find(name);
        ASSERT_NE(fact, facts.end());
        EXPECT_EQ(fact->second.Text, row.Value.Text);
        ++checked;
      } else if (key == "ApiOperations") {
        auto fact = facts.find("MQXF_" + name.substr(2));
        ASSERT_NE(fact, facts.end());
        EXPECT_EQ(fact->second.Number, row.Value.Number);
        ++checked;
      } else if (name.find('|') != std::string::npos) {
        std::int64_t combined = 0;
        std::stringstream parts(name);
        for (std::string part; std::getline(parts, part, '|');) {
          auto fact = facts.find(part);
          ASSERT_NE(fact, facts.end()) << part;
          combined |= fact->second.Number;
        }
        EXPECT_EQ(combined, row.Value.Number);
        ++checked;
      } else if (auto fact = facts.find(name); fact != facts.end()) {
        EXPECT_FALSE(fact->second.IsText);
        EXPECT_EQ(fact->second.Number, row.Value.Number);
        ++checked;
      } else {
        EXPECT_TRUE(IsOwnRow(key, name)) << "not a published constant";
      }
    }
  }
  EXPECT_GT(checked, 3000u);
}

// Prefix slices hold only their prefix, sorted by name, each name once;
// every table holds each name once.
TEST(ConstTables, SlicesAreSortedAndHoldTheirPrefixOnly) {
  for (const ConstTableEntry &entry : ConstTables::Index) {
    std::string key = entry.Key;
    SCOPED_TRACE(key);
    std::set<std::string> seen;
    std::string previous;
    for (const ConstRow &row : *entry.Table) {
      std::string name = NameOf(row);
      ASSERT_NE(row.Description, nullptr) << name;
      if (name.empty()) continue;
      EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
      if (key.back() != '_') continue;
      EXPECT_EQ(name.rfind(key, 0), 0u) << name;
      if (entry.Kind == ConstTableKind::Names) {
        EXPECT_LT(previous, name);
      }
      previous = name;
    }
  }
}

// A flag row never comes after a row whose bits it covers, so that a
// combination wins over its parts.
TEST(ConstTables, FlagTablesListCombinationsBeforeTheirParts) {
  std::size_t flagTables = 0;
  for (const ConstTableEntry &entry : ConstTables::Index) {
    if (entry.Kind != ConstTableKind::Flags) continue;
    ++flagTables;
    const ConstTable &table = *entry.Table;
    for (std::size_t i = 0; i < table.size(); ++i) {
      auto earlier = static_cast<std::uint32_t>(table[i].Value.Number);
      if (earlier == 0) continue;
      for (std::size_t j = i + 1; j < table.size(); ++j) {
        auto later = static_cast<std::uint32_t>(table[j].Value.Number);
        EXPECT_FALSE(later != earlier && (later & earlier) == earlier)
            << entry.Key << ": " << table[j].Name << " after its part " << table[i].Name;
      }
    }
  }
  EXPECT_GE(flagTables, 15u);
}

// The reason slice is MQRC_, then MQRCCF_, then the feedback codes; the
// feedback slice is the tail of the same rows and starts with its empty row.
TEST(ConstTables, ReasonAndFeedbackSlicesHaveTheirOrder) {
  std::vector<std::string> runs;
  for (const ConstRow &row : ConstTables::Reason) {
    std::string name = NameOf(row);
    if (name.empty()) continue;
    std::string prefix = name.substr(0, name.find('_', 2) + 1);
    if (runs.empty() || runs.back() != prefix) runs.push_back(prefix);
  }
  EXPECT_EQ(runs, (std::vector<std::string>{"MQRC_", "MQRCCF_", "MQFB_"}));
  EXPECT_EQ(ConstTables::MQRC.data(), ConstTables::Reason.data());
  ASSERT_GT(ConstTables::Feedback.size(), 50u);
  EXPECT_EQ(ConstTables::Feedback[0].Value.Number, 0);
  EXPECT_STREQ(ConstTables::Feedback[0].Name, "");
  EXPECT_STREQ(ConstTables::Feedback[0].Description, "");
  EXPECT_STREQ(ConstTables::Feedback[1].Name, "MQFB_ACTIVITY");
  EXPECT_EQ(ConstTables::Feedback.data() + ConstTables::Feedback.size(),
            ConstTables::Reason.data() + ConstTables::Reason.size());
}

// Every family holds every published constant of its prefix that a field
// can hold: all but the structure layout constants (the rest of the name is
// a version, a length or a size), the masks and the range markers listed.
TEST(ConstTables, EveryFamilyIsComplete) {
  const std::regex layout("^(CURRENT_VERSION|CURRENT_LENGTH|VERSION_[0-9]+|LENGTH_[0-9]+|SIZE|"
                          "FIRST|LAST|LAST_USED)$");
  const std::set<std::string> values = {"MQTT_FIRST", "MQCUOWC_FIRST", "MQCUOWC_LAST",
                                        "MQCFC_LAST", "MQRMHF_LAST"};
  const std::set<std::string> rangeMarkers = {
      "MQAT_USER_FIRST",   "MQAT_USER_LAST",    "MQFB_APPL_FIRST",
      "MQFB_APPL_LAST",    "MQFB_IMS_FIRST",    "MQFB_IMS_LAST",
      "MQFB_IMS_NACK_1A_REASON_FIRST",          "MQFB_IMS_NACK_1A_REASON_LAST",
      "MQFB_SYSTEM_FIRST", "MQFB_SYSTEM_LAST",  "MQMT_APPL_FIRST",
      "MQMT_APPL_LAST",    "MQMT_SYSTEM_FIRST", "MQMT_SYSTEM_LAST",
      "MQRC_APPL_FIRST",   "MQRC_APPL_LAST"};
  const char *families[] = {
      "MQ_CERT_VAL_POLICY_", "MQ_SUITE_B_", "MQADOPT_", "MQADPCTX_", "MQAIT_", "MQAT_",
      "MQAUTHENTICATE_", "MQAUTH_", "MQBACF_", "MQBO_", "MQCACF_", "MQCACH_", "MQCADSD_",
      "MQCAMO_", "MQCA_", "MQCCT_", "MQCC_", "MQCFCONLOS_", "MQCFC_", "MQCFOP_", "MQCFT_",
      "MQCHAD_", "MQCHK_", "MQCHLA_", "MQCHT_", "MQCLT_", "MQCLWL_USEQ_", "MQCLXQ_", "MQCMD_",
      "MQCNO_", "MQCOMPRESS_", "MQCO_", "MQCRC_", "MQCTES_", "MQCUOWC_", "MQDHF_", "MQDL_",
      "MQEC_", "MQEVO_", "MQEVR_", "MQFB_", "MQIACF_", "MQIACH_", "MQIAMO64_", "MQIAMO_",
      "MQIA_", "MQICM_", "MQIGQPA_", "MQIGQ_", "MQIIH_", "MQIMGRCOV_", "MQIPADDR_", "MQISS_",
      "MQITS_", "MQLDAP_AUTHORMD_", "MQLDAP_NESTGRP_", "MQMDEF_", "MQMDS_", "MQMEDIMGINTVL_",
      "MQMEDIMGLOGLN_", "MQMEDIMGSCHED_", "MQMF_", "MQMON_", "MQMO_", "MQMT_", "MQOO_",
      "MQOT_", "MQPER_", "MQPL_", "MQPMO_", "MQPMRF_", "MQPROP_", "MQPSCLUS_", "MQPSM_",
      "MQQA_", "MQQDT_", "MQQT_", "MQRCCF_", "MQRCVTIME_", "MQRC_", "MQRDNS_",
      "MQRECORDING_", "MQRMHF_", "MQRO_", "MQRQ_", "MQSCYC_", "MQSECCOMM_", "MQSEG_",
      "MQSO_", "MQSP_", "MQSQQM_", "MQSRO_", "MQSSL_", "MQSS_", "MQSVC_CONTROL_",
      "MQSYNCPOINT_", "MQSYSP_TYPE_", "MQTCPKEEP_", "MQTCPSTACK_", "MQTC_", "MQTRAXSTR_",
      "MQTT_", "MQUNDELIVERED_", "MQUSEDLQ_", "MQUS_", "MQWIH_", "MQXPT_", "MQZAET_",
      "MQGMO_", "MQGS_", "MQGUR_", "MQADOPT_CHECK_", "MQADOPT_TYPE_"};
  for (const char *prefix : families) {
    SCOPED_TRACE(prefix);
    const ConstTable *table = FindConstTable(prefix);
    ASSERT_NE(table, nullptr);
    std::set<std::string> held;
    for (const ConstRow &row : *table) held.insert(NameOf(row));
    std::size_t expected = 0;
    for (const auto &[name, fact] : Facts()) {
      if (name.rfind(prefix, 0) != 0 || fact.IsText) continue;
      std::string rest = name.substr(std::string_view(prefix).size());
      if (std::regex_match(rest, layout) && !values.count(name)) continue;
      if (rangeMarkers.count(name) || name.ends_with("_MASK")) continue;
      ++expected;
      EXPECT_TRUE(held.count(name)) << "missing " << name;
    }
    EXPECT_GT(expected, 0u);
  }
}

// The parameter map names each parameter by its published identifier and
// points at a table with rows.
TEST(ConstTables, ParameterMapRowsAreThePublishedIdentifiers) {
  ASSERT_GT(ConstTables::ParameterMap.size(), 90u);
  for (const ParameterMapRow &row : ConstTables::ParameterMap) {
    SCOPED_TRACE(row.ParameterName);
    auto fact = Facts().find(row.ParameterName);
    ASSERT_NE(fact, Facts().end());
    EXPECT_EQ(fact->second.Number, row.ParameterId);
    EXPECT_FALSE(row.Table->empty());
  }
}

TEST(ConstTables, ParameterIdentifiersCarryTheirKeywords) {
  const ConstTable *table = FindConstTable("ParameterId");
  ASSERT_NE(table, nullptr);
  std::map<std::string, std::string> keywords;
  for (const ConstRow &row : *table) {
    if (row.Extra) keywords[row.Name] = row.Extra;
  }
  EXPECT_EQ(keywords["MQBACF_ACCOUNTING_TOKEN"], "PUBACCT");
  EXPECT_EQ(keywords["MQCA_Q_DESC"], "DESCR");
  EXPECT_EQ(keywords["MQIA_MAX_Q_DEPTH"], "MAXDEPTH");
  EXPECT_EQ(keywords["MQIACH_BATCH_SIZE"], "BATCHSZ");
  EXPECT_GT(keywords.size(), 400u);
  EXPECT_EQ(keywords.count("MQIACF_Q_MGR_ATTRS"), 0u);
}

}  // namespace
