#include "transfer/number_words.h"

namespace {

constexpr const char *kUnits[] = {"",        "One",     "Two",       "Three",    "Four",
                                  "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                  "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                  "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
constexpr const char *kTens[] = {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

// One word, with its separating blank unless it is the first of the number.
void Word(std::string &text, std::size_t start, const char *word) {
  if (text.size() > start) text += ' ';
  text += word;
}

// The words of a positive number; "and" goes before the last part below one
// hundred when the number itself is one hundred or more.
void Positive(std::string &text, std::size_t start, unsigned long n) {
  bool andRule = n >= 100;
  while (n != 0) {
    if (andRule && n < 100) {
      Word(text, start, "and");
      andRule = false;
    }
    if (n >= 1000000) {
      Positive(text, start, n / 1000000);
      Word(text, start, "Million");
      n %= 1000000;
    } else if (n >= 1000) {
      Positive(text, start, n / 1000);
      Word(text, start, "Thousand");
      n %= 1000;
    } else if (n >= 100) {
      Positive(text, start, n / 100);
      Word(text, start, "Hundred");
      n %= 100;
    } else {
      if (n >= 20) {
        Word(text, start, kTens[n / 10]);
        n %= 10;
      }
      if (n > 0) Word(text, start, kUnits[n]);
      n = 0;
    }
  }
}

}  // namespace

void NumberWords(std::string &text, std::size_t start, long n) {
  if (n == 0) {
    Word(text, start, "Zero");
    return;
  }
  unsigned long magnitude = static_cast<unsigned long>(n);
  if (n < 0) {
    Word(text, start, "Minus");
    magnitude = 0UL - magnitude;  // also right for the most negative long
  }
  Positive(text, start, magnitude);
}
