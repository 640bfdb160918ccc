/* sample_putget: an MQ application written the way MQ's own C samples are,
 * against the public headers only, and linked with -lpelkqm. It is built as
 * C89 and as C++98 (sample_putget_cxx.cpp); the end-to-end test runs both
 * against a private queue manager.
 *
 *   sample_putget QMGR QUEUE
 *
 * Connects, puts three messages (one of them a PCF message built from the
 * PCF structures), inquires the queue's name and depth, gets the messages
 * back and prints one line for each step. Ends with the reason of the first
 * call that fails. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmqc.h>
#include <cmqcfc.h>

/* Copies a name into a fixed field, NUL-padded as strncpy would. */
static void SetName(MQCHAR *Field, size_t Size, const char *Name) {
  size_t length = strlen(Name);
  memset(Field, 0, Size);
  memcpy(Field, Name, length < Size ? length : Size);
}

static void Report(const char *call, MQLONG CompCode, MQLONG Reason) {
  printf("%s CompCode %d Reason %d\n", call, (int)CompCode, (int)Reason);
  if (CompCode == MQCC_FAILED) exit(1);
}

/* Builds an MQCFH with one MQCFIN and one MQCFST into Buffer; returns its
 * length. */
static MQLONG BuildPcf(MQBYTE *Buffer, const char *QName) {
  MQCFH cfh = {MQCFH_DEFAULT};
  MQCFIN cfin = {MQCFIN_DEFAULT};
  MQCFST cfst = {MQCFST_DEFAULT};
  MQLONG length = (MQLONG)strlen(QName);
  MQLONG padded = (length + 3) / 4 * 4;

  cfh.Type = MQCFT_COMMAND;
  cfh.Command = MQCMD_INQUIRE_Q;
  cfh.ParameterCount = 2;
  cfin.Parameter = MQIA_Q_TYPE;
  cfin.Value = MQQT_LOCAL;
  cfst.Parameter = MQCA_Q_NAME;
  cfst.StringLength = length;
  cfst.StrucLength = MQCFST_STRUC_LENGTH_FIXED + padded;

  memcpy(Buffer, &cfh, MQCFH_STRUC_LENGTH);
  memcpy(Buffer + MQCFH_STRUC_LENGTH, &cfin, MQCFIN_STRUC_LENGTH);
  memcpy(Buffer + MQCFH_STRUC_LENGTH + MQCFIN_STRUC_LENGTH, &cfst, MQCFST_STRUC_LENGTH_FIXED);
  memset(Buffer + MQCFH_STRUC_LENGTH + MQCFIN_STRUC_LENGTH + MQCFST_STRUC_LENGTH_FIXED, ' ', padded);
  memcpy(Buffer + MQCFH_STRUC_LENGTH + MQCFIN_STRUC_LENGTH + MQCFST_STRUC_LENGTH_FIXED, QName, length);
  return MQCFH_STRUC_LENGTH + MQCFIN_STRUC_LENGTH + cfst.StrucLength;
}

/* Prints the parameters of a PCF message read back, by IBM's field names. */
static void ShowPcf(const MQBYTE *Buffer, MQLONG DataLength) {
  MQCFH cfh;
  MQCFIN cfin;
  MQLONG offset = MQCFH_STRUC_LENGTH;
  MQLONG count;

  memcpy(&cfh, Buffer, MQCFH_STRUC_LENGTH);
  printf("PCF Command %d ParameterCount %d\n", (int)cfh.Command, (int)cfh.ParameterCount);
  for (count = 0; count < cfh.ParameterCount && offset + 8 <= DataLength; count++) {
    MQLONG type, strucLength;
    memcpy(&type, Buffer + offset, sizeof type);
    memcpy(&strucLength, Buffer + offset + 4, sizeof strucLength);
    if (strucLength < 8 || offset + strucLength > DataLength) break;
    if (type == MQCFT_INTEGER && strucLength >= MQCFIN_STRUC_LENGTH) {
      memcpy(&cfin, Buffer + offset, MQCFIN_STRUC_LENGTH);
      printf("PCF MQCFIN Parameter %d Value %d\n", (int)cfin.Parameter, (int)cfin.Value);
    } else if (type == MQCFT_STRING && strucLength >= MQCFST_STRUC_LENGTH_FIXED) {
      /* The fixed part is copied; String is read where it lies. */
      MQCFST cfst;
      const MQCHAR *string = (const MQCHAR *)(Buffer + offset + MQCFST_STRUC_LENGTH_FIXED);
      memcpy(&cfst, Buffer + offset, MQCFST_STRUC_LENGTH_FIXED);
      if (cfst.StringLength < 0 || cfst.StringLength > strucLength - MQCFST_STRUC_LENGTH_FIXED) break;
      printf("PCF MQCFST Parameter %d String '%.*s'\n", (int)cfst.Parameter, (int)cfst.StringLength, string);
    }
    offset += strucLength;
  }
}

int main(int argc, char **argv) {
  MQCNO cno = {MQCNO_DEFAULT};
  MQOD od = {MQOD_DEFAULT};
  MQMD md = {MQMD_DEFAULT};
  MQPMO pmo = {MQPMO_DEFAULT};
  MQGMO gmo = {MQGMO_DEFAULT};
  MQHCONN Hcon;
  MQHOBJ Hobj;
  MQLONG CompCode;
  MQLONG Reason;
  MQLONG O_options;
  MQLONG Selectors[2];
  MQLONG IntAttrs[1];
  MQCHAR CharAttrs[MQ_Q_NAME_LENGTH];
  MQCHAR QMName[MQ_Q_MGR_NAME_LENGTH + 1];
  MQBYTE buffer[1024];
  MQLONG buflen;
  MQLONG messlen;
  int got = 0;

  if (argc < 3) {
    fprintf(stderr, "usage: sample_putget QMGR QUEUE\n");
    return 2;
  }
  SetName(QMName, sizeof QMName - 1, argv[1]);
  QMName[MQ_Q_MGR_NAME_LENGTH] = '\0';
  SetName(od.ObjectName, MQ_Q_NAME_LENGTH, argv[2]);

  cno.Options = MQCNO_STANDARD_BINDING;
  MQCONNX(QMName, &cno, &Hcon, &CompCode, &Reason);
  Report("MQCONNX", CompCode, Reason);

  O_options = MQOO_OUTPUT | MQOO_INQUIRE | MQOO_FAIL_IF_QUIESCING;
  MQOPEN(Hcon, &od, O_options, &Hobj, &CompCode, &Reason);
  Report("MQOPEN", CompCode, Reason);

  /* Two text messages, then a PCF message. */
  memcpy(md.Format, MQFMT_STRING, (size_t)MQ_FORMAT_LENGTH);
  pmo.Options = MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID;
  strcpy((char *)buffer, "first message");
  MQPUT(Hcon, Hobj, &md, &pmo, (MQLONG)strlen((char *)buffer), buffer, &CompCode, &Reason);
  Report("MQPUT", CompCode, Reason);
  md.Persistence = MQPER_PERSISTENT;
  strcpy((char *)buffer, "second message");
  MQPUT(Hcon, Hobj, &md, &pmo, (MQLONG)strlen((char *)buffer), buffer, &CompCode, &Reason);
  Report("MQPUT", CompCode, Reason);

  {
    MQMD pcfmd = {MQMD_DEFAULT};
    memcpy(pcfmd.Format, MQFMT_ADMIN, (size_t)MQ_FORMAT_LENGTH);
    pcfmd.MsgType = MQMT_REQUEST;
    SetName(pcfmd.ReplyToQ, MQ_Q_NAME_LENGTH, argv[2]);
    buflen = BuildPcf(buffer, argv[2]);
    MQPUT1(Hcon, &od, &pcfmd, &pmo, buflen, buffer, &CompCode, &Reason);
    Report("MQPUT1", CompCode, Reason);
  }

  Selectors[0] = MQCA_Q_NAME;
  Selectors[1] = MQIA_CURRENT_Q_DEPTH;
  MQINQ(Hcon, Hobj, 2, Selectors, 1, IntAttrs, MQ_Q_NAME_LENGTH, CharAttrs, &CompCode, &Reason);
  Report("MQINQ", CompCode, Reason);
  printf("Queue '%.*s' CurrentQDepth %d\n", MQ_Q_NAME_LENGTH, CharAttrs, (int)IntAttrs[0]);

  MQCLOSE(Hcon, &Hobj, MQCO_NONE, &CompCode, &Reason);
  Report("MQCLOSE", CompCode, Reason);

  O_options = MQOO_INPUT_AS_Q_DEF | MQOO_FAIL_IF_QUIESCING;
  MQOPEN(Hcon, &od, O_options, &Hobj, &CompCode, &Reason);
  Report("MQOPEN", CompCode, Reason);

  gmo.Version = MQGMO_VERSION_2;
  gmo.MatchOptions = MQMO_NONE;
  gmo.Options = MQGMO_WAIT | MQGMO_NO_SYNCPOINT | MQGMO_CONVERT | MQGMO_FAIL_IF_QUIESCING;
  gmo.WaitInterval = 100;
  for (;;) {
    MQMD getmd = {MQMD_DEFAULT};
    buflen = sizeof buffer - 1;
    MQGET(Hcon, Hobj, &getmd, &gmo, buflen, buffer, &messlen, &CompCode, &Reason);
    if (Reason == MQRC_NO_MSG_AVAILABLE) {
      printf("MQGET no more messages\n");
      break;
    }
    Report("MQGET", CompCode, Reason);
    got++;
    if (memcmp(getmd.Format, MQFMT_ADMIN, (size_t)MQ_FORMAT_LENGTH) == 0) {
      ShowPcf(buffer, messlen);
    } else {
      buffer[messlen] = '\0';
      printf("message <%s> Persistence %d\n", (char *)buffer, (int)getmd.Persistence);
    }
  }

  MQCLOSE(Hcon, &Hobj, MQCO_NONE, &CompCode, &Reason);
  Report("MQCLOSE", CompCode, Reason);
  MQDISC(&Hcon, &CompCode, &Reason);
  Report("MQDISC", CompCode, Reason);
  printf("got %d\n", got);
  return 0;
}
