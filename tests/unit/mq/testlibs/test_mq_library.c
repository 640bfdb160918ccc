/* A stand-in MQ library for the binding tests: exports the MQI entry points
 * with their MQI parameter lists. Every call answers MQCC_OK with the reason
 * TESTLIB_ID * 100 + the call's position in MqApi (1 MQBACK ... 25 MQXCNVC),
 * so a test sees which library and which entry a table field reaches.
 * OMIT_<call> leaves a call out, as an older or broken library would. */
#include "mq/mqi.h"

#ifndef TESTLIB_ID
#error TESTLIB_ID must be defined
#endif

/* Gives every exported call the same body: pass on the two outcome pointers and a fixed position,
   and let one helper write them. Nothing else is stored, so handles, lengths and buffers stay as
   the caller left them and the calls may come in any order. Positions stay below 100, which keeps
   the two parts of a reason apart: library 2 and position 10 give 210. The helper is static and so
   is not exported beside the MQI names. */
static void Answer(PMQLONG CompCode, PMQLONG Reason, int position) {
  *CompCode = MQCC_OK;
  *Reason = TESTLIB_ID * 100 + position;
}

#ifndef OMIT_MQBACK
/* The position is written out, not counted, so leaving out one call does not renumber the others:
   without MQCLOSE, MQCMIT still answers 3. */
void MQBACK(MQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason) { Answer(CompCode, Reason, 1); }
#endif
#ifndef OMIT_MQCLOSE
/* The object handle comes by pointer but is not reset, so it still holds its old value after a
   successful answer. */
void MQCLOSE(MQHCONN Hconn, PMQHOBJ Hobj, MQLONG Options, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 2);
}
#endif
#ifndef OMIT_MQCMIT
void MQCMIT(MQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason) { Answer(CompCode, Reason, 3); }
#endif
#ifndef OMIT_MQCONN
/* Reports success without writing a connection handle; a caller that reads Hconn afterwards sees
   its own initial value. */
void MQCONN(PMQCHAR QMgrName, PMQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 4);
}
#endif
#ifndef OMIT_MQCONNX
/* Its own position, 5 against 4 for MQCONN, shows which of the two connect calls a table entry
   really reaches. */
void MQCONNX(PMQCHAR QMgrName, PMQCNO ConnectOpts, PMQHCONN Hconn, PMQLONG CompCode,
             PMQLONG Reason) {
  Answer(CompCode, Reason, 5);
}
#endif
#ifndef OMIT_MQDISC
/* Unlike a real disconnect, this leaves the caller's handle unchanged. */
void MQDISC(PMQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason) { Answer(CompCode, Reason, 6); }
#endif
#ifndef OMIT_MQGET
/* No message is delivered: Buffer and DataLength are not touched, although the answer is MQCC_OK. */
void MQGET(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID MsgDesc, PMQVOID GetMsgOpts, MQLONG BufferLength,
           PMQVOID Buffer, PMQLONG DataLength, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 7);
}
#endif
#ifndef OMIT_MQINQ
/* MQSET has exactly the same parameter types, so the compiler would not notice the two being
   swapped. Only the positions, 8 and 12, tell them apart. */
void MQINQ(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG Selectors,
           MQLONG IntAttrCount, PMQLONG IntAttrs, MQLONG CharAttrLength, PMQCHAR CharAttrs,
           PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 8);
}
#endif
#ifndef OMIT_MQOPEN
void MQOPEN(MQHCONN Hconn, PMQVOID ObjDesc, MQLONG Options, PMQHOBJ Hobj, PMQLONG CompCode,
            PMQLONG Reason) {
  Answer(CompCode, Reason, 9);
}
#endif
#ifndef OMIT_MQPUT
/* The first two-digit position: library 1 answers 110 here and 101 for MQBACK. */
void MQPUT(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID MsgDesc, PMQVOID PutMsgOpts, MQLONG BufferLength,
           PMQVOID Buffer, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 10);
}
#endif
#ifndef OMIT_MQPUT1
void MQPUT1(MQHCONN Hconn, PMQVOID ObjDesc, PMQVOID MsgDesc, PMQVOID PutMsgOpts,
            MQLONG BufferLength, PMQVOID Buffer, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 11);
}
#endif
#ifndef OMIT_MQSET
void MQSET(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG Selectors,
           MQLONG IntAttrCount, PMQLONG IntAttrs, MQLONG CharAttrLength, PMQCHAR CharAttrs,
           PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 12);
}
#endif
#ifndef OMIT_MQSUB
/* Neither the queue handle nor the subscription handle is filled in. */
void MQSUB(MQHCONN Hconn, PMQVOID SubDesc, PMQHOBJ Hobj, PMQHOBJ Hsub, PMQLONG CompCode,
           PMQLONG Reason) {
  Answer(CompCode, Reason, 13);
}
#endif
#ifndef OMIT_MQSUBRQ
void MQSUBRQ(MQHCONN Hconn, MQHOBJ Hsub, MQLONG Action, PMQVOID SubRqOpts, PMQLONG CompCode,
             PMQLONG Reason) {
  Answer(CompCode, Reason, 14);
}
#endif
#ifndef OMIT_MQCB
/* The callback description is ignored, so nothing is registered and no callback will run. */
void MQCB(MQHCONN Hconn, MQLONG Operation, PMQVOID CallbackDesc, MQHOBJ Hobj, PMQVOID MsgDesc,
          PMQVOID GetMsgOpts, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 15);
}
#endif
#ifndef OMIT_MQCTL
void MQCTL(MQHCONN Hconn, MQLONG Operation, PMQVOID ControlOpts, PMQLONG CompCode,
           PMQLONG Reason) {
  Answer(CompCode, Reason, 16);
}
#endif
#ifndef OMIT_MQCRTMH
/* No message handle is created; Hmsg keeps what the caller put there. */
void MQCRTMH(MQHCONN Hconn, PMQVOID CrtMsgHOpts, PMQHMSG Hmsg, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 17);
}
#endif
#ifndef OMIT_MQDLTMH
void MQDLTMH(MQHCONN Hconn, PMQHMSG Hmsg, PMQVOID DltMsgHOpts, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 18);
}
#endif
#ifndef OMIT_MQINQMP
/* Type is a pointer here because a real inquiry returns it, whereas MQSETMP takes it by value.
   Here it is not written. */
void MQINQMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID InqPropOpts, PMQVOID Name, PMQVOID PropDesc,
             PMQLONG Type, MQLONG ValueLength, PMQVOID Value, PMQLONG DataLength,
             PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 19);
}
#endif
#ifndef OMIT_MQSETMP
void MQSETMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID SetPropOpts, PMQVOID Name, PMQVOID PropDesc,
             MQLONG Type, MQLONG ValueLength, PMQVOID Value, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 20);
}
#endif
#ifndef OMIT_MQDLTMP
void MQDLTMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID DltPropOpts, PMQVOID Name, PMQLONG CompCode,
             PMQLONG Reason) {
  Answer(CompCode, Reason, 21);
}
#endif
#ifndef OMIT_MQBUFMH
void MQBUFMH(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID BufMsgHOpts, PMQVOID MsgDesc, MQLONG BufferLength,
             PMQVOID Buffer, PMQLONG DataLength, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 22);
}
#endif
#ifndef OMIT_MQMHBUF
/* Easily confused with MQBUFMH, but this one also takes a Name before the message descriptor. The
   positions are 23 here and 22 there. */
void MQMHBUF(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID MsgHBufOpts, PMQVOID Name, PMQVOID MsgDesc,
             MQLONG BufferLength, PMQVOID Buffer, PMQLONG DataLength, PMQLONG CompCode,
             PMQLONG Reason) {
  Answer(CompCode, Reason, 23);
}
#endif
#ifndef OMIT_MQSTAT
/* The status record is not filled in, so only the outcome pair says anything after this call. */
void MQSTAT(MQHCONN Hconn, MQLONG Type, PMQVOID Status, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 24);
}
#endif
#ifndef OMIT_MQXCNVC
/* The last and highest position: library 3 answers 325. No text is converted and DataLength is not
   set. */
void MQXCNVC(MQHCONN Hconn, MQLONG Options, MQLONG SourceCCSID, MQLONG SourceLength,
             PMQCHAR SourceBuffer, MQLONG TargetCCSID, MQLONG TargetLength, PMQCHAR TargetBuffer,
             PMQLONG DataLength, PMQLONG CompCode, PMQLONG Reason) {
  Answer(CompCode, Reason, 25);
}
#endif

#ifdef NEEDS_DEPENDENCY
/* A library that needs another one at load time: the reference keeps the
 * dependency in its needed list. */
int PelkTestDependency(void);
/* The call matters, not just the declaration: it leaves a symbol that only the other library
   defines. Without it a linker that drops unused libraries could leave the dependency out, and
   this library would then load on its own. */
int PelkTestUsesDependency(void) { return PelkTestDependency(); }
#endif
