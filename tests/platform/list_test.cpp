/* SPDX-License-Identifier: MIT */
/* Keyed list: ownership moves only on a successful add, destroy functions run exactly once per
   entry, lookups by string equality. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "cutils/list.h"
#include "cutils/strutil.h"

namespace {

// How often each block went through a destroy function.
std::map<void *, int> g_destroyed_keys;
std::map<void *, int> g_destroyed_values;

void destroy_key(void *p)
{
    ++g_destroyed_keys[p];
    std::free(p);
}

void destroy_value(void *p)
{
    ++g_destroyed_values[p];
    std::free(p);
}

int *new_int(int v)
{
    auto *p = static_cast<int *>(std::malloc(sizeof(int)));
    *p = v;
    return p;
}

class KeyedList : public ::testing::Test {
protected:
    void SetUp() override
    {
        list = cu_list_new();
        ASSERT_NE(list, nullptr);
        cu_list_register_destroy_key_func(list, destroy_key);
        cu_list_register_destroy_value_func(list, destroy_value);
    }
    void TearDown() override { cu_list_free(list); }

    bool add(const char *key, int value, char **key_out = nullptr, int **value_out = nullptr)
    {
        char *k = strdup(key);
        int *v = new_int(value);
        if (key_out != nullptr)
            *key_out = k;
        if (value_out != nullptr)
            *value_out = v;
        return cu_list_add_key(list, k, v);
    }

    cu_list *list = nullptr;
};

TEST_F(KeyedList, AddThenGetByEqualTextNotByPointer)
{
    ASSERT_TRUE(add("SpEQBand1", 11));
    ASSERT_TRUE(add("SpEQBand2", 22));
    EXPECT_EQ(cu_list_size(list), 2u);

    char probe[] = "SpEQBand2"; // another buffer with the same text
    void *value = nullptr;
    ASSERT_TRUE(cu_list_get_key(list, probe, &value));
    EXPECT_EQ(*static_cast<int *>(value), 22);

    // The value stays the list's and can be changed in place.
    *static_cast<int *>(value) = 23;
    value = nullptr;
    ASSERT_TRUE(cu_list_get_key(list, "SpEQBand2", &value));
    EXPECT_EQ(*static_cast<int *>(value), 23);

    value = &value;
    EXPECT_FALSE(cu_list_get_key(list, "SpEQBand", &value));
    EXPECT_FALSE(cu_list_get_key(list, "SpEQBand20", &value));
    EXPECT_FALSE(cu_list_get_key(list, "", &value));
    EXPECT_EQ(value, &value) << "a miss leaves the caller's pointer alone";
    EXPECT_TRUE(cu_list_get_key(list, "SpEQBand1", nullptr));
}

TEST_F(KeyedList, RefusedDuplicateLeavesOwnershipWithCaller)
{
    char *first_key = nullptr;
    int *first_value = nullptr;
    ASSERT_TRUE(add("k", 1, &first_key, &first_value));

    char *dup_key = strdup("k");
    int *dup_value = new_int(2);
    EXPECT_FALSE(cu_list_add_key(list, dup_key, dup_value));
    EXPECT_EQ(cu_list_size(list), 1u);
    EXPECT_EQ(g_destroyed_keys.count(dup_key), 0u);
    EXPECT_EQ(g_destroyed_values.count(dup_value), 0u);

    // The original entry is untouched.
    void *value = nullptr;
    ASSERT_TRUE(cu_list_get_key(list, "k", &value));
    EXPECT_EQ(value, first_value);
    std::free(dup_key);
    std::free(dup_value);
}

TEST_F(KeyedList, RefusedNullArgumentsChangeNothing)
{
    int *v = new_int(1);
    EXPECT_FALSE(cu_list_add_key(list, nullptr, v));
    char *k = strdup("k");
    EXPECT_FALSE(cu_list_add_key(nullptr, k, v));
    EXPECT_EQ(cu_list_size(list), 0u);
    EXPECT_TRUE(g_destroyed_keys.empty());
    EXPECT_TRUE(g_destroyed_values.empty());
    std::free(k);
    std::free(v);

    void *value = nullptr;
    EXPECT_FALSE(cu_list_get_key(nullptr, "k", &value));
    EXPECT_FALSE(cu_list_get_key(list, nullptr, &value));
    cu_list_remove_key(nullptr, "k");
    cu_list_remove_key(list, nullptr);
    EXPECT_EQ(cu_list_size(nullptr), 0u);
    cu_list_register_destroy_key_func(nullptr, destroy_key);
    cu_list_register_destroy_value_func(nullptr, destroy_value);
    cu_list_free(nullptr);
}

TEST_F(KeyedList, RemoveDestroysThatEntryOnceAndOthersAtFree)
{
    char *k1 = nullptr, *k2 = nullptr;
    int *v1 = nullptr, *v2 = nullptr;
    ASSERT_TRUE(add("one", 1, &k1, &v1));
    ASSERT_TRUE(add("two", 2, &k2, &v2));

    cu_list_remove_key(list, "one");
    EXPECT_EQ(g_destroyed_keys[k1], 1);
    EXPECT_EQ(g_destroyed_values[v1], 1);
    EXPECT_EQ(g_destroyed_keys.count(k2), 0u);
    EXPECT_EQ(cu_list_size(list), 1u);
    EXPECT_FALSE(cu_list_get_key(list, "one", nullptr));

    cu_list_remove_key(list, "one"); // gone already: nothing happens
    cu_list_remove_key(list, "three");
    EXPECT_EQ(g_destroyed_keys.size(), 1u);

    // A removed key may be added again.
    ASSERT_TRUE(add("one", 10));
    EXPECT_EQ(cu_list_size(list), 2u);

    cu_list_free(list);
    list = nullptr;
    EXPECT_EQ(g_destroyed_keys.size(), 3u);
    EXPECT_EQ(g_destroyed_values.size(), 3u);
    for (const auto &[p, n] : g_destroyed_keys)
        EXPECT_EQ(n, 1) << p;
    for (const auto &[p, n] : g_destroyed_values)
        EXPECT_EQ(n, 1) << p;
}

TEST_F(KeyedList, HundredsOfKeysFromFormattedNames)
{
    // The shapes the library makes its keys in ("%d%zu", "%zu%zu").
    constexpr int count = 600;
    for (int i = 0; i < count; ++i) {
        char *key = cu_strdup_printf("%d%zu", i / 10, static_cast<size_t>(i % 10));
        ASSERT_NE(key, nullptr);
        int *v = new_int(i);
        ASSERT_TRUE(cu_list_add_key(list, key, v)) << key;
    }
    EXPECT_EQ(cu_list_size(list), static_cast<unsigned long>(count));
    for (int i = 0; i < count; ++i) {
        const std::string key = std::to_string(i / 10) + std::to_string(i % 10);
        void *value = nullptr;
        ASSERT_TRUE(cu_list_get_key(list, key.c_str(), &value)) << key;
        EXPECT_EQ(*static_cast<int *>(value), i);
    }
    for (int i = 0; i < count; i += 2)
        cu_list_remove_key(list, (std::to_string(i / 10) + std::to_string(i % 10)).c_str());
    EXPECT_EQ(cu_list_size(list), static_cast<unsigned long>(count / 2));
    EXPECT_EQ(g_destroyed_values.size(), static_cast<size_t>(count / 2));
    cu_list_free(list);
    list = nullptr;
    EXPECT_EQ(g_destroyed_keys.size(), static_cast<size_t>(count));
    EXPECT_EQ(g_destroyed_values.size(), static_cast<size_t>(count));
}

// Removals in every pattern leave each remaining key findable with its own value, however the
// keys crowd each other in the table, and the removed ones gone until added again.
TEST_F(KeyedList, RemovalsKeepEveryOtherKeyFindable)
{
    const struct {
        const char *pattern;
        bool (*removed)(int);
    } cases[] = {
        {"every other", [](int i) { return i % 2 == 0; }},
        {"every third", [](int i) { return i % 3 == 1; }},
        {"a block", [](int i) { return i >= 40 && i < 140; }},
        {"all but a few", [](int i) { return i % 17 != 0; }},
    };
    constexpr int count = 380; // a table three quarters full: long runs of neighbours
    const auto name = [](int i) { return "ParamCell" + std::to_string(i * 7) + "_" + std::to_string(i % 5); };
    for (const auto &c : cases) {
        cu_list_free(list);
        list = cu_list_new();
        ASSERT_NE(list, nullptr);
        cu_list_register_destroy_key_func(list, destroy_key);
        cu_list_register_destroy_value_func(list, destroy_value);
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(add(name(i).c_str(), i)) << c.pattern << " " << i;
        }
        int left = count;
        for (int i = 0; i < count; ++i)
            if (c.removed(i)) {
                cu_list_remove_key(list, name(i).c_str());
                --left;
            }
        EXPECT_EQ(cu_list_size(list), static_cast<unsigned long>(left)) << c.pattern;
        for (int i = 0; i < count; ++i) {
            void *value = nullptr;
            const bool found = cu_list_get_key(list, name(i).c_str(), &value);
            ASSERT_EQ(found, !c.removed(i)) << c.pattern << " " << name(i);
            if (found) {
                EXPECT_EQ(*static_cast<int *>(value), i) << c.pattern << " " << name(i);
            }
        }
        for (int i = 0; i < count; ++i) {
            if (c.removed(i)) {
                ASSERT_TRUE(add(name(i).c_str(), -i)) << c.pattern << " " << name(i);
            }
        }
        EXPECT_EQ(cu_list_size(list), static_cast<unsigned long>(count)) << c.pattern;
    }
}

TEST(KeyedListNoDestroy, WithoutDestroyFunctionsTheCallerKeepsTheBlocks)
{
    cu_list *list = cu_list_new();
    ASSERT_NE(list, nullptr);
    char key[] = "static";
    int value = 5;
    ASSERT_TRUE(cu_list_add_key(list, key, &value));
    cu_list_remove_key(list, "static");
    ASSERT_TRUE(cu_list_add_key(list, key, &value));
    cu_list_free(list); // frees neither the stack key nor the value
    EXPECT_STREQ(key, "static");
}

} // namespace
