"""Command keywords of PCF parameters: the attribute keyword of the command
language for each parameter identifier that has one."""

KEYWORDS = {
    'MQBACF_ACCOUNTING_TOKEN': 'PUBACCT',
}
