#!/usr/bin/env python3
"""System tests of chronoset, each run inside a fresh unprivileged network
namespace (unshare -rn, loopback up) where the NTP server under test listens
on 127.0.0.1:123.

The program always runs with the test preload (libchronoset_clockhook.so):
clock and frequency changes are recorded, never made. Inside the user
namespace they could not reach the host's clock anyway.

Usage: systest.py SCENARIO --bin CHRONOSET --hook PRELOAD [--emu "qemu-arm -L ..."]
                   [--cache DIR] [--fetch fetch_servers.sh]
Exit status 0 pass, 1 fail, 77 skipped (with the reason on standard output).
"""
import argparse
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
NTP_UNIX = 2208988800
REPORT_RE = re.compile(r"^(\d+) (\d{5})\.(\d{3})  +(-?[\d.]+) +(-?[\d.]+)  +(-?[\d.]+) +(-?[\d.]+) +(-?\d+)$")
REJECT_RE = re.compile(r"^(\d+) (\d{5})\.(\d{3})  rejected packet: (.*)$")
MORE_RE = re.compile(r"^(\d+) more rejected packets: (.*)$")


class Fail(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


class Skip(Exception):
    pass


# ---------------------------------------------------------------- timestamps

def ts_add(ts, usec):
    """NTP timestamp (sec, frac) plus microseconds, in 32-bit wrapping arithmetic."""
    total = (ts[0] << 32) + ts[1] + int(round(usec * 4294.967296))
    total &= (1 << 64) - 1
    return (total >> 32, total & 0xFFFFFFFF)


def ts_diff(a, b):
    """a - b in seconds, for timestamps within 68 years of each other."""
    d = ((a[0] << 32) + a[1] - (b[0] << 32) - b[1]) & ((1 << 64) - 1)
    if d >= 1 << 63:
        d -= 1 << 64
    return d / 4294967296.0


def ntp_from_unix(t):
    sec = int(t)
    return ((sec + NTP_UNIX) & 0xFFFFFFFF, int((t - sec) * 4294967296.0) & 0xFFFFFFFF)


def reply(org, recv, xmt, li=0, vn=3, mode=4, stratum=2, poll=4, precision=-20, delay=0,
          disp=61, refid=0x7F000001, ref=None):
    w0 = (li << 30) | (vn << 27) | (mode << 24) | (stratum << 16) | (poll << 8) | (precision & 0xFF)
    ref = ref or (org[0] - 10 & 0xFFFFFFFF, 0)
    return struct.pack(">IiiI8I", w0, delay, disp, refid, ref[0], ref[1], org[0], org[1],
                       recv[0], recv[1], xmt[0], xmt[1])


def good(t1, stall_us=10.0, offset_us=0.0, **kw):
    """A valid server reply to a request stamped t1 (server `offset_us` ahead)."""
    t2 = ts_add(t1, 40.0 + offset_us)
    return reply(t1, t2, ts_add(t2, stall_us), **kw)


# ---------------------------------------------------------------- scripted server

class ScriptServer(threading.Thread):
    """UDP server on 127.0.0.1:123; calls handler(index, t1, addr, srv) per request."""

    def __init__(self, handler, port=123):
        super().__init__(daemon=True)
        self.handler = handler
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.sock.settimeout(0.05)
        self.other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.other.bind(("127.0.0.1", 124))
        self.requests = []  # (real time, t1, raw bytes)
        self.stopping = False
        self.error = None
        self.start()

    def send(self, data, addr, delay=0.0, from_other=False):
        s = self.other if from_other else self.sock
        if delay > 0:
            threading.Timer(delay, lambda: s.sendto(data, addr)).start()
        else:
            s.sendto(data, addr)

    def send_seq(self, steps, addr):
        """Sends (pause before it, data, from_other) steps in their order, from
        one thread: separate timers may fire out of order on a loaded machine."""
        def run():
            for pause, data, from_other in steps:
                time.sleep(pause)
                (self.other if from_other else self.sock).sendto(data, addr)
        threading.Thread(target=run, daemon=True).start()

    def run(self):
        while not self.stopping:
            try:
                data, addr = self.sock.recvfrom(2048)
            except socket.timeout:
                continue
            except OSError:
                return
            t1 = struct.unpack(">II", data[40:48]) if len(data) >= 48 else (0, 0)
            self.requests.append((time.time(), t1, data))
            try:
                self.handler(len(self.requests), t1, addr, self)
            except Exception as e:  # reported by the test
                self.error = e

    def stop(self):
        self.stopping = True
        self.join(2)
        self.sock.close()
        self.other.close()


def checksum(data):
    """The Internet checksum of `data`."""
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def port_unreachable(client_port, server_port=123):
    """An ICMP port unreachable for a datagram 127.0.0.1:client_port ->
    127.0.0.1:server_port, as the server's host would send it."""
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 28 + 48, 0, 0, 64, socket.IPPROTO_UDP, 0,
                     socket.inet_aton("127.0.0.1"), socket.inet_aton("127.0.0.1"))
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    quoted = ip + struct.pack("!HHHH", client_port, server_port, 8 + 48, 0)
    head = struct.pack("!BBHI", 3, 3, 0, 0)
    return struct.pack("!BBHI", 3, 3, checksum(head + quoted), 0) + quoted


class Flood:
    """Senders of 48 zero bytes from the server's address and port to the
    client, each stopping by itself after `secs` seconds or `limit` datagrams,
    and holding off while paused (so that a reply gets through). With `icmp`
    they send forged ICMP port unreachables for the client's socket instead."""

    def __init__(self, srv, senders=3, secs=20.0, limit=2000000, icmp=False):
        self.srv, self.secs, self.limit, self.icmp = srv, secs, limit, icmp
        self.addr = None
        self.paused = threading.Event()
        self.stopping = threading.Event()
        self.sent = 0
        self.threads = [threading.Thread(target=self.run, daemon=True) for _ in range(senders)]

    def start(self, addr):
        if self.addr is None:
            self.addr = addr
            for t in self.threads:
                t.start()

    def quiet(self, secs):
        """Holds the flood for `secs` from now."""
        self.paused.set()
        threading.Timer(secs, self.paused.clear).start()

    def run(self):
        if self.icmp:
            raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
            data, sock, to = port_unreachable(self.addr[1]), raw, ("127.0.0.1", 0)
        else:
            raw, data, sock, to = None, bytes(48), self.srv.sock, self.addr
        end = time.time() + self.secs
        n = 0
        while n < self.limit and not self.stopping.is_set() and time.time() < end:
            if self.paused.is_set():
                time.sleep(0.002)
                continue
            try:
                sock.sendto(data, to)
                n += 1
            except OSError:
                time.sleep(0.001)  # a full socket buffer or the server closing
        if raw:
            raw.close()
        self.sent += n

    def stop(self):
        self.stopping.set()
        for t in self.threads:
            if t.is_alive():
                t.join(2)


def schedule_checks(res, srv, interval, requests, what):
    """Request times on schedule and the end on time."""
    check(res.rc == 0 and len(srv.requests) == requests, "%s: requests\n%s" % (what, res))
    sp = spacing(srv)
    check(all(abs(x - interval) < 1.0 for x in sp), "%s: spacing %s\n%s" % (what, sp, res))
    # From the last request to the exit, on the program's clock.
    closed = res.hook_calls("closelog")
    check(len(closed) == 1, "%s: no exit through the log's closing\n%s" % (what, res))
    tail = ts_diff(ntp_from_unix(float(closed[0].split()[2])), srv.requests[-1][1])
    check(interval - 0.1 < tail < interval + 1.0, "%s: ended %.2f s after the last request" % (what, tail))


def flood_checks(res, srv, interval, requests, what):
    """Request times on schedule, the end on time, the output bounded (at most
    ten rejection lines of a kind per wait, the rest in one count line)."""
    schedule_checks(res, srv, interval, requests, what)
    shown, held = 0, 0
    for l in res.lines:
        m = REJECT_RE.match(l)
        if m:
            check(m.group(4) == "VN<3", "%s: %s" % (what, l))
            shown += 1
            check(shown <= 10, "%s: more than ten rejection lines in one wait\n%s" % (what, res))
            continue
        m = MORE_RE.match(l)
        if m:
            check(m.group(2) == "VN<3" and shown == 10, "%s: count line %s after %d" % (what, l, shown))
            held += int(m.group(1))
            shown = 0
            continue
        check(REPORT_RE.match(l), "%s: unexpected line %r" % (what, l))
    check(held > 100, "%s: the flood was hardly felt (%d held back)\n%s" % (what, held, res))
    check(len(res.out) < 4000 * requests, "%s: %d bytes of output" % (what, len(res.out)))
    return held


# ---------------------------------------------------------------- running chronoset

class Result:
    def __init__(self, rc, out, err, hook, secs):
        self.rc, self.out, self.err, self.hook, self.secs = rc, out, err, hook, secs
        self.lines = out.splitlines()

    def hook_calls(self, name):
        return [h for h in self.hook if h.split(" ", 2)[1:2] == [name]]

    def reports(self):
        return [l for l in self.lines if REPORT_RE.match(l)]

    def __str__(self):
        return "rc=%s (%.2fs)\n--- stdout\n%s\n--- stderr\n%s\n--- hook\n%s" % (
            self.rc, self.secs, self.out[-4000:], self.err[-2000:], "\n".join(self.hook[-30:]))


class Runner:
    def __init__(self, args, tmp):
        self.bin = args.bin
        self.hook = args.hook
        self.emu = args.emu.split() if args.emu else []
        self.tmp = tmp
        self.n = 0

    def cmd(self, argv, preload):
        if self.emu:
            return self.emu + ["-E", "LD_PRELOAD=" + preload, self.bin] + argv
        return [self.bin] + argv

    def start(self, argv, env=None, extra_preload=None):
        self.n += 1
        log = os.path.join(self.tmp, "hook-%d.log" % self.n)
        preload = self.hook + ((" " + extra_preload) if extra_preload else "")
        e = dict(os.environ)
        for k in list(e):
            if k.startswith("CS_HOOK_") or k == "LD_PRELOAD":
                del e[k]
        e["CS_HOOK_LOG"] = log
        e["TZ"] = "UTC"
        if not self.emu:
            e["LD_PRELOAD"] = preload
        e.update(env or {})
        p = subprocess.Popen(self.cmd(argv, preload), env=e, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        p.hook_log = log
        p.t0 = time.time()
        return p

    def finish(self, p, stdin=None, timeout=60):
        try:
            out, err = p.communicate(stdin, timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            raise Fail("chronoset did not end within %ss\n%s" % (timeout, out[-3000:]))
        secs = time.time() - p.t0
        hook = []
        if os.path.exists(p.hook_log):
            with open(p.hook_log) as f:
                hook = f.read().splitlines()
        return Result(p.returncode, out, err, hook, secs)

    def run(self, argv, env=None, stdin=None, timeout=60, extra_preload=None):
        return self.finish(self.start(argv, env, extra_preload), stdin, timeout)


def near(got, want, tol=0.05):
    return len(got) == len(want) and all(abs(a - b) <= tol for a, b in zip(got, want))


def spacing(server):
    t = [r[1] for r in server.requests]
    return [round(ts_diff(t[i + 1], t[i]), 3) for i in range(len(t) - 1)]


# Virtual clock 100 times faster; the first 100 ms of every wait pass at the
# real pace, so that replies (even from a loaded emulator) are timed in real time.
FAST = {"CS_HOOK_SPEED": "100", "CS_HOOK_PHASE1_US": "100000"}

# ---------------------------------------------------------------- scenarios

USAGE = ("Usage: %s [-c count] [-d] [-f frequency] [-g goodness] -h hostname\n"
         "\t[-i interval] [-l] [-p port] [-q min_delay] [-r] [-I startup interval] [-s] [-t]\n")


def scenario_cli(r, args):
    # No hostname: usage after the start-up second, status 1.
    res = r.run([])
    check(res.rc == 1 and res.err == USAGE % r.bin and res.secs >= 0.95, "no -h\n%s" % res)
    res = r.run(["-x", "-h", "127.0.0.1"])
    check(res.rc == 1 and res.err.endswith(USAGE % r.bin), "bad option\n%s" % res)
    # -f acts while the options are parsed; its line only after an earlier -d.
    res = r.run(["-d", "-f", "1000"])
    check(res.out == "initial frequency 1000\n" and res.rc == 1, "-d -f\n%s" % res)
    check([h.split(" ", 1)[1] for h in res.hook] == ["adjtimex modes=0x2 freq=1000"], "-d -f hook\n%s" % res)
    res = r.run(["-f", "1000", "-d"])
    check(res.out == "" and len(res.hook_calls("adjtimex")) == 1, "-f -d\n%s" % res)
    res = r.run(["-f", "-5", "-h", "x"], env={"CS_HOOK_FAIL": "adjtimex"})
    check(res.rc == 1 and res.err.startswith("adjtimex: Operation not permitted"), "-f fails\n%s" % res)

    # Schedule and the configuration dump (virtual clock: 600 s pass quickly).
    fast = {"CS_HOOK_SPEED": "2000"}
    res = r.run(["-d", "-s", "-p", "70001", "-q", "x", "-h", "127.0.0.1"], env=fast)
    dump = ("Configuration:\n  -c probe_count 1\n  -d (debug)     1\n  -g goodness    0\n"
            "  -h hostname    127.0.0.1\n  -i interval    600\n  -I startup_int 0\n"
            "  -l live        0\n  -p local_port  4465\n  -q min_delay   0.000000\n"
            "  -s set_clock   1\n  -x cross_check 1\nListening...\n")
    check(res.rc == 0 and res.out == dump, "dump -s\n%s" % res)
    check(res.err.count("Sending ...") == 1, "one request\n%s" % res)
    for argv, want, ends in ((["-c", "3", "-i", "5"], "-i interval    15\n", True),
                             (["-c", "1", "-i", "5"], "-i interval    5\n", True),
                             (["-t", "-I", "-4", "-i", "20"], "-x cross_check 0\n", False)):
        p = r.start(["-d"] + argv + ["-h", "127.0.0.1"], env=fast)
        if not ends:
            time.sleep(2.0)
            p.kill()
        res = r.finish(p, timeout=30)
        check(("  " + want) in res.out and (res.rc == 0) == ends, "dump %s\n%s" % (argv, res))

    # Replay: echoes report lines, runs the estimator, never touches the kernel.
    lines = ["45290 %05d.000     312.4     15.0   %8.1f    930.0         0" % (100 + 64 * i, -20.0 * 64 * i)
             for i in range(20)]
    res = r.run(["-r"], stdin="\n".join(lines) + "\n")
    check(res.rc == 0 and res.out.count("# box") == 5, "replay\n%s" % res)
    check([l for l in res.lines if not l.startswith("#")] == lines, "replay echo\n%s" % res)
    check(res.hook_calls("adjtimex") == [] and res.hook_calls("openlog") == [], "replay kernel\n%s" % res)
    res = r.run(["-d", "-r"], stdin=lines[0] + "\n" + lines[1] + "\n")
    check("contemplate 3913056100 -0.0 1242.4 0\nfake 0.000000 0 \nxontemplate " in res.out, "replay -d\n%s" % res)
    res = r.run(["-r", "-h", "ignored"], stdin=lines[0] + "\n1 2 3 4 5 6\n" + lines[1] + "\n")
    check(res.rc == 2 and res.out == lines[0] + "\n" and res.err == "Replay input error\n", "replay bad\n%s" % res)


def scenario_script(r, args):
    rnd = random.Random(7)
    late = {}

    def handler(k, t1, addr, srv):
        if k == 1:
            srv.send(good(t1, li=3), addr)
        elif k == 2:
            srv.send(good(t1, vn=2), addr)
        elif k == 3:
            srv.send(good(t1, mode=3), addr)
        elif k == 4:
            srv.send(good(ts_add(t1, 1)), addr)
        elif k == 5:
            srv.send(reply(t1, ts_add(t1, 40), (0, 0)), addr)
        elif k == 6:
            srv.send(good(t1, stratum=0, delay=2 * 65536), addr)
        elif k == 7:
            srv.send(good(t1, disp=-2 * 65536), addr, delay=0.03)  # arrives mid-interval
        elif k == 8:
            srv.send(good(t1, stratum=0), addr)
        elif k == 9:
            pass  # silence
        elif k == 10:
            srv.send(bytes([0xE3]) + bytes(rnd.randrange(256) for _ in range(47)), addr)
            srv.send(bytes(rnd.randrange(256) for _ in range(200)), addr)
        elif k == 11:
            # A good reply, then its first 20 bytes alone: the short datagram
            # must not be read together with what the first one left behind.
            g = good(t1)
            srv.send(g, addr)
            srv.send_seq([(0.01, g[:20], False), (0.01, b"", False), (0.01, bytes(1400), False)], addr)
        elif k == 12:
            late["t1"] = t1
            srv.send(good(t1, offset_us=1500.0), addr, from_other=True)  # wrong port
            srv.send_seq([(0.02, good(srv.requests[-2][1]), False),  # reply to request 11
                          (0.03, good(t1, offset_us=-2500.0), False)], addr)
        elif k == 13:
            srv.send(good(t1, li=3), addr)

    srv = ScriptServer(handler)
    try:
        # -c 13 with -i 5: the interval becomes 15.
        res = r.run(["-c", "13", "-i", "5", "-h", "127.0.0.1"], env=FAST, timeout=60)
    finally:
        srv.stop()
    check(srv.error is None, "server: %r" % srv.error)
    check(res.rc == 0, "exit status\n%s" % res)
    got = []
    for l in res.lines:
        m = REJECT_RE.match(l)
        got.append("reject " + m.group(4) if m else ("report" if REPORT_RE.match(l) else l))
    garbage = [g for g in got[8:10]]
    want = ["reject LI==3", "reject VN<3", "reject MODE!=3", "reject ORG!=sent", "reject XMT==0",
            "reject abs(DELAY)>65536", "reject abs(DISP)>65536", "reject STRATUM==0"]
    check(got[:8] == want, "reasons %s\n%s" % (got, res))
    check(all(g.startswith("reject ") for g in garbage), "garbage %s" % got)
    check(got[10:] == ["report", "Ooops.  pack_len=20", "Ooops.  pack_len=0", "Ooops.  pack_len=1300",
                       "reject ORG!=sent", "report", "reject LI==3"], "tail %s\n%s" % (got, res))
    skews = [float(REPORT_RE.match(l).group(6)) for l in res.reports()]
    # The reply from port 124 (server 1.5 ms ahead) never reaches the program;
    # the accepted one is the late reply sent from port 123 (server behind).
    check(skews[1] < 0.0, "the wrong-port reply was used\n%s" % res)
    sp = spacing(srv)
    check(len(srv.requests) == 13 and all(abs(s - 15.0) < 0.05 for s in sp), "spacing %s" % sp)
    check(res.hook_calls("clock_settime") == [] and len(res.hook_calls("syslog")) == 2, "calls\n%s" % res)
    print("script: 13 requests spaced %s s; output as expected" % sorted(set(sp)))


def scenario_modes(r, args):
    # -g: the first reply's network delay is large (a negative server stall), the second's small.
    def goodness(k, t1, addr, srv):
        srv.send(good(t1, stall_us=-500000.0 if k == 1 else 10.0), addr)

    srv = ScriptServer(goodness)
    try:
        res = r.run(["-g", "100000", "-h", "127.0.0.1"], env=FAST)
    finally:
        srv.stop()
    check(res.rc == 0 and len(res.reports()) == 2 and len(srv.requests) == 2, "-g\n%s" % res)
    check(near(spacing(srv), [600.0]), "-g spacing %s" % spacing(srv))

    # -l -s -g: the clock is set until the first stop condition, then only steered.
    srv = ScriptServer(goodness)
    try:
        res = r.run(["-l", "-s", "-g", "100000", "-c", "4", "-i", "15", "-h", "127.0.0.1"], env=FAST)
    finally:
        srv.stop()
    check(res.rc == 0 and len(res.reports()) == 4, "-l -s\n%s" % res)
    check(len(res.hook_calls("clock_settime")) == 2, "-l -s sets twice\n%s" % res)

    # A rejected reply does not end a one-request run: the good reply that
    # follows it within the interval is still taken, and the run ends when
    # the interval runs out, not at the rejection.
    def reject_then_good(k, t1, addr, srv):
        srv.send(good(t1, li=3), addr)
        srv.send(good(t1), addr, delay=0.03)

    srv = ScriptServer(reject_then_good)
    try:
        res = r.run(["-c", "1", "-i", "15", "-h", "127.0.0.1"], env=FAST)
    finally:
        srv.stop()
    kinds = ["reject" if REJECT_RE.match(l) else "report" if REPORT_RE.match(l) else l for l in res.lines]
    check(res.rc == 0 and kinds == ["reject", "report"] and len(srv.requests) == 1,
          "rejected reply ended the run\n%s" % res)

    # -I: startup interval until the first accepted reply.
    def startup(k, t1, addr, srv):
        srv.send(good(t1, li=3 if k == 1 else 0), addr)

    srv = ScriptServer(startup)
    try:
        res = r.run(["-I", "3", "-c", "4", "-i", "15", "-h", "127.0.0.1"], env=FAST)
    finally:
        srv.stop()
    check(res.rc == 0 and near(spacing(srv), [3.0, 3.0, 15.0]), "-I spacing %s\n%s" % (spacing(srv), res))

    # Live mode: the 16th sample starts the estimator; -d computes but does not apply.
    def steady(k, t1, addr, srv):
        srv.send(good(t1, offset_us=-3.0 * 15 * k, disp=80), addr)

    for dbg in (False, True):
        srv = ScriptServer(steady)
        try:
            res = r.run((["-d"] if dbg else []) + ["-l", "-c", "17", "-i", "15", "-h", "127.0.0.1"],
                        env=FAST, timeout=60)
        finally:
            srv.stop()
        sets = [h for h in res.hook_calls("adjtimex") if "modes=0x2" in h]
        check(res.rc == 0 and res.out.count("# box") == 2, "live\n%s" % res)
        check((sets == []) == dbg, "live -d=%s sets %s\n%s" % (dbg, sets, res))
        if not dbg:
            boxes = [l for l in res.lines if l.startswith("# box")]
            want = int(boxes[0].rsplit(" ", 1)[1])
            check(sets[0].endswith("freq=%d" % max(-16384000, min(16384000, want))), "applied\n%s" % res)

    # Across the end of NTP era 0 (2036-02-07 06:28:16 UTC), with -s.
    def echo(k, t1, addr, srv):
        srv.send(good(t1, offset_us=250000.0), addr)

    srv = ScriptServer(echo)
    try:
        res = r.run(["-s", "-c", "5", "-i", "15", "-h", "127.0.0.1"],
                    env={"CS_HOOK_SPEED": "100", "CS_HOOK_START": str(2085978496 - 40)})
    finally:
        srv.stop()
    secs = [int(REPORT_RE.match(l).group(1)) * 86400 + int(REPORT_RE.match(l).group(2)) for l in res.reports()]
    check(res.rc == 0 and len(secs) == 5 and secs[0] > 4294967000 and secs[-1] < 100, "era\n%s" % res)
    # Every reply steps the clock 0.25 s forward, so the requests are 15.25 s apart.
    check(near(spacing(srv), [15.25] * 4), "era spacing %s" % spacing(srv))
    sets = [float(h.split()[3]) for h in res.hook_calls("clock_settime")]
    check(len(sets) == 5 and 2085978496 - 40 < sets[0] < 2085978496 < sets[-1] < 2085978496 + 60,
          "era set %s\n%s" % (sets, res))

    # Daemon mode: the parent returns at once, the child does the work.
    # (qemu-arm 7.2 crashes any forked ARM child, so not under the emulator.)
    if r.emu:
        print("modes: daemon mode not run under qemu-arm (its forked children crash)")
    else:
        srv = ScriptServer(echo)
        try:
            # The detached child leaves the test's process tree, so its own
            # wait is kept short: without an answer it ends after 5 s.
            res = r.run(["-D", "-s", "-i", "5", "-h", "127.0.0.1"])
            deadline = time.time() + 20
            while time.time() < deadline:
                path = r.tmp + "/hook-%d.log" % r.n
                hook = open(path).read().splitlines() if os.path.exists(path) else []
                if any(" closelog" in h for h in hook):
                    break
                time.sleep(0.1)
        finally:
            srv.stop()
        pids = {h.split()[0] for h in hook}
        check(res.rc == 0 and res.out == "" and len(pids) == 1, "daemon\n%s\n%s" % (res, hook))
        check(any(" clock_settime 0 " in h for h in hook) and
              any(" syslog 6 Synchronize system time '" in h and h.endswith("' with 127.0.0.1") for h in hook),
              "daemon work %s" % hook)

    # Failures: bind, name resolution, the kernel frequency, setting the clock.
    srv = ScriptServer(echo)
    try:
        res = r.run(["-p", "123", "-h", "127.0.0.1"], env=FAST)
        check(res.rc == 1 and res.err == "bind: Address already in use\ncould not bind to udp port 123\n",
              "bind\n%s" % res)
        res = r.run(["-c", "1", "-h", "no-such-host.invalid"], env=FAST)
        check(res.rc == 1 and res.err == "dns query error occurred, program exit\n", "dns\n%s" % res)
        res = r.run(["-c", "1", "-h", "127.0.0.1"], env=dict(FAST, CS_HOOK_FAIL="adjtimex"))
        check(res.rc == 1 and res.err == "adjtimex: Operation not permitted\n", "adjtimex\n%s" % res)
        res = r.run(["-s", "-h", "127.0.0.1"], env=dict(FAST, CS_HOOK_FAIL="clock_settime"))
        check(res.rc == 1 and res.err == "clock_settime: Operation not permitted\n" and res.reports() == [],
              "clock_settime\n%s" % res)
        # ICMP port unreachable shows as a failed receive; with -c 1 that ends the run.
        res = r.run(["-c", "1", "-i", "5", "-h", "127.0.0.2"], env=FAST)
        check(res.rc == 0 and res.err.startswith("recvfrom: Connection refused"), "refused\n%s" % res)
    finally:
        srv.stop()
    print("modes: -g, -l -s, -I, live, -d live, era wrap, -D and failures as expected")


def scenario_sim(r, args):
    """Closed loop: the reported offsets follow a client clock that runs
    `drift` ppm fast plus what the frequency set through adjtimex adds."""
    drift = 37.0  # ppm
    rng = random.Random(2024)
    state = os.path.join(r.tmp, "freq")
    model = {"off": 3000.0, "t1": None, "trace": []}

    def read_freq():
        try:
            with open(state) as f:
                return int(f.read().strip() or 0)
        except (OSError, ValueError):
            return model.get("freq", 0)

    def handler(k, t1, addr, srv):
        freq = read_freq()
        model["freq"] = freq
        rate = drift + freq / 65536.0
        if model["t1"] is not None:
            model["off"] += rate * ts_diff(t1, model["t1"])
        model["t1"] = t1
        model["trace"].append((k, model["off"], freq, rate))
        jitter = max(-120.0, min(120.0, rng.gauss(0.0, 40.0)))
        srv.send(good(t1, offset_us=-model["off"] + jitter, disp=61), addr)

    samples = 300
    srv = ScriptServer(handler)
    try:
        live = r.run(["-l", "-c", str(samples), "-i", "60", "-h", "127.0.0.1"],
                     env={"CS_HOOK_SPEED": "1000", "CS_HOOK_PHASE1_US": "5000", "CS_HOOK_STATE": state},
                     timeout=100)
    finally:
        srv.stop()
    # A loaded machine may hold a reply back past the next request now and
    # then (it is then rejected as a reply to an earlier one).
    check(live.rc == 0 and len(live.reports()) >= samples - 5, "live run\n%s" % live)
    tr = model["trace"]
    print("sample  offset_us   freq      residual_ppm")
    for k, off, freq, rate in tr:
        if k in (1, 16, 17, 20) or k % 20 == 0:
            print("%5d  %9.1f  %9d  %8.3f" % (k, off, freq, rate))
    tail = tr[-40:]
    worst = max(abs(t[3]) for t in tail)
    mean = sum(t[3] for t in tail) / len(tail)
    worst_off = max(abs(t[1]) for t in tail)
    print("closed loop: drift %.1f ppm; last 40 samples: mean residual %.3f ppm, worst %.3f ppm, "
          "worst offset %.1f us" % (drift, mean, worst, worst_off))
    check(worst < 1.0, "residual drift not near zero: %.3f ppm" % worst)
    check(worst_off < 600.0, "offset not held: %.1f us" % worst_off)

    # Replay of the recorded report lines drives the same estimator to the same result.
    rep = r.run(["-r"], stdin="\n".join(live.reports()) + "\n")
    check(rep.rc == 0 and rep.reports() == live.reports(), "replay echo\n%s" % rep)
    check(rep.hook_calls("adjtimex") == [], "replay touched the kernel\n%s" % rep)
    lb = [int(l.rsplit(" ", 1)[1]) for l in live.lines if l.startswith("# box")]
    rb = [int(l.rsplit(" ", 1)[1]) for l in rep.lines if l.startswith("# box")]
    check(len(lb) == len(rb) >= samples - 25, "box lines %d %d" % (len(lb), len(rb)))
    diff = max(abs(a - b) for a, b in zip(lb, rb))
    print("replay: %d estimates, largest difference from the live run %d (%.4f ppm)" % (len(rb), diff, diff / 65536))
    check(diff < 0.05 * 65536, "replay differs from the live run by %d" % diff)


def flood_server(flood, answer, quiet=0.15):
    """Floods from the first request on; answers each request (if `answer`)
    after holding the flood for `quiet` seconds."""

    def handler(k, t1, addr, srv):
        flood.start(addr)
        if answer:
            flood.quiet(quiet + 0.1)
            srv.send(good(t1), addr, delay=quiet)

    return handler


def scenario_flood(r, args):
    # A fast uniform clock: the flood cuts every wait short, so only a clock
    # that also runs fast while the program is busy gets through the
    # intervals quickly.
    speed = 10
    env = {"CS_HOOK_SPEED": str(speed), "CS_HOOK_UNIFORM": "1", "CS_HOOK_NO_READS": "1"}
    # A one-request run that no reply ends, and a live run with replies.
    for argv, interval, requests, answer in ((["-c", "1", "-i", "5"], 5.0, 1, False),
                                             (["-l", "-c", "3", "-i", "15"], 15.0, 3, True)):
        srv = ScriptServer(None)
        flood = Flood(srv)
        srv.handler = flood_server(flood, answer)
        try:
            res = r.run(argv + ["-h", "127.0.0.1"], env=env, timeout=60)
        finally:
            flood.stop()
            srv.stop()
        check(srv.error is None, "server: %r" % srv.error)
        held = flood_checks(res, srv, interval, requests, " ".join(argv))
        check(len(res.reports()) == (requests if answer else 0), "%s: replies\n%s" % (argv, res))
        print("flood %s: %d requests spaced %s s, %d of %d datagrams held back, %d bytes of output"
              % (" ".join(argv), requests, spacing(srv), held, flood.sent, len(res.out)))

    # Copies of one genuine reply: the first is taken, every copy fails the
    # originate test, so one report, one clock set, one estimator sample and
    # one log line per request.
    def copies(k, t1, addr, srv):
        g = good(t1)
        for _ in range(10 if k == 1 else 50):
            srv.send(g, addr)
        if k == 2:
            srv.send(srv.first, addr, delay=0.03)  # a replay of the first reply
        else:
            srv.first = g

    srv = ScriptServer(copies)
    try:
        res = r.run(["-d", "-l", "-s", "-c", "2", "-i", "15", "-h", "127.0.0.1"], env=FAST)
    finally:
        srv.stop()
    check(srv.error is None, "server: %r" % srv.error)
    rej = [REJECT_RE.match(l).group(4) for l in res.lines if REJECT_RE.match(l)]
    more = [l for l in res.lines if MORE_RE.match(l)]
    check(res.rc == 0 and len(res.reports()) == 2, "copies: reports\n%s" % res)
    check(rej == ["ORG!=sent"] * 19 and more == ["40 more rejected packets: ORG!=sent"],
          "copies: rejections %s %s\n%s" % (rej, more, res))
    check(len(res.hook_calls("clock_settime")) == 2 and len(res.hook_calls("syslog")) == 2,
          "copies: clock sets and log lines\n%s" % res)
    check(res.out.count("xontemplate ") == 2, "copies: estimator samples\n%s" % res)
    print("flood: 10 and 50 copies of a reply and a replay: one accepted each")


REFUSED = "recvfrom: Connection refused"
MORE_FAILED_RE = re.compile(r"^(\d+) more failed receives: recvfrom$")


def scenario_icmp(r, args):
    # Nothing listens on the server's port: each request draws one ICMP port
    # unreachable and so one failed receive; the error does not stay on the
    # socket, so the program waits out each interval instead of spinning.
    res = r.run(["-c", "3", "-i", "15", "-h", "127.0.0.1"], env=FAST, timeout=60)
    check(res.rc == 0 and res.out == "" and res.err == (REFUSED + "\n") * 3,
          "nobody listening\n%s" % res)
    check(len(res.hook_calls("closelog")) == 1, "nobody listening: no regular exit\n%s" % res)

    # A flood of forged port unreachables between the replies: requests on
    # schedule, each reply taken, at most ten error lines per wait and one
    # count line for the rest.
    env = {"CS_HOOK_SPEED": "10", "CS_HOOK_UNIFORM": "1", "CS_HOOK_NO_READS": "1"}
    interval, requests = 15.0, 3
    srv = ScriptServer(None)
    flood = Flood(srv, icmp=True)
    srv.handler = flood_server(flood, True)
    try:
        res = r.run(["-l", "-c", str(requests), "-i", "15", "-h", "127.0.0.1"], env=env, timeout=60)
    finally:
        flood.stop()
        srv.stop()
    check(srv.error is None, "server: %r" % srv.error)
    schedule_checks(res, srv, interval, requests, "icmp flood")
    check(len(res.reports()) == requests and len(res.lines) == requests, "icmp flood: replies\n%s" % res)
    shown, held, waits = 0, 0, 0
    for l in res.err.splitlines():
        if l == REFUSED:
            shown += 1
            check(shown <= 10, "icmp flood: more than ten error lines in one wait\n%s" % res)
            continue
        m = MORE_FAILED_RE.match(l)
        check(m and shown == 10, "icmp flood: line %r after %d error lines\n%s" % (l, shown, res))
        held += int(m.group(1))
        shown, waits = 0, waits + 1
    check(waits >= 2 and held > 100, "icmp flood: hardly felt (%d held back)\n%s" % (held, res))
    check(len(res.err) < 4000 * requests, "icmp flood: %d bytes of errors" % len(res.err))
    print("icmp: nobody listening gives one error per request; a flood of %d port unreachables: "
          "requests spaced %s s, %d errors held back, %d bytes on stderr"
          % (flood.sent, spacing(srv), held, len(res.err)))


# ---------------------------------------------------------------- real servers

def wait_port_bound(port=123, timeout=10.0, proc=None):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            return False
        with open("/proc/net/udp") as f:
            if any(":%04X " % port in line.split()[1] + " " for line in f.readlines()[1:]):
                return True
        time.sleep(0.05)
    return False


class Daemon:
    def __init__(self, argv, log):
        self.log = log
        self.f = open(log, "w")
        self.p = subprocess.Popen(argv, stdout=self.f, stderr=subprocess.STDOUT)

    def stop(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
            try:
                self.p.wait(5)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()
        self.f.close()

    def text(self):
        with open(self.log) as f:
            return f.read()


def start_chronyd(tmp, args):
    # The unpacked copy from the fetch script, else an installed chronyd.
    exe = os.path.join(args.cache, "chrony/usr/sbin/chronyd") if args.cache else ""
    if not os.path.exists(exe):
        exe = shutil.which("chronyd") or "/usr/sbin/chronyd"
    if not os.path.exists(exe):
        raise Skip("chronyd is neither fetched nor installed")
    conf = os.path.join(tmp, "chrony.conf")
    with open(conf, "w") as f:
        # Serves its local clock; -x: never touches the system clock.
        f.write("local stratum 8\nallow 127.0.0.1\nport 123\ncmdport 0\n"
                "driftfile %s/chrony.drift\npidfile %s/chronyd.pid\n" % (tmp, tmp))
    d = Daemon([exe, "-x", "-d", "-u", "root", "-L", "0", "-f", conf], os.path.join(tmp, "chronyd.log"))
    if not wait_port_bound(proc=d.p):
        d.stop()
        raise Fail("chronyd did not start:\n" + d.text())
    return d


def accepted_plain_run(r, res, name, real_clock=True):
    check(res.rc == 0, "%s: exit status\n%s" % (name, res))
    reps = res.reports()
    check(len(reps) == 1, "%s: one accepted report line\n%s" % (name, res))
    sets = res.hook_calls("clock_settime")
    check(len(sets) == 1, "%s: clock set once\n%s" % (name, res))
    if real_clock:
        t = float(sets[0].split()[3])
        check(abs(t - time.time()) < 5.0, "%s: set to %s\n%s" % (name, t, res))
    print("%s: %s" % (name, reps[0]))


def scenario_chronyd(r, args):
    d = start_chronyd(r.tmp, args)
    try:
        res = r.run(["-s", "-h", "127.0.0.1"], timeout=30)
        accepted_plain_run(r, res, "chronyd")
        check(any("Synchronize system time '" in h and h.endswith("with 127.0.0.1") for h in res.hook), "syslog")
        res = r.run(["-d", "-c", "1", "-h", "localhost"], timeout=30)
        check(res.rc == 0 and "Stratum=8" in res.out and len(res.reports()) == 1, "chronyd -d\n%s" % res)
        check(res.hook_calls("clock_settime") == [], "chronyd -c 1 set the clock\n%s" % res)
    finally:
        d.stop()


def fetch(args):
    if not args.fetch or not args.cache:
        raise Skip("no fetch script")
    p = subprocess.run(["sh", args.fetch, args.cache], capture_output=True, text=True, timeout=240)
    if p.returncode != 0:
        raise Skip("the NTP servers could not be fetched (offline?): " + p.stderr.strip())


def scenario_ntpsec(r, args):
    exe = os.path.join(args.cache, "ntpsec/usr/sbin/ntpd")
    conf = os.path.join(r.tmp, "ntp.conf")
    with open(conf, "w") as f:
        # Orphan mode serves the local clock at stratum 10 at once; the
        # discipline is off ("disable ntp"), so ntpd never adjusts any clock.
        f.write("tos orphan 10 orphanwait 0\ndisable ntp\ndisable kernel\nrestrict default\n"
                "driftfile %s/ntp.drift\n" % r.tmp)
    d = Daemon([exe, "-n", "-c", conf, "-p", os.path.join(r.tmp, "ntpd.pid"),
                "-l", os.path.join(r.tmp, "ntpd.msg")], os.path.join(r.tmp, "ntpd.log"))
    try:
        check(wait_port_bound(proc=d.p), "ntpd did not start\n" + d.text())
        # -I 1 asks every second until ntpd answers as synchronised; -g ends the run then.
        res = r.run(["-s", "-g", "1000000", "-I", "1", "-h", "127.0.0.1"], timeout=60)
        accepted_plain_run(r, res, "ntpsec")
    finally:
        d.stop()


def scenario_openntpd(r, args):
    """openntpd insists on its own user, fixed state directories under
    /var/lib/openntpd and setgroups(); it runs here in a user namespace whose
    maps the (root) test wrote itself, with a private mount namespace that
    supplies those. With no time source it never claims synchronisation:
    every reply has LI=3 and stratum 0."""
    if os.environ.get("CHRONOSET_OPENNTPD_NS") != "1":
        raise Skip("openntpd needs the namespace set up by the outer test")
    exe = os.path.join(args.cache, "openntpd/usr/sbin/ntpd")
    empty = os.path.join(r.tmp, "empty")
    os.mkdir(empty, 0o755)
    with open("/etc/passwd") as f:
        passwd = f.read()
    with open(os.path.join(r.tmp, "passwd"), "w") as f:
        f.write(passwd + "ntpd:x:0:0:openntpd:%s:/bin/false\n" % empty)
    for cmd in (["mount", "--make-rprivate", "/"], ["mount", "-t", "tmpfs", "tmpfs", "/var/lib"],
                ["mkdir", "-p", "/var/lib/openntpd/db", "/var/lib/openntpd/run"],
                ["mount", "--bind", os.path.join(r.tmp, "passwd"), "/etc/passwd"]):
        subprocess.run(cmd, check=True)
    conf = os.path.join(r.tmp, "openntpd.conf")
    with open(conf, "w") as f:
        f.write("listen on 127.0.0.1\n")  # no servers, no sensors: its own clock only
    d = Daemon([exe, "-d", "-f", conf], os.path.join(r.tmp, "openntpd.log"))
    try:
        check(wait_port_bound(proc=d.p), "openntpd did not start\n" + d.text())
        res = r.run(["-c", "1", "-i", "3", "-h", "127.0.0.1"], timeout=30)
        rej = [REJECT_RE.match(l).group(4) for l in res.lines if REJECT_RE.match(l)]
        check(res.rc == 0 and rej == ["LI==3"] and res.reports() == [], "openntpd checked\n%s" % res)
        res = r.run(["-t", "-c", "1", "-h", "127.0.0.1"], timeout=30)
        check(res.rc == 0 and len(res.reports()) == 1, "openntpd -t\n%s" % res)
        print("openntpd: unsynchronised replies rejected with LI==3; with -t: %s" % res.reports()[0])
    finally:
        d.stop()


def run_openntpd_outside(args):
    """Starts this script in new user, network and mount namespaces whose
    uid/gid maps (0 -> 0) are written from here, so that setgroups() works."""
    if os.geteuid() != 0:
        print("SKIP: openntpd needs a user namespace with setgroups allowed (root only)")
        return SKIP
    env = dict(os.environ, CHRONOSET_IN_NS="1", CHRONOSET_OPENNTPD_NS="1")
    p = subprocess.Popen(["unshare", "-U", "-n", "-m", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                         env=env)
    try:
        time.sleep(0.2)
        for name in ("uid_map", "gid_map"):
            with open("/proc/%d/%s" % (p.pid, name), "w") as f:
                f.write("0 0 1\n")
    except OSError as e:
        p.kill()
        p.wait()
        print("SKIP: could not map the user namespace: %s" % e)
        return SKIP
    return p.wait(100)


def scenario_faketime(r, args):
    lib = None
    for cand in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                 "/usr/lib/faketime/libfaketime.so.1"):
        if os.path.exists(cand):
            lib = cand
    if not lib:
        raise Skip("libfaketime is not installed")
    d = start_chronyd(r.tmp, args)
    try:
        env = {"FAKETIME": "+0 x10", "FAKETIME_NO_CACHE": "1"}
        res = r.run(["-c", "3", "-i", "15", "-h", "127.0.0.1"], env=env, extra_preload=lib, timeout=60)
    finally:
        d.stop()
    reps = res.reports()
    check(res.rc == 0 and len(reps) == 3, "faketime\n%s" % res)
    t = []
    for l in reps:
        m = REPORT_RE.match(l)
        t.append(int(m.group(1)) * 86400 + int(m.group(2)) + int(m.group(3)) / 1000.0)
    sp = [round(t[i + 1] - t[i], 2) for i in range(2)]
    print("faketime x10: report times spaced %s s (faked clock), run took %.1f s real" % (sp, res.secs))
    check(all(abs(s - 15.0) < 0.5 for s in sp), "spacing %s\n%s" % (sp, res))
    check(res.secs < 15.0, "time was not accelerated: %.1f s" % res.secs)

    # A flood between the replies leaves the schedule and the exit in place.
    srv = ScriptServer(None)
    flood = Flood(srv)
    srv.handler = flood_server(flood, True)
    try:
        res = r.run(["-l", "-c", "3", "-i", "15", "-h", "127.0.0.1"], env=dict(env, CS_HOOK_NO_READS="1"),
                    extra_preload=lib, timeout=60)
    finally:
        flood.stop()
        srv.stop()
    check(srv.error is None, "server: %r" % srv.error)
    held = flood_checks(res, srv, 15.0, 3, "faketime flood")
    check(len(res.reports()) == 3, "faketime flood: replies\n%s" % res)
    print("faketime x10 flood: requests spaced %s s, %d datagrams held back" % (spacing(srv), held))


def scenario_syslog(r, args):
    # The system log line through the C library's real syslog, to a /dev/log
    # of our own (a private mount namespace; the clock hook is not loaded,
    # and without -s or -l nothing is changed). A log daemon that reads gets
    # the line; one that has stopped reading, its queue full, must not hold
    # the client: the line is given up and the run ends as usual.
    devdir = os.path.join(r.tmp, "dev")
    os.mkdir(devdir)
    for name in ("null", "zero", "random", "urandom"):
        open(os.path.join(devdir, name), "w").close()
    open(os.path.join(devdir, "log"), "w").close()
    logsock = os.path.join(r.tmp, "log")
    wrapper = ("set -e; d=$1; s=$2; shift 2; for n in null zero random urandom; do "
               "mount --bind /dev/$n $d/$n; done; mount --bind $s $d/log; "
               "mount --rbind $d /dev; exec \"$@\"")
    cmd = ["unshare", "-m", "--propagation", "private", "sh", "-c", wrapper, "sh", devdir, logsock]
    cmd += r.emu + [r.bin, "-c", "1", "-h", "127.0.0.1"]
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD" and not k.startswith("CS_HOOK_")}
    env["TZ"] = "UTC"

    def echo(k, t1, addr, srv):
        srv.send(good(t1), addr)

    def run_client(what):
        t0 = time.time()
        try:
            p = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=20)
        except subprocess.TimeoutExpired:
            raise Fail("%s: chronoset still running after 20 s" % what)
        return p, time.time() - t0

    rx = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    rx.bind(logsock)
    srv = ScriptServer(echo)
    try:
        p, secs = run_client("log daemon reading")
        check(p.returncode == 0 and len([l for l in p.stdout.splitlines() if REPORT_RE.match(l)]) == 1,
              "log daemon reading: rc=%s\n%s%s" % (p.returncode, p.stdout, p.stderr))
        rx.settimeout(2)
        line = rx.recv(1024).decode(errors="replace")
        check(re.match(r"^<30>.*chronoset\[\d+\]: Synchronize system time '.*' to '.*' with 127\.0\.0\.1$",
                       line) is not None, "the system log got %r" % line)
        print("syslog: the log daemon got %r" % line)

        # Nobody reads any more: fill the queue to its limit.
        tx = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        tx.connect(logsock)
        tx.setblocking(False)
        queued = 0
        while queued < 10000:
            try:
                tx.send(b"<30>filler")
            except BlockingIOError:
                break
            queued += 1
        check(queued < 10000, "the log socket's queue never filled")
        p, secs = run_client("log daemon stuck")
        check(p.returncode == 0 and len([l for l in p.stdout.splitlines() if REPORT_RE.match(l)]) == 1,
              "log daemon stuck: rc=%s\n%s%s" % (p.returncode, p.stdout, p.stderr))
        print("syslog: with the log daemon's queue full (%d datagrams) the run ended after %.1f s"
              % (queued, secs))
        tx.close()
    finally:
        srv.stop()
        rx.close()


SCENARIOS = {
    "cli": scenario_cli, "script": scenario_script, "modes": scenario_modes, "sim": scenario_sim,
    "chronyd": scenario_chronyd, "ntpsec": scenario_ntpsec, "openntpd": scenario_openntpd,
    "faketime": scenario_faketime, "flood": scenario_flood, "icmp": scenario_icmp,
    "syslog": scenario_syslog,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("scenario", choices=sorted(SCENARIOS))
    ap.add_argument("--bin", required=True)
    ap.add_argument("--hook", required=True)
    ap.add_argument("--emu", default="")
    ap.add_argument("--cache", default="")
    ap.add_argument("--fetch", default="")
    args = ap.parse_args()
    args.bin = os.path.abspath(args.bin)
    args.hook = os.path.abspath(args.hook)

    if os.environ.get("CHRONOSET_IN_NS") != "1":
        try:
            if args.scenario in ("ntpsec", "openntpd"):
                fetch(args)
            elif args.scenario in ("chronyd", "faketime"):
                try:
                    fetch(args)
                except Skip:
                    pass  # an installed chronyd serves as well
        except Skip as s:
            print("SKIP: %s" % s)
            return SKIP
        if not shutil.which("unshare"):
            print("SKIP: unshare is not available")
            return SKIP
        probe = subprocess.run(["unshare", "-rn", "true"], capture_output=True)
        if probe.returncode != 0:
            print("SKIP: unprivileged network namespaces are not available: %s" % probe.stderr.decode().strip())
            return SKIP
        if args.scenario == "openntpd":
            return run_openntpd_outside(args)
        env = dict(os.environ, CHRONOSET_IN_NS="1")
        return subprocess.run(["unshare", "-rn", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                              env=env).returncode

    if os.environ.get("CHRONOSET_OPENNTPD_NS") == "1":
        deadline = time.time() + 5
        while os.getuid() != 0 and time.time() < deadline:
            time.sleep(0.02)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    tmp = tempfile.mkdtemp(prefix="chronoset-%s-" % args.scenario)
    try:
        SCENARIOS[args.scenario](Runner(args, tmp), args)
    except Skip as s:
        print("SKIP: %s" % s)
        return SKIP
    except Fail as f:
        print("FAIL: %s" % f)
        return 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("PASS: %s" % args.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
