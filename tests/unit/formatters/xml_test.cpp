// The XML formatter: tags, nesting, leaves, short form and malformed input.
#include <gtest/gtest.h>

#include <chrono>

#include "formatter_fixture.h"
#include "formatters/xml.h"

namespace {

using formattertest::Formatter;
using formattertest::Lines;
using formattertest::Lay;
using formattertest::Settings;

// One row of the layout tables: a body and the exact lines it must give, including messages and
// empty lines.
struct XmlCase {
  const char *What;
  std::string Body;
  Lines Expected;
};

// Runs a whole table under one group of settings, so cases that need other flags or another width
// belong in a table of their own. The count must match the array, hence std::size at the callers.
// A failing row does not stop the ones after it.
void Check(const XmlCase *cases, size_t count, const Settings &settings) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(Lay(Formatter::Xml, cases[i].Body, settings), cases[i].Expected) << cases[i].What;
  }
}

TEST(FormatXml, NormalForm) {
  const std::string longText(195, 'x');  // "<b>" to its ">": 202 characters
  const std::string leafText(193, 'x');  // exactly 200
  // Each open element indents its content by two more blanks, and an end tag returns to the indent
  // of its start tag. Text followed by a tag makes a leaf, whichever tag that is: "<a>text<b>" is
  // taken whole, so b opens no level, y stands as text and the later </b> finds nothing to close.
  // Line breaks and blanks behind a tag belong to that tag's extent, which is why some cases
  // expect lines that hold only the indent.
  const XmlCase cases[] = {
      {"nesting and leaves", "<a><b>x</b><c/></a>", {"<a>", "  <b>x</b>", "  <c/>", "</a>"}},
      {"declaration adopts the rest at indent 0", "<?xml version=\"1.0\"?><a><b>1</b></a>",
       {"<?xml version=\"1.0\"?>", "<a>", "  <b>1</b>", "</a>"}},
      {"a leaf over 200 characters is split", "<b>" + longText + "</b>",
       {"<b>", "  " + longText, "</b>"}},
      {"a leaf of 200 characters", "<b>" + leafText + "</b>", {"<b>" + leafText + "</b>"}},
      {"the tag after a leaf's text is not checked", "<a>text<b>y</b></a>",
       {"<a>text<b>", "y", "</b>", "** Unrecognised XML Format **", "</a>"}},
      {"only a start tag", "<a>", {"<a>", "** XML Not well-formed ** Byte 3: the data ends inside <a>"}},
      {"empty body", "", {""}},
      {"blanks only", "  \n ", {""}},
      {"line breaks after tags stay in the extent", "<a>\n  <b>x</b>\n</a>\n",
       {"<a>", "  ", "  <b>x</b>", "</a>", ""}},
      {"comment with a > inside", "<a><!-- x > y --><b/></a>", {"<a>", "  <!-- x > y -->", "  <b/>", "</a>"}},
      {"a comment needs its own --", "<!-->x", {"** XML Not well-formed ** Byte 0: comment not closed", "<!-->x"}},
      {"CDATA with a > inside", "<a><![CDATA[p>q]]></a>", {"<a>", "  <![CDATA[p>q]]>", "</a>"}},
      {"doctype with a subset", "<!DOCTYPE a [x>y]><a/>", {"<!DOCTYPE a [x>y]>", "<a/>"}},
      {"a subset holding declarations is one unit", "<!DOCTYPE a [<!ENTITY e 'v'>]><a/>",
       {"<!DOCTYPE a [<!ENTITY e 'v'>]>", "<a/>"}},
      {"quotes, comments and PIs in a subset hide ] and >",
       "<!DOCTYPE a [<!ENTITY e \"]>\"><!-- ]> --><?p ]>?>]><a>&e;</a>",
       {"<!DOCTYPE a [<!ENTITY e \"]>\"><!-- ]> --><?p ]>?>]>", "<a>&e;</a>"}},
      {"CDATA holding < and >", "<a><![CDATA[<x> & y]]></a>", {"<a>", "  <![CDATA[<x> & y]]>", "</a>"}},
      {"a processing instruction holding <", "<a><?pi a<b?></a>", {"<a>", "  <?pi a<b?>", "</a>"}},
      {"mixed content with CDATA is no leaf", "<b>t<![CDATA[a>b]]></b>", {"<b>", "  t", "  <![CDATA[a>b]]>", "</b>"}},
      {"text between elements", "<a>\n  <b/> loose text <c/></a>", {"<a>", "  ", "  <b/> ", "  loose text", "  <c/>", "</a>"}},
  };
  Settings wide;
  // At the default width of 120 the 200-character leaf would be wrapped, and the leaf limit could
  // not be told apart from the width.
  wide.Width = 1000;
  Check(cases, std::size(cases), wide);
}

TEST(FormatXml, LeavesOffPutTextOnItsOwnLine) {
  Settings settings;
  // Settings turns leaves on by default, so the flag has to be cleared here. The text then sits
  // one level below its tag, at indent 4 for an element at indent 2.
  settings.FlagsB &= ~kBXmlLeaves;
  const XmlCase cases[] = {
      {"-dL", "<a><b>x</b></a>", {"<a>", "  <b>", "    x", "  </b>", "</a>"}},
  };
  Check(cases, std::size(cases), settings);
}

TEST(FormatXml, ShortForm) {
  Settings settings;
  settings.FlagsA |= kAXmlShort;
  // End tags print nothing in the short form; the indent alone shows where an element ends. A leaf
  // drops its attributes, as Count does, while another tag prints what follows its name on the
  // next line, two blanks deeper. The blank after the name is part of that text: e stands at
  // indent 2, so its attribute line has 4 + 1 = 5 blanks. A self-closing tag leaves its slash
  // there.
  const XmlCase cases[] = {
      {"names, leaves and the slash of a self-closing tag", "<a><b>x</b><c/></a>", {"a:", "  b: x", "  c:", "    /"}},
      {"RFH2 folder names", "<jms><Dst>queue:///Q1</Dst></jms>", {"JMSProperties:", "  JMSDestination: queue:///Q1"}},
      {"names are compared exactly", "<JMS><dst>1</dst><Types>2</Types></JMS>", {"JMS:", "  dst: 1", "  Types: 2"}},
      {"attributes", "<usr><Count dt='i4' x=\"1\">3</Count><e k=\"v\"/></usr>",
       {"User Properties:", "  Count: 3", "  e:", "     k=\"v\"/"}},
      {"line breaks after the tag are not attributes", "<a x=\"1\">\n  <b/>\n</a>\n", {"a:", "   x=\"1\"", "  b:", "    /"}},
      {"comments print as they stand", "<a><!--c--></a>", {"a:", "  <!--c-->"}},
  };
  Check(cases, std::size(cases), settings);
}

TEST(FormatXml, ShortFormAttributesWrapAtTheWidth) {
  Settings settings;
  settings.FlagsA |= kAXmlShort;
  settings.Width = 24;  // capacity 24 - 2 - 2 = 20
  // Breaks fall after the last blank that fits in 20 characters. The text after the name starts
  // with a blank, and aaaa="1" with its blanks takes 10 characters; the next attribute needs 11
  // more, so the line ends there. The remaining 19 characters fit on one line. In the second call
  // the only blank is the first character, so it stands alone, then k=" and 17 of the 22 z fill 20
  // characters.
  EXPECT_EQ(Lay(Formatter::Xml, "<e aaaa=\"1\" bbbbbbb=\"2\" cc=\"3\"/>", settings),
            (Lines{"e:", "   aaaa=\"1\" ", "  bbbbbbb=\"2\" cc=\"3\"/"}));
  // The blank after the name is a break of its own; with no further blank
  // the text is cut at the capacity.
  EXPECT_EQ(Lay(Formatter::Xml, "<e k=\"" + std::string(22, 'z') + "\"/>", settings),
            (Lines{"e:", "   ", "  k=\"" + std::string(17, 'z'), "  " + std::string(5, 'z') + "\"/"}));
}

TEST(FormatXml, MalformedInputIsShownWithItsMessage) {
  // Two kinds of message mix here. "Not well-formed" is the verdict, given once with the byte of
  // the fault. "Badly formed" comes from the layout, once for each level still open, innermost
  // first: with </a> at byte 6 of <a><b></a>, both b and a are still open, so both end tags are
  // expected. When a tag cannot be read, its "<" is printed alone and reading resumes behind it,
  // so <a<b> still finds <b>.
  const XmlCase cases[] = {
      {"wrong end tag", "<a><b></a>",
       {"<a>", "  <b>", "  </a>", "** XML Not well-formed ** Byte 6: end tag </a> does not match <b>",
        "** XML Badly formed ** Expected end tag </b>", "** XML Badly formed ** Expected end tag </a>"}},
      {"the rest after a nesting error is plain", "<a><b></c>tail<d/>",
       {"<a>", "  <b>", "  </c>", "** XML Not well-formed ** Byte 6: end tag </c> does not match <b>",
        "** XML Badly formed ** Expected end tag </b>", "    tail<d/>",
        "** XML Badly formed ** Expected end tag </a>"}},
      {"unclosed elements", "<a><b>", {"<a>", "  <b>", "** XML Not well-formed ** Byte 6: the data ends inside <b>",
                                       "** XML Badly formed ** Expected end tag </b>",
                                       "** XML Badly formed ** Expected end tag </a>"}},
      {"incomplete tag", "<a", {"** XML Not well-formed ** Byte 0: tag <a> not closed", "<",
                                "** XML Tag is incomplete **", "** XML Unexpected characters **", "a", ""}},
      {"a < before the >", "<a<b>", {"** XML Not well-formed ** Byte 2: '<' inside the tag <a>", "<",
                                     "** XML Tag is incomplete **", "a", "<b>"}},
      {"CDATA without ]]", "<![CDATA[x>y", {"** XML Not well-formed ** Byte 0: CDATA section not closed", "<",
                                            "** XML Tag is incomplete **", "** XML Unexpected characters **",
                                            "![CDATA[x>y", ""}},
      {"unterminated comment", "<!-- x", {"** XML Not well-formed ** Byte 0: comment not closed", "<",
                                          "** XML Tag is incomplete **", "** XML Unexpected characters **",
                                          "!-- x", ""}},
      {"text after the root", "<a/>tail", {"<a/>", "** XML Not well-formed ** Byte 4: text after the root element",
                                           "** XML Unexpected characters **", "tail"}},
      {"end tag first", "</a><b/>", {"</a>", "** XML Not well-formed ** Byte 0: end tag </a> without a start tag",
                                     "** Unrecognised XML Format **", "<b/>"}},
  };
  Check(cases, std::size(cases), Settings{});
}

// The verdict on start and end tags inside the root, where the check reads
// plain tags from the held text and leaves everything else to the full
// grammar: each fault is still named, and sound tags get no verdict.
TEST(FormatXml, TagVerdicts) {
  // Checks just the verdict line; the layout of these bodies is not compared.
  struct VerdictCase {
    const char *Body;
    std::string Verdict;  // empty: no verdict
  };
  const std::string kNot = "** XML Not well-formed ** Byte ";
  // The byte given is where the fault shows, not where its tag starts. With <r> on bytes 0 to 2
  // and <a on 3 and 4, the first attribute starts at byte 6. A missing value is reported behind
  // the name at 7, an unquoted one at 8, and a bad character inside the quotes from 9 on. In the
  // ten-attribute case each takes 6 bytes with its blank, so the repeated i starts at 6 + 9 * 6 =
  // 60. The rows with an empty verdict guard against false alarms, such as on a ">" inside a
  // value.
  const VerdictCase cases[] = {
      {"<r><a x=\"1\" x=\"2\"/></r>", kNot + "12: attribute x given twice"},
      {"<r><a b=\"1\" c=\"2\" d=\"3\" e=\"4\" f=\"5\" g=\"6\" h=\"7\" i=\"8\" j=\"9\" i=\"0\"/></r>",
       kNot + "60: attribute i given twice"},
      {"<r><a x=1/></r>", kNot + "8: value of attribute x not quoted"},
      {"<r><a x/></r>", kNot + "7: attribute x has no value"},
      {"<r><a x=\"<\"/></r>", kNot + "9: '<' in an attribute value"},
      {"<r><a x=\"&\"/></r>", kNot + "9: '&' does not start an entity or character reference"},
      {"<r><a x=\"1\x01\"/></r>", kNot + "10: character not allowed in an attribute value"},
      {"<r><a x=\"1\"y=\"2\"/></r>", kNot + "11: malformed attribute in <a>"},
      {"<r/><s/>", kNot + "4: a second root element"},
      {"<r><1a/></r>", kNot + "3: '<' starts no tag"},
      {"<r><a></1a></r>", kNot + "6: end tag without a name"},
      {"<r><a x=\"1\" y='2' z=\"&amp;\">t</a></r>", ""},
      {"<r><a x=\"1\t2\"/></r >", ""},
      {"<r><a>t</a ><b/></r>", ""},
      {"<r><a x=\"1>2\"/></r>", ""},
  };
  Settings wide;
  wide.Width = 200;
  for (const VerdictCase &c : cases) {
    // Starts empty for each body, so a sound document passes only if no verdict line turns up.
    std::string verdict;
    for (const std::string &line : Lay(Formatter::Xml, c.Body, wide)) {
      // rfind with position 0 tries only the start of the line, which makes it a prefix test.
      if (line.rfind("** XML Not well-formed", 0) == 0) verdict = line;
    }
    EXPECT_EQ(verdict, c.Verdict) << c.Body;
  }
}

TEST(FormatXml, BadlyFormedMessageIsCutAt98Characters) {
  // The text before the name takes 42 characters, so the full message would have 42 + 120 + 1 =
  // 163. The cut at 98 leaves 56 of the name's characters and drops the closing ">".
  std::string name(120, 'n');
  Settings wide;
  wide.Width = 1000;
  Lines lines = Lay(Formatter::Xml, "<" + name + ">", wide);
  ASSERT_EQ(lines.size(), 2u);  // nothing remains after the tag at the top level; then the verdict
  lines = Lay(Formatter::Xml, "<r><" + name + "></r>", wide);
  // An ASSERT, since it has to stop the test before lines[4] is read from a shorter result. The
  // four lines before it are the two start tags, the end tag and the verdict.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4].size(), 98u);
  EXPECT_EQ(lines[4], ("** XML Badly formed ** Expected end tag </" + name).substr(0, 98));
}

TEST(FormatXml, OffsetsCountFromTheDisplayedBuffer) {
  Settings settings;
  settings.FlagsA |= kAOffsets;
  settings.BaseOffset = 36;
  // Offsets count message bytes and leave the added indent out: <a> takes 3 bytes, so b starts at
  // 36 + 3 = 39, and its leaf of 8 bytes puts </a> at 47.
  EXPECT_EQ(Lay(Formatter::Xml, "<a><b>x</b></a>", settings),
            (Lines{"+      36 <a>", "+      39   <b>x</b>", "+      47 </a>"}));
  // Added to the flags already set, so offsets stay on. They still point into the message,
  // although the short form prints neither brackets nor end tags.
  settings.FlagsA |= kAXmlShort;
  EXPECT_EQ(Lay(Formatter::Xml, "<a><b>x</b></a>", settings), (Lines{"+      36 a:", "+      39   b: x"}));
}

TEST(FormatXml, EntitiesAreReplacedBeforeTheTagsAreRead) {
  Settings settings;
  // The body holds no "<" of its own, so there are tags to lay out only if replacement comes
  // first.
  settings.FlagsB |= kBEntities;
  EXPECT_EQ(Lay(Formatter::Xml, "&lt;a&gt;&lt;b&gt;1&lt;/b&gt;&lt;/a&gt;", settings), (Lines{"<a>", "  <b>1</b>", "</a>"}));
}

// A byte that does not decode is marked as unprintable and the layout goes on.
TEST(FormatXml, UndecodableBytesAreMarkedAndTheLayoutGoesOn) {
  Settings settings;
  // UTF-8 is set because 0xFF cannot occur in it; in the default 850 that byte is a character. The
  // mark becomes text inside a and gets a line at a's inner indent.
  settings.Ccsid = 1208;
  EXPECT_EQ(Lay(Formatter::Xml, "<a><b>1</b>\xff<c/></a>", settings), (Lines{"<a>", "  <b>1</b>", "  \x1A", "  <c/>", "</a>"}));
}

// Deep nesting and rescanning inputs finish quickly and keep the indentation bounded.
TEST(FormatXml, HostileInputsStayBounded) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<a>";
  // The clock runs over all three inputs, so the bound at the end covers their sum.
  auto start = std::chrono::steady_clock::now();
  Lines lines = Lay(Formatter::Xml, deep, Settings{});
  EXPECT_EQ(lines.size(), 40001u);  // every open tag, the verdict, then one message per open level
  size_t widest = 0;
  for (const std::string &line : lines) widest = std::max(widest, line.size());
  // IndentLimit gets 120 because that is the default width used here. Without a limit, two blanks
  // a level would bring the innermost tag to almost 40000 blanks, and the output would grow with
  // the square of the depth.
  EXPECT_LE(widest, static_cast<size_t>(formatters::IndentLimit(120)) + 50);
  // No "]" ever follows, so a search for the end of any one of these tags would run to the end of
  // the data.
  std::string rescans;
  for (int i = 0; i < 20000; ++i) rescans += "<![>";
  // The same for comments, with no "-->" anywhere. Searching afresh from each of the 20000 openers
  // through 80000 characters would take about 800 million steps.
  std::string comments;
  for (int i = 0; i < 20000; ++i) comments += "<!--";
  // The lines are thrown away, as only the time taken matters for these two.
  Lay(Formatter::Xml, rescans, Settings{});
  Lay(Formatter::Xml, comments, Settings{});
  // Linear work takes well under a second even under the sanitizers; a rescan
  // per tag would take minutes. The bound is wide so a loaded machine passes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The tag reader's flags for each kind of tag.
TEST(ReadXmlTag, Kinds) {
  struct Case {
    std::u16string Text;
    bool Complete;
    std::u16string Name;
    bool EndTag, NoChildren, Comment, Leaf;
    int ExtentLength;
  };
  // ExtentLength is the number of characters the tag takes up, including what is read along with
  // it. A leaf counts its text and end tag: 3 + 4 + 4 = 11 for <b>text</b>. Blank text makes no
  // leaf, so <b> </b> gives the tag and one blank, 4. A comment leaves the line feed behind it
  // alone, giving 8. For rows that are not complete, the fields after Complete are not compared.
  const Case cases[] = {
      {u"<a x='1'>", true, u"a", false, false, false, false, 9},
      {u"<a>\n \t", true, u"a", false, false, false, false, 5},  // trailing line feed and blank, not the tab
      {u"</ b >", true, u"b", true, false, false, false, 6},
      {u"<c/>", true, u"c", false, true, false, false, 4},
      {u"<?xml v?>", true, u"xml", false, true, false, false, 9},
      {u"<!--x-->\n", true, u"", false, true, true, false, 8},
      {u"<!DOCTYPE root SYSTEM 'x'>", true, u"root", false, true, false, false, 26},
      {u"<!DOCTYPE r [y>z]>", true, u"r", false, true, false, false, 18},
      {u"<![CDATA[a>b]]>", true, u"[CDATA[a", false, true, false, false, 15},
      {u"<b>text</b>", true, u"b", false, false, false, true, 11},
      {u"<b>text", true, u"b", false, false, false, true, 7},
      {u"<b> </b>", true, u"b", false, false, false, false, 4},
      {u"<a", false, u"", false, false, false, false, 0},
      {u"<a<b>", false, u"", false, false, false, false, 0},
      {u"<!-- x", false, u"", false, false, false, false, 0},
  };
  for (const Case &c : cases) {
    // A new tag for each case keeps flags from one reading out of the next.
    formatters::XmlTag tag;
    bool complete = formatters::ReadXmlTag(c.Text, 0, false, true, tag);
    // Narrowing to char loses nothing, since the case texts are plain ASCII.
    std::string what(c.Text.begin(), c.Text.end());
    EXPECT_EQ(complete, c.Complete) << what;
    // An incomplete tag has no fields worth comparing, and a wrong result has already been
    // reported by the check above.
    if (!complete || !c.Complete) continue;
    EXPECT_EQ(tag.Name, c.Name) << what;
    EXPECT_EQ(tag.IsEndTag, c.EndTag) << what;
    EXPECT_EQ(tag.NoChildren, c.NoChildren) << what;
    EXPECT_EQ(tag.IsComment, c.Comment) << what;
    EXPECT_EQ(tag.IsLeaf, c.Leaf) << what;
    EXPECT_EQ(tag.ExtentLength, c.ExtentLength) << what;
  }
}

}  // namespace
