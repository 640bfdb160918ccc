// PCF group accounting (see pcf_format.h).
#include "display/pcf_format.h"

#include <string>

#include "display/table_naming.h"
#include "display/struct_model.h"

namespace {

// "-- End of Command (Inquire queue) --" and its kin: the text placed at the
// right end of a line of dashes as wide as the display.
void WriteDashedLine(DisplayContext &context, const std::string &text, LineWriterFn writer, void *user) {
  LineBuilder line;
  long width = context.Width;
  if (width > kDisplayLineCapacity) width = kDisplayLineCapacity;
  long dashes = width - static_cast<long>(text.size());
  for (long i = 0; i < dashes; ++i) line.Char(u'-');
  line.Text850(text);
  writer(user, &context, line.Data(), line.Length());
}

// " PCF group (description)" or " Command (description)" of an open group.
std::string GroupText(const PcfGroup &group) {
  const ConstTable *table = ResolveTable(group.IsCommand ? TableId::PcfCommand : TableId::ParameterId);
  std::string text = group.IsCommand ? " Command" : " PCF group";
  text += table != nullptr ? NameValue(*table, group.Name, 0) : std::string(" (Unrecognised)");
  return text;
}

// Writes the end line of every complete innermost group and removes it.
// True when at least one was closed.
bool CloseCompleteGroups(DisplayContext &context, LineWriterFn writer, void *user) {
  bool closed = false;
  while (context.PcfGroupCount > 0) {
    PcfGroup &group = context.PcfGroups[context.PcfGroupCount - 1];
    if (group.Counted < group.Expected) break;
    WriteDashedLine(context, "-- End of" + GroupText(group) + " --", writer, user);
    --context.PcfGroupCount;
    closed = true;
  }
  return closed;
}

}  // namespace

// See pcf_format.h.
void AccountPcfStructure(DisplayContext &context, const PcfStructureEnd &end, LineWriterFn writer, void *user) {
  bool closing = false;
  if (end.StructFlags & (kStructPcfHeader | kStructPcfGroup)) {
    // A group counts as one parameter of the group it stands in.
    if (context.PcfGroupCount > 0) ++context.PcfGroups[context.PcfGroupCount - 1].Counted;
    // Groups deeper than the list holds are not followed: their parameters
    // count against the enclosing group.
    if (context.PcfGroupCount < kMaxPcfGroups) {
      PcfGroup &group = context.PcfGroups[context.PcfGroupCount++];
      group.IsCommand = (end.StructFlags & kStructPcfHeader) != 0;
      group.Name = end.Name;
      group.Expected = end.ParmCount;
      group.Counted = 0;
    }
    closing = end.ParmCount <= 0 || (context.PcfGroupCount > 0 &&
                                     context.PcfGroups[context.PcfGroupCount - 1].Counted >=
                                         context.PcfGroups[context.PcfGroupCount - 1].Expected);
  } else if ((end.StructFlags & kStructPcfParameter) && context.PcfGroupCount > 0) {
    PcfGroup &group = context.PcfGroups[context.PcfGroupCount - 1];
    ++group.Counted;
    closing = group.Counted >= group.Expected;
  }
  if (closing && CloseCompleteGroups(context, writer, user) && context.PcfGroupCount == 0 &&
      end.RemainingAfter > 0) {
    WriteDashedLine(context, "-- Fields not in PCF parameter count --", writer, user);
  }
  if (end.RemainingAfter <= 0 && context.PcfGroupCount > 0) {
    for (int i = context.PcfGroupCount - 1; i >= 0; --i) {
      WriteDashedLine(context, "-- Field" + GroupText(context.PcfGroups[i]) + " incomplete --", writer, user);
    }
    context.PcfGroupCount = 0;
  }
}
