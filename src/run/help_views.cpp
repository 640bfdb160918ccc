// The help views over the help table.
#include "run/help_views.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/streams.h"
#include "run/help_table.h"
#include "run/option_support.h"
#include "run/run_control.h"
#include "run/run_options.h"
#include "transfer/run_state.h"

namespace {

// Every view starts from a usable screen size.
void PrepareScreen() {
  // Help can be asked for while options are still being scanned, before SettleScreenSize has run,
  // so zero sizes get their defaults here and sizes already set are kept.
  if (Options().ScreenWidth == 0) Options().ScreenWidth = kDefaultScreenWidth;
  if (Options().ScreenHeight == 0) Options().ScreenHeight = kDefaultScreenHeight;
}

// The page break: "More <Press Enter>..." and one answer line. True when the
// answer holds '?'.
bool PageBreak() {
  std::fputs("More <Press Enter>...\n", Streams().Error);
  std::fflush(Streams().Error);
  std::string reply;
  ReadUserLine(reply, kMaxAnswerLength);
  Console().HelpLineCount = 0;
  return reply.find('?') != std::string::npos;
}

// Case-blind search of `text` in `line`; an empty text matches every line.
bool ContainsNoCase(std::string_view line, std::string_view text) {
  if (text.empty()) return true;
  if (text.size() > line.size()) return false;
  for (std::size_t start = 0; start + text.size() <= line.size(); ++start) {
    std::size_t i = 0;
    // The casts keep tolower defined for bytes above 127, which are negative where char is signed.
    while (i < text.size() &&
           std::tolower(static_cast<unsigned char>(line[start + i])) ==
               std::tolower(static_cast<unsigned char>(text[i])))
      ++i;
    if (i == text.size()) return true;
  }
  return false;
}

// Writes the rows [first, last) that are not yet written. True when the
// prompt was asked for.
bool WriteRows(std::span<const HelpRow> rows, std::vector<bool> &written, std::size_t first,
               std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    if (written[i]) continue;
    // Marked by row index, so an option with several matching lines is written once.
    written[i] = true;
    if (PageLine(rows[i].Text)) return true;
  }
  return false;
}

}  // namespace

bool PageLine(const char *line) {
  Options().Repeat = false;
  // With a height of 24 the pause comes before the 22nd line, once 21 have been counted. A '?'
  // there returns before the line is written, and callers drop the remaining rows.
  if (Console().HelpLineCount >= Options().ScreenHeight - 3 && PageBreak()) return true;
  if (line[0] == '+') {
    std::fputc(' ', Streams().Error);
    std::fputs(line + 1, Streams().Error);
  } else {
    std::fputs(line, Streams().Error);
  }
  Console().HelpLineCount += 1;
  return false;
}

void ShowFullHelp() {
  PrepareScreen();
  WriteBanner();
  for (const HelpRow &row : HelpRows()) {
    if (PageLine(row.Text)) {
      HelpPrompt(nullptr);
      return;
    }
  }
}

void ShowUsage(char letter) {
  PrepareScreen();
  WriteBanner();
  char previousKey = 0;
  for (const HelpRow &row : HelpRows()) {
    // With letter 0, keys 0, 0, 'a', 'a', 'b' show rows one, two, three and five. This relies on
    // the rows of one option standing together; a split block would show a first row for each
    // part.
    bool show = letter != 0 ? row.Key == letter : (row.Key == 0 || row.Key != previousKey);
    previousKey = row.Key;
    if (show && PageLine(row.Text)) {
      HelpPrompt(nullptr);
      return;
    }
  }
}

bool SearchHelp(std::string_view text) {
  std::span<const HelpRow> rows = HelpRows();
  std::vector<bool> written(rows.size(), false);
  bool matched = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!ContainsNoCase(rows[i].Text, text)) continue;
    matched = true;
    std::size_t first = i, last = i + 1;
    // A hit on row 5 of an option filling rows 4 to 6 gives first = 4 and last = 7, so the whole
    // option is shown. Rows with key 0 stand alone; otherwise one hit would pull in every general
    // row next to it.
    if (rows[i].Key != 0) {
      while (first > 0 && rows[first - 1].Key == rows[i].Key) --first;
      while (last < rows.size() && rows[last].Key == rows[i].Key) ++last;
    }
    if (WriteRows(rows, written, first, last)) return true;
  }
  if (!matched) {
    Options().Repeat = false;
    // The precision bounds the output, since a string_view need not end in a zero byte.
    std::fprintf(Streams().Error, "Options relating to '%.*s' not found\n", static_cast<int>(text.size()),
                 text.data());
    Console().HelpLineCount += 1;
  }
  return false;
}

void HelpPrompt(const char *text) {
  PrepareScreen();
  WriteBanner();
  // The result is not needed: the topic question follows either way.
  if (text != nullptr) SearchHelp(text);
  for (;;) {
    Options().Repeat = false;
    bool writePrompt = true;
    // A '?' typed at this pause leaves out the prompt line, and the next line read is taken as the
    // topic.
    if (Console().HelpLineCount >= Options().ScreenHeight - 3) writePrompt = !PageBreak();
    if (writePrompt) {
      std::fputs("Help - Enter topic:\n", Streams().Error);
      Console().HelpLineCount += 1;
    }
    std::fflush(Streams().Error);
    std::string topic;
    if (!ReadUserLine(topic, 199) || topic.empty()) return;
    Console().HelpLineCount = 0;
    SearchHelp(topic);
  }
}
