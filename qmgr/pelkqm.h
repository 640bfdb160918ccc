/* Prototypes of the MQI entry points of libpelkqm.so, for programs that link
 * the embedded queue manager directly instead of loading it at run time.
 * The types and constants are those of mq/mqi.h. */
#ifndef PELKQM_PELKQM_H
#define PELKQM_PELKQM_H

#include "mq/mqi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the MQI calls with C linkage, so that C and C++ programs link to the same unmangled
   names. A program first gets a connection handle from MQCONN or MQCONNX, passes it to the other
   calls, and gives it up with MQDISC. Object, subscription and message handles are obtained under
   that connection in the same way. No call returns a value: the outcome arrives through CompCode
   and Reason, which the caller must check. */
void MQCONN(PMQCHAR QMgrName, PMQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason);
void MQCONNX(PMQCHAR QMgrName, PMQCNO ConnectOpts, PMQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason);
/* Takes the handle by address, unlike most calls, because a successful disconnect also resets the
   caller's copy to an unusable value. */
void MQDISC(PMQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason);
void MQOPEN(MQHCONN Hconn, PMQVOID ObjDesc, MQLONG Options, PMQHOBJ Hobj, PMQLONG CompCode, PMQLONG Reason);
void MQCLOSE(MQHCONN Hconn, PMQHOBJ Hobj, MQLONG Options, PMQLONG CompCode, PMQLONG Reason);
/* BufferLength is the room the caller offers, and DataLength receives the message's length, which
   can be the larger of the two when the message is truncated. */
void MQGET(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID MsgDesc, PMQVOID GetMsgOpts, MQLONG BufferLength, PMQVOID Buffer,
           PMQLONG DataLength, PMQLONG CompCode, PMQLONG Reason);
void MQPUT(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID MsgDesc, PMQVOID PutMsgOpts, MQLONG BufferLength, PMQVOID Buffer,
           PMQLONG CompCode, PMQLONG Reason);
/* Takes an object descriptor where MQPUT takes a handle, so a single message needs no MQOPEN or
   MQCLOSE around it. */
void MQPUT1(MQHCONN Hconn, PMQVOID ObjDesc, PMQVOID MsgDesc, PMQVOID PutMsgOpts, MQLONG BufferLength, PMQVOID Buffer,
            PMQLONG CompCode, PMQLONG Reason);
void MQINQ(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG Selectors, MQLONG IntAttrCount, PMQLONG IntAttrs,
           MQLONG CharAttrLength, PMQCHAR CharAttrs, PMQLONG CompCode, PMQLONG Reason);
void MQSET(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG Selectors, MQLONG IntAttrCount, PMQLONG IntAttrs,
           MQLONG CharAttrLength, PMQCHAR CharAttrs, PMQLONG CompCode, PMQLONG Reason);
void MQCMIT(MQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason);
void MQBACK(MQHCONN Hconn, PMQLONG CompCode, PMQLONG Reason);
/* Yields two handles: Hobj for the queue the publications are read from, and Hsub for the
   subscription itself, which is the one MQSUBRQ takes. */
void MQSUB(MQHCONN Hconn, PMQVOID SubDesc, PMQHOBJ Hobj, PMQHOBJ Hsub, PMQLONG CompCode, PMQLONG Reason);
void MQSUBRQ(MQHCONN Hconn, MQHOBJ Hsub, MQLONG Action, PMQVOID SubRqOpts, PMQLONG CompCode, PMQLONG Reason);
/* Registering a callback does not start delivery; MQCTL does that for the connection. */
void MQCB(MQHCONN Hconn, MQLONG Operation, PMQVOID CallbackDesc, MQHOBJ Hobj, PMQVOID MsgDesc, PMQVOID GetMsgOpts,
          PMQLONG CompCode, PMQLONG Reason);
void MQCTL(MQHCONN Hconn, MQLONG Operation, PMQVOID ControlOpts, PMQLONG CompCode, PMQLONG Reason);
void MQSTAT(MQHCONN Hconn, MQLONG Type, PMQVOID Status, PMQLONG CompCode, PMQLONG Reason);
void MQCRTMH(MQHCONN Hconn, PMQVOID CrtMsgHOpts, PMQHMSG Hmsg, PMQLONG CompCode, PMQLONG Reason);
void MQDLTMH(MQHCONN Hconn, PMQHMSG Hmsg, PMQVOID DltMsgHOpts, PMQLONG CompCode, PMQLONG Reason);
void MQINQMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID InqPropOpts, PMQVOID Name, PMQVOID PropDesc, PMQLONG Type,
             MQLONG ValueLength, PMQVOID Value, PMQLONG DataLength, PMQLONG CompCode, PMQLONG Reason);
/* Type is passed by value here, but by address in MQINQMP, which reports the type it found. */
void MQSETMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID SetPropOpts, PMQVOID Name, PMQVOID PropDesc, MQLONG Type,
             MQLONG ValueLength, PMQVOID Value, PMQLONG CompCode, PMQLONG Reason);
void MQDLTMP(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID DltPropOpts, PMQVOID Name, PMQLONG CompCode, PMQLONG Reason);
void MQBUFMH(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID BufMsgHOpts, PMQVOID MsgDesc, MQLONG BufferLength, PMQVOID Buffer,
             PMQLONG DataLength, PMQLONG CompCode, PMQLONG Reason);
/* The reverse of MQBUFMH: properties go from the message handle into the buffer. */
void MQMHBUF(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID MsgHBufOpts, PMQVOID Name, PMQVOID MsgDesc, MQLONG BufferLength,
             PMQVOID Buffer, PMQLONG DataLength, PMQLONG CompCode, PMQLONG Reason);
void MQXCNVC(MQHCONN Hconn, MQLONG Options, MQLONG SourceCCSID, MQLONG SourceLength, PMQCHAR SourceBuffer,
             MQLONG TargetCCSID, MQLONG TargetLength, PMQCHAR TargetBuffer, PMQLONG DataLength, PMQLONG CompCode,
             PMQLONG Reason);

#ifdef __cplusplus
}
#endif

#endif
