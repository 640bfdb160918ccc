#!/usr/bin/env python3
"""Generates the constant tables of the display engine from IBM MQ's
published constants.

    python3 scripts/gen/const_tables.py [--check] [facts-file] [output-dir]

defaults: tests/data/mqfacts/constants.tsv and src/display/tables. Writes
const_tables.h, one const_<group>.cpp per constant-prefix group, the table
index const_index.cpp and the PCF parameter map param_map.cpp. Names and
values come from the facts file; descriptions are derived from the names
(const_words.py) or written by hand (const_data.py); command keywords come
from param_keywords.py. Run it again after changing any of these; the tests
check the generated rows against the facts file, and --check (a unit test)
fails when the committed files differ from what the generator writes.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import const_data  # noqa: E402
import param_keywords  # noqa: E402
from const_words import describe  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
COMMAND = 'python3 scripts/gen/const_tables.py'

# Range markers, masks and structure layout constants are not values that a
# field holds. Layout constants are recognised by the whole rest of the name
# (MQGMO_VERSION_2, but MQIACH_BATCH_SIZE is a parameter); range markers
# are listed.
LAYOUT = re.compile(r'^(CURRENT_VERSION|CURRENT_LENGTH|VERSION_\d+|LENGTH_\d+|SIZE|FIRST|LAST|'
                    r'LAST_USED)$')
RANGE_MARKERS = {
    'MQAT_USER_FIRST', 'MQAT_USER_LAST', 'MQFB_APPL_FIRST', 'MQFB_APPL_LAST',
    'MQFB_IMS_FIRST', 'MQFB_IMS_LAST', 'MQFB_IMS_NACK_1A_REASON_FIRST',
    'MQFB_IMS_NACK_1A_REASON_LAST', 'MQFB_SYSTEM_FIRST', 'MQFB_SYSTEM_LAST',
    'MQMT_APPL_FIRST', 'MQMT_APPL_LAST', 'MQMT_SYSTEM_FIRST', 'MQMT_SYSTEM_LAST',
    'MQRC_APPL_FIRST', 'MQRC_APPL_LAST',
}
# Names that look like layout constants or markers but are values.
VALUES = {'MQTT_FIRST', 'MQCUOWC_FIRST', 'MQCUOWC_LAST', 'MQCFC_LAST', 'MQRMHF_LAST'}


# Generated files by path, written (or checked) at the end.
OUTPUT = {}

# Groups that a lower subsystem reads live in that subsystem's folder, with a
# header of their own that const_tables.h includes: (folder under src/,
# header). Every other group lives in src/display/tables.
HOMES = {
    'ccsid_table': ('convert', 'ccsid_table.h'),
    'reason_table': ('mq', 'reason_table.h'),
}


def emit(path, text):
    OUTPUT[path] = text


def load_facts(path):
    facts = {}
    with open(path, encoding='utf-8') as f:
        next(f)
        for line in f:
            cols = line.rstrip('\n').split('\t')
            name, value, kind = cols[0], cols[1], cols[2]
            if kind == 'int':
                facts[name] = int(value)
            elif kind == 'char':
                text = value[1:-1].encode().decode('unicode_escape')
                facts[name] = ord(text)
            elif kind == 'string':
                facts[name] = value[1:-1]
    return facts


def family(facts, prefix, exclude=()):
    """The names of one prefix that a field can hold, sorted by name."""
    names = []
    for name, value in facts.items():
        if not name.startswith(prefix) or not isinstance(value, int):
            continue
        if name in exclude or name in RANGE_MARKERS or name.endswith('_MASK'):
            continue
        if LAYOUT.match(name[len(prefix):]) and name not in VALUES:
            continue
        names.append(name)
    return sorted(names)


def description(name, prefix):
    if name in const_data.DESCRIPTIONS:
        return const_data.DESCRIPTIONS[name]
    return describe(name[len(prefix):])


def flag_order(rows):
    """Combinations first (more bits first), then single bits by value,
    then the rows of value 0."""
    def key(row):
        bits = bin(row[0] & 0xFFFFFFFF).count('1')
        if bits == 0:
            return (2, 0, 0, row[1])
        if bits > 1:
            return (0, -bits, row[0] & 0xFFFFFFFF, row[1])
        return (1, 0, row[0] & 0xFFFFFFFF, row[1])
    return sorted(rows, key=key)


def c_string(text):
    if text is None:
        return 'nullptr'
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def c_value(value):
    if isinstance(value, str):
        return c_string(value)
    return str(value)


# A group (one generated file) holds tables (symbol, kind, slices, slice
# prefixes[, named slices]); a slice is (prefix or label, rows) and a row
# (value, name, description, keyword). A named slice is a table of its own
# made of the rows of the slice with that label. Kinds: 'names' (sorted by name within each prefix), 'flags'
# (combinations first), 'field' (rows in an order of our own), 'strings'
# (the value is text).


def names_slices(facts, prefixes, keywords=False, exclude=()):
    slices = []
    for prefix in prefixes:
        rows = []
        for name in family(facts, prefix, exclude):
            extra = param_keywords.KEYWORDS.get(name) if keywords else None
            rows.append((facts[name], name, description(name, prefix), extra))
        slices.append((prefix, rows))
    return slices


def flags_slices(facts, prefixes):
    slices = []
    for prefix in prefixes:
        rows = [(facts[n], n, description(n, prefix), None) for n in family(facts, prefix)]
        slices.append((prefix, flag_order(rows)))
    return slices


def build(facts):
    groups = []

    # Reason codes: MQRC_, MQRCCF_, then the feedback codes, so that a
    # feedback code used as a reason is described too. The feedback table
    # is the tail of the same rows: an empty row, then the MQFB_ codes.
    feedback = names_slices(facts, ['MQFB_'])[0][1]
    reason = names_slices(facts, ['MQRC_', 'MQRCCF_']) + [('Feedback', [(0, '', '', None)] + feedback)]
    # The call report names reasons below the display, so these rows live
    # with the MQ interface.
    groups.append(('reason_table', 'Reason and feedback codes', [
        ('Reason', 'names', reason, ['MQRC_', 'MQRCCF_'], ['Feedback']),
    ], HOMES['reason_table']))

    params = ['MQBACF_', 'MQCA_', 'MQCACF_', 'MQCACH_', 'MQCAMO_', 'MQGACF_', 'MQIA_',
              'MQIACF_', 'MQIACH_', 'MQIAMO_', 'MQIAMO64_']
    param_slices = names_slices(facts, params, keywords=True)
    held = {row[1] for _, rows in param_slices for row in rows}
    stray = sorted(set(param_keywords.KEYWORDS) - held)
    if stray:
        raise SystemExit('keywords for names outside the parameter table: ' + ', '.join(stray))
    groups.append(('const_param', 'PCF parameter identifiers with their command keywords', [
        ('ParameterId', 'names', param_slices, params),
    ]))

    pcf = ['MQCMD_', 'MQCFT_', 'MQCFC_', 'MQCFOP_', 'MQCC_', 'MQRQ_', 'MQOT_',
           'MQAUTH_', 'MQZAET_', 'MQEVO_', 'MQEVR_', 'MQSYSP_TYPE_']
    api_ops = []
    for op in const_data.API_OPERATIONS:
        api_ops.append((facts['MQXF_' + op], 'MQ' + op, 'The MQ' + op + ' call', None))
    errors = [(v, n, d, None) for v, n, d in const_data.CHANNEL_ERRORS]
    groups.append(('const_pcf', 'PCF commands, structure types, events and their values', [
        ('Pcf', 'names', names_slices(facts, pcf), pcf),
        ('ApiOperations', 'field', [('', api_ops)], []),
        ('ChannelErrors', 'field', [('', errors)], []),
    ]))

    attrs = ['MQ_CERT_VAL_POLICY_', 'MQ_SUITE_B_', 'MQADOPT_', 'MQADPCTX_', 'MQAIT_',
             'MQAT_', 'MQAUTHENTICATE_', 'MQCFCONLOS_', 'MQCHAD_', 'MQCHK_', 'MQCHLA_',
             'MQCHT_', 'MQCLWL_USEQ_', 'MQCLXQ_', 'MQCOMPRESS_', 'MQDL_', 'MQGUR_',
             'MQIGQ_', 'MQIGQPA_', 'MQIMGRCOV_', 'MQIPADDR_', 'MQLDAP_',
             'MQMDS_', 'MQMEDIMGINTVL_', 'MQMEDIMGLOGLN_', 'MQMEDIMGSCHED_', 'MQMON_',
             'MQPL_', 'MQPROP_', 'MQPSCLUS_', 'MQPSM_', 'MQQA_', 'MQQDT_', 'MQQT_',
             'MQRCVTIME_', 'MQRDNS_', 'MQRECORDING_', 'MQSCYC_', 'MQSECCOMM_', 'MQSP_',
             'MQSQQM_', 'MQSSL_', 'MQSVC_CONTROL_', 'MQSYNCPOINT_', 'MQTC_',
             'MQTCPKEEP_', 'MQTCPSTACK_', 'MQTRAXSTR_', 'MQTT_', 'MQUNDELIVERED_',
             'MQUS_', 'MQUSEDLQ_', 'MQXPT_']
    # Sub-prefixes that the parameter map addresses inside a family.
    subs = ['MQADOPT_CHECK_', 'MQADOPT_TYPE_', 'MQLDAP_AUTHORMD_', 'MQLDAP_NESTGRP_',
            'MQQA_BACKOUT_', 'MQQA_GET_', 'MQQA_PUT_']
    groups.append(('const_attr', 'Values of object attributes (the PCF parameter map)', [
        ('Attributes', 'names', names_slices(facts, attrs), attrs + subs),
    ]))

    enc = [(v, n, d, None) for n, v, d in const_data.ENCODINGS]
    ccsid = [(facts[v] if isinstance(v, str) else v, n, d, None)
             for v, n, d in const_data.CCSID_NAMES]
    prio = [(v, n, d, None) for n, v, d in const_data.PRIORITIES]
    fmt_rows = []
    for name, desc in FORMATS:
        fmt_rows.append((facts[name], name, desc, None))
    tables = []
    for prefix in ['MQRO_', 'MQMF_', 'MQMDEF_', 'MQDHF_', 'MQPMRF_', 'MQRMHF_',
                   'MQCADSD_', 'MQIIH_']:
        tables.append((prefix[:-1], 'flags', flags_slices(facts, [prefix]), [prefix]))
    for prefix in ['MQMT_', 'MQPER_', 'MQCRC_', 'MQCUOWC_', 'MQCLT_', 'MQCCT_',
                   'MQCTES_', 'MQWIH_', 'MQITS_', 'MQICM_', 'MQISS_']:
        tables.append((prefix[:-1], 'names', names_slices(facts, [prefix]), [prefix]))
    tables += [
        ('Encodings', 'field', [('', enc)], []),
        ('Priorities', 'field', [('', prio)], []),
        ('FormatNames', 'strings', [('', fmt_rows)], []),
    ]
    # Text conversion names CCSIDs too, so the CCSID rows live with it.
    groups.append(('ccsid_table', 'Names of coded character set identifiers', [
        ('Ccsids', 'field', [('', ccsid)], []),
    ], HOMES['ccsid_table']))
    groups.append(('const_header', 'Fields of the message descriptor and the message headers',
                   tables))

    tables = []
    for prefix in ['MQOO_', 'MQCO_', 'MQPMO_', 'MQGMO_', 'MQMO_', 'MQSO_', 'MQSRO_',
                   'MQCNO_', 'MQBO_']:
        tables.append((prefix[:-1], 'flags', flags_slices(facts, [prefix]), [prefix]))
    for prefix in ['MQEC_', 'MQGS_', 'MQSS_', 'MQSEG_']:
        tables.append((prefix[:-1], 'names', names_slices(facts, [prefix]), [prefix]))
    groups.append(('const_api', 'Options and fields of the MQI structures', tables))
    return groups


# The format-name table, in this order; "MQHRF" is in two rows and the
# first one wins.
FORMATS = [
    ('MQFMT_NONE', 'None'),
    ('MQFMT_ADMIN', 'Administration PCF'),
    ('MQFMT_AMQP', 'AMQP Header'),
    ('MQFMT_CHANNEL_COMPLETED', 'Channel completed header'),
    ('MQFMT_CICS', 'CICS'),
    ('MQFMT_COMMAND_1', 'Command PCF 1'),
    ('MQFMT_COMMAND_2', 'Command PCF 2'),
    ('MQFMT_DEAD_LETTER_HEADER', 'Dead Letter Header'),
    ('MQFMT_DIST_HEADER', 'Distribution List Header'),
    ('MQFMT_EMBEDDED_PCF', 'Embedded PCF'),
    ('MQFMT_EVENT', 'Event PCF'),
    ('MQFMT_IMS', 'IMS Header'),
    ('MQFMT_IMS_VAR_STRING', 'IMS String Header'),
    ('MQFMT_MD_EXTENSION', 'MQMD Extension Header'),
    ('MQFMT_PCF', 'PCF'),
    ('MQFMT_REF_MSG_HEADER', 'Reference Message Header'),
    ('MQFMT_RF_HEADER', 'RF Header'),
    ('MQFMT_RF_HEADER_1', 'RF Header 1'),
    ('MQFMT_RF_HEADER_2', 'RF Header 2'),
    ('MQFMT_STRING', 'String'),
    ('MQFMT_TRIGGER', 'Trigger Message'),
    ('MQFMT_WORK_INFO_HEADER', 'WIH Header'),
    ('MQFMT_XMIT_Q_HEADER', 'Transmission Queue Header'),
]

KIND_ENUM = {'names': 'ConstTableKind::Names', 'flags': 'ConstTableKind::Flags',
             'field': 'ConstTableKind::Field', 'strings': 'ConstTableKind::Strings'}


def header_banner(what):
    return ('// Generated by %s from IBM MQ\'s published constants\n'
            '// (tests/data/mqfacts/constants.tsv); do not edit. %s\n' % (COMMAND, what))


def symbol_of(prefix):
    return prefix.rstrip('_') if prefix else prefix


def write_group(out_dir, stem, comment, tables, declarations, index, home=None):
    header = '%s/%s' % home if home else 'display/tables/const_tables.h'
    lines = [header_banner(comment + '.'), '#include "%s"' % header, '']
    lines.append('namespace {')
    lines.append('')
    lines.append('// Value, Name, Description, Extra (command keyword)')
    defs = []
    for symbol, kind, slices, slice_prefixes, *named in tables:
        array = 'k' + symbol + 'Rows'
        rows = [r for _, sl in slices for r in sl]
        lines.append('constexpr ConstRow %s[] = {' % array)
        for value, name, desc, extra in rows:
            lines.append('    {%s, %s, %s, %s},' % (c_value(value), c_string(name), c_string(desc),
                                                  c_string(extra)))
        lines.append('};')
        lines.append('')
        defs.append('constinit const ConstTable %s{%s};' % (symbol, array))
        declarations.append((symbol, kind, None))
        index.append((symbol, symbol, kind, len(rows)))
        # Prefix slices inside the table.
        names = [r[1] for r in rows]
        for prefix in slice_prefixes:
            first = next((i for i, n in enumerate(names) if n.startswith(prefix)), None)
            if first is None:
                raise SystemExit('no rows for slice ' + prefix)
            last = first
            while last < len(names) and names[last].startswith(prefix):
                last += 1
            if any(n.startswith(prefix) for n in names[last:]):
                raise SystemExit('slice %s is not contiguous' % prefix)
            sym = symbol_of(prefix)
            if sym != symbol:
                defs.append('constinit const ConstTable %s{%s + %d, %d};' % (sym, array, first,
                                                                          last - first))
                declarations.append((sym, kind, prefix))
            index.append((prefix, sym, kind, last - first))
        start = 0
        for label, sl in slices:
            if named and label in named[0]:
                defs.append('constinit const ConstTable %s{%s + %d, %d};' % (label, array, start, len(sl)))
                declarations.append((label, kind, None))
                index.append((label, label, kind, len(sl)))
            start += len(sl)
    lines.append('}  // namespace')
    lines.append('')
    lines.append('namespace ConstTables {')
    lines.extend(defs)
    lines.append('}  // namespace ConstTables')
    emit(os.path.join(out_dir, stem + '.cpp'), '\n'.join(lines) + '\n')


def declaration_lines(declarations, counts):
    lines = []
    for sym, kind, prefix in declarations:
        what = ('rows of %s' % prefix) if prefix else kind
        lines.append('extern const ConstTable %s;  // %d rows, %s' % (sym, counts[sym], what))
    return lines


def write_home_header(path, comment, declarations, index):
    """The header of a group that lives below the display."""
    counts = {sym: n for key, sym, _, n in index}
    lines = [header_banner(comment + '.'), '#pragma once', '', '#include "common/const_row.h"', '',
             'namespace ConstTables {', '']
    lines += declaration_lines(declarations, counts)
    lines += ['', '}  // namespace ConstTables']
    emit(path, '\n'.join(lines) + '\n')


def parameter_map(facts):
    """Rows (parameter id, parameter name, table symbol) of the PCF map."""
    by_value = {}
    for name in sorted(facts):
        if re.match(r'MQIA(CF|CH)?_', name) and isinstance(facts[name], int):
            by_value.setdefault(facts[name], name)
    rows = []
    for ids, table in const_data.PARAMETER_MAP:
        for pid in ids:
            if isinstance(pid, str):
                name = pid
                pid = facts[name]
            else:
                name = by_value[pid]
            rows.append((pid, name, table))
    return rows


def write_parameter_map(out_dir, facts):
    lines = [header_banner('The PCF parameter map: parameter identifier to value table.'),
             '#include "display/tables/const_tables.h"', '', 'namespace {', '',
             '// ParameterId, ParameterName, Table', 'constexpr ParameterMapRow kRows[] = {']
    for pid, name, table in parameter_map(facts):
        lines.append('    {%d, "%s", &ConstTables::%s},' % (pid, name, table))
    lines += ['};', '', '}  // namespace', '', 'namespace ConstTables {',
              'constinit const std::span<const ParameterMapRow> ParameterMap{kRows};',
              '}  // namespace ConstTables']
    emit(os.path.join(out_dir, 'param_map.cpp'), '\n'.join(lines) + '\n')


def write_index(out_dir, index):
    lines = [header_banner('Every constant table and prefix slice, by key.'),
             '#include "display/tables/const_tables.h"', '', 'namespace {', '',
             '// Key, Table, Kind', 'constexpr ConstTableEntry kEntries[] = {']
    for key, sym, kind, _ in index:
        lines.append('    {"%s", &ConstTables::%s, %s},' % (key, sym, KIND_ENUM[kind]))
    lines += ['};', '', '}  // namespace', '', 'namespace ConstTables {',
              'constinit const std::span<const ConstTableEntry> Index{kEntries};',
              '}  // namespace ConstTables']
    emit(os.path.join(out_dir, 'const_index.cpp'), '\n'.join(lines) + '\n')


def write_header(out_dir, declarations, index, home_headers):
    counts = {sym: n for key, sym, _, n in index}
    lines = [header_banner('The constant tables and their prefix slices.'),
             '#pragma once', '', '#include <span>', '', '#include "common/const_row.h"']
    lines += ['#include "%s"' % h for h in sorted(home_headers)]
    lines += ['',
             '// A slice named after a prefix (MQRC for MQRC_) holds the rows of',
             '// that prefix, sorted by name; flag tables list combinations before',
             '// the bits they cover.',
             'namespace ConstTables {', '']
    lines += declaration_lines(declarations, counts)
    lines += ['',
              '// Every table and slice by key (a prefix such as "MQRO_" or a table',
              '// name such as "Encodings"), for look-ups by name and for checks.',
              'extern const std::span<const ConstTableEntry> Index;', '',
              '// The PCF parameter map: parameter identifier to value table.',
              'extern const std::span<const ParameterMapRow> ParameterMap;', '',
              '}  // namespace ConstTables']
    emit(os.path.join(out_dir, 'const_tables.h'), '\n'.join(lines) + '\n')


def main():
    args = [a for a in sys.argv[1:] if a != '--check']
    check = '--check' in sys.argv[1:]
    facts_path = args[0] if len(args) > 0 else os.path.join(
        ROOT, 'tests', 'data', 'mqfacts', 'constants.tsv')
    out_dir = args[1] if len(args) > 1 else os.path.join(ROOT, 'src', 'display', 'tables')
    facts = load_facts(facts_path)
    missing = [n for n in param_keywords.KEYWORDS if n not in facts]
    if missing:
        raise SystemExit('keywords for unknown parameters: ' + ', '.join(missing))
    src_dir = os.path.dirname(os.path.dirname(out_dir))
    declarations, index = [], []
    home_headers = []
    total = 0
    for stem, comment, tables, *home in build(facts):
        if home:
            folder, header = home[0]
            own = []
            write_group(os.path.join(src_dir, folder), stem, comment, tables, own, index, home[0])
            write_home_header(os.path.join(src_dir, folder, header), comment, own, index)
            home_headers.append('%s/%s' % (folder, header))
        else:
            write_group(out_dir, stem, comment, tables, declarations, index)
        total += sum(len(r) for t in tables for _, r in t[2])
    # The feedback slice also answers to its prefix.
    feedback_rows = next(n for key, sym, _, n in index if key == 'Feedback')
    index.append(('MQFB_', 'Feedback', 'names', feedback_rows))
    write_parameter_map(out_dir, facts)
    write_index(out_dir, index)
    write_header(out_dir, declarations, index, home_headers)
    if check:
        stale = []
        for path, text in sorted(OUTPUT.items()):
            try:
                with open(path, encoding='utf-8') as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                stale.append(os.path.relpath(path, ROOT))
        if stale:
            raise SystemExit('out of date (run %s): %s' % (COMMAND, ', '.join(stale)))
        print('%d generated files are up to date' % len(OUTPUT))
        return
    for path, text in OUTPUT.items():
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
    print('%d rows in %d tables' % (total, len(declarations)))


if __name__ == '__main__':
    main()
