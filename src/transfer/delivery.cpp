#include "transfer/delivery.h"

#include <cerrno>

#include "common/streams.h"
#include "display/display_message.h"
#include "mq/call_protocol.h"
#include "mq/connection.h"
#include "platform/platform.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "transfer/get_loop.h"
#include "transfer/put_path.h"

namespace {

bool gUnitOfOne = false;  // a destructive get that feeds an output, without -p

// Marks the run failed for a file.
void FileFailed() {
  RunState &s = State();
  s.CompCode = MQCC_FAILED;
  s.Reason = MQRC_FILE_SYSTEM_ERROR;
}

// The unload file back to the size the last commit covered, so it holds
// exactly the messages that have left the queue: a message cut short, or
// one whose get is about to be backed out, is not left in it.
void CutUnloadFileBack() {
  RunState &s = State();
  if (s.UnloadFile == nullptr || platform::FileSize(s.UnloadFile) < 0) return;
  std::clearerr(s.UnloadFile);
  platform::TruncateFile(s.UnloadFile, s.UnloadCommittedSize);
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
}

bool DisplayWritten() {
  std::FILE *stream = DisplayStream();
  // A write that failed inside the display left its error number (the loop
  // clears it before the display); the flush may fail afresh.
  const int earlier = errno;
  errno = 0;
  const bool flushed = std::fflush(stream) == 0;
  if (flushed && !std::ferror(stream)) return true;
  const int error = errno != 0 ? errno : earlier != 0 ? earlier : EIO;
  std::fprintf(Streams().Error, "Error writing to standard output RC(%d)\n", error);
  FileFailed();
  return false;
}

void UnloadWriteFailed(int error) {
  std::fprintf(Streams().Error, "Error writing to file '%s' RC(%d)\n", State().UnloadFileName.c_str(), error);
  FileFailed();
  CutUnloadFileBack();
}

bool UnloadDurable() {
  RunState &s = State();
  if (s.UnloadFile == nullptr) return true;
  errno = 0;
  if (!std::ferror(s.UnloadFile) && platform::FlushToDevice(s.UnloadFile)) return true;
  UnloadWriteFailed(errno != 0 ? errno : EIO);
  return false;
}

bool OutputsDelivered() {
  if (Options().ShowMessages && !DisplayWritten()) return false;
  return UnloadDurable();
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
