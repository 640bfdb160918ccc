// Numbers spelt in English words, for indexed test messages (%I and %L).
#pragma once

#include <cstddef>
#include <string>

// Appends the words of n to `text`. `start` is where the placeholder's text
// began in `text`: a blank goes before every word except one written at
// `start`. 0 gives "Zero"; a negative number gives "Minus" and its magnitude.
void NumberWords(std::string &text, std::size_t start, long n);
