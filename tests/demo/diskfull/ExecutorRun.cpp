// The executor running an update on a database whose file cannot grow past a limit, as on a full
// disk, run as a process of its own so that the limit binds nothing else:
//
//   executor_run DATABASE LIMIT [rows]
//                                 limits the files of the process to LIMIT bytes (a write past
//                                 it fails as a full disk fails it), runs statements that grow
//                                 the database through the window's binding (tables and indices;
//                                 with "rows", one table and then rows in one transaction), and
//                                 prints each log line as "LOG <text>" and each error as
//                                 "ERROR <text>", each error's line breaks as " | ".
#include "client/pFIBDatabase.h"
#include "core/qnlSQL_Exec.h"
#include "demo/qnlConnection_FIB.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace qnl;

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const bool rows = argc == 4 && std::string(argv[3]) == "rows";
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
    if (rows) {
        exec.AddStatement("CREATE TABLE R (S VARCHAR(8000))", skStatement, "R", dboTable, saCreate);
        // Letters the engine's compression cannot shorten.
        uint32_t seed = 1;
        for (int i = 1; i <= 1000; ++i) {
            std::string value(7000, ' ');
            for (char& c : value) {
                seed = seed * 1103515245u + 12345u;
                c = static_cast<char>('a' + (seed >> 16) % 26);
            }
            exec.AddStatement("INSERT INTO R VALUES ('" + value + "')", skInsert, "R" + std::to_string(i), dboTable,
                              saInsert);
        }
    }
    for (int i = 1; i <= (rows ? 0 : 300); ++i) {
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
