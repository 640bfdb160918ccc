// MQCRTMH, MQDLTMH, MQSETMP, MQINQMP, MQDLTMP, MQBUFMH and MQMHBUF on the
// message handles of this process, and what puts and gets do with them.
#include "client/message_handles.h"

#include "client/conn.h"
#include "core/qm.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelkqm::client {

// Only whether the result is null matters here; the pointer is dropped at once.
std::shared_ptr<Conn> Lookup(MQHCONN hconn);

namespace {

// One message handle. The cursor of MQINQMP: the property it returned last
// (Under, while it still exists) and where the next inquiry goes on.
struct MessageHandle {
  // An unassociated message handle can be used with any usable connection handle.
  MQHCONN Hconn = MQHC_UNASSOCIATED_HCONN;  // the connection it belongs to
  PropertyList Props;
  // An index into Props, not a pointer. An insert or erase in the middle of Props must go through
  // ShiftCursor, or the index would name another property.
  std::optional<size_t> Under;              // MQIMPO_INQ_PROP_UNDER_CURSOR, MQSMPO and MQDMPO cursor forms
  // May equal Props.size(), which means that nothing is left to look at.
  size_t Next = 0;                          // MQIMPO_INQ_NEXT starts here
  std::string Pattern;                      // the name the cursor was set with
};

std::mutex gHandlesMu;  // guards gHandles and every handle in it
// FindHandle hands out pointers into this map. They stay good while other handles come and go, but
// only while gHandlesMu is held, since a delete may erase the entry.
std::map<MQHMSG, MessageHandle> gHandles;
// Also guarded by gHandlesMu. It only counts up, so the value of a deleted handle is not given out
// again.
MQHMSG gNextHandle = 0x10001;

// A live connection of this process, or the unassociated one.
bool ConnectionUsable(MQHCONN hconn) { return hconn == MQHC_UNASSOCIATED_HCONN || Lookup(hconn) != nullptr; }

// The handle the call names. gHandlesMu held.
MessageHandle *FindHandle(MQHCONN hconn, MQHMSG hmsg, MQLONG &reason) {
  // The message handle is looked up first, so when both handles are bad the caller gets
  // MQRC_HMSG_ERROR.
  auto it = gHandles.find(hmsg);
  if (it == gHandles.end()) {
    reason = MQRC_HMSG_ERROR;
    return nullptr;
  }
  // The two connections are compared only when both are real ones. A handle made on connection 5
  // is refused on connection 7, but accepted with the unassociated handle.
  if (!ConnectionUsable(hconn) ||
      (it->second.Hconn != MQHC_UNASSOCIATED_HCONN && hconn != MQHC_UNASSOCIATED_HCONN && hconn != it->second.Hconn)) {
    reason = MQRC_HCONN_ERROR;
    return nullptr;
  }
  reason = MQRC_NONE;
  return &it->second;
}

// Checks the StrucId and version 1 of a small options structure.
template <typename T>
bool StructOk(const void *p, const char *id) {
  const auto *s = static_cast<const T *>(p);
  return s && std::memcmp(s->StrucId, id, 4) == 0 && s->Version >= 1;
}

// The text of an MQCHARV: at VSPtr, or at VSOffset from `base`.
std::string CharvText(const MQCHARV &v, const void *base) {
  const char *p = static_cast<const char *>(v.VSPtr);
  // VSPtr wins over VSOffset. Without either the text is empty, the same as for a length of zero.
  if (!p && v.VSOffset > 0) p = static_cast<const char *>(base) + v.VSOffset;
  if (!p) return {};
  // The scan goes one byte past the longest allowed name. A longer name thus comes back one byte
  // too long and ReadName refuses it, without reading on through the caller's memory.
  if (v.VSLength == MQVS_NULL_TERMINATED) return std::string(p, strnlen(p, MQ_MAX_PROPERTY_NAME_LENGTH + 1));
  if (v.VSLength <= 0) return {};
  return std::string(p, static_cast<size_t>(v.VSLength));
}

// The name parameter of MQSETMP, MQINQMP and MQDLTMP.
MQLONG ReadName(const void *namev, std::string &name) {
  const auto *v = static_cast<const MQCHARV *>(namev);
  if (!v) return MQRC_PROPERTY_NAME_ERROR;
  if (v->VSLength == 0 || (v->VSLength < 0 && v->VSLength != MQVS_NULL_TERMINATED)) {
    return MQRC_PROPERTY_NAME_LENGTH_ERR;
  }
  if (!v->VSPtr && v->VSOffset <= 0) return MQRC_PROPERTY_NAME_ERROR;
  // The base is the MQCHARV itself, so VSOffset counts from the start of that structure.
  name = CharvText(*v, v);
  // A null-terminated name can still turn out empty here, as its length was not known above.
  if (name.empty() || name.size() > MQ_MAX_PROPERTY_NAME_LENGTH) return MQRC_PROPERTY_NAME_LENGTH_ERR;
  return MQRC_NONE;
}

// A name that may be set: a valid identifier; of the names that begin
// with "JMS" only those that have a folder field.
MQLONG SettableName(const std::string &name) {
  if (MQLONG r = CheckPropertyName(name); r != MQRC_NONE) return r;
  if (name.compare(0, 3, "JMS") == 0 && !IsJmsFieldName(name)) return MQRC_PROPERTY_NAME_ERROR;
  return MQRC_NONE;
}

// Fills only these four fields. StrucId and Version stay as the caller gave them, so StructOk must
// have accepted the structure before.
void FillPd(void *pdv) {
  auto *pd = static_cast<MQPD *>(pdv);
  pd->Options = MQPD_NONE;
  pd->Support = MQPD_SUPPORT_OPTIONAL;
  pd->Context = MQPD_NO_CONTEXT;
  pd->CopyOptions = MQCOPY_DEFAULT;
}

// Moves the cursor after the list changed at `at`: inserted (+1) or removed (-1).
void ShiftCursor(MessageHandle &h, size_t at, int change) {
  // With Under 2 and Next 3, removing slot 2 leaves no property under the cursor and sets Next to
  // 2, where the following property has moved, so MQIMPO_INQ_NEXT skips none. Removing slot 0
  // instead gives Under 1 and Next 2.
  if (change < 0) {
    if (h.Under && *h.Under == at) h.Under.reset();
    else if (h.Under && *h.Under > at) --*h.Under;
    if (h.Next > at) --h.Next;
  } else {
    // The two tests differ on purpose. With Under 2 and Next 3, an insert at 2 moves them to 3 and
    // 4, so the cursor stays on its property. An insert at 3 moves neither, and MQIMPO_INQ_NEXT
    // then looks at the new property.
    if (h.Under && *h.Under >= at) ++*h.Under;
    if (h.Next > at) ++h.Next;
  }
}

// The CCSIDs whose text is the same bytes as UTF-8 for ASCII.
bool AsciiCompatible(MQLONG ccsid) {
  // This holds only for ASCII text, so InqMp also checks IsAscii before it reports one of these
  // CCSIDs for a value.
  constexpr MQLONG kSame[] = {MQCCSI_APPL, MQCCSI_DEFAULT, MQCCSI_AS_PUBLISHED, 1208, 819, 437, 850, 1252, 367, 923, 858};
  return std::find(std::begin(kSame), std::end(kSame), ccsid) != std::end(kSame);
}

bool IsAscii(const std::string &s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A type not listed, such as MQTYPE_NULL, gives "", and InqMp then returns the type string as
// blanks.
const char *TypeString(MQLONG type) {
  switch (type) {
    case MQTYPE_BOOLEAN: return "boolean";
    case MQTYPE_BYTE_STRING: return "bin.hex";
    case MQTYPE_INT8: return "i1";
    case MQTYPE_INT16: return "i2";
    case MQTYPE_INT32: return "i4";
    case MQTYPE_INT64: return "i8";
    case MQTYPE_FLOAT32: return "r4";
    case MQTYPE_FLOAT64: return "r8";
    case MQTYPE_STRING: return "string";
    default: return "";
  }
}

// Which property an MQINQMP reaches, and moves the cursor there.
MQLONG InquiryTarget(MessageHandle &h, MQLONG options, const std::string &pattern, size_t &index) {
  // The name pattern plays no part in this form and the cursor does not move, so the same property
  // can be read again, for example with a larger buffer.
  if (options & MQIMPO_INQ_PROP_UNDER_CURSOR) {
    if (!h.Under) return MQRC_PROPERTY_NOT_AVAILABLE;
    index = *h.Under;
    return MQRC_NONE;
  }
  // The scan goes on only when the pattern is the one of the last inquiry; another pattern starts
  // at slot 0. With matches in slots 0 and 2 of three, successive MQIMPO_INQ_NEXT calls return 0
  // (Next 1), then 2 (Next 3), then nothing.
  size_t from = (options & MQIMPO_INQ_NEXT) && h.Pattern == pattern ? h.Next : 0;
  for (size_t i = from; i < h.Props.size(); ++i) {
    if (NameMatches(pattern, h.Props[i].Name)) {
      index = i;
      h.Under = i;
      h.Next = i + 1;
      h.Pattern = pattern;
      return MQRC_NONE;
    }
  }
  // Past the last match: a further MQIMPO_INQ_NEXT still finds nothing.
  h.Under.reset();
  // A property appended later takes exactly this slot, so a further MQIMPO_INQ_NEXT with the same
  // pattern does look at it.
  h.Next = h.Props.size();
  h.Pattern = pattern;
  return MQRC_PROPERTY_NOT_AVAILABLE;
}

constexpr MQLONG kImpoKnown = MQIMPO_CONVERT_TYPE | MQIMPO_QUERY_LENGTH | MQIMPO_INQ_NEXT |
                              MQIMPO_INQ_PROP_UNDER_CURSOR | MQIMPO_CONVERT_VALUE;
constexpr MQLONG kSmpoKnown =
    MQSMPO_SET_PROP_UNDER_CURSOR | MQSMPO_SET_PROP_AFTER_CURSOR | MQSMPO_APPEND_PROPERTY | MQSMPO_SET_PROP_BEFORE_CURSOR;

}  // namespace

void CrtMh(MQHCONN hconn, PMQVOID cmhov, PMQHMSG hmsg, PMQLONG cc, PMQLONG rc) {
  if (!ConnectionUsable(hconn)) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  if (!StructOk<MQCMHO>(cmhov, MQCMHO_STRUC_ID)) return SetResult(cc, rc, MQCC_FAILED, MQRC_CMHO_ERROR);
  MQLONG o = static_cast<const MQCMHO *>(cmhov)->Options;
  // Unknown options are refused, and so are the two validation options together, as they
  // contradict each other.
  if ((o & ~(MQCMHO_NO_VALIDATION | MQCMHO_VALIDATE)) != 0 || o == (MQCMHO_NO_VALIDATION | MQCMHO_VALIDATE)) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  }
  if (!hmsg) return SetResult(cc, rc, MQCC_FAILED, MQRC_HMSG_ERROR);
  std::lock_guard<std::mutex> g(gHandlesMu);
  MQHMSG h = gNextHandle++;
  // The index operator creates the entry, with an empty property list and no cursor.
  gHandles[h].Hconn = hconn;
  *hmsg = h;
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

void DltMh(MQHCONN hconn, PMQHMSG hmsg, PMQVOID dmhov, PMQLONG cc, PMQLONG rc) {
  if (!hmsg) return SetResult(cc, rc, MQCC_FAILED, MQRC_HMSG_ERROR);
  if (!StructOk<MQDMHO>(dmhov, MQDMHO_STRUC_ID)) return SetResult(cc, rc, MQCC_FAILED, MQRC_DMHO_ERROR);
  if (static_cast<const MQDMHO *>(dmhov)->Options != MQDMHO_NONE) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  std::lock_guard<std::mutex> g(gHandlesMu);
  MQLONG reason;
  if (!FindHandle(hconn, *hmsg, reason)) return SetResult(cc, rc, MQCC_FAILED, reason);
  // The entry must go before the next line overwrites the caller's variable, which holds the key.
  gHandles.erase(*hmsg);
  *hmsg = MQHM_UNUSABLE_HMSG;
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

// The options, name, descriptor and value are all checked and decoded before the property list is
// touched, so a call that fails leaves the handle as it was. The lock is held throughout because h
// points into gHandles.
void SetMp(MQHCONN hconn, MQHMSG hmsg, PMQVOID smpov, PMQVOID namev, PMQVOID pdv, MQLONG type, MQLONG len,
           PMQVOID value, PMQLONG cc, PMQLONG rc) {
  std::lock_guard<std::mutex> g(gHandlesMu);
  MQLONG reason;
  MessageHandle *h = FindHandle(hconn, hmsg, reason);
  if (!h) return SetResult(cc, rc, MQCC_FAILED, reason);
  if (!StructOk<MQSMPO>(smpov, MQSMPO_STRUC_ID)) return SetResult(cc, rc, MQCC_FAILED, MQRC_SMPO_ERROR);
  const auto *smpo = static_cast<const MQSMPO *>(smpov);
  MQLONG o = smpo->Options;
  // At most one placement may be chosen. With no option set, the first property of that name is
  // replaced, or a new one is added at the end.
  if ((o & ~kSmpoKnown) != 0 || std::popcount(static_cast<uint32_t>(o)) > 1) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  }
  std::string name;
  if (MQLONG r = ReadName(namev, name); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  // This comes before the checks, so that the name checked, the name stored and the name compared
  // with the list below are the same spelling.
  name = CanonicalName(name);
  if (MQLONG r = SettableName(name); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  if (!StructOk<MQPD>(pdv, MQPD_STRUC_ID)) return SetResult(cc, rc, MQCC_FAILED, MQRC_PD_ERROR);
  // Only a string can give its length this way. For other types, or without a value, the negative
  // length falls through to the length error below.
  if (len == MQVS_NULL_TERMINATED && type == MQTYPE_STRING && value) {
    len = static_cast<MQLONG>(std::strlen(static_cast<const char *>(value)));
  }
  if (len < 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_LENGTH_ERROR);
  if (len > 0 && !value) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  if (type == MQTYPE_STRING && !AsciiCompatible(smpo->ValueCCSID)) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_SOURCE_CCSID_ERROR);
  }
  Property p;
  p.Name = name;
  std::span<const unsigned char> bytes;
  // For MQTYPE_NULL the span stays empty whatever length was given.
  if (len > 0 && type != MQTYPE_NULL) bytes = {static_cast<const unsigned char *>(value), static_cast<size_t>(len)};
  if (MQLONG r = ValueFromBuffer(type, bytes, smpo->ValueEncoding, p.Value); r != MQRC_NONE) {
    return SetResult(cc, rc, MQCC_FAILED, r);
  }
  auto &props = h->Props;
  if (o & (MQSMPO_SET_PROP_UNDER_CURSOR | MQSMPO_SET_PROP_AFTER_CURSOR | MQSMPO_SET_PROP_BEFORE_CURSOR)) {
    // The cursor exists only after an MQINQMP found a property, and goes again when that property
    // is deleted.
    if (!h->Under) return SetResult(cc, rc, MQCC_FAILED, MQRC_PROPERTY_NOT_AVAILABLE);
    size_t at = *h->Under;
    if (o & MQSMPO_SET_PROP_UNDER_CURSOR) {
      // The whole property is replaced, its name included. The slot is the same, so the cursor
      // needs no shift.
      props[at] = std::move(p);
    } else {
      // With the cursor on slot 1, "after" inserts at 2 and the cursor stays at 1; "before"
      // inserts at 1 and ShiftCursor moves the cursor to 2. Neither form looks for a property that
      // already has the name.
      size_t to = (o & MQSMPO_SET_PROP_AFTER_CURSOR) ? at + 1 : at;
      props.insert(props.begin() + static_cast<std::ptrdiff_t>(to), std::move(p));
      ShiftCursor(*h, to, +1);
    }
    return SetResult(cc, rc, MQCC_OK, MQRC_NONE);
  }
  // Replacing in place keeps the order and the cursor. With MQSMPO_APPEND_PROPERTY the match is
  // ignored, so a list can hold the same name more than once.
  auto same = std::find_if(props.begin(), props.end(), [&](const Property &q) { return q.Name == name; });
  if (same != props.end() && !(o & MQSMPO_APPEND_PROPERTY)) {
    *same = std::move(p);
  } else {
    props.push_back(std::move(p));
  }
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

// The cursor picks a stored property, its value is converted to the type wanted, and then the
// descriptions, the name and the value are returned in that order. The later steps can end in a
// warning with the earlier results already filled in.
void InqMp(MQHCONN hconn, MQHMSG hmsg, PMQVOID impov, PMQVOID namev, PMQVOID pdv, PMQLONG type, MQLONG len,
           PMQVOID value, PMQLONG dataLen, PMQLONG cc, PMQLONG rc) {
  std::lock_guard<std::mutex> g(gHandlesMu);
  MQLONG reason;
  MessageHandle *h = FindHandle(hconn, hmsg, reason);
  if (!h) return SetResult(cc, rc, MQCC_FAILED, reason);
  if (!StructOk<MQIMPO>(impov, MQIMPO_STRUC_ID)) return SetResult(cc, rc, MQCC_FAILED, MQRC_IMPO_ERROR);
  auto *impo = static_cast<MQIMPO *>(impov);
  MQLONG o = impo->Options;
  if ((o & ~kImpoKnown) != 0 || ((o & MQIMPO_INQ_NEXT) && (o & MQIMPO_INQ_PROP_UNDER_CURSOR))) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  }
  std::string pattern;
  if (MQLONG r = ReadName(namev, pattern); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  if (!StructOk<MQPD>(pdv, MQPD_STRUC_ID)) return SetResult(cc, rc, MQCC_FAILED, MQRC_PD_ERROR);
  if (!type) return SetResult(cc, rc, MQCC_FAILED, MQRC_PROPERTY_TYPE_ERROR);
  if (!dataLen) return SetResult(cc, rc, MQCC_FAILED, MQRC_DATA_LENGTH_ERROR);
  if (len < 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_LENGTH_ERROR);
  if (len > 0 && !value) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  size_t index = 0;
  // The cursor moves here, before the conversion and the buffer checks. After a failure or a
  // warning below, the caller can ask for the same property with MQIMPO_INQ_PROP_UNDER_CURSOR.
  if (MQLONG r = InquiryTarget(*h, o, pattern, index); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  const Property &p = h->Props[index];
  PropertyValue v;
  // Without MQIMPO_CONVERT_TYPE the caller's type is not read and the value keeps the type it was
  // set with.
  MQLONG want = (o & MQIMPO_CONVERT_TYPE) ? *type : MQTYPE_AS_SET;
  if (MQLONG r = ConvertValueType(p.Value, want, v); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  MQLONG warning = MQRC_NONE;
  // Without MQIMPO_CONVERT_VALUE numbers come back in the native encoding and strings as UTF-8
  // (CCSID 1208).
  MQLONG encoding = MQENC_NATIVE, ccsid = 1208;
  if (o & MQIMPO_CONVERT_VALUE) {
    if (impo->RequestedEncoding != MQENC_NATIVE && impo->RequestedEncoding > 0) encoding = impo->RequestedEncoding;
    if (v.Type == MQTYPE_STRING && impo->RequestedCCSID != MQCCSI_APPL && impo->RequestedCCSID != 1208) {
      // No bytes are converted: pure ASCII text is already right in the requested CCSID. Other
      // text is still returned, as UTF-8, with a warning and ReturnedCCSID left at 1208.
      if (AsciiCompatible(impo->RequestedCCSID) && IsAscii(v.Bytes)) ccsid = impo->RequestedCCSID;
      else warning = MQRC_PROP_VALUE_NOT_CONVERTED;
    }
  }
  impo->ReturnedEncoding = encoding;
  impo->ReturnedCCSID = ccsid;
  // The field has a fixed length and is padded with blanks, without a terminating null.
  std::memset(impo->TypeString, ' ', sizeof impo->TypeString);
  const char *ts = TypeString(v.Type);
  std::memcpy(impo->TypeString, ts, std::min(std::strlen(ts), sizeof impo->TypeString));
  FillPd(pdv);
  *type = v.Type;
  // The name, when a buffer for it is given.
  MQCHARV &rn = impo->ReturnedName;
  // The full length is reported even when no buffer is given or it is too small, so that the
  // caller can provide enough room.
  rn.VSLength = static_cast<MQLONG>(p.Name.size());
  rn.VSCCSID = 1208;
  if (rn.VSBufSize > 0) {
    char *to = static_cast<char *>(rn.VSPtr);
    if (!to && rn.VSOffset > 0) to = reinterpret_cast<char *>(impo) + rn.VSOffset;
    // A name that does not fit is not copied in part. This warning replaces one set for the
    // value's CCSID.
    if (static_cast<size_t>(rn.VSBufSize) < p.Name.size()) warning = MQRC_PROPERTY_NAME_TOO_BIG;
    else if (to) std::memcpy(to, p.Name.data(), p.Name.size());
  }
  std::vector<unsigned char> bytes = ValueToBuffer(v, encoding);
  *dataLen = static_cast<MQLONG>(bytes.size());
  // A length query ends before the value buffer is written; the type, descriptor and name have
  // been returned by now.
  if (o & MQIMPO_QUERY_LENGTH) return SetResult(cc, rc, warning ? MQCC_WARNING : MQCC_OK, warning);
  // A value that is too long is cut. With 10 bytes and a buffer of 4, four are copied, the data
  // length says 10, and MQRC_PROPERTY_VALUE_TOO_BIG takes the place of an earlier warning.
  size_t n = std::min(bytes.size(), static_cast<size_t>(len));
  if (n > 0) std::memcpy(value, bytes.data(), n);
  if (n < bytes.size()) return SetResult(cc, rc, MQCC_WARNING, MQRC_PROPERTY_VALUE_TOO_BIG);
  SetResult(cc, rc, warning ? MQCC_WARNING : MQCC_OK, warning);
}

void DltMp(MQHCONN hconn, MQHMSG hmsg, PMQVOID dmpov, PMQVOID namev, PMQLONG cc, PMQLONG rc) {
  std::lock_guard<std::mutex> g(gHandlesMu);
  MQLONG reason;
  MessageHandle *h = FindHandle(hconn, hmsg, reason);
  if (!h) return SetResult(cc, rc, MQCC_FAILED, reason);
  if (!StructOk<MQDMPO>(dmpov, MQDMPO_STRUC_ID)) return SetResult(cc, rc, MQCC_FAILED, MQRC_DMPO_ERROR);
  MQLONG o = static_cast<const MQDMPO *>(dmpov)->Options;
  if ((o & ~MQDMPO_DEL_PROP_UNDER_CURSOR) != 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  std::string name;
  // The name must be valid even for the cursor form, which does not use it otherwise.
  if (MQLONG r = ReadName(namev, name); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  name = CanonicalName(name);
  std::optional<size_t> at;
  if (o & MQDMPO_DEL_PROP_UNDER_CURSOR) {
    at = h->Under;
  } else {
    // Only the first property of this name is removed; later ones with the same name stay.
    for (size_t i = 0; i < h->Props.size() && !at; ++i) {
      if (h->Props[i].Name == name) at = i;
    }
  }
  // Nothing to delete is a warning, whereas InqMp fails when it finds no property.
  if (!at) return SetResult(cc, rc, MQCC_WARNING, MQRC_PROPERTY_NOT_AVAILABLE);
  h->Props.erase(h->Props.begin() + static_cast<std::ptrdiff_t>(*at));
  ShiftCursor(*h, *at, -1);
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

void BufMh(MQHCONN hconn, MQHMSG hmsg, PMQVOID bmhov, PMQVOID mdv, MQLONG len, PMQVOID buf, PMQLONG dataLen,
           PMQLONG cc, PMQLONG rc) {
  std::lock_guard<std::mutex> g(gHandlesMu);
  MQLONG reason;
  MessageHandle *h = FindHandle(hconn, hmsg, reason);
  if (!h) return SetResult(cc, rc, MQCC_FAILED, reason);
  if (!StructOk<MQBMHO>(bmhov, MQBMHO_STRUC_ID)) return SetResult(cc, rc, MQCC_FAILED, MQRC_BMHO_ERROR);
  MQLONG o = static_cast<const MQBMHO *>(bmhov)->Options;
  if ((o & ~MQBMHO_DELETE_PROPERTIES) != 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  auto *md = static_cast<MQMD *>(mdv);
  if (!md || std::memcmp(md->StrucId, MQMD_STRUC_ID, 4) != 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_MD_ERROR);
  if (len < 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_LENGTH_ERROR);
  if (len > 0 && !buf) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  if (!dataLen) return SetResult(cc, rc, MQCC_FAILED, MQRC_DATA_LENGTH_ERROR);
  std::span<unsigned char> data(static_cast<unsigned char *>(buf), static_cast<size_t>(len));
  MQMD full = MQMD_DEFAULT;
  // A version 1 descriptor ends earlier in the caller's memory, so only sizeof(MQMD1) bytes are
  // read from it. The version 2 fields keep their defaults.
  std::memcpy(&full, md, md->Version >= MQMD_VERSION_2 ? sizeof(MQMD) : sizeof(MQMD1));
  DeliveredData d;
  *dataLen = len;
  // When this returns false the call still succeeds, with the handle and the caller's descriptor
  // unchanged and the data length equal to len.
  if (!ReshapeForDelivery(full, data, PropertyDelivery::Prefix, d)) return SetResult(cc, rc, MQCC_OK, MQRC_NONE);
  // Properties already in the handle stay unless the message has the same name, which replaces
  // them in place. New ones go to the end, so the cursor needs no shift.
  for (Property &p : d.Properties) {
    auto same = std::find_if(h->Props.begin(), h->Props.end(), [&](const Property &q) { return q.Name == p.Name; });
    if (same != h->Props.end()) *same = std::move(p);
    else h->Props.push_back(std::move(p));
  }
  if (o & MQBMHO_DELETE_PROPERTIES) {
    // The reshaped data is never longer than the original: the property
    // folders are gone and any other folders share one header.
    size_t n = std::min(d.Data.size(), data.size());
    std::memcpy(data.data(), d.Data.data(), n);
    *dataLen = static_cast<MQLONG>(n);
    // The descriptor must now describe what the buffer starts with after the property headers are
    // gone. Without MQBMHO_DELETE_PROPERTIES it is left alone, as the buffer still has them.
    md->Encoding = d.Encoding;
    md->CodedCharSetId = d.Ccsid;
    std::memcpy(md->Format, d.Format, sizeof md->Format);
  }
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

void MhBuf(MQHCONN hconn, MQHMSG hmsg, PMQVOID mhbov, PMQVOID namev, PMQVOID mdv, MQLONG len, PMQVOID buf,
           PMQLONG dataLen, PMQLONG cc, PMQLONG rc) {
  std::lock_guard<std::mutex> g(gHandlesMu);
  MQLONG reason;
  MessageHandle *h = FindHandle(hconn, hmsg, reason);
  if (!h) return SetResult(cc, rc, MQCC_FAILED, reason);
  if (!StructOk<MQMHBO>(mhbov, MQMHBO_STRUC_ID)) return SetResult(cc, rc, MQCC_FAILED, MQRC_MHBO_ERROR);
  MQLONG o = static_cast<const MQMHBO *>(mhbov)->Options;
  // MQMHBO_PROPERTIES_IN_MQRFH2 is required: it is the only form produced here.
  if ((o & ~(MQMHBO_PROPERTIES_IN_MQRFH2 | MQMHBO_DELETE_PROPERTIES)) != 0 || !(o & MQMHBO_PROPERTIES_IN_MQRFH2)) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_OPTIONS_ERROR);
  }
  std::string pattern;
  if (MQLONG r = ReadName(namev, pattern); r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  auto *md = static_cast<MQMD *>(mdv);
  if (!md || std::memcmp(md->StrucId, MQMD_STRUC_ID, 4) != 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_MD_ERROR);
  if (len < 0) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_LENGTH_ERROR);
  if (len > 0 && !buf) return SetResult(cc, rc, MQCC_FAILED, MQRC_BUFFER_ERROR);
  if (!dataLen) return SetResult(cc, rc, MQCC_FAILED, MQRC_DATA_LENGTH_ERROR);
  PropertyList chosen;
  // The matching properties are copied, not moved, because the call can still fail for lack of
  // room and must then leave the handle whole.
  for (const Property &p : h->Props) {
    if (NameMatches(pattern, p.Name)) chosen.push_back(p);
  }
  if (chosen.empty()) return SetResult(cc, rc, MQCC_FAILED, MQRC_PROPERTY_NOT_AVAILABLE);
  MQMD full = MQMD_DEFAULT;
  std::memcpy(&full, md, md->Version >= MQMD_VERSION_2 ? sizeof(MQMD) : sizeof(MQMD1));
  std::vector<unsigned char> rfh2 = HandlePropertiesHeader(chosen, full);
  *dataLen = static_cast<MQLONG>(rfh2.size());
  // The data length was set just above, so a caller with too small a buffer learns the size to
  // come back with. Neither the buffer, the format nor the handle has been changed at this point.
  if (rfh2.size() > static_cast<size_t>(len)) return SetResult(cc, rc, MQCC_FAILED, MQRC_PROPERTY_VALUE_TOO_BIG);
  std::memcpy(buf, rfh2.data(), rfh2.size());
  // The format changes only after the header has been built from the copy with the old one.
  std::memcpy(md->Format, MQFMT_RF_HEADER_2, sizeof md->Format);
  if (o & MQMHBO_DELETE_PROPERTIES) {
    std::erase_if(h->Props, [&](const Property &p) { return NameMatches(pattern, p.Name); });
    // Several slots may have gone at once, so the cursor is dropped and the next inquiry starts at
    // the beginning.
    h->Under.reset();
    h->Next = 0;
  }
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

MQLONG PutProperties(const MQPMO *pmo, PropertyList &props) {
  props.clear();
  // Below version 3 the MQPMO has no message handle fields, so they must not be read.
  if (!pmo || pmo->Version < MQPMO_VERSION_3) return MQRC_NONE;
  std::lock_guard<std::mutex> g(gHandlesMu);
  // The original handle comes first, so the new one wins: a=1, b=2 in the original and b=3 in the
  // new one give a=1, b=3. A name held twice in one handle ends up once, with its last value.
  for (MQHMSG hm : {pmo->OriginalMsgHandle, pmo->NewMsgHandle}) {
    if (hm == MQHM_NONE) continue;
    auto it = gHandles.find(hm);
    if (it == gHandles.end()) return MQRC_HMSG_ERROR;
    for (const Property &p : it->second.Props) {
      auto same = std::find_if(props.begin(), props.end(), [&](const Property &q) { return q.Name == p.Name; });
      if (same != props.end()) *same = p;
      else props.push_back(p);
    }
  }
  return MQRC_NONE;
}

// Gives the application its own format back, since Prepare writes into the caller's descriptor.
// The descriptor must therefore outlive this object.
PutWithProperties::~PutWithProperties() {
  if (Md_) std::memcpy(Md_->Format, Format_, sizeof Format_);
}

MQLONG PutWithProperties::Prepare(const MQPMO *pmo, MQMD *md, std::span<const unsigned char> &data) {
  PropertyList props;
  if (MQLONG r = PutProperties(pmo, props); r != MQRC_NONE) return r;
  // With no properties or no usable descriptor, the data and the descriptor stay as given and the
  // put goes on without a header.
  if (props.empty() || !md || std::memcmp(md->StrucId, MQMD_STRUC_ID, 4) != 0) return MQRC_NONE;
  // The header has to be built while the descriptor still has the application's format; the format
  // is replaced only below.
  Data_ = HandlePropertiesHeader(props, *md);
  Data_.insert(Data_.end(), data.begin(), data.end());
  // From here the caller's span points into Data_, so this object must live until the put has sent
  // it.
  data = Data_;
  Md_ = md;
  std::memcpy(Format_, md->Format, sizeof Format_);
  std::memcpy(md->Format, MQFMT_RF_HEADER_2, sizeof md->Format);
  return MQRC_NONE;
}

MQLONG GetHandle(const MQGMO *gmo, MQHMSG &hmsg) {
  hmsg = MQHM_NONE;
  // The version is tested before MsgHandle is read, as an older MQGMO does not have that field.
  bool given = gmo && gmo->Version >= MQGMO_VERSION_4 && gmo->MsgHandle != MQHM_NONE;
  // Properties asked for in a handle need one to go to.
  if (!given && gmo && (gmo->Options & MQGMO_PROPERTIES_IN_HANDLE)) return MQRC_HMSG_ERROR;
  if (!given) return MQRC_NONE;
  std::lock_guard<std::mutex> g(gHandlesMu);
  // The lock ends with this call, so the handle can be deleted while the get runs.
  // SetGotProperties looks it up again for that reason.
  if (gHandles.find(gmo->MsgHandle) == gHandles.end()) return MQRC_HMSG_ERROR;
  hmsg = gmo->MsgHandle;
  return MQRC_NONE;
}

void SetGotProperties(MQHMSG hmsg, PropertyList props) {
  std::lock_guard<std::mutex> g(gHandlesMu);
  auto it = gHandles.find(hmsg);
  // The handle was deleted in the meantime; the properties are dropped and no error is reported.
  if (it == gHandles.end()) return;
  it->second.Props = std::move(props);
  // The cursor's indexes belonged to the old list, so the cursor starts afresh with the new one.
  it->second.Under.reset();
  it->second.Next = 0;
  it->second.Pattern.clear();
}

void DropHandlesOf(MQHCONN hconn) {
  std::lock_guard<std::mutex> g(gHandlesMu);
  // Only handles created on this connection go. Those created unassociated stay when a real
  // connection is dropped.
  std::erase_if(gHandles, [&](const auto &e) { return e.second.Hconn == hconn; });
}

}  // namespace pelkqm::client
