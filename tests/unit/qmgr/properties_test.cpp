// Message properties in their MQRFH2 form: reading folders written by
// others, writing and reading back, reshaping for delivery, lookup by name.
#include "core/properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace pelkqm {
namespace {

// An MQRFH2 with the given folders, its integers big-endian (Encoding 273)
// as a JMS client on another platform writes them, followed by `body`.
std::vector<unsigned char> ForeignRfh2(const std::vector<std::string> &folders, const std::string &body,
                                       MQLONG nvCcsid = 1208) {
  std::vector<unsigned char> out;
  auto be = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  out.insert(out.end(), {'R', 'F', 'H', ' '});
  be(2);
  // The structure length is known only after the folders are written, so a zero holds its place at
  // offset 8 until then.
  size_t lenAt = out.size();
  be(0);
  // This encoding and the character set after it describe the body behind the header. The folders
  // have a character set of their own, nvCcsid.
  be(273);
  be(1208);
  for (char c : std::string("MQSTR   ")) out.push_back(static_cast<unsigned char>(c));
  be(0);
  be(static_cast<uint32_t>(nvCcsid));
  // Taken by copy because it is padded with blanks to a multiple of four, and the length written
  // in front includes the padding.
  for (std::string f : folders) {
    while (f.size() % 4) f += ' ';
    be(static_cast<uint32_t>(f.size()));
    out.insert(out.end(), f.begin(), f.end());
  }
  // Measured before the body is appended, so the length covers the header and its folders only.
  uint32_t len = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[lenAt + i] = static_cast<unsigned char>(len >> (8 * (3 - i)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

MQMD Rfh2Md(MQLONG encoding = 273) {
  MQMD md = MQMD_DEFAULT;
  // The descriptor's encoding tells how to read the header's own integers, so the default has to
  // agree with the big-endian ones ForeignRfh2 writes.
  md.Encoding = encoding;
  md.CodedCharSetId = 1208;
  std::memcpy(md.Format, MQFMT_RF_HEADER_2, 8);
  return md;
}

PropertyValue Str(const std::string &s) {
  // Type keeps its default, which the comparisons below rely on being the string type.
  PropertyValue v;
  v.Bytes = s;
  return v;
}
// Serves booleans as well as integers; a boolean is held in Int as 0 or 1.
PropertyValue Num(MQLONG type, int64_t n) {
  PropertyValue v;
  v.Type = type;
  v.Int = n;
  return v;
}

TEST(PropertiesFolders, JmsMcdAndUsrFieldsReadAsProperties) {
  // Pri and Tms carry no dt attribute and still come back as 32-bit and 64-bit integers, so for
  // JMS fields the type follows from the field. In the usr folder dt decides, and a field without
  // it is a string.
  auto data = ForeignRfh2({"<mcd><Msd>jms_text</Msd><Type>order</Type></mcd>",
                           "<jms><Dst>queue:///Q1</Dst><Cid>abc</Cid><Pri>4</Pri><Tms>1700000000000</Tms></jms>",
                           "<usr><Color>red</Color><Count dt='i4'>42</Count><Ok dt='boolean'>1</Ok>"
                           "<Raw dt='bin.hex'>00ff</Raw><Rate dt='r8'>2.5</Rate><None xsi:nil='true'></None>"
                           "<a><b>nested</b></a><Esc>&lt;x&gt;&amp;</Esc></usr>"},
                          "body");
  MQMD md = Rfh2Md();
  struct Case {
    const char *Name;
    PropertyValue Want;
  };
  PropertyValue raw;
  raw.Type = MQTYPE_BYTE_STRING;
  // The explicit length is needed because the first byte is zero and would end a C string at once.
  raw.Bytes = std::string("\x00\xff", 2);
  PropertyValue rate;
  rate.Type = MQTYPE_FLOAT64;
  rate.Float = 2.5;
  PropertyValue none;
  none.Type = MQTYPE_NULL;
  // Fields with a JMS meaning are found under their JMS names, usr fields with or without the
  // "usr." prefix, and nested elements by their path joined with dots.
  const Case cases[] = {
      {"mcd.Msd", Str("jms_text")},
      {"JMSType", Str("order")},
      {"JMSDestination", Str("queue:///Q1")},
      {"JMSCorrelationID", Str("abc")},
      {"JMSPriority", Num(MQTYPE_INT32, 4)},
      {"JMSTimestamp", Num(MQTYPE_INT64, 1700000000000)},
      {"Color", Str("red")},
      {"usr.Color", Str("red")},
      {"Count", Num(MQTYPE_INT32, 42)},
      {"Ok", Num(MQTYPE_BOOLEAN, 1)},
      {"Raw", raw},
      {"Rate", rate},
      {"None", none},
      {"a.b", Str("nested")},
      {"Esc", Str("<x>&")},
  };
  for (const Case &c : cases) {
    auto got = FindProperty(md, data, c.Name);
    ASSERT_TRUE(got.has_value()) << c.Name;
    EXPECT_EQ(*got, c.Want) << c.Name;
  }
  EXPECT_FALSE(FindProperty(md, data, "Missing").has_value());
  EXPECT_FALSE(FindProperty(md, data, "Msd").has_value());  // only as mcd.Msd
  Rfh2Chain chain = ReadRfh2Chain(md, data);
  // The chain ends where the four bytes of "body" begin. Format and encoding are then those the
  // header gives for the body, not those of the message descriptor.
  EXPECT_EQ(chain.Length, data.size() - 4);
  EXPECT_EQ(std::string(chain.Format, 8), "MQSTR   ");
  EXPECT_EQ(chain.Encoding, 273);
}

TEST(PropertiesFolders, DamagedOrForeignInputIsNotReadAsProperties) {
  MQMD md = Rfh2Md();
  struct Case {
    const char *What;
    std::vector<unsigned char> Data;
  };
  auto cut = ForeignRfh2({"<usr><A>1</A></usr>"}, "");
  cut.resize(cut.size() - 3);  // StrucLength now runs past the data
  auto badFolderLength = ForeignRfh2({"<usr><A>1</A></usr>"}, "");
  // The fixed part takes 36 bytes, so the first folder's length sits in bytes 36 to 39 with the
  // lowest byte last. The folder of 19 characters is padded to 20; 0x7f turns that into 127, past
  // the end of the header.
  badFolderLength[39] = 0x7f;  // the folder's length beyond the header
  const Case cases[] = {
      {"cut short", cut},
      {"folder length", badFolderLength},
      {"unclosed element", ForeignRfh2({"<usr><A>1</usr>"}, "")},
      {"bad entity", ForeignRfh2({"<usr><A>&bogus;</A></usr>"}, "")},
      {"bad integer", ForeignRfh2({"<usr><A dt='i4'>12x</A></usr>"}, "")},
      {"i1 out of range", ForeignRfh2({"<usr><A dt='i1'>300</A></usr>"}, "")},
      {"EBCDIC folders", ForeignRfh2({"<usr><A>1</A></usr>"}, "", 500)},
      {"not a property folder", ForeignRfh2({"<psc><Command>Publish</Command></psc>"}, "")},
  };
  // Damage is not reported as an error: the reader just returns no properties, so both the lookup
  // and the list have to come back empty.
  for (const Case &c : cases) {
    EXPECT_FALSE(FindProperty(md, c.Data, "A").has_value()) << c.What;
    Rfh2Chain chain = ReadRfh2Chain(md, c.Data);
    EXPECT_TRUE(chain.Properties.empty()) << c.What;
  }
  // A message that is not an MQRFH2 has no properties, whatever its bytes say.
  MQMD plain = MQMD_DEFAULT;
  // The data is the same valid header that is read elsewhere; only the descriptor's format
  // differs, and it alone settles the matter.
  std::memcpy(plain.Format, MQFMT_STRING, 8);
  EXPECT_FALSE(FindProperty(plain, ForeignRfh2({"<usr><A>1</A></usr>"}, ""), "A").has_value());
}

TEST(PropertiesFolders, WrittenPropertiesReadBackWithTheirTypes) {
  // The values are picked to break a careless round trip: markup characters that need escaping, a
  // number beyond 32 bits, negative numbers, and a 300 that must keep its 16-bit type.
  PropertyList props = {
      {"Color", Str("blue & <green>")}, {"Small", Num(MQTYPE_INT8, -1)},   {"Big", Num(MQTYPE_INT64, -5000000000)},
      {"Flag", Num(MQTYPE_BOOLEAN, 0)}, {"JMSCorrelationID", Str("c-1")},  {"mcd.Msd", Str("jms_bytes")},
      {"x.y.z", Str("deep")},           {"Short", Num(MQTYPE_INT16, 300)},
  };
  PropertyValue f;
  f.Type = MQTYPE_FLOAT32;
  // A quarter is exact in binary, so comparing for equality after the trip through text is sound.
  f.Float = 0.25;
  props.push_back({"F", f});
  for (MQLONG enc : {MQENC_NATIVE, 273}) {
    MQMD md = MQMD_DEFAULT;
    md.Encoding = enc;
    std::memcpy(md.Format, MQFMT_STRING, 8);
    std::vector<unsigned char> data = HandlePropertiesHeader(props, md);
    EXPECT_EQ(data.size() % 4, 0u);
    data.insert(data.end(), {'h', 'i'});
    // md goes on describing the body, while this copy describes the message as sent, which starts
    // with the header.
    MQMD wire = md;
    std::memcpy(wire.Format, MQFMT_RF_HEADER_2, 8);
    Rfh2Chain chain = ReadRfh2Chain(wire, data);
    // Comparing the counts catches added or doubled properties, which the lookups by name would
    // not notice.
    ASSERT_EQ(chain.Properties.size(), props.size()) << enc;
    for (const Property &p : props) {
      auto got = FindProperty(wire, data, p.Name);
      ASSERT_TRUE(got.has_value()) << p.Name;
      EXPECT_EQ(*got, p.Value) << p.Name;
    }
    EXPECT_EQ(std::string(chain.Format, 8), "MQSTR   ");
    EXPECT_EQ(chain.Length, data.size() - 2);
  }
}

TEST(PropertiesDelivery, ReshapeKeepsOtherFoldersAndTheBody) {
  auto data = ForeignRfh2({"<psc><Command>Publish</Command></psc>", "<usr><A>1</A></usr>"}, "body");
  MQMD md = Rfh2Md();
  DeliveredData strip;
  ASSERT_TRUE(ReshapeForDelivery(md, data, PropertyDelivery::Strip, strip));
  // The psc folder stays in an MQRFH2 of its own; the usr folder is gone.
  EXPECT_EQ(std::string(strip.Format, 8), "MQHRF2  ");
  // What was delivered is read again under its new format to show that it is a well-formed message
  // in itself.
  MQMD after = md;
  std::memcpy(after.Format, strip.Format, 8);
  Rfh2Chain chain = ReadRfh2Chain(after, strip.Data);
  EXPECT_TRUE(chain.Properties.empty());
  ASSERT_EQ(chain.OtherFolders.size(), 1u);
  // Only the start of the folder is compared, as its text may end in padding blanks.
  EXPECT_EQ(chain.OtherFolders[0].substr(0, 5), "<psc>");
  EXPECT_EQ(std::string(strip.Data.end() - 4, strip.Data.end()), "body");

  // With usr as the only folder nothing is left to keep, so the whole header goes. The data
  // shrinks to the body, the format becomes the body's, and the properties are handed over as a
  // list.
  auto onlyUsr = ForeignRfh2({"<usr><A>1</A></usr>"}, "body");
  DeliveredData handle;
  ASSERT_TRUE(ReshapeForDelivery(md, onlyUsr, PropertyDelivery::Prefix, handle));
  EXPECT_EQ(std::string(handle.Data.begin(), handle.Data.end()), "body");
  EXPECT_EQ(std::string(handle.Format, 8), "MQSTR   ");
  ASSERT_EQ(handle.Properties.size(), 1u);
  EXPECT_EQ(handle.Properties[0].Name, "A");

  // The header that carries them to a client comes off again whole.
  MQMD appMd = md;
  // After the reshape the descriptor has to describe the bare body, because the header built next
  // records that format and encoding for whoever takes it off.
  appMd.Encoding = handle.Encoding;
  std::memcpy(appMd.Format, handle.Format, 8);
  std::vector<unsigned char> wire = HandlePropertiesHeader(handle.Properties, appMd);
  wire.insert(wire.end(), handle.Data.begin(), handle.Data.end());
  MQMD wireMd = appMd;
  std::memcpy(wireMd.Format, MQFMT_RF_HEADER_2, 8);
  PropertyList got;
  // Returns how many bytes the header took, here all but the four of the body, and puts the body's
  // format back into the descriptor.
  size_t taken = TakeHandlePropertiesHeader(wireMd, wire, got);
  EXPECT_EQ(taken, wire.size() - 4);
  EXPECT_EQ(std::string(wireMd.Format, 8), "MQSTR   ");
  ASSERT_EQ(got.size(), 1u);
  // An application's own MQRFH2 of other folders is never taken for it.
  PropertyList none;
  MQMD pscMd = md;
  // Zero bytes taken means the data is left to the application as it is.
  EXPECT_EQ(TakeHandlePropertiesHeader(pscMd, ForeignRfh2({"<psc><Command>x</Command></psc>"}, ""), none), 0u);
  // False means that there was nothing to change, so the caller goes on with the stored data.
  EXPECT_FALSE(ReshapeForDelivery(md, onlyUsr, PropertyDelivery::AsStored, handle));
}

// Every cut and every single-byte change of a valid chain is read without
// reading past the data (the sanitizer build checks), and whatever is read
// as properties survives a reshape and the client's taking it off.
TEST(PropertiesFolders, CutsAndFlippedBytesAreReadSafely) {
  auto good = ForeignRfh2({"<psc><x>1</x></psc>", "<usr><A dt='i4'>1</A><B>&amp;x</B><g><h>2</h></g></usr>",
                           "<jms><Cid>c</Cid></jms>"},
                          "body");
  MQMD md = Rfh2Md();
  // The same checks run on any input, good or bad: lengths stay within the data, and a reshaped
  // message holds no more properties whichever form was asked for.
  auto exercise = [&](std::span<const unsigned char> data) {
    Rfh2Chain c = ReadRfh2Chain(md, data);
    EXPECT_LE(c.Length, data.size());
    for (PropertyDelivery how : {PropertyDelivery::Strip, PropertyDelivery::Prefix}) {
      DeliveredData d;
      if (ReshapeForDelivery(md, data, how, d)) {
        MQMD after = md;
        std::memcpy(after.Format, d.Format, 8);
        EXPECT_TRUE(ReadRfh2Chain(after, d.Data).Properties.empty());
      }
    }
    PropertyList props;
    MQMD wire = md;
    EXPECT_LE(TakeHandlePropertiesHeader(wire, data, props), data.size());
    (void)FindProperty(md, data, "A");
  };
  // The upper bound is included, so the undamaged message runs through the same checks after all
  // its cuts.
  for (size_t n = 0; n <= good.size(); ++n) exercise(std::span<const unsigned char>(good.data(), n));
  for (size_t i = 0; i < good.size(); ++i) {
    // Besides zero these are '<' and '>', which upset the folder markup, and 0x7f and 0xff, which
    // make a length huge or negative when they land in its high byte.
    for (unsigned char b : {0x00, 0x3c, 0x3e, 0x7f, 0xff}) {
      std::vector<unsigned char> bad = good;
      bad[i] = b;
      exercise(bad);
    }
  }
}

TEST(PropertiesNames, PatternsAndChecks) {
  struct Case {
    const char *Pattern, *Name;
    bool Match;
  };
  // A name without a folder belongs to usr, so "usr.%" takes in Color but not JMSType. Without a
  // '%' the whole name has to match, which keeps "Color" from matching "Colors".
  const Case cases[] = {
      {"%", "Color", true},          {"%", "JMSType", true},       {"Col%", "Color", true},
      {"Col%", "Cold", true},        {"Col%", "Xcol", false},      {"Color", "Color", true},
      {"usr.Color", "Color", true},  {"usr.%", "Color", true},     {"usr.%", "mcd.Msd", false},
      {"usr.%", "JMSType", false},   {"Color", "Colors", false},   {"mcd.%", "mcd.Msd", true},
  };
  for (const Case &c : cases) EXPECT_EQ(NameMatches(c.Pattern, c.Name), c.Match) << c.Pattern << " " << c.Name;
  EXPECT_EQ(CheckPropertyName("Color"), MQRC_NONE);
  EXPECT_EQ(CheckPropertyName("a.b"), MQRC_NONE);
  EXPECT_EQ(CheckPropertyName(".a"), MQRC_PROPERTY_NAME_ERROR);
  EXPECT_EQ(CheckPropertyName("a b"), MQRC_PROPERTY_NAME_ERROR);
  EXPECT_EQ(CheckPropertyName("a<b"), MQRC_PROPERTY_NAME_ERROR);
  // An empty name and one of 4096 characters share the length error, kept apart from the error for
  // bad characters or an empty part before a dot.
  EXPECT_EQ(CheckPropertyName(""), MQRC_PROPERTY_NAME_LENGTH_ERR);
  EXPECT_EQ(CheckPropertyName(std::string(4096, 'a')), MQRC_PROPERTY_NAME_LENGTH_ERR);
}

TEST(PropertiesValues, TypeConversions) {
  struct Case {
    PropertyValue In;
    MQLONG To;
    MQLONG Reason;
    PropertyValue Want;
  };
  PropertyValue f64;
  f64.Type = MQTYPE_FLOAT64;
  f64.Float = 1.5;
  // Copying the 64-bit value works because 1.5 is exact in both sizes, so the narrowed result can
  // be compared for equality.
  PropertyValue f32 = f64;
  f32.Type = MQTYPE_FLOAT32;
  PropertyValue bytes;
  bytes.Type = MQTYPE_BYTE_STRING;
  bytes.Bytes = "ab";
  // A value that does not fit gives the same reason whether it comes from text (300 into 8 bits)
  // or from an integer (70000 into 16 bits). Pairs without any conversion, such as integer to
  // float, are refused whatever the value.
  const Case cases[] = {
      {Str("42"), MQTYPE_INT32, MQRC_NONE, Num(MQTYPE_INT32, 42)},
      {Str("x42"), MQTYPE_INT32, MQRC_PROP_NUMBER_FORMAT_ERROR, {}},
      {Str("300"), MQTYPE_INT8, MQRC_PROP_NUMBER_FORMAT_ERROR, {}},
      {Str("TRUE"), MQTYPE_BOOLEAN, MQRC_NONE, Num(MQTYPE_BOOLEAN, 1)},
      {Num(MQTYPE_INT32, 7), MQTYPE_STRING, MQRC_NONE, Str("7")},
      {Num(MQTYPE_BOOLEAN, 0), MQTYPE_STRING, MQRC_NONE, Str("FALSE")},
      {Num(MQTYPE_INT64, 70000), MQTYPE_INT16, MQRC_PROP_NUMBER_FORMAT_ERROR, {}},
      {Num(MQTYPE_INT16, 5), MQTYPE_INT64, MQRC_NONE, Num(MQTYPE_INT64, 5)},
      {f64, MQTYPE_FLOAT32, MQRC_NONE, f32},
      {bytes, MQTYPE_STRING, MQRC_PROP_CONV_NOT_SUPPORTED, {}},
      {Num(MQTYPE_INT32, 1), MQTYPE_FLOAT64, MQRC_PROP_CONV_NOT_SUPPORTED, {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    PropertyValue out;
    EXPECT_EQ(ConvertValueType(c.In, c.To, out), c.Reason) << i;
    // Want is left empty in the refused cases and must not be compared there.
    if (c.Reason == MQRC_NONE) {
      EXPECT_EQ(out, c.Want) << i;
    }
  }
  // Integers in either byte order, both ways.
  PropertyValue v;
  const unsigned char be[4] = {0, 0, 1, 2};
  // Read with the high byte first, the bytes 0, 0, 1, 2 make 1 * 256 + 2 = 258, and writing in the
  // same encoding has to give them back.
  ASSERT_EQ(ValueFromBuffer(MQTYPE_INT32, be, 273, v), MQRC_NONE);
  EXPECT_EQ(v.Int, 258);
  EXPECT_EQ(ValueToBuffer(v, 273), std::vector<unsigned char>(be, be + 4));
  const unsigned char minus1 = 0xff;
  ASSERT_EQ(ValueFromBuffer(MQTYPE_INT8, {&minus1, 1}, MQENC_NATIVE, v), MQRC_NONE);
  // The single byte 0xff is signed and widens to -1, not 255.
  EXPECT_EQ(v.Int, -1);
  // The buffer has to match the type's size: two bytes are refused for a 32-bit integer rather
  // than padded.
  EXPECT_EQ(ValueFromBuffer(MQTYPE_INT32, {be, 2}, MQENC_NATIVE, v), MQRC_BUFFER_LENGTH_ERROR);
  EXPECT_EQ(ValueFromBuffer(12345, {be, 4}, MQENC_NATIVE, v), MQRC_PROPERTY_TYPE_ERROR);
}

}  // namespace
}  // namespace pelkqm
