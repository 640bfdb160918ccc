// The message summary line (see summary.h).
#include "display/summary.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "convert/ebcdic.h"
#include "display/const_naming.h"
#include "display/display_convert.h"
#include "mq/call_report.h"

namespace {

char16_t g_summary[kSummaryCapacity];
SummaryUserFieldsFn g_userFields = nullptr;

// Bytes of the text of a string message a summary line shows at most.
constexpr std::size_t kTextBudget = 500;

// A 32-bit field of a header at `offset`, in the byte order of the
// descriptor's Encoding.
std::int32_t HeaderInteger(std::span<const unsigned char> data, std::size_t offset, const MQMD &md) {
  return static_cast<std::int32_t>(byte_order::Read32(data.data() + offset, byte_order::IsLittleEndian(md.Encoding)));
}

// The name of a queue or queue manager field: translated to ASCII when the
// descriptor's CCSID is EBCDIC, without trailing blanks, tabs, line feeds and
// zero bytes.
std::string HeaderName(std::span<const unsigned char> data, std::size_t offset, std::size_t length, const MQMD &md) {
  std::string name(reinterpret_cast<const char *>(data.data() + offset), length);
  if (IsEbcdicCcsid(md.CodedCharSetId)) {
    for (char &c : name) c = static_cast<char>(EbcdicToAscii[static_cast<unsigned char>(c)]);
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' || name.back() == 0)) {
    name.pop_back();
  }
  return name;
}

// The description of the first row with `value` in `table`, or "".
const char *Description(const ConstTable &table, std::int64_t value) {
  for (const ConstRow &row : table) {
    if (row.Value.Number == value) return row.Description != nullptr ? row.Description : "";
  }
  return "";
}

// "[%4d bytes]" and its Kb and Mb forms, always 12 characters.
void AppendSize(LineBuilder &line, std::size_t length) {
  double l = static_cast<double>(length);
  if (length < 1024) {
    line.Printf("[%4d bytes]", static_cast<int>(length));
  } else if (length < 10240) {
    line.Printf("[%4.1f Kb   ]", l / 1024);
  } else if (length < 1048576) {
    line.Printf("[%4.0f Kb   ]", l / 1024);
  } else if (length < 10485760) {
    line.Printf("[%4.1f Mb   ]", l / 1048576);
  } else {
    line.Printf("[%4.0f Mb   ]", l / 1048576);
  }
}

// " '<text>'" of a string message: as many bytes as the width leaves (at
// most 500), converted from the descriptor's CCSID up to the first byte that
// does not convert, line breaks and tabs as "."; "..." when the width cut it.
void AppendText(LineBuilder &line, const DisplayContext &context, std::span<const unsigned char> data,
                const MQMD &md) {
  std::size_t limit = data.size() < kTextBudget ? data.size() : kTextBudget;
  long room = static_cast<long>(context.Width) - (line.Length() + 6);
  std::size_t budget = room < 0 ? 0 : static_cast<std::size_t>(room);
  bool cutByWidth = budget < limit;
  if (!cutByWidth) budget = limit;
  line.Ascii(" '");
  const unsigned char *pos = data.data();
  const unsigned char *end = pos + budget;
  while (pos < end) {
    char16_t c = 0;
    bool ok = true;
    const unsigned char *next = DecodeOne(pos, end, md.CodedCharSetId, kDecodeQuiet, c, ok);
    if (!ok || next <= pos) break;
    line.Char(c == u'\t' || c == u'\n' || c == u'\r' ? u'.' : c);
    pos = next;
  }
  if (cutByWidth) line.Ascii("...");
  line.Char(u'\'');
}

// The user-format fields, then the description by Format, then the Format.
void AppendDescription(LineBuilder &line, const DisplayContext &context, std::span<const unsigned char> data,
                       const MQMD &md) {
  if (g_userFields != nullptr && g_userFields(line, context, data, md) > 0) return;
  if (std::memcmp(md.Format, MQFMT_STRING, 8) == 0) {
    AppendText(line, context, data, md);
    return;
  }
  int appended = 0;
  if (std::memcmp(md.Format, MQFMT_EVENT, 8) == 0 || std::memcmp(md.Format, MQFMT_ADMIN, 8) == 0) {
    appended = SummaryPcf(line, data, md);
  } else if (std::memcmp(md.Format, MQFMT_XMIT_Q_HEADER, 8) == 0) {
    appended = SummaryXmit(line, data, md);
  } else if (std::memcmp(md.Format, MQFMT_DEAD_LETTER_HEADER, 8) == 0) {
    appended = SummaryDlq(line, data, md);
  }
  if (appended > 0) return;
  line.Ascii(" FORMAT(");
  line.Text850(std::string_view(md.Format, 8));
  line.Char(u')');
}

// One PCF parameter of the summary: an integer as description:name or
// description:value, a string as description:'text'; other types nothing.
void AppendPcfParameter(LineBuilder &line, std::span<const unsigned char> parameter, const MQMD &md) {
  std::int32_t type = HeaderInteger(parameter, offsetof(MQCFIN, Type), md);
  if (type == MQCFT_INTEGER && parameter.size() >= MQCFIN_STRUC_LENGTH) {
    std::int32_t id = HeaderInteger(parameter, offsetof(MQCFIN, Parameter), md);
    std::int32_t value = HeaderInteger(parameter, offsetof(MQCFIN, Value), md);
    line.Char(u' ');
    line.Text850(Description(ConstTables::ParameterId, id));
    line.Char(u':');
    if (const char *name = ParameterValueTable(id, value)) {
      line.Text850(name);
    } else {
      line.Decimal(value);
    }
  } else if (type == MQCFT_STRING && parameter.size() >= MQCFST_STRUC_LENGTH_FIXED) {
    std::int32_t id = HeaderInteger(parameter, offsetof(MQCFST, Parameter), md);
    std::int32_t ccsid = HeaderInteger(parameter, offsetof(MQCFST, CodedCharSetId), md);
    std::int32_t length = HeaderInteger(parameter, offsetof(MQCFST, StringLength), md);
    std::size_t room = parameter.size() - MQCFST_STRUC_LENGTH_FIXED;
    std::size_t take = length <= 0 ? 0 : static_cast<std::size_t>(length) < room ? static_cast<std::size_t>(length) : room;
    const unsigned char *pos = parameter.data() + MQCFST_STRUC_LENGTH_FIXED;
    const unsigned char *end = pos + take;
    if (ccsid == 0) ccsid = md.CodedCharSetId;
    // Decoded first, so that the blanks of an EBCDIC string are trimmed too.
    std::u16string text;
    while (pos < end) {
      char16_t c = 0;
      bool ok = true;
      const unsigned char *next = DecodeOne(pos, end, ccsid, kDecodeQuiet, c, ok);
      if (!ok || next <= pos) break;
      text.push_back(c);
      pos = next;
    }
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\n' || text.back() == 0)) {
      text.pop_back();
    }
    line.Char(u' ');
    line.Text850(Description(ConstTables::ParameterId, id));
    line.Ascii(":'");
    line.Wide(text.data(), static_cast<int>(text.size()));
    line.Char(u'\'');
  }
}

}  // namespace

char16_t *SummaryLine() { return g_summary; }

void SetSummaryUserFields(SummaryUserFieldsFn fn) { g_userFields = fn; }

// See summary.h.
int BuildSummaryLine(const DisplayContext &context, long number, std::span<const unsigned char> data,
                     const MQMD &md) {
  LineBuilder line(g_summary, kSummaryCapacity);
  line.Printf("%3ld.", number);
  AppendSize(line, data.size());
  AppendDescription(line, context, data, md);
  int length = line.Length();
  if (context.Width > 0 && length > context.Width) {
    length = context.Width;
    for (int i = length - 3; i < length; ++i) {
      if (i >= 0) g_summary[i] = u'.';
    }
  }
  return length;
}

// See summary.h.
int SummaryPcf(LineBuilder &line, std::span<const unsigned char> data, const MQMD &md) {
  if (data.size() < MQCFH_STRUC_LENGTH) return 0;
  int start = line.Length();
  std::int32_t command = HeaderInteger(data, offsetof(MQCFH, Command), md);
  std::int32_t reason = HeaderInteger(data, offsetof(MQCFH, Reason), md);
  std::int32_t count = HeaderInteger(data, offsetof(MQCFH, ParameterCount), md);
  line.Char(u' ');
  line.Text850(Description(ConstTables::MQCMD, command));
  line.Ascii(" - ");
  line.Text850(ReasonText(reason));
  // The parameters: every length is the message's, so each is checked
  // against what remains, and a length that could not move on ends the walk.
  std::size_t at = MQCFH_STRUC_LENGTH;
  for (std::int32_t i = 0; i < count && data.size() - at >= 8 && line.Room() > 0; ++i) {
    std::span<const unsigned char> rest = data.subspan(at);
    std::int32_t length = HeaderInteger(rest, offsetof(MQCFIN, StrucLength), md);
    if (length < 8 || static_cast<std::size_t>(length) > rest.size()) break;
    AppendPcfParameter(line, rest.first(static_cast<std::size_t>(length)), md);
    at += static_cast<std::size_t>(length);
  }
  return line.Length() - start;
}

// See summary.h.
int SummaryXmit(LineBuilder &line, std::span<const unsigned char> data, const MQMD &md) {
  if (data.size() < offsetof(MQXQH, MsgDesc)) return 0;
  int start = line.Length();
  std::string queue = HeaderName(data, offsetof(MQXQH, RemoteQName), MQ_Q_NAME_LENGTH, md);
  std::string qmgr = HeaderName(data, offsetof(MQXQH, RemoteQMgrName), MQ_Q_MGR_NAME_LENGTH, md);
  line.Ascii(" XMIT: ");
  line.Text850(qmgr);
  line.Char(u'/');
  line.Text850(queue);
  return line.Length() - start;
}

// See summary.h.
int SummaryDlq(LineBuilder &line, std::span<const unsigned char> data, const MQMD &md) {
  if (data.size() < offsetof(MQDLH, Encoding)) return 0;
  int start = line.Length();
  std::int32_t reason = HeaderInteger(data, offsetof(MQDLH, Reason), md);
  std::string queue = HeaderName(data, offsetof(MQDLH, DestQName), MQ_Q_NAME_LENGTH, md);
  std::string qmgr = HeaderName(data, offsetof(MQDLH, DestQMgrName), MQ_Q_MGR_NAME_LENGTH, md);
  line.Ascii(" DLQ: ");
  line.Text850(ReasonText(reason));
  if (!queue.empty()) {
    line.Char(u' ');
    if (!qmgr.empty()) {
      line.Text850(qmgr);
      line.Char(u'/');
    }
    line.Text850(queue);
  }
  return line.Length() - start;
}
