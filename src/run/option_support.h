// Services of the driver that option handlers use for their refusals and
// for the run's buffers.
#pragma once

#include <cstddef>

#include "common/flow.h"
#include "run/option_handlers.h"

// Writes the banner on standard error, at most once per process and never
// when quiet.
void WriteBanner();

// Writes the help lines of one option letter.
void ShowLetterHelp(char letter);

// An unknown sub-letter: the banner, "Unrecognised -%c%.*s parameter.\n\n"
// with the first `consumed` characters of the value (including the refused
// one), then the letter's help lines. Returns EndRun.
OptionOutcome RefuseSubLetter(const OptionCall &call, std::size_t consumed);

// A sub-letter not followed by ':': "Expected ':' after parameter -%c%.*s\n"
// with the first `consumed` characters of the value. Returns EndRun.
OptionOutcome RefuseMissingColon(const OptionCall &call, std::size_t consumed);

// The error-continue decision: Stop unless the user answers to go on.
// Without -ve it always stops, asking nothing.
Flow ErrorContinueDecision();
