/*
 * Frames each displayed message with the run's separator or header and footer texts, and holds the
 * loop's state. ShowMessage installs the display hooks, then passes on a DisplaySource that
 * borrows the message's descriptor and bytes. SeparatorPending makes WriteSeparator write once
 * until the flag is set again.
 */
#include "transfer/loop_state.h"

#include <cstdio>
#include <string>

#include "display/display_message.h"
#include "display/line_model.h"
#include "mq/connection.h"
#include "mq/properties.h"
#include "run/run_options.h"
#include "transfer/load_files.h"

namespace {

LoopState gLoop;

// The display's frame of each message: the -y header in place of the
// separator, and the -y footer.
void BeforeDisplay(bool) {
  // Without a header text the line of '=' is not written here; it needs a direct call to
  // WriteSeparator.
  if (Options().HeaderGiven) WriteSeparator();
}
void AfterDisplay() {
  const RunOptions &o = Options();
  if (o.FooterGiven) WriteEscaped(DisplayStream(), o.FooterText.data(), o.FooterText.size());
}

}  // namespace

LoopState &Loop() { return gLoop; }

void WriteSeparator() {
  const RunOptions &o = Options();
  if (o.Summary || !Loop().SeparatorPending) return;
  if (o.HeaderGiven) {
    WriteEscaped(DisplayStream(), o.HeaderText.data(), o.HeaderText.size());
  } else {
    // One more than the set width: a SeparatorWidth of 79 gives 80 '=' signs.
    std::string line(static_cast<std::size_t>(Options().SeparatorWidth) + 1, '=');
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), DisplayStream());
  }
  Loop().SeparatorPending = false;
}

void ShowMessage(const Message &message, const char *queueName, bool beingPut) {
  static bool hooked = false;
  if (!hooked) {
    DisplayHooks hooks;
    hooks.BeforeMessage = BeforeDisplay;
    hooks.AfterMessage = AfterDisplay;
    hooks.ListProperties = [](MQHMSG handle) { ListProperties(InputConnection().Handle, handle); };
    SetDisplayHooks(hooks);
    hooked = true;
  }
  DisplaySource source;
  source.SourceName = queueName;
  source.Md = &message.Md;
  source.Data = message.Bytes();
  source.DescriptorDisplay = beingPut;
  // The message's own handle wins; PropertyHandle() stands in only for a message being put.
  source.MsgHandle = message.Handle != MQHM_NONE ? message.Handle : beingPut ? PropertyHandle() : MQHM_NONE;
  source.MessageNumber = Loop().GotCounter;
  DisplayMessage(source);
}
