// The client side of the wire protocol: the MQI calls of libpelkqm.so, each
// sent to the queue manager's server as a flow and answered by its reply.
// A connection is one socket; the server is started on first connection
// when it is not running (PELK_QMGR_AUTOSTART=0 turns that off).
#pragma once

#include "mq/mqi.h"

namespace pelkqm::client {

void Connx(PMQCHAR name, PMQCNO cno, PMQHCONN hconn, PMQLONG cc, PMQLONG rc);
void Disc(PMQHCONN hconn, PMQLONG cc, PMQLONG rc);
void Cmit(MQHCONN hconn, PMQLONG cc, PMQLONG rc);
void Back(MQHCONN hconn, PMQLONG cc, PMQLONG rc);
void Begin(MQHCONN hconn, PMQVOID bo, PMQLONG cc, PMQLONG rc);
void Open(MQHCONN hconn, PMQVOID od, MQLONG options, PMQHOBJ hobj, PMQLONG cc, PMQLONG rc);
void Close(MQHCONN hconn, PMQHOBJ hobj, MQLONG options, PMQLONG cc, PMQLONG rc);
void Sub(MQHCONN hconn, PMQVOID sd, PMQHOBJ hobj, PMQHOBJ hsub, PMQLONG cc, PMQLONG rc);
void SubRq(MQHCONN hconn, MQHOBJ hsub, MQLONG action, PMQVOID sro, PMQLONG cc, PMQLONG rc);
void Put(MQHCONN hconn, MQHOBJ hobj, PMQVOID md, PMQVOID pmo, MQLONG len, PMQVOID buf, PMQLONG cc, PMQLONG rc);
void Put1(MQHCONN hconn, PMQVOID od, PMQVOID md, PMQVOID pmo, MQLONG len, PMQVOID buf, PMQLONG cc, PMQLONG rc);
void Get(MQHCONN hconn, MQHOBJ hobj, PMQVOID md, PMQVOID gmo, MQLONG len, PMQVOID buf, PMQLONG dataLen, PMQLONG cc,
         PMQLONG rc);
void Inq(MQHCONN hconn, MQHOBJ hobj, MQLONG count, PMQLONG sel, MQLONG intCount, PMQLONG ints, MQLONG charLen,
         PMQCHAR chars, PMQLONG cc, PMQLONG rc);
void Set(MQHCONN hconn, MQHOBJ hobj, MQLONG count, PMQLONG sel, MQLONG intCount, PMQLONG ints, MQLONG charLen,
         PMQCHAR chars, PMQLONG cc, PMQLONG rc);

// Callbacks and status (callbacks.cpp).
void Cb(MQHCONN hconn, MQLONG op, PMQVOID cbd, MQHOBJ hobj, PMQVOID md, PMQVOID gmo, PMQLONG cc, PMQLONG rc);
void Ctl(MQHCONN hconn, MQLONG op, PMQVOID ctlo, PMQLONG cc, PMQLONG rc);
void Stat(MQHCONN hconn, MQLONG type, PMQVOID sts, PMQLONG cc, PMQLONG rc);

}  // namespace pelkqm::client
