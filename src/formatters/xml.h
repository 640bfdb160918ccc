// The XML formatter's tag reader, open to the unit tests of its rules.
#pragma once

#include <string_view>

namespace formatters {

// One tag as the reader found it; positions are indexes into the text.
struct XmlTag {
  bool Found = false;          // a "<" was found
  std::u16string_view Name;    // element name; in short form possibly a long name (valid until the
                               // reader looks further into the text)
  int Start = 0;               // the "<"
  int End = -1;                // last character of the extent; -1 when the tag is incomplete
  int Attributes = 0;          // the character just after the name
  int AttributesEnd = 0;       // the closing ">": the attribute text ends before it
  int ExtentLength = 0;        // characters from "<" to the end of the extent
  bool IsEndTag = false;       // "/" follows the "<"
  bool NoChildren = false;     // "?" or "!" follows the "<", or "/" stands before the ">"
  bool IsComment = false;      // a comment
  bool AsItStands = false;     // CDATA section or document type declaration: short form prints it whole
  bool IsLeaf = false;         // the element's text and closing tag were taken in
  int LeafText = 0;            // the leaf's text
  int LeafTextLength = 0;
};

// Reads the tag whose "<" is at `at`. False when the tag is incomplete.
bool ReadXmlTag(std::u16string_view text, int at, bool shortForm, bool leaves, XmlTag &tag);

}  // namespace formatters
