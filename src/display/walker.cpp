// The structure walker (see walker.h).
#include "display/walker.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/byte_order.h"
#include "display/content_dispatch.h"
#include "display/display_convert.h"
#include "display/pcf_format.h"
#include "display/tables/catalogue.h"
#include "display/value_format.h"
#include "formatters/formatter_choice.h"
#include "run/run_options.h"
#include "userformat/decimal.h"
#include "userformat/selection.h"

namespace {

// Longest null-terminated MQCHARV string followed without a buffer size
// (the MQI's longest object string).
constexpr std::size_t kMaxNullTerminatedString = 10240;

// Label text of a field without a trailing ":" and blanks.
std::string_view TrimmedLabel(const FieldDef &field) {
  std::string_view label(field.Label);
  while (!label.empty() && (label.back() == ' ' || label.back() == ':')) label.remove_suffix(1);
  return label;
}

bool Internal(const char *title) { return title == nullptr || title[0] == 0 || title[0] == '!'; }

// Resolves a CCSID read from a header: 0 and -4 take the nearest enclosing
// non-zero CCSID, -3 is 850, -2 the parent's.
int ResolveCcsid(int value, const WalkFrame &frame) {
  auto nearest = [](const WalkFrame *f) {
    for (; f != nullptr; f = f->Parent) {
      if (f->Ccsid != 0) return f->Ccsid;
    }
    return 0;
  };
  switch (value) {
    case 0: case -4: return nearest(&frame);
    case -3: return 850;
    case -2: return nearest(frame.Parent != nullptr ? frame.Parent : &frame);
    default: return value;
  }
}

// Sets a frame's CCSID with its EBCDIC flag.
void SetFrameCcsid(WalkFrame &frame, int ccsid) {
  frame.Ccsid = ccsid;
  frame.Ebcdic = IsEbcdicCcsid(ccsid) ? 1 : 0;
}

// The value of `field` found in the frames from `frame` outwards (for array
// counts and counted lengths). False when it is in no frame or outside the data.
bool FindFieldValue(const DisplayContext &context, const WalkFrame *frame, const FieldDef *field, std::int64_t &out) {
  for (const WalkFrame *f = frame; f != nullptr; f = f->Parent) {
    for (const StructDef *part = f->Struct; part != nullptr; part = part->Continuation) {
      for (const FieldRow *row = part->Rows; row != nullptr && row->Field != nullptr; ++row) {
        if (row->Field != field) continue;
        const unsigned char *at = f->Start + row->Offset;
        if (IsDecimalKind(field->Kind)) {
          // A count in decimal digits; bytes that hold no number count 0.
          if (at < context.BufferStart || context.BufferEnd - at < field->Length) return false;
          bool valid = false;
          out = DecimalFieldValue(*field, at, f->Ebcdic != 0, valid);
          return true;
        }
        int size = IntegerReadSize(field->Kind);
        if (size == 0) size = 4;
        if (at < context.BufferStart || context.BufferEnd - at < size) return false;
        out = static_cast<std::int32_t>(ReadFieldInteger(*field, at, f->Encoding, f->Ebcdic));
        return true;
      }
    }
  }
  return false;
}

// The value of the first field of the frame's structure that is named from
// `table` (the PCF parameter identifier, the command of a header).
bool FindValueByTable(const DisplayContext &context, const WalkFrame &frame, TableId table, std::int64_t &out) {
  for (const StructDef *part = frame.Struct; part != nullptr; part = part->Continuation) {
    for (const FieldRow *row = part->Rows; row != nullptr && row->Field != nullptr; ++row) {
      if (row->Field->Table == table) return FindFieldValue(context, &frame, row->Field, out);
    }
  }
  return false;
}

// The state of one walk.
class Walk {
 public:
  Walk(MessageContext &message, StructDef &def, WalkFrame *parent, LineWriterFn writer, void *user,
       DisplayContext &context, int &remaining, const unsigned char *&position)
      : Message_(message), Def_(def), Writer_(writer), User_(user), Context_(context), Remaining_(remaining),
        Position_(position) {
    Frame_.Parent = parent;
  }

  int Run();

 private:
  void Begin();
  int WalkRows(StructDef &part);
  int Row(FieldRow *rows, int &index);
  int Element(const FieldRow &row, int arrayIndex, int arrayCount, FieldRow *rows = nullptr, int *index = nullptr);
  int VarString(const FieldRow &row, const FieldDef &field, bool shown);
  int Incomplete(const FieldDef &field, int arrayIndex, int arrayCount);
  int Finish(int status);
  void AccountPcfGroups();
  void Heading();
  void Label(LineBuilder &line, const FieldDef &field, int arrayIndex, int arrayCount);
  void HexColumn(LineBuilder &line, const FieldDef &field, long size);
  long FieldSize(const FieldRow &row);
  std::int64_t WholeElements(const FieldRow &element) const;
  int ShowField(const FieldRow &row, const FieldDef &field, long size, LineBuilder &line, bool shown);
  int WalkNested(StructDef &def, const FieldDef *enclosing, int &remaining, const unsigned char *&position);
  int HeaderChain(const FieldDef &field);
  int RecordOffsets(FieldRow *rows, int &index, bool shown);
  int Sections(const FieldDef &field, bool withHeading);
  void SideEffects(const FieldRow &row, const FieldDef &field);
  void Advance(const FieldRow &row, long size);
  void Write(LineBuilder &line) { Writer_(User_, &Context_, line.Data(), line.Length()); }
  void WriteText(const char *text);
  long Consumed() const { return Position_ - Frame_.Start; }
  long DeclaredRest() const;
  bool Shown(const FieldRow &row) const { return Context_.Level() >= static_cast<int>(row.Flags & kLevelMask); }

  MessageContext &Message_;
  StructDef &Def_;
  WalkFrame Frame_;
  LineWriterFn Writer_;
  void *User_;
  DisplayContext &Context_;
  int &Remaining_;
  const unsigned char *&Position_;
  bool HeadingPending_ = true;
  bool Abandoned_ = false;
  bool Ended_ = false;
  int NameValueCcsid_ = 0;  // CCSID of the name/value sections, when read
};

// Writes one fixed program text as a line.
void Walk::WriteText(const char *text) {
  LineBuilder line;
  line.Text850(text);
  Write(line);
}

// Start of a walk: overrides, catalogue layout, the frame.
void Walk::Begin() {
  if (const OverrideRecord *o = Message_.Override) {
    if (o->Ccsid != 0 && o->Ccsid != Message_.Ccsid) {
      Message_.Ccsid = o->Ccsid;
      Message_.Ebcdic = o->Ebcdic;
    }
    if (o->Encoding != 0) Message_.Encoding = o->Encoding;
  }
  LayoutCatalogue();
  LabelWidth(Def_);
  ComputeHexLayout(Context_);
  WalkFrame *parent = Frame_.Parent;
  Frame_.Struct = &Def_;
  Frame_.Encoding = (Def_.Flags & kStructParentByteOrder) && parent != nullptr ? parent->Encoding : Message_.Encoding;
  int ccsid = Message_.Ccsid;
  for (const WalkFrame *f = parent; ccsid == 0 && f != nullptr; f = f->Parent) ccsid = f->Ccsid;
  SetFrameCcsid(Frame_, ccsid);
  Frame_.ChosenFormatter = Message_.ChosenFormatter;
  Frame_.Start = Position_;
  Frame_.RemainingAtStart = Remaining_;
  Frame_.ChainStart = parent != nullptr ? parent->ChainStart : Position_;
  Frame_.Origin = parent != nullptr ? parent->Origin : Position_;
  if (parent == nullptr) {
    Context_.BufferStart = Position_;
    Context_.BufferEnd = Position_ + (Remaining_ > 0 ? Remaining_ : 0);
  }
  Context_.Frame = &Frame_;
}

// Walks the rows (and continuations) and ends the walk; bounded in depth.
int Walk::Run() {
  if (Context_.Depth >= kMaxWalkDepth) {
    LineBuilder line;
    line.Printf("** Structures nested deeper than %d levels; display stopped **", kMaxWalkDepth);
    Write(line);
    return kWalkStop;
  }
  ++Context_.Depth;
  Begin();
  int status = kWalkContinue;
  for (StructDef *part = &Def_; part != nullptr && status == kWalkContinue && !Ended_ && !Abandoned_;
       part = part->Continuation) {
    status = WalkRows(*part);
  }
  --Context_.Depth;
  return Finish(status);
}

// The rows of one part of the structure, in order.
int Walk::WalkRows(StructDef &part) {
  for (int i = 0; part.Rows != nullptr && part.Rows[i].Field != nullptr; ++i) {
    int status = Row(part.Rows, i);
    if (status != kWalkContinue) return status;
    if (Ended_ || Abandoned_) break;
  }
  return kWalkContinue;
}

// The structure's heading line, once, when its level and position allow.
void Walk::Heading() {
  if (!HeadingPending_) return;
  HeadingPending_ = false;
  if (Internal(Def_.Title)) return;
  int level = static_cast<int>(Def_.Flags & kLevelMask);
  bool allowed = level != 0 ? Context_.Level() >= level : (Context_.Level() >= 2 || Frame_.Parent == nullptr);
  if (!allowed) return;
  if ((Def_.Flags & kStructHeadingAtChainStart) && Position_ != Frame_.ChainStart) return;
  LineBuilder line;
  if (Context_.Offsets()) AppendOffsetPrefix(line, Context_, Position_ - Frame_.Origin);
  line.Char(u'[');
  line.Decimal(Frame_.RemainingAtStart, 5);
  line.Ascii(" bytes] ");
  line.Text850(Def_.Title);
  if (const FieldDef *enclosing = Context_.EnclosingField) {
    std::string_view label = TrimmedLabel(*enclosing);
    if (!label.empty() && label[0] != '!' && label != Def_.Title) {
      line.Ascii(" - (");
      line.Text850(label);
      line.Ascii(")");
    }
  }
  Write(line);
}

// The label column of a field line, or of an array element.
void Walk::Label(LineBuilder &line, const FieldDef &field, int arrayIndex, int arrayCount) {
  if (Context_.Offsets()) AppendOffsetPrefix(line, Context_, Position_ - Frame_.Origin);
  int width = LabelWidth(Def_);
  if (arrayIndex > 0) {
    int digits = 1;
    for (int n = arrayCount; n >= 10; n /= 10) ++digits;
    int pad = width - 5 - digits;
    line.Blanks(pad > 0 ? pad : 0);
    line.Printf(" [%*d] :", digits, arrayIndex);
    return;
  }
  int start = line.Length();
  line.Text850(field.Label);
  line.PadTo(start + width - 1);
  line.Char(u':');
}

// Bytes left of the declared length, or -1 when none was declared.
long Walk::DeclaredRest() const {
  if (Frame_.DeclaredLength <= 0) return -1;
  long rest = Frame_.DeclaredLength - Consumed();
  return rest < 0 ? 0 : rest;
}

// True when every instance of a user structure occupies its laid-out
// size: no member whose length or count the data decides, and no alignment
// (which depends on where the instance starts).
bool HasFixedSize(const StructDef &def, int depth) {
  if (depth > 16 || def.Rows == nullptr) return false;
  for (const FieldRow *row = def.Rows; row->Field != nullptr; ++row) {
    const FieldDef &field = *row->Field;
    if ((row->Flags & kRowVariable) != 0 || field.Kind == kArrayByField || field.Kind == kAlign) return false;
    if (field.Kind == kArrayFixed && field.Length < 0) return false;
    if (field.Kind == kNested && (field.Struct == nullptr || !HasFixedSize(*field.Struct, depth + 1))) return false;
  }
  return true;
}

// The count of an array of "as many as the data holds" (a user field
// written with [*]): the whole elements of a fixed size that the data (and
// the declared length) holds; elements of no fixed size repeat until the
// data ends.
std::int64_t Walk::WholeElements(const FieldRow &element) const {
  const FieldDef &field = *element.Field;
  long size = field.Kind == kNested && field.Struct != nullptr ? field.Struct->Size : field.Length;
  if ((element.Flags & kRowPad4) != 0) size = (size + 3) / 4 * 4;
  bool fixed = field.Kind == kNested ? field.Struct != nullptr && HasFixedSize(*field.Struct, 0)
                                     : field.Kind != kAlign && field.CountField == nullptr;
  if (!fixed || size <= 0) return 0x7FFFFFFF;
  long available = DeclaredRest();
  if (available < 0 || available > Remaining_) available = Remaining_;
  return available / size;
}

// The bytes a field occupies: its length, a counted length, or the rest.
long Walk::FieldSize(const FieldRow &row) {
  const FieldDef &field = *row.Field;
  long size = field.Length;
  switch (field.Kind) {
    case kCountedChars: case kZeroCutChars: case kCountedBytes:
      if (field.CountField != nullptr) {
        std::int64_t value = 0;
        if (!FindFieldValue(Context_, &Frame_, field.CountField, value)) value = 0;
        size = value + (field.Length > 0 ? field.Length : 0);
        if (size < 0) size = 0;
        return size;
      }
      size = -1;
      break;
    case kVarString: return MemberSize(field);
    case kAlign: {
      if (field.Length <= 0) return 0;
      long at = Position_ - Frame_.Origin;
      return (field.Length - at % field.Length) % field.Length;
    }
    case kNested: case kHeaderChain: case kRepeated: case kNameValueSections: case kArrayByField:
    case kArrayFixed: case kDescription: case kCountCompanion: case kXmlContent: case kEdifact:
      return 0;
    case kXmlSection: return 0;  // sized by the declared length, below
    default: break;
  }
  if (size >= 0) return size;
  long rest = DeclaredRest();
  if (rest < 0 || rest > Remaining_) rest = Remaining_;
  if (field.Kind == kZeroCutChars && rest > 0) {
    const unsigned char *b = Position_;
    if (rest < 10) {
      for (long i = 0; i < rest; ++i) {
        if (b[i] == 0) {
          rest = i;
          break;
        }
      }
    } else {
      // The string ends before the zero bytes that pad it: a terminator and
      // its padding are not part of the text.
      long cut = rest;
      for (long i = rest - 1; i >= rest - 4; --i) {
        if (b[i] == 0) {
          cut = i;
          while (cut > rest - 4 && b[cut - 1] == 0) --cut;
          break;
        }
      }
      rest = cut;
    }
  }
  return rest;
}

// Walks a nested structure with this frame as parent.
int Walk::WalkNested(StructDef &def, const FieldDef *enclosing, int &remaining, const unsigned char *&position) {
  const FieldDef *saved = Context_.EnclosingField;
  Context_.EnclosingField = enclosing;
  int status = WalkStructure(Message_, def, &Frame_, Writer_, User_, Context_, remaining, position);
  Context_.EnclosingField = saved;
  Context_.Frame = &Frame_;
  return status;
}

// The header chain: walked while it consumes data, then the content root.
int Walk::HeaderChain(const FieldDef &field) {
  // The chain starts where the enclosing chain started, or here.
  const unsigned char *savedChain = Frame_.ChainStart;
  Frame_.ChainStart = Frame_.Parent != nullptr && Frame_.Parent->ChainStart != nullptr ? Frame_.Parent->ChainStart
                                                                                       : Position_;
  int status = kWalkContinue;
  while (Remaining_ > 0 && status == kWalkContinue) {
    int before = Remaining_;
    status = WalkNested(*field.Struct, &field, Remaining_, Position_);
    if (Remaining_ >= before) break;
  }
  if (status == kWalkContinue && Remaining_ > 0 && field.Struct == &HeaderChainStruct()) {
    StructDef &root = ChooseContentRoot(Context_, Position_, Remaining_, Message_);
    if (Message_.ChosenFormatter != 0) {
      Frame_.ChosenFormatter = Message_.ChosenFormatter;
      status = FormatContent(Context_, Frame_, Writer_, User_, Position_, Remaining_, Frame_.Origin);
      Position_ += Remaining_;
      Remaining_ = 0;
    } else if (&root != &MessageContentStruct()) {
      status = WalkNested(root, nullptr, Remaining_, Position_);
    }
  }
  Frame_.ChainStart = savedChain;
  return status;
}

// An offset of structure records and its count: shows the offset, walks the records.
int Walk::RecordOffsets(FieldRow *rows, int &index, bool shown) {
  const FieldRow &row = rows[index];
  const FieldDef &field = *row.Field;
  std::int64_t offset = static_cast<std::int32_t>(ReadFieldInteger(field, Position_, Frame_.Encoding, Frame_.Ebcdic));
  std::int64_t count = 0;
  if (rows[index + 1].Field != nullptr && rows[index + 1].Field->Kind == kCountCompanion) {
    ++index;
    if (!FindFieldValue(Context_, &Frame_, rows[index].Field->CountField, count)) count = 0;
  }
  if (shown) {
    LineBuilder line;
    Label(line, field, 0, 0);
    HexColumn(line, field, 4);
    FieldView view{Context_, Frame_, Def_, row, field, Position_, 4, Writer_, User_, line, line.Length()};
    DisplayValue(view);
  }
  if (field.Kind == kPointer || offset <= 0 || count <= 0 || field.Struct == nullptr) return kWalkContinue;
  if (offset >= Context_.BufferEnd - Frame_.Start) return kWalkContinue;
  const unsigned char *at = Frame_.Start + offset;
  int remaining = static_cast<int>(Context_.BufferEnd - at);
  for (std::int64_t i = 0; i < count && remaining > 0; ++i) {
    int before = remaining;
    int status = WalkNested(*field.Struct, &field, remaining, at);
    if (status != kWalkContinue) return status;
    if (Frame_.Extent == nullptr || at > Frame_.Extent) Frame_.Extent = at;
    if (remaining >= before) break;
  }
  return kWalkContinue;
}

// kRepeated and kNameValueSections: the referenced structure repeated over the rest of the
// declared structure, with the name/value CCSID in force.
int Walk::Sections(const FieldDef &field, bool withHeading) {
  long area = DeclaredRest();
  if (area < 0) area = Remaining_;
  bool cut = false;
  if (area > Remaining_) {
    area = Remaining_;
    cut = true;
    if (!withHeading) WriteText("Data Appears to be Incomplete");
  }
  if (withHeading && Context_.Level() >= 3) {
    // Like a structure heading, it counts the bytes that remain from here.
    LineBuilder line;
    if (Context_.Offsets()) AppendOffsetPrefix(line, Context_, Position_ - Frame_.Origin);
    line.Char(u'[');
    line.Decimal(Remaining_, 5);
    line.Ascii(" bytes] ");
    line.Text850(TrimmedLabel(field));
    Write(line);
  }
  int savedCcsid = Message_.Ccsid;
  int savedEbcdic = Message_.Ebcdic;
  if (NameValueCcsid_ != 0) {
    Message_.Ccsid = NameValueCcsid_;
    Message_.Ebcdic = IsEbcdicCcsid(NameValueCcsid_) ? 1 : 0;
  }
  const unsigned char *savedChain = Frame_.ChainStart;
  if (withHeading) Frame_.ChainStart = Frame_.Parent != nullptr ? Frame_.Parent->ChainStart : Position_;
  const unsigned char *at = Position_;
  int remaining = static_cast<int>(area);
  int status = kWalkContinue;
  while (remaining > 0 && field.Struct != nullptr) {
    int before = remaining;
    status = WalkNested(*field.Struct, &field, remaining, at);
    if (status != kWalkContinue || remaining >= before) break;
  }
  Frame_.ChainStart = savedChain;
  Message_.Ccsid = savedCcsid;
  Message_.Ebcdic = savedEbcdic;
  if (status != kWalkContinue) return status;
  if (withHeading) {
    if (Context_.Level() >= 3 && Context_.EndOfStructLevel <= 3) {
      LineBuilder line;
      line.Ascii("End of structure '");
      line.Text850(TrimmedLabel(field));
      line.Ascii("' (");
      line.Decimal(at - Position_);
      line.Ascii(" bytes)");
      Write(line);
    }
    if (cut) WriteText("Data Appears to be Incomplete");
  } else {
    // The repeated structure moves the walk over what it consumed.
    Remaining_ -= static_cast<int>(at - Position_);
    Position_ = at;
  }
  return kWalkContinue;
}

// Encoding, CCSID and declared length taken from a field's value.
void Walk::SideEffects(const FieldRow &row, const FieldDef &field) {
  constexpr std::uint32_t kValueFlags =
      kRowEncoding | kRowCcsid | kRowLocalCcsid | kRowNameValueCcsid | kRowStrucLength | kRowLengthPlus4;
  if ((row.Flags & kValueFlags) == 0) return;
  if (IntegerReadSize(field.Kind) == 0 || Context_.BufferEnd - Position_ < IntegerReadSize(field.Kind)) return;
  auto value = static_cast<std::int32_t>(ReadFieldInteger(field, Position_, Frame_.Encoding, Frame_.Ebcdic));
  if ((row.Flags & kRowEncoding) && value != 0) Message_.Encoding = value;
  if (row.Flags & kRowCcsid) {
    int ccsid = ResolveCcsid(value, Frame_);
    Message_.Ccsid = ccsid;
    Message_.Ebcdic = IsEbcdicCcsid(ccsid) ? 1 : 0;
  }
  if (row.Flags & kRowLocalCcsid) SetFrameCcsid(Frame_, ResolveCcsid(value, Frame_));
  if (row.Flags & kRowNameValueCcsid) NameValueCcsid_ = ResolveCcsid(value, Frame_);
  // A length that excludes its own field declares value + 4; only a
  // structure length is checked against the data (at the field).
  if (row.Flags & (kRowStrucLength | kRowLengthPlus4)) {
    long declared = (row.Flags & kRowLengthPlus4) ? static_cast<long>(value) + 4 : value;
    Frame_.DeclaredLength = declared < 0 ? 0 : static_cast<int>(declared > 0x7FFFFFFF ? 0x7FFFFFFF : declared);
  }
}

// Moves past a field, never beyond the data.
void Walk::Advance(const FieldRow &row, long size) {
  if (row.Flags & kRowPad4) size = (size + 3) / 4 * 4;
  long room = Context_.BufferEnd - Position_;
  if (size > room) size = room;
  if (size < 0) size = 0;
  Position_ += size;
  Remaining_ = Remaining_ - size < 0 ? 0 : static_cast<int>(Remaining_ - size);
}

// Shows one field of a value, text or content kind; returns the walk status.
int Walk::ShowField(const FieldRow &row, const FieldDef &field, long size, LineBuilder &line, bool shown) {
  switch (field.Kind) {
    case kText: {
      if (!shown || size == 0) return kWalkContinue;
      int options = kDecodeQuiet | ((Context_.FlagsB & kBEntities) ? kDecodeEntities : 0);
      WidenedText text = WidenText(Message_.Ccsid, options, Position_, static_cast<int>(size));
      WriteDataLines(Context_, Writer_, User_, Position_ - Frame_.Origin, 0, 20, text.Chars, text.Offsets, text.Count);
      return kWalkContinue;
    }
    case kMessageData: {
      bool content = std::memcmp(Message_.Format, "MQSTR   ", 8) == 0 ||
                     std::memcmp(Message_.Format, "MQCMD1  ", 8) == 0 ||
                     std::memcmp(Message_.Format, "MQCMD2  ", 8) == 0 || Frame_.ChosenFormatter != 0 ||
                     Context_.ChosenFormatter != 0;
      if (content) return FormatContent(Context_, Frame_, Writer_, User_, Position_, static_cast<int>(size), Frame_.Origin);
      if (!shown) return kWalkContinue;
      FieldView view{Context_, Frame_, Def_, row, field, Position_, static_cast<int>(size), Writer_, User_, line, line.Length()};
      ByteFieldDisplay(view, Position_, static_cast<int>(size));
      return kWalkContinue;
    }
    case kUnknown: {
      if (!shown) return kWalkContinue;
      LineBuilder text;
      text.Printf("<Unknown format %ld bytes>", size);
      Write(text);
      return kWalkContinue;
    }
    case kAlign: return kWalkContinue;  // padding shows nothing
    case kDescription: {
      if (!shown) return kWalkContinue;
      LineBuilder text;
      if (Context_.Offsets()) text.Blanks(10);
      text.Text850(field.Text != nullptr ? field.Text : "");
      Write(text);
      return kWalkContinue;
    }
    case kPointer: {
      if (!shown) return kWalkContinue;
      std::uint64_t value = ReadFieldInteger64(Position_, Frame_.Encoding);
      line.Printf("%p", reinterpret_cast<void *>(static_cast<std::uintptr_t>(value)));
      Write(line);
      return kWalkContinue;
    }
    default: break;
  }
  if (!shown) return kWalkContinue;
  FieldView view{Context_, Frame_, Def_, row, field, Position_, static_cast<int>(size), Writer_, User_, line, line.Length()};
  if (field.Kind == kPcfInteger && (row.Flags & kRowPcfValue)) {
    std::int64_t parameter = 0;
    if (FindValueByTable(Context_, Frame_, TableId::ParameterId, parameter)) {
      view.HasParameterId = true;
      view.ParameterId = static_cast<std::int32_t>(parameter);
    }
  }
  if (!DisplayValue(view)) {
    LineBuilder error;
    error.Printf("** INTERNAL ERROR ** Unknown field type %hd (0x%hX)", static_cast<short>(field.Kind),
                 static_cast<unsigned short>(field.Kind));
    Write(error);
    return kWalkStop;
  }
  return kWalkContinue;
}

// One row: its start and condition rules, the heading, arrays, then the field.
int Walk::Row(FieldRow *rows, int &index) {
  FieldRow &row = rows[index];
  FieldDef &field = *row.Field;
  // 1. Rows that apply only at a structure's or chain's start.
  if ((row.Flags & kRowStartOnly) && Position_ != Frame_.Start) return kWalkContinue;
  if ((row.Flags & kRowChainStartOnly) && Frame_.Parent != nullptr && Frame_.Parent->ChainStart != Position_) {
    return kWalkContinue;
  }
  // 2. Conditions.
  if (row.Conditions != nullptr && field.Kind != kArrayByField) {
    int result;
    if ((row.Flags & kRowLookAhead) && field.Struct != nullptr) {
      WalkFrame probe;
      probe.Parent = &Frame_;
      probe.Struct = field.Struct;
      probe.Start = Position_;
      probe.Origin = Frame_.Origin;
      probe.Encoding = Frame_.Encoding;
      SetFrameCcsid(probe, Frame_.Ccsid);
      result = EvaluateConditions(Context_, &probe, row.Conditions);
    } else {
      result = EvaluateConditions(Context_, &Frame_, row.Conditions);
    }
    if (result == kConditionOutside) {
      Ended_ = true;
      return kWalkContinue;
    }
    if (result == kConditionNoMatch) {
      if (row.Flags & kRowIdentifying) Abandoned_ = true;
      return kWalkContinue;
    }
  }
  // 3. The end of the data ends the structure.
  if (Position_ >= Context_.BufferEnd) {
    Ended_ = true;
    return kWalkContinue;
  }
  // 4. The heading, once.
  Heading();
  // Array markers repeat the next row.
  if (field.Kind == kArrayByField || field.Kind == kArrayFixed) {
    if (field.Kind == kArrayByField && row.Conditions != nullptr) {
      int result = EvaluateConditions(Context_, &Frame_, row.Conditions);
      if (result == kConditionOutside) {
        Ended_ = true;
        return kWalkContinue;
      }
      if (result == kConditionNoMatch) {
        if (rows[index + 1].Field != nullptr) ++index;
        return kWalkContinue;
      }
    }
    std::int64_t count = field.Length;
    if (field.Kind == kArrayByField && !FindFieldValue(Context_, &Frame_, field.CountField, count)) count = 0;
    if (rows[index + 1].Field == nullptr) return kWalkContinue;
    FieldRow &element = rows[++index];
    if (count < 0) count = WholeElements(element);
    if (count > 0 && Shown(row)) {
      LineBuilder line;
      if (Context_.Offsets()) line.Blanks(10);
      std::string_view label = TrimmedLabel(*element.Field);
      line.Text850(label);
      line.Printf(" array [1..%d]", static_cast<int>(count));
      Write(line);
    }
    for (std::int64_t i = 1; i <= count; ++i) {
      if (Remaining_ <= 0 || Position_ >= Context_.BufferEnd) {
        Ended_ = true;
        break;
      }
      // An array never runs past its structure's declared length.
      if (Frame_.DeclaredLength > 0 && Consumed() >= Frame_.DeclaredLength) break;
      const unsigned char *before = Position_;
      int status = Element(element, static_cast<int>(i), static_cast<int>(count));
      if (status != kWalkContinue || Ended_ || Abandoned_) return status;
      if (Position_ == before) break;
    }
    return kWalkContinue;
  }
  return Element(row, 0, 0, rows, &index);
}

// The label line with "** Field Incomplete **"; stops the display.
int Walk::Incomplete(const FieldDef &field, int arrayIndex, int arrayCount) {
  LineBuilder line;
  Label(line, field, arrayIndex, arrayCount);
  line.Ascii("** Field Incomplete **");
  Write(line);
  return kWalkStop;
}

// kVarString, an MQCHARV: pointer, offset, buffer size, length and CCSID. In
// message data the string is shown when it lies inside the data at its
// offset; a pointer held in the data is shown but never followed. In an MQI
// structure of the program's own memory the pointer, when set, is followed
// as the MQI does (it wins over the offset).
int Walk::VarString(const FieldRow &row, const FieldDef &field, bool shown) {
  // The members are read through the rows of the MQCHARV descriptor, in
  // this frame's byte order.
  const unsigned char *b = Position_;
  const FieldRow *members = VarStringStruct().Rows;
  std::uint64_t pointer = ReadFieldInteger64(b + members[kVsPtr].Offset, Frame_.Encoding);
  auto word = [&](VarStringMember m) {
    return static_cast<std::int32_t>(
        ReadFieldInteger(*members[m].Field, b + members[m].Offset, Frame_.Encoding, Frame_.Ebcdic));
  };
  std::int32_t offset = word(kVsOffset), bufferSize = word(kVsBufSize), length = word(kVsLength),
               ccsid = word(kVsCcsid);
  const unsigned char *text = nullptr;
  long textLength = length < bufferSize || bufferSize <= 0 ? length : bufferSize;
  if (bufferSize <= 0) textLength = length;
  bool fromMemory = Context_.InMemory && pointer != 0;
  if (fromMemory) {
    text = reinterpret_cast<const unsigned char *>(static_cast<std::uintptr_t>(pointer));
    if (length == MQVS_NULL_TERMINATED) {
      std::size_t bound = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : kMaxNullTerminatedString;
      textLength = static_cast<long>(strnlen(reinterpret_cast<const char *>(text), bound));
    }
  } else if (offset > 0 && length > 0 && offset < Context_.BufferEnd - Frame_.Start) {
    text = Frame_.Start + offset;
    if (textLength > Context_.BufferEnd - text) textLength = Context_.BufferEnd - text;
  }
  if (shown) {
    LineBuilder line;
    Label(line, field, 0, 0);
    if (text == nullptr && pointer == 0) line.Ascii("NULL");
    Write(line);
    auto item = [&](const char *format, long value) {
      LineBuilder l;
      l.Printf(format, value);
      Write(l);
    };
    if (Context_.Level() >= 2) {
      LineBuilder l;
      l.Printf("   VSPtr     :%p", reinterpret_cast<void *>(static_cast<std::uintptr_t>(pointer)));
      Write(l);
      if (Context_.Level() >= 3) {
        item("   VSOffset  :%ld", offset);
        item("   VSBufSize :%ld", bufferSize);
      }
      item("   VSLength  :%ld", length);
      if (Context_.Level() >= 3) item("   VSCCSID   :%ld", ccsid);
    }
    if (text != nullptr && textLength > 0) {
      LineBuilder l;
      l.Ascii("   Value     :");
      FieldView view{Context_, Frame_, Def_, row, field, text, static_cast<int>(textLength), Writer_, User_, l, 14};
      CharFieldDisplay(view, static_cast<int>(textLength), text);
    }
  }
  if (text != nullptr && length > 0 && !fromMemory) {
    const unsigned char *end = text + textLength;
    long rounded = ((end - Frame_.Start) + 3) / 4 * 4;
    if (rounded > Context_.BufferEnd - Frame_.Start) rounded = Context_.BufferEnd - Frame_.Start;
    const unsigned char *extent = Frame_.Start + rounded;
    if (Frame_.Extent == nullptr || extent > Frame_.Extent) Frame_.Extent = extent;
  }
  Advance(row, MemberSize(field));
  return kWalkContinue;
}

namespace {

// Kinds never given the hex column.
bool NoHexColumn(int kind) {
  switch (kind) {
    case kHexBytes: case kChars: case 12 /* no kind of its own */: case kHexBlock: case kMessageData: case kDate: case kTime:
    case kCountedBytes:
      return true;
    default:
      return false;
  }
}

// Whether the bytes start, after blanks and line breaks, with "<", or
// begin like XML in a character set of their own.
bool LooksLikeXml(const unsigned char *bytes, long length) {
  for (long i = 0; i < length && i < 10; ++i) {
    unsigned char b = bytes[i];
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') continue;
    if (b == '<') return true;
    break;
  }
  return LooksLikeEncodedXml(bytes, static_cast<int>(length < 10 ? length : 10));
}

}  // namespace

// With -dh -df: the raw bytes of a short field in 16 hex columns and ":"
// before its value (record offsets and pointers included).
void Walk::HexColumn(LineBuilder &line, const FieldDef &field, long size) {
  if ((Context_.FlagsA & kAFieldHex) == 0 || size <= 0 || size > 8 || NoHexColumn(field.Kind)) return;
  if (field.Kind == kText || field.Kind == kDescription) return;  // these show no label line
  static const char kDigits[] = "0123456789ABCDEF";
  int start = line.Length();
  for (long i = 0; i < size; ++i) {
    line.Char(static_cast<char16_t>(kDigits[Position_[i] >> 4]));
    line.Char(static_cast<char16_t>(kDigits[Position_[i] & 15]));
  }
  line.PadTo(start + 16);
  line.Char(u':');
}

// One field (or array element) by its kind.
int Walk::Element(const FieldRow &row, int arrayIndex, int arrayCount, FieldRow *rows, int *index) {
  const FieldDef &field = *row.Field;
  bool shown = Shown(row);
  long available = Context_.BufferEnd - Position_;
  switch (field.Kind) {
    case kNested:
      if (field.Struct == nullptr) break;
      return WalkNested(*field.Struct, &field, Remaining_, Position_);
    case kHeaderChain:
      if (field.Struct == nullptr) break;
      return HeaderChain(field);
    case kRepeated: return Sections(field, false);
    case kNameValueSections: return Sections(field, true);
    case kRecordOffset: case kPointer: {
      long size = MemberSize(field);
      if (Remaining_ > 0 && (Remaining_ < size || available < size)) return Incomplete(field, arrayIndex, arrayCount);
      int status = kWalkContinue;
      if (field.Kind == kPointer) {
        if (rows != nullptr && rows[*index + 1].Field != nullptr && rows[*index + 1].Field->Kind == kCountCompanion) {
          ++*index;
        }
        LineBuilder line;
        if (shown) {
          Label(line, field, arrayIndex, arrayCount);
          HexColumn(line, field, size);
        }
        status = ShowField(row, field, size, line, shown);
      } else if (rows != nullptr) {
        status = RecordOffsets(rows, *index, shown);
      }
      Advance(row, size);
      return status;
    }
    case kVarString: {
      long size = MemberSize(field);
      if (Remaining_ > 0 && (Remaining_ < size || available < size)) return Incomplete(field, arrayIndex, arrayCount);
      return VarString(row, field, shown);
    }
    case kXmlContent: case kEdifact: {
      long size = Remaining_ < available ? Remaining_ : available;
      int status = field.Kind == kEdifact
                       ? FormatEdifact(Context_, Frame_, Writer_, User_, Position_, static_cast<int>(size), Frame_.Origin)
                       : FormatXml(Context_, Frame_, Writer_, User_, Position_, static_cast<int>(size), Frame_.Origin, 0);
      Advance(row, size);
      return status;
    }
    case kXmlSection: {
      long size = Frame_.DeclaredLength - 4;
      if (size < 0) size = 0;
      long have = Remaining_ < available ? Remaining_ : available;
      if (size > have) {
        WriteText("Data Appears to be Incomplete");
        size = have;
      }
      int status = kWalkContinue;
      if (shown && size > 0) {
        status = FormatXml(Context_, Frame_, Writer_, User_, Position_, static_cast<int>(size), Frame_.Origin, 0);
      }
      Advance(row, size);
      return status;
    }
    case kCountCompanion:
      break;
    default: {
      long size = FieldSize(row);
      if (size > 0 && Remaining_ <= 0) {
        Ended_ = true;
        return kWalkContinue;
      }
      if (size > 0 && (Remaining_ < size || available < size)) return Incomplete(field, arrayIndex, arrayCount);
      // The byte-order check of Version fields.
      if ((row.Flags & kRowVersion) && IntegerReadSize(field.Kind) == 4 &&
          ReadFieldInteger(field, Position_, Frame_.Encoding, Frame_.Ebcdic) > 0xFFFFFF) {
        Frame_.Encoding = byte_order::IsLittleEndian(Frame_.Encoding) ? byte_order::kIntegerNormal
                                                                      : byte_order::kIntegerReversed;
      }
      if ((row.Flags & kRowStrucLength) && IntegerReadSize(field.Kind) == 4) {
        auto value = static_cast<std::int32_t>(ReadFieldInteger(field, Position_, Frame_.Encoding, Frame_.Ebcdic));
        if (value > Remaining_ && value > Remaining_ + Consumed()) {
          WriteText("Following length is larger than the available data");
        }
      }
      if (field.Kind == kFormatName && size >= 8) {
        for (int i = 0; i < 8; ++i) {
          unsigned char c = ByteTo850(Frame_.Ccsid, Position_[i]);
          Message_.Format[i] = static_cast<char>(c == 0 && Position_[i] != 0 ? '?' : c);
        }
        Message_.FormatLength = TrimmedFormatLength(Message_.Format);
      }
      LineBuilder line;
      if (shown) {
        Label(line, field, arrayIndex, arrayCount);
        HexColumn(line, field, size);
      }
      int status;
      if (shown && (field.Kind == kText || field.Kind == kMessageData) && Frame_.ChosenFormatter == 0 &&
          Context_.ChosenFormatter == 0 && (Context_.FlagsA & kAXmlDetect) && Remaining_ > 0 &&
          LooksLikeXml(Position_, size)) {
        status = FormatXml(Context_, Frame_, Writer_, User_, Position_, static_cast<int>(size), Frame_.Origin, 0);
      } else {
        status = ShowField(row, field, size, line, shown);
      }
      SideEffects(row, field);
      Advance(row, size);
      return status;
    }
  }
  LineBuilder error;
  error.Printf("** INTERNAL ERROR ** Unknown field type %hd (0x%hX)", static_cast<short>(field.Kind),
               static_cast<unsigned short>(field.Kind));
  Write(error);
  return kWalkStop;
}

// End of a walk: position, remaining bytes, the end line.
int Walk::Finish(int status) {
  Context_.Frame = Frame_.Parent;
  if (Abandoned_) {
    // Not this structure: nothing of it was consumed.
    Position_ = Frame_.Start;
    Remaining_ = Frame_.RemainingAtStart;
  } else if (Frame_.DeclaredLength > 0) {
    long declared = Frame_.DeclaredLength;
    long limit = Frame_.RemainingAtStart;
    if (limit > Context_.BufferEnd - Frame_.Start) limit = Context_.BufferEnd - Frame_.Start;
    Position_ = Frame_.Start + (declared < limit ? declared : limit);
    long rest = Frame_.RemainingAtStart - declared;
    Remaining_ = rest < 0 ? 0 : static_cast<int>(rest);
  } else if (Frame_.Extent != nullptr && Frame_.Extent > Position_) {
    long moved = Frame_.Extent - Position_;
    Position_ = Frame_.Extent;
    Remaining_ = Remaining_ - moved < 0 ? 0 : static_cast<int>(Remaining_ - moved);
  }
  if (status != kWalkContinue) return status;
  if (Frame_.Parent == nullptr && Remaining_ > 0) {
    LineBuilder line;
    line.Printf("<%d Remaining Bytes>", Remaining_);
    Write(line);
    LineBuilder block;
    long have = Context_.BufferEnd - Position_;
    int count = static_cast<int>(Remaining_ < have ? Remaining_ : have);
    ByteBlockDisplay(Context_, Frame_.Origin, 0, Writer_, User_, block, 0, Position_, count);
  }
  long consumed = Position_ - Frame_.Start;
  if (Context_.Level() >= Context_.EndOfStructLevel && consumed > 0 && !Internal(Def_.Title) &&
      (Def_.State & kStateNoEndLine) == 0) {
    LineBuilder line;
    line.Ascii("End of structure '");
    line.Text850(Def_.Title);
    line.Ascii("' (");
    line.Decimal(consumed);
    line.Ascii(" bytes)");
    Write(line);
  }
  if ((Context_.FlagsB & kBPcfGroups) && !Abandoned_ && Frame_.DeclaredLength > 0) AccountPcfGroups();
  return status;
}

// The PCF group accounting of a structure that ended.
void Walk::AccountPcfGroups() {
  PcfStructureEnd end;
  end.StructFlags = Def_.Flags & (kStructPcfHeader | kStructPcfGroup | kStructPcfParameter);
  end.RemainingAfter = Remaining_;
  if (end.StructFlags & (kStructPcfHeader | kStructPcfGroup)) {
    std::int64_t value = 0;
    if (FindFieldValue(Context_, &Frame_, &catalogue::PcfParmCount, value)) end.ParmCount = value;
    bool header = (end.StructFlags & kStructPcfHeader) != 0;
    if (FindValueByTable(Context_, Frame_, header ? TableId::PcfCommand : TableId::ParameterId, value)) {
      end.Name = static_cast<std::int32_t>(value);
    }
  }
  AccountPcfStructure(Context_, end, Writer_, User_);
}

}  // namespace

// See walker.h.
int WalkStructure(MessageContext &message, StructDef &def, WalkFrame *parent, LineWriterFn writer, void *user,
                  DisplayContext &context, int &remaining, const unsigned char *&position) {
  if (context.Message == nullptr) context.Message = &message;
  Walk walk(message, def, parent, writer, user, context, remaining, position);
  return walk.Run();
}

// Formatter request, user structure, then XML, EDIFACT and JSON detection.
StructDef &ChooseContentRoot(DisplayContext &context, const unsigned char *data, int length, MessageContext &message) {
  StructDef &content = MessageContentStruct();
  if (context.RequestedFormatter != kFormatterAuto && context.RequestedFormatter != kFormatterUserStruct) {
    context.ChosenFormatter = context.RequestedFormatter;
    return content;
  }
  if (context.RequestedFormatter == kFormatterUserStruct && context.UserStruct != nullptr) {
    return *const_cast<StructDef *>(context.UserStruct);
  }
  if (UserFormats().Enabled) {
    message.Override = nullptr;
    std::string_view source(context.SourceName, static_cast<std::size_t>(context.SourceNameLength));
    if (StructDef *chosen = SelectStructure(source, message, data, length < 100 ? length : 100)) return *chosen;
    // A formatter a rule names is what the user asked for this data.
    if (message.ChosenFormatter != 0) return content;
  }
  // XML with a byte order mark, in UTF-16 or EBCDIC tells its own
  // character set, whatever the message's CCSID.
  if ((context.FlagsA & kAXmlDetect) && LooksLikeEncodedXml(data, length < 10 ? length : 10)) {
    context.ChosenFormatter = kFormatterXml;
    return content;
  }
  if (!HasCodePage(message.Ccsid)) return content;
  WidenedText text = WidenText(message.Ccsid, kDecodeQuiet, data, length < 100 ? length : 100);
  const char16_t *c = text.Chars;
  int n = text.Count;
  // -dX turns XML detection off here too, so such content shows as text.
  for (int i = 0; i < n && i < 10 && (context.FlagsA & kAXmlDetect); ++i) {
    if (c[i] == u' ' || c[i] == u'\t' || c[i] == u'\n' || c[i] == u'\r') continue;
    if (c[i] == u'<') {
      context.ChosenFormatter = kFormatterXml;
      return content;
    }
    break;
  }
  auto startsUnb = [&](int at) {
    return n - at >= 4 && c[at] == u'U' && c[at + 1] == u'N' && c[at + 2] == u'B' && c[at + 3] == u'+';
  };
  // Line breaks may stand between the UNA and the UNB.
  int unb = 9;
  while (unb < n && (c[unb] == u'\r' || c[unb] == u'\n')) ++unb;
  if (n >= 3 && (startsUnb(0) || (c[0] == u'U' && c[1] == u'N' && c[2] == u'A' && startsUnb(unb)))) {
    return EdifactStruct();
  }
  int first = 0;
  while (first < n && c[first] == u' ') ++first;
  if (first < n && (c[first] == u'{' || c[first] == u'[')) {
    context.ChosenFormatter = kFormatterJson;
  } else {
    message.ChosenFormatter = 0;
  }
  return content;
}
