// Subscription and publication options: -S and -T.
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "common/streams.h"
#include "run/option_handlers.h"
#include "run/option_support.h"
#include "run/options_common.h"
#include "run/run_options.h"
#include "transfer/run_state.h"

namespace {

// The -S letters that only set a flag.
struct SubFlagRow {
  char Letter;
  unsigned Bit;
};

// OptionSubscribe searches this table before its switch, so a row for l, n, o, s, u or ':' would
// hide the case there. The bits are ORed into SubOptionLetters and build up over repeated -S
// options.
constexpr SubFlagRow kSubFlags[] = {
    {'c', kSubCreate},        {'r', kSubResume},        {'a', kSubAlter},         {'d', kSubDurable},
    {'D', kSubDeleteDurable}, {'v', kSubAnyUser},       {'f', kSubFixedUser},     {'g', kSubGroupSub},
    {'N', kSubNewPubsOnly},   {'R', kSubPubsOnRequest}, {'C', kSubWildcardChar},  {'T', kSubWildcardTopic},
};

// A text given once only: where it goes and how the refusal names it.
struct OnceText {
  // Text and Given must belong together, as StoreOnce tests and raises the one on behalf of the
  // other.
  std::string RunOptions::*Text;
  bool RunOptions::*Given;
  const char *What;
};

// Stores a text of -S s:, n:, u: or -T s:, refusing a second one.
OptionOutcome StoreOnce(const OnceText &target, std::string_view text) {
  RunOptions &options = Options();
  // The flag decides, not the text, so even an empty first text blocks a second. It is raised only
  // after StoreText succeeds.
  if (options.*(target.Given)) {
    std::fprintf(Streams().Error, "You can only specify one %s\n", target.What);
    State().Reason = MQRC_OPTIONS_ERROR;
    return OptionOutcome::EndRun;
  }
  if (!StoreText(options.*(target.Text), text)) return OptionOutcome::EndRun;
  options.*(target.Given) = true;
  return OptionOutcome::Accepted;
}

// Text that is too long is shortened without a message. The result still points into the caller's
// text, so it must be copied before that goes away.
std::string_view Cut(std::string_view text, std::size_t width) {
  return text.size() > width ? text.substr(0, width) : text;
}

// The -S text after ':' for the chosen letter.
OptionOutcome SubscriptionText(char chosen, std::string_view text) {
  RunOptions &options = Options();
  switch (chosen) {
    case 'n':
      return StoreOnce({&RunOptions::SubName, &RunOptions::SubNameGiven, "subscription name"}, text);
    case 'u':
      return StoreOnce({&RunOptions::SubUserData, &RunOptions::SubUserDataGiven, "sub user data"}, text);
    case 'o':
      // Unlike the texts that go through StoreOnce, the topic object may be given again, and the
      // last one wins.
      options.SubTopicObject = std::string(Cut(text, kMaxQueueTextLength));
      options.SubOptionLetters |= kSubTopicGiven;
      return OptionOutcome::Accepted;
    // This case serves s and also a colon with no letter before it, so ":news" and "s:news" both
    // set the topic string.
    default:
      options.SubOptionLetters |= kSubTopicGiven;
      return StoreOnce({&RunOptions::SubTopicString, &RunOptions::SubTopicGiven, "topic string"}, text);
  }
}

// Records the letter that names what ':' introduces; false for a second,
// different one in the same value.
bool ChooseTextLetter(char &chosen, char letter) {
  // Zero means nothing has been chosen yet. The same letter may be repeated, so only a different
  // one is refused.
  if (chosen != 0 && chosen != letter) return false;
  chosen = letter;
  return true;
}

}  // namespace

// Flag letters may surround the text letter, which is only remembered until the colon arrives.
// "cdn:MYSUB" sets kSubCreate and kSubDurable and stores MYSUB as the subscription name;
// "ncd:MYSUB" does the same.
OptionOutcome OptionSubscribe(const OptionCall &call) {
  RunOptions &options = Options();
  const std::string_view value = OptionValue(call);
  options.SubscribeGiven = true;
  options.Browse = false;  // publications are read destructively
  char chosen = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char letter = value[i];
    bool flagged = false;
    for (const SubFlagRow &row : kSubFlags)
      if (row.Letter == letter) {
        options.SubOptionLetters |= row.Bit;
        flagged = true;
      }
    if (flagged) continue;
    switch (letter) {
      case 'l':
        // The level needs its colon directly after the l, unlike the text letters, and its number
        // ends the value.
        if (i + 1 >= value.size() || value[i + 1] != ':') return RefuseMissingColon(call, i + 1);
        options.SubLevel = ParseDecimal(value.substr(i + 2));
        return OptionOutcome::Accepted;
      case 'n':
      case 'o':
      case 's':
      case 'u':
        if (!ChooseTextLetter(chosen, letter))
          return RefuseWithBanner("Please choose one of n,u,s or o on each use of -S\n");
        break;
      case ':':
        // All that follows the first colon is text, so further colons and flag letters in it have
        // no special meaning.
        return SubscriptionText(chosen, value.substr(i + 1));
      default:
        return RefuseWithBanner("Unrecognised Subscription option '%c'\n", letter);
    }
  }
  return OptionOutcome::Accepted;
}

// "rpl2" sets Retain and SuppressReplyTo and gives PubLevel 2. Flags are only switched on, so they
// stay set over repeated -T options.
OptionOutcome OptionPublish(const OptionCall &call) {
  RunOptions &options = Options();
  const std::string_view value = OptionValue(call);
  options.PublishGiven = true;
  char chosen = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char letter = value[i];
    switch (letter) {
      case 'r':
        options.Retain = true;
        break;
      case 'p':
        options.SuppressReplyTo = true;
        break;
      case 'n':
        options.NotOwnSubs = true;
        break;
      case 'w':
        options.WarnNoMatch = true;
        break;
      // No colon is expected here, unlike the l of OptionSubscribe. With nothing after the letter,
      // substr gives an empty view, because a start equal to the size is allowed.
      case 'l':
        // The level follows the letter directly and ends the letter run.
        options.PubLevel = ParseDecimal(value.substr(i + 1));
        return OptionOutcome::Accepted;
      case 's':
      case 'o':
        if (!ChooseTextLetter(chosen, letter))
          return RefuseWithBanner("Please choose one of s or o on each use of -T\n");
        break;
      case ':':
        // Only o leads to the topic object, which is cut to length and replaced when given again.
        // The letter s, or no letter at all, leads to the topic string, which may be given once.
        // Its flag is separate from the one of -S, so each option can have its own topic string.
        if (chosen == 'o') {
          options.PubTopicObject = std::string(Cut(value.substr(i + 1), kMaxQueueTextLength));
          return OptionOutcome::Accepted;
        }
        return StoreOnce({&RunOptions::PubTopicString, &RunOptions::PubTopicGiven, "topic string"}, value.substr(i + 1));
      default:
        return RefuseWithBanner("Unrecognised Publication option '%c'\n", letter);
    }
  }
  return OptionOutcome::Accepted;
}
