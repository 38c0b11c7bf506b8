// SPDX-License-Identifier: MIT
// amixer, an ordinary ALSA tool, sees the emulated card through the same configuration.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emu_fixture.h"

TEST(EmuAmixer, ContentsListsEveryCellOfTheProgram)
{
#if defined(VC7E_EMU_NO_AMIXER)
    GTEST_SKIP() << "an uninstrumented amixer cannot load this build's module";
#endif
    if (std::system("command -v amixer > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "amixer (alsa-utils) not installed";
    ASSERT_NE(std::getenv("ALSA_CONFIG_PATH"), nullptr);
    emu_reset();

    FILE *out = popen("amixer -D hw:emu contents 2>&1", "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, n);
    ASSERT_EQ(pclose(out), 0) << text;

    for (size_t i = 0; i < emu_control_count(); ++i) {
        std::string name = std::string("name='") + emu_control_name(i) + "'";
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
    EXPECT_NE(text.find("type=BYTES,access=rw------,values=220"), std::string::npos);
    EXPECT_NE(text.find("type=INTEGER,access=rw------,values=2,min=0,max=63,step=1"),
              std::string::npos);
    EXPECT_NE(text.find("values=0x00,0xc7,0xe0,0x0d"), std::string::npos) << "version word";
}
