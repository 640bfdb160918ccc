// Report messages and dead letters: the messages the queue manager (or a
// message channel agent) writes about another message. A report goes to
// the original's ReplyToQ at its ReplyToQMgr; one that cannot be put there
// goes to the dead-letter queue behind an MQDLH, and one that cannot go
// there either is dropped, as a report is never worth failing the call
// that caused it.
//
// Reports of the call in a unit of work join that unit: a COA of a put
// under syncpoint, a COD of a get under syncpoint appear at commit and
// vanish with a backout.
#pragma once

#include "mq/mqi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelkqm {

struct Connection;
struct Dest;
class StoreLock;
using MsgBody = std::shared_ptr<const std::vector<unsigned char>>;

// True when the original asks for a report of this feedback (MQFB_COA,
// MQFB_COD, MQFB_EXPIRATION, or any other value: an exception report).
bool WantsReport(MQLONG report, MQLONG feedback);

// How many bytes of the original's data the report carries: none, the
// headers plus 100 bytes of application data (_WITH_DATA), or all of it
// (_WITH_FULL_DATA).
size_t ReportDataLength(const MQMD &orig, MQLONG feedback, const unsigned char *data, size_t len);

// The descriptor of a report about orig, as the queue manager qmName forms
// it: MQMT_REPORT with the feedback, MsgId new (newMsgId) or the
// original's (MQRO_PASS_MSG_ID), CorrelId the original's MsgId or its
// CorrelId (MQRO_PASS_CORREL_ID), the original's priority and persistence,
// its Format, Encoding and CCSID when data goes with it, its identity
// context, the queue manager as origin, no reports asked of the report
// and an unlimited expiry unless MQRO_PASS_DISCARD_AND_EXPIRY passes the
// original's. Destination: orig.ReplyToQ at orig.ReplyToQMgr.
MQMD ReportDescriptor(const MQMD &orig, MQLONG feedback, const std::string &qmName, const MQBYTE *newMsgId,
                      bool withData);

// The MQDLH that goes in front of a dead letter: the reason, where the
// message was going, the Format, Encoding and CCSID of what follows, and
// who put it on the dead-letter queue (putApplName, a queue manager or a
// receiving channel, of putApplType).
MQDLH DeadLetterHeader(const MQMD &orig, MQLONG reason, const std::string &destQ, const std::string &destQMgr,
                       MQLONG putApplType, const std::string &putApplName);

// The hooks of the calls. Each holds the store exclusively through l (it may be released
// while a persistent report waits for the log).
//
// A message put to the destination d: reported when d is a local queue
// that is not a transmission queue (a message for another queue manager
// is reported where it arrives).
void ReportOnArrival(Connection &c, StoreLock &l, const Dest &d, const MQMD &md,
                     const MsgBody &data, bool syncpoint);
// A message got destructively by an application.
void ReportOnDelivery(Connection &c, StoreLock &l, const MQMD &md, const MsgBody &data,
                      bool syncpoint);
// A message discarded because it expired; a message on a transmission
// queue is reported as the one its MQXQH carries.
void ReportExpired(Connection &c, StoreLock &l, const MQMD &md, const MsgBody &data);

// Stores one message on a destination resolved by ResolveQueue (put.cpp);
// the reason. l holds the store exclusively.
MQLONG StoreOnDest(Connection &c, StoreLock &l, const Dest &d, const MQMD &m, const MsgBody &data,
                   bool syncpoint);

// MQRC_MISSING_REPLY_TO_Q when the descriptor asks for a report and names
// no queue to send it to, else MQRC_NONE.
MQLONG CheckReportReplyTo(const MQMD &m);

}  // namespace pelkqm
