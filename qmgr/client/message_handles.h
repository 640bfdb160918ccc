// Message handles of libpelkqm.so: they live in the application's process,
// as the properties they hold travel with the message itself. A put sends
// the properties of its handles as an MQRFH2 in front of the data; a get
// into a handle receives them the same way from the server and takes them
// off before the application sees the data.
#pragma once

#include "core/properties.h"
#include "mq/mqi.h"

#include <span>
#include <vector>

namespace pelkqm::client {

void CrtMh(MQHCONN hconn, PMQVOID cmho, PMQHMSG hmsg, PMQLONG cc, PMQLONG rc);
void DltMh(MQHCONN hconn, PMQHMSG hmsg, PMQVOID dmho, PMQLONG cc, PMQLONG rc);
void SetMp(MQHCONN hconn, MQHMSG hmsg, PMQVOID smpo, PMQVOID name, PMQVOID pd, MQLONG type, MQLONG len,
           PMQVOID value, PMQLONG cc, PMQLONG rc);
void InqMp(MQHCONN hconn, MQHMSG hmsg, PMQVOID impo, PMQVOID name, PMQVOID pd, PMQLONG type, MQLONG len,
           PMQVOID value, PMQLONG dataLen, PMQLONG cc, PMQLONG rc);
void DltMp(MQHCONN hconn, MQHMSG hmsg, PMQVOID dmpo, PMQVOID name, PMQLONG cc, PMQLONG rc);
void BufMh(MQHCONN hconn, MQHMSG hmsg, PMQVOID bmho, PMQVOID md, MQLONG len, PMQVOID buf, PMQLONG dataLen,
           PMQLONG cc, PMQLONG rc);
void MhBuf(MQHCONN hconn, MQHMSG hmsg, PMQVOID mhbo, PMQVOID name, PMQVOID md, MQLONG len, PMQVOID buf,
           PMQLONG dataLen, PMQLONG cc, PMQLONG rc);

// The properties a put sends: those of the MQPMO's OriginalMsgHandle, then
// those of its NewMsgHandle (which win on a name both hold). MQRC_HMSG_ERROR
// for a handle that does not exist.
MQLONG PutProperties(const MQPMO *pmo, PropertyList &props);

// The data of a put with the properties of its handles in front, and the
// caller's descriptor saying so for as long as the put lasts.
class PutWithProperties {
 public:
  PutWithProperties() = default;
  PutWithProperties(const PutWithProperties &) = delete;
  PutWithProperties &operator=(const PutWithProperties &) = delete;
  ~PutWithProperties();
  // Points `data` at the data with the MQRFH2 in front when the put's
  // handles hold properties; MQRC_HMSG_ERROR for a handle that does not exist.
  MQLONG Prepare(const MQPMO *pmo, MQMD *md, std::span<const unsigned char> &data);

 private:
  MQMD *Md_ = nullptr;  // the caller's, while its Format says MQHRF2
  char Format_[8] = {};
  std::vector<unsigned char> Data_;
};

// Whether a get hands properties to a message handle: the handle, or
// MQHM_NONE. MQRC_HMSG_ERROR when the MQGMO names one that does not exist,
// or asks for MQGMO_PROPERTIES_IN_HANDLE and names none.
MQLONG GetHandle(const MQGMO *gmo, MQHMSG &hmsg);
// Replaces the handle's properties with those a get received.
void SetGotProperties(MQHMSG hmsg, PropertyList props);

// Deletes the handles made on a connection that ends.
void DropHandlesOf(MQHCONN hconn);

}  // namespace pelkqm::client
