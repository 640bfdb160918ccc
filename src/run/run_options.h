// RunOptions: everything the command line chooses, filled by the option
// handlers and read by the run phases and the display. One per process.
#pragma once

#include <cstdio>
#include <string>

#include "mq/mqi.h"

// The most output destinations one run may hold.
inline constexpr int kMaxOutputs = 10;
// Exit slots of a client channel definition.
inline constexpr int kMaxExits = 10;
// Authentication-information records of the shared TLS settings.
inline constexpr int kMaxAuthInfo = 10;
// Width of the stored display letters (-d).
inline constexpr int kMaxDisplayLetters = 29;
// Longest queue or queue manager name kept from the command line.
inline constexpr int kMaxNameLength = 48;
// Longest input queue text and topic object text.
inline constexpr int kMaxQueueTextLength = 100;

// The channel definition a connection starts with: empty name, version 6,
// channel and transport type 1, everything else zero. It only matters once
// -x with c fills it from the prompts.
constexpr MQCD InitialChannelDef() {
  MQCD cd{};
  cd.Version = 6;
  cd.ChannelType = 1;
  cd.TransportType = 1;
  return cd;
}

// The width of a display that is no console and shows no formatted
// structures: lines are never cut.
inline constexpr int kUnlimitedWidth = 999999999;
// The screen a formatted display or a help view assumes when it is no
// console and -dw gave no width.
inline constexpr int kDefaultScreenWidth = 120;
inline constexpr int kDefaultScreenHeight = 60;

// The two connection records: the input side (first -m) and the output side
// (second -m, or a copy of the input side).
inline constexpr int kInputSide = 0;
inline constexpr int kOutputSide = 1;

// Options that configure one queue manager connection (-m, -l, -u, -U, -x).
struct ConnectionOptions {
  char QmgrName[kMaxNameLength + 1] = {};  // from -m (48 characters at most), empty: the default queue manager
  std::string LibraryName;               // -l (or "mqic" from -xc): MQ library to load, empty: the default search
  bool LibraryGiven = false;             // LibraryName holds a name
  std::string UserId;                    // -u
  bool UserIdGiven = false;              // -u was given
  std::string Password;                  // -U; kept only here, never printed or traced
  bool PasswordGiven = false;            // -U was given
  MQCNO ConnectOptions = MQCNO_DEFAULT;  // -x letters collect MQCNO_ bits; ConnTag, ClientConnPtr, SSLConfigPtr
  MQCD ChannelDef = InitialChannelDef(); // client channel typed in with -xc
  char ExitNames[kMaxExits][128] = {};   // exit names, blank padded
  char ExitUserData[kMaxExits][32] = {}; // exit user data, blank padded
  int ExitCount = 0;                     // exit slots used
};

// The -S letters, as bits of RunOptions::SubOptionLetters.
enum SubOptionLetter : unsigned {
  kSubCreate = 1u << 0,          // c: MQSO_CREATE
  kSubResume = 1u << 1,          // r: MQSO_RESUME
  kSubAlter = 1u << 2,           // a: MQSO_ALTER
  kSubDurable = 1u << 3,         // d: MQSO_DURABLE
  kSubTopicGiven = 1u << 4,      // s: or o: named the topic
  kSubAnyUser = 1u << 5,         // v: MQSO_ANY_USERID
  kSubFixedUser = 1u << 6,       // f: MQSO_FIXED_USERID
  kSubNewPubsOnly = 1u << 7,     // N: MQSO_NEW_PUBLICATIONS_ONLY
  kSubPubsOnRequest = 1u << 8,   // R: MQSO_PUBLICATIONS_ON_REQUEST
  kSubWildcardChar = 1u << 9,    // C: MQSO_WILDCARD_CHAR
  kSubWildcardTopic = 1u << 10,  // T: MQSO_WILDCARD_TOPIC
  kSubGroupSub = 1u << 11,       // g: MQSO_GROUP_SUB
  kSubDeleteDurable = 1u << 12,  // D: remove the durable subscription at the end
};

struct RunOptions {
  // ---- Sources and targets ----
  std::string InputQueue;          // -i / -I (100 characters at most), may hold qmgr<sep>queue
  bool Browse = false;             // -i sets; -I and -S clear
  bool BrowseLock = false;         // -k: browse with MQGMO_LOCK
  MQOR Outputs[kMaxOutputs] = {};  // -o / -O destinations (names zero padded)
  int OutputCount = 0;             // records used in Outputs
  MQLONG OutputOpenOptions = MQOO_OUTPUT;  // before the run adds to them
  char QueueSeparator = 0;         // -$: 0 means the default separators / # \ ,
  char ReplyToQ[kMaxNameLength + 1] = {};     // -r queue
  char ReplyToQMgr[kMaxNameLength + 1] = {};  // -r queue manager
  bool ReplyGiven = false;         // -r was given
  bool AwaitReply = false;         // -r+: get the reply after each put
  std::FILE *InputStream = nullptr;  // -f file, nullptr: standard input
  bool InputIsFile = false;        // -f: no "> " prompt
  std::string InputFileName;       // -f: the file's name, for messages about it
  bool FixedMessage = false;       // -M, -F (load), -X: the message buffer holds the one message
  bool UsePut1 = false;            // -1
  bool Echo = false;               // -e, -E
  bool EchoSetReplyQMgr = false;   // -E
  bool KeepNewline = false;        // -N
  bool NoResponseRecords = false;  // -R
  bool Repeat = false;             // -*
  bool ShowMessages = false;       // -s
  bool Quiet = false;              // -q
  bool Timings = false;            // -t

  // ---- Message attributes, context, identifiers, reports ----
  MQLONG Persistence = -1;         // -an -ap -aq; -1 leaves the descriptor's value
  MQLONG MsgType = 0;              // -aR -ar -at -ad, when MsgTypeSet
  bool MsgTypeSet = false;         // a message type letter was given
  MQLONG Expiry = 0;               // -ay, tenths of a second, when ExpirySet
  bool ExpirySet = false;          // -ay was given
  MQLONG Priority = -1;            // -aP; -1 leaves the descriptor's value
  char Format[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};  // -aj, blank padded
  bool FormatSet = false;          // -aj was given
  char AltUserId[12] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};  // -au, blank padded
  bool AltUserSet = false;         // -au was given: alternate-user authority
  char UserIdentifier[12] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};  // -Au, blank padded
  bool UserIdSet = false;          // -Au was given: copied into MQMD UserIdentifier on each put
  std::string ApplName;            // -An: application name given when connecting
  bool ApplNameSet = false;        // -An was given
  bool Segmentation = false;       // -as
  bool ZeroMsgId = false;          // -az
  bool ReadAhead = false;          // -aa
  bool NoReadAhead = false;        // -aA
  bool InputExclusive = false;     // -aX
  bool CloseQuiesce = false;       // -aC
  bool CloseDelete = false;        // -aD
  bool CompleteMsg = false;        // -ac (MQMD version 2 at connect time)
  bool IndividualQueues = false;   // -ai
  bool UseOffsets = false;         // -ao
  bool NoHashCommands = false;     // -ax, -F (load), -X
  bool PassAll = false;            // -Ca
  bool PassIdentity = false;       // -Ci
  bool SetAll = false;             // -CA
  bool SetIdentity = false;        // -CI
  bool NoContext = false;          // -Cn
  MQBYTE24 GetMsgId = {};          // -gm / -gxm
  MQBYTE24 GetCorrelId = {};       // -gc / -gxc
  MQBYTE24 GetGroupId = {};        // -gg / -gxg
  bool GetMsgIdSet = false, GetCorrelIdSet = false, GetGroupIdSet = false;  // which get identifiers were given
  MQBYTE24 PutMsgId = {};          // -gpm / -gpxm
  MQBYTE24 PutCorrelId = {};       // -gpc / -gpxc / -gpC
  MQBYTE24 PutGroupId = {};        // -gpg / -gpxg
  bool PutMsgIdSet = false, PutCorrelIdSet = false, PutGroupIdSet = false;  // which put identifiers were given
  bool ZeroGroupId = false;        // -gpzg
  MQLONG ReportSet = 0;            // -n: report bits to add
  MQLONG ReportClear = 0;          // -n with '!': report bits to remove
  std::string HeaderText;          // -y header, stored as typed (escapes applied when written)
  bool HeaderGiven = false;        // a header text exists
  std::string FooterText;          // -y footer, stored as typed
  bool FooterGiven = false;        // a footer text exists
  bool Convert = false;            // -c: MQGMO_CONVERT
  MQLONG ConvertCCSID = 0;         // -c CCSID
  MQLONG ConvertEncoding = MQENC_NATIVE;  // -c encoding (0 or none gives MQENC_NATIVE, 546)
  int TimeZoneMinutes = 0;         // -Z hours x 60, truncated toward zero
  bool TimeZoneSet = false;        // -Z was given

  // ---- Get control and display ----
  int WaitMs = 0;                  // -w; -1 unlimited
  bool SleepBeforeGet = false;     // -W
  int SleepMs = 0;                 // -W milliseconds (negative: random up to its magnitude)
  int LimitStart = -1;             // -L start (-1 none)
  int LimitCount = -1;             // -L count (-1 no limit)
  int MaxMsgLength = -1;           // -=, -dy (-1 none)
  bool AcceptTruncated = false;    // -=t, -dy
  int CommitInterval = 0;          // -p |n|
  bool CommitIfPersistent = false; // -p with a negative n
  int MaxTxnMs = 0;                // -p n/ms
  std::string FilterText;          // -h
  bool FilterGiven = false;        // -h was given
  std::string SelectionString;     // -H
  bool SelectionGiven = false;     // -H was given
  MQLONG MdVersion = 1;            // -#: MQMD version
  MQLONG OdVersion = 1;            // -#: MQOD version (input, reply and output)
  MQLONG GmoVersion = 1;           // -#: MQGMO version
  MQLONG PmoVersion = 1;           // -#: MQPMO version
  MQLONG CnoVersion = 1;           // -#c: MQCNO version
  std::string DisplayLetters;      // -d letters for the display engine, at most 29
  bool Summary = false;            // -dy
  bool NoLocale = false;           // -dK
  bool RawOutput = false;          // -du
  std::string StripHeaders;        // -dU list of Format patterns
  bool StripGiven = false;         // -dU was given
  bool PutTimeUtc = false;         // -dz, -dZ
  bool PutTimeLocal = false;       // -dZ
  int EndOfStructLevel = 3;        // -dE
  int Formatter = -1;              // -dF: a FormatterChoice (formatters/formatter_choice.h), -1 none
  std::string FormatterStruct;     // -dF user structure name (Formatter 7)
  bool AllProperties = false;      // -da
  bool ForceRfh2 = false;          // -dH
  bool NoProperties = false;       // -dn
  bool IgnoreConversionErrors = false;  // -dC
  int DisplayWidth = 0;            // -dw, 0: not given (ScreenWidth takes the value)

  // ---- Connections ----
  ConnectionOptions Connections[2];  // input side, output side
  int CurrentConnection = 0;       // which record -l -u -U -x apply to (a second -m moves it)
  bool TwoQmgrs = false;           // a second -m was given
  MQSCO TlsSettings = MQSCO_DEFAULT;   // shared by both connections (-xc with SSL)
  MQAIR AuthInfo[kMaxAuthInfo] = {};   // authentication-information records of TlsSettings
  char LdapUserNames[kMaxAuthInfo][64] = {};  // one LDAP user name buffer per record
  int AuthInfoCount = 0;           // records entered
  bool UseConnx = true;            // -x! clears it; -x and -u set it
  bool NoFailIfQuiescing = false;  // -xq
  bool NoDisconnect = false;       // -xN
  bool ResolveLocalQ = false;      // -xl
  bool CloseSubAtEnd = false;      // -xC
  bool EventHandler = false;       // -xv
  bool ChannelGiven = false;       // -xc

  // ---- Publish and subscribe ----
  bool SubscribeGiven = false;     // any -S was given: subscribe before reading
  unsigned SubOptionLetters = 0;   // SubOptionLetter bits
  std::string SubTopicString;      // -Ss: (pointer and length go into the MQSD)
  bool SubTopicGiven = false;      // -Ss: was given
  std::string SubName;             // -Sn:
  bool SubNameGiven = false;       // -Sn: was given
  std::string SubUserData;         // -Su:
  bool SubUserDataGiven = false;   // -Su: was given
  std::string SubTopicObject;      // -So: (100 characters at most)
  MQLONG SubLevel = 1;             // -Sl:
  bool PublishGiven = false;       // any -T was given
  std::string PubTopicObject;      // -To: (100 characters at most)
  std::string PubTopicString;      // -Ts:
  bool PubTopicGiven = false;      // -Ts: was given
  bool Retain = false;             // -Tr: MQPMO_RETAIN
  bool SuppressReplyTo = false;    // -Tp: MQPMO_SUPPRESS_REPLYTO
  bool NotOwnSubs = false;         // -Tn: MQPMO_NOT_OWN_SUBS
  bool WarnNoMatch = false;        // -Tw: MQPMO_WARN_IF_NO_SUBS_MATCHED
  MQLONG PubLevel = 9;             // -Tl

  // ---- The console and the environment (settled by the driver) ----
  int ScreenWidth = 0;             // 0: not a console; -dw sets it
  int ScreenHeight = 24;           // rows of the console, PELK_SCREENHEIGHT
  int PerfLimit = 5000;            // PELK_PERF_LIMIT: messages got per timing line
  int SeparatorWidth = 76;         // width of the line before each displayed message

  // ---- Run control (-v, -V) ----
  int VerboseLevel = 0;            // -v digit
  bool AskOnError = false;         // -ve
  bool Pause = false;              // -vp
  bool QuietBanner = false;        // -vq
  bool VeryQuiet = false;          // -vQ
  bool UserFormatDetails = false;  // -vu
  bool PrintLocale = false;        // -vl
  bool ExitZero = false;           // -Vz
  bool ExitFromCompCode = false;   // -Vc
};

// The process's options.
RunOptions &Options();

// Back to the defaults, the MQI structures of the run too (tests run many
// command lines in one process). Closes an input file that -f opened.
void ResetRunOptions();
