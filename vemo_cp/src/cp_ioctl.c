// SPDX-License-Identifier: GPL-2.0
/*
 * cp_ioctl.c - the five control requests of the device.
 *
 * Every request that carries a record copies it in whole before acting, so
 * a failed copy changes nothing. Refusals return the kernel's negative
 * error codes (ioctl() then gives -1 with errno set):
 *   -ENODEV  the state does not exist yet (device created, load not done)
 *   -EFAULT  the record could not be copied in or out
 *   -EINVAL  VAP index above 23 or command above 5
 *   -ENOMEM  no memory for a station or for an upload buffer
 * Request numbers that are not ours are answered with 0 and do nothing.
 */
#include "cp_core.h"

static long cp_control(struct cp_state *st, void __user *arg)
{
	struct cp_control_req req;
	struct cp_portal *portal = &st->portal;
	struct cp_vap *vap;
	struct cp_sta *sta;
	int i;

	if (copy_from_user(&req, arg, sizeof(req)))
		return -EFAULT;
	/* The VAP index is checked first, also for the portal commands. */
	if (req.vap >= CP_VAP_NUM) {
		CP_LOG_ERR("ioctl request has a invalid VAP index.\n");
		return -EINVAL;
	}
	if (req.cmd > SET_PORTAL_MAC) {
		CP_LOG_ERR("ioctl request has a unknown command.\n");
		return -EINVAL;
	}
	vap = &st->vap[req.vap];
	switch (req.cmd) {
	case STA_AUTH:
		cp_lock(&vap->lock);
		sta = vemo_cp_sta_get(vap, req.mac);
		if (!sta) {
			cp_unlock(&vap->lock);
			CP_LOG_ERR(
				"Failed to create new sta for ioctl STA_AUTH.\n");
			return -ENOMEM;
		}
		vemo_cp_sta_set_auth(vap, sta, 1);
		cp_unlock(&vap->lock);
		break;
	case STA_DEAUTH:
		cp_lock(&vap->lock);
		sta = vemo_cp_sta_find_mac(vap, req.mac);
		if (sta)
			vemo_cp_sta_set_auth(vap, sta, 0);
		cp_unlock(&vap->lock);
		break;
	case SET_PORTAL_IP:
		cp_seq_write_begin(&portal->seq);
		WRITE_ONCE(portal->portal_ip, req.value);
		cp_seq_write_end(&portal->seq);
		break;
	case SET_PORTAL_PORT_80:
		cp_seq_write_begin(&portal->seq);
		WRITE_ONCE(portal->portal_port_80, (u16)(req.value & 0xffffu));
		cp_seq_write_end(&portal->seq);
		break;
	case SET_PORTAL_PORT_443:
		cp_seq_write_begin(&portal->seq);
		WRITE_ONCE(portal->portal_port_443, (u16)(req.value & 0xffffu));
		cp_seq_write_end(&portal->seq);
		break;
	case SET_PORTAL_MAC:
		cp_seq_write_begin(&portal->seq);
		for (i = 0; i < ETH_ALEN; i++)
			WRITE_ONCE(portal->portal_mac[i], req.mac[i]);
		cp_seq_write_end(&portal->seq);
		break;
	}
	return 0;
}

static long cp_lookup_ip(struct cp_state *st, void __user *arg)
{
	struct cp_lookup_req req;
	struct cp_sta *best = NULL;
	u32 best_vap = 0;
	int i;

	if (copy_from_user(&req, arg, sizeof(req)))
		return -EFAULT;
	req.found = 0;
	for (i = 0; i < CP_VAP_NUM; i++)
		cp_lock(&st->vap[i].lock);
	for (i = 0; i < CP_VAP_NUM; i++) {
		struct cp_sta *sta = vemo_cp_sta_find_ip(&st->vap[i], req.ip);

		/* Strictly later activity only: on a tie the lower VAP index wins. */
		if (sta && (!best || sta->activity > best->activity)) {
			best = sta;
			best_vap = (u32)i;
		}
	}
	if (best) {
		req.found = 1;
		memcpy(req.mac, best->mac, ETH_ALEN);
		req.vap = best_vap;
	}
	for (i = CP_VAP_NUM - 1; i >= 0; i--)
		cp_unlock(&st->vap[i].lock);
	if (copy_to_user(arg, &req, sizeof(req)))
		return -EFAULT;
	return 0;
}

static long cp_clear_all(struct cp_state *st)
{
	int i;

	for (i = 0; i < CP_VAP_NUM; i++) {
		cp_lock(&st->vap[i].lock);
		vemo_cp_sta_del_all(&st->vap[i]);
		cp_unlock(&st->vap[i].lock);
	}
	return 0;
}

/*
 * A buffer of @size bytes holding the caller's record at @arg, for records
 * too large for the stack; NULL with *@err set (-ENOMEM, -EFAULT) where
 * there is none. The caller frees it with cp_free().
 */
static void *cp_copy_in(void __user *arg, size_t size, long *err)
{
	void *req = cp_alloc(size);

	if (!req) {
		*err = -ENOMEM;
		return NULL;
	}
	if (copy_from_user(req, arg, size)) {
		cp_free(req);
		*err = -EFAULT;
		return NULL;
	}
	return req;
}

static long cp_set_allow_addrs(struct cp_state *st, void __user *arg)
{
	struct cp_allow_addrs_req *req;
	int v, e;
	long err;

	req = (struct cp_allow_addrs_req *)cp_copy_in(arg, sizeof(*req), &err);
	if (!req)
		return err;
	for (v = 0; v < CP_VAP_NUM; v++) {
		struct cp_vap *vap = &st->vap[v];

		cp_seq_write_begin(&vap->allow_seq);
		for (e = 0; e < CP_ALLOW_NUM; e++) {
			WRITE_ONCE(vap->allow[e].addr, req->vap[v][e].addr);
			WRITE_ONCE(vap->allow[e].mask, req->vap[v][e].mask);
		}
		cp_seq_write_end(&vap->allow_seq);
	}
	cp_free(req);
	return 0;
}

static long cp_set_allow_ports(struct cp_state *st, void __user *arg)
{
	struct cp_allow_ports_req *req;
	int v, e;
	long err;

	req = (struct cp_allow_ports_req *)cp_copy_in(arg, sizeof(*req), &err);
	if (!req)
		return err;
	for (v = 0; v < CP_VAP_NUM; v++) {
		struct cp_vap *vap = &st->vap[v];

		cp_seq_write_begin(&vap->allow_seq);
		for (e = 0; e < CP_ALLOW_NUM; e++)
			WRITE_ONCE(vap->allow[e].port, req->vap[v][e]);
		cp_seq_write_end(&vap->allow_seq);
	}
	cp_free(req);
	return 0;
}

long vemo_cp_ioctl_request(unsigned int cmd, void __user *arg)
{
	/*
	 * The device exists a moment before the state during loading (and after
	 * it during unloading): refuse everything until the state is there.
	 */
	struct cp_state *st = cp_state_get();

	switch (cmd) {
	case CP_IOC_CONTROL:
	case CP_IOC_LOOKUP_IP:
	case CP_IOC_CLEAR_ALL:
	case CP_IOC_SET_ALLOW_ADDRS:
	case CP_IOC_SET_ALLOW_PORTS:
		if (!st)
			return -ENODEV;
		break;
	default:
		return 0;
	}
	switch (cmd) {
	case CP_IOC_CONTROL:
		return cp_control(st, arg);
	case CP_IOC_LOOKUP_IP:
		return cp_lookup_ip(st, arg);
	case CP_IOC_CLEAR_ALL:
		return cp_clear_all(st);
	case CP_IOC_SET_ALLOW_ADDRS:
		return cp_set_allow_addrs(st, arg);
	default:
		return cp_set_allow_ports(st, arg);
	}
}
