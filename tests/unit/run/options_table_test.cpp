// Command lines against the RunOptions and MQI structure fields they must
// produce: one row per case, the order-dependent cases included.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formatters/formatter_choice.h"
#include "options_test_util.h"
#include "run/option_checks.h"
#include "run/run_options.h"
#include "transfer/mq_structures.h"
#include "transfer/run_state.h"
#include "transfer/message.h"
#include "transfer/message.h"

namespace optiontest {
namespace {

// Maps command lines to the state they must leave. A row lists options in order, says whether they
// are accepted as a whole, and carries a check that reads the shared state through O(), S(),
// RunMessage() and State(). OptionTable runs one test per row: it applies the options with both
// output streams captured, compares the outcome, then calls the check. The check runs for refused
// rows too, where it shows what the options or letters before the refusal already changed. Rows
// rely on starting from the state the "defaults" row describes.
struct Case {
  const char *Name;              // what the row shows
  std::vector<Opt> Options;      // the command line, in order
  bool Accepted;                 // every option accepted
  std::function<void()> Check;   // the fields afterwards
};

// Expected contents of a 12-byte user identifier and an 8-byte format that are blank: these fields
// are filled with spaces to their width, with no terminator.
const std::string kBlanks12(12, ' ');
const std::string kBlanks8(8, ' ');

// Copies all 24 bytes by explicit length, so zero bytes inside the identifier survive and blank
// padding can be told from zero filling.
std::string Id(const MQBYTE24 &id) { return std::string(reinterpret_cast<const char *>(id), 24); }

RunOptions &O() { return Options(); }

// A -M text longer than the 2048-byte message buffer.
const char *LongText() {
  // Static, because the row keeps only the pointer and uses it after this function has returned.
  static const std::string text(5000, 'm');
  return text.c_str();
}
RunMqStructures &S() { return MqStructs(); }

const std::vector<Case> &Cases() {
  // Built once, on the first call, so the row numbers handed out at instantiation index the same
  // vector when the tests run.
  static const std::vector<Case> cases = {
      // ---- defaults (an empty command line) ----
      {"defaults", {}, true,
       [] {
         EXPECT_EQ(S().Pmo.PubLevel, 9);
         EXPECT_EQ(S().Pmo.Version, 1);
         EXPECT_EQ(S().Sd.SubLevel, 1);
         // The descriptor already holds the as-queue default while the option below holds -1,
         // which is no MQPER value, so "not given" stays distinct from a persistence that was
         // chosen.
         EXPECT_EQ(RunMessage().Md.Persistence, MQPER_PERSISTENCE_AS_Q_DEF);
         EXPECT_EQ(RunMessage().Md.MsgType, MQMT_DATAGRAM);
         // 546 is 0x222, the same value that -c falls back to when its encoding is absent or 0.
         EXPECT_EQ(RunMessage().Md.Encoding, 546);
         EXPECT_EQ(RunMessage().Md.Priority, -1);
         EXPECT_EQ(RunMessage().Md.Expiry, -1);
         EXPECT_EQ(S().OutputOd.Version, 1);
         EXPECT_EQ(O().PubLevel, 9);
         EXPECT_EQ(O().SubLevel, 1);
         EXPECT_EQ(O().Persistence, -1);
         EXPECT_EQ(O().Priority, -1);
         EXPECT_EQ(O().ConvertEncoding, 546);
         EXPECT_EQ(O().LimitStart, -1);
         EXPECT_EQ(O().LimitCount, -1);
         EXPECT_EQ(O().MaxMsgLength, -1);
         EXPECT_EQ(O().EndOfStructLevel, 3);
         EXPECT_EQ(O().Formatter, kFormatterNone);
         EXPECT_EQ(O().OutputOpenOptions, MQOO_OUTPUT);
         EXPECT_TRUE(O().UseConnx);
         for (const ConnectionOptions &c : O().Connections) {
           EXPECT_EQ(c.ChannelDef.Version, 6);
           EXPECT_EQ(c.ChannelDef.ChannelType, 1);
           EXPECT_EQ(c.ChannelDef.TransportType, 1);
           EXPECT_EQ(c.ChannelDef.MaxMsgLength, 0);
           EXPECT_EQ(c.ConnectOptions.Version, 1);
           EXPECT_EQ(c.ConnectOptions.Options, 0);
         }
         // Five versions of 1 add up to 5, so one comparison covers them together.
         EXPECT_EQ(O().MdVersion + O().OdVersion + O().GmoVersion + O().PmoVersion + O().CnoVersion, 5);
       }},
      {"numbers_never_overflow", {{'p', "-99999999999"}, {'W', "-99999999999"}, {'a', "P:99999999999"}}, true,
       [] {
         // For -p the sign is a separate marker and the magnitude is held at the 32-bit maximum.
         EXPECT_EQ(O().CommitInterval, 2147483647);
         // The lower limit is -2147483647, one above the smallest 32-bit value, so negating it
         // cannot overflow.
         EXPECT_EQ(O().SleepMs, -2147483647);
         EXPECT_EQ(O().Priority, 2147483647);
       }},
      {"M_longer_than_buffer_grows_it", {{'M', LongText()}}, true,
       [] {
         // 5000 bytes exceed the 2048-byte starting buffer, so the buffer has to grow before the
         // text is copied in.
         EXPECT_EQ(RunMessage().Length, 5000u);
         EXPECT_GE(RunMessage().Buffer.size(), 5000u);
         EXPECT_EQ(std::string(reinterpret_cast<char *>(RunMessage().Buffer.data()), RunMessage().Length), std::string(5000, 'm'));
       }},

      // ---- message attributes (-a) ----
      {"ap_then_an_last_wins", {{'a', "p"}, {'a', "n"}}, true, [] { EXPECT_EQ(O().Persistence, MQPER_NOT_PERSISTENT); }},
      {"aq_persistence_as_queue", {{'a', "pq"}}, true, [] { EXPECT_EQ(O().Persistence, MQPER_PERSISTENCE_AS_Q_DEF); }},
      {"aj_none_is_blank_format", {{'a', "j:NONE"}}, true,
       [] {
         // NONE stands for eight blanks and is not stored as text. The flag records that a format
         // was given, since a blank one could otherwise pass for no option.
         EXPECT_EQ(Field(O().Format), kBlanks8);
         EXPECT_TRUE(O().FormatSet);
       }},
      {"aj_padded_to_eight", {{'a', "j:MQADMIN"}}, true, [] { EXPECT_EQ(Field(O().Format), "MQADMIN "); }},
      {"aj_cut_at_eight", {{'a', "j:ABCDEFGHIJ"}}, true, [] { EXPECT_EQ(Field(O().Format), "ABCDEFGH"); }},
      {"au_two_quotes_is_blank_user", {{'a', "u:''"}}, true,
       [] {
         // Two single quotes are the way to ask for a blank user; as with the format, the flag
         // separates this from an option that was not given.
         EXPECT_EQ(Field(O().AltUserId), kBlanks12);
         EXPECT_TRUE(O().AltUserSet);
       }},
      {"au_user_padded", {{'a', "u:bob"}}, true, [] { EXPECT_EQ(Field(O().AltUserId), "bob         "); }},
      {"aP_with_colon", {{'a', "P:5"}}, true, [] { EXPECT_EQ(O().Priority, 5); }},
      {"aP_without_colon_refused", {{'a', "P5"}}, false, [] { EXPECT_EQ(O().Priority, -1); }},
      {"ay_expiry_tenths", {{'a', "y:600"}}, true,
       [] {
         EXPECT_EQ(O().Expiry, 600);
         EXPECT_TRUE(O().ExpirySet);
       }},
      {"a_letter_run_then_value_ends_run", {{'a', "sRj:MQSTR"}}, true,
       [] {
         // The letters are taken one by one: s and R act at once, then j consumes everything after
         // its colon as the format. A letter with a value therefore has to come last in its run.
         EXPECT_TRUE(O().Segmentation);
         EXPECT_EQ(O().MsgType, MQMT_REQUEST);
         EXPECT_TRUE(O().MsgTypeSet);
         EXPECT_EQ(Field(O().Format), "MQSTR   ");
       }},
      {"a_message_types", {{'a', "t"}, {'a', "r"}}, true, [] { EXPECT_EQ(O().MsgType, MQMT_REPLY); }},
      {"a_flags", {{'a', "aAcCDioxXz"}}, true,
       [] {
         // Ten letters set ten flags. The opposites A and a are both recorded here without a
         // refusal.
         EXPECT_TRUE(O().ReadAhead && O().NoReadAhead && O().CompleteMsg && O().CloseQuiesce && O().CloseDelete);
         EXPECT_TRUE(O().IndividualQueues && O().UseOffsets && O().NoHashCommands && O().InputExclusive);
         EXPECT_TRUE(O().ZeroMsgId);
       }},
      {"a_async_put_options_at_once", {{'a', "fF"}}, true,
       [] { EXPECT_EQ(S().Pmo.Options, MQPMO_ASYNC_RESPONSE | MQPMO_SYNC_RESPONSE); }},
      {"a_unknown_letter_refused", {{'a', "pQ"}}, false, [] { EXPECT_EQ(O().Persistence, MQPER_PERSISTENT); }},
      {"a_hash_g_then_wait_keeps_wait", {{'a', "#g2001"}, {'w', "10"}}, true,
       [] {
         EXPECT_EQ(S().Gmo.Options, 0x2001 | MQGMO_WAIT);
         // The wait is given in seconds and kept in milliseconds: 10 becomes 10000.
         EXPECT_EQ(O().WaitMs, 10000);
       }},
      {"wait_then_a_hash_g_loses_wait", {{'w', "10"}, {'a', "#g2001"}}, true,
       [] {
         EXPECT_EQ(S().Gmo.Options, 0x2001);
         // The raw #g value goes into the get options only; the wait time lives in a separate
         // field and survives it.
         EXPECT_EQ(O().WaitMs, 10000);
       }},
      {"a_hash_p_replaces_put_options", {{'a', "f"}, {'a', "#pff"}}, true, [] { EXPECT_EQ(S().Pmo.Options, 0xff); }},
      {"a_hash_other_refused", {{'a', "#x1"}}, false, [] {}},

      // ---- application context (-A) ----
      {"A_accounting_into_md_and_sd", {{'A', "a:ACCT"}}, true,
       [] {
         // The same text goes into the message descriptor and the subscription descriptor. Both
         // fields are 32 bytes wide: 4 characters plus 28 blanks.
         EXPECT_EQ(Field(RunMessage().Md.AccountingToken), "ACCT" + std::string(28, ' '));
         EXPECT_EQ(Field(S().Sd.PubAccountingToken), "ACCT" + std::string(28, ' '));
       }},
      {"A_identity_into_md_and_sd", {{'A', "i:ID"}}, true,
       [] {
         // Again both descriptors, 32 bytes each: 2 characters plus 30 blanks. The origin data in
         // the next row goes to a 4-byte field, which cuts "ORIGIN" to "ORIG".
         EXPECT_EQ(Field(RunMessage().Md.ApplIdentityData), "ID" + std::string(30, ' '));
         EXPECT_EQ(Field(S().Sd.PubApplIdentityData), "ID" + std::string(30, ' '));
       }},
      {"A_origin_four_chars", {{'A', "o:ORIGIN"}}, true, [] { EXPECT_EQ(Field(RunMessage().Md.ApplOriginData), "ORIG"); }},
      {"A_user_identifier", {{'A', "u:alice"}}, true,
       [] {
         EXPECT_EQ(Field(O().UserIdentifier), "alice       ");
         EXPECT_TRUE(O().UserIdSet);
       }},
      {"A_appl_name", {{'A', "n:My App"}}, true,
       [] {
         EXPECT_EQ(O().ApplName, "My App");
         EXPECT_TRUE(O().ApplNameSet);
       }},
      {"A_missing_colon_refused", {{'A', "nApp"}}, false, [] { EXPECT_FALSE(O().ApplNameSet); }},
      {"A_unknown_letter_refused", {{'A', "z:x"}}, false, [] {}},

      // ---- context (-C) ----
      {"C_all_letters", {{'C', "aiAIn"}}, true,
       [] { EXPECT_TRUE(O().PassAll && O().PassIdentity && O().SetAll && O().SetIdentity && O().NoContext); }},
      {"C_unknown_refused", {{'C', "aq"}}, false, [] { EXPECT_TRUE(O().PassAll); }},

      // ---- identifiers (-g) ----
      {"gm_text_blank_padded", {{'g', "m:ABC"}}, true,
       [] {
         // Text identifiers are padded with blanks, 3 + 21 = 24 bytes, whereas hex in the
         // following row is completed with zero bytes. When hex stops early, as in "61G2", only
         // the bytes decoded so far are written and the rest of the earlier identifier stays:
         // "ABC" becomes "aBC".
         EXPECT_EQ(Id(O().GetMsgId), "ABC" + std::string(21, ' '));
         EXPECT_TRUE(O().GetMsgIdSet);
       }},
      {"gxm_hex_zero_filled", {{'g', "m:ZZZZZZZZZZZZZZZZZZZZZZZZ"}, {'g', "xm:414243"}}, true,
       [] { EXPECT_EQ(Id(O().GetMsgId), "ABC" + std::string(21, '\0')); }},
      {"gxm_stops_at_non_hex_leaving_rest", {{'g', "m:ABC"}, {'g', "xm:61G2"}}, true,
       [] { EXPECT_EQ(Id(O().GetMsgId), "aBC" + std::string(21, ' ')); }},
      {"gxm_41G2_one_byte", {{'g', "xm:41G2"}}, true,
       [] { EXPECT_EQ(Id(O().GetMsgId), "A" + std::string(23, '\0')); }},
      {"gxm_lone_last_digit_stops", {{'g', "m:ABC"}, {'g', "xm:414"}}, true,
       [] { EXPECT_EQ(Id(O().GetMsgId), "ABC" + std::string(21, ' ')); }},
      {"gxc_long_hex_cut_at_24", {{'g', "xc:414141414141414141414141414141414141414141414141FF"}}, true,
       [] { EXPECT_EQ(Id(O().GetCorrelId), std::string(24, 'A')); }},
      {"gc_and_gg", {{'g', "c:CORR"}, {'g', "g:GRP"}}, true,
       [] {
         // Each identifier has its own flag, so giving one does not make the others count as
         // given.
         EXPECT_TRUE(O().GetCorrelIdSet && O().GetGroupIdSet);
         EXPECT_EQ(Id(O().GetGroupId), "GRP" + std::string(21, ' '));
       }},
      {"gp_put_forms", {{'g', "pm:M1"}, {'g', "pxc:FF00"}, {'g', "pg:G1"}}, true,
       [] {
         // A leading p selects the identifiers used for putting, and an x after it selects hex.
         // "pxc:FF00" gives the bytes FF and 00, and the remaining 22 are zero.
         EXPECT_TRUE(O().PutMsgIdSet && O().PutCorrelIdSet && O().PutGroupIdSet);
         EXPECT_FALSE(O().GetMsgIdSet);
         EXPECT_EQ(Id(O().PutCorrelId), std::string("\xFF", 1) + std::string(23, '\0'));
       }},
      {"gpC_new_session", {{'g', "pC"}}, true,
       [] {
         // The text is exactly 24 characters long, so it fills the identifier without padding.
         EXPECT_EQ(Id(O().PutCorrelId), "AMQ!NEW_SESSION_CORRELID");
         EXPECT_TRUE(O().PutCorrelIdSet);
       }},
      {"gpzg_zero_group", {{'g', "pzg"}}, true, [] { EXPECT_TRUE(O().ZeroGroupId); }},
      {"g_missing_colon_refused", {{'g', "mABC"}}, false, [] { EXPECT_FALSE(O().GetMsgIdSet); }},
      {"g_unknown_refused", {{'g', "q:1"}}, false, [] {}},
      {"gpz_without_g_refused", {{'g', "pz"}}, false, [] { EXPECT_FALSE(O().ZeroGroupId); }},

      // ---- reports (-n) ----
      {"n_set_and_clear", {{'n', "ca,!passm,e"}}, true,
       [] {
         // The "!" holds for its own item only: ca is added, passm goes to the clear mask, and e
         // after the next comma is added again.
         EXPECT_EQ(O().ReportSet, MQRO_COA | MQRO_EXCEPTION);
         EXPECT_EQ(O().ReportClear, MQRO_PASS_MSG_ID);
       }},
      {"n_subtract_all", {{'n', "!*"}}, true, [] { EXPECT_EQ(O().ReportClear, -1); }},
      {"n_star_without_bang_refused", {{'n', "*"}}, false, [] { EXPECT_EQ(O().ReportClear, 0); }},
      {"n_double_bang_is_normal_mode", {{'n', "!!cd"}}, true, [] { EXPECT_EQ(O().ReportSet, MQRO_COD); }},
      {"n_blank_after_comma_skipped", {{'n', "ca, cd"}}, true, [] { EXPECT_EQ(O().ReportSet, MQRO_COA | MQRO_COD); }},
      {"n_blank_after_token_refused", {{'n', "ca ,cd"}}, false, [] {}},
      {"n_accumulates", {{'n', "pan"}, {'n', "nan,act,xfd"}}, true,
       [] { EXPECT_EQ(O().ReportSet, MQRO_PAN | MQRO_NAN | MQRO_ACTIVITY | MQRO_EXPIRATION_WITH_FULL_DATA); }},
      {"n_unknown_refused", {{'n', "ca,bogus"}}, false, [] { EXPECT_EQ(O().ReportSet, MQRO_COA); }},

      // ---- header and footer (-y) ----
      {"yd_even_split", {{'y', "d:[]"}}, true,
       [] {
         // The text is split in the middle, so "[]" gives one character to each half. "[]]" has
         // three characters and no middle, and the next row sees it refused with nothing stored.
         EXPECT_EQ(O().HeaderText, "[");
         EXPECT_EQ(O().FooterText, "]");
         EXPECT_TRUE(O().HeaderGiven && O().FooterGiven);
       }},
      {"yd_odd_refused", {{'y', "d:[]]"}}, false, [] { EXPECT_FALSE(O().HeaderGiven); }},
      {"yh_and_yf_stored_unescaped", {{'y', "h:----\\n"}, {'y', "f:\\0"}}, true,
       [] {
         // The escapes stay as typed at this stage: a backslash and an n are two characters, so
         // the header here is six characters long.
         EXPECT_EQ(O().HeaderText, "----\\n");
         EXPECT_EQ(O().FooterText, "\\0");
       }},
      {"y_unknown_refused", {{'y', "x:1"}}, false, [] {}},
      {"y_missing_colon_refused", {{'y', "h---"}}, false, [] { EXPECT_FALSE(O().HeaderGiven); }},

      // ---- convert (-c) and time zone (-Z) ----
      {"c_ccsid_and_hex_encoding", {{'c', "1208:111"}}, true,
       [] {
         // The two parts use different bases: 1208 is read as decimal, 111 as hexadecimal even
         // without a 0x prefix, giving 273.
         EXPECT_TRUE(O().Convert);
         EXPECT_EQ(O().ConvertCCSID, 1208);
         EXPECT_EQ(O().ConvertEncoding, 0x111);
       }},
      {"c_ccsid_only_native_encoding", {{'c', "437"}}, true,
       [] {
         // Without a colon only the character set changes; the encoding keeps its starting value.
         EXPECT_EQ(O().ConvertCCSID, 437);
         EXPECT_EQ(O().ConvertEncoding, 546);
       }},
      {"c_hex_prefix", {{'c', "1208:0x222"}}, true, [] { EXPECT_EQ(O().ConvertEncoding, 0x222); }},
      {"c_zero_encoding_native", {{'c', "850:0"}}, true, [] { EXPECT_EQ(O().ConvertEncoding, 546); }},
      {"c_parenthesis_no_effect", {{'c', "(none)"}}, true, [] { EXPECT_FALSE(O().Convert); }},
      {"c_huge_ccsid_does_not_overflow", {{'c', "99999999999999999999"}}, true,
       [] { EXPECT_EQ(O().ConvertCCSID, 2147483647); }},
      {"Z_negative_fraction", {{'Z', "-5.5"}}, true,
       [] {
         // Hours become minutes: -5.5 * 60 = -330. Fractions of a minute are dropped toward zero,
         // so 0.99 hours, or 59.4 minutes, gives 59.
         EXPECT_EQ(O().TimeZoneMinutes, -330);
         // The flag is needed because 0 minutes is itself a valid offset.
         EXPECT_TRUE(O().TimeZoneSet);
       }},
      {"Z_truncates_toward_zero", {{'Z', "0.99"}}, true, [] { EXPECT_EQ(O().TimeZoneMinutes, 59); }},
      {"Z_huge_held_at_limit", {{'Z', "1e300"}}, true, [] { EXPECT_EQ(O().TimeZoneMinutes, 2147483647); }},

      // ---- get control ----
      {"w0_no_wait", {{'w', "0"}}, true,
       [] {
         // A wait of 0 leaves the wait bit off, so the get returns at once when there is no
         // message.
         EXPECT_EQ(O().WaitMs, 0);
         EXPECT_EQ(S().Gmo.Options & MQGMO_WAIT, 0);
       }},
      {"w_negative_unlimited", {{'w', "-1"}}, true,
       [] {
         // A negative wait means no limit and still needs the wait bit. The same value is used
         // above 999999 seconds; 999999 itself becomes 999999000 ms, which fits 32 bits.
         EXPECT_EQ(O().WaitMs, MQWI_UNLIMITED);
         EXPECT_EQ(S().Gmo.Options & MQGMO_WAIT, MQGMO_WAIT);
       }},
      {"w_above_999999_unlimited", {{'w', "1000000"}}, true, [] { EXPECT_EQ(O().WaitMs, MQWI_UNLIMITED); }},
      {"w_largest_finite", {{'w', "999999"}}, true, [] { EXPECT_EQ(O().WaitMs, 999999000); }},
      {"w60", {{'w', "60"}}, true, [] { EXPECT_EQ(O().WaitMs, 60000); }},
      {"W_sleep", {{'W', "-250"}}, true,
       [] {
         EXPECT_TRUE(O().SleepBeforeGet);
         // The sign is kept in the value here, unlike -p, where it moves into a flag.
         EXPECT_EQ(O().SleepMs, -250);
       }},
      {"L_count_only", {{'L', "5"}}, true,
       [] {
         // A number without a colon is the count, and the start keeps its -1.
         EXPECT_EQ(O().LimitStart, -1);
         EXPECT_EQ(O().LimitCount, 5);
       }},
      {"L_start_and_count", {{'L', "3:5"}}, true,
       [] {
         EXPECT_EQ(O().LimitStart, 3);
         EXPECT_EQ(O().LimitCount, 5);
       }},
      {"L_start_empty_count", {{'L', "3:"}}, true,
       [] {
         // An empty count after the colon takes the value of the start, so "3:" gives 3 and 3. A
         // count of 0 is treated the same way: "4:0" gives a count of 4.
         EXPECT_EQ(O().LimitStart, 3);
         EXPECT_EQ(O().LimitCount, 3);
       }},
      {"L_start_zero_count", {{'L', "4:0"}}, true, [] { EXPECT_EQ(O().LimitCount, 4); }},
      {"equals_truncated", {{'=', "t100"}}, true,
       [] {
         // A t before the number accepts truncated messages.
         EXPECT_TRUE(O().AcceptTruncated);
         EXPECT_EQ(O().MaxMsgLength, 100);
         // The length limit of 100 does not shrink the buffer; only a value above its current
         // size, such as 10000 in the next row, changes it.
         EXPECT_EQ(RunMessage().Buffer.size(), 2048u);
       }},
      {"equals_grows_buffer", {{'=', "10000"}}, true,
       [] {
         EXPECT_FALSE(O().AcceptTruncated);
         EXPECT_EQ(RunMessage().Buffer.size(), 10000u);
       }},
      {"p_interval_persistent_and_deadline", {{'p', "-10/5000"}}, true,
       [] {
         // "-10/5000" is read in three parts: the minus sets CommitIfPersistent, 10 is the
         // interval, and 5000 after the slash is the longest transaction time in milliseconds.
         EXPECT_EQ(O().CommitInterval, 10);
         EXPECT_TRUE(O().CommitIfPersistent);
         EXPECT_EQ(O().MaxTxnMs, 5000);
       }},
      {"p_plain", {{'p', "10"}}, true,
       [] {
         EXPECT_EQ(O().CommitInterval, 10);
         EXPECT_FALSE(O().CommitIfPersistent);
         // Without a slash the time stays 0.
         EXPECT_EQ(O().MaxTxnMs, 0);
       }},
      {"h_and_H", {{'h', "needle"}, {'H', "Colour='Red'"}}, true,
       [] {
         EXPECT_EQ(O().FilterText, "needle");
         EXPECT_EQ(O().SelectionString, "Colour='Red'");
         EXPECT_TRUE(O().FilterGiven && O().SelectionGiven);
       }},

      // ---- structure versions (-#) ----
      {"hash_c_current", {{'#', "c"}}, true,
       [] {
         // The letter c gives each structure its own version, so the five numbers differ, unlike a
         // bare digit, which writes one number to four of them.
         EXPECT_EQ(O().PmoVersion, 3);
         EXPECT_EQ(O().GmoVersion, 4);
         EXPECT_EQ(O().OdVersion, 4);
         EXPECT_EQ(O().MdVersion, 2);
         EXPECT_EQ(O().CnoVersion, 8);
       }},
      {"hash_each", {{'#', "m1p2g2o1"}}, true,
       [] {
         // Letter and digit are read in pairs: m1, p2, g2, o1.
         EXPECT_EQ(O().MdVersion, 1);
         EXPECT_EQ(O().PmoVersion, 2);
         EXPECT_EQ(O().GmoVersion, 2);
         EXPECT_EQ(O().OdVersion, 1);
       }},
      {"hash_digit_sets_four", {{'#', "3"}}, true,
       [] {
         EXPECT_EQ(O().MdVersion, 3);
         EXPECT_EQ(O().OdVersion, 3);
         EXPECT_EQ(O().GmoVersion, 3);
         EXPECT_EQ(O().PmoVersion, 3);
         // A bare digit does not reach the connect options, which stay at 1.
         EXPECT_EQ(O().CnoVersion, 1);
       }},
      {"hash_x_skips_next", {{'#', "x9"}}, true,
       [] {
         // x takes the character after it along without using it. Were the 9 read as a bare digit,
         // the descriptor version would be 9 instead of 2.
         EXPECT_EQ(O().MdVersion, 2);
         EXPECT_EQ(O().CnoVersion, 8);
       }},
      {"hash_letter_at_end_changes_nothing", {{'#', "m"}}, true, [] { EXPECT_EQ(O().MdVersion, 1); }},

      // ---- display (-d) ----
      {"dF_json", {{'d', "F:json"}}, true,
       [] {
         EXPECT_EQ(O().Formatter, kFormatterJson);
         // Choosing a formatter also stores the letter f, just as a plain -df would.
         EXPECT_EQ(O().DisplayLetters, "f");
       }},
      {"dF_edifact_any_case", {{'d', "F:EdiFact"}}, true, [] { EXPECT_EQ(O().Formatter, kFormatterEdifact); }},
      {"dF_user_structure_refused_after_options", {{'d', "F:MyStruct"}}, true,
       [] {
         // A name that matches no formatter is taken as a user structure name, so the option
         // itself is accepted; whether the structure exists is settled only after the options are
         // read.
         EXPECT_EQ(O().Formatter, kFormatterUserStruct);
         EXPECT_EQ(O().FormatterStruct, "MyStruct");
         ::testing::internal::CaptureStderr();
         // The combination check lets the name pass and the structure check stops the run. The
         // check may start its own capture because the test body has already ended the one around
         // Apply.
         EXPECT_EQ(CheckOptionCombinations(), Flow::Continue);
         EXPECT_EQ(CheckFormatterStructure(nullptr), Flow::Stop);
         EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                       "Unrecognised user format structure name -dF:MyStruct\n\n"),
                   std::string::npos);
       }},
      {"dU_wildcard_accepted", {{'d', "U:MQH*"}}, true,
       [] {
         // The pattern is stored as typed, asterisk included. Names are checked when the option is
         // read: FOO in the next row is refused at once.
         EXPECT_EQ(O().StripHeaders, "MQH*");
         EXPECT_TRUE(O().StripGiven);
       }},
      {"dU_unknown_refused", {{'d', "U:FOO"}}, false, [] {}},
      {"dU_missing_colon_refused", {{'d', "UMQDEAD"}}, false, [] { EXPECT_FALSE(O().StripGiven); }},
      {"dw_with_colon", {{'d', "w:200"}}, true,
       [] {
         // One value goes to two fields, the width asked for and the screen width, and both must
         // agree.
         EXPECT_EQ(O().DisplayWidth, 200);
         EXPECT_EQ(Options().ScreenWidth, 200);
       }},
      {"dw_without_colon_refused", {{'d', "w200"}}, false, [] { EXPECT_EQ(O().DisplayWidth, 0); }},
      {"dE_level", {{'d', "E:1"}}, true, [] { EXPECT_EQ(O().EndOfStructLevel, 1); }},
      {"d_stored_and_own_letters", {{'d', "3dDgGaHnCyKuZ"}}, true,
       [] {
         // Only the first five letters of the run are kept as text. The other eight set flags of
         // their own and do not use up the 29 places that DisplayLetters offers.
         EXPECT_EQ(O().DisplayLetters, "3dDgG");
         EXPECT_TRUE(O().AllProperties && O().ForceRfh2 && O().NoProperties && O().IgnoreConversionErrors);
         // A capital Z sets both put time flags, while a small z in the next row sets only the UTC
         // one.
         EXPECT_TRUE(O().Summary && O().NoLocale && O().RawOutput && O().PutTimeUtc && O().PutTimeLocal);
       }},
      {"d_z_utc_only", {{'d', "z"}}, true,
       [] {
         EXPECT_TRUE(O().PutTimeUtc);
         EXPECT_FALSE(O().PutTimeLocal);
       }},
      {"d_unknown_refused", {{'d', "fq"}}, false, [] { EXPECT_EQ(O().DisplayLetters, "f"); }},
      {"d_exactly_29", {{'d', "ddddddddddddddddddddddddddddd"}}, true,
       [] { EXPECT_EQ(O().DisplayLetters.size(), 29u); }},
      {"d_thirtieth_over_two_options_refused", {{'d', "dddddddddddddddddddd"}, {'d', "hhhhhhhhhf"}}, false,
       [] { EXPECT_EQ(O().DisplayLetters.size(), 29u); }},
      {"d_own_letter_after_29_refused", {{'d', "ddddddddddddddddddddddddddddd"}, {'d', "a"}}, false,
       [] { EXPECT_FALSE(O().AllProperties); }},

      // ---- publish and subscribe ----
      {"S_two_text_letters_refused", {{'S', "ns:X"}}, false, [] { EXPECT_FALSE(O().SubTopicGiven); }},
      {"S_second_topic_string_refused", {{'S', "s:A"}, {'S', "s:B"}}, false,
       [] { EXPECT_EQ(O().SubTopicString, "A"); }},
      {"S_default_text_is_topic_string", {{'S', ":Sports/#"}}, true,
       [] {
         // With no letter before the colon, the text is taken as the topic string, as if s had
         // been written.
         EXPECT_EQ(O().SubTopicString, "Sports/#");
         // The options word is a bit mask, so this tests one bit whatever others are set.
         EXPECT_TRUE(O().SubOptionLetters & kSubTopicGiven);
       }},
      {"S_durable_named_deleted", {{'I', "Q1"}, {'S', "dDs:A/B"}, {'S', "n:MySub"}}, true,
       [] {
         // Bits gather over both -S options. The name given by the second adds no bit of its own,
         // so the exact comparison lists just d, D and s.
         EXPECT_EQ(O().SubOptionLetters, kSubDurable | kSubDeleteDurable | kSubTopicGiven);
         EXPECT_EQ(O().SubTopicString, "A/B");
         EXPECT_EQ(O().SubName, "MySub");
         EXPECT_TRUE(O().SubscribeGiven);
       }},
      {"S_clears_browse", {{'i', "Q1"}, {'S', "s:T"}}, true, [] { EXPECT_FALSE(O().Browse); }},
      {"S_level_with_colon", {{'S', "l:5"}}, true, [] { EXPECT_EQ(O().SubLevel, 5); }},
      {"S_level_without_colon_refused", {{'S', "l5"}}, false, [] { EXPECT_EQ(O().SubLevel, 1); }},
      {"S_all_flags", {{'S', "cravfgNRCT"}}, true,
       [] {
         // Ten letters give ten bits, and comparing for equality proves that no further bit is set
         // along with them.
         EXPECT_EQ(O().SubOptionLetters, kSubCreate | kSubResume | kSubAlter | kSubAnyUser | kSubFixedUser |
                                             kSubGroupSub | kSubNewPubsOnly | kSubPubsOnRequest |
                                             kSubWildcardChar | kSubWildcardTopic);
       }},
      {"S_object_and_user_data", {{'S', "o:SPORTS"}, {'S', "u:DATA"}}, true,
       [] {
         EXPECT_EQ(O().SubTopicObject, "SPORTS");
         EXPECT_EQ(O().SubUserData, "DATA");
       }},
      {"S_second_user_data_refused", {{'S', "u:A"}, {'S', "u:B"}}, false, [] {}},
      {"S_unknown_refused", {{'S', "cz"}}, false, [] {}},
      {"T_level_ends_run", {{'T', "l3s:News"}}, true,
       [] {
         // l ends the run: 3 is read as the level and the text after it is dropped without a
         // refusal. The topic therefore stays empty, and the next row needs two -T options to set
         // both.
         EXPECT_EQ(O().PubLevel, 3);
         EXPECT_FALSE(O().PubTopicGiven);
         EXPECT_TRUE(O().PubTopicString.empty());
       }},
      {"T_string_then_level", {{'T', "s:News"}, {'T', "l3"}}, true,
       [] {
         // Given separately, the later level leaves the earlier topic string in place.
         EXPECT_EQ(O().PubTopicString, "News");
         EXPECT_EQ(O().PubLevel, 3);
       }},
      {"T_retain_string", {{'T', "rs:Weather"}}, true,
       [] {
         EXPECT_TRUE(O().Retain);
         EXPECT_EQ(O().PubTopicString, "Weather");
       }},
      {"T_flags_and_object", {{'T', "pnwo:SPORTS"}}, true,
       [] {
         EXPECT_TRUE(O().SuppressReplyTo && O().NotOwnSubs && O().WarnNoMatch);
         EXPECT_EQ(O().PubTopicObject, "SPORTS");
         // Only an object name was given here, and that alone does not raise PubTopicGiven.
         EXPECT_FALSE(O().PubTopicGiven);
       }},
      {"T_s_and_o_refused", {{'T', "so:X"}}, false, [] {}},
      {"T_second_string_refused", {{'T', "s:A"}, {'T', ":B"}}, false, [] { EXPECT_EQ(O().PubTopicString, "A"); }},
      {"T_unknown_refused", {{'T', "q"}}, false, [] {}},

      // ---- queues ----
      {"o_split_at_comma", {{'o', "A,B"}}, true,
       [] {
         // The part before the separator is the queue manager, the part after it the queue.
         EXPECT_EQ(Name(O().Outputs[0].ObjectQMgrName), "A");
         EXPECT_EQ(Name(O().Outputs[0].ObjectName), "B");
       }},
      {"o_slash_before_comma", {{'o', "A/B,C"}}, true,
       [] {
         // Only one separator splits the name. The slash is chosen over the comma, which then
         // stays in the queue name.
         EXPECT_EQ(Name(O().Outputs[0].ObjectQMgrName), "A");
         EXPECT_EQ(Name(O().Outputs[0].ObjectName), "B,C");
       }},
      {"o_hash_then_backslash", {{'o', "A\\B#C"}}, true,
       [] {
         // Separators are tried by rank, not by position: the backslash comes first in the text,
         // but # is chosen and the backslash stays in the queue manager name.
         EXPECT_EQ(Name(O().Outputs[0].ObjectQMgrName), "A\\B");
         EXPECT_EQ(Name(O().Outputs[0].ObjectName), "C");
       }},
      {"o_plain_queue", {{'o', "Q1"}}, true,
       [] {
         // Without a separator the whole text is the queue and the queue manager stays empty.
         EXPECT_EQ(Name(O().Outputs[0].ObjectQMgrName), "");
         EXPECT_EQ(Name(O().Outputs[0].ObjectName), "Q1");
         EXPECT_EQ(O().OutputCount, 1);
         // One output needs no object records, so the descriptor stays at version 1.
         EXPECT_EQ(S().OutputOd.Version, 1);
       }},
      {"o_name_cut_at_48", {{'o', "QM/" "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ"}}, true,
       [] { EXPECT_EQ(Field(O().Outputs[0].ObjectName), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUV"); }},
      {"separator_colon", {{'$', "", "-$:"}, {'o', "QM2:Q1"}}, true,
       [] {
         // The option value is empty both for "-$:" and for "-$"; the full argument in the row's
         // third member is what tells them apart.
         EXPECT_EQ(O().QueueSeparator, ':');
         EXPECT_EQ(Name(O().Outputs[0].ObjectQMgrName), "QM2");
         EXPECT_EQ(Name(O().Outputs[0].ObjectName), "Q1");
       }},
      {"separator_colon_ignores_slash", {{'$', "", "-$:"}, {'o', "A/B"}}, true,
       [] {
         // A chosen separator replaces the default ones, so the slash is now an ordinary character
         // of the queue name.
         EXPECT_EQ(Name(O().Outputs[0].ObjectQMgrName), "");
         EXPECT_EQ(Name(O().Outputs[0].ObjectName), "A/B");
       }},
      {"separator_empty_restores_default", {{'$', "+"}, {'$', "", "-$"}, {'o', "A/B"}}, true,
       [] { EXPECT_EQ(Name(O().Outputs[0].ObjectQMgrName), "A"); }},
      {"two_o_make_distribution_list", {{'o', "Q1"}, {'o', "Q2"}}, true,
       [] {
         EXPECT_EQ(O().OutputCount, 2);
         // The second output turns the open into a distribution list, whose record fields exist
         // from version 2 of both structures. At least 2 is checked, as a higher version has them
         // too.
         EXPECT_GE(S().OutputOd.Version, 2);
         EXPECT_GE(S().Pmo.Version, 2);
         EXPECT_EQ(S().OutputOd.ObjectRecPtr, static_cast<void *>(O().Outputs));
         EXPECT_EQ(S().OutputOd.ResponseRecPtr, static_cast<void *>(S().ResponseRecs));
         // The open and the put share one array of response records, so the results of the put
         // overwrite those of the open.
         EXPECT_EQ(S().Pmo.ResponseRecPtr, static_cast<void *>(S().ResponseRecs));
       }},
      {"ai_before_second_o_individual", {{'a', "i"}, {'o', "Q1"}, {'o', "Q2"}}, true,
       [] {
         // The list is set up while the second -o is read, so an -ai given before it prevents the
         // list. In the next row -ai comes too late and the list remains.
         EXPECT_EQ(S().OutputOd.Version, 1);
         EXPECT_EQ(S().OutputOd.ObjectRecPtr, nullptr);
       }},
      {"ai_after_second_o_still_list", {{'o', "Q1"}, {'o', "Q2"}, {'a', "i"}}, true,
       [] { EXPECT_EQ(S().OutputOd.ObjectRecPtr, static_cast<void *>(O().Outputs)); }},
      {"ai_between_opens_separately", {{'o', "Q1"}, {'a', "i"}, {'o', "Q2"}}, true,
       [] {
         // What counts is that -ai precedes the second -o; its place relative to the first makes
         // no difference.
         EXPECT_TRUE(O().IndividualQueues);
         EXPECT_EQ(S().OutputOd.ObjectRecPtr, nullptr);
         EXPECT_EQ(O().OutputCount, 2);
       }},
      {"ao_offsets", {{'a', "o"}, {'o', "Q1"}, {'o', "Q2"}}, true,
       [] {
         // Offsets count from the start of the structure that holds them. The same response
         // records therefore have two different offsets, one from the object descriptor and one
         // from the put options.
         const char *od = reinterpret_cast<const char *>(&S().OutputOd);
         const char *pmo = reinterpret_cast<const char *>(&S().Pmo);
         EXPECT_EQ(od + S().OutputOd.ObjectRecOffset, reinterpret_cast<const char *>(O().Outputs));
         EXPECT_EQ(od + S().OutputOd.ResponseRecOffset, reinterpret_cast<const char *>(S().ResponseRecs));
         EXPECT_EQ(pmo + S().Pmo.ResponseRecOffset, reinterpret_cast<const char *>(S().ResponseRecs));
         // With offsets in use the matching pointer has to stay null, since MQI takes one or the
         // other.
         EXPECT_EQ(S().OutputOd.ObjectRecPtr, nullptr);
       }},
      {"R_no_response_records", {{'R', nullptr}, {'o', "Q1"}, {'o', "Q2"}}, true,
       [] {
         EXPECT_EQ(S().OutputOd.ObjectRecPtr, static_cast<void *>(O().Outputs));
         // -R drops the response records from both structures but keeps the object records, so the
         // outputs still form a list.
         EXPECT_EQ(S().OutputOd.ResponseRecPtr, nullptr);
         EXPECT_EQ(S().Pmo.ResponseRecPtr, nullptr);
       }},
      {"eleventh_o_refused_and_not_stored",
       {{'o', "Q1"}, {'o', "Q2"}, {'o', "Q3"}, {'o', "Q4"}, {'o', "Q5"}, {'o', "Q6"}, {'o', "Q7"}, {'o', "Q8"},
        {'o', "Q9"}, {'o', "Q10"}, {'o', "Q11"}},
       false, [] {
         // The count stays within the ten entries, and the reason code reports the refusal.
         EXPECT_EQ(O().OutputCount, 10);
         EXPECT_EQ(State().Reason, MQRC_OPTIONS_ERROR);
       }},
      {"O_bind_on_open", {{'O', "Q1"}}, true,
       [] {
         // -O counts as an output like -o and adds its bit to the open options, which start as
         // MQOO_OUTPUT.
         EXPECT_EQ(O().OutputOpenOptions, MQOO_OUTPUT | MQOO_BIND_ON_OPEN);
         EXPECT_EQ(O().OutputCount, 1);
       }},
      {"r_plus_awaits_reply", {{'r', "+QM9/REPLYQ"}}, true,
       [] {
         // The plus is removed before the name is split, so the queue manager is "QM9" and not
         // "+QM9".
         EXPECT_TRUE(O().ReplyGiven && O().AwaitReply);
         EXPECT_EQ(Name(O().ReplyToQMgr), "QM9");
         EXPECT_EQ(Name(O().ReplyToQ), "REPLYQ");
       }},
      {"r_plain", {{'r', "REPLYQ"}}, true,
       [] {
         EXPECT_FALSE(O().AwaitReply);
         EXPECT_EQ(Name(O().ReplyToQ), "REPLYQ");
       }},
      {"i_browse_cut_at_100", {{'i', "QM1/" "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"}}, true,
       [] {
         // The argument runs past 100 characters; it is cut to 100 rather than refused.
         EXPECT_TRUE(O().Browse);
         EXPECT_EQ(O().InputQueue.size(), 100u);
       }},
      {"I_get", {{'i', "Q1"}, {'I', "Q2"}}, true,
       [] {
         // The two options share one input queue: the later -I replaces the name and turns
         // browsing off again.
         EXPECT_FALSE(O().Browse);
         EXPECT_EQ(O().InputQueue, "Q2");
       }},
      {"switches", {{'k', nullptr}, {'1', nullptr}, {'E', nullptr}, {'N', "x"}, {'*', nullptr}, {'s', nullptr}, {'q', nullptr}, {'t', nullptr}},
       true, [] {
         EXPECT_TRUE(O().BrowseLock && O().UsePut1 && O().Echo && O().EchoSetReplyQMgr && O().KeepNewline);
         EXPECT_TRUE(O().Repeat && O().ShowMessages && O().Quiet && O().Timings);
       }},
      {"M_all_bytes", {{'M', "[]"}}, true,
       [] {
         // ASSERT leaves the check if the length is wrong, so the loop below does not read past
         // the message.
         ASSERT_EQ(RunMessage().Length, 255u);
         // "[]" stands for the byte values 1 to 255 in order, so index i holds i + 1 and zero does
         // not occur.
         for (int i = 0; i < 255; ++i) EXPECT_EQ(RunMessage().Buffer.data()[i], i + 1);
         EXPECT_TRUE(O().FixedMessage);
       }},
      {"M_text", {{'M', "hello"}}, true,
       [] {
         EXPECT_EQ(std::string(reinterpret_cast<char *>(RunMessage().Buffer.data()), RunMessage().Length), "hello");
       }},
      {"M_kept_when_equals_grows_buffer", {{'M', "hello"}, {'=', "9000"}}, true,
       [] {
         // Growing the buffer after -M has to carry the 5 message bytes over, or the fixed text
         // would be lost.
         EXPECT_EQ(RunMessage().Buffer.size(), 9000u);
         EXPECT_EQ(std::string(reinterpret_cast<char *>(RunMessage().Buffer.data()), RunMessage().Length), "hello");
       }},
      {"X_before_o_refused", {{'X', "/nonexistent"}}, false, [] { EXPECT_FALSE(O().FixedMessage); }},
      {"X_with_input_refused", {{'i', "Q1"}, {'o', "Q2"}, {'X', "/nonexistent"}}, false, [] {}},
      {"F_without_queues_refused", {{'F', "/nonexistent"}}, false, [] {}},
      {"F_with_both_refused", {{'i', "Q1"}, {'o', "Q2"}, {'F', "/nonexistent"}}, false, [] {}},
      {"F_missing_load_file_refused", {{'o', "Q2"}, {'F', "/nonexistent/file"}}, false,
       [] { EXPECT_EQ(State().Reason, MQRC_OPTIONS_ERROR); }},
      {"f_missing_file_refused", {{'f', "/nonexistent/file"}}, false, [] { EXPECT_FALSE(O().InputIsFile); }},

      // ---- connections ----
      {"x_letters_anywhere_once", {{'x', "qffbZ"}}, true,
       [] {
         // f appears twice and sets its bit once, and the unknown Z is passed over. This differs
         // from options such as -a or -S, which refuse a letter they do not know.
         EXPECT_EQ(O().Connections[0].ConnectOptions.Options, MQCNO_FASTPATH_BINDING | MQCNO_HANDLE_SHARE_BLOCK);
         EXPECT_TRUE(O().NoFailIfQuiescing);
         EXPECT_TRUE(O().UseConnx);
       }},
      {"x_every_cno_bit", {{'x', "isnrRmS"}}, true,
       [] {
         // The bits are simply combined, even where they contradict each other, as reconnect and
         // reconnect disabled do.
         EXPECT_EQ(O().Connections[0].ConnectOptions.Options,
                   MQCNO_ISOLATED_BINDING | MQCNO_HANDLE_SHARE_NO_BLOCK | MQCNO_RECONNECT | MQCNO_RECONNECT_DISABLED |
                       MQCNO_RECONNECT_Q_MGR | MQCNO_NO_CONV_SHARING);
       }},
      {"x_switches", {{'x', "NlCv"}}, true,
       [] { EXPECT_TRUE(O().NoDisconnect && O().ResolveLocalQ && O().CloseSubAtEnd && O().EventHandler); }},
      {"x_bang_then_u_back_to_connx", {{'x', "!"}, {'u', "bob"}}, true,
       [] {
         // A user identifier needs MQCONNX, because plain MQCONN has no options structure to carry
         // it. So -u takes back the earlier "!".
         EXPECT_TRUE(O().UseConnx);
         EXPECT_EQ(O().Connections[0].UserId, "bob");
       }},
      {"x_bang", {{'x', "f!"}}, true, [] { EXPECT_FALSE(O().UseConnx); }},
      {"l_and_U_on_current", {{'l', "pelkqm"}, {'U', "secret"}}, true,
       [] {
         // Library and password belong to the current connection, which is the first until another
         // is begun; the second must stay without a password.
         EXPECT_EQ(O().Connections[0].LibraryName, "pelkqm");
         EXPECT_EQ(O().Connections[0].Password, "secret");
         EXPECT_TRUE(O().Connections[0].PasswordGiven);
         EXPECT_FALSE(O().Connections[1].PasswordGiven);
       }},
  };
  return cases;
}

// The parameter is a row number rather than the row itself, so the name and the options are looked
// up in Cases() when needed.
class OptionTable : public OptionsTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(OptionTable, FieldsAfterOptions) {
  const Case &c = Cases()[GetParam()];
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const OptionOutcome outcome = Apply(c.Options);
  // Both captures end before the comparisons, so that the failure message can show the text and a
  // row's check can capture again.
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome == OptionOutcome::Accepted, c.Accepted) << c.Name << "\nstderr: " << err << "\nstdout: " << out;
  // Runs even after a wrong outcome, because EXPECT does not stop the test, so a failing row also
  // reports its fields.
  c.Check();
}

// Range excludes its end, so the numbers run from 0 to size - 1 and a new row is picked up without
// a change here.
INSTANTIATE_TEST_SUITE_P(Options, OptionTable, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t> &row) {
                           // The row name becomes part of the test name, so it must be unique and
                           // use only letters, digits and underscores, or gtest rejects the suite.
                           return std::string(Cases()[row.param].Name);
                         });

}  // namespace
}  // namespace optiontest
