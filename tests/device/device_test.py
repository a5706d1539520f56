#!/usr/bin/env python3
"""The access point as the device runs it: an initramfs root assembled from
the armhf install tree by the package recipes, with the platform's pieces
(C library, libubox, uci, libiw, ubusd, procd, OpenWrt's init-script
library), booted under qemu-system-arm. The guest's network device is a tap
into a network namespace made here (unshare -rn), where chronyd serves
time. The guest runs tests/device/guest/scenario.sh and reports on the
console; every step is judged here from what it printed.

usage: device_test.py --src SRC --build ARMHF_BUILD --work DIR [--kernel debian]

With --musl DIR (tests/device/musl/musl.cmake), the image also has musl,
the platform's C library, where the platform installs it, and after the
first build's steps the same init script runs airprobed built against musl
for its own cycles (checked the same way).

Exit status 0 pass, 1 fail, 77 skipped (the reason is printed). The figures
of the run go to WORK/device-figures.txt ("name value unit" lines), memory
from the guest's smaps without the test's own libraries: airprobed_* and
chronoset_* (built against Debian's C library), airprobed_musl_* (built
against musl; its private figure counts the read-only pages of musl and
libubox as shared, as on the device, where every program uses them).
"""
import argparse
import datetime
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import recipe_install  # noqa: E402

SKIP = 77
ARM_LIBDIRS = ["/usr/arm-linux-gnueabihf/lib", "/usr/lib/arm-linux-gnueabihf"]
FAKETIME_LIB = "/usr/lib/arm-linux-gnueabihf/faketime/libfaketime.so.1"
HOST_IP = "10.231.0.1"
GUEST_IP = "10.231.0.2"
# airprobed's clock runs this many times faster in the guest; its 5-second
# limit for a uci query then leaves uci half a second under emulation.
RATE = 10
AP_SCAN_INTERVAL = 40  # airprobed seconds between cycles
START_FREQ = 655360  # kernel units: 10 ppm
SET_FREQ = -1310720  # kernel units: -20 ppm
CLOCK_BEHIND_S = 3600
# musl, the platform's C library, as the platform installs it, and the
# folder of the libraries built against it.
MUSL_LOADER = "/lib/ld-musl-armhf.so.1"
MUSL_LIBDIR = "/lib/musl"
MUSL_AIRPROBED = "/etc/devtest/airprobed-musl"
VM_TIMEOUT_S = 420
# Stock modules the scenario needs, dependencies first (the ones a kernel
# has built in are left out).
STOCK_MODULES = ["virtio", "virtio_ring", "virtio_mmio", "failover", "net_failover",
                 "virtio_net", "dummy", "llc", "stp", "garp", "mrp", "8021q"]


def die_with_parent():
    """preexec_fn: the child gets SIGKILL when this process ends, so a
    killed test leaves no VM or server behind."""
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def log(msg):
    print("device_test: " + msg, flush=True)


class Skip(Exception):
    pass


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


# ---------------------------------------------------------------- the kernel

def prepare_kernel(args):
    """Kernel, its package, busybox and the module builds, from the VM
    tests' harness (its downloads and caches)."""
    out = os.path.join(args.work, "kernel.env")
    env = dict(os.environ, VEMO_CP_VM_PREPARE_ONLY=out)
    env.setdefault("VEMO_CP_VM_CACHE", os.path.join(args.build, "device-vm-cache"))
    cmd = ["bash", os.path.join(args.src, "vemo_cp/tests/vm/run_vm_tests.sh")]
    if args.kernel_env:
        cmd += ["armhf-4.19", os.path.join(args.work, "vm"), "--kernel-env", args.kernel_env]
    else:
        cmd += ["armhf", os.path.join(args.work, "vm")]
    rc = subprocess.run(cmd, env=env).returncode
    if rc != 0:
        raise RuntimeError("preparing the kernel failed (status %d)" % rc)
    k = {}
    for line in open(out):
        name, _, value = line.rstrip("\n").partition("=")
        k[name] = value
    return k


def stock_module_files(k):
    """name -> path of the stock modules, unpacked from the kernel package
    (none for a kernel that was built here with them built in)."""
    if not k.get("IMG_DEB"):
        return {}
    listing = subprocess.run(["dpkg-deb", "-c", k["IMG_DEB"]], check=True, capture_output=True,
                             text=True).stdout
    paths = re.findall(r"(\./lib/modules/\S+\.ko(?:\.xz)?)$", listing, re.M)
    dest = os.path.join(k["IMG_DIR"], "stock")
    os.makedirs(dest, exist_ok=True)
    found = {}
    want = []
    for name in STOCK_MODULES:
        for p in paths:
            base = os.path.basename(p).split(".ko")[0]
            if base.replace("-", "_") == name:
                want.append((name, p))
                break
    missing = [p for _, p in want if not os.path.exists(os.path.join(dest, os.path.basename(p)))]
    if missing:
        tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", k["IMG_DEB"]], stdout=subprocess.PIPE)
        run(["tar", "-x", "-C", dest, "--transform", "s|.*/||"] + missing, stdin=tar.stdout)
        tar.wait()
    for name, p in want:
        f = os.path.join(dest, os.path.basename(p))
        if f.endswith(".xz"):
            plain = f[:-3]
            if not os.path.exists(plain):
                run(["xz", "-dk", f])
            f = plain
        found[name] = f
    return found


# ---------------------------------------------------------------- the image

def deb_file(args, pkg, member):
    """A file of a Debian package, downloaded (never installed) into the
    build folder's cache once."""
    d = os.path.join(args.build, "device-vm-cache", "debs-" + pkg.replace(":", "-"))
    out = os.path.join(d, "root", member)
    if os.path.exists(out):
        return out
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    os.chmod(d, 0o777)  # apt's download user writes here
    r = subprocess.run(["apt-get", "download", "-q", pkg], cwd=d, capture_output=True, text=True)
    debs = [f for f in os.listdir(d) if f.endswith(".deb")]
    if r.returncode != 0 or not debs:
        raise RuntimeError("cannot download %s: %s" % (pkg, r.stdout + r.stderr))
    run(["dpkg-deb", "-x", os.path.join(d, debs[0]), os.path.join(d, "root")])
    if not os.path.exists(out):
        raise RuntimeError("%s has no %s" % (pkg, member))
    return out


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def add_libraries(root, libdirs):
    """Copies every shared library the ELF files of root need (and what they
    need) into root/lib."""
    done = set(os.listdir(os.path.join(root, "lib")))
    for d in ("usr/lib",):
        p = os.path.join(root, d)
        if os.path.isdir(p):
            done |= set(os.listdir(p))
    todo = []
    for dirpath, _, files in os.walk(root):
        for f in files:
            p = os.path.join(dirpath, f)
            if not os.path.islink(p) and is_elf(p):
                todo.append(p)
    while todo:
        for lib in needed(todo.pop()):
            if lib in done:
                continue
            for d in libdirs:
                src = os.path.join(d, lib)
                if os.path.exists(src):
                    dst = os.path.join(root, "lib", lib)
                    shutil.copyfile(os.path.realpath(src), dst)
                    os.chmod(dst, 0o755)
                    done.add(lib)
                    todo.append(dst)
                    break
            else:
                raise RuntimeError("no %s for the image in %s" % (lib, libdirs))


def add_musl(args, root):
    """musl where the platform has it (/lib/libc.so, its loader
    /lib/ld-musl-armhf.so.1 a link to it), and airprobed built against it with
    its libraries in MUSL_LIBDIR, the one folder musl's loader searches (the
    libraries of the same names in /lib are built against the other C
    library)."""
    shutil.copyfile(os.path.realpath(MUSL_LOADER), os.path.join(root, "lib/libc.so"))
    os.chmod(os.path.join(root, "lib/libc.so"), 0o755)
    os.symlink("libc.so", os.path.join(root, MUSL_LOADER.lstrip("/")))
    with open(os.path.join(root, "etc", os.path.basename(MUSL_LOADER).replace(".so.1", ".path")),
              "w") as f:
        f.write(MUSL_LIBDIR + "\n")
    for lib in ("libubox.so", "libiw.so.30", "libsimap_preload.so", "libfaketime.so.1"):
        put(os.path.join(args.musl, "lib", lib), root, MUSL_LIBDIR + "/" + lib)
    put(os.path.join(args.musl, "airprobed"), root, MUSL_AIRPROBED)
    for p in [MUSL_AIRPROBED] + [MUSL_LIBDIR + "/" + l for l in os.listdir(os.path.join(root, MUSL_LIBDIR.lstrip("/")))]:
        for lib in needed(os.path.join(root, p.lstrip("/"))):
            if lib != "libc.so" and not os.path.exists(os.path.join(root, MUSL_LIBDIR.lstrip("/"), lib)):
                raise RuntimeError("%s needs %s, which is not built against musl" % (p, lib))


def put(src, root, dst, mode=0o755):
    path = os.path.join(root, dst.lstrip("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copyfile(src, path)
    os.chmod(path, mode)
    return path


def build_image(args, k):
    root = os.path.join(args.work, "root")
    stage = os.path.join(args.work, "install-tree")
    shutil.rmtree(root, ignore_errors=True)
    shutil.rmtree(stage, ignore_errors=True)
    for d in ("bin", "sbin", "lib", "usr/bin", "usr/sbin", "usr/lib", "etc/config", "proc",
              "sys", "dev", "tmp", "root", "etc/devtest"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    os.symlink("/tmp", os.path.join(root, "var"))
    # The users the services look up (ubusd asks for root's entry).
    with open(os.path.join(root, "etc/passwd"), "w") as f:
        f.write("root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534:nobody:/var:/bin/false\n")
    with open(os.path.join(root, "etc/group"), "w") as f:
        f.write("root:x:0:\nnogroup:x:65534:\n")
    # The install tree the packages are made from, then the recipes.
    run(["cmake", "--install", args.build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=stage),
        stdout=subprocess.DEVNULL)
    installed = recipe_install.install_all(os.path.join(args.src, "packaging"), root, stage,
                                           k["MODULE_BUILD"], k["KREL"])
    log("recipes installed %d files: %s" % (len(installed), " ".join(
        os.path.relpath(p, root) for p in installed)))

    # The platform: libubox, uci, ubus, procd, jshn, OpenWrt's shell library.
    plat = os.path.join(args.build, "_platform")
    for lib in ("libubox.so", "libuci.so", "libblobmsg_json.so", "libjson_script.so",
                "libubus.so", "libudebug.so", "libsetlbf.so"):
        put(os.path.join(plat, "lib", lib), root, "/lib/" + lib)
    put(os.path.join(plat, "bin/uci"), root, "/sbin/uci")
    put(os.path.join(plat, "bin/ubus"), root, "/bin/ubus")
    put(os.path.join(plat, "bin/jshn"), root, "/usr/bin/jshn")
    put(os.path.join(plat, "share/libubox/jshn.sh"), root, "/usr/share/libubox/jshn.sh", 0o644)
    put(os.path.join(plat, "sbin/ubusd"), root, "/sbin/ubusd")
    put(os.path.join(plat, "sbin/procd"), root, "/sbin/procd")
    owrt = os.path.join(args.work, "openwrt")
    if not os.path.isdir(owrt):
        os.makedirs(owrt)
        run(["tar", "-xzf", args.openwrt_archive, "-C", owrt, "--strip-components=1"])
    for src, dst, mode in (("package/base-files/files/etc/rc.common", "/etc/rc.common", 0o755),
                           ("package/base-files/files/lib/functions.sh", "/lib/functions.sh", 0o644),
                           ("package/base-files/files/lib/functions/service.sh",
                            "/lib/functions/service.sh", 0o644),
                           ("package/system/procd/files/procd.sh", "/lib/functions/procd.sh", 0o644),
                           ("package/system/uci/files/lib/config/uci.sh", "/lib/config/uci.sh",
                            0o644)):
        put(os.path.join(owrt, src), root, dst, mode)
    # libwlanstats is the platform's; the stand-in plays it.
    put(os.path.join(args.build, "platform/wlanstats_standin/lib/libwlanstats.so"), root, "/usr/lib/libwlanstats.so")
    put(k["BUSYBOX"], root, "/bin/busybox")
    # procd.sh locks with flock, which Debian's busybox lacks: util-linux's.
    put(deb_file(args, "util-linux:armhf", "usr/bin/flock"), root, "/usr/bin/flock")
    # The C library, libiw, json-c and the rest, as the programs need them.
    os.symlink("/lib", os.path.join(root, "lib/arm-linux-gnueabihf"))

    # The test's own pieces: the simulated driver and its models, the
    # accelerated clock, the portal test driver and program, the scenario.
    put(os.path.join(args.build, "simap/simap-tool"), root, "/usr/bin/simap-tool")
    put(os.path.join(args.build, "simap/libsimap_preload.so"), root, "/usr/lib/libsimap_preload.so")
    put(os.path.join(args.src, "simap/models/default.json"), root, "/etc/devtest/default.json", 0o644)
    put(os.path.join(args.src, "airprobed/tests/sim/models/cycle.json"), root, "/etc/devtest/cycle.json",
        0o644)
    put(FAKETIME_LIB, root, "/usr/lib/libfaketime.so.1")
    moddir = "/lib/modules/%s/stock/" % k["KREL"]
    for name, f in stock_module_files(k).items():
        put(f, root, moddir + name + ".ko", 0o644)
    with open(os.path.join(root, "etc/devtest/stock-modules"), "w") as f:
        for name in STOCK_MODULES:
            if os.path.exists(os.path.join(root, moddir.lstrip("/"), name + ".ko")):
                f.write(name + "\n")
    put(os.path.join(k["MODULE_BUILD"], "fakedrv/vemo_cp_fakedrv.ko"), root,
        moddir + "vemo_cp_fakedrv.ko", 0o644)
    put(os.path.join(k["MODULE_BUILD"], "vemo_cp_vmtest"), root, "/etc/devtest/vemo_cp_vmtest")
    put(args.ifprobe, root, "/etc/devtest/ifprobe")
    # svccore's example daemon is in the install tree, in no package.
    put(os.path.join(stage, "usr/share/apfw/svccore/example/svccore-example"), root,
        "/etc/devtest/svccore-example")
    put(os.path.join(HERE, "guest/init.sh"), root, "/init")
    put(os.path.join(HERE, "guest/scenario.sh"), root, "/etc/devtest/scenario.sh")
    preload = "/usr/lib/libsimap_preload.so"
    settings = {
        "DEVTEST_TMP_SIZE": "6m", "GUEST_IP": GUEST_IP, "NTP_SERVER": HOST_IP,
        "WT_MODEL": "/etc/devtest/default.json", "WT_STATE": "/tmp/simap-wt",
        "AP_MODEL": "/etc/devtest/cycle.json", "AP_STATE": "/tmp/simap-ap",
        "SIMAP_PRELOAD": preload, "AP_SCAN_INTERVAL": str(AP_SCAN_INTERVAL),
        "AP_CYCLE_REAL": "%.1f" % ((AP_SCAN_INTERVAL + 2 * 4.5) / RATE + 1),
        "START_FREQ": str(START_FREQ), "SET_FREQ": str(SET_FREQ),
        "WT_STATION": args.station,
        "MUSL_AIRPROBED": MUSL_AIRPROBED if args.musl else "",
    }
    with open(os.path.join(root, "etc/devtest/settings"), "w") as f:
        for n, v in settings.items():
            f.write("%s='%s'\n" % (n, v))
    # The preloaded libraries are named, not given by path: each C library's
    # loader finds its own build of them (the other's in /usr/lib, musl's in
    # MUSL_LIBDIR).
    with open(os.path.join(root, "etc/devtest/service-env"), "w") as f:
        f.write("export SIMAP_MODEL=/etc/devtest/cycle.json SIMAP_STATE=/tmp/simap-ap\n"
                "export LD_PRELOAD=libsimap_preload.so:libfaketime.so.1\n"
                "export FAKETIME='+0 x%d' FAKETIME_ONLY_CMDS=airprobed FAKETIME_DONT_FAKE_MONOTONIC=0\n"
                % RATE)
    add_libraries(root, [os.path.join(plat, "lib")] + ARM_LIBDIRS)
    if args.musl:
        add_musl(args, root)
    ld = os.path.join(root, "lib/ld-linux-armhf.so.3")
    if not os.path.exists(ld):
        shutil.copyfile(os.path.realpath("/usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3"), ld)
        os.chmod(ld, 0o755)
    image = os.path.join(args.work, "initramfs.gz")
    files = subprocess.run("cd %s && find . | LC_ALL=C sort" % root, shell=True, check=True,
                           capture_output=True).stdout
    with open(image, "wb") as out:
        cpio = subprocess.Popen(["cpio", "-o", "-H", "newc", "--quiet", "-R", "0:0"], cwd=root,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        gz = subprocess.Popen(["gzip", "-1"], stdin=cpio.stdout, stdout=out)
        cpio.stdin.write(files)
        cpio.stdin.close()
        cpio.wait()
        gz.wait()
    log("image %s: %d KiB" % (image, os.path.getsize(image) // 1024))
    return image, installed


# ---------------------------------------------------------------- the boot

def find_chronyd(args):
    """The reference server, unpacked privately as chronoset's tests do
    (fetched before the namespace, which has no way out)."""
    cache = os.path.join(args.build, "ntp-servers")
    subprocess.run(["sh", os.path.join(args.src, "chronoset/tests/system/fetch_servers.sh"), cache],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    exe = os.path.join(cache, "chrony/usr/sbin/chronyd")
    if not os.path.exists(exe):
        exe = shutil.which("chronyd") or ""
    if not exe:
        raise Skip("no chronyd (neither fetched nor installed)")
    return exe


def start_chronyd(args):
    exe = find_chronyd(args)
    d = os.path.join(args.work, "chronyd")
    os.makedirs(d, exist_ok=True)
    conf = os.path.join(d, "chrony.conf")
    with open(conf, "w") as f:
        # Serves its local clock (the host's); -x: never touches a clock.
        f.write("local stratum 8\nallow %s/24\nbindaddress %s\nport 123\ncmdport 0\n"
                "driftfile %s/drift\npidfile %s/pid\n" % (GUEST_IP, HOST_IP, d, d))
    return subprocess.Popen([exe, "-x", "-d", "-u", "root", "-L", "0", "-f", conf],
                            stdout=open(os.path.join(d, "log"), "w"), stderr=subprocess.STDOUT,
                            preexec_fn=die_with_parent)


def inside(args):
    """In the private network namespace: the tap, chronyd, the VM."""
    k = {}
    for line in open(os.path.join(args.work, "kernel.env")):
        n, _, v = line.rstrip("\n").partition("=")
        k[n] = v
    run(["ip", "link", "set", "lo", "up"])
    run(["ip", "tuntap", "add", "dev", "tap0", "mode", "tap"])
    run(["ip", "addr", "add", HOST_IP + "/24", "dev", "tap0"])
    run(["ip", "link", "set", "tap0", "up"])
    chronyd = start_chronyd(args)
    time.sleep(0.5)
    behind = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=CLOCK_BEHIND_S)
    qargs = k["QEMU_ARGS"].split()
    if "-m" not in qargs:
        qargs += ["-m", "256M"]
    if "-smp" not in qargs:
        qargs += ["-smp", "1"]
    kargs = "console=%s panic=-1 softlockup_panic=1 quiet" % k["CONSOLE"]
    kconfig = open(k["KCONFIG_FILE"]).read() if k.get("KCONFIG_FILE") and os.path.exists(
        k["KCONFIG_FILE"]) else ""
    # The kernel's own memory checks, where they can be switched on at boot.
    def on(opt):
        return re.search(r"^%s=y$" % opt, kconfig, re.M) is not None

    if on("CONFIG_SLUB_DEBUG") and not on("CONFIG_SLUB_DEBUG_ON"):
        kargs += " slub_debug=FZPU"
    if on("CONFIG_PAGE_POISONING"):
        kargs += " page_poison=1"
    cmd = [k["QEMU"]] + qargs + [
        "-nographic", "-no-reboot",
        "-netdev", "tap,id=n0,ifname=tap0,script=no,downscript=no",
        "-device", "virtio-net-device,netdev=n0,mac=02:00:00:00:02:02",
        "-rtc", "base=" + behind.strftime("%Y-%m-%dT%H:%M:%S"),
        "-kernel", k["BOOT_IMAGE"], "-initrd", os.path.join(args.work, "initramfs.gz"),
        "-append", kargs]
    console = os.path.join(args.work, "console.log")
    t0 = time.time()
    with open(console, "wb") as out:
        vm = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        deadline = t0 + VM_TIMEOUT_S
        stamps = []
        for raw in vm.stdout:
            line = raw.replace(b"\r", b"")
            out.write(line)
            out.flush()
            text = line.decode("utf-8", "replace")
            if text.startswith("DEVICE ") and not args.quiet:
                print("  [%5.1f s] %s" % (time.time() - t0, text.rstrip()), flush=True)
            if text.startswith("DEVICE clock ") or text.startswith("DEVICE step clock-set"):
                stamps.append("%s host_epoch=%.3f" % (text.rstrip(), time.time()))
            if time.time() > deadline:
                vm.kill()
                break
        try:
            vm.wait(timeout=10)
        except subprocess.TimeoutExpired:
            vm.kill()
    with open(os.path.join(args.work, "host-stamps.txt"), "w") as f:
        f.write("\n".join(stamps) + "\n")
    chronyd.send_signal(signal.SIGTERM)
    chronyd.wait(timeout=10)
    log("VM ran %.0f s" % (time.time() - t0))
    return 0


# ---------------------------------------------------------------- the judging

class Verdict:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def __call__(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print("PASS: " + what, flush=True)
        else:
            self.failed += 1
            print("FAIL: " + what + (("\n    " + detail.replace("\n", "\n    ")) if detail else ""),
                  flush=True)
        return ok


def parse_console(path):
    lines, blocks, cur = [], {}, None
    for raw in open(path, "rb"):
        text = raw.decode("utf-8", "replace").rstrip("\n")
        if cur is not None:
            if text == "DEVICE-END " + cur:
                cur = None
            else:
                blocks[cur].append(text)
            continue
        if text.startswith("DEVICE-BEGIN "):
            cur = text[len("DEVICE-BEGIN "):]
            blocks[cur] = []
        elif text.startswith("DEVICE "):
            lines.append(text[len("DEVICE "):])
    return lines, blocks


def fields(lines, prefix):
    """key=value fields of the first line starting with prefix, or None."""
    for l in lines:
        if l.startswith(prefix + " ") or l == prefix:
            return dict(w.split("=", 1) for w in l[len(prefix):].split() if "=" in w)
    return None


def judge(args, installed):
    sys.path.insert(0, os.path.join(args.src, "airprobed/tests/sim"))
    from sim_airprobed import CYCLE_LIST
    lines, blocks = parse_console(os.path.join(args.work, "console.log"))
    v = Verdict()
    f = fields(lines, "boot")
    v(f is not None, "the image booted: %s" % (f,))
    if f is None:
        return v
    v(f.get("machine", "").startswith("armv7"), "32-bit ARM guest (%s)" % f.get("machine"))
    a = fields(lines, "autoload module=vemo_cp")
    v(a is not None and a.get("ok") == "1" and a.get("file") == "50-vemo-cp",
      "vemo_cp loaded at boot from /etc/modules.d as its package's AutoLoad says", str(a))
    s = fields(lines, "services")
    v(s is not None and s.get("ubusd") and s.get("procd"), "ubusd and procd running", str(s))
    v(fields(lines, "step link") == {"ok": "1"}, "the guest reaches the time server's host")
    uci = "\n".join(blocks.get("uci-show-airprobed", []))
    v("airprobed.main.scan_interval='%d'" % AP_SCAN_INTERVAL in uci,
      "the real uci stores the configuration", uci)
    for name in ("chronoset", "airprobed"):
        st = fields(lines, "step %s-start" % name)
        v(st is not None and st.get("rc") == "0", "/etc/init.d/%s start (rc.common, procd.sh)" % name,
          str(st))
    svc = "\n".join(blocks.get("service-list", []))
    import json
    try:
        services = json.loads(svc)
    except ValueError:
        services = {}
    pids = fields(lines, "pids") or {}
    for name in ("airprobed", "chronoset"):
        inst = services.get(name, {}).get("instances", {}).get("instance1", {})
        v(inst.get("running") is True and str(inst.get("pid")) in pids.get(name, "").split(","),
          "procd runs %s as registered (pid %s)" % (name, inst.get("pid")), svc)
    ap = services.get("airprobed", {}).get("instances", {}).get("instance1", {})
    v(ap.get("command") == ["/usr/sbin/airprobed", "-d", "0x3", "/var/etc/airprobed.conf"]
      and ap.get("respawn") is not None, "airprobed's command line and respawn from uci",
      str(ap.get("command")))
    cs = services.get("chronoset", {}).get("instances", {}).get("instance1", {})
    v(cs.get("command") == ["/usr/sbin/chronoset", "-h", HOST_IP, "-i", "15", "-I", "15", "-g", "5000",
                                 "-s", "-l"],
      "chronoset's command line from uci", str(cs.get("command")))
    conf = blocks.get("airprobed-run-conf", [])
    v("scan_interval %d" % AP_SCAN_INTERVAL in conf and "keep_data_time 2000000000" in conf,
      "the init script wrote airprobed's configuration", "\n".join(conf))

    # The clock: an hour behind at boot, set by chronoset, then close.
    stamps = {}
    for l in open(os.path.join(args.work, "host-stamps.txt")):
        m = re.search(r"epoch=(\d+).*host_epoch=([\d.]+)", l)
        if m:
            stamps["before" if "clock before" in l else "after"] = float(m.group(1)) - float(m.group(2))
    off0 = stamps.get("before")
    v(off0 is not None and abs(off0 + CLOCK_BEHIND_S) < 30, "the guest clock starts an hour behind (%s s)"
      % (None if off0 is None else round(off0)))
    off1 = stamps.get("after")
    v(off1 is not None and abs(off1) < 2.0, "chronoset set the clock (now %s s from the host's)"
      % (None if off1 is None else round(off1, 3)))
    q = [l for l in blocks.get("clock-query", []) if re.match(r"^\d+ [\d.]+ ", l)]
    skew = None
    if q:
        skew = float(q[0].split()[4])
    cq = fields(lines, "step clock-query") or {}
    v(cq.get("rc") == "0" and skew is not None and abs(skew) < 50000,
      "after the set the clock is within 50 ms of the server (%s us, query %s of at most 3)" % (skew, cq.get("tries")),
      "\n".join(blocks.get("clock-query", [])))
    syslog = blocks.get("syslog", [])
    v(any("Synchronize system time" in l and HOST_IP in l for l in syslog),
      "chronoset logged the clock setting to the system log")
    # The daemon reads the kernel frequency through adjtimex for each
    # report (its last column): the value set before it started.
    daemon = [l.split(": ", 1)[1].split() for l in syslog
              if re.search(r"chronoset\[%s\]: \d+ [\d.]+ " % pids.get("chronoset", "x"), l)]
    v(len(daemon) >= 2 and daemon[0][-1] == str(START_FREQ),
      "the daemon's reports carry the kernel frequency read through adjtimex (%d reports)" % len(daemon),
      "\n".join(" ".join(r) for r in daemon))
    fr = fields(lines, "step frequency") or {}
    v(fr.get("rc") == "0" and fr.get("freq") == str(SET_FREQ),
      "chronoset -f sets the kernel frequency through adjtimex (%s -> %s)" % (START_FREQ, fr.get("freq")),
      "\n".join(blocks.get("frequency", [])))
    judge_ifprobe(v, lines, blocks)
    # The neighbour list.
    pub = fields(lines, "step list-published") or {}
    v(pub.get("ok") == "1", "the neighbour list is published (uptime %s s)" % pub.get("uptime"))
    got = ("\n".join(blocks.get("neighbor-list", [])) + "\n").encode()
    v(got == CYCLE_LIST, "the published list is the model's neighbours", repr(got))
    # wavetally.
    for levels in ("-a_-R", "-r_-i_wifi0", "-v_-i_ath0", "-s_-m_%s_-M" % args.station):
        w = fields(lines, "wavetally args=" + levels) or {}
        out = blocks.get("wavetally" + levels, [])
        v(w.get("rc") == "0" and len(out) > 5 and not any("wavetally: Error" in l for l in out),
          "wavetally %s" % levels.replace("_", " "), "\n".join(out[:20]))
    full = "\n".join(blocks.get("wavetally-a_-R", []))
    v(all(x in full for x in ("wifi0", "ath0", args.station)), "wavetally -a -R shows every level",
      full[:2000])
    # The portal.
    cp = blocks.get("portal", [])
    summary = [l for l in cp if re.match(r"^\d+ passed, \d+ failed$", l)]
    v(fields(lines, "step portal") == {"rc": "0"} and summary and summary[-1].endswith(" 0 failed"),
      "vemo_cp's hooks through the test driver (%s)" % (summary[-1] if summary else "no summary"),
      "\n".join(l for l in cp if l.startswith("FAIL")))
    for want in ("redirected to the portal", "authorised station's HTTP is not redirected"):
        v(any(want in l and l.startswith("PASS") for l in cp), "portal: %s" % want)
    # The command shell.
    sh = "\n".join(blocks.get("shell", []))
    v(re.search(r"ticks \d+ period 200 ms", sh) is not None, "the example daemon's shell answers", sh)
    # Faults.
    tf = fields(lines, "step tmp-full") or {}
    v(tf.get("before") and tf.get("before") == tf.get("after") and tf.get("same") == "1",
      "with /tmp full airprobed keeps its last list", str(tf))
    tr = fields(lines, "step tmp-room") or {}
    v(tr.get("ok") == "1", "with room again airprobed publishes again")
    after = ("\n".join(blocks.get("neighbor-list-after", [])) + "\n").encode()
    v(after == CYCLE_LIST, "the list published again is whole", repr(after))
    rs = fields(lines, "step respawn") or {}
    v(rs.get("ok") == "1", "procd respawns a killed airprobed", str(rs))
    # Stop and unload.
    st = fields(lines, "step stop") or {}
    v(st == {} or (not st.get("airprobed") and not st.get("chronoset")),
      "init.d stop ends both daemons", str(st))
    v(fields(lines, "step stop") is not None, "the stop step ran")
    rm = fields(lines, "step rmmod") or {}
    v(rm.get("rc") == "0" and rm.get("left") == "0", "vemo_cp unloads", str(rm))
    dm = blocks.get("dmesg", [])
    bad, known = kernel_reports(dm)
    for k in known:
        print("NOTE: known report of 4.19's virtio network driver (not ours): " + k)
    v(dm and not bad, "kernel log free of warnings, lockdep reports and oopses", "\n".join(bad[:40]))
    if args.musl:
        judge_musl(v, lines, blocks, CYCLE_LIST)
    v("end" in lines, "the scenario ran to its end")
    figures(args, lines, blocks, pub)
    return v


def judge_musl(v, lines, blocks, cycle_list):
    """airprobed built against musl, started by the same init script."""
    st = fields(lines, "step musl-start") or {}
    v(st.get("rc") == "0", "/etc/init.d/airprobed start of the musl build", str(st))
    svc = "\n".join(blocks.get("service-list-musl", []))
    import json
    try:
        inst = json.loads(svc).get("airprobed", {}).get("instances", {}).get("instance1", {})
    except ValueError:
        inst = {}
    pid = (fields(lines, "pids-musl") or {}).get("airprobed", "")
    v(inst.get("running") is True and pid and str(inst.get("pid")) == pid
      and inst.get("command") == ["/usr/sbin/airprobed", "-d", "0x3", "/var/etc/airprobed.conf"],
      "procd runs the musl build as registered (pid %s)" % pid, svc)
    maps = [l.split()[-1] for l in blocks.get("smaps-airprobed-musl", [])
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", l) and "/" in l]
    v("/lib/libc.so" in maps and MUSL_LIBDIR + "/libubox.so" in maps
      and not any("libc.so.6" in m or "ld-linux" in m for m in maps),
      "the musl build runs on musl's loader and libraries alone", "\n".join(sorted(set(maps))))
    pub = fields(lines, "step musl-list-published") or {}
    got = ("\n".join(blocks.get("neighbor-list-musl", [])) + "\n").encode()
    v(pub.get("ok") == "1" and got == cycle_list,
      "the musl build publishes the model's neighbours (uptime %s s)" % pub.get("uptime"), repr(got))
    v((fields(lines, "step musl-cycle") or {}).get("ok") == "1",
      "the musl build publishes again a cycle later")


def judge_ifprobe(v, lines, blocks):
    """The interface helpers' results beside the kernel's own view."""
    res = [l[len("ifprobe "):] for l in lines if l.startswith("ifprobe ")]

    def result(name, n=0):
        hits = [dict(w.split("=", 1) for w in r.split()[1:] if "=" in w)
                for r in res if r.split()[0] == name]
        return hits[n] if len(hits) > n else {}

    def kernel(name):
        return "\n".join(blocks.get("kernel-" + name, []))

    v(result("mtu").get("rc") == "0" and " mtu 1400 " in kernel("mtu"),
      "interfaceSetMTUByName: the kernel shows MTU 1400", kernel("mtu"))
    up = kernel("up")
    v(result("up").get("rc") == "0" and re.search(r"<[^>]*\bUP\b", up) is not None
      and result("status") == {"up": "1", "running": "1"},
      "interfaceControlByName up and interfaceGetStatusByName", up + str(result("status")))
    flags = kernel("promisc").strip()
    v(result("flags").get("rc") == "0" and re.fullmatch(r"0x[0-9a-f]+", flags) is not None
      and int(flags, 16) & 0x100 != 0,
      "interfaceSetIFFlag sets IFF_PROMISC", kernel("promisc"))
    g = result("getip")
    v(result("setip").get("rc") == "0" and "inet 10.232.0.1/24" in kernel("addr")
      and g.get("address") == "10.232.0.1" and g.get("netmask") == "255.255.255.0",
      "interfaceSetIPAddressByName / Get: 10.232.0.1/24 as the kernel has it", kernel("addr") + str(g))
    v(result("mac").get("rc") == "0" and result("mac").get("value") == kernel("mac").strip(),
      "interfaceGetMACAddressByName reads the kernel's address", str(result("mac")) + kernel("mac"))
    added, deleted = kernel("vlan-added"), kernel("vlan-deleted")
    v(result("addvlan").get("rc") == "0" and re.search(r"probe0\.0*7@probe0|vlan0*7@probe0", added)
      is not None, "interfaceAddVlan creates VLAN 7 on probe0 (8021q)", added)
    v(result("delvlan").get("rc") == "0"
      and re.search(r"probe0\.0*7@probe0|vlan0*7@probe0", deleted) is None,
      "interfaceDelVlan removes it", deleted)

    def proc_dev(text):
        w = text.split(":", 1)[1].split() if ":" in text else []
        return {"rx_bytes": w[0], "rx_packets": w[1], "tx_bytes": w[8], "tx_packets": w[9]} if w else {}

    s0, s1 = result("stats", 0), result("stats", 1)
    k0, k1 = proc_dev(kernel("dev-before")), proc_dev(kernel("dev-after"))
    same = all(s0.get(f) == k0.get(f) and s1.get(f) == k1.get(f)
               for f in ("rx_bytes", "rx_packets", "tx_bytes", "tx_packets"))
    sent = int(s1.get("tx_packets", 0)) - int(s0.get("tx_packets", 0))
    sent_bytes = int(s1.get("tx_bytes", 0)) - int(s0.get("tx_bytes", 0))
    v(s0.get("rc") == "0" and same, "interfaceGetStatsByName agrees with /proc/net/dev",
      "%s %s / %s %s" % (s0, s1, k0, k1))
    # 100 bytes of data, ICMP 8, IPv4 20, Ethernet 14.
    v(sent == 5 and sent_bytes == 5 * 142, "the counters grew by the traffic sent (%d packets, %d bytes)"
      % (sent, sent_bytes))
    v(result("down").get("rc") == "0" and result("status", 1).get("up") == "0",
      "interfaceControlByName down", str(result("status", 1)))
    v(result("gateway").get("value") == HOST_IP and ("default via " + HOST_IP) in kernel("route"),
      "interfaceGetDefaultGateway reads the default route", str(result("gateway")) + kernel("route"))


REPORT = re.compile(r"WARNING:|Oops|BUG:|Call Trace|lockdep|possible recursive|circular locking"
                    r"|general protection")


def kernel_reports(dmesg):
    """(lines of reports, known reports) of a kernel log. Known: the
    lockdep report of 4.19's virtio_net, whose receive statistics are
    updated with softirqs on when the link comes up (try_fill_recv)."""
    bad, known, i = [], [], 0
    while i < len(dmesg):
        if REPORT.search(dmesg[i]) and "RCU lockdep checking is enabled" not in dmesg[i]:
            block = dmesg[i:i + 40]
            text = "\n".join(block)
            if "inconsistent lock state" in dmesg[i] + text[:200] and "try_fill_recv" in text \
                    and "syncp" in text:
                known.append(dmesg[i].strip())
                i += 1
                while i < len(dmesg) and not re.search(r"WARNING:|BUG:|Oops", dmesg[i]):
                    i += 1
                continue
            bad.append(dmesg[i])
        i += 1
    return bad, known


def private_kib(smaps, skip, shared=()):
    """Rss and private KiB of a process, without the mappings whose path
    contains one of skip (the test's own libraries); the read-only mappings
    of the libraries whose path contains one of shared count as shared."""
    rss = priv = 0
    cur_skip = cur_shared = False
    for l in smaps:
        m = re.match(r"^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$", l)
        if m:
            cur_skip = any(s in m.group(2) for s in skip)
            cur_shared = "w" not in m.group(1) and any(s in m.group(2) for s in shared)
            continue
        m = re.match(r"^(Rss|Private_Clean|Private_Dirty):\s+(\d+) kB", l)
        if m and not cur_skip:
            if m.group(1) == "Rss":
                rss += int(m.group(2))
            elif not cur_shared:
                priv += int(m.group(2))
    return rss, priv


def figures(args, lines, blocks, pub):
    test_libs = ("libsimap_preload", "libfaketime", "libstdc++", "libgcc_s", "libm.so")
    out = []
    for name in ("airprobed", "chronoset"):
        smaps = blocks.get("smaps-" + name, [])
        rss_all, priv_all = private_kib(smaps, ())
        rss, priv = private_kib(smaps, test_libs)
        out.append("%s_rss_kib %d KiB" % (name, rss))
        out.append("%s_private_kib %d KiB" % (name, priv))
        out.append("%s_rss_with_test_libraries_kib %d KiB" % (name, rss_all))
        # The C library's pages: shared with every process of the system.
        libc_rss = rss_all - private_kib(smaps, ("/libc.so",))[0]
        out.append("%s_libc_rss_kib %d KiB" % (name, libc_rss))
    if args.musl:
        # airprobed built against musl: the test's libraries are musl's
        # builds of the same names; its C library is musl's /lib/libc.so.
        # No other process of the image runs on musl, so every page of musl
        # and of its libubox is this process's alone; on the device, where
        # all programs do, their read-only mappings are shared. Private is
        # counted as it would be there.
        smaps = blocks.get("smaps-airprobed-musl", [])
        rss_all, _ = private_kib(smaps, ())
        rss, _ = private_kib(smaps, test_libs)
        _, priv = private_kib(smaps, test_libs, ("/libc.so", MUSL_LIBDIR + "/libubox.so"))
        out.append("airprobed_musl_rss_kib %d KiB" % rss)
        out.append("airprobed_musl_private_kib %d KiB" % priv)
        out.append("airprobed_musl_rss_with_test_libraries_kib %d KiB" % rss_all)
        out.append("airprobed_musl_libc_rss_kib %d KiB" % (rss_all - private_kib(smaps, ("/libc.so",))[0]))
    mm = fields(lines, "module-memory") or {}
    out.append("vemo_cp_module_bytes %s bytes" % mm.get("size", "0"))
    out.append("boot_to_list_published_s %s s" % pub.get("uptime", "0"))
    out.append("airprobed_time_rate %d x" % RATE)
    out.append("kernel %s release" % (fields(lines, "boot") or {}).get("kernel", "?"))
    path = os.path.join(args.work, "device-figures.txt")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    log("figures in %s:\n    %s" % (path, "\n    ".join(out)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--openwrt-archive", required=True)
    ap.add_argument("--ifprobe", required=True)
    ap.add_argument("--kernel-env", default="",
                    help="kernel.env of the 4.19 kernel built here (default: Debian's armmp kernel)")
    ap.add_argument("--station", default="32:22:fb:01:02:03")
    ap.add_argument("--musl", default="",
                    help="folder of airprobed built against musl (tests/device/musl/musl.cmake)")
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args()
    args.work = os.path.abspath(args.work)
    args.build = os.path.abspath(args.build)
    args.src = os.path.abspath(args.src)
    if args.inside:
        return inside(args)
    try:
        if not shutil.which("qemu-system-arm"):
            raise Skip("qemu-system-arm is not installed")
        if subprocess.run(["qemu-system-arm", "-M", "virt", "-display", "none", "-S", "-no-user-config",
                           "-nodefaults", "-monitor", "none", "-serial", "none", "-version"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            raise Skip("qemu-system-arm cannot run")
        for p in ("_platform/sbin/procd", "_platform/sbin/ubusd", "_platform/bin/uci"):
            if not os.path.exists(os.path.join(args.build, p)):
                raise Skip("%s was not built (no platform archives?)" % p)
        if not os.path.exists(args.openwrt_archive):
            raise Skip("no %s" % args.openwrt_archive)
        if subprocess.run(["unshare", "-rn", "true"], stderr=subprocess.DEVNULL).returncode != 0:
            raise Skip("no unprivileged user and network namespaces (unshare -rn)")
        if not os.path.exists(FAKETIME_LIB):
            raise Skip("no %s (libfaketime:armhf)" % FAKETIME_LIB)
        os.makedirs(args.work, exist_ok=True)
        find_chronyd(args)
        k = prepare_kernel(args)
        log("kernel %s" % k["KREL"])
        _, installed = build_image(args, k)
        rc = subprocess.run(["unshare", "-rn", sys.executable, os.path.abspath(__file__), "--inside"]
                            + [a for a in sys.argv[1:] if a != "--inside"],
                            preexec_fn=die_with_parent).returncode
        if rc != 0:
            print("FAIL: the VM could not be run (status %d)" % rc)
            return 1
        v = judge(args, installed)
        print("%d passed, %d failed" % (v.passed, v.failed))
        return 0 if v.failed == 0 and v.passed > 0 else 1
    except Skip as e:
        print("SKIP: " + str(e))
        return SKIP


if __name__ == "__main__":
    sys.exit(main())
