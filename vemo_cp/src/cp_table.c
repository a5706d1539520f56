// SPDX-License-Identifier: GPL-2.0
/*
 * cp_table.c - per-VAP station tables and the module state.
 *
 * Each VAP keeps its stations three times: in a circular list, newest
 * first, whose order decides which station an IP lookup finds first; in a
 * hash index by MAC address, so that finding the station of a frame costs
 * the same with 1 or 200 stations; and in eviction order, so that making
 * room for a new station costs the same too. All are changed together
 * under the VAP lock.
 *
 * Eviction order: the station to evict is the one with the smallest
 * last_seen, and of those the oldest (furthest down the station list).
 * Each class (not authorised, authorised) keeps two lists in that order:
 * the stations never found since they were added (last_seen 0, oldest
 * first, so a new one goes to the end) and the others, sorted by last_seen
 * and then by age. A station that is found moves to its place in the
 * second list: at the end while the clock only moves forward, except past
 * the stations found in the same second that were added after it, so that
 * ties still go to the oldest. The first of the two lists' heads is the
 * class's station to evict.
 *
 * Entries come from a cache of their own (a slab cache in the kernel),
 * which exists while cp_data does. They are taken without zeroing, so
 * adding a station sets every field, and freed straight back, only under
 * the VAP lock and never through RCU: once no hook is left running, the
 * cache holds no object anyone can still reach.
 */
#include "cp_core.h"

struct cp_state *cp_data;
static cp_cache_t *cp_sta_cache;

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

/* Unlinks an entry about to be freed: its own links are left as they are. */
static void cp_list_unlink(struct cp_link *l)
{
	l->prev->next = l->next;
	l->next->prev = l->prev;
}

/* Links l after the entry at pos. */
static void cp_list_add_after(struct cp_link *pos, struct cp_link *l)
{
	cp_list_add_head(pos, l);
}

static struct cp_sta *cp_sta_of_age(struct cp_link *l)
{
	return (struct cp_sta *)((char *)l - offsetof(struct cp_sta, age));
}

/* True when a goes before b in eviction order. */
static bool cp_age_before(const struct cp_sta *a, const struct cp_sta *b)
{
	if (a->last_seen != b->last_seen)
		return a->last_seen < b->last_seen;
	return a->serial < b->serial;
}

/*
 * Files sta at its place in the age list at head, searched from the end
 * (where a station found just now belongs).
 */
static void cp_age_insert(struct cp_link *head, struct cp_sta *sta)
{
	struct cp_link *pos = head->prev;

	while (pos != head && cp_age_before(sta, cp_sta_of_age(pos)))
		pos = pos->prev;
	cp_list_add_after(pos, &sta->age);
}

static void cp_age_file(struct cp_vap *vap, struct cp_sta *sta)
{
	int c = sta->age_auth;

	cp_age_insert(sta->age_seen ? &vap->age_seen[c] : &vap->age_fresh[c],
		      sta);
}

/* The station was found: its last_seen becomes now. */
static inline void cp_sta_seen(struct cp_vap *vap, struct cp_sta *sta)
{
	u32 now = cp_now();

	/* Found again within the same second: its place is unchanged. */
	if (sta->age_seen && sta->last_seen == now)
		return;
	sta->last_seen = now;
	sta->age_seen = 1;
	cp_list_del(&sta->age);
	cp_age_file(vap, sta);
}

static struct cp_sta *cp_sta_of(struct cp_link *l)
{
	return (struct cp_sta *)((char *)l - offsetof(struct cp_sta, link));
}

/* Keyed mix of the six address bytes into CP_HASH_BITS bits. */
static inline u32 cp_mac_hash(const struct cp_vap *vap, const u8 *mac)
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
	return memcmp(a, b, ETH_ALEN) == 0;
}

/* The station of mac in the bucket that starts with sta, or NULL. */
static struct cp_sta *cp_bucket_find(struct cp_sta *sta, const u8 *mac)
{
	for (; sta; sta = sta->hnext) {
		if (cp_mac_equal(sta->mac, mac))
			return sta;
	}
	return NULL;
}

struct cp_sta *vemo_cp_sta_find_mac(struct cp_vap *vap, const u8 *mac)
{
	struct cp_sta *sta =
		cp_bucket_find(vap->hash[cp_mac_hash(vap, mac)], mac);

	if (sta)
		cp_sta_seen(vap, sta);
	return sta;
}

struct cp_sta *vemo_cp_sta_find_ip(struct cp_vap *vap, u32 ip)
{
	struct cp_link *l;

	if (ip == 0)
		return NULL;
	for (l = vap->sta_list.next; l != &vap->sta_list; l = l->next) {
		struct cp_sta *sta = cp_sta_of(l);

		if (sta->ip == ip) {
			cp_sta_seen(vap, sta);
			return sta;
		}
	}
	return NULL;
}

static void cp_hash_link(struct cp_sta **bucket, struct cp_sta *sta)
{
	sta->hnext = *bucket;
	sta->hpprev = bucket;
	if (sta->hnext)
		sta->hnext->hpprev = &sta->hnext;
	*bucket = sta;
}

static void cp_hash_unlink(struct cp_sta *sta)
{
	*sta->hpprev = sta->hnext;
	if (sta->hnext)
		sta->hnext->hpprev = sta->hpprev;
}

/* The first station of class c in eviction order, or NULL. */
static inline struct cp_sta *cp_age_first(struct cp_vap *vap, int c)
{
	struct cp_sta *fresh = NULL, *seen = NULL;

	if (vap->age_fresh[c].next != &vap->age_fresh[c])
		fresh = cp_sta_of_age(vap->age_fresh[c].next);
	if (vap->age_seen[c].next != &vap->age_seen[c])
		seen = cp_sta_of_age(vap->age_seen[c].next);
	if (!fresh || (seen && cp_age_before(seen, fresh)))
		return seen;
	return fresh;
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
	struct cp_sta *unauth = cp_age_first(vap, 0);

	if (unauth || !may_evict_auth)
		return unauth;
	return cp_age_first(vap, 1);
}

static void cp_sta_alloc_failed(bool for_frame)
{
	/* A flood of frames must not flood the log. */
	if (for_frame)
		CP_LOG_ERR_FRAME("Failed to alloc new memory for sta entry.\n");
	else
		CP_LOG_ERR("Failed to alloc new memory for sta entry.\n");
}

/* Adds the station of mac, whose MAC index bucket is bucket. */
static __always_inline struct cp_sta *
cp_sta_add(struct cp_vap *vap, const u8 *mac, u32 bucket, bool for_frame)
{
	struct cp_sta *sta, *victim = NULL;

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
	sta = (struct cp_sta *)cp_cache_alloc_atomic(cp_sta_cache);
	if (!sta) {
		cp_sta_alloc_failed(for_frame);
		return NULL;
	}
	/* The entry is not zeroed: every field is set here. */
	memcpy(sta->mac, mac, ETH_ALEN);
	sta->ip = 0;
	memset(sta->slots, 0, sizeof(sta->slots));
	sta->next_slot = 0;
	sta->auth = 0;
	sta->activity = 0;
	sta->last_seen = 0;
	sta->serial = vap->next_serial++;
	sta->age_auth = 0;
	sta->age_seen = 0;
	/* The victim leaves every list before the new entry joins them. */
	if (victim) {
		cp_list_unlink(&victim->link);
		cp_list_unlink(&victim->age);
		cp_hash_unlink(victim);
	}
	cp_list_add_head(&vap->sta_list, &sta->link);
	/* The newest never-seen station of its class. */
	cp_list_add_after(vap->age_fresh[0].prev, &sta->age);
	cp_hash_link(&vap->hash[bucket], sta);
	/* It takes the victim's place in the count. */
	if (victim)
		cp_cache_free(cp_sta_cache, victim);
	else
		vap->sta_count++;
	return sta;
}

/* The add for each kind of caller, which it knows when it is built. */
static noinline struct cp_sta *cp_sta_add_request(struct cp_vap *vap,
						  const u8 *mac, u32 bucket)
{
	return cp_sta_add(vap, mac, bucket, false);
}

static noinline struct cp_sta *cp_sta_add_frame(struct cp_vap *vap,
						const u8 *mac, u32 bucket)
{
	return cp_sta_add(vap, mac, bucket, true);
}

struct cp_sta *vemo_cp_sta_add(struct cp_vap *vap, const u8 *mac)
{
	return cp_sta_add_request(vap, mac, cp_mac_hash(vap, mac));
}

struct cp_sta *vemo_cp_sta_add_for_frame(struct cp_vap *vap, const u8 *mac)
{
	return cp_sta_add_frame(vap, mac, cp_mac_hash(vap, mac));
}

/* The station of mac, found or else added. */
static inline struct cp_sta *cp_sta_get(struct cp_vap *vap, const u8 *mac,
					bool for_frame)
{
	u32 bucket = cp_mac_hash(vap, mac);
	struct cp_sta *sta = cp_bucket_find(vap->hash[bucket], mac);

	if (sta) {
		cp_sta_seen(vap, sta);
		return sta;
	}
	if (for_frame)
		return cp_sta_add_frame(vap, mac, bucket);
	return cp_sta_add_request(vap, mac, bucket);
}

struct cp_sta *vemo_cp_sta_get(struct cp_vap *vap, const u8 *mac)
{
	return cp_sta_get(vap, mac, false);
}

struct cp_sta *vemo_cp_sta_get_for_frame(struct cp_vap *vap, const u8 *mac)
{
	return cp_sta_get(vap, mac, true);
}

void vemo_cp_sta_set_auth(struct cp_vap *vap, struct cp_sta *sta, u32 auth)
{
	u8 c = auth == 1;

	sta->auth = auth;
	if (sta->age_auth == c)
		return;
	sta->age_auth = c;
	cp_list_del(&sta->age);
	cp_age_file(vap, sta);
}

static void cp_vap_lists_init(struct cp_vap *vap)
{
	int c;

	cp_list_init(&vap->sta_list);
	for (c = 0; c < 2; c++) {
		cp_list_init(&vap->age_fresh[c]);
		cp_list_init(&vap->age_seen[c]);
	}
}

void vemo_cp_sta_del_all(struct cp_vap *vap)
{
	while (vap->sta_list.next != &vap->sta_list) {
		struct cp_sta *sta = cp_sta_of(vap->sta_list.next);

		cp_list_unlink(&sta->link);
		cp_cache_free(cp_sta_cache, sta);
	}
	cp_vap_lists_init(vap);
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
	cp_sta_cache = cp_cache_create("vemo_cp_sta", sizeof(struct cp_sta));
	if (!cp_sta_cache) {
		cp_state_free(st);
		return -ENOMEM;
	}
	for (i = 0; i < CP_VAP_NUM; i++) {
		cp_vap_lists_init(&st->vap[i]);
		cp_lock_init(&st->vap[i].lock, i);
		cp_seq_init(&st->vap[i].allow_seq);
		get_random_bytes(&st->vap[i].hash_seed,
				 sizeof(st->vap[i].hash_seed));
	}
	cp_seq_init(&st->portal.seq);
	/* Requests and hooks see the state only once it is complete. */
	smp_store_release(&cp_data, st);
	return 0;
}

void vemo_cp_state_destroy(void)
{
	struct cp_state *st = cp_data;
	int i;

	if (!st)
		return;
	/* New hook calls find no state; the ones that found it finish first. */
	smp_store_release(&cp_data, (struct cp_state *)NULL);
	synchronize_net();
	for (i = 0; i < CP_VAP_NUM; i++) {
		cp_lock(&st->vap[i].lock);
		vemo_cp_sta_del_all(&st->vap[i]);
		cp_unlock(&st->vap[i].lock);
	}
	/* No station is left, and none was freed through RCU. */
	cp_cache_destroy(cp_sta_cache);
	cp_sta_cache = NULL;
	cp_state_free(st);
}
