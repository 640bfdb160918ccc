// The structure walker: displays a byte buffer as a structure described by a
// StructDef, following nested structures, the header chain and its Format,
// Encoding and CCSID fields, and handing message bodies to the formatters.
#pragma once

#include "display/display_context.h"
#include "display/line_model.h"
#include "display/struct_model.h"

// Walk results.
inline constexpr int kWalkContinue = 0;
inline constexpr int kWalkStop = 12;  // an incomplete field or an internal error: stop the display

// Most structures active at once; deeper nesting ends the display with an
// error line instead of exhausting the stack.
inline constexpr int kMaxWalkDepth = 64;

// Walks `def` over `remaining` bytes at `position`; both move past what the
// structure occupied.
int WalkStructure(MessageContext &message, StructDef &def, WalkFrame *parent, LineWriterFn writer, void *user,
                  DisplayContext &context, int &remaining, const unsigned char *&position);

// Chooses the descriptor for message data after the headers: "Message
// Content", "Edifact" or a user structure; may set the chosen formatter.
StructDef &ChooseContentRoot(DisplayContext &context, const unsigned char *data, int length,
                             MessageContext &message);
