#!/usr/bin/env python3
"""Checks the package recipes with OpenWrt's own build macros.

  owrt_check.py --archive TARBALL --sha256 HEX --packaging DIR --prefix DIR
                --work DIR [--readelf PROG] [--vendor DIR]

Unpacks the build-system archive (after checking its SHA-256), then
  - evaluates every recipe under --packaging in metadata mode (DUMP=1) with
    the real rules.mk and package macros: each gives a record, none fails;
  - scans them together with the real recipes of libc, libubox, uci and
    libiw (and the vendor's packages under --vendor, which OpenWrt does not
    have) with scan.mk and package-metadata.pl: no error, and no dependency
    of ours on a package that does not exist;
  - checks each package's dependencies against what it needs: the package
    of every shared library its installed programs and libraries NEED (from
    the install tree --prefix), and uci for a program that runs the uci tool
    or an init script that reads its configuration with config_load;
  - checks that every path the evaluated Package/*/install recipes take
    from the install tree ($(PKG_INSTALL_DIR)/usr/...) exists in --prefix,
    and every ./files/... path in the package's folder.
Exit status 0 when all holds, 1 otherwise (each finding on a line).
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile

# Shared libraries the products link, by the package that ships them.
SONAME_PACKAGE = {
    "libubox.so": "libubox",
    "libuci.so": "libuci",
    "libiw.so.30": "libiw",
    "libwlanstats.so": "libwlanstats",
    "libsvccore.so.0": "libsvccore",
}
# The C library and the compiler's runtime come with every package (+libc).
IMPLICIT = re.compile(r"^(libc\.so|libm\.so|libgcc_s\.so|ld-linux|libdl\.so|libpthread\.so|librt\.so)")
# Programs that start the uci tool themselves (beside init scripts).
RUNS_UCI = {"airprobed"}
# The real recipes of the platform pieces, in the archive.
REAL_RECIPES = ["package/libs/toolchain", "package/libs/libubox", "package/system/uci",
                "package/network/utils/wireless-tools"]
MAKE_TIMEOUT_S = 60
MISSING_INCLUDES = ["cmake.mk", "host-build.mk"]

failures = []


def fail(text):
    failures.append(text)
    print(f"FAIL {text}")


def ok(text):
    print(f"ok   {text}")


def run(cmd, cwd=None):
    return subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=MAKE_TIMEOUT_S)


def unpack(archive, sha256, work):
    with open(archive, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    if digest != sha256:
        sys.exit(f"FAIL {archive}: SHA-256 {digest}, expected {sha256}")
    dest = os.path.join(work, "skel")
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    with tarfile.open(archive) as t:
        t.extractall(dest)
    (top,) = os.listdir(dest)
    skel = os.path.join(dest, top)
    # The archive holds the include files of metadata mode; the CMake and
    # host-build ones, which the real libubox and uci recipes include like
    # ours, are not in it. In metadata mode they define only build rules,
    # which it never runs: empty stand-ins let the evaluation go through.
    for name in MISSING_INCLUDES:
        path = os.path.join(skel, "include", name)
        if not os.path.exists(path):
            with open(path, "w") as f:
                f.write("# stand-in of the test: build rules only, unused in metadata mode\n")
    return skel


def our_packages(packaging):
    return sorted(d for d in os.listdir(packaging)
                  if os.path.isfile(os.path.join(packaging, d, "Makefile")))


def records(text):
    """Package name -> dict of the fields of its metadata record."""
    out = {}
    cur = None
    for line in text.splitlines():
        m = re.match(r"^Package: (\S+)$", line)
        if m:
            cur = out.setdefault(m.group(1), {})
            continue
        m = re.match(r"^([A-Za-z-]+): ?(.*)$", line)
        if m and cur is not None:
            cur[m.group(1)] = m.group(2)
        if line == "@@":
            cur = None
    return out


def depends(field):
    """The package names of a Depends field (+name, name, @COND dropped)."""
    names = set()
    for tok in field.split():
        if tok.startswith("@"):
            continue
        tok = tok.lstrip("+")
        if ":" in tok:  # +CONDITION:package
            tok = tok.split(":", 1)[1]
        names.add(tok)
    return names


def needed(readelf, path):
    r = subprocess.run([readelf, "-d", path], capture_output=True, text=True)
    if r.returncode != 0:
        return set()
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", r.stdout))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--archive", required=True)
    ap.add_argument("--sha256", required=True)
    ap.add_argument("--packaging", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--vendor", default="")
    a = ap.parse_args()
    packaging = os.path.abspath(a.packaging)
    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)
    skel = unpack(a.archive, a.sha256, work)
    inspect = os.path.join(skel, "stubs", "inspect.mk")
    env_path = os.path.join(skel, "staging_dir", "host", "bin")
    os.environ["PATH"] = env_path + os.pathsep + os.environ["PATH"]
    pkgs = our_packages(packaging)

    # 1. Each recipe alone, as scan.mk evaluates it.
    dumps = {}
    source = {}  # package name -> its recipe folder
    for p in pkgs:
        r = run(["make", "--no-print-dir", "-r", "-s", "DUMP=1", f"TOPDIR={skel}",
                 "-C", os.path.join(packaging, p)])
        if r.returncode != 0 or "Package: " not in r.stdout:
            fail(f"{p}/Makefile: no metadata record ({r.returncode}): {r.stderr.strip()[-400:]}")
            continue
        recs = records(r.stdout)
        dumps.update(recs)
        source.update({n: p for n in recs})
        ok(f"{p}/Makefile evaluates: {', '.join(sorted(recs))}")

    # 2. The scan together with the real recipes.
    scan = os.path.join(work, "scan")
    shutil.rmtree(scan, ignore_errors=True)
    os.makedirs(scan)
    for p in pkgs:
        shutil.copytree(os.path.join(packaging, p), os.path.join(scan, p))
    for f in os.listdir(packaging):  # shared includes (apfw.mk)
        if f.endswith(".mk"):
            shutil.copy(os.path.join(packaging, f), scan)
    for rr in REAL_RECIPES:
        shutil.copytree(os.path.join(skel, rr), os.path.join(scan, "real", os.path.basename(rr)))
    if a.vendor:
        for v in os.listdir(a.vendor):
            shutil.copytree(os.path.join(a.vendor, v), os.path.join(scan, "vendor", v))
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    r = subprocess.run([os.path.join(skel, "stubs", "owrt-scan.sh"), scan, out],
                       capture_output=True, text=True, timeout=300)
    messages = (r.stdout + r.stderr).splitlines()
    ours = re.compile(r"package/(%s)/Makefile" % "|".join(map(re.escape, pkgs)))
    for m in messages:
        if "ERROR" in m or (m.startswith("WARNING") and ours.search(m)):
            fail(f"scan: {m}")
    if r.returncode != 0:
        fail(f"scan: package-metadata.pl failed ({r.returncode})")
    logs = os.path.join(out, "logs")
    if os.path.isdir(logs):
        for root, _, files in os.walk(logs):
            for f in files:
                fail(f"scan: failed evaluation, log {os.path.join(root, f)}")
    try:
        with open(os.path.join(out, "tmp", ".packageinfo")) as f:
            info = f.read()
    except OSError:
        info = ""
    scanned = records(info)
    for p in pkgs:
        if f"Source-Makefile: package/{p}/Makefile" not in info:
            fail(f"scan: package/{p}/Makefile left out (no BuildPackage/KernelPackage call)")
    for name in dumps:
        if name not in scanned:
            fail(f"scan: {name} missing from the scanned metadata")
    ok(f"scan: {len(scanned)} packages, ours: {', '.join(sorted(dumps))}")

    # 3. Dependencies against what the installed files need.
    for name, rec in sorted(dumps.items()):
        mk = os.path.join(packaging, source[name])
        if True:
            var = f"Package/{name}/install"
            r = run(["make", "-s", "-r", "DUMP=1", f"TOPDIR={skel}", "-C", mk, "-f", "Makefile",
                     "-f", inspect, "print-raw", f"V={var}"])
            recipe = r.stdout.split("=", 1)[1] if "=" in r.stdout else ""
            if name.startswith("kmod-"):
                continue  # FILES of the module: check_packages.py builds it
            if not recipe.strip():
                fail(f"{name}: {var} is empty after evaluation")
                continue
            files = re.findall(r"\$\(PKG_INSTALL_DIR\)/usr/(\S+)", recipe)
            local = re.findall(r"(?<![\w/])\./files/(\S+)", recipe)
            need = set()
            for rel in files:
                path = os.path.join(a.prefix, rel)
                matches = [path] if os.path.exists(path) else []
                if not matches and "*" in rel:
                    import glob
                    matches = glob.glob(path)
                if not matches:
                    fail(f"{name}: {var} takes usr/{rel}, which the install tree lacks")
                    continue
                for m in matches:
                    if os.path.isfile(m) and not os.path.islink(m):
                        need |= needed(a.readelf, m)
                if os.path.basename(rel) in RUNS_UCI:
                    need.add("uci (runs it)")
            for rel in local:
                path = os.path.join(mk, "files", rel)
                if not os.path.exists(path):
                    fail(f"{name}: {var} takes ./files/{rel}, which is not there")
                elif rel.endswith(".init"):
                    with open(path) as f:
                        if re.search(r"^\s*config_load\b", f.read(), re.M):
                            need.add("uci (config_load)")
            want = set()
            for n in need:
                if n.startswith("uci "):
                    want.add("uci")
                elif n in SONAME_PACKAGE:
                    want.add(SONAME_PACKAGE[n])
                elif not IMPLICIT.match(n):
                    fail(f"{name}: needs {n}, which no known package ships")
            have = depends(rec.get("Depends", ""))
            missing = sorted(want - have)
            if missing:
                fail(f"{name}: Depends lacks {', '.join(missing)} (needs: {', '.join(sorted(need))})")
            else:
                ok(f"{name}: depends on {', '.join(sorted(have - {'libc'})) or 'libc only'}"
                   f"; needs {', '.join(sorted(need)) or 'the C library only'}")
            unknown = sorted(d for d in have if d not in scanned)
            if unknown:
                fail(f"{name}: Depends names {', '.join(unknown)}, which no scanned recipe defines")

    if failures:
        print(f"{len(failures)} finding(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
