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
 * move the data; the frame is then parsed again. Only a frame that holds
 * its whole segment (linear or paged) is rewritten. The IPv4 header
 * checksum is carried over the changed address, and the TCP checksum over
 * the changed address and port (see cp_csum_carried), at a cost that does
 * not depend on the payload; a frame whose TCP checksum field does not hold
 * a complete checksum gets it summed over the whole segment. A buffer that
 * another holder still references (the driver keeps it with skb_get) is
 * never written at all. A web request that cannot be rewritten is dropped
 * instead of being let through unredirected; a portal answer that cannot be
 * rewritten goes on unchanged, like one for which no redirect slot exists.
 *
 * The VAP lock is held for the whole call, and the module state is used
 * only inside rcu_read_lock() so that unloading can wait for the hooks.
 * Portal settings and allowed destinations are read under their sequence
 * locks without waiting.
 */
#include "cp_core.h"

/* What a frame holds, as far as its linear data shows it. */
struct cp_pkt {
	u8 *d;
	u32 lin; /* bytes readable at d */
	u32 ethertype; /* 0 when the Ethernet header is cut off */
	struct iphdr *iph; /* a complete IPv4 header, or NULL */
	u8 proto; /* IPv4 protocol */
	u32 ihl; /* IPv4 header length in bytes */
	u32 tot_len; /* IPv4 total length */
	u32 saddr; /* host order */
	u32 daddr; /* host order */
	int frag_later; /* an IPv4 fragment with a non-zero offset */
	int frag_first; /* fragment offset 0 with more fragments to follow */
	/* The UDP or TCP header, or NULL; both begin with the two ports. */
	struct udphdr *l4;
	u16 sport; /* host order */
	u16 dport; /* host order */
	int seg_whole; /* the frame holds the whole segment (linear or paged) */
};

/* The TCP header of a frame whose protocol is TCP. */
static struct tcphdr *cp_tcp(const struct cp_pkt *p)
{
	return (struct tcphdr *)p->l4;
}

static void cp_parse(struct cp_pkt *p, cp_frame *frame)
{
	const struct ethhdr *eth;
	struct iphdr *iph;
	u32 need;
	u16 frag;

	memset(p, 0, sizeof(*p));
	p->d = cp_frame_data(frame);
	p->lin = cp_frame_linear(frame);
	if (p->lin < ETH_HLEN)
		return;
	eth = (const struct ethhdr *)p->d;
	p->ethertype = ntohs(eth->h_proto);
	if (p->ethertype != ETH_P_IP || p->lin < ETH_HLEN + sizeof(*iph))
		return;
	iph = (struct iphdr *)(p->d + ETH_HLEN);
	if (iph->version != IPVERSION)
		return;
	p->ihl = iph->ihl * 4u;
	p->tot_len = ntohs(iph->tot_len);
	if (p->ihl < sizeof(*iph) || ETH_HLEN + p->ihl > p->lin ||
	    p->tot_len < p->ihl)
		return;
	p->iph = iph;
	p->proto = iph->protocol;
	p->saddr = ntohl(iph->saddr);
	p->daddr = ntohl(iph->daddr);
	frag = ntohs(iph->frag_off);
	if (frag & IP_OFFSET) {
		/* Payload only: whatever follows the header is no UDP or TCP header. */
		p->frag_later = 1;
		return;
	}
	p->frag_first = (frag & IP_MF) != 0;
	if (p->proto == IPPROTO_TCP)
		need = sizeof(struct tcphdr);
	else if (p->proto == IPPROTO_UDP)
		need = sizeof(struct udphdr);
	else
		return;
	if (p->ihl + need > p->tot_len || ETH_HLEN + p->ihl + need > p->lin)
		return;
	p->l4 = (struct udphdr *)((u8 *)iph + p->ihl);
	p->sport = ntohs(p->l4->source);
	p->dport = ntohs(p->l4->dest);
	p->seg_whole = ETH_HLEN + p->tot_len <= cp_frame_len(frame);
}

/* Portal settings as one consistent copy. */
struct cp_portal_view {
	u8 mac[ETH_ALEN];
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
		for (i = 0; i < ETH_ALEN; i++)
			v->mac[i] = READ_ONCE(portal->portal_mac[i]);
		v->ip = READ_ONCE(portal->portal_ip);
		v->port_80 = READ_ONCE(portal->portal_port_80);
		v->port_443 = READ_ONCE(portal->portal_port_443);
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
	return p->ethertype == ETH_P_ARP;
}

static int cp_is_eapol(const struct cp_pkt *p)
{
	return p->ethertype == ETH_P_PAE;
}

/* IPv4 with this protocol and its UDP/TCP header present. */
static int cp_is_ipv4(const struct cp_pkt *p, u8 proto)
{
	return p->iph && p->proto == proto && p->l4;
}

static int cp_is_dhcp(const struct cp_pkt *p, enum cp_dir dir)
{
	if (!cp_is_ipv4(p, IPPROTO_UDP))
		return 0;
	if (dir == CP_FROM_STA)
		return p->sport == CP_PORT_DHCP_CLIENT &&
		       p->dport == CP_PORT_DHCP_SERVER;
	return p->sport == CP_PORT_DHCP_SERVER &&
	       p->dport == CP_PORT_DHCP_CLIENT;
}

static int cp_is_dns(const struct cp_pkt *p, enum cp_dir dir)
{
	return cp_is_ipv4(p, IPPROTO_UDP) &&
	       cp_remote_port(p, dir) == CP_PORT_DNS;
}

static int cp_is_web80(const struct cp_pkt *p, enum cp_dir dir)
{
	return cp_is_ipv4(p, IPPROTO_TCP) &&
	       cp_remote_port(p, dir) == CP_PORT_HTTP;
}

static int cp_is_web443(const struct cp_pkt *p, enum cp_dir dir)
{
	return cp_is_ipv4(p, IPPROTO_TCP) &&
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
			u32 addr = READ_ONCE(vap->allow[e].addr);
			u32 mask = READ_ONCE(vap->allow[e].mask);
			u32 port = READ_ONCE(vap->allow[e].port) & 0xffffu;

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

	if (!cp_is_ipv4(p, IPPROTO_TCP))
		return 0;
	remote = cp_remote_addr(p, dir);
	rport = cp_remote_port(p, dir);
	do {
		seq = cp_seq_read_begin(&vap->allow_seq);
		hit = 0;
		for (e = 0; e < CP_ALLOW_NUM && !hit; e++) {
			u32 addr = READ_ONCE(vap->allow[e].addr);
			u32 mask = READ_ONCE(vap->allow[e].mask);
			u32 port = READ_ONCE(vap->allow[e].port) & 0xffffu;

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

	if (!cp_is_ipv4(p, IPPROTO_TCP) || cp_remote_addr(p, dir) != pv->ip)
		return 0;
	rport = cp_remote_port(p, dir);
	return rport == pv->port_80 || rport == pv->port_443;
}

/* The TCP checksum summed again over the pseudo-header and the segment. */
static void cp_sum_tcp(cp_frame *frame, const struct cp_pkt *p)
{
	struct tcphdr *th = cp_tcp(p);
	u32 len = p->tot_len - p->ihl;
	__wsum sum;

	th->check = 0;
	sum = cp_frame_checksum(frame, (u32)((u8 *)th - p->d), len);
	th->check = csum_tcpudp_magic(p->iph->saddr, p->iph->daddr, len,
				      IPPROTO_TCP, sum);
}

/*
 * Checksums are carried over a rewrite: updated by what the rewrite changes
 * in the bytes they cover (RFC 1624), without reading the rest. A checksum
 * so stays end to end, as the kernel's own address translation keeps it: a
 * frame that came with a right checksum leaves with exactly the bytes that
 * summing again would give, and one that came with a wrong checksum leaves
 * with one still wrong by the same amount, so the host that receives it
 * still finds the damage. Summing again would instead make damaged data
 * look sound.
 *
 * The IPv4 header checksum is always carried over the address: no frame
 * needs its header summed again. The checksum is always complete in the
 * frame (no device is left to fill it in), the address is the only header
 * field that changes, and csum_replace4 folds a 32-bit sum that is never
 * zero, so its result is never 0xffff: from either form of a right checksum
 * (0xffff is the other form of a sum of zero) it is the one form that
 * summing the header gives.
 *
 * The TCP checksum needs a complete checksum in its field. A frame whose
 * checksum is left to the hardware (CHECKSUM_PARTIAL) holds only the
 * pseudo-header sum there. From a field of 0xffff (the other form of a zero
 * sum) the port's 16-bit update could leave that form again where summing
 * gives 0x0000. Both are summed over the whole segment.
 */
static bool cp_csum_carried(const cp_frame *frame, const struct tcphdr *th)
{
	return !cp_frame_csum_partial(frame) && th->check != (__sum16)0xffff;
}

/*
 * Writes addr over the IPv4 address *addr_field and port over the TCP port
 * *port_field of the frame (both host order), then brings both checksums
 * up to date.
 */
static void cp_rewrite(cp_frame *frame, const struct cp_pkt *p,
		       __be32 *addr_field, u32 addr, __be16 *port_field,
		       u16 port)
{
	struct tcphdr *th = cp_tcp(p);
	__be32 old_addr = *addr_field, new_addr = htonl(addr);
	__be16 old_port = *port_field, new_port = htons(port);
	bool carried = cp_csum_carried(frame, th);

	*addr_field = new_addr;
	*port_field = new_port;
	csum_replace4(&p->iph->check, old_addr, new_addr);
	if (carried) {
		/* The address is part of the pseudo-header TCP covers. */
		csum_replace4(&th->check, old_addr, new_addr);
		csum_replace2(&th->check, old_port, new_port);
	} else {
		cp_sum_tcp(frame, p);
	}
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
				   ETH_HLEN + p->ihl + sizeof(struct tcphdr)))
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
	memcpy(((struct ethhdr *)p->d)->h_dest, pv->mac, ETH_ALEN);
	slot = cp_slot_find(sta, p->sport);
	if (!slot) {
		slot = &sta->slots[sta->next_slot % CP_SLOT_NUM];
		slot->used = 1;
		slot->sport = p->sport;
		slot->orig_ip = p->daddr;
		slot->was_443 = p->dport == CP_PORT_HTTPS ? 1 : 0;
		sta->next_slot++;
	}
	cp_rewrite(frame, p, &p->iph->daddr, pv->ip, &cp_tcp(p)->dest,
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
	cp_rewrite(frame, p, &p->iph->saddr, slot->orig_ip, &cp_tcp(p)->source,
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
	const u8 *src;
	int ret = 1;

	/* Without a source address there is no station to decide for. */
	if (!vap || cp_frame_linear(frame) < ETH_ALEN * 2)
		return 1;
	cp_lock(&vap->lock);
	src = ((struct ethhdr *)cp_frame_data(frame))->h_source;
	sta = vemo_cp_sta_get_for_frame(vap, src);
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

	rcu_read_lock();
	ret = cp_rx(frame, radio, vap_in_radio);
	rcu_read_unlock();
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
	if (!vap || cp_frame_linear(frame) < ETH_ALEN)
		return 1;
	cp_lock(&vap->lock);
	sta = vemo_cp_sta_find_mac(
		vap, ((struct ethhdr *)cp_frame_data(frame))->h_dest);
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

	rcu_read_lock();
	ret = cp_tx(frame, radio, vap_in_radio);
	rcu_read_unlock();
	return ret;
}
EXPORT_SYMBOL(vemo_cp_tx_process);
