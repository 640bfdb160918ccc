// Message attributes, context, identifiers and reports: -a -A -C -g -n -y -c
// -Z.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "common/fixed_field.h"
#include "common/streams.h"
#include "run/option_handlers.h"
#include "run/option_support.h"
#include "run/options_common.h"
#include "run/run_options.h"
#include "transfer/mq_structures.h"
#include "transfer/run_state.h"
#include "transfer/message.h"

namespace {

// This must equal the size of MQBYTE24, because the identifier functions write this many bytes
// into one.
constexpr std::size_t kIdLength = 24;

// ---- -a ----

// What one -a letter does; letters that take ":<value>" end the letter run.
enum class AttrKind {
  Flag,         // sets a RunOptions flag
  Persistence,  // Persistence := Value
  MsgType,      // MsgType := Value, MsgTypeSet
  PutOption,    // MQPMO Options += Value at once
  WithValue,    // j: P: u: y: handled by name
};

struct AttrRow {
  char Letter;              // the sub-letter
  AttrKind Kind;            // what it does
  MQLONG Value;             // the constant for Persistence, MsgType, PutOption
  bool RunOptions::*Field;  // the flag for Flag
};

// Letters are case-sensitive, and their order is of no importance because FindAttribute compares
// them one by one. A Flag row needs a non-null Field, since OptionMessageAttributes writes through
// it without a test. A WithValue row also needs a case in ApplyAttributeValue, or its text is
// silently dropped.
constexpr AttrRow kAttributes[] = {
    {'a', AttrKind::Flag, 0, &RunOptions::ReadAhead},
    {'A', AttrKind::Flag, 0, &RunOptions::NoReadAhead},
    {'c', AttrKind::Flag, 0, &RunOptions::CompleteMsg},
    {'C', AttrKind::Flag, 0, &RunOptions::CloseQuiesce},
    {'d', AttrKind::MsgType, MQMT_DATAGRAM, nullptr},
    {'D', AttrKind::Flag, 0, &RunOptions::CloseDelete},
    {'f', AttrKind::PutOption, MQPMO_ASYNC_RESPONSE, nullptr},
    {'F', AttrKind::PutOption, MQPMO_SYNC_RESPONSE, nullptr},
    {'i', AttrKind::Flag, 0, &RunOptions::IndividualQueues},
    {'j', AttrKind::WithValue, 0, nullptr},
    {'n', AttrKind::Persistence, MQPER_NOT_PERSISTENT, nullptr},
    {'o', AttrKind::Flag, 0, &RunOptions::UseOffsets},
    {'p', AttrKind::Persistence, MQPER_PERSISTENT, nullptr},
    {'P', AttrKind::WithValue, 0, nullptr},
    {'q', AttrKind::Persistence, MQPER_PERSISTENCE_AS_Q_DEF, nullptr},
    {'r', AttrKind::MsgType, MQMT_REPLY, nullptr},
    {'R', AttrKind::MsgType, MQMT_REQUEST, nullptr},
    {'s', AttrKind::Flag, 0, &RunOptions::Segmentation},
    {'t', AttrKind::MsgType, MQMT_REPORT, nullptr},
    {'u', AttrKind::WithValue, 0, nullptr},
    {'x', AttrKind::Flag, 0, &RunOptions::NoHashCommands},
    {'X', AttrKind::Flag, 0, &RunOptions::InputExclusive},
    {'y', AttrKind::WithValue, 0, nullptr},
    {'z', AttrKind::Flag, 0, &RunOptions::ZeroMsgId},
};

// The result points into the constant table, so it stays valid and is not to be freed. Null means
// the letter is unknown.
const AttrRow *FindAttribute(char letter) {
  for (const AttrRow &row : kAttributes)
    if (row.Letter == letter) return &row;
  return nullptr;
}

// The ":<value>" letters of -a. `text` is what follows the ':'.
void ApplyAttributeValue(char letter, std::string_view text) {
  RunOptions &options = Options();
  switch (letter) {
    case 'j':
      // The word NONE stands for an all-blank format. FormatSet is still raised, so a format
      // chosen as blank can be told from one never given.
      CopyPadded(options.Format, sizeof options.Format, text == "NONE" ? std::string_view{} : text, ' ');
      options.FormatSet = true;
      break;
    case 'P':
      options.Priority = ParseDecimal(text);
      break;
    case 'u':
      // Two single quotes stand for an empty user identifier, which becomes all blanks. AltUserSet
      // is raised in that case as well.
      CopyPadded(options.AltUserId, sizeof options.AltUserId, text == "''" ? std::string_view{} : text, ' ');
      options.AltUserSet = true;
      break;
    case 'y':
      options.Expiry = ParseDecimal(text);
      options.ExpirySet = true;
      break;
    default:
      break;
  }
}

// "-a#g<hex>" and "-a#p<hex>": the whole Options field of the MQGMO or MQPMO.
OptionOutcome ApplyOptionsWord(std::string_view rest) {
  // The zero character stands for an empty rest. It matches neither g nor p, and the refusal below
  // uses it to choose the message that names no letter.
  const char which = rest.empty() ? '\0' : rest[0];
  if (which == 'g') {
    // This is an assignment, not an OR, so the order of options counts. MQGMO_WAIT from an earlier
    // OptionWait is lost unless the typed word contains it, while one from a later OptionWait is
    // added to the word. The same holds for Pmo.Options and the letters f and F.
    MqStructs().Gmo.Options = ParseHexLong(rest.substr(1));
  } else if (which == 'p') {
    MqStructs().Pmo.Options = ParseHexLong(rest.substr(1));
  } else {
    WriteBanner();
    if (which == '\0') std::fprintf(Streams().Error, "Unrecognised -a# parameter.\n");
    else std::fprintf(Streams().Error, "Unrecognised -a#%c parameter.\n", which);
    return OptionOutcome::EndRun;
  }
  return OptionOutcome::Accepted;
}

// ---- -g ----

// Fills an identifier from text: the first 24 characters, blank padded.
void TextIdentifier(MQBYTE24 &id, std::string_view text) {
  // The cast is needed because MQBYTE is an unsigned type while the copy works on char.
  CopyPadded(reinterpret_cast<char *>(id), kIdLength, text, ' ');
}

// Zero is a valid digit, so -1 marks a character that is not hexadecimal. Callers must test for a
// negative result before combining digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Fills an identifier from pairs of hex digits. When the text ends (or 24
// bytes are filled) the remaining bytes become zero; a character that is not
// a hex digit, or a lone last digit, stops and leaves the rest unchanged.
void HexIdentifier(MQBYTE24 &id, std::string_view hex) {
  // Zero filling happens only when the text ends on a whole pair. "0A" sets the first byte to 10
  // and clears the other 23, while "0A1" sets the first byte and leaves the other 23 as they were.
  // Empty text clears the whole identifier. Digits beyond the 48th are never read.
  std::size_t byte = 0;
  for (std::size_t i = 0; byte < kIdLength; i += 2) {
    if (i >= hex.size()) {
      std::memset(id + byte, 0, kIdLength - byte);
      return;
    }
    const int high = HexDigit(hex[i]);
    // A missing second digit is given the same -1 as a bad one, so the test below covers both.
    const int low = i + 1 < hex.size() ? HexDigit(hex[i + 1]) : -1;
    if (high < 0 || low < 0) return;
    // The first digit of a pair is the high half: "A7" gives 10 * 16 + 7 = 167.
    id[byte++] = static_cast<MQBYTE>(high * 16 + low);
  }
}

// One identifier target of -g: the field and its flag.
struct IdTarget {
  MQBYTE24 RunOptions::*Id;
  bool RunOptions::*Set;
};

// The identifier named by m, c or g for getting or putting.
bool IdTargetFor(char letter, bool put, IdTarget &target) {
  // The target is written only when the result is true. The field and its flag are chosen
  // together, so a caller cannot fill one identifier and mark another as set.
  switch (letter) {
    case 'm':
      target = put ? IdTarget{&RunOptions::PutMsgId, &RunOptions::PutMsgIdSet}
                   : IdTarget{&RunOptions::GetMsgId, &RunOptions::GetMsgIdSet};
      return true;
    case 'c':
      target = put ? IdTarget{&RunOptions::PutCorrelId, &RunOptions::PutCorrelIdSet}
                   : IdTarget{&RunOptions::GetCorrelId, &RunOptions::GetCorrelIdSet};
      return true;
    case 'g':
      target = put ? IdTarget{&RunOptions::PutGroupId, &RunOptions::PutGroupIdSet}
                   : IdTarget{&RunOptions::GetGroupId, &RunOptions::GetGroupIdSet};
      return true;
    default:
      return false;
  }
}

// ---- -n ----

struct ReportRow {
  std::string_view Token;  // as typed
  MQLONG Value;            // the MQRO_ bits
};

// Tokens are compared whole, so "cd" does not catch "cdd" and the order of rows is free. The MQRO
// data variants contain the bits of the plain report, so "!cad" also puts the plain COA bit in the
// clear mask. The constants for newm and copym are zero and add no bits.
constexpr ReportRow kReports[] = {
    {"ca", MQRO_COA},
    {"cad", MQRO_COA_WITH_DATA},
    {"cafd", MQRO_COA_WITH_FULL_DATA},
    {"cd", MQRO_COD},
    {"cdd", MQRO_COD_WITH_DATA},
    {"cdfd", MQRO_COD_WITH_FULL_DATA},
    {"e", MQRO_EXCEPTION},
    {"ed", MQRO_EXCEPTION_WITH_DATA},
    {"efd", MQRO_EXCEPTION_WITH_FULL_DATA},
    {"x", MQRO_EXPIRATION},
    {"xd", MQRO_EXPIRATION_WITH_DATA},
    {"xfd", MQRO_EXPIRATION_WITH_FULL_DATA},
    {"pan", MQRO_PAN},
    {"nan", MQRO_NAN},
    {"act", MQRO_ACTIVITY},
    {"newm", MQRO_NEW_MSG_ID},
    {"copym", MQRO_COPY_MSG_ID_TO_CORREL_ID},
    {"passm", MQRO_PASS_MSG_ID},
    {"passc", MQRO_PASS_CORREL_ID},
    {"passd", MQRO_PASS_DISCARD_AND_EXPIRY},
    {"disc", MQRO_DISCARD_MSG},
};

// ---- -A and -y ----

// The refusal of an unknown -A or -y letter (on standard output); an empty
// value names no letter rather than writing a zero byte.
void WriteUnrecognisedFlag(char letter) {
  if (letter == '\0') std::fputs("Unrecognised flag 'A'\n", stdout);
  else std::fprintf(stdout, "Unrecognised flag 'A%c'\n", letter);
}

// Where one -A letter puts its text.
enum class ContextField { Accounting, Identity, ApplName, Origin, UserId };

struct ContextRow {
  char Letter;
  ContextField Field;
};

// A new ContextField also needs a case in the switch of OptionApplIdentity, which is where the
// text is put.
constexpr ContextRow kContextLetters[] = {
    {'a', ContextField::Accounting}, {'i', ContextField::Identity}, {'n', ContextField::ApplName},
    {'o', ContextField::Origin},     {'u', ContextField::UserId},
};

// ---- -C ----

struct ContextOptionRow {
  char Letter;
  bool RunOptions::*Field;
};

constexpr ContextOptionRow kContextOptions[] = {
    {'a', &RunOptions::PassAll}, {'i', &RunOptions::PassIdentity}, {'A', &RunOptions::SetAll},
    {'I', &RunOptions::SetIdentity}, {'n', &RunOptions::NoContext},
};

}  // namespace

// Letters act one after another as they are read. "paj:MQSTR" chooses persistent messages, turns
// on ReadAhead and sets the format to MQSTR. Persistence and message type are single values, so
// the last letter wins: "dr" ends as a reply. An empty value is accepted and changes nothing.
OptionOutcome OptionMessageAttributes(const OptionCall &call) {
  RunOptions &options = Options();
  const std::string_view value = OptionValue(call);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char letter = value[i];
    // The rest of the value is a hexadecimal word, not letters, so the loop must end here.
    if (letter == '#') return ApplyOptionsWord(value.substr(i + 1));
    const AttrRow *row = FindAttribute(letter);
    // The position passed on is one past the index, which counts the offending letter from 1.
    if (row == nullptr) return RefuseSubLetter(call, i + 1);
    switch (row->Kind) {
      case AttrKind::Flag:
        options.*(row->Field) = true;
        break;
      case AttrKind::Persistence:
        options.Persistence = row->Value;
        break;
      case AttrKind::MsgType:
        options.MsgType = row->Value;
        options.MsgTypeSet = true;
        break;
      case AttrKind::PutOption:
        MqStructs().Pmo.Options |= row->Value;
        break;
      case AttrKind::WithValue:
        // The colon must follow directly. The text after it runs to the end of the value, which is
        // why the case returns instead of going on with the loop.
        if (i + 1 >= value.size() || value[i + 1] != ':') return RefuseMissingColon(call, i + 1);
        ApplyAttributeValue(letter, value.substr(i + 2));
        return OptionOutcome::Accepted;
    }
  }
  return OptionOutcome::Accepted;
}

OptionOutcome OptionApplIdentity(const OptionCall &call) {
  const std::string_view value = OptionValue(call);
  // An empty value becomes the zero character, which matches no row and so takes the same refusal
  // as an unknown letter.
  const char letter = value.empty() ? '\0' : value[0];
  const ContextRow *row = nullptr;
  for (const ContextRow &candidate : kContextLetters)
    if (candidate.Letter == letter) row = &candidate;
  if (row == nullptr) {
    WriteUnrecognisedFlag(letter);
    // The reason is recorded in the run state as well as printed, since the returned outcome says
    // only that the run ends.
    State().Reason = MQRC_OPTIONS_ERROR;
    return OptionOutcome::EndRun;
  }
  if (value.size() < 2 || value[1] != ':') return RefuseMissingColon(call, 1);
  const std::string_view text = value.substr(2);
  RunOptions &options = Options();
  RunMqStructures &mq = MqStructs();
  MQMD &md = RunMessage().Md;
  // The destinations differ. The accounting token and identity data go to both the message
  // descriptor and the subscription descriptor, and the origin data to the message descriptor
  // alone. The application name and user identifier are held in the run options with a flag.
  switch (row->Field) {
    case ContextField::Accounting:
      CopyPadded(reinterpret_cast<char *>(md.AccountingToken), sizeof md.AccountingToken, text, ' ');
      CopyPadded(reinterpret_cast<char *>(mq.Sd.PubAccountingToken), sizeof mq.Sd.PubAccountingToken, text, ' ');
      break;
    case ContextField::Identity:
      CopyPadded(md.ApplIdentityData, sizeof md.ApplIdentityData, text, ' ');
      CopyPadded(mq.Sd.PubApplIdentityData, sizeof mq.Sd.PubApplIdentityData, text, ' ');
      break;
    case ContextField::ApplName:
      if (!StoreText(options.ApplName, text)) return OptionOutcome::EndRun;
      options.ApplNameSet = true;
      break;
    case ContextField::Origin:
      CopyPadded(md.ApplOriginData, sizeof md.ApplOriginData, text, ' ');
      break;
    case ContextField::UserId:
      CopyPadded(options.UserIdentifier, sizeof options.UserIdentifier, text, ' ');
      options.UserIdSet = true;
      break;
  }
  return OptionOutcome::Accepted;
}

OptionOutcome OptionContext(const OptionCall &call) {
  const std::string_view value = OptionValue(call);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const ContextOptionRow *row = nullptr;
    for (const ContextOptionRow &candidate : kContextOptions)
      if (candidate.Letter == value[i]) row = &candidate;
    // The first unknown letter ends the scan, but flags set by the letters before it remain set.
    if (row == nullptr) return RefuseSubLetter(call, i + 1);
    Options().*(row->Field) = true;
  }
  return OptionOutcome::Accepted;
}

// The accepted forms are an optional p for putting, an optional x for hexadecimal, then m, c or g
// with a colon and the identifier, plus the fixed forms pC and pzg. "pxc:414D" fills PutCorrelId
// with the bytes 0x41 and 0x4D followed by 22 zeros.
OptionOutcome OptionIdentifiers(const OptionCall &call) {
  RunOptions &options = Options();
  const std::string_view value = OptionValue(call);
  std::size_t i = 0;
  bool put = false;
  bool hex = false;
  if (i < value.size() && value[i] == 'p') {
    put = true;
    ++i;
    if (i < value.size() && value[i] == 'C') {
      // This form takes its identifier from the MQ constant, so it needs no colon and ends the
      // option at once.
      TextIdentifier(options.PutCorrelId, MQCI_NEW_SESSION);
      options.PutCorrelIdSet = true;
      return OptionOutcome::Accepted;
    }
    if (i < value.size() && value[i] == 'z') {
      ++i;
      if (i < value.size() && value[i] == 'g') {
        options.ZeroGroupId = true;
        return OptionOutcome::Accepted;
      }
      // The position is held at the length of the value: "pz" reports 2, the end, while "pzq"
      // reports 3, the place of the q.
      return RefuseSubLetter(call, i + 1 <= value.size() ? i + 1 : value.size());
    }
  }
  if (i < value.size() && value[i] == 'x') {
    hex = true;
    ++i;
  }
  IdTarget target{};
  // The length test comes first so that value[i] is not read past the end, as with a value of just
  // "p" or "px".
  if (i >= value.size() || !IdTargetFor(value[i], put, target))
    return RefuseSubLetter(call, i < value.size() ? i + 1 : value.size());
  if (i + 1 >= value.size() || value[i + 1] != ':') return RefuseMissingColon(call, i + 1);
  const std::string_view id = value.substr(i + 2);
  if (hex) HexIdentifier(options.*(target.Id), id);
  else TextIdentifier(options.*(target.Id), id);
  options.*(target.Set) = true;
  return OptionOutcome::Accepted;
}

// Tokens are collected into two masks. "ca,!cd" adds COA to ReportSet and COD to ReportClear. Both
// masks are added to, not replaced, so repeated options accumulate, and tokens read before a
// refused one have already been merged.
OptionOutcome OptionReports(const OptionCall &call) {
  RunOptions &options = Options();
  std::string_view rest = OptionValue(call);
  for (;;) {
    while (!rest.empty() && rest[0] == ',') rest.remove_prefix(1);
    while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    // Separators are removed before this test, so an empty value, a trailing comma or a list of
    // commas alone ends normally.
    if (rest.empty()) return OptionOutcome::Accepted;
    bool subtract = false;
    // Each exclamation mark flips the mode, so "!!e" adds the exception report just as "e" does.
    while (!rest.empty() && rest[0] == '!') {
      subtract = !subtract;
      rest.remove_prefix(1);
    }
    const std::size_t comma = rest.find(',');
    // Without a comma find returns npos, and substr then takes all that is left. Blanks are
    // removed only in front of a token, so "ca ,e" fails on "ca " with its trailing blank.
    const std::string_view token = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma);
    if (token == "*") {
      if (!subtract) return RefuseWithBanner("Report option '*' is only allowed in subtract mode\n");
      // All bits set means every report option is cleared. Later subtractions cannot add to this
      // mask.
      options.ReportClear = -1;
      continue;
    }
    const ReportRow *row = nullptr;
    for (const ReportRow &candidate : kReports)
      if (candidate.Token == token) row = &candidate;
    if (row == nullptr)
      return RefuseWithBanner("Unrecognised report option '%.*s'\n", static_cast<int>(token.size()), token.data());
    (subtract ? options.ReportClear : options.ReportSet) |= row->Value;
  }
}

OptionOutcome OptionHeaderFooter(const OptionCall &call) {
  RunOptions &options = Options();
  const std::string_view value = OptionValue(call);
  const char letter = value.empty() ? '\0' : value[0];
  if (letter != 'h' && letter != 'f' && letter != 'd') {
    WriteUnrecognisedFlag(letter);
    State().Reason = MQRC_OPTIONS_ERROR;
    return OptionOutcome::EndRun;
  }
  if (value.size() < 2 || value[1] != ':') return RefuseMissingColon(call, 1);
  const std::string_view text = value.substr(2);
  if (letter == 'd') {
    // The text is cut into two equal halves, so an odd length has no valid split. "AABB" gives the
    // header "AA" and the footer "BB".
    if (text.size() % 2 != 0) {
      std::fprintf(stdout, "Message Header and Footer parameter (-yd:) must be even in length.\n");
      State().Reason = MQRC_OPTIONS_ERROR;
      return OptionOutcome::EndRun;
    }
    if (!StoreText(options.HeaderText, text.substr(0, text.size() / 2)) ||
        !StoreText(options.FooterText, text.substr(text.size() / 2)))
      return OptionOutcome::EndRun;
    // Both flags wait until both halves are stored.
    options.HeaderGiven = options.FooterGiven = true;
    return OptionOutcome::Accepted;
  }
  // A reference selects the destination, so h and f share one store and one failure path. The flag
  // is raised only after the text is stored.
  std::string &target = letter == 'h' ? options.HeaderText : options.FooterText;
  if (!StoreText(target, text)) return OptionOutcome::EndRun;
  (letter == 'h' ? options.HeaderGiven : options.FooterGiven) = true;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionConvert(const OptionCall &call) {
  RunOptions &options = Options();
  const std::string_view value = OptionValue(call);
  // A value that opens with a parenthesis is accepted without turning conversion on or changing
  // any conversion field.
  if (!value.empty() && value[0] == '(') return OptionOutcome::Accepted;
  options.Convert = true;
  std::size_t end = 0;
  options.ConvertCCSID = ParseDecimal(value, &end);
  MQLONG encoding = 0;
  // "437:111" gives CCSID 437 and encoding 0x111. Requiring end to be above zero means the
  // encoding is read only when a number stands before the colon.
  if (end > 0 && end < value.size() && value[end] == ':') {
    std::string_view hex = value.substr(end + 1);
    // Hexadecimal input conversion also takes a leading 0x.
    if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
    encoding = ParseHexLong(hex);
  }
  // Zero, whether typed or left over because no encoding was given, selects the native encoding of
  // the platform.
  options.ConvertEncoding = encoding == 0 ? MQENC_NATIVE : encoding;
  return OptionOutcome::Accepted;
}

OptionOutcome OptionTimeZone(const OptionCall &call) {
  // The copy supplies the terminating zero that strtod needs and a string_view does not promise.
  const std::string value(OptionValue(call));
  const double hours = std::strtod(value.c_str(), nullptr);
  // Hours may have a fraction: "5.5" gives 330 and "-3.5" gives -210, with any part of a minute
  // dropped towards zero. Text that is not a number yields 0. strtod also accepts "nan", which
  // needs a test of its own because comparisons with the limits are false for it.
  double minutes = std::trunc(hours * 60.0);
  // Out-of-range values are held at the limits instead of overflowing.
  if (std::isnan(minutes)) minutes = 0;
  // The bounds must be applied before the cast, because converting a double outside the range of
  // int is undefined.
  if (minutes > std::numeric_limits<int>::max()) minutes = std::numeric_limits<int>::max();
  if (minutes < std::numeric_limits<int>::min()) minutes = std::numeric_limits<int>::min();
  Options().TimeZoneMinutes = static_cast<int>(minutes);
  Options().TimeZoneSet = true;
  return OptionOutcome::Accepted;
}
