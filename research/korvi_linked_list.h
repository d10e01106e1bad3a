#ifndef KORVI_LINKED_LIST_H
#define KORVI_LINKED_LIST_H

/* A lock-guarded singly linked list of items (newest at the head) with one
 * built-in iteration cursor. Predicates and free callbacks run with the list's
 * recursive lock held (destroy: without it). Only one iteration at a time. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct korvi_linked_list_t korvi_linked_list_t;

typedef void (*korvi_linked_list_free_t)(void* item);
/* Non-zero for a match. */
typedef int (*korvi_linked_list_predicate_t)(void* item, void* user_data);

/* None when no memory. */
korvi_linked_list_t* korvi_linked_list_create(void);
/* Calls each node's free callback (when set) on its item, frees everything. */
void korvi_linked_list_destroy(korvi_linked_list_t* list);
/* Adds at the head; ignored for a missing list or item. */
void korvi_linked_list_add(korvi_linked_list_t* list, void* item, korvi_linked_list_free_t free_item);
/* First item from the head that the predicate accepts, or none. */
void* korvi_linked_list_get(korvi_linked_list_t* list, korvi_linked_list_predicate_t predicate, void* user_data);
/* Unlinks the first node holding item (pointer equality) and frees the item
 * with its callback; an item not in the list is ignored. */
void korvi_linked_list_remove(korvi_linked_list_t* list, void* item);
/* The same without calling the free callback. */
void korvi_linked_list_remove_dont_free(korvi_linked_list_t* list, void* item);
/* Non-zero for an empty or missing list. */
int korvi_linked_list_is_empty(korvi_linked_list_t* list);
/* Starts the iteration: the head's item (or none). */
void* korvi_linked_list_get_first(korvi_linked_list_t* list);
/* The next item, or none at the end or when no iteration is in progress. */
void* korvi_linked_list_get_next(korvi_linked_list_t* list);

#ifdef __cplusplus
}
#endif

#endif
