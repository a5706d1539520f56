"""Installs the firmware's packages into a root folder the way their OpenWrt
recipes (packaging/*/Makefile) say: the commands of each Package/NAME/install
block, and for a kernel package its FILES (to /lib/modules/RELEASE/) and its
AUTOLOAD line (to /etc/modules.d/PRIORITY-NAME). The recipes are the only
list of what goes where, so the device image cannot drift from the packages.

Recipe variables known here: $(1) (the root), $(PKG_INSTALL_DIR) (the
install tree), $(PKG_BUILD_DIR) (the kernel module build), and the install
macros INSTALL_DIR, INSTALL_BIN, INSTALL_CONF, INSTALL_DATA and CP. Anything
else in an install block is an error, so a recipe that grows a command this
image does not know of stops the build instead of being left out.
"""
import glob
import os
import re
import shutil

BLOCK = re.compile(r"^define (Package|KernelPackage)/([^/\s]+)(/install)?\s*$")
MODES = {"INSTALL_BIN": 0o755, "INSTALL_CONF": 0o600, "INSTALL_DATA": 0o644}


class RecipeError(Exception):
    pass


def blocks(path):
    """(kind, name, is_install, lines) of every define block of a recipe."""
    out = []
    cur = None
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if cur is None:
                m = BLOCK.match(line)
                if m:
                    cur = (m.group(1), m.group(2), bool(m.group(3)), [])
            elif line.strip() == "endef":
                out.append(cur)
                cur = None
            else:
                cur[3].append(line)
    if cur is not None:
        raise RecipeError("%s: define %s/%s has no endef" % (path, cur[0], cur[1]))
    return out


def expand(word, env, where):
    def one(m):
        name = m.group(1)
        if name not in env:
            raise RecipeError("%s: unknown variable $(%s)" % (where, name))
        return env[name]

    return re.sub(r"\$\(([A-Za-z_0-9]+)\)", one, word)


def sources(pattern, pkg_dir, where):
    if not pattern.startswith("/"):
        pattern = os.path.join(pkg_dir, pattern)
    found = sorted(glob.glob(pattern))
    if not found:
        raise RecipeError("%s: nothing matches %s" % (where, pattern))
    return found


def copy_into(src, dst, mode):
    target = os.path.join(dst, os.path.basename(src)) if os.path.isdir(dst) else dst
    if os.path.isdir(src):
        shutil.copytree(src, target, symlinks=True, dirs_exist_ok=True)
        return
    if os.path.lexists(target):
        os.unlink(target)
    if mode is None and os.path.islink(src):
        os.symlink(os.readlink(src), target)
        return
    shutil.copyfile(src, target)
    os.chmod(target, mode if mode is not None else os.stat(src).st_mode & 0o7777)


def run_install(lines, env, pkg_dir, where, installed):
    for n, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        words = text.split()
        m = re.fullmatch(r"\$\(([A-Z_]+)\)", words[0])
        at = "%s line %d" % (where, n)
        if not m:
            raise RecipeError("%s: not an install macro: %s" % (at, text))
        macro = m.group(1)
        args = [expand(w, env, at) for w in words[1:]]
        if macro == "INSTALL_DIR":
            for d in args:
                os.makedirs(d, exist_ok=True)
        elif macro in MODES or macro == "CP":
            if len(args) < 2:
                raise RecipeError("%s: %s needs a source and a destination" % (at, macro))
            dst = args[-1]
            for pat in args[:-1]:
                for src in sources(pat, pkg_dir, at):
                    copy_into(src, dst, MODES.get(macro))
                    installed.append(os.path.join(dst, os.path.basename(src))
                                     if os.path.isdir(dst) else dst)
        else:
            raise RecipeError("%s: install macro $(%s) is not known here" % (at, macro))


def kernel_package(lines, env, root, name, where, installed):
    fields = {}
    for line in lines:
        m = re.match(r"^\s*([A-Z_]+):=(.*)$", line)
        if m:
            fields[m.group(1)] = m.group(2).strip()
    if "FILES" not in fields:
        raise RecipeError("%s: KernelPackage/%s has no FILES" % (where, name))
    moddir = os.path.join(root, "lib/modules", env["LINUX_VERSION"])
    os.makedirs(moddir, exist_ok=True)
    for f in fields["FILES"].split():
        for src in sources(expand(f, env, where), "/", where):
            copy_into(src, moddir, 0o644)
            installed.append(os.path.join(moddir, os.path.basename(src)))
    auto = fields.get("AUTOLOAD", "")
    if auto:
        m = re.fullmatch(r"\$\(call AutoLoad,(\d*),([^,)]+)(,1)?\)", auto)
        if not m:
            raise RecipeError("%s: AUTOLOAD form not known here: %s" % (where, auto))
        prio = m.group(1)
        d = os.path.join(root, "etc/modules.d")
        os.makedirs(d, exist_ok=True)
        path = os.path.join(d, (prio + "-" if prio and prio != "0" else "") + name)
        with open(path, "w") as out:
            for mod in m.group(2).split():
                out.write(mod + "\n")
        installed.append(path)


def install_all(packaging_dir, root, install_tree, module_build, kernel_release):
    """Installs every recipe below packaging_dir into root; returns the list
    of paths installed."""
    installed = []
    for mk in sorted(glob.glob(os.path.join(packaging_dir, "*", "Makefile"))):
        pkg_dir = os.path.dirname(mk)
        env = {"1": root, "PKG_INSTALL_DIR": install_tree, "PKG_BUILD_DIR": module_build,
               "LINUX_VERSION": kernel_release}
        for kind, name, is_install, lines in blocks(mk):
            where = "%s: %s/%s" % (os.path.relpath(mk, packaging_dir), kind, name)
            if kind == "Package" and is_install:
                run_install(lines, env, pkg_dir, where, installed)
            elif kind == "KernelPackage" and not is_install:
                kernel_package(lines, env, root, name, where, installed)
    return installed
