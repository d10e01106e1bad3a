// The guarded singly linked list and its iteration cursor.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "korvi_linked_list.h"

namespace {

// value identifies the item in iteration results; frees counts how many times the list called
// free_item on it.
struct item_t {
    int value;
    int frees = 0;
};

// Releases no memory and only counts, because the items live in fixture arrays or on the stack.
void free_item(void* item) { ++static_cast<item_t*>(item)->frees; }

// The list keeps a single cursor, so get_first restarts it and get_next moves it on; values come
// out in list order from the head.
std::vector<int> iterate(korvi_linked_list_t* list) {
    std::vector<int> values;
    for (void* item = korvi_linked_list_get_first(list); item != nullptr; item = korvi_linked_list_get_next(list)) {
        values.push_back(static_cast<item_t*>(item)->value);
    }
    return values;
}

class LinkedList : public ::testing::Test {
protected:
    void SetUp() override {
        list_ = korvi_linked_list_create();
        ASSERT_NE(list_, nullptr);
    }
    // Items still in the list that have a free callback are freed here, while items_ is still
    // alive.
    void TearDown() override { korvi_linked_list_destroy(list_); }
    // Adds items 1..n with the free callback; the head is then n.
    void fill(int n) {
        // Each add goes to the head, so after fill(3) the order is 3, 2, 1.
        for (int i = 0; i < n; ++i) korvi_linked_list_add(list_, &items_[i], free_item);
    }
    korvi_linked_list_t* list_ = nullptr;
    item_t items_[5] = {{1}, {2}, {3}, {4}, {5}};
};

// Every call on a null list must return at once without touching the item, and is_empty reports a
// null list as empty.
TEST(ResearchLinkedList, MissingArgumentsAreIgnored) {
    item_t item{1};
    korvi_linked_list_add(nullptr, &item, free_item);
    EXPECT_EQ(korvi_linked_list_get(
                  nullptr, [](void*, void*) { return 1; }, nullptr),
              nullptr);
    korvi_linked_list_remove(nullptr, &item);
    korvi_linked_list_remove_dont_free(nullptr, &item);
    EXPECT_NE(korvi_linked_list_is_empty(nullptr), 0);
    EXPECT_EQ(korvi_linked_list_get_first(nullptr), nullptr);
    EXPECT_EQ(korvi_linked_list_get_next(nullptr), nullptr);
    korvi_linked_list_destroy(nullptr);
    EXPECT_EQ(item.frees, 0);

    korvi_linked_list_t* list = korvi_linked_list_create();
    ASSERT_NE(list, nullptr);
    // A null item is not stored, so the list stays empty.
    korvi_linked_list_add(list, nullptr, free_item);
    EXPECT_NE(korvi_linked_list_is_empty(list), 0) << "a missing item was added";
    // With no predicate, get finds nothing even on a valid list.
    EXPECT_EQ(korvi_linked_list_get(list, nullptr, nullptr), nullptr);
    korvi_linked_list_destroy(list);
}

TEST_F(LinkedList, AddsAtTheHeadAndIteratesFromIt) {
    EXPECT_NE(korvi_linked_list_is_empty(list_), 0);
    EXPECT_EQ(korvi_linked_list_get_first(list_), nullptr);
    EXPECT_EQ(korvi_linked_list_get_next(list_), nullptr);
    fill(3);
    EXPECT_EQ(korvi_linked_list_is_empty(list_), 0);
    // 1, 2 and 3 were each added at the head, so iteration yields them in reverse.
    EXPECT_EQ(iterate(list_), (std::vector<int>{3, 2, 1}));
    // Past the end the iteration is over until it is started again.
    EXPECT_EQ(korvi_linked_list_get_next(list_), nullptr);
    EXPECT_EQ(korvi_linked_list_get_next(list_), nullptr);
    // get_first starts a new iteration from the head even after the cursor has run off the end.
    EXPECT_EQ(iterate(list_), (std::vector<int>{3, 2, 1}));
}

TEST(ResearchLinkedList, NextWithoutFirstGivesNothing) {
    korvi_linked_list_t* list = korvi_linked_list_create();
    ASSERT_NE(list, nullptr);
    item_t item{1};
    // get_next before any get_first yields null even though an item is present.
    korvi_linked_list_add(list, &item, nullptr);
    EXPECT_EQ(korvi_linked_list_get_next(list), nullptr);
    korvi_linked_list_destroy(list);
}

TEST_F(LinkedList, GetReturnsTheFirstMatchFromTheHead) {
    fill(5);
    struct case_t {
        int at_least;
        int expected;  // 0: none
    } cases[] = {{1, 5}, {4, 5}, {6, 0}};
    auto at_least = [](void* item, void* user) {
        return static_cast<item_t*>(item)->value >= *static_cast<int*>(user) ? 1 : 0;
    };
    for (auto& c : cases) {
        void* found = korvi_linked_list_get(list_, at_least, &c.at_least);
        EXPECT_EQ(found == nullptr ? 0 : static_cast<item_t*>(found)->value, c.expected) << c.at_least;
    }
    int exact = 2;
    auto equal = [](void* item, void* user) {
        return static_cast<item_t*>(item)->value == *static_cast<int*>(user) ? 1 : 0;
    };
    // get returns the stored pointer itself, here the address of items_[1].
    EXPECT_EQ(korvi_linked_list_get(list_, equal, &exact), &items_[1]);
}

TEST_F(LinkedList, PredicateMayUseTheListItIsSearching) {
    fill(2);
    struct context_t {
        korvi_linked_list_t* list;
        int calls;
    } context{list_, 0};
    // The predicate reaches the same list while get is searching it; the test passes only if that
    // lock can be taken again by the same thread. It returns 0 because the list is not empty, so
    // both nodes are visited.
    auto reentrant = [](void*, void* user) {
        context_t* c = static_cast<context_t*>(user);
        ++c->calls;
        return korvi_linked_list_is_empty(c->list) ? 1 : 0;  // takes the lock again
    };
    EXPECT_EQ(korvi_linked_list_get(list_, reentrant, &context), nullptr);
    EXPECT_EQ(context.calls, 2);
}

TEST_F(LinkedList, RemoveFreesTheItemOnceAndDontFreeLeavesIt) {
    fill(5);
    // After fill(5) the order is 5, 4, 3, 2, 1, so items_[2] (value 3) is in the middle, items_[4]
    // (5) is the head and items_[0] (1) is the tail.
    korvi_linked_list_remove(list_, &items_[2]);            // middle
    korvi_linked_list_remove(list_, &items_[4]);            // head
    korvi_linked_list_remove_dont_free(list_, &items_[0]);  // tail
    korvi_linked_list_remove(list_, &items_[2]);            // no longer there: ignored
    item_t stranger{9};
    korvi_linked_list_remove(list_, &stranger);
    EXPECT_EQ(iterate(list_), (std::vector<int>{4, 2}));
    // Only the two plain removes free: 3 and 5 once each. Item 1 went out through
    // remove_dont_free, and the second remove of 3 finds nothing to free.
    const int expected_frees[] = {0, 0, 1, 0, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(items_[i].frees, expected_frees[i]) << "item " << i + 1;
    EXPECT_EQ(stranger.frees, 0);
}

TEST_F(LinkedList, RemoveTakesOnlyTheFirstNodeOfAnItemAddedTwice) {
    item_t twice{7};
    korvi_linked_list_add(list_, &twice, free_item);
    // The node without a callback is now the head, so the first remove takes it and frees nothing.
    korvi_linked_list_add(list_, &twice, nullptr);  // head: no free callback
    korvi_linked_list_remove(list_, &twice);
    EXPECT_EQ(twice.frees, 0) << "the head node had no free callback";
    EXPECT_EQ(iterate(list_), (std::vector<int>{7}));
    korvi_linked_list_remove(list_, &twice);
    EXPECT_EQ(twice.frees, 1);
    EXPECT_NE(korvi_linked_list_is_empty(list_), 0);
}

// Removing the node the cursor stands on keeps the iteration going with the
// node that followed it instead of leaving the cursor on freed memory.
TEST_F(LinkedList, RemovingTheCursorNodeKeepsTheIterationValid) {
    struct case_t {
        int steps_before_remove;  // get_next calls after get_first
        std::vector<int> rest;    // items the iteration then yields
    } cases[] = {{0, {4, 3, 2, 1}}, {2, {2, 1}}, {4, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps_before_remove);
        korvi_linked_list_t* list = korvi_linked_list_create();
        ASSERT_NE(list, nullptr);
        item_t items[5] = {{1}, {2}, {3}, {4}, {5}};
        // No free callbacks, so removing an item never touches these stack items.
        for (auto& item : items) korvi_linked_list_add(list, &item, nullptr);
        void* current = korvi_linked_list_get_first(list);
        for (int i = 0; i < c.steps_before_remove; ++i) current = korvi_linked_list_get_next(list);
        ASSERT_NE(current, nullptr);
        korvi_linked_list_remove(list, current);
        std::vector<int> rest;
        // Continues with get_next, not get_first, so the cursor must already stand on the node
        // that followed the removed one.
        for (void* item = korvi_linked_list_get_next(list); item != nullptr; item = korvi_linked_list_get_next(list)) {
            rest.push_back(static_cast<item_t*>(item)->value);
        }
        EXPECT_EQ(rest, c.rest);
        korvi_linked_list_destroy(list);
    }
}

TEST(ResearchLinkedList, DestroyFreesItemsThatHaveAFreeCallback) {
    korvi_linked_list_t* list = korvi_linked_list_create();
    ASSERT_NE(list, nullptr);
    item_t with{1}, without{2};
    item_t* heap = new item_t{3};
    korvi_linked_list_add(list, &with, free_item);
    korvi_linked_list_add(list, &without, nullptr);
    // The heap item is released only if destroy calls this callback.
    korvi_linked_list_add(list, heap, [](void* item) { delete static_cast<item_t*>(item); });
    korvi_linked_list_destroy(list);  // the leak checker sees a heap item left behind
    EXPECT_EQ(with.frees, 1);
    // An item without a free callback is left alone by destroy.
    EXPECT_EQ(without.frees, 0);
}

TEST(ResearchLinkedList, ConcurrentAddGetAndRemove) {
    korvi_linked_list_t* list = korvi_linked_list_create();
    ASSERT_NE(list, nullptr);
    // Three threads each add, look up and remove 2000 items of their own, with distinct values t *
    // 2000 + i.
    constexpr int kPerThread = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            // Lives on the thread's stack; every item is removed from the list before the vector
            // goes away.
            std::vector<item_t> items(kPerThread);
            for (int i = 0; i < kPerThread; ++i) {
                items[i].value = t * kPerThread + i;
                korvi_linked_list_add(list, &items[i], free_item);
                int wanted = items[i].value;
                // The lookup must find the item just added while other threads are adding and
                // removing theirs.
                if (korvi_linked_list_get(
                        list,
                        [](void* item, void* user) {
                            return static_cast<item_t*>(item)->value == *static_cast<int*>(user) ? 1 : 0;
                        },
                        &wanted) == &items[i]) {
                    ++found;
                }
                // Even items are freed on removal and odd ones are not, which the check below
                // confirms per item.
                if (i % 2 == 0)
                    korvi_linked_list_remove(list, &items[i]);
                else
                    korvi_linked_list_remove_dont_free(list, &items[i]);
            }
            // A failing ASSERT here only leaves this thread's lambda; the other threads keep
            // going.
            for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(items[i].frees, i % 2 == 0 ? 1 : 0);
        });
    }
    for (auto& thread : threads) thread.join();
    // Every one of the 6000 lookups found its own item.
    EXPECT_EQ(found, 3 * kPerThread);
    // Every item added was removed again by its own thread.
    EXPECT_NE(korvi_linked_list_is_empty(list), 0);
    korvi_linked_list_destroy(list);
}

}  // namespace
