// SPDX-License-Identifier: MIT
// What may lie at either configuration path besides a configuration: a FIFO (with and without a
// writer), a directory, a character device, an unreadable file, a file far beyond the size
// bound. Each is refused at once with one error naming the path and the reason, the other file
// and the fallbacks stay in force, and no descriptor is left open.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "descriptors.h"
#include "reliability_support.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/config.h"

namespace {

bool stored(const char *name)
{
    const enhancement *e = nullptr;
    return config_get_enhancement(name, &e) == VL_OK;
}

class SpecialFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        rel::fresh_library();
        ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
        // The first load opens the card's control handle: descriptors are counted after it.
        ASSERT_EQ(config_load(VC7E_SHIPPED_CONF, nullptr), VL_OK);
        config_free();
        char dir_template[] = "/tmp/vc7e-special-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir_ = dir_template;
    }
    void TearDown() override
    {
        config_free();
        alsa_free();
        for (const std::string &p : made_)
            (void)unlink(p.c_str());
        (void)rmdir((dir_ + "/dir").c_str());
        (void)rmdir(dir_.c_str());
    }
    std::string path(const char *name)
    {
        made_.push_back(dir_ + "/" + name);
        return made_.back();
    }

    std::string dir_;
    std::vector<std::string> made_;
};

// One load with `bad` at one path (or both) and the shipped file at the other.
void expect_refused(const std::string &bad, const std::string &reason)
{
    const std::string shipped = VC7E_SHIPPED_CONF;
    const std::string error = "Failed to read configuration '" + bad + "': " + reason;
    const struct {
        const char *where;
        std::string default_path, override_path;
        size_t errors;
        bool shipped_in_force;
    } placements[] = {
        {"as the default", bad, shipped, 1, true},
        {"as the override", shipped, bad, 1, true},
        {"at both paths", bad, bad, 2, false},
    };
    for (const auto &p : placements) {
        SCOPED_TRACE(bad + " " + p.where);
        const size_t descriptors = open_descriptors();
        logcap_clear();
        EXPECT_EQ(config_load(p.default_path.c_str(), p.override_path.c_str()), VL_OK);
        EXPECT_EQ(logcap::count_of(LOG_ERR, error), p.errors);
        EXPECT_EQ(stored("music"), p.shipped_in_force);
        if (!p.shipped_in_force) {
            EXPECT_TRUE(logcap::contains(LOG_WARNING, "Configuration missing, using defaults "
                                                      "to ensure audio works"));
        }
        EXPECT_EQ(open_descriptors(), descriptors);
        config_free();
    }
}

TEST_F(SpecialFiles, FifoDirectoryDeviceAndOversizedFileAreRefusedAtBothPaths)
{
    const std::string fifo = path("fifo.json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = dir_ + "/dir";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    // 64 MiB without the disk space: a sparse regular file, refused by its size unread.
    const std::string huge = path("huge.json");
    {
        const int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 64L * 1024 * 1024), 0);
        close(fd);
    }
    // A blocking open or read would hang the test: SIGALRM ends it with a clear failure.
    alarm(60);
    expect_refused(fifo, "not a regular file");
    // A writer that never writes: a blocking read of the FIFO would wait for it forever.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    expect_refused(fifo, "not a regular file");
    close(writer);
    expect_refused(directory, "not a regular file");
    expect_refused("/dev/zero", "not a regular file");
    expect_refused("/dev/null", "not a regular file");
    expect_refused(huge, "larger than 1048576 bytes");
    alarm(0);
}

// The bound itself is still a configuration: exactly 1 MiB loads without a message.
TEST_F(SpecialFiles, FileAtTheSizeBoundIsRead)
{
    std::ifstream in(VC7E_SHIPPED_CONF);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_LT(text.size(), 1024u * 1024u);
    text.append(1024 * 1024 - text.size(), ' ');
    const std::string bound = path("bound.json");
    std::ofstream(bound) << text;
    logcap_clear();
    EXPECT_EQ(config_load(bound.c_str(), nullptr), VL_OK);
    EXPECT_FALSE(rel::logged_at(LOG_ERR));
    EXPECT_TRUE(stored("music"));
}

// An unreadable file is refused with the errno text. Root reads any mode: the load runs in a
// child that drops to an unprivileged user, and the test is skipped when that is not possible.
TEST_F(SpecialFiles, UnreadableFileIsRefusedAtBothPaths)
{
    const std::string locked = path("locked.json");
    std::ofstream(locked) << "{}";
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(77);
        if (access(locked.c_str(), R_OK) == 0)
            _exit(77); // this user reads it anyway
        expect_refused(locked, "Permission denied");
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot make a file unreadable for this process (no unprivileged user)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unreadable file was not refused as expected";
}

} // namespace

// A path that runs through a regular file (ENOTDIR) is a file that is not there, as a missing
// one is: no error of its own, the other file stays in force.
TEST_F(SpecialFiles, PathThroughAFileIsMissingAndSilent)
{
    const std::string file = path("plain");
    std::ofstream(file) << "{}";
    const std::string through = file + "/c7e.json";
    const std::string shipped = VC7E_SHIPPED_CONF;
    for (const auto &[default_path, override_path] :
         {std::pair{shipped, through}, std::pair{through, shipped}}) {
        SCOPED_TRACE(default_path + " | " + override_path);
        logcap_clear();
        EXPECT_EQ(config_load(default_path.c_str(), override_path.c_str()), VL_OK);
        EXPECT_TRUE(stored("music"));
        for (const logcap::entry &e : logcap::entries())
            EXPECT_EQ(e.text.find(through), std::string::npos) << e.text;
        EXPECT_FALSE(rel::logged_at(LOG_ERR));
        config_free();
    }
}
