// VLAN devices through the kernel's VLAN request.
#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "interface/interface_internal.h"

namespace {

// VLAN identifiers are 12 bits.
constexpr int kVlanIdLimit = 4096;

static_assert(sizeof(struct vlan_ioctl_args) == 56, "the kernel's VLAN request is 56 bytes");
// The bound is strict, so the longest accepted name still leaves a byte in device1 for the
// terminator that vlanRequest does not copy.
static_assert(sizeof(((struct vlan_ioctl_args *)nullptr)->device1) > INTERFACE_VLAN_NAME_MAX);

bool vlanNameOk(const char *name) {
  return interfaceNameOk(name) &&
         strnlen(name, INTERFACE_VLAN_NAME_MAX + 1) <= INTERFACE_VLAN_NAME_MAX;
}

// Callers must pass name through vlanNameOk first, because nothing here bounds the copy. strlen
// leaves the terminator out; the zeroed request supplies it.
int vlanRequest(int command, const char *name, int vid) {
  struct vlan_ioctl_args req;
  memset(&req, 0, sizeof req);
  req.cmd = command;
  memcpy(req.device1, name, strlen(name));
  req.u.VID = vid;
  return interfaceVlanConfig(&req);
}

}  // namespace

int interfaceVlanConfig(struct vlan_ioctl_args *request) {
  if (!request) return -1;
  int s = interfaceSocket(SOCK_STREAM);
  if (s < 0) return -1;
  int r = ioctl(s, SIOCSIFVLAN, request);
  close(s);
  return r < 0 ? -1 : 0;
}

// Identifiers 0 to 4095 pass; 4096 is refused before any socket is opened.
int interfaceAddVlan(const char *name, int vid) {
  if (!vlanNameOk(name) || vid < 0 || vid >= kVlanIdLimit) return -1;
  return vlanRequest(ADD_VLAN_CMD, name, vid);
}

int interfaceDelVlan(const char *name) {
  if (!vlanNameOk(name)) return -1;
  // The kernel finds the device to delete by its name, so the identifier stays 0.
  return vlanRequest(DEL_VLAN_CMD, name, 0);
}
