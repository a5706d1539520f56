#!/usr/bin/env python3
"""Checks the firmware package definitions against this build.

  check_packages.py --packaging DIR --source DIR --prefix DIR
                    [--kernel-dir DIR] [--work DIR] PACKAGE...

For each named package directory under --packaging:
  - every file its install rules take from the installed tree
    ($(PKG_INSTALL_DIR)/usr/...) exists in --prefix (this build installed);
  - every file taken from the package's own files/ exists there;
  - every file taken from the prepared source ($(PKG_BUILD_DIR)/...) exists
    in the checkout, except kernel modules, which must be what the module's
    Kbuild builds (and, given --kernel-dir, are built there to prove it);
  - the modules named in AutoLoad are modules the package ships;
  - every conffile is installed by the package;
  - the parts named in APFW_COMPONENTS are parts of the tree;
  - every init script passes "sh -n".
Exit status 0 when all holds, 1 otherwise (each finding on a line).
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

failures = []


def fail(pkg, text):
    failures.append(f"{pkg}: {text}")
    print(f"FAIL {pkg}: {text}")


def ok(pkg, text):
    print(f"ok   {pkg}: {text}")


def defines(makefile_text):
    """The bodies of `define NAME ... endef` blocks, by name."""
    out = {}
    for m in re.finditer(r"^define (\S+)\n(.*?)^endef", makefile_text, re.S | re.M):
        out[m.group(1)] = m.group(2)
    return out


def kbuild_modules(kbuild_path):
    """Module names that a Kbuild file builds (obj-m += NAME.o)."""
    if not os.path.isfile(kbuild_path):
        return set()
    text = open(kbuild_path).read()
    names = set()
    for m in re.finditer(r"^obj-m\s*[+:]?=\s*(.+)$", text, re.M):
        names.update(w[:-2] for w in m.group(1).split() if w.endswith(".o"))
    return names


def all_components(source):
    text = open(os.path.join(source, "CMakeLists.txt")).read()
    m = re.search(r"set\(APFW_ALL_COMPONENTS ([^)]*)\)", text)
    return set(m.group(1).split()) if m else set()


def check_module(pkg, rel, args, shipped_modules):
    """A kernel module named by FILES: the Kbuild beside it must build it."""
    src_dir = os.path.join(args.source, os.path.dirname(rel))
    name = os.path.basename(rel)[:-3]
    if name not in kbuild_modules(os.path.join(src_dir, "Kbuild")):
        fail(pkg, f"{rel}: no Kbuild in {os.path.dirname(rel)} builds {name}.ko")
        return
    shipped_modules.add(name)
    if not args.kernel_dir:
        ok(pkg, f"{rel}: built by {os.path.dirname(rel)}/Kbuild (not compiled here)")
        return
    # Build it the way the package's Build/Compile does, in a copy laid out
    # like the package's build directory.
    top = rel.split("/")[0]
    work = os.path.join(args.work, pkg)
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(os.path.join(args.source, top), os.path.join(work, top))
    r = subprocess.run(["make", "-C", args.kernel_dir, f"M={os.path.join(work, os.path.dirname(rel))}",
                        "modules"], capture_output=True, text=True)
    built = os.path.join(work, rel)
    if r.returncode != 0 or not os.path.isfile(built):
        fail(pkg, f"{rel}: not produced by the module build:\n{r.stdout[-2000:]}{r.stderr[-2000:]}")
        return
    # The name the kernel will know it by (modpost's "name=" in .modinfo).
    m = re.search(rb"(?:^|\0)name=([^\0]+)\0", open(built, "rb").read())
    if m and m.group(1).decode() != name:
        fail(pkg, f"{rel}: the module calls itself {m.group(1).decode()!r}")
        return
    ok(pkg, f"{rel}: built against {args.kernel_dir}")


def check_package(pkg, args, components):
    pkg_dir = os.path.join(args.packaging, pkg)
    mk_path = os.path.join(pkg_dir, "Makefile")
    if not os.path.isfile(mk_path):
        fail(pkg, "no Makefile")
        return
    text = open(mk_path).read()
    blocks = defines(text)
    install_text = "\n".join(v for k, v in blocks.items()
                             if k.endswith("/install") or k == "Build/InstallDev")
    kernel_pkgs = {k: v for k, v in blocks.items()
                   if k.startswith("KernelPackage/") and "/" not in k[len("KernelPackage/"):]}
    if not install_text and not kernel_pkgs:
        fail(pkg, "no install rules and no kernel package")

    for m in re.finditer(r"\$\(PKG_INSTALL_DIR\)/usr/(\S+)", install_text):
        rel = m.group(1)
        if glob.glob(os.path.join(args.prefix, rel)):
            ok(pkg, f"installed tree has {rel}")
        else:
            fail(pkg, f"takes {rel} from the installed tree, which has no such file")

    for m in re.finditer(r"(?<!\S)\./files/(\S+)", install_text):
        rel = m.group(1)
        path = os.path.join(pkg_dir, "files", rel)
        if os.path.isfile(path):
            ok(pkg, f"files/{rel} exists")
        else:
            fail(pkg, f"installs files/{rel}, which does not exist")

    shipped_modules = set()
    build_refs = re.findall(r"\$\(PKG_BUILD_DIR\)/(\S+)",
                            install_text + "\n".join(kernel_pkgs.values()))
    for rel in build_refs:
        if rel.endswith(".ko"):
            check_module(pkg, rel, args, shipped_modules)
        elif os.path.exists(os.path.join(args.source, rel)):
            ok(pkg, f"source has {rel}")
        else:
            fail(pkg, f"takes {rel} from the source, which has no such file")

    for body in kernel_pkgs.values():
        if not re.search(r"^\s*FILES:=\S+\.ko", body, re.M):
            fail(pkg, "kernel package without a module in FILES")
        for m in re.finditer(r"AutoLoad,\s*\d+\s*,([^)]*)\)", body):
            for mod in m.group(1).split():
                if mod in shipped_modules:
                    ok(pkg, f"autoloads {mod}, which it ships")
                else:
                    fail(pkg, f"autoloads {mod}, which it does not ship")

    for name, body in blocks.items():
        if not name.endswith("/conffiles"):
            continue
        for line in body.split():
            if re.search(r"\$\(1\)" + re.escape(line) + r"(\s|$)", install_text):
                ok(pkg, f"conffile {line} is installed")
            else:
                fail(pkg, f"conffile {line} is not installed by the package")

    for m in re.finditer(r'APFW_COMPONENTS="([^"]*)"', text):
        for c in m.group(1).split(";"):
            if c not in components:
                fail(pkg, f"APFW_COMPONENTS names {c!r}, which is no part of the tree")

    for script in sorted(glob.glob(os.path.join(pkg_dir, "files", "*.init"))):
        r = subprocess.run(["sh", "-n", script], capture_output=True, text=True)
        if r.returncode == 0:
            ok(pkg, f"sh -n {os.path.basename(script)}")
        else:
            fail(pkg, f"sh -n {os.path.basename(script)}: {r.stderr.strip()}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--packaging", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--kernel-dir", default="")
    ap.add_argument("--work", default="")
    ap.add_argument("packages", nargs="+")
    args = ap.parse_args()
    if args.kernel_dir and not args.work:
        ap.error("--kernel-dir needs --work")
    components = all_components(args.source)
    for pkg in args.packages:
        check_package(pkg, args, components)
    print(f"{len(failures)} finding(s)" if failures else "all package definitions match the build")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
