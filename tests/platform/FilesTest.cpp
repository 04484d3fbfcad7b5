#include "platform/Files.h"
#include "platform/IniFiles.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/FbFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <filesystem>
#include <iterator>

#include <grp.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <fcntl.h>
#include <cstdio>
#include <unistd.h>
#include <sys/stat.h>

using namespace qnl;

TEST(Files, ReadsBytesAndNarrowsUtf16WithMark) {
    test::TempDir dir;
    {
        std::ofstream(dir.File("plain.sql"), std::ios::binary) << "A\r\nB";
        std::ofstream f(dir.File("wide.sql"), std::ios::binary);
        const char wide[] = {'\xFF', '\xFE', 'O', 0, 'K', 0, '\xE4', 0};
        f.write(wide, sizeof wide);
        // Big-endian: "O", "K", U+00E4, U+1F600 (a surrogate pair).
        std::ofstream g(dir.File("wide-be.sql"), std::ios::binary);
        const char wideBe[] = {'\xFE', '\xFF', 0, 'O', 0, 'K', 0, '\xE4', '\xD8', '\x3D', '\xDE', '\x00'};
        g.write(wideBe, sizeof wideBe);
    }
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(dir.File("plain.sql"), bytes));
    EXPECT_EQ(bytes, "A\r\nB");
    ASSERT_TRUE(ReadFileBytes(dir.File("wide.sql"), bytes));
    EXPECT_EQ(bytes, "OK\xC3\xA4");
    ASSERT_TRUE(ReadFileBytes(dir.File("wide-be.sql"), bytes));
    EXPECT_EQ(bytes, "OK\xC3\xA4\xF0\x9F\x98\x80");
    EXPECT_FALSE(ReadFileBytes(dir.File("missing.sql"), bytes));
    EXPECT_FALSE(ReadFileBytes(dir.Path(), bytes));  // a folder is not a file
}

TEST(Files, FindFilesMatchesMasksAndSkipsFolders) {
    test::TempDir dir;
    for (const char* n : {"a1.sql", "a2.sql", "b.sql", "a3.txt"}) std::ofstream(dir.File(n)) << "x";
    std::filesystem::create_directory(dir.File("a4.sql"));
    auto found = FindFiles(dir.File("a?.sql"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(ExtractFileName(found[0]), "a1.sql");
    EXPECT_EQ(FindFiles(dir.File("*.sql")).size(), 3u);
    EXPECT_EQ(ExtractFilePath("/x/y/z.sql"), "/x/y/");
    EXPECT_EQ(ChangeFileExt("/x/y.z/q.sql", ".ini"), "/x/y.z/q.ini");
    EXPECT_EQ(ExtractFileExt("/x/y.z/q"), "");
}

// A writer killed before renaming its new file leaves it beside the file; the next write of the
// file removes it, and leaves a running writer's new file and other names alone.
TEST(Files, TheNextWriteRemovesTheNewFileOfAKilledWriter) {
    test::TempDir dir;
    const std::string name = dir.File("cache");
    // A writer that began its new file and was killed before the rename.
    // The child only makes system calls: the test process may run threads.
    const std::string pattern = name + ".tmp%d-17";
    std::vector<char> path(pattern.size() + 32);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        snprintf(path.data(), path.size(), pattern.c_str(), static_cast<int>(getpid()));
        const int fd = open(path.data(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0 && write(fd, "half", 4) == 4) pause();
        _exit(1);
    }
    const std::string killed = name + ".tmp" + std::to_string(writer) + "-17";
    for (int i = 0; i < 500 && !std::filesystem::exists(killed); ++i) usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(killed));
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    const std::string running = name + ".tmp" + std::to_string(getppid()) + "-5";
    const std::string oldForm = name + ".tmp123", oldFormHourOld = name + ".tmp456";
    for (const std::string& f : {running, oldForm, oldFormHourOld, name + ".tmpx-1", name + "2.tmp" + std::to_string(writer) + "-1"})
        std::ofstream(f, std::ios::binary) << "x";
    std::filesystem::last_write_time(oldFormHourOld, std::filesystem::last_write_time(oldFormHourOld) - std::chrono::hours(2));
    EXPECT_EQ(WriteFileReplacing(name, "whole"), "");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> kept{"cache", "cache.tmp123", "cache.tmp" + std::to_string(getppid()) + "-5", "cache.tmpx-1",
                                  "cache2.tmp" + std::to_string(writer) + "-1"};
    std::sort(kept.begin(), kept.end());  // the process ids decide the order
    EXPECT_EQ(left, kept);
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(name, bytes));
    EXPECT_EQ(bytes, "whole");
}

// The replaced file keeps its owner, group and mode; a writer that may not give the new file
// its owner leaves the old one as it was and says why.
TEST(Files, AReplacedFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    test::TempDir dir;
    chmod(dir.Path().c_str(), 0777);
    const std::string name = dir.File("settings.ini");
    struct stat st {};
    auto owner = [&] {
        EXPECT_EQ(stat(name.c_str(), &st), 0);
        return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777);
    };
    std::ofstream(name, std::ios::binary) << "old";
    ASSERT_EQ(chown(name.c_str(), 4321, 4322), 0);
    ASSERT_EQ(chmod(name.c_str(), 0664), 0);
    EXPECT_EQ(WriteFileReplacing(name, "new"), "");
    EXPECT_EQ(owner(), "4321:4322 436");   // 0664
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(name, bytes));
    EXPECT_EQ(bytes, "new");

    // Another user who may write the file (it is writable by all) but not give it away.
    ASSERT_EQ(chmod(name.c_str(), 0666), 0);
    const test::ChildRun other = test::RunInChild([&] {
        return setgid(4323) == 0 && setuid(4323) == 0 ? WriteFileReplacing(name, "other's") : "setuid failed";
    });
    EXPECT_TRUE(WIFEXITED(other.Status) && WEXITSTATUS(other.Status) == 0);
    EXPECT_EQ(other.Text, "Cannot write the file " + name + ": its owner (user 4321, group 4322) cannot be kept by "
                          "this user: Operation not permitted; the file is left as it was.");
    ASSERT_TRUE(ReadFileBytes(name, bytes));
    EXPECT_EQ(bytes, "new");
    EXPECT_EQ(owner(), "4321:4322 438");   // 0666
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);   // no file left behind
}

// The file's owner, run as a user of its own (no other groups), saves a file whose group it is
// not in, as the shell lets it: the file takes the owner's group and the answer says so; an
// owner in the file's group keeps it, without a word. Both through the settings file's writer.
TEST(Files, AnOwnerOutsideTheFilesGroupWritesItWithItsOwnGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a file of another user in a group not theirs";
    struct TCase {
        const char* Name;
        std::vector<gid_t> Groups;   // the owner's other groups
        const char* Owner;           // afterwards
        bool Note;
    };
    const std::vector<TCase> cases = {
        {"not in the group", {}, "4321:4321 416", true},   // 0640
        {"in the group", {4322}, "4321:4322 416", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempDir dir;
        chmod(dir.Path().c_str(), 0777);
        const std::string name = dir.File("settings.ini");
        std::ofstream(name, std::ios::binary) << "[S]\nK=old\n";
        ASSERT_EQ(chown(name.c_str(), 4321, 4322), 0);
        ASSERT_EQ(chmod(name.c_str(), 0640), 0);
        const test::ChildRun owner = test::RunInChild([&] {
            if (setgroups(c.Groups.size(), c.Groups.data()) != 0 || setgid(4321) != 0 || setuid(4321) != 0)
                return std::string("the user could not be taken");
            TMemIniFile ini(name);
            ini.WriteString("S", "K", "new");
            std::string why, note;
            const bool written = ini.UpdateFile(&why, &note);
            return std::string(written ? "written" : "refused") + "|" + why + "|" + note;
        });
        EXPECT_TRUE(WIFEXITED(owner.Status) && WEXITSTATUS(owner.Status) == 0);
        EXPECT_EQ(owner.Text, "written||" + (c.Note ? "The file " + name +
                                                           " was written with group 4321: its group 4322 cannot be "
                                                           "kept by this user (Operation not permitted)."
                                                     : std::string()));
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777),
                  c.Owner);
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(name, bytes));
        EXPECT_EQ(bytes, "[S]\nK=new\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);   // no file left behind
    }
}
