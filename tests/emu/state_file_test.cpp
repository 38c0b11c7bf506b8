// SPDX-License-Identifier: MIT
// With a state file the card is shared with other processes: amixer sees what was written.
#include <alsa/asoundlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emu_fixture.h"

using namespace emu_test;

namespace {

// The amixer runs wait on the card's lock: a guard against one that is never released ends the
// case, by name, long before the test's timeout.
extern "C" void case_stuck(int)
{
    static const char said[] = "EmuStateFile: the case did not end within 30 s (a lock never "
                               "released?)\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, said, sizeof said - 1);
    _exit(124);
}

std::string run(const std::string &command)
{
    std::string text;
    FILE *out = popen(command.c_str(), "r");
    if (out == nullptr)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, n);
    pclose(out);
    return text;
}

} // namespace

TEST(EmuStateFile, AnotherProcessSeesWhatWasWritten)
{
#if defined(VC7E_EMU_NO_AMIXER)
    GTEST_SKIP() << "an uninstrumented amixer cannot load this build's module";
#endif
    if (std::system("command -v amixer > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "amixer (alsa-utils) not installed";
    std::signal(SIGALRM, case_stuck);
    alarm(30);
    // Set before the card's first use in this process, and inherited by the amixer runs.
    ASSERT_EQ(setenv("VANTREL_EMU_STATE", VC7E_EMU_STATE_FILE, 1), 0);
    emu_reset();

    snd_hctl_t *h = nullptr;
    ASSERT_EQ(snd_hctl_open(&h, EMU_DEVICE_NAME, 0), 0);
    ASSERT_EQ(snd_hctl_load(h), 0);
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, "Gain1940AlgNS6");
    snd_ctl_elem_value_t *v;
    snd_ctl_elem_value_alloca(&v);
    uint8_t gain[4] = {0x00, 0x12, 0x34, 0x56};
    snd_ctl_elem_set_bytes(v, gain, 4);
    ASSERT_EQ(snd_hctl_elem_write(snd_hctl_find_elem(h, id), v), 0);
    snd_hctl_close(h);

    std::string text = run("amixer -D hw:emu cget name=Gain1940AlgNS6 2>&1");
    EXPECT_NE(text.find("values=0x00,0x12,0x34,0x56"), std::string::npos) << text;

    // And the other way round: what amixer writes (its run has ended when run() returns) is
    // what this process, still running, reads next; and this process's next write of another
    // control does not undo it.
    run("amixer -D hw:emu cset name='Lineout Playback Volume' 40,41 > /dev/null 2>&1");
    ASSERT_EQ(snd_hctl_open(&h, EMU_DEVICE_NAME, 0), 0);
    ASSERT_EQ(snd_hctl_load(h), 0);
    snd_ctl_elem_id_set_name(id, "Lineout Playback Volume");
    snd_ctl_elem_value_t *volume;
    snd_ctl_elem_value_alloca(&volume);
    ASSERT_EQ(snd_hctl_elem_read(snd_hctl_find_elem(h, id), volume), 0);
    EXPECT_EQ(snd_ctl_elem_value_get_integer(volume, 0), 40);
    EXPECT_EQ(snd_ctl_elem_value_get_integer(volume, 1), 41);
    snd_ctl_elem_id_set_name(id, "Gain1940AlgNS6");
    uint8_t other[4] = {0x00, 0x40, 0x00, 0x00};
    snd_ctl_elem_set_bytes(v, other, 4);
    ASSERT_GE(snd_hctl_elem_write(snd_hctl_find_elem(h, id), v), 0);
    snd_hctl_close(h);
    EXPECT_NE(run("amixer -D hw:emu cget name='Lineout Playback Volume' 2>&1").find("values=40,41"),
              std::string::npos);
    EXPECT_NE(run("amixer -D hw:emu cget name=Gain1940AlgNS6 2>&1").find("values=0x00,0x40"),
              std::string::npos);
    // Every save went through a temporary file that was renamed over the state file.
    EXPECT_NE(run("ls " VC7E_EMU_STATE_FILE "* 2>&1"), "");
    EXPECT_EQ(run("ls " VC7E_EMU_STATE_FILE ".tmp* 2>/dev/null"), "");
    alarm(0);
}
