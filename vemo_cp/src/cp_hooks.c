// SPDX-License-Identifier: GPL-2.0
/*
 * cp_hooks.c - the packet hooks called by the Wi-Fi driver for every frame.
 *
 * vemo_cp_rx_process: frame received from a station; vemo_cp_tx_process:
 * frame about to be sent to one. Result 0 = the frame goes on (perhaps
 * rewritten), 1 = drop it. Authorised stations pass untouched; for the
 * others only ARP, EAPOL, DHCP, DNS, the portal, allowed destinations and
 * web requests (rewritten towards the portal) pass.
 *
 * Frame checks never read past the frame's linear data: a frame is first
 * parsed into a small view (cp_pkt) that records which headers are there
 * in full. An IPv4 header counts only with version 4, a header length of at
 * least 20 bytes that fits the data and a total length that covers it; a
 * UDP or TCP header counts only when it lies entirely inside both the
 * linear data and the IPv4 total length. A frame whose headers are missing
 * or cut off matches no check, so for an unauthorised station it is
 * dropped; an authorised station's frames still pass untouched.
 *
 * IP fragments: only a frame with fragment offset 0 carries the UDP or TCP
 * header, so only such a frame is judged by ports. A later fragment is
 * payload only: from an unauthorised station it is dropped, to one that
 * has an entry it is passed unchanged (the answers that the first fragment
 * was allowed must arrive whole), to an address without an entry dropped. A first fragment of several is judged like a whole frame
 * but never rewritten, since its TCP checksum covers bytes it does not hold.
 *
 * Rewriting: the frame may share its bytes with other holders (a clone kept
 * by a capture or a retry queue), so the bytes from the Ethernet header to
 * the end of the TCP header are first made private and writable, which can
 * move the data; the frame is then parsed again. The TCP checksum is
 * computed over the whole segment, also where its payload is paged, so the
 * frame must hold the segment in full. Where the device verified the
 * checksums, the TCP checksum is instead updated from the changed address
 * and port alone, which gives the same bytes without reading the payload.
 * A buffer that another holder still
 * references (the driver keeps it with skb_get) is never written at all.
 * A web request that cannot be rewritten is dropped instead of being let through unredirected; a portal
 * answer that cannot be rewritten goes on unchanged, like one for which no
 * redirect slot exists.
 *
 * The VAP lock is held for the whole call, and the module state is used
 * only inside cp_read_lock() so that unloading can wait for the hooks.
 * Portal settings and allowed destinations are read under their sequence
 * locks without waiting.
 */
#include "cp_core.h"

/* What a frame holds, as far as its linear data shows it. */
struct cp_pkt {
	u8 *d;
	u32 lin; /* bytes readable at d */
	u32 ethertype; /* 0 when the Ethernet header is cut off */
	int ipv4; /* a complete IPv4 header is there */
	u8 proto; /* IPv4 protocol */
	u32 ihl; /* IPv4 header length in bytes */
	u32 tot_len; /* IPv4 total length */
	u32 saddr; /* host order */
	u32 daddr; /* host order */
	int frag_later; /* an IPv4 fragment with a non-zero offset */
	int frag_first; /* fragment offset 0 with more fragments to follow */
	int l4; /* the UDP (8 bytes) or TCP (20 bytes) header is there */
	u16 sport; /* host order */
	u16 dport; /* host order */
	int seg_whole; /* the frame holds the whole segment (linear or paged) */
};

static u16 cp_get16(const u8 *p)
{
	return (u16)((p[0] << 8) | p[1]);
}

static u32 cp_get32(const u8 *p)
{
	return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) |
	       (u32)p[3];
}

static void cp_put16(u8 *p, u16 v)
{
	p[0] = (u8)(v >> 8);
	p[1] = (u8)v;
}

static void cp_put32(u8 *p, u32 v)
{
	p[0] = (u8)(v >> 24);
	p[1] = (u8)(v >> 16);
	p[2] = (u8)(v >> 8);
	p[3] = (u8)v;
}

static void cp_parse(struct cp_pkt *p, cp_frame *frame)
{
	const u8 *ip;
	u32 need;
	u16 frag;

	memset(p, 0, sizeof(*p));
	p->d = cp_frame_data(frame);
	p->lin = cp_frame_linear(frame);
	if (p->lin < CP_ETH_HLEN)
		return;
	p->ethertype = cp_get16(p->d + CP_ETH_OFF_TYPE);
	if (p->ethertype != CP_ETH_P_IP ||
	    p->lin < CP_ETH_HLEN + CP_IP_HLEN_MIN)
		return;
	ip = p->d + CP_ETH_HLEN;
	if ((ip[0] >> 4) != CP_IP_VERSION)
		return;
	p->ihl = (u32)(ip[0] & 0x0f) * 4u;
	p->tot_len = cp_get16(ip + CP_IP_OFF_TOT_LEN);
	if (p->ihl < CP_IP_HLEN_MIN || CP_ETH_HLEN + p->ihl > p->lin ||
	    p->tot_len < p->ihl)
		return;
	p->ipv4 = 1;
	p->proto = ip[CP_IP_OFF_PROTO];
	p->saddr = cp_get32(ip + CP_IP_OFF_SADDR);
	p->daddr = cp_get32(ip + CP_IP_OFF_DADDR);
	frag = cp_get16(ip + CP_IP_OFF_FRAG);
	if (frag & CP_IP_FRAG_OFFSET) {
		/* Payload only: whatever follows the header is no UDP or TCP header. */
		p->frag_later = 1;
		return;
	}
	p->frag_first = (frag & CP_IP_FRAG_MF) != 0;
	if (p->proto == CP_IP_PROTO_TCP)
		need = CP_TCP_HLEN_MIN;
	else if (p->proto == CP_IP_PROTO_UDP)
		need = CP_UDP_HLEN;
	else
		return;
	if (p->ihl + need > p->tot_len || CP_ETH_HLEN + p->ihl + need > p->lin)
		return;
	p->l4 = 1;
	p->sport = cp_get16(ip + p->ihl + CP_L4_OFF_SPORT);
	p->dport = cp_get16(ip + p->ihl + CP_L4_OFF_DPORT);
	p->seg_whole = CP_ETH_HLEN + p->tot_len <= cp_frame_len(frame);
}

/* Portal settings as one consistent copy. */
struct cp_portal_view {
	u8 mac[CP_ETH_ALEN];
	u32 ip;
	u16 port_80;
	u16 port_443;
};

static void cp_portal_read(struct cp_state *st, struct cp_portal_view *v)
{
	const struct cp_portal *portal = &st->portal;
	unsigned int seq;
	int i;

	do {
		seq = cp_seq_read_begin(&portal->seq);
		for (i = 0; i < CP_ETH_ALEN; i++)
			v->mac[i] = CP_RD(portal->portal_mac[i]);
		v->ip = CP_RD(portal->portal_ip);
		v->port_80 = CP_RD(portal->portal_port_80);
		v->port_443 = CP_RD(portal->portal_port_443);
	} while (cp_seq_read_retry(&portal->seq, seq));
}

/* Direction of the frame: from the station (receive) or to it. */
enum cp_dir { CP_FROM_STA, CP_TO_STA };

static u32 cp_remote_addr(const struct cp_pkt *p, enum cp_dir dir)
{
	return dir == CP_FROM_STA ? p->daddr : p->saddr;
}

static u16 cp_remote_port(const struct cp_pkt *p, enum cp_dir dir)
{
	return dir == CP_FROM_STA ? p->dport : p->sport;
}

static int cp_is_arp(const struct cp_pkt *p)
{
	return p->ethertype == CP_ETH_P_ARP;
}

static int cp_is_eapol(const struct cp_pkt *p)
{
	return p->ethertype == CP_ETH_P_EAPOL;
}

/* IPv4 with this protocol and its UDP/TCP header present. */
static int cp_is_ipv4(const struct cp_pkt *p, u8 proto)
{
	return p->ipv4 && p->proto == proto && p->l4;
}

static int cp_is_dhcp(const struct cp_pkt *p, enum cp_dir dir)
{
	if (!cp_is_ipv4(p, CP_IP_PROTO_UDP))
		return 0;
	if (dir == CP_FROM_STA)
		return p->sport == CP_PORT_DHCP_CLIENT &&
		       p->dport == CP_PORT_DHCP_SERVER;
	return p->sport == CP_PORT_DHCP_SERVER &&
	       p->dport == CP_PORT_DHCP_CLIENT;
}

static int cp_is_dns(const struct cp_pkt *p, enum cp_dir dir)
{
	return cp_is_ipv4(p, CP_IP_PROTO_UDP) &&
	       cp_remote_port(p, dir) == CP_PORT_DNS;
}

static int cp_is_web80(const struct cp_pkt *p, enum cp_dir dir)
{
	return cp_is_ipv4(p, CP_IP_PROTO_TCP) &&
	       cp_remote_port(p, dir) == CP_PORT_HTTP;
}

static int cp_is_web443(const struct cp_pkt *p, enum cp_dir dir)
{
	return cp_is_ipv4(p, CP_IP_PROTO_TCP) &&
	       cp_remote_port(p, dir) == CP_PORT_HTTPS;
}

/* Traffic a station needs before it is authorized, in either direction. */
static int cp_is_infra(const struct cp_pkt *p, enum cp_dir dir)
{
	return cp_is_arp(p) || cp_is_eapol(p) || cp_is_dhcp(p, dir) ||
	       cp_is_dns(p, dir);
}

static int cp_is_web(const struct cp_pkt *p, enum cp_dir dir)
{
	return cp_is_web80(p, dir) || cp_is_web443(p, dir);
}

/*
 * An entry with port 0 whose addr is the remote address under its mask.
 * Entry ports are compared in their low 16 bits (the rest is ignored).
 */
static int cp_allow_addr(struct cp_vap *vap, const struct cp_pkt *p,
			 enum cp_dir dir)
{
	u32 remote = cp_remote_addr(p, dir);
	unsigned int seq;
	int e, hit;

	do {
		seq = cp_seq_read_begin(&vap->allow_seq);
		hit = 0;
		for (e = 0; e < CP_ALLOW_NUM && !hit; e++) {
			u32 addr = CP_RD(vap->allow[e].addr);
			u32 mask = CP_RD(vap->allow[e].mask);
			u32 port = CP_RD(vap->allow[e].port) & 0xffffu;

			hit = addr != 0 && port == 0 && addr == (remote & mask);
		}
	} while (cp_seq_read_retry(&vap->allow_seq, seq));
	return hit;
}

/*
 * TCP, and an entry with a port equal to the remote port whose addr is the
 * remote address under its mask.
 */
static int cp_allow_addr_port(struct cp_vap *vap, const struct cp_pkt *p,
			      enum cp_dir dir)
{
	u32 remote;
	u16 rport;
	unsigned int seq;
	int e, hit;

	if (!cp_is_ipv4(p, CP_IP_PROTO_TCP))
		return 0;
	remote = cp_remote_addr(p, dir);
	rport = cp_remote_port(p, dir);
	do {
		seq = cp_seq_read_begin(&vap->allow_seq);
		hit = 0;
		for (e = 0; e < CP_ALLOW_NUM && !hit; e++) {
			u32 addr = CP_RD(vap->allow[e].addr);
			u32 mask = CP_RD(vap->allow[e].mask);
			u32 port = CP_RD(vap->allow[e].port) & 0xffffu;

			hit = port != 0 && port == rport && addr != 0 &&
			      addr == (remote & mask);
		}
	} while (cp_seq_read_retry(&vap->allow_seq, seq));
	return hit;
}

static int cp_is_portal(const struct cp_pkt *p, enum cp_dir dir,
			const struct cp_portal_view *pv)
{
	u16 rport;

	if (!cp_is_ipv4(p, CP_IP_PROTO_TCP) || cp_remote_addr(p, dir) != pv->ip)
		return 0;
	rport = cp_remote_port(p, dir);
	return rport == pv->port_80 || rport == pv->port_443;
}

/* Both checksums after an address or port was rewritten. */
static void cp_fix_checksums(cp_frame *frame, const struct cp_pkt *p)
{
	u8 *ip = p->d + CP_ETH_HLEN;

	cp_ip_csum_set(ip, p->ihl / 4u);
	cp_tcp_csum_set(frame, ip, ip + p->ihl, p->tot_len - p->ihl);
	cp_frame_csum_changed(frame);
}

/*
 * Whether the TCP checksum in the frame can be brought up to date from the
 * changed fields alone. That gives the same bytes as summing the segment
 * again only when the checksum was right to begin with, and telling that
 * would take the very pass over the segment that is to be saved; so only a
 * frame whose checksums the device verified qualifies, and only with the
 * field in its usual form (0xffff is the other form of a zero sum).
 */
static bool cp_csum_known_good(const cp_frame *frame, const u8 *sum)
{
	return cp_frame_csum_verified(frame) && cp_get16(sum) != 0xffff;
}

/*
 * Writes addr over the IPv4 address at addr_off of the IPv4 header and port
 * over the TCP port at port_off of the TCP header, then brings both
 * checksums up to date.
 */
static void cp_rewrite(cp_frame *frame, const struct cp_pkt *p, u32 addr_off,
		       u32 addr, u32 port_off, u16 port)
{
	u8 *ip = p->d + CP_ETH_HLEN;
	u8 *tcp = ip + p->ihl;
	u8 *sum = tcp + CP_TCP_OFF_CSUM;
	u32 old_addr = cp_get32(ip + addr_off);
	u16 old_port = cp_get16(tcp + port_off);
	bool known_good = cp_csum_known_good(frame, sum);

	cp_put32(ip + addr_off, addr);
	cp_put16(tcp + port_off, port);
	if (!known_good) {
		cp_fix_checksums(frame, p);
		return;
	}
	/* The address is part of the pseudo-header the TCP checksum covers. */
	cp_csum_update4(sum, old_addr, addr);
	cp_csum_update2(sum, old_port, port);
	cp_ip_csum_set(ip, p->ihl / 4u);
	cp_frame_csum_changed(frame);
}

/*
 * Makes the bytes up to the end of the TCP header private and writable, then
 * parses the frame again, since its data may have moved. 0 when the frame
 * can be rewritten; its bytes are unchanged either way.
 */
static int cp_make_writable(cp_frame *frame, struct cp_pkt *p)
{
	if (p->frag_first || !p->seg_whole)
		return -1;
	if (cp_frame_make_writable(frame,
				   CP_ETH_HLEN + p->ihl + CP_TCP_HLEN_MIN))
		return -1;
	cp_parse(p, frame);
	return p->l4 && p->seg_whole ? 0 : -1;
}

static struct cp_redirect_slot *cp_slot_find(struct cp_sta *sta, u16 sport)
{
	int i;

	for (i = 0; i < CP_SLOT_NUM; i++) {
		if (sta->slots[i].used && sta->slots[i].sport == sport)
			return &sta->slots[i];
	}
	return NULL;
}

/*
 * Sends a web request of the station to the portal instead. 0 when the
 * frame was rewritten, 1 when it cannot be.
 */
static int cp_redirect(cp_frame *frame, struct cp_pkt *p, struct cp_sta *sta,
		       const struct cp_portal_view *pv)
{
	struct cp_redirect_slot *slot;

	if (cp_make_writable(frame, p))
		return 1;
	memcpy(p->d + CP_ETH_OFF_DST, pv->mac, CP_ETH_ALEN);
	slot = cp_slot_find(sta, p->sport);
	if (!slot) {
		slot = &sta->slots[sta->next_slot % CP_SLOT_NUM];
		slot->used = 1;
		slot->sport = p->sport;
		slot->orig_ip = p->daddr;
		slot->was_443 = p->dport == CP_PORT_HTTPS ? 1 : 0;
		sta->next_slot++;
	}
	cp_rewrite(frame, p, CP_IP_OFF_DADDR, pv->ip, CP_L4_OFF_DPORT,
		   p->dport == CP_PORT_HTTPS ? pv->port_443 : pv->port_80);
	return 0;
}

/*
 * Makes an answer of the portal look as if it came from the server that
 * the station asked for.
 */
static void cp_unredirect(cp_frame *frame, struct cp_pkt *p, struct cp_sta *sta)
{
	struct cp_redirect_slot *slot = cp_slot_find(sta, p->dport);

	if (!slot || cp_make_writable(frame, p))
		return;
	cp_rewrite(frame, p, CP_IP_OFF_SADDR, slot->orig_ip, CP_L4_OFF_SPORT,
		   slot->was_443 ? CP_PORT_HTTPS : CP_PORT_HTTP);
}

/*
 * The VAP record of a hook call. The driver promises radio * 8 +
 * vap_in_radio below 24; an index outside the table is refused rather than
 * followed into foreign memory.
 */
static struct cp_vap *cp_vap_of(struct cp_state *st, int radio,
				int vap_in_radio)
{
	int idx;

	/*
	 * Both bounded first, so that radio * 8 cannot overflow into a valid
	 * index.
	 */
	if (!st || radio < 0 || vap_in_radio < 0 || radio >= CP_VAP_NUM ||
	    vap_in_radio >= CP_VAP_NUM)
		return NULL;
	idx = radio * CP_VAP_PER_RADIO + vap_in_radio;
	if (idx >= CP_VAP_NUM)
		return NULL;
	return &st->vap[idx];
}

static void cp_sta_touch(struct cp_sta *sta, const struct cp_pkt *p)
{
	sta->ip = p->saddr;
	sta->activity = cp_now();
}

static int cp_rx(cp_frame *frame, int radio, int vap_in_radio)
{
	struct cp_state *st = cp_state_get();
	struct cp_vap *vap = cp_vap_of(st, radio, vap_in_radio);
	struct cp_portal_view pv;
	struct cp_sta *sta;
	struct cp_pkt p;
	int ret = 1;

	/* Without a source address there is no station to decide for. */
	if (!vap || cp_frame_linear(frame) < CP_ETH_OFF_SRC + CP_ETH_ALEN)
		return 1;
	cp_lock(&vap->lock);
	sta = vemo_cp_sta_find_mac(vap, cp_frame_data(frame) + CP_ETH_OFF_SRC);
	if (!sta)
		sta = vemo_cp_sta_add_for_frame(vap, cp_frame_data(frame) +
							     CP_ETH_OFF_SRC);
	if (!sta) {
		CP_LOG_ERR_FRAME(
			"Failed to create new sta in vemo_cp module.\n");
		goto out;
	}
	if (sta->auth == 1) {
		ret = 0;
		goto out;
	}
	cp_parse(&p, frame);
	if (cp_is_infra(&p, CP_FROM_STA)) {
		ret = 0;
		goto out;
	}
	cp_portal_read(st, &pv);
	if (cp_is_portal(&p, CP_FROM_STA, &pv)) {
		cp_sta_touch(sta, &p);
		sta->next_slot = 0;
		memset(sta->slots, 0, sizeof(sta->slots));
		ret = 0;
		goto out;
	}
	if (cp_is_web(&p, CP_FROM_STA)) {
		cp_sta_touch(sta, &p);
		/* Only entries without a port let web traffic through. */
		if (cp_allow_addr(vap, &p, CP_FROM_STA))
			ret = 0;
		else
			ret = cp_redirect(frame, &p, sta, &pv);
		goto out;
	}
	if (cp_allow_addr_port(vap, &p, CP_FROM_STA)) {
		cp_sta_touch(sta, &p);
		ret = 0;
	}
out:
	cp_unlock(&vap->lock);
	return ret;
}

int vemo_cp_rx_process(cp_frame *frame, int radio, int vap_in_radio)
{
	int ret;

	cp_read_lock();
	ret = cp_rx(frame, radio, vap_in_radio);
	cp_read_unlock();
	return ret;
}
EXPORT_SYMBOL(vemo_cp_rx_process);

static int cp_tx(cp_frame *frame, int radio, int vap_in_radio)
{
	struct cp_state *st = cp_state_get();
	struct cp_vap *vap = cp_vap_of(st, radio, vap_in_radio);
	struct cp_portal_view pv;
	struct cp_sta *sta;
	struct cp_pkt p;
	int ret = 1;

	/* Without a destination address there is no station to decide for. */
	if (!vap || cp_frame_linear(frame) < CP_ETH_OFF_DST + CP_ETH_ALEN)
		return 1;
	cp_lock(&vap->lock);
	sta = vemo_cp_sta_find_mac(vap, cp_frame_data(frame) + CP_ETH_OFF_DST);
	if (sta && sta->auth == 1) {
		ret = 0;
		goto out;
	}
	cp_parse(&p, frame);
	/*
	 * No ports to judge: a station that has an entry gets the rest of what
	 * its first fragment was allowed; one that has none gets nothing.
	 */
	if (p.frag_later) {
		ret = sta ? 0 : 1;
		goto out;
	}
	if (cp_is_infra(&p, CP_TO_STA)) {
		ret = 0;
		goto out;
	}
	if (cp_is_web(&p, CP_TO_STA) && cp_allow_addr(vap, &p, CP_TO_STA)) {
		ret = 0;
		goto out;
	}
	if (cp_allow_addr_port(vap, &p, CP_TO_STA)) {
		if (sta)
			sta->activity = cp_now();
		ret = 0;
		goto out;
	}
	if (!sta)
		goto out;
	cp_portal_read(st, &pv);
	if (cp_is_portal(&p, CP_TO_STA, &pv)) {
		cp_unredirect(frame, &p, sta);
		ret = 0;
	}
out:
	cp_unlock(&vap->lock);
	return ret;
}

int vemo_cp_tx_process(cp_frame *frame, int radio, int vap_in_radio)
{
	int ret;

	cp_read_lock();
	ret = cp_tx(frame, radio, vap_in_radio);
	cp_read_unlock();
	return ret;
}
EXPORT_SYMBOL(vemo_cp_tx_process);
