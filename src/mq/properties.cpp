/*
 * Keeps one message handle for the whole process, lets a user fill it with properties through a
 * text menu, and prints the properties of a message handle. EditProperties makes a handle whenever
 * there is none, shows the menu and passes the chosen letter to a helper, which asks for its input
 * and makes one MQI call through RunMqCall. ListProperties steps through the properties with the
 * library's own cursor and enlarges its two buffers when a name or value does not fit. Prompts go
 * to the error stream, while the menu and the listing go to standard output.
 */
#include "mq/properties.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/streams.h"
#include "mq/call_protocol.h"
#include "mq/connection.h"

namespace {

// CreateHandle fills this and DeleteHandle empties it after a successful call. MQHM_NONE is what
// EditProperties tests to decide that a new handle is needed.
MQHMSG gPropertyHandle = MQHM_NONE;

constexpr std::size_t kValueBuffer = 4096;
constexpr std::size_t kNameBuffer = 256;
constexpr int kNameWidth = 12;
constexpr std::size_t kMaxAnswer = 99;

// A listing buffer that may fail to grow: no exception, a false answer.
class GrowableBuffer {
 public:
  GrowableBuffer() = default;
  // The object owns its block, so a copy would free the same memory a second time.
  GrowableBuffer(const GrowableBuffer &) = delete;
  GrowableBuffer &operator=(const GrowableBuffer &) = delete;
  ~GrowableBuffer() { std::free(Data_); }
  bool Resize(std::size_t n) {
    // realloc takes the null pointer of a new buffer as a first allocation and keeps the contents
    // of an older one. Size 0 is asked for as 1 byte, since realloc with 0 may return null and
    // look like a failure. When it does fail, the old block and size stay in place and the
    // destructor still frees them.
    void *p = std::realloc(Data_, n == 0 ? 1 : n);
    if (p == nullptr) return false;
    Data_ = static_cast<char *>(p);
    Size_ = n;
    return true;
  }
  char *Data() const { return Data_; }
  MQLONG Size() const { return static_cast<MQLONG>(Size_); }

 private:
  char *Data_ = nullptr;
  std::size_t Size_ = 0;
};

// The property calls name neither a queue manager nor an object. A
// warning (a property to delete that is not there) is reported too: the
// user would otherwise not learn why nothing changed.
CallSite PropertySite() {
  CallSite site;
  site.Report = ReportRule::NotOk;
  return site;
}

// Copies the bytes because a value inside a char buffer need not be aligned for T. The caller must
// first make sure that sizeof(T) bytes are there, as WriteProperty does with its length test.
template <typename T>
T Read(const char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One property line: the name padded to its width, a colon, the value by type.
void WriteProperty(std::FILE *out, const char *name, MQLONG nameLength, MQLONG type, const char *value,
                   MQLONG length) {
  // The precision bounds the print, so the name needs no terminator. A name of 5 characters is
  // followed by 7 spaces; one of 12 or more gets none and the colon follows directly.
  std::fprintf(out, "  %.*s", static_cast<int>(nameLength), name);
  for (MQLONG i = nameLength; i < kNameWidth; ++i) std::fputc(' ', out);
  std::fputc(':', out);
  // A value shorter than its type is not read. Its case breaks out of the switch instead, so an
  // MQTYPE_INT64 of length 4 ends at the unrecognized line below.
  auto fixed = [&](std::size_t n) { return length >= static_cast<MQLONG>(n); };
  switch (type) {
    case MQTYPE_NULL: std::fputs("NULL\n", out); return;
    case MQTYPE_BOOLEAN:
      if (fixed(4)) return (void)std::fputs(Read<MQLONG>(value) ? "TRUE\n" : "FALSE\n", out);
      break;
    case MQTYPE_BYTE_STRING:
      std::fputs("X'", out);
      // Without the cast a byte such as 0x80 would be negative where char is signed, and would
      // print as FFFFFF80.
      for (MQLONG i = 0; i < length; ++i) std::fprintf(out, "%02X", static_cast<unsigned char>(value[i]));
      std::fputs("'\n", out);
      return;
    case MQTYPE_INT8:
      if (fixed(1)) return (void)std::fprintf(out, "%d\n", static_cast<unsigned char>(value[0]));
      break;
    case MQTYPE_INT16:
      if (fixed(2)) return (void)std::fprintf(out, "%hd\n", Read<MQINT16>(value));
      break;
    case MQTYPE_INT32:
      if (fixed(4)) return (void)std::fprintf(out, "%d\n", Read<MQINT32>(value));
      break;
    case MQTYPE_INT64:
      if (fixed(8)) return (void)std::fprintf(out, "%" PRId64 "\n", static_cast<int64_t>(Read<MQINT64>(value)));
      break;
    case MQTYPE_FLOAT32:
      if (fixed(4)) return (void)std::fprintf(out, "%.12g\n", static_cast<double>(Read<float>(value)));
      break;
    case MQTYPE_FLOAT64:
      if (fixed(8)) return (void)std::fprintf(out, "%.18g\n", Read<double>(value));
      break;
    case MQTYPE_STRING: std::fprintf(out, "'%.*s'\n", static_cast<int>(length), value); return;
    default: break;
  }
  std::fputs("<unrecognized data type>\n", out);
}

// One answer line from standard input, at most 99 characters, without its
// line feed; false at the end of the input.
bool ReadAnswer(std::string &answer) {
  // Room for 99 characters, the line feed and the terminator. fgets stores at most 100 characters
  // here, so a full buffer without a line feed means the answer had at least 100; the tail is then
  // read away and the 100th character dropped. A shorter last line without a line feed is taken as
  // it is.
  char line[kMaxAnswer + 2];
  if (std::fgets(line, sizeof line, Streams().Input) == nullptr) return false;
  std::size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') {
    line[--n] = '\0';
  } else if (n == kMaxAnswer + 1) {
    // The rest of a longer line is not a further answer.
    for (int c = std::fgetc(Streams().Input); c != EOF && c != '\n'; c = std::fgetc(Streams().Input)) {
    }
    line[kMaxAnswer] = '\0';
  }
  answer = line;
  return true;
}

// The flush makes the prompt visible before the read waits. False means the input has ended, and
// the callers then return without making their MQI call.
bool Prompted(const char *prompt, std::string &answer) {
  std::fputs(prompt, Streams().Error);
  std::fflush(Streams().Error);
  return ReadAnswer(answer);
}

// The result points into name and copies nothing, so the string must outlive the MQCHARV and stay
// unchanged while it is in use. The cast is there because VSPtr is not a pointer to const.
MQCHARV NameOf(const std::string &name) {
  MQCHARV v = {MQCHARV_DEFAULT};
  v.VSPtr = const_cast<char *>(name.c_str());
  v.VSLength = static_cast<MQLONG>(name.size());
  v.VSCCSID = MQCCSI_APPL;
  return v;
}

bool CreateHandle() {
  MqConnection &conn = InputConnection();
  MQCMHO cmho = {MQCMHO_DEFAULT};
  cmho.Options = MQCMHO_NONE;
  CallOutcome out = RunMqCall("MQCRTMH", nullptr, {}, PropertySite(), [&](MQLONG &cc, MQLONG &rc) {
    conn.Api.MQCRTMH(conn.Handle, &cmho, &gPropertyHandle, &cc, &rc);
  });
  // A failed call must not leave a value that the menu loop would take for a usable handle.
  if (out.Failed()) gPropertyHandle = MQHM_NONE;
  return !out.Failed();
}

bool DeleteHandle() {
  MqConnection &conn = InputConnection();
  MQDMHO dmho = {MQDMHO_DEFAULT};
  // MQDLTMH overwrites the handle it is given. Passing a copy keeps gPropertyHandle as it was when
  // the call fails, so the properties can still be reached.
  MQHMSG handle = gPropertyHandle;
  CallOutcome out = RunMqCall("MQDLTMH", nullptr, {}, PropertySite(),
                              [&](MQLONG &cc, MQLONG &rc) { conn.Api.MQDLTMH(conn.Handle, &handle, &dmho, &cc, &rc); });
  if (out.Failed()) return false;
  gPropertyHandle = MQHM_NONE;
  return true;
}

void SetProperty(MQLONG type) {
  std::string name, value;
  if (!Prompted("Enter name\n", name) || !Prompted("Enter value\n", value)) return;
  MqConnection &conn = InputConnection();
  MQSMPO smpo = {MQSMPO_DEFAULT};
  smpo.ValueEncoding = MQENC_NATIVE;
  smpo.ValueCCSID = MQCCSI_APPL;
  MQPD pd = {MQPD_DEFAULT};
  MQCHARV n = NameOf(name);
  MQLONG number = static_cast<MQLONG>(std::atol(value.c_str()));
  // The type decides what is sent. The answer 42 goes out as a 4-byte number for MQTYPE_INT32, but
  // as the 2 characters "42", without a terminator, for MQTYPE_STRING.
  void *data = type == MQTYPE_INT32 ? static_cast<void *>(&number) : static_cast<void *>(value.data());
  MQLONG length = type == MQTYPE_INT32 ? 4 : static_cast<MQLONG>(value.size());
  RunMqCall("MQSETMP", nullptr, {}, PropertySite(), [&](MQLONG &cc, MQLONG &rc) {
    conn.Api.MQSETMP(conn.Handle, gPropertyHandle, &smpo, &n, &pd, type, length, data, &cc, &rc);
  });
}

void DeleteProperty() {
  std::string name;
  if (!Prompted("Enter name\n", name)) return;
  MqConnection &conn = InputConnection();
  MQDMPO dmpo = {MQDMPO_DEFAULT};
  MQCHARV n = NameOf(name);
  CallOutcome out = RunMqCall("MQDLTMP", nullptr, {}, PropertySite(), [&](MQLONG &cc, MQLONG &rc) {
    conn.Api.MQDLTMP(conn.Handle, gPropertyHandle, &dmpo, &n, &cc, &rc);
  });
  if (out.CompCode == MQCC_OK) std::printf("Property '%s' deleted\n", name.c_str());
}

// The first letter of each entry is the one EditProperties compares, so the two must be changed
// together. Case matters: d deletes one property, D the whole handle.
constexpr const char *kMenu[] = {"i. Add Integer", "c. Clear Properties", "d. Delete Properties",
                                 "D. Delete Property handle", "l. List Properties", "s. Add String", "q. Quit"};

}  // namespace

MQHMSG PropertyHandle() { return gPropertyHandle; }

void ResetPropertyHandle() { gPropertyHandle = MQHM_NONE; }

MQLONG ListProperties(MQHCONN hconn, MQHMSG handle) {
  std::FILE *out = stdout;
  GrowableBuffer value, name;
  if (!value.Resize(kValueBuffer)) {
    std::fputs("Unable to allocate property value buffer\n", out);
    return MQRC_STORAGE_NOT_AVAILABLE;
  }
  if (!name.Resize(kNameBuffer)) {
    std::fputs("Unable to allocate property name buffer\n", out);
    return MQRC_STORAGE_NOT_AVAILABLE;
  }
  MqConnection &conn = InputConnection();
  MQIMPO impo = {MQIMPO_DEFAULT};
  impo.Version = MQIMPO_VERSION_1;
  impo.RequestedEncoding = MQENC_NATIVE;
  impo.RequestedCCSID = MQCCSI_APPL;
  impo.ReturnedName.VSCCSID = MQCCSI_APPL;
  // MQIMPO_INQ_FIRST is zero, so naming no inquiry position starts the first round at the first
  // property.
  impo.Options = MQIMPO_CONVERT_VALUE;
  char all[] = "%";
  MQCHARV pattern = {MQCHARV_DEFAULT};
  pattern.VSPtr = all;
  pattern.VSLength = 1;
  pattern.VSCCSID = MQCCSI_APPL;
  MQPD pd = {MQPD_DEFAULT};
  CallSite site = PropertySite();
  site.Report = ReportRule::VerboseOnly;  // the reasons that steer the listing are not failures
  for (;;) {
    // Set again in each round, because Resize may have moved the block.
    impo.ReturnedName.VSPtr = name.Data();
    impo.ReturnedName.VSBufSize = name.Size();
    MQLONG type = MQTYPE_AS_SET, dataLength = 0;
    CallOutcome r = RunMqCall("MQINQMP", nullptr, {}, site, [&](MQLONG &cc, MQLONG &rc) {
      conn.Api.MQINQMP(hconn, handle, &impo, &pattern, &pd, &type, value.Size(), value.Data(), &dataLength, &cc,
                       &rc);
    });
    switch (r.Reason) {
      case MQRC_PROPERTY_NAME_TOO_BIG:
        // The call has put the full name length into VSLength. A name of 300 characters grows the
        // buffer from 256 to 300, and the option below reads the same property again;
        // MQIMPO_INQ_NEXT would skip it.
        if (!name.Resize(static_cast<std::size_t>(impo.ReturnedName.VSLength))) {
          std::fputs("Unable to re-allocate property name buffer\n", out);
          return MQRC_STORAGE_NOT_AVAILABLE;
        }
        impo.Options = MQIMPO_INQ_PROP_UNDER_CURSOR | MQIMPO_CONVERT_VALUE;
        continue;
      case MQRC_PROPERTY_VALUE_TOO_BIG:
        // The same retry for the value: dataLength holds the size needed, for example 5000 against
        // the initial 4096.
        if (!value.Resize(static_cast<std::size_t>(dataLength))) {
          std::fputs("Unable to re-allocate property value buffer\n", out);
          return MQRC_STORAGE_NOT_AVAILABLE;
        }
        impo.Options = MQIMPO_INQ_PROP_UNDER_CURSOR | MQIMPO_CONVERT_VALUE;
        continue;
      // The normal end of the walk, also reached at once when the handle has no properties.
      case MQRC_PROPERTY_NOT_AVAILABLE: return MQRC_NONE;
      default: break;
    }
    if (r.CompCode == MQCC_FAILED || r.Reason != MQRC_NONE) {
      // The call site above keeps quiet about failures, so this one is reported by hand, unless
      // every call is being reported anyway.
      if (!ReportsEveryCall()) ReportCall("MQINQMP", nullptr, nullptr, r.Reason);
      return r.Reason;
    }
    // Keeps WriteProperty within the bytes the buffer really has.
    MQLONG length = std::min(dataLength, value.Size());
    WriteProperty(out, name.Data(), std::min(impo.ReturnedName.VSLength, name.Size()), type, value.Data(), length);
    impo.Options = MQIMPO_INQ_NEXT | MQIMPO_CONVERT_VALUE;
  }
}

void EditProperties() {
  for (;;) {
    // Checked in every round: after c has deleted the handle, the next round creates an empty one.
    // D leaves at once, so no handle remains, while q keeps the handle for PropertyHandle to hand
    // out.
    if (gPropertyHandle == MQHM_NONE && !CreateHandle()) return;
    for (const char *entry : kMenu) std::printf("%s\n", entry);
    std::fflush(stdout);
    std::string choice;
    if (!ReadAnswer(choice)) return;  // the input has ended: nobody is left to answer the menu
    // Just the first character counts. An empty line becomes a null character, matches no case and
    // shows the menu again.
    switch (choice.empty() ? '\0' : choice[0]) {
      case 'i': SetProperty(MQTYPE_INT32); break;
      case 's': SetProperty(MQTYPE_STRING); break;
      case 'd': DeleteProperty(); break;
      case 'c': DeleteHandle(); break;
      case 'D':
        if (DeleteHandle()) return;
        break;
      case 'l': ListProperties(InputConnection().Handle, gPropertyHandle); break;
      case 'q': return;
      default: break;
    }
  }
}
