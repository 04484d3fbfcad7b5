// The script runner on files of 3,000, 6,000 and 12,000 INSERT statements: read piece by piece
// from the file with the terminator at the end of each statement's line and alone at the start
// of the next line, and, as the yardstick, the same text run whole through ExecuteScript. Time
// per statement must stay the same as the file grows (the BigO line of each family). And a file
// whose one long line (a comment of 2, 4 and 8 MB between two statements) arrives in many
// reads: time per byte must stay the same as the line grows. And files of 20,000 to 80,000
// conditional blocks, each opened on the line that closes the one before: the peak resident size
// (the PeakMB counter, read after each size in turn) must not grow with the file.
#include "client/pFIBScripter.h"
#include "fixtures/FbFixture.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace qnl;

test::TempDatabase& Database() {
    static std::unique_ptr<test::TempDatabase> db = [] {
        test::PrepareFirebirdEnvironment();
        return std::make_unique<test::TempDatabase>("CREATE TABLE T (ID INTEGER, S VARCHAR(40));\n");
    }();
    return *db;
}

std::string Script(int Count, bool TerminatorOnNextLine) {
    std::string text;
    for (int i = 0; i < Count; ++i)
        text += "INSERT INTO T (ID, S) VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')" +
                (TerminatorOnNextLine ? "\n;\n" : ";\n");
    return text;
}

std::string ScriptFile() { return Database().Dir().File("bench.sql"); }

// FileAsWritten: the file as the caller wrote it; the others write Text to it first.
enum class TWay { FileTerminatorAtLineEnd, FileTerminatorAtLineStart, WholeScript, FileAsWritten };

void Run(benchmark::State& State, TWay Way, const std::string& Text) {
    const std::string file = ScriptFile();
    if (Way != TWay::FileAsWritten) std::ofstream(file, std::ios::binary) << Text;
    TpFIBDatabase db;
    db.SynchronizeTime = false;
    db.SaveAliasParamsAfterConnect = false;
    db.SetDBName(Database().Path());
    db.ConnectParams().SetUserName("SYSDBA");
    db.SetSQLDialect(3);
    db.Open();
    TpFIBScripter runner;
    runner.SetDatabase(&db);
    for (auto _ : State) {
        if (Way == TWay::WholeScript) {
            runner.Script().SetText(Text);   // parsed again in each turn, as a new script would be
            runner.ExecuteScript();
        } else {
            runner.ExecuteFromFile(file);
        }
        State.PauseTiming();
        if (runner.TransactionInUse().Active()) runner.TransactionInUse().Commit();
        State.ResumeTiming();
    }
    db.Close();
}

void RunStatements(benchmark::State& State, TWay Way) {
    const int count = static_cast<int>(State.range(0));
    Run(State, Way, Script(count, Way == TWay::FileTerminatorAtLineStart));
    State.SetItemsProcessed(State.iterations() * count);
    State.SetComplexityN(count);
}

void BM_FileTerminatorAtLineEnd(benchmark::State& State) { RunStatements(State, TWay::FileTerminatorAtLineEnd); }
void BM_FileTerminatorAtLineStart(benchmark::State& State) { RunStatements(State, TWay::FileTerminatorAtLineStart); }
void BM_WholeScript(benchmark::State& State) { RunStatements(State, TWay::WholeScript); }

void BM_FileLongLine(benchmark::State& State) {
    const int64_t bytes = State.range(0) << 20;
    const std::string comment = "/* " + std::string(static_cast<size_t>(bytes), 'x') + " */\n";
    Run(State, TWay::FileTerminatorAtLineEnd, Script(1, false) + comment + Script(1, false));
    State.SetBytesProcessed(State.iterations() * bytes);
    State.SetComplexityN(bytes);
}

void BM_FileChainedBlocks(benchmark::State& State) {
    const int count = static_cast<int>(State.range(0));
    {
        // Written a block at a time: the text is never held whole here either.
        std::ofstream out(ScriptFile(), std::ios::binary);
        out << "{$IFDEF A}";
        for (int i = 0; i < count; ++i)
            out << "\nINSERT INTO T (ID, S) VALUES (" << i << ", 'row');\n{$ENDIF}" << (i + 1 < count ? " {$IFDEF A}" : "\n");
    }
    Run(State, TWay::FileAsWritten, "");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    State.counters["PeakMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    State.SetItemsProcessed(State.iterations() * count);
}

BENCHMARK(BM_FileTerminatorAtLineEnd)->Arg(3000)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_FileTerminatorAtLineStart)->Arg(3000)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_WholeScript)->Arg(3000)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_FileChainedBlocks)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLongLine)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
