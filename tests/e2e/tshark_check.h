// What tshark's MQ dissector says of our frames: the lines of its verbose
// decode that show a frame it does not take as well formed.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qme2e {

// Lines of tshark's output that say a frame is not what the dissector
// expects. One is let through: tshark 4.0 reads CONAUTH_INFO with a
// 24-byte header where IBM's clients send 32 (two words more before the
// user id), so it shows the rest of IBM's own layout as unknown (and, when
// a password follows, as stray characters); we send IBM's layout, which
// IBM's queue managers read. TCP's own sequence
// analysis (a receive window filled by a large message on a real capture)
// says nothing of our frames and is let through too.
inline std::vector<std::string> Complaints(const std::string &decoded) {
  static const std::regex bad(
      "Malformed|Expert Info \\((Warning|Error)|\\[Unknown|Unknown \\(0x|Unreassembled|Dissector bug|Exception");
  static const std::regex authTail("^    Unknown \\(0x[0-9a-f]+\\)$");
  static const std::regex authStray("^ +\\[Expert Info \\(Warning/Undecoded\\): Trailing stray characters\\]$");
  static const std::regex tcpSequence("Expert Info \\((Note|Chat|Warning)/Sequence\\)");
  std::vector<std::string> out;
  std::istringstream in(decoded);
  std::string frame, pdu;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("Frame ", 0) == 0) {
      frame = l.substr(0, l.find(':'));
      pdu.clear();
    }
    if (l.rfind("WebSphere MQ", 0) == 0) pdu = l;
    if (!std::regex_search(l, bad) || std::regex_search(l, tcpSequence)) continue;
    if (pdu == "WebSphere MQ (CONAUTH_INFO)" && (std::regex_match(l, authTail) || std::regex_match(l, authStray))) {
      continue;
    }
    out.push_back(frame + ": " + l);
  }
  return out;
}

}  // namespace qme2e
