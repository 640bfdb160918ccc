// DisplayMessage: shows one message on the display stream, as the -d letters
// of the run ask: the summary line, the whole-message hex dump, the formatted
// display through the structure walker, or the plain display of its text.
// Called by the get loop for every message read and by the put path for a
// message being put.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

#include "display/line_model.h"
#include "mq/mqi.h"

// Calls the display makes into the transfer and property code, registered by
// them at start-up. Each may be left null; the display then skips that step.
struct DisplayHooks {
  // Before each message: writes the separator line, or the -y header text in
  // its place; `summary` is true when the summary display is in use.
  void (*BeforeMessage)(bool summary) = nullptr;
  // Lists the properties of the message handle, when one exists.
  void (*ListProperties)(MQHMSG handle) = nullptr;
  // After each message: writes the -y footer text.
  void (*AfterMessage)() = nullptr;
};

// One message to display.
struct DisplaySource {
  std::string_view SourceName;          // the queue it was read from; empty for a message put
  const MQMD *Md = nullptr;             // its descriptor; null when there is none
  std::span<const unsigned char> Data;  // the message bytes (never changed)
  bool DescriptorDisplay = false;       // set by the put path: show the MQMD itself with -dl
  MQHMSG MsgHandle = MQHM_NONE;         // message handle holding its properties, if any
  long MessageNumber = 0;               // messages got so far in the run (the summary line's number)
};

// Displays the message with the run's options (display letters, width,
// end-of-structure level, formatter, raw output, put-time line, time zone).
// `letters` are the -d letters; an empty view means RunOptions DisplayLetters.
void DisplayMessage(const DisplaySource &source, std::string_view letters = {});

// The display width of the run for these display letters: the one the
// driver settled, else 120 after the letters that widen the display, else
// no limit.
int DisplayWidthFor(std::string_view letters);

// Registers the hooks of the transfer and property code, once at start-up;
// each display takes them into its context.
void SetDisplayHooks(const DisplayHooks &hooks);

// The display stream (DisplayStream, SetDisplayStream) is the line
// writer's: display/line_model.h.
