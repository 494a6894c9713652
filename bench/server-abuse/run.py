#!/usr/bin/env python3
"""Abuse benchmark: a real halvo-pos-server on 127.0.0.1 under the floods a
hostile client can send, with the figures that matter printed.

  bench/server-abuse/run.py [BUILD_DIR] [SECONDS]     (default build, 10)

1. Sign-in flood: 200 connections over 20 loopback addresses send wrong
   passwords (for the owner and for strangers) with real argon2id hashing;
   meanwhile a signed-in terminal checks a correct PIN and the owner signs in.
2. Upload flood: 200 connections each push a 5 MiB image, first without a
   token, then signed in; the service's resident memory is sampled.
3. Idle connections: 20,000 connections from 80 addresses are opened and left
   idle; /health is timed from another address, and the CPU the service
   spends meanwhile is measured.

Only loopback, numeric addresses. The idle connections are held by two child
processes of 10,000 each, so no process needs more than about 10,100
descriptors.
"""
import json
import os
import resource
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
SERVER = os.path.join(ROOT, BUILD, "bin", "halvo-pos-server") if not os.path.isabs(BUILD) else os.path.join(BUILD, "bin", "halvo-pos-server")
PASSWORD = "bench-password-77"
EMAIL = "owner@demo.halvo.test"


def raise_descriptors(want):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, max(want, hard)))
    except (ValueError, PermissionError):
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


def start(data_dir, extra=()):
    log = open(os.path.join(data_dir, "log"), "w")
    args = [SERVER, "--listen", "127.0.0.1:0", "--data-dir", data_dir, "--seed", "demo", "--demo-password", PASSWORD,
            "--quiet", "--client-dir", os.path.join(data_dir, "none"), *extra]
    proc = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, preexec_fn=lambda: raise_descriptors(40000))
    for _ in range(400):
        text = open(os.path.join(data_dir, "log")).read()
        if "listening on http://127.0.0.1:" in text:
            port = int(text.split("listening on http://127.0.0.1:")[1].split()[0])
            return proc, port
        time.sleep(0.05)
    proc.kill()
    sys.exit("the service did not start:\n" + open(os.path.join(data_dir, "log")).read())


def request(port, method, path, body=None, headers=None, source="127.0.0.1", timeout=30):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    data = b"" if body is None else (body if isinstance(body, bytes) else json.dumps(body).encode())
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\nContent-Length: {len(data)}\r\n"
    for k, v in (headers or {}).items():
        head += f"{k}: {v}\r\n"
    try:
        s.sendall(head.encode() + b"\r\n" + data)
    except OSError:
        pass  # refused on its head; the answer is still there
    out = b""
    try:
        while chunk := s.recv(65536):
            out += chunk
    except OSError:
        pass
    s.close()
    if len(out) < 12:
        return 0, b""
    return int(out[9:12]), out.split(b"\r\n\r\n", 1)[-1]


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def sign_in(port):
    status, body = request(port, "POST", "/auth/login", {"email": EMAIL, "password": PASSWORD}, {"Content-Type": "application/json"})
    if status != 200:
        sys.exit(f"sign-in failed: {status} {body[:200]}")
    return json.loads(body)["token"]


def attack(port, seconds, out):
    """Child process: 200 attacker threads (so their interpreter lock does not
    slow the measuring process); puts (answered, refused) on out."""
    stop = threading.Event()
    counts = {"answered": 0, "refused": 0}
    lock = threading.Lock()

    def attacker(i):
        source = f"127.0.0.{2 + i % 20}"
        email = EMAIL if i % 2 else f"stranger{i}@demo.halvo.test"
        while not stop.is_set():
            status, _ = request(port, "POST", "/auth/login", {"email": email, "password": f"guess-{i}"},
                                {"Content-Type": "application/json"}, source=source)
            with lock:
                counts["answered"] += status != 0
                counts["refused"] += status == 429

    threads = [threading.Thread(target=attacker, args=(i,), daemon=True) for i in range(200)]
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    for t in threads:
        t.join()
    out.put((counts["answered"], counts["refused"]))


def signin_flood(port, token):
    import multiprocessing
    out = multiprocessing.Queue()
    child = multiprocessing.Process(target=attack, args=(port, SECONDS + 1, out))
    child.start()
    time.sleep(1)
    pin_ms, pin_bad, owner_ms, owner_bad = [], 0, [], 0
    end = time.monotonic() + SECONDS
    while time.monotonic() < end:
        t0 = time.monotonic()
        status, _ = request(port, "POST", "/pos/users/verify-pin", {"location_id": 1, "user_id": 2, "pin": "1111"},
                            {"Content-Type": "application/json", "Authorization": f"Bearer {token}"})
        pin_ms.append((time.monotonic() - t0) * 1000)
        pin_bad += status != 200
        if len(pin_ms) % 2 == 0:
            t0 = time.monotonic()
            status, _ = request(port, "POST", "/auth/login", {"email": EMAIL, "password": PASSWORD}, {"Content-Type": "application/json"})
            owner_ms.append((time.monotonic() - t0) * 1000)
            owner_bad += status != 200
        time.sleep(0.2)
    answered, refused = out.get()
    child.join()
    print(f"sign-in flood: 200 connections from 20 addresses, {answered} wrong sign-ins answered in "
          f"{SECONDS + 1:.0f} s, {refused} refused before hashing")
    print(f"  correct PIN check: {len(pin_ms)} checks, p50 {pct(pin_ms, 50):.0f} ms, p95 {pct(pin_ms, 95):.0f} ms, "
          f"max {max(pin_ms):.0f} ms, not 200: {pin_bad}")
    if owner_ms:
        print(f"  owner's correct sign-in: {len(owner_ms)} sign-ins, p50 {pct(owner_ms, 50):.0f} ms, "
              f"max {max(owner_ms):.0f} ms, not 200: {owner_bad}")


def upload_flood(port, pid, token):
    body = b"\x89PNG\r\n\x1a\n" + b"x" * (5 * 1024 * 1024 - 8)
    for label, auth in (("without a token", None), ("signed in", token)):
        before = rss_mib(pid)
        peak = [before]
        statuses = {}
        lock = threading.Lock()
        done = threading.Event()

        def sampler():
            while not done.is_set():
                peak[0] = max(peak[0], rss_mib(pid))
                time.sleep(0.02)

        def uploader(i):
            headers = {"Content-Type": "image/png"}
            if auth:
                headers["Authorization"] = f"Bearer {auth}"
            status, _ = request(port, "POST", "/upload", body, headers, source=f"127.0.0.{30 + i % 10}", timeout=120)
            with lock:
                statuses[status] = statuses.get(status, 0) + 1

        watcher = threading.Thread(target=sampler, daemon=True)
        watcher.start()
        t0 = time.monotonic()
        threads = [threading.Thread(target=uploader, args=(i,), daemon=True) for i in range(200)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        done.set()
        watcher.join()
        print(f"upload flood {label}: 200 x 5 MiB in {time.monotonic() - t0:.1f} s, answers {dict(sorted(statuses.items()))}; "
              f"service memory {before:.0f} MiB before, {peak[0]:.0f} MiB at most")


def hold(port, first, count):
    """Child mode: open count idle connections from 127.0.1.first.. (250 per
    address), say so, and keep them until standard input closes."""
    raise_descriptors(count + 100)
    socks = []
    for i in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((f"127.0.1.{first + i // 250}", 0))
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        socks.append(s)
    print("ready", flush=True)
    sys.stdin.read()


def idle_flood(port, pid, count=20000):
    # Two holders: one process may not have 20,000 descriptors.
    t0 = time.monotonic()
    holders = [subprocess.Popen([sys.executable, __file__, "--hold", str(port), str(1 + h * (count // 500)), str(count // 2)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) for h in range(2)]
    for h in holders:
        if h.stdout.readline().strip() != "ready":
            sys.exit("a holder failed")
    time.sleep(1)
    opened = time.monotonic() - t0
    cpu0 = cpu_seconds(pid)
    lat = []
    for _ in range(20):
        t = time.monotonic()
        status, _ = request(port, "GET", "/health", timeout=10)
        lat.append((time.monotonic() - t) * 1000 if status == 200 else float("inf"))
        time.sleep(0.1)
    spent = cpu_seconds(pid) - cpu0
    print(f"idle connections: {count} opened from {count // 250} addresses in {opened:.1f} s; "
          f"/health p50 {pct(lat, 50):.1f} ms, max {max(lat):.1f} ms over {len(lat)} checks; "
          f"service CPU {spent:.2f} s over the checks, memory {rss_mib(pid):.0f} MiB")
    for h in holders:
        h.stdin.close()
        h.wait()


def main():
    if not os.access(SERVER, os.X_OK):
        sys.exit(f"missing {SERVER}: build first (cmake --build {BUILD} --target halvo-pos-server)")
    raise_descriptors(4096)
    with tempfile.TemporaryDirectory(prefix="halvo-abuse-") as d:
        proc, port = start(d, ["--hash-cost", "interactive"])
        try:
            token = sign_in(port)
            signin_flood(port, token)
            upload_flood(port, proc.pid, token)
            idle_flood(port, proc.pid)
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=10)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--hold":
        hold(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    else:
        main()
