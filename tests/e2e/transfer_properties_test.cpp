// Message properties end to end: the '#p' editor builds the properties the
// next put carries, -da lists them on browse, and a message with properties
// reaches other readers as an MQRFH2 or without them.
#include <cstdint>
#include <string>
#include <vector>

#include "transfer_fixture.h"

namespace {

using pelktest::WriteFile;

const std::string kMenu =
    "i. Add Integer\nc. Clear Properties\nd. Delete Properties\nD. Delete Property handle\n"
    "l. List Properties\ns. Add String\nq. Quit\n";

// A little-endian MQRFH2 with one usr folder, then `body` as MQSTR.
std::string Rfh2(const std::vector<std::string> &folders, const std::string &body) {
  std::string out, all;
  auto le = [](std::string &to, uint32_t v) {
    for (int i = 0; i < 4; ++i) to += static_cast<char>(v >> (8 * i));
  };
  for (std::string f : folders) {
    while (f.size() % 4) f += ' ';
    le(all, static_cast<uint32_t>(f.size()));
    all += f;
  }
  out += "RFH ";
  le(out, 2);
  le(out, static_cast<uint32_t>(36 + all.size()));
  le(out, 546);
  le(out, 1208);
  out += "MQSTR   ";
  le(out, 0);
  le(out, 1208);
  return out + all + body;
}
std::string UsrRfh2(const std::string &folder, const std::string &body) { return Rfh2({folder}, body); }

TEST_F(TransferE2E, EditorPropertiesTravelWithTheNextPutAndListOnBrowse) {
  auto put = Pelk({"-oDEV.QUEUE.1"}, "#p\ni\nMyNum\n42\ns\nColor\nred\ni\nBad\nabc\nl\nq\nhello\n");
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  const std::string listing = "  MyNum       :42\n  Color       :'red'\n  Bad         :0\n";
  EXPECT_EQ(put.Stdout, kMenu + kMenu + kMenu + kMenu + listing + kMenu);
  EXPECT_EQ(Count(put.Stderr, "Enter name\n"), 3) << put.Stderr;
  EXPECT_EQ(Count(put.Stderr, "Enter value\n"), 3) << put.Stderr;

  auto browse = Pelk({"-iDEV.QUEUE.1", "-da", "-vQ"});
  EXPECT_EQ(browse.ExitStatus, 0) << browse.Stderr;
  EXPECT_EQ(browse.Stdout, listing + "hello\n");

  // Asked for as an MQRFH2 (and without a handle, as compatibility gives
  // it), the properties are a usr folder in front of the text; asked for
  // none, only the text is left.
  const std::string folder = "<usr content='properties'><MyNum dt='i4'>42</MyNum><Color>red</Color>"
                             "<Bad dt='i4'>0</Bad></usr>";
  for (const char *how : {"-dH", "-du"}) {
    std::string shown = Browse("DEV.QUEUE.1", {how, "-du"});
    EXPECT_EQ(shown.substr(0, 4), "RFH ") << how;
    EXPECT_NE(shown.find(folder), std::string::npos) << how << ": " << shown;
    EXPECT_EQ(shown.substr(shown.size() - 5), "hello") << how;
  }
  EXPECT_EQ(Browse("DEV.QUEUE.1", {"-dn"}), "hello\n");
}

TEST_F(TransferE2E, ClearingAndDeletingThePropertyHandle) {
  // c clears, d deletes one, D drops the handle: "first" carries nothing,
  // and the next #p starts from an empty handle.
  auto put = Pelk({"-oDEV.QUEUE.1"},
                  "#p\ns\nA\n1\nc\nl\ns\nB\n2\ns\nC\n3\nd\nB\nd\nB\nl\nq\nwith-c\n"
                  "#p\nD\nfirst\n#p\nl\nq\nsecond\n");
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  EXPECT_NE(put.Stdout.find("Property 'B' deleted\n"), std::string::npos);
  EXPECT_EQ(Count(put.Stdout, "Property 'B' deleted\n"), 1);  // the second delete finds nothing
  EXPECT_NE(put.Stderr.find("MQDLTMP"), std::string::npos) << put.Stderr;
  // The listings: nothing after c, then C alone; nothing in the fresh handle.
  EXPECT_EQ(Count(put.Stdout, "  C           :'3'\n"), 1);
  EXPECT_EQ(Count(put.Stdout, "  A "), 0);
  auto browse = Pelk({"-iDEV.QUEUE.1", "-da", "-vQ"});
  EXPECT_EQ(browse.Stdout, "  C           :'3'\nwith-c\nfirst\nsecond\n");
}

TEST_F(TransferE2E, LongNamesAndValuesGrowTheListingBuffers) {
  std::string name(300, 'N');
  std::string value(5000, 'v');
  value.back() = 'Z';
  WriteFile(File("rfh2.bin"), UsrRfh2("<usr><" + name + ">" + value + "</" + name + "><Flag dt='boolean'>1</Flag>"
                                      "<Tiny dt='i1'>-1</Tiny><Raw dt='bin.hex'>0aff</Raw></usr>",
                                      "body"));
  auto put = Pelk({"-oDEV.QUEUE.1", "-F" + File("rfh2.bin"), "-aj:MQHRF2", "-vQ"});
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  auto browse = Pelk({"-iDEV.QUEUE.1", "-da", "-vQ", "-v2"});
  ASSERT_EQ(browse.ExitStatus, 0) << browse.Stderr;
  EXPECT_EQ(browse.Stdout, "  " + name + ":'" + value + "'\n  Flag        :TRUE\n  Tiny        :255\n"
                           "  Raw         :X'0AFF'\nbody\n");
  // The too-small buffers were answered and then grown, once each.
  EXPECT_EQ(Count(browse.Stderr, "MQINQMP"), 7) << browse.Stderr;
  EXPECT_NE(browse.Stderr.find("2465"), std::string::npos) << browse.Stderr;
  EXPECT_NE(browse.Stderr.find("2469"), std::string::npos) << browse.Stderr;
}

TEST_F(TransferE2E, JmsFoldersListUnderTheirJmsNames) {
  WriteFile(File("jms.bin"), Rfh2({"<mcd><Msd>jms_text</Msd><Type>order</Type></mcd>",
                                   "<jms><Dst>queue:///DEV.QUEUE.1</Dst><Cid>abc</Cid><Pri>4</Pri></jms>",
                                   "<usr><Region>EU</Region></usr>"},
                                  "{\"id\":1}"));
  auto put = Pelk({"-oDEV.QUEUE.1", "-F" + File("jms.bin"), "-aj:MQHRF2", "-vQ"});
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  auto browse = Pelk({"-iDEV.QUEUE.1", "-da", "-vQ"});
  EXPECT_EQ(browse.Stdout,
            "  mcd.Msd     :'jms_text'\n  JMSType     :'order'\n  JMSDestination:'queue:///DEV.QUEUE.1'\n"
            "  JMSCorrelationID:'abc'\n  JMSPriority :4\n  Region      :'EU'\n{\"id\":1}\n");
}

TEST_F(TransferE2E, PersistentPropertiesOutliveTheServer) {
  auto put = Pelk({"-oDEV.QUEUE.1", "-ap", "-vQ"}, "#p\ns\nKeep\nme\nq\nkept\n");
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  ASSERT_EQ(Admin({"stop", "QM1"}).ExitStatus, 0);
  auto browse = Pelk({"-iDEV.QUEUE.1", "-da", "-vQ"});
  EXPECT_EQ(browse.Stdout, "  Keep        :'me'\nkept\n");
}

}  // namespace
