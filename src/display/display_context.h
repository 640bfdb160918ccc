// The state of one display: the DisplayContext built per displayed item, the
// MessageContext that carries encoding, CCSID and Format from one header to
// the next, and the WalkFrame of each active structure walk.
#pragma once

#include <cstdint>

struct StructDef;
struct FieldDef;
struct WalkFrame;
struct DisplayHooks;

// Display flags A (the detail level is the low byte).
inline constexpr std::uint32_t kLevelMask = 0xFF;
inline constexpr std::uint32_t kAHexDump = 0x100;          // whole-message hex dump (-dh without -df)
inline constexpr std::uint32_t kAFormatted = 0x200;        // formatted display (-df)
inline constexpr std::uint32_t kADescriptor = 0x400;       // message descriptor display (-dl)
inline constexpr std::uint32_t kANoMessage = 0x800;        // do not print the message (-dN)
inline constexpr std::uint32_t kAFieldHex = 0x4000;        // hex column for short fields (-dh with -df)
inline constexpr std::uint32_t kAOffsets = 0x8000;         // offset prefix (-dt, -dT)
inline constexpr std::uint32_t kAGroupedHex = 0x10000;     // a space after every 4 hex bytes
inline constexpr std::uint32_t kAHexAsChars = 0x20000;     // character line under hex fields (-dk)
inline constexpr std::uint32_t kAXmlDetect = 0x80000;      // XML auto-detection (on unless -dX)
inline constexpr std::uint32_t kAXmlShort = 0x100000;      // XML short form (-dx)
inline constexpr std::uint32_t kATimeZone = 0x400000;      // dates shifted by -Z
inline constexpr std::uint32_t kANoCharColumn = 0x800000;  // no character column in hex dumps (-dA)

// Display flags B.
inline constexpr std::uint32_t kBIgnoreCrLf = 0x2;         // -dc
inline constexpr std::uint32_t kBPcfGroups = 0x80;         // PCF group boundary lines (on unless -dB)
inline constexpr std::uint32_t kBHexOffsets = 0x200;       // offsets in hexadecimal (-dT)
inline constexpr std::uint32_t kBEntities = 0x400;         // entity substitution (-de)
inline constexpr std::uint32_t kBXmlLeaves = 0x2000;       // single-line XML leaves (on unless -dL)

// Requested and chosen content formatters are the FormatterChoice values of
// the run options (kFormatterAuto ... kFormatterUserStruct).

// Values that a user-format rule forces on a message (encoding, CCSID).
struct OverrideRecord {
  int Encoding = 0;  // non-zero: replaces the encoding at the start of each walk
  int Ebcdic = 0;    // EBCDIC flag of the override CCSID
  int Ccsid = 0;     // non-zero: replaces the CCSID at the start of each walk
};

// Encoding, CCSID and Format of the data being displayed; one per message.
struct MessageContext {
  int Encoding = 2;                  // integer/float encoding of what follows (2: little-endian integers)
  int Ebcdic = 0;                    // IsEbcdicCcsid(Ccsid)
  int Ccsid = 850;                   // character set of what follows
  char Format[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};  // current Format (CCSID 850)
  int FormatLength = 0;              // Format without trailing blanks, zeros, tabs, line feeds
  std::uint8_t ChosenFormatter = 0;  // set by user-format rules
  const OverrideRecord *Override = nullptr;  // user-format rule's record, or null
  int OverrideCcsid = 0;             // shown beside a CCSID field when set and different
  int OverrideEncoding = 0;          // shown beside an Encoding field
  char OverrideFormat[8] = {};       // shown beside a Format field when its first byte is set
};

// Hex dump layout, computed once per context.
struct HexLayout {
  bool Computed = false;  // the fields below are set
  int Gap = 0;            // blanks between the hex area and the character column
  int BytesPerLine = 0;   // a multiple of 4
  int Spare = 0;          // columns left over at the right
};

// An open PCF group: a header or an MQCFGR whose parameters are being counted.
struct PcfGroup {
  bool IsCommand = false;       // a header (named by its Command), else a group (by its Parameter)
  std::int32_t Name = 0;        // the Command or Parameter value
  std::int64_t Expected = 0;    // its parameter count
  std::int64_t Counted = 0;     // parameters seen so far
};
inline constexpr int kMaxPcfGroups = 64;  // open groups followed at once

// One display (a message, or an MQI structure).
struct DisplayContext {
  std::uint32_t FlagsA = 0;                 // kA... flags, detail level in the low byte
  std::uint32_t FlagsB = 0;                 // kB... flags
  std::uint8_t RequestedFormatter = 0;      // the -dF choice
  std::uint8_t ChosenFormatter = 0;         // set by ChooseContentRoot
  int Width = 0;                            // display width in characters
  HexLayout Hex;                            // computed by ComputeHexLayout
  const unsigned char *BufferStart = nullptr;  // the data being displayed (outermost walk)
  const unsigned char *BufferEnd = nullptr;
  WalkFrame *Frame = nullptr;               // innermost active walk
  MessageContext *Message = nullptr;        // the message's encoding, CCSID and Format
  const FieldDef *EnclosingField = nullptr; // nested-structure row being entered (heading suffix)
  int EndOfStructLevel = 3;                 // -dE; 1000 for MQI structures
  char SourceName[52] = {};                 // queue name, cut to 51 characters
  int SourceNameLength = 0;
  int Depth = 0;                            // nesting of active walks (bounded)
  const StructDef *UserStruct = nullptr;    // -dF with a structure name, looked up at start-up
  int TimeZoneMinutes = 0;                  // -Z shift of dates and times (with kATimeZone)
  bool RawOutput = false;                   // -du: lines written as they are
  // An MQI structure of the program's own memory, not message data: the
  // pointers of its MQCHARV strings are followed.
  bool InMemory = false;
  const DisplayHooks *Hooks = nullptr;      // the transfer code's calls around a message, or null
  PcfGroup PcfGroups[kMaxPcfGroups];        // open PCF groups, innermost last
  int PcfGroupCount = 0;

  int Level() const { return static_cast<int>(FlagsA & kLevelMask); }
  bool Offsets() const { return (FlagsA & kAOffsets) != 0; }
};

// Character codes of one CCSID that content detection compares with.
struct CharsetCodes {
  char16_t Blank = u' ', LineFeed = u'\n', CarriageReturn = u'\r', Tab = u'\t', Less = u'<';
  unsigned char BlankByte = ' ';  // the byte of a blank in this CCSID
};

// One active call of the walker; lives on the walker's stack.
struct WalkFrame {
  WalkFrame *Parent = nullptr;              // enclosing walk, or null
  const StructDef *Struct = nullptr;        // structure being walked
  const unsigned char *Start = nullptr;     // first byte of the structure
  const unsigned char *Origin = nullptr;    // offsets on lines count from here
  int RemainingAtStart = 0;                 // bytes available when the structure began
  int DeclaredLength = 0;                   // from its length field; 0 = unknown
  const unsigned char *ChainStart = nullptr;  // where the current header chain began
  int Encoding = 2;                         // byte order of its integers
  int Ccsid = 850;                          // character set of its strings
  int Ebcdic = 0;                           // IsEbcdicCcsid(Ccsid)
  std::uint8_t ChosenFormatter = 0;         // copied from the message context
  // The character codes of Ccsid come from CodesOf (display_convert.h) where a
  // formatter needs them: looking them up for every frame would create a
  // record for every CCSID a message claims.
  const unsigned char *Extent = nullptr;    // furthest end reached by offset records and strings
};
