#!/usr/bin/env python3
"""Abuse benchmark: a real halvo-pos-server on 127.0.0.1 under the floods a
hostile client can send, with the figures that matter printed.

  bench/server-abuse/run.py [BUILD_DIR] [SECONDS]     (default build, 10)

First a quiet run: a till's order create and the owner's sign-in from a till
that has signed in before, timed with nothing else going on. Then:

1. Sign-in flood: 200 loopback addresses (127.0.0.2-201) send wrong passwords
   for the owner with real argon2id hashing; meanwhile a signed-in till creates
   orders and checks a correct PIN, and the owner's till signs in again. The
   number of guesses hashed is set beside the account's budget.
2. Slow bodies: 65 connections declare 1 MiB bodies without a token and send a
   byte every 2 s, and 2,000 more from 40 addresses do the same with sign-in
   sized (16,000-byte) bodies; the same till work runs meanwhile.
3. Upload flood: 200 connections each push a 5 MiB image, first without a
   token, then signed in.
4. Idle connections: 20,000 connections from 80 addresses are opened and left
   idle; /health is timed from another address, and the CPU the service
   spends meanwhile is measured.

The till's figures (p50/p95) are printed beside the quiet run's, and the
service's resident memory after each flood beside what it was before (it
should be back within 10 %).

Only loopback, numeric addresses. The idle connections are held by two child
processes of 10,000 each, so no process needs more than about 10,100
descriptors.
"""
import json
import os
import resource
import signal
import socket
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


def sign_in(port, device=None):
    body = {"email": EMAIL, "password": PASSWORD}
    if device:
        body["device_token"] = device
    status, answer = request(port, "POST", "/auth/login", body, {"Content-Type": "application/json"})
    return status, (json.loads(answer) if status == 200 else {})


def till(port):
    """The owner signed in at a till with the demo manager at it: (token, staff session, device token)."""
    status, answer = sign_in(port)
    if status != 200:
        sys.exit(f"sign-in failed: {status}")
    token = answer["token"]
    status, body = request(port, "POST", "/pos/users/verify-pin", {"location_id": 1, "user_id": 2, "pin": "1111"},
                           {"Content-Type": "application/json", "Authorization": f"Bearer {token}"})
    if status != 200:
        sys.exit(f"PIN check failed: {status} {body[:200]}")
    return token, json.loads(body)["staff_session"], answer["device_token"]


ORDER = {"location_id": 1, "type": "takeaway",
         "items": [{"menu_item_id": 1, "name": "Espresso", "quantity": 1, "unit_price": 2.5}]}


class TillWork:
    """What a till does during a flood: orders, PIN checks and the owner's
    sign-in from a till that signed in before; timed, with the failures counted."""

    def __init__(self, port, token, staff, device):
        self.port, self.token, self.staff, self.device = port, token, staff, device
        self.ms = {"order": [], "pin": [], "sign-in": []}
        self.failed = {"order": 0, "pin": 0, "sign-in": 0}

    def timed(self, what, fn, want):
        t0 = time.monotonic()
        status = fn()
        self.ms[what].append((time.monotonic() - t0) * 1000)
        self.failed[what] += status != want

    def once(self, sign_in_too=True):
        auth = {"Content-Type": "application/json", "Authorization": f"Bearer {self.token}", "X-Staff-Session": self.staff}
        self.timed("order", lambda: request(self.port, "POST", "/pos/orders", ORDER,
                                            {**auth, "Idempotency-Key": os.urandom(16).hex()})[0], 201)
        self.timed("pin", lambda: request(self.port, "POST", "/pos/users/verify-pin",
                                          {"location_id": 1, "user_id": 2, "pin": "1111"}, auth)[0], 200)
        if sign_in_too:
            self.timed("sign-in", lambda: sign_in(self.port, self.device)[0], 200)

    def run_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.once(len(self.ms["order"]) % 2 == 0)
            time.sleep(0.2)
        return self

    def report(self, quiet=None):
        ok = True
        for what, values in self.ms.items():
            if not values:
                continue
            line = f"  {what:8}: {len(values):3} done, p50 {pct(values, 50):6.0f} ms, p95 {pct(values, 95):6.0f} ms"
            if quiet and quiet.ms[what]:
                base = pct(quiet.ms[what], 95)
                line += f"  (quiet p95 {base:.0f} ms, x{pct(values, 95) / max(base, 0.1):.1f})"
            line += f", failed: {self.failed[what]}"
            ok = ok and self.failed[what] == 0
            print(line)
        return ok


def memory_back(pid, before, label, wait=15):
    """Waits (at most `wait` s) for the service to give back what a flood took."""
    t0 = time.monotonic()
    while True:
        now = rss_mib(pid)
        if now <= before * 1.10 or time.monotonic() - t0 > wait:
            break
        time.sleep(0.25)
    ok = now <= before * 1.10
    print(f"  memory after {label}: {now:.0f} MiB, {now / before:.2f} x the {before:.0f} MiB before "
          f"({'within' if ok else 'NOT within'} 10 %, after {time.monotonic() - t0:.1f} s)")
    return ok


def attack(port, seconds, out):
    """Child process: one attacker thread per address (so their interpreter
    lock does not slow the measuring process); puts the answers' counts on out."""
    stop = threading.Event()
    counts = {"hashed": 0, "refused": 0, "other": 0}
    lock = threading.Lock()

    def attacker(i):
        while not stop.is_set():
            status, _ = request(port, "POST", "/auth/login", {"email": EMAIL, "password": f"guess-{i}"},
                                {"Content-Type": "application/json"}, source=f"127.0.0.{2 + i}")
            with lock:
                counts["hashed" if status == 401 else "refused" if status == 429 else "other"] += 1

    threads = [threading.Thread(target=attacker, args=(i,), daemon=True) for i in range(200)]
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    for t in threads:
        t.join()
    out.put(counts)


def signin_flood(port, pid, work, quiet):
    import multiprocessing
    before = rss_mib(pid)
    out = multiprocessing.Queue()
    child = multiprocessing.Process(target=attack, args=(port, SECONDS + 1, out))
    child.start()
    time.sleep(1)
    work.run_for(SECONDS)
    counts = out.get()
    child.join()
    budget = 10 + (SECONDS + 1) / 30
    print(f"sign-in flood: 200 addresses guessing the owner's password for {SECONDS + 1:.0f} s: "
          f"{counts['hashed']} guesses hashed (the account's budget: {budget:.0f}), {counts['refused']} refused "
          f"before hashing, {counts['other']} other answers")
    ok = work.report(quiet)
    ok = memory_back(pid, before, "the sign-in flood") and ok
    return ok and counts["hashed"] <= budget + 1


def slow_bodies(port, seconds, out):
    """Child process: the slow-body attack, kept up for `seconds` (a
    connection that is answered or cut off is opened again); puts what
    became of the connections on out."""
    raise_descriptors(4096)
    fates = {}

    def open_one(kind):
        source, path, length = kind
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        s.sendall(f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
                  f"Content-Length: {length}\r\n\r\n{{".encode())
        s.setblocking(False)
        return s, kind

    alive = [open_one(("127.0.0.1", "/pos/orders", 1048576)) for _ in range(65)]
    alive += [open_one((f"127.0.2.{1 + i % 40}", "/auth/login", 16000)) for i in range(2000)]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        still = []
        for s, kind in alive:
            try:
                data = s.recv(256)
            except BlockingIOError:
                try:
                    s.send(b" ")
                    still.append((s, kind))
                    continue
                except BlockingIOError:
                    still.append((s, kind))
                    continue
                except OSError:
                    data = b""
            except OSError:
                data = b""
            fate = f"answered {data[9:12].decode()}" if len(data) >= 12 else "cut off"
            fates[fate] = fates.get(fate, 0) + 1
            s.close()
            still.append(open_one(kind))
        alive = still
        time.sleep(2)
    fates["still held at the end"] = len(alive)
    for s, _ in alive:
        s.close()
    out.put(fates)


def slow_body_flood(port, pid, work, quiet):
    import multiprocessing
    before = rss_mib(pid)
    out = multiprocessing.Queue()
    child = multiprocessing.Process(target=slow_bodies, args=(port, SECONDS + 2, out))
    child.start()
    time.sleep(1.5)
    work.run_for(SECONDS)
    fates = out.get()
    child.join()
    print(f"slow bodies: 65 connections declaring 1 MiB without a token and 2,000 with 16,000-byte sign-in bodies "
          f"from 40 addresses, a byte every 2 s each, for {SECONDS + 2:.0f} s: {dict(sorted(fates.items()))}")
    ok = work.report(quiet)
    return memory_back(pid, before, "the slow bodies") and ok


def upload_flood(port, pid, token, staff):
    body = b"\x89PNG\r\n\x1a\n" + b"x" * (5 * 1024 * 1024 - 8)
    ok = True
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
                headers["X-Staff-Session"] = staff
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
        ok = memory_back(pid, before, f"the upload flood {label}") and ok
    return ok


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
    before = rss_mib(pid)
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
    return memory_back(pid, before, "the idle connections")


def main():
    if not os.access(SERVER, os.X_OK):
        sys.exit(f"missing {SERVER}: build first (cmake --build {BUILD} --target halvo-pos-server)")
    raise_descriptors(4096)
    with tempfile.TemporaryDirectory(prefix="halvo-abuse-") as d:
        proc, port = start(d, ["--hash-cost", "interactive"])
        try:
            token, staff, device = till(port)
            quiet = TillWork(port, token, staff, device).run_for(SECONDS / 2)
            print(f"quiet: the till's work with nothing else going on, for {SECONDS / 2:.0f} s")
            quiet.report()
            ok = signin_flood(port, proc.pid, TillWork(port, token, staff, device), quiet)
            ok = slow_body_flood(port, proc.pid, TillWork(port, token, staff, device), quiet) and ok
            ok = upload_flood(port, proc.pid, token, staff) and ok
            ok = idle_flood(port, proc.pid) and ok
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=10)
    print("all held" if ok else "SOMETHING DID NOT HOLD (see above)")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--hold":
        hold(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    else:
        main()
