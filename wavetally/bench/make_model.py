#!/usr/bin/env python3
"""Writes a large access-point model: RADIOS radios x VAPS VAPs x STAS
stations, every record with figures (benchmark input).
  make_model.py OUT.json [RADIOS VAPS STAS]"""
import json
import sys

out = sys.argv[1]
radios, vaps, stas = (int(a) for a in (sys.argv[2:5] if len(sys.argv) >= 5 else (3, 16, 64)))
vap_stats = {"u64@%d" % o: 1000 + o for o in range(752, 1220, 8)}
sta_stats = {"u32@%d" % o: 100 + o for o in range(8, 328, 4)}
model = {"radios": [], "vaps": []}
for r in range(radios):
    short = r != radios - 1  # the last radio answers the long PHY statistics
    radio = {"name": "wifi%d" % r, "mac": "02:00:00:%02x:00:00" % r,
             "params": {"114": 1 if short else 0, "89": 3 + r}}
    if short:
        radio["phystats"] = {"u64@0": 86400, "u32@24": 1520, "u8@132": 38}
    else:
        radio["phystats"] = {"u64@%d" % (e * 376 + 64): 400 + e for e in range(12)}
        radio["athstats"] = {"u32@164": 77, "u8@2363": 33}
    model["radios"].append(radio)
    for v in range(vaps):
        name = "ath%d" % r if v == 0 else "ath%d%d" % (r, v)
        model["vaps"].append({
            "name": name, "mac": "06:00:00:%02x:%02x:00" % (r, v), "radio": "wifi%d" % r,
            "parent": "wifi%d\n" % r, "params": {"260": 1, "261": 10 + v}, "stats": vap_stats,
            "stations": [{"mac": "0a:00:%02x:%02x:%02x:00" % (r, v, s), "tx_rate_kbps": 1000 + s,
                          "rx_rate_kbps": 900 + s, "sta_stats": sta_stats,
                          "ack_history_hex": "01020304050607080900"} for s in range(stas)]})
with open(out, "w") as f:
    json.dump(model, f)
