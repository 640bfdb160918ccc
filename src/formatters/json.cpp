// The JSON formatter: cuts the text at its structural characters outside
// strings and indents by counting brackets. It validates nothing, so any
// text is laid out, in one pass and without recursion.
#include "formatters/json.h"

#include "formatters/formatters.h"

namespace formatters {

namespace {

constexpr int kOneLineMax = 60;  // a container closed within this many characters stays on one line

bool IsStructural(char16_t c) { return c == u'{' || c == u'}' || c == u'[' || c == u']' || c == u','; }

// The reading state of the formatter.
struct JsonCursor {
  long Indent = 0;  // indentation of the next chunk, in blanks
  int Position = 0; // first character of the next chunk
  int End = 0;      // end of the text
};

// The next structural character outside quotes from `from`, at most up to
// `limit` (exclusive); -1 when there is none. Every double quote toggles the
// in-string state: escapes are not recognised.
int NextStructural(std::u16string_view t, int from, int limit) {
  bool inString = false;
  for (int i = from; i < limit; ++i) {
    char16_t c = t[static_cast<size_t>(i)];
    if (c == u'"') {
      inString = !inString;
    } else if (!inString && IsStructural(c)) {
      return i;
    }
  }
  return -1;
}

// After the closer at `at`: the comma that follows it past blanks, or the closer.
int TakeComma(std::u16string_view t, int at, int end) {
  int k = at + 1;
  while (k < end && t[static_cast<size_t>(k)] == u' ') ++k;
  return k < end && t[static_cast<size_t>(k)] == u',' ? k : at;
}

// The last character of the next chunk, or -1 when the text is used up;
// `depth` receives the change of nesting that follows the chunk.
int NextJsonChunk(std::u16string_view t, JsonCursor &cursor, long &depth) {
  depth = 0;
  int p = cursor.Position;
  int end = cursor.End;
  if (p >= end) return -1;
  int s = NextStructural(t, p, end);
  int last;
  if (s < 0) {
    last = end - 1;
  } else {
    char16_t c = t[static_cast<size_t>(s)];
    if (c == u'}' || c == u']') {
      last = s == p ? TakeComma(t, s, end) : s - 1;
    } else if (c == u'{' || c == u'[') {
      char16_t closer = c == u'{' ? u'}' : u']';
      int limit = s + kOneLineMax + 1 < end ? s + kOneLineMax + 1 : end;
      last = s;
      int q = NextStructural(t, s + 1, limit);
      while (q >= 0) {
        char16_t d = t[static_cast<size_t>(q)];
        if (d == closer) {
          last = TakeComma(t, q, end);
          break;
        }
        if (d != u']') break;  // a comma, an opener or a "}" that does not match
        q = NextStructural(t, q + 1, limit);
      }
    } else {
      last = s;
    }
  }
  long sum = 0;
  for (int i = p; i <= last; ++i) {
    char16_t c = t[static_cast<size_t>(i)];
    if (c == u'{' || c == u'[') ++sum;
    if (c == u'}' || c == u']') --sum;
  }
  if (sum < 0) {
    cursor.Indent += 2 * sum;
    if (cursor.Indent < 0) cursor.Indent = 0;
  } else {
    depth = sum;
  }
  return last;
}

// Runs the chunking over the text, handing each chunk to `emit`.
template <class Emit>
void ForEachChunk(std::u16string_view t, Emit emit) {
  JsonCursor cursor;
  cursor.End = static_cast<int>(t.size());
  long depth = 0;
  int last;
  while ((last = NextJsonChunk(t, cursor, depth)) >= 0) {
    emit(cursor.Position, last - cursor.Position + 1, cursor.Indent);
    cursor.Indent += 2 * depth;
    if (cursor.Indent < 0) cursor.Indent = 0;
    cursor.Position = last + 1;
  }
}

}  // namespace

// See json.h.
std::vector<JsonLine> JsonChunks(std::u16string_view text) {
  std::vector<JsonLine> lines;
  ForEachChunk(text, [&](int at, int count, long indent) {
    lines.push_back({std::u16string(text.substr(static_cast<size_t>(at), static_cast<size_t>(count))), indent});
  });
  return lines;
}

// See formatters.h. Offsets on JSON lines count from the first byte of the
// JSON data.
int FormatJson(const FormatterCall &call, const unsigned char *bytes, int length) {
  if (bytes == nullptr || length <= 0) return 0;
  WidenedText text = WidenGoingOn(call.Frame.Ccsid, WideningOptions(call.Context, true), bytes, length);
  std::u16string_view t(text.Chars, static_cast<size_t>(text.Count));
  int status = 0;
  ForEachChunk(t, [&](int at, int count, long indent) {
    status = WriteDataLines(call.Context, call.Writer, call.User, 0, ShownIndent(indent), 1, text.Chars + at,
                            text.Offsets + at, count);
  });
  return status;
}

}  // namespace formatters
