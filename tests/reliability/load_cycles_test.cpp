// SPDX-License-Identifier: MIT
// The plug-in's whole life, 1,000 times in one process as a framework that reloads it would
// live it: dlopen, a table, initialisation, init-done, a gain request, free, dlclose. Every
// cycle initialises afresh, and after a warm-up the open descriptors, the open card handles
// and the heap in use stay flat.
#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "cutils/timer.h"
#include "descriptors.h"
#include "logcapture.h"
#include "vantrel/common.h"
#include "vantrel_emu/emu.h"

namespace {

size_t heap_in_use() { return mallinfo2().uordblks; }

// One life of the plug-in; false with the reason on the first thing that goes wrong.
::testing::AssertionResult one_life()
{
    void *handle = dlopen(VC7E_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return ::testing::AssertionFailure() << "dlopen: " << dlerror();
    const auto export_fn =
        reinterpret_cast<vl_vtable_export_fn>(dlsym(handle, "vl_vtable_export"));
    vl_vtable t{};
    const vl_port output = vl_port_device_output(0, 0);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (export_fn == nullptr || export_fn(&output, &t) != VL_OK) {
        result = ::testing::AssertionFailure() << "no table";
    } else if (const vl_error r = t.init(output, EMU_CARD_NAME); r != VL_OK) {
        // VL_ERR_NOT_SUPPORTED here means the last dlclose did not unload the library.
        result = ::testing::AssertionFailure() << "initialisation answered " << r;
    } else {
        t.init_complete(output);
        vl_gain_request gain{};
        gain.kind = VL_GAIN_KIND_GAIN;
        gain.value.gain_db = -12.0;
        if (const vl_error g = t.gain_ops[0](output, &gain); g != VL_OK)
            result = ::testing::AssertionFailure() << "gain request answered " << g;
    }
    if (t.free != nullptr)
        t.free();
    dlclose(handle);
    if (dlopen(VC7E_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD) != nullptr)
        result = ::testing::AssertionFailure() << "still loaded after dlclose";
    return result;
}

TEST(LoadCycles, ThousandLivesLeaveDescriptorsHandlesAndHeapFlat)
{
    cu_clock_use_virtual(true);
    constexpr int warm_up = 10;
    constexpr int cycles = 1000;
    for (int i = 0; i < warm_up; ++i)
        ASSERT_TRUE(one_life()) << "cycle " << i;
    const size_t descriptors = open_descriptors();
    const size_t heap = heap_in_use();
    for (int i = warm_up; i < cycles; ++i) {
        // The emulated codec's journal grows with every access; it is the test's, not the
        // library's, so it must not count as the library's heap.
        emu_journal_clear();
        logcap_clear();
        ASSERT_TRUE(one_life()) << "cycle " << i;
        ASSERT_EQ(emu_open_handles(), 0u) << "cycle " << i;
        ASSERT_EQ(open_descriptors(), descriptors) << "cycle " << i;
    }
    const size_t heap_after = heap_in_use();
    std::printf("heap in use: %zu bytes after %d cycles, %zu after %d\n", heap, warm_up,
                heap_after, cycles);
#if defined(__SANITIZE_ADDRESS__)
    std::printf("heap not measured here: the sanitizer's allocator keeps its own books\n");
#else
    // Less than 8 bytes a cycle: a leak of one allocation per life would show.
    EXPECT_LT(heap_after, heap + 8 * (cycles - warm_up));
#endif
}

} // namespace
