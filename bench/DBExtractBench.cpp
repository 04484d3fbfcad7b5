// Reading a large schema from a database: the database extractor through the binding, side by
// side with isql-fb -x on the same database, timed in turn so both see the same machine load.
// Builds the generated workload's master database (Workload.h) of N tables, the routine-heavy one
// with --routines, or reads the one given (a database an earlier run kept with --keep).
//   ./build/bench/dbextract_bench [N] [runs] [--routines] [--keep folder | database] [--reader-only] [--no-count]
// --reader-only leaves isql-fb out, --no-count the counted run (for profilers).
// The goal on the routine-heavy shape at N=2000 and N=4000: the extractor takes at most 0.25x
// the time of isql-fb -x (both embedded, best of the runs). Wall time and CPU time (this
// process's, isql-fb's) are both printed: on a loaded machine the CPU time is the steadier.
// After the timed runs it reads the database once more through a library that counts the
// client calls (ClientCallCount.cpp), and prints them per reading step: their number, not the
// rows' size, is what the embedded engine's time follows.
#include "Workload.h"
#include "demo/qnlConnection_FIB.h"
#include "interbase/qnlIBDBExtract.h"

#include "core/qnlDBStructure.h"
#include "fixtures/FbFixture.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace qnl;

// isql-fb commits every DDL statement; with forced writes each commit waits for the disk, so
// the database is created first and switched to asynchronous writes before the objects go in.
std::string BuildDatabase(const std::string& Folder, int N, bool Routines) {
    const std::string path = Folder + (Routines ? "/routines" : "/road") + std::to_string(N) + ".fdb";
    const std::string create = "SET SQL DIALECT 3;\nCREATE DATABASE '" + path + "' DEFAULT CHARACTER SET UTF8;\n";
    const std::string objects = "CONNECT '" + path + "';\n" +
                                (Routines ? bench::RoutineWorkloadObjects(N, false) : bench::WorkloadObjects(N, false)) +
                                "\nCOMMIT;\n";
    std::string out;
    if (test::RunIsqlScript(test::TempDir(), "-q -b", create, out) != 0 ||
        std::system(("gfix -write async '" + path + "'").c_str()) != 0 ||
        test::RunIsqlScript(test::TempDir(), "-q -b", objects, out) != 0) {
        std::fprintf(stderr, "building the database failed:\n%s\n", out.c_str());
        return {};
    }
    return path;
}

double Seconds(std::chrono::steady_clock::duration D) { return std::chrono::duration<double>(D).count(); }

// The CPU time (user and system) this process, or its ended children, have used so far: the
// embedded engine works in the process that calls it, so on a loaded machine this is the steadier
// measure of the two readers' work.
double CpuSeconds(int Who) {
    rusage u{};
    getrusage(Who, &u);
    const auto s = [](const timeval& T) { return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// The counting library's totals per entry point, read through its own function.
using TCallCounts = std::map<std::string, unsigned long>;

class TCallCounter {
public:
    TCallCounter() {
#ifdef QNL_CALL_COUNT_LIBRARY
        FHandle = dlopen(QNL_CALL_COUNT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (FHandle) FRead = reinterpret_cast<TRead>(dlsym(FHandle, "qnl_client_call_counts"));
#endif
    }
    ~TCallCounter() {
        if (FHandle) dlclose(FHandle);
    }
    TCallCounter(const TCallCounter&) = delete;
    TCallCounter& operator=(const TCallCounter&) = delete;

    bool Available() const { return FRead != nullptr; }
    const char* LibraryName() const {
#ifdef QNL_CALL_COUNT_LIBRARY
        return QNL_CALL_COUNT_LIBRARY;
#else
        return "";
#endif
    }
    TCallCounts Now() const {
        TCallCounts counts;
        if (!FRead) return counts;
        const char* name = nullptr;
        unsigned long calls = 0;
        const int n = FRead(0, &name, &calls);
        for (int i = 0; i < n; ++i) {
            FRead(i, &name, &calls);
            counts[name] = calls;
        }
        return counts;
    }

private:
    using TRead = int (*)(int, const char**, unsigned long*);
    void* FHandle = nullptr;
    TRead FRead = nullptr;
};

// One reading step's client calls, the busiest entry points first.
std::string CallLine(const TCallCounts& Before, const TCallCounts& After) {
    std::vector<std::pair<unsigned long, std::string>> calls;
    unsigned long total = 0;
    for (const auto& [name, count] : After) {
        const auto it = Before.find(name);
        const unsigned long n = count - (it == Before.end() ? 0 : it->second);
        if (n == 0) continue;
        total += n;
        calls.emplace_back(n, name);
    }
    std::sort(calls.begin(), calls.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
    std::string s = std::to_string(total);
    for (const auto& [n, name] : calls) s += " " + name + "=" + std::to_string(n);
    return s;
}

struct TRun {
    bool Ok = false;
    int Tables = 0;
    std::string Errors;
    std::string Steps;  // each step's time (or client calls) from one log line to the next
};

// One extraction of the database at Path through the library named (the default when empty).
TRun ExtractOnce(const std::string& Path, const std::string& Library, const TCallCounter* Counter) {
    TRun run;
    TFIBDatabase database;
    database.SetDBName(Path);
    if (!Library.empty()) database.SetLibraryName(Library);
    database.ConnectParams().SetUserName("SYSDBA");
    database.SynchronizeTime = false;
    // As the window's data module sets its databases: a database object left at dialect 1 costs
    // the connection a second attach to take the database's dialect 3.
    database.SetSQLDialect(3);
    TQNLConnectionFIB connection;
    connection.SetDatabase(&database);
    TDBStructure structure;
    TIBDBExtract extractor;
    extractor.ShowFullLog = false;
    extractor.SetQNLConnection(&connection);
    extractor.SetDBStructure(&structure);
    extractor.OnErrorMessage = [&](TObject*, const std::string& Text) { run.Errors += Text + "\n"; };
    auto last = std::chrono::steady_clock::now();
    TCallCounts lastCalls = Counter ? Counter->Now() : TCallCounts();
    std::string lastText = "start";
    const auto closeStep = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (Counter) {
            const TCallCounts calls = Counter->Now();
            run.Steps += "  " + lastText + " " + CallLine(lastCalls, calls) + "\n";
            lastCalls = calls;
        } else {
            run.Steps += "  " + lastText + " " + std::to_string(Seconds(now - last)) + " s\n";
        }
        last = now;
    };
    extractor.SetOnLogNextLine([&](TObject*, const std::string& Text) {
        closeStep();
        lastText = Text;
    });
    run.Ok = extractor.ExtractDatabase();
    closeStep();
    run.Tables = structure.Objs()->List(olTables).Count();
    extractor.SetQNLConnection(nullptr);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    int n = 2000, runs = 3;
    bool routines = false, readerOnly = false, count = true;
    std::string where, keepFolder;
    std::vector<std::string> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--routines")
            routines = true;
        else if (a == "--reader-only")
            readerOnly = true;
        else if (a == "--no-count")
            count = false;
        else if (a == "--keep" && i + 1 < argc)
            keepFolder = argv[++i];
        else if (!a.empty() && a[0] != '-' && std::strspn(a.c_str(), "0123456789") == a.size())
            numbers.push_back(a);
        else
            where = a;
    }
    if (!numbers.empty()) n = std::max(1, std::atoi(numbers[0].c_str()));
    if (numbers.size() > 1) runs = std::max(1, std::atoi(numbers[1].c_str()));
    test::PrepareFirebirdEnvironment();
    struct stat st {};
    if (!where.empty() && stat(where.c_str(), &st) != 0) {
        std::fprintf(stderr, "no database %s\n", where.c_str());
        return 1;
    }
    const test::TempDir dir;
    std::string path = where;
    if (path.empty()) {
        std::printf("building the %s database (N=%d)...\n", routines ? "routine-heavy" : "workload", n);
        std::fflush(stdout);
        path = BuildDatabase(keepFolder.empty() ? dir.Path() : keepFolder, n, routines);
        if (path.empty()) return 1;
        if (!keepFolder.empty()) std::printf("kept: %s\n", path.c_str());
    }
    std::printf("database: %s\n", path.c_str());

    double best = 1e9, bestIsql = 1e9, bestCpu = 1e9, bestIsqlCpu = 1e9;
    int tables = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds(RUSAGE_SELF);
        const TRun run = ExtractOnce(path, "", nullptr);
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
        bestCpu = std::min(bestCpu, CpuSeconds(RUSAGE_SELF) - cpuStart);
        if (!run.Ok) {
            std::fprintf(stderr, "extraction failed:\n%s", run.Errors.c_str());
            return 1;
        }
        if (r == runs - 1) std::printf("steps of the last run:\n%s", run.Steps.c_str());
        tables = run.Tables;
        if (readerOnly) continue;

        const auto isqlStart = std::chrono::steady_clock::now();
        const double isqlCpuStart = CpuSeconds(RUSAGE_CHILDREN);
        std::string text;
        try {
            text = test::ExtractSchema(path);
        } catch (const std::exception& e) {
            // Also what a run beyond the fixture's 600 s bound on isql-fb ends in.
            std::fprintf(stderr, "isql-fb -x failed after %.0f s: %.300s\n",
                         Seconds(std::chrono::steady_clock::now() - isqlStart), e.what());
            return 1;
        }
        bestIsql = std::min(bestIsql, Seconds(std::chrono::steady_clock::now() - isqlStart));
        bestIsqlCpu = std::min(bestIsqlCpu, CpuSeconds(RUSAGE_CHILDREN) - isqlCpuStart);
        if (text.empty()) return 1;
    }
    if (count) {
        const TCallCounter counter;
        if (counter.Available()) {
            const TRun run = ExtractOnce(path, counter.LibraryName(), &counter);
            if (run.Ok)
                std::printf("client calls per step (one more run, counted):\n%s", run.Steps.c_str());
            else
                std::fprintf(stderr, "the counted run failed:\n%s", run.Errors.c_str());
        }
    }
    std::printf("tables read: %d\n", tables);
    std::printf("database extractor: %.3f s, CPU %.3f s (best of %d)\n", best, bestCpu, runs);
    if (readerOnly) return 0;
    std::printf("isql-fb -x:         %.3f s, CPU %.3f s (best of %d)\n", bestIsql, bestIsqlCpu, runs);
    std::printf("ratio extractor / isql: %.2f, CPU %.2f (goal on the routine-heavy shape at N=2000 and 4000: at most 0.25)\n",
                best / bestIsql, bestCpu / bestIsqlCpu);
    double load[3] = {};
    if (getloadavg(load, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
