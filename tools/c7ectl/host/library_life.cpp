// SPDX-License-Identifier: MIT
// The library's life: init, init-done, free once.
#include "host/library_life.h"

namespace c7ectl {

int library_life::init(const vl_vtable &table, const std::string &card)
{
    // A failed init still leaves the library to be freed, as the framework does.
    initialised_ = true;
    return table.init(port(), card.c_str());
}

void library_life::init_done(const vl_vtable &table)
{
    init_done_called_ = true;
    table.init_complete(port());
}

void library_life::free(const vl_vtable &table)
{
    table.free();
    freed_ = true;
}

void library_life::end(const plugin_host &host)
{
    if (!initialised_ || freed_)
        return;
    vl_vtable table;
    if (host.table_for(port(), table) == VL_OK && table.free != nullptr)
        free(table);
}

} // namespace c7ectl
