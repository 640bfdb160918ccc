"""Readable descriptions derived from IBM MQ constant names.

The generator turns the part of a name after its prefix into a short English
phrase: MQRC_UNKNOWN_OBJECT_NAME -> "Unknown object name",
MQRC_NO_MSG_AVAILABLE -> "No message available". Abbreviations that read
badly are spelled out, acronyms stay upper case, and DESCRIPTIONS overrides
whatever a rule cannot get right.
"""

# Abbreviations of IBM's names, spelled out.
WORDS = {
    'Q': 'queue', 'QS': 'queues', 'MGR': 'manager', 'MGRS': 'managers',
    'QMGR': 'queue manager', 'QMGRS': 'queue managers',
    'MSG': 'message', 'MSGS': 'messages', 'DESC': 'description',
    'DEF': 'default', 'DEFS': 'defaults', 'ERR': 'error', 'PARM': 'parameter',
    'PARMS': 'parameters', 'ATTR': 'attribute', 'ATTRS': 'attributes',
    'CONN': 'connection', 'CONNS': 'connections', 'CHL': 'channel',
    'CHLS': 'channels', 'XMIT': 'transmission', 'CANNOT': 'can not',
    'NUM': 'number', 'SEQ': 'sequence', 'LEN': 'length', 'STG': 'storage',
    'STRUC': 'structure', 'STRUCS': 'structures', 'DEST': 'destination',
    'ENV': 'environment', 'CMD': 'command', 'CMDS': 'commands',
    'COMM': 'communication', 'ALLOC': 'allocation', 'OBJ': 'object',
    'PROT': 'protection', 'REPOS': 'repository', 'RESP': 'response',
    'REQ': 'request', 'RCV': 'receive', 'SEC': 'security', 'OPT': 'option',
    'OPTS': 'options', 'DISC': 'disconnect', 'CONV': 'conversion',
    'USERID': 'user ID', 'USERIDS': 'user IDs', 'IDS': 'IDs',
    'SUBS': 'subscriptions', 'PUBS': 'publications', 'SUBID': 'subscription ID',
    'INDOUBT': 'in doubt', 'NAMELIST': 'namelist', 'CHLAUTH': 'CHLAUTH',
    'TOT': 'total', 'AVG': 'average', 'CNT': 'count', 'EXCL': 'exclusive',
    'INCL': 'inclusive', 'PERF': 'performance', 'STATS': 'statistics',
    'RETRY': 'retry', 'SYNC': 'sync', 'MAXIMUM': 'maximum', 'MINIMUM': 'minimum',
    'NONPERSISTENT': 'non-persistent', 'UNIX': 'Unix', 'WINDOWS': 'Windows',
    'JAVA': 'Java', 'ZOS': 'z/OS', 'GUARDIAN': 'Guardian', 'NOTES': 'Notes',
    'REC': 'record', 'RECS': 'records', 'SUB': 'subscription', 'PUB': 'publication',
    'ENC': 'encoding', 'SRC': 'source', 'HOBJ': 'object handle',
    'HCONN': 'connection handle', 'HMSG': 'message handle', 'MCAST': 'multicast',
    'PRECONN': 'pre-connect', 'CHAR': 'character', 'CHARS': 'characters',
    'NP': 'non-persistent', 'UNCOM': 'uncommitted', 'LSTR': 'listener',
    'CLUS': 'cluster', 'RESYNC': 'resync', 'CONVS': 'conversations',
    'INST': 'instance', 'INSTS': 'instances', 'SVC': 'service',
    'HB': 'heartbeat', 'DISP': 'disposition', 'DISPS': 'dispositions',
    'PSID': 'page set ID', 'PAGESET': 'page set', 'LOGLN': 'log length',
    'QTYPE': 'queue type', 'CMDSCOPE': 'command scope', 'XMITQ': 'transmission queue',
    'STR': 'string', 'PKTS': 'packets', 'RCVD': 'received', 'SYSP': 'system parameter',
    'DIR': 'directory', 'DUR': 'durable', 'RECOV': 'recovery', 'ISOTIME': 'ISO time',
    'COMMS': 'communications', 'DATATYPE': 'data type', 'LOWWATER': 'low water',
    'HIGHWATER': 'high water', 'SMDSCONN': 'SMDS connection', 'PAGECLAS': 'page class',
    'AUX': 'auxiliary', 'PFX': 'prefix', 'PFX1': 'prefix 1', 'PFX2': 'prefix 2',
    'CBS': 'MQCB calls', 'CTLS': 'MQCTL calls', 'PUT1S': 'MQPUT1 calls',
    'FS': 'file system', 'RCVR': 'receiver', 'SDR': 'sender', 'SVR': 'server',
    'TPIPE': 'TPIPE', 'ADMIN': 'admin', 'AUTHS': 'authorities',
    'CORREL': 'correlation', 'REPLYTO': 'reply-to', 'IDPW': 'ID and password',
    'TT': 'telemetry', 'MSGFORMAT': 'message format', 'NETBIOS': 'NetBIOS',
    'DECNET': 'DECnet', 'SPX': 'SPX', 'QMGRS': 'queue managers',
}

# Phrases that read better joined.
PHRASES = {'co op': 'co-op', 'non durable': 'non-durable'}

# Words that stay upper case wherever they stand.
ACRONYMS = set('''
    PCF CICS IMS SSL TLS TCP IP LU CF QSG SQL XA XCF UOW CCSID URL DN LDAP OCSP
    CRL AMQP MQTT JAAS API MCA SNA SMDS RBA LRSN DNS IGQ CLWL CHAD SVRCONN
    CLNTCONN CLUSSDR CLUSRCVR RFH DLQ JMS HTTP ID COA COD PAN NAN OK ARM BSDS
    OTMA RRS WLM UR ADS SPN AIX VMS VSE NSK NSS TPF MVS DOS FIPS CFBF CFBS CFGR
    CFH CFIF CFIL CFIN CFSF CFSL CFST SMF GMO PMO SD SRO CNO CD CSP OD MD MDE
    AMS REST SNI MR CPU DSN EBCDIC CRC XQH DLH CIH IIH WIH RMH SCO AIR CBD CTLO
    STS MHO TM TMC PD DH QM MQI MQSC UTF TCPIP VM SIB DQM TP RLE ZLIB ASID LUWID
    JSON CA CN DSP IBM BP PS DB HA DR RDQM TTL LZ4 CSQ SMF SVC ABEND NTLM SASL
    XR RPC URI FTP UDP OS DMHO CMHO SMPO IMPO DMPO BMHO MHBO QMID RAS CCDT
    ACK NACK LSN NHA MQCD MQXR SMS SPI AXREG CPIC LU62 APPL_TAG ESM RACF PSB PST TCB SSLKEYR DH XCF
'''.split())


def describe(tail):
    """Turns the words of a name (after its prefix) into a phrase."""
    out = []
    for word in tail.split('_'):
        if not word:
            continue
        if word in WORDS:
            out.append(WORDS[word])
        elif word.startswith('MQ') or word in ACRONYMS or any(c.isdigit() for c in word):
            out.append(word)
        else:
            out.append(word.lower())
    text = ' '.join(out)
    for phrase, better in PHRASES.items():
        text = text.replace(phrase, better)
    return text[:1].upper() + text[1:]
