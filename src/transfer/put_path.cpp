#include "transfer/put_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/fixed_field.h"
#include "common/streams.h"
#include "display/line_model.h"
#include "mq/call_protocol.h"
#include "mq/connection.h"
#include "mq/properties.h"
#include "run/run_options.h"
#include "transfer/delivery.h"
#include "transfer/mq_structures.h"
#include "transfer/run_state.h"
#include "transfer/generator.h"
#include "transfer/get_loop.h"
#include "transfer/header_strip.h"
#include "transfer/load_files.h"
#include "transfer/loop_state.h"
#include "transfer/timing.h"

namespace {

int Verbose() { return Options().VerboseLevel; }

// How the outputs are opened and put to.
struct OutputPlan {
  int Groups = 0;          // opens (or MQPUT1 rounds) per message
  int ObjectsPerOpen = 1;  // 1, or OutputCount for a distribution list
};

OutputPlan Plan() {
  const RunOptions &o = Options();
  OutputPlan plan;
  bool topic = o.OutputCount == 0;
  if (topic) {
    plan.Groups = 1;
  } else if (o.IndividualQueues || o.OutputCount < 2) {
    plan.Groups = o.OutputCount;
  } else {
    plan.Groups = 1;
    plan.ObjectsPerOpen = o.OutputCount;
  }
  return plan;
}

// The first destination index of group `g`.
int FirstDestination(const OutputPlan &plan, int g) { return plan.ObjectsPerOpen > 1 ? 0 : g; }

// The names a report of group `g` shows.
void GroupNames(int first, std::string &qmgr, std::string &object) {
  const RunOptions &o = Options();
  if (o.OutputCount == 0) {
    qmgr.clear();
    object = !o.PubTopicObject.empty() ? o.PubTopicObject : o.PubTopicString;
    return;
  }
  qmgr.assign(o.Outputs[first].ObjectQMgrName, strnlen(o.Outputs[first].ObjectQMgrName, kMqNameLength));
  object.assign(o.Outputs[first].ObjectName, strnlen(o.Outputs[first].ObjectName, kMqNameLength));
}

// Reports a call on group `g`: one line per destination when the queue
// manager gave a reason per destination.
void ReportGroup(const char *call, const OutputPlan &plan, int g, MQLONG rc) {
  int first = FirstDestination(plan, g);
  if (rc == MQRC_MULTIPLE_REASONS && plan.ObjectsPerOpen > 1) {
    for (int i = 0; i < plan.ObjectsPerOpen; ++i) {
      std::string qmgr, object;
      GroupNames(i, qmgr, object);
      ReportCall(call, qmgr.c_str(), object.c_str(), MqStructs().ResponseRecs[i].Reason);
    }
    return;
  }
  std::string qmgr, object;
  GroupNames(first, qmgr, object);
  ReportCall(call, qmgr.c_str(), object.c_str(), rc);
}

// The reason of the worst response record of a distribution list put: the
// first destination that failed, else the first with a warning, else
// MQRC_MULTIPLE_REASONS itself (no records, -R).
MQLONG WorstResponse(int destinations) {
  const MQRR *records = MqStructs().ResponseRecs;
  if (Options().NoResponseRecords) return MQRC_MULTIPLE_REASONS;
  for (MQLONG level : {MQCC_FAILED, MQCC_WARNING})
    for (int i = 0; i < destinations; ++i)
      if (records[i].CompCode == level && records[i].Reason != MQRC_NONE) return records[i].Reason;
  for (int i = 0; i < destinations; ++i)
    if (records[i].Reason != MQRC_NONE) return records[i].Reason;
  return MQRC_MULTIPLE_REASONS;
}

// Points the output MQOD (and the MQPMO) at the destinations of group `g`.
void DescribeGroup(const OutputPlan &plan, int g) {
  const RunOptions &o = Options();
  RunMqStructures &m = MqStructs();
  MQOD &od = m.OutputOd;
  if (o.OutputCount == 0) {
    od.ObjectType = MQOT_TOPIC;
    std::memset(od.ObjectName, ' ', sizeof od.ObjectName);
    std::memset(od.ObjectQMgrName, ' ', sizeof od.ObjectQMgrName);
    if (!o.PubTopicObject.empty()) CopyPadded(od.ObjectName, kMqNameLength, o.PubTopicObject, ' ');
    if (o.PubTopicGiven) {
      od.ObjectString.VSPtr = const_cast<char *>(o.PubTopicString.c_str());
      od.ObjectString.VSLength = static_cast<MQLONG>(o.PubTopicString.size());
      if (od.Version < 4) od.Version = 4;
    }
    return;
  }
  if (plan.ObjectsPerOpen > 1) {
    od.RecsPresent = plan.ObjectsPerOpen;
    m.Pmo.RecsPresent = plan.ObjectsPerOpen;
    if (od.Version < 2) od.Version = 2;
    if (m.Pmo.Version < 2) m.Pmo.Version = 2;
    // The records were attached (by pointer or offset) when the second
    // destination was named; a list made up otherwise gets the pointers.
    if (od.ObjectRecPtr == nullptr && od.ObjectRecOffset == 0) od.ObjectRecPtr = const_cast<MQOR *>(o.Outputs);
    return;
  }
  od.RecsPresent = 0;
  m.Pmo.RecsPresent = 0;
  int first = FirstDestination(plan, g);
  std::memcpy(od.ObjectName, o.Outputs[first].ObjectName, sizeof od.ObjectName);
  std::memcpy(od.ObjectQMgrName, o.Outputs[first].ObjectQMgrName, sizeof od.ObjectQMgrName);
}

MQLONG gOutputOpenOptions = MQOO_OUTPUT;  // computed once the options are known

// The open options of the output side.
MQLONG OutputOpenOptions() {
  const RunOptions &o = Options();
  MQLONG options = o.OutputOpenOptions;
  if (!o.NoFailIfQuiescing) options |= MQOO_FAIL_IF_QUIESCING;
  if (o.ResolveLocalQ) options |= MQOO_RESOLVE_LOCAL_Q;
  if (o.PassAll)
    options |= MQOO_PASS_ALL_CONTEXT;
  else if (o.PassIdentity)
    options |= MQOO_PASS_IDENTITY_CONTEXT;
  if (o.SetAll)
    options |= MQOO_SET_ALL_CONTEXT;
  else if (o.SetIdentity)
    options |= MQOO_SET_IDENTITY_CONTEXT;
  if (o.AltUserSet) {
    options |= MQOO_ALTERNATE_USER_AUTHORITY;
    std::memcpy(MqStructs().OutputOd.AlternateUserId, o.AltUserId, sizeof MqStructs().OutputOd.AlternateUserId);
  }
  return options;
}

char gResObjectString[100];          // resolved topic string of the output open
std::vector<unsigned char> gReplyBuffer;  // the reply of -r+, apart from the message being put

// Puts of got messages refused in a row; at the limit the run ends, as the
// same message comes back after each backout.
constexpr int kMaxRefusedPuts = 10;
int gRefusedInARow = 0;

// Sleeps a delay of the batch or of -W (negative: random up to the magnitude).
void Delay(long ms) { SleepMs(ms); }


// The reply of -r+ after each put. Stop: the run ends.
Flow AwaitReply(const Message &message) {
  const RunOptions &o = Options();
  RunState &s = State();
  RunMqStructures &m = MqStructs();
  MqConnection &in = InputConnection();
  MQMD reply = MQMD_DEFAULT;
  if (o.ReportSet & MQRO_PASS_MSG_ID)
    std::memcpy(reply.MsgId, message.Md.MsgId, sizeof reply.MsgId);
  if (o.ReportSet & MQRO_PASS_CORREL_ID)
    std::memcpy(reply.CorrelId, message.Md.CorrelId, sizeof reply.CorrelId);
  if (o.Convert) {
    reply.Encoding = o.ConvertEncoding;
    reply.CodedCharSetId = o.ConvertCCSID;
  }
  MQGMO &gmo = m.Gmo;
  gmo.Options &= ~(MQGMO_SYNCPOINT | MQGMO_NO_SYNCPOINT | MQGMO_SYNCPOINT_IF_PERSISTENT);
  if (UnitOfWorkSize() != 0) {
    gmo.Options |= MQGMO_SYNCPOINT;
    s.PendingCount += 1;
  } else {
    gmo.Options |= MQGMO_NO_SYNCPOINT;
  }
  gmo.WaitInterval = o.WaitMs;
  if (gReplyBuffer.size() < message.Buffer.size()) gReplyBuffer.resize(message.Buffer.size());
  std::string replyQ(o.ReplyToQ, strnlen(o.ReplyToQ, kMqNameLength));
  CallSite site;
  site.Report = ReportRule::Caller;  // a truncated reply grows the buffer unreported
  for (;;) {
    MQLONG length = 0;
    CallOutcome got = in.Get(s.ReplyHandle, reply, gmo, static_cast<MQLONG>(gReplyBuffer.size()),
                             gReplyBuffer.data(), length, site);
    s.CompCode = got.CompCode;
    s.Reason = got.Reason;
    if (s.CompCode != MQCC_FAILED && s.Reason != MQRC_TRUNCATED_MSG_FAILED) WriteSeparator();
    if (s.Reason == MQRC_TRUNCATED_MSG_FAILED) {
      gReplyBuffer.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (s.Reason != MQRC_NONE) {
      ReportCall("MQGET", in.QmgrName, replyQ.c_str(), s.Reason);
      return DecideAfterFailure();
    }
    if (Verbose() >= 2) ReportCall("MQGET", in.QmgrName, replyQ.c_str(), s.Reason);
    if (Verbose() >= 3 || o.DisplayLetters.find('l') != std::string::npos)
      std::fprintf(Streams().Error, "MQGET %ld bytes\n", static_cast<long>(length));
    return Flow::Continue;
  }
}

// Sets the syncpoint choice of this put.
void ChooseSyncpoint(const Message &message, bool putMode) {
  RunMqStructures &m = MqStructs();
  m.Pmo.Options &= ~(MQPMO_SYNCPOINT | MQPMO_NO_SYNCPOINT);
  if (UnitOfWorkSize() == 0) {
    m.Pmo.Options |= MQPMO_NO_SYNCPOINT;
  } else if (putMode) {
    State().PendingCount += 1;
    m.Pmo.Options |= MQPMO_SYNCPOINT;
  } else if ((m.Gmo.Options & MQGMO_SYNCPOINT_IF_PERSISTENT) && message.Md.Persistence != MQPER_PERSISTENT) {
    m.Pmo.Options |= MQPMO_NO_SYNCPOINT;
  } else {
    m.Pmo.Options |= MQPMO_SYNCPOINT;
  }
}

// Fills the MQPMO and the MQMD for one put, as the options ask.
void PrepareDescriptors(Message &message, bool putMode) {
  const RunOptions &o = Options();
  RunState &s = State();
  MQPMO &pmo = MqStructs().Pmo;
  MQMD &md = message.Md;
  if (!o.NoFailIfQuiescing) pmo.Options |= MQPMO_FAIL_IF_QUIESCING;
  if (o.ResolveLocalQ) pmo.Options |= MQPMO_RESOLVE_LOCAL_Q;
  if (o.Retain) pmo.Options |= MQPMO_RETAIN;
  if (o.SuppressReplyTo) pmo.Options |= MQPMO_SUPPRESS_REPLYTO;
  if (o.NotOwnSubs) pmo.Options |= MQPMO_NOT_OWN_SUBS;
  if (o.WarnNoMatch) pmo.Options |= MQPMO_WARN_IF_NO_SUBS_MATCHED;
  pmo.PubLevel = o.PubLevel;
  if (o.Persistence != -1) md.Persistence = o.Persistence;
  if (o.Segmentation) {
    md.MsgFlags |= MQMF_SEGMENTATION_ALLOWED;
    if (md.Version < 2) md.Version = 2;
  }
  if (!o.NoHashCommands && message.Length > 0 && message.Buffer[0] == '#') WriteChecksumAndEcho(message);
  md.Report = (md.Report & ~o.ReportClear) | o.ReportSet;
  md.Priority = o.Priority;
  if (o.ZeroMsgId) std::memset(md.MsgId, 0, sizeof md.MsgId);
  if (o.ExpirySet) md.Expiry = o.Expiry;
  if (putMode && o.Convert) {
    md.Encoding = o.ConvertEncoding;
    md.CodedCharSetId = o.ConvertCCSID;
  }
  if (o.MsgTypeSet)
    md.MsgType = o.MsgType;
  else if (o.ReplyGiven)
    md.MsgType = MQMT_REQUEST;
  if (o.FormatSet) std::memcpy(md.Format, o.Format, 8);
  if (o.PassAll || o.PassIdentity || o.SetAll || o.SetIdentity) {
    pmo.Context = s.InputHandle;
    pmo.Options &= ~(MQPMO_PASS_ALL_CONTEXT | MQPMO_PASS_IDENTITY_CONTEXT | MQPMO_SET_ALL_CONTEXT |
                     MQPMO_SET_IDENTITY_CONTEXT);
    pmo.Options |= o.PassAll        ? MQPMO_PASS_ALL_CONTEXT
                   : o.PassIdentity ? MQPMO_PASS_IDENTITY_CONTEXT
                   : o.SetAll       ? MQPMO_SET_ALL_CONTEXT
                                    : MQPMO_SET_IDENTITY_CONTEXT;
  }
  if (o.NoContext) pmo.Options |= MQPMO_NO_CONTEXT;
  if (o.PutMsgIdSet) std::memcpy(md.MsgId, o.PutMsgId, sizeof md.MsgId);
  if (o.PutCorrelIdSet) std::memcpy(md.CorrelId, o.PutCorrelId, sizeof md.CorrelId);
  if (o.PutGroupIdSet) {
    std::memcpy(md.GroupId, o.PutGroupId, sizeof md.GroupId);
    md.MsgFlags = MQMF_MSG_IN_GROUP;
  }
  if (o.ZeroGroupId) {
    md.MsgFlags &= ~(MQMF_MSG_IN_GROUP | MQMF_LAST_MSG_IN_GROUP);
    std::memset(md.GroupId, 0, sizeof md.GroupId);
  }
  if (o.UserIdSet) std::memcpy(md.UserIdentifier, o.UserIdentifier, sizeof md.UserIdentifier);
  // A got message's handle travels with it; a typed or generated message
  // carries the properties the editor built.
  MQHMSG handle = message.Handle != MQHM_NONE ? message.Handle : putMode ? PropertyHandle() : MQHM_NONE;
  if (handle != MQHM_NONE && pmo.Version < 3) pmo.Version = 3;
  if (pmo.Version >= 3) pmo.NewMsgHandle = handle;
}

// One MQPUT or MQPUT1 of group `g`. Stop: the run ends.
Flow PutGroup(Message &message, const OutputPlan &plan, int g, bool putMode) {
  const RunOptions &o = Options();
  RunState &s = State();
  RunMqStructures &m = MqStructs();
  MqConnection &out = OutputConnection();
  bool showLength = o.DisplayLetters.find('l') != std::string::npos;
  const char *call = o.UsePut1 ? "MQPUT1" : "MQPUT";
  MQLONG length = static_cast<MQLONG>(message.Length);
  CallSite site;
  site.WriteReport = [&](const char *name, MQLONG rc) { ReportGroup(name, plan, g, rc); };
  site.JustBefore = [&] {
    if (o.UsePut1) DescribeGroup(plan, g);
    if (showLength) std::fprintf(Streams().Error, "%s %ld bytes\n", call, static_cast<long>(length));
  };
  CallOutcome put = o.UsePut1
                        ? out.Put1(m.OutputOd, message.Md, m.Pmo, length, message.Buffer.data(), site)
                        : out.Put(s.OutputHandles[FirstDestination(plan, g)], message.Md, m.Pmo, length,
                                  message.Buffer.data(), site);
  s.CompCode = put.CompCode;
  s.Reason = put.Reason;
  if (Verbose() >= 3) std::fprintf(Streams().Error, "%s %ld bytes\n", call, static_cast<long>(length));
  // A distribution list that took the message only in part is a failed put
  // too: the destinations that refused it would silently go without.
  if (!put.Failed() && put.Reason == MQRC_MULTIPLE_REASONS && plan.ObjectsPerOpen > 1) {
    if (Verbose() < 2) ReportGroup(call, plan, g, put.Reason);
    put.CompCode = MQCC_FAILED;
  }
  if (put.Failed()) {
    // The run's reason is the worst destination's, not "multiple reasons".
    if (put.Reason == MQRC_MULTIPLE_REASONS && plan.ObjectsPerOpen > 1) s.Reason = WorstResponse(plan.ObjectsPerOpen);
    s.CompCode = MQCC_FAILED;
    // A message got and not delivered goes back to its queue, with whatever
    // else its unit of work holds; a continue answer then gets it again,
    // but not for ever (answers read at the end of input say continue).
    if (putMode) return DecideAfterFailure();
    BackoutPending();
    if (DecideAfterFailure() == Flow::Stop || ++gRefusedInARow >= kMaxRefusedPuts) return Flow::Stop;
    return Flow::Continue;
  }
  gRefusedInARow = 0;
  if (s.CompCode == MQCC_WARNING && s.Reason == MQRC_NO_SUBS_MATCHED)
    std::fputs("Warning: No subscriptions matched.\n", Streams().Error);
  return Flow::Continue;
}

}  // namespace

void ComputeOutputOpenOptions() { gOutputOpenOptions = OutputOpenOptions(); }

bool HasOutputs() {
  const RunOptions &o = Options();
  return o.OutputCount > 0 || o.PubTopicGiven || !o.PubTopicObject.empty();
}

Flow CommitPoints(bool deadline) {
  RunState &s = State();
  const int interval = UnitOfWorkSize();
  // Output that failed ends the run: its messages went back to their queue.
  if (interval != 0 && s.PendingCount >= interval) {
    if (!CommitPoint() && (OutputFailed() || DecideAfterFailure() == Flow::Stop)) return Flow::Stop;
  }
  if (deadline && s.PendingCount != 0 && s.TxnDeadline != 0 && NowSeconds() >= s.TxnDeadline) {
    if (!CommitPoint() && (OutputFailed() || DecideAfterFailure() == Flow::Stop)) return Flow::Stop;
  }
  return Flow::Continue;
}

Flow OpenReplyQueue() {
  RunOptions &o = Options();
  RunState &s = State();
  RunMqStructures &m = MqStructs();
  if (!o.AwaitReply) return Flow::Continue;
  MqConnection &in = InputConnection();
  MQOD &od = m.InputOd;
  CopyPadded(od.ObjectName, kMqNameLength, std::string_view(o.ReplyToQ, strnlen(o.ReplyToQ, kMqNameLength)), ' ');
  MQLONG options = MQOO_INPUT_SHARED | MQOO_FAIL_IF_QUIESCING;
  if (o.AltUserSet) {
    std::memcpy(od.AlternateUserId, o.AltUserId, sizeof od.AlternateUserId);
    options |= MQOO_ALTERNATE_USER_AUTHORITY;
  }
  m.Gmo.Options &= ~MQGMO_BROWSE_FIRST;
  CallSite site;
  site.Qmgr = in.QmgrName;
  site.Object = o.ReplyToQ;
  site.Report = ReportRule::NotOk;
  site.AskOnFailure = true;
  CallOutcome opened = in.Open(od, options, s.ReplyHandle, site);
  s.CompCode = opened.CompCode;
  s.Reason = opened.Reason;
  if (opened.Next == Flow::Stop) return Flow::Stop;
  if (Verbose() >= 3) std::fprintf(Streams().Error, "MQHOBJ = %d\n", s.ReplyHandle);
  // A model queue gives the name of the dynamic queue it made.
  std::memcpy(o.ReplyToQ, od.ObjectName, kMqNameLength);
  std::memcpy(o.ReplyToQMgr, od.ObjectQMgrName, kMqNameLength);
  o.ReplyToQ[kMqNameLength] = o.ReplyToQMgr[kMqNameLength] = '\0';
  return Flow::Continue;
}

Flow OpenOutputs() {
  const RunOptions &o = Options();
  RunState &s = State();
  RunMqStructures &m = MqStructs();
  if (!HasOutputs()) return Flow::Continue;
  OutputPlan plan = Plan();
  if (plan.ObjectsPerOpen > 1) DescribeGroup(plan, 0);
  if (o.UsePut1) return Flow::Continue;
  MqConnection &out = OutputConnection();
  MQLONG options = gOutputOpenOptions;
  for (int g = 0; g < plan.Groups; ++g) {
    MQOD &od = m.OutputOd;
    DescribeGroup(plan, g);
    od.ResObjectString.VSPtr = gResObjectString;
    od.ResObjectString.VSBufSize = sizeof gResObjectString;
    MQHOBJ &handle = s.OutputHandles[FirstDestination(plan, g)];
    CallSite site;
    site.Report = ReportRule::NotOk;
    site.AskOnFailure = true;
    site.WriteReport = [&](const char *name, MQLONG rc) { ReportGroup(name, plan, g, rc); };
    CallOutcome opened = out.Open(od, options, handle, site);
    s.CompCode = opened.CompCode;
    s.Reason = opened.Reason;
    if (opened.Next == Flow::Stop) return Flow::Stop;
    if (Verbose() >= 3) {
      std::fprintf(Streams().Error, "MQHOBJ = %d\n", handle);
      if (od.RecsPresent != 0) {
        std::fprintf(Streams().Error, "KnownDestCount   : %ld\n", static_cast<long>(od.KnownDestCount));
        std::fprintf(Streams().Error, "UnknownDestCount : %ld\n", static_cast<long>(od.UnknownDestCount));
        std::fprintf(Streams().Error, "InvalidDestCount : %ld\n", static_cast<long>(od.InvalidDestCount));
      }
    }
  }
  return Flow::Continue;
}

namespace {

// The message now in the buffer: a "#" line is a generator command (unless
// "#" commands are off), anything else one plain message.
LineOutcome MessageOrCommand(Message &message, bool fixedMessage) {
  if (!Options().NoHashCommands && message.Length > 0 && message.Buffer[0] == '#') {
    switch (ParseCommand(message, fixedMessage)) {
      case CommandOutcome::PutBatch: return LineOutcome::Message;
      case CommandOutcome::LineDone: return LineOutcome::Skip;
      case CommandOutcome::EndRun: return LineOutcome::End;
    }
  }
  Batch() = BatchValues{};
  Generator() = GeneratorCommand{};
  return LineOutcome::Message;
}

// A line longer than the largest message buffer ends the run.
LineOutcome RefuseLongLine() {
  const RunOptions &o = Options();
  RunState &s = State();
  if (o.InputIsFile)
    std::fprintf(Streams().Error, "Line in input file '%s' is longer than %ld bytes\n", o.InputFileName.c_str(),
                 static_cast<long>(kMaxLineLength));
  else
    std::fprintf(Streams().Error, "Input line is longer than %ld bytes\n", static_cast<long>(kMaxLineLength));
  s.CompCode = MQCC_FAILED;
  s.Reason = MQRC_FILE_SYSTEM_ERROR;
  return LineOutcome::End;
}

}  // namespace

LineOutcome ReadNextLine(Message &message) {
  const RunOptions &o = Options();
  RunState &s = State();
  if (o.FixedMessage) {
    LoopState &loop = Loop();
    if (loop.FixedMessageTaken) return LineOutcome::End;
    loop.FixedMessageTaken = true;
    return MessageOrCommand(message, true);
  }
  std::FILE *in = o.InputStream != nullptr ? o.InputStream : stdin;
  for (;;) {
    if (!o.InputIsFile) {
      std::fputs(">", Streams().Error);
      std::fflush(Streams().Error);
    }
    std::memset(message.Buffer.data(), 0, message.Buffer.size() < 100 ? message.Buffer.size() : 100);
    // One line, growing the buffer (doubled, a multiple of 1024) while the
    // line does not fit.
    std::size_t length = 0;
    bool sawNewline = false;
    int c = 0;
    while ((c = std::getc(in)) != EOF) {
      if (length + 1 >= message.Buffer.size()) {
        // A line with no end (a device such as /dev/zero, or a file without
        // line ends) grows only up to the largest message buffer.
        if (length >= kMaxLineLength) return RefuseLongLine();
        // The bytes read so far are the message while the buffer grows.
        message.Length = length;
        std::size_t grown = (message.Buffer.size() * 2) / 1024 * 1024;
        if (grown <= message.Buffer.size()) grown = message.Buffer.size() + 1024;
        if (grown > kMaxLineLength + 1) grown = kMaxLineLength + 1;
        if (!ResizeMessageBuffer(message, grown, true)) return LineOutcome::End;
      }
      message.Buffer[length++] = static_cast<unsigned char>(c);
      if (c == '\n') {
        sawNewline = true;
        break;
      }
    }
    if (length == 0 && c == EOF) {
      // The output queue belongs to the output connection, which with two
      // queue managers is not the input one.
      if (o.CloseDelete && s.OutputHandles[0] != -1) {
        std::string qmgr(o.Outputs[0].ObjectQMgrName, strnlen(o.Outputs[0].ObjectQMgrName, kMqNameLength));
        std::string object(o.Outputs[0].ObjectName, strnlen(o.Outputs[0].ObjectName, kMqNameLength));
        if (CloseObject(OutputConnection(), qmgr.c_str(), object.c_str(), s.OutputHandles[0], RunCloseOptions())) {
          std::fputs("Continue ?\n", stdout);
          std::fflush(stdout);
          char answer[100];
          std::clearerr(stdin);
          if (std::fgets(answer, sizeof answer, stdin) != nullptr && answer[0] == 'y') {
            std::clearerr(in);
            continue;
          }
        }
      }
      return LineOutcome::End;
    }
    message.Buffer[length] = '\0';
    if (!o.NoHashCommands && length == 2 && message.Buffer[0] == '?' && message.Buffer[1] == '\n') {
      WriteGeneratorHelp();
      continue;
    }
    if (!o.KeepNewline && sawNewline) message.Buffer[--length] = '\0';
    message.Length = length;
    std::memcpy(message.Md.Format, MQFMT_STRING, 8);
    if (o.Convert) {
      message.Md.Encoding = o.ConvertEncoding;
      message.Md.CodedCharSetId = o.ConvertCCSID;
    }
    return MessageOrCommand(message, false);
  }
}

void PrepareBatch(Message &message, bool putMode) {
  const RunOptions &o = Options();
  // -dU: the message is shown and put without the headers it names.
  if (o.StripGiven) StripMessageHeaders(message);
  MQMD &md = message.Md;
  if (o.ReplyToQ[0] != '\0') {
    CopyPadded(md.ReplyToQ, kMqNameLength, std::string_view(o.ReplyToQ, strnlen(o.ReplyToQ, kMqNameLength)), ' ');
    CopyPadded(md.ReplyToQMgr, kMqNameLength, std::string_view(o.ReplyToQMgr, strnlen(o.ReplyToQMgr, kMqNameLength)),
               ' ');
  }
  if (putMode) StartTimer();
}

Flow PutBatch(Message &message, bool putMode) {
  const RunOptions &o = Options();
  const BatchValues &b = Batch();
  const GeneratorCommand &gen = Generator();
  bool outputs = HasOutputs();
  OutputPlan plan = outputs ? Plan() : OutputPlan{};
  long reps = putMode ? b.Reps : 1;
  for (long j = 0; j < reps; ++j) {
    if (putMode && b.Size < 0) {
      unsigned long magnitude = 0UL - static_cast<unsigned long>(b.Size);
      std::size_t length = 0;
      while (length == 0) length = static_cast<std::size_t>(Random15() * magnitude / kRandom15Max);
      message.Length = length;  // the command made the buffer as large as the magnitude
    }
    if (putMode && gen.IndexMode != 0 && !FormatIndex(message, j + 1)) return Flow::Stop;
    if (outputs) {
      ChooseSyncpoint(message, putMode);
      if (putMode || Loop().DisplayFlag) {
        for (int g = 0; g < plan.Groups; ++g) {
          // The generator's echo lines and the display show the message
          // before it is put; output that failed stops it there.
          errno = 0;
          PrepareDescriptors(message, putMode);
          if (o.ShowMessages) {
            if (!o.DisplayLetters.empty()) WriteSeparator();
            ShowMessage(message, "", true);
          }
          if (!OutputUnbroken(stdout) || !OutputUnbroken(DisplayStream())) {
            if (!putMode) BackoutPending();
            return Flow::Stop;
          }
          if (PutGroup(message, plan, g, putMode) == Flow::Stop) return Flow::Stop;
        }
      }
      if (b.Delay != 0 && j + 1 < reps) Delay(b.Delay);
    }
    // A message got is committed by the loop once it is also unloaded and
    // shown; a line put here.
    if (!outputs) {
      if (putMode && CommitPoints(false) == Flow::Stop) return Flow::Stop;
    } else {
      if (putMode && CommitPoints(true) == Flow::Stop) return Flow::Stop;
      if (o.AwaitReply && AwaitReply(message) == Flow::Stop) return Flow::Stop;
    }
    if (o.LimitCount > 0) Options().LimitCount -= 1;
  }
  if (putMode && o.Timings) {
    int counter = static_cast<int>(reps);
    WriteTiming(counter, 0);
  }
  return Flow::Continue;
}
