// PCF formatting beyond the descriptors: the group accounting that marks
// where a PCF group or a whole command ends, performed by the walker at the
// end of every structure that had a declared length.
#pragma once

#include <cstdint>

#include "display/display_context.h"
#include "display/line_model.h"

// A structure that has just ended, as the group accounting sees it.
struct PcfStructureEnd {
  std::uint32_t StructFlags = 0;      // kStructPcfHeader, kStructPcfGroup, kStructPcfParameter or none
  std::int64_t ParmCount = 0;         // header and group: the parameters that belong to it
  std::int32_t Name = 0;              // header: its Command; group: its Parameter
  int RemainingAfter = 0;             // bytes of the data after the structure
};

// Counts the structure against the open groups, opens a group for a header
// or a group, and writes the end lines of the groups it completes (and the
// "Fields not in PCF parameter count" and "incomplete" lines).
void AccountPcfStructure(DisplayContext &context, const PcfStructureEnd &end, LineWriterFn writer, void *user);
