"""zmxserve end to end: the exposition a scrape gives next to the file
export writes, values that are not there yet, {label}s listed again, the
statuses of everything else, clients that misbehave, and the stop."""
import re
import signal
import socket
import threading
import time

import pytest

from codec import encode
from helpers import path_block
from serving import Served
from helpers import install_zmxcheck as install, run_zmxcheck as run

CONFIG = 'zmx_disk "BRESKOTA" "LogicalDisk" {disk} "% Free Space"\nzmx_page "P" "_Total"\n'
NODES = 'nodelist\nnode gui="A" symbolic="C:"\nnode gui="B" symbolic="D:"\n'
HANDLES = "handle handle=1\nhandle handle=2\nhandle handle=3\nmetadata rate=1000\n"
PATHS = [["BRESKOTA", "LogicalDisk"], ["BRESKOTA", "LogicalDisk", "C:", "% Free Space"],
         ["BRESKOTA", "LogicalDisk", "D:", "% Free Space"], ["P", "_Total"]]


def blocks(journal):
    return [bytes.fromhex(m) for m in re.findall(r"path=([0-9a-f]+)", journal)]


def test_scrape_is_the_export_and_a_value_comes_with_the_second_sample(tool):
    # The export of the same monitors, for the bytes a scrape must give.
    install(tool)
    target = tool.tmp / "x.prom"
    config = tool.tmp / "x.conf"
    config.write_text(CONFIG)
    r = run(tool, ["export", "-o", tool.path_for_tool(target), "--config", tool.path_for_tool(config)],
            scenario=NODES + HANDLES + "data number=5\n")
    assert r.code == 0
    exported = target.read_bytes()

    with Served(tool, CONFIG, scenario=NODES + HANDLES + "data rc=3\n" * 3 + "data number=5\n") as s:
        s.wait_listening()
        status, headers, first = s.get()
        assert (status, headers["Content-Type"]) == (200, "text/plain; version=0.0.4")
        # No value yet: zmxcheck_up 0 with the reason, at once, not a wait.
        assert first == (b'# HELP zmxcheck_up 1 when the monitor of the line named by metric had a value, 0 when not '
                         b'(a comment says why)\n'
                         b'# TYPE zmxcheck_up gauge\n'
                         b'zmxcheck_up{metric="zmx_disk",disk="C:"} 0\n'
                         b'zmxcheck_up{metric="zmx_disk",disk="D:"} 0\n'
                         b'zmxcheck_up{metric="zmx_page"} 0\n'
                         b'# zmxcheck: zmx_disk: no value yet: BRESKOTA,LogicalDisk,C:,% Free Space\n'
                         b'# zmxcheck: zmx_disk: no value yet: BRESKOTA,LogicalDisk,D:,% Free Space\n'
                         b'# zmxcheck: zmx_page: no value yet: P,_Total\n')
        status, headers, second = s.get()
        assert (status, second) == (200, exported)
        status, headers, head = s.get(method="HEAD")
        assert (status, head, headers["Content-Length"]) == (200, b"", str(len(exported)))
        # What a client sends never reaches the library: only the
        # configuration's paths were asked for.
        for target_ in ("/metrics?disk=E:", "/metrics/../P", "/BRESKOTA/Memory"):
            s.get(target_)
        if tool.windows:
            return  # Wine's SIGTERM ends a program outright; the service's stop is in test_msi
        assert s.stop() == 0
        assert blocks(s.journal_text()) == [path_block([encode(m) for m in p]) for p in PATHS]
        # The handles kept since the start are released, then the library
        # terminated: the tool's exit order.
        tail = s.journal_text().splitlines()[-7:]
        assert tail == ["FreeMetaData #3 -> 0", "ReleaseHandle #2 -> 0", "FreeMetaData #5 -> 0",
                        "ReleaseHandle #4 -> 0", "FreeMetaData #7 -> 0", "ReleaseHandle #6 -> 0",
                        "Term outstanding=none -> 0"]
        log = s.log_text()
        assert "listening on 127.0.0.1:%d" % s.port in log and log.rstrip().endswith("stopped")


@pytest.mark.builds("native", "native-asan")
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_stops_on_a_signal_while_a_client_holds_a_connection(tool, sig):
    with Served(tool, 'zmx_a "m"\n', scenario="handle\nmetadata\ndata number=1\n") as s:
        s.wait_listening()
        idle = socket.create_connection(("127.0.0.1", s.port))
        idle.sendall(b"GET /metrics HTTP/1.1\r\n")  # half a request
        started = time.monotonic()
        assert s.stop(sig) == 0
        assert time.monotonic() - started < 5
        assert "Term outstanding=none -> 0" in s.journal_text()
        # The listening socket is closed.
        with pytest.raises(OSError):
            socket.create_connection(("127.0.0.1", s.port), timeout=2)
        idle.close()


@pytest.mark.builds("native", "native-asan")
def test_labels_are_listed_again_on_the_interval(tool):
    scenario = ('nodelist\nnode symbolic="C:"\n'
                'nodelist\nnode symbolic="C:"\nnode symbolic="D:"\n'
                'nodelist\nnode symbolic="D:"\n'
                "handle handle=1\nhandle handle=2\nmetadata\ndata number=7\n")
    with Served(tool, 'zmx_d "L" {disk} "F"\n', scenario=scenario, args=["--discover", "1"]) as s:
        s.wait_listening()
        assert b'{disk="C:"} 7' in s.get()[2] and b"D:" not in s.get()[2]
        time.sleep(1.3)
        body = s.get()[2]
        assert b'zmx_d{disk="C:"} 7' in body and b'zmx_d{disk="D:"} 7' in body
        time.sleep(1.0)
        body = s.get()[2]
        assert b"C:" not in body and b'zmx_d{disk="D:"} 7' in body
        # C: was opened once, kept while listed, and released when it went.
        journal = s.journal_text()
        assert journal.count("GetHandle") == 2
        first = re.search(r"GetHandle path=\w+ -> (#\d+)", journal).group(1)
        assert "ReleaseHandle %s -> 0" % first in journal.split("GetNodeList")[3]


def raw(port, data, read=True, timeout=5):
    """Sends bytes on a connection of its own; what came back."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as c:
        c.sendall(data)
        if not read:
            return b""
        got = b""
        try:
            while True:
                chunk = c.recv(65536)
                if not chunk:
                    break
                got += chunk
        except (ConnectionResetError, socket.timeout):
            pass
        return got


def status_of(reply):
    return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/1.") else None


def test_statuses_and_clients_that_misbehave(tool):
    with Served(tool, 'zmx_a "m"\n', scenario="handle\nmetadata\ndata number=1\n") as s:
        s.wait_listening()
        # A client sending a byte a second is closed after the read bound,
        # while everything below is answered meanwhile.
        slow_closed = []

        def slow():
            c = socket.create_connection(("127.0.0.1", s.port))
            started = time.monotonic()
            try:
                for b in b"GET /metrics HTTP/1.1\r\nHost: x\r\n":
                    c.sendall(bytes([b]))
                    time.sleep(1)
                c.recv(1)
            except OSError:
                pass
            slow_closed.append(time.monotonic() - started)
            c.close()

        slow_thread = threading.Thread(target=slow)
        slow_thread.start()

        for method, target, status in [("GET", "/", 200), ("GET", "/nothing", 404), ("POST", "/metrics", 405),
                                       ("PUT", "/", 405)]:
            got, headers, _ = s.get(target, method)
            assert got == status, (method, target)
            assert (headers.get("Allow") == "GET, HEAD") == (status == 405)
        cases = [
            (b"GARBAGE\r\n\r\n", 400),
            (b"GET /metrics HTTP/9.9\r\n\r\n", 400),
            (b"GET /metrics HTTP/1.1\r\nHost: x\r\nX: " + b"a" * (1 << 20) + b"\r\n\r\n", 431),
            (b"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + b"x" * 100000, 413),
            (b"GET http://example.com/metrics HTTP/1.1\r\nHost: x\r\n\r\n", 400),
        ]
        for data, status in cases:
            assert status_of(raw(s.port, data)) == status, data[:40]
        # HTTP/1.0 without keep-alive: one answer, then the close.
        reply = raw(s.port, b"GET /metrics HTTP/1.0\r\n\r\n")
        assert status_of(reply) == 200 and reply.endswith(b"zmxcheck_up{metric=\"zmx_a\"} 1\n")
        # Clients that close (with a reset) as soon as they have asked.
        for _ in range(20):
            with socket.create_connection(("127.0.0.1", s.port)) as c:
                c.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
                c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        assert s.get()[0] == 200
        slow_thread.join(30)
        assert slow_closed and 9 < slow_closed[0] < 15

        # 500 connections at once: the oldest idle ones make room, and a
        # client that asks at once is answered.
        flood = []
        for _ in range(500):
            flood.append(socket.create_connection(("127.0.0.1", s.port), timeout=5))
            if len(flood) % 50 == 0:
                assert s.get()[0] == 200
        for c in flood:
            c.close()
        log = s.log_text()
        assert "no whole request within 10 s" in log
        assert "connections at their bound (64)" in log
        assert "(431)" in log and "(413)" in log and "(400)" in log
        assert s.get()[0] == 200


def test_errors_at_the_start(tool):
    with Served(tool, 'zmx_a m\n', scenario="") as s:
        assert s.proc.wait(30) == 3
        assert "line 1: members are written in double quotes" in s.log_text()
    (tool.dir / tool.library_file).unlink()
    with Served(tool, 'zmx_a "m"\n', variant=None) as s:
        assert s.proc.wait(30) == 2
        assert "zmxmonap could not be loaded" in s.log_text()
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        with Served(tool, 'zmx_a "m"\n', scenario="", args=["--listen", "127.0.0.1:%d" % taken.getsockname()[1]]) as s:
            assert s.proc.wait(30) == 4
            assert "cannot listen on 127.0.0.1:%d" % taken.getsockname()[1] in s.log_text()
