#include "core/topics.h"

#include <vector>

namespace pelkqm {

namespace {

std::vector<std::string_view> Levels(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
}

// Level-wise match: reach[j] says whether the first i pattern levels can
// match the first j topic levels.
bool MatchLevels(std::string_view pattern, std::string_view topic) {
  std::vector<std::string_view> p = Levels(pattern), t = Levels(topic);
  std::vector<char> reach(t.size() + 1, 0), next(t.size() + 1, 0);
  reach[0] = 1;
  for (std::string_view level : p) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t j = 0; j <= t.size(); ++j) {
      if (level == "#") {
        // Zero levels, or one more after an earlier match.
        any = any || reach[j];
        next[j] = any;
      } else if (j > 0 && reach[j - 1] && (level == "+" || level == t[j - 1])) {
        next[j] = 1;
      }
    }
    reach.swap(next);
  }
  return reach[t.size()] != 0;
}

// Character match with '*' and '?', by the usual backtracking over the last
// star only, which is linear in practice and quadratic at worst.
bool MatchChars(std::string_view p, std::string_view t) {
  size_t i = 0, j = 0, star = std::string_view::npos, mark = 0;
  while (j < t.size()) {
    if (i < p.size() && (p[i] == '?' || p[i] == t[j])) {
      ++i;
      ++j;
    } else if (i < p.size() && p[i] == '*') {
      star = i++;
      mark = j;
    } else if (star != std::string_view::npos) {
      i = star + 1;
      j = ++mark;
    } else {
      return false;
    }
  }
  while (i < p.size() && p[i] == '*') ++i;
  return i == p.size();
}

}  // namespace

bool TopicMatches(std::string_view pattern, std::string_view topic, Wildcards scheme) {
  return scheme == Wildcards::Char ? MatchChars(pattern, topic) : MatchLevels(pattern, topic);
}

bool HasWildcard(std::string_view pattern, Wildcards scheme) {
  if (scheme == Wildcards::Char) return pattern.find_first_of("*?") != std::string_view::npos;
  for (std::string_view level : Levels(pattern)) {
    if (level == "#" || level == "+") return true;
  }
  return false;
}

std::string CombineTopic(std::string_view objectTopic, std::string_view objectString) {
  if (objectTopic.empty()) return std::string(objectString);
  if (objectString.empty()) return std::string(objectTopic);
  std::string out(objectTopic);
  out += '/';
  out += objectString;
  return out;
}

}  // namespace pelkqm
