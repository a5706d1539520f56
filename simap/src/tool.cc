// simap-tool: checks a model and prepares the namespace for simap-run.
//
//   simap-tool check MODEL                    validate; exit 2 with the field on error
//   simap-tool links MODEL                    print "NAME MAC MTU" per interface to create
//   simap-tool setup MODEL SYSDIR STATEDIR    fill the private /sys/class/net and state dir
//                                             (generated /proc files, uci/wireless)
#include <net/if.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model.h"
#include <uci_standin/uci_text.h>

namespace {

// Flattens the model into one list of interfaces, then prints that list or turns each entry into a
// directory of small attribute files. The model is loaded before the command is looked at, so a
// bad model exits 2 even under an unknown command. Setup is a chain on one ok flag: the first
// failure stops the later writes and exits 1, and what was already written stays. Interface
// indexes are looked up by name in the kernel, so the interfaces that links prints have to exist
// before setup runs.
struct Entry {
  std::string name;
  simap::Mac mac;
  int mtu;
  std::optional<std::string> parent;
};

std::vector<Entry> entries(const simap::Model &m) {
  std::vector<Entry> out;
  for (const auto &r : m.radios) out.push_back({r.name, r.mac, r.mtu, r.parent});
  for (const auto &v : m.vaps) out.push_back({v.name, v.mac, v.mtu, v.parent});
  for (const auto &i : m.ifaces) out.push_back({i.name, i.mac, i.mtu, std::nullopt});
  return out;
}

std::string mac_text(const simap::Mac &m) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  return buf;
}

// Replaces the file's content and reports a failure on stderr itself, so callers only pass the
// result on.
bool write_file(const std::string &path, const std::string &text) {
  FILE *fp = std::fopen(path.c_str(), "w");
  if (!fp) {
    std::fprintf(stderr, "simap: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
  // fclose stands first in the expression so that it runs after a short write too. Buffered data
  // may be written out only here, so its result counts as well.
  ok = std::fclose(fp) == 0 && ok;
  if (!ok) std::fprintf(stderr, "simap: %s: write failed\n", path.c_str());
  return ok;
}

bool make_iface_dir(const std::string &sysdir, const std::string &name, const std::string &mac,
                    int mtu, int type, const char *operstate,
                    const std::optional<std::string> &parent) {
  std::string dir = sysdir + "/" + name;
  // A directory left by an earlier run is accepted, and its files are then overwritten.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "simap: %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  // Gives 0 when the current network namespace has no interface of that name, and that 0 is then
  // written as the ifindex.
  unsigned idx = if_nametoindex(name.c_str());
  bool ok = write_file(dir + "/address", mac + "\n") &&
            write_file(dir + "/ifindex", std::to_string(idx) + "\n") &&
            write_file(dir + "/mtu", std::to_string(mtu) + "\n") &&
            write_file(dir + "/type", std::to_string(type) + "\n") &&
            write_file(dir + "/addr_len", "6\n") &&
            write_file(dir + "/operstate", std::string(operstate) + "\n");
  // No newline is added here, because the loader's default parent text already ends in one
  // ("wifi0\n").
  if (ok && parent) ok = write_file(dir + "/parent", *parent);
  return ok;
}

// head brings its own newlines, so an empty list of lines yields the header alone.
std::string proc_file(const char *head, const std::vector<std::string> &lines) {
  std::string text = head;
  for (const auto &l : lines) text += l + "\n";
  return text;
}

const char kWirelessHead[] =
    "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
    " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n";
const char kDevHead[] =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

int usage() {
  std::fputs("usage: simap-tool check MODEL | links MODEL | setup MODEL SYSDIR STATEDIR\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  std::string path = argv[2];
  simap::Model m;
  std::string err;
  if (!simap::load_model_file(path, m, err)) {
    std::fprintf(stderr, "simap: %s: %s\n", path.c_str(), err.c_str());
    return 2;
  }
  // The exact argument count matters: with a surplus argument the command falls through to
  // usage().
  if (cmd == "check" && argc == 3) return 0;
  if (cmd == "links" && argc == 3) {
    for (const auto &e : entries(m))
      std::printf("%s %s %d\n", e.name.c_str(), mac_text(e.mac).c_str(), e.mtu);
    return 0;
  }
  if (cmd == "setup" && argc == 5) {
    std::string sysdir = argv[3];
    std::string state = argv[4];
    bool ok =
        make_iface_dir(sysdir, "lo", "00:00:00:00:00:00", 65536, 772, "unknown", std::nullopt);
    for (const auto &e : entries(m)) {
      // ok is tested first, so after a failure the loop runs on but creates nothing more.
      ok = ok && make_iface_dir(sysdir, e.name, mac_text(e.mac), e.mtu, 1, "up", e.parent);
    }
    // A model without this list gets no file, while an empty list gets one with just the two
    // header lines.
    if (ok && m.proc_net_wireless) {
      ok = write_file(state + "/proc_net_wireless", proc_file(kWirelessHead, *m.proc_net_wireless));
    }
    if (ok && m.proc_net_dev)
      ok = write_file(state + "/proc_net_dev", proc_file(kDevHead, *m.proc_net_dev));
    // The radios' configuration as the real uci tool reads it (uci -c DIR).
    if (ok)
      ok = (mkdir((state + "/uci").c_str(), 0755) == 0 || errno == EEXIST) &&
           write_file(state + "/uci/wireless", simap::format_uci_text(m.uci));
    return ok ? 0 : 1;
  }
  return usage();
}
