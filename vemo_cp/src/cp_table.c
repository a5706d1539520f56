// SPDX-License-Identifier: GPL-2.0
/*
 * cp_table.c - per-VAP station tables and the module state.
 *
 * Each VAP keeps its stations twice: in a circular list, newest first,
 * whose order decides eviction ties and which station an IP lookup finds
 * first; and in a hash index by MAC address, so that finding the station
 * of a frame costs the same with 1 or 200 stations. Both are changed
 * together under the VAP lock.
 */
#include "cp_core.h"

struct cp_state *cp_data;

static void cp_list_init(struct cp_link *head)
{
	head->next = head;
	head->prev = head;
}

static void cp_list_add_head(struct cp_link *head, struct cp_link *l)
{
	l->next = head->next;
	l->prev = head;
	head->next->prev = l;
	head->next = l;
}

static void cp_list_del(struct cp_link *l)
{
	l->prev->next = l->next;
	l->next->prev = l->prev;
	l->next = l;
	l->prev = l;
}

static struct cp_sta *cp_sta_of(struct cp_link *l)
{
	return (struct cp_sta *)((char *)l - offsetof(struct cp_sta, link));
}

/* Keyed mix of the six address bytes into CP_HASH_BITS bits. */
static u32 cp_mac_hash(const struct cp_vap *vap, const u8 *mac)
{
	u32 seed = vap->hash_seed;
	u32 a = (u32)mac[0] | ((u32)mac[1] << 8) | ((u32)mac[2] << 16) |
		((u32)mac[3] << 24);
	u32 b = (u32)mac[4] | ((u32)mac[5] << 8);
	u32 h = (a ^ seed) * 0x9E3779B1u;

	h ^= (b + seed) * 0x85EBCA77u;
	h ^= h >> 15;
	h *= 0xC2B2AE3Du;
	h ^= h >> 13;
	return h >> (32 - CP_HASH_BITS);
}

static int cp_mac_equal(const u8 *a, const u8 *b)
{
	return memcmp(a, b, CP_ETH_ALEN) == 0;
}

struct cp_sta *vemo_cp_sta_find_mac(struct cp_vap *vap, const u8 *mac)
{
	struct cp_sta *sta;

	for (sta = vap->hash[cp_mac_hash(vap, mac)]; sta; sta = sta->hnext) {
		if (cp_mac_equal(sta->mac, mac)) {
			sta->last_seen = cp_now();
			return sta;
		}
	}
	return NULL;
}

struct cp_sta *vemo_cp_sta_find_ip(struct cp_vap *vap, u32 ip)
{
	struct cp_link *l;

	if (ip == 0)
		return NULL;
	for (l = vap->sta_list.next; l != &vap->sta_list; l = l->next) {
		struct cp_sta *sta = cp_sta_of(l);

		if (sta->ip == ip) {
			sta->last_seen = cp_now();
			return sta;
		}
	}
	return NULL;
}

static void cp_hash_unlink(struct cp_vap *vap, struct cp_sta *sta)
{
	struct cp_sta **pp = &vap->hash[cp_mac_hash(vap, sta->mac)];

	while (*pp && *pp != sta)
		pp = &(*pp)->hnext;
	if (*pp)
		*pp = sta->hnext;
	sta->hnext = NULL;
}

/*
 * The station to make room for a new one: the entry with the smallest
 * last_seen among those that are not authorised. Only a control request may
 * take the place of an authorised station (@may_evict_auth), and then only
 * when every entry is authorised; a frame from a new address never logs a
 * user out. On equal times the one furthest down the list (the oldest) goes.
 */
static struct cp_sta *cp_sta_victim(struct cp_vap *vap, bool may_evict_auth)
{
	struct cp_sta *any = NULL, *unauth = NULL;
	struct cp_link *l;

	for (l = vap->sta_list.next; l != &vap->sta_list; l = l->next) {
		struct cp_sta *sta = cp_sta_of(l);

		if (!any || sta->last_seen <= any->last_seen)
			any = sta;
		if (sta->auth != 1 &&
		    (!unauth || sta->last_seen <= unauth->last_seen))
			unauth = sta;
	}
	if (unauth || !may_evict_auth)
		return unauth;
	return any;
}

static struct cp_sta *cp_sta_add(struct cp_vap *vap, const u8 *mac,
				 bool for_frame)
{
	struct cp_sta *sta, *victim = NULL;
	u32 bucket;

	if (vap->sta_count >= CP_STA_MAX) {
		victim = cp_sta_victim(vap, !for_frame);
		/* Full of authorised stations: the caller reports it. */
		if (!victim)
			return NULL;
	}
	/*
	 * The new entry is allocated before anyone is evicted, so that a
	 * failed allocation costs no existing station its entry (and perhaps
	 * its authorisation).
	 */
	sta = (struct cp_sta *)cp_zalloc_atomic(sizeof(*sta));
	if (!sta) {
		/* A flood of frames must not flood the log. */
		if (for_frame)
			CP_LOG_ERR_FRAME(
				"Failed to alloc new memory for sta entry.\n");
		else
			CP_LOG_ERR(
				"Failed to alloc new memory for sta entry.\n");
		return NULL;
	}
	if (victim) {
		cp_list_del(&victim->link);
		cp_hash_unlink(vap, victim);
		cp_free(victim);
		vap->sta_count--;
	}
	memcpy(sta->mac, mac, CP_ETH_ALEN);
	cp_list_add_head(&vap->sta_list, &sta->link);
	bucket = cp_mac_hash(vap, mac);
	sta->hnext = vap->hash[bucket];
	vap->hash[bucket] = sta;
	vap->sta_count++;
	return sta;
}

struct cp_sta *vemo_cp_sta_add(struct cp_vap *vap, const u8 *mac)
{
	return cp_sta_add(vap, mac, false);
}

struct cp_sta *vemo_cp_sta_add_for_frame(struct cp_vap *vap, const u8 *mac)
{
	return cp_sta_add(vap, mac, true);
}

void vemo_cp_sta_del_all(struct cp_vap *vap)
{
	while (vap->sta_list.next != &vap->sta_list) {
		struct cp_sta *sta = cp_sta_of(vap->sta_list.next);

		cp_list_del(&sta->link);
		cp_free(sta);
	}
	memset(vap->hash, 0, sizeof(vap->hash));
	vap->sta_count = 0;
}

int vemo_cp_state_create(void)
{
	struct cp_state *st;
	int i;

	st = (struct cp_state *)cp_state_zalloc(sizeof(*st));
	if (!st)
		return -ENOMEM;
	for (i = 0; i < CP_VAP_NUM; i++) {
		cp_list_init(&st->vap[i].sta_list);
		cp_lock_init(&st->vap[i].lock, i);
		cp_seq_init(&st->vap[i].allow_seq);
		st->vap[i].hash_seed = cp_random_u32();
	}
	cp_seq_init(&st->portal.seq);
	/* Requests and hooks see the state only once it is complete. */
	cp_ptr_publish(cp_data, st);
	return 0;
}

void vemo_cp_state_destroy(void)
{
	struct cp_state *st = cp_data;
	int i;

	if (!st)
		return;
	/* New hook calls find no state; the ones that found it finish first. */
	cp_ptr_publish(cp_data, (struct cp_state *)NULL);
	cp_synchronize();
	for (i = 0; i < CP_VAP_NUM; i++) {
		cp_lock(&st->vap[i].lock);
		vemo_cp_sta_del_all(&st->vap[i]);
		cp_unlock(&st->vap[i].lock);
	}
	cp_state_free(st);
}
