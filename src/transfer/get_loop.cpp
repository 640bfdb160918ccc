#include "transfer/get_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/fixed_field.h"
#include "common/object_names.h"
#include "common/streams.h"
#include "display/api_display.h"
#include "display/line_model.h"
#include "mq/call_protocol.h"
#include "mq/connection.h"
#include "run/run_options.h"
#include "transfer/delivery.h"
#include "transfer/mq_structures.h"
#include "transfer/run_state.h"
#include "transfer/generator.h"
#include "transfer/load_files.h"
#include "transfer/loop_state.h"
#include "transfer/pubsub.h"
#include "transfer/put_path.h"
#include "transfer/timing.h"

namespace {

int Verbose() { return Options().VerboseLevel; }
bool HasLetter(char c) { return Options().DisplayLetters.find(c) != std::string::npos; }

// The warnings of a get with conversion: the message was got, as stored
// (or partly converted), and is handled like any other; stopping on them
// would drop a message the get has already removed.
bool ConversionWarning(MQLONG rc) {
  switch (rc) {
    case MQRC_NOT_CONVERTED:
    case MQRC_CONVERTED_STRING_TOO_BIG:
    case MQRC_CONVERTED_MSG_TOO_BIG:
    case MQRC_FORMAT_ERROR:
    case MQRC_SOURCE_CCSID_ERROR:
    case MQRC_SOURCE_INTEGER_ENC_ERROR:
    case MQRC_SOURCE_DECIMAL_ENC_ERROR:
    case MQRC_SOURCE_FLOAT_ENC_ERROR:
    case MQRC_TARGET_CCSID_ERROR:
    case MQRC_TARGET_INTEGER_ENC_ERROR:
    case MQRC_TARGET_DECIMAL_ENC_ERROR:
    case MQRC_TARGET_FLOAT_ENC_ERROR: return true;
    default: return false;
  }
}

// The reasons after which a message was got.
bool MessageGot(MQLONG rc) {
  return rc == MQRC_NONE || rc == MQRC_TRUNCATED_MSG_ACCEPTED || ConversionWarning(rc);
}

char gSelectionResult[100];  // resolved selection string of the input open

// The echo of -e and -E: the message back to its ReplyToQ as a reply.
void Echo(const Message &message) {
  const RunOptions &o = Options();
  RunMqStructures &m = MqStructs();
  MqConnection &in = InputConnection();
  const MQMD &got = message.Md;
  MQMD md = got;
  md.MsgType = MQMT_REPLY;
  if (!(got.Report & MQRO_PASS_MSG_ID)) std::memset(md.MsgId, 0, sizeof md.MsgId);
  if (!(got.Report & MQRO_PASS_CORREL_ID)) std::memcpy(md.CorrelId, got.MsgId, sizeof md.CorrelId);
  if (o.EchoSetReplyQMgr) {
    std::memset(md.ReplyToQ, 0, sizeof md.ReplyToQ);
    std::memset(md.ReplyToQMgr, 0, sizeof md.ReplyToQMgr);
  }
  MQOD od = MQOD_DEFAULT;
  std::memcpy(od.ObjectName, got.ReplyToQ, sizeof od.ObjectName);
  std::memcpy(od.ObjectQMgrName, got.ReplyToQMgr, sizeof od.ObjectQMgrName);
  const long length = static_cast<long>(message.Length);
  char qmgr[kMqNameLength + 1] = {}, queue[kMqNameLength + 1] = {};
  std::memcpy(qmgr, od.ObjectQMgrName, kMqNameLength);
  std::memcpy(queue, od.ObjectName, kMqNameLength);
  CallSite site;
  site.Qmgr = qmgr;
  site.Object = queue;
  site.Report = ReportRule::AnyReason;
  site.JustBefore = [&] {
    if (HasLetter('l')) std::fprintf(Streams().Error, "MQPUT1 %ld bytes\n", length);
  };
  // A reply to a message got under syncpoint goes in the same unit of work:
  // if the message goes back to its queue (its display failed), so does
  // the reply, and the request is not answered twice.
  MQPMO pmo = m.Pmo;
  if (m.Gmo.Options & MQGMO_SYNCPOINT) {
    pmo.Options &= ~MQPMO_NO_SYNCPOINT;
    pmo.Options |= MQPMO_SYNCPOINT;
  }
  in.Put1(od, md, pmo, static_cast<MQLONG>(message.Length), message.Buffer.data(), site);
  std::memcpy(m.Pmo.ResolvedQName, pmo.ResolvedQName, sizeof pmo.ResolvedQName);
  std::memcpy(m.Pmo.ResolvedQMgrName, pmo.ResolvedQMgrName, sizeof pmo.ResolvedQMgrName);
  if (Verbose() >= 3) std::fprintf(Streams().Error, "MQPUT1 %ld bytes\n", length);
}

// The end of a get run: the timing line. When the queue ran empty the last
// get waited -w for nothing, and that wait is left out; at the message limit
// the last get brought a message and nothing is left out (taking the wait
// off there would show a run of any length as taking no time).
void FinalTiming(bool queueEmpty) {
  const RunOptions &o = Options();
  if (o.Timings) WriteTiming(Loop().ProcessedCounter, queueEmpty && o.WaitMs > 0 ? o.WaitMs : 0);
}

// Closes the input queue with quiesce or delete when asked. True when
// messages remain and getting goes on. A browse leaves every message where
// it is, so browsing on could never empty the queue and the loop would spin
// on the refused close: there "not empty" ends the run with that reason.
bool CloseInputKeepsGoing() {
  const RunOptions &o = Options();
  RunState &s = State();
  if (!(o.CloseQuiesce || o.CloseDelete) || s.InputHandle == MQHO_UNUSABLE_HOBJ) return false;
  MqConnection &in = InputConnection();
  MQLONG reason = MQRC_NONE;
  if (!CloseObject(in, in.QmgrName, o.InputQueue.c_str(), s.InputHandle, RunCloseOptions(), &reason)) return false;
  if (!o.Browse || reason != MQRC_Q_NOT_EMPTY) return true;
  s.CompCode = MQCC_FAILED;
  s.Reason = reason;
  return false;
}

// What one turn of the get side did.
enum class GetOutcome { Got, NextTurn, EndRun };

// The matching and syncpoint choices of the next get.
void PrepareThisGet(Message &message) {
  const RunOptions &o = Options();
  MQGMO &gmo = MqStructs().Gmo;
  MQMD &md = message.Md;
  gmo.MatchOptions = 0;
  if (o.GetMsgIdSet) {
    std::memcpy(md.MsgId, o.GetMsgId, sizeof md.MsgId);
    gmo.MatchOptions |= MQMO_MATCH_MSG_ID;
  } else {
    std::memset(md.MsgId, 0, sizeof md.MsgId);
  }
  if (o.GetCorrelIdSet) {
    std::memcpy(md.CorrelId, o.GetCorrelId, sizeof md.CorrelId);
    gmo.MatchOptions |= MQMO_MATCH_CORREL_ID;
  } else {
    std::memset(md.CorrelId, 0, sizeof md.CorrelId);
  }
  if (o.GetGroupIdSet) {
    std::memcpy(md.GroupId, o.GetGroupId, sizeof md.GroupId);
    gmo.MatchOptions |= MQMO_MATCH_GROUP_ID;
  }
  gmo.Options &= ~(MQGMO_SYNCPOINT | MQGMO_NO_SYNCPOINT | MQGMO_SYNCPOINT_IF_PERSISTENT);
  if (UnitOfWorkSize() != 0 && !o.Browse)
    gmo.Options |= o.CommitIfPersistent ? MQGMO_SYNCPOINT_IF_PERSISTENT : MQGMO_SYNCPOINT;
  else
    gmo.Options |= MQGMO_NO_SYNCPOINT;
}

// The wait of the next get: the rest of the unit of work's time when one is
// open and bounded by -p's maximum, else -w.
MQLONG WaitInterval() {
  const RunOptions &o = Options();
  const RunState &s = State();
  if (s.PendingCount != 0 && UnitOfWorkSize() != 0 && o.MaxTxnMs >= 1) {
    double remaining = (s.TxnDeadline - NowSeconds()) * 1000;
    if (remaining <= 0) return 0;
    return remaining < o.MaxTxnMs ? static_cast<MQLONG>(remaining) : o.MaxTxnMs;
  }
  return o.WaitMs;
}

// The queue is empty. Returns the outcome of the turn.
GetOutcome QueueEmpty() {
  const RunOptions &o = Options();
  RunState &s = State();
  // -p keeps getting after committing what the empty queue left pending; a
  // unit of one message (a skipped one is all it can hold here) is committed
  // below, without another wait.
  if (s.PendingCount != 0 && o.CommitInterval != 0 && o.MaxTxnMs != -1) {
    if (CommitPoint()) return GetOutcome::NextTurn;
    return OutputFailed() || DecideAfterFailure() == Flow::Stop ? GetOutcome::EndRun : GetOutcome::NextTurn;
  }
  if (!o.VeryQuiet) std::fputs("No more messages.\n", Streams().Error);
  if (CloseInputKeepsGoing()) return GetOutcome::NextTurn;
  if (UnitOfWorkSize() != 0 && s.PendingCount != 0 && !CommitPoint() && (OutputFailed() || DecideAfterFailure() == Flow::Stop))
    return GetOutcome::EndRun;
  FinalTiming(true);
  return DecideAfterFailure() == Flow::Stop ? GetOutcome::EndRun : GetOutcome::NextTurn;
}

// The bookkeeping of a message got: pending count and deadline, counters,
// timing, browse cursor, echo.
void MessageTaken(Message &message, MQLONG rc) {
  const RunOptions &o = Options();
  RunState &s = State();
  RunMqStructures &m = MqStructs();
  MqConnection &in = InputConnection();
  bool reportTruncation = !o.VeryQuiet && !o.Summary && o.MaxMsgLength != 0;
  if (rc != MQRC_NONE && Verbose() < 2 && (rc != MQRC_TRUNCATED_MSG_ACCEPTED || reportTruncation))
    ReportCall("MQGET", in.QmgrName, o.InputQueue.c_str(), rc);
  Loop().ProcessedCounter += 1;
  if (UnitOfWorkSize() != 0) {
    // A browsed message counts when it is copied, since its copy is put
    // under syncpoint; with -1 no output handle is open, and the copies
    // must still be committed.
    bool pending = (m.Gmo.Options & MQGMO_SYNCPOINT) ||
                   ((m.Gmo.Options & MQGMO_SYNCPOINT_IF_PERSISTENT) && message.Md.Persistence == MQPER_PERSISTENT) ||
                   (o.Browse && (s.OutputHandles[0] != MQHO_UNUSABLE_HOBJ || (o.UsePut1 && HasOutputs())));
    if (pending) {
      if (s.PendingCount == 0) {
        if (o.MaxTxnMs < 1) {
          s.TxnDeadline = 0;
        } else {
          double seconds = o.MaxTxnMs / 1000.0;
          s.TxnDeadline = NowSeconds() + (seconds < 1 ? 1 : seconds);
        }
      }
      s.PendingCount += 1;
    }
  }
  if (Verbose() >= 3 || HasLetter('l')) std::fprintf(Streams().Error, "MQGET %ld bytes\n", static_cast<long>(message.Length));
  if (o.Timings && Loop().ProcessedCounter >= Options().PerfLimit) WriteTiming(Loop().ProcessedCounter, 0);
  if (o.Browse && (m.Gmo.Options & MQGMO_BROWSE_FIRST)) {
    m.Gmo.Options &= ~MQGMO_BROWSE_FIRST;
    m.Gmo.Options |= MQGMO_BROWSE_NEXT;
  }
  if (o.Echo) Echo(message);
}

// One get into the message, repeated while the buffer has to grow.
GetOutcome GetMessage(Message &message) {
  const RunOptions &o = Options();
  RunState &s = State();
  RunMqStructures &m = MqStructs();
  MqConnection &in = InputConnection();
  bool maxSet = o.MaxMsgLength >= 0;
  CallSite site;
  site.Qmgr = in.QmgrName;
  site.Object = o.InputQueue.c_str();
  site.Report = ReportRule::VerboseOnly;  // each reason has its own handling below
  site.JustBefore = [&] {
    // A turn that requested its publication has slept before the request.
    if (o.SleepBeforeGet && !PublicationsOnRequest()) SleepMs(o.SleepMs);
    m.Gmo.WaitInterval = WaitInterval();
  };
  for (;;) {
    if (o.Convert) {
      message.Md.Encoding = o.ConvertEncoding;
      message.Md.CodedCharSetId = o.ConvertCCSID;
    }
    if (maxSet && message.Buffer.size() > static_cast<std::size_t>(o.MaxMsgLength))
      message.Buffer = message.Buffer.first(static_cast<std::size_t>(o.MaxMsgLength));
    MQLONG length = 0;
    CallOutcome got = in.Get(s.InputHandle, message.Md, m.Gmo, static_cast<MQLONG>(message.Buffer.size()),
                             message.Buffer.data(), length, site);
    s.CompCode = got.CompCode;
    s.Reason = got.Reason;
    // A truncated get reports the whole message's length; the message in
    // hand never claims more than its buffer holds.
    const std::size_t reported = length < 0 ? 0 : static_cast<std::size_t>(length);
    message.Length = reported < message.Buffer.size() ? reported : message.Buffer.size();
    MQLONG rc = s.Reason;
    if (MessageGot(rc)) {
      Loop().GotCounter += 1;
      Loop().DisplayFlag = o.LimitStart == -1 || Loop().GotCounter >= o.LimitStart;
    } else {
      Loop().DisplayFlag = false;
    }
    if (s.CompCode != MQCC_FAILED) {
      Loop().SeparatorPending = true;
      if (rc != MQRC_TRUNCATED_MSG_FAILED && Loop().DisplayFlag && !o.DisplayLetters.empty()) {
        WriteSeparator();
        // The descriptor and options as the get left them (-dd, -dg).
        ShowStructuresAfterGet(o.InputQueue, message.Md, m.Gmo, message.Buffer.data(),
                               static_cast<int>(message.Length));
      }
    }
    if (s.CompCode == MQCC_WARNING && ConversionWarning(rc)) {
      MessageTaken(message, rc);
      return GetOutcome::Got;
    }
    switch (rc) {
      case MQRC_NONE:
        MessageTaken(message, rc);
        return GetOutcome::Got;
      case MQRC_TRUNCATED_MSG_ACCEPTED:
        if (maxSet && !o.Summary && message.Length > static_cast<std::size_t>(o.MaxMsgLength))
          message.Length = static_cast<std::size_t>(o.MaxMsgLength);
        if (message.Length > message.Buffer.size()) message.Length = message.Buffer.size();
        MessageTaken(message, rc);
        return GetOutcome::Got;
      case MQRC_TRUNCATED_MSG_FAILED: {
        if (!maxSet || reported <= static_cast<std::size_t>(o.MaxMsgLength)) {
          if (ResizeMessageBuffer(message, reported, false)) continue;
        } else {
          std::fprintf(Streams().Error, "Message (%ld bytes) larger than Max size (%ld bytes)\n", static_cast<long>(reported),
                       static_cast<long>(o.MaxMsgLength));
          s.Reason = MQRC_STORAGE_NOT_AVAILABLE;
        }
        return DecideAfterFailure() == Flow::Stop ? GetOutcome::EndRun : GetOutcome::NextTurn;
      }
      case MQRC_NO_MSG_AVAILABLE:
        return QueueEmpty();
      case MQRC_CONNECTION_QUIESCING:
      case MQRC_Q_MGR_QUIESCING:
        if (o.NoFailIfQuiescing) {
          std::fputs(rc == MQRC_CONNECTION_QUIESCING ? "Connection Quiescing ignored\n" : "Queue Manager Quiescing ignored\n",
                     stdout);
          return GetOutcome::NextTurn;
        }
        if (CloseInputKeepsGoing()) return GetOutcome::NextTurn;
        [[fallthrough]];
      default:
        if (Verbose() < 2) ReportCall("MQGET", in.QmgrName, o.InputQueue.c_str(), rc);
        return DecideAfterFailure() == Flow::Stop ? GetOutcome::EndRun : GetOutcome::NextTurn;
    }
  }
}

// True when the -h text occurs in the message.
bool PassesFilter(const Message &message) {
  const RunOptions &o = Options();
  if (!o.FilterGiven || o.FilterText.empty()) return true;
  std::string_view text(reinterpret_cast<const char *>(message.Buffer.data()), message.Length);
  return text.find(o.FilterText) != std::string_view::npos;
}

}  // namespace

MQLONG RunCloseOptions() {
  const RunOptions &o = Options();
  return (o.CloseQuiesce ? MQCO_QUIESCE : MQCO_NONE) | (o.CloseDelete ? MQCO_DELETE : MQCO_NONE);
}

bool CommitPoint() {
  if (!OutputsDelivered()) {
    BackoutPending();
    return false;
  }
  if (!CommitPending()) return false;
  NoteCommitted();
  return true;
}

bool CommitPending() {
  RunState &s = State();
  CallOutcome outcome = CommitAll(Options().TwoQmgrs);
  if (outcome.Reason != MQRC_NONE) {
    s.CompCode = outcome.CompCode;
    s.Reason = outcome.Reason;
    return false;
  }
  s.PendingCount = 0;
  return true;
}

Flow PrepareGet(Message &message) {
  const RunOptions &o = Options();
  RunState &s = State();
  RunMqStructures &m = MqStructs();
  MQGMO &gmo = m.Gmo;
  if (o.AllProperties) {
    MQCMHO &cmho = m.Cmho;
    cmho = MQCMHO_DEFAULT;
    CallSite site;
    site.PauseName = "MQOPEN";  // the same pause line as before an MQOPEN
    site.AskOnFailure = true;
    MQHMSG handle = MQHM_NONE;
    CallOutcome created = InputConnection().CreateMessageHandle(cmho, handle, site);
    s.CompCode = created.CompCode;
    s.Reason = created.Reason;
    if (created.Failed()) {
      if (created.Next == Flow::Stop) return Flow::Stop;
    } else {
      message.Handle = handle;
      if (gmo.Version < 4) gmo.Version = 4;
      gmo.MsgHandle = handle;
      gmo.Options |= MQGMO_PROPERTIES_IN_HANDLE;
    }
  }
  if (!o.NoFailIfQuiescing) gmo.Options |= MQGMO_FAIL_IF_QUIESCING;
  if (o.AcceptTruncated) gmo.Options |= MQGMO_ACCEPT_TRUNCATED_MSG;
  if (o.CompleteMsg) gmo.Options |= MQGMO_COMPLETE_MSG;
  if (o.ForceRfh2) gmo.Options |= MQGMO_PROPERTIES_FORCE_MQRFH2;
  if (o.NoProperties) gmo.Options |= MQGMO_NO_PROPERTIES;
  if (o.Browse) {
    gmo.Options &= ~MQGMO_BROWSE_NEXT;
    gmo.Options |= MQGMO_BROWSE_FIRST;
    if (o.BrowseLock) gmo.Options |= MQGMO_LOCK;
  }
  if (o.Convert) gmo.Options |= MQGMO_CONVERT;
  return Flow::Continue;
}

Flow OpenInput() {
  const RunOptions &o = Options();
  RunState &s = State();
  RunMqStructures &m = MqStructs();
  if (o.InputQueue.empty()) return Flow::Continue;
  MQOD &od = m.InputOd;
  ObjectNames names = SplitObjectName(o.QueueSeparator, o.InputQueue);
  CopyPadded(od.ObjectQMgrName, kMqNameLength, names.QmgrName, ' ');
  CopyPadded(od.ObjectName, kMqNameLength, names.QueueName, ' ');
  MQLONG options = o.Browse ? MQOO_BROWSE : o.InputExclusive ? MQOO_INPUT_EXCLUSIVE : MQOO_INPUT_SHARED;
  if (o.PassAll || o.PassIdentity) options |= MQOO_SAVE_ALL_CONTEXT;
  if (o.AltUserSet) {
    options |= MQOO_ALTERNATE_USER_AUTHORITY;
    std::memcpy(od.AlternateUserId, o.AltUserId, sizeof od.AlternateUserId);
  }
  if (!o.NoFailIfQuiescing) options |= MQOO_FAIL_IF_QUIESCING;
  if (o.ReadAhead) options |= MQOO_READ_AHEAD;
  if (o.NoReadAhead) options |= MQOO_NO_READ_AHEAD;
  if (o.SelectionGiven && !o.SubTopicGiven && !o.SubNameGiven) {
    od.SelectionString.VSPtr = const_cast<char *>(o.SelectionString.c_str());
    od.SelectionString.VSLength = static_cast<MQLONG>(o.SelectionString.size());
    od.SelectionString.VSBufSize = static_cast<MQLONG>(o.SelectionString.size());
    od.ResObjectString.VSPtr = gSelectionResult;
    od.ResObjectString.VSBufSize = sizeof gSelectionResult;
    if (od.Version < 4) od.Version = 4;
  }
  MqConnection &in = InputConnection();
  CallSite site;
  site.Qmgr = in.QmgrName;
  site.Object = o.InputQueue.c_str();
  site.AskOnFailure = true;
  CallOutcome opened = in.Open(od, options, s.InputHandle, site);
  s.CompCode = opened.CompCode;
  s.Reason = opened.Reason;
  if (opened.Next == Flow::Stop) return Flow::Stop;
  if (Verbose() >= 3) std::fprintf(Streams().Error, "MQHOBJ = %d\n", s.InputHandle);
  return Flow::Continue;
}

void TransferLoop(Message &message) {
  RunOptions &o = Options();
  RunState &s = State();
  for (;;) {
    bool putMode = s.InputHandle == MQHO_UNUSABLE_HOBJ;
    if (putMode) {
      Loop().DisplayFlag = true;
      LineOutcome line = ReadNextLine(message);
      if (line == LineOutcome::End) return;
      if (line == LineOutcome::Skip) continue;
    } else {
      if (PublicationsOnRequest() && RequestPublication() == Flow::Stop) return;
      PrepareThisGet(message);
      GetOutcome got = GetMessage(message);
      if (got == GetOutcome::EndRun) return;
      if (got == GetOutcome::NextTurn) continue;
    }
    if (!PassesFilter(message)) {
      if (o.FixedMessage) return;
      continue;
    }
    PrepareBatch(message, putMode);
    if (PutBatch(message, putMode) == Flow::Stop) return;
    // A message got is committed only once everything it went to has it:
    // the puts above, the unload file and the display below. A write that
    // fails sends it back to its queue and ends the run.
    if (s.UnloadFile != nullptr && (UnloadMessage(message) == Flow::Stop || !UnloadSettled())) {
      BackoutPending();
      return;
    }
    if (o.ShowMessages && !HasOutputs() && Loop().DisplayFlag) {
      errno = 0;
      ShowMessage(message, o.InputQueue.c_str(), false);
      if (!OutputUnbroken(DisplayStream())) {
        BackoutPending();
        return;
      }
    }
    if (!putMode && CommitPoints(HasOutputs()) == Flow::Stop) return;
    if (o.FixedMessage) return;
    if (o.LimitCount != 0) continue;
    if (!putMode) FinalTiming(false);
    if (CloseInputKeepsGoing()) {
      o.LimitCount = 99;
      continue;
    }
    return;
  }
}

Flow OpenRunObjects() {
  if (PrepareGet(RunMessage()) == Flow::Stop) return Flow::Stop;
  for (Flow (*open)() : {OpenInput, OpenReplyQueue, OpenOutputs}) {
    if (open() == Flow::Stop) return Flow::Stop;
  }
  return SubscriptionAsked() ? Subscribe() : Flow::Continue;
}

void RunTransfer() {
  // A repeated run (-*) puts its fixed message again, as the options made
  // it: the answer to "connect again" and a '#' command's fill have
  // overwritten the buffer since.
  Message &message = RunMessage();
  if (Options().FixedMessage) {
    if (!Loop().FixedMessageSaved) {
      std::span<const unsigned char> bytes = message.Bytes();
      Loop().FixedMessageCopy.assign(bytes.begin(), bytes.end());
      Loop().FixedMessageSaved = true;
    } else if (Loop().FixedMessageCopy.size() <= message.Buffer.size()) {
      std::copy(Loop().FixedMessageCopy.begin(), Loop().FixedMessageCopy.end(), message.Buffer.begin());
      message.Length = Loop().FixedMessageCopy.size();
    }
  }
  Loop().FixedMessageTaken = false;
  SettleUnitOfWork();
  StartTimer();
  TransferLoop(message);
}
