// The executor on a full disk, through the window's binding: a file limit on a process of its
// own (executor_run) stands in for the full disk, so that no mount is needed; isql then opens
// what the run left.
#include "fixtures/FbFixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qnl {
namespace {

// What executor_run printed on the database at Path with a file limit of LimitKB, one line each;
// Status is its exit status.
std::vector<std::string> RunExecutor(const std::string& Path, int LimitKB, const std::string& Mode, int& Status) {
    std::vector<std::string> lines;
    FILE* p = popen((std::string(EXECUTOR_RUN) + " '" + Path + "' " + std::to_string(LimitKB * 1024) + " " + Mode + " 2>&1")
                        .c_str(),
                    "r");
    if (!p) return {"popen failed"};
    std::string line;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), static_cast<int>(buffer.size()), p)) {
        line += buffer.data();
        if (line.back() != '\n') continue;
        line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    Status = pclose(p);
    return lines;
}

// Once the disk is full, each statement sent to the database fails again, and after a few such
// failed writes the engine writes a page over the database's header (isql running the same
// statements without -b does the same; with -b, which stops at the first error, it never
// does): the run stops at the first failed write. At 2900 and 3000 KB a run that went on
// destroyed the header (at 2900 it was also ended by the engine); at 2000 KB the first failure
// is an "unsuccessful metadata update" caused by the failed write. Each run works on a copy of
// one database, whose forced writes are off only to make the runs quick (they fail alike with
// them on).
TEST(ExecutorDiskFull, TheRunStopsAtTheFirstFailedWriteAndTheDatabaseStaysWhole) {
    test::PrepareFirebirdEnvironment();
    const test::TempDatabase db("CREATE TABLE SEED (ID INTEGER);\nINSERT INTO SEED VALUES (42);\n");
    ASSERT_EQ(std::system(("gfix -write async -user SYSDBA '" + db.Path() + "'").c_str()), 0);
    for (const int limitKB : {2000, 2900, 3000}) {
        SCOPED_TRACE(testing::Message() << "limit " << limitKB << " KB");
        const std::string path = db.Dir().File(std::to_string(limitKB) + ".fdb");
        std::filesystem::copy_file(db.Path(), path);
        int status = 0;
        const std::vector<std::string> lines = RunExecutor(path, limitKB, "", status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        // Nothing is sent after the first failure, which is the write that did not fit.
        size_t firstError = lines.size(), lastSent = 0, breaks = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("ERROR ", 0) == 0 && firstError == lines.size()) firstError = i;
            if (lines[i].rfind("LOG < Exec SQL >", 0) == 0) lastSent = i;
            if (lines[i] == "LOG < Break: the database cannot go on! >") ++breaks;
        }
        ASSERT_LT(firstError, lines.size());
        EXPECT_NE(lines[firstError].find("I/O error during \"write"), std::string::npos) << lines[firstError];
        EXPECT_LT(lastSent, firstError);
        EXPECT_EQ(breaks, 1u);
        std::string out;
        test::RunIsqlScript(db.Dir(), "-q -user SYSDBA '" + path + "'", "SELECT '<<' || ID || '>>' FROM SEED;\n", out);
        EXPECT_EQ(test::Marked(out), std::vector<std::string>{"42"}) << out;
    }
}

// Rows inserted in one transaction until a page no longer fits: the failed INSERT stops the run,
// every INSERT before it is reported rolled back (the transaction went with the failed write),
// and nothing more is sent, no commit at the disconnect either; isql finds none of the rows.
TEST(ExecutorDiskFull, RowsLostWithAFailedWriteAreReportedRolledBackAndNotCommitted) {
    test::PrepareFirebirdEnvironment();
    const test::TempDatabase db("CREATE TABLE SEED (ID INTEGER);\nINSERT INTO SEED VALUES (42);\n");
    ASSERT_EQ(std::system(("gfix -write async -user SYSDBA '" + db.Path() + "'").c_str()), 0);
    int status = 0;
    const std::vector<std::string> lines = RunExecutor(db.Path(), 3000, "rows", status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::vector<std::string> sent, rolledBack, errors;
    for (const std::string& l : lines) {
        if (l.rfind("LOG < Exec SQL >: R", 0) == 0 && l != "LOG < Exec SQL >: R: create") sent.push_back(l.substr(18));
        if (l.rfind("LOG < Rolled back >: ", 0) == 0) rolledBack.push_back(l.substr(21));
        if (l.rfind("ERROR ", 0) == 0) errors.push_back(l);
    }
    std::string all;
    for (const std::string& l : lines) all += l.substr(0, 200) + "\n";
    ASSERT_GE(sent.size(), 2u) << all;
    ASSERT_EQ(errors.size(), 1u) << all;
    EXPECT_NE(errors[0].find("I/O error during \"write"), std::string::npos) << errors[0];
    // The last one sent is the one that failed.
    sent.pop_back();
    EXPECT_EQ(rolledBack, sent);
    // The summary is the executor's last log line (a sanitized build prints its report after it).
    std::string last;
    for (const std::string& l : lines)
        if (l.rfind("LOG ", 0) == 0) last = l;
    EXPECT_EQ(last, "LOG < Script executed: " + std::to_string(sent.size() + 1) + " errors... >") << all;
    std::string out;
    test::RunIsqlScript(db.Dir(), "-q -user SYSDBA '" + db.Path() + "'",
                        "SELECT '<<' || COUNT(*) || '>>' FROM R;\nSELECT '<<' || ID || '>>' FROM SEED;\n", out);
    EXPECT_EQ(test::Marked(out), (std::vector<std::string>{"0", "42"})) << out;
}

} // namespace
} // namespace qnl
