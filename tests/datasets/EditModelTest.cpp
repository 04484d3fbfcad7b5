// Random sequences of edits through a TpFIBDataSet over a table of every common type, under the
// combinations of statement style, cached updates, execute-block apply, one or two transactions,
// the read transaction's isolation, AutoCommit, the database's character set and the options that
// change how edits reach the server, checked against a small model of what the server must hold
// and what the data set must show (and of what Firebird refuses). After every commit the server's rows are
// compared with the model on a separate attachment; at the end of each sequence isql compares
// them once more. A failing sequence is shrunk to the fewest steps that still fail the same way
// and printed.
//
// QNL_EDIT_MODEL_SEEDS=N runs N more seeds after the fixed ones (QNL_EDIT_MODEL_FIRST=S starts
// them at S), each seed's outcome printed to stderr as it ends; QNL_EDIT_MODEL_SEED=S runs that
// one seed alone.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "platform/DateTime.h"
#include "platform/VariantConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace qnl {
namespace {

// ---- The table and its values ----

enum TColType { ctInt, ctNum4, ctNum2, ctFloat, ctDouble, ctDate, ctTime, ctStamp, ctBool, ctChar, ctText, ctMemo, ctBinary };

struct TCol {
    const char* Name;
    TColType Type;
};
const TCol Cols[] = {
    {"ID", ctInt},      {"SI", ctInt},     {"I", ctInt},       {"BI", ctInt},    {"N", ctNum4},   {"D9", ctNum2},
    {"F", ctFloat},     {"DP", ctDouble},  {"DT", ctDate},     {"TM", ctTime},   {"TS", ctStamp}, {"B", ctBool},
    {"C", ctChar},      {"V", ctText},     {"MT", ctMemo},     {"MB", ctBinary},
};
constexpr int ColCount = static_cast<int>(std::size(Cols));
constexpr int ColDP = 7;
constexpr int ColI = 2;

// M has a primary key; MU only a unique key; MV is an updatable view of MVT. MD holds the rows
// of a cached detail of M's records (see RunDetail). Without Utf8Texts the text columns of M, MU
// and MVT take the database's default character set.
const char* const Relations[] = {"M", "MU", "MV"};
std::string MDdl(bool Utf8Texts = true) {
    const std::string utf8 = Utf8Texts ? " CHARACTER SET UTF8" : "";
    const std::string columns = " SI SMALLINT, I INTEGER, BI BIGINT, N NUMERIC(18,4), D9 NUMERIC(9,2),\n"
                                "  F FLOAT, DP DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, B BOOLEAN, C CHAR(8)" + utf8 + ",\n"
                                "  V VARCHAR(20)" + utf8 + ", MT BLOB SUB_TYPE TEXT" + utf8 + ", MB BLOB SUB_TYPE BINARY);\n";
    return "CREATE TABLE M (ID INTEGER NOT NULL PRIMARY KEY," + columns + "CREATE TABLE MU (ID INTEGER NOT NULL UNIQUE," + columns +
           "CREATE TABLE MVT (ID INTEGER NOT NULL PRIMARY KEY," + columns +
           "CREATE VIEW MV AS SELECT * FROM MVT;\n"
           "CREATE TABLE MD (ID INTEGER NOT NULL PRIMARY KEY, MID INTEGER, X VARCHAR(10) CHARACTER SET UTF8);\n"
           "CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20) CHARACTER SET UTF8);\nCOMMIT;\n";
}

// One value of a column: integers, scaled integers, days (since 0001-01-01 as day 1), times and
// time stamps (ten-thousandths of a second) in I; floats in D; texts and blob bodies in S.
struct TVal {
    bool Null = true;
    int64_t I = 0;
    int64_t Units = 0;   // a time stamp's time of day
    double D = 0;
    std::string S;
    bool operator==(const TVal&) const = default;
};

// What a cell may hold: one value, or several where the sound behaviour allows either (a blob
// a full update did not touch may keep the server's body or get the one the record shows).
using TCell = std::vector<TVal>;
using TRow = std::array<TCell, ColCount>;

TCell One(const TVal& V) { return TCell{V}; }

TVal IntVal(int64_t V) {
    TVal v;
    v.Null = false;
    v.I = V;
    return v;
}

std::string Hex(const std::string& Bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : Bytes) {
        r += digits[c >> 4];
        r += digits[c & 15];
    }
    return r;
}

std::string Pad(int64_t V, int Width) {
    std::string s = std::to_string(V);
    while (static_cast<int>(s.size()) < Width) s.insert(s.begin(), '0');
    return s;
}

std::string Scaled(int64_t V, int Places) {
    const bool negative = V < 0;
    const uint64_t a = negative ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
    uint64_t p = 1;
    for (int i = 0; i < Places; ++i) p *= 10;
    return (negative ? "-" : "") + std::to_string(a / p) + "." + Pad(static_cast<int64_t>(a % p), Places);
}

std::string DayText(int64_t Day) {
    int y, m, d;
    DecodeDate(static_cast<double>(Day - DateDelta), y, m, d);
    return Pad(y, 4) + "-" + Pad(m, 2) + "-" + Pad(d, 2);
}

std::string TimeText(int64_t Units) {
    return Pad(Units / 36000000, 2) + ":" + Pad(Units / 600000 % 60, 2) + ":" + Pad(Units / 10000 % 60, 2) + "." +
           Pad(Units % 10000, 4);
}

std::string DoubleText(double D) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", D);
    return buffer;
}

// The value as an SQL literal.
std::string Literal(TColType T, const TVal& V) {
    if (V.Null) return "NULL";
    switch (T) {
    case ctInt: return std::to_string(V.I);
    case ctNum4: return Scaled(V.I, 4);
    case ctNum2: return Scaled(V.I, 2);
    case ctFloat:
    case ctDouble: return DoubleText(V.D).find_first_of(".e") == std::string::npos ? DoubleText(V.D) + ".0" : DoubleText(V.D);
    case ctDate: return "DATE '" + DayText(V.I) + "'";
    case ctTime: return "TIME '" + TimeText(V.Units) + "'";
    case ctStamp: return "TIMESTAMP '" + DayText(V.I) + " " + TimeText(V.Units) + "'";
    case ctBool: return V.I ? "TRUE" : "FALSE";
    case ctChar:
    case ctText:
    case ctMemo: return "_UTF8 x'" + Hex(V.S) + "'";
    case ctBinary: return "x'" + Hex(V.S) + "'";
    }
    return "NULL";
}

// The value as the data set's field must show it (Padded: CHAR values keep their trailing blanks).
std::string Shown(TColType T, const TVal& V, bool Padded = false) {
    if (V.Null) return "null";
    switch (T) {
    case ctInt:
    case ctBool: return std::to_string(V.I);
    case ctNum4: return Scaled(V.I, 4);
    case ctNum2: return Scaled(V.I, 2);
    case ctFloat:
    case ctDouble: return DoubleText(V.D);
    case ctDate: return DayText(V.I);
    case ctTime: return TimeText(V.Units / 10 * 10).substr(0, 12);
    case ctStamp: return DayText(V.I) + " " + TimeText(V.Units / 10 * 10).substr(0, 12);
    case ctChar: {
        std::string s = V.S;
        while (!Padded && !s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    case ctText: return V.S;
    default: return Hex(V.S);
    }
}

// A CHAR(8) value as the server holds it: padded with blanks to its eight characters.
TVal CharPadded(TVal V) {
    if (V.Null) return V;
    int chars = 0;
    for (const char c : V.S) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (chars < 8) V.S.append(static_cast<size_t>(8 - chars), ' ');
    return V;
}

std::string ShownOf(TField* F, TColType T, bool Padded = false) {
    if (F->IsNull()) return "null";
    switch (T) {
    case ctInt: return std::to_string(F->AsLargeInt());
    case ctBool: return F->AsBoolean() ? "1" : "0";
    case ctNum4: {
        // The column's digits: a double would lose the last ones of 18.
        std::string text = F->AsString();
        const size_t dot = text.find('.');
        std::string places = dot == std::string::npos ? "" : text.substr(dot + 1);
        places.resize(4, '0');
        return (dot == std::string::npos ? text : text.substr(0, dot)) + "." + places;
    }
    case ctNum2: return Scaled(std::llround(F->AsFloat() * 100), 2);
    case ctFloat:
    case ctDouble: return DoubleText(F->AsFloat());
    case ctDate: return FormatDateTime("yyyy-mm-dd", F->AsDateTime());
    case ctTime: return FormatDateTime("hh:nn:ss.zzz", F->AsDateTime());
    case ctStamp: return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", F->AsDateTime());
    case ctChar: {
        std::string s = F->AsString();
        while (!Padded && !s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    case ctText: return F->AsString();
    default: return Hex(F->AsString());
    }
}

std::string CellText(TColType T, const TCell& C, bool Padded = false) {
    std::string r;
    for (const TVal& v : C) r += (r.empty() ? "" : " or ") + (T >= ctChar ? "'" + Shown(T, v, Padded) + "'" : Shown(T, v, Padded));
    return r;
}

// ---- Random values ----

struct TRandom {
    std::mt19937_64 Gen;
    explicit TRandom(uint64_t Seed) : Gen(Seed) {}
    int64_t Int(int64_t Lo, int64_t Hi) { return std::uniform_int_distribution<int64_t>(Lo, Hi)(Gen); }
    bool Chance(int Percent) { return Int(1, 100) <= Percent; }
    template <class T>
    const T& Pick(const std::vector<T>& Items) { return Items[static_cast<size_t>(Int(0, static_cast<int64_t>(Items.size()) - 1))]; }
};

int64_t DayOf(int Y, int M, int D) { return static_cast<int64_t>(EncodeDate(Y, M, D)) + DateDelta; }

TVal RandomValue(TRandom& R, TColType T) {
    TVal v;
    v.Null = false;
    const std::vector<std::string> words = {"a", "it's", "caf\xC3\xA9", "\xF0\x9F\x98\x80x", "line", "Z", "\xD0\x96\xD0\xB6", "q\"q"};
    switch (T) {
    case ctInt: v.I = R.Chance(20) ? R.Pick(std::vector<int64_t>{-32768, 32767, 0, -1}) : R.Int(-30000, 30000); break;
    case ctNum4: v.I = R.Chance(20) ? R.Pick(std::vector<int64_t>{-9223372036854775807LL, 9223372036854775807LL, 1, -5})
                                    : R.Int(-999999999999999LL, 999999999999999LL);
        break;
    case ctNum2: v.I = R.Int(-99999999, 99999999); break;
    case ctFloat: v.D = static_cast<double>(R.Int(-(1 << 22), 1 << 22)) / 4; break;
    case ctDouble:
        v.D = R.Chance(50) ? static_cast<double>(R.Int(-(int64_t{1} << 36), int64_t{1} << 36)) / 64
                           : std::ldexp(static_cast<double>(R.Int(int64_t{1} << 52, (int64_t{1} << 53) - 1)), static_cast<int>(R.Int(-30, 0)));
        break;
    case ctDate:
        v.I = R.Chance(25) ? R.Pick(std::vector<int64_t>{DayOf(1, 1, 1), DayOf(9999, 12, 31), DayOf(1899, 12, 29), DayOf(1899, 12, 30), DayOf(1800, 6, 1)})
                           : R.Int(DayOf(1700, 1, 1), DayOf(2100, 1, 1));
        break;
    case ctTime: v.Units = R.Chance(25) ? R.Pick(std::vector<int64_t>{0, 863999990, 432000000}) : R.Int(0, 86399999) * 10; break;
    case ctStamp:
        v.I = RandomValue(R, ctDate).I;
        v.Units = RandomValue(R, ctTime).Units;
        if (v.I == DayOf(9999, 12, 31) && R.Chance(50)) v.Units = 863999990;
        break;
    case ctBool: v.I = R.Int(0, 1); break;
    case ctChar:
    case ctText: {
        const int chars = T == ctChar ? 8 : 20;
        std::string s;
        int n = 0;
        while (n < chars && (s.empty() || R.Chance(70))) {
            const std::string& w = R.Pick(words);
            if (w == "\xF0\x9F\x98\x80x" && n + 2 > chars) break;
            const int len = w == "\xF0\x9F\x98\x80x" ? 2 : (w == "\xD0\x96\xD0\xB6" ? 2 : (w == "caf\xC3\xA9" ? 4 : static_cast<int>(w.size())));
            if (n + len > chars) break;
            s += w;
            n += len;
        }
        v.S = s;
        break;
    }
    case ctMemo: {
        const std::vector<std::string> pieces = {"memo", "\r\n", "\n", std::string(1, '\0'), "caf\xC3\xA9", "'", " "};
        for (int i = static_cast<int>(R.Int(1, 6)); i > 0; --i) v.S += R.Pick(pieces);
        break;
    }
    case ctBinary:
        for (int i = static_cast<int>(R.Int(1, 12)); i > 0; --i) v.S += static_cast<char>(R.Int(0, 255));
        break;
    }
    return v;
}

// The value as a WIN1251 column holds it: the letters that set lacks become Cyrillic ones, as many
// characters as before.
TVal InWin1251(TColType T, TVal V) {
    if (V.Null || (T != ctChar && T != ctText && T != ctMemo)) return V;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\xC3\xA9", "\xD1\x91"}, {"\xF0\x9F\x98\x80", "\xD0\x81"}})
        for (size_t at = 0; (at = V.S.find(from, at)) != std::string::npos; at += to.size()) V.S.replace(at, from.size(), to);
    return V;
}

// Whether the error's message holds Text, whatever the case of its letters (the data set's
// messages begin each of the server's lines with a capital).
bool Says(const std::exception& E, const std::string& Text) {
    auto lower = [](std::string x) {
        for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return x;
    };
    return lower(E.what()).find(lower(Text)) != std::string::npos;
}

// ---- Steps ----

enum TStepKind {
    skAppend, skInsert, skEdit, skDelete, skRefresh, skSort, skFilter, skUnfilter, skApply, skCancelUpdates, skCommit,
    skRollback, skOther, skReopen, skFullRefresh, skHold, skRelease,
};
const char* const StepNames[] = {"Append", "Insert", "Edit", "Delete", "Refresh", "Sort", "Filter", "Unfilter",
                                 "ApplyUpdates", "CancelUpdates", "Commit", "Rollback", "OtherUserCommits", "Reopen",
                                 "FullRefresh", "OtherUserHoldsAnUpdateOf", "OtherUserRollsBack"};

enum TSetter { stString, stTyped, stVariant, stClear };
const char* const SetterNames[] = {"AsString", "typed setter", "Value", "Clear"};

struct TSet {
    int Col;
    TSetter How;
    TVal Value;
};

struct TStep {
    TStepKind Kind;
    int Id = 0;            // the record (by its key when the step was made) or the new key
    std::vector<TSet> Sets;
    bool Cancel = false;       // edits end with Cancel instead of Post
    bool ThenDelete = false;   // an edit ends with Delete instead of Post
    int SortCol = 0;
    bool Ascending = true;
    int64_t Threshold = 0;
    // A filter whose threshold the records decide when it runs (Threshold when they cannot): just
    // below the I record Around shows, or at the largest I a pending record shows, so that the
    // filter hides every pending record.
    int Around = 0;
    bool HidePending = false;
    // Cached updates: the insert or edit is applied at once (its key may be another row's).
    bool ApplyNow = false;
    // Cached updates: a Refresh of a record holding a change not yet applied (it drops it).
    bool DropsChange = false;
};

// A step of Kind on the record Id with these settings, the rest as a step has it by default.
TStep StepOf(TStepKind Kind, int Id = 0, std::vector<TSet> Sets = {}) {
    TStep s;
    s.Kind = Kind;
    s.Id = Id;
    s.Sets = std::move(Sets);
    return s;
}

// ---- Options ----

enum TIsolation { isRecVersion, isNoRecVersion, isSnapshot, isConsistency };

// The apply's handlers a seed draws (cached updates): OnUpdateError's answer to a key violation
// (any other error it answers uaFail), a retry first asking again about the same record; and
// OnUpdateRecord: uaApply, uaRetry once and then uaApply for each record, or uaSkip for deletes.
enum TErrorAnswer { eaNone, eaAbort, eaRetryAbort, eaSkip, eaRetrySkip, eaApplied, eaRetryApplied };
enum TUpdateHandler { uhNone, uhApply, uhRetryOnce, uhSkipDeletes };
std::string HandlersText(int ErrorAnswer, int UpdateHandler) {
    const char* const answers[] = {"", "uaAbort", "uaRetry, then uaAbort", "uaSkip", "uaRetry, then uaSkip", "uaApplied",
                                   "uaRetry, then uaApplied"};
    const char* const handlers[] = {"", "uaApply", "uaRetry once, then uaApply", "uaSkip for deletes, else uaApply"};
    std::string s;
    if (ErrorAnswer) s += std::string(", OnUpdateError answering a key violation ") + answers[ErrorAnswer];
    if (UpdateHandler) s += std::string(", OnUpdateRecord answering ") + handlers[UpdateHandler];
    return s;
}

struct TCombo {
    int Style = 0;   // 0 hand-written statements, 1 generated, 2 generated with only modified fields
    bool Cached = false;
    bool Block = false;
    bool OneTransaction = false;
    bool KeepSorting = false;
    bool RefreshDeleted = false;
    bool DontClose = false;
    bool Protected = false;
    bool RefreshRead = false;   // two transactions, the refresh left in the read one
    int Relation = 0;           // index into Relations
    bool Limited = false;       // the limited cache (ordered by ID, no local sort)
    bool LimitedFull = false;   // the limited cache runs FullRefresh (else the step is left out)
    // The read transaction (with one transaction, the update transaction too): its isolation and
    // whether it is read-only (two transactions: a read-only one unless drawn otherwise).
    TIsolation Isolation = isRecVersion;
    bool ReadOnly = false;
    bool AutoCommit = false;
    bool Win1251 = false;   // the text columns in the database's default set WIN1251, read through UTF8
    // Two transactions: the update transaction's own isolation (it writes: never consistency,
    // which keeps the read transaction's reads of the table from others). Wait: the update
    // transaction (with one transaction, the only one) waits for a lock, at most a second.
    TIsolation UpdateIsolation = isRecVersion;
    bool Wait = false;
    bool NoRefreshAfterPost = false;   // poRefreshAfterPost off: a posted record shows what was posted
    bool NoTrim = false;               // poTrimCharFields off: CHAR values keep the server's padding
    bool SelectForLock = false;        // poUseSelectForLock: a protected edit locks by SELECT ... WITH LOCK
    bool RefreshAfterDelete = false;   // poRefreshAfterDelete
    bool DeleteByKey = false;          // hand-written statements: the delete statement by ?ID, not ?OLD_ID
    bool EmptyStrKept = false;         // psSetEmptyStrToNull off: an empty text the user enters is stored empty, not null
    bool FetchAll = false;             // poFetchAll
    bool FreeHandles = false;          // poFreeHandlesAfterClose
    bool NoForceIsNull = false;        // poNoForceIsNull
    bool Joined = false;               // the select joins L (LEFT JOIN L ON L.ID = I) and shows L.NAME
    // Cached updates: the apply's handlers (see DrawHandlers).
    int ErrorAnswer = 0;     // TErrorAnswer: OnUpdateError's answer to a key violation
    int UpdateHandler = 0;   // TUpdateHandler: OnUpdateRecord
    bool Snapshot() const { return Isolation == isSnapshot || Isolation == isConsistency; }
    // The update transaction has a snapshot of its own (two transactions).
    bool UpdateSnapshot() const { return !OneTransaction && UpdateIsolation == isSnapshot; }
    static std::string Params(bool ReadOnly, TIsolation I, bool Wait) {
        const char* const isolations[] = {"read_committed\nrec_version", "read_committed\nno_rec_version", "concurrency", "consistency"};
        return std::string(ReadOnly ? "read" : "write") + "\n" + isolations[I] + (Wait ? "\nwait\nlock_timeout=1" : "\nnowait");
    }
    std::string ReadParams() const { return Params(ReadOnly, Isolation, Wait && OneTransaction); }
    std::string UpdateParams() const { return Params(false, UpdateIsolation, Wait); }
    std::string Text() const {
        std::string s = Style == 0 ? "hand-written statements" : Style == 1 ? "generated statements" : "generated, only modified fields";
        if (Cached) s += ", cached updates";
        if (Block) s += ", EXECUTE BLOCK apply";
        s += OneTransaction ? ", one transaction" : ", two transactions";
        if (KeepSorting) s += ", poKeepSorting";
        if (RefreshDeleted) s += ", poRefreshDeletedRecord";
        if (DontClose) s += ", poDontCloseAfterEndTransaction";
        if (Protected) s += ", poProtectedEdit";
        if (RefreshRead) s += ", refresh in the read transaction";
        if (Relation == 1) s += ", a table with only a unique key";
        if (Relation == 2) s += ", an updatable view";
        if (Limited) s += LimitedFull ? ", the limited cache (FullRefresh run)" : ", the limited cache";
        const char* const isolations[] = {"read committed", "read committed without record versions", "snapshot", "consistency"};
        if (Isolation != isRecVersion || ReadOnly != !OneTransaction)
            s += std::string(", ") + (ReadOnly ? "a read-only " : "a writable ") + isolations[Isolation] + " read transaction";
        if (AutoCommit) s += ", AutoCommit";
        if (Win1251) s += ", a WIN1251 database";
        if (!OneTransaction && UpdateIsolation != isRecVersion)
            s += std::string(", a ") + isolations[UpdateIsolation] + " update transaction";
        if (Wait) s += ", lock waits (1 s)";
        if (NoRefreshAfterPost) s += ", no poRefreshAfterPost";
        if (NoTrim) s += ", no poTrimCharFields";
        if (SelectForLock) s += ", poUseSelectForLock";
        if (EmptyStrKept) s += ", no psSetEmptyStrToNull";
        if (FetchAll) s += ", poFetchAll";
        if (FreeHandles) s += ", poFreeHandlesAfterClose";
        if (NoForceIsNull) s += ", poNoForceIsNull";
        if (RefreshAfterDelete) s += ", poRefreshAfterDelete";
        if (DeleteByKey) s += ", the delete statement by ?ID";
        if (Joined) s += ", a select joining L";
        s += HandlersText(ErrorAnswer, UpdateHandler);
        return s;
    }
};

TCombo ComboOf(TRandom& R) {
    TCombo c;
    c.Style = static_cast<int>(R.Int(0, 2));
    c.Cached = R.Chance(50);
    c.Block = c.Cached && c.Style > 0 && R.Chance(50);
    c.OneTransaction = R.Chance(50);
    c.ReadOnly = !c.OneTransaction;
    c.KeepSorting = R.Chance(50);
    c.RefreshDeleted = R.Chance(50);
    c.DontClose = R.Chance(50);
    c.Protected = R.Chance(50);
    return c;
}

std::string StepText(const TStep& S) {
    std::ostringstream out;
    out << StepNames[S.Kind];
    switch (S.Kind) {
    case skAppend:
    case skInsert:
    case skEdit:
        out << (S.Kind == skEdit ? " ID " : " new ID ") << S.Id << ":";
        for (const TSet& s : S.Sets) {
            out << " " << Cols[s.Col].Name << "." << SetterNames[s.How];
            if (s.How != stClear) out << "(" << (Cols[s.Col].Type >= ctChar ? "'" + Shown(Cols[s.Col].Type, s.Value) + "'" : Shown(Cols[s.Col].Type, s.Value)) << ")";
        }
        out << (S.Cancel ? ", Cancel" : S.ThenDelete ? ", Delete" : ", Post");
        if (S.ApplyNow) out << ", ApplyUpdates";
        break;
    case skDelete:
    case skRefresh: out << " ID " << S.Id << (S.DropsChange ? " (its unapplied change too)" : ""); break;
    case skSort: out << " " << Cols[S.SortCol].Name << (S.Ascending ? " ascending" : " descending"); break;
    case skFilter:
        if (S.Around) out << " I > (the I ID " << S.Around << " shows) - 1, or " << S.Threshold;
        else if (S.HidePending) out << " I > (the largest I a pending record shows), or " << S.Threshold;
        else out << " I > " << S.Threshold;
        break;
    case skHold: out << " L ID " << S.Id; break;
    case skReopen:
        if (S.Id) out << " fetching on demand, Insert new ID " << S.Id << " at the first record, Post";
        break;
    case skOther:
        out << " ID " << S.Id << ":";
        for (const TSet& s : S.Sets) out << " " << Cols[s.Col].Name << " = " << Literal(Cols[s.Col].Type, s.Value);
        break;
    default: break;
    }
    return out.str();
}

// ---- The model ----

enum TStatus { msClean, msModified, msInserted, msDeleted };

// Where a record's row was read from: what the server holds committed; what the open update
// transaction wrote and had not committed (one transaction: an open sees its own writes); such a
// write that a rollback then took away, so that the record shows what the server no longer holds.
enum TReadFrom { rfCommitted, rfOwnWrite, rfRolledBack };

struct TRecord {
    int Id;             // the key the record shows
    int BaseId;         // the key its row has on the server (after the last apply committed)
    TRow Cur;
    TRow Base;
    TStatus Status = msClean;
    std::set<int> Touched;   // columns set since the row was read or last written
    // Outside cached updates: the key and values the record showed before the running update
    // transaction first wrote its row, which a rollback brings back; or that the transaction
    // inserted it, which a rollback takes out of the view.
    std::optional<std::pair<int, TRow>> Stored;
    bool NewInTx = false;
    // Cached updates: written by an apply of the open update transaction and unchanged since;
    // the version such an apply wrote (its key and what the record showed), kept once the
    // record changes again; a record inserted and deleted after an apply wrote it (hidden, its
    // row to delete).
    bool Applied = false;
    std::optional<int> TxId;
    TRow TxRow;
    bool Uninserted = false;
    // Blob columns whose body the data set has read since the row was last read from the
    // server: a re-read resets each stream to the id the row names then, its body unread.
    std::set<int> Read;
    TReadFrom ReadFrom = rfCommitted;
    // Read from its transaction's own write where an apply updated the row (not one it inserted):
    // the data set keeps that write over the reopen and knows the record by it, so that each field
    // the user sets is written after a rollback, its value the one read or not.
    bool OverOwnUpdate = false;
    // Cached updates: the last apply of the open update transaction read the row back.
    bool AppliedReadBack = false;
    std::set<int> TouchedSinceApply = {};   // of Touched, the columns set since an apply wrote the record
    // Cached updates, applied: none of the applies wrote the record's row (only-modified
    // statements that found no value changed). The commit settles the record, but the row is
    // none of the transaction's writes.
    bool TxUnwritten = false;
    // Two transactions: read through the read transaction, and not through the update
    // transaction since (no write of its row, no re-read there). Such a record is what is
    // committed: a body it reads late is the committed one, never one the update transaction
    // wrote and has not committed.
    bool ViaRead = false;
    // Two transactions, read through the read transaction after the running update transaction
    // wrote the row (a reopen): the key the row has there. Once that commits the record shows the
    // row as it wrote it, unless the record was changed or read again since.
    std::optional<int> WrittenBeside = std::nullopt;
    // Cached updates: read again through the update transaction as an edit began (a row an apply
    // of it wrote, read beside it): the row as read there, and the columns set since. A rollback
    // gives the columns left alone back their committed values.
    std::optional<TRow> ReadAgain = std::nullopt;
    std::set<int> SetSinceReadAgain = {};
    // Outside cached updates, read beside the running update transaction's write that gave its
    // row another key: a Refresh (poRefreshDeletedRecord) found no row under the key it shows and
    // took it out of view until that transaction ends (a rollback shows it again as it was; a
    // commit, as the row is under the key written).
    bool RefreshedAway = false;
    // poProtectedEdit outside cached updates and AutoCommit: posted in the running update
    // transaction and not read from the server since. The record shows as changed until that
    // transaction ends, and its next edit neither locks the row nor reads it again (the
    // transaction holds the row already): the edit starts from what the record shows.
    bool PostedInTx = false;
    // Cached updates: the apply running now leaves the change pending (its handler skipped it,
    // or a record of its execute block).
    bool HandlerSkipped = false;
    // The select joins L: the commit's read of the row as committed failed (another user holds
    // its L row). The record shows the row as before the commit and is read again before its
    // next edit, which is refused while that read fails.
    bool ReReadRefused = false;
    // Cached updates: an apply's read back gave a column the user had not changed another value
    // (another user's commit); once a rollback took it, each field the user sets is written
    // whatever its value (with only-modified statements too), until the record settles.
    bool ReadBackNoted = false;
    bool ReadBackOverRollback = false;
    std::set<int> SetOverReadBack = {};
};

struct TModel {
    std::map<int, TRow> Server;   // committed
    std::map<int, TRow> Tx;       // as the update transaction sees it
    std::vector<TRecord> View;    // the data set's records, hidden ones too
    // Two transactions: the records of rows the running update transaction deleted, read again
    // through the read transaction (a reopen). They stay out of view; a rollback shows them again.
    std::vector<TRecord> DeletedBeside;
    // Two transactions: records read so of rows the running update transaction gave another key,
    // which a refresh there found no more (poRefreshDeletedRecord). Out of view, the data set still
    // knows the write: the next open shows the row as committed and takes what the transaction
    // wrote once it commits; outside cached updates a rollback shows the record again.
    std::vector<TRecord> RefreshedAway;
    bool Open = false;
    bool Applied = false;   // an apply since the update transaction last ended
    std::optional<int64_t> Filter;
    std::optional<std::pair<int, bool>> Sort;
    bool EndedRows = false;   // the records were read in a transaction that ended since
    // A snapshot read transaction reads the rows committed when it started (Snap). With one
    // transaction it is the update transaction too: Firebird refuses its write to a row another
    // user committed since (OtherSince), and it sees what it wrote itself over the snapshot, also
    // once a commit retaining made that committed (Own; found by comparing Tx with Written, Tx
    // as the step before left it). TxSeen: the rows as such a transaction sees them.
    std::map<int, TRow> Snap;
    std::set<int> OtherSince;
    std::map<int, std::optional<TRow>> Own;
    std::map<int, TRow> Written, TxSeen;
    // Two transactions: rows whose change the update transaction committed while the snapshot
    // read transaction ran on. The data set reads them again as committed (else a later full
    // update would write the snapshot's older values back); SnapSeen: the rows it reads so. A
    // row it inserted, or moved a row to, a refresh of its record reads so too; a reopen does not
    // show it (the snapshot has no such row).
    std::set<int> CommittedUnseen;
    // The rows that commit deleted, or moved to another key: they stay out of view (a row it
    // inserted, or moved a row to, the snapshot does not show).
    std::set<int> CommittedGone;
    std::map<int, TRow> SnapSeen;
    // Two transactions, a snapshot update transaction: the rows committed when it started, and
    // the rows other users committed since (Firebird refuses its writes to them; it reads them
    // as they were).
    std::map<int, TRow> UpdateSnap;
    std::set<int> UpdateOtherSince;
    std::set<int> UpdatedInTx;   // rows an update of the running update transaction wrote, by key
    bool UpdateWrote = false;   // the update transaction wrote rows since it started
    // The limited cache outside cached updates: the running transaction deleted a row, or moved
    // one to another key (a rollback reads the window again).
    bool TakenInTx = false;
    // The L row another user holds an uncommitted update of.
    std::optional<int> Held;
    // Every version of a row another user committed: the limited cache may read its window
    // again at any of them while a filter hides the row's record.
    std::map<int, std::vector<TRow>> OtherVersions;

    bool Visible(const TRecord& R) const {
        if (R.Status == msDeleted || R.RefreshedAway) return false;
        if (!Filter) return true;
        const TVal& i = R.Cur[ColI].front();
        return !i.Null && i.I > *Filter;
    }
    // Every cached change settled: records of status Drop go, the others are clean, showing
    // what they showed before their changes (Back) or what they show now.
    void Settle(TStatus Drop, bool Back) {
        std::vector<TRecord> kept;
        for (TRecord& r : View) {
            if (r.Status == Drop) continue;
            r.ReadBackNoted = r.ReadBackOverRollback = false;
            r.SetOverReadBack.clear();
            if (Back) {
                r.Cur = r.Base;
                r.Id = r.BaseId;
            } else {
                r.Base = r.Cur;
                r.BaseId = r.Id;
            }
            r.Status = msClean;
            r.Touched.clear();
            r.TouchedSinceApply.clear();
            kept.push_back(r);
        }
        View = kept;
    }
    TRecord* Find(int Id) {
        for (TRecord& r : View)
            if (r.Id == Id && Visible(r)) return &r;
        return nullptr;
    }
};

// ---- The run ----

// A record whose row its own update transaction deleted (seen again through the read
// transaction): an edit or delete of it is refused.
bool Gone(const TModel& M, const TRecord& R) {
    return R.Status != msInserted && !M.Tx.count(R.TxId ? *R.TxId : R.BaseId);
}

struct TFailure {
    std::string Kind;      // what failed, without values: the sequence is shrunk to keep it
    std::string Details;
    size_t Step = 0;
};

// The protected edit whose re-read hides its record, with a blob written (see NewShapes).
constexpr bool ProtectedEditShapes = true;
// A master's steps while its cached detail holds changes (see RunDetail).
constexpr bool MasterDetailShapes = true;

class EditModelTest : public test::DataSetKit {
protected:
    void SetUp() override {
        OpenDatabase(MDdl());
        Database.Close();
    }
    void TearDown() override {
        DS.reset();
        CloseOther();
        DataSetKit::TearDown();
    }
    void CloseOther() {
        if (HoldTr.Active()) HoldTr.Rollback();
        if (OtherTr.Active()) OtherTr.Rollback();
        if (Other.Connected()) Other.Close();
    }
    // The database a sequence runs on: the one of UTF8 texts, or one whose default character set
    // WIN1251 its text columns take (made when a seed first draws it), read through UTF8.
    const test::TempDatabase& SequenceDb(bool Win1251) {
        if (Win1251 && !Db1251) Db1251 = std::make_unique<test::TempDatabase>(MDdl(false), "WIN1251");
        return Win1251 ? *Db1251 : *Db;
    }
    void UseDatabase(bool Win1251) {
        const std::string& path = SequenceDb(Win1251).Path();
        if (Database.DBName() != path) {
            CloseOther();
            if (Database.Connected()) Database.Close();
            Database.SetDBName(path);
        }
        if (!Database.Connected()) Database.Open();
    }
    void OpenOther() {
        if (Other.Connected()) return;
        Other.SetDBName(Database.DBName());
        Other.ConnectParams().SetUserName("SYSDBA");
        Other.ConnectParams().SetCharSet("UTF8");
        Other.SetSQLDialect(3);
        Other.Open();
        OtherTr.SetDefaultDatabase(&Other);
        OtherTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
    }
    // Runs Sql on the other attachment; a double goes as a parameter: the server reads a
    // literal of 17 digits to a neighbouring double.
    void OtherExec(const std::string& Sql, std::optional<TVal> Double = std::nullopt) {
        if (!OtherTr.Active()) OtherTr.StartTransaction();
        TFIBQuery q(&Form);
        q.SetDatabase(&Other);
        q.SetTransaction(&OtherTr);
        q.SQL().SetText(Sql);
        if (Double) {
            if (Double->Null) q.ParamByName("DP").SetIsNull(true);
            else q.ParamByName("DP").SetAsDouble(Double->D);
        }
        q.ExecQuery();
    }

    // The rows the model holds, as the server's own comparisons see them: per row its key and
    // the names of the columns that hold none of the values the model allows. With Exact the
    // double column is left to the caller, who reads it as the client gives it.
    std::string CheckSelect(const std::map<int, TRow>& Rows, bool Exact) const {
        std::string cases;
        for (const auto& [id, row] : Rows) {
            std::string checks;
            for (int c = 1; c < ColCount; ++c) {
                if (Exact && c == ColDP) continue;
                std::string any;
                for (const TVal& v : row[c]) {
                    std::string test;
                    if (v.Null) test = std::string(Cols[c].Name) + " IS NULL";
                    else if (Cols[c].Type == ctDouble)
                        test = "ABS(" + std::string(Cols[c].Name) + " - " + Literal(ctDouble, v) + ") <= 1e-9 * ABS(" + Literal(ctDouble, v) + ")";
                    else test = std::string(Cols[c].Name) + " IS NOT DISTINCT FROM " + Literal(Cols[c].Type, v);
                    any += (any.empty() ? "" : " OR ") + test;
                }
                checks += " || IIF(" + any + ", '', ' " + Cols[c].Name + "')";
            }
            cases += " WHEN " + std::to_string(id) + " THEN ''" + checks;
        }
        return "SELECT '<<' || ID || ':' || " + (cases.empty() ? std::string("'extra'") : "CASE ID" + cases + " ELSE 'extra' END") +
               " || '>>'" + (Exact ? ", DP" : "") + " FROM " + Rel + " ORDER BY ID";
    }
    // What the check found wrong; empty when the rows are the model's.
    static std::string Differences(const std::map<int, TRow>& Rows, const std::vector<std::string>& Marked,
                                   const std::map<int, double>* Doubles, std::string& Kind) {
        std::string out;
        std::set<int> seen;
        for (const std::string& line : Marked) {
            const size_t colon = line.find(':');
            const int id = std::stoi(line.substr(0, colon));
            seen.insert(id);
            std::string bad = line.substr(colon + 1);
            {
                // The names, one blank apart (the CASE's results are padded).
                std::istringstream words(bad);
                bad.clear();
                for (std::string w; words >> w;) bad += (bad.empty() || bad == "extra" ? "" : " ") + w;
                if (bad != "extra" && !bad.empty()) bad = " " + bad;
            }
            if (Doubles && Rows.count(id) && Doubles->count(id)) {
                bool any = false;
                for (const TVal& v : Rows.at(id)[ColDP]) any = any || (v.Null ? std::isnan(Doubles->at(id)) : v.D == Doubles->at(id));
                if (!any) bad += " DP";
            }
            if (bad == "extra") {
                out += "row " + std::to_string(id) + " is on the server, not in the model; ";
                Kind = "an extra row";
            } else if (!bad.empty()) {
                out += "row " + std::to_string(id) + " differs in" + bad + "; ";
                if (Kind.empty()) Kind = "server column" + bad;
            }
        }
        for (const auto& [id, row] : Rows)
            if (!seen.count(id)) {
                out += "row " + std::to_string(id) + " is missing on the server; ";
                if (Kind.empty()) Kind = "a missing row";
            }
        return out;
    }
    // Each row Sql gives through the other attachment, in a transaction of its own.
    void ReadOther(const std::string& Sql, const std::function<void(TFIBQuery&)>& Row) {
        OpenOther();
        if (OtherTr.Active()) OtherTr.Commit();
        OtherTr.StartTransaction();
        TFIBQuery q(&Form);
        q.SetDatabase(&Other);
        q.SetTransaction(&OtherTr);
        q.SQL().SetText(Sql);
        q.ExecQuery();
        for (; !q.Eof(); q.Next()) Row(q);
        q.Close();
        OtherTr.Commit();
    }
    // The server through the other attachment, exactly.
    std::string CheckServer(const TModel& M, std::string& Kind) {
        std::vector<std::string> marked;
        std::map<int, double> doubles;
        ReadOther(CheckSelect(M.Server, true), [&](TFIBQuery& q) {
            std::string text = q.Fields()[0].GetAsString();
            text = text.substr(2, text.size() - 4);
            marked.push_back(text);
            const int id = std::stoi(text.substr(0, text.find(':')));
            doubles[id] = q.Fields()[1].GetIsNull() ? std::nan("") : q.Fields()[1].GetAsDouble();
        });
        return Differences(M.Server, marked, &doubles, Kind);
    }

    // Each step's work on the data set and the model; a failure names what differs.
    std::optional<TFailure> Run(const TCombo& C, const std::vector<TStep>& Steps, const std::vector<std::pair<int, TRow>>& Start,
                                bool WithIsql) {
        TModel m;
        Rel = Relations[C.Relation];
        for (TFIBTransaction* tr : {&Transaction, &UpdateTr})
            if (tr->Active()) tr->Rollback();
        UseDatabase(C.Win1251);
        OpenOther();
        // The table as the sequence starts.
        {
            OtherExec("DELETE FROM " + Rel);
            for (const auto& [id, row] : Start) {
                std::string sql = "INSERT INTO " + Rel + " VALUES (" + std::to_string(id);
                for (int c = 1; c < ColCount; ++c) sql += ", " + (c == ColDP ? std::string("?DP") : Literal(Cols[c].Type, row[c].front()));
                OtherExec(sql + ")", row[ColDP].front());
                m.Server[id] = row;
                // Without poTrimCharFields the records show the CHAR column as the server pads it.
                if (C.NoTrim)
                    for (TVal& v : m.Server[id][12]) v = CharPadded(v);
            }
            // The L rows the steps hold: one for each, named.
            if (HoldTr.Active()) HoldTr.Rollback();
            OtherExec("DELETE FROM L");
            std::set<int> held;
            for (const TStep& s : Steps)
                if (s.Kind == skHold && held.insert(s.Id).second) OtherExec("INSERT INTO L VALUES (" + std::to_string(s.Id) + ", 'named')");
            OtherTr.Commit();
            m.Tx = m.Server;
        }
        Transaction.TRParams().SetText(C.ReadParams());
        UpdateTr.TRParams().SetText(C.UpdateParams());
        DS = NewDataSet("DS");
        DS->AutoCommit = C.AutoCommit;
        TFIBTransaction& updateTr = C.OneTransaction ? Transaction : UpdateTr;
        DS->SetUpdateTransaction(&updateTr);
        if (!C.RefreshRead) DS->SetRefreshTransactionKind(tkUpdateTransaction);
        DS->SetCachedUpdates(C.Cached);
        TpFIBDsOptions options = DS->Options();
        if (C.KeepSorting) options |= SetOf<TpFIBDsOptions>(poKeepSorting);
        if (C.RefreshDeleted) options |= SetOf<TpFIBDsOptions>(poRefreshDeletedRecord);
        if (C.DontClose) options |= SetOf<TpFIBDsOptions>(poDontCloseAfterEndTransaction);
        if (C.Protected) options |= SetOf<TpFIBDsOptions>(poProtectedEdit);
        if (C.NoRefreshAfterPost) options &= static_cast<TpFIBDsOptions>(~SetOf<TpFIBDsOptions>(poRefreshAfterPost));
        if (C.NoTrim) options &= static_cast<TpFIBDsOptions>(~SetOf<TpFIBDsOptions>(poTrimCharFields));
        if (C.SelectForLock) options |= SetOf<TpFIBDsOptions>(poUseSelectForLock);
        if (C.RefreshAfterDelete) options |= SetOf<TpFIBDsOptions>(poRefreshAfterDelete);
        if (C.FetchAll) options |= SetOf<TpFIBDsOptions>(poFetchAll);
        if (C.FreeHandles) options |= SetOf<TpFIBDsOptions>(poFreeHandlesAfterClose);
        if (C.NoForceIsNull) options |= SetOf<TpFIBDsOptions>(poNoForceIsNull);
        DS->SetOptions(options);
        if (C.EmptyStrKept) DS->SetPrepareOptions(DS->PrepareOptions() & static_cast<TpPrepareOptions>(~SetOf<TpPrepareOptions>(psSetEmptyStrToNull)));
        std::string names, params, sets;
        for (int c = 0; c < ColCount; ++c) {
            names += std::string(c ? ", " : "") + Cols[c].Name;
            params += std::string(c ? ", ?" : "?") + Cols[c].Name;
            sets += std::string(c ? ", " : "") + Cols[c].Name + " = ?" + Cols[c].Name;
        }
        // Joined: the relation's columns by its name, L's NAME beside them.
        std::string selected = names, from = Rel;
        if (C.Joined) {
            selected.clear();
            for (int c = 0; c < ColCount; ++c) selected += std::string(c ? ", " : "") + Rel + "." + Cols[c].Name;
            selected += ", L.NAME";
            from = Rel + " LEFT JOIN L ON L.ID = " + Rel + ".I";
        }
        DS->SetSelectSQL("SELECT " + selected + " FROM " + from + (C.Limited ? " ORDER BY " + Rel + ".ID" : ""));
        if (C.Style == 0) {
            DS->InsertSQL().SetText("INSERT INTO " + Rel + " (" + names + ") VALUES (" + params + ")");
            DS->UpdateSQL().SetText("UPDATE " + Rel + " SET " + sets + " WHERE ID = ?OLD_ID");
            DS->DeleteSQL().SetText("DELETE FROM " + Rel + " WHERE ID = ?" + (C.DeleteByKey ? "ID" : "OLD_ID"));
            DS->RefreshSQL().SetText("SELECT " + selected + " FROM " + from + " WHERE " + Rel + ".ID = ?ID");
        } else {
            TAutoUpdateOptions& au = DS->AutoUpdateOptions();
            au.AutoReWriteSqls = true;
            au.CanChangeSQLs = true;
            au.SetUpdateTableName(Rel);
            au.SetKeyFields("ID");
            au.SetUpdateOnlyModifiedFields(C.Style == 2);
            au.UseExecuteBlock = C.Block;
        }
        if (C.Limited) DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
        // The apply's handlers (cached updates, see DrawHandlers): OnUpdateError answers a key
        // violation as drawn, naming the record the fields show; OnUpdateRecord as drawn.
        // A record asked about: the key it shows, the key its saved version has (-1: none) and
        // the kind of its write.
        using TAsked = std::tuple<int, int, TUpdateKind>;
        struct THandlerLog {
            std::vector<TAsked> Asked;     // the records asked about, in order
            std::map<TAsked, int> Count;   // how often each was asked
            bool Retried = false;          // OnUpdateRecord's last answer was uaRetry
        };
        auto handlerLog = std::make_shared<THandlerLog>();
        if (C.ErrorAnswer != eaNone)
            DS->OnUpdateError = [this, handlerLog, answer = C.ErrorAnswer](TDataSet*, EFIBError& E, TUpdateKind Kind, TFIBUpdateAction& Action) {
                Action = uaFail;
                if (!Says(E, "violation of PRIMARY or UNIQUE KEY")) return;
                const int id = DS->FieldByName("ID")->AsInteger();
                const Variant old = DS->FieldByName("ID")->OldValue();
                const TAsked asked{id, Kind == ukInsert || old.IsNull() ? -1 : static_cast<int>(old.AsInt64()), Kind};
                handlerLog->Asked.push_back(asked);
                const bool retryFirst = answer == eaRetryAbort || answer == eaRetrySkip || answer == eaRetryApplied;
                if (retryFirst && ++handlerLog->Count[asked] % 2 == 1) {
                    Action = uaRetry;
                    return;
                }
                if (!retryFirst) ++handlerLog->Count[asked];
                Action = answer == eaAbort || answer == eaRetryAbort ? uaAbort : answer == eaSkip || answer == eaRetrySkip ? uaSkip : uaApplied;
            };
        if (C.UpdateHandler != uhNone)
            DS->OnUpdateRecord = [handlerLog, handler = C.UpdateHandler](TDataSet*, TUpdateKind Kind, TFIBUpdateAction& Action) {
                if (handler == uhRetryOnce) Action = (handlerLog->Retried = !handlerLog->Retried) ? uaRetry : uaApply;
                else Action = handler == uhSkipDeletes && Kind == ukDelete ? uaSkip : uaApply;
            };
        // OnUpdateRecord skips the record's change: it stays pending, never written.
        auto handlerSkips = [&](const TRecord& R) { return R.HandlerSkipped || (C.UpdateHandler == uhSkipDeletes && R.Status == msDeleted); };

        auto fail = [&](size_t Step, const std::string& Kind, const std::string& Details) {
            return std::optional<TFailure>(TFailure{Kind, Details, Step});
        };
        // Without All the rows come on demand: only a step that ends before another user commits
        // opens so.
        // Full: FullRefresh of the open data set (closes and opens it, the filter kept).
        // The read transaction (re)starts: a snapshot sees what is committed now.
        auto snapshotStarts = [&] {
            m.Snap = m.Server;
            m.CommittedUnseen.clear();
            m.CommittedGone.clear();
            m.OtherSince.clear();
            m.Own.clear();
            m.Written = m.Tx;
        };
        // What the transaction wrote since Written was taken goes to Own.
        auto foldOwn = [&] {
            std::set<int> ids;
            for (const auto* rows : {&m.Tx, &m.Written})
                for (const auto& [id, row] : *rows) ids.insert(id);
            for (const int id : ids) {
                const bool now = m.Tx.count(id) > 0, before = m.Written.count(id) > 0;
                if (now != before || (now && m.Tx.at(id) != m.Written.at(id))) m.Own[id] = now ? std::optional<TRow>(m.Tx.at(id)) : std::nullopt;
            }
            m.Written = m.Tx;
        };
        // The rows as the update transaction sees them, and as the read transaction does.
        auto txRows = [&]() -> const std::map<int, TRow>& {
            if (C.UpdateSnapshot() && !m.UpdateOtherSince.empty()) {
                m.TxSeen = m.Tx;
                for (const int id : m.UpdateOtherSince)
                    if (m.TxSeen.count(id) && m.UpdateSnap.count(id)) m.TxSeen[id] = m.UpdateSnap.at(id);
                return m.TxSeen;
            }
            if (!C.OneTransaction || !C.Snapshot()) return m.Tx;
            foldOwn();
            m.TxSeen = m.Snap;
            for (const auto& [id, row] : m.Own) {
                if (row) m.TxSeen[id] = *row;
                else m.TxSeen.erase(id);
            }
            return m.TxSeen;
        };
        auto snapRows = [&]() -> const std::map<int, TRow>& {
            m.SnapSeen = m.Snap;
            // The limited cache takes in at their place the rows the commit inserted, or moved
            // a row to, which the snapshot does not hold.
            for (const int id : m.CommittedUnseen)
                if ((m.Snap.count(id) || C.Limited) && m.Server.count(id)) m.SnapSeen[id] = m.Server.at(id);
            for (const int id : m.CommittedGone) m.SnapSeen.erase(id);
            return m.SnapSeen;
        };
        auto readRows = [&]() -> const std::map<int, TRow>& { return C.OneTransaction ? txRows() : C.Snapshot() ? snapRows() : m.Server; };
        // The row a record's refresh reads. It reads in the read transaction when it is left there
        // and the update transaction has written nothing: a snapshot then shows the row as it was
        // when the snapshot began, but a row a commit since inserted, or moved a row to, is read
        // as committed.
        auto refreshedRow = [&](int Id, bool& Snapshot) -> const TRow* {
            // (The limited cache reads its window again around the row, through the read
            // transaction.)
            const bool inRead = !C.OneTransaction && (C.RefreshRead || C.Limited) && !m.UpdateWrote;
            Snapshot = inRead && C.Snapshot();
            const std::map<int, TRow>& rows = Snapshot ? snapRows() : inRead ? m.Tx : txRows();
            if (rows.count(Id)) return &rows.at(Id);
            return Snapshot && m.CommittedUnseen.count(Id) && m.Server.count(Id) ? &m.Server.at(Id) : nullptr;
        };
        // A read transaction without record versions beside a running update transaction: reading
        // a row that transaction wrote (or locked) and has not committed, Firebird refuses.
        auto readConflicts = [&](const std::exception& E) {
            return !C.OneTransaction && C.Isolation == isNoRecVersion && updateTr.Active() &&
                   Says(E, "read conflicts with concurrent update");
        };
        // Answers false where Firebird refused the read (the data set is left closed).
        auto openDataSet = [&](bool All = true, bool Full = false) {
            // Outside cached updates, a reopen that reads through the running transaction knows
            // again the rows the data set wrote in it, by their key (the key fields, or the
            // table's primary key): a rollback still brings back what they held, or hides them.
            std::map<int, std::pair<std::optional<std::pair<int, TRow>>, bool>> written;
            if (!C.Cached && C.OneTransaction && (C.Style != 0 || C.Relation == 0))
                for (const TRecord& r : m.View)
                    if ((r.Stored || r.NewInTx) && r.Status != msDeleted) written[r.Id] = {r.Stored, r.NewInTx};
            // Through the read transaction beside a running update transaction, the rows the data
            // set wrote there (cached: that its applies wrote) are known by their committed key:
            // those it deleted stay out of view, the others take what it wrote once it commits.
            // (Without a key it knows of, by the fields its refresh statement finds a row by.)
            std::set<int> deletedBeside;
            // One transaction under cached updates: the keys of the rows an apply of the running
            // transaction updated (as written), or that a record read from such a write shows as
            // read; a row an apply inserted is not among them.
            std::set<int> ownUpdates;
            if (C.Cached && C.OneTransaction && !C.Limited)
                for (const TRecord& r : m.View) {
                    if (r.TxId && !r.Uninserted && r.Status != msInserted && !(r.Applied && r.Status == msDeleted))
                        ownUpdates.insert(*r.TxId);
                    else if (!r.TxId && r.OverOwnUpdate && r.ReadFrom == rfOwnWrite)
                        ownUpdates.insert(r.BaseId);
                }
            std::map<int, int> writtenBeside;   // committed key -> the key the update transaction holds
            if (!C.OneTransaction && !C.Limited) {
                std::vector<const TRecord*> known;
                for (const std::vector<TRecord>* records : {&m.View, &m.RefreshedAway})
                    for (const TRecord& r : *records) known.push_back(&r);
                for (const TRecord* k : known) {
                    const TRecord& r = *k;
                    // Read again since through the update transaction: the key it shows; under
                    // cached updates the key read there, a change not applied (a key the user
                    // set) never having reached the row.
                    if (r.WrittenBeside) writtenBeside[r.BaseId] = r.ViaRead || C.Cached ? *r.WrittenBeside : r.Id;
                    if (C.Cached) {
                        // (An apply that wrote nothing is no write of the row.)
                        // (A new record's key on the server is another row's.)
                        if (!r.TxId || r.TxUnwritten || !m.Server.count(r.BaseId) || r.Status == msInserted) continue;
                        if (r.Applied && r.Status == msDeleted) deletedBeside.insert(r.BaseId);
                        else writtenBeside[r.BaseId] = *r.TxId;
                    } else if (r.Stored && !r.NewInTx) {
                        if (r.Status == msDeleted) deletedBeside.insert(r.Stored->first);
                        else if (!r.ViaRead || !r.WrittenBeside) writtenBeside[r.Stored->first] = r.Id;
                    }
                }
                for (const TRecord& r : m.DeletedBeside) deletedBeside.insert(r.BaseId);
            }
            if (!Transaction.Active()) {
                snapshotStarts();
                Transaction.StartTransaction();
            }
            try {
                if (Full) {
                    DS->FullRefresh();
                    // The rest of the rows too, so that a refusal to read one comes here.
                    if (!C.OneTransaction && C.Isolation == isNoRecVersion) DS->FetchAll();
                } else {
                    DS->Open();
                    if (All) DS->FetchAll();   // the rows as they are now: a later fetch would see later commits
                }
            } catch (const std::exception& e) {
                if (!readConflicts(e)) throw;
                // Closed: the records stay in the model only for what the data set knows of the
                // rows it wrote, for the next open.
                if (DS->Active()) DS->Close();
                m.Open = false;
                return false;
            }
            m.DeletedBeside.clear();
            m.RefreshedAway.clear();
            m.Open = true;
            m.EndedRows = false;
            m.View.clear();
            m.Sort.reset();
            if (!Full) {
                m.Filter.reset();
                DS->SetFiltered(false);
            }
            // What the update transaction wrote and has not committed differs from what is.
            auto ownWrite = [&](int Id) { return m.Tx.count(Id) && (!m.Server.count(Id) || m.Server.at(Id) != m.Tx.at(Id)); };
            for (const auto& [id, row] : readRows()) {
                if (deletedBeside.count(id)) {
                    m.DeletedBeside.push_back(TRecord{id, id, row, row, msClean, {}, std::nullopt, false, false, {}, {}, false, {}});
                    continue;
                }
                m.View.push_back(TRecord{id, id, row, row, msClean, {}, std::nullopt, false, false, {}, {}, false, {}});
                m.View.back().ViaRead = !C.OneTransaction;
                if (const auto w = writtenBeside.find(id); w != writtenBeside.end()) {
                    m.View.back().WrittenBeside = w->second;
                    if (!C.Cached) m.View.back().Stored = std::make_pair(id, row);
                }
                if (C.OneTransaction && ownWrite(id)) {
                    m.View.back().ReadFrom = rfOwnWrite;
                    m.View.back().OverOwnUpdate = ownUpdates.count(id) > 0;
                }
                if (const auto w = written.find(id); w != written.end()) std::tie(m.View.back().Stored, m.View.back().NewInTx) = w->second;
                // Through the read transaction a row the update transaction wrote shows as
                // committed; the data set knows it again by its key, and a rollback returns the
                // record to what was read, whatever a re-read through the update transaction
                // shows meanwhile.
                if (!C.Cached && !C.OneTransaction && ownWrite(id))
                    m.View.back().Stored = std::make_pair(id, row);
            }
            return true;
        };
        // A full update or insert writes every column the record shows; only modified fields
        // write the ones set since the row was read whose value differs from Old, the version
        // the statement is made against (a blob set counts as changed): a field set to the
        // value it was read with, or set and set back, writes nothing, and the row keeps another
        // user's commit. Not so for a record that shows what a rollback took from its row: the
        // user's value must reach the row. A blob the record did not touch may keep the
        // server's body or get the record's.
        auto changes = [&](const TRecord& R, int Col, const TRow& Old) {
            return R.Touched.count(Col) > 0 && (C.Style != 2 || R.ReadFrom == rfRolledBack || Cols[Col].Type == ctMemo ||
                                                Cols[Col].Type == ctBinary || R.Cur[Col] != Old[Col] || R.SetOverReadBack.count(Col));
        };
        auto writeRow = [&](TRecord& R, bool Insert, const TRow& Old) {
            TRow& target = m.Tx[R.Id];
            const TRow before = Insert ? TRow{} : target;
            for (int c = 0; c < ColCount; ++c) {
                const bool touched = changes(R, c, Old);
                if (!Insert && (touched || C.Style != 2)) m.UpdatedInTx.insert(R.Id);
                if (Insert) {
                    target[c] = R.Cur[c];
                } else if (C.Style == 2 && !touched && c != 0) {
                    target[c] = before[c];
                    // A value set equal to the one read is no change of the user's: what the
                    // read back then shows (another user's commit) is not one either, also
                    // once a rollback brings the change back. (Against what an earlier apply
                    // wrote it still is one, and on a record read from such a write: the
                    // rollback takes that write.)
                    if (C.Cached && &Old == &R.Base && R.ReadFrom == rfCommitted) R.Touched.erase(c);
                } else if (!touched && (Cols[c].Type == ctMemo || Cols[c].Type == ctBinary)) {
                    TCell either = before[c];
                    for (const TVal& v : R.Cur[c])
                        if (std::find(either.begin(), either.end(), v) == either.end()) either.push_back(v);
                    target[c] = either;
                    // Before such an update the record takes the blob ids the row holds now
                    // (another user's body, or what the record last wrote): it may then show
                    // either body, also once its cached changes are cancelled.
                    R.Cur[c] = either;
                    for (const TVal& v : either)
                        if (std::find(R.Base[c].begin(), R.Base[c].end(), v) == R.Base[c].end()) R.Base[c].push_back(v);
                } else {
                    target[c] = R.Cur[c];
                }
                if (C.NoTrim && Cols[c].Type == ctChar)
                    for (TVal& v : target[c]) v = CharPadded(v);
            }
        };
        auto applyRecord = [&](TRecord& R) {
            switch (R.Status) {
            case msInserted: writeRow(R, true, R.Base); break;
            case msModified: {
                TRow row = m.Tx[R.BaseId];
                if (R.BaseId != R.Id) m.Tx.erase(R.BaseId);
                m.Tx[R.Id] = row;
                writeRow(R, false, R.Base);
                break;
            }
            case msDeleted: m.Tx.erase(R.BaseId); break;
            default: break;
            }
        };
        // A change of a record read from its transaction's own write, which a rollback then took
        // away: the change has no row to reach. Only-modified statements that find no value
        // changed write nothing, and so miss nothing; but over a row an apply updated (moved to
        // the key the record shows) a field set is written whatever its value, as where the
        // rollback left the row under that key (see changes), and misses the row.
        auto rowGone = [&](const TRecord& R) {
            return R.ReadFrom == rfRolledBack && !R.Applied && (R.Status == msModified || R.Status == msDeleted) &&
                   !m.Tx.count(R.TxId ? *R.TxId : R.BaseId);
        };
        auto writesNothing = [&](const TRecord& R) {
            if (C.Style != 2 || R.Status != msModified) return false;
            for (int c : R.Touched)
                if (R.OverOwnUpdate || Cols[c].Type == ctMemo || Cols[c].Type == ctBinary || R.Cur[c] != R.Base[c]) return false;
            return true;
        };
        // An apply writes what changed since the version an earlier apply of the transaction
        // wrote (an insert written before is updated, or deleted), and nothing unchanged since.
        // It reads each written row back after its statement (an execute block reads nothing
        // back): the record shows what the row holds then, another user's commits in the
        // columns it left alone too.
        auto applyCached = [&](TRecord& R) {
            if (R.Applied || handlerSkips(R)) return;
            if (rowGone(R)) {
                // Only-modified statements that find no value changed: nothing is written (any
                // other change makes the apply refuse, see applyAll).
                R.Applied = true;
                R.TxUnwritten = !R.TxId || R.TxUnwritten;
                R.TxId = R.Id;
                R.TxRow = R.Cur;
                return;
            }
            // Only-modified statements that find no value changed write nothing.
            const bool writes = R.Status != msModified || C.Style != 2 || [&] {
                for (int c = 0; c < ColCount; ++c)
                    if (changes(R, c, R.TxId ? R.TxRow : R.Base)) return true;
                return false;
            }();
            if (!R.TxId) {
                if (R.Status == msClean) return;
                applyRecord(R);
            } else if (R.Status == msDeleted) {
                m.Tx.erase(*R.TxId);
            } else if (R.Status != msClean) {
                TRow row = m.Tx[*R.TxId];
                if (*R.TxId != R.Id) m.Tx.erase(*R.TxId);
                m.Tx[R.Id] = row;
                writeRow(R, false, R.TxRow);
            } else {
                return;
            }
            R.TxUnwritten = !writes && (!R.TxId || R.TxUnwritten);
            R.AppliedReadBack = R.Status != msDeleted && !C.Block && !C.NoRefreshAfterPost && txRows().count(R.Id);
            if (R.AppliedReadBack) {
                for (int c = 0; c < ColCount; ++c)
                    if (Cols[c].Type != ctMemo && Cols[c].Type != ctBinary && R.Cur[c] == R.Base[c] && txRows().at(R.Id)[c] != R.Cur[c])
                        R.ReadBackNoted = true;
                R.Cur = txRows().at(R.Id);
                R.Read.clear();
            }
            R.ViaRead = false;
            R.Applied = true;
            R.TxId = R.Id;
            R.TxRow = R.Cur;
            R.TouchedSinceApply.clear();
        };
        // A commit settles what an apply wrote and nothing changed since; a record changed
        // after it stays pending over the version written (an insert as an update, an insert
        // deleted since as a delete). A rollback leaves every change as before the applies.
        // A record showing what a rollback took whose row the apply read back shows the
        // committed row (and the changes since): a field set on it is compared as on any other.
        // Not read back, it still shows what the rollback took in the columns the apply left
        // alone, and each field set since is written whatever its value.
        auto endCached = [&](bool Commit) {
            std::vector<TRecord> kept;
            for (TRecord& r : m.View) {
                if (!Commit && r.ReadBackNoted) r.ReadBackOverRollback = true;
                if (Commit && (r.Applied || r.TxId)) {
                    r.ReadBackNoted = r.ReadBackOverRollback = false;
                    r.SetOverReadBack.clear();
                }
                if (Commit && (r.Applied || r.TxId) && r.ReadFrom == rfRolledBack && r.AppliedReadBack) {
                    r.ReadFrom = rfCommitted;
                    r.OverOwnUpdate = false;
                }
                r.AppliedReadBack = false;
                if (!Commit) {
                    if (r.Uninserted) continue;
                } else if (r.Applied) {
                    if (r.Status == msDeleted) continue;
                    r.Base = r.Cur;
                    r.BaseId = r.Id;
                    r.Status = msClean;
                    r.Touched.clear();
                } else if (r.TxId) {
                    // What the apply wrote is stored: only the columns set since are changes
                    // (a blob written then and untouched since keeps the row's body, another
                    // user's commit too).
                    r.Base = r.TxRow;
                    r.BaseId = *r.TxId;
                    r.Touched = r.TouchedSinceApply;
                    if (r.Status == msInserted) r.Status = msModified;
                    r.Uninserted = false;
                }
                r.Applied = false;
                r.TxId.reset();
                r.TxUnwritten = false;
                r.TouchedSinceApply.clear();
                kept.push_back(r);
            }
            m.View = kept;
        };
        // Retaining: a commit retaining (AutoCommit with one transaction), which keeps the
        // transaction, its snapshot and the data set's cursor.
        auto endTransaction = [&](bool Commit, bool Retaining = false) {
            m.Applied = false;
            m.UpdateWrote = false;
            // A data set Firebird did not let open holds no records: what it knew of the
            // transaction's writes ends with it.
            if (!DS->Active()) {
                m.View.clear();
                m.DeletedBeside.clear();
                m.RefreshedAway.clear();
            }
            // A row the commit wrote under its key, also where an update wrote the values the row
            // held; a row it inserted or moved a row to (its record's refresh reads it as
            // committed). A key an earlier commit took is looked for as committed: a row written
            // under it since shows so.
            if (Commit && !C.OneTransaction && C.Snapshot()) {
                for (const auto& [id, row] : m.Tx)
                    if (!m.Server.count(id) || m.Server.at(id) != row || m.UpdatedInTx.count(id)) {
                        m.CommittedUnseen.insert(id);
                        m.CommittedGone.erase(id);
                    }
                for (const auto& [id, row] : m.Server)
                    if (!m.Tx.count(id)) {
                        m.CommittedGone.insert(id);
                        m.CommittedUnseen.erase(id);
                    }
            }
            m.UpdatedInTx.clear();
            if (Commit) m.Server = m.Tx;
            else m.Tx = m.Server;
            // Read beside the update transaction: a record still showing a row it wrote as
            // committed before takes the row as written; the rows it deleted come back with a
            // rollback, and outside cached updates so do the records a refresh took out of view.
            if (!Commit && !C.Cached)
                for (TRecord& r : m.RefreshedAway) m.View.push_back(r);
            m.RefreshedAway.clear();
            for (TRecord& r : m.View) {
                const bool heldRow = Commit && r.WrittenBeside && C.Joined && m.Held && m.Server.count(*r.WrittenBeside) &&
                                     !m.Server.at(*r.WrittenBeside)[ColI].front().Null &&
                                     m.Server.at(*r.WrittenBeside)[ColI].front().I == *m.Held;
                if (heldRow && r.ViaRead && r.Status == msClean && !r.TxId) {
                    // The commit's read of the row through the join fails: it stands, and the
                    // record, showing the row as before, is read again before its next edit.
                    r.ReReadRefused = true;
                } else if (Commit && r.WrittenBeside && r.ViaRead && r.Status == msClean && !r.TxId && m.Server.count(*r.WrittenBeside)) {
                    r.Id = r.BaseId = *r.WrittenBeside;
                    r.Cur = r.Base = m.Server[r.Id];
                    r.Read.clear();
                    r.Touched.clear();
                    r.RefreshedAway = false;
                }
                r.WrittenBeside.reset();
            }
            if (!Commit)
                for (TRecord& r : m.DeletedBeside)
                    if (m.Server.count(r.BaseId) && readRows().count(r.BaseId)) {
                        // As the read transaction sees it (a snapshot: as it began).
                        r.Cur = r.Base = readRows().at(r.BaseId);
                        r.ViaRead = true;
                        m.View.push_back(r);
                    }
            m.DeletedBeside.clear();
            for (TRecord& r : m.View)
                if (r.ReadFrom == rfOwnWrite) r.ReadFrom = Commit ? rfCommitted : rfRolledBack;
            if (C.OneTransaction && !Retaining) {
                snapshotStarts();
                // A data set under cached updates keeps its rows, and its pending changes, when
                // its read transaction ends: only the cursor closes.
                if (!C.DontClose && !C.Cached) {
                    m.Open = false;
                    m.View.clear();
                }
                if (DS->Active()) m.EndedRows = true;
            }
            // Cached updates: a record an edit read again through the rolled-back transaction
            // takes back the committed values in the columns the user left alone. Committed,
            // the row as read there is what the server holds: a cancel of the cached changes
            // returns to it (an apply since settles the record by what it wrote).
            for (TRecord& r : m.View) {
                if (!Commit && r.ReadAgain && (r.Status == msClean || r.Status == msModified))
                    for (int c = 0; c < ColCount; ++c) {
                        const bool blob = Cols[c].Type == ctMemo || Cols[c].Type == ctBinary;
                        if (blob ? !r.SetSinceReadAgain.count(c) : r.Cur[c] == (*r.ReadAgain)[c]) r.Cur[c] = r.Base[c];
                    }
                if (Commit && r.ReadAgain && !r.TxId && r.Status != msInserted) r.Base = *r.ReadAgain;
                r.ReadAgain.reset();
                r.SetSinceReadAgain.clear();
            }
            if (C.Cached) {
                if (DS->Active()) endCached(Commit);
                return;
            }
            // What the transaction wrote: kept on a commit; on a rollback the records show what
            // they showed before, and the ones it inserted leave the view.
            std::vector<TRecord> kept;
            for (TRecord& r : m.View) {
                if (!Commit && r.NewInTx) continue;
                if (Commit && (r.Status == msDeleted || r.RefreshedAway)) continue;
                r.RefreshedAway = false;
                if (!Commit && r.Stored) {
                    r.Id = r.BaseId = r.Stored->first;
                    r.Cur = r.Stored->second;
                    // A blob comes back by the id it had, as the row holds it now.
                    for (int c = 0; c < ColCount; ++c)
                        if (Cols[c].Type == ctMemo || Cols[c].Type == ctBinary)
                            for (const TVal& v : m.Server.count(r.Id) ? m.Server.at(r.Id)[c] : TCell{})
                                if (std::find(r.Cur[c].begin(), r.Cur[c].end(), v) == r.Cur[c].end()) r.Cur[c].push_back(v);
                    r.Base = r.Cur;
                    r.Status = msClean;
                }
                r.Stored.reset();
                r.NewInTx = false;
                r.PostedInTx = false;
                kept.push_back(r);
            }
            m.View = kept;
            // The limited cache reads its window again where the rollback gave back a row the
            // transaction deleted or moved: every row the server holds shows, also one deleted
            // before a reopen (as committed: the only transaction ended).
            if (!Commit && std::exchange(m.TakenInTx, false) && C.OneTransaction && DS->Active() && DS->State() == dsBrowse)
                for (const auto& [id, row] : m.Server)
                    if (std::none_of(m.View.begin(), m.View.end(), [&](const TRecord& r) { return r.Id == id; })) {
                        TRecord r{id, id, row, row, msClean, {}, std::nullopt, false, false, {}, {}, false, {}};
                        m.View.push_back(r);
                    }
            m.TakenInTx = false;
        };
        // Where the data set must stand before a step that needs it open.
        // False where Firebird refused to read the rows (the step is then left out).
        auto ensureOpen = [&] { return DS->Active() || openDataSet(); };
        auto locate = [&](int Id) { return DS->Locate("ID", Variant(static_cast<int32_t>(Id)), 0); };

        // The current record's values as its fields show them.
        auto shownRow = [&] {
            std::vector<std::string> row;
            for (int c = 0; c < ColCount; ++c) row.push_back(ShownOf(DS->FieldByName(Cols[c].Name), Cols[c].Type, C.NoTrim));
            return row;
        };
        auto showsRow = [&](const TRow& Row, const std::vector<std::string>& Seen) {
            for (int c = 0; c < ColCount; ++c) {
                bool any = false;
                for (const TVal& v : Row[c]) any = any || Shown(Cols[c].Type, v, C.NoTrim) == Seen[static_cast<size_t>(c)];
                if (!any) return false;
            }
            return true;
        };
        // The rows a window read again may give a record of row Id, in the order they are looked at.
        // Beside a separate update transaction the window is read through the read transaction
        // (a post's AutoCommit ending a delete there, then an insert, reads it again; a protected
        // edit's lock refused): the row as that transaction sees it, another user's commit too,
        // not as an update snapshot older than that commit holds it.
        auto windowRows = [&](int Id) {
            std::vector<const TRow*> rows;
            if (const std::map<int, TRow>& tx = txRows(); tx.count(Id)) rows.push_back(&tx.at(Id));
            if (m.CommittedUnseen.count(Id) && m.Server.count(Id)) rows.push_back(&m.Server.at(Id));
            if (!C.OneTransaction && readRows().count(Id)) rows.push_back(&readRows().at(Id));
            return rows;
        };
        // The limited cache reads its window again from the server (a locate, a key changed):
        // an unchanged record may then show what its row holds now, which a later full update
        // writes back.
        // Beside a snapshot, a row the update transaction committed since is read again as
        // committed: another user's later commit shows too.
        auto adoptReRead = [&](TRecord& R, const std::vector<std::string>& Seen) {
            if (!C.Limited || R.Status != msClean || showsRow(R.Cur, Seen)) return;
            const TRow* now = nullptr;
            for (const TRow* row : windowRows(R.Id))
                if (!now && showsRow(*row, Seen)) now = row;
            if (!now) return;
            R.Cur = R.Base = *now;
            R.Read.clear();
        };
        // A body first read when the id its record holds may name no body of the row any more
        // (the rows came from a transaction that ended since, or the read transaction is
        // read-only read committed) is read by the id the row holds then: the record shows
        // the row's body as it is at that moment, seen as the refresh sees it (in the update
        // transaction, or committed where that transaction holds no such row).
        auto bodyReadLate = [&](TRecord& R, const std::vector<std::string>& Seen) {
            const bool mayBeGone = !C.OneTransaction || m.EndedRows || (C.ReadOnly && C.Isolation <= isNoRecVersion);
            // A record the read transaction read (two transactions) reads its bodies there: what
            // is committed, never what the update transaction wrote and has not committed.
            const bool committedOnly = R.ViaRead && !C.OneTransaction;
            for (int c = 0; c < ColCount; ++c) {
                if (Cols[c].Type != ctMemo && Cols[c].Type != ctBinary) continue;
                // (The limited cache reads its window again, the bodies unread, also while a
                // filter hides the record: a body it read before may be read again.)
                if ((!R.Read.insert(c).second && !C.Limited) || !mayBeGone) continue;
                const std::string& shown = Seen[static_cast<size_t>(c)];
                bool any = false;
                for (const TVal& v : R.Cur[c]) any = any || Shown(Cols[c].Type, v) == shown;
                if (any) continue;
                // A snapshot reads the row as it was when the snapshot began.
                std::vector<const std::map<int, TRow>*> candidates = {&m.Tx, &m.Server};
                if (C.Snapshot()) candidates.push_back(&m.Snap);
                for (const std::map<int, TRow>* rows : candidates)
                    for (const int id : {R.Id, R.BaseId})
                        if (rows->count(id) && (rows == &m.Snap || (committedOnly ? rows == &m.Server : rows == &m.Tx || !m.Tx.count(id))))
                            for (const TVal& v : rows->at(id)[c])
                                // The field told whether it is null before it read the body.
                                if (Shown(Cols[c].Type, v) == shown || (v.Null && shown.empty())) {
                                    R.Cur[c] = One(v);
                                    if (v.Null) R.Cur[c].push_back(TVal{false, 0, 0, 0, ""});
                                    if (std::find(R.Base[c].begin(), R.Base[c].end(), v) == R.Base[c].end()) R.Base[c].push_back(v);
                                }
            }
        };
        // The model of a posted new record.
        auto insertPosted = [&](TRecord r) {
            if (C.Cached) {
                m.View.push_back(r);
            } else {
                writeRow(r, true, r.Base);
                r.Status = msClean;
                r.Touched.clear();
                // Read back after the post (the limited cache reads its window again), else
                // the record shows what was posted.
                if (!C.NoRefreshAfterPost || C.Limited) r.Cur = m.Tx[r.Id];
                r.Base = r.Cur;
                r.NewInTx = true;
                r.PostedInTx = C.Protected && !C.AutoCommit && !C.Limited;
                m.View.push_back(r);
            }
            if (m.Sort && !C.KeepSorting) m.Sort.reset();
        };

        auto viewCheck = [&](size_t Step) -> std::optional<TFailure> {
            if (!m.Open) return std::nullopt;
            if (!DS->Active()) return fail(Step, "the data set closed", "the data set is closed where it must stay open");
            std::map<int, std::vector<std::string>> shown;
            std::vector<int> order;
            for (DS->First(); !DS->Eof(); DS->Next()) {
                const std::vector<std::string> row = shownRow();
                const int id = DS->FieldByName("ID")->AsInteger();
                if (shown.count(id)) return fail(Step, "a record shown twice", "ID " + std::to_string(id) + " is shown twice");
                shown[id] = row;
                order.push_back(id);
            }
            std::string details, kind;
            for (TRecord& r : m.View) {
                if (!m.Visible(r)) {
                    // The window read again may show a row another user's commit now lets
                    // through the filter, with what the row holds now.
                    if (!C.Limited || r.Status != msClean || !shown.count(r.Id)) continue;
                    std::optional<TRow> through;
                    for (const TRow* row : windowRows(r.Id)) {
                        TRecord reRead = r;
                        reRead.Cur = *row;
                        if (!through && m.Visible(reRead)) through = *row;
                    }
                    if (!through) continue;
                    r.Cur = r.Base = *through;
                }
                auto it = shown.find(r.Id);
                if (it == shown.end() && C.Limited && r.Status == msClean) {
                    // The window read again may show another user's value the filter now hides.
                    std::optional<TRow> hidden;
                    std::vector<const TRow*> rows = windowRows(r.Id);
                    // (Read again while hidden, at an earlier commit of another user's.)
                    if (m.OtherVersions.count(r.Id))
                        for (const TRow& version : m.OtherVersions.at(r.Id)) rows.push_back(&version);
                    for (const TRow* row : rows) {
                        TRecord reRead = r;
                        reRead.Cur = *row;
                        if (!hidden && !m.Visible(reRead)) hidden = *row;
                    }
                    if (hidden) {
                        r.Cur = r.Base = *hidden;
                        continue;
                    }
                }
                if (it == shown.end()) {
                    details += "ID " + std::to_string(r.Id) + " is not shown; ";
                    if (kind.empty()) kind = "a record missing from the view";
                    continue;
                }
                adoptReRead(r, it->second);
                bodyReadLate(r, it->second);
                for (int c = 0; c < ColCount; ++c) {
                    bool any = false;
                    for (const TVal& v : r.Cur[c]) any = any || Shown(Cols[c].Type, v, C.NoTrim) == it->second[static_cast<size_t>(c)];
                    if (!any) {
                        details += "ID " + std::to_string(r.Id) + " shows " + Cols[c].Name + " = '" + it->second[static_cast<size_t>(c)] +
                                   "', expected " + CellText(Cols[c].Type, r.Cur[c], C.NoTrim) + "; ";
                        if (kind.empty()) kind = std::string("a wrong value shown in ") + Cols[c].Name;
                    }
                }
                shown.erase(it);
            }
            for (const auto& [id, row] : shown) {
                details += "ID " + std::to_string(id) + " is shown, not in the model's view; ";
                if (kind.empty()) kind = "an extra record in the view";
            }
            if (kind.empty() && m.Sort && C.KeepSorting) {
                // Each record at its sorted place.
                const auto [col, asc] = *m.Sort;
                auto key = [&](int Id) {
                    for (const TRecord& r : m.View)
                        if (r.Id == Id && m.Visible(r)) return r.Cur[col].front();
                    return TVal{};
                };
                for (size_t i = 1; i < order.size(); ++i) {
                    const TVal a = key(order[i - 1]), b = key(order[i]);
                    // Times as the fields hold them: to the millisecond.
                    auto less = [&](const TVal& x, const TVal& y) {
                        if (x.Null != y.Null) return x.Null;
                        return x.I != y.I ? x.I < y.I : x.Units / 10 < y.Units / 10;
                    };
                    if (asc ? less(b, a) : less(a, b)) {
                        kind = "a record out of its sorted place";
                        details = "ID " + std::to_string(order[i]) + " follows ID " + std::to_string(order[i - 1]) + " sorted on " + Cols[col].Name;
                        break;
                    }
                }
            }
            if (!kind.empty()) return fail(Step, kind, details);
            return std::nullopt;
        };
        auto serverCheck = [&](size_t Step) -> std::optional<TFailure> {
            std::string kind;
            const std::string diff = CheckServer(m, kind);
            if (!diff.empty()) return fail(Step, kind, diff);
            return std::nullopt;
        };
        // What Firebird answers a write of the update transaction to these rows (their keys on
        // the server; none for an insert): empty where it takes it. A read-only transaction
        // writes nothing; a consistency read transaction keeps every other transaction from
        // writing the table; a snapshot may not write a row another user committed since it began.
        auto refusal = [&](const std::vector<int>& Rows) -> std::string {
            if (C.OneTransaction && C.ReadOnly) return "attempted update during read-only transaction";
            if (!C.OneTransaction && C.Isolation == isConsistency) return "lock conflict on no wait transaction";
            if (C.OneTransaction && C.Snapshot())
                for (const int id : Rows)
                    if (m.OtherSince.count(id)) return "update conflicts with concurrent update";
            if (C.UpdateSnapshot() && updateTr.Active())
                for (const int id : Rows)
                    if (m.UpdateOtherSince.count(id)) return "update conflicts with concurrent update";
            return {};
        };
        // Else a write of the key Id, which a row the update transaction sees holds (Firebird
        // checks the key after the write itself is let through).
        const std::string keyTaken = "violation of PRIMARY or UNIQUE KEY";
        auto duplicate = [&](const std::string& Why, int Id) -> std::string { return Why.empty() && m.Tx.count(Id) ? keyTaken : Why; };
        // Runs Action, which Firebird refuses: true when it failed with one of the Expected
        // texts, false when it went through; any other error goes on.
        auto refusedAs = [&](const std::vector<std::string>& Expected, const std::function<void()>& Action) {
            try {
                Action();
            } catch (const std::exception& e) {
                for (const std::string& text : Expected)
                    if (Says(e, text)) return true;
                throw;
            }
            return false;
        };
        // The row a record's statements reach, by its key on the server.
        auto rowOf = [](const TRecord& R) { return R.TxId ? *R.TxId : R.BaseId; };
        // Whether an apply writes the record: a pending change not written yet, which has a row
        // to reach, and which only-modified statements find a value changed in.
        auto applyWrites = [&](const TRecord& R) {
            if (R.Applied || R.Status == msClean || rowGone(R) || handlerSkips(R)) return false;
            if (C.Style != 2 || R.Status != msModified) return true;
            const TRow& old = R.TxId ? R.TxRow : R.Base;
            for (int c : R.TxId ? R.TouchedSinceApply : R.Touched)
                if (Cols[c].Type == ctMemo || Cols[c].Type == ctBinary || R.Cur[c] != old[c]) return true;
            return false;
        };
        // A record the apply writes under a key its row does not have yet, which a row of the
        // update transaction holds: 1 when that row keeps it, 2 when this apply deletes the row
        // or changes its key too (the order of the writes decides), else 0.
        auto keyTakenAtApply = [&](const TRecord& R) {
            const bool newKey = R.Status == msInserted ? !R.TxId || *R.TxId != R.Id : R.Status == msModified && R.Id != rowOf(R);
            if (!newKey || !m.Tx.count(R.Id)) return 0;
            for (const TRecord& o : m.View)
                if (&o != &R && rowOf(o) == R.Id && applyWrites(o) && (o.Status == msDeleted || o.Id != R.Id)) return 2;
            return 1;
        };
        // Every record's cached change applied, a record that takes a key after the record that
        // held it deleted its row or moved it away.
        auto applyInKeyOrder = [&] {
            std::vector<TRecord*> takers;
            for (TRecord& r : m.View)
                if (keyTakenAtApply(r) == 2) takers.push_back(&r);
            for (TRecord& r : m.View)
                if (std::find(takers.begin(), takers.end(), &r) == takers.end()) applyCached(r);
            while (!takers.empty()) {
                auto next = std::find_if(takers.begin(), takers.end(), [&](const TRecord* r) { return !m.Tx.count(r->Id); });
                if (next == takers.end()) next = takers.begin();
                applyCached(**next);
                takers.erase(next);
            }
        };
        // Cached updates whose OnUpdateError answers a key violation uaSkip or uaApplied (see
        // DrawHandlers): the apply goes through. A record answered uaApplied counts as applied,
        // nothing of it written; a record skipped stays pending, and so, with execute blocks, do
        // the other records of its block. After the commit the data set tells which records it
        // kept pending: each must be one Firebird refused or one the handler skipped (with
        // execute blocks, or one beside it), every record Firebird refused must be kept or
        // answered for, and the server must hold exactly what the others wrote. The user then
        // cancels what stayed pending, and reads the rows again where a record counted as
        // applied shows a key another row holds.
        auto applyAnswered = [&](size_t Step, const std::function<void()>& Action) -> std::optional<TFailure> {
            if (!C.Block && !C.NoRefreshAfterPost && C.RefreshDeleted) std::erase_if(m.View, rowGone);
            std::vector<TRecord*> writers;
            std::map<TRecord*, int> taken;
            for (TRecord& r : m.View)
                if (applyWrites(r)) {
                    writers.push_back(&r);
                    taken[&r] = keyTakenAtApply(r);
                }
            try {
                Action();
            } catch (const std::exception& e) {
                return fail(Step, "an apply whose key violations the handler answered failed", e.what());
            }
            if (!C.AutoCommit) {
                updateTr.Commit();
                DS->MarkCacheCommitted();
            }
            // The records the data set keeps pending, by key; their other values (blobs left
            // unread) tell two of one key apart.
            auto plainRow = [&] {
                std::vector<std::string> row;
                for (int c = 0; c < ColCount; ++c)
                    row.push_back(Cols[c].Type == ctMemo || Cols[c].Type == ctBinary ? std::string()
                                                                                      : ShownOf(DS->FieldByName(Cols[c].Name), Cols[c].Type, C.NoTrim));
                return row;
            };
            struct TPending {
                int Id;
                bool Deleted;
                std::vector<std::string> Row;
            };
            std::vector<TPending> pending;
            {
                const TFIBUpdateRecordTypes types = DS->UpdateRecordTypes();
                const bool filtered = DS->Filtered();
                if (filtered) DS->SetFiltered(false);
                DS->SetUpdateRecordTypes(0xF);
                for (DS->First(); !DS->Eof(); DS->Next())
                    if (DS->UpdateStatus() != usUnmodified)
                        pending.push_back({DS->FieldByName("ID")->AsInteger(), DS->UpdateStatus() == usDeleted, plainRow()});
                DS->SetUpdateRecordTypes(types);
                if (filtered) DS->SetFiltered(true);
            }
            auto kept = [&](const TRecord& R) {
                for (const auto& [id, deleted, row] : pending) {
                    if (id != R.Id || deleted != (R.Status == msDeleted)) continue;
                    bool same = true;
                    for (int c = 0; c < ColCount && same; ++c) {
                        if (Cols[c].Type == ctMemo || Cols[c].Type == ctBinary) continue;
                        bool any = false;
                        for (const TVal& v : R.Cur[c]) any = any || Shown(Cols[c].Type, v, C.NoTrim) == row[static_cast<size_t>(c)];
                        same = any;
                    }
                    if (same) return true;
                }
                return false;
            };
            const int answer = C.ErrorAnswer;
            const bool skips = answer == eaSkip || answer == eaRetrySkip;
            const bool retries = answer == eaRetrySkip || answer == eaRetryApplied;
            // A record is asked about by its key, the key of its saved version (the row as read,
            // or as an earlier apply wrote it) and the kind of its write: a delete and a new
            // record, or a record and another given its key, may show one key.
            auto kindOf = [&](const TRecord& R) {
                return R.Status == msDeleted ? ukDelete : R.Status == msInserted && !R.TxId ? ukInsert : ukModify;
            };
            auto isAsked = [&](const TRecord& R) {
                return std::any_of(handlerLog->Asked.begin(), handlerLog->Asked.end(), [&](const TAsked& A) {
                    const auto& [id, old, kind] = A;
                    return id == R.Id && kind == kindOf(R) && (kind == ukInsert || old == R.BaseId || old == rowOf(R));
                });
            };
            std::set<TAsked> asked(handlerLog->Asked.begin(), handlerLog->Asked.end());
            std::string details;
            for (const TAsked& a : asked) {
                const int id = std::get<0>(a);
                const bool known = std::any_of(writers.begin(), writers.end(), [&](TRecord* r) {
                    return r->Id == id && kindOf(*r) == std::get<2>(a) && isAsked(*r) && taken[r] > 0;
                });
                if (!known) details += "OnUpdateError was asked about ID " + std::to_string(id) + ", whose write Firebird takes; ";
                if (retries && handlerLog->Count[a] != 2)
                    details += "ID " + std::to_string(id) + " was asked about " + std::to_string(handlerLog->Count[a]) + " times, not twice (uaRetry); ";
            }
            for (TRecord* r : writers) {
                const bool isKept = kept(*r), wasAsked = isAsked(*r);
                const std::string id = "ID " + std::to_string(r->Id);
                if (taken[r] == 1 && !isKept && !wasAsked) details += id + ": a write Firebird refuses counts as applied; ";
                if (wasAsked && isKept && !skips) details += id + ": answered uaApplied, it stays pending; ";
                if (wasAsked && !isKept && skips) details += id + ": skipped, it counts as applied; ";
                if (!wasAsked && isKept && (!C.Block || !skips || asked.empty()))
                    details += id + ": kept pending though no handler skipped it" + (C.Block ? " or a record of its block" : "") + "; ";
            }
            if (!details.empty()) return fail(Step, "an apply's answer for a key violation taken otherwise", details);
            // What the apply wrote: the records neither kept pending nor answered uaApplied.
            bool wrote = false;
            std::vector<TRecord*> answered;
            for (TRecord* r : writers) {
                if (kept(*r)) r->HandlerSkipped = true;
                else if (isAsked(*r)) answered.push_back(r);
                else wrote = true;
            }
            for (TRecord* r : answered) {
                // The handler's word: applied, nothing written. Its rows are no change of the
                // commit (a post Firebird refused is none), so a snapshot read transaction goes on
                // showing them as it holds them; a protected edit's lock of the row still counts.
                r->Applied = true;
                r->TxId = r->Id;
                r->TxRow = r->Cur;
                r->AppliedReadBack = false;
                r->TouchedSinceApply.clear();
            }
            m.UpdateWrote = m.UpdateWrote || wrote;
            m.Applied = true;
            applyInKeyOrder();
            for (TRecord& r : m.View) r.HandlerSkipped = false;
            // With AutoCommit the apply committed (retaining where the update transaction is the
            // read transaction too).
            endTransaction(true, C.AutoCommit && C.OneTransaction);
            if (auto f = serverCheck(Step)) return f;
            DS->CancelUpdates();
            m.Settle(msInserted, true);
            if (!answered.empty()) {
                DS->Close();
                m.Open = false;
                openDataSet();
            }
            return std::nullopt;
        };
        // An apply writes every pending change; one that has no row to reach (rowGone) makes it
        // fail with "Record does not exist", one Firebird refuses with Firebird's error, and the
        // user then takes back what it may have written with a rollback and cancels the cached
        // changes (Refused tells so). Action starts the apply: ApplyUpdatesToBase, or with
        // AutoCommit the post or delete that applies.
        // The data set writes the records in their places (a sort's, or where an insert put
        // them), which the model does not follow: the first write Firebird refuses stops the
        // apply, so each refused write's answer is Firebird's.
        auto applyAll = [&](size_t Step, const std::function<void()>& Action, bool* Refused = nullptr) -> std::optional<TFailure> {
            *handlerLog = THandlerLog{};
            std::string missed;
            std::vector<std::string> whys;
            bool writes = false, mayBeTaken = false;
            for (const TRecord& r : m.View) {
                // With poRefreshAfterDelete a delete that reached no row counts as done where the
                // refresh finds none either (an execute block reads nothing back).
                const bool goneAsAsked = r.Status == msDeleted && C.RefreshAfterDelete && !C.Block;
                if (rowGone(r) && !writesNothing(r) && !goneAsAsked && !handlerSkips(r))
                    missed += (missed.empty() ? "ID " : ", ID ") + std::to_string(r.Id);
                if (!applyWrites(r)) continue;
                writes = true;
                std::string why = refusal(r.Status == msInserted && !r.TxId ? std::vector<int>{} : std::vector<int>{rowOf(r)});
                const int taken = keyTakenAtApply(r);
                if (why.empty() && taken == 1) why = keyTaken;
                if (!why.empty() && std::find(whys.begin(), whys.end(), why) == whys.end()) whys.push_back(why);
                mayBeTaken = mayBeTaken || taken == 2;
            }
            const std::string why = whys.empty() ? std::string() : whys.front();
            // Key violations OnUpdateError answers uaSkip or uaApplied.
            if (C.ErrorAnswer >= eaSkip && missed.empty() && (whys.empty() ? mayBeTaken : whys == std::vector<std::string>{keyTaken})) {
                if (Refused) *Refused = true;
                return applyAnswered(Step, Action);
            }
            // With execute blocks a key violation answered uaSkip keeps every record of its block
            // pending: where it comes before another write Firebird refuses, nothing of the block
            // reaches the server and the apply goes through. The records' order decides.
            // Firebird refused the apply: the user takes back what it wrote and cancels the changes.
            auto refusedApply = [&] {
                if (Refused) *Refused = true;
                if (updateTr.Active()) updateTr.Rollback();
                endTransaction(false);
                DS->CancelUpdates();
                m.Settle(msInserted, true);
                return serverCheck(Step);
            };
            const bool skipsBlock = C.Block && (C.ErrorAnswer == eaSkip || C.ErrorAnswer == eaRetrySkip);
            if (skipsBlock && missed.empty() && whys.size() > 1 && std::find(whys.begin(), whys.end(), keyTaken) != whys.end()) {
                bool refused = false;
                try {
                    Action();
                } catch (const std::exception& e) {
                    if (std::none_of(whys.begin(), whys.end(), [&](const std::string& W) { return Says(e, W); })) throw;
                    refused = true;
                }
                if (refused) return refusedApply();
                if (Refused) *Refused = true;
                return applyAnswered(Step, [] {});
            }
            // Where the writes' order decides, either outcome is Firebird's.
            if (missed.empty() && why.empty() && (!mayBeTaken || !refusedAs({keyTaken}, Action))) {
                if (!mayBeTaken) Action();
                m.UpdateWrote = m.UpdateWrote || writes;
                m.Applied = true;
                // The read back after a post that wrote nothing finds no row: the record
                // leaves the view with poRefreshDeletedRecord (an execute block reads nothing back).
                if (!C.Block && !C.NoRefreshAfterPost && C.RefreshDeleted) std::erase_if(m.View, rowGone);
                // Where the order decided and the apply went through, a record that takes a key
                // was written once the record that held it had deleted its row or moved it away
                // (the data set writes in its records' order, which a sort changes): so too here.
                applyInKeyOrder();
                return std::nullopt;
            }
            std::vector<std::string> expected = whys;
            if (!missed.empty()) expected.push_back(SFIBRecordNotExist);
            // A key the order decides may be found taken before the refused write is reached.
            if (!expected.empty() && mayBeTaken && std::find(whys.begin(), whys.end(), keyTaken) == whys.end()) expected.push_back(keyTaken);
            if (expected.empty() || refusedAs(expected, Action)) return refusedApply();
            if (missed.empty()) return fail(Step, "a write Firebird refuses went through", "the apply reported no error where Firebird refuses: " + why);
            return fail(Step, "an apply that reached no row succeeded",
                        missed + ": the rollback took the row its change was read from, yet the apply reported no error");
        };
        auto apply = [&] { DS->ApplyUpdatesToBase(); };
        // With AutoCommit: the update transaction committed (retaining where it is the read
        // transaction too) after a post or a delete, under cached updates once Action applied
        // every change, and the cache marked committed. (The server is compared at the commit
        // steps and at the end, not after each post: a check costs as much as a step.)
        auto autoCommitted = [&] { endTransaction(true, C.OneTransaction); };
        auto applyAndCommit = [&](size_t Step, const std::function<void()>& Action) -> std::optional<TFailure> {
            bool refused = false;
            if (auto f = applyAll(Step, Action, &refused)) return f;
            if (!refused) autoCommitted();
            return std::nullopt;
        };
        // Cached updates: the row of key Id is shown by one record alone, which has no change
        // pending: a step may write that key under another record and apply at once.
        auto heldByCleanRecord = [&](int Id) {
            int holders = 0;
            for (const TRecord& r : m.View) {
                if (r.Id != Id && rowOf(r) != Id) continue;
                if (r.Status != msClean || r.TxId || r.Id != Id) return false;
                ++holders;
            }
            return holders == 1 && m.Tx.count(Id) > 0;
        };
        // Cached updates: the key of a row the running update transaction deleted, kept out of
        // view beside it (read again since). A rollback shows the row again, while a new record
        // or changed key given that key stays pending: two records of one key.
        auto keyComesBack = [&](int Id) {
            return C.Cached && std::any_of(m.DeletedBeside.begin(), m.DeletedBeside.end(), [&](const TRecord& r) { return r.BaseId == Id; });
        };
        // A step applied at once (a new record or a changed key, see ApplyNow): true when the
        // apply was refused (the changes are cancelled then).
        auto applyNow = [&](size_t Step, const TStep& S, bool& Refused) -> std::optional<TFailure> {
            Refused = false;
            if (!S.ApplyNow || !C.Cached || C.AutoCommit || !DS->Active()) return std::nullopt;
            return applyAll(Step, apply, &Refused);
        };
        // Posts the new record R the data set is inserting.
        auto postNew = [&](size_t Step, const TRecord& R, const TStep* S = nullptr) -> std::optional<TFailure> {
            auto post = [&] { DS->Post(); };
            if (C.Cached) {
                if (!C.AutoCommit) post();
                insertPosted(R);
                if (C.AutoCommit) return applyAndCommit(Step, post);
                bool refused = false;
                return S ? applyNow(Step, *S, refused) : std::nullopt;
            }
            if (const std::string why = duplicate(refusal({}), R.Id); !why.empty()) {
                if (!refusedAs({why}, post))
                    return fail(Step, "a write Firebird refuses went through", "the insert of ID " + std::to_string(R.Id) + ": " + why);
                // The statement ran in the update transaction (Firebird took back what it
                // wrote): the data set reads there from now on, as after a write.
                if (why == keyTaken) m.UpdateWrote = true;
                DS->Cancel();
                return std::nullopt;
            }
            post();
            insertPosted(R);
            m.UpdateWrote = true;
            if (C.AutoCommit) autoCommitted();
            return std::nullopt;
        };

        // Deletes the current record R (while it is edited too: the edit's changes go with it).
        auto deleteRecord = [&](size_t Step, TRecord& R) -> std::optional<TFailure> {
            TRecord* r = &R;
            auto remove = [&] { DS->Delete(); };
            if (!C.Cached) {
                if (const std::string why = refusal({r->BaseId}); !why.empty()) {
                    if (!refusedAs({why}, remove))
                        return fail(Step, "a write Firebird refuses went through", "the delete of ID " + std::to_string(r->Id) + ": " + why);
                    if (DS->State() != dsBrowse) DS->Cancel();
                    return std::nullopt;
                }
                m.UpdateWrote = true;
            }
            if (!C.Cached || !C.AutoCommit) remove();
            if (!C.Cached && C.Limited) m.TakenInTx = true;
            if (C.Cached && (r->Status != msInserted || r->TxId)) {
                r->Uninserted = r->Status == msInserted;
                r->Status = msDeleted;
                r->Applied = false;
            } else if (C.Cached) {
                m.View.erase(m.View.begin() + (r - m.View.data()));
            } else {
                // Hidden until the transaction ends: a rollback shows it again.
                m.Tx.erase(r->BaseId);
                if (!r->Stored && !r->NewInTx) r->Stored = std::make_pair(r->BaseId, r->Cur);
                if (r->NewInTx) m.View.erase(m.View.begin() + (r - m.View.data()));
                else r->Status = msDeleted;
            }
            if (C.AutoCommit && !C.Cached) autoCommitted();
            if (C.AutoCommit && C.Cached) return applyAndCommit(Step, remove);
            return std::nullopt;
        };

        openDataSet();
        for (size_t i = 0; i < Steps.size(); ++i) {
            const TStep& s = Steps[i];
            // A transaction the step starts sees what is committed now.
            if (C.Snapshot() && !Transaction.Active()) snapshotStarts();
            if (C.UpdateSnapshot() && !updateTr.Active()) {
                m.UpdateSnap = m.Server;
                m.UpdateOtherSince.clear();
            }
            try {
                switch (s.Kind) {
                case skAppend:
                case skInsert: {
                    if (!ensureOpen()) break;
                    // Outside cached updates a key the transaction sees on a row is refused at
                    // the post; any other key a record shows, or a rollback would show again, is
                    // left alone.
                    const bool takenNow = s.ApplyNow && C.Cached && heldByCleanRecord(s.Id);
                    if (m.Find(s.Id) && !takenNow && (C.Cached || C.Limited || !m.Tx.count(s.Id))) break;
                    if (keyComesBack(s.Id)) break;
                    if (s.Kind == skAppend) DS->Append();
                    else DS->Insert();
                    TRecord r{s.Id, s.Id, {}, {}, msInserted, {}, std::nullopt, false, false, {}, {}, false, {}};
                    for (int c = 0; c < ColCount; ++c) r.Cur[c] = One(TVal{});
                    r.Cur[0] = One(IntVal(s.Id));
                    DS->FieldByName("ID")->SetAsInteger(s.Id);
                    r.Touched.insert(0);
                    for (const TSet& set : s.Sets) {
                        ApplySet(set);
                        r.Cur[set.Col] = One(Entered(C, set));
                        r.Touched.insert(set.Col);
                    }
                    if (s.Cancel) {
                        DS->Cancel();
                        break;
                    }
                    if (auto f = postNew(i, r, &s)) return f;
                    break;
                }
                case skEdit: {
                    if (!ensureOpen()) break;
                    TRecord* r = m.Find(s.Id);
                    if (!r || Gone(m, *r) || !locate(s.Id)) break;
                    // A key changed to one another record shows is left alone where the update
                    // transaction took that row's key away (no refusal: two records of one key);
                    // so is one a rollback would show again.
                    if (const auto k = std::find_if(s.Sets.begin(), s.Sets.end(), [](const TSet& x) { return x.Col == 0; });
                        k != s.Sets.end() && k->Value.I != r->Id &&
                        ((m.Find(static_cast<int>(k->Value.I)) && !(s.ApplyNow && C.Cached && heldByCleanRecord(static_cast<int>(k->Value.I))) &&
                          (C.Cached || C.Limited || !m.Tx.count(static_cast<int>(k->Value.I)))) ||
                         keyComesBack(static_cast<int>(k->Value.I))))
                        break;
                    if (r->ReReadRefused) {
                        // Read again first: while another user holds its L row the read fails
                        // and the edit is refused, the record left as it was; else it shows the
                        // row as committed.
                        if (m.Held && rowOf(*r) == r->Id && m.Server.count(r->Id) && !m.Server.at(r->Id)[ColI].front().Null &&
                            m.Server.at(r->Id)[ColI].front().I == *m.Held) {
                            if (!refusedAs({"read conflicts with concurrent update", "lock conflict on no wait transaction"}, [&] { DS->Edit(); }))
                                return fail(i, "an edit went through its failed read", "ID " + std::to_string(r->Id) +
                                                                                         " was edited while its row could not be read again");
                            if (DS->State() != dsBrowse) DS->Cancel();
                            break;
                        }
                        if (m.Tx.count(rowOf(*r))) {
                            r->Cur = r->Base = m.Tx.at(rowOf(*r));
                            r->Read.clear();
                            r->ViaRead = false;
                        }
                        r->ReReadRefused = false;
                    }
                    adoptReRead(*r, shownRow());
                    const bool clean = r->Status == msClean;
                    // A protected edit locks the row first: a write of the update transaction.
                    // Not so a record posted in the running update transaction, which holds the row.
                    const bool locks = C.Protected && clean && !r->PostedInTx;
                    // Firebird locks by a select only in a table: a view's is refused as it is prepared
                    // (a record the running transaction inserted needs no lock, unless the limited
                    // cache read it again as it is).
                    const std::string lockRefused = C.SelectForLock && C.Relation == 2 && (!r->NewInTx || C.Limited)
                                                        ? "WITH LOCK can be used only with a single physical table"
                                                        : refusal({rowOf(*r)});
                    if (const std::string why = locks ? lockRefused : ""; !why.empty()) {
                        if (!refusedAs({why, SFIBErrorRecordUpdating}, [&] { DS->Edit(); }))
                            return fail(i, "a write Firebird refuses went through", "the lock of ID " + std::to_string(r->Id) + ": " + why);
                        if (DS->State() != dsBrowse) DS->Cancel();
                        break;
                    }
                    DS->Edit();
                    // The lock is a write of the row (an update keeping its values): the update
                    // transaction reads it from now on, and its commit counts as an update of the row.
                    if (locks && m.Tx.count(rowOf(*r))) {
                        m.UpdateWrote = true;
                        m.UpdatedInTx.insert(rowOf(*r));
                    }
                    // The re-read is also the version a cancel of the cached changes returns to.
                    if (locks && m.Tx.count(r->Id)) {
                        r->Cur = r->Base = m.Tx[r->Id];
                        r->Read.clear();
                        r->ViaRead = false;
                    }
                    // Two transactions, no cached updates: a row the running update transaction
                    // wrote, read since through the read transaction (a reopen), is read again
                    // through the update transaction as the edit begins, so that its post never
                    // writes the committed values back over that transaction's.
                    if (!C.Cached && !C.OneTransaction && !C.Limited && clean && r->ViaRead && r->Stored && m.Tx.count(r->Id)) {
                        r->Cur = r->Base = m.Tx[r->Id];
                        r->Read.clear();
                        r->ViaRead = false;
                    }
                    // Cached updates: the same for a row an apply of the running transaction
                    // wrote, while the record has no change of its own; the version a cancel of
                    // the cached changes returns to stays the committed one the record showed.
                    if (C.Cached && !C.OneTransaction && !C.Limited && clean && !r->Applied && r->ViaRead && r->WrittenBeside &&
                        m.Tx.count(r->Id)) {
                        r->Cur = m.Tx[r->Id];
                        r->Read.clear();
                        r->ViaRead = false;
                        r->ReadAgain = r->Cur;
                        r->SetSinceReadAgain.clear();
                    }
                    TRow before = r->Cur;
                    std::set<int> touched;
                    int id = r->Id;
                    for (const TSet& set : s.Sets) {
                        ApplySet(set);
                        if (C.Cached && r->ReadBackOverRollback) r->SetOverReadBack.insert(set.Col);
                        r->Cur[set.Col] = One(Entered(C, set));
                        touched.insert(set.Col);
                        if (set.Col == 0) id = static_cast<int>(set.Value.I);
                    }
                    if (s.Cancel) {
                        DS->Cancel();
                        r->Cur = before;
                        break;
                    }
                    if (s.ThenDelete) {
                        r->Cur = before;
                        // The edit dropped, a record the filter hides (values read again as the
                        // edit began) has left the view: the Delete is refused, nothing deleted.
                        if (!m.Visible(*r)) {
                            if (!refusedAs({"nothing was deleted"}, [&] { DS->Delete(); }))
                                return fail(i, "a delete went through", "ID " + std::to_string(r->Id) + " left the view as its edit was dropped");
                            break;
                        }
                        if (auto f = deleteRecord(i, *r)) return f;
                        break;
                    }
                    // Outside cached updates the post writes (unless only modified fields find
                    // nothing changed): Firebird may refuse it, and the user cancels the edit.
                    auto post = [&] { DS->Post(); };
                    bool writes = false;
                    if (!C.Cached) {
                        const std::set<int> touchedBefore = r->Touched;
                        r->Touched.insert(touched.begin(), touched.end());
                        for (int c : r->Touched) writes = writes || changes(*r, c, r->Base);
                        // Full statements write every column, also where the user set none.
                        writes = writes || C.Style != 2;
                        r->Touched = touchedBefore;
                        const std::string why = !writes ? "" : id != r->BaseId ? duplicate(refusal({r->BaseId}), id) : refusal({r->BaseId});
                        if (!why.empty()) {
                            if (!refusedAs({why}, post))
                                return fail(i, "a write Firebird refuses went through", "the post of ID " + std::to_string(r->Id) + ": " + why);
                            if (why == keyTaken) m.UpdateWrote = true;
                            DS->Cancel();
                            r->Cur = before;
                            break;
                        }
                    }
                    if (!C.Cached || !C.AutoCommit) post();
                    r->Id = id;
                    if (r->ReadAgain) r->SetSinceReadAgain.insert(touched.begin(), touched.end());
                    r->Touched.insert(touched.begin(), touched.end());
                    r->TouchedSinceApply.insert(touched.begin(), touched.end());
                    if (C.Cached) {
                        if (r->Status == msClean) r->Status = msModified;
                        r->Applied = false;
                    } else {
                        r->Status = msModified;
                        // A post that writes nothing (only modified fields, none changed) leaves
                        // the row as the transaction found it: a rollback then takes nothing of
                        // it back, and the record keeps what the refresh after the post read.
                        if (!r->Stored && !r->NewInTx && writes) r->Stored = std::make_pair(r->BaseId, before);
                        m.UpdateWrote = m.UpdateWrote || writes;
                        if (C.Limited && writes && id != before[0].front().I) m.TakenInTx = true;
                        applyRecord(*r);
                        r->Status = msClean;
                        r->BaseId = r->Id;
                        r->Touched.clear();
                        // As the refresh after the post reads it (a post that wrote nothing
                        // reads where a refresh would: a snapshot read transaction shows the row as
                        // the snapshot does); without the refresh (the limited cache reads a
                        // changed key's window again) as posted.
                        bool snapshot = false;
                        if (!C.NoRefreshAfterPost || (C.Limited && id != before[0].front().I)) {
                            const TRow* row = writes ? nullptr : refreshedRow(r->Id, snapshot);
                            r->Cur = row ? *row : txRows().at(r->Id);
                            snapshot = snapshot && row;
                        }
                        r->Base = r->Cur;
                        r->Read.clear();
                        r->ViaRead = snapshot;
                        r->PostedInTx = C.Protected && !C.AutoCommit && !C.Limited;
                    }
                    if (m.Sort && !C.KeepSorting) m.Sort.reset();
                    if (C.AutoCommit) {
                        bool refused = false;
                        if (auto f = C.Cached ? applyAll(i, post, &refused) : std::nullopt) return f;
                        if (refused) break;
                        autoCommitted();
                    }
                    {
                        bool refused = false;
                        if (auto f = applyNow(i, s, refused)) return f;
                        if (refused) break;
                    }
                    // The record posted stays the current one while it is shown (a delete
                    // next removes it, not a neighbour).
                    if (m.Find(id) && DS->FieldByName("ID")->AsInteger() != id)
                        return fail(i, "the posted record is not current",
                                    "ID " + DS->FieldByName("ID")->AsString() + " is current after posting ID " + std::to_string(id));
                    break;
                }
                case skDelete: {
                    if (!ensureOpen()) break;
                    TRecord* r = m.Find(s.Id);
                    if (!r || Gone(m, *r) || !locate(s.Id)) break;
                    if (auto f = deleteRecord(i, *r)) return f;
                    break;
                }
                case skRefresh: {
                    if (!ensureOpen()) break;
                    TRecord* r = m.Find(s.Id);
                    // Under cached updates the Refresh of a record holding an edit not yet
                    // applied (of a row no apply of the running transaction wrote) drops the
                    // edit: the record shows the server's row and is no longer counted.
                    const bool drops = s.DropsChange && C.Cached && r && r->Status == msModified && !r->Applied && !r->TxId &&
                                       r->Id == r->BaseId && r->ReadFrom == rfCommitted && !r->OverOwnUpdate &&
                                       !r->WrittenBeside && !r->ReadAgain;
                    if (!r || (r->Status != msClean && !drops) || !locate(s.Id)) break;
                    try {
                        DS->Refresh();
                    } catch (const std::exception& e) {
                        if (!readConflicts(e)) throw;
                        break;
                    }
                    bool snapshot = false;
                    const TRow* row = refreshedRow(r->Id, snapshot);
                    if (drops) {
                        r->Status = msClean;
                        r->Touched.clear();
                        r->TouchedSinceApply.clear();
                        const bool pending =
                            std::any_of(m.View.begin(), m.View.end(), [](const TRecord& x) { return x.Status != msClean && !x.Applied; });
                        if (DS->UpdatesPending() != pending)
                            return fail(i, "a wrong pending answer",
                                        "UpdatesPending answers " + std::string(pending ? "false" : "true") +
                                            " after the Refresh dropped the change of ID " + std::to_string(r->Id));
                    }
                    if (row) {
                        r->Cur = *row;
                        // A record an edit read again through the running update transaction (a
                        // row an apply of it wrote) keeps the committed version it showed: the
                        // refresh reads there too, and a rollback still returns the record to
                        // what the reopen read.
                        if (!r->ReadAgain) r->Base = *row;
                        r->Read.clear();
                        r->ViaRead = snapshot;
                        r->PostedInTx = false;
                    } else if (C.RefreshDeleted && !C.Cached && r->Stored && r->WrittenBeside && r->ViaRead) {
                        r->RefreshedAway = true;
                    } else if (C.RefreshDeleted) {
                        if (!C.OneTransaction && !C.Limited && r->WrittenBeside && r->ViaRead) m.RefreshedAway.push_back(*r);
                        m.View.erase(m.View.begin() + (r - m.View.data()));
                    }
                    break;
                }
                case skSort:
                    // The limited cache refuses a local sort.
                    if (C.Limited) break;
                    if (!ensureOpen()) break;
                    DS->DoSortEx({std::string(Cols[s.SortCol].Name)}, {s.Ascending});
                    m.Sort = std::make_pair(s.SortCol, s.Ascending);
                    break;
                case skFilter: {
                    if (!ensureOpen()) break;
                    int64_t threshold = s.Threshold;
                    if (s.Around) {
                        if (const TRecord* r = m.Find(s.Around); r && !r->Cur[ColI].front().Null) threshold = r->Cur[ColI].front().I - 1;
                    } else if (s.HidePending) {
                        std::optional<int64_t> largest;
                        for (const TRecord& r : m.View)
                            if (r.Status != msClean && m.Visible(r) && !r.Cur[ColI].front().Null)
                                largest = std::max(largest.value_or(r.Cur[ColI].front().I), r.Cur[ColI].front().I);
                        threshold = largest.value_or(threshold);
                    }
                    DS->SetFilterText("I > " + std::to_string(threshold));
                    DS->SetFiltered(true);
                    m.Filter = threshold;
                    break;
                }
                case skUnfilter:
                    if (!ensureOpen()) break;
                    DS->SetFiltered(false);
                    m.Filter.reset();
                    break;
                case skApply: {
                    if (!C.Cached || !DS->Active()) break;
                    if (auto f = C.AutoCommit ? applyAndCommit(i, apply) : applyAll(i, apply)) return f;
                    break;
                }
                case skCancelUpdates: {
                    if (!C.Cached || !DS->Active() || m.Applied) break;
                    DS->CancelUpdates();
                    m.Settle(msInserted, true);
                    break;
                }
                case skCommit:
                case skRollback: {
                    const bool commit = s.Kind == skCommit;
                    if (!updateTr.Active()) {
                        // With AutoCommit the posts committed already: the server is compared here.
                        if (commit && C.AutoCommit)
                            if (auto f = serverCheck(i)) return f;
                        break;
                    }
                    if (commit) updateTr.Commit();
                    else updateTr.Rollback();
                    if (commit && C.Cached && DS->Active()) DS->MarkCacheCommitted();
                    endTransaction(commit);
                    if (commit)
                        if (auto f = serverCheck(i)) return f;
                    break;
                }
                case skHold:
                    if (m.Held) break;
                    HoldTr.SetDefaultDatabase(&Other);
                    HoldTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
                    HoldTr.StartTransaction();
                    HoldTr.ExecSQLImmediate("UPDATE L SET NAME = 'held' WHERE ID = " + std::to_string(s.Id));
                    m.Held = s.Id;
                    break;
                case skRelease:
                    if (HoldTr.Active()) HoldTr.Rollback();
                    m.Held.reset();
                    break;
                case skOther: {
                    if (!m.Server.count(s.Id) || !m.Tx.count(s.Id) || m.Server.at(s.Id) != m.Tx.at(s.Id)) break;
                    std::string sql = "UPDATE " + Rel + " SET ";
                    for (size_t k = 0; k < s.Sets.size(); ++k)
                        sql += std::string(k ? ", " : "") + Cols[s.Sets[k].Col].Name + " = " + Literal(Cols[s.Sets[k].Col].Type, s.Sets[k].Value);
                    try {
                        OtherExec(sql + " WHERE ID = " + std::to_string(s.Id));
                    } catch (const EFIBError&) {
                        // The data set's update transaction holds the row (a lock or a change
                        // not yet committed): the other user gives up.
                        OtherTr.Rollback();
                        break;
                    }
                    OtherTr.Commit();
                    if (C.OneTransaction && C.Snapshot()) {
                        foldOwn();
                        for (const TSet& set : s.Sets) m.Written[s.Id][set.Col] = One(set.Value);
                    }
                    for (const TSet& set : s.Sets) m.Server[s.Id][set.Col] = m.Tx[s.Id][set.Col] = One(set.Value);
                    m.OtherVersions[s.Id].push_back(m.Server[s.Id]);
                    // A snapshot that has not begun will see it; one that has, never.
                    if (!Transaction.Active()) snapshotStarts();
                    else if (C.OneTransaction && C.Snapshot()) m.OtherSince.insert(s.Id);
                    if (C.UpdateSnapshot() && updateTr.Active()) m.UpdateOtherSince.insert(s.Id);
                    break;
                }
                case skFullRefresh:
                    // Unless drawn so, the limited cache reads its window again instead.
                    if (C.Limited && !C.LimitedFull) break;
                    if (!DS->Active()) {
                        openDataSet();
                        break;
                    }
                    openDataSet(false, true);
                    break;
                case skReopen:
                    if (DS->Active()) DS->Close();
                    m.Open = false;
                    // With an ID: the rows come on demand, and a new record is inserted at the
                    // first while the cursor has the rest to give (the new row among them). Not
                    // where the read may meet a row the update transaction holds: the open
                    // reads every row then, so that Firebird's refusal comes with it.
                    if (!openDataSet(s.Id == 0 || (!C.OneTransaction && C.Isolation == isNoRecVersion))) break;
                    if (s.Id != 0 && !m.Find(s.Id)) {
                        DS->First();
                        DS->Insert();
                        DS->FieldByName("ID")->SetAsInteger(s.Id);
                        TRecord r{s.Id, s.Id, {}, {}, msInserted, {}, std::nullopt, false, false, {}, {}, false, {}};
                        for (int c = 0; c < ColCount; ++c) r.Cur[c] = One(TVal{});
                        r.Cur[0] = One(IntVal(s.Id));
                        r.Touched.insert(0);
                        if (auto f = postNew(i, r)) return f;
                    }
                    break;
                }
                // The view is read inside the step: an error reading it counts against the step.
                if (auto f = viewCheck(i)) return f;
            } catch (const EAbort&) {
                return fail(i, "a silent abort", "the step was aborted");
            } catch (const std::exception& e) {
                std::string first = e.what();
                const std::string what = first;
                for (const char* cut : {"\r", "\n"}) first = first.substr(0, first.find(cut));
                return fail(i, "error: " + first, what);
            }
        }
        // What is left goes to the server, and isql has the last word.
        try {
            if (C.Cached && DS->Active())
                if (auto f = applyAll(Steps.size(), apply)) return f;
            if (updateTr.Active()) {
                updateTr.Commit();
                m.Server = m.Tx;
            }
        } catch (const std::exception& e) {
            return fail(Steps.size(), std::string("error at the final apply: ") + e.what(), e.what());
        }
        if (auto f = serverCheck(Steps.size())) return f;
        if (WithIsql) {
            DS.reset();
            CloseOther();
            for (TFIBTransaction* tr : {&Transaction, &UpdateTr})
                if (tr->Active()) tr->Rollback();
            std::string kind;
            if (Database.Connected()) Database.Close();
            const std::string diff = Differences(m.Server, test::QueryRows(SequenceDb(C.Win1251), CheckSelect(m.Server, false)), nullptr, kind);
            if (!diff.empty()) return fail(Steps.size(), "isql: " + kind, diff);
        }
        return std::nullopt;
    }

    // The value a field takes from a set: an empty text becomes null unless psSetEmptyStrToNull is
    // off (the table's text columns can hold null and have no default).
    static TVal Entered(const TCombo& C, const TSet& S) {
        if (S.How == stClear) return TVal{};
        const TColType t = Cols[S.Col].Type;
        if ((t == ctChar || t == ctText) && !S.Value.Null && S.Value.S.empty() && !C.EmptyStrKept) return TVal{};
        return S.Value;
    }

    void ApplySet(const TSet& S) {
        TField* f = DS->FieldByName(Cols[S.Col].Name);
        const TColType t = Cols[S.Col].Type;
        const TVal& v = S.Value;
        if (S.How == stClear) {
            f->Clear();
            return;
        }
        const bool text = S.How == stString;
        const bool variant = S.How == stVariant;
        switch (t) {
        case ctInt:
            if (text) f->SetAsString(std::to_string(v.I));
            else if (variant) f->SetAsVariant(Variant(v.I));
            else f->SetAsLargeInt(v.I);
            break;
        case ctNum4:
        case ctNum2:
            if (variant) f->SetAsVariant(Variant(Scaled(v.I, t == ctNum4 ? 4 : 2)));
            else f->SetAsString(Scaled(v.I, t == ctNum4 ? 4 : 2));
            break;
        case ctFloat:
        case ctDouble:
            if (text) f->SetAsString(DoubleText(v.D));
            else if (variant) f->SetAsVariant(Variant(v.D));
            else f->SetAsFloat(v.D);
            break;
        case ctDate:
        case ctTime:
        case ctStamp: {
            const TDateTime day = t == ctTime ? 0 : static_cast<double>(v.I - DateDelta);
            const TDateTime time = t == ctDate ? 0 : static_cast<double>(v.Units / 10) / MSecsPerDay;
            const TDateTime value = day < 0 ? day - time : day + time;
            if (text) f->SetAsString(t == ctDate ? FormatDateTime("dd.mm.yyyy", value)
                                     : t == ctTime ? FormatDateTime("hh:nn:ss.zzz", value)
                                                   : FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", value));
            else if (variant) f->SetAsVariant(Variant::FromDate(value));
            else f->SetAsDateTime(value);
            break;
        }
        case ctBool:
            if (variant) f->SetAsVariant(Variant(v.I != 0));
            else f->SetAsBoolean(v.I != 0);
            break;
        case ctChar:
        case ctText:
            if (variant) f->SetAsVariant(Variant(Utf8ToWide(v.S)));
            else if (text) f->SetAsString(v.S);
            else f->SetAsWideString(Utf8ToWide(v.S));
            break;
        case ctMemo:
        case ctBinary:
            if (variant) f->SetAsVariant(Variant(v.S));
            else f->SetAsString(v.S);
            break;
        }
    }

    // The columns an insert or an edit sets, and how.
    static std::vector<TSet> RandomSets(TRandom& R, bool Insert) {
        std::vector<TSet> out;
        std::set<int> used;
        for (int n = static_cast<int>(R.Int(1, Insert ? 6 : 3)); n > 0; --n) {
            const int col = static_cast<int>(R.Int(1, ColCount - 1));
            if (used.count(col)) continue;
            used.insert(col);
            TSet s{col, static_cast<TSetter>(R.Int(0, 3)), RandomValue(R, Cols[col].Type)};
            if (Cols[col].Type >= ctMemo && s.How == stVariant) s.How = stString;
            if (s.How == stClear) s.Value = TVal{};
            out.push_back(s);
        }
        return out;
    }

    std::vector<TStep> Generate(TRandom& R, const TCombo& C, std::vector<std::pair<int, TRow>>& Start) {
        std::vector<int> ids;
        for (int id = 1; id <= 4; ++id) {
            TRow row;
            row[0] = One(IntVal(id));
            for (int c = 1; c < ColCount; ++c) row[c] = One(R.Chance(15) ? TVal{} : RandomValue(R, Cols[c].Type));
            // The server's own ten-thousandths, which a field cannot show but a write must keep.
            if (!row[10].front().Null) row[10].front().Units = row[10].front().Units / 10 * 10 + R.Int(0, 9);
            if (!row[9].front().Null) row[9].front().Units = row[9].front().Units / 10 * 10 + R.Int(0, 9);
            Start.emplace_back(id, row);
            ids.push_back(id);
        }
        auto sets = [&](bool Insert) { return RandomSets(R, Insert); };
        int next = 10;
        std::vector<TStep> steps;
        const int count = static_cast<int>(R.Int(12, 28));
        while (static_cast<int>(steps.size()) < count) {
            TStep s;
            const int roll = static_cast<int>(R.Int(1, 100));
            if (roll <= 12) {
                s.Kind = R.Chance(60) ? skAppend : skInsert;
                s.Id = next++;
                s.Sets = sets(true);
                s.Cancel = R.Chance(10);
                ids.push_back(s.Id);
            } else if (roll <= 42) {
                s.Kind = skEdit;
                s.Id = R.Pick(ids);
                s.Sets = sets(false);
                s.Cancel = R.Chance(10);
                if (R.Chance(6)) {
                    s.Sets.push_back(TSet{0, stTyped, IntVal(next)});
                    ids.push_back(next++);
                }
            } else if (roll <= 48) {
                s.Kind = skDelete;
                s.Id = R.Pick(ids);
            } else if (roll <= 53) {
                s.Kind = skRefresh;
                s.Id = R.Pick(ids);
            } else if (roll <= 58) {
                s.Kind = skSort;
                s.SortCol = R.Pick(std::vector<int>{ColI, 1, 10});
                s.Ascending = R.Chance(60);
            } else if (roll <= 62) {
                s.Kind = skFilter;
                s.Threshold = R.Int(-30000, 20000);
            } else if (roll <= 64) {
                s.Kind = skUnfilter;
            } else if (roll <= 72) {
                s.Kind = C.Cached ? skApply : skCommit;
            } else if (roll <= 75) {
                s.Kind = skCancelUpdates;
            } else if (roll <= 85) {
                s.Kind = R.Chance(75) ? skCommit : skRollback;
            } else if (roll <= 95) {
                s.Kind = skOther;
                s.Id = R.Pick(ids);
                for (int n = static_cast<int>(R.Int(1, 2)); n > 0; --n) {
                    const int col = R.Pick(std::vector<int>{ColI, 13, 14, 15, 10});
                    if (s.Sets.empty() || s.Sets.front().Col != col) s.Sets.push_back(TSet{col, stTyped, RandomValue(R, Cols[col].Type)});
                }
            } else {
                s.Kind = skReopen;
            }
            steps.push_back(s);
        }
        return steps;
    }

    // The fewest steps that still fail the same way, taken away in halves, then one by one.
    std::vector<TStep> Shrink(const TCombo& C, std::vector<TStep> Steps, const std::vector<std::pair<int, TRow>>& Start,
                              TFailure& Failure) {
        auto failsSame = [&](const std::vector<TStep>& Candidate, TFailure& Found) {
            DS.reset();
            const auto f = Run(C, Candidate, Start, Failure.Kind.rfind("isql", 0) == 0);
            if (f && f->Kind == Failure.Kind) {
                Found = *f;
                return true;
            }
            return false;
        };
        Steps.resize(std::min(Steps.size(), Failure.Step + 1));
        for (size_t chunk = Steps.size() / 2; chunk >= 1; chunk /= 2) {
            for (size_t at = 0; at + chunk <= Steps.size();) {
                std::vector<TStep> candidate(Steps.begin(), Steps.begin() + static_cast<long>(at));
                candidate.insert(candidate.end(), Steps.begin() + static_cast<long>(at + chunk), Steps.end());
                TFailure found;
                if (failsSame(candidate, found)) {
                    Steps = candidate;
                    Failure = found;
                } else {
                    at += chunk;
                }
            }
            if (chunk == 1) break;
        }
        return Steps;
    }

    // Shapes added later still, from a generator of their own: the limited cache with keys
    // changed and the record then deleted or edited again; under cached updates a second apply
    // before the commit, of the record the last edit or insert changed, and an edit of only a
    // blob followed by CancelUpdates (after a delete of another record, at times).
    static std::vector<TStep> FurtherShapes(uint64_t Seed, TCombo& C, const std::vector<TStep>& Steps) {
        TRandom R(Seed * 0xC2B2AE3D27D4EB4FULL + 3);
        C.Limited = !C.Cached && C.OneTransaction && !C.DontClose && R.Chance(40);
        int next = 900;   // keys the earlier shapes never take
        std::vector<TStep> out;
        for (size_t i = 0; i < Steps.size(); ++i) {
            TStep s = Steps[i];
            const bool keyChange = C.Limited && s.Kind == skEdit && !s.Cancel && R.Chance(30);
            if (keyChange && std::none_of(s.Sets.begin(), s.Sets.end(), [](const TSet& x) { return x.Col == 0; }))
                s.Sets.push_back(TSet{0, stTyped, IntVal(next++)});
            out.push_back(s);
            if (keyChange) {
                TStep then;
                for (const TSet& x : s.Sets)
                    if (x.Col == 0) then.Id = static_cast<int>(x.Value.I);
                then.Kind = R.Chance(60) ? skDelete : skEdit;
                if (then.Kind == skEdit) then.Sets = RandomSets(R, false);
                out.push_back(then);
            }
            if (C.Cached && s.Kind == skApply && R.Chance(50)) {
                for (size_t k = i; k-- > 0;) {
                    const TStep& last = Steps[k];
                    if (last.Kind != skAppend && last.Kind != skInsert && last.Kind != skEdit) continue;
                    TStep again;
                    again.Kind = skEdit;
                    again.Id = last.Id;
                    for (const TSet& x : last.Sets)
                        if (x.Col == 0) again.Id = static_cast<int>(x.Value.I);
                    again.Sets = RandomSets(R, false);
                    if (R.Chance(20)) again.Sets.push_back(TSet{0, stTyped, IntVal(next++)});
                    out.push_back(again);
                    TStep apply;
                    apply.Kind = skApply;
                    out.push_back(apply);
                    break;
                }
            }
            if (C.Cached && s.Kind == skEdit && R.Chance(15)) {
                TStep blob;
                blob.Kind = skEdit;
                blob.Id = static_cast<int>(R.Int(1, 4));
                const int col = R.Chance(50) ? 14 : 15;
                blob.Sets.push_back(TSet{col, stString, RandomValue(R, Cols[col].Type)});
                out.push_back(blob);
                if (R.Chance(50)) {
                    TStep del;
                    del.Kind = skDelete;
                    del.Id = s.Id;
                    out.push_back(del);
                }
                TStep cancel;
                cancel.Kind = skCancelUpdates;
                out.push_back(cancel);
            }
        }
        return out;
    }

    // The shapes that found faults no earlier shape made, from a generator of their own that
    // only inserts steps between the earlier ones (which keep their order and their values):
    // - two transactions: an edit of a value and a blob written by the update transaction (the
    //   apply of it under cached updates), then Close/Open or FullRefresh while that transaction
    //   runs, at times an edit of the record again and a commit;
    // - cached updates: another user's commit, an edit, another commit, an apply rolled back,
    //   then another commit and an apply, CancelUpdates, more edits, or a second rollback;
    //   outside cached updates an edit rolled back, another user's commit and the edit again;
    // - cached updates: before an apply, an edit, another user's commit of the sort column of
    //   its row, an append, a sort and a filter that hides every pending record;
    // - poProtectedEdit: a filter just below a record's I, another user's commit that moves
    //   its row out of the filter, and an edit of the record that writes a blob (its re-read
    //   hides it), applied at times.
    static std::vector<TStep> NewShapes(uint64_t Seed, const TCombo& C, const std::vector<TStep>& Steps) {
        // Each shape its own generator: switching one on or off leaves the others as they were.
        TRandom RA(Seed * 0xD6E8FEB86659FD93ULL + 5), RB(Seed * 0xD6E8FEB86659FD93ULL + 6), RC(Seed * 0xD6E8FEB86659FD93ULL + 7),
            RD(Seed * 0xD6E8FEB86659FD93ULL + 8);
        int next = 2000;   // keys no earlier shape takes
        auto blobSet = [&](TRandom& R) {
            const int col = R.Chance(50) ? 14 : 15;
            const TSetter how = R.Chance(30) ? stClear : R.Chance(50) ? stString : stTyped;
            return TSet{col, how, how == stClear ? TVal{} : RandomValue(R, Cols[col].Type)};
        };
        auto other = [&](TRandom& R, int Id, std::vector<int> Columns) {
            TStep s = StepOf(skOther, Id);
            for (const int col : Columns) s.Sets.push_back(TSet{col, stTyped, RandomValue(R, Cols[col].Type)});
            return s;
        };
        auto anyOther = [&](TRandom& R, int Id) { return other(R, Id, {ColI, R.Pick(std::vector<int>{13, 14, 15, 10})}); };
        // An edit's sets without the column given.
        auto setsBut = [&](TRandom& R, int Col) {
            std::vector<TSet> sets = RandomSets(R, false);
            std::erase_if(sets, [&](const TSet& x) { return x.Col == Col; });
            return sets;
        };
        std::vector<TStep> out;
        auto chainA = [&](TRandom& R) {
            const int id = static_cast<int>(R.Int(1, 4));
            std::vector<TSet> sets = {TSet{ColI, stTyped, RandomValue(R, ctInt)}, blobSet(R)};
            out.push_back(StepOf(skEdit, id, sets));
            if (C.Cached) out.push_back(StepOf(skApply));
            out.push_back(StepOf(R.Chance(50) ? skReopen : skFullRefresh));
            if (R.Chance(40)) out.push_back(StepOf(skEdit, id, R.Chance(50) ? std::vector<TSet>{blobSet(R)} : RandomSets(R, false)));
            if (R.Chance(30)) out.push_back(StepOf(skCommit));
        };
        auto chainB = [&](TRandom& R) {
            const int id = static_cast<int>(R.Int(1, 4));
            if (!C.Cached) {
                out.push_back(StepOf(skEdit, id, RandomSets(R, false)));
                out.push_back(StepOf(skRollback));
                out.push_back(anyOther(R, id));
                out.push_back(StepOf(skEdit, id, RandomSets(R, false)));
                return;
            }
            if (R.Chance(50)) out.push_back(anyOther(R, id));
            out.push_back(StepOf(skEdit, id, RandomSets(R, false)));
            if (R.Chance(50)) out.push_back(other(R, id, {ColI}));
            out.push_back(StepOf(skApply));
            out.push_back(StepOf(skRollback));
            switch (R.Int(0, 3)) {
            case 0:
                out.push_back(other(R, id, {ColI}));
                out.push_back(StepOf(skApply));
                out.push_back(StepOf(skCommit));
                break;
            case 1: out.push_back(StepOf(skCancelUpdates)); break;
            case 2: {
                const int edited = R.Chance(50) ? id : static_cast<int>(R.Int(1, 4));
                out.push_back(StepOf(skEdit, edited, RandomSets(R, false)));
                out.push_back(anyOther(R, id));
                out.push_back(StepOf(skApply));
                break;
            }
            default:
                out.push_back(anyOther(R, id));
                out.push_back(StepOf(skEdit, id, RandomSets(R, false)));
                out.push_back(StepOf(skApply));
                out.push_back(StepOf(skRollback));
                out.push_back(anyOther(R, id));
                out.push_back(StepOf(skApply));
                break;
            }
        };
        auto chainC = [&](TRandom& R) {
            const int id = static_cast<int>(R.Int(1, 4));
            const int sortCol = R.Pick(std::vector<int>{ColI, 1, 10});
            out.push_back(StepOf(skEdit, id, RandomSets(R, false)));
            out.push_back(other(R, id, {sortCol, 13}));
            std::vector<TSet> sets = RandomSets(R, true);
            if (R.Chance(70) && std::none_of(sets.begin(), sets.end(), [](const TSet& x) { return x.Col == ColI; }))
                sets.push_back(TSet{ColI, stTyped, RandomValue(R, ctInt)});
            out.push_back(StepOf(R.Chance(60) ? skAppend : skInsert, next++, sets));
            TStep sort = StepOf(skSort);
            sort.SortCol = sortCol;
            sort.Ascending = R.Chance(50);
            TStep filter = StepOf(skFilter);
            filter.HidePending = true;
            filter.Threshold = R.Int(-30000, 20000);
            if (R.Chance(50)) std::swap(sort, filter);
            out.push_back(sort);
            out.push_back(filter);
        };
        auto chainD = [&](TRandom& R) {
            const int id = static_cast<int>(R.Int(1, 4));
            // At times the record is read again with an I above every other, so that the filter
            // keeps it alone and the edit's re-read empties the view.
            if (R.Chance(50)) {
                out.push_back(StepOf(skOther, id, {TSet{ColI, stTyped, IntVal(R.Int(40001, 99999))}}));
                out.push_back(StepOf(skRefresh, id));
            }
            TStep filter = StepOf(skFilter);
            filter.Around = id;
            filter.Threshold = R.Int(-30000, 20000);
            out.push_back(filter);
            if (R.Chance(50)) {
                TStep sort = StepOf(skSort);
                sort.SortCol = R.Pick(std::vector<int>{ColI, 1, 10});
                sort.Ascending = R.Chance(50);
                out.push_back(sort);
            }
            // Below every I the records may show (the sort column and a text at times too).
            TStep move = StepOf(skOther, id, {TSet{ColI, stTyped, IntVal(R.Int(-99999, -40001))}});
            if (R.Chance(50)) {
                const int col = R.Pick(std::vector<int>{10, 13});
                move.Sets.push_back(TSet{col, stTyped, RandomValue(R, Cols[col].Type)});
            }
            out.push_back(move);
            std::vector<TSet> sets = {blobSet(R)};
            if (R.Chance(50))
                for (const TSet& x : setsBut(R, ColI))
                    if (x.Col != sets.front().Col) sets.push_back(x);
            if (R.Chance(30)) std::swap(sets.front(), sets.back());
            out.push_back(StepOf(skEdit, id, sets));
            if (C.Cached && R.Chance(50)) out.push_back(StepOf(skApply));
            if (R.Chance(30)) out.push_back(StepOf(skUnfilter));
        };
        for (size_t i = 0; i <= Steps.size(); ++i) {
            // Before an apply at times, and before the final apply of cached updates.
            const bool beforeApply = i == Steps.size() || Steps[i].Kind == skApply;
            if (C.Cached && beforeApply && RC.Chance(25)) chainC(RC);
            if (i == Steps.size()) break;
            out.push_back(Steps[i]);
            if (!C.OneTransaction && RA.Chance(8)) chainA(RA);
            if (RB.Chance(C.Cached ? 6 : 4)) chainB(RB);
            if (C.Protected && ProtectedEditShapes && RD.Chance(6)) chainD(RD);
        }
        return out;
    }

    // The limited cache drawn as the standard cache is, from a stream of its own: beside a
    // separate update transaction, AutoCommit, every read isolation, poDontCloseAfterEndTransaction,
    // its FullRefresh run; protected edits (from a stream of their own again); under cached
    // updates a Refresh of a record holding an edit not yet applied, and a Refresh between an
    // apply and a rollback.
    static std::vector<TStep> LimitedShapes(uint64_t Seed, TCombo& C, const std::vector<TStep>& Steps) {
        TRandom R(Seed * 0x9FB21C651E98DF25ULL + 1), P(Seed * 0x9FB21C651E98DF25ULL + 2), K(Seed * 0x9FB21C651E98DF25ULL + 3);
        std::vector<TStep> out;
        // (Beside a separate update transaction the limited cache needs AutoCommit. Read committed
        // without record versions there is left out: the window is read again through the read
        // transaction before the AutoCommit of a post, which Firebird refuses while the update
        // transaction holds the row.)
        const bool beside = !C.OneTransaction && C.AutoCommit && C.Isolation != isNoRecVersion;
        const bool fits = !C.Limited && !C.Cached && (C.OneTransaction || beside);
        if (fits && (C.Protected ? P.Chance(35) : R.Chance(35))) {
            C.Limited = true;
            // With one transaction kept open over its end, deletes, key changes and filters are
            // kept as drawn from a stream of their own (the sequences that leave them out are
            // the earlier ones).
            const bool keptOverEnd = C.OneTransaction && C.DontClose && !K.Chance(70);
            for (const TStep& s : Steps) {
                if (s.Kind == skSort) continue;   // the limited cache refuses a local sort
                if (keptOverEnd && (s.Kind == skDelete || s.Kind == skFilter || s.Kind == skUnfilter)) continue;
                out.push_back(s);
                if (out.back().Kind == skReopen) out.back().Id = 0;   // it fetches its own window
                if (keptOverEnd && out.back().Kind == skEdit) {
                    out.back().ThenDelete = false;
                    std::erase_if(out.back().Sets, [](const TSet& x) { return x.Col == 0; });
                }
            }
        } else {
            out = Steps;
        }
        if (C.Limited) C.LimitedFull = R.Chance(60);
        if (!C.Cached) return out;
        std::vector<TStep> with;
        int lastEdit = 0;
        for (const TStep& s : out) {
            with.push_back(s);
            if (s.Kind == skEdit && !s.Cancel && !s.ThenDelete) {
                lastEdit = s.Id;
                for (const TSet& x : s.Sets)
                    if (x.Col == 0) lastEdit = static_cast<int>(x.Value.I);
                if (R.Chance(15)) {
                    TStep refresh = StepOf(skRefresh, lastEdit);
                    refresh.DropsChange = true;
                    with.push_back(refresh);
                }
            }
            if (s.Kind == skApply && lastEdit && R.Chance(20)) {
                with.push_back(StepOf(skRefresh, lastEdit));
                if (R.Chance(70)) with.push_back(StepOf(skRollback));
            }
        }
        return with;
    }

    // A select joining a lookup table L (LEFT JOIN L ON L.ID = I, its NAME shown), from a stream
    // of its own, where a commit reads rows again through it: two transactions, outside cached
    // updates and AutoCommit, the refresh in the update transaction, which reads committed without
    // record versions and waits for no lock; the read transaction reads with record versions
    // (read committed or a snapshot). At a place it draws: an edit of a record setting I to the
    // key of an L row, posted; Close/Open or FullRefresh (the record read beside the write);
    // another user holds an uncommitted update of that L row as the update transaction commits
    // (the commit stands, the record's read of the row as committed fails); an edit of the record
    // (refused while its read fails); the other user rolls back; an edit of the record, at times
    // a commit.
    static std::vector<TStep> JoinedShapes(uint64_t Seed, TCombo& C, std::vector<TStep> Steps) {
        TRandom J(Seed * 0x9FB21C651E98DF25ULL + 7);
        const bool fits = !C.Cached && !C.OneTransaction && !C.Limited && !C.Protected && !C.AutoCommit && !C.RefreshRead &&
                          (C.Isolation == isRecVersion || C.Isolation == isSnapshot);
        if (!fits || !J.Chance(70)) return Steps;
        C.Joined = true;
        C.UpdateIsolation = isNoRecVersion;
        C.Wait = false;
        const int id = static_cast<int>(J.Int(1, 4)), key = 2000000000 + static_cast<int>(J.Int(1, 99));
        std::vector<TStep> chain = {StepOf(skEdit, id, {TSet{ColI, stTyped, IntVal(key)}}), StepOf(J.Chance(50) ? skReopen : skFullRefresh),
                                    StepOf(skHold, key), StepOf(skCommit)};
        std::vector<TSet> sets = RandomSets(J, false);
        std::erase_if(sets, [](const TSet& x) { return x.Col == 0 || x.Col == ColI; });
        chain.push_back(StepOf(skEdit, id, sets));
        chain.push_back(StepOf(skRelease));
        chain.push_back(StepOf(skEdit, id, sets));
        if (J.Chance(50)) chain.push_back(StepOf(skCommit));
        Steps.insert(Steps.begin() + static_cast<long>(J.Int(0, static_cast<int64_t>(Steps.size()))), chain.begin(), chain.end());
        return Steps;
    }

    // The settings a user makes of the transactions, AutoCommit and the database, from a stream
    // of their own: the read transaction's isolation, and whether it may write (with one
    // transaction, where it writes too, rarely read-only: Firebird refuses every write then).
    static void DrawSettings(uint64_t Seed, TCombo& C) {
        TRandom R(Seed * 0x94D049BB133111EBULL + 9);
        const int64_t roll = R.Int(1, 100);
        C.Isolation = roll <= 35 ? isRecVersion : roll <= 55 ? isNoRecVersion : roll <= 85 ? isSnapshot : isConsistency;
        C.ReadOnly = C.OneTransaction ? R.Chance(5) : R.Chance(60);
        C.AutoCommit = R.Chance(30);
        C.Win1251 = R.Chance(25);
    }

    // The data set's options and the update transaction's settings a user makes besides, from a
    // stream of their own.
    static void DrawOptions(uint64_t Seed, TCombo& C) {
        TRandom R(Seed * 0x94D049BB133111EBULL + 21);
        const int64_t roll = R.Int(1, 100);
        C.UpdateIsolation = C.OneTransaction || roll <= 50 ? isRecVersion : roll <= 70 ? isNoRecVersion : isSnapshot;
        C.Wait = R.Chance(30);
        C.NoRefreshAfterPost = R.Chance(20);
        C.NoTrim = R.Chance(20);
        C.SelectForLock = C.Protected && R.Chance(40);
        C.RefreshAfterDelete = R.Chance(20);
        C.DeleteByKey = C.Style == 0 && R.Chance(50);
    }

    // Options a user sets that change how values are entered, read and fetched, and entries of an
    // empty text in the user's edits and inserts, from a stream of their own.
    static void DrawEntries(uint64_t Seed, TCombo& C, std::vector<TStep>& Steps) {
        TRandom R(Seed * 0x94D049BB133111EBULL + 33);
        C.EmptyStrKept = R.Chance(30);
        C.FetchAll = R.Chance(25);
        C.FreeHandles = R.Chance(25);
        C.NoForceIsNull = R.Chance(25);
        const bool empties = R.Chance(40);
        for (TStep& s : Steps) {
            if (s.Kind != skEdit && s.Kind != skInsert && s.Kind != skAppend) continue;
            for (TSet& set : s.Sets)
                if ((Cols[set.Col].Type == ctChar || Cols[set.Col].Type == ctText) && set.How != stClear && empties && R.Chance(30))
                    set.Value.S.clear();
        }
    }

    // The apply's handlers under cached updates (see TErrorAnswer, TUpdateHandler), from a stream
    // of their own; where OnUpdateError answers, a step applied at once to a key another row
    // holds often comes after changes of other records, a new one too, not yet applied: the
    // apply then holds more than the refused write (with execute blocks, in one block).
    static std::vector<TStep> DrawHandlers(uint64_t Seed, TCombo& C, std::vector<TStep> Steps) {
        TRandom R(Seed * 0x94D049BB133111EBULL + 45);
        if (!C.Cached) return Steps;
        C.ErrorAnswer = R.Chance(40) ? eaNone : static_cast<int>(R.Int(eaAbort, eaRetryApplied));
        C.UpdateHandler = R.Chance(50) ? uhNone : static_cast<int>(R.Int(uhApply, uhSkipDeletes));
        if (C.ErrorAnswer == eaNone) return Steps;
        // More writes of a key another row holds, applied at once (see EditShapes).
        if (!C.Limited)
            for (int n = static_cast<int>(R.Int(0, 2)); n > 0; --n) {
                TStep s = R.Chance(50) ? StepOf(R.Chance(50) ? skAppend : skInsert, static_cast<int>(R.Int(1, 4)), RandomSets(R, true))
                                       : StepOf(skEdit, static_cast<int>(R.Int(1, 4)), RandomSets(R, false));
                if (s.Kind == skEdit) s.Sets.push_back(TSet{0, stTyped, IntVal((s.Id + R.Int(0, 2)) % 4 + 1)});
                s.ApplyNow = true;
                Steps.insert(Steps.begin() + static_cast<long>(R.Int(0, static_cast<int64_t>(Steps.size()))), s);
            }
        for (size_t i = 0; i < Steps.size(); ++i) {
            if (!Steps[i].ApplyNow || !R.Chance(70)) continue;
            std::vector<TStep> before;
            for (int n = static_cast<int>(R.Int(1, 3)); n > 0; --n) before.push_back(StepOf(skEdit, static_cast<int>(R.Int(1, 4)), RandomSets(R, false)));
            if (R.Chance(40)) before.push_back(StepOf(skAppend, 5000 + static_cast<int>(i), RandomSets(R, true)));
            if (R.Chance(30)) before.push_back(StepOf(skDelete, static_cast<int>(R.Int(1, 4))));
            Steps.insert(Steps.begin() + static_cast<long>(i), before.begin(), before.end());
            i += before.size();
        }
        return Steps;
    }

    // Shapes of the settings a user makes, each from a generator of its own and put in at a place
    // it draws (the earlier steps keep their order and values):
    // - another user commits a record's I and memo twice in a row (the server may give the memo
    //   back the blob id it had), then the record is refreshed, or edited, the edit applied under
    //   cached updates and rolled back, and the cached changes cancelled;
    // - a record deleted or its key changed (applied under cached updates), then FullRefresh and
    //   a commit;
    // - an edit posted, Close/Open, another edit of the record posted, at times a commit;
    // - poProtectedEdit: two edits of a record, each applied and committed, at times after another
    //   user's commit to its row.
    static std::vector<TStep> SettingShapes(uint64_t Seed, const TCombo& C, std::vector<TStep> Steps) {
        TRandom RE(Seed * 0xBF58476D1CE4E5B9ULL + 11), RF(Seed * 0xBF58476D1CE4E5B9ULL + 12), RG(Seed * 0xBF58476D1CE4E5B9ULL + 13),
            RH(Seed * 0xBF58476D1CE4E5B9ULL + 14);
        int next = 3000;   // keys no earlier shape takes
        auto putIn = [&](TRandom& R, const std::vector<TStep>& Chain) {
            const auto at = Steps.begin() + static_cast<long>(R.Int(0, static_cast<int64_t>(Steps.size())));
            Steps.insert(at, Chain.begin(), Chain.end());
        };
        const int colMT = 14, colDT = 8;
        if (RE.Chance(25)) {
            const int id = static_cast<int>(RE.Int(1, 4));
            std::vector<TStep> chain;
            for (int k = 0; k < 2; ++k)
                chain.push_back(StepOf(skOther, id, {TSet{ColI, stTyped, RandomValue(RE, ctInt)}, TSet{colMT, stTyped, RandomValue(RE, ctMemo)}}));
            if (RE.Chance(40)) {
                chain.push_back(StepOf(skRefresh, id));
            } else {
                std::vector<TSet> sets = RandomSets(RE, false);
                std::erase_if(sets, [&](const TSet& x) { return x.Col == colMT; });
                if (sets.empty()) sets.push_back(TSet{colDT, stTyped, RandomValue(RE, ctDate)});
                chain.push_back(StepOf(skEdit, id, sets));
                if (C.Cached) chain.push_back(StepOf(skApply));
                chain.push_back(StepOf(skRollback));
                if (C.Cached) chain.push_back(StepOf(skCancelUpdates));
            }
            putIn(RE, chain);
        }
        if (RF.Chance(25)) {
            const int id = static_cast<int>(RF.Int(1, 4));
            std::vector<TStep> chain = {RF.Chance(50) ? StepOf(skDelete, id) : StepOf(skEdit, id, {TSet{0, stTyped, IntVal(next++)}})};
            if (C.Cached) chain.push_back(StepOf(skApply));
            chain.push_back(StepOf(skFullRefresh));
            chain.push_back(StepOf(skCommit));
            putIn(RF, chain);
        }
        if (RG.Chance(25)) {
            const int id = static_cast<int>(RG.Int(1, 4));
            std::vector<TStep> chain = {StepOf(skEdit, id, RandomSets(RG, false)), StepOf(skReopen), StepOf(skEdit, id, RandomSets(RG, false))};
            if (RG.Chance(50)) chain.push_back(StepOf(skCommit));
            putIn(RG, chain);
        }
        if (C.Protected && RH.Chance(40)) {
            const int id = static_cast<int>(RH.Int(1, 4));
            std::vector<TStep> chain;
            for (int k = 0; k < 2; ++k) {
                if (RH.Chance(50)) {
                    const int col = RH.Pick(std::vector<int>{13, colMT, 15, 10});
                    chain.push_back(StepOf(skOther, id, {TSet{ColI, stTyped, RandomValue(RH, ctInt)}, TSet{col, stTyped, RandomValue(RH, Cols[col].Type)}}));
                }
                chain.push_back(StepOf(skEdit, id, RandomSets(RH, false)));
                if (C.Cached) chain.push_back(StepOf(skApply));
                chain.push_back(StepOf(skCommit));
            }
            putIn(RH, chain);
        }
        return Steps;
    }

    // What a user does in an edit or an insert that the steps before never do, from a stream of
    // their own put in at places it draws: an edit posted with no field set, an edit that sets a
    // field twice (the second value holds), an edit ended by Delete, an insert of the key alone;
    // and, outside the limited cache, an insert of a key another row holds and a key changed to
    // another row's key, which Firebird refuses (under cached updates at the apply that follows
    // at once) and the user cancels.
    static std::vector<TStep> EditShapes(uint64_t Seed, const TCombo& C, std::vector<TStep> Steps) {
        TRandom R(Seed * 0x2545F4914F6CDD1DULL + 15);
        auto putIn = [&](const TStep& S) { Steps.insert(Steps.begin() + static_cast<long>(R.Int(0, static_cast<int64_t>(Steps.size()))), S); };
        if (R.Chance(20)) putIn(StepOf(skEdit, static_cast<int>(R.Int(1, 4))));
        if (R.Chance(20)) {
            std::vector<TSet> sets = RandomSets(R, false);
            const int col = sets.front().Col;
            const TSetter how = R.Chance(30) ? stClear : Cols[col].Type >= ctMemo ? stString : static_cast<TSetter>(R.Int(0, 2));
            sets.push_back(TSet{col, how, how == stClear ? TVal{} : RandomValue(R, Cols[col].Type)});
            putIn(StepOf(skEdit, static_cast<int>(R.Int(1, 4)), sets));
        }
        if (R.Chance(15)) {
            TStep s = StepOf(skEdit, static_cast<int>(R.Int(1, 4)), RandomSets(R, false));
            s.ThenDelete = true;
            putIn(s);
        }
        if (R.Chance(15)) putIn(StepOf(R.Chance(50) ? skAppend : skInsert, 4000 + static_cast<int>(R.Int(0, 99))));
        if (C.Cached && !C.Limited) {
            // A stream of its own: under cached updates an insert of a key another row holds and
            // a key changed to another row's key, applied at once (Firebird refuses the apply).
            TRandom K(Seed * 0x2545F4914F6CDD1DULL + 16);
            auto putAt = [&](TStep S) {
                S.ApplyNow = true;
                Steps.insert(Steps.begin() + static_cast<long>(K.Int(0, static_cast<int64_t>(Steps.size()))), S);
            };
            if (K.Chance(20)) putAt(StepOf(K.Chance(50) ? skAppend : skInsert, static_cast<int>(K.Int(1, 4)), RandomSets(K, true)));
            if (K.Chance(20)) {
                const int id = static_cast<int>(K.Int(1, 4)), other = static_cast<int>(id - 1 + K.Int(1, 3)) % 4 + 1;
                std::vector<TSet> sets = K.Chance(50) ? RandomSets(K, false) : std::vector<TSet>{};
                sets.push_back(TSet{0, stTyped, IntVal(other)});
                putAt(StepOf(skEdit, id, sets));
            }
        }
        if (C.Cached || C.Limited) return Steps;
        if (R.Chance(20)) {
            const int id = static_cast<int>(R.Int(1, 4));
            putIn(StepOf(R.Chance(50) ? skAppend : skInsert, id, RandomSets(R, true)));
        }
        if (R.Chance(20)) {
            const int id = static_cast<int>(R.Int(1, 4)), other = static_cast<int>(id - 1 + R.Int(1, 3)) % 4 + 1;
            std::vector<TSet> sets = R.Chance(50) ? RandomSets(R, false) : std::vector<TSet>{};
            sets.push_back(TSet{0, stTyped, IntVal(other)});
            if (R.Chance(50)) std::swap(sets.front(), sets.back());
            putIn(StepOf(skEdit, id, sets));
        }
        return Steps;
    }

    // The values of a sequence as a WIN1251 database holds them.
    static void ToWin1251(std::vector<std::pair<int, TRow>>& Start, std::vector<TStep>& Steps) {
        for (auto& [id, row] : Start)
            for (int c = 0; c < ColCount; ++c)
                for (TVal& v : row[c]) v = InWin1251(Cols[c].Type, v);
        for (TStep& s : Steps)
            for (TSet& set : s.Sets) set.Value = InWin1251(Cols[set.Col].Type, set.Value);
    }

    // ---- A master and its cached detail ----
    // A master over M (ID, I) and a cached detail over the MD rows of its record, both read in
    // the read transaction, the detail's changes applied in the update transaction. While the
    // detail holds changes not applied, a step of the master that would take them away (a move,
    // Close, Open, CloseOpen, FullRefresh, a filter changed) either is refused with the detail's
    // message and changes nothing, or changes nothing the detail shows (the master stays on its
    // record); without such changes the detail shows the rows of the master's record.

    enum TDetailStepKind {
        dkEdit, dkInsert, dkDelete, dkApply, dkCancel, dkLocate, dkClose, dkOpen, dkCloseOpen, dkFullRefresh, dkFilter, dkUnfilter,
    };
    struct TDetailStep {
        TDetailStepKind Kind = dkEdit;
        int Id = 0;     // the master record a Locate goes to, or the new detail row's key
        int Pick = 0;   // the detail row an edit or a delete takes: this number modulo their count
        std::string X;
        int64_t Threshold = 0;
    };
    struct TDetailStart {
        bool ForceOpen = false;                              // dcForceOpen
        std::map<int, int64_t> MasterI;                      // M: ID -> I
        std::map<int, std::pair<int, std::string>> Rows;     // MD: ID -> (MID, X)
    };

    static std::string DetailStepText(const TDetailStep& S) {
        switch (S.Kind) {
        case dkEdit: return "Detail: Edit its record number (" + std::to_string(S.Pick) + " modulo the count), X = '" + S.X + "', Post";
        case dkInsert: return "Detail: Insert ID " + std::to_string(S.Id) + " of the master's record, X = '" + S.X + "', Post";
        case dkDelete: return "Detail: Delete its record number (" + std::to_string(S.Pick) + " modulo the count)";
        case dkApply: return "Detail: ApplyUpdatesToBase, Commit, MarkCacheCommitted";
        case dkCancel: return "Detail: CancelUpdates";
        case dkLocate: return "Master: Locate ID " + std::to_string(S.Id);
        case dkClose: return "Master: Close";
        case dkOpen: return "Master: Open";
        case dkCloseOpen: return "Master: CloseOpen";
        case dkFullRefresh: return "Master: FullRefresh";
        case dkFilter: return "Master: Filter I > " + std::to_string(S.Threshold) + ", Filtered = true";
        case dkUnfilter: return "Master: Filtered = false";
        }
        return {};
    }

    static std::vector<TDetailStep> GenerateDetail(uint64_t Seed, TDetailStart& Start) {
        TRandom R(Seed * 0xA24BAED4963EE407ULL + 6);
        const std::vector<std::string> words = {"a", "b", "caf\xC3\xA9", "dd", "e e", "\xD0\x96", "it's"};
        auto text = [&] {
            std::string x = R.Pick(words);
            if (R.Chance(40) && x.size() + 4 <= 10) x += R.Pick(words);
            return x;
        };
        Start.ForceOpen = R.Chance(50);
        for (int id = 1; id <= 4; ++id) {
            Start.MasterI[id] = R.Int(-50, 50);
            for (int k = static_cast<int>(R.Int(0, 2)); k > 0; --k) Start.Rows[id * 10 + k] = {id, text()};
        }
        std::vector<TDetailStep> steps;
        int next = 500;
        for (int n = static_cast<int>(R.Int(10, 22)); n > 0; --n) {
            TDetailStep s;
            const int roll = static_cast<int>(R.Int(1, 100));
            s.Kind = roll <= 25 ? dkEdit : roll <= 35 ? dkInsert : roll <= 42 ? dkDelete : roll <= 52 ? dkApply : roll <= 56 ? dkCancel
                   : roll <= 68 ? dkLocate : roll <= 75 ? dkClose : roll <= 80 ? dkOpen : roll <= 87 ? dkCloseOpen
                   : roll <= 91 ? dkFullRefresh : roll <= 97 ? dkFilter : dkUnfilter;
            s.Pick = static_cast<int>(R.Int(0, 99));
            s.Id = s.Kind == dkInsert ? next++ : static_cast<int>(R.Int(1, 4));
            if (s.Kind == dkEdit || s.Kind == dkInsert) s.X = text();
            s.Threshold = R.Int(-60, 60);
            steps.push_back(s);
        }
        return steps;
    }

    // MD as the other attachment reads it, "ID:MID:X" apart by blanks.
    std::string DetailServer() {
        std::string rows;
        ReadOther("SELECT ID, MID, X FROM MD ORDER BY ID", [&](TFIBQuery& q) {
            rows += (rows.empty() ? "" : " ") + q.Fields()[0].GetAsString() + ":" + q.Fields()[1].GetAsString() + ":" + q.Fields()[2].GetAsString();
        });
        return rows;
    }

    std::optional<TFailure> RunDetail(const std::vector<TDetailStep>& Steps, const TDetailStart& Start) {
        // On the database the sequence before it ran on: both hold M and MD alike.
        for (TFIBTransaction* tr : {&Transaction, &UpdateTr})
            if (tr->Active()) tr->Rollback();
        if (!Database.Connected()) Database.Open();
        OpenOther();
        OtherExec("DELETE FROM MD");
        OtherExec("DELETE FROM M");
        for (const auto& [id, i] : Start.MasterI) OtherExec("INSERT INTO M (ID, I) VALUES (" + std::to_string(id) + ", " + std::to_string(i) + ")");
        for (const auto& [id, row] : Start.Rows)
            OtherExec("INSERT INTO MD VALUES (" + std::to_string(id) + ", " + std::to_string(row.first) + ", " + Literal(ctText, TVal{false, 0, 0, 0, row.second}) + ")");
        OtherTr.Commit();
        Transaction.TRParams().SetText("read\nread_committed\nrec_version\nnowait");
        UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        struct TLinked {
            std::unique_ptr<TpFIBDataSet> Master, Detail;
            TDataSource Source;
            ~TLinked() {
                Detail.reset();
                Source.SetDataSet(nullptr);
                Master.reset();
            }
        } linked;
        // Generated statements: the master's FullRefresh finds its record again by the refresh.
        auto generated = [&](std::unique_ptr<TpFIBDataSet>& Made, const std::string& Name, const std::string& Table, const std::string& Select) -> TpFIBDataSet& {
            Made = NewDataSet(Name);
            Made->SetUpdateTransaction(&UpdateTr);
            TAutoUpdateOptions& au = Made->AutoUpdateOptions();
            au.AutoReWriteSqls = true;
            au.CanChangeSQLs = true;
            au.SetUpdateTableName(Table);
            au.SetKeyFields("ID");
            Made->SetSelectSQL(Select);
            return *Made;
        };
        TpFIBDataSet& master = generated(linked.Master, "Master", "M", "SELECT ID, I FROM M ORDER BY ID");
        TpFIBDataSet& detail = generated(linked.Detail, "Detail", "MD", "SELECT ID, MID, X FROM MD WHERE MID = :ID ORDER BY ID");
        detail.SetCachedUpdates(true);
        if (Start.ForceOpen) detail.SetDetailConditions(SetOf<TDetailConditions>(dcForceOpen));
        detail.SetDataSource(&linked.Source);
        Transaction.StartTransaction();
        master.Open();
        linked.Source.SetDataSet(&master);
        detail.Open();

        // The model.
        std::map<int, std::pair<int, std::string>> server = Start.Rows;
        std::map<int, std::optional<std::string>> pending;   // the detail's changes: X, or none for a delete
        std::set<int> inserted;                              // of them, rows the cache inserted
        bool masterOpen = true, detailOpen = true, filtered = false;
        int64_t threshold = 0;
        auto visible = [&] {
            std::vector<int> ids;
            for (const auto& [id, i] : Start.MasterI)
                if (!filtered || i > threshold) ids.push_back(id);
            return ids;
        };
        // The master's record (none when it shows none), and the one whose rows the detail shows.
        int cur = visible().empty() ? 0 : visible().front();
        int detailOf = cur;
        auto detailRows = [&] {
            std::map<int, std::string> rows;
            if (!detailOpen) return rows;
            for (const auto& [id, row] : server)
                if (row.first == detailOf) rows[id] = row.second;
            for (const auto& [id, x] : pending) {
                if (x) rows[id] = *x;
                else rows.erase(id);
            }
            return rows;
        };
        // What the data sets show: master open, its record, filtered, detail open, its rows and
        // whether it says changes are pending.
        auto shown = [&] {
            std::string out = master.Active() ? "master on " : "master closed";
            if (master.Active()) out += master.IsEmpty() ? "no record" : master.FieldByName("ID")->AsString();
            out += master.Filtered() ? ", filtered" : "";
            if (!detail.Active()) out += "; detail closed";
            else {
                // By key: a record inserted in the cache stands where it was inserted.
                std::map<int, std::string> rows;
                for (detail.First(); !detail.Eof(); detail.Next()) {
                    const int id = detail.FieldByName("ID")->AsInteger();
                    rows[id] = (rows.count(id) ? "(twice) " : "") + detail.FieldByName("X")->AsString();
                }
                out += "; detail:";
                for (const auto& [id, x] : rows) out += " " + std::to_string(id) + "=" + x;
            }
            return out + (detail.UpdatesPending() ? "; changes pending" : "");
        };
        auto expected = [&] {
            std::string out = masterOpen ? "master on " : "master closed";
            if (masterOpen) out += cur ? std::to_string(cur) : "no record";
            out += filtered ? ", filtered" : "";
            if (!detailOpen) out += "; detail closed";
            else {
                out += "; detail:";
                for (const auto& [id, x] : detailRows()) out += " " + std::to_string(id) + "=" + x;
            }
            return out + (pending.empty() ? "" : "; changes pending");
        };
        const std::string refusal = "Form1.Detail holds %n %changes not applied, which following its master Form1.Master would "
                                    "drop: apply or cancel %them first";
        auto refusalText = [&] {
            std::string t = refusal;
            t.replace(t.find("%n"), 2, std::to_string(pending.size()));
            t.replace(t.find("%changes"), 8, pending.size() == 1 ? "change" : "changes");
            t.replace(t.find("%them"), 5, pending.size() == 1 ? "it" : "them");
            return t;
        };
        auto fail = [&](size_t Step, const std::string& Kind, const std::string& Details) {
            return std::optional<TFailure>(TFailure{Kind, Details, Step});
        };
        auto serverCheck = [&](size_t Step) -> std::optional<TFailure> {
            std::string want;
            for (const auto& [id, row] : server) want += (want.empty() ? "" : " ") + std::to_string(id) + ":" + std::to_string(row.first) + ":" + row.second;
            const std::string got = DetailServer();
            if (got != want) return fail(Step, "the server's detail rows differ", "the server holds '" + got + "', expected '" + want + "'");
            return std::nullopt;
        };
        auto locate = [&](TDataSet& DS, int Id) { return DS.Locate("ID", Variant(static_cast<int32_t>(Id)), 0); };

        for (size_t i = 0; i < Steps.size(); ++i) {
            const TDetailStep& s = Steps[i];
            const std::map<int, std::string> rows = detailRows();
            auto picked = [&] {
                auto it = rows.begin();
                std::advance(it, static_cast<long>(static_cast<size_t>(s.Pick) % rows.size()));
                return it->first;
            };
            const bool masterStep = s.Kind >= dkLocate;
            try {
                if (masterStep && !pending.empty()) {
                    // Whatever the step: refused, or nothing the detail shows changes.
                    const std::string before = shown();
                    const std::string error = test::ErrorOf([&] {
                        switch (s.Kind) {
                        case dkLocate: locate(master, s.Id); break;
                        case dkClose: master.Close(); break;
                        case dkOpen: master.Open(); break;
                        case dkCloseOpen: master.CloseOpen(false); break;
                        case dkFullRefresh: master.FullRefresh(); break;
                        case dkFilter:
                            master.SetFilterText("I > " + std::to_string(s.Threshold));
                            master.SetFiltered(true);
                            break;
                        default: master.SetFiltered(false); break;
                        }
                    });
                    const std::string after = shown();
                    if (error != "no error" && error != refusalText())
                        return fail(i, "a wrong refusal", "'" + error + "', expected '" + refusalText() + "'");
                    if (after != before)
                        return fail(i, "a master step changed what a detail with pending changes shows",
                                    "before: " + before + "; after: " + after + (error == "no error" ? "; no error" : "; refused"));
                    continue;
                }
                switch (s.Kind) {
                case dkEdit:
                case dkDelete: {
                    if (!detailOpen || rows.empty()) break;
                    const int id = picked();
                    if (!locate(detail, id)) return fail(i, "a detail row not found", "ID " + std::to_string(id));
                    if (s.Kind == dkDelete) {
                        detail.Delete();
                        if (inserted.erase(id)) pending.erase(id);
                        else pending[id] = std::nullopt;
                        break;
                    }
                    detail.Edit();
                    detail.FieldByName("X")->SetAsString(s.X);
                    detail.Post();
                    pending[id] = s.X;
                    break;
                }
                case dkInsert:
                    if (!detailOpen || !cur) break;
                    detail.Insert();
                    detail.FieldByName("ID")->SetAsInteger(s.Id);
                    detail.FieldByName("MID")->SetAsInteger(cur);
                    detail.FieldByName("X")->SetAsString(s.X);
                    detail.Post();
                    pending[s.Id] = s.X;
                    inserted.insert(s.Id);
                    break;
                case dkApply: {
                    // A closed detail has nothing to apply: the apply writes nothing, raising nothing.
                    detail.ApplyUpdatesToBase();
                    if (UpdateTr.Active()) UpdateTr.Commit();
                    if (detail.Active()) detail.MarkCacheCommitted();
                    for (const auto& [id, x] : pending) {
                        if (x) server[id] = {detailOf, *x};
                        else server.erase(id);
                    }
                    pending.clear();
                    inserted.clear();
                    if (auto f = serverCheck(i)) return f;
                    break;
                }
                case dkCancel:
                    if (!detailOpen) break;
                    detail.CancelUpdates();
                    pending.clear();
                    inserted.clear();
                    break;
                case dkLocate: {
                    const std::vector<int> ids = visible();
                    if (!masterOpen || !cur || cur == s.Id || std::find(ids.begin(), ids.end(), s.Id) == ids.end()) break;
                    if (!locate(master, s.Id)) return fail(i, "a master record not found", "ID " + std::to_string(s.Id));
                    cur = s.Id;
                    if (detailOpen || Start.ForceOpen) {
                        detailOpen = true;
                        detailOf = s.Id;
                    }
                    break;
                }
                case dkClose:
                    if (!masterOpen) break;
                    master.Close();
                    masterOpen = detailOpen = false;
                    cur = 0;
                    break;
                case dkOpen:
                case dkCloseOpen:
                    if (s.Kind == dkOpen && masterOpen) break;
                    if (s.Kind == dkOpen) master.Open();
                    else master.CloseOpen(false);
                    masterOpen = true;
                    cur = visible().empty() ? 0 : visible().front();
                    // The master's close closed the detail: only dcForceOpen opens it again.
                    detailOpen = Start.ForceOpen;
                    detailOf = cur;
                    break;
                case dkFullRefresh:
                case dkFilter:
                case dkUnfilter: {
                    if (!masterOpen) break;
                    if (s.Kind == dkFullRefresh) {
                        master.FullRefresh();
                    } else if (s.Kind == dkFilter) {
                        master.SetFilterText("I > " + std::to_string(s.Threshold));
                        master.SetFiltered(true);
                        filtered = true;
                        threshold = s.Threshold;
                    } else {
                        master.SetFiltered(false);
                        filtered = false;
                    }
                    // The master may land on another record it shows (a FullRefresh on its own):
                    // the detail then shows that record's rows.
                    const std::vector<int> ids = visible();
                    const int now = master.Active() && !master.IsEmpty() ? master.FieldByName("ID")->AsInteger() : 0;
                    if (now && std::find(ids.begin(), ids.end(), now) == ids.end())
                        return fail(i, "the master on a record it does not show", "ID " + std::to_string(now));
                    if (s.Kind == dkFullRefresh && now != cur)
                        return fail(i, "a FullRefresh moved the master", "ID " + std::to_string(now));
                    if (now != cur) {
                        cur = now;
                        if (detailOpen || Start.ForceOpen) {
                            detailOpen = true;
                            detailOf = cur;
                        }
                    }
                    break;
                }
                }
            } catch (const std::exception& e) {
                std::string first = e.what();
                for (const char* cut : {"\r", "\n"}) first = first.substr(0, first.find(cut));
                return fail(i, "error: " + first, e.what());
            }
            if (const std::string got = shown(), want = expected(); got != want)
                return fail(i, "the data sets show other than the model", "shown: " + got + "; expected: " + want);
        }
        // The changes left go to the server.
        try {
            if (detail.Active()) {
                detail.ApplyUpdatesToBase();
                for (const auto& [id, x] : pending) {
                    if (x) server[id] = {detailOf, *x};
                    else server.erase(id);
                }
            }
            if (UpdateTr.Active()) UpdateTr.Commit();
        } catch (const std::exception& e) {
            return fail(Steps.size(), std::string("error at the final apply: ") + e.what(), e.what());
        }
        return serverCheck(Steps.size());
    }

    // The detail's sequence of a seed; empty when it passes, else the shrunk sequence.
    std::string RunDetailSeed(uint64_t Seed) {
        TDetailStart start;
        std::vector<TDetailStep> steps = GenerateDetail(Seed, start);
        auto failure = RunDetail(steps, start);
        if (!failure) return {};
        TFailure f = *failure;
        steps.resize(std::min(steps.size(), f.Step + 1));
        for (size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
            for (size_t at = 0; at + chunk <= steps.size();) {
                std::vector<TDetailStep> candidate(steps.begin(), steps.begin() + static_cast<long>(at));
                candidate.insert(candidate.end(), steps.begin() + static_cast<long>(at + chunk), steps.end());
                const auto found = RunDetail(candidate, start);
                if (found && found->Kind == f.Kind) {
                    steps = candidate;
                    f = *found;
                } else {
                    at += chunk;
                }
            }
            if (chunk == 1) break;
        }
        std::ostringstream out;
        out << "seed " << Seed << " (a master and its cached detail" << (start.ForceOpen ? ", dcForceOpen" : "") << "): " << f.Kind
            << "\n  M holds at the start:";
        for (const auto& [id, i] : start.MasterI) out << " ID " << id << " I=" << i << ";";
        out << "\n  MD holds at the start:";
        for (const auto& [id, row] : start.Rows) out << " ID " << id << " MID=" << row.first << " X='" << row.second << "';";
        out << "\n  steps (" << steps.size() << "):\n";
        for (size_t i = 0; i < steps.size(); ++i) out << "    " << i + 1 << ". " << DetailStepText(steps[i]) << "\n";
        out << "  after step " << std::min(f.Step + 1, steps.size()) << ": " << f.Details << "\n";
        return out.str();
    }

    // Runs one seed; empty when it passes, else the shrunk sequence and what it shows.
    std::string RunSeed(uint64_t Seed) {
        TRandom r(Seed);
        TCombo combo = ComboOf(r);
        std::vector<std::pair<int, TRow>> start;
        std::vector<TStep> steps = Generate(r, combo, start);
        // The later shapes draw from a generator of their own, so the earlier ones keep their
        // sequences: the refresh left in the read transaction, the relation, and an edit made
        // again after a rollback.
        TRandom more(Seed * 0x9E3779B97F4A7C15ULL + 1);
        combo.RefreshRead = !combo.OneTransaction && more.Chance(50);
        combo.Relation = static_cast<int>(more.Int(0, 2));
        for (size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].Kind != skRollback || !more.Chance(60)) continue;
            for (size_t k = i; k-- > 0;)
                if (steps[k].Kind == skEdit) {
                    steps.insert(steps.begin() + static_cast<long>(i) + 1, steps[k]);
                    break;
                }
        }
        steps = FurtherShapes(Seed, combo, steps);
        // A stream of its own: a reopen that fetches on demand and inserts at the first record (the
        // limited cache fetches its own window).
        TRandom onDemand(Seed * 0x9E3779B97F4A7C15ULL + 2);
        for (size_t i = 0; i < steps.size(); ++i)
            if (steps[i].Kind == skReopen && onDemand.Chance(50) && !combo.Limited) steps[i].Id = 1000 + static_cast<int>(i);
        steps = NewShapes(Seed, combo, steps);
        DrawSettings(Seed, combo);
        DrawOptions(Seed, combo);
        steps = SettingShapes(Seed, combo, steps);
        steps = EditShapes(Seed, combo, steps);
        DrawEntries(Seed, combo, steps);
        steps = LimitedShapes(Seed, combo, steps);
        steps = JoinedShapes(Seed, combo, steps);
        steps = DrawHandlers(Seed, combo, steps);
        if (combo.Win1251) ToWin1251(start, steps);
        DS.reset();
        // A master and its cached detail: a sequence of their own, after the data set's.
        auto failure = Run(combo, steps, start, true);
        if (!failure) return MasterDetailShapes ? RunDetailSeed(Seed) : std::string();
        TFailure f = *failure;
        const std::vector<TStep> shrunk = Shrink(combo, steps, start, f);
        std::ostringstream out;
        out << "seed " << Seed << " (" << combo.Text() << "): " << f.Kind << "\n  " << Relations[combo.Relation] << " holds at the start:\n";
        for (const auto& [id, row] : start) {
            out << "    ID " << id << ":";
            for (int c = 1; c < ColCount; ++c) out << " " << Cols[c].Name << "=" << CellText(Cols[c].Type, row[c]);
            out << "\n";
        }
        out << "  steps (" << shrunk.size() << " of " << steps.size() << "):\n";
        for (size_t i = 0; i < shrunk.size(); ++i) out << "    " << i + 1 << ". " << StepText(shrunk[i]) << "\n";
        out << "  after step " << std::min(f.Step + 1, shrunk.size()) << ": " << f.Details << "\n";
        return out.str();
    }

    std::unique_ptr<TpFIBDataSet> DS;
    std::unique_ptr<test::TempDatabase> Db1251;
    std::string Rel = "M";   // the relation the sequence edits
    TFIBDatabase Other;
    TFIBTransaction OtherTr;
    TFIBTransaction HoldTr;   // the other user's update of an L row, held uncommitted
};

// A record read from an apply's update of its row, changed, rolled back (it shows what the
// rollback took), then applied again and committed. Where that apply read the row back the record
// shows the committed row: a field set to the value shown is no change, and the row keeps another
// user's commit. Not read back, it still shows what the rollback took in the columns the apply
// left alone: a field set on it is written, its value the one shown or not. Either way a field
// written by the committed apply is not written again over another user's later commit.
TEST_F(EditModelTest, RolledBackOwnWritesSettleWithTheCommitOfTheirApply) {
    TRow row;
    row[0] = One(IntVal(1));
    for (int c = 1; c < ColCount; ++c) row[c] = One(TVal{});
    const std::vector<std::pair<int, TRow>> start = {{1, row}};
    const int colSI = 1, colBI = 3;
    const struct {
        const char* Name;
        std::vector<TStep> Then;
    } cases[] = {
        {"a field set to the value shown, another user's commit",
         {StepOf(skCommit), StepOf(skEdit, 1, {TSet{ColI, stClear, TVal{}}}), StepOf(skOther, 1, {TSet{ColI, stTyped, IntVal(7)}})}},
        {"the rolled-back value set again", {StepOf(skCommit), StepOf(skEdit, 1, {TSet{colSI, stTyped, IntVal(1)}})}},
        {"changed after the apply, another user's commit of what it wrote",
         {StepOf(skEdit, 1, {TSet{ColI, stTyped, IntVal(3)}}), StepOf(skCommit), StepOf(skOther, 1, {TSet{colBI, stTyped, IntVal(9)}})}},
    };
    for (const auto& k : cases)
        for (const bool block : {false, true})
            for (const bool noRefresh : {false, true}) {
                TCombo c;
                c.Style = 2;
                c.Cached = c.OneTransaction = true;
                c.Block = block;
                c.NoRefreshAfterPost = noRefresh;
                std::vector<TStep> steps = {StepOf(skEdit, 1, {TSet{colSI, stTyped, IntVal(1)}}), StepOf(skApply), StepOf(skReopen),
                                            StepOf(skEdit, 1, {TSet{colBI, stTyped, IntVal(2)}}), StepOf(skRollback), StepOf(skApply)};
                steps.insert(steps.end(), k.Then.begin(), k.Then.end());
                steps.push_back(StepOf(skApply));
                steps.push_back(StepOf(skCommit));
                DS.reset();
                if (const auto f = Run(c, steps, start, true))
                    ADD_FAILURE() << c.Text() << ", " << k.Name << ": " << f->Kind << " after step " << f->Step + 1 << ": " << f->Details;
            }
}

// A row an apply wrote, read back by a reopen in the same transaction and changed, then rolled
// back: the change has no row to reach. Its apply fails (and the user rolls back and cancels),
// unless only-modified statements find no value changed and write nothing; under every apply
// style, with and without poRefreshDeletedRecord, and a rollback of such an apply too. A row the
// apply inserted is gone with the rollback; one it moved to another key is back under its old
// key, and a field set over what the apply wrote there counts as set, its value the same or not.
TEST_F(EditModelTest, ChangesOfRolledBackOwnWritesReachNoRow) {
    std::vector<std::pair<int, TRow>> start;
    for (const int id : {1, 2}) {
        TRow row;
        row[0] = One(IntVal(id));
        for (int c = 1; c < ColCount; ++c) row[c] = One(TVal{});
        start.emplace_back(id, row);
    }
    const int colB = 11;
    for (const bool moved : {false, true})
        for (const bool block : {false, true})
            for (const bool refreshDeleted : {false, true})
                for (const bool sameValue : {true, false})
                    for (const bool rollBackAgain : {false, true}) {
                        TCombo c;
                        c.Style = 2;
                        c.Cached = c.OneTransaction = true;
                        c.Block = block;
                        c.RefreshDeleted = refreshDeleted;
                        const TStep write = moved ? StepOf(skEdit, 2, {TSet{0, stTyped, IntVal(10)}, TSet{colB, stTyped, IntVal(1)}})
                                                  : StepOf(skInsert, 10, {TSet{colB, stTyped, IntVal(1)}});
                        std::vector<TStep> steps = {write, StepOf(skApply), StepOf(skReopen),
                                                    StepOf(skEdit, 10, {TSet{colB, stTyped, IntVal(sameValue ? 1 : 0)}}), StepOf(skRollback),
                                                    StepOf(skEdit, 1, {TSet{ColI, stTyped, IntVal(5)}}), StepOf(skApply)};
                        if (rollBackAgain)
                            for (TStepKind k : {skRollback, skEdit, skApply})
                                steps.push_back(k == skEdit ? StepOf(skEdit, 1, {TSet{ColI, stTyped, IntVal(6)}}) : StepOf(k));
                        steps.push_back(StepOf(skCommit));
                        DS.reset();
                        if (const auto f = Run(c, steps, start, true))
                            ADD_FAILURE() << c.Text() << (moved ? ", a row moved to another key" : ", an inserted row")
                                          << (sameValue ? ", the same value" : ", a new value") << (rollBackAgain ? ", rolled back again" : "")
                                          << ": " << f->Kind << " after step " << f->Step + 1 << ": " << f->Details;
                    }
}

// Statements written by hand, which send every blob: a row inserted with a memo and applied, the
// data set reopened and the record edited (plainly or as a protected edit), then rolled back. The
// row is gone, and so is the memo the insert wrote: the edit's apply is refused as a write that
// reaches no row, not by Firebird for the blob id it would send.
TEST_F(EditModelTest, AnEditOfARowTheRollbackTookIsRefusedForTheRowNotItsBlob) {
    std::vector<std::pair<int, TRow>> start;
    TRow row;
    row[0] = One(IntVal(1));
    for (int c = 1; c < ColCount; ++c) row[c] = One(TVal{});
    start.emplace_back(1, row);
    const int colMT = 14;
    TVal memo;
    memo.Null = false;
    memo.S = "memo";
    for (const bool protectedEdit : {false, true}) {
        TCombo c;
        c.Style = 0;
        c.Cached = c.OneTransaction = true;
        c.Protected = protectedEdit;
        const std::vector<TStep> steps = {StepOf(skInsert, 11, {TSet{colMT, stTyped, memo}}), StepOf(skApply), StepOf(skReopen),
                                          StepOf(skEdit, 11, {TSet{ColI, stTyped, IntVal(5)}}), StepOf(skRollback), StepOf(skApply)};
        DS.reset();
        if (const auto f = Run(c, steps, start, true))
            ADD_FAILURE() << c.Text() << ": " << f->Kind << " after step " << f->Step + 1 << ": " << f->Details;
    }
}

// Two cached changes the snapshot update transaction cannot write: one of a row another user
// committed since that transaction began (a refresh read through it), and one moving a row to a
// key another row holds. The apply writes the records in their places and stops at the first
// write Firebird refuses, so the sort decides which refusal the user gets; either way the
// rollback and the cancel leave the server as it was. Started after that commit, the update
// transaction may write the first row.
TEST_F(EditModelTest, AnApplyStopsAtTheFirstWriteFirebirdRefusesInTheRecordsPlaces) {
    const int colSI = 1;
    std::vector<std::pair<int, TRow>> start;
    for (const auto& [id, si] : {std::pair{1, 100}, std::pair{3, 300}, std::pair{4, 400}}) {
        TRow row;
        for (int c = 0; c < ColCount; ++c) row[c] = One(TVal{});
        row[0] = One(IntVal(id));
        row[colSI] = One(IntVal(si));
        start.emplace_back(id, row);
    }
    for (const bool startedBefore : {true, false})
        for (const int sort : {0, 1, -1}) {
            TCombo c;
            c.Cached = c.KeepSorting = c.ReadOnly = c.NoRefreshAfterPost = true;
            c.Relation = 1;
            c.UpdateIsolation = isSnapshot;
            std::vector<TStep> steps;
            if (startedBefore) steps.push_back(StepOf(skFullRefresh));
            steps.push_back(StepOf(skEdit, 3, {TSet{colSI, stString, IntVal(-1)}}));
            steps.push_back(StepOf(skOther, 3, {TSet{colSI, stTyped, IntVal(7)}}));
            if (sort != 0) {
                TStep byS = StepOf(skSort);
                byS.SortCol = colSI;
                byS.Ascending = sort > 0;
                steps.push_back(byS);
            }
            TStep move = StepOf(skEdit, 1, {TSet{0, stTyped, IntVal(4)}});
            move.ApplyNow = true;
            steps.push_back(move);
            steps.push_back(StepOf(skCommit));
            DS.reset();
            if (const auto f = Run(c, steps, start, true))
                ADD_FAILURE() << (startedBefore ? "started before the commit" : "started at the apply")
                              << (sort == 0 ? ", unsorted" : sort > 0 ? ", SI ascending" : ", SI descending") << ": " << f->Kind
                              << " after step " << f->Step + 1 << ": " << f->Details;
        }
}

uint64_t EnvNumber(const char* Name, uint64_t Default) {
    const char* v = std::getenv(Name);
    return v && *v ? std::strtoull(v, nullptr, 10) : Default;
}

// The fixed seeds of the suite, and more by hand (see the file's head).
TEST_F(EditModelTest, RandomEditSequencesKeepTheServersRows) {
    std::vector<uint64_t> seeds;
    // Seeds run by hand report each outcome as it comes: a long run read while it goes.
    const bool byHand = EnvNumber("QNL_EDIT_MODEL_SEEDS", 0) > 0;
    if (const char* one = std::getenv("QNL_EDIT_MODEL_SEED"); one && *one) {
        seeds.push_back(std::strtoull(one, nullptr, 10));
    } else {
        for (uint64_t s = 1; s <= 12; ++s) seeds.push_back(s);
        // Seeds that once found a fault: a rollback under a kept sort, a rollback of an edit of
        // a row its own transaction inserted and read again, and a refresh after an EXECUTE
        // BLOCK apply that read in the read transaction. Under the limited cache, a delete and an
        // edit that moves a row: the window fetched again freed blob streams its ring records
        // still named (another row's body shown, or a crash once the address was taken again).
        // A kept sort and a post that read back another user's sort value; a rollback after
        // another user replaced a blob the post left alone.
        // A rollback of an apply whose rows a reopen had read back: a change made to such a row
        // since has no row to reach. Under the limited cache, another user's commit that lets a
        // hidden row through the filter, shown when the window is read again. A blob an apply
        // wrote, committed with a later change still pending, then replaced by another user: the
        // later change's apply keeps the other user's body. A body first read after a refresh and
        // another user's later commit, under a read-only read-committed read transaction: the
        // row's body as it is then. A record applied alone, outside the execute blocks, reopened
        // and read again: its body is what the apply wrote. Only modified fields: a field set to
        // the value it shows after another user's commit writes nothing, and a rollback after
        // such a post leaves the record as its refresh read it (hidden by the filter). An edit
        // posted, a reopen in the same transaction, a rollback, and the same edit again under
        // only-modified statements. Under a kept sort, an edit ended by Delete: the sort kept the
        // values never posted, and a later post put a record out of its place. Beside a snapshot
        // read transaction, a refresh of a row an AutoCommit post inserted; a key changed, the row
        // read beside the update transaction, refreshed out of view and reopened before the commit.
        // An applied row reopened beside the update transaction, an edit of it cancelled, a
        // refresh there and a rollback: the record returns to the committed row. An insert the
        // apply skipped (OnUpdateError) beside a snapshot read transaction: its row is no write
        // of the commit, and a reopen shows it as the snapshot holds it. Cached updates beside an
        // update transaction: a key changed, the old key inserted again, applied, a FullRefresh
        // and the commit: the row under the old key shows, and the moved one under its new key.
        // Keys swapped beside the update transaction, a reopen and a FullRefresh before the
        // commit: the FullRefresh took the row moved onto the record's key for the record's own.
        // Protected edits in a WIN1251 database beside a read transaction, a reopen, a FullRefresh
        // and a rollback: the memo's temporary id met one the update transaction had read its
        // own memo under, and the rollback showed that memo.
        // Only modified fields, an apply's read back rolled back: a field then set to the value it
        // shows is written. A protected edit's memo id ended by a rollback, the body read again,
        // another user's commit read back by an apply, a rollback and CancelUpdates: the body shown
        // before. An edit of a row a rollback took, applied by hand-written statements: refused for
        // the row. The limited cache beside a snapshot update transaction, a delete committed, another
        // user's commit and an insert: the window read again shows that commit. A protected edit
        // moving a row onto a key another holds, its failure answered uaApplied and committed: the
        // lock is the commit's change of the row, read again as committed, not the move never made.
        for (uint64_t s : {7026, 7073, 1010, 30115, 31146, 32512, 32312, 30695, 33464, 30660, 34358, 35037, 35869,
                           35576, 35972, 35109, 780173, 910182, 920827, 971335, 500704, 816258, 1201598, 1200455, 817602,
                           501438, 1201433, 1500791, 1501228, 818424})
            seeds.push_back(s);
        const uint64_t more = EnvNumber("QNL_EDIT_MODEL_SEEDS", 0), first = EnvNumber("QNL_EDIT_MODEL_FIRST", 1000);
        for (uint64_t s = first; s < first + more; ++s) seeds.push_back(s);
    }
    std::map<std::string, std::string> families;   // the first shrunk sequence of each kind of failure
    for (const uint64_t seed : seeds) {
        const std::string report = RunSeed(seed);
        if (byHand) std::fprintf(stderr, "seed %llu: %s\n", static_cast<unsigned long long>(seed), report.empty() ? "passed" : report.c_str());
        if (report.empty()) continue;
        const std::string kind = report.substr(report.find("): ") + 3, report.find('\n') - report.find("): ") - 3);
        if (!families.count(kind)) families[kind] = report;
    }
    for (const auto& [kind, report] : families) ADD_FAILURE() << report;
}

} // namespace
} // namespace qnl
