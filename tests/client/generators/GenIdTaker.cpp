// A program taking generator values through a database's generators cache, as one of several
// programs sharing a cache file would, for the tests of the cache under several processes.
//
//   genid_taker CONNECTION PASSWORD CACHE_FILE GENERATOR STEP TAKES
//
// Attaches as SYSDBA with the cache file set for every generator (blocks of STEP values), prints
// "READY" and waits until its standard input ends, so that several start taking at once; then
// prints the answer of each of TAKES calls of Gen_Id(GENERATOR, 1), one a line. An error ends it
// with "error: " and the message as its last line.
#include "client/pFIBDatabase.h"

#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>

using namespace qnl;

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: genid_taker CONNECTION PASSWORD CACHE_FILE GENERATOR STEP TAKES\n");
        return 2;
    }
    try {
        TpFIBDatabase database;
        database.SynchronizeTime = false;
        database.SaveAliasParamsAfterConnect = false;
        database.SetDBName(argv[1]);
        database.ConnectParams().SetUserName("SYSDBA");
        database.ConnectParams().SetPassword(argv[2]);
        database.SetSQLDialect(3);
        database.Open();
        TGeneratorsCache& cache = database.GeneratorsCache();
        cache.CacheFileName = argv[3];
        cache.UseGeneratorCache = forAll;
        cache.DefaultStep = std::stoi(argv[5]);
        std::printf("READY\n");
        std::fflush(stdout);
        char go;
        while (read(0, &go, 1) > 0) {}
        const int takes = std::stoi(argv[6]);
        for (int i = 0; i < takes; ++i) std::printf("%lld\n", static_cast<long long>(database.Gen_Id(argv[4], 1)));
        database.Close();
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
    }
    std::fflush(stdout);
    return 0;
}
