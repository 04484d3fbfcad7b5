// Memory of a data set that keeps reading one row again while another attachment replaces its
// memo: each cycle another user commits a new 20 KB body for row 1, the data set reads the row
// again (Refresh, or the re-read of a protected edit), the user edits the record, reads the memo
// and cancels. Four runs (Refresh or protected edit, with and without cached updates), each in a
// process of its own; the resident memory is printed every 1,000 cycles, and stays flat when
// every body no record can show any more is freed.
//   ./build/bench/blobmemory_bench [cycles]
#include "client/FIBQuery.h"
#include "datasets/pFIBDataSet.h"
#include "fixtures/FbFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace qnl;

// The process's resident memory in MB.
double ResidentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int Run(const std::string& Path, int Cycles, bool Protected, bool Cached) {
    auto connect = [&](TFIBDatabase& Db) {
        Db.SetDBName(Path);
        Db.ConnectParams().SetUserName("SYSDBA");
        Db.ConnectParams().SetCharSet("UTF8");
        Db.SetSQLDialect(3);
        Db.Open();
    };
    TFIBDatabase db, other;
    connect(db);
    connect(other);
    TFIBTransaction read, update, otherTr;
    read.SetDefaultDatabase(&db);
    read.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
    update.SetDefaultDatabase(&db);
    update.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
    otherTr.SetDefaultDatabase(&other);
    TFIBQuery replace;
    replace.SetDatabase(&other);
    replace.SetTransaction(&otherTr);
    replace.SQL().SetText("UPDATE T SET MT = ?MT WHERE ID = 1");
    TpFIBDataSet ds;
    ds.SetDatabase(&db);
    ds.SetTransaction(&read);
    ds.SetUpdateTransaction(&update);
    ds.SetCachedUpdates(Cached);
    if (Protected) ds.SetOptions(ds.Options() | SetOf<TpFIBDsOptions>(poProtectedEdit));
    TAutoUpdateOptions& au = ds.AutoUpdateOptions();
    au.AutoReWriteSqls = true;
    au.CanChangeSQLs = true;
    au.SetUpdateTableName("T");
    au.SetKeyFields("ID");
    ds.SetSelectSQL("SELECT ID, V, N, MT FROM T ORDER BY ID");
    ds.Open();
    std::printf("%-14s %-17s", Protected ? "protected edit" : "Refresh", Cached ? "cached updates" : "no cached updates");
    const double start = ResidentMB();
    std::printf("  start %6.1f MB;", start);
    size_t length = 0;
    for (int cycle = 1; cycle <= Cycles; ++cycle) {
        otherTr.StartTransaction();
        replace.ParamByName("MT").SetAsString(std::string(20000, static_cast<char>('a' + cycle % 26)) + std::to_string(cycle));
        replace.ExecQuery();
        otherTr.Commit();
        if (!Protected) ds.Refresh();
        ds.Edit();
        length += ds.FieldByName("MT")->AsString().size();
        ds.Cancel();
        // The lock of a protected edit ends with the transaction, before the next user's update.
        if (update.Active()) update.Rollback();
        if (cycle % 1000 == 0) std::printf(" %d: %+.1f MB;", cycle, ResidentMB() - start);
    }
    std::printf("  (%zu bytes read)\n", length);
    ds.Close();
    if (read.Active()) read.Commit();
    std::fflush(stdout);   // the child ends with _Exit, which flushes nothing
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 5000;
    test::PrepareFirebirdEnvironment();
    const test::TempDatabase table("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20), N INTEGER, MT BLOB SUB_TYPE TEXT);\n"
                                   "INSERT INTO T VALUES (1, 'a', 10, 'memo one');\nCOMMIT;\n");
    std::printf("%d cycles: another user commits a 20 KB body, the row is read again, Edit, the memo read, Cancel\n", cycles);
    for (const bool isProtected : {false, true})
        for (const bool cached : {false, true}) {
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                int code = 1;
                try {
                    code = Run(table.Path(), cycles, isProtected, cached);
                } catch (const std::exception& e) {
                    std::printf("\nfailed: %s\n", e.what());
                    std::fflush(stdout);
                }
                _Exit(code);
            }
            int status = 0;
            waitpid(child, &status, 0);
        }
    return 0;
}
