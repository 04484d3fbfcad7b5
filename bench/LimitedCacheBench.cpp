// A forward walk over 1,000,000 rows with the limited cache (100 rows held) against the full
// cache, each in a process of its own so that its peak memory is its own: in the order of the
// key, and in the order of a text column of ten values (a run of ties the window crosses
// again and again, each turn answered from the edge row on); then 20 turns in the middle.
//   ./build/bench/limitedcache_bench [rows]
#include "datasets/FIBDataSet.h"
#include "fixtures/FbFixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace qnl;

// Walks every row and reads one value of each; prints the time and the process's peak memory.
int Walk(const std::string& Path, const std::string& Order, bool Limited) {
    TFIBDatabase db;
    db.SetDBName(Path);
    db.ConnectParams().SetUserName("SYSDBA");
    db.SetSQLDialect(3);
    db.Open();
    TFIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    tr.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
    TFIBDataSet ds;
    ds.SetDatabase(&db);
    ds.SetTransaction(&tr);
    ds.SetUpdateTransaction(&tr);
    ds.SetSelectSQL("SELECT ID, I, N, V, W FROM T ORDER BY " + Order);
    if (Limited) {
        ds.CacheModelOptions().SetBufferChunks(100);
        ds.CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
    }
    const auto start = std::chrono::steady_clock::now();
    ds.Open();
    int64_t rows = 0, sum = 0;
    for (; !ds.Eof(); ds.Next(), ++rows) sum += ds.FieldByName("I")->AsInteger();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Then back and forth in the middle, each way past the rows held: every turn fetches the
    // window again from the row at its edge.
    ds.First();
    ds.MoveBy(static_cast<int>(rows / 2));
    const auto turning = std::chrono::steady_clock::now();
    for (int turn = 0; turn < 20; ++turn) ds.MoveBy(turn % 2 ? 150 : -150);
    const double turns = std::chrono::duration<double>(std::chrono::steady_clock::now() - turning).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-14s %-5s %8lld rows  %7.2f s, 20 turns %6.2f s  peak memory %7.1f MB  (sum %lld)\n",
                Limited ? "limited cache" : "full cache", ("by " + Order).c_str(), static_cast<long long>(rows), seconds,
                turns, usage.ru_maxrss / 1024.0, static_cast<long long>(sum));
    ds.Close();
    tr.Commit();
    std::fflush(stdout);   // the child ends with _Exit, which flushes nothing
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    test::PrepareFirebirdEnvironment();
    const test::TempDatabase table(
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, I INTEGER, N NUMERIC(18,4), V VARCHAR(40),\n"
        "  W VARCHAR(10) CHARACTER SET UTF8);\n"
        "CREATE INDEX T_W ON T (W, ID);\n"
        "SET TERM ^;\n"
        "EXECUTE BLOCK AS DECLARE K INTEGER = 0; BEGIN\n"
        "  WHILE (K < " + std::to_string(rows) + ") DO BEGIN\n"
        "    INSERT INTO T VALUES (:K, MOD(:K, 1000), :K / 7.0, 'row ' || :K, 'w' || MOD(:K * 7, 10));\n"
        "    K = K + 1;\n"
        "  END\n"
        "END^\n"
        "SET TERM ;^\n");
    for (const std::string order : {"ID", "W"})
        for (const bool limited : {true, false}) {
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) std::_Exit(Walk(table.Path(), order, limited));
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "the %s walk by %s failed\n", limited ? "limited" : "full", order.c_str());
                return 1;
            }
        }
    return 0;
}
