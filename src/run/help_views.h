// The help views: full help, brief usage, one option's lines, the search and
// the interactive topic prompt. All go to the error stream, paged by screen
// height, and each turns the repeat option (-*) off.
#pragma once

#include <string_view>

// Every row of the help table.
void ShowFullHelp();

// With a letter, the rows of that option; with 0, the brief usage (the
// general rows and the first row of each option).
void ShowUsage(char letter);

// The rows of the options whose lines contain `text` (any case). True when
// the user asked for the topic prompt at a page break.
bool SearchHelp(std::string_view text);

// SearchHelp(text) when text is given (non-null), then the topic prompt until
// an empty line or the end of input.
void HelpPrompt(const char *text);

// Writes one help line, first pausing with "More <Press Enter>..." when a
// page is full. True when the reply at the pause asked for the prompt.
bool PageLine(const char *line);
