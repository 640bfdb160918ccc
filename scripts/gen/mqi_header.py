#!/usr/bin/env python3
"""Writes our MQI definitions from the fact tables in tests/data/mqfacts/
(constant values, character-array forms, structure layouts and lengths for
64-bit Linux, and the published initial values of every field):

  include/cmqc.h    types, the MQI structures, constants, *_DEFAULT and
                    *_ARRAY initialisers, the prototypes of the MQI calls
  include/cmqxc.h   the channel definition MQCD and the exit constants
  include/cmqcfc.h  the PCF structures and constants
  include/cmqzc.h   the installable-services constants
  src/mq/mqi.h      the program's own view: all of the above, the entry
                    point types, the defaults as C++ constexpr objects and
                    a compile-time check of every offset and length
  tests/unit/mq/mqi_layout_table.h  the compiler's view of every structure,
                    which the layout test compares with the fact tables
  tests/headers/defaults_dump.c     a C program that prints the bytes of
                    every structure's default, built by a test in every C and
                    C++ standard

The public headers are plain C89 (and C++98) so that MQ programs written for
any compiler build against them unchanged.

    python3 scripts/gen/mqi_header.py           writes the files
    python3 scripts/gen/mqi_header.py --check   fails when any file is stale
"""
import csv, os, re, sys
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
FACTS = os.path.join(ROOT, 'tests', 'data', 'mqfacts')
INCLUDE = os.path.join(ROOT, 'include')
HEADER = os.path.join(ROOT, 'src', 'mq', 'mqi.h')
TABLE = os.path.join(ROOT, 'tests', 'unit', 'mq', 'mqi_layout_table.h')
DUMP = os.path.join(ROOT, 'tests', 'headers', 'defaults_dump.c')
COMMAND = 'python3 scripts/gen/mqi_header.py'


def rows(name):
    with open(os.path.join(FACTS, name), newline='') as f:
        return list(csv.DictReader(f, delimiter='\t', quoting=csv.QUOTE_NONE))


constants = rows('constants.tsv')
arrays = rows('arrays.tsv')
layouts = [r for r in rows('layouts.tsv') if r['model'] == 'lp64']
lengths = rows('lengths.tsv')
defaults = rows('defaults.tsv')

# Size and alignment of the base types.
BASE = {'MQLONG': (4, 4), 'MQHOBJ': (4, 4), 'MQHCONN': (4, 4), 'MQINT64': (8, 8), 'MQHMSG': (8, 8),
        'MQPTR': (8, 8), 'MQCHAR': (1, 1), 'MQBYTE': (1, 1), 'MQCHARV': (24, 8)}
NESTED = ('MQMD1', 'MQCFH')

# ---- Constants and the header each belongs to ----
MODULES = ('CMQC', 'CMQXC', 'CMQCFC', 'CMQZC')
const = {}  # name -> row, first wins
for c in constants:
    if re.fullmatch(r'[A-Za-z_][A-Za-z0-9_]*', c['name']) and c['name'] not in const:
        const[c['name']] = c


def prefix(name):
    m = re.match(r'[A-Za-z0-9]+_', name)
    return m.group(0) if m else name


def stated_module(c):
    m = re.search(r'CMQ(CFC|XC|ZC|C)\b', c['source'])
    return 'CMQ' + m.group(1) if m else None


# Constants only one binding has (the newer headers') go where most of their
# family already is; a family nobody places goes to cmqc.h.
families = {}
for c in const.values():
    m = stated_module(c)
    if m:
        families.setdefault(prefix(c['name']), Counter())[m] += 1


def module_of_constant(name):
    c = const[name]
    m = stated_module(c)
    if m:
        return m
    fam = families.get(prefix(name))
    return fam.most_common(1)[0][0] if fam else 'CMQC'


const_module = {n: module_of_constant(n) for n in const}


def const_bytes(c):
    """The bytes of a string, bytes or char constant."""
    v = c['value']
    if c['kind'] == 'char':
        return bytes(v[1:-1], 'latin-1').decode('unicode_escape').encode('latin-1')
    return bytes(v[1:-1], 'latin-1').decode('unicode_escape').encode('latin-1')


# ---- Structures ----
structs = []  # in file order
fields = {}
for r in layouts:
    s = r['structure']
    if s not in fields:
        structs.append(s)
        fields[s] = []
    if r['field'].startswith('('):
        continue
    fields[s].append(r)
# MQMD1 is the version-1 descriptor embedded in MQXQH.
fields['MQMD1'] = [dict(r, structure='MQMD1') for r in fields['MQMD'] if r['version_added'] == '1']
structs.insert(structs.index('MQMD') + 1, 'MQMD1')
# Structures embedded in others come first.
for inner in ('MQCFH', 'MQCHARV'):
    structs.remove(inner)
    structs.insert(0, inner)


def is_tail(f):
    return f['ctype'].endswith('[]')


def tail_of(s):
    t = [f for f in fields[s] if is_tail(f)]
    return t[0] if t else None


def module_of_struct(s):
    if s in ('MQCHARV', 'MQMD1'):
        return 'CMQC'
    for suffix in ('_STRUC_ID', '_STRUC_LENGTH', '_STRUC_LENGTH_FIXED', '_LENGTH_1', '_CURRENT_LENGTH'):
        if s + suffix in const:
            return const_module[s + suffix]
    return 'CMQC'


struct_module = {s: module_of_struct(s) for s in structs}


def ctype_info(ct):
    """(declaration template, alignment)"""
    m = re.fullmatch(r'(MQCHAR|MQBYTE)(\d+)', ct)
    if m:
        return f'{ct} %s', 1
    m = re.fullmatch(r'(\w+)\[\]', ct)
    if m:  # the variable part of a PCF structure: IBM's one-element array
        return f'{m.group(1)} %s[1]', BASE[m.group(1)][1]
    m = re.fullmatch(r'(\w+)\[(\d+)\]', ct)
    if m:
        return f'{m.group(1)} %s[{m.group(2)}]', BASE[m.group(1)][1]
    if ct.startswith('PMQ'):
        return f'{ct} %s', 8
    if ct in BASE:
        return f'{ct} %s', BASE[ct][1]
    if ct in NESTED:
        return f'{ct} %s', 4
    raise SystemExit(f'unknown type {ct}')


# ---- Initial values ----
defs = {}
for d in defaults:
    defs.setdefault(d['structure'], {})[d['field']] = (d['default_symbol'], d['default_value'])
defs['MQMD1'] = {k: v for k, v in defs['MQMD'].items() if k in {f['field'] for f in fields['MQMD1']}}


def unescape(lit):
    return bytes(lit[1:-1], 'latin-1').decode('unicode_escape').encode('latin-1')


def split_top(s):
    parts, depth, cur, q = [], 0, '', False
    for ch in s:
        if ch == '"':
            q = not q
        if not q and ch == '{':
            depth += 1
        if not q and ch == '}':
            depth -= 1
        if not q and depth == 0 and ch == ',':
            parts.append(cur.strip())
            cur = ''
        else:
            cur += ch
    if cur.strip():
        parts.append(cur.strip())
    return parts


def char_item(b, kind):
    # MQCHAR items are character literals and MQBYTE items numbers, so that
    # neither narrows in a C++ braced initialiser.
    if kind == 'MQBYTE':
        return str(b)
    if 32 <= b < 127 and chr(b) not in "'\\":
        return f"'{chr(b)}'"
    return "'\\0'" if b == 0 else f"'\\x{b:02x}'"


def char_list(data, kind):
    while data and data[-1] == 0:
        data = data[:-1]
    if not data:
        return '0'
    return ','.join(char_item(b, kind) for b in data)


ARRAY_BYTES = {}  # *_ARRAY name -> bytes (those of its base constant)
ARRAY_MODULE = {}
for a in arrays:
    base = const.get(a['base_constant'])
    if base is None:
        continue
    ARRAY_BYTES[a['name']] = const_bytes(base)
    ARRAY_MODULE[a['name']] = const_module[a['base_constant']]


def usable(symbol, module):
    """Whether a default of a structure of this header may name the symbol:
    it is defined there or in cmqc.h, which every header includes."""
    m = const_module.get(symbol) or ARRAY_MODULE.get(symbol)
    return m is not None and (m == module or m == 'CMQC')


def int_value(symbol, value, module):
    if symbol and symbol in const and const[symbol]['kind'] == 'int' \
            and int(const[symbol]['value']) == int(value) and usable(symbol, module):
        return symbol
    return cint(value)


def cint(v):
    n = int(v)
    if n == -2147483648:
        return '(-2147483647 - 1)'
    return f'({n})' if n < 0 else str(n)


def field_bytes(v, n):
    if v in ('', 'nulls', 'zeros'):
        return b'\0' * n
    if v == 'blanks':
        return b' ' * n
    if v.startswith('"'):
        data = unescape(v)
        if len(data) > n:
            raise SystemExit(f'default {v} longer than {n}')
        return data + b'\0' * (n - len(data))
    raise SystemExit(f'bad character default {v}')


def value_init(ct, symbol, v, module):
    """The initialiser of one field in a *_DEFAULT macro."""
    m = re.fullmatch(r'(MQCHAR|MQBYTE)(\d*)', ct)
    if m:
        n = int(m.group(2) or 1)
        data = field_bytes(v, n)
        array = symbol + '_ARRAY' if symbol else None
        if array in ARRAY_BYTES and usable(array, module) and \
                ARRAY_BYTES[array] + b'\0' * (n - len(ARRAY_BYTES[array])) == data:
            return '{' + array + '}' if m.group(2) else array
        if not m.group(2):
            return char_item(data[0], m.group(1))
        return '{' + char_list(data, m.group(1)) + '}'
    m = re.fullmatch(r'(\w+)\[\]', ct)
    if m:
        return '{0}'
    if ct.startswith('PMQ') or ct == 'MQPTR':
        if v not in ('', 'null pointer'):
            raise SystemExit(f'bad pointer default {v}')
        return 'NULL'
    if ct == 'MQCHARV':
        if v in ('', '{null pointer, 0, 0, 0, -3}'):
            return '{MQCHARV_DEFAULT}'
        parts = split_top(v[1:-1])
        return '{' + ', '.join('NULL' if p == 'null pointer' else cint(p) for p in parts) + '}'
    m = re.fullmatch(r'(\w+)\[(\d+)\]', ct)
    if m:
        if v == '':
            return '{0}'
        values = split_top(v[1:-1])
        symbols = split_top(symbol[1:-1]) if symbol.startswith('{') else [''] * len(values)
        if len(values) != int(m.group(2)):
            raise SystemExit(f'{ct} default {v} has the wrong count')
        return '{' + ', '.join(int_value(s, x, module) for s, x in zip(symbols, values)) + '}'
    if ct in NESTED:
        inner = fields[ct]
        if v == '':
            parts = [''] * len(inner)
        else:
            parts = split_top(v[1:-1])
        own = [defs.get(ct, {}).get(f['field'], ('', ''))[1] for f in inner]
        if parts == own or (v == '' and not any(own)):
            return '{' + ct + '_DEFAULT}'
        return '{' + ', '.join(value_init(f['ctype'], '', p, module) for f, p in zip(inner, parts)) + '}'
    if ct in BASE:
        return int_value(symbol, v or '0', module)
    raise SystemExit(f'no default form for {ct}')


def default_items(s, overrides=None):
    module = struct_module[s]
    items = []
    for f in fields[s]:
        symbol, value = defs.get(s, {}).get(f['field'], ('', ''))
        if overrides and f['field'] in overrides:
            symbol, value = overrides[f['field']]
        items.append(value_init(f['ctype'], symbol, value, module))
    return items


def default_macro(name, items):
    lines = [f'#define {name} ' + items[0]]
    lines += ['  ' + i for i in items[1:]]
    return ',\\\n'.join(lines)


# The channel definition has two published initial values: the fact tables
# hold the client-connection one, which a program hands to MQCONNX; the
# general one describes a sender channel over LU 6.2.
DEFAULT_MACROS = [(s, s + '_DEFAULT', None) for s in structs if s != 'MQCHARV']
DEFAULT_MACROS.insert(DEFAULT_MACROS.index(('MQCD', 'MQCD_DEFAULT', None)) + 1,
                      ('MQCD', 'MQCD_CLIENT_CONN_DEFAULT', None))
DEFAULT_MACROS[DEFAULT_MACROS.index(('MQCD', 'MQCD_DEFAULT', None))] = \
    ('MQCD', 'MQCD_DEFAULT', {'ChannelType': ('MQCHT_SENDER', '1'), 'TransportType': ('MQXPT_LU62', '1')})


# ---- Public headers ----
def header_start(w, guard, title, includes):
    w(f'/* {title}')
    w(' *')
    w(' * 64-bit Linux (LP64) definitions, usable from C89 and C++98 onwards.')
    w(f' * Generated by scripts/gen/mqi_header.py from tests/data/mqfacts/; do not edit.')
    w(' */')
    w(f'#ifndef {guard}')
    w(f'#define {guard}')
    w('')
    for inc in includes:
        w(f'#include {inc}')
    if includes:
        w('')
    w('#ifdef __cplusplus')
    w('extern "C" {')
    w('#endif')
    w('')


def header_end(w, guard):
    w('#ifdef __cplusplus')
    w('} /* extern "C" */')
    w('#endif')
    w('')
    w(f'#endif /* {guard} */')


def write_constants(w, module):
    for name, c in const.items():
        if const_module[name] != module:
            continue
        if c['kind'] == 'int':
            w(f'#define {name} {cint(c["value"])}')
        else:
            w(f'#define {name} {c["value"]}')
    arr = [a for a in arrays if a['name'] in ARRAY_BYTES and ARRAY_MODULE[a['name']] == module]
    if arr:
        w('')
        w('/* The character-array forms, for initialising fields. */')
        for a in arr:
            kind = 'MQBYTE' if const[a['base_constant']]['kind'] == 'bytes' else 'MQCHAR'
            data = ARRAY_BYTES[a['name']]
            w(f'#define {a["name"]} ' + ','.join(char_item(b, kind) for b in data))


def write_structs(w, module):
    mine = [s for s in structs if struct_module[s] == module]
    if not mine:
        return
    for s in mine:
        w(f'typedef struct tag{s} {s};')
        w(f'typedef {s} MQPOINTER P{s};')
    w('')
    for s in mine:
        first = min((int(f['version_added']) for f in fields[s] if f['version_added'].isdigit()), default=1)
        w(f'struct tag{s} {{')
        for f in fields[s]:
            decl, _ = ctype_info(f['ctype'])
            ver = f['version_added']
            note = f'offset {f["offset"]}'
            if ver.isdigit() and int(ver) > first:
                note += f', version {ver}'
            if is_tail(f):
                note += ', variable length: the fixed part ends here'
            w(f'  {decl % f["field"]}; /* {note} */')
        w('};')
        w('')
    example = {'CMQC': 'MQMD md = {MQMD_DEFAULT};', 'CMQXC': 'MQCD cd = {MQCD_CLIENT_CONN_DEFAULT};',
               'CMQCFC': 'MQCFH cfh = {MQCFH_DEFAULT};'}[module]
    w(f'/* Initial values: {example} */')
    if module == 'CMQC':
        w('#define MQCHARV_DEFAULT NULL,0,0,0,MQCCSI_APPL')
    for s, name, overrides in DEFAULT_MACROS:
        if struct_module[s] == module:
            w(default_macro(name, default_items(s, overrides)))
    w('')


TYPES = '''/* ---- Types ---- */
#if !defined(__LP64__) && !defined(_LP64)
#error "these MQI definitions are for 64-bit (LP64) platforms"
#endif

#define MQENTRY
#define MQPOINTER *

typedef unsigned char MQBYTE;
typedef char MQCHAR;
typedef int MQLONG;
typedef unsigned int MQULONG;
typedef MQLONG MQBOOL;
typedef signed char MQINT8;
typedef unsigned char MQUINT8;
typedef short MQINT16;
typedef unsigned short MQUINT16;
typedef MQLONG MQINT32;
typedef MQULONG MQUINT32;
typedef long MQINT64;
typedef unsigned long MQUINT64;
typedef float MQFLOAT32;
typedef double MQFLOAT64;
typedef void MQPOINTER MQPTR;
typedef MQLONG MQHCONN;
typedef MQLONG MQHOBJ;
typedef MQINT64 MQHMSG;

typedef MQBYTE MQPOINTER PMQBYTE;
typedef MQCHAR MQPOINTER PMQCHAR;
typedef MQLONG MQPOINTER PMQLONG;
typedef MQULONG MQPOINTER PMQULONG;
typedef MQBOOL MQPOINTER PMQBOOL;
typedef MQINT8 MQPOINTER PMQINT8;
typedef MQUINT8 MQPOINTER PMQUINT8;
typedef MQINT16 MQPOINTER PMQINT16;
typedef MQUINT16 MQPOINTER PMQUINT16;
typedef MQINT32 MQPOINTER PMQINT32;
typedef MQUINT32 MQPOINTER PMQUINT32;
typedef MQINT64 MQPOINTER PMQINT64;
typedef MQUINT64 MQPOINTER PMQUINT64;
typedef MQFLOAT32 MQPOINTER PMQFLOAT32;
typedef MQFLOAT64 MQPOINTER PMQFLOAT64;
typedef void MQPOINTER PMQVOID;
typedef MQPTR MQPOINTER PMQPTR;
typedef MQHCONN MQPOINTER PMQHCONN;
typedef MQHOBJ MQPOINTER PMQHOBJ;
typedef MQHMSG MQPOINTER PMQHMSG;
typedef PMQBYTE MQPOINTER PPMQBYTE;
typedef PMQCHAR MQPOINTER PPMQCHAR;
typedef PMQLONG MQPOINTER PPMQLONG;
typedef PMQVOID MQPOINTER PPMQVOID;
'''

# The MQI calls: (name, parameters, header). Structure parameters are
# PMQVOID where the call takes more than one version of a structure.
CALLS = [
    ('MQBACK', 'MQHCONN Hconn, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQBEGIN', 'MQHCONN Hconn, PMQVOID pBeginOptions, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQBUFMH', 'MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pBufMsgHOpts, PMQVOID pMsgDesc, MQLONG BufferLength, '
     'PMQVOID pBuffer, PMQLONG pDataLength, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQCB', 'MQHCONN Hconn, MQLONG Operation, PMQVOID pCallbackDesc, MQHOBJ Hobj, PMQVOID pMsgDesc, '
     'PMQVOID pGetMsgOpts, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQCLOSE', 'MQHCONN Hconn, PMQHOBJ pHobj, MQLONG Options, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQCMIT', 'MQHCONN Hconn, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQCONN', 'PMQCHAR pQMgrName, PMQHCONN pHconn, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQCONNX', 'PMQCHAR pQMgrName, PMQCNO pConnectOpts, PMQHCONN pHconn, PMQLONG pCompCode, PMQLONG pReason',
     'CMQC'),
    ('MQCRTMH', 'MQHCONN Hconn, PMQVOID pCrtMsgHOpts, PMQHMSG pHmsg, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQCTL', 'MQHCONN Hconn, MQLONG Operation, PMQVOID pControlOpts, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQDISC', 'PMQHCONN pHconn, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQDLTMH', 'MQHCONN Hconn, PMQHMSG pHmsg, PMQVOID pDltMsgHOpts, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQDLTMP', 'MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pDltPropOpts, PMQVOID pName, PMQLONG pCompCode, '
     'PMQLONG pReason', 'CMQC'),
    ('MQGET', 'MQHCONN Hconn, MQHOBJ Hobj, PMQVOID pMsgDesc, PMQVOID pGetMsgOpts, MQLONG BufferLength, '
     'PMQVOID pBuffer, PMQLONG pDataLength, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQINQ', 'MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG pSelectors, MQLONG IntAttrCount, '
     'PMQLONG pIntAttrs, MQLONG CharAttrLength, PMQCHAR pCharAttrs, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQINQMP', 'MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pInqPropOpts, PMQVOID pName, PMQVOID pPropDesc, '
     'PMQLONG pType, MQLONG ValueLength, PMQVOID pValue, PMQLONG pDataLength, PMQLONG pCompCode, '
     'PMQLONG pReason', 'CMQC'),
    ('MQMHBUF', 'MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pMsgHBufOpts, PMQVOID pName, PMQVOID pMsgDesc, '
     'MQLONG BufferLength, PMQVOID pBuffer, PMQLONG pDataLength, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQOPEN', 'MQHCONN Hconn, PMQVOID pObjDesc, MQLONG Options, PMQHOBJ pHobj, PMQLONG pCompCode, '
     'PMQLONG pReason', 'CMQC'),
    ('MQPUT', 'MQHCONN Hconn, MQHOBJ Hobj, PMQVOID pMsgDesc, PMQVOID pPutMsgOpts, MQLONG BufferLength, '
     'PMQVOID pBuffer, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQPUT1', 'MQHCONN Hconn, PMQVOID pObjDesc, PMQVOID pMsgDesc, PMQVOID pPutMsgOpts, MQLONG BufferLength, '
     'PMQVOID pBuffer, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQSET', 'MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG pSelectors, MQLONG IntAttrCount, '
     'PMQLONG pIntAttrs, MQLONG CharAttrLength, PMQCHAR pCharAttrs, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQSETMP', 'MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pSetPropOpts, PMQVOID pName, PMQVOID pPropDesc, '
     'MQLONG Type, MQLONG ValueLength, PMQVOID pValue, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQSTAT', 'MQHCONN Hconn, MQLONG Type, PMQVOID pStatus, PMQLONG pCompCode, PMQLONG pReason', 'CMQC'),
    ('MQSUB', 'MQHCONN Hconn, PMQVOID pSubDesc, PMQHOBJ pHobj, PMQHOBJ pHsub, PMQLONG pCompCode, '
     'PMQLONG pReason', 'CMQC'),
    ('MQSUBRQ', 'MQHCONN Hconn, MQHOBJ Hsub, MQLONG Action, PMQVOID pSubRqOpts, PMQLONG pCompCode, '
     'PMQLONG pReason', 'CMQC'),
    ('MQXCNVC', 'MQHCONN Hconn, MQLONG Options, MQLONG SourceCCSID, MQLONG SourceLength, PMQCHAR pSourceBuffer, '
     'MQLONG TargetCCSID, MQLONG TargetLength, PMQCHAR pTargetBuffer, PMQLONG pDataLength, PMQLONG pCompCode, '
     'PMQLONG pReason', 'CMQXC'),
]


def write_calls(w, module):
    mine = [c for c in CALLS if c[2] == module]
    if not mine:
        return
    w('/* ---- The MQI calls ---- */')
    for name, params, _ in mine:
        w(f'void MQENTRY {name}({params});')
    w('')


def public_header(module, guard, title, includes, extra=''):
    out = []
    w = out.append
    header_start(w, guard, title, includes)
    if extra:
        w(extra)
    w('/* ---- Constants ---- */')
    write_constants(w, module)
    w('')
    if any(struct_module[s] == module for s in structs):
        w('/* ---- Structures ---- */')
        write_structs(w, module)
    if module == 'CMQC':
        w('/* The callback of MQCB: an event handler or a message consumer. */')
        w('typedef void MQENTRY MQCB_FUNCTION(MQHCONN Hconn, PMQVOID pMsgDesc, PMQVOID pGetMsgOpts, '
          'PMQVOID pBuffer, PMQCBC pContext);')
        w('typedef MQCB_FUNCTION MQPOINTER PMQCB_FUNCTION;')
        w('')
    write_calls(w, module)
    header_end(w, guard)
    return '\n'.join(out) + '\n'


char_sizes = set()
for s in structs:
    for f in fields[s]:
        m = re.fullmatch(r'(MQCHAR|MQBYTE)(\d+)', f['ctype'])
        if m:
            char_sizes.add((m.group(1), int(m.group(2))))
for extra in [('MQCHAR', n) for n in (4, 8, 12, 20, 28, 32, 48, 64, 128, 256, 264)] + \
             [('MQBYTE', n) for n in (4, 8, 16, 24, 32, 40, 128)]:
    char_sizes.add(extra)
char_types = '\n'.join(f'typedef {k} {k}{n}[{n}];\ntypedef {k}{n} MQPOINTER P{k}{n};'
                       for k, n in sorted(char_sizes)) + '\n'

cmqc = public_header('CMQC', 'PELK_CMQC_H', 'The MQI: types, structures, constants and calls.',
                     ['<stddef.h>'], TYPES + '\n' + char_types)
cmqxc = public_header('CMQXC', 'PELK_CMQXC_H', 'The MQI for channels and exits: MQCD and the exit constants.',
                      ['"cmqc.h"'])
cmqcfc = public_header('CMQCFC', 'PELK_CMQCFC_H',
                       'Programmable command formats (PCF): the structures and constants.', ['"cmqc.h"'])
cmqzc = public_header('CMQZC', 'PELK_CMQZC_H', 'The constants of the installable services.', ['"cmqc.h"'])

# ---- src/mq/mqi.h ----
out = []
w = out.append
w('/* Our definitions of the IBM MQ programming interface (MQI) for 64-bit Linux,')
w(' * as the program uses them: the public headers (types, structures with the')
w(' * fields of every version, constants, initial values and calls), the entry')
w(' * point types, and in C++ the initial values as constexpr objects')
w(' * (MQMD md = MQMD_DEFAULT;) in place of the C initialiser macros.')
w(' *')
w(f' * Generated by scripts/gen/mqi_header.py from the fact tables in tests/data/mqfacts/;')
w(f' * regenerate with: {COMMAND}')
w(' * Do not edit by hand. */')
w('#ifndef PELK_MQ_MQI_H')
w('#define PELK_MQ_MQI_H')
w('')
w('#include <stddef.h>')
w('#include <stdint.h>')
w('')
w('#include "../../include/cmqc.h"')
w('#include "../../include/cmqxc.h"')
w('#include "../../include/cmqcfc.h"')
w('#include "../../include/cmqzc.h"')
w('')
w('#ifdef __cplusplus')
w('extern "C" {')
w('#endif')
w('')
w('/* ---- Entry point types, for calls found at run time ---- */')
FN_NAMES = ['MQCONN', 'MQCONNX', 'MQDISC', 'MQOPEN', 'MQCLOSE', 'MQGET', 'MQPUT', 'MQPUT1', 'MQINQ', 'MQSET',
            'MQBEGIN', 'MQCMIT', 'MQBACK', 'MQSUB', 'MQSUBRQ', 'MQCB', 'MQCTL', 'MQSTAT', 'MQCRTMH', 'MQDLTMH',
            'MQINQMP', 'MQSETMP', 'MQDLTMP', 'MQBUFMH', 'MQMHBUF', 'MQXCNVC']
call_params = {c[0]: c[1] for c in CALLS}
for name in FN_NAMES:
    params = re.sub(r'\bp([A-Z])', r'\1', call_params[name])
    w(f'typedef void (*{name}_FN)({params});')
w('')
w('#ifdef __cplusplus')
w('} /* extern "C" */')
w('#endif')
w('')

# ---- Layout checks ----
w('/* ---- Layout checks: every field offset and every published length ---- */')
w('#ifdef __cplusplus')
w('#define PELK_MQI_ASSERT static_assert')
w('#else')
w('#define PELK_MQI_ASSERT _Static_assert')
w('#endif')
w('#define PELK_MQI_ROUND_UP(n, a) ((((n) + (a) - 1) / (a)) * (a))')
for s in structs:
    for f in fields[s]:
        w(f'PELK_MQI_ASSERT(offsetof({s}, {f["field"]}) == {f["offset"]}, "{s}.{f["field"]} offset");')
for l in lengths:
    s, ver = l['structure'], l['version']
    if s not in fields or not ver.isdigit():
        continue
    present = [f for f in fields[s] if not is_tail(f) and (f['version_added'] or '1').isdigit()
               and int(f['version_added'] or '1') <= int(ver)]
    if not present:
        continue
    last = max(present, key=lambda f: int(f['offset']) + int(f['size']))
    align = max(ctype_info(f['ctype'])[1] for f in present)
    w(f'PELK_MQI_ASSERT(PELK_MQI_ROUND_UP(offsetof({s}, {last["field"]}) + sizeof((({s} *)0)->{last["field"]}), '
      f'{align}) == {l["name"]}, "{l["name"]}");')
# Lengths of a whole structure: the current version, the one length of a
# PCF structure, the fixed part of one with a variable tail (where the tail
# starts). The second fixed length of MQRFH is that of MQRFH2.
WHOLE = {'MQRFH_STRUC_LENGTH_FIXED_2': 'MQRFH2'}


def whole_structure(l):
    if l['name'] in WHOLE:
        return WHOLE[l['name']]
    if l['version'] == 'current' or (l['version'] in ('-', 'fixed part') and
                                     re.fullmatch(l['structure'] + r'_STRUC_LENGTH(_FIXED)?', l['name'])):
        return l['structure']
    return None


for l in lengths:
    whole = whole_structure(l)
    if whole in fields:
        t = tail_of(whole)
        size = f'offsetof({whole}, {t["field"]})' if t else f'sizeof({whole})'
        w(f'PELK_MQI_ASSERT({size} == {l["name"]}, "{l["name"]}");')
w('')

w('#ifdef __cplusplus')
w('/* The published initial value of every structure, as objects. The C macros')
w('   of the same names are replaced: C++ code here copies objects. */')
w('namespace pelk_mqi_initial {')
w('inline constexpr MQCHARV MQCHARV_ = {MQCHARV_DEFAULT};')
for s, name, _ in DEFAULT_MACROS:
    w(f'inline constexpr {s} {name[:-len("DEFAULT")]} = {{{name}}};')
w('}  // namespace pelk_mqi_initial')
w('#undef MQCHARV_DEFAULT')
for s, name, _ in DEFAULT_MACROS:
    w(f'#undef {name}')
w('inline constexpr MQCHARV MQCHARV_DEFAULT = pelk_mqi_initial::MQCHARV_;')
for s, name, _ in DEFAULT_MACROS:
    w(f'inline constexpr {s} {name} = pelk_mqi_initial::{name[:-len("DEFAULT")]};')
w('#endif')
w('')
w('#endif /* PELK_MQ_MQI_H */')
header_text = '\n'.join(out) + '\n'

# ---- The layout table of the test ----
# The structure whose published initial value the fact tables hold.
FACT_DEFAULT = {'MQCD': 'MQCD_CLIENT_CONN_DEFAULT'}
out = []
w = out.append
w('// What the compiler made of every structure of mq/mqi.h: its size, the')
w('// length of its fixed part, its published default object, and the offset,')
w('// size and alignment of each field, for comparison with the fact tables at')
w('// run time.')
w('//')
w('// Generated by scripts/gen/mqi_header.py; regenerate with:')
w(f'// {COMMAND}')
w('#pragma once')
w('')
w('#include <cstddef>')
w('')
w('#include "mq/mqi.h"')
w('')
w('struct MqiFieldLayout {')
w('  const char *Name;  // field name')
w('  size_t Offset;     // offsetof')
w('  size_t Size;       // sizeof the field')
w('  size_t Align;      // alignof the field\'s type')
w('};')
w('')
w('struct MqiStructLayout {')
w('  const char *Name;             // structure name')
w('  size_t Size;                  // sizeof the structure')
w('  size_t FixedSize;             // where its variable-length tail starts, else Size')
w('  const void *Default;          // its MQxx_DEFAULT object')
w('  const MqiFieldLayout *Fields; // its fields in declaration order')
w('  size_t FieldCount;            // how many')
w('};')
w('')
w('#define PELK_FIELD(S, f) {#f, offsetof(S, f), sizeof(S::f), alignof(decltype(S::f))}')
for s in structs:
    w(f'inline constexpr MqiFieldLayout k{s}Fields[] = {{')
    w(',\n'.join(f'    PELK_FIELD({s}, {f["field"]})' for f in fields[s]))
    w('};')
w('#undef PELK_FIELD')
w('')
w('inline constexpr MqiStructLayout kMqiStructLayouts[] = {')


def fixed_size(s):
    t = tail_of(s)
    return f'offsetof({s}, {t["field"]})' if t else f'sizeof({s})'


w(',\n'.join(f'    {{"{s}", sizeof({s}), {fixed_size(s)}, &{FACT_DEFAULT.get(s, s + "_DEFAULT")}, k{s}Fields, '
             f'sizeof k{s}Fields / sizeof k{s}Fields[0]}}' for s in structs))
w('};')
table_text = '\n'.join(out) + '\n'

# ---- The defaults program of the header test ----
out = []
w = out.append
w('/* Prints the bytes of every structure\'s published initial value, taken from')
w(' * the public headers the way MQ programs take them (MQMD md = {MQMD_DEFAULT};),')
w(' * one line per structure: its name, its size and its bytes in hex. The header')
w(' * test builds it as every C and C++ standard and compares the bytes with the')
w(' * fact tables.')
w(' *')
w(' * Generated by scripts/gen/mqi_header.py; regenerate with:')
w(f' * {COMMAND} */')
w('#include <stdio.h>')
w('#include <string.h>')
w('')
w('#include <cmqc.h>')
w('#include <cmqxc.h>')
w('#include <cmqcfc.h>')
w('#include <cmqzc.h>')
w('')
w('static void Dump(const char *name, const void *data, size_t size) {')
w('  const unsigned char *p = (const unsigned char *)data;')
w('  size_t i;')
w('  printf("%s %lu ", name, (unsigned long)size);')
w('  for (i = 0; i < size; i++) printf("%02x", p[i]);')
w('  printf("\\n");')
w('}')
w('')
w('int main(void) {')
w('  static MQCHARV MQCHARV_value = {MQCHARV_DEFAULT};')
for s, name, _ in DEFAULT_MACROS:
    w(f'  static {s} {name}_value = {{{name}}};')
w('  Dump("MQCHARV_DEFAULT", &MQCHARV_value, sizeof MQCHARV_value);')
for s, name, _ in DEFAULT_MACROS:
    w(f'  Dump("{name}", &{name}_value, sizeof {name}_value);')
w('  return 0;')
w('}')
dump_text = '\n'.join(out) + '\n'

stale = []
outputs = [(os.path.join(INCLUDE, 'cmqc.h'), cmqc), (os.path.join(INCLUDE, 'cmqxc.h'), cmqxc),
           (os.path.join(INCLUDE, 'cmqcfc.h'), cmqcfc), (os.path.join(INCLUDE, 'cmqzc.h'), cmqzc),
           (HEADER, header_text), (TABLE, table_text), (DUMP, dump_text)]
for path, text in outputs:
    try:
        with open(path) as f:
            current = f.read()
    except FileNotFoundError:
        current = None
    if current == text:
        continue
    if '--check' in sys.argv[1:]:
        stale.append(os.path.relpath(path, ROOT))
    else:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)
if stale:
    sys.exit(f'out of date, run {COMMAND}: ' + ', '.join(stale))
