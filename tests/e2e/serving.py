"""zmxserve run in the background by a test: installed beside the tool with
the zmxmonap asked for, on 127.0.0.1 and a port of its own, its log and the
substitute's journal in the test's folder, stopped by its process id."""
import http.client
import os
import shutil
import signal
import socket
import subprocess
import time

from engines import free_port
from helpers import WINE_RUN


class Served:
    def __init__(self, tool, config_text, scenario=None, variant="testlib", args=(), lang="C.UTF-8"):
        self.tool = tool
        name = "zmxserve.exe" if tool.windows else "zmxserve"
        self.exe = tool.dir / name
        shutil.copy2(tool.bin / name, self.exe)
        if variant:
            tool.install_library(variant)
        self.config = tool.tmp / "serve.conf"
        self.config.write_text(config_text)
        self.journal = tool.tmp / "serve.journal"
        self.log = tool.tmp / "serve.log"
        self.port = free_port()
        env = dict(os.environ, LANG=lang, LC_ALL=lang)
        env.pop("ZMXMONAP_SCENARIO", None)
        env.pop("ZMXMONAP_JOURNAL", None)
        if scenario is not None:
            scn = tool.tmp / "serve.scn"
            scn.write_text(scenario)
            env["ZMXMONAP_SCENARIO"] = tool.path_for_tool(scn)
            env["ZMXMONAP_JOURNAL"] = tool.path_for_tool(self.journal)
        if tool.build == "native-asan":
            env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:exitcode=86")
            env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:exitcode=87")
        command = [str(self.exe), "--config", tool.path_for_tool(self.config),
                   "--listen", "127.0.0.1:%d" % self.port] + list(args)
        if tool.windows:
            command = [str(WINE_RUN)] + command
        self.out = open(self.log, "wb")
        self.proc = subprocess.Popen(command, stdout=self.out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     cwd=str(tool.work), env=env)

    def wait_listening(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("zmxserve ended (%s): %s" % (self.proc.returncode, self.log_text()))
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                time.sleep(0.05)
        raise AssertionError("zmxserve not listening within %d s: %s" % (timeout, self.log_text()))

    def log_text(self):
        if not self.out.closed:
            self.out.flush()
        return self.log.read_text(errors="replace")

    def journal_text(self):
        return self.journal.read_text(errors="replace") if self.journal.exists() else ""

    def get(self, target="/metrics", method="GET", headers=None, timeout=10):
        """(status, headers as a dict, body) of one request on a connection of its own."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request(method, target, headers=headers or {})
            r = c.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            c.close()

    def stop(self, sig=signal.SIGTERM, timeout=10):
        """Asks it to stop; its exit code (None: it had to be killed)."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
                self.out.close()
                return None
        self.out.close()
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        if not self.out.closed:
            self.out.close()
