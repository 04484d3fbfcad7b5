// The random round-trip checker, run by hand:
//   ./build/bench/roundtrip_check [pairs=100] [first seed=1] [--jobs N] [--road database|script]
//                                 [--no-minimise] [--details] [--show] [--first-shapes] [--extra-shapes]
//                                 [--scripts folder]
// Generates the pairs of seeds first .. first+pairs-1 and takes each through both roads (or the
// one named), each pair in a process of its own, N at a time (default: one per core). A failing
// pair is printed with its seed; at the end the failures are grouped into families by their
// stage and Firebird's message, and the first pair of each family is minimised (dropping objects
// and mutations while it fails the same way) and printed whole: master and target DDL, the
// update script and Firebird's error. --details prints each failing pair so, unminimised;
// --show prints the pairs' DDL instead of checking them; --first-shapes makes the pairs of the
// first shapes alone, as the checker made a seed's pair before the others came; --extra-shapes
// adds to each pair tables with rules over several columns, then target rows and DDL triggers
// that stand in the update's way, and keys and unique indexes over rows the update fills or
// reads anew, shapes the pairs otherwise never have, drawn apart so that a seed's other objects
// stay as they were. --scripts writes the update script of each pair and
// road to folder/seed<N>-<road>.sql, to compare two builds byte for byte.
// A pair isql refuses to build is the generator's fault and counted apart. A road whose script
// isql refuses for the target's rows, below a warning that the server would refuse it where rows
// are so, passes only when the product's executor refuses that script before running any of it;
// such roads are counted.
#include "RoundTrip.h"

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qnl::roundtrip;

namespace {

// Set by SIGINT or SIGTERM: start no more pairs, finish those running and sum up what ran.
volatile std::sig_atomic_t Stopping = 0;
void Stop(int) { Stopping = 1; }

// Runs Work(i) for every i below Count, each in a process of its own, Jobs at a time. Done(i,
// what Work answered, how the process ended: empty when it ended well) runs in this process as
// each finishes. A process still running after Seconds is ended as a hang.
void RunInProcesses(size_t Count, int Jobs, int Seconds, const std::function<std::string(size_t)>& Work,
                    const std::function<void(size_t, const std::string&, const std::string&)>& Done) {
    struct TChild {
        pid_t Pid;
        int Fd;
        size_t Index;
        std::string Out;
    };
    std::vector<TChild> running;
    size_t next = 0;
    while ((next < Count && !Stopping) || !running.empty()) {
        while (next < Count && !Stopping && static_cast<int>(running.size()) < Jobs) {
            int fds[2];
            if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL); // a stopped run leaves no worker behind
                close(fds[0]);
                alarm(static_cast<unsigned>(Seconds));
                std::string out;
                int code = 0;
                try {
                    out = Work(next);
                } catch (const std::exception& e) {
                    out = e.what();
                    code = 3;
                }
                for (size_t at = 0; at < out.size();) {
                    const ssize_t n = write(fds[1], out.data() + at, out.size() - at);
                    if (n <= 0) break;
                    at += static_cast<size_t>(n);
                }
                std::fflush(nullptr);
                _exit(code);
            }
            close(fds[1]);
            running.push_back({pid, fds[0], next++, {}});
        }
        std::vector<pollfd> polls;
        for (const TChild& c : running) polls.push_back({c.Fd, POLLIN, 0});
        if (polls.empty()) continue;
        if (poll(polls.data(), polls.size(), -1) < 0) continue; // a signal: look at Stopping again
        for (size_t i = running.size(); i-- > 0;) {
            if (!polls[i].revents) continue;
            char buf[65536];
            const ssize_t n = read(running[i].Fd, buf, sizeof buf);
            if (n > 0) {
                running[i].Out.append(buf, static_cast<size_t>(n));
                continue;
            }
            close(running[i].Fd);
            int status = 0;
            waitpid(running[i].Pid, &status, 0);
            std::string ended;
            if (WIFSIGNALED(status))
                ended = WTERMSIG(status) == SIGALRM ? "ran for " + std::to_string(Seconds) + " s: a hang"
                                                    : std::string("killed by ") + strsignal(WTERMSIG(status));
            else if (WEXITSTATUS(status) != 0)
                ended = "failed: " + running[i].Out;
            const TChild child = running[i];
            running.erase(running.begin() + static_cast<long>(i));
            Done(child.Index, child.Out, ended);
        }
    }
}

// A pair's roads in a process of their own, so that a crash or a hang is a failure too.
TOutcome CheckIsolated(const TPair& Pair, const std::vector<TRoad>& Roads) {
    TOutcome outcome;
    RunInProcesses(1, 1, 900, [&](size_t) { return Serialize(CheckPair(Pair, Roads)); },
                   [&](size_t, const std::string& Out, const std::string& Ended) {
                       if (Ended.empty()) {
                           outcome = Deserialize(Out);
                           return;
                       }
                       for (TRoad r : Roads) outcome.Roads[r] = {"crash", Ended, "", "", ""};
                   });
    return outcome;
}

struct TFamily {
    TRoad Road;
    std::vector<unsigned> Seeds;
};

} // namespace

int main(int argc, char** argv) {
    unsigned pairs = 100, first = 1;
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<TRoad> roads{rDatabase, rScript};
    bool minimise = true, show = false, details = false;
    TShapes shapes = TShapes::All;
    bool extra = false;
    std::vector<std::string> numbers;
    std::string scripts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--jobs" && i + 1 < argc) jobs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--road" && i + 1 < argc) roads = {std::string(argv[++i]) == "script" ? rScript : rDatabase};
        else if (a == "--no-minimise") minimise = false;
        else if (a == "--show") show = true;
        else if (a == "--details") details = true;
        else if (a == "--first-shapes") shapes = TShapes::First;
        else if (a == "--extra-shapes") extra = true;
        else if (a == "--scripts" && i + 1 < argc) scripts = argv[++i];
        else if (!a.empty() && a[0] != '-') numbers.push_back(a);
        else {
            std::fprintf(stderr, "usage: %s [pairs] [first seed] [--jobs N] [--road database|script] [--no-minimise] [--details] [--show] [--first-shapes] [--extra-shapes] [--scripts folder]\n", argv[0]);
            return 2;
        }
    }
    if (numbers.size() > 0) pairs = static_cast<unsigned>(std::stoul(numbers[0]));
    if (numbers.size() > 1) first = static_cast<unsigned>(std::stoul(numbers[1]));
    if (show) {
        for (unsigned seed = first; seed < first + pairs; ++seed) {
            const TPair pair = GeneratePair(seed, shapes, extra);
            std::printf("-- seed %u, databases in %s\n-- master:\n%s-- target:\n%s", seed, pair.CharSet.c_str(),
                        RenderSide(pair, sMaster).c_str(), RenderSide(pair, sTarget).c_str());
        }
        return 0;
    }
    // The embedded engines of this run share a lock folder of their own: the tests' shared one is
    // busy with every test process of the user. No other process opens this run's databases.
    const std::string lock =
        (std::filesystem::temp_directory_path() / ("qnl-firebird-" + std::to_string(getuid())) / "roundtrip-lock").string();
    std::filesystem::create_directories(lock);
    setenv("FIREBIRD_LOCK", lock.c_str(), 0);
    std::printf("seeds %u to %u, %d jobs\n", first, first + pairs - 1, jobs);
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    std::map<std::string, TFamily> families;
    std::map<std::string, std::vector<unsigned>> generatorFaults;
    unsigned done = 0, passed = 0, refusedAsWarned = 0;
    RunInProcesses(
        pairs, jobs, 900, [&](size_t i) { return Serialize(CheckPair(GeneratePair(first + static_cast<unsigned>(i), shapes, extra), roads)); },
        [&](size_t i, const std::string& Out, const std::string& Ended) {
            const unsigned seed = first + static_cast<unsigned>(i);
            TOutcome o;
            if (Ended.empty())
                o = Deserialize(Out);
            else
                for (TRoad r : roads) o.Roads[r] = {"crash", Ended, "", "", ""};
            bool ok = true;
            if (!o.BuildError.empty()) {
                ok = false;
                TFailure build{"build", o.BuildError, "", "", ""};
                generatorFaults[build.Signature()].push_back(seed);
                std::printf("seed %u: the generator's pair is refused: %s\n", seed, build.Signature().c_str());
            }
            for (TRoad r : roads) {
                if (!scripts.empty())
                    std::ofstream(scripts + "/seed" + std::to_string(seed) + (r == rDatabase ? "-database.sql" : "-script.sql"), std::ios::binary)
                        << o.Roads[r].Script;
                if (!o.Roads[r].RefusedAsWarned.empty()) {
                    ++refusedAsWarned;
                    std::printf("seed %u: %s: refused up front by the executor, as the script warned\n", seed, RoadName(r));
                }
                if (!o.Roads[r].Failed()) continue;
                ok = false;
                const std::string signature = std::string(RoadName(r)) + ": " + o.Roads[r].Signature();
                families.try_emplace(signature, TFamily{r, {}}).first->second.Seeds.push_back(seed);
                std::printf("seed %u: %s\n", seed, signature.c_str());
                if (details) std::printf("%s\n", Describe(GeneratePair(seed, shapes, extra), r, o.Roads[r]).c_str());
            }
            passed += ok;
            if (++done % 50 == 0) std::printf("-- %u of %u pairs, %u passed\n", done, pairs, passed);
            std::fflush(stdout);
        });

    if (done < pairs) std::printf("\nstopped: %u of the %u pairs ran\n", done, pairs);
    std::printf("\n%u pairs: %u passed, %zu families of failures\n", done, passed, families.size());
    if (refusedAsWarned)
        std::printf("  passed: %u roads whose script the executor refused up front, as its warning said\n", refusedAsWarned);
    for (const auto& [signature, seeds] : generatorFaults)
        std::printf("  generator: %zu pairs (seed %u...): %s\n", seeds.size(), seeds.front(), signature.c_str());
    for (const auto& [signature, family] : families) {
        std::string list;
        for (size_t k = 0; k < family.Seeds.size() && k < 12; ++k) list += " " + std::to_string(family.Seeds[k]);
        std::printf("  %zu pairs:%s%s\n    %s\n", family.Seeds.size(), list.c_str(), family.Seeds.size() > 12 ? " ..." : "",
                    signature.c_str());
    }
    if (!minimise || families.empty() || Stopping) return families.empty() && generatorFaults.empty() ? 0 : 1;

    std::vector<std::pair<std::string, TFamily>> list(families.begin(), families.end());
    std::printf("\nminimising the first pair of each family\n");
    RunInProcesses(
        list.size(), jobs, 3 * 3600,
        [&](size_t k) {
            const auto& [signature, family] = list[k];
            const TRoad road = family.Road;
            const std::string wanted = signature.substr(std::string(RoadName(road)).size() + 2);
            int tried = 0;
            const TPair smallest = Minimise(
                GeneratePair(family.Seeds.front(), shapes, extra),
                [&](const TPair& p) { return CheckIsolated(p, {road}).Roads[road].Signature() == wanted; }, &tried);
            const TOutcome o = CheckIsolated(smallest, {road});
            return "== " + signature + " (" + std::to_string(family.Seeds.size()) + " pairs; " + std::to_string(tried) +
                   " tried)\n" + Describe(smallest, road, o.Roads[road]) + "\n";
        },
        [&](size_t k, const std::string& Out, const std::string& Ended) {
            std::printf("%s", Ended.empty() ? Out.c_str() : ("== " + list[k].first + ": minimising " + Ended + "\n").c_str());
            std::fflush(stdout);
        });
    return 1;
}
