// Message handles and properties through the MQI: set and inquire with the
// cursor, the buffer-too-small answers, and a put's properties delivered in
// a handle, as an MQRFH2 or not at all.
#include "core/properties.h"
#include "qm_fixture.h"

#include <string>
#include <string_view>
#include <vector>

namespace qmtest {
namespace {

// A name for the MQI: it points at `s`, which must outlive it.
MQCHARV Charv(std::string_view s) {
  // MQCHARV_DEFAULT is a list of initial values, hence the braces. With the length set explicitly,
  // the text needs no terminator.
  MQCHARV v = {MQCHARV_DEFAULT};
  v.VSPtr = const_cast<char *>(s.data());
  v.VSLength = static_cast<MQLONG>(s.size());
  return v;
}

// Wraps the message handle calls so that a test states just what it varies. Handles made by
// NewHandle are recorded and deleted in TearDown, ahead of the base class, while the connection
// they belong to is still there to use. The helpers return reason codes instead of asserting on
// them, so refusals can be tested with the same calls.
class MessageHandleTest : public QmgrTest {
 protected:
  void SetUp() override {
    QmgrTest::SetUp();
    Mqsc("DEFINE QLOCAL(LQ)\n");
  }
  void TearDown() override {
    MQLONG cc, rc;
    // Taken by reference because the call writes to the handle variable. The results are not
    // looked at.
    for (MQHMSG &h : Made_) MQDLTMH(Hc, &h, &dmho_, &cc, &rc);
    QmgrTest::TearDown();
  }

  MQHMSG NewHandle() {
    MQCMHO cmho = {MQCMHO_DEFAULT};
    MQHMSG h = MQHM_NONE;
    MQLONG cc, rc;
    MQCRTMH(Hc, &cmho, &h, &cc, &rc);
    EXPECT_EQ(rc, MQRC_NONE);
    // A test that deletes its handle itself must take it off this list, or TearDown would delete
    // it again.
    Made_.push_back(h);
    return h;
  }
  MQLONG Set(MQHMSG h, const std::string &name, MQLONG type, const void *value, MQLONG len,
             MQLONG options = MQSMPO_SET_FIRST) {
    MQSMPO smpo = {MQSMPO_DEFAULT};
    smpo.Options = options;
    MQPD pd = {MQPD_DEFAULT};
    MQCHARV n = Charv(name);
    MQLONG cc, rc;
    // The MQI takes the value by a pointer to non-const, hence the cast.
    MQSETMP(Hc, h, &smpo, &n, &pd, type, len, const_cast<void *>(value), &cc, &rc);
    return rc;
  }
  MQLONG SetString(MQHMSG h, const std::string &name, const std::string &v) {
    return Set(h, name, MQTYPE_STRING, v.data(), static_cast<MQLONG>(v.size()));
  }
  MQLONG SetInt(MQHMSG h, const std::string &name, MQLONG v) { return Set(h, name, MQTYPE_INT32, &v, 4); }

  // One MQINQMP: its reason, the returned name, type and value bytes.
  struct Inq {
    // NameLength is the length reported by the queue manager, also when the name did not fit, so
    // that a test can repeat the call with enough room.
    MQLONG CompCode = 0, Reason = 0, Type = 0, DataLength = 0, NameLength = 0;
    std::string Name, Value;
  };
  Inq Inquire(MQHMSG h, const std::string &pattern, MQLONG options, MQLONG valueSize = 256, MQLONG nameSize = 64,
              MQLONG type = MQTYPE_AS_SET) {
    Inq r;
    MQIMPO impo = {MQIMPO_DEFAULT};
    impo.Options = options;
    // Zeroed buffers of exactly the sizes offered, so a test can offer less than the property
    // needs.
    std::string name(static_cast<size_t>(nameSize), '\0');
    impo.ReturnedName.VSPtr = name.data();
    impo.ReturnedName.VSBufSize = nameSize;
    MQCHARV n = Charv(pattern);
    MQPD pd = {MQPD_DEFAULT};
    std::string value(static_cast<size_t>(valueSize), '\0');
    // Goes both ways: in, the type wanted when MQIMPO_CONVERT_TYPE is set; out, the type the value
    // has.
    r.Type = type;
    MQINQMP(Hc, h, &impo, &n, &pd, &r.Type, valueSize, value.data(), &r.DataLength, &r.CompCode, &r.Reason);
    r.NameLength = impo.ReturnedName.VSLength;
    // Taken on full success only: for a name that did not fit, the length reported is larger than
    // the buffer.
    if (r.Reason == MQRC_NONE) r.Name = name.substr(0, static_cast<size_t>(impo.ReturnedName.VSLength));
    // DataLength can exceed the buffer, and the smaller of the two is kept so that the value is
    // never padded out. After a failure the buffer is returned at its full size.
    if (r.CompCode != MQCC_FAILED) value.resize(std::min<size_t>(value.size(), static_cast<size_t>(r.DataLength)));
    r.Value = value;
    return r;
  }
  // Every property name the handle lists, in order.
  std::vector<std::string> Names(MQHMSG h, const std::string &pattern = "%") {
    std::vector<std::string> out;
    // The first round starts at the beginning and the later ones step on from the cursor, so a
    // call moves the cursor of the handle. The end of the list is the one reason for stopping that
    // is not counted as a failure.
    for (MQLONG o = MQIMPO_INQ_FIRST;; o = MQIMPO_INQ_NEXT) {
      Inq r = Inquire(h, pattern, o);
      if (r.Reason != MQRC_NONE) {
        EXPECT_EQ(r.Reason, MQRC_PROPERTY_NOT_AVAILABLE);
        return out;
      }
      out.push_back(r.Name);
    }
  }
  // Puts `text` with the handle's properties.
  MQLONG PutWith(MQHOBJ q, MQHMSG h, const std::string &text, MQLONG persistence = MQPER_NOT_PERSISTENT) {
    MQMD md = MQMD_DEFAULT;
    std::memcpy(md.Format, MQFMT_STRING, 8);
    md.Persistence = persistence;
    MQPMO pmo = MQPMO_DEFAULT;
    // NewMsgHandle is read from version 3 of the structure on, so without this the properties
    // would not go with the message.
    pmo.Version = MQPMO_VERSION_3;
    pmo.Options = MQPMO_NO_SYNCPOINT;
    pmo.NewMsgHandle = h;
    MQLONG cc, rc;
    MQPUT(Hc, q, &md, &pmo, static_cast<MQLONG>(text.size()), const_cast<char *>(text.data()), &cc, &rc);
    EXPECT_EQ(std::string(md.Format, 8), "MQSTR   ");  // the caller's descriptor is left as it was
    return rc;
  }
  // Gets with the handle (or none) and options.
  Got GetWith(MQHOBJ q, MQHMSG h, MQLONG options, MQLONG bufSize = 4096) {
    Got g;
    g.Md = MQMD_DEFAULT;
    g.Md.Version = MQMD_VERSION_2;
    MQGMO gmo = MQGMO_DEFAULT;
    // MsgHandle belongs to version 4 of the structure.
    gmo.Version = MQGMO_VERSION_4;
    gmo.Options = options;
    gmo.MsgHandle = h;
    std::string buf(static_cast<size_t>(bufSize), '\0');
    MQGET(Hc, q, &g.Md, &gmo, bufSize, buf.data(), &g.DataLength, &g.CompCode, &g.Reason);
    // With a truncated message accepted, DataLength would be more than the buffer holds, so the
    // smaller size is used.
    if (g.CompCode != MQCC_FAILED) buf.resize(std::min<size_t>(buf.size(), static_cast<size_t>(g.DataLength)));
    g.Data = buf;
    return g;
  }

  MQDMHO dmho_ = {MQDMHO_DEFAULT};
  std::vector<MQHMSG> Made_;
};

TEST_F(MessageHandleTest, InquiryCursorCases) {
  MQHMSG h = NewHandle();
  ASSERT_EQ(SetString(h, "Color", "red"), MQRC_NONE);
  ASSERT_EQ(SetInt(h, "Count", 42), MQRC_NONE);
  ASSERT_EQ(SetString(h, "Shape", "round"), MQRC_NONE);
  // Listed as plain "Colour": usr is the default folder and is left out of returned names. It also
  // gives the pattern "Col%" two matches.
  ASSERT_EQ(SetString(h, "usr.Colour", "blue"), MQRC_NONE);
  // The steps cannot be reordered or run alone, since most depend on where the step before left
  // the cursor. Once a search has run off the end it stays there: the next step finds nothing, and
  // nothing is under the cursor, until a new pattern or INQ_FIRST starts over. "usr.Count" finds
  // the property that was set as "Count", as both name the same one.
  struct Step {
    const char *Pattern;
    MQLONG Options;
    MQLONG Reason;
    const char *Name;  // expected name, when found
  };
  // One cursor walks through the steps in order.
  const Step steps[] = {
      {"%", MQIMPO_INQ_FIRST, MQRC_NONE, "Color"},
      {"%", MQIMPO_INQ_NEXT, MQRC_NONE, "Count"},
      {"%", MQIMPO_INQ_PROP_UNDER_CURSOR, MQRC_NONE, "Count"},
      {"%", MQIMPO_INQ_NEXT, MQRC_NONE, "Shape"},
      {"Col%", MQIMPO_INQ_NEXT, MQRC_NONE, "Color"},  // a new pattern starts again from the first
      {"Col%", MQIMPO_INQ_NEXT, MQRC_NONE, "Colour"},
      {"Col%", MQIMPO_INQ_NEXT, MQRC_PROPERTY_NOT_AVAILABLE, nullptr},
      {"Col%", MQIMPO_INQ_NEXT, MQRC_PROPERTY_NOT_AVAILABLE, nullptr},
      {"Col%", MQIMPO_INQ_PROP_UNDER_CURSOR, MQRC_PROPERTY_NOT_AVAILABLE, nullptr},
      {"Shape", MQIMPO_INQ_FIRST, MQRC_NONE, "Shape"},
      {"usr.Count", MQIMPO_INQ_FIRST, MQRC_NONE, "Count"},
      {"Nothing", MQIMPO_INQ_FIRST, MQRC_PROPERTY_NOT_AVAILABLE, nullptr},
      {"%", MQIMPO_INQ_NEXT | MQIMPO_INQ_PROP_UNDER_CURSOR, MQRC_OPTIONS_ERROR, nullptr},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step &s = steps[i];
    Inq r = Inquire(h, s.Pattern, s.Options);
    EXPECT_EQ(r.Reason, s.Reason) << "step " << i;
    if (s.Name) {
      EXPECT_EQ(r.Name, s.Name) << "step " << i;
    }
  }
  Inq count = Inquire(h, "Count", MQIMPO_INQ_FIRST);
  EXPECT_EQ(count.Type, MQTYPE_INT32);
  ASSERT_EQ(count.Value.size(), 4u);
  MQLONG v;
  // The value comes back as raw bytes in a string, so it is copied into an integer instead of
  // being read in place.
  std::memcpy(&v, count.Value.data(), 4);
  EXPECT_EQ(v, 42);
  // Converted on request: an integer as a string, a string that is no number refused.
  Inq asText = Inquire(h, "Count", MQIMPO_CONVERT_TYPE, 256, 64, MQTYPE_STRING);
  EXPECT_EQ(asText.Reason, MQRC_NONE);
  EXPECT_EQ(asText.Type, MQTYPE_STRING);
  EXPECT_EQ(asText.Value, "42");
  // "red" cannot be read as a number. The same option turned 42 into text above.
  EXPECT_EQ(Inquire(h, "Color", MQIMPO_CONVERT_TYPE, 256, 64, MQTYPE_INT32).Reason, MQRC_PROP_NUMBER_FORMAT_ERROR);
}

TEST_F(MessageHandleTest, TooSmallBuffersGiveTheLengthsNeeded) {
  MQHMSG h = NewHandle();
  // One byte at the end differs, so a value that lost its tail or was filled up with repeated data
  // would not compare equal.
  std::string big(5000, 'x');
  big[4999] = 'y';
  ASSERT_EQ(SetString(h, "Big", big), MQRC_NONE);
  ASSERT_EQ(SetString(h, "AVeryLongPropertyName", "v"), MQRC_NONE);
  Inq first = Inquire(h, "%", MQIMPO_INQ_FIRST, 4096);
  EXPECT_EQ(first.Reason, MQRC_PROPERTY_VALUE_TOO_BIG);
  EXPECT_EQ(first.DataLength, 5000);
  EXPECT_EQ(first.Value, big.substr(0, 4096));  // as much as fits
  // The failed call still put the cursor on the property, so it can be read again in place with
  // the size just reported. INQ_NEXT here would skip it.
  Inq whole = Inquire(h, "%", MQIMPO_INQ_PROP_UNDER_CURSOR, first.DataLength);
  EXPECT_EQ(whole.Reason, MQRC_NONE);
  EXPECT_EQ(whole.Name, "Big");
  EXPECT_EQ(whole.Value, big);
  // The name has 21 characters and the buffer takes 8. The value would fit, so the name is the one
  // cause.
  Inq named = Inquire(h, "%", MQIMPO_INQ_NEXT, 256, 8);
  EXPECT_EQ(named.Reason, MQRC_PROPERTY_NAME_TOO_BIG);
  EXPECT_EQ(named.NameLength, 21);
  // The name follows the same pattern as the value: ask again under the cursor, with the length
  // reported.
  Inq again = Inquire(h, "%", MQIMPO_INQ_PROP_UNDER_CURSOR, 256, named.NameLength);
  EXPECT_EQ(again.Reason, MQRC_NONE);
  EXPECT_EQ(again.Name, "AVeryLongPropertyName");
  EXPECT_EQ(Inquire(h, "%", MQIMPO_INQ_NEXT).Reason, MQRC_PROPERTY_NOT_AVAILABLE);
}

TEST_F(MessageHandleTest, SetDeleteAndRefusals) {
  MQHMSG h = NewHandle();
  ASSERT_EQ(SetString(h, "A", "1"), MQRC_NONE);
  ASSERT_EQ(SetString(h, "B", "2"), MQRC_NONE);
  ASSERT_EQ(SetString(h, "A", "3"), MQRC_NONE);  // replaces
  // Setting A again changed its value in place: it is still listed once, and before B.
  EXPECT_EQ(Names(h), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Inquire(h, "A", MQIMPO_INQ_FIRST).Value, "3");
  MQDMPO dmpo = {MQDMPO_DEFAULT};
  MQCHARV a = Charv("A");
  MQLONG cc, rc;
  MQDLTMP(Hc, h, &dmpo, &a, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  // Deleting what is no longer there is reported, not ignored.
  MQDLTMP(Hc, h, &dmpo, &a, &cc, &rc);
  EXPECT_EQ(rc, MQRC_PROPERTY_NOT_AVAILABLE);
  EXPECT_EQ(Names(h), (std::vector<std::string>{"B"}));
  MQLONG n = 1;
  // The names break the rules in three ways: a leading digit, a blank, and the JMS prefix on a
  // name that is not a known JMS field. The last two have a good name but an unknown type, and a
  // length of 2 for a 4-byte integer.
  struct Refusal {
    const char *Name;
    MQLONG Type, Len, Reason;
  };
  const Refusal refusals[] = {
      {"1abc", MQTYPE_STRING, 1, MQRC_PROPERTY_NAME_ERROR},
      {"a b", MQTYPE_STRING, 1, MQRC_PROPERTY_NAME_ERROR},
      {"JMSNoSuchField", MQTYPE_STRING, 1, MQRC_PROPERTY_NAME_ERROR},
      {"Ok", 12345, 4, MQRC_PROPERTY_TYPE_ERROR},
      {"Ok", MQTYPE_INT32, 2, MQRC_BUFFER_LENGTH_ERROR},
  };
  for (const Refusal &r : refusals) EXPECT_EQ(Set(h, r.Name, r.Type, &n, r.Len), r.Reason) << r.Name;
  // A JMS name that is known is accepted, so it is not the prefix as such that is refused above.
  EXPECT_EQ(Set(h, "JMSCorrelationID", MQTYPE_STRING, "c1", 2), MQRC_NONE);
  // A deleted handle is gone.
  MQHMSG gone = NewHandle();
  // This test deletes the handle itself, so TearDown must not have it.
  Made_.pop_back();
  MQDLTMH(Hc, &gone, &dmho_, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  // The call overwrites the caller's variable, so the old value cannot be used again by accident.
  EXPECT_EQ(gone, MQHM_UNUSABLE_HMSG);
  EXPECT_EQ(SetString(0x7777, "A", "1"), MQRC_HMSG_ERROR);
}

TEST_F(MessageHandleTest, PutPropertiesAreDeliveredAsTheGetAsks) {
  // Browse is included so that one message can be read again and again in different forms, and
  // removed at the end.
  MQHOBJ q = Open("LQ", MQOO_OUTPUT | MQOO_BROWSE | MQOO_INPUT_SHARED);
  MQHMSG put = NewHandle();
  ASSERT_EQ(SetString(put, "Color", "red"), MQRC_NONE);
  ASSERT_EQ(SetInt(put, "Count", 7), MQRC_NONE);
  ASSERT_EQ(SetString(put, "JMSCorrelationID", "cid-1"), MQRC_NONE);
  ASSERT_EQ(PutWith(q, put, "hello"), MQRC_NONE);

  // In a handle: the data as it was put, the properties in the handle.
  MQHMSG got = NewHandle();
  ASSERT_EQ(SetString(got, "Stale", "x"), MQRC_NONE);  // replaced by the message's
  Got inHandle = GetWith(q, got, MQGMO_BROWSE_FIRST | MQGMO_PROPERTIES_IN_HANDLE);
  ASSERT_EQ(inHandle.Reason, MQRC_NONE);
  EXPECT_EQ(inHandle.Data, "hello");
  EXPECT_EQ(inHandle.DataLength, 5);
  EXPECT_EQ(std::string(inHandle.Md.Format, 8), "MQSTR   ");
  EXPECT_EQ(Names(got), (std::vector<std::string>{"Color", "Count", "JMSCorrelationID"}));
  EXPECT_EQ(Inquire(got, "JMSCorrelationID", MQIMPO_INQ_FIRST).Value, "cid-1");

  // As an MQRFH2: usr and jms folders in front of the data.
  for (MQLONG options : {MQGMO_PROPERTIES_FORCE_MQRFH2, MQGMO_NONE}) {
    // Asked for by option, the header comes even though a handle is given. With neither a property
    // option nor a handle it is what the get falls back on.
    Got rfh = GetWith(q, options == MQGMO_NONE ? MQHM_NONE : got, MQGMO_BROWSE_FIRST | options);
    ASSERT_EQ(rfh.Reason, MQRC_NONE);
    EXPECT_EQ(std::string(rfh.Md.Format, 8), "MQHRF2  ") << options;
    EXPECT_EQ(rfh.Data.substr(0, 4), "RFH ");
    // The integer carries its type in dt and the string has none. JMSCorrelationID goes to the jms
    // folder under the short name Cid.
    EXPECT_NE(rfh.Data.find("<usr content='properties'><Color>red</Color><Count dt='i4'>7</Count></usr>"),
              std::string::npos);
    EXPECT_NE(rfh.Data.find("<jms><Cid>cid-1</Cid></jms>"), std::string::npos);
    EXPECT_EQ(rfh.Data.substr(rfh.Data.size() - 5), "hello");
    std::vector<unsigned char> bytes(rfh.Data.begin(), rfh.Data.end());
    // The queue manager's own reader must find the property in the delivered bytes, which checks
    // the header's layout beyond the text searched for above.
    auto color = pelkqm::FindProperty(rfh.Md, bytes, "Color");
    ASSERT_TRUE(color.has_value());
    EXPECT_EQ(color->Bytes, "red");
  }

  // In a handle that is not there.
  EXPECT_EQ(GetWith(q, MQHM_NONE, MQGMO_BROWSE_FIRST | MQGMO_PROPERTIES_IN_HANDLE).Reason, MQRC_HMSG_ERROR);
  // A handle that does not exist is refused even when no option asks for properties in it.
  EXPECT_EQ(GetWith(q, 0x7777, MQGMO_BROWSE_FIRST).Reason, MQRC_HMSG_ERROR);

  // Not at all.
  Got none = GetWith(q, MQHM_NONE, MQGMO_BROWSE_FIRST | MQGMO_NO_PROPERTIES);
  EXPECT_EQ(none.Data, "hello");
  EXPECT_EQ(std::string(none.Md.Format, 8), "MQSTR   ");

  // A buffer too small for the data alone: the length the application needs,
  // not counting the properties, and the message stays.
  Got small = GetWith(q, got, MQGMO_PROPERTIES_IN_HANDLE, 3);
  EXPECT_EQ(small.Reason, MQRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(small.DataLength, 5);
  // Five bytes hold just the body, so this succeeds only if the properties go to the handle and
  // not in front of the data. Giving the handle is enough for that. It is also the get that
  // finally removes the message.
  Got taken = GetWith(q, got, MQGMO_NO_SYNCPOINT, 5);
  EXPECT_EQ(taken.Reason, MQRC_NONE);
  EXPECT_EQ(taken.Data, "hello");
  EXPECT_EQ(Names(got).size(), 3u);
  Close(q);
}

TEST_F(MessageHandleTest, AnApplicationsOwnRfh2IsReadAsPropertiesAndBuffersConvert) {
  MQHOBJ q = Open("LQ", MQOO_OUTPUT | MQOO_INPUT_SHARED);
  MQHMSG h = NewHandle();
  // Unlike usr, the mcd folder stays part of the name when the properties are listed below.
  ASSERT_EQ(SetString(h, "mcd.Msd", "jms_text"), MQRC_NONE);
  ASSERT_EQ(SetString(h, "Region", "EU"), MQRC_NONE);
  // MQMHBUF makes the MQRFH2 an application can put itself.
  MQMHBO mhbo = {MQMHBO_DEFAULT};
  mhbo.Options = MQMHBO_PROPERTIES_IN_MQRFH2;
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, MQFMT_STRING, 8);
  MQCHARV all = Charv("%");
  std::string buf(512, '\0');
  MQLONG len = 0, cc, rc;
  // 16 bytes cannot hold the header, so this call must fail. The next one repeats it with room
  // enough.
  MQMHBUF(Hc, h, &mhbo, &all, &md, 16, buf.data(), &len, &cc, &rc);
  EXPECT_EQ(rc, MQRC_PROPERTY_VALUE_TOO_BIG);
  MQMHBUF(Hc, h, &mhbo, &all, &md, static_cast<MQLONG>(buf.size()), buf.data(), &len, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(std::string(md.Format, 8), "MQHRF2  ");
  // The call changed the format in md to say that an MQRFH2 comes first, so the body can simply be
  // added behind the header.
  std::string msg = buf.substr(0, static_cast<size_t>(len)) + "body";
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_NO_SYNCPOINT;
  // No message handle is given: to the put, the properties are ordinary message data.
  MQPUT(Hc, q, &md, &pmo, static_cast<MQLONG>(msg.size()), msg.data(), &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  MQHMSG got = NewHandle();
  Got g = GetWith(q, got, MQGMO_NO_SYNCPOINT | MQGMO_PROPERTIES_IN_HANDLE);
  ASSERT_EQ(g.Reason, MQRC_NONE);
  EXPECT_EQ(g.Data, "body");
  EXPECT_EQ(Names(got), (std::vector<std::string>{"mcd.Msd", "Region"}));
  // MQBUFMH reads them back out of a buffer and can take them off it.
  MQHMSG fromBuf = NewHandle();
  MQBMHO bmho = {MQBMHO_DEFAULT};
  // Has the header taken out of the buffer: msg is changed in place, and dl gives the length that
  // is left, here the 4 bytes of "body".
  bmho.Options = MQBMHO_DELETE_PROPERTIES;
  MQLONG dl = 0;
  MQBUFMH(Hc, fromBuf, &bmho, &md, static_cast<MQLONG>(msg.size()), msg.data(), &dl, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(msg.substr(0, static_cast<size_t>(dl)), "body");
  // The format of the body was kept in the header and goes back into the descriptor once the
  // header is off.
  EXPECT_EQ(std::string(md.Format, 8), "MQSTR   ");
  EXPECT_EQ(Names(fromBuf), (std::vector<std::string>{"mcd.Msd", "Region"}));
  Close(q);
}

}  // namespace
}  // namespace qmtest
