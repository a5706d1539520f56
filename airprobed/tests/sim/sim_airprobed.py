#!/usr/bin/env python3
"""Simulation tests of the installed airprobed on the simulated access point.

Runs inside simap-run (private /tmp, modelled interfaces, driver library and
uci stand-in). The daemon's clocks and waits are accelerated with libfaketime;
its debug output is read line by line and time-stamped on arrival, so the
spacing of its actions can be checked in the daemon's (accelerated) seconds.

usage: sim_airprobed.py SCENARIO --daemon PATH --faketime-lib PATH
                        [--lib-path DIR] [--emulator "qemu-arm -L ..."] [--preload PATH]
--lib-path: directory of the shared libraries the daemon links (libubox.so).
Exit status 0 pass, 1 fail, 77 skipped (no libfaketime for the target).
"""
import argparse
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

SKIP = 77
LIST = "/tmp/neighbor_ap_list"
LINE = re.compile(r"^([A-Za-z_0-9]+)\((\d+)\): (.*)$")
# Real seconds by which a line may reach us late when the machine is loaded.
LINE_DELAY_REAL = 1.0

# cycle.json freezes the uptime at 1000 s, so detect_time = 1000 - age_ms / 1000.
# Columns: radio mac mode channel signal quality quality_max encryption ssid
# detect_time bcn_interval phy_mode. Radio 0 fills the table (three
# entries in scan order); radio 1 appends ae:63:... and updates
# 0e:1a:2b:... in place with its own values.
CYCLE_LIST = (
    # wifi1 "Cafe-5G": 5825 MHz -> 165, opmode 1 -> 3, rssi 41 -> -54 dBm and
    # quality (9*41-264)/12+85 = 93, enc_code 8, age 0 -> 1000, phymode 10.
    b"1\t0e:1a:2b:3c:4d:5e\t3\t165\t-54\t93\t94\t8\tCafe-5G\t1000\t100\t10\n"
    # wifi0 hidden: channel 6, opmode 2 -> 2, rssi 0 -> -95 dBm quality 0,
    # capinfo 0x11 without enc_code -> 20, age 3000 ms -> 997, beacon 300 -> 44.
    b"0\t1e:fe:ed:00:11:22\t2\t6\t-95\t0\t94\t20\t\t997\t44\t7\n"
    # wifi0 unprintable SSID as hex, 2484 MHz -> 14, opmode 3 -> 2, rssi 50 ->
    # -45 dBm quality 94, capinfo 0x01 -> 1; age 4294967 s exceeds the uptime:
    # detect_time 0 (clamped).
    b"0\t72:2e:bd:01:02:03\t2\t14\t-45\t94\t94\t1\t0x4c6f6262790a01ff\t0\t100\t1\n"
    # wifi1 "Office Guest": 5180 MHz -> 36, opmode 0 -> 1, rssi 29 -> -66 dBm
    # quality (80*29-388)/25+5 = 82, capinfo 0 -> 0, age 2500 ms -> 998.
    b"1\tae:63:91:12:34:56\t1\t36\t-66\t82\t94\t0\tOffice Guest\t998\t100\t10\n")


class Daemon:
    """The daemon under faketime, with its stderr collected as
    (real arrival time, tag, message) tuples."""

    def __init__(self, args, conf_text, debug="0x3", path_first=None):
        rate = self.rate = args.rate
        self.conf = "/tmp/airprobed.conf"
        with open(self.conf, "w") as f:
            f.write(conf_text)
        faketime_rate = "+0 x%d" % rate
        env = dict(os.environ)
        if path_first:
            env["PATH"] = path_first + ":" + env.get("PATH", "")
        # libfaketime for armhf leaves CLOCK_MONOTONIC at the real rate unless
        # told otherwise, while it scales the waits; libubox's loop (unlike
        # ours) needs both scaled alike.
        fake_mono = "FAKETIME_DONT_FAKE_MONOTONIC=0"
        argv = [args.daemon, "-d", debug, self.conf]
        if args.emulator:
            # The driver library and libfaketime go to the guest; LD_PRELOAD
            # itself would apply to the emulator.
            env.pop("QEMU_SET_ENV", None)
            env.pop("LD_PRELOAD", None)
            lib_path = ["-E", "LD_LIBRARY_PATH=" + args.lib_path] if args.lib_path else []
            argv = shlex.split(args.emulator) + [
                "-E", "LD_PRELOAD=%s:%s" % (args.preload, args.faketime_lib),
                "-E", "FAKETIME=%s" % faketime_rate, "-E", fake_mono] + lib_path + argv
        else:
            if args.lib_path:
                env["LD_LIBRARY_PATH"] = args.lib_path
            pre = env.get("LD_PRELOAD", "")
            env["LD_PRELOAD"] = (pre + ":" if pre else "") + args.faketime_lib
            env["FAKETIME"] = faketime_rate
            env[fake_mono.split("=")[0]] = fake_mono.split("=")[1]
            # Sanitizer builds: the preloaded libraries come before the runtime.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, stderr=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL)
        self.lines = []  # (t_real, tag, text)
        self.raw = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            t = time.monotonic()
            text = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lock:
                self.raw.append(text)
                m = LINE.match(text)
                if m:
                    self.lines.append((t, m.group(1), m.group(3)))
                else:
                    self.lines.append((t, "", text))

    def fake(self, t):
        """Daemon seconds elapsed at real time t."""
        return (t - self.t0) * self.rate

    def window(self, seconds):
        """Bounds, in the daemon's seconds, of a wait of `seconds` as measured
        here: 10 % for the daemon's own rounding and loop, plus
        LINE_DELAY_REAL real seconds either way for a line that reaches us
        late on a loaded machine (the daemon or our reader woken late),
        which count `rate` times over in the daemon's seconds."""
        slack = seconds * 0.1 + LINE_DELAY_REAL * self.rate
        return seconds - slack, seconds + slack

    def wait_for(self, pred, fake_seconds):
        """Waits until pred(lines) holds, for about fake_seconds of the
        daemon's time (and some real seconds for start-up and emulation)."""
        end = time.monotonic() + fake_seconds / self.rate + 20
        while time.monotonic() < end:
            with self.lock:
                snapshot = list(self.lines)
            if pred(snapshot):
                return snapshot
            if self.proc.poll() is not None:
                time.sleep(0.1)
                with self.lock:
                    return list(self.lines) if pred(self.lines) else None
            time.sleep(0.01)
        return None

    def count(self, text):
        with self.lock:
            return sum(1 for l in self.lines if l[2] == text)

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        try:
            rc = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        self.reader.join(timeout=5)
        return rc


class Check:
    def __init__(self):
        self.failures = []

    def __call__(self, cond, what):
        if not cond:
            self.failures.append(what)
            print("FAIL: " + what, file=sys.stderr)
        return cond


def times_of(lines, text):
    return [l[0] for l in lines if l[2] == text]


def waits_after(d, lines, armed, tag, text):
    """Daemon seconds from each line `armed` (printed just before the timer
    is re-armed) to the next line (tag, text) (the first line of the next
    callback). Measured this way, the time the callbacks themselves take
    (child processes, emulation) does not count."""
    out = []
    for i, l in enumerate(lines):
        if l[2] != armed:
            continue
        for m in lines[i + 1:]:
            if m[1] == tag and m[2] == text:
                out.append(d.fake(m[0]) - d.fake(l[0]))
                break
    return out


def scenario_cycle(args, check):
    """A full cycle over two scanned radios and a disabled one publishes the
    exact list; SIGTERM then ends the daemon with status 0."""
    d = Daemon(args, "scan_interval 300\nkeep_data_time 2000000000\nmonitor_interval 30\n")
    done = "Next routine send action, After 300.000 seconds"
    lines = d.wait_for(lambda ls: any(l[2] == done for l in ls), 400)
    if not check(lines is not None, "cycle finished"):
        print("\n".join(d.raw[-40:]), file=sys.stderr)
        d.stop()
        return
    first = [l[0] for l in lines if l[1] == "api_get_scan_inf"]
    check(first and d.fake(first[0]) >= 295, "first cycle starts 300 s after start")
    actual = open(LIST, "rb").read() if os.path.exists(LIST) else b"<missing>"
    expected = CYCLE_LIST
    check(actual == expected, "list file:\n%r\nexpected:\n%r" % (actual, expected))
    check(not os.path.exists("/tmp/tmp_neighbor_ap_list"), "temporary file renamed away")
    # The order of the scheduler's decisions within the cycle.
    steps = [l[2] for l in lines if l[1] in ("send_action", "recv_action")]
    check(steps == [
        "Need to scan interface ath0:1",
        "Set radio0 scan successfully", "Next Recv Action, After 4.500 seconds",
        "scan_index: 0", "Next radio send action, After 0.000 seconds",
        "Need to scan interface ath1:1",
        "Set radio1 scan successfully", "Next Recv Action, After 4.500 seconds",
        "scan_index: 1", "Next radio send action, After 0.000 seconds",
        "No need to scan radio2", done], "scheduler steps: %r" % steps)
    waits = waits_after(d, lines, "Next Recv Action, After 4.500 seconds", "api_get_scan_result",
                        "Entering...")
    check(len(waits) == 2 and all(3.0 <= w <= 8.0 for w in waits),
          "fetches %r s after the trigger, expected 4.5" % waits)
    rc = d.stop(signal.SIGTERM)
    check(rc == 0, "exit status after SIGTERM is %r, expected 0" % rc)


def scenario_flag(args, check):
    """A flag file abandons the cycle without publishing; once it is gone the
    next cycle, scan_interval later, publishes."""
    with open("/tmp/radio_setting", "w"):
        pass
    # scan_interval far from monitor_interval (given, and its default 30) and
    # from the 300 s default, so that restarting after the wrong one shows
    # even with the room a loaded machine needs.
    d = Daemon(args, "scan_interval 80\nmonitor_interval 10\nkeep_data_time 2000000000\n")
    ignore = "Ignore scan action at this time and restart scan action after 80.000 seconds"
    lines = d.wait_for(lambda ls: any(l[2] == ignore for l in ls), 400)
    check(lines is not None, "cycle abandoned because of the flag file")
    check(not os.path.exists(LIST), "no list published while the flag file exists")
    check(d.count("Set radio0 scan successfully") == 0, "no scan triggered")
    os.unlink("/tmp/radio_setting")
    done = "Next routine send action, After 80.000 seconds"
    lines = d.wait_for(lambda ls: any(l[2] == done for l in ls), 200)
    if check(lines is not None, "next cycle ran after the flag file was removed"):
        waits = waits_after(d, lines, ignore, "api_get_scan_inf", "Entering...")
        low, high = d.window(80)
        check(waits and all(low <= w <= high for w in waits),
              "next cycle %r s after the abandoned one, expected 80 (%.0f to %.0f)"
              % (waits, low, high))
        check(os.path.exists(LIST) and len(open(LIST).read().splitlines()) == 4,
              "list published after the flag file was removed")
    rc = d.stop(signal.SIGINT)
    check(rc == 0, "exit status after SIGINT is %r, expected 0" % rc)


def scenario_off(args, check):
    """No radio to scan: the list file is removed and the switches are
    checked again every monitor_interval seconds."""
    with open(LIST, "w") as f:
        f.write("stale\n")
    d = Daemon(args, "monitor_interval 20\n")
    idle = "There is no need to scan, and set next monitor action, After 20.000 seconds"
    lines = d.wait_for(lambda ls: sum(1 for l in ls if l[2] == idle) >= 4, 500)
    if check(lines is not None, "four idle checks"):
        first = [l[0] for l in lines if l[1] == "api_get_scan_inf"][0]
        check(d.fake(first) >= 295, "first check 300 s after start (%.1f)" % d.fake(first))
        waits = waits_after(d, lines, idle, "api_get_scan_inf", "Entering...")
        check(len(waits) >= 3 and all(16 <= w <= 28 for w in waits),
              "idle checks %r s apart, expected 20" % waits)
    check(not os.path.exists(LIST), "list file removed")
    check(d.count("Set radio0 scan successfully") == 0, "nothing scanned")
    rc = d.stop()
    check(rc == 0, "exit status %r" % rc)


def scenario_faults(args, check):
    """Radio 0: trigger error and failing fetches, retried 4.5 s apart five
    times before it is given up. Radio 1: EPERM counts as accepted. Radio 2:
    a driver too old to scan is reported, and its results still fetched."""
    d = Daemon(args, "scan_interval 300\nkeep_data_time 2000000000\n")
    done = "Next routine send action, After 300.000 seconds"
    lines = d.wait_for(lambda ls: any(l[2] == done for l in ls), 450)
    if not check(lines is not None, "cycle finished"):
        print("\n".join(d.raw[-40:]), file=sys.stderr)
        d.stop()
        return
    msgs = [(l[1], l[2]) for l in lines]
    check(("ap_scanning", "ath0      Interface doesn't support scanning : Input/output error")
          in msgs, "EIO trigger reported")
    check(("ap_scanning", "ath2      Interface doesn't support scanning.") in msgs,
          "old driver reported")
    check(sum(1 for m in msgs if m == ("api_set_scan", "Can not scan ap.")) == 2,
          "two refused triggers (ath0 and ath2), none for EPERM on ath1")
    retries = [l[2] for l in lines if l[2].startswith("Next retry recv(")]
    check(retries == ["Next retry recv(%d times) action, After 4.500 seconds" % i
                      for i in range(1, 6)], "retry messages: %r" % retries)
    fetch_errors = [l[0] for l in lines
                    if l[1] == "do80211priv" and l[2] == "failed to send ioctl op:35321"]
    check(len(fetch_errors) == 6, "six failed fetches on radio 0 (%d)" % len(fetch_errors))
    failure = [("do80211priv", "failed to send ioctl op:35321"),
               ("list_scan", "unable to get scan results."),
               ("api_get_scan_result", "Can NOT get scan result")]
    i = msgs.index(failure[0])
    check([m for m in msgs[i:i + 6] if m in failure] == failure,
          "failed fetch reported by each layer: %r" % msgs[i:i + 6])
    waits = []
    for r in retries:
        waits += waits_after(d, lines, r, "api_get_scan_result", "Entering...")
    check(len(waits) == 5 and all(3.0 <= w <= 8.0 for w in waits),
          "failed fetches repeated after %r s, expected 4.5" % waits)
    actual = open(LIST).read() if os.path.exists(LIST) else "<missing>"
    check(actual == "1\tae:63:91:12:34:56\t3\t36\t-66\t82\t94\t1\tOne\t0\t100\t0\n"
                    "2\tba:fb:e4:10:20:30\t3\t149\t-77\t47\t94\t1\tTwo\t0\t100\t0\n",
          "list of radios 1 and 2:\n" + actual)
    rc = d.stop()
    check(rc == 0, "exit status %r" % rc)


TMP_LIST = "/tmp/tmp_neighbor_ap_list"


def plant(kind):
    """Leaves something at the temporary list path, as another user of /tmp
    could. Returns what the check needs (an open descriptor, a victim)."""
    if os.path.isdir(TMP_LIST) and not os.path.islink(TMP_LIST):
        shutil.rmtree(TMP_LIST)
    elif os.path.lexists(TMP_LIST):
        os.unlink(TMP_LIST)
    if kind == "fifo":
        os.mkfifo(TMP_LIST, 0o666)
        return None
    if kind == "file":
        fd = os.open(TMP_LIST, os.O_RDWR | os.O_CREAT, 0o666)
        os.fchmod(fd, 0o666)
        os.write(fd, b"planted\n")
        return fd
    if kind == "dir":
        os.mkdir(TMP_LIST)
        with open(os.path.join(TMP_LIST, "inside"), "w") as f:
            f.write("x")
        return None
    with open("/tmp/victim", "wb") as f:
        f.write(b"precious\n")
    os.symlink("/tmp/victim", TMP_LIST)
    return "/tmp/victim"


def scenario_planted(args, check):
    """Before each of four cycles something is planted at the temporary list
    path: a FIFO, a file of mode 0666 its planter keeps open, a directory
    with contents, a link to another file. Every cycle still publishes the
    exact list as a fresh regular file of mode 0644, nothing planted is
    written or becomes the list, and the cycles keep their schedule."""
    kinds = ["fifo", "file", "dir", "link"]
    planted = plant(kinds[0])
    d = Daemon(args, "scan_interval 10\nkeep_data_time 2000000000\n")
    done = "Next routine send action, After 10.000 seconds"
    for i, kind in enumerate(kinds):
        lines = d.wait_for(lambda ls: sum(1 for l in ls if l[2] == done) > i, 400)
        if not check(lines is not None, "cycle %d (after planting a %s) finished" % (i + 1, kind)):
            print("\n".join(d.raw[-40:]), file=sys.stderr)
            break
        st = os.lstat(LIST)
        check(stat.S_ISREG(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o644
              and st.st_nlink == 1, "%s: list is a regular file of mode 0644: %r" % (kind, st))
        with open(LIST, "rb") as f:
            actual = f.read()
        check(actual == CYCLE_LIST, "%s: list file:\n%r" % (kind, actual))
        if kind == "file":
            pst = os.fstat(planted)
            check(pst.st_ino != st.st_ino, "planted file did not become the list")
            check(os.pread(planted, 64, 0) == b"planted\n", "planted file not written")
            os.close(planted)
        if kind == "link":
            with open(planted, "rb") as f:
                check(f.read() == b"precious\n", "file behind the link not written")
        if i + 1 < len(kinds):
            planted = plant(kinds[i + 1])
    with d.lock:
        lines = list(d.lines)
    waits = waits_after(d, lines, done, "api_get_scan_inf", "Entering...")
    check(len(waits) >= 3 and all(8 <= w <= 16 for w in waits),
          "cycles %r s apart, expected 10" % waits)
    rc = d.stop()
    check(rc == 0, "exit status %r" % rc)


BAD_UCI = """#!/bin/sh
# The first query never ends its output; later ones never answer.
n=$(cat /tmp/uci.count 2>/dev/null || echo 0)
echo $((n + 1)) > /tmp/uci.count
if [ "$n" = 0 ]; then exec yes "wireless.wifi0.rfscan_status='1'"; fi
echo $$ > /tmp/uci.pid
exec sleep 100000
"""


def scenario_bad_uci(args, check):
    """A uci that prints forever is cut off at once, one that sleeps is
    killed after the time limit; each counts as a failed query and the
    daemon keeps its monitor schedule. SIGTERM while it waits for the
    sleeping one ends the daemon at once, and the child with it."""
    os.makedirs("/tmp/bad-uci", exist_ok=True)
    with open("/tmp/bad-uci/uci", "w") as f:
        f.write(BAD_UCI)
    os.chmod("/tmp/bad-uci/uci", 0o755)
    d = Daemon(args, "monitor_interval 20\n", path_first="/tmp/bad-uci")
    too_long = "uci answer longer than 4095 bytes, uci killed"
    killed = "uci did not finish within 5000 ms, killed"
    idle = "There is no need to scan, and set next monitor action, After 20.000 seconds"
    lines = d.wait_for(lambda ls: sum(1 for l in ls if l[2] == idle) >= 2, 500)
    if not check(lines is not None, "two failed queries, each followed by the idle wait"):
        print("\n".join(d.raw[-40:]), file=sys.stderr)
        d.stop()
        return
    msgs = [l[2] for l in lines if l[1] in ("api_get_scan_inf", "send_action")]
    check(msgs[:4] == ["Entering...", "cmd :uci show wireless.wifi0", too_long,
                       "Can NOT get scan interface"], "forever printer: %r" % msgs[:4])
    cmd_times = [l[0] for l in lines if l[2] == "cmd :uci show wireless.wifi0"]
    kill_times = [l[0] for l in lines if l[2] == killed]
    check(len(cmd_times) >= 2 and len(kill_times) == 1, "one query killed after the limit")
    if len(cmd_times) >= 2 and kill_times:
        limit = d.fake(kill_times[0]) - d.fake(cmd_times[1])
        check(4.5 <= limit <= 9, "sleeping uci killed after %.1f s, expected 5" % limit)
    waits = waits_after(d, lines, idle, "api_get_scan_inf", "Entering...")
    check(waits and all(16 <= w <= 28 for w in waits), "checks %r s apart, expected 20" % waits)
    # The third query sleeps; SIGTERM while the daemon waits for it.
    lines = d.wait_for(lambda ls: sum(1 for l in ls if l[2] == "cmd :uci show wireless.wifi0")
                       >= 3, 100)
    check(lines is not None, "third query started")
    for _ in range(200):
        if os.path.exists("/tmp/uci.pid") and open("/tmp/uci.pid").read().strip():
            break
        time.sleep(0.01)
    pid = int(open("/tmp/uci.pid").read())
    t0 = time.monotonic()
    rc = d.stop()
    took = time.monotonic() - t0
    check(rc == 0, "exit status after SIGTERM while waiting for uci: %r" % rc)
    check(took < 4, "ended %.1f s after SIGTERM" % took)
    check(d.count("stopping: uci not waited for") == 1, "the wait was given up")
    gone = False
    for _ in range(200):
        try:
            os.kill(pid, 0)
            with open("/proc/%d/stat" % pid) as f:
                gone = f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except (ProcessLookupError, FileNotFoundError):
            gone = True
        if gone:
            break
        time.sleep(0.01)
    check(gone, "the sleeping uci (%d) was killed" % pid)


SCENARIOS = {"cycle": scenario_cycle, "flag": scenario_flag, "off": scenario_off,
             "faults": scenario_faults, "planted": scenario_planted,
             "bad_uci": scenario_bad_uci}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("scenario", choices=sorted(SCENARIOS))
    ap.add_argument("--daemon", required=True)
    ap.add_argument("--faketime-lib", required=True)
    ap.add_argument("--emulator", default="")
    ap.add_argument("--preload", default="")
    ap.add_argument("--lib-path", default="")
    args = ap.parse_args()
    # The daemon's clocks and waits run this many times faster. The uci
    # time limit (5 s) runs as fast, so it must stay well above what a uci
    # takes in real time on a loaded machine: 10 ms to 100 ms natively,
    # 100 ms and more under the emulator.
    args.rate = 10 if args.emulator else 20
    if not os.path.exists(args.faketime_lib):
        print("SKIP: no libfaketime for the target at " + args.faketime_lib)
        return SKIP
    if not os.path.exists(args.daemon):
        print("FAIL: daemon not installed at " + args.daemon)
        return 1
    check = Check()
    SCENARIOS[args.scenario](args, check)
    if check.failures:
        print("%d check(s) failed" % len(check.failures))
        return 1
    print("PASS " + args.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
