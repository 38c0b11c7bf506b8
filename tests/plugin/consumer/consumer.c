/* SPDX-License-Identifier: MIT */
/* A program built against an installed plug-in: links it, asks it for an output port's table,
   and reads the library definition. */
#include <stdio.h>
#include <string.h>

#include <vantrel_c7e/dsp_def.h>

int main(void)
{
    /* The framework's descriptor of the whole output device, filled by hand as a framework
       with its own constructors would. */
    vl_port port;
    vl_vtable table;
    vl_error result;

    memset(&port, 0, sizeof port);
    port.output_device = 0;
    port.input_device = -1;
    port.channel = -1;
    port.direction = 1;

    result = vl_vtable_export(&port, &table);
    if (result != VL_OK || table.lib_name == NULL || strcmp(table.lib_name, "c7e") != 0 ||
        table.channels != dsp_def_get_output_channels() || table.set_amp_gain == NULL) {
        fprintf(stderr, "consumer: unexpected table (result %d)\n", (int)result);
        return 1;
    }
    printf("consumer: %s version %X, %zu output channel(s), %zu input channel(s)\n",
           g_lib_def.library_name, dsp_def_get_library_version(), dsp_def_get_output_channels(),
           dsp_def_get_input_channels());
    return 0;
}
