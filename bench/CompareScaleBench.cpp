// How the comparison of two structures grows with the schema: generated workloads (Workload.h)
// at N = 2000, 4000 and 10,000 tables, master against target, both read from their scripts by the
// script reader; the comparison alone is timed (best of the runs), each run on freshly read
// structures, since a comparison marks the structures it works on.
// Two workloads by default, each in a table of its own: the routine-heavy one, and the
// domain-heavy one, whose domains type the columns of many tables and differ on both sides (the
// domain pass looks at the columns of each domain it changes).
// The goal: linear growth, the comparison at N=10,000 taking at most 5.5 times its N=2000 time.
// Wall time and the thread's CPU time are both printed: on a loaded machine the CPU time is the
// steadier of the two, the ratio is given for each.
// With --write the update script of each workload and N goes to folder/<workload>-update<N>.sql,
// to compare two builds byte for byte.
//   ./build/bench/compare_scale_bench [--road | --routines | --domains] [--runs R] [--write folder] [N ...]
// --road takes the road workload, --routines or --domains one of the two alone.
#include "Workload.h"

#include "interbase/qnlIBSQLExec.h"
#include "interbase/qnlScriptExtract.h"

#include "core/qnlDBStructure.h"
#include "fixtures/FbFixture.h"
#include "objects/qnlQuarnel.h"
#include "platform/StringList.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qnl;

double Seconds(std::chrono::steady_clock::duration D) { return std::chrono::duration<double>(D).count(); }

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool Read(TDBStructure& S, const std::string& File) {
    S.Objs()->IBServerOptions.SQLServerVersion = st_Firebird_30;
    TIBScriptExtract x;
    x.OnErrorMessage = [](TObject*, const std::string&) {};
    x.SetDBStructure(&S);
    x.SetScriptFileName(File);
    const bool ok = x.ExtractDatabase();
    x.SetDBStructure(nullptr);
    return ok;
}

struct TResult {
    double Read = 1e9, Compare = 1e9, CompareCpu = 1e9;
    int Statements = 0;
    std::string Script;
};

enum class TWorkload { Road, Routines, Domains };

const char* Name(TWorkload W) {
    switch (W) {
    case TWorkload::Road: return "road";
    case TWorkload::Routines: return "routines";
    default: return "domains";
    }
}

std::string Script(TWorkload W, int N, bool Target) {
    switch (W) {
    case TWorkload::Road: return bench::WorkloadScript(N, Target);
    case TWorkload::Routines: return bench::RoutineWorkloadScript(N, Target);
    default: return bench::DomainWorkloadScript(N, Target);
    }
}

bool Measure(int N, TWorkload Workload, int Runs, const test::TempDir& Dir, TResult& Result) {
    const std::string master = Dir.File(std::string(Name(Workload)) + "-master" + std::to_string(N) + ".sql");
    const std::string target = Dir.File(std::string(Name(Workload)) + "-target" + std::to_string(N) + ".sql");
    std::ofstream(master, std::ios::binary) << Script(Workload, N, false);
    std::ofstream(target, std::ios::binary) << Script(Workload, N, true);
    for (int r = 0; r < Runs; ++r) {
        auto m = std::make_unique<TDBStructure>(), t = std::make_unique<TDBStructure>();
        const auto readStart = std::chrono::steady_clock::now();
        if (!Read(*m, master) || !Read(*t, target) || m->Objs()->List(olTables).Count() != N) {
            std::fprintf(stderr, "the %s N=%d scripts did not read cleanly\n", Name(Workload), N);
            return false;
        }
        Result.Read = std::min(Result.Read, Seconds(std::chrono::steady_clock::now() - readStart));
        TIBSQLExec exec;
        exec.IBServerOptions.SQLServerVersion = st_Firebird_30;
        TQuarnel q;
        q.OnErrorMessage = [](TObject*, const std::string&) {};
        q.SetDBStructureMaster(m.get());
        q.SetDBStructureTarget(t.get());
        q.SetSQLExec(&exec);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        q.Compare();
        Result.CompareCpu = std::min(Result.CompareCpu, ThreadCpuSeconds() - cpuStart);
        Result.Compare = std::min(Result.Compare, Seconds(std::chrono::steady_clock::now() - start));
        Result.Statements = exec.StatementCount();
        if (r == 0) {
            TStringList lines;
            exec.GetScriptText(lines, false);
            Result.Script = lines.Text();
        }
        q.SetSQLExec(nullptr);
        q.SetDBStructureMaster(nullptr);
        q.SetDBStructureTarget(nullptr);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<TWorkload> workloads{TWorkload::Routines, TWorkload::Domains};
    int runs = 3;
    std::string folder;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--road")
            workloads = {TWorkload::Road};
        else if (a == "--routines")
            workloads = {TWorkload::Routines};
        else if (a == "--domains")
            workloads = {TWorkload::Domains};
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--write" && i + 1 < argc)
            folder = argv[++i];
        else
            sizes.push_back(std::max(1, std::atoi(a.c_str())));
    }
    if (sizes.empty()) sizes = {2000, 4000, 10000};
    const test::TempDir dir;
    for (TWorkload w : workloads) {
        std::printf("%s workload, best of %d runs\n",
                    w == TWorkload::Road ? "road" : w == TWorkload::Routines ? "routine-heavy" : "domain-heavy", runs);
        std::printf("%8s %10s %12s %10s %12s %10s %10s\n", "N", "read (s)", "compare (s)", "ratio", "compare cpu", "ratio",
                    "statements");
        double first = 0, firstCpu = 0;
        for (int n : sizes) {
            TResult r;
            if (!Measure(n, w, runs, dir, r)) return 1;
            if (first == 0) first = r.Compare;
            if (firstCpu == 0) firstCpu = r.CompareCpu;
            std::printf("%8d %10.3f %12.3f %9.2fx %12.3f %9.2fx %10d\n", n, r.Read, r.Compare, r.Compare / first,
                        r.CompareCpu, r.CompareCpu / firstCpu, r.Statements);
            std::fflush(stdout);
            if (!folder.empty())
                std::ofstream(folder + "/" + Name(w) + "-update" + std::to_string(n) + ".sql", std::ios::binary) << r.Script;
        }
    }
    std::printf("goal: the comparison at N=10000 at most 5.5x its N=2000 time (linear growth); ratios to the first N\n");
    return 0;
}
