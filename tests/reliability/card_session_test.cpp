// SPDX-License-Identifier: MIT
// The fault-free session of the reliability suite on the card in use: the emulated codec, or the
// kernel card that VC7E_TEST_CARD names. Every step succeeds; with VC7E_SESSION_RECORD=FILE the
// step results, the library's log lines and every mixer cell read back through hctl go to FILE,
// so that the VM's kernel suite compares a run on each card line for line.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cutils/timer.h"
#include "plugin/lifecycle.h"
#include "session_script.h"
#include "vantrel_c7e/config.h"

namespace {

const char *card_in_use()
{
    const char *card = std::getenv("VC7E_TEST_CARD");
    return card != nullptr && card[0] != '\0' ? card : EMU_CARD_NAME;
}

// "name: v v v" (bytes in hex) for every mixer element, sorted by name; empty when the card
// cannot be read.
std::vector<std::string> mixer_cells(const std::string &device)
{
    std::vector<std::string> cells;
    snd_hctl_t *hctl = nullptr;
    if (snd_hctl_open(&hctl, device.c_str(), 0) < 0)
        return cells;
    snd_ctl_elem_info_t *info = nullptr;
    snd_ctl_elem_value_t *value = nullptr;
    snd_ctl_elem_info_malloc(&info);
    snd_ctl_elem_value_malloc(&value);
    if (snd_hctl_load(hctl) == 0) {
        for (snd_hctl_elem_t *e = snd_hctl_first_elem(hctl); e != nullptr;
             e = snd_hctl_elem_next(e)) {
            if (snd_hctl_elem_info(e, info) < 0 ||
                snd_ctl_elem_info_get_interface(info) != SND_CTL_ELEM_IFACE_MIXER)
                continue;
            std::string line = std::string(snd_ctl_elem_info_get_name(info)) + ":";
            if (snd_hctl_elem_read(e, value) < 0) {
                cells.push_back(line + " unreadable");
                continue;
            }
            const unsigned int count = snd_ctl_elem_info_get_count(info);
            char word[32];
            for (unsigned int i = 0; i < count; ++i) {
                switch (snd_ctl_elem_info_get_type(info)) {
                case SND_CTL_ELEM_TYPE_BYTES:
                    std::snprintf(word, sizeof word, " %02x", snd_ctl_elem_value_get_byte(value, i));
                    break;
                case SND_CTL_ELEM_TYPE_ENUMERATED:
                    std::snprintf(word, sizeof word, " %u",
                                  snd_ctl_elem_value_get_enumerated(value, i));
                    break;
                default:
                    std::snprintf(word, sizeof word, " %ld",
                                  snd_ctl_elem_value_get_integer(value, i));
                    break;
                }
                line += word;
            }
            cells.push_back(line);
        }
    }
    snd_ctl_elem_value_free(value);
    snd_ctl_elem_info_free(info);
    snd_hctl_close(hctl);
    std::sort(cells.begin(), cells.end());
    return cells;
}

void take_log(std::vector<std::string> &record)
{
    for (size_t i = 0; i < logcap_count(); ++i)
        record.push_back("  log " + std::to_string(logcap_priority(i)) + " " + logcap_text(i));
    logcap_clear();
}

TEST(CardSession, FaultFreeSessionSucceedsAndEveryCellReadsBack)
{
    rel::fresh_library();
    cu_clock_use_virtual(true); // the mandated waits are another test's concern
    std::vector<std::string> record;
    const vl_error init = plugin_init(vl_port_device_output(0, 0), card_in_use());
    record.push_back("init: " + std::to_string(init));
    ASSERT_EQ(init, VL_OK);
    const vl_error conf = config_load(VC7E_SHIPPED_CONF, nullptr);
    record.push_back("configuration: " + std::to_string(conf));
    take_log(record);
    const rel::port_tables t;
    for (const rel::session_step &step : rel::session_script()) {
        const vl_error r = step.run(t);
        EXPECT_EQ(r, VL_OK) << step.what;
        record.push_back(step.what + ": " + std::to_string(r));
        take_log(record);
    }
    const std::vector<std::string> cells = mixer_cells(std::string("hw:") + card_in_use());
    EXPECT_GT(cells.size(), 100U) << "the card's cells do not read back";
    record.insert(record.end(), cells.begin(), cells.end());
    if (const char *file = std::getenv("VC7E_SESSION_RECORD")) {
        std::ofstream out(file);
        for (const std::string &line : record)
            out << line << '\n';
        EXPECT_TRUE(out.good()) << file;
    }
}

} // namespace
