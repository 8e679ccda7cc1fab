"""Network interfaces of a test's own: network namespaces and veth pairs it
makes and removes (as root, with `ip`), so that no other program's traffic
or names reach what the test measures."""
import contextlib
import os
import subprocess
import sys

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
