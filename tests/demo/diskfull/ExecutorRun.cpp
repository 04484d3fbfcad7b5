// The executor running an update on a database whose file cannot grow past a limit, as on a full
// disk, run as a process of its own so that the limit binds nothing else:
//
//   executor_run DATABASE LIMIT   limits the files of the process to LIMIT bytes (a write past
//                                 it fails as a full disk fails it), runs statements that grow
//                                 the database through the window's binding, and prints each log
//                                 line as "LOG <text>" and each error as "ERROR <text>", each
//                                 error's line breaks as " | ".
#include "client/pFIBDatabase.h"
#include "core/qnlSQL_Exec.h"
#include "demo/qnlConnection_FIB.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace qnl;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    // Past the limit a write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{std::strtoull(argv[2], nullptr, 10), RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;

    TpFIBDatabase db;
    db.SetSQLDialect(3);
    db.SynchronizeTime = false;
    db.SetDBName(argv[1]);
    db.ConnectParams().SetUserName("SYSDBA");
    TQNLConnectionFIB connection;
    connection.SetDatabase(&db);
    TSQLExec exec;
    exec.ServerType = stInterBase;
    exec.SetQNLConnection(&connection);
    const auto print = [](const char* Kind, const std::string& Text) {
        std::string line;
        for (char c : Text) line += c == '\n' ? std::string(" | ") : c == '\r' ? std::string() : std::string(1, c);
        std::printf("%s %s\n", Kind, line.c_str());
    };
    exec.OnLogNextLine = [&](TObject*, const std::string& Text) { print("LOG", Text); };
    exec.OnErrorMessage = [&](TObject*, const std::string& Text) { print("ERROR", Text); };
    connection.OnErrorMessage = exec.OnErrorMessage;
    for (int i = 1; i <= 300; ++i) {
        const std::string n = std::to_string(i);
        std::string columns;
        for (int c = 1; c <= 20; ++c) columns += ", C" + std::to_string(c) + " VARCHAR(100)";
        exec.AddStatement("CREATE TABLE T" + n + " (ID INTEGER NOT NULL PRIMARY KEY" + columns + ")", skStatement,
                          "T" + n, dboTable, saCreate);
        exec.AddStatement("CREATE INDEX IX" + n + " ON T" + n + " (C1, C2)", skStatement, "IX" + n, dboIndex, saCreate);
    }
    exec.Execute();
    std::fflush(stdout);
    return 0;
}
