"""Network interfaces of a test's own: network namespaces and veth pairs it
makes and removes (as root, with `ip`), so that no other program's traffic
or names reach what the test measures."""
import contextlib
import os
import socket
import subprocess
import sys
import threading
import time

import pytest

# Names are the kernel's: at most 15 bytes.
TAG = "zx%d" % (os.getpid() % 1000000)


def require_root():
    if os.geteuid() != 0:
        pytest.skip("making network namespaces and interfaces needs root")


def ip(*args, namespace=None):
    command = (["ip", "netns", "exec", namespace] if namespace else []) + ["ip"] + list(args)
    r = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL, timeout=30)
    assert r.returncode == 0, (command, r.stderr)


@contextlib.contextmanager
def namespace(suffix="n"):
    """A network namespace, removed again with everything in it."""
    require_root()
    name = TAG + suffix
    ip("netns", "add", name)
    try:
        yield name
    finally:
        subprocess.run(["ip", "netns", "del", name], capture_output=True, stdin=subprocess.DEVNULL, timeout=30)


@contextlib.contextmanager
def veth():
    """A veth pair: the near end here, named (near, address), the far end in
    a namespace of its own, (namespace, address). Datagrams to the far
    address go out of the near end and nowhere else. Addresses come from the
    pid, so that two runs side by side use two subnets."""
    near = TAG + "a"
    base = "10.%d.%d." % (100 + (os.getpid() >> 8) % 150, os.getpid() % 64 * 4)
    with namespace() as ns:
        ip("link", "add", near, "type", "veth", "peer", "name", TAG + "b", "netns", ns)
        try:
            ip("addr", "add", base + "1/30", "dev", near)
            ip("link", "set", near, "up")
            ip("addr", "add", base + "2/30", "dev", TAG + "b", namespace=ns)
            ip("link", "set", TAG + "b", "up", namespace=ns)
            yield (near, base + "1"), (ns, base + "2")
        finally:
            subprocess.run(["ip", "link", "del", near], capture_output=True, stdin=subprocess.DEVNULL, timeout=30)


# The far side of steady traffic: drains what comes to its port and sends
# back datagrams of its own at another pace, for a given time.
FAR_SIDE = r"""
import socket, sys, threading, time
bind, port, target, tport, per_second, size, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]), float(sys.argv[7])
r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); r.bind((bind, port)); r.settimeout(0.05)
def drain():
    end = time.monotonic() + seconds + 1
    while time.monotonic() < end:
        try: r.recv(65536)
        except OSError: pass
threading.Thread(target=drain, daemon=True).start()
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
start = time.monotonic(); sent = 0; payload = b"y" * size
print("ready", flush=True)
while time.monotonic() - start < seconds:
    while sent < int((time.monotonic() - start) * per_second):
        s.sendto(payload, (target, tport)); sent += 1
    time.sleep(0.002)
"""


def far_side(ns, bind, port, target, target_port, per_second, size, seconds):
    """Starts FAR_SIDE in the namespace; returns the process once its
    socket is bound."""
    p = subprocess.Popen(["ip", "netns", "exec", ns, sys.executable, "-c", FAR_SIDE, bind, str(port), target,
                          str(target_port), str(per_second), str(size), str(seconds)],
                         stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    assert p.stdout.readline().strip() == b"ready"
    return p


def proc_net_dev(interface):
    with open("/proc/net/dev") as f:
        for line in f.read().splitlines()[2:]:
            name, fields = line.split(":", 1)
            if name.strip() == interface:
                values = [int(v) for v in fields.split()]
                return values[0], values[8]
    raise AssertionError("no %s in /proc/net/dev" % interface)


class Traffic:
    """Steady UDP traffic both ways over a veth pair of the test's own, at
    two paces (more sent than received, so that one counter read for the
    other shows), for at most `seconds` or until stopped: any one-second
    interval inside the run moves about the same number of bytes, and no
    other program's traffic crosses the pair."""

    def __init__(self, near, far, per_second=400, size=1200, back_per_second=200, back_size=600, seconds=8.0):
        (self.interface, self.near), (self.ns, self.far) = near, far
        self.per_second, self.size, self.seconds = per_second, size, seconds
        self.back = (back_per_second, back_size)
        self.stopping = threading.Event()
        self.receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.receiver.bind((self.near, 0))
        self.receiver.settimeout(0.05)
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sent = 0

    def _send(self):
        start = time.monotonic()
        payload = b"x" * self.size
        while not self.stopping.is_set():
            elapsed = time.monotonic() - start
            if elapsed >= self.seconds:
                break
            while self.sent < int(elapsed * self.per_second):
                self.sender.sendto(payload, (self.far, 9))
                self.sent += 1
            time.sleep(0.002)
        self.duration = time.monotonic() - start

    def _drain(self):
        while not self.stopping.is_set():
            try:
                self.receiver.recv(65536)
            except OSError:
                pass

    def __enter__(self):
        self.far_side = far_side(self.ns, self.far, 9, self.near, self.receiver.getsockname()[1],
                                       self.back[0], self.back[1], self.seconds)
        self.threads = [threading.Thread(target=self._send), threading.Thread(target=self._drain)]
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        for t in self.threads:
            t.join()
        self.far_side.kill()
        self.far_side.wait()
        self.sender.close()
        self.receiver.close()


# --- tests ------------------------------------------------------------------
