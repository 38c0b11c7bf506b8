/* SPDX-License-Identifier: MIT */
/* Operation-table initialisation. */
#include <cstring>

#include "vantrel/common.h"

extern "C" {

VL_COMMON_API vl_error vl_init_vtable(vl_vtable *table)
{
    if (table == nullptr)
        return VL_ERR_INVALID;
    std::memset(table, 0, sizeof(*table));
    // The tag and the size let a reader of the table tell its layout apart from another build's.
    table->header = (static_cast<uint64_t>(VL_VTABLE_MAGIC) << 32) | sizeof(vl_vtable);
    return VL_OK;
}

} // extern "C"
