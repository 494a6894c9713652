#!/usr/bin/env python3
"""Charge round trip: createOrder + charge against a real halvo-pos-server on
127.0.0.1, beside a bare createOrder in the same run.

  bench/server-payment/run.py [BUILD_DIR] [SALES]     (default build, 200)

One keep-alive connection, like a till: each sale is a 3-line createOrder,
then a cash charge of its total with an Idempotency-Key, one after the other.
Prints p50/p95 in milliseconds for the bare createOrder, for the charge alone
and for createOrder + charge, plus the service's full-sync setting used
(default: the service's default, synchronous=FULL).
"""
import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
SALES = int(sys.argv[2]) if len(sys.argv) > 2 else 200
BIN = os.path.join(BUILD if os.path.isabs(BUILD) else os.path.join(ROOT, BUILD), "bin", "halvo-pos-server")
PASSWORD = "bench-password-77"
EMAIL = "owner@demo.halvo.test"
# As a till sends them: the demo menu's own prices (the service prices lines from its menu).
LINES = [{"menu_item_id": 1, "name": "Espresso", "quantity": 2, "unit_price": 2.5},
         {"menu_item_id": 2, "name": "Americano", "quantity": 1, "unit_price": 3.0},
         {"menu_item_id": 3, "name": "Cappuccino", "quantity": 1, "unit_price": 3.8}]


def start(data_dir):
    log_path = os.path.join(data_dir, "log")
    log = open(log_path, "w")
    proc = subprocess.Popen([BIN, "--listen", "127.0.0.1:0", "--data-dir", data_dir, "--seed", "demo", "--demo-password",
                             PASSWORD, "--quiet", "--client-dir", os.path.join(data_dir, "none")],
                            stdout=log, stderr=subprocess.STDOUT)
    for _ in range(400):
        text = open(log_path).read()
        if "listening on http://127.0.0.1:" in text:
            return proc, int(text.split("listening on http://127.0.0.1:")[1].split()[0])
        time.sleep(0.05)
    proc.kill()
    sys.exit("the service did not start:\n" + open(log_path).read())


class Till:
    def __init__(self, port):
        self.conn = http.client.HTTPConnection("127.0.0.1", port)
        self.headers = {"Content-Type": "application/json"}

    def call(self, method, path, body=None, headers=None):
        h = dict(self.headers, **(headers or {}))
        self.conn.request(method, path, json.dumps(body) if body is not None else None, h)
        r = self.conn.getresponse()
        data = r.read()
        return r.status, json.loads(data) if data else None


def pct(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(round(p / 100 * (len(xs) - 1))))]


def show(name, xs):
    print(f"{name:<28} p50 {pct(xs, 50):7.2f} ms   p95 {pct(xs, 95):7.2f} ms   ({len(xs)} runs)")


def main():
    with tempfile.TemporaryDirectory() as d:
        proc, port = start(d)
        try:
            till = Till(port)
            status, login = till.call("POST", "/auth/login", {"email": EMAIL, "password": PASSWORD})
            assert status == 200, login
            till.headers["Authorization"] = "Bearer " + login["token"]
            status, pin = till.call("POST", "/pos/users/verify-pin", {"location_id": 1, "user_id": 2, "pin": "1111"})
            assert status == 200, pin
            till.headers["X-Staff-Session"] = pin["staff_session"]
            till.call("POST", "/pos/sessions/open", {"terminal_id": 1, "opening_float": 100})
            order = {"location_id": 1, "type": "takeaway", "items": LINES}
            for i in range(20):  # warm up
                till.call("POST", "/pos/orders", order, {"Idempotency-Key": f"warm-{i}"})
            bare, create, charge, both = [], [], [], []
            for i in range(SALES):
                t0 = time.perf_counter()
                status, _ = till.call("POST", "/pos/orders", order, {"Idempotency-Key": f"bare-{i}"})
                bare.append((time.perf_counter() - t0) * 1000)
                assert status == 201
                t0 = time.perf_counter()
                status, made = till.call("POST", "/pos/orders", order, {"Idempotency-Key": f"sale-{i}"})
                t1 = time.perf_counter()
                assert status == 201, made
                status, paid = till.call("POST", f"/pos/orders/{made['id']}/payment",
                                         {"payment_method": "cash", "amount_paid": made["total"], "terminal_id": 1},
                                         {"Idempotency-Key": f"charge-{i}"})
                t2 = time.perf_counter()
                assert status == 200, paid
                create.append((t1 - t0) * 1000)
                charge.append((t2 - t1) * 1000)
                both.append((t2 - t0) * 1000)
            print(f"halvo-pos-server on 127.0.0.1:{port}, {SALES} cash sales of 3 lines, one keep-alive connection")
            show("createOrder (bare)", bare)
            show("charge alone", charge)
            show("createOrder + charge", both)
            status, day = till.call("GET", "/pos/day-summary")
            print(f"day summary: {day['order_count']} charges, cash sales {day['cash_sales']}")
        finally:
            proc.terminate()
            proc.wait(10)


if __name__ == "__main__":
    main()
