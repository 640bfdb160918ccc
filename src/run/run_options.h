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

// Options that configure one queue manager connection (-m, -l, -u, -U, -x).
struct ConnectionOptions {
  char QmgrName[49] = {};          // from -m (48 characters at most), empty: the default queue manager
  std::string LibraryName;         // -l: MQ library to load, empty: the default search
  bool LibraryGiven = false;       // -l was given for this connection
  std::string UserId;              // -u
  bool UserIdGiven = false;        // -u was given
  std::string Password;            // -U; never printed
  bool PasswordGiven = false;      // -U was given
  MQCNO ConnectOptions = MQCNO_DEFAULT;  // -x letters collect MQCNO_ bits here
  MQCD ChannelDef = MQCD_DEFAULT;        // client channel typed in with -xc
  char ExitNames[kMaxExits][128] = {};   // exit names, blank padded
  char ExitUserData[kMaxExits][32] = {}; // exit user data, blank padded
  int ExitCount = 0;                     // exits entered
};

struct RunOptions {
  // ---- Sources and targets ----
  std::string InputQueue;          // -i / -I (100 characters at most), may hold qmgr<sep>queue
  bool Browse = false;             // -i sets; -I and -S clear
  bool BrowseLock = false;         // -k: browse with MQGMO_LOCK
  MQOR Outputs[kMaxOutputs] = {};  // -o / -O destinations
  int OutputCount = 0;             // records used in Outputs
  MQLONG OutputOpenOptions = MQOO_OUTPUT;  // before the run adds to them
  char QueueSeparator = 0;         // -$: 0 means the default separators
  char ReplyToQ[49] = {};          // -r
  char ReplyToQMgr[49] = {};       // -r
  bool ReplyGiven = false;         // -r was given
  bool AwaitReply = false;         // -r+: get the reply after each put
  std::FILE *InputStream = nullptr;  // -f file, nullptr: standard input
  bool InputIsFile = false;        // -f: no "> " prompt
  bool FixedMessage = false;       // -M, -F (load), -X: the buffer holds the one message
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
  MQLONG MsgType = 0;              // -aR -ar -at -ad
  bool MsgTypeSet = false;
  MQLONG Expiry = 0;               // -ay, tenths of a second
  bool ExpirySet = false;
  MQLONG Priority = -1;            // -aP; -1 leaves the descriptor's value
  char Format[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};  // -aj
  bool FormatSet = false;
  char AltUserId[12] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};  // -au
  bool AltUserSet = false;
  char UserIdentifier[12] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};  // -Au
  bool UserIdSet = false;
  std::string ApplName;            // -An
  bool ApplNameSet = false;
  bool Segmentation = false;       // -as
  bool ZeroMsgId = false;          // -az
  bool ReadAhead = false;          // -aa
  bool NoReadAhead = false;        // -aA
  bool InputExclusive = false;     // -aX
  bool CloseQuiesce = false;       // -aC
  bool CloseDelete = false;        // -aD
  bool CompleteMsg = false;        // -ac
  bool IndividualQueues = false;   // -ai
  bool UseOffsets = false;         // -ao
  bool NoHashCommands = false;     // -ax, -F (load), -X
  bool PassAll = false, PassIdentity = false, SetAll = false, SetIdentity = false, NoContext = false;  // -C
  MQBYTE24 GetMsgId = {}, GetCorrelId = {}, GetGroupId = {};   // -gm -gc -gg
  bool GetMsgIdSet = false, GetCorrelIdSet = false, GetGroupIdSet = false;
  MQBYTE24 PutMsgId = {}, PutCorrelId = {}, PutGroupId = {};   // -gpm -gpc -gpC -gpg
  bool PutMsgIdSet = false, PutCorrelIdSet = false, PutGroupIdSet = false;
  bool ZeroGroupId = false;        // -gpzg
  MQLONG ReportSet = 0;            // -n: report bits to add
  MQLONG ReportClear = 0;          // -n: report bits to remove
  std::string HeaderText;          // -y header, escapes already applied by the writer
  bool HeaderGiven = false;
  std::string FooterText;          // -y footer
  bool FooterGiven = false;
  bool Convert = false;            // -c
  MQLONG ConvertCCSID = 0;
  MQLONG ConvertEncoding = 546;
  int TimeZoneMinutes = 0;         // -Z
  bool TimeZoneSet = false;

  // ---- Get control and display ----
  int WaitMs = 0;                  // -w; -1 unlimited
  bool SleepBeforeGet = false;     // -W
  int SleepMs = 0;
  int LimitStart = -1;             // -L
  int LimitCount = -1;
  int MaxMsgLength = -1;           // -=, -dy
  bool AcceptTruncated = false;
  int CommitInterval = 0;          // -p
  bool CommitIfPersistent = false;
  int MaxTxnMs = 0;
  std::string FilterText;          // -h
  bool FilterGiven = false;
  std::string SelectionString;     // -H
  bool SelectionGiven = false;
  MQLONG MdVersion = 1, OdVersion = 1, GmoVersion = 1, PmoVersion = 1, CnoVersion = 1;  // -#
  std::string DisplayLetters;      // -d letters for the display engine, at most 29
  bool Summary = false;            // -dy
  bool NoLocale = false;           // -dK
  bool RawOutput = false;          // -du
  std::string StripHeaders;        // -dU list
  bool PutTimeUtc = false;         // -dz, -dZ
  bool PutTimeLocal = false;       // -dZ
  int EndOfStructLevel = 3;        // -dE
  int Formatter = -1;              // -dF: -1 none, 0 AUTO .. 6 EDIFACT, 7 user structure
  std::string FormatterStruct;     // -dF user structure name
  bool AllProperties = false;      // -da
  bool ForceRfh2 = false;          // -dH
  bool NoProperties = false;       // -dn
  bool IgnoreConversionErrors = false;  // -dC
  int DisplayWidth = 0;            // -dw, 0: not given

  // ---- Connections ----
  ConnectionOptions Connections[2];  // input side, output side
  int CurrentConnection = 0;       // which record -l -u -U -x apply to (a second -m moves it)
  bool TwoQmgrs = false;           // a second -m was given
  MQSCO TlsSettings = MQSCO_DEFAULT;   // shared by both connections
  MQAIR AuthInfo[kMaxAuthInfo] = {};
  char LdapUserNames[kMaxAuthInfo][64] = {};
  int AuthInfoCount = 0;
  bool UseConnx = true;            // -x! clears it; -u sets it
  bool NoFailIfQuiescing = false;  // -xq
  bool NoDisconnect = false;       // -xN
  bool ResolveLocalQ = false;      // -xl
  bool CloseSubAtEnd = false;      // -xC
  bool EventHandler = false;       // -xv
  bool ChannelGiven = false;       // -xc

  // ---- Publish and subscribe ----
  unsigned SubOptionLetters = 0;   // bit set of the -S letters
  std::string SubTopicString;      // -Ss:
  bool SubTopicGiven = false;
  std::string SubName;             // -Sn:
  bool SubNameGiven = false;
  std::string SubUserData;         // -Su:
  bool SubUserDataGiven = false;
  std::string SubTopicObject;      // -So:
  MQLONG SubLevel = 1;             // -Sl:
  std::string PubTopicObject;      // -To:
  std::string PubTopicString;      // -Ts:
  bool PubTopicGiven = false;
  bool Retain = false, SuppressReplyTo = false, NotOwnSubs = false, WarnNoMatch = false;  // -T r p n w
  MQLONG PubLevel = 9;             // -Tl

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

// The MQI structures the run passes, reused for every call; a call's output
// fields stay in them for the next call.
struct RunMqStructures {
  MQOD InputOd = MQOD_DEFAULT;     // the input queue or subscription queue
  MQOD ReplyOd = MQOD_DEFAULT;     // the reply queue of -r+
  MQOD OutputOd = MQOD_DEFAULT;    // the output side (queue, distribution list, topic)
  MQMD Md = MQMD_DEFAULT;
  MQPMO Pmo = MQPMO_DEFAULT;
  MQGMO Gmo = MQGMO_DEFAULT;
  MQSD Sd = MQSD_DEFAULT;
  MQSRO Sro = MQSRO_DEFAULT;
  MQCMHO Cmho = MQCMHO_DEFAULT;
  MQRR ResponseRecs[kMaxOutputs] = {};  // distribution-list response records
  MQPMR PutMsgRecs[kMaxOutputs] = {};   // distribution-list put message records
};

// The process's records.
RunOptions &Options();
RunMqStructures &MqStructs();

// Back to the defaults (tests run many command lines in one process).
void ResetRunOptions();
