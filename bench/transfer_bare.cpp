// The yardstick of the transfer benchmark: a bare program that makes the
// MQPUT and MQGET calls pelk makes for "#<count>/<size>" and for -I, through
// the same library, with nothing else around them.
//
//   transfer_bare put|get LIBRARY QUEUE [COUNT [SIZE]]
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mq/mqi.h"

namespace {

// Loads the library named on the command line, looks up six MQI entry points in it by name, and
// calls them in the order connect, open, put or get, close, disconnect. The handles that connect
// and open fill in are passed on to the later calls. Every call overwrites cc and rc, so they must
// be read before the next one. A missing symbol ends the program with status 2 before any MQI call
// is made.
template <class T>
T Entry(void *library, const char *name) {
  void *symbol = dlsym(library, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "missing %s\n", name);
    std::exit(2);
  }
  return reinterpret_cast<T>(symbol);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fputs("usage: transfer_bare put|get LIBRARY QUEUE [COUNT [SIZE]]\n", stderr);
    return 2;
  }
  bool put = std::strcmp(argv[1], "put") == 0;
  long count = argc > 4 ? std::atol(argv[4]) : 100000;
  long size = argc > 5 ? std::atol(argv[5]) : 1024;
  void *library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto connx = Entry<MQCONNX_FN>(library, "MQCONNX");
  auto open = Entry<MQOPEN_FN>(library, "MQOPEN");
  auto mqput = Entry<MQPUT_FN>(library, "MQPUT");
  auto mqget = Entry<MQGET_FN>(library, "MQGET");
  auto close = Entry<MQCLOSE_FN>(library, "MQCLOSE");
  auto disc = Entry<MQDISC_FN>(library, "MQDISC");

  char qmgr[49] = {};
  MQCNO cno = MQCNO_DEFAULT;
  MQHCONN hconn = MQHC_UNUSABLE_HCONN;
  MQLONG cc = 0, rc = 0;
  connx(qmgr, &cno, &hconn, &cc, &rc);
  // An exit status holds one byte, so only the low byte of the reason survives: 2085 (0x825) ends
  // as 0x25, which is 37.
  if (cc == MQCC_FAILED) return static_cast<int>(rc & 0xFF);
  MQOD od = MQOD_DEFAULT;
  std::size_t nameLength = strnlen(argv[3], sizeof od.ObjectName);
  // MQI names are blank-padded without a terminator: PELK.BENCH takes 10 of the 48 bytes and
  // leaves 38 blanks.
  std::memset(od.ObjectName, ' ', sizeof od.ObjectName);
  std::memcpy(od.ObjectName, argv[3], nameLength);
  MQHOBJ hobj = MQHO_UNUSABLE_HOBJ;
  open(hconn, &od, (put ? MQOO_OUTPUT : MQOO_INPUT_SHARED) | MQOO_FAIL_IF_QUIESCING, &hobj, &cc, &rc);
  if (cc == MQCC_FAILED) return static_cast<int>(rc & 0xFF);

  std::vector<unsigned char> buffer(2048 > size ? 2048 : static_cast<std::size_t>(size));
  MQMD md = MQMD_DEFAULT;
  long done = 0;
  if (put) {
    std::snprintf(reinterpret_cast<char *>(buffer.data()), buffer.size(), "#%ld/%ld", count, size);
    std::memcpy(md.Format, MQFMT_STRING, 8);
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_FAIL_IF_QUIESCING;
    for (; done < count; ++done) {
      mqput(hconn, hobj, &md, &pmo, static_cast<MQLONG>(size), buffer.data(), &cc, &rc);
      if (cc == MQCC_FAILED) break;
    }
  } else {
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = MQGMO_NO_SYNCPOINT | MQGMO_FAIL_IF_QUIESCING;
    for (;;) {
      // A get returns the ids of the message it read in md, and by default nonzero ids select the
      // next message; without clearing them the second get would look for the first message again.
      std::memset(md.MsgId, 0, sizeof md.MsgId);
      std::memset(md.CorrelId, 0, sizeof md.CorrelId);
      MQLONG length = 0;
      mqget(hconn, hobj, &md, &gmo, static_cast<MQLONG>(buffer.size()), buffer.data(), &length, &cc, &rc);
      // No wait is requested, so an empty queue fails the call at once; that is the normal end of
      // this loop.
      if (cc == MQCC_FAILED) break;
      ++done;
    }
  }
  close(hconn, &hobj, MQCO_NONE, &cc, &rc);
  disc(&hconn, &cc, &rc);
  std::fprintf(stderr, "%s %ld messages\n", put ? "put" : "got", done);
  return 0;
}
