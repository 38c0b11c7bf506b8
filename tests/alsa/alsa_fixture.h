// SPDX-License-Identifier: MIT
// Control access against the emulated card "emu": each case starts on the default program
// with the device name set and nothing open.
#ifndef VC7E_TEST_ALSA_FIXTURE_H
#define VC7E_TEST_ALSA_FIXTURE_H

#include <syslog.h>

#include "alsa/alsa_internal.h"
#include "card_fixture.h"
#include "vantrel_c7e/alsa.h"

class AlsaTest : public CardTest {
  protected:
    // Opens and loads the handle, then starts the journal and log afresh.
    void open_now()
    {
        uint8_t version[4];
        ASSERT_EQ(alsa_read_bytes("DCInpAlg1", version, sizeof version), VL_OK);
        emu_journal_clear();
        logcap_clear();
    }
};

inline std::vector<logcap::entry> log_lines()
{
    return logcap::entries();
}

#endif
