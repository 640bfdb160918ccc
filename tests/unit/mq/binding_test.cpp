// The MQ library binding against stand-in libraries built by the tests:
// the name and directory rules, the traces, the result codes, the lookup
// rules for missing entry points and the substitutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "mq/mq_library.h"
#include "run_program.h"

namespace {

const std::string kLibs = PELK_TESTLIB_DIR;

// The outcome of calling one MqApi entry.
struct CallOutcome {
  // Both codes start at -1, so an entry that returns without writing them cannot pass for MQCC_OK,
  // which is 0.
  MQLONG CompCode = -1;
  MQLONG Reason = -1;
  bool OthersUntouched = true;  // every other place the call could write is unchanged
};

// Calls entry `position` (1 MQBACK ... 25 MQXCNVC, declaration order) with
// every pointer argument aimed into a guard block, and reports what came
// back and whether the block was left alone.
// An empty entry is not called: its outcome is CompCode -2.
CallOutcome CallEntry(const MqApi &api, int position) {
  // Reads the table as a plain array of pointers, which works only while MqApi holds nothing but
  // function pointers in declaration order. Positions count from 1, hence the - 1. The -2 keeps
  // "entry is empty" apart from -1, "called, but wrote no codes".
  if (reinterpret_cast<const void *const *>(&api)[position - 1] == nullptr) {
    return {-2, -2, true};
  }
  // The block is filled with one byte pattern and copied, so that a stray write shows up as a
  // difference afterwards. It is aligned to 8 because its slots are also passed as pointers to
  // handles and structures.
  alignas(8) unsigned char guard[512];
  std::memset(guard, 0xA5, sizeof guard);
  unsigned char before[sizeof guard];
  std::memcpy(before, guard, sizeof guard);
  // Slot n starts at byte 16 * n, so at(5), the highest slot used, is byte 80. The buffer lengths
  // passed below are 16 as well, which keeps each buffer inside its own slot.
  auto at = [&](int n) { return static_cast<void *>(guard + 16 * n); };
  auto lp = [&](int n) { return static_cast<PMQLONG>(at(n)); };
  auto cp = [&](int n) { return static_cast<PMQCHAR>(at(n)); };
  MQHCONN hconn = 7;
  MQHOBJ hobj = 9;
  MQHMSG hmsg = 11;
  CallOutcome out;
  // The two codes point into the result instead of the guard block, because they are the only
  // places a substitute may write.
  MQLONG *cc = &out.CompCode, *rc = &out.Reason;
  // The case numbers must follow the declaration order of MqApi, since the null check above
  // indexes the table with the same number. An entry added in the middle of the structure shifts
  // every later case here and the position constants below.
  switch (position) {
    case 1: api.MQBACK(hconn, cc, rc); break;
    case 2: api.MQCLOSE(hconn, static_cast<PMQHOBJ>(at(0)), 0, cc, rc); break;
    case 3: api.MQCMIT(hconn, cc, rc); break;
    case 4: api.MQCONN(cp(0), static_cast<PMQHCONN>(at(1)), cc, rc); break;
    case 5: api.MQCONNX(cp(0), static_cast<PMQCNO>(at(1)), static_cast<PMQHCONN>(at(2)), cc, rc); break;
    case 6: api.MQDISC(static_cast<PMQHCONN>(at(0)), cc, rc); break;
    case 7: api.MQGET(hconn, hobj, at(0), at(1), 16, at(2), lp(3), cc, rc); break;
    case 8: api.MQINQ(hconn, hobj, 1, lp(0), 1, lp(1), 16, cp(2), cc, rc); break;
    case 9: api.MQOPEN(hconn, at(0), 0, static_cast<PMQHOBJ>(at(1)), cc, rc); break;
    case 10: api.MQPUT(hconn, hobj, at(0), at(1), 16, at(2), cc, rc); break;
    case 11: api.MQPUT1(hconn, at(0), at(1), at(2), 16, at(3), cc, rc); break;
    case 12: api.MQSET(hconn, hobj, 1, lp(0), 1, lp(1), 16, cp(2), cc, rc); break;
    case 13: api.MQSUB(hconn, at(0), static_cast<PMQHOBJ>(at(1)), static_cast<PMQHOBJ>(at(2)), cc, rc); break;
    case 14: api.MQSUBRQ(hconn, hobj, 1, at(0), cc, rc); break;
    case 15: api.MQCB(hconn, 1, at(0), hobj, at(1), at(2), cc, rc); break;
    case 16: api.MQCTL(hconn, 1, at(0), cc, rc); break;
    case 17: api.MQCRTMH(hconn, at(0), static_cast<PMQHMSG>(at(1)), cc, rc); break;
    case 18: api.MQDLTMH(hconn, static_cast<PMQHMSG>(at(0)), at(1), cc, rc); break;
    case 19: api.MQINQMP(hconn, hmsg, at(0), at(1), at(2), lp(3), 16, at(4), lp(5), cc, rc); break;
    case 20: api.MQSETMP(hconn, hmsg, at(0), at(1), at(2), 1, 16, at(3), cc, rc); break;
    case 21: api.MQDLTMP(hconn, hmsg, at(0), at(1), cc, rc); break;
    case 22: api.MQBUFMH(hconn, hmsg, at(0), at(1), 16, at(2), lp(3), cc, rc); break;
    case 23: api.MQMHBUF(hconn, hmsg, at(0), at(1), at(2), 16, at(3), lp(4), cc, rc); break;
    case 24: api.MQSTAT(hconn, 1, at(0), cc, rc); break;
    case 25: api.MQXCNVC(hconn, 0, 850, 4, cp(0), 1208, 16, cp(1), lp(2), cc, rc); break;
  }
  out.OthersUntouched = std::memcmp(guard, before, sizeof guard) == 0;
  return out;
}

// Whether entry position of api reaches the stand-in library with that id.
void ExpectFromLibrary(const MqApi &api, int position, int libraryId) {
  // Library 3 answering entry 13 gives reason 313. Positions stay below 100, so one number proves
  // both that the right library was reached and that the pointer sits in the right place of the
  // table. The checks do not abort, so a loop over all positions reports each wrong entry.
  CallOutcome out = CallEntry(api, position);
  EXPECT_EQ(out.CompCode, MQCC_OK) << "entry " << position;
  EXPECT_EQ(out.Reason, libraryId * 100 + position) << "entry " << position;
}

// Positions in declaration order.
constexpr int kCloseEntry = 2;
// MQCONNX is optional although it stands among the required entries, so it needs its own constant
// beside the run that starts at 13.
constexpr int kConnxEntry = 5;
constexpr int kSubEntry = 13;  // the first of MQSUB ... MQXCNVC, all optional
constexpr int kXcnvcEntry = 25;

// True for 5 and for 13 to 25, which leaves eleven required entries. For an optional entry the
// library may lack the function: the load still succeeds and a substitute fills the place.
bool IsOptionalEntry(int position) { return position == kConnxEntry || position >= kSubEntry; }

// MQACCESS_DEBUG set for one test, restored afterwards.
class TracedLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer hold it once the variable changes.
    const char *old = std::getenv("MQACCESS_DEBUG");
    if (old != nullptr) Saved = old;
    setenv("MQACCESS_DEBUG", "1", 1);
  }
  void TearDown() override {
    if (Saved) setenv("MQACCESS_DEBUG", Saved->c_str(), 1);
    else unsetenv("MQACCESS_DEBUG");
  }
  // Empty when the variable was not set at all, which TearDown must undo with unsetenv; a variable
  // set to an empty string is put back as such.
  std::optional<std::string> Saved;
};

// An environment with nothing set and no embedded library anywhere.
MqLibraryEnvironment Bare() { return MqLibraryEnvironment{}; }

// One row of the name and directory rules.
struct RuleCase {
  const char *Title;
  std::string Name;                  // the -l value
  MqLibraryEnvironment Env;          // variables and directories
  std::vector<std::string> Loading;  // the paths traced, in order
  int Result;                        // LoadMqLibraryFrom's result, -1: depends on the system search
  // With 0 the MQCONN check is left out, as in the rows that fail and those whose outcome depends
  // on the machine.
  int LibraryId;                     // stand-in library that MQCONN reaches when loaded
};

std::vector<RuleCase> RuleCases() {
  const std::string server = kLibs + "/server", client = kLibs + "/client";
  // A directory that holds no library, used to make one step of the search fail with 2 so that the
  // next step becomes visible.
  const std::string none = kLibs + "/nothing-here";
  // Arguments in order: MQM_DLL_PATH, MQIC_DLL_PATH, MQ_INSTALLATION_PATH, the program's
  // directory, the installed library directory. For the first three, {} means not set, while
  // std::string() means set but empty, and the rules treat the two differently.
  auto env = [](std::optional<std::string> s, std::optional<std::string> c,
                std::optional<std::string> inst, std::string prog = "", std::string lib = "") {
    return MqLibraryEnvironment{std::move(s), std::move(c), std::move(inst), std::move(prog),
                                std::move(lib)};
  };
  // Many rows set the server and the client directory together, so that a choice of the wrong one
  // appears in the traced path. In the row with an empty MQM_DLL_PATH the installation path is set
  // too, yet the bare file name is expected: a variable that is set but empty still keeps
  // MQ_INSTALLATION_PATH from being used.
  return {
      {"mqm loads the server library from MQM_DLL_PATH", "mqm", env(server, client, {}),
       {server + "/libmqm_r.so"}, 0, 1},
      {"a file name is loaded unchanged from the server directory", "libmqm_r.so",
       env(server, client, {}), {server + "/libmqm_r.so"}, 0, 1},
      {"mqic loads the client library from MQIC_DLL_PATH", "mqic", env(server, client, {}),
       {client + "/libmqic_r.so"}, 0, 2},
      {"mqic32 loads the client library too", "mqic32", env(server, client, {}),
       {client + "/libmqic_r.so"}, 0, 2},
      {"a name holding mqic is loaded unchanged from the client directory", "xmqicx.so",
       env(server, client, {}), {client + "/xmqicx.so"}, 2, 0},
      {"MQIC in upper case is not the client rule", "MQIC", env(server, client, {}),
       {server + "/MQIC"}, 2, 0},
      {"a path is loaded unchanged, no directory in front", kLibs + "/nosub/libtestmq.so",
       env(server, client, {}), {kLibs + "/nosub/libtestmq.so"}, 0, 5},
      {"a path holding mqic ignores the client directory too", none + "/libmqic_r.so",
       env(server, client, {}), {none + "/libmqic_r.so"}, 2, 0},
      {"MQ_INSTALLATION_PATH gives <path>/lib64", "mqm", env({}, {}, kLibs + "/installed"),
       {kLibs + "/installed/lib64/libmqm_r.so"}, 0, 8},
      {"MQ_INSTALLATION_PATH ending in / gives a doubled / and still loads", "mqm",
       env({}, {}, kLibs + "/installed/"), {kLibs + "/installed//lib64/libmqm_r.so"}, 0, 8},
      {"MQM_DLL_PATH wins over MQ_INSTALLATION_PATH", "mqm", env(server, {}, none),
       {server + "/libmqm_r.so"}, 0, 1},
      {"MQIC_DLL_PATH wins over MQ_INSTALLATION_PATH", "mqic", env({}, client, none),
       {client + "/libmqic_r.so"}, 0, 2},
      {"MQ_INSTALLATION_PATH serves the client library", "mqic", env(server, {}, none),
       {none + "/lib64/libmqic_r.so"}, 2, 0},
      {"a directory ending in / gets no second /", "mqm", env(server + "/", {}, {}),
       {server + "/libmqm_r.so"}, 0, 1},
      {"MQM_DLL_PATH set but empty means no directory", "mqm", env(std::string(), {}, server),
       {"libmqm_r.so"}, -1, 0},
      {"nothing set: the bare file name goes to the system search", "mqm", Bare(),
       {"libmqm_r.so"}, -1, 0},
      {"no name: the server library first", "", env(server, client, {}),
       {server + "/libmqm_r.so"}, 0, 1},
      {"no name: the client library when the server library fails", "", env(none, client, {}),
       {none + "/libmqm_r.so", client + "/libmqic_r.so"}, 0, 2},
      {"no name: the embedded library next to the program last", "",
       env(none, none, {}, kLibs + "/embedded", none),
       {none + "/libmqm_r.so", none + "/libmqic_r.so", kLibs + "/embedded/libpelkqm.so"}, 0, 6},
      {"no name: the installed embedded library after the program's directory", "",
       env(none, none, {}, none, kLibs + "/embedded"),
       {none + "/libmqm_r.so", none + "/libmqic_r.so", none + "/libpelkqm.so",
        kLibs + "/embedded/libpelkqm.so"}, 0, 6},
      {"mqic: the embedded library stands in when no client library loads", "mqic",
       env(server, none, {}, kLibs + "/embedded", none),
       {none + "/libmqic_r.so", kLibs + "/embedded/libpelkqm.so"}, 0, 6},
      {"mqic32 falls back to the installed embedded library too", "mqic32",
       env(server, none, {}, none, kLibs + "/embedded"),
       {none + "/libmqic_r.so", none + "/libpelkqm.so", kLibs + "/embedded/libpelkqm.so"}, 0, 6},
      {"mqic with no embedded library either reports the client library's failure", "mqic",
       env(server, none, {}, none, none), {none + "/libmqic_r.so", none + "/libpelkqm.so"}, 2, 0},
      {"a name holding mqic is never replaced by the embedded library", "xmqicx.so",
       env(server, none, {}, kLibs + "/embedded", none), {none + "/xmqicx.so"}, 2, 0},
      {"pelkqm loads only the embedded library", "pelkqm",
       env(server, client, {}, kLibs + "/embedded", none), {kLibs + "/embedded/libpelkqm.so"}, 0,
       6},
      {"pelkqm with neither directory holding it fails not found", "pelkqm",
       env(server, client, {}, none, none + "2"),
       {none + "/libpelkqm.so", none + "2/libpelkqm.so"}, 2, 0},
  };
}

// The fixture's trace is needed here because it is the only view of the paths tried, including
// those that failed before the one that loaded.
TEST_F(TracedLoad, NameAndDirectoryRules) {
  for (const RuleCase &c : RuleCases()) {
    SCOPED_TRACE(c.Title);
    MqApi api;
    ::testing::internal::CaptureStdout();
    int result = LoadMqLibraryFrom(c.Name, api, c.Env);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> loading;
    // "Loading '" is 9 characters long, so the path starts at at + 9 and ends before the quote
    // that closes the line. For "Loading 'a'" at offset 0 the closing quote is at 10 and the
    // length is 10 - 0 - 9 = 1. The search goes on from that quote and collects the paths in the
    // order they were tried.
    for (size_t at = 0; (at = out.find("Loading '", at)) != std::string::npos;) {
      size_t end = out.find("'\n", at + 9);
      ASSERT_NE(end, std::string::npos) << out;
      loading.push_back(out.substr(at + 9, end - at - 9));
      at = end;
    }
    EXPECT_EQ(loading, c.Loading) << out;
    // The rows with -1 hand a bare file name to the system search, which succeeds or fails
    // depending on whether the machine has an MQ installation. Only their trace is compared.
    if (c.Result >= 0) {
      EXPECT_EQ(result, c.Result) << out;
    }
    // Position 4 is MQCONN, a required entry, so after a successful load it comes from the library
    // and never from a substitute.
    if (c.LibraryId != 0) ExpectFromLibrary(api, 4, c.LibraryId);
    // Only the embedded library loaded in the client library's place makes
    // the connection a client one.
    bool standIn = c.Result == 0 && c.LibraryId == 6 && c.Name.rfind("mqic", 0) == 0;
    EXPECT_EQ(LoadedAsClientStandIn(api), standIn);
  }
}

TEST_F(TracedLoad, FailedLoadTracesCodeAndSystemText) {
  MqApi api;
  ::testing::internal::CaptureStdout();
  int result = LoadMqLibrary("/nonexistent/libx.so", api);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 2);
  // The text after the code is the system loader's own message, in the wording of glibc.
  EXPECT_EQ(out,
            "Loading '/nonexistent/libx.so'\n"
            "Load failed RC(2) /nonexistent/libx.so: cannot open shared object file: No such "
            "file or directory\n");
  // The connection is unusable, but its calls fail cleanly: with the
  // ask-on-error option the run goes on and each call reports its failure.
  MQHCONN hconn = 77;
  // Both codes start at 0, the success values, so a substitute that forgot to write them would
  // fail the checks. They are reset for the same reason before each later call.
  MQLONG cc = 0, rc = 0;
  // Stops the test here if the entry is empty, because the next line would call through a null
  // pointer.
  ASSERT_NE(api.MQCONNX, nullptr);
  // The null name and options show that the substitute does not look at its arguments. The handle
  // gets a recognisable value, 77, to prove that it is left as it was.
  api.MQCONNX(nullptr, nullptr, &hconn, &cc, &rc);
  EXPECT_EQ(cc, MQCC_FAILED);
  EXPECT_EQ(rc, MQRC_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(hconn, 77);
  cc = rc = 0;
  api.MQGET(hconn, 1, nullptr, nullptr, 0, nullptr, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_FUNCTION_NOT_SUPPORTED);
  cc = rc = 0;
  api.MQBACK(hconn, &cc, &rc);
  EXPECT_EQ(rc, MQRC_FUNCTION_NOT_SUPPORTED);
  // When the library itself cannot be loaded, all 25 entries get a substitute, the required ones
  // included. That differs from a library that loads but lacks a required entry, where places in a
  // new table stay null.
  for (int position = 1; position <= 25; ++position) {
    SCOPED_TRACE(position);
    CallOutcome every = CallEntry(api, position);
    EXPECT_EQ(every.CompCode, MQCC_FAILED);
    EXPECT_EQ(every.Reason, MQRC_FUNCTION_NOT_SUPPORTED);
    EXPECT_TRUE(every.OthersUntouched);
  }
}

TEST_F(TracedLoad, FileThatIsNotALibraryGives8) {
  pelktest::TempDir dir;
  // The name matters: "mqic" is turned into libmqic_r.so in the MQIC_DLL_PATH directory, so this
  // is the file the loader opens. It exists but is no shared object, which gives 8 instead of the
  // 2 for a missing file.
  pelktest::WriteFile(dir.File("libmqic_r.so"), "not a shared object\n");
  MqApi api;
  ::testing::internal::CaptureStdout();
  // The last two directories are empty strings, so no embedded library can load in the client
  // library's place and hide the 8.
  int result = LoadMqLibraryFrom("mqic", api, {{}, dir.Path(), {}, "", ""});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 8);
  // Only the start of the line is compared, since the system's text that follows contains the path
  // of the temporary directory.
  EXPECT_NE(out.find("Load failed RC(8) "), std::string::npos) << out;
}

TEST_F(TracedLoad, DefaultSearchReportsTheClientFailure) {
  // The server library is missing (2), the client file is no library (8),
  // the embedded library is missing (2): the result is the client's code.
  pelktest::TempDir dir;
  pelktest::WriteFile(dir.File("libmqic_r.so"), "garbage");
  MqApi api;
  ::testing::internal::CaptureStdout();
  // The server directory is a subdirectory that was never created, and the temporary directory
  // serves both as client directory and as program directory, where no libpelkqm.so exists.
  int result = LoadMqLibraryFrom("", api, {dir.Path() + "/x", dir.Path(), {}, dir.Path(), ""});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 8) << out;
  // Proves that the search went on to the embedded library. Without this check a search that
  // stopped at the client library would give the same 8.
  EXPECT_NE(out.find("Loading '" + dir.Path() + "/libpelkqm.so'"), std::string::npos) << out;
}

// A library that is there but needs a library the loader cannot find is
// "not loadable" (8), never "not found" (2), whether it is named by a path
// or found by the system's search; the trace names the missing dependency.
TEST(MqLibrary, FoundLibraryWithAMissingDependencyGives8) {
  MqApi api;
  ::testing::internal::CaptureStdout();
  // The output is captured only to keep it off the console when MQACCESS_DEBUG happens to be set
  // for the test run.
  EXPECT_EQ(LoadMqLibraryFrom(kLibs + "/needsdep/libmqm_r.so", api, Bare()), 8);
  ::testing::internal::GetCapturedStdout();

  // The search by bare name needs a new process, because the dynamic loader reads LD_LIBRARY_PATH
  // at program start and a change made in the running test would have no effect.
  pelktest::ProgramRun run;
  run.Args = {"pelk", "-oQ1", "-l", "mqm"};
  run.Env = {{"LD_LIBRARY_PATH", kLibs + "/needsdep"}, {"MQACCESS_DEBUG", "1"}};
  // With either variable set, "mqm" would become a path with a directory in front, and the system
  // search would not be used.
  run.Unset = {"MQM_DLL_PATH", "MQ_INSTALLATION_PATH"};
  pelktest::ProgramResult result = pelktest::RunProgram(run);
  EXPECT_EQ(result.Stdout,
            "Loading 'libmqm_r.so'\n"
            "Load failed RC(8) libpelktestdep.so: cannot open shared object file: No such file "
            "or directory\n");
  EXPECT_NE(result.Stderr.find("Error loading MQ library mqm RC(8)\n"), std::string::npos)
      << result.Stderr;
  EXPECT_EQ(result.ExitStatus, 220);
}

TEST(MqLibrary, NoTraceWithoutMqAccessDebug) {
  // A plain TEST is used because TracedLoad would switch the trace on, so the variable is saved
  // and put back by hand.
  const char *old = std::getenv("MQACCESS_DEBUG");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  unsetenv("MQACCESS_DEBUG");
  MqApi api;
  ::testing::internal::CaptureStdout();
  int result = LoadMqLibrary("/nonexistent/libx.so", api);
  std::string out = ::testing::internal::GetCapturedStdout();
  if (saved) setenv("MQACCESS_DEBUG", saved->c_str(), 1);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(out, "");
}

TEST(MqLibrary, EnvironmentVariablesAreReadAtEachLoad) {
  struct Var { const char *Name; std::optional<std::string> Saved; };
  Var vars[] = {{"MQM_DLL_PATH", {}}, {"MQIC_DLL_PATH", {}}, {"MQ_INSTALLATION_PATH", {}}};
  // The loop takes references so that the old values land in the array itself, from which they are
  // restored later.
  for (Var &v : vars) {
    if (const char *old = std::getenv(v.Name)) v.Saved = old;
  }
  setenv("MQM_DLL_PATH", (kLibs + "/server").c_str(), 1);
  setenv("MQIC_DLL_PATH", (kLibs + "/client").c_str(), 1);
  // The installation path leads nowhere in this phase, so both loads succeed only if the two more
  // specific variables are used.
  setenv("MQ_INSTALLATION_PATH", (kLibs + "/nothing-here").c_str(), 1);
  MqApi server, client;
  int serverResult = LoadMqLibrary("mqm", server);
  int clientResult = LoadMqLibrary("mqic", client);
  unsetenv("MQM_DLL_PATH");
  unsetenv("MQIC_DLL_PATH");
  // The same name "mqm" must now lead to library 8. A value remembered from the first load would
  // give library 1 again.
  setenv("MQ_INSTALLATION_PATH", (kLibs + "/installed").c_str(), 1);
  MqApi installed;
  int installedResult = LoadMqLibrary("mqm", installed);
  // The variables are restored before the first ASSERT, because a failing ASSERT returns from the
  // test and would leave the changed values to the tests that follow.
  for (Var &v : vars) {
    if (v.Saved) setenv(v.Name, v.Saved->c_str(), 1);
    else unsetenv(v.Name);
  }
  ASSERT_EQ(serverResult, 0);
  ASSERT_EQ(clientResult, 0);
  ASSERT_EQ(installedResult, 0);
  // The first two tables are called after the third load, so this also checks that a later load
  // into another table leaves the earlier ones working.
  ExpectFromLibrary(server, 4, 1);
  ExpectFromLibrary(client, 4, 2);
  ExpectFromLibrary(installed, 4, 8);
}

// Values too long for the directory buffer or the path are refused with a
// message, never shortened into another path.
TEST(MqLibrary, TooLongDirectoryOrPathIsRefused) {
  // Paths of short components, so that only the limits here can refuse them.
  auto path = [](size_t length) {
    std::string p;
    while (p.size() < length) p += "/abcdefgh";
    // Components are 9 characters long, so 299 characters are 33 whole components and "/a". A cut
    // right after a slash is patched on the next line, because a trailing slash would change how
    // the file name is joined on.
    p.resize(length);
    if (p.back() == '/') p.back() = 'x';
    return p;
  };
  // One value on either side of the limit. The accepted one plus "/libmqm_r.so" is 299 + 12 = 311
  // characters, well under the separate limit of 511 for the whole path.
  std::string dir299 = path(299), dir300 = path(300);
  struct Case {
    const char *Title;
    std::string Name;
    MqLibraryEnvironment Env;
    // A 2 shows that the path got as far as the loader and was not found there; a 36 shows that it
    // was refused because of its length. The installation path case has 294 characters, and
    // "/lib64" adds 6 to reach 300.
    int Result;
    const char *Message;  // expected on standard error, "" for none
  } cases[] = {
      {"a 299-character MQM_DLL_PATH fits", "mqm", {dir299, {}, {}, "", ""}, 2, ""},
      {"a 300-character MQM_DLL_PATH is refused", "mqm", {dir300, {}, {}, "", ""}, 36,
       "MQ library directory from MQM_DLL_PATH is too long (300 characters, at most 299)\n"},
      {"MQ_INSTALLATION_PATH + /lib64 over 299 is refused", "mqic",
       {{}, {}, std::string(294, 'i'), "", ""}, 36,
       "MQ library directory from MQ_INSTALLATION_PATH is too long (300 characters, at most "
       "299)\n"},
      {"a path of 512 characters is refused", path(512), Bare(), 36,
       "MQ library path is too long (512 characters, at most 511): "},
      {"a path of 511 characters is tried", path(511), Bare(), 2, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Title);
    MqApi api;
    ::testing::internal::CaptureStderr();
    int result = LoadMqLibraryFrom(c.Name, api, c.Env);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.Result);
    if (*c.Message == '\0') {
      EXPECT_EQ(err, "");
    } else {
      // Compares only as many characters as the expected text has, because the message about a
      // long path may go on after its colon.
      EXPECT_EQ(err.substr(0, std::strlen(c.Message)), c.Message);
    }
  }
}

TEST(MqLibrary, RefusedServerDirectoryStillTriesTheClient) {
  MqApi api;
  ::testing::internal::CaptureStderr();
  int result = LoadMqLibraryFrom("", api, {std::string(400, 'x'), kLibs + "/client", {}, "", ""});
  std::string err = ::testing::internal::GetCapturedStderr();
  // The refusal of the server directory counts as a failure of that step alone: the message is
  // written, the search moves on, and the client library's success is the result.
  EXPECT_EQ(result, 0);
  EXPECT_NE(err.find("MQM_DLL_PATH is too long"), std::string::npos);
  ExpectFromLibrary(api, 4, 2);
}

TEST(MqLibrary, FullLibraryFillsEveryEntry) {
  MqApi api;
  ASSERT_EQ(LoadMqLibraryFrom(kLibs + "/server/libmqm_r.so", api, Bare()), 0);
  for (int position = 1; position <= 25; ++position) ExpectFromLibrary(api, position, 1);
}

TEST(MqLibrary, MissingCloseGives11AfterResolvingTheOptionalEntries) {
  MqApi api;
  // The table is filled from library 1 first, so that after the second load the reason codes show
  // which places were written again and which were left alone.
  ASSERT_EQ(LoadMqLibraryFrom(kLibs + "/server/libmqm_r.so", api, Bare()), 0);
  // MQCLOSE is the last required entry looked up. Its absence is remembered and the optional
  // entries are still resolved, so MQSUB, for example, answers 313 afterwards while MQCLOSE still
  // answers 102.
  EXPECT_EQ(LoadMqLibraryFrom(kLibs + "/noclose/libtestmq.so", api, Bare()),
            kMqLibraryEntryMissing);
  for (int position = 1; position <= 25; ++position) {
    // MQCLOSE keeps what the table held before; every other entry is new.
    ExpectFromLibrary(api, position, position == kCloseEntry ? 1 : 3);
  }
}

TEST(MqLibrary, MissingRequiredEntryEndsTheLoadAtOnce) {
  // Lookup order: MQCONN MQDISC MQCMIT MQBACK MQPUT MQGET MQPUT1 | MQINQ
  // MQSET MQOPEN MQCLOSE and the optional entries, which keep their contents.
  const int resolvedBeforeStop[] = {4, 6, 3, 1, 10, 7};
  MqApi api;
  ASSERT_EQ(LoadMqLibraryFrom(kLibs + "/server/libmqm_r.so", api, Bare()), 0);
  EXPECT_EQ(LoadMqLibraryFrom(kLibs + "/noput1/libtestmq.so", api, Bare()),
            kMqLibraryEntryMissing);
  for (int position = 1; position <= 25; ++position) {
    bool resolved = std::find(std::begin(resolvedBeforeStop), std::end(resolvedBeforeStop),
                              position) != std::end(resolvedBeforeStop);
    // MQGET was replaced and answers 407, while MQOPEN was not reached and still answers 109 from
    // the first library.
    ExpectFromLibrary(api, position, resolved ? 4 : 1);
  }
  // In a new table the places not reached stay null and get no substitute, so after this result a
  // caller must not call through the table.
  MqApi fresh;
  EXPECT_EQ(LoadMqLibraryFrom(kLibs + "/noput1/libtestmq.so", fresh, Bare()),
            kMqLibraryEntryMissing);
  EXPECT_EQ(fresh.MQPUT1, nullptr);
  EXPECT_EQ(fresh.MQOPEN, nullptr);
  EXPECT_EQ(fresh.MQXCNVC, nullptr);
}

TEST(MqLibrary, LibraryWithoutSubscribeLoadsAndSubstitutesAnswer2298) {
  MqApi api;
  ASSERT_EQ(LoadMqLibraryFrom(kLibs + "/nosub/libtestmq.so", api, Bare()), 0);
  for (int position = 1; position <= 25; ++position) {
    SCOPED_TRACE(position);
    // The library lacks the first and the last entry of the optional run, so both ends of it are
    // covered. The entries between them must still come from the library and not be replaced along
    // with their neighbours.
    if (position == kSubEntry || position == kXcnvcEntry) {
      CallOutcome out = CallEntry(api, position);
      EXPECT_EQ(out.CompCode, MQCC_FAILED);
      EXPECT_EQ(out.Reason, MQRC_FUNCTION_NOT_SUPPORTED);
      EXPECT_TRUE(out.OthersUntouched);
    } else {
      ExpectFromLibrary(api, position, 5);
    }
  }
}

TEST(MqLibrary, EveryOptionalEntryHasAWorkingSubstitute) {
  MqApi api;
  ASSERT_EQ(LoadMqLibraryFrom(kLibs + "/minimal/libtestmq.so", api, Bare()), 0);
  for (int position = 1; position <= 25; ++position) {
    SCOPED_TRACE(position);
    // This library supplies just the eleven required entries, so the other fourteen, MQCONNX among
    // them, must be substitutes that fail with the reason and write nothing but the two codes.
    if (!IsOptionalEntry(position)) {
      ExpectFromLibrary(api, position, 7);
      continue;
    }
    CallOutcome out = CallEntry(api, position);
    EXPECT_EQ(out.CompCode, MQCC_FAILED);
    EXPECT_EQ(out.Reason, MQRC_FUNCTION_NOT_SUPPORTED);
    EXPECT_TRUE(out.OthersUntouched);
  }
}

TEST(MqLibrary, ProgramDirectoryIsTheExecutablesDirectory) {
  MqLibraryEnvironment env = CurrentMqLibraryEnvironment();
  // The directory is that of the running executable, here the test program, so the build has to
  // place the tests in PELK_BIN_DIR for this to hold.
  EXPECT_EQ(env.ProgramDirectory, PELK_BIN_DIR);
  EXPECT_EQ(env.InstallLibDirectory, PELK_INSTALL_LIBDIR);
}

// The embedded queue manager of the build, once it is built: -l pelkqm
// loads it with every entry point, and so does the default search when no
// IBM MQ library is found first.
TEST(MqLibrary, EmbeddedQueueManagerOfTheBuildLoads) {
  const std::string embedded = std::string(PELK_BIN_DIR) + "/" + std::string(kEmbeddedLibrary);
  // Opening the file is the test for its existence; a build without the embedded library skips the
  // test instead of failing it.
  if (!std::ifstream(embedded)) GTEST_SKIP() << embedded << " is not built";
  MqApi api;
  ASSERT_EQ(LoadMqLibrary("pelkqm", api), 0);
  const void *const *entries = reinterpret_cast<const void *const *>(&api);
  // The count comes from the size of the table, so an entry added to MqApi is checked here without
  // a change.
  for (size_t i = 0; i < sizeof api / sizeof(void *); ++i) EXPECT_NE(entries[i], nullptr) << i;
  MqApi found;
  EXPECT_EQ(LoadMqLibraryFrom("", found, {kLibs + "/nothing-here", kLibs + "/nothing-here", {},
                                          PELK_BIN_DIR, ""}),
            0);
  // The loader maps a library once per process, so equal function addresses show that the default
  // search ended at the same file as the explicit name.
  EXPECT_EQ(found.MQCONN, api.MQCONN);
}

}  // namespace
