#!/usr/bin/env python3
"""Checks one service as procd describes it (`ubus call service list`).

  ubus call service list '{"name":"NAME"}' |
      procd_service_check.py NAME WHAT [--command ARG...] [--respawn|--no-respawn]
                             [--trigger PACKAGE] [--not-pid PID]

  --absent     the service has no instance
  otherwise    instance1 exists, runs, and:
  --command    its command line is exactly these words, and so is the
               running process's (/proc/PID/cmdline)
  --respawn / --no-respawn   procd respawns it / does not
  --trigger    a config.change trigger for PACKAGE reloads the service
  --not-pid    its pid differs from PID (it was started again)
Prints "ok WHAT: ..." or "FAIL WHAT: ..." lines and, when an instance has
one, its pid on the last line. Exit status 0 when all holds.
"""
import json
import os
import sys


def main():
    args = sys.argv[1:]
    name, what = args[0], args[1]
    opts = {"command": None, "respawn": None, "trigger": None, "absent": False, "not_pid": None}
    i = 2
    while i < len(args):
        a = args[i]
        if a == "--absent":
            opts["absent"] = True
        elif a == "--respawn":
            opts["respawn"] = True
        elif a == "--no-respawn":
            opts["respawn"] = False
        elif a == "--trigger":
            i += 1
            opts["trigger"] = args[i]
        elif a == "--not-pid":
            i += 1
            opts["not_pid"] = int(args[i])
        elif a == "--command":
            opts["command"] = args[i + 1:]
            break
        i += 1
    text = sys.stdin.read()
    fails = []
    try:
        data = json.loads(text) if text.strip() else {}
    except ValueError as e:
        print(f"FAIL {what}: service list is not JSON ({e}): {text[:200]!r}")
        return 1
    svc = data.get(name, {})
    inst = svc.get("instances", {}).get("instance1")
    if opts["absent"]:
        if inst:
            fails.append(f"an instance is registered: {json.dumps(inst)}")
    elif not inst:
        fails.append(f"no instance registered: {text.strip()[:300]}")
    else:
        if not inst.get("running"):
            fails.append(f"instance not running: {json.dumps(inst)}")
        pid = inst.get("pid")
        if opts["command"] is not None and inst.get("command") != opts["command"]:
            fails.append(f"command {inst.get('command')}, expected {opts['command']}")
        if pid:
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv = [a.decode() for a in f.read().split(b"\0")[:-1]]
            except OSError:
                argv = None
                fails.append(f"pid {pid} is not a running process")
            if argv is not None and opts["command"] is not None and argv != opts["command"]:
                fails.append(f"process {pid} runs {argv}")
            if opts["not_pid"] is not None and pid == opts["not_pid"]:
                fails.append(f"still pid {pid}: not started again")
        else:
            fails.append("no pid")
        if opts["respawn"] is True and "respawn" not in inst:
            fails.append("no respawn")
        if opts["respawn"] is False and "respawn" in inst:
            fails.append(f"respawn set: {inst['respawn']}")
        if opts["trigger"]:
            trig = json.dumps(svc.get("triggers", []))
            if ("config.change" not in trig or f'"{opts["trigger"]}"' not in trig
                    or "reload" not in trig):
                fails.append(f"no config.change trigger for {opts['trigger']}: {trig}")
    for f in fails:
        print(f"FAIL {what}: {f}")
    if not fails:
        detail = "no instance" if opts["absent"] else " ".join(inst["command"])
        print(f"ok   {what}: {detail}")
    if inst and inst.get("pid"):
        print(inst["pid"])
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
