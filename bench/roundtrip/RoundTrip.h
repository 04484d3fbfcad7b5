#pragma once
// The round trip of a generated pair, with isql as the oracle: each side built by isql; then, by
// each road (both sides read from their databases, or from their `isql -x` scripts), the update
// script written, run by isql on a copy of the target; the target's `isql -x` must then equal the
// master's except for what a WARNING of the script names, the target's rows must keep their
// values in every column both sides have, and comparing again must write no statement. And the
// minimiser that shrinks a failing pair while it fails the same way.
#include "PairGenerator.h"

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qnl::roundtrip {

enum TRoad { rDatabase = 0, rScript = 1 };
const char* RoadName(TRoad Road);

// What went wrong on one road; Stage empty: nothing.
struct TFailure {
    std::string Stage;     // "compare", "script", "extract", "rows", "second comparison", "executor"
    std::string Message;   // Firebird's error, the comparer's, or the differences
    std::string Statement; // the statement Firebird refused
    std::string Script;    // the update script
    // Not a failure: isql refused, for the target's rows, a statement below a warning of the
    // script saying the server refuses it where rows are so, and the product's executor refused
    // the script before running any of it (the target unchanged). The statement refused.
    std::string RefusedAsWarned;
    bool Failed() const { return !Stage.empty(); }
    // The stage and the message's first line with the generated names and numbers masked: what
    // makes two failures one family.
    std::string Signature() const;
};

struct TOutcome {
    std::string BuildError; // isql refused to build a side: the generator's fault, no road ran
    std::array<TFailure, 2> Roads;
};

// Takes the pair through the given roads in a fresh temporary folder.
TOutcome CheckPair(const TPair& Pair, const std::vector<TRoad>& Roads);

// The smallest pair found, by dropping items (with what uses them) and undoing mutations, for
// which Fails still answers true. Tried answers how many pairs were tried.
TPair Minimise(TPair Pair, const std::function<bool(const TPair&)>& Fails, int* Tried = nullptr);

// The objects the script's warnings (and its conversions "not supported") say it leaves as the
// target has them: the names such a comment gives an object, not a table's name before its
// column's, nor a type the object was to have or keeps.
std::set<std::string> WarnedNames(const std::string& Script);

// The lines of the two extracts' sorted blocks that only one has, less those a name in Warned
// excuses: a line of a statement (or of a block whose first statement is one) that makes or
// changes a warned object, and a table's line of a warned column; a warned column on a table's
// first line does not excuse the table. Empty: the extracts agree but for what the warnings name.
std::string ExtractDifferences(const std::vector<std::string>& Target, const std::vector<std::string>& Master,
                               const std::set<std::string>& Warned);

// Whether a warning of the update Script above the statement Firebird refused for the target's
// rows at line At (1-based; Statement its text with the comments isql gives as its start)
// foresees the refusal: one saying the server refuses it where rows are so, about the object the
// statement makes or changes (a domain's columns in Pair count for the domain).
bool RefusalForeseenAt(const std::string& Script, long At, const std::string& Statement, const TPair& Pair);

// The pair's master and target DDL, and the failure: for a report.
std::string Describe(const TPair& Pair, TRoad Road, const TFailure& Failure);

// A text that holds an outcome, and the outcome back from it (for worker processes).
std::string Serialize(const TOutcome& Outcome);
TOutcome Deserialize(const std::string& Text);

} // namespace qnl::roundtrip
