// The command layer over a catalog held in memory: MQSC text to PCF
// records, the checks and answers of each command, both renderings of
// results, and the PCF codec's handling of untrusted bytes.
#include "command/command.h"
#include "command/events.h"
#include "command/mqsc_command.h"
#include "command/pcf_codec.h"
#include "command/pcf_response.h"

#include <gtest/gtest.h>

#include <cstring>

#include <map>

namespace {

using namespace pelkqm::command;

// A catalog in memory with the system default objects.
class MemoryCatalog : public Catalog {
 public:
  // Seeds two queues, one local and one model, which tests rely on: the model is the wrong-type
  // target for CLEAR and COPY, and the local one turns up in the names inquiry. There is no
  // default alias, and DEFINE QALIAS still succeeds without one.
  MemoryCatalog() {
    for (auto [name, type] : {std::pair<const char *, int64_t>{"SYSTEM.DEFAULT.LOCAL.QUEUE", MQQT_LOCAL},
                              {"SYSTEM.DEFAULT.MODEL.QUEUE", MQQT_MODEL}}) {
      QueueDefinition d;
      d.Name = name;
      d.QType = type;
      // The model alone gets a dynamic definition type. The local queue keeps the QueueDefinition
      // default, which DISPLAY shows as PREDEFINED.
      if (type == MQQT_MODEL) d.DefinitionType = MQQDT_TEMPORARY_DYNAMIC;
      Queues[name] = d;
    }
    Attrs.Name = "QMT";
  }
  // The map hands names out in sorted order, and tests that index Responses[0] and Responses[1]
  // depend on that.
  std::vector<std::string> QueueNames() override {
    std::vector<std::string> names;
    for (auto &[n, d] : Queues) names.push_back(n);
    return names;
  }
  // The caller gets a copy, so editing def changes nothing until it goes back through ChangeQueue.
  // On a miss def is left as it was.
  bool FindQueue(const std::string &name, QueueDefinition &def) override {
    auto it = Queues.find(name);
    if (it == Queues.end()) return false;
    def = it->second;
    return true;
  }
  // Looking up a queue with no entry inserts a zeroed status, so a test sets States only for
  // queues that should look busy or hold messages.
  QueueStatus Status(const QueueDefinition &def) override { return States[def.Name]; }
  // Overwrites silently when the name is taken. The "already exists" and "exists as a QLOCAL"
  // refusals therefore have to come from the command layer before this call.
  MQLONG CreateQueue(const QueueDefinition &def, bool, std::string &) override {
    Queues[def.Name] = def;
    return MQRC_NONE;
  }
  // Replaces the stored definition as a whole, so the command layer must pass every attribute and
  // not just the altered ones.
  MQLONG ChangeQueue(const QueueDefinition &def, std::string &) override {
    Queues[def.Name] = def;
    return MQRC_NONE;
  }
  // Both refusals return the same reason, and only detail tells them apart: filled in, it becomes
  // the end of the message "Queue Q1 has uncommitted messages". Depth is not looked at here, so
  // the "not empty; use PURGE" refusal belongs to the command layer.
  MQLONG DeleteQueue(const QueueDefinition &def, std::string &detail) override {
    if (States[def.Name].OpenAny > 0) return MQRC_OBJECT_IN_USE;
    if (States[def.Name].Uncommitted > 0) {
      detail = "has uncommitted messages";
      return MQRC_OBJECT_IN_USE;
    }
    Queues.erase(def.Name);
    // The status goes with the definition, so a queue defined again under the same name starts
    // with zero depth.
    States.erase(def.Name);
    return MQRC_NONE;
  }
  // Only an open handle blocks a clear; uncommitted messages are not considered in this catalog.
  MQLONG ClearQueue(const QueueDefinition &def, std::string &) override {
    if (States[def.Name].OpenAny > 0) return MQRC_OBJECT_IN_USE;
    States[def.Name].Depth = 0;
    return MQRC_NONE;
  }
  QmgrAttributes Qmgr() override { return Attrs; }
  MQLONG ChangeQmgr(const QmgrAttributes &a, std::string &) override {
    Attrs = a;
    return MQRC_NONE;
  }
  QmgrStatus QmgrState() override { return {"2026-12-25 10.00.00", false, 3}; }
  std::vector<ConnectionInfo> Connections() override { return Conns; }
  std::vector<TopicInfo> Topics() override {
    return {{"DEV.BASE.TOPIC", "dev/", "Developer topic"}, {"SYSTEM.BASE.TOPIC", "", "Base topic"}};
  }
  // A fixed clock in one "date time" string. The command layer splits it, which is how the tests
  // can expect CRDATE(2026-12-25) and ALTTIME(12.34.56) exactly.
  std::string Now() override { return "2026-12-25 12.34.56"; }

  std::map<std::string, QueueDefinition> Queues;
  // Keyed by queue name and written directly by tests, since no messages are ever put in this
  // catalog.
  std::map<std::string, QueueStatus> States;
  QmgrAttributes Attrs;
  std::vector<ConnectionInfo> Conns;
};

// A PCF string parameter as a command carries it.
PcfParam Str(MQLONG parameter, const std::string &value) {
  PcfParam p;
  p.Type = MQCFT_STRING;
  p.Parameter = parameter;
  // Stored without padding or a length check, so a test can send a name that is too long or holds
  // a blank.
  p.Str = value;
  return p;
}

// Only the command code and parameters are set. The other header fields keep their PcfMessage
// defaults, which must describe an ordinary command, because Execute and ReadPcfCommand are
// expected to accept the result.
PcfMessage Command(MQLONG code, std::vector<PcfParam> params) {
  PcfMessage m;
  m.Command = code;
  m.Params = std::move(params);
  return m;
}

// GoogleTest builds a new fixture for each TEST_F, so every test starts from a fresh catalog and
// names such as Q1 can be reused between tests.
class CommandLayer : public ::testing::Test {
 protected:
  // The text pelkqm writes for one MQSC line: the blocks, or the error.
  std::string Mqsc(const std::string &line) {
    MqscText t = RunMqsc(Cat, line);
    // An error hides any blocks, and the prefix keeps it from being mistaken for normal output in
    // a comparison.
    if (!t.Error.empty()) return "error: " + t.Error;
    std::string all;
    for (const std::string &b : t.Blocks) all += b;
    return all;
  }
  MemoryCatalog Cat;
};

// Runs the tokenizer and parser alone, without executing anything, so the names need not exist in
// a catalog. Only the listed parameters are checked; extra ones in the PCF message do not fail a
// case.
TEST_F(CommandLayer, MqscBecomesThePcfCommandTheServerWouldGet) {
  struct Case {
    const char *Line;
    MQLONG Command;
    std::vector<std::pair<MQLONG, int64_t>> Ints;  // integer parameters expected
    // LIKE turns a DEFINE into MQCMD_COPY_Q, and the new name then travels as MQCACF_TO_Q_NAME
    // instead of MQCA_Q_NAME. The ALTER QMGR case has no queue name, and its 0 skips the check
    // below.
    MQLONG NameParameter;                          // where the queue name travels
  } cases[] = {
      {"DEFINE QLOCAL(A) MAXDEPTH(7) DEFPSIST(YES) REPLACE", MQCMD_CREATE_Q,
       {{MQIA_Q_TYPE, MQQT_LOCAL}, {MQIA_MAX_Q_DEPTH, 7}, {MQIA_DEF_PERSISTENCE, MQPER_PERSISTENT}, {MQIACF_REPLACE, MQRP_YES}},
       MQCA_Q_NAME},
      {"DEF QL(B) LIKE(A)", MQCMD_COPY_Q, {{MQIA_Q_TYPE, MQQT_LOCAL}}, MQCACF_TO_Q_NAME},
      {"ALTER QMODEL(M) DEFTYPE(PERMDYN) QDPHIEV(ENABLED)", MQCMD_CHANGE_Q,
       {{MQIA_Q_TYPE, MQQT_MODEL}, {MQIA_DEFINITION_TYPE, MQQDT_PERMANENT_DYNAMIC}, {MQIA_Q_DEPTH_HIGH_EVENT, MQEVR_ENABLED}},
       MQCA_Q_NAME},
      {"DELETE QALIAS(X) PURGE", MQCMD_DELETE_Q, {{MQIA_Q_TYPE, MQQT_ALIAS}, {MQIACF_PURGE, MQPO_YES}}, MQCA_Q_NAME},
      {"CLEAR QLOCAL(X)", MQCMD_CLEAR_Q, {}, MQCA_Q_NAME},
      {"DIS Q(*) TYPE(QALIAS)", MQCMD_INQUIRE_Q, {{MQIA_Q_TYPE, MQQT_ALIAS}}, MQCA_Q_NAME},
      {"DIS QS(X)", MQCMD_INQUIRE_Q_STATUS, {}, MQCA_Q_NAME},
      {"ALTER QMGR PERFMEV(ENABLED) CONFIGEV(ENABLED)", MQCMD_CHANGE_Q_MGR,
       {{MQIA_PERFORMANCE_EVENT, MQEVR_ENABLED}, {MQIA_CONFIGURATION_EVENT, MQEVR_ENABLED}}, 0},
  };
  for (const Case &c : cases) {
    std::vector<MqscToken> tokens;
    std::string error;
    // Asserts rather than expects, because a failed tokenize or parse leaves nothing meaningful to
    // compare in the lines below.
    ASSERT_TRUE(TokenizeMqsc(c.Line, tokens, error)) << c.Line;
    MqscCommand cmd;
    ASSERT_TRUE(ParseMqsc(tokens, cmd, error)) << c.Line << ": " << error;
    EXPECT_EQ(cmd.Pcf.Command, c.Command) << c.Line;
    for (auto [parameter, value] : c.Ints) {
      const PcfParam *p = FindParam(cmd.Pcf.Params, parameter);
      // The pointer is dereferenced on the next line, so a missing parameter has to end the test
      // here.
      ASSERT_NE(p, nullptr) << c.Line << " parameter " << parameter;
      EXPECT_EQ(p->Int, value) << c.Line << " parameter " << parameter;
    }
    if (c.NameParameter) {
      EXPECT_NE(FindParam(cmd.Pcf.Params, c.NameParameter), nullptr) << c.Line;
    }
  }
}

// "Unknown" and "not valid" are separate answers: COLOUR is no attribute at all, while TARGET
// exists but not for a local queue. CURDEPTH can be displayed but not set, so DEFINE calls it
// unknown. Unquoted values are folded to upper case before they are quoted back, which turns lots
// into LOTS.
TEST_F(CommandLayer, MqscRefusalsNameTheWord) {
  struct Case {
    const char *Line;
    const char *Error;
  } cases[] = {
      {"FROB QLOCAL(Q1)", "Unknown command 'FROB'"},
      {"DEFINE QLOCAL(Q2) COLOUR(RED)", "Unknown attribute 'COLOUR' for QLOCAL"},
      {"DEFINE QLOCAL(Q2) CURDEPTH(3)", "Unknown attribute 'CURDEPTH' for QLOCAL"},
      {"DEFINE QLOCAL(Q2) TARGET(Q1)", "Attribute 'TARGET' is not valid for QLOCAL"},
      {"DEFINE QLOCAL(Q2) DEFTYPE(PERMDYN)", "Attribute 'DEFTYPE' is not valid for QLOCAL"},
      {"DEFINE QWIDGET(Q2)", "Unknown object 'QWIDGET' for DEFINE"},
      {"DEFINE QLOCAL(Q2) MAXDEPTH(lots)", "Value 'LOTS' of MAXDEPTH is not a number from 0 to 999999999"},
      {"DEFINE QLOCAL(Q2) QDEPTHHI(101)", "Value '101' of QDEPTHHI is not a number from 0 to 100"},
      {"DEFINE QLOCAL(Q2) DEFPSIST(MAYBE)", "Value 'MAYBE' of DEFPSIST is not valid"},
      {"DEFINE QLOCAL(Q2) DESCR", "Attribute DESCR needs a value"},
      {"DEFINE QLOCAL", "Object QLOCAL needs a name in parentheses"},
      {"DEFINE QLOCAL(A*)", "Name 'A*' is not a valid queue name"},
      {"CLEAR QALIAS(Q1)", "Unknown object 'QALIAS' for CLEAR"},
      {"DELETE QLOCAL(Q1) NOW", "Unknown attribute 'NOW' for DELETE"},
      {"DISPLAY QLOCAL(Q1) SHOESIZE", "Unknown attribute 'SHOESIZE' for QLOCAL"},
      {"DISPLAY QSTATUS(Q1) MAXDEPTH", "Unknown attribute 'MAXDEPTH' for QSTATUS"},
      {"ALTER QMGR QMID(X)", "Attribute QMID cannot be set"},
      {"ALTER QMGR INHIBTEV(SOMETIMES)", "Value 'SOMETIMES' of INHIBTEV is not valid"},
  };
  // The whole message is compared, so any rewording shows up here. No case defines Q1, which means
  // these refusals come before the queue is looked up: DELETE QLOCAL(Q1) NOW complains about NOW
  // and not about a missing queue.
  for (const Case &c : cases) EXPECT_EQ(Mqsc(c.Line), std::string("error: ") + c.Error) << c.Line;
}

// One continuous session on a single catalog. Each step relies on what the earlier ones left
// behind, so steps cannot be reordered or removed on their own.
TEST_F(CommandLayer, DefineDisplayAlterDeleteAsText) {
  EXPECT_EQ(Mqsc("DEFINE QLOCAL(Q1) MAXDEPTH(5) DESCR('five at most')"), "Queue Q1 created.\n");
  // Without REPLACE an existing name is refused. The next line shows that REPLACE does not help
  // when the existing queue has another type.
  EXPECT_EQ(Mqsc("DEFINE QLOCAL(Q1)"), "error: Queue Q1 already exists");
  EXPECT_EQ(Mqsc("DEFINE QALIAS(Q1) TARGET(X) REPLACE"), "error: Queue Q1 exists as a QLOCAL");
  EXPECT_EQ(Mqsc("ALTER QALIAS(Q1) TARGET(X)"), "error: Queue Q1 is a QLOCAL, not a QALIAS");
  // Attributes come out in the layer's own order and not as asked: the request says CURDEPTH
  // MAXDEPTH DESCR, the answer DESCR, MAXDEPTH, CURDEPTH. QUEUE and TYPE lead although nobody
  // asked for them. Items fill two columns, left to right.
  EXPECT_EQ(Mqsc("DISPLAY QLOCAL(Q1) CURDEPTH MAXDEPTH DESCR"),
            "Queue details.\n"
            "   QUEUE(Q1)                               TYPE(QLOCAL)\n"
            "   DESCR(five at most)                     MAXDEPTH(5)\n"
            "   CURDEPTH(0)\n");
  EXPECT_EQ(Mqsc("ALTER QLOCAL(Q1) QDPHIEV(ENABLED) QDEPTHHI(60)"), "Queue Q1 changed.\n");
  // Naming no attributes on DIS QL shows the full set, so the test looks for single items instead
  // of comparing the whole text. The two altered values must appear next to untouched defaults.
  std::string full = Mqsc("DIS QL(Q1)");
  for (const char *item : {"QDPHIEV(ENABLED)", "QDEPTHHI(60)", "QDPMAXEV(ENABLED)", "QSVCIEV(NONE)",
                           "DEFTYPE(PREDEFINED)", "CRDATE(2026-12-25)", "ALTTIME(12.34.56)", "GET(ENABLED)"}) {
    EXPECT_NE(full.find(item), std::string::npos) << item << " in\n" << full;
  }
  EXPECT_EQ(full.find("TARGET("), std::string::npos) << full;  // not an attribute of a local queue
  Cat.States["Q1"].Depth = 3;
  Cat.States["Q1"].Uncommitted = 2;
  EXPECT_EQ(Mqsc("DIS QSTATUS(Q1)"),
            "Queue status details.\n"
            "   QUEUE(Q1)                               TYPE(QUEUE)\n"
            "   CURDEPTH(3)                             IPPROCS(0)\n"
            "   OPPROCS(0)                              UNCOM(2)\n");
  // The depth of 3 stops the plain DELETE in the command layer. PURGE gets past that check, and
  // the catalog then refuses because Uncommitted is 2, its detail text ending the message.
  EXPECT_EQ(Mqsc("DELETE QLOCAL(Q1)"), "error: Queue Q1 is not empty; use PURGE to delete it with its messages");
  EXPECT_EQ(Mqsc("DELETE QLOCAL(Q1) PURGE"), "error: Queue Q1 has uncommitted messages");
  // The values are positional in QueueStatus and must leave OpenAny above zero, which is what
  // makes the catalog refuse the clear. A change in the order of its fields would break this line.
  Cat.States["Q1"] = {3, 0, 1, 1, 0};
  EXPECT_EQ(Mqsc("CLEAR QLOCAL(Q1)"), "error: Queue Q1 is in use");
  // Back to empty and unused. Without this reset the plain DELETE QUEUE(Q1) further down would be
  // refused.
  Cat.States["Q1"] = {};
  // LIKE copies first and the attributes on the line are applied on top: MaxDepth stays at Q1's 5
  // while DESCR takes the new text.
  EXPECT_EQ(Mqsc("DEFINE QLOCAL(Q2) LIKE(Q1) DESCR('copy')"), "Queue Q2 created.\n");
  EXPECT_EQ(Cat.Queues["Q2"].MaxDepth, 5);  // copied from Q1
  EXPECT_EQ(Cat.Queues["Q2"].Descr, "copy");
  // DIS Q without attributes gives only name and type, unlike DIS QL above, with one block per
  // matching queue in name order. The SYSTEM queues do not match Q*.
  EXPECT_EQ(Mqsc("DIS Q(Q*)"),
            "Queue details.\n   QUEUE(Q1)                               TYPE(QLOCAL)\n"
            "Queue details.\n   QUEUE(Q2)                               TYPE(QLOCAL)\n");
  // QUEUE deletes whatever type the name has, whereas DELETE QLOCAL states the type expected.
  EXPECT_EQ(Mqsc("DELETE QUEUE(Q1)"), "Queue Q1 deleted.\n");
  EXPECT_EQ(Mqsc("DIS QL(Q1)"), "error: Queue Q1 not found");
  EXPECT_EQ(Mqsc("ALTER QMGR DESCR('test qm') LOCALEV(ENABLED)"), "Queue manager QMT changed.\n");
  EXPECT_EQ(Mqsc("DIS QMGR LOCALEV DESCR"),
            "Queue manager details.\n"
            "   QMNAME(QMT)                             DESCR(test qm)\n"
            "   LOCALEV(ENABLED)\n");
}

// Sends PCF straight to Execute, so bad input that MQSC text could never produce is covered too.
// The reason depends on how a parameter was sent: a queue name sent as an integer gives the CFIN
// reason and not the one for a missing name. Limits are tested one step beyond: 49 characters
// against 48, and priority 10 against a highest of 9.
TEST_F(CommandLayer, PcfParametersCheckedAsTheCommandServerChecksThem) {
  struct Case {
    const char *What;
    PcfMessage Request;
    MQLONG Reason;
    MQLONG ParameterId;  // MQIACF_PARAMETER_ID of the response, 0 for none
  } cases[] = {
      {"unknown command", Command(9999, {}), MQRCCF_CFH_COMMAND_ERROR, 0},
      {"name missing", Command(MQCMD_INQUIRE_Q, {}), MQRCCF_PARM_COUNT_TOO_SMALL, MQCA_Q_NAME},
      {"type missing on create", Command(MQCMD_CREATE_Q, {Str(MQCA_Q_NAME, "N")}), MQRCCF_PARM_COUNT_TOO_SMALL,
       MQIA_Q_TYPE},
      {"bad type", Command(MQCMD_CREATE_Q, {Str(MQCA_Q_NAME, "N"), IntParam(MQIA_Q_TYPE, 99)}), MQRCCF_Q_TYPE_ERROR,
       MQIA_Q_TYPE},
      {"name as an integer", Command(MQCMD_INQUIRE_Q, {IntParam(MQCA_Q_NAME, 1)}), MQRCCF_CFIN_PARM_ID_ERROR,
       MQCA_Q_NAME},
      {"unknown string parameter", Command(MQCMD_INQUIRE_Q, {Str(MQCA_Q_NAME, "*"), Str(4444, "x")}),
       MQRCCF_CFST_PARM_ID_ERROR, 4444},
      {"duplicate", Command(MQCMD_INQUIRE_Q, {Str(MQCA_Q_NAME, "*"), Str(MQCA_Q_NAME, "*")}),
       MQRCCF_CFST_DUPLICATE_PARM, MQCA_Q_NAME},
      {"name too long", Command(MQCMD_CLEAR_Q, {Str(MQCA_Q_NAME, std::string(49, 'A'))}),
       MQRCCF_CFST_STRING_LENGTH_ERR, MQCA_Q_NAME},
      {"bad characters", Command(MQCMD_CLEAR_Q, {Str(MQCA_Q_NAME, "A B")}), MQRCCF_OBJECT_NAME_ERROR, MQCA_Q_NAME},
      {"attribute out of range",
       Command(MQCMD_CREATE_Q, {Str(MQCA_Q_NAME, "N"), IntParam(MQIA_Q_TYPE, MQQT_LOCAL), IntParam(MQIA_DEF_PRIORITY, 10)}),
       MQRCCF_ATTR_VALUE_ERROR, MQIA_DEF_PRIORITY},
      {"attribute of another type",
       Command(MQCMD_CREATE_Q, {Str(MQCA_Q_NAME, "N"), IntParam(MQIA_Q_TYPE, MQQT_ALIAS), IntParam(MQIA_MAX_Q_DEPTH, 10)}),
       MQRCCF_CFIN_PARM_ID_ERROR, MQIA_MAX_Q_DEPTH},
      {"replace neither yes nor no",
       Command(MQCMD_CREATE_Q, {Str(MQCA_Q_NAME, "N"), IntParam(MQIA_Q_TYPE, MQQT_LOCAL), IntParam(MQIACF_REPLACE, 7)}),
       MQRCCF_REPLACE_VALUE_ERROR, MQIACF_REPLACE},
      {"no such queue", Command(MQCMD_INQUIRE_Q, {Str(MQCA_Q_NAME, "NOPE")}), MQRC_UNKNOWN_OBJECT_NAME, 0},
      {"clear a model", Command(MQCMD_CLEAR_Q, {Str(MQCA_Q_NAME, "SYSTEM.DEFAULT.MODEL.QUEUE")}), MQRCCF_Q_WRONG_TYPE, 0},
      {"copy from the wrong type",
       Command(MQCMD_COPY_Q, {Str(MQCACF_FROM_Q_NAME, "SYSTEM.DEFAULT.MODEL.QUEUE"), Str(MQCACF_TO_Q_NAME, "N"),
                              IntParam(MQIA_Q_TYPE, MQQT_LOCAL)}),
       MQRCCF_LIKE_OBJECT_WRONG_TYPE, 0},
      {"escape of another kind", Command(MQCMD_ESCAPE, {IntParam(MQIACF_ESCAPE_TYPE, 2), Str(MQCACF_ESCAPE_TEXT, "x")}),
       MQRCCF_ESCAPE_TYPE_ERROR, MQIACF_ESCAPE_TYPE},
      {"change qmgr name", Command(MQCMD_CHANGE_Q_MGR, {Str(MQCA_Q_MGR_NAME, "X")}), MQRCCF_CFST_PARM_ID_ERROR,
       MQCA_Q_MGR_NAME},
  };
  for (const Case &c : cases) {
    // All cases share one catalog with no reset between them. That works because a refused command
    // must leave the catalog unchanged.
    Result r = Execute(Cat, c.Request);
    // A refusal is a single failing response, even for inquiries that could otherwise return many.
    ASSERT_EQ(r.Responses.size(), 1u) << c.What;
    EXPECT_EQ(r.Responses[0].CompCode, MQCC_FAILED) << c.What;
    EXPECT_EQ(r.Responses[0].Reason, c.Reason) << c.What;
    const PcfParam *id = FindParam(r.Responses[0].Params, MQIACF_PARAMETER_ID);
    // A response without MQIACF_PARAMETER_ID counts as 0, matching the table's mark for none.
    EXPECT_EQ(id ? id->Int : 0, c.ParameterId) << c.What;
    // A refused command must record no change, or a configuration event would be raised for
    // something that never happened.
    EXPECT_TRUE(r.Changes.empty()) << c.What;
  }
  // Several refused create and copy requests above used the name N; none may have left a queue
  // behind.
  EXPECT_EQ(Cat.Queues.count("N"), 0u);
}

TEST_F(CommandLayer, InquiriesAnswerOneResponsePerObject) {
  Mqsc("DEFINE QLOCAL(APP.A) MAXDEPTH(9)");
  Mqsc("DEFINE QALIAS(APP.B) TARGET(APP.A)");
  // Each attribute in the list fits only one of the two queues found. One that does not apply to a
  // queue's type is left out of that response and is no error, as the nullptr checks below
  // confirm.
  Result r = Execute(Cat, Command(MQCMD_INQUIRE_Q, {Str(MQCA_Q_NAME, "APP.*"), IntListParam(MQIACF_Q_ATTRS, {MQIA_MAX_Q_DEPTH, MQCA_BASE_Q_NAME})}));
  ASSERT_EQ(r.Responses.size(), 2u);
  // Names come back filled with blanks to their full length, so they are trimmed before comparing.
  EXPECT_EQ(Trimmed(FindParam(r.Responses[0].Params, MQCA_Q_NAME)->Str), "APP.A");
  EXPECT_EQ(FindParam(r.Responses[0].Params, MQCA_Q_NAME)->Str.size(), 48u);  // blank-padded as IBM's
  EXPECT_EQ(FindParam(r.Responses[0].Params, MQIA_MAX_Q_DEPTH)->Int, 9);
  EXPECT_EQ(FindParam(r.Responses[0].Params, MQCA_BASE_Q_NAME), nullptr);
  EXPECT_EQ(Trimmed(FindParam(r.Responses[1].Params, MQCA_BASE_Q_NAME)->Str), "APP.A");
  EXPECT_EQ(FindParam(r.Responses[1].Params, MQIA_MAX_Q_DEPTH), nullptr);

  // Unlike MQCMD_INQUIRE_Q, this answers with one response holding all names in a list. The type
  // filter drops the alias APP.B and the default model, leaving two local queues.
  Result names = Execute(Cat, Command(MQCMD_INQUIRE_Q_NAMES, {Str(MQCA_Q_NAME, "*"), IntParam(MQIA_Q_TYPE, MQQT_LOCAL)}));
  ASSERT_EQ(names.Responses.size(), 1u);
  const PcfParam *list = FindParam(names.Responses[0].Params, MQCACF_Q_NAMES);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Strs.size(), 2u);
  EXPECT_EQ(Trimmed(list->Strs[0]), "APP.A");
  EXPECT_EQ(Trimmed(list->Strs[1]), "SYSTEM.DEFAULT.LOCAL.QUEUE");
  // The types run parallel to the names: entry i here belongs to entry i of MQCACF_Q_NAMES, so
  // both lists must have the same length and order.
  EXPECT_EQ(FindParam(names.Responses[0].Params, MQIACF_Q_TYPES)->Ints, (std::vector<int64_t>{MQQT_LOCAL, MQQT_LOCAL}));

  // A generic name that matches nothing still answers the names inquiry.
  Result none = Execute(Cat, Command(MQCMD_INQUIRE_Q_NAMES, {Str(MQCA_Q_NAME, "ZZ*")}));
  // Success with an empty list, in contrast to MQCMD_INQUIRE_Q, which fails for the missing queue
  // NOPE in the parameter test. The check also guards the use of Responses[0] below.
  ASSERT_TRUE(none.Ok());
  EXPECT_TRUE(FindParam(none.Responses[0].Params, MQCACF_Q_NAMES)->Strs.empty());

  Result st = Execute(Cat, Command(MQCMD_INQUIRE_Q_STATUS, {Str(MQCA_Q_NAME, "APP.*")}));
  ASSERT_EQ(st.Responses.size(), 1u);  // the alias has no status
  EXPECT_EQ(FindParam(st.Responses[0].Params, MQIACF_Q_STATUS_TYPE)->Int, MQIACF_Q_STATUS);
}

TEST_F(CommandLayer, ConnectionsByIdentifierAndAsText) {
  // Sixteen hex digits, which become the first 8 bytes of each connection identifier.
  Cat.Attrs.Identifier = "0a1b2c3d4e5f6071";
  Cat.Conns = {{1, 100, "alice", "app1", 0}, {2, 200, "bob", "app2", 3}};
  // The identifier is 24 bytes: 8 from the queue manager's identifier, 8 of zero, then the
  // connection number in 8 bytes with the lowest last, so connection 2 ends in byte 2. As text,
  // EXTCONN shows the first 16 bytes as 32 hex digits and CONN the last 8 as 16.
  std::string id2 = ConnectionIdOf(Cat.Attrs.Identifier, 2);
  ASSERT_EQ(id2.size(), 24u);
  EXPECT_EQ(static_cast<unsigned char>(id2[0]), 0x0a);
  EXPECT_EQ(static_cast<unsigned char>(id2[23]), 2);
  // The counterpart of Str for binary values. Identifiers contain zero bytes, which std::string
  // keeps because it carries its own length.
  auto bytes = [](MQLONG parameter, const std::string &value) {
    PcfParam p;
    p.Type = MQCFT_BYTE_STRING;
    p.Parameter = parameter;
    p.Str = value;
    return p;
  };
  Result all = Execute(Cat, Command(MQCMD_INQUIRE_CONNECTION, {bytes(MQBACF_GENERIC_CONNECTION_ID, "")}));
  EXPECT_EQ(all.Responses.size(), 2u);
  // The exact form must match all 24 bytes, so only the second connection answers, with process
  // 200.
  Result one = Execute(Cat, Command(MQCMD_INQUIRE_CONNECTION, {bytes(MQBACF_CONNECTION_ID, id2)}));
  ASSERT_EQ(one.Responses.size(), 1u);
  EXPECT_EQ(FindParam(one.Responses[0].Params, MQIACF_PROCESS_ID)->Int, 200);
  EXPECT_EQ(FindParam(one.Responses[0].Params, MQIACF_UOW_STATE)->Int, MQUOWST_ACTIVE);
  // Five bytes cannot be a 24-byte identifier, so the value is refused as malformed and not
  // reported as a connection that was not found. Leaving the parameter out altogether has its own
  // reason on the next check.
  EXPECT_EQ(Execute(Cat, Command(MQCMD_INQUIRE_CONNECTION, {bytes(MQBACF_CONNECTION_ID, "short")})).Reason(),
            MQRCCF_CONNECTION_ID_ERROR);
  EXPECT_EQ(Execute(Cat, Command(MQCMD_INQUIRE_CONNECTION, {})).Reason(), MQRCCF_PARM_COUNT_TOO_SMALL);
  EXPECT_EQ(Mqsc("DIS CONN(0000000000000002)"),
            "Connection details.\n"
            "   CONN(0000000000000002)                  EXTCONN(0A1B2C3D4E5F60710000000000000000)\n"
            "   TYPE(CONN)                              PID(200)\n"
            "   APPLTAG(app2)                           APPLTYPE(USER)\n"
            "   USERID(bob)                             CHANNEL()\n"
            "   CONNAME()                               UOWSTATE(ACTIVE)\n");
  // Position 0 means the output starts with a details block and not with the "error: " prefix; the
  // rest of the text is not compared.
  EXPECT_EQ(Mqsc("DIS CONN(*) PID").find("Connection details."), 0u);
  // A well-formed number, 255, that neither connection has.
  EXPECT_EQ(Mqsc("DIS CONN(00000000000000FF)"), "error: Connection 00000000000000FF not found");
  EXPECT_EQ(Mqsc("DIS CONN(*) SHOESIZE"), "error: Unknown attribute 'SHOESIZE' for CONN");
}

TEST_F(CommandLayer, TopicsChannelsAndSubscriptionsAsFarAsTheyExist) {
  EXPECT_EQ(Mqsc("DIS TOPIC(DEV.*)"),
            "Topic details.\n"
            "   TOPIC(DEV.BASE.TOPIC)                   TYPE(LOCAL)\n"
            "   TOPICSTR(dev/)                          DESCR(Developer topic)\n");
  // The attribute list selects the topic string alone, so the description must be absent. The
  // string is compared untrimmed: topic strings are returned without the blank padding that queue
  // names get.
  Result r = Execute(Cat, Command(MQCMD_INQUIRE_TOPIC, {Str(MQCA_TOPIC_NAME, "*"), IntListParam(MQIACF_TOPIC_ATTRS, {MQCA_TOPIC_STRING})}));
  ASSERT_EQ(r.Responses.size(), 2u);
  EXPECT_EQ(FindParam(r.Responses[0].Params, MQCA_TOPIC_STRING)->Str, "dev/");
  EXPECT_EQ(FindParam(r.Responses[0].Params, MQCA_TOPIC_DESC), nullptr);
  EXPECT_EQ(Mqsc("DIS TOPIC(NONE)"), "error: Topic NONE not found");
  // The catalog above supplies neither channels nor subscriptions, yet both commands are parsed
  // and answered as not found instead of being rejected as unknown.
  EXPECT_EQ(Mqsc("DIS CHL(DEV.APP.SVRCONN)"), "error: Channel DEV.APP.SVRCONN not found");
  EXPECT_EQ(Mqsc("DIS SUB(S1)"), "error: Subscription S1 not found");
  // Parameters are still checked where no object can exist: leaving out the channel name is an
  // error of its own, distinct from a name that is not found.
  EXPECT_EQ(Execute(Cat, Command(MQCMD_INQUIRE_CHANNEL, {})).Reason(), MQRCCF_PARM_COUNT_TOO_SMALL);
  EXPECT_EQ(Execute(Cat, Command(MQCMD_INQUIRE_SUBSCRIPTION, {Str(MQCACF_SUB_NAME, "S1")})).Reason(), MQRC_NO_SUBSCRIPTION);
}

TEST_F(CommandLayer, ChangesRecordTheirDefinitionsForEvents) {
  Mqsc("DEFINE QLOCAL(EV)");
  Result r;
  // Calls RunMqsc directly because the Mqsc helper does not hand back the Result that holds the
  // recorded changes.
  RunMqsc(Cat, "ALTER QLOCAL(EV) MAXDEPTH(12)", &r);
  ASSERT_EQ(r.Changes.size(), 1u);
  EXPECT_EQ(r.Changes[0].Reason, MQRC_CONFIG_CHANGE_OBJECT);
  // EV was defined without MAXDEPTH, so the old definition shows the default of 5000 and the new
  // one 12. Before must be captured ahead of the change for the two to differ.
  EXPECT_EQ(FindParam(r.Changes[0].Before, MQIA_MAX_Q_DEPTH)->Int, 5000);
  EXPECT_EQ(FindParam(r.Changes[0].After, MQIA_MAX_Q_DEPTH)->Int, 12);
  RunMqsc(Cat, "DELETE QLOCAL(EV)", &r);
  // The same r is passed again, so a size of 1 also shows that the earlier change was replaced and
  // not added to.
  ASSERT_EQ(r.Changes.size(), 1u);
  EXPECT_EQ(r.Changes[0].Reason, MQRC_CONFIG_DELETE_OBJECT);
  // A deleted queue's last definition is recorded in After, although nothing exists after the
  // command.
  EXPECT_EQ(Trimmed(FindParam(r.Changes[0].After, MQCA_Q_NAME)->Str), "EV");
}

TEST_F(CommandLayer, EscapeAnswersWithTheMqscText) {
  // The escape wraps an MQSC line in PCF: the inner command is run and its printed text returned
  // as a string parameter.
  Result r = Execute(Cat, Command(MQCMD_ESCAPE, {IntParam(MQIACF_ESCAPE_TYPE, MQET_MQSC),
                                                 Str(MQCACF_ESCAPE_TEXT, "DEFINE QLOCAL(ESC) DESCR('via escape')")}));
  ASSERT_EQ(r.Responses.size(), 1u);
  EXPECT_EQ(r.Responses[0].CompCode, MQCC_OK);
  EXPECT_EQ(FindParam(r.Responses[0].Params, MQCACF_ESCAPE_TEXT)->Str, "Queue ESC created.\n");
  EXPECT_EQ(r.Changes.size(), 1u);  // the inner command's event travels out
  Result bad = Execute(Cat, Command(MQCMD_ESCAPE, {IntParam(MQIACF_ESCAPE_TYPE, MQET_MQSC), Str(MQCACF_ESCAPE_TEXT, "DIS QL(NONE)")}));
  ASSERT_EQ(bad.Responses.size(), 1u);
  EXPECT_EQ(bad.Responses[0].CompCode, MQCC_FAILED);
  // The inner command's failure becomes the failure of the escape itself, so a caller can test the
  // reason without parsing text. The text then takes the form of a printed error line, with a
  // "pelkqm: " prefix, a full stop and a newline.
  EXPECT_EQ(bad.Responses[0].Reason, MQRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(FindParam(bad.Responses[0].Params, MQCACF_ESCAPE_TEXT)->Str, "pelkqm: Queue NONE not found.\n");
}

TEST_F(CommandLayer, ResponseMessagesCarryControlAndSequence) {
  Mqsc("DEFINE QLOCAL(R1)");
  Mqsc("DEFINE QLOCAL(R2)");
  PcfMessage req = Command(MQCMD_INQUIRE_Q, {Str(MQCA_Q_NAME, "R*")});
  // The request is passed along with the result because its type decides the form of the answer
  // and its command code is repeated in each response.
  std::vector<PcfMessage> msgs = ResponseMessages(Execute(Cat, req), req);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].Type, MQCFT_RESPONSE);
  EXPECT_EQ(msgs[0].Control, MQCFC_NOT_LAST);
  // A reader collects messages until it sees MQCFC_LAST, so exactly the final message may carry
  // it.
  EXPECT_EQ(msgs[1].Control, MQCFC_LAST);
  EXPECT_EQ(msgs[0].MsgSeqNumber, 1);
  EXPECT_EQ(msgs[1].MsgSeqNumber, 2);
  EXPECT_EQ(msgs[1].Command, MQCMD_INQUIRE_Q);

  // The extended form ends with a summary of the whole command.
  req.Type = MQCFT_COMMAND_XR;
  // The same request again with only its type changed: two items and a summary make three
  // messages. The second item, last before, now has to say NOT_LAST because the summary follows
  // it.
  msgs = ResponseMessages(Execute(Cat, req), req);
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].Type, MQCFT_XR_ITEM);
  EXPECT_EQ(msgs[2].Type, MQCFT_XR_SUMMARY);
  EXPECT_EQ(msgs[2].Control, MQCFC_LAST);
  EXPECT_EQ(msgs[1].Control, MQCFC_NOT_LAST);
}

TEST(PcfCodec, ReadsWhatItWritesInEitherByteOrder) {
  PcfMessage m = Command(MQCMD_INQUIRE_Q, {Str(MQCA_Q_NAME, "ABC*"), IntParam(MQIA_Q_TYPE, MQQT_LOCAL),
                                          IntListParam(MQIACF_Q_ATTRS, {MQIA_CURRENT_Q_DEPTH, MQCA_Q_DESC})});
  // On a little-endian machine these are two different byte orders, so the second pass proves that
  // reading and writing both swap integers.
  for (MQLONG encoding : {MQENC_NATIVE, MQENC_INTEGER_NORMAL}) {
    std::vector<unsigned char> bytes = WritePcf(m, encoding);
    PcfMessage back;
    PcfReadError e = ReadPcfCommand(bytes, encoding, back);
    ASSERT_EQ(e.Reason, MQRC_NONE) << encoding;
    EXPECT_EQ(back.Command, MQCMD_INQUIRE_Q);
    ASSERT_EQ(back.Params.size(), 3u);
    // Only the first four characters are compared, so padding added after them would be accepted.
    EXPECT_EQ(back.Params[0].Str.substr(0, 4), "ABC*");
    EXPECT_EQ(back.Params[2].Ints, (std::vector<int64_t>{MQIA_CURRENT_Q_DEPTH, MQCA_Q_DESC}));
  }
}

TEST(PcfCodec, MalformedCommandsGiveIbmsReasons) {
  // The four-character name needs no padding, which fixes the layout the offsets below rely on: a
  // 36-byte header, 24 bytes of string structure and 16 of integer structure, 76 in all. Changing
  // the name's length would move the integer structure.
  PcfMessage m = Command(MQCMD_INQUIRE_Q, {Str(MQCA_Q_NAME, "ABCD"), IntParam(MQIA_Q_TYPE, MQQT_LOCAL)});
  const std::vector<unsigned char> good = WritePcf(m, MQENC_NATIVE);
  // Takes the bytes by value, so each case damages its own copy and good stays intact. The number
  // is written in the machine's own order, which matches MQENC_NATIVE used for writing and
  // reading. The offset must leave room for four bytes.
  auto setLong = [](std::vector<unsigned char> b, size_t at, int32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // MQCFH is 36 bytes; the MQCFST follows (StrucLength at 40, StringLength
  // at 52), then the MQCFIN at 36 + 24.
  struct Case {
    const char *What;
    // One thing is wrong per case, so the reason can be tied to it. A count of 3 asks for one
    // structure more than the two present; a string length of 400 cannot fit a 24-byte structure;
    // the integer structure claims 20 bytes instead of 16; and four extra bytes remain once both
    // parameters are read.
    std::vector<unsigned char> Bytes;
    MQLONG Reason;
  } cases[] = {
      {"short header", std::vector<unsigned char>(good.begin(), good.begin() + 20), MQRCCF_MSG_LENGTH_ERROR},
      {"response type", setLong(good, 0, MQCFT_RESPONSE), MQRCCF_CFH_TYPE_ERROR},
      {"header length", setLong(good, 4, 40), MQRCCF_CFH_LENGTH_ERROR},
      {"version", setLong(good, 8, 9), MQRCCF_CFH_VERSION_ERROR},
      {"not last", setLong(good, 20, MQCFC_NOT_LAST), MQRCCF_CFH_CONTROL_ERROR},
      {"negative count", setLong(good, 32, -1), MQRCCF_CFH_PARM_COUNT_ERROR},
      {"count beyond the data", setLong(good, 32, 3), MQRCCF_MSG_LENGTH_ERROR},
      {"unknown structure", setLong(good, 36, 99), MQRCCF_STRUCTURE_TYPE_ERROR},
      {"structure past the end", setLong(good, 40, 4000), MQRCCF_MSG_LENGTH_ERROR},
      {"string longer than its structure", setLong(good, 52, 400), MQRCCF_CFST_STRING_LENGTH_ERR},
      {"integer length", setLong(good, 64, 20), MQRCCF_CFIN_LENGTH_ERROR},
      {"trailing bytes", [&] { auto b = good; b.insert(b.end(), 4, 0); return b; }(), MQRCCF_MSG_LENGTH_ERROR},
  };
  for (const Case &c : cases) {
    PcfMessage out;
    EXPECT_EQ(ReadPcfCommand(c.Bytes, MQENC_NATIVE, out).Reason, c.Reason) << c.What;
  }
}

// The depth events of one queue through a sequence of puts and gets, as the
// sink judges them: each event disarms itself and arms the others.
TEST(EventSinkDepth, HighLowAndFullArmEachOther) {
  // The sink is one shared instance that outlives each test. Its state is kept by queue manager
  // and queue name, so every sink test uses a queue manager name of its own.
  EventSink &sink = EventSink::Instance();
  const std::string qm = "QMDEPTH";
  // The switches are positional, and the third one covers the performance events, both depth and
  // service interval.
  sink.SetSwitches(qm, {false, false, true, false, false});
  DepthRules rules;
  // The high and low marks are left at their defaults, 80 and 20 percent, which give the depths 8
  // and 2 of 10.
  rules.MaxDepth = 10;
  rules.HighEnabled = true;  // at 8
  rules.LowEnabled = false;  // armed by the high event, at 2
  rules.FullEnabled = true;
  // Traced: the put to 8 raises high and disarms it, so 9 and 10 are silent. The first refused put
  // raises full, the second does not. The get to 2 raises low, armed by the high event, and arms
  // high again, so the next put to 8 raises once more. The rules never change in between, so the
  // sink itself remembers what is armed.
  struct Step {
    char Op;        // 'p' put to depth, 'f' put refused as full, 'g' get to depth
    int64_t Depth;
    MQLONG Event;   // the event it raises, MQRC_NONE for none
  } steps[] = {
      {'p', 1, MQRC_NONE},          {'p', 7, MQRC_NONE},         {'p', 8, MQRC_Q_DEPTH_HIGH},
      {'p', 9, MQRC_NONE},          {'p', 10, MQRC_NONE},        {'f', 10, MQRC_Q_FULL},
      {'f', 10, MQRC_NONE},         {'g', 3, MQRC_NONE},         {'g', 2, MQRC_Q_DEPTH_LOW},
      {'g', 1, MQRC_NONE},          {'p', 8, MQRC_Q_DEPTH_HIGH}, {'p', 9, MQRC_NONE},
  };
  for (const Step &s : steps) {
    if (s.Op == 'g') sink.Got(qm, "DQ", rules, s.Depth);
    else sink.Put(qm, "DQ", rules, s.Depth, s.Op == 'f');
    // Draining after every step empties the sink, so whatever is found was raised by this step
    // alone.
    std::vector<EventMessage> raised = sink.Drain(qm);
    if (s.Event == MQRC_NONE) {
      EXPECT_TRUE(raised.empty()) << s.Op << s.Depth;
      continue;
    }
    ASSERT_EQ(raised.size(), 1u) << s.Op << s.Depth;
    EXPECT_STREQ(raised[0].Queue, kPerfmEventQueue);
    EXPECT_EQ(raised[0].Pcf.Type, MQCFT_EVENT);
    EXPECT_EQ(raised[0].Pcf.Command, MQCMD_PERFM_EVENT);
    EXPECT_EQ(raised[0].Pcf.CompCode, MQCC_WARNING);
    EXPECT_EQ(raised[0].Pcf.Reason, s.Event) << s.Op << s.Depth;
    EXPECT_EQ(Trimmed(FindParam(raised[0].Pcf.Params, MQCA_BASE_Q_NAME)->Str), "DQ");
  }
  // The statistics start again after each event: the last high event saw
  // the puts since the low one.
  sink.Put(qm, "DQ", rules, 10, false);
  sink.Got(qm, "DQ", rules, 2);
  std::vector<EventMessage> low = sink.Drain(qm);
  ASSERT_EQ(low.size(), 1u);
  EXPECT_EQ(FindParam(low[0].Pcf.Params, MQIA_HIGH_Q_DEPTH)->Int, 10);
  // Two puts count since the last high event: the loop's final put to 9 and the put to 10 just
  // above. The single get is the one that raised this event.
  EXPECT_EQ(FindParam(low[0].Pcf.Params, MQIA_MSG_ENQ_COUNT)->Int, 2);
  EXPECT_EQ(FindParam(low[0].Pcf.Params, MQIA_MSG_DEQ_COUNT)->Int, 1);
  // With performance events off nothing is raised.
  sink.SetSwitches(qm, {});
  // The low event above armed high again, so this put to 8 would raise an event if the switch were
  // still on.
  sink.Put(qm, "DQ", rules, 8, false);
  sink.Put(qm, "DQ", rules, 10, true);
  EXPECT_TRUE(sink.Drain(qm).empty());
}

// Service interval events at each put and get, with the clock given.
TEST(EventSinkService, HighAfterALateGetThenOkWhenServedInTime) {
  EventSink &sink = EventSink::Instance();
  const std::string qm = "QMSERVICE";
  sink.SetSwitches(qm, {false, false, true, false, false});
  DepthRules rules;
  rules.FullEnabled = false;
  // Only the high event starts out armed. OK becomes possible after a high event has been raised,
  // and raising OK arms high again.
  rules.ServiceEvent = MQQSIE_HIGH;
  rules.ServiceIntervalMs = 1000;
  // With a 1000 ms limit, the get at 12000 comes 2000 ms after the interval began and raises high.
  // It also restarts the interval, so the get at 12500 is 500 ms later and raises OK. The put to
  // an empty queue at 20000 starts another; 21500 is 1500 ms on and raises high. The get at 23100
  // is still late but restarts the clock, and 23200 follows after 100 ms.
  struct Step {
    char Op;        // 'p' put, 'g' get
    int64_t AtMs;
    int64_t Depth;  // after it
    MQLONG Event;
  } steps[] = {
      {'p', 10000, 1, MQRC_NONE},                     // the interval starts
      {'p', 10500, 2, MQRC_NONE},                     // within it
      {'g', 12000, 1, MQRC_Q_SERVICE_INTERVAL_HIGH},  // 2 s without a get
      {'g', 12500, 0, MQRC_Q_SERVICE_INTERVAL_OK},    // served within the interval
      {'p', 20000, 1, MQRC_NONE},                     // an empty queue: a new interval
      {'p', 21500, 2, MQRC_Q_SERVICE_INTERVAL_HIGH},  // a put can find it late too
      {'p', 23000, 3, MQRC_NONE},                     // OK armed: a put raises nothing
      {'g', 23100, 2, MQRC_NONE},                     // late still, so no OK
      {'g', 23200, 1, MQRC_Q_SERVICE_INTERVAL_OK},
  };
  for (const Step &s : steps) {
    // The time is passed in, so the outcome does not depend on how fast the test runs.
    if (s.Op == 'g') sink.Got(qm, "SQ", rules, s.Depth, s.AtMs);
    else sink.Put(qm, "SQ", rules, s.Depth, false, s.AtMs);
    std::vector<EventMessage> raised = sink.Drain(qm);
    if (s.Event == MQRC_NONE) {
      EXPECT_TRUE(raised.empty()) << s.Op << s.AtMs;
    } else {
      ASSERT_EQ(raised.size(), 1u) << s.Op << s.AtMs;
      EXPECT_EQ(raised[0].Pcf.Reason, s.Event) << s.Op << s.AtMs;
    }
  }
}

TEST(EventSinkSwitches, EachKindOfEventHasItsSwitch) {
  EventSink &sink = EventSink::Instance();
  const std::string qm = "QMSWITCH";
  EventSource src{"app", MQAT_UNIX, "user"};
  ConfigChange change;
  // Before and After stay empty, and a create yields a single message, so the configuration switch
  // accounts for one event.
  change.Reason = MQRC_CONFIG_CREATE_OBJECT;
  struct Case {
    EventSwitches On;
    // The put and get inhibited events share one switch, hence the 2. The performance switch has
    // no case here, as the depth and service tests exercise it.
    size_t Raised;  // of the four events below
  } cases[] = {{{}, 0}, {{true, false, false, false, false}, 2}, {{false, true, false, false, false}, 1},
               {{false, false, false, true, false}, 1}, {{false, false, false, false, true}, 1}};
  for (const Case &c : cases) {
    sink.SetSwitches(qm, c.On);
    // Every event is built and offered in each case; Raise drops those whose switch is off.
    sink.Raise(qm, InhibitEvent(qm, MQRC_PUT_INHIBITED, "Q", src));
    sink.Raise(qm, InhibitEvent(qm, MQRC_GET_INHIBITED, "Q", src));
    sink.Raise(qm, UnknownObjectEvent(qm, "NOPE", "", src));
    sink.Raise(qm, NotAuthorizedEvent(qm, MQRQ_CMD_NOT_AUTHORIZED, "other", src));
    for (EventMessage &m : ConfigEvents(qm, change, CommandOrigin{})) sink.Raise(qm, std::move(m));
    // Also clears the sink, so the next case counts only its own events.
    std::vector<EventMessage> got = sink.Drain(qm);
    EXPECT_EQ(got.size(), c.Raised);
    for (const EventMessage &m : got) {
      // Configuration events go to a queue of their own, and the other kinds raised here share the
      // queue manager event queue.
      EXPECT_STREQ(m.Queue, m.Pcf.Command == MQCMD_CONFIG_EVENT ? kConfigEventQueue : kQmgrEventQueue);
    }
  }
}

TEST(ConfigEventMessages, ChangeGivesABeforeAndAfterPair) {
  ConfigChange change;
  change.Reason = MQRC_CONFIG_CHANGE_OBJECT;
  change.Before = {IntParam(MQIA_MAX_Q_DEPTH, 1)};
  change.After = {IntParam(MQIA_MAX_Q_DEPTH, 2)};
  CommandOrigin origin;
  origin.Origin = MQEVO_MSG;
  origin.UserId = "admin";
  // Builds the messages only; no sink or switch is involved, so the result does not depend on
  // other tests.
  std::vector<EventMessage> m = ConfigEvents("QMC", change, origin);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m[0].Pair);
  // Control and sequence number tie the two messages together: the old definition comes first,
  // marked as not last, and the new one closes the pair.
  EXPECT_EQ(m[0].Pcf.Control, MQCFC_NOT_LAST);
  EXPECT_EQ(m[0].Pcf.MsgSeqNumber, 1);
  EXPECT_EQ(m[1].Pcf.Control, MQCFC_LAST);
  EXPECT_EQ(m[1].Pcf.MsgSeqNumber, 2);
  EXPECT_EQ(FindParam(m[0].Pcf.Params, MQIA_MAX_Q_DEPTH)->Int, 1);
  EXPECT_EQ(FindParam(m[1].Pcf.Params, MQIA_MAX_Q_DEPTH)->Int, 2);
  EXPECT_EQ(FindParam(m[1].Pcf.Params, MQIACF_EVENT_ORIGIN)->Int, MQEVO_MSG);
  EXPECT_EQ(Trimmed(FindParam(m[1].Pcf.Params, MQCACF_EVENT_USER_ID)->Str), "admin");
  // A command message's context travels in the event.
  EXPECT_NE(FindParam(m[1].Pcf.Params, MQBACF_EVENT_ACCOUNTING_TOKEN), nullptr);
  // The change above names no object type, so a queue is what a ConfigChange stands for unless
  // told otherwise.
  EXPECT_EQ(FindParam(m[1].Pcf.Params, MQIACF_OBJECT_TYPE)->Int, MQOT_Q);
}

}  // namespace
