"""The monitoring engines from Debian's packages (tools/setup.sh installs
them), each run by a test as a daemon of its own: its state in a temporary
folder, listening on 127.0.0.1 and a port of the test's own, stopped by its
process id, with every wait bounded.

Nothing here touches the packages' own services, configuration or ports.
"""
import base64
import contextlib
import ctypes
import glob
import gzip
import json
import os
import random
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

import pytest

from helpers import ROOT

ENGINE_FILES = ROOT / "engines"
WINE_SERVER = ROOT / "tools" / "wine-server.sh"
# The engines' own suite runs Wine in a prefix of its own, so that its
# server is ours to stop and no other case's registry values reach it.
ENGINE_PREFIX = ROOT / "build" / "wineprefix-engines"


def need(program, package):
    """Skips a test whose engine is not installed."""
    if not (shutil.which(program) or os.path.exists(program)):
        pytest.skip("%s is missing (tools/setup.sh installs %s)" % (program, package))


def free_port():
    """A port nobody listens on now, below the ephemeral range (Zabbix takes
    no port above 32767) and away from the engines' own defaults."""
    while True:
        port = random.randrange(20000, 32000)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        return port


def wait_for(what, probe, timeout, interval=0.2, log=None, daemon=None):
    """probe() until it gives something true; fails with what was last
    seen (a value or an exception) and the tail of a log file, and at once
    when the daemon it waits on has ended."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        if daemon is not None:
            daemon.check()
        try:
            value = probe()
            if value:
                return value
            last = value
        except Exception as e:  # the engine not up yet, a refused connection
            last = e
        if time.monotonic() > deadline:
            tail = ""
            if log is not None and os.path.exists(log):
                with open(log, errors="replace") as f:
                    tail = "\n--- %s ---\n%s" % (log, "".join(f.readlines()[-30:]))
            raise AssertionError("%s: not within %g s (last: %r)%s" % (what, timeout, last, tail))
        time.sleep(interval)


def listening(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _end_with_the_test():
    """In the child before exec: the daemon gets a TERM when the test
    process dies without stopping it (killed by a signal it cannot catch),
    and ends its own workers as on any TERM. A session of its own keeps a
    Ctrl-C meant for pytest away from it."""
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


class Daemon:
    """One engine process in a session of its own (its process group), its
    output in a file. stop() ends it by its id and then anything left of its
    group: Zabbix's and PHP's workers, Icinga 2's process spawner."""

    def __init__(self, name, argv, folder, env=None, cwd=None):
        self.name = name
        self.log = os.path.join(str(folder), name + ".out")
        environment = dict(os.environ)
        environment.update(env or {})
        with open(self.log, "wb") as out:
            self.proc = subprocess.Popen([str(a) for a in argv], stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, cwd=str(cwd or folder), env=environment,
                                         start_new_session=True, preexec_fn=_end_with_the_test)
        self.pgid = self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def check(self):
        assert self.running(), "%s ended with %r:\n%s" % (self.name, self.proc.returncode, self.output()[-3000:])

    def output(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def stop(self, grace=15):
        """TERM to the process itself (Icinga 2's umbrella process hands the
        signal on to its worker and waits for it; a TERM to the whole group
        reaches the worker too and leaves it hanging), then KILL to what
        remains of the group. Fails when something of it outlives both."""
        if self.running():
            self.proc.send_signal(signal.SIGTERM)
        deadline = time.monotonic() + grace
        while (self.running() or group_alive(self.pgid)) and time.monotonic() < deadline:
            time.sleep(0.05)
        clean = not self.running() and not group_alive(self.pgid)
        if not clean:
            try:
                os.killpg(self.pgid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(timeout=10)
            wait_for("%s's process group to end" % self.name, lambda: not group_alive(self.pgid), 10)
        return clean


class Engines:
    """The daemons a test started, stopped in the reverse order of their
    start whatever happens; a failure of one stop does not keep the others
    running."""

    def __init__(self):
        self.daemons = []
        self.cleanups = []

    def start(self, *args, **kwargs):
        daemon = Daemon(*args, **kwargs)
        self.daemons.append(daemon)
        return daemon

    def stop_all(self):
        unclean = []
        for daemon in reversed(self.daemons):
            try:
                if not daemon.stop():
                    unclean.append(daemon.name)
            except Exception as e:  # keep stopping the rest
                unclean.append("%s (%s)" % (daemon.name, e))
        self.daemons = []
        for cleanup in reversed(self.cleanups):
            cleanup()
        self.cleanups = []
        return unclean


# --- the program under test ---------------------------------------------------

def install_program(build, folder):
    """zmxcheck of a build with what it loads from its own folder: our
    ZMXUCD32 and the live zmxmonap. Returns the program's path."""
    bin_ = ROOT / "build" / build / "bin"
    windows = build == "win32"
    names = ["zmxcheck.exe", "ZMXUCD32.dll", "zmxmonap.dll"] if windows else \
        ["zmxcheck", "libZMXUCD32.so", "libzmxmonap.so"]
    if not (bin_ / names[0]).is_file():
        pytest.skip("%s has no %s (tools/build.sh %s)" % (build, names[0], build))
    os.makedirs(str(folder), exist_ok=True)
    for n in names:
        shutil.copy2(str(bin_ / n), str(folder))
    return os.path.join(str(folder), names[0])


def german_locale(folder):
    """Environment for a German locale, built with localedef into folder:
    Debian's locales package ships the sources, not the compiled locale."""
    os.makedirs(str(folder), exist_ok=True)
    built = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(str(folder), "de_DE.UTF-8")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert built.returncode in (0, 1), "localedef cannot build de_DE.UTF-8 (tools/setup.sh installs locales)"
    return {"LOCPATH": str(folder), "LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"}


def wine_prefix():
    """The engines' own Wine prefix with a server kept up in it; the caller
    stops it with stop_wine()."""
    env = {"WINEPREFIX": str(ENGINE_PREFIX), "WINEARCH": "win32", "WINEDEBUG": "-all"}
    done = subprocess.run([str(WINE_SERVER)], env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180)
    assert done.returncode == 0, done.stdout.decode(errors="replace")
    return env


def stop_wine(env):
    subprocess.run(["wineserver", "-k"], env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


# --- PostgreSQL -----------------------------------------------------------------

class PgConnection:
    """PostgreSQL's protocol 3, trust authentication, simple queries only.
    One simple query may hold any number of statements, and the server runs
    them without a round trip each: Zabbix's data.sql (170,000 inserts) takes
    about 5 s so, against 20 s through psql, which sends them one by one."""

    def __init__(self, port, database, user="postgres"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        params = b"user\0%s\0database\0%s\0\0" % (user.encode(), database.encode())
        self.sock.sendall(struct.pack("!II", len(params) + 8, 196608) + params)
        self.wait_ready()

    def read(self):
        head = self.exactly(5)
        return head[:1], self.exactly(struct.unpack("!I", head[1:])[0] - 4)

    def exactly(self, n):
        data = b""
        while len(data) < n:
            piece = self.sock.recv(n - len(data))
            if not piece:
                raise ConnectionError("PostgreSQL closed the connection")
            data += piece
        return data

    def wait_ready(self):
        errors = []
        while True:
            kind, body = self.read()
            if kind == b"E":
                errors.append(body.replace(b"\0", b" ").decode(errors="replace"))
            elif kind == b"Z":
                break
        if errors:
            raise RuntimeError("; ".join(errors))

    def query(self, sql):
        if isinstance(sql, str):
            sql = sql.encode()
        self.sock.sendall(b"Q" + struct.pack("!I", len(sql) + 5) + sql + b"\0")
        self.wait_ready()

    def close(self):
        self.sock.sendall(b"X\0\0\0\4")
        self.sock.close()


class Postgres:
    """A cluster of its own, made by initdb and run as postgres (the server
    refuses root). Its folder is under /tmp, not the test's temporary
    folder: pytest makes that one readable by root alone."""

    def __init__(self, engines):
        binaries = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"), key=lambda p: int(p.split("/")[4]))
        if not binaries:
            pytest.skip("PostgreSQL is missing (tools/setup.sh installs postgresql)")
        bindir = os.path.dirname(binaries[-1])
        self.dir = tempfile.mkdtemp(prefix="zmx-pg-", dir="/tmp")
        engines.cleanups.append(lambda: shutil.rmtree(self.dir, ignore_errors=True))
        shutil.chown(self.dir, "postgres", "postgres")
        data = os.path.join(self.dir, "data")
        made = subprocess.run(["runuser", "-u", "postgres", "--", os.path.join(bindir, "initdb"), "-D", data,
                               "-A", "trust", "-U", "postgres", "--no-sync", "-E", "UTF8", "--locale=C.UTF-8"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        assert made.returncode == 0, made.stdout.decode(errors="replace")
        self.port = free_port()
        # Durability is of no use to a database that lives for one test.
        self.daemon = engines.start("postgres", [
            "runuser", "-u", "postgres", "--", os.path.join(bindir, "postgres"), "-D", data,
            "-h", "127.0.0.1", "-p", self.port, "-k", self.dir,
            "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off"], self.dir)
        wait_for("PostgreSQL to take connections", lambda: PgConnection(self.port, "postgres").close() or True,
                 30, daemon=self.daemon)

    def connect(self, database):
        return PgConnection(self.port, database)


# --- Zabbix -----------------------------------------------------------------------

ZABBIX_SQL = "/usr/share/zabbix-server-pgsql"
ZABBIX_WEB = "/usr/share/zabbix"


class ZabbixApi:
    def __init__(self, url):
        self.url = url
        self.auth = None
        self.calls = 0

    def __call__(self, method, params):
        self.calls += 1
        request = {"jsonrpc": "2.0", "method": method, "params": params, "id": self.calls}
        if self.auth and method not in ("apiinfo.version", "user.login"):
            request["auth"] = self.auth
        data = json.dumps(request).encode()
        req = urllib.request.Request(self.url, data, {"Content-Type": "application/json-rpc"})
        with urllib.request.urlopen(req, timeout=60) as r:
            answer = json.loads(r.read())
        if "error" in answer:
            raise RuntimeError("%s: %s" % (method, answer["error"]))
        return answer["result"]


class Zabbix:
    """Zabbix server 6.0 over its PostgreSQL database, with the Debian
    frontend under PHP's built-in web server for the API."""

    SERVER_TIMEOUT = 8

    def __init__(self, engines, folder):
        need("/usr/sbin/zabbix_server", "zabbix-server-pgsql")
        need(ZABBIX_WEB + "/api_jsonrpc.php", "zabbix-frontend-php")
        need("php", "php-cli")
        self.engines = engines
        self.folder = str(folder)
        self.db = Postgres(engines)
        self.load_schema()
        self.port = free_port()
        conf = os.path.join(self.folder, "zabbix_server.conf")
        with open(conf, "w") as f:
            f.write(self.server_conf())
        self.server = engines.start("zabbix_server", ["zabbix_server", "-f", "-c", conf], self.folder)
        self.web_port = free_port()
        web = self.frontend()
        # -S serves one request at a time; PHP's workers outlive the master
        # process, so stop() takes its whole group.
        self.web = engines.start("php", ["php", "-S", "127.0.0.1:%d" % self.web_port, "-t", web], self.folder)
        self.api = ZabbixApi("http://127.0.0.1:%d/api_jsonrpc.php" % self.web_port)
        wait_for("the Zabbix API", lambda: self.api("apiinfo.version", []), 30, daemon=self.web)
        self.api.auth = self.api("user.login", {"username": "Admin", "password": "zabbix"})
        wait_for("the Zabbix server to listen", lambda: listening(self.port), 60,
                 log=os.path.join(self.folder, "zabbix_server.log"), daemon=self.server)
        # The stock host that monitors the server itself keeps pollers busy.
        stock = self.api("host.get", {"filter": {"host": ["Zabbix server"]}, "output": ["hostid"]})
        if stock:
            self.api("host.update", {"hostid": stock[0]["hostid"], "status": 1})

    def load_schema(self):
        """schema, images and data; not double.sql (already in the 6.0
        schema) nor history_pk_prepare.sql (an upgrade step). The data's
        foreign keys are not checked row by row (replica role): the rows are
        the package's own."""
        postgres = self.db.connect("postgres")
        postgres.query("CREATE DATABASE zabbix")
        postgres.close()
        db = self.db.connect("zabbix")
        for name in ("schema", "images", "data"):
            with gzip.open(os.path.join(ZABBIX_SQL, name + ".sql.gz"), "rb") as f:
                sql = f.read()
            if name != "schema":
                sql = b"SET session_replication_role = replica;\n" + sql
            db.query(sql)
        db.close()

    def server_conf(self):
        f = self.folder
        return "\n".join([
            "ListenIP=127.0.0.1", "ListenPort=%d" % self.port,
            "LogType=file", "LogFile=%s/zabbix_server.log" % f, "PidFile=%s/zabbix_server.pid" % f,
            "SocketDir=%s" % f, "TmpDir=%s" % f,
            "DBHost=127.0.0.1", "DBPort=%d" % self.db.port, "DBName=zabbix", "DBUser=postgres",
            "AllowRoot=1",
            # The configuration cache is read every 60 s by default: a new
            # host or item would wait that long for its first check.
            "CacheUpdateFrequency=1",
            # Above the agent's timeout, which is above the slowest command.
            "Timeout=%d" % self.SERVER_TIMEOUT,
            "StartPollers=10", "StartPollersUnreachable=1", "StartPingers=0", "StartDiscoverers=0",
            "StartHTTPPollers=0", "StartTrappers=2", "StartPreprocessors=2", "StartLLDProcessors=2",
            "StartDBSyncers=2", "StartReportWriters=0", "StartAlerters=1", "StartEscalators=1",
            "HousekeepingFrequency=0", "UnreachablePeriod=45", "UnavailableDelay=5", "UnreachableDelay=5",
            ""])

    def frontend(self):
        """A copy of the frontend whose configuration file is ours: the
        Debian frontend reads /etc/zabbix/zabbix.conf.php, a path fixed in
        CConfigFile, whatever folder it is served from."""
        web = os.path.join(self.folder, "web")
        shutil.copytree(ZABBIX_WEB, web, symlinks=True)
        conf = os.path.join(self.folder, "zabbix.conf.php")
        with open(conf, "w") as f:
            f.write("<?php\n"
                    "$DB['TYPE'] = 'POSTGRESQL';\n$DB['SERVER'] = '127.0.0.1';\n$DB['PORT'] = '%d';\n"
                    "$DB['DATABASE'] = 'zabbix';\n$DB['USER'] = 'postgres';\n$DB['PASSWORD'] = '';\n"
                    "$DB['SCHEMA'] = '';\n$ZBX_SERVER = '127.0.0.1';\n$ZBX_SERVER_PORT = '%d';\n"
                    "$ZBX_SERVER_NAME = 'zmx';\n$IMAGE_FORMAT_DEFAULT = IMAGE_FORMAT_PNG;\n" % (self.db.port, self.port))
        source = os.path.join(web, "include", "classes", "core", "CConfigFile.php")
        with open(source) as f:
            text = f.read()
        fixed = text.replace("'/etc/zabbix/zabbix.conf.php'", repr(conf))
        assert fixed != text, "CConfigFile.php names no /etc/zabbix/zabbix.conf.php"
        with open(source, "w") as f:
            f.write(fixed)
        return web

    def agent(self, name, userparameters, env=None, timeout=4, extra=()):
        """A Zabbix agent for passive checks, with a UserParameter file (and
        more files to include)."""
        need("zabbix_agentd", "zabbix-agent")
        port = free_port()
        folder = os.path.join(self.folder, "agent-" + name)
        os.makedirs(folder)
        conf = os.path.join(folder, "zabbix_agentd.conf")
        with open(conf, "w") as f:
            f.write("\n".join([
                "LogType=file", "LogFile=%s/agent.log" % folder, "PidFile=%s/agent.pid" % folder,
                "Server=127.0.0.1", "ServerActive=", "ListenIP=127.0.0.1", "ListenPort=%d" % port,
                "Hostname=%s" % name, "AllowRoot=1", "StartAgents=8", "Timeout=%d" % timeout,
                "Include=%s" % userparameters] + ["Include=%s" % e for e in extra] + [""]))
        daemon = self.engines.start("zabbix_agentd-" + name, ["zabbix_agentd", "-f", "-c", conf], folder, env=env)
        wait_for("the agent %s to listen" % name, lambda: listening(port), 30,
                 log=os.path.join(folder, "agent.log"), daemon=daemon)
        return port, daemon


# --- Icinga 2 ---------------------------------------------------------------------

class Icinga:
    """Icinga 2 with its configuration, state and API certificates in a
    folder of its own; the path constants are given on the command line.
    IncludeConfDir stays: `include <itl>` finds the template library by it."""

    NODE = "zmx-icinga"

    def __init__(self, engines, folder, config, env=None):
        need("icinga2", "icinga2")
        self.folder = str(folder)
        dirs = {}
        for constant, sub in (("ConfigDir", "etc"), ("DataDir", "data"), ("LogDir", "log"), ("CacheDir", "cache"),
                              ("SpoolDir", "spool"), ("InitRunDir", "run")):
            dirs[constant] = os.path.join(self.folder, sub)
            os.makedirs(dirs[constant], exist_ok=True)
        certs = os.path.join(dirs["DataDir"], "certs")
        os.makedirs(certs)
        # The API listener wants certs/<NodeName>.crt, .key and ca.crt; a
        # self-signed certificate is its own CA (openssl: 0.2 s; icinga2 pki: 5 s).
        key, crt = os.path.join(certs, self.NODE + ".key"), os.path.join(certs, self.NODE + ".crt")
        made = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                               "-out", crt, "-subj", "/CN=" + self.NODE, "-days", "2"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        assert made.returncode == 0, made.stdout.decode(errors="replace")
        shutil.copy(crt, os.path.join(certs, "ca.crt"))
        self.port = free_port()
        self.password = base64.b16encode(os.urandom(8)).decode()
        conf = os.path.join(dirs["ConfigDir"], "icinga2.conf")
        with open(conf, "w") as f:
            f.write('include <itl>\n'
                    'object CheckerComponent "checker" { }\n'
                    'object ApiListener "api" { bind_host = "127.0.0.1"; bind_port = %d }\n'
                    'object ApiUser "zmx" { password = "%s"; permissions = [ "*" ] }\n'
                    'object Endpoint NodeName { }\n'
                    'object Zone ZoneName { endpoints = [ NodeName ] }\n' % (self.port, self.password))
            f.write(config)
        argv = ["icinga2", "daemon", "-c", conf, "-DRunAsUser=root", "-DRunAsGroup=root",
                "-DNodeName=" + self.NODE, "-DZoneName=" + self.NODE]
        argv += ["-D%s=%s" % item for item in dirs.items()]
        checked = subprocess.run(argv + ["-C"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=60)
        assert checked.returncode == 0, checked.stdout.decode(errors="replace")[-4000:]
        self.daemon = engines.start("icinga2", argv, self.folder, env=env)
        self.tls = ssl.create_default_context()
        self.tls.check_hostname = False
        self.tls.verify_mode = ssl.CERT_NONE
        wait_for("the Icinga 2 API", lambda: self.request("GET", "/v1/status/IcingaApplication"), 30,
                 daemon=self.daemon)

    def request(self, method, path, body=None):
        headers = {"Accept": "application/json",
                   "Authorization": "Basic " + base64.b64encode(("zmx:" + self.password).encode()).decode()}
        if method != "GET":
            headers["X-HTTP-Method-Override"] = method
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request("https://127.0.0.1:%d%s" % (self.port, path), data, headers,
                                     method="POST" if method != "GET" else "GET")
        with urllib.request.urlopen(req, timeout=30, context=self.tls) as r:
            return json.loads(r.read())

    def create_service(self, host, name, attrs):
        self.request("PUT", "/v1/objects/services/%s" % urllib.parse.quote("%s!%s" % (host, name)),
                     {"attrs": attrs})

    def service(self, host, name):
        results = self.request("GET", "/v1/objects/services/%s" % urllib.parse.quote("%s!%s" % (host, name)))
        return results["results"][0]["attrs"]


# --- Prometheus ---------------------------------------------------------------------

class Prometheus:
    """node_exporter with the textfile collector alone, and Prometheus
    scraping it every second."""

    def __init__(self, engines, folder, textfiles, rules=None):
        need("prometheus", "prometheus")
        need("prometheus-node-exporter", "prometheus-node-exporter")
        self.folder = str(folder)
        self.exporter_port = free_port()
        self.exporter = engines.start("node_exporter", [
            "prometheus-node-exporter", "--web.listen-address=127.0.0.1:%d" % self.exporter_port,
            "--collector.disable-defaults", "--collector.textfile",
            "--collector.textfile.directory=%s" % textfiles], self.folder)
        self.port = free_port()
        conf = os.path.join(self.folder, "prometheus.yml")
        with open(conf, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n" +
                    ("rule_files:\n  - '%s'\n" % rules if rules else "") +
                    "scrape_configs:\n  - job_name: zmx\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:%d']\n" % self.exporter_port)
        self.server = engines.start("prometheus", [
            "prometheus", "--config.file=" + conf, "--storage.tsdb.path=" + os.path.join(self.folder, "tsdb"),
            "--web.listen-address=127.0.0.1:%d" % self.port], self.folder)
        wait_for("node_exporter", lambda: self.scrape(), 30, daemon=self.exporter)
        wait_for("Prometheus", lambda: self.query("up") is not None, 30, daemon=self.server)

    def scrape(self):
        """node_exporter's page, as Prometheus reads it."""
        with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % self.exporter_port, timeout=10) as r:
            return r.read().decode()

    def alerts(self):
        """{(alertname, state): [labels]} of the alerts Prometheus holds."""
        with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/alerts" % self.port, timeout=10) as r:
            answer = json.loads(r.read())
        found = {}
        for a in answer["data"]["alerts"]:
            found.setdefault((a["labels"]["alertname"], a["state"]), []).append(a["labels"])
        return found

    def query(self, expression):
        url = "http://127.0.0.1:%d/api/v1/query?%s" % (self.port, urllib.parse.urlencode({"query": expression}))
        with urllib.request.urlopen(url, timeout=10) as r:
            answer = json.loads(r.read())
        assert answer["status"] == "success", answer
        return answer["data"]["result"]


@contextlib.contextmanager
def running(make):
    """with running(make) as engine: gives make(engines), and stops every
    daemon it started when the block ends, by an exception too (make's
    own included); a daemon that would not stop on TERM fails it."""
    engines = Engines()
    try:
        yield make(engines)
    finally:
        unclean = engines.stop_all()
    assert not unclean, "killed after TERM did not end them: %s" % ", ".join(unclean)
