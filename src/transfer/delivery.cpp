#include "transfer/delivery.h"

#include <cerrno>
#include <cstdio>

#include "common/streams.h"
#include "display/line_model.h"
#include "mq/call_protocol.h"
#include "mq/connection.h"
#include "platform/platform.h"
#include "run/run_options.h"
#include "transfer/run_state.h"
#include "transfer/put_path.h"

namespace {

bool gUnitOfOne = false;     // a destructive get that feeds an output, without -p
bool gOutputFailed = false;  // a write of message data failed in this run

// The error number of a write that failed: errno when the failing call set
// it, else EIO.
int WriteError() { return errno != 0 ? errno : EIO; }

// Marks the run failed for a file. With `keepEarlier` a reason that told
// of an earlier failure stays the run's reason.
void FileFailed(bool keepEarlier = false) {
  RunState &s = State();
  gOutputFailed = true;
  if (keepEarlier && s.Reason != MQRC_NONE && s.Reason != MQRC_NO_MSG_AVAILABLE) return;
  s.CompCode = MQCC_FAILED;
  s.Reason = MQRC_FILE_SYSTEM_ERROR;
}

void DisplayFailed(std::FILE *stream, int error) {
  std::fprintf(Streams().Error, "Error writing to standard output RC(%d)\n", error);
  FileFailed();
  // The rest of a display whose message went back to its queue is not
  // shown by a later flush.
  platform::DiscardBuffered(stream);
}

// Flushes standard output and the display stream, which carry the display
// and the generator's echo lines. False (reported) when a write failed.
bool DisplayFlushed() {
  for (std::FILE *stream : {stdout, DisplayStream()}) {
    // A write that failed earlier left its error number; the flush may
    // fail afresh.
    const int earlier = errno;
    errno = 0;
    if (std::fflush(stream) == 0 && !std::ferror(stream)) continue;
    DisplayFailed(stream, errno != 0 ? errno : earlier != 0 ? earlier : EIO);
    return false;
  }
  return true;
}

// The unload file back to the size the last commit covered, so it holds
// exactly the messages that have left the queue: a message cut short, or
// one whose get is about to be backed out, is not left in it. What stdio
// still buffers is thrown away first, or a later flush would write it
// behind the cut.
void CutUnloadFileBack() {
  RunState &s = State();
  if (s.UnloadFile == nullptr) return;
  platform::DiscardBuffered(s.UnloadFile);
  if (platform::FileSize(s.UnloadFile) >= 0) platform::TruncateFile(s.UnloadFile, s.UnloadCommittedSize);
}

}  // namespace

int UnitOfWorkSize() {
  // -p (or a '#' command of put mode) may set the interval at any time.
  const int interval = Options().CommitInterval;
  return interval != 0 ? interval : (gUnitOfOne ? 1 : 0);
}

void SettleUnitOfWork() {
  const RunOptions &o = Options();
  const RunState &s = State();
  const bool destructive = s.InputHandle != MQHO_UNUSABLE_HOBJ && !o.Browse;
  const bool delivered = HasOutputs() || s.UnloadFile != nullptr || o.ShowMessages;
  gUnitOfOne = destructive && delivered;
  gOutputFailed = false;
}

bool OutputFailed() { return gOutputFailed; }

bool OutputUnbroken(std::FILE *stream) {
  if (!std::ferror(stream)) return true;
  DisplayFailed(stream, WriteError());
  return false;
}

void UnloadWriteFailed(int error) {
  std::fprintf(Streams().Error, "Error writing to file '%s' RC(%d)\n", State().UnloadFileName.c_str(), error);
  FileFailed();
  CutUnloadFileBack();
}

bool UnloadSettled() {
  RunState &s = State();
  if (s.UnloadFile == nullptr || s.PendingCount != 0) return true;
  errno = 0;
  if (std::fflush(s.UnloadFile) != 0 || std::ferror(s.UnloadFile)) {
    UnloadWriteFailed(WriteError());
    return false;
  }
  NoteCommitted();
  return true;
}

bool OutputsDelivered() {
  RunState &s = State();
  if (!DisplayFlushed()) return false;
  if (s.UnloadFile == nullptr) return true;
  errno = 0;
  if (!std::ferror(s.UnloadFile) && platform::FlushToDevice(s.UnloadFile)) return true;
  UnloadWriteFailed(WriteError());
  return false;
}

void NoteCommitted() {
  RunState &s = State();
  if (s.UnloadFile == nullptr) return;
  const long long size = platform::FileSize(s.UnloadFile);
  if (size >= 0) s.UnloadCommittedSize = size;
}

void BackoutPending() {
  RunState &s = State();
  if (s.PendingCount == 0 && UnitOfWorkSize() == 0) return;
  auto backout = [](MqConnection &conn) {
    if (conn.Handle == MQHC_UNUSABLE_HCONN) return;
    CallSite site;
    site.Qmgr = conn.QmgrName;
    site.Pause = PausePoint::None;
    site.Report = ReportRule::Failed;
    conn.Backout(site);
  };
  if (Options().TwoQmgrs) backout(OutputConnection());
  backout(InputConnection());
  s.PendingCount = 0;
}

void CloseRunOutputs() {
  RunState &s = State();
  // After a reported failure what is left is not reported again.
  if (s.UnloadFile != nullptr) {
    errno = 0;
    const bool written = !std::ferror(s.UnloadFile) && std::fflush(s.UnloadFile) == 0;
    if (!written && !gOutputFailed) {
      std::fprintf(Streams().Error, "Error writing to file '%s' RC(%d)\n", s.UnloadFileName.c_str(), WriteError());
      FileFailed(true);
    }
    std::fclose(s.UnloadFile);
    s.UnloadFile = nullptr;
  }
  for (std::FILE *stream : {stdout, DisplayStream()}) {
    errno = 0;
    const bool shown = !std::ferror(stream) && std::fflush(stream) == 0;
    if (!shown && !gOutputFailed) {
      std::fprintf(Streams().Error, "Error writing to standard output RC(%d)\n", WriteError());
      FileFailed(true);
    }
  }
}
