#!/usr/bin/env python3
"""Writes engines/zabbix/zmxmondm_template.yaml (the Zabbix 6.0 export
format) from the tables below: python3 tools/zabbix_template.py >
engines/zabbix/zmxmondm_template.yaml. Ids are fixed (a v4-shaped UUID
from each object's name), so that a re-import updates what it made."""
import uuid, sys, json
T = 'zmxmondm monitors'
NS = uuid.UUID('6f1d0c1e-6a0e-4b8f-9a57-2b3c1d9e0a11')


# Zabbix wants version 4 UUIDs.
def uid(name): return uuid.UUID(bytes=uuid.uuid5(NS, name).bytes, version=4).hex

FAST, DISC = 'zmx.batch.fast', 'zmx.batch.discovery'

def q(s):
    return "'" + s.replace("'", "''") + "'"

out = []
def w(indent, text): out.append('  ' * indent + text)

def emit(indent, obj):
    """A small YAML writer: dicts, lists, scalars (quoted), multiline strings as double-quoted JSON."""
    if isinstance(obj, dict):
        for k, v in obj.items():
            if isinstance(v, (dict, list)):
                if not v: continue
                w(indent, k + ':')
                emit(indent + 1, v)
            else:
                w(indent, '%s: %s' % (k, scalar(v)))
    elif isinstance(obj, list):
        for item in obj:
            if isinstance(item, dict):
                first = True
                keys = list(item.items())
                k0, v0 = keys[0]
                if isinstance(v0, (dict, list)):
                    w(indent, '-')
                    emit(indent + 1, item)
                else:
                    w(indent, '- %s: %s' % (k0, scalar(v0)))
                    emit(indent + 1, dict(keys[1:]))
            else:
                w(indent, '- ' + scalar(item))

def scalar(v):
    v = str(v)
    if '\n' in v: return json.dumps(v)
    return q(v)

def steps(*pairs):
    return [{'type': t, 'parameters': list(p)} for t, *p in pairs]

def value_steps(name):
    return steps(('CHECK_JSON_ERROR', '$.%s.error' % name), ('JSONPATH', '$.%s.value' % name))

def instance_steps(name):
    # The line's listing may have failed (then the line is an error object);
    # else the entry of this node, its error or its value.
    return steps(('CHECK_JSON_ERROR', '$.%s.error' % name),
                 ('JSONPATH', '$.%s[?(@.id == "{#ID}")].first()' % name),
                 ('CHECK_JSON_ERROR', '$.error'), ('JSONPATH', '$.value'))

STATE_JS = ("var states = {'Running': 0, 'Paused': 1, 'Start Pending': 2, 'Pause Pending': 3,\n"
            "  'Continue Pending': 4, 'Stop Pending': 5, 'Stopped': 6};\n"
            "return value in states ? states[value] : 7;")
MODE_JS = ("var modes = {'Auto': 0, 'Manual': 1, 'Disabled': 2, 'Boot': 3, 'System': 4};\n"
           "return value in modes ? modes[value] : 5;")

def tags(*pairs): return [{'tag': a, 'value': b} for a, b in pairs]

def dep(name, key, line, value_type='FLOAT', units='', desc='', tagv='system', extra=None, proto=False, master=FAST, history='7d', **kw):
    d = {'uuid': uid(key), 'name': name, 'type': 'DEPENDENT', 'key': key, 'delay': '0', 'history': history}
    # The export's default is UNSIGNED, which refuses a fraction.
    if value_type != 'UNSIGNED': d['value_type'] = value_type
    if value_type == 'CHAR': d['trends'] = '0'
    if units: d['units'] = units
    if desc: d['description'] = desc
    d.update(kw)
    d['preprocessing'] = (instance_steps if proto else value_steps)(line) + (extra or [])
    d['master_item'] = {'key': master}
    d['tags'] = tags(('component', tagv), *([('filesystem', '{#NAME}')] if tagv == 'storage' and proto else []),
                     *([('interface', '{#NAME}')] if tagv == 'network' and proto else []),
                     *([('service', '{#SERVICE}')] if tagv == 'application' and proto else []))
    return d

def trig(expr, name, priority, desc, event=None, opdata=None, scope='performance', deps=None, manual=False, recovery=None):
    t = {'uuid': uid('trigger ' + name), 'expression': expr}
    if recovery:
        t['recovery_mode'] = 'RECOVERY_EXPRESSION'
        t['recovery_expression'] = recovery
    t['name'] = name
    if event: t['event_name'] = event
    if opdata: t['opdata'] = opdata
    t['priority'] = priority
    if manual: t['manual_close'] = 'YES'
    t['description'] = desc
    if deps: t['dependencies'] = deps
    t['tags'] = tags(('scope', scope))
    return t

S = '/' + T + '/'
master_pre = steps(('CHECK_REGEX_ERROR', '^ZBX_NOTSUPPORTED: (.*)', '\\1'))
master_desc = ("zmxcheck batch --config %s: the monitors of the fast lines in one run, one JSON document. "
               "Its dependent items take their values out of it; no key of theirs reaches the agent.")
items = [
    {'uuid': uid(FAST), 'name': 'zmxcheck: values', 'key': FAST, 'delay': '{$ZMX.INTERVAL}', 'history': '0',
     'trends': '0', 'value_type': 'TEXT',
     'description': master_desc % 'zmxcheck-fast.conf',
     'preprocessing': master_pre, 'tags': tags(('component', 'raw'))},
    {'uuid': uid(DISC), 'name': 'zmxcheck: discovery', 'key': DISC, 'delay': '{$ZMX.DISCOVERY.INTERVAL}',
     'history': '0', 'trends': '0', 'value_type': 'TEXT',
     'description': 'zmxcheck batch --config zmxcheck-discovery.conf: logical disks, network interfaces and services with their start mode, one JSON document for the discovery rules.',
     'preprocessing': master_pre, 'tags': tags(('component', 'raw'))},
    dep('Processor time', 'zmx.processor.time', 'processor_time', units='%', tagv='cpu',
        desc='Share of the processors\' time spent on work, over all processors (BRESKOTA,Processor,_Total,% Processor Time).',
        triggers=[trig('min(%szmx.processor.time,5m)>{$ZMX.CPU.UTIL.CRIT}' % S, 'High processor utilization', 'WARNING',
                       'The processors have been busier than {$ZMX.CPU.UTIL.CRIT}% for 5 minutes.',
                       event='High processor utilization (over {$ZMX.CPU.UTIL.CRIT}% for 5m)',
                       opdata='Current utilization: {ITEM.LASTVALUE1}')]),
    dep('Memory available', 'zmx.memory.available', 'memory_available', units='B', tagv='memory',
        desc='Physical memory free for processes (BRESKOTA,Memory,Available Bytes).',
        triggers=[trig('max(%szmx.memory.available,5m)<{$ZMX.MEMORY.AVAILABLE.MIN}' % S, 'Lack of available memory', 'AVERAGE',
                       'Less than {$ZMX.MEMORY.AVAILABLE.MIN} of physical memory has been available for 5 minutes.',
                       event='Lack of available memory (below {$ZMX.MEMORY.AVAILABLE.MIN} for 5m)',
                       opdata='Available: {ITEM.LASTVALUE1}', scope='capacity')]),
    dep('Memory committed', 'zmx.memory.committed', 'memory_committed', units='B', tagv='memory',
        desc='Virtual memory committed (BRESKOTA,Memory,Committed Bytes).'),
    dep('Commit limit', 'zmx.memory.commit.limit', 'commit_limit', units='B', tagv='memory',
        desc='The most virtual memory that can be committed (BRESKOTA,Memory,Commit Limit).'),
    dep('Commit in use', 'zmx.memory.commit.pused', 'commit_in_use', units='%', tagv='memory',
        desc='Committed memory as a share of the commit limit (BRESKOTA,Memory,% Committed Bytes In Use).',
        triggers=[trig('min(%szmx.memory.commit.pused,5m)>{$ZMX.COMMIT.PUSED.MAX}' % S, 'Committed memory near its limit', 'AVERAGE',
                       'More than {$ZMX.COMMIT.PUSED.MAX}% of the commit limit has been committed for 5 minutes: allocations may soon fail.',
                       event='Committed memory near its limit (over {$ZMX.COMMIT.PUSED.MAX}% for 5m)',
                       opdata='In use: {ITEM.LASTVALUE1}', scope='capacity')]),
    dep('Paging file usage', 'zmx.paging.pused', 'paging_usage', units='%', tagv='memory',
        desc='Share of the paging files in use (BRESKOTA,Paging File,_Total,% Usage). A host without a paging file (Linux without swap) has no value.',
        triggers=[trig('min(%szmx.paging.pused,5m)>{$ZMX.PAGING.PUSED.MAX}' % S, 'High paging file usage', 'WARNING',
                       'More than {$ZMX.PAGING.PUSED.MAX}% of the paging files has been in use for 5 minutes.',
                       event='High paging file usage (over {$ZMX.PAGING.PUSED.MAX}% for 5m)',
                       opdata='In use: {ITEM.LASTVALUE1}', scope='capacity')]),
    dep('Up time', 'zmx.system.uptime', 'up_time', units='uptime', tagv='system',
        desc='Seconds since the system started (BRESKOTA,System,System Up Time).',
        triggers=[trig('last(%szmx.system.uptime)<10m' % S, '{HOST.NAME} has been restarted', 'WARNING',
                       'The host\'s up time is less than 10 minutes.', event='{HOST.NAME} has been restarted (up time < 10m)',
                       scope='notice', manual=True),
                  trig('nodata(%szmx.system.uptime,{$ZMX.NODATA.TIMEOUT})=1' % S, 'No data from zmxcheck', 'AVERAGE',
                       'No value has come through zmxcheck for {$ZMX.NODATA.TIMEOUT}: the agent is not reached, zmxcheck '
                       'is not installed where the agent\'s UserParameter lines say, or the monitor API library is not '
                       'ready. The item "zmxcheck: values" shows why.',
                       event='No data from zmxcheck for {$ZMX.NODATA.TIMEOUT}', scope='availability')]),
]

disk_crit = 'Disk {#NAME}: free space critically low'
disk_warn = 'Disk {#NAME}: free space low'
crit_expr = 'last(%szmx.disk.pfree[{#ID}])<{$ZMX.DISK.PFREE.MIN.CRIT:"{#NAME}"}' % S
warn_expr = 'last(%szmx.disk.pfree[{#ID}])<{$ZMX.DISK.PFREE.MIN.WARN:"{#NAME}"}' % S

def lld_paths(*pairs): return [{'lld_macro': a, 'path': b} for a, b in pairs]

def rule(name, key, line, desc, conditions, prototypes, triggers=None, graphs=None, extra_paths=()):
    r = {'uuid': uid(key), 'name': name, 'type': 'DEPENDENT', 'key': key, 'delay': '0',
         'filter': {'evaltype': 'AND', 'conditions': conditions},
         'lifetime': '{$ZMX.LLD.LIFETIME}', 'description': desc, 'item_prototypes': prototypes}
    if triggers: r['trigger_prototypes'] = triggers
    if graphs: r['graph_prototypes'] = graphs
    r['master_item'] = {'key': DISC}
    r['lld_macro_paths'] = lld_paths(('{#ID}', '$.id'), ('{#NAME}', '$.name'), ('{#GUINAME}', '$.gui_name'), *extra_paths)
    r['preprocessing'] = steps(('CHECK_JSON_ERROR', '$.%s.error' % line), ('JSONPATH', '$.%s' % line),
                               ('DISCARD_UNCHANGED_HEARTBEAT', '{$ZMX.LLD.HEARTBEAT}'))
    return r

def cond(macro, value, letter, neg=False):
    c = {'macro': macro, 'value': value}
    if neg: c['operator'] = 'NOT_MATCHES_REGEX'
    c['formulaid'] = letter
    return c

def gitem(key, color, proto=True):
    return {'color': color, 'item': {'host': T, 'key': key}}

rules = [
    rule('Logical disks', 'zmx.disks.discovery', 'disks',
         'Drives (Windows) or mount points (Linux), filtered by name with {$ZMX.DISK.NAME.MATCHES} and {$ZMX.DISK.NAME.NOT_MATCHES}.',
         [cond('{#NAME}', '{$ZMX.DISK.NAME.MATCHES}', 'A'), cond('{#NAME}', '{$ZMX.DISK.NAME.NOT_MATCHES}', 'B', True)],
         [dep('Disk {#NAME}: free space', 'zmx.disk.pfree[{#ID}]', 'disk_free_percent', units='%', tagv='storage', proto=True,
              desc='Free space as a share of the disk\'s size, as its users can use it.',
              trigger_prototypes=[
                  trig(crit_expr, disk_crit, 'HIGH', 'Less than {$ZMX.DISK.PFREE.MIN.CRIT:"{#NAME}"}% of the disk is free.',
                       event='Disk {#NAME}: free space below {$ZMX.DISK.PFREE.MIN.CRIT:"{#NAME}"}%',
                       opdata='Free: {ITEM.LASTVALUE1}', scope='capacity'),
                  trig(warn_expr, disk_warn, 'WARNING', 'Less than {$ZMX.DISK.PFREE.MIN.WARN:"{#NAME}"}% of the disk is free.',
                       event='Disk {#NAME}: free space below {$ZMX.DISK.PFREE.MIN.WARN:"{#NAME}"}%',
                       opdata='Free: {ITEM.LASTVALUE1}', scope='capacity',
                       deps=[{'name': disk_crit, 'expression': crit_expr}])]),
          dep('Disk {#NAME}: free bytes', 'zmx.disk.free[{#ID}]', 'disk_free', units='B', tagv='storage', proto=True,
              desc='Free space in bytes (Free Megabytes times 1,048,576).')],
         graphs=[{'uuid': uid('graph disk'), 'name': 'Disk {#NAME}: free space', 'graph_items': [
             gitem('zmx.disk.free[{#ID}]', '1A7C11')]}]),
    rule('Network interfaces', 'zmx.interfaces.discovery', 'interfaces',
         'Interfaces by the name the system gives them, filtered with {$ZMX.NET.IF.NAME.MATCHES} and {$ZMX.NET.IF.NAME.NOT_MATCHES}.',
         [cond('{#NAME}', '{$ZMX.NET.IF.NAME.MATCHES}', 'A'), cond('{#NAME}', '{$ZMX.NET.IF.NAME.NOT_MATCHES}', 'B', True)],
         [dep('Interface {#NAME}: bytes received per second', 'zmx.net.received[{#ID}]', 'net_received', units='Bps', tagv='network', proto=True),
          dep('Interface {#NAME}: bytes sent per second', 'zmx.net.sent[{#ID}]', 'net_sent', units='Bps', tagv='network', proto=True),
          dep('Interface {#NAME}: bytes per second', 'zmx.net.total[{#ID}]', 'net_total', units='Bps', tagv='network', proto=True)],
         graphs=[{'uuid': uid('graph net'), 'name': 'Interface {#NAME}: traffic', 'graph_items': [
             gitem('zmx.net.received[{#ID}]', '1A7C11'), gitem('zmx.net.sent[{#ID}]', '2774A4')]}]),
    rule('Services', 'zmx.services.discovery', 'services',
         'Win32 services (none on Linux), filtered by name ({$ZMX.SERVICE.NAME.MATCHES}, {$ZMX.SERVICE.NAME.NOT_MATCHES}) and by start mode ({$ZMX.SERVICE.STARTMODE.MATCHES}, {$ZMX.SERVICE.STARTMODE.NOT_MATCHES}): automatic services only by default. {#SERVICE} is the service\'s name, {#GUINAME} its display name.',
         [cond('{#SERVICE}', '{$ZMX.SERVICE.NAME.MATCHES}', 'A'), cond('{#SERVICE}', '{$ZMX.SERVICE.NAME.NOT_MATCHES}', 'B', True),
          cond('{#STARTMODE}', '{$ZMX.SERVICE.STARTMODE.MATCHES}', 'C'), cond('{#STARTMODE}', '{$ZMX.SERVICE.STARTMODE.NOT_MATCHES}', 'D', True)],
         [dep('Service {#GUINAME} ({#SERVICE}): state', 'zmx.service.state[{#ID}]', 'service_state', value_type='UNSIGNED',
              tagv='application', proto=True, extra=steps(('JAVASCRIPT', STATE_JS)), valuemap={'name': 'Service state'},
              desc='The service\'s state (Win32_Service State).',
              trigger_prototypes=[trig('min(%szmx.service.state[{#ID}],#3)<>0' % S,
                                       'Service {#GUINAME} ({#SERVICE}) is not running', 'AVERAGE',
                                       'The service is started automatically but has not been running for the last three checks.',
                                       event='Service {#SERVICE} is not running', opdata='Current state: {ITEM.LASTVALUE1}',
                                       scope='availability')]),
          dep('Service {#GUINAME} ({#SERVICE}): start mode', 'zmx.service.startmode[{#ID}]', 'services', value_type='UNSIGNED',
              tagv='application', proto=True, master=DISC, extra=steps(('JAVASCRIPT', MODE_JS)),
              valuemap={'name': 'Service start mode'}, desc='How the service is started (Win32_Service StartMode).')],
         extra_paths=(('{#SERVICE}', '$.cim_value'), ('{#STARTMODE}', '$.value'))),
]

macros = [
    ('{$ZMX.INTERVAL}', '1m', 'How often zmxcheck reads the values (one process per host each time).'),
    ('{$ZMX.DISCOVERY.INTERVAL}', '1h', 'How often zmxcheck lists disks, interfaces and services.'),
    ('{$ZMX.LLD.HEARTBEAT}', '1d', 'A discovery that did not change is processed again after this long.'),
    ('{$ZMX.LLD.LIFETIME}', '7d', 'How long items of a node no longer discovered are kept.'),
    ('{$ZMX.NODATA.TIMEOUT}', '30m', 'No value from zmxcheck for this long raises a problem.'),
    ('{$ZMX.CPU.UTIL.CRIT}', '90', 'Processor time (%) above which, for 5 minutes, a problem is raised.'),
    ('{$ZMX.MEMORY.AVAILABLE.MIN}', '20M', 'Available memory (bytes) below which, for 5 minutes, a problem is raised.'),
    ('{$ZMX.COMMIT.PUSED.MAX}', '90', 'Commit in use (% of the commit limit) above which, for 5 minutes, a problem is raised.'),
    ('{$ZMX.PAGING.PUSED.MAX}', '80', 'Paging file usage (%) above which, for 5 minutes, a problem is raised.'),
    ('{$ZMX.DISK.PFREE.MIN.WARN}', '20', 'Free disk space (%) below which a warning is raised. Context: the disk\'s name ({$ZMX.DISK.PFREE.MIN.WARN:"D:"}).'),
    ('{$ZMX.DISK.PFREE.MIN.CRIT}', '10', 'Free disk space (%) below which a high problem is raised. Context: the disk\'s name.'),
    ('{$ZMX.DISK.NAME.MATCHES}', '.+', 'Disks to discover (regular expression on the name).'),
    ('{$ZMX.DISK.NAME.NOT_MATCHES}', '^(/dev|/sys|/run|/proc|.+/shm$|/snap/)', 'Disks not to discover: the pseudo file systems of Linux.'),
    ('{$ZMX.NET.IF.NAME.MATCHES}', '.+', 'Interfaces to discover (regular expression on the name).'),
    ('{$ZMX.NET.IF.NAME.NOT_MATCHES}', '(^Software Loopback Interface|^NULL[0-9.]*$|^[Ll]o[0-9.]*$|^_Total$|^isatap|^Teredo|^6to4|^WAN Miniport|^[Vv]eth[0-9a-z]+$|^docker[0-9]+|^br-[a-z0-9]{12})',
     'Interfaces not to discover: loopback, tunnels and container bridges.'),
    ('{$ZMX.SERVICE.NAME.MATCHES}', '^.*$', 'Services to discover (regular expression on the service\'s name).'),
    ('{$ZMX.SERVICE.NAME.NOT_MATCHES}', '^(?:RemoteRegistry|MMCSS|gupdate|gupdatem|sppsvc|gpsvc|MapsBroker|DoSvc|edgeupdate|edgeupdatem|clr_optimization_v.+|tiledatamodelsvc|WbioSrvc|sppsvc)$',
     'Services not to discover: automatic services that stop by design.'),
    ('{$ZMX.SERVICE.STARTMODE.MATCHES}', '^Auto$', 'Start modes to discover (Auto, Manual, Disabled, Boot, System): automatic services only.'),
    ('{$ZMX.SERVICE.STARTMODE.NOT_MATCHES}', '^CHANGE_IF_NEEDED$', 'Start modes not to discover.'),
]

graphs = [
    {'uuid': uid('graph cpu'), 'name': 'zmxmondm: processor time', 'ymin_type_1': 'FIXED', 'ymax_type_1': 'FIXED',
     'graph_items': [gitem('zmx.processor.time', '1A7C11')]},
    {'uuid': uid('graph mem'), 'name': 'zmxmondm: memory', 'graph_items': [
        gitem('zmx.memory.available', '1A7C11'), gitem('zmx.memory.committed', 'F63100'), gitem('zmx.memory.commit.limit', '2774A4')]},
    {'uuid': uid('graph paging'), 'name': 'zmxmondm: commit and paging file', 'ymin_type_1': 'FIXED', 'ymax_type_1': 'FIXED',
     'graph_items': [gitem('zmx.memory.commit.pused', 'F63100'), gitem('zmx.paging.pused', '2774A4')]},
]

def graph_widget(x, y, name, proto=False):
    if proto:
        return {'type': 'GRAPH_PROTOTYPE', 'x': str(x), 'y': str(y), 'width': '24', 'height': '5', 'fields': [
            {'type': 'INTEGER', 'name': 'columns', 'value': '1'},
            {'type': 'INTEGER', 'name': 'rows', 'value': '1'},
            {'type': 'GRAPH_PROTOTYPE', 'name': 'graphid', 'value': {'name': name, 'host': T}}]}
    return {'type': 'GRAPH_CLASSIC', 'x': str(x), 'y': str(y), 'width': '12', 'height': '5', 'fields': [
        {'type': 'GRAPH', 'name': 'graphid', 'value': {'name': name, 'host': T}}]}

dashboards = [{'uuid': uid('dashboard'), 'name': 'zmxmondm: system performance', 'pages': [{'widgets': [
    graph_widget(0, 0, 'zmxmondm: processor time'), graph_widget(12, 0, 'zmxmondm: memory'),
    graph_widget(0, 5, 'zmxmondm: commit and paging file'),
    graph_widget(0, 10, 'Disk {#NAME}: free space', True), graph_widget(0, 15, 'Interface {#NAME}: traffic', True)]}]}]

valuemaps = [
    {'uuid': uid('vm state'), 'name': 'Service state', 'mappings': [
        {'value': str(i), 'newvalue': n} for i, n in enumerate(
            ['Running', 'Paused', 'Start pending', 'Pause pending', 'Continue pending', 'Stop pending', 'Stopped', 'Unknown'])]},
    {'uuid': uid('vm mode'), 'name': 'Service start mode', 'mappings': [
        {'value': str(i), 'newvalue': n} for i, n in enumerate(['Automatic', 'Manual', 'Disabled', 'Boot', 'System', 'Unknown'])]},
]

template = {
    'uuid': uid('template'), 'template': T, 'name': T,
    'description': 'Processor, memory, commit, paging file, up time, logical disks, network interfaces and services from the resource monitors, read by zmxcheck: one process per host for all values each interval ({$ZMX.INTERVAL}), one for the discoveries ({$ZMX.DISCOVERY.INTERVAL}). The agent needs engines/zabbix/zmxcheck-linux.conf or zmxcheck-windows.conf.',
    'groups': [{'name': 'Templates/zmxmondm'}],
    'items': items, 'discovery_rules': rules,
    'tags': tags(('class', 'os'), ('target', 'zmxmondm')),
    'macros': [{'macro': m, 'value': v, 'description': d} for m, v, d in macros],
    'dashboards': dashboards, 'valuemaps': valuemaps,
}
doc = {'zabbix_export': {'version': '6.0',
                         'groups': [{'uuid': uid('group'), 'name': 'Templates/zmxmondm'}],
                         'templates': [template], 'graphs': graphs}}
header = """# Monitors of a host running zmxmondm, read through zmxcheck by the Zabbix
# agent (engines/zabbix/zmxcheck-linux.conf or zmxcheck-windows.conf holds
# its UserParameter lines). Import it in Zabbix 6.0 or later
# (Data collection > Templates > Import) and link it to the host.
#
# Two master items run zmxcheck: zmx.batch.fast reads every value of the
# host in one run each {$ZMX.INTERVAL} (a rate is waited for once, not once
# per item), zmx.batch.discovery lists disks, interfaces and services each
# {$ZMX.DISCOVERY.INTERVAL}. Every other item and discovery rule is a
# dependent one: its value is taken out of the master's JSON document by
# preprocessing, the discovered node found by its id (letters, digits and
# _XX only), so no discovered name ever travels in an agent key. A monitor
# without a value carries its reason in the document; "Check for error in
# JSON" makes the item not supported with it.
"""
emit(0, doc)
sys.stdout.write(header + '\n'.join(out) + '\n')
