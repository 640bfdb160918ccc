// A private queue manager per test: its own PELK_QMGR_DIR, queues defined
// with MQSC, one connection, and small helpers around the MQI calls.
#pragma once

#include <gtest/gtest.h>

#include "mqsc/mqsc.h"
#include "pelkqm.h"
#include "run_program.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace qmtest {

inline void SetName(char *field, size_t n, const std::string &s) {
  std::memset(field, ' ', n);
  std::memcpy(field, s.data(), std::min(n, s.size()));
}

inline std::string Trim(const char *p, size_t n) {
  std::string s(p, strnlen(p, n));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class QmgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *old = std::getenv("PELK_QMGR_DIR")) Saved_ = old, HadSaved_ = true;
    setenv("PELK_QMGR_DIR", Dir_.Path().c_str(), 1);
    unsetenv("PELK_DEFAULT_QMGR");
    std::string err;
    ASSERT_EQ(pelkqm::CreateQmgr("QMT", false, err), pelkqm::CreateResult::Created) << err;
    Hc = Connect("QMT");
    ASSERT_NE(Hc, MQHC_UNUSABLE_HCONN);
  }
  void TearDown() override {
    MQLONG cc, rc;
    if (Hc != MQHC_UNUSABLE_HCONN) MQDISC(&Hc, &cc, &rc);
    if (HadSaved_) setenv("PELK_QMGR_DIR", Saved_.c_str(), 1);
    else unsetenv("PELK_QMGR_DIR");
  }

  // Runs MQSC commands (one per line) on QMT; fails the test on an error.
  void Mqsc(const std::string &script) {
    pelkqm::MqscSession s;
    ASSERT_TRUE(pelkqm::OpenMqscSession("QMT", s));
    std::istringstream in(script);
    std::ostringstream out, err;
    for (const std::string &c : pelkqm::SplitMqscScript(in)) {
      ASSERT_TRUE(pelkqm::RunMqscCommand(s, c, out, err)) << c << ": " << err.str();
    }
  }

  MQHCONN Connect(const std::string &qm) {
    MQHCONN h = MQHC_UNUSABLE_HCONN;
    MQLONG cc, rc;
    char name[48];
    SetName(name, 48, qm);
    MQCONN(name, &h, &cc, &rc);
    EXPECT_EQ(rc, MQRC_NONE);
    return h;
  }

  // Opens a queue; the reason goes to *reason when given, else must be 0.
  MQHOBJ Open(const std::string &q, MQLONG options, MQLONG *reason = nullptr, MQHCONN hc = 0, MQOD *odOut = nullptr) {
    MQOD od = MQOD_DEFAULT;
    od.Version = MQOD_VERSION_3;
    SetName(od.ObjectName, 48, q);
    MQHOBJ h = MQHO_UNUSABLE_HOBJ;
    MQLONG cc, rc;
    MQOPEN(hc ? hc : Hc, &od, options, &h, &cc, &rc);
    if (reason) *reason = rc;
    else EXPECT_EQ(rc, MQRC_NONE) << "MQOPEN " << q;
    if (odOut) *odOut = od;
    return h;
  }

  void Close(MQHOBJ &h, MQHCONN hc = 0) {
    MQLONG cc, rc;
    MQCLOSE(hc ? hc : Hc, &h, MQCO_NONE, &cc, &rc);
    EXPECT_EQ(rc, MQRC_NONE);
  }

  // Puts text with the given put options; returns the reason.
  MQLONG Put(MQHOBJ h, const std::string &text, MQLONG pmoOptions = MQPMO_NO_SYNCPOINT, MQMD *mdio = nullptr,
             MQHCONN hc = 0) {
    MQMD md = MQMD_DEFAULT;
    if (mdio) md = *mdio;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = pmoOptions;
    MQLONG cc, rc;
    MQPUT(hc ? hc : Hc, h, &md, &pmo, static_cast<MQLONG>(text.size()), const_cast<char *>(text.data()), &cc, &rc);
    if (mdio) *mdio = md;
    return rc;
  }

  struct Got {
    MQLONG CompCode = 0;
    MQLONG Reason = 0;
    MQLONG DataLength = 0;
    std::string Data;
    MQMD Md{};
  };

  // Gets (or browses) with the given options into a buffer of bufSize bytes.
  Got Get(MQHOBJ h, MQLONG gmoOptions = MQGMO_NO_SYNCPOINT, MQLONG bufSize = 1024, const MQMD *match = nullptr,
          MQLONG matchOptions = MQMO_NONE, MQLONG wait = 0, MQHCONN hc = 0) {
    Got g;
    g.Md = match ? *match : MQMD_DEFAULT;
    g.Md.Version = MQMD_VERSION_2;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Version = MQGMO_VERSION_4;
    gmo.Options = gmoOptions;
    gmo.MatchOptions = matchOptions;
    gmo.WaitInterval = wait;
    std::string buf(static_cast<size_t>(bufSize), '\0');
    MQGET(hc ? hc : Hc, h, &g.Md, &gmo, bufSize, buf.data(), &g.DataLength, &g.CompCode, &g.Reason);
    if (g.CompCode != MQCC_FAILED) buf.resize(std::min<size_t>(buf.size(), static_cast<size_t>(g.DataLength)));
    else buf.clear();
    g.Data = buf;
    return g;
  }

  // An integer attribute of a queue through MQINQ.
  MQLONG InqInt(const std::string &q, MQLONG selector) {
    MQHOBJ h = Open(q, MQOO_INQUIRE);
    MQLONG v = -99, cc, rc;
    MQINQ(Hc, h, 1, &selector, 1, &v, 0, nullptr, &cc, &rc);
    EXPECT_EQ(rc, MQRC_NONE);
    Close(h);
    return v;
  }

  pelktest::TempDir Dir_;
  MQHCONN Hc = MQHC_UNUSABLE_HCONN;

 private:
  std::string Saved_;
  bool HadSaved_ = false;
};

}  // namespace qmtest
