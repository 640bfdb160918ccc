/* sample_pcf: a PCF administration program written the way MQ's C samples
 * are, against the public headers only, linked with -lpelkqm, built as C89.
 *
 *   sample_pcf QMGR PATTERN
 *
 * Sends Inquire Queue (MQCMD_INQUIRE_Q) for the queues matching PATTERN,
 * asking for their current and maximum depths, to the command server's
 * queue with a temporary dynamic reply queue, and prints each response:
 * its header, then the queue's name and figures. Then sends the same
 * command without its required name and prints the error response. Ends
 * with the reason of the first MQI call that fails. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmqc.h>
#include <cmqcfc.h>

static MQHCONN Hcon = MQHC_UNUSABLE_HCONN;
static MQHOBJ Hreply = MQHO_UNUSABLE_HOBJ;
static MQCHAR48 ReplyName;

static void Check(const char *call, MQLONG CompCode, MQLONG Reason) {
  if (CompCode == MQCC_FAILED) {
    printf("%s CompCode %d Reason %d\n", call, (int)CompCode, (int)Reason);
    exit(1);
  }
}

/* Copies a name into a fixed field, NUL-padded as strncpy would. */
static void SetName(MQCHAR *Field, size_t Size, const char *Name) {
  size_t length = strlen(Name);
  memset(Field, 0, Size);
  memcpy(Field, Name, length < Size ? length : Size);
}

/* Builds Inquire Queue into Buffer: the name (none when Pattern is null)
 * and the two attribute selectors. Returns the message length. */
static MQLONG BuildInquire(MQBYTE *Buffer, const char *Pattern) {
  MQCFH cfh = {MQCFH_DEFAULT};
  MQCFST cfst = {MQCFST_DEFAULT};
  MQCFIL cfil = {MQCFIL_DEFAULT};
  MQLONG selectors[2];
  MQLONG at = MQCFH_STRUC_LENGTH;

  cfh.Type = MQCFT_COMMAND;
  cfh.Command = MQCMD_INQUIRE_Q;
  cfh.ParameterCount = Pattern ? 2 : 1;
  memcpy(Buffer, &cfh, MQCFH_STRUC_LENGTH);
  if (Pattern) {
    cfst.Parameter = MQCA_Q_NAME;
    cfst.CodedCharSetId = MQCCSI_DEFAULT;
    cfst.StringLength = MQ_Q_NAME_LENGTH;
    cfst.StrucLength = MQCFST_STRUC_LENGTH_FIXED + MQ_Q_NAME_LENGTH;
    memcpy(Buffer + at, &cfst, MQCFST_STRUC_LENGTH_FIXED);
    memset(Buffer + at + MQCFST_STRUC_LENGTH_FIXED, ' ', MQ_Q_NAME_LENGTH);
    memcpy(Buffer + at + MQCFST_STRUC_LENGTH_FIXED, Pattern, strlen(Pattern));
    at += cfst.StrucLength;
  }
  selectors[0] = MQIA_CURRENT_Q_DEPTH;
  selectors[1] = MQIA_MAX_Q_DEPTH;
  cfil.Parameter = MQIACF_Q_ATTRS;
  cfil.Count = 2;
  cfil.StrucLength = MQCFIL_STRUC_LENGTH_FIXED + (MQLONG)sizeof selectors;
  memcpy(Buffer + at, &cfil, MQCFIL_STRUC_LENGTH_FIXED);
  memcpy(Buffer + at + MQCFIL_STRUC_LENGTH_FIXED, selectors, sizeof selectors);
  return at + cfil.StrucLength;
}

/* Prints one response: the header, then its integer and string parameters. */
static MQLONG ShowResponse(const MQBYTE *Buffer, MQLONG Length) {
  MQCFH cfh;
  MQLONG at = MQCFH_STRUC_LENGTH;
  MQLONG i;

  memcpy(&cfh, Buffer, MQCFH_STRUC_LENGTH);
  printf("Response Command %d CompCode %d Reason %d Control %d Seq %d\n", (int)cfh.Command, (int)cfh.CompCode,
         (int)cfh.Reason, (int)cfh.Control, (int)cfh.MsgSeqNumber);
  for (i = 0; i < cfh.ParameterCount && at + 16 <= Length; i++) {
    MQCFIN cfin;
    memcpy(&cfin, Buffer + at, MQCFIN_STRUC_LENGTH);
    if (cfin.Type == MQCFT_INTEGER) {
      printf("  %d = %d\n", (int)cfin.Parameter, (int)cfin.Value);
    } else if (cfin.Type == MQCFT_STRING) {
      MQCFST cfst;
      int n;
      memcpy(&cfst, Buffer + at, MQCFST_STRUC_LENGTH_FIXED);
      n = (int)cfst.StringLength;
      while (n > 0 && Buffer[at + MQCFST_STRUC_LENGTH_FIXED + n - 1] == ' ') n--;
      printf("  %d = '%.*s'\n", (int)cfst.Parameter, n, (const char *)Buffer + at + MQCFST_STRUC_LENGTH_FIXED);
    }
    at += cfin.StrucLength;
  }
  return cfh.Control;
}

/* Sends a command and prints its responses up to the last one. */
static void Command(MQBYTE *Buffer, MQLONG Length) {
  MQOD od = {MQOD_DEFAULT};
  MQMD md = {MQMD_DEFAULT};
  MQPMO pmo = {MQPMO_DEFAULT};
  MQLONG CompCode, Reason, DataLength;
  MQBYTE reply[4096];

  SetName(od.ObjectName, MQ_Q_NAME_LENGTH, "SYSTEM.ADMIN.COMMAND.QUEUE");
  md.MsgType = MQMT_REQUEST;
  memcpy(md.Format, MQFMT_ADMIN, MQ_FORMAT_LENGTH);
  memcpy(md.ReplyToQ, ReplyName, MQ_Q_NAME_LENGTH);
  pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID;
  MQPUT1(Hcon, &od, &md, &pmo, Length, Buffer, &CompCode, &Reason);
  Check("MQPUT1", CompCode, Reason);
  for (;;) {
    MQMD in = {MQMD_DEFAULT};
    MQGMO gmo = {MQGMO_DEFAULT};
    memcpy(in.CorrelId, md.MsgId, MQ_CORREL_ID_LENGTH);
    gmo.Version = MQGMO_VERSION_2;
    gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT;
    gmo.MatchOptions = MQMO_MATCH_CORREL_ID;
    gmo.WaitInterval = 30000;
    MQGET(Hcon, Hreply, &in, &gmo, (MQLONG)sizeof reply, reply, &DataLength, &CompCode, &Reason);
    Check("MQGET", CompCode, Reason);
    if (memcmp(in.Format, MQFMT_ADMIN, MQ_FORMAT_LENGTH) != 0 || in.MsgType != MQMT_REPLY) {
      printf("not a PCF reply\n");
      exit(1);
    }
    if (ShowResponse(reply, DataLength) == MQCFC_LAST) break;
  }
}

int main(int argc, char **argv) {
  MQCHAR48 qmName;
  MQOD od = {MQOD_DEFAULT};
  MQLONG CompCode, Reason, Length;
  MQBYTE buffer[1024];

  if (argc < 3) {
    fprintf(stderr, "usage: sample_pcf QMGR PATTERN\n");
    return 2;
  }
  SetName(qmName, MQ_Q_MGR_NAME_LENGTH, argv[1]);
  MQCONN(qmName, &Hcon, &CompCode, &Reason);
  Check("MQCONN", CompCode, Reason);
  SetName(od.ObjectName, MQ_Q_NAME_LENGTH, "SYSTEM.DEFAULT.MODEL.QUEUE");
  SetName(od.DynamicQName, MQ_Q_NAME_LENGTH, "SAMPLE.PCF.*");
  MQOPEN(Hcon, &od, MQOO_INPUT_EXCLUSIVE, &Hreply, &CompCode, &Reason);
  Check("MQOPEN", CompCode, Reason);
  memcpy(ReplyName, od.ObjectName, MQ_Q_NAME_LENGTH);

  Length = BuildInquire(buffer, argv[2]);
  Command(buffer, Length);
  Length = BuildInquire(buffer, NULL);
  Command(buffer, Length);

  MQCLOSE(Hcon, &Hreply, MQCO_NONE, &CompCode, &Reason);
  MQDISC(&Hcon, &CompCode, &Reason);
  return 0;
}
