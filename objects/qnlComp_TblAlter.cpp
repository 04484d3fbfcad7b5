// Implements the column alteration of every dialect; see qnlComp_TblAlter.h.
#include "objects/qnlComp_TblAlter.h"

#include "core/qnlDBStructure.h"
#include "core/qnlSQL_Exec.h"
#include "objects/qnlComp_Ctr.h"
#include "objects/qnlComp_Dmn.h"
#include "objects/qnlComp_Idx.h"
#include "objects/qnlComp_Trg.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

namespace qnl {

namespace {

// The type a column stands for: its domain's type column when it is domain-typed, the target
// domain's where the script keeps that domain's type or a text length of its own (the rows are
// rated against the type they get).
TFldData* TypeColumn(TFldData& Column) {
    if (Column.DataType != dtDomain) return &Column;
    TFldData* kept = Column.TargetDomainType();
    return kept && (kept->KeepsType || kept->KeepsLength) ? kept : Column.GetDomainType();
}

// ---- rating a type change ----

bool IsExactNumeric(uint8_t Code) { return CodeIn(Code, {dtSmallInt, dtInteger, dtBigInt, dtNumeric, dtDecimal}); }
bool IsApproximate(uint8_t Code) { return CodeIn(Code, {dtFloat, dtDoublePrecision, dtDouble}); }
bool IsDateTime(uint8_t Code) { return CodeIn(Code, {dtDate, dtTime, dtTimeStamp}); }

// The integer type that stores an exact numeric: its own code, or for NUMERIC and DECIMAL the
// base type read from a database, else the one its precision needs.
uint8_t StorageType(const TFldData& C) {
    if (!CodeIn(C.DataType, {dtNumeric, dtDecimal})) return C.DataType;
    if (C.BaseDataType != 0) return C.BaseDataType;
    if (C.Precision != 0 && C.Precision <= 4) return dtSmallInt;
    if (C.Precision != 0 && C.Precision <= 9) return dtInteger;
    return dtBigInt;
}

int32_t ScaleOf(const TFldData& C) { return CodeIn(C.DataType, {dtNumeric, dtDecimal}) ? C.Scale : 0; }

// Digits before the decimal point; a plain integer holds what its NUMERIC of full precision does.
int32_t IntegerDigits(const TFldData& C) {
    int32_t precision = CodeIn(C.DataType, {dtNumeric, dtDecimal}) ? C.Precision : 0;
    if (precision == 0) {
        switch (StorageType(C)) {
        case dtSmallInt: precision = 4; break;
        case dtInteger: precision = 9; break;
        default: precision = 18; break;
        }
    }
    return precision - ScaleOf(C);
}

// The characters a value of the type needs as text; Firebird 3 refuses a shorter CHAR or
// VARCHAR (measured on 3.0.11). 0 for types without such a bound.
int32_t TextWidth(const TFldData& C) {
    if (IsExactNumeric(C.DataType)) {
        int32_t width = 20;
        switch (StorageType(C)) {
        case dtSmallInt: width = 6; break;
        case dtInteger: width = 11; break;
        case dtDoublePrecision: width = 24; break;
        default: break;
        }
        return width + (ScaleOf(C) > 0 ? 1 : 0);
    }
    switch (C.DataType) {
    case dtFloat: return 15;
    case dtDoublePrecision:
    case dtDouble: return 24;
    case dtDate: return 10;
    case dtTime: return 13;
    case dtTimeStamp: return 25;
    default: return 0;
    }
}

// Changes the rules by type families do not catch: what Firebird 3 refuses (BOOLEAN to or from
// anything, TIME to a date, a text too short for the value, a NUMERIC losing integer digits) and
// what it accepts but loses on the way (TIMESTAMP to DATE or TIME, fewer decimals, an exact
// decimal to a floating type).
bool RefusedOrLossy(const TFldData& N, const TFldData& O) {
    const uint8_t n = N.DataType, o = O.DataType;
    if ((n == dtBoolean) != (o == dtBoolean)) return true;
    if (o == dtTimeStamp && (n == dtDate || n == dtTime)) return true;
    if ((o == dtTime && (n == dtDate || n == dtTimeStamp)) || (o == dtDate && n == dtTime)) return true;
    if (IsDateTime(o) != IsDateTime(n) && (IsExactNumeric(o) || IsApproximate(o) || IsExactNumeric(n) ||
                                           IsApproximate(n)))
        return true;
    if (CodeIn(n, {dtVarChar, dtChar}) && !CodeIn(o, {dtVarChar, dtChar}) && N.CharLength < TextWidth(O)) return true;
    if (IsExactNumeric(o) && IsExactNumeric(n))
        return ScaleOf(N) < ScaleOf(O) || IntegerDigits(N) < IntegerDigits(O);
    // A double holds every INTEGER, a float every SMALLINT; a decimal fraction neither.
    if (IsExactNumeric(o) && IsApproximate(n))
        return ScaleOf(O) != 0 || !(StorageType(O) == dtSmallInt || (StorageType(O) == dtInteger && n != dtFloat));
    return false;
}

// The rating by type families: Firebird 3 converts a column by the types that store it (a
// NUMERIC or DECIMAL by its integer type), and refuses a narrower integer, an integer into a
// float too narrow for it, and text or a blob into anything else; a double and a float are
// written as text with fewer digits than they hold.
int FamilyRating(const TFldData& N, const TFldData& O) {
    if (N.DataType == O.DataType && N.BaseDataType == O.BaseDataType) {
        if (!CodeIn(N.DataType, {dtVarChar, dtChar})) return 0;
        return N.CharLength > O.CharLength ? 1 : N.CharLength < O.CharLength ? -1 : 0;
    }
    const uint8_t n = StorageType(N);
    switch (StorageType(O)) {
    case dtDoublePrecision:
    case dtBlob: return -1;
    case dtInteger: return CodeIn(n, {dtFloat, dtSmallInt}) ? -1 : 1;
    case dtBigInt: return CodeIn(n, {dtInteger, dtFloat, dtDoublePrecision, dtSmallInt}) ? -1 : 1;
    case dtFloat: return n == dtDoublePrecision ? 1 : -1;
    case dtVarChar:
    case dtChar: return CodeIn(n, {dtVarChar, dtChar}) ? 1 : -1;
    case dtSmallInt: return CodeIn(n, {dtSmallInt, dtInteger, dtBigInt, dtFloat, dtDoublePrecision, dtVarChar, dtChar}) ? 1 : -1;
    default: return 1;
    }
}

} // namespace

namespace {

// CompareColumnTypes over the types the columns stand for.
int RateTypes(TFldData* n, TFldData* o) {
    if (!n || !o) return 1;
    int rating = FamilyRating(*n, *o);
    if (rating >= 0 && n->GetTypeSQL() != o->GetTypeSQL() && RefusedOrLossy(*n, *o)) rating = -1;
    if (ArrayBoundsDiffer(n->ArrayBounds, o->ArrayBounds)) rating = -1;
    return rating;
}

// The type the target column T has when the column pass comes to it: a domain's is changed
// before, by the domain pass, which may give it the master's type.
TFldData* TypeThen(TCustomQuarnel& Q, TFldData& T) {
    auto* domain = T.DataType == dtDomain ? dynamic_cast<TDmnData*>(T.GetDomain()) : nullptr;
    auto* master = domain ? dynamic_cast<TDmnData*>(domain->Counterpart) : nullptr;
    if (master && DomainTypeToBeWritten(Q, *master, *domain)) return master->TypeField.get();
    return TypeColumn(T);
}

} // namespace

int CompareColumnTypes(TFldData& NewColumn, TFldData& OldColumn) {
    return RateTypes(TypeColumn(NewColumn), TypeColumn(OldColumn));
}

bool CharSetChangeKeepsRows(bool WasText, const std::string& OldSet, const std::string& NewSet) {
    if (!WasText) return true;
    const std::string from = CharSetOrNone(OldSet), to = CharSetOrNone(NewSet);
    if (from == to) return true;
    return (to == "UTF8" || to == "UNICODE_FSS") && from != "NONE" && from != "OCTETS";
}

bool IBCharSetsDiffer(const TCustomQuarnel& Q, const TFldData& M, const TFldData& T) {
    const TCustomObjs* target = Q.GetTargetObjs();
    if (!target || target->ServerType() != stInterBase || !Q.IBCompareOptions().FldCharsetCompare) return false;
    return M.HasOwnCharSet() && T.HasOwnCharSet() && !SameCharSet(M.GetCharSet(), T.GetCharSet());
}

bool IBUseSysTableUpdates(const TCustomQuarnel& Q) {
    const TCustomObjs* target = Q.GetTargetObjs();
    if (!target || !Q.IBCompareOptions().AllowDataTypeConversion) return false;
    return !IsFirebird3OrLater(target->IBServerOptions.SQLServerVersion);
}

namespace {

using ColumnNames = std::vector<std::pair<std::string, std::string>>;

// Table and column of each table column Obj's expression names.
ColumnNames ColumnsNamed(TDbObj& Obj) {
    ColumnNames read;
    for (int i = 0; i < Obj.DependsOn.Count(); ++i) {
        auto* column = dynamic_cast<TFldData*>(Obj.DependsOn.Items(i)->Ref);
        if (column && column != &Obj && AsTable(column->GetOwner()))
            read.emplace_back(column->GetOwnerName(), column->Name);
    }
    return read;
}

// Column of the master's table Table, or nullptr.
TFldData* MasterColumn(const TCustomObjs& Master, const std::string& Table, const std::string& Column) {
    auto* table = AsTable(Master.FindTable(Table));
    return table ? table->ColumnByName(Column) : nullptr;
}

// The target column that Column of the master's table Table stands for, or nullptr.
TFldData* TargetColumn(const TCustomObjs& Master, const std::string& Table, const std::string& Column) {
    auto* m = AsTable(Master.FindTable(Table));
    TTblData* target = m ? AsTable(m->Counterpart) : nullptr;
    return target ? target->ColumnByName(Column) : nullptr;
}

// The first target column that a column of Read (of the master's tables) stands for and Kept
// holds for, or nullptr.
template <class F>
TFldData* FirstKept(const TCustomObjs& Master, const ColumnNames& Read, F Kept) {
    for (const auto& [table, column] : Read)
        if (TFldData* t = TargetColumn(Master, table, column); t && Kept(*t)) return t;
    return nullptr;
}

// The key columns of an index or constraint of the master Master, as table and column.
ColumnNames KeyColumns(const TCustomObjs& Master, TDbObj& Obj) {
    ColumnNames read;
    auto add = [&](const std::string& Table, const TStringList& Columns) {
        for (int i = 0; i < Columns.Count(); ++i) read.emplace_back(Table, Columns[i]);
    };
    if (auto* index = dynamic_cast<TIdxData*>(&Obj)) add(index->TableName, index->Fields);
    if (auto* key = dynamic_cast<TCtrData*>(&Obj)) {
        add(key->TableName, key->Fields);
        add(key->RefTableName, key->RefFields);
        // A foreign key without columns of its own references the primary key.
        if (key->ConstraintType == ctForeignKey && key->RefFields.Count() == 0) {
            const TDbObjList& keys = Master.List(olConstraints);
            for (int i = 0; i < keys.Count(); ++i)
                if (auto* pk = dynamic_cast<TCtrData*>(keys.Obj(i));
                    pk && pk->ConstraintType == ctPrimaryKey && pk->TableName == key->RefTableName)
                    add(pk->TableName, pk->Fields);
        }
    }
    return read;
}

// Each column a master object reads: those its expression names, and its key columns.
ColumnNames ColumnsRead(const TCustomObjs& Master, TDbObj& Obj) {
    ColumnNames read = ColumnsNamed(Obj);
    const ColumnNames keyed = KeyColumns(Master, Obj);
    read.insert(read.end(), keyed.begin(), keyed.end());
    return read;
}

} // namespace

TFldData* ReadsKeptCharSet(TFldData& Computed) {
    const TCustomObjs* master = Computed.Container;
    return master ? FirstKept(*master, ColumnsNamed(Computed), [](const TFldData& C) { return C.KeepsCharSet; })
                  : nullptr;
}

TFldData* ReadsKeptLength(TFldData& Computed) {
    const TCustomObjs* master = Computed.Container;
    if (!master || !Computed.TypeFromExpression()) return nullptr;
    // A computed column read that is written without its type has taken the kept length itself,
    // and hands it on to what reads it.
    std::vector<TFldData*> toWalk{&Computed};
    std::set<TFldData*> seen{&Computed};
    while (!toWalk.empty()) {
        TFldData& reader = *toWalk.back();
        toWalk.pop_back();
        for (const auto& [table, column] : ColumnsNamed(reader)) {
            TFldData* m = MasterColumn(*master, table, column);
            if (!m || !seen.insert(m).second) continue;
            if (TFldData* kept = m->TargetDomainType(); kept && kept->KeepsLength) return kept;
            if (m->TypeFromExpression()) toWalk.push_back(m);
        }
    }
    return nullptr;
}

std::string KeptLengthWarning(const std::string& Column, TFldData& Kept) {
    return KeptTypeWarning("the computed column " + Column, Kept, "takes its type from the kept length, not the master's");
}

TFldData* ReadsKeptType(TDbObj& Obj) {
    // A column Obj reads whose target column keeps its type, or a domain the target keeps; a new
    // computed column it reads (left out, or its table's turn not come yet) is followed into what
    // that reads. A walk, each computed column once: a master script may chain computed columns
    // as deep as it likes, or make them read each other.
    struct TFrame {
        const TCustomObjs* Master;
        ColumnNames Read;
        size_t Next = 0;
    };
    std::vector<TFrame> pending;
    std::set<const TDbObj*> seen;
    const auto follow = [&](TDbObj& O) {
        if (O.Container && seen.insert(&O).second) pending.push_back({O.Container, ColumnsRead(*O.Container, O)});
    };
    follow(Obj);
    while (!pending.empty()) {
        TFrame& frame = pending.back();
        if (frame.Next == frame.Read.size()) {
            pending.pop_back();
            continue;
        }
        const TCustomObjs& master = *frame.Master;
        const auto [table, column] = frame.Read[frame.Next++];
        TFldData* t = TargetColumn(master, table, column);
        if (t && t->KeepsType) return t;
        TFldData* m = MasterColumn(master, table, column);
        if (m && (m->LeftOut || (!t && m->IsComputed())))
            follow(*m);
        else if (TFldData* kept = m ? m->KeptDomainType() : nullptr)
            return kept;
    }
    return nullptr;
}

TFldData* ReadsDomainTypeToBeKept(TDbObj& Obj) {
    const TCustomObjs* master = Obj.Container;
    if (!master) return nullptr;
    for (const auto& [table, column] : ColumnsRead(*master, Obj)) {
        TFldData* c = MasterColumn(*master, table, column);
        TDbObj* domain = c ? c->GetDomain() : nullptr;
        TFldData* m = c ? c->GetDomainType() : nullptr;
        auto* kept = domain && domain->Counterpart ? dynamic_cast<TFldData*>(domain->Counterpart->GetTypeField()) : nullptr;
        if (m && kept && DomainTypeToBeKept(*m, *kept)) return kept;
    }
    return nullptr;
}

namespace {

// Firebird 3 takes no COLLATE in ALTER COLUMN TYPE, and a column it types by a domain loses a
// collation of its own, which no statement gives back: whether the target column T, to be typed
// by the domain of the master's M, has a collation of its own that the move would take away
// while M keeps one of its own. The move is left out then, and the column keeps its type.
bool MoveLosesOwnCollation(const TFldData& M, const TFldData& T) {
    return M.DataType == dtDomain && !M.CollationName.empty() && !T.CollationName.empty() && !M.IsComputed() &&
           !T.IsComputed() && M.IsCharType() && !(T.DataType == dtDomain && T.DomainName == M.DomainName);
}

} // namespace

namespace {

// The target is an InterBase/Firebird one whose column types the script changes by ALTER COLUMN
// TYPE, not by system-table updates.
bool TypesByDDL(const TCustomQuarnel& Q) {
    const TCustomObjs* target = Q.GetTargetObjs();
    return target && target->ServerType() == stInterBase && !IBUseSysTableUpdates(Q) &&
           !Before(target->IBServerOptions.SQLServerVersion, st_InterBase_6x);
}

// What ALTER COLUMN TYPE refuses or loses from t (the type T stands for) to m (M's): a conversion
// rated below zero, blobs, arrays and shorter texts.
bool TypeChangeRefused(const TFldData& M, const TFldData& T, TFldData* m, TFldData* t) {
    if (RateTypes(m, t) < 0) return true;
    if (!m || !t) return false;
    auto blobOrArray = [](const TFldData& C) { return C.DataType == dtBlob || !C.ArrayBounds.empty(); };
    if (blobOrArray(M) || blobOrArray(T) || blobOrArray(*m) || blobOrArray(*t)) return true;
    auto length = [](const TFldData& C) { return CodeIn(C.DataType, {dtVarChar, dtChar, dtCString}) ? C.CharLength : 0; };
    return length(*m) >= 1 && length(*t) >= 1 && length(*m) < length(*t);
}

} // namespace

bool ColumnTypeToBeKept(TCustomQuarnel& Q, TFldData& M, TFldData& T) {
    if (!TypesByDDL(Q) || M.IsComputed() || T.IsComputed()) return false;
    if (Q.IBCompareOptions().FldCharsetCompare && MoveLosesOwnCollation(M, T)) return true;
    TFldData* m = TypeColumn(M);
    if (T.Identity && !M.Identity && M.GetServerType() == stInterBase &&
        (!m || !m->IsIntegerType()))
        return true;
    const bool bothDomains = M.DataType == dtDomain && T.DataType == dtDomain;
    if (bothDomains ? M.DomainName == T.DomainName : M.GetTypeSQL() == T.GetTypeSQL()) return false;
    return TypeChangeRefused(M, T, m, TypeThen(Q, T));
}

TFldData* ReadsColumnTypeToBeKept(TCustomQuarnel& Q, TDbObj& Obj) {
    const TCustomObjs* master = Obj.Container;
    if (!master) return nullptr;
    for (const auto& [table, column] : ColumnsRead(*master, Obj)) {
        TFldData* m = MasterColumn(*master, table, column);
        TFldData* t = TargetColumn(*master, table, column);
        if (m && t && ColumnTypeToBeKept(Q, *m, *t)) return t;
    }
    return nullptr;
}

TFldData* KeyReadsKeptCharSet(TCtrData& Key) {
    const TCustomObjs* master = Key.Container;
    if (!master || Key.ConstraintType != ctForeignKey) return nullptr;
    return FirstKept(*master, KeyColumns(*master, Key), [](const TFldData& C) { return C.KeepsCharSet; });
}

namespace {

// The collation a text column has: its own, its domain's, or its set's default.
std::string CollationHeld(const TFldData& Column) {
    if (!Column.CollationName.empty()) return Column.CollationName;
    if (const TFldData* d = Column.GetDomainType(); d && !d->CollationName.empty()) return d->CollationName;
    const std::string set = CharSetOrNone(Column.GetCharSet());
    return Column.Container ? Column.Container->IBServerOptions.DefaultCollation(set) : set;
}

// The master column a foreign key column of Key references, or nullptr.
TFldData* PartnerOf(TCtrData& Key, const TFldData& Column) {
    const TCustomObjs* master = Key.Container;
    if (!master) return nullptr;
    const ColumnNames keyed = KeyColumns(*master, Key);
    const size_t own = static_cast<size_t>(Key.Fields.Count());
    if (keyed.size() != 2 * own) return nullptr;
    for (size_t i = 0; i < own; ++i)
        if (keyed[i].second == Column.Name) return MasterColumn(*master, keyed[own + i].first, keyed[own + i].second);
    return nullptr;
}

bool SameCollationHeld(const TFldData& A, const TFldData& B) {
    return SameCharSet(A.GetCharSet(), B.GetCharSet()) && CollationHeld(A) == CollationHeld(B);
}

} // namespace

TFldData* KeyDiffersFromPartner(TCtrData& Key) {
    const TCustomObjs* master = Key.Container;
    if (!master || Key.ConstraintType != ctForeignKey || Key.GetServerType() != stInterBase) return nullptr;
    for (int i = 0; i < Key.Fields.Count(); ++i) {
        TFldData* column = MasterColumn(*master, Key.TableName, Key.Fields[i]);
        const TFldData* partner = column ? PartnerOf(Key, *column) : nullptr;
        if (partner && column->IsCharType() && partner->IsCharType() && !column->IsComputed() &&
            !partner->IsComputed() && !SameCollationHeld(*column, *partner))
            return column;
    }
    return nullptr;
}

namespace {

// The type the target column T's rows are stored in before the script runs.
const TFldData& StoredTypeOf(const TFldData& T) {
    if (const auto& stored = T.Rare().StoredType) return *stored;
    const TFldData* domain = T.DataType == dtDomain ? T.GetDomainType() : nullptr;
    return domain ? *domain : T;
}

// A text column the script gives the master's character set or collation, read as the server
// compares it once the column has them: a key or index made after every column and domain
// change compares its values so. Where the script keeps the target's (the change refused, the
// column's or its domain's), or the column is no short text, the value as it stands.
std::string ReadAsMade(const TFldData& M, const TFldData& T, const std::string& Value) {
    if (T.KeepsType || M.IsComputed() || T.IsComputed()) return Value;
    const TFldData* kept = M.TargetDomainType();
    if (kept && kept->KeepsType) return Value;
    const bool setKept = T.KeepsCharSet || (kept && kept->KeepsCharSet);
    const TFldData* mType = M.DataType == dtDomain ? M.GetDomainType() : &M;
    const TFldData* tType = &StoredTypeOf(T);
    const auto shortText = [](const TFldData* C) { return C && CodeIn(C->DataType, {dtVarChar, dtChar, dtCString}); };
    // A value of another kind of type is read as the script's ALTER COLUMN TYPE converts it
    // (a date compared to a text once the column is a text).
    if (mType && tType && !(shortText(mType) && shortText(tType))) {
        const auto plain = [](const TFldData* C) { return C->ArrayBounds.empty() && !CodeIn(C->DataType, {dtBlob, dtClob}); };
        std::string type = const_cast<TFldData*>(mType)->GetTypeSQL();
        if (!plain(mType) || !plain(tType) || type == const_cast<TFldData*>(tType)->GetTypeSQL()) return Value;
        if (!shortText(mType)) return "CAST(" + Value + " AS " + type + ")";
        const std::string text = std::string(mType->DataType == dtChar ? "CHAR(" : "VARCHAR(") +
                                 std::to_string(std::max(mType->CharLength, 1)) + ")";
        if (setKept) return "CAST(" + Value + " AS " + text + ")";
        return "CAST(" + Value + " AS " + text + " CHARACTER SET " + CharSetOrNone(M.GetCharSet()) + ") COLLATE " +
               M.QuoteName(CollationHeld(M));
    }
    if (setKept || !shortText(mType) || !shortText(tType)) return Value;
    const std::string set = CharSetOrNone(M.GetCharSet()), collation = CollationHeld(M);
    const TFldData& stored = T.Rare().StoredType ? *T.Rare().StoredType : T;
    if (SameCharSet(set, stored.GetCharSet()))
        return collation == CollationHeld(stored) ? Value : Value + " COLLATE " + M.QuoteName(collation);
    return "CAST(" + Value + " AS VARCHAR(" + std::to_string(std::max(mType->CharLength, 1)) + ") CHARACTER SET " + set +
           ") COLLATE " + M.QuoteName(collation);
}

// The value Fill as the target's column T stores it: cast to its type where that is no text
// (COALESCE takes no date beside a timestamp).
std::string FillAsStored(const TFldData& T, const std::string& Fill) {
    const TFldData* type = &StoredTypeOf(T);
    if (!type || !type->ArrayBounds.empty() || CodeIn(type->DataType, {dtVarChar, dtChar, dtCString, dtBlob, dtClob}))
        return Fill;
    return "CAST(" + Fill + " AS " + const_cast<TFldData*>(type)->GetTypeSQL() + ")";
}

// Whether the SQL text Text names the column Name: as an unquoted word in any letter case where
// the name is one, or in double quotes. A name in a string literal counts too: the caller only
// reads a column more than it needs.
bool TextNamesColumn(const std::string& Text, const std::string& Name) {
    if (Name.empty()) return false;
    if (Text.find("\"" + Name + "\"") != std::string::npos) return true;
    const auto word = [](char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '$'; };
    if (!std::all_of(Name.begin(), Name.end(), [&](char C) { return word(C) && !std::islower(static_cast<unsigned char>(C)); }))
        return false;
    const std::string text = UpperCase(Text);
    for (size_t at = text.find(Name); at != std::string::npos; at = text.find(Name, at + 1))
        if ((at == 0 || !word(text[at - 1])) && (at + Name.size() == text.size() || !word(text[at + Name.size()])))
            return true;
    return false;
}

// The computed columns of the master's table Table that the expressions Reads read, directly or
// through one another, each after those it reads: as the target has one at a statement before
// every column change (not AtLast), else as the master makes it. Empty where a column's
// expression is not known.
std::vector<std::pair<std::string, std::string>> ComputedRead(const TTblData& Table, const TTblData& Target,
                                                              const std::vector<std::string>& Reads, bool AtLast) {
    struct TComputed {
        std::string Name, Expression;
        bool Wanted = false, Placed = false;
    };
    std::vector<TComputed> computed;
    for (int c = 0; c < Table.GetColumnCount(); ++c) {
        const TFldData* m = Table.Column(c);
        if (!m || !m->IsComputed()) continue;
        const TFldData* t = AtLast ? nullptr : Target.ColumnByName(m->Name);
        const std::string source = Trim(t && t->GetExists() && t->IsComputed() ? t->Source() : m->Source());
        if (!source.empty()) computed.push_back({m->Name, source});
    }
    // Wanted: read by Reads, or by a wanted one (a walk: each column once).
    std::vector<std::string> toRead = Reads;
    while (!toRead.empty()) {
        const std::string text = std::move(toRead.back());
        toRead.pop_back();
        for (TComputed& c : computed)
            if (!c.Wanted && TextNamesColumn(text, c.Name)) {
                c.Wanted = true;
                toRead.push_back(c.Expression);
            }
    }
    // Ordered so that a column comes after the wanted ones it reads; columns that read each
    // other are left out (the server refuses such a pair).
    std::vector<std::pair<std::string, std::string>> ordered;
    for (bool placed = true; placed;) {
        placed = false;
        for (TComputed& c : computed) {
            if (!c.Wanted || c.Placed) continue;
            const bool ready = std::none_of(computed.begin(), computed.end(), [&](const TComputed& o) {
                return &o != &c && o.Wanted && !o.Placed && TextNamesColumn(c.Expression, o.Name);
            });
            if (!ready) continue;
            c.Placed = placed = true;
            ordered.emplace_back(c.Name, c.Expression);
        }
    }
    return ordered;
}

// The target's table Table (of the master) as the script leaves its rows at a statement, as a
// derived table under Alias: each column the master's table has, with the value the script gives
// its NULL rows by then, or, added, the default an added NOT NULL column gives every row (an
// added nullable column holds NULL in them); then each computed column that the expressions
// Reads read, over those values. AtLast: the statement comes after every column and domain change
// (a key or index made), so text is read in the character set and collation the script gives
// it, and computed columns as the master makes them; else as they stand (a key in force under a
// fill: the script drops a key before it changes a column's type or collation). Empty where the
// target lacks the table.
std::string RowsAsMade(const TTblData& Table, const std::string& Alias, bool AtLast,
                       const std::vector<std::string>& Reads = {}) {
    const auto* target = AsTable(Table.Counterpart);
    if (!target || !target->GetExists()) return {};
    std::string columns;
    for (int c = 0; c < Table.GetColumnCount(); ++c) {
        const TFldData* m = Table.Column(c);
        if (!m || m->IsComputed()) continue;
        const std::string name = Table.QuoteName(m->Name);
        const TFldData* t = target->ColumnByName(m->Name);
        std::string value;
        if (t && t->GetExists() && !t->IsComputed()) {
            const std::string& fill = t->Rare().FillValue;
            value = fill.empty() ? name : "COALESCE(" + name + ", " + FillAsStored(*t, fill) + ")";
            if (AtLast) value = ReadAsMade(*m, *t, value);
        } else {
            const std::string def = m->IsEffectivelyNotNull() && !m->Identity ? m->GetEffectiveDefault() : std::string();
            value = def.empty() ? "NULL" : def;
        }
        columns += (columns.empty() ? "" : ", ") + value + " AS " + name;
    }
    if (columns.empty()) return {};
    const std::vector<std::pair<std::string, std::string>> computed = ComputedRead(Table, *target, Reads, AtLast);
    if (computed.empty()) return "(SELECT " + columns + " FROM " + Table.QuoteName(target->Name) + ") " + Alias;
    // One layer per computed column, each under the table's own name, so that an expression
    // naming its columns by the table reads them there.
    const std::string own = Table.QuoteName(Table.Name);
    std::string rows = "(SELECT " + columns + " FROM " + Table.QuoteName(target->Name) + ") " + own;
    for (size_t i = 0; i < computed.size(); ++i)
        rows = "(SELECT " + own + ".*, (" + computed[i].second + ") AS " + Table.QuoteName(computed[i].first) + " FROM " +
               rows + ") " + (i + 1 == computed.size() ? Alias : own);
    return rows;
}

// The first key two rows of Rows share, of the key values Key: only rows whose key values are
// all NULL are never equal to another, so (1, NULL) twice breaks a key over two columns.
std::string SharedKeyQuery(const std::string& Rows, const std::vector<std::string>& Key) {
    std::string listed, anySet;
    for (const std::string& k : Key) {
        listed += (listed.empty() ? "" : ", ") + k;
        anySet += (anySet.empty() ? "" : " OR ") + k + " IS NOT NULL";
    }
    return "SELECT FIRST 1 " + listed + " FROM " + Rows + " WHERE " + anySet + " GROUP BY " + listed + " HAVING COUNT(*) > 1";
}

// The master's table an index or constraint of either side is on.
const TTblData* MastersTable(const TDbObj& Key, const std::string& Table) {
    const TCustomObjs* master = Key.Container ? Key.Container->GetMasterObjs() : nullptr;
    return master ? AsTable(master->FindTable(Table)) : nullptr;
}

// The columns a row of the master's table Table (under Alias) is shown by: its primary key, else
// its first column.
std::string RowShown(const TCustomObjs& Master, const TTblData& Table, const std::string& Alias) {
    std::string shown;
    const TDbObjList& keys = Master.List(olConstraints);
    for (int i = 0; i < keys.Count() && shown.empty(); ++i)
        if (auto* pk = dynamic_cast<TCtrData*>(keys.Obj(i)); pk && pk->ConstraintType == ctPrimaryKey && pk->TableName == Table.Name)
            for (int f = 0; f < pk->Fields.Count(); ++f)
                shown += (shown.empty() ? "" : ", ") + Alias + "." + Table.QuoteName(pk->Fields[f]);
    for (int c = 0; c < Table.GetColumnCount() && shown.empty(); ++c)
        if (const TFldData* m = Table.Column(c); m && !m->IsComputed()) shown = Alias + "." + Table.QuoteName(m->Name);
    return shown;
}

std::string BreakingRowQuery(TCtrData& Key, bool AtLast) {
    const TCustomObjs* master = Key.Container;
    const TTblData* table = master ? AsTable(master->FindTable(Key.TableName)) : nullptr;
    if (!table || Key.GetServerType() != stInterBase) return {};
    const std::string alias = Key.QuoteName(table->Name);
    const std::string rows = RowsAsMade(*table, alias, AtLast,
                                        Key.ConstraintType == ctCheck ? std::vector<std::string>{Key.Source()}
                                                                      : std::vector<std::string>{});
    if (rows.empty()) return {};
    const ColumnNames keyed = KeyColumns(*master, Key);
    const size_t own = static_cast<size_t>(Key.Fields.Count());
    auto listed = [&](const std::string& Alias, size_t From, size_t Count) {
        std::string s;
        for (size_t i = From; i < From + Count; ++i) s += (s.empty() ? "" : ", ") + Alias + "." + Key.QuoteName(keyed[i].second);
        return s;
    };
    switch (Key.ConstraintType) {
    case ctPrimaryKey:
    case ctUnique: {
        // (A primary key's NOT NULL is checked on its own.)
        if (own == 0 || keyed.size() < own) return {};
        std::vector<std::string> key;
        for (size_t i = 0; i < own; ++i) key.push_back(alias + "." + Key.QuoteName(keyed[i].second));
        return SharedKeyQuery(rows, key);
    }
    case ctForeignKey: {
        if (own == 0 || keyed.size() != 2 * own) return {};
        // A reference holds for every row with a NULL in it.
        std::string allSet;
        for (size_t i = 0; i < own; ++i)
            allSet += (allSet.empty() ? "" : " AND ") + alias + "." + Key.QuoteName(keyed[i].second) + " IS NOT NULL";
        std::string query = "SELECT FIRST 1 " + listed(alias, 0, own) + " FROM " + rows + " WHERE " + allSet;
        // A referenced table the target lacks is made empty.
        const TTblData* referenced = AsTable(master->FindTable(Key.RefTableName));
        if (!referenced) return {};
        const std::string refRows = RowsAsMade(*referenced, "QTMREF", AtLast);
        if (refRows.empty()) return query;
        std::string match;
        for (size_t i = 0; i < own; ++i)
            match += (match.empty() ? "" : " AND ") + std::string("QTMREF.") + Key.QuoteName(keyed[own + i].second) +
                     " = " + alias + "." + Key.QuoteName(keyed[i].second);
        return query + " AND NOT EXISTS (SELECT 1 FROM " + refRows + " WHERE " + match + ")";
    }
    case ctCheck: {
        const std::string shown = RowShown(*master, *table, alias);
        if (shown.empty() || Trim(Key.Source()).empty()) return {};
        // A check holds where its condition is true or unknown.
        return "SELECT FIRST 1 " + shown + " FROM " + rows + " WHERE NOT (" + Trim(Key.Source()) + ")";
    }
    default: return {};
    }
}

// A unique index of either side over the master's table of its name; an expression index's key
// is its expression, over the columns by their names.
std::string BreakingRowQuery(TIdxData& Index, bool AtLast) {
    const TTblData* table = MastersTable(Index, Index.TableName);
    if (!Index.IsUnique || !table || Index.GetServerType() != stInterBase) return {};
    const std::string alias = Index.QuoteName(table->Name);
    const std::string rows = RowsAsMade(*table, alias, AtLast, {Index.Source()});
    if (rows.empty()) return {};
    if (!Trim(Index.Source()).empty())
        return SharedKeyQuery("(SELECT " + Trim(Index.Source()) + " AS KEY FROM " + rows + ") QTMKEYS", {"KEY"});
    if (Index.Fields.Count() == 0) return {};
    std::vector<std::string> key;
    for (int i = 0; i < Index.Fields.Count(); ++i) key.push_back(alias + "." + Index.QuoteName(Index.Fields[i]));
    return SharedKeyQuery(rows, key);
}

std::string BreakingRowQuery(TDbObj& Key, bool AtLast) {
    if (auto* index = dynamic_cast<TIdxData*>(&Key)) return BreakingRowQuery(*index, AtLast);
    if (auto* constraint = dynamic_cast<TCtrData*>(&Key)) return BreakingRowQuery(*constraint, AtLast);
    return {};
}

} // namespace

std::string KeyNamed(TDbObj& Key) {
    if (dynamic_cast<TIdxData*>(&Key)) return "unique index " + Key.GetDisplayName();
    return "constraint " + (Key.Name.empty() ? Key.GetCreateSQL() : Key.GetDisplayName());
}

namespace {

// Whether the expression Text over the table Table reads its column Name, directly or through
// its computed columns (a walk, each once).
bool ExpressionReaches(const TTblData& Table, const std::string& Text, const std::string& Name) {
    std::vector<std::string> toRead{Text};
    std::set<std::string> seen;
    while (!toRead.empty()) {
        const std::string text = std::move(toRead.back());
        toRead.pop_back();
        if (TextNamesColumn(text, Name)) return true;
        for (int c = 0; c < Table.GetColumnCount(); ++c)
            if (const TFldData* computed = Table.Column(c);
                computed && computed->IsComputed() && TextNamesColumn(text, computed->Name) && seen.insert(computed->Name).second)
                toRead.push_back(computed->Source());
    }
    return false;
}

} // namespace

std::vector<TDbObj*> KeysInForce(const TFldData& Column) {
    std::vector<TDbObj*> keys;
    const TCustomObjs* master = Column.Container;
    if (!master || Column.GetServerType() != stInterBase) return keys;
    const TDbObjList& list = master->List(olConstraints);
    for (int i = 0; i < list.Count(); ++i) {
        auto* key = dynamic_cast<TCtrData*>(list.Obj(i));
        if (!key || !key->GetExists() || key->NoScript || key->TableName != Column.GetOwnerName() ||
            !CodeIn(key->ConstraintType, {ctPrimaryKey, ctUnique, ctForeignKey, ctCheck}))
            continue;
        // A check counts where its condition reads the column, directly or through computed columns.
        const auto* own = AsTable(master->FindTable(key->TableName));
        if (key->ConstraintType == ctCheck ? own && ExpressionReaches(*own, key->Source(), Column.Name)
                                           : key->Fields.IndexOf(Column.Name) >= 0)
            keys.push_back(key);
    }
    // The target's unique indices standing then, as the target has them (the master's form of a
    // changed one comes later, with the index pass). An expression index counts where it reads
    // the column, or where what it reads is not known.
    TCustomObjs* target = master->GetTargetObjs();
    const auto* table = AsTable(master->FindTable(Column.GetOwnerName()));
    if (!target || !table || !table->Counterpart) return keys;
    for (TDbObj* obj : target->OwnedBy(olIndices, table->Counterpart->Name)) {
        auto* index = dynamic_cast<TIdxData*>(obj);
        if (!index || !index->IsUnique || !index->Active || !index->GetExists()) continue;
        bool reads = index->Fields.IndexOf(Column.Name) >= 0;
        if (!Trim(index->Source()).empty()) {
            const ColumnNames named = ColumnsNamed(*index);
            reads = named.empty() || std::any_of(named.begin(), named.end(), [&](const auto& C) { return C.second == Column.Name; }) ||
                    ExpressionReaches(*AsTable(table->Counterpart), index->Source(), Column.Name);
        }
        if (reads) keys.push_back(index);
    }
    return keys;
}

void DropChangedIndicesUnder(TCustomQuarnel& Q, const TFldData& Column) {
    if (!Q.CompareObjects.Contains(coIndex)) return;
    for (TDbObj* key : KeysInForce(Column)) {
        auto* index = dynamic_cast<TIdxData*>(key);
        if (!index) continue;   // a key the master changes went with the constraint pass
        auto* master = dynamic_cast<TIdxData*>(index->Counterpart);
        // An index the master lacks is dropped with its kind's pass, or kept where it is not
        // compared; one the master keeps out of the script, or leaves out for a kept type, stays.
        if (!master || master->NoScript || SameIndexText(master->GetCreateSQL(), index->GetCreateSQL(), false) ||
            ReadsKeptType(*master))
            continue;
        index->DoDrop();
    }
}

namespace {

// The text Check with each word VALUE outside quotes replaced by Value.
std::string CheckOnValue(const std::string& Check, const std::string& Value) {
    std::string out;
    const auto word = [](char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '$'; };
    for (size_t i = 0; i < Check.size();) {
        const char c = Check[i];
        if (c == '\'' || c == '"') {
            const size_t end = Check.find(c, i + 1);
            const size_t next = end == std::string::npos ? Check.size() : end + 1;
            out += Check.substr(i, next - i);
            i = next;
            continue;
        }
        if (word(c)) {
            size_t end = i;
            while (end < Check.size() && word(Check[end])) ++end;
            const std::string w = Check.substr(i, end - i);
            out += UpperCase(w) == "VALUE" ? Value : w;
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace

std::string DomainCheckNamed(const std::string& Domain) { return "the check of domain " + Domain; }

TRowCheck DomainFillRowCheck(const TFldData& Column, const std::string& Domain, const std::string& CheckSource) {
    TRowCheck check{DomainCheckNamed(Domain), Column.GetOwnerName(), {}};
    const TCustomObjs* master = Column.Container;
    const auto* table = master ? AsTable(master->FindTable(Column.GetOwnerName())) : nullptr;
    if (!table || Column.GetServerType() != stInterBase || Trim(CheckSource).empty()) return check;
    const std::string alias = table->QuoteName(table->Name);
    const std::string rows = RowsAsMade(*table, alias, false);
    const std::string shown = RowShown(*master, *table, alias);
    if (rows.empty() || shown.empty()) return check;
    // A check holds where its condition is true or unknown.
    check.Query = "SELECT FIRST 1 " + shown + " FROM " + rows + " WHERE NOT (" +
                  CheckOnValue(Trim(CheckSource), alias + "." + table->QuoteName(Column.Name)) + ")";
    return check;
}

std::string FillBreaksCheckWarning(const std::string& QuotedColumn, const std::string& Value, const std::string& What) {
    return "WARNING: the value " + Value + " given to the rows of " + QuotedColumn + " that hold NULL may break " + What +
           ": the server refuses it where it does";
}

std::string FillBreaksKeyWarning(const std::string& QuotedColumn, const std::string& Value, TDbObj& Key) {
    return FillBreaksCheckWarning(QuotedColumn, Value, KeyNamed(Key));
}

TRowCheck FillRowCheck(TDbObj& Key) { return {KeyNamed(Key), Key.GetOwnerName(), BreakingRowQuery(Key, false)}; }

TRowCheck MadeRowCheck(TDbObj& Key) { return {KeyNamed(Key), Key.GetOwnerName(), BreakingRowQuery(Key, true)}; }

std::string MadeOverRowsWarning(TDbObj& Key) {
    return "WARNING: " + KeyNamed(Key) + " is added over the rows of " + Key.QuoteName(Key.GetOwnerName()) +
           ": the server refuses it where a row breaks it";
}

void MakeOverRows(TCustomSQLExec& Exec, TDbObj& Key, const std::function<void()>& Make) {
    const TRowCheck check = MadeRowCheck(Key);
    if (check.Query.empty()) {
        Make();
        return;
    }
    Exec.AddComment(Key.MakeComment(MadeOverRowsWarning(Key)));
    const int before = Exec.StatementCount();
    Make();
    for (int s = Exec.StatementCount() - 1; s >= before; --s)
        if (TStatement* st = Exec.Statements(s); st->ObjKind == Key.Kind) {
            st->RowChecks.push_back(check);
            return;
        }
}

std::string PartnerCollationWarning(const std::string& What, TCtrData& Key, TFldData& Column) {
    const TFldData* partner = PartnerOf(Key, Column);
    auto held = [](const TFldData& C) {
        return C.QuoteName(C.GetOwnerName()) + "." + C.QuoteName(C.Name) + " (character set " +
               CharSetOrNone(C.GetCharSet()) + ", collation " + CollationHeld(C) + ")";
    };
    return "WARNING: " + What + " is left out: " + held(Column) + " differs from the key column " +
           (partner ? held(*partner) : std::string()) +
           " it references, which Firebird refuses; the master's script may lack the COLLATE of one of them";
}

TDbObj* StandingPrimaryKey(const TFldData& Column) {
    if (!Column.Container) return nullptr;
    for (TDbObj* obj : Column.Container->OwnedBy(olConstraints, Column.GetOwnerName()))
        if (auto* key = dynamic_cast<TCtrData*>(obj);
            key && key->GetExists() && key->ConstraintType == ctPrimaryKey && key->TableName == Column.GetOwnerName() &&
            key->Fields.IndexOf(Column.Name) >= 0)
            return key;
    return nullptr;
}

namespace {

// "T.C" of a column, "domain D" of a domain's type column.
std::string KeptName(const TFldData& Kept) {
    const std::string owner = Kept.QuoteName(Kept.GetOwnerName());
    return Kept.Owner && Kept.Owner->Kind == dboDomain ? "domain " + owner : owner + "." + Kept.QuoteName(Kept.Name);
}

} // namespace

std::string KeptTypeWarning(const std::string& What, TFldData& Kept, const std::string& Outcome) {
    return "WARNING: " + What + " " + Outcome + ": " + KeptName(Kept) + " keeps its type " + Kept.GetTypeSQL();
}

std::string KeptCharSetWarning(const std::string& What, TFldData& Kept, const std::string& Outcome) {
    return "WARNING: " + What + " " + Outcome + ": " + KeptName(Kept) + " keeps its character set " + CharSetOrNone(Kept.GetCharSet()) +
           " and collation " + (Kept.CollationName.empty() ? std::string("default") : Kept.CollationName);
}

std::string KeptArraySaid(TFldData* Kept) {
    if (!Kept || !Kept->KeepsType) return {};
    const TFldData* domain = Kept->DataType == dtDomain ? Kept->GetDomainType() : nullptr;
    if (Kept->ArrayBounds.empty() && !(domain && !domain->ArrayBounds.empty())) return {};
    return KeptName(*Kept) + ", which keeps its type " + Kept->GetTypeSQL();
}

std::string TFldData::KeptArrayType() const {
    if (!Container || !AsTable(Owner)) return {};
    if (std::string kept = KeptArraySaid(TargetColumn(*Container, GetOwnerName(), Name)); !kept.empty()) return kept;
    return KeptArraySaid(KeptDomainType());
}

std::string TDmnData::KeptArrayType() const {
    return KeptArraySaid(Counterpart ? dynamic_cast<TFldData*>(Counterpart->GetTypeField()) : nullptr);
}

// ---- InterBase/Firebird ----

namespace {

// One pair of columns under alteration, with what every step reads.
class TIBColumnAlter {
public:
    // AType: the type T has when the alteration is written; by default the one it has when the
    // column pass comes to it.
    TIBColumnAlter(TCustomQuarnel& AQ, TTblData& ATable, TFldData& AM, TFldData& AT, TFldData* AType = nullptr)
        : Q(AQ), Exec(*AQ.SQLExec()), Table(ATable), M(AM), T(AT), Target(*AQ.GetTargetObjs()),
          Version(Target.IBServerOptions.SQLServerVersion), Allow(AQ.IBCompareOptions().AllowDataTypeConversion),
          FieldCharsets(AQ.IBCompareOptions().FldCharsetCompare), SysTables(IBUseSysTableUpdates(AQ)),
          OldServer(Before(Version, st_InterBase_6x)), TName(ATable.Name), CName(AM.Name),
          TType(AType ? AType : TypeThen(AQ, AT)) {}

    TCustomQuarnel& Q;
    TCustomSQLExec& Exec;
    TTblData& Table;
    TFldData& M;
    TFldData& T;
    TCustomObjs& Target;
    const TIBSQLServerVersionType Version;
    const bool Allow;
    const bool FieldCharsets;
    const bool SysTables;
    const bool OldServer;
    const std::string TName;
    const std::string CName;
    // The type T has when this pass comes to it.
    TFldData* const TType;

    // CompareColumnTypes (M, T) from that type.
    int Rating() { return RateTypes(TypeColumn(M), TType); }

    TStatement* Statement(const std::string& Text, TStatementKind Kind = skStatement, TStatementAction Action = saAlter) {
        return Exec.AddStatement(Text, Kind, CName, dboField, Action, TName);
    }
    void Comment(const std::string& Text) { Exec.AddComment(M.MakeComment(Text)); }
    void MarkViews() { Table.MarkDependentViews(); }

    std::string QuotedColumn() { return Q.QuoteName(M.GetOwnerName()) + "." + Q.QuoteName(CName); }
    // "ALTER TABLE T ALTER COLUMN C TYPE t" with the master's type.
    std::string AlterTypeText() {
        return "ALTER TABLE " + Q.QuoteName(M.GetOwnerName()) + " ALTER COLUMN " + Q.QuoteName(CName) + " TYPE " +
               M.GetTypeSQL();
    }
    // The subquery naming the column's field source, with the table and column as literals.
    std::string FieldSourceWhere(bool ColumnFirst) {
        std::string s = "  WHERE RDB$FIELD_NAME=(SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\n  WHERE ";
        if (ColumnFirst) return s + "RDB$FIELD_NAME=" + QuotedStr(CName) + " AND RDB$RELATION_NAME=" + QuotedStr(TName) + ")\r\n";
        return s + "RDB$RELATION_NAME=" + QuotedStr(TName) + " AND  RDB$FIELD_NAME=" + QuotedStr(CName) + ")\r\n";
    }
    // A type change the script does not make: the comment says so and the column keeps its type.
    void Refused(const std::string& Text) {
        Comment(Text);
        T.KeepsType = true;
    }
    // A move onto the master's domain that would take the column's own collation away, where the
    // master's column keeps one of its own (MoveLosesOwnCollation): the column stays as it is.
    bool OwnCollationKept() {
        if (SysTables || OldServer || !FieldCharsets || !MoveLosesOwnCollation(M, T)) return false;
        Refused("WARNING: the type " + M.GetTypeSQL() + " COLLATE " + M.CollationName + " of " + QuotedColumn() +
                " is left out: the target's server takes no COLLATE in ALTER COLUMN TYPE, and typed by a domain "
                "the column would lose its own collation " + T.CollationName);
        return true;
    }
    void SafeConversionWarning() {
        Refused("WARNING:\r\nCannot perform safe conversion of " + QuotedColumn() + " datatype from " + T.GetTypeSQL() +
                " to " + M.GetTypeSQL());
    }
    // The character set or collation the script leaves as the target has it.
    void CharSetNotChanged(const std::string& What, const std::string& From, const std::string& To) {
        NotChanged(What, From, To);
        T.KeepsCharSet = true;
    }
    void NotChanged(const std::string& What, const std::string& From, const std::string& To) {
        Comment("WARNING: " + What + " of " + QuotedColumn() + " is not changed (" + From + " -> " + To +
                "): the target's server has no statement for it");
    }

    // The target's identity stays where the master's column has none: the server keeps it to
    // an exact number type of zero scale and refuses it a default.
    bool KeepsIdentity() const { return T.Identity && !M.Identity && M.GetServerType() == stInterBase; }
    // What the kept identity takes not, left out with a warning saying why.
    void IdentityRefuses(const std::string& What, const std::string& Takes) {
        Comment("WARNING: " + What + " of " + QuotedColumn() + " is left out: the identity it keeps takes " + Takes);
    }

    void Run(bool& BlankLineNeeded);
    // IBLeaveDomainFirst's move, from the domain's type as it stands (TType).
    bool LeaveDomain();
    // IBMoveToDomainFirst's move.
    bool MoveToDomain();
    void TypeDDL();
    void TypeBySysTables();

private:
    // Set once the column has the master's type, character set and collation through a
    // temporary domain.
    bool ThroughDomain = false;
    // Set once the NULL rows were looked at; Valued when they were given the master's default.
    bool Filled = false;
    bool Valued = false;

    bool NeedsDomainRoute();
    bool CharSetUnknown();
    bool DomainRouteKeepsRows();
    void TypeThroughDomain();
    void TypeChain(bool& BlankLineNeeded);
    void CharacterSetNotChanged();
    void Collation();
    void Blob();
    void Nullability(bool& BlankLineNeeded);
    void DropNotNull(const std::string& St);
    void NotNullNameNotChanged();
    void Default();
    void OneSideDomain();
    bool DomainSetLosesRows();
    bool BecomesNotNullByDomain();
    // Gives the NULL rows the master's default first; false when it has none.
    bool FillNulls();
    // Writes St (a statement that makes the column NOT NULL) after FillNulls; without a value for
    // the NULL rows, a warning comes first and the executor looks for such rows before it runs.
    void NotNullStatement(const std::string& St);
};

void TIBColumnAlter::Run(bool& BlankLineNeeded) {
    T.KeepsType = false;
    T.KeepsCharSet = false;
    T.CollationWritten = false;
    // The server has no statement that adds or removes an identity; an identity column is NOT
    // NULL and cannot be made nullable, and a column that stays plain would refuse NOT NULL over
    // its NULLs: the nullability stays with the identity.
    const bool identityKept = M.Identity != T.Identity && M.GetServerType() == stInterBase;
    // A column of a primary key gives up its own NOT NULL once its type has been written: a type
    // change lets the key go first, and a NOT NULL domain keeps the column NOT NULL after.
    const bool nullableLater = M.Nullable && !T.Nullable && StandingPrimaryKey(T);
    TypeChain(BlankLineNeeded);
    CharacterSetNotChanged();
    Collation();
    Blob();
    if (!identityKept && !nullableLater) {
        Nullability(BlankLineNeeded);
        NotNullNameNotChanged();
    }
    OneSideDomain();
    if (!identityKept && nullableLater) Nullability(BlankLineNeeded);
    // After every step that may keep the type: a default is written for the type it has then.
    Default();
    // Firebird 3 keeps the start an identity was created with: RESTART WITH sets its current
    // value alone (and on a table holding rows could hand out keys already used).
    if (M.Identity && T.Identity && M.IdentitySeed != T.IdentitySeed && M.GetServerType() == stInterBase)
        NotChanged("the identity start", std::to_string(T.IdentitySeed), std::to_string(M.IdentitySeed));
    if (identityKept) {
        // One on a domain the script keeps at a type that takes no identity is said as when the
        // column was made.
        TFldData* refusing = T.Identity ? nullptr : M.KeptTypeRefusingIdentity();
        std::string text = refusing ? KeptTypeWarning("the identity of " + QuotedColumn(), *refusing)
                                    : "WARNING: the identity of " + QuotedColumn() + " is not changed (" +
                                          (T.Identity ? "identity -> no identity" : "no identity -> identity") +
                                          "): the target's server has no statement for it";
        if (!M.IsComputed() && M.Nullable != T.Nullable)
            text += std::string("; its nullability stays with it (") + (T.Nullable ? "NULL" : "NOT NULL") + " -> " +
                    (M.Nullable ? "NULL" : "NOT NULL") + " not made)";
        Comment(text);
    }
}

// The checks of which only the first that applies acts: type, domain, computed source, length,
// character set.
void TIBColumnAlter::TypeChain(bool& BlankLineNeeded) {
    const bool mDomain = M.DataType == dtDomain, tDomain = T.DataType == dtDomain;
    const bool typesDiffer = M.GetTypeSQL() != T.GetTypeSQL();
    if (KeepsIdentity() && !M.IsComputed()) {
        const TFldData* mType = TypeColumn(M);
        if (!mType || !mType->IsIntegerType()) {
            IdentityRefuses("the type " + M.GetTypeSQL(), "only an exact number type with zero scale");
            T.KeepsType = true;
            return;
        }
    }
    // A column turning computed or plain is dropped and added (below), never retyped.
    if (typesDiffer && !M.IsComputed() && !T.IsComputed() && !mDomain) {
        const int rating = Rating();
        if (!OldServer) {
            const bool floatAndTimestamp =
                (CodeIn(M.DataType, {dtFloat, dtDoublePrecision, dtDouble}) && T.DataType == dtTimeStamp) ||
                (CodeIn(T.DataType, {dtFloat, dtDoublePrecision, dtDouble}) && M.DataType == dtTimeStamp);
            if (floatAndTimestamp || (Allow && rating < 0))
                TypeBySysTables();
            else if (rating >= 0)
                TypeDDL();
            else
                SafeConversionWarning();
        } else if (Allow || rating >= 0) {
            TypeBySysTables();
        } else {
            SafeConversionWarning();
        }
        return;
    }
    if (mDomain && tDomain && M.DomainName != T.DomainName) {
        if (DomainSetLosesRows() || OwnCollationKept()) return;
        if (Rating() < 0 && !(Allow && SysTables)) {
            SafeConversionWarning();
        } else if (!OldServer && (!Allow || !SysTables)) {
            TypeDDL();
        } else if (SysTables) {
            Statement("UPDATE RDB$RELATION_FIELDS SET RDB$FIELD_SOURCE=" + QuotedStr(M.DomainName) +
                      " WHERE RDB$FIELD_NAME=" + QuotedStr(CName) + " AND RDB$RELATION_NAME=" + QuotedStr(TName) + CRLF);
        } else {
            SafeConversionWarning();
        }
        // The views read the column as it stays.
        if (!T.KeepsType) MarkViews();
        return;
    }
    if (M.Source() != T.Source() || M.ComputedTypeDiffers(T)) {
        // Made again, the column would read a kept column as the master's type; the target's
        // stays as it is.
        if (TFldData* kept = ReadsKeptType(M)) {
            Comment(KeptTypeWarning("the change of the computed column " + QuotedColumn(), *kept));
            return;
        }
        // Its expression unchanged, made again over a column that keeps its character set or
        // collation it would get the type it has.
        if (M.Source() == T.Source())
            if (TFldData* kept = ReadsKeptCharSet(M)) {
                Comment(KeptCharSetWarning("the change of the computed column " + QuotedColumn(), *kept));
                return;
            }
        // Likewise over a domain that keeps its length, where only the length would differ.
        if (M.Source() == T.Source() && SameCharSet(M.GetCharSet(), T.GetCharSet()) && M.CollationName == T.CollationName)
            if (TFldData* kept = ReadsKeptLength(M)) {
                Comment(KeptLengthWarning(QuotedColumn(), *kept));
                return;
            }
        Comment("Alter Field (Computed)...");
        BlankLineNeeded = true;
        T.DoDrop();
        M.SetExists(false);
        M.CreateDependDef();
        MarkViews();
        return;
    }
    if (M.CharLength != T.CharLength && !M.IsComputed() && CodeIn(M.DataType, {dtVarChar, dtChar, dtCString}) &&
        T.DataType == M.DataType) {
        Comment("Alter Field (Length): from " + Num(T.CharLength) + " to " + Num(M.CharLength) + "...");
        BlankLineNeeded = true;
        if (!OldServer)
            TypeDDL();
        else if (SysTables)
            Statement("UPDATE RDB$FIELDS SET RDB$FIELD_LENGTH=" + Num(M.FieldLength) + ", RDB$CHARACTER_LENGTH=" +
                      Num(M.CharLength) + CRLF + FieldSourceWhere(false));
        else
            SafeConversionWarning();
        if (!T.KeepsType) MarkViews();
        return;
    }
    const std::string mSet = M.GetCharSet(), tSet = T.GetCharSet();
    if (FieldCharsets && !SameCharSet(mSet, tSet) && CodeIn(M.DataType, {dtVarChar, dtChar, dtBlob, dtCString}) && SysTables) {
        T.DropDependents();
        if (mSet.empty() || mSet == "NONE") {
            if (tSet != "NONE")
                Statement("UPDATE RDB$FIELDS SET RDB$Character_Set_ID = NULL\r\n  WHERE RDB$FIELD_NAME=(SELECT "
                          "RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\n  WHERE RDB$RELATION_NAME=" +
                          QuotedStr(TName) + " and RDB$FIELD_NAME=" + QuotedStr(CName) + ")" + CRLF);
        } else {
            Statement("UPDATE RDB$FIELDS SET RDB$Character_Set_ID =\r\n(Select C.Rdb$Character_Set_ID from "
                      "Rdb$Character_Sets C\r\nwhere C.Rdb$Character_Set_Name=" +
                      QuotedStr(mSet) + ")" + CRLF + FieldSourceWhere(true));
        }
        MarkViews();
        return;
    }
}

// Firebird 3 keeps a column's character set and collation through ALTER COLUMN TYPE, and gives a
// column that becomes text the set NONE, whatever the statement names; a column typed by a
// domain takes the domain's. The column is typed by a temporary domain of the master's type, set
// and collation, then by its plain type again (which keeps them), and the domain is dropped.
// Neither needs the system tables, and the server converts the rows as it reads them.
bool TIBColumnAlter::NeedsDomainRoute() {
    if (SysTables || !IsFirebird3OrLater(Version) || ThroughDomain || T.KeepsType || M.IsComputed() ||
        T.IsComputed() || !CodeIn(M.DataType, {dtVarChar, dtChar}))
        return false;
    const TFldData* tType = TypeColumn(T);
    if (!tType || tType->DataType == dtBlob) return false;
    const std::string mSet = M.GetCharSet();
    if (!tType->IsCharType()) return !SameCharSet(mSet, "NONE");
    // A column leaving its domain keeps the domain's collation through ALTER COLUMN TYPE too.
    const std::string tCollation = T.CollationName.empty() && tType != &T ? tType->CollationName : T.CollationName;
    return FieldCharsets && (!SameCharSet(mSet, T.GetCharSet()) || M.RunCollation() != tCollation);
}

// The set a column becoming text is to have is the master database's default when it names
// none; a master read from a script that does not name that default leaves it unknown.
bool TIBColumnAlter::CharSetUnknown() {
    if (SysTables || !IsFirebird3OrLater(Version) || M.IsComputed() || T.IsComputed() ||
        !CodeIn(M.DataType, {dtVarChar, dtChar}) || !M.GetCharSet().empty() || !M.Container ||
        M.Container->SourceKind != 2)
        return false;
    const TFldData* tType = TypeColumn(T);
    return tType && !tType->IsCharType();
}

bool TIBColumnAlter::DomainRouteKeepsRows() {
    const TFldData* tType = TypeColumn(T);
    return !tType || CharSetChangeKeepsRows(tType->IsCharType(), T.GetCharSet(), M.GetCharSet());
}

void TIBColumnAlter::TypeThroughDomain() {
    ThroughDomain = true;
    T.DropDependents();
    TFldData type(M.Container, nullptr);
    type.Assign(M);
    type.DefaultValue.clear();
    type.Nullable = true;
    type.SetRare().NotNullName.clear();
    type.SetRare().CheckSource.clear();
    type.Identity = false;
    std::string definition;
    {
        const TFullDefinition whole;
        definition = type.GetColumnSQL();
    }
    const std::string domain = Q.QuoteName("QTMCHARSET");
    const std::string alter = "ALTER TABLE " + Q.QuoteName(M.GetOwnerName()) + " ALTER COLUMN " + Q.QuoteName(CName) + " TYPE ";
    Statement("CREATE DOMAIN " + domain + " AS " + definition, skStatement, saCreate);
    Statement(alter + domain);
    Statement(AlterTypeText());
    Statement("DROP DOMAIN " + domain, skStatement, saDrop);
    T.CollationWritten = true;
    MarkViews();
}

void TIBColumnAlter::CharacterSetNotChanged() {
    if (SysTables || !FieldCharsets || M.IsComputed() || !CodeIn(M.DataType, {dtVarChar, dtChar, dtBlob, dtCString}))
        return;
    // A domain the column could not take has said so already.
    if (M.DataType == dtDomain && T.KeepsType) return;
    const std::string mSet = M.GetCharSet(), tSet = T.GetCharSet();
    // A target column without a name has its database's default, NONE included.
    if (!T.IsCharType() || SameCharSet(mSet, tSet) || ThroughDomain) return;
    if (NeedsDomainRoute() && DomainRouteKeepsRows())
        TypeThroughDomain();
    else
        CharSetNotChanged("the character set", CharSetOrNone(tSet), CharSetOrNone(mSet));
}

void TIBColumnAlter::Collation() {
    if (!FieldCharsets || M.RunCollation() == T.CollationName || M.IsComputed() || !M.IsCharType()) return;
    // The server takes no COLLATE on a domain that is not text.
    if (TFldData* kept = M.RunCollation().empty() ? nullptr : M.KeptDomainType()) {
        Comment(KeptTypeWarning("the collation " + M.RunCollation() + " of " + QuotedColumn(), *kept));
        return;
    }
    const bool sameDomain = M.DataType == dtDomain && T.DataType == dtDomain && M.DomainName == T.DomainName;
    // Nor is a collation of the master's set defined in the set its domain keeps: the column has
    // the domain's, as it was made.
    const bool domainsOwn = sameDomain && T.CollationName.empty() && !M.RunCollation().empty();
    if (TFldData* kept = domainsOwn ? M.KeptCharSetDomainType() : nullptr) {
        Comment(KeptCharSetWarning("the collation " + M.RunCollation() + " of " + QuotedColumn(), *kept));
        T.KeepsCharSet = true;
        return;
    }
    if (!SysTables) {
        if (ThroughDomain) return;
        if (NeedsDomainRoute() && DomainRouteKeepsRows()) {
            TypeThroughDomain();
        } else if (sameDomain && M.CollationName.empty()) {
            // Typed by its domain again, the column has the domain's collation and none of its own.
            T.DropDependents();
            Statement(AlterTypeText());
            T.CollationWritten = true;
            MarkViews();
        } else {
            // What a column on a domain has without a COLLATE of its own is its domain's.
            const auto described = [](TFldData& C) {
                if (!C.CollationName.empty()) return C.CollationName;
                const TFldData* domain = C.DataType == dtDomain ? C.GetDomainType() : nullptr;
                return domain && !domain->CollationName.empty() ? "the domain's " + domain->CollationName
                                                                : std::string("default");
            };
            CharSetNotChanged("the collation", described(T), described(M));
        }
        return;
    }
    const std::string where = "  WHERE RDB$FIELD_NAME=" + QuotedStr(CName) + " AND RDB$RELATION_NAME=" + QuotedStr(TName) + CRLF;
    if (M.RunCollation().empty())
        Statement("UPDATE RDB$RELATION_FIELDS SET RDB$Collation_ID = Null\r\n" + where);
    else
        Statement("UPDATE RDB$RELATION_FIELDS SET RDB$Collation_ID =\r\n(Select C.Rdb$Collation_ID from Rdb$Collations "
                  "C\r\nwhere C.Rdb$Collation_Name=" +
                  QuotedStr(M.RunCollation()) + CRLF +
                  " and C.Rdb$Character_Set_ID = (select Rdb$Character_Set_ID from Rdb$character_Sets where "
                  "Rdb$character_set_name = " +
                  QuotedStr(M.GetCharSet()) + "))" + CRLF + where);
    T.CollationWritten = true;
    MarkViews();
}

void TIBColumnAlter::Blob() {
    if (M.DataType != dtBlob || T.DataType != dtBlob) return;
    if (M.SubType != T.SubType) {
        if (SysTables)
            Statement("UPDATE RDB$FIELDS SET RDB$FIELD_SUB_TYPE = " + Num(M.SubType) + CRLF + FieldSourceWhere(true));
        else
            NotChanged("the blob sub-type", Num(T.SubType), Num(M.SubType));
    }
    if (M.SegmentLength != T.SegmentLength && M.SegmentLength != 0) {
        if (SysTables)
            Statement("UPDATE RDB$FIELDS SET RDB$SEGMENT_LENGTH = " + Num(M.SegmentLength) + CRLF + FieldSourceWhere(true));
        else
            NotChanged("the blob segment length", Num(T.SegmentLength), Num(M.SegmentLength));
    }
}

// Rows holding NULL would make the server refuse NOT NULL; the master's default is what such
// a row holds once the column has it, so they get that value first. The update is committed:
// the table must not be in use by an open transaction when its metadata changes.
bool TIBColumnAlter::FillNulls() {
    if (Filled) return Valued;
    Filled = true;
    const std::string def = M.GetEffectiveDefault();
    if (def.empty() || T.KeepsType) return false;
    Valued = true;
    const std::string column = Q.QuoteName(CName);
    // The keys over the column in force then refuse the value where rows would break them: the
    // executor looks for such a row before it runs anything.
    T.SetRare().FillValue = def;
    DropChangedIndicesUnder(Q, M);
    std::vector<TRowCheck> checks;
    for (TDbObj* key : KeysInForce(M)) {
        Comment(FillBreaksKeyWarning(QuotedColumn(), def, *key));
        checks.push_back(FillRowCheck(*key));
    }
    // So does the check of the domain the column has then, as the domain pass left it.
    if (TDbObj* domain = T.DataType == dtDomain ? T.GetDomain() : nullptr) {
        const auto* own = dynamic_cast<const TFldData*>(domain->GetTypeField());
        const auto* master = domain->Counterpart ? dynamic_cast<const TFldData*>(domain->Counterpart->GetTypeField()) : nullptr;
        const std::string check = own ? (master && !own->KeepsType ? master : own)->Rare().CheckSource : std::string();
        if (!Trim(check).empty()) {
            const std::string named = DomainCheckNamed(Q.QuoteName(domain->Name));
            Comment(FillBreaksCheckWarning(QuotedColumn(), def, named));
            checks.push_back(DomainFillRowCheck(M, Q.QuoteName(domain->Name), check));
        }
    }
    WriteUpdateWithoutTriggers(Target, Exec, TName, [&] {
        TStatement* st = Statement("UPDATE " + Q.QuoteName(TName) + " SET " + column + " = " + def + " WHERE " + column +
                                       " IS NULL",
                                   skUpdate, saUpdate);
        if (st)
            for (const TRowCheck& c : checks)
                if (!c.Query.empty()) st->RowChecks.push_back(c);
    });
    return true;
}

void TIBColumnAlter::NotNullStatement(const std::string& St) {
    const bool valued = FillNulls();
    if (!valued) Comment(NotNullWithoutValueWarning(QuotedColumn()));
    TStatement* st = Statement(St);
    if (!valued && st) st->NullChecks.push_back({T.GetOwnerName(), T.Name});
}

// No statement adds a named NOT NULL constraint to a column that exists: SET NOT NULL gets one
// named by the server.
void TIBColumnAlter::NotNullNameNotChanged() {
    if (M.Nullable || M.IsComputed() || M.Rare().NotNullName == (T.Nullable ? std::string() : T.Rare().NotNullName)) return;
    NotChanged("the name of the NOT NULL constraint", T.Nullable || T.Rare().NotNullName.empty() ? "none" : T.Rare().NotNullName,
               M.Rare().NotNullName.empty() ? "none" : M.Rare().NotNullName);
}

// A primary key still holding the column refuses it a DROP NOT NULL that no NOT NULL domain
// makes up for: the domain the column is typed by once the domain passes have run (the master's
// definition where the master has the domain).
void TIBColumnAlter::DropNotNull(const std::string& St) {
    // Kept off the master's NOT NULL domain, the column is NOT NULL as the master's is only by
    // its own.
    const TFldData* mDomain = M.DataType == dtDomain ? M.GetDomainType() : nullptr;
    if (mDomain && !mDomain->Nullable && (T.KeepsType || ColumnTypeToBeKept(Q, M, T))) {
        Comment(KeptTypeWarning("the DROP NOT NULL of " + QuotedColumn(), T));
        return;
    }
    TDbObj* key = StandingPrimaryKey(T);
    const TFldData& typed = T.KeepsType ? T : M;
    TDbObj* domain = typed.DataType == dtDomain ? typed.GetDomain() : nullptr;
    if (domain && &typed == &T && domain->Counterpart) domain = domain->Counterpart;
    const auto* domainType = domain ? dynamic_cast<const TFldData*>(domain->GetTypeField()) : nullptr;
    if (!key || (domainType && !domainType->Nullable)) {
        Statement(St);
    } else if (T.KeepsType) {
        Comment(KeptTypeWarning("the DROP NOT NULL of " + QuotedColumn(), T));
    } else {
        Comment("WARNING: the DROP NOT NULL of " + QuotedColumn() + " is left out: the primary key " +
                key->GetDisplayName() + " holds it");
    }
}

void TIBColumnAlter::Nullability(bool& BlankLineNeeded) {
    if (M.Nullable == T.Nullable || M.IsComputed()) return;
    // The master's default, which the NULL rows would get first, is a value of the master's type:
    // where the column keeps its own, the NOT NULL stays out with the default.
    if (!M.Nullable && T.KeepsType && !M.GetEffectiveDefault().empty()) {
        Comment(KeptTypeWarning("the NOT NULL of " + QuotedColumn(), T));
        return;
    }
    Comment("Alter Field (Null / Not Null)...");
    if (M.GetServerType() != stInterBase) return;
    if (AtLeast(Version, st_Firebird_30)) {
        BlankLineNeeded = true;
        const std::string text = "ALTER TABLE " + Q.QuoteName(TName) + " ALTER " + Q.QuoteName(CName) +
                                 (M.Nullable ? " DROP NOT NULL" : " SET NOT NULL") + CRLF;
        if (M.Nullable)
            DropNotNull(text);
        else
            NotNullStatement(text);
    } else if (SysTables) {
        BlankLineNeeded = true;
        // The flag set in the system table is not checked against the rows: NULLs stay.
        if (!M.Nullable) FillNulls();
        Statement("UPDATE RDB$RELATION_FIELDS SET RDB$NULL_FLAG = " + std::string(M.Nullable ? "NULL" : "1") +
                  " WHERE RDB$FIELD_NAME=" + QuotedStr(CName) + " AND RDB$RELATION_NAME=" + QuotedStr(TName) + CRLF);
    } else {
        NotChanged("NOT NULL", T.Nullable ? "NULL" : "NOT NULL", M.Nullable ? "NULL" : "NOT NULL");
    }
}

void TIBColumnAlter::Default() {
    const std::string mDefault = M.GetDefault();
    if (mDefault == T.GetDefault() || M.IsComputed() || M.GetServerType() != stInterBase) return;
    if (KeepsIdentity()) {
        IdentityRefuses("the default " + mDefault, "no default");
        return;
    }
    // The master's default is a value of the master's type, which the server may refuse for
    // the kept one (USER for an INTEGER); a default dropped is refused by no type.
    if (TFldData* kept = T.KeepsType ? &T : mDefault.empty() ? nullptr : M.KeptDomainType()) {
        Comment(KeptTypeWarning("the default " + (mDefault.empty() ? std::string("none") : mDefault) + " of " +
                                    QuotedColumn(),
                                *kept));
        return;
    }
    if (AtLeast(Version, st_Firebird_21)) {
        T.DropDependents();
        Exec.AddStatement("ALTER TABLE " + Q.QuoteName(TName) + " ALTER COLUMN " + Q.QuoteName(CName) + " " +
                              (mDefault.empty() ? std::string("DROP DEFAULT") : "SET DEFAULT " + mDefault),
                          skStatement, CName, dboField, saAlter, M.GetOwnerName());
        return;
    }
    if (!SysTables) {
        NotChanged("the default", T.GetDefault().empty() ? "none" : T.GetDefault(), mDefault.empty() ? "none" : mDefault);
        return;
    }
    // The server of these versions has no statement for a column default: a temporary domain
    // carries the new default and the column copies it from the system table.
    TFldData temp(M.Container, nullptr);
    temp.Assign(M);
    if (TFldData* domainType = M.GetDomainType()) temp.Assign(*domainType);
    temp.SetName("QTMXXX");
    temp.DefaultValue = mDefault;
    const std::string where = "WHERE RDB$FIELD_NAME=" + QuotedStr(CName) + " AND RDB$RELATION_NAME=" + QuotedStr(TName);
    Statement("CREATE DOMAIN " + temp.GetCreateSQL());
    Statement("UPDATE RDB$RELATION_FIELDS SET RDB$DEFAULT_SOURCE=\r\n(SELECT RDB$DEFAULT_SOURCE FROM RDB$FIELDS where "
              "RDB$FIELD_NAME='QTMXXX'),\r\nRDB$DEFAULT_VALUE=\r\n(SELECT RDB$DEFAULT_VALUE FROM RDB$FIELDS where "
              "RDB$FIELD_NAME='QTMXXX')\r\n" +
              where);
    Statement("DROP DOMAIN QTMXXX");
    if (M.DataType != dtDomain)
        Statement("UPDATE RDB$FIELDS SET RDB$DEFAULT_VALUE = NULL,\r\nRDB$DEFAULT_SOURCE = '' WHERE RDB$FIELD_NAME "
                  "=\r\n(SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS\r\nWHERE RDB$FIELD_NAME = " +
                  QuotedStr(CName) + " AND RDB$RELATION_NAME = " + QuotedStr(TName) + ")");
}

// A master column typed by a domain against a plain target column.
void TIBColumnAlter::OneSideDomain() {
    if (M.DataType != dtDomain || T.DataType == dtDomain) return;
    TFldData* domainType = TypeColumn(M);
    if (!domainType || DomainSetLosesRows() || OwnCollationKept()) return;
    const int rating = CompareColumnTypes(*domainType, T);
    if (Allow) {
        if (rating >= 0 && !OldServer)
            TypeDDL();
        else
            TypeBySysTables();
    } else if (rating >= 0) {
        if (OldServer)
            TypeBySysTables();
        else
            TypeDDL();
    } else {
        Refused("WARNING: DataType conversion not supported: \r\n" + AlterTypeText());
    }
}

bool TIBColumnAlter::LeaveDomain() {
    if (!TypesByDDL(Q) || T.DataType != dtDomain || M.DataType == dtDomain || M.IsComputed() || T.IsComputed() ||
        ColumnTypeToBeKept(Q, M, T) || TypeChangeRefused(M, T, TypeColumn(M), TType) || CharSetUnknown())
        return false;
    // The plain type keeps the domain's set and its collation, or the column's own; through the
    // temporary domain it has the master's. Each name goes with its id.
    const TFldData& collated = T.CollationName.empty() ? *TType : T;
    std::string charSet = TType->GetCharSet(), collation = collated.CollationName;
    int32_t charSetId = TType->CharSetId, collationId = collated.CollationId;
    TypeDDL();
    if (T.KeepsType) return false;
    if (ThroughDomain) {
        charSet = M.GetCharSet();
        charSetId = M.CharSetId;
        collation = M.RunCollation();
        collationId = M.CollationId;
    }
    const bool text = M.IsCharType();
    // The rows keep the domain's type until the script runs: a check over them before the run
    // reads them from it.
    if (TType && !T.Rare().StoredType) {
        auto stored = std::make_shared<TFldData>(T.Container, nullptr);
        stored->Assign(*TType);
        T.SetRare().StoredType = std::move(stored);
    }
    T.AssignType(M);
    T.DomainName.clear();
    T.TypeOf = false;
    T.CharSetName = text ? charSet : std::string();
    T.CharSetId = text ? charSetId : 0;
    T.CollationName = text ? collation : std::string();
    T.CollationId = text ? collationId : 0;
    return true;
}

bool TIBColumnAlter::MoveToDomain() {
    if (!TypesByDDL(Q) || T.DataType != dtDomain || M.DataType != dtDomain || SameText(M.DomainName, T.DomainName) ||
        M.IsComputed() || T.IsComputed() || ColumnTypeToBeKept(Q, M, T) || Rating() < 0)
        return false;
    // The domain's alteration may not be written yet (two domains made NOT NULL take each other's
    // columns): the server converts the column to the type the domain has as the target has it.
    const auto* masterDomain = dynamic_cast<TDmnData*>(M.GetDomain());
    auto* arrival = masterDomain ? dynamic_cast<TDmnData*>(masterDomain->Counterpart) : nullptr;
    if (arrival && arrival->TargetDefinition && TypeChangeRefused(M, T, arrival->TypeField.get(), TType)) return false;
    // Where the rows would not keep in the other domain's character set, the column pass says so.
    const TFldData* mType = TypeColumn(M);
    if (mType && TType && mType->IsCharType() && TType->IsCharType() &&
        !CharSetChangeKeepsRows(true, CharSetOrNone(T.GetCharSet()), CharSetOrNone(M.GetCharSet())))
        return false;
    TypeDDL();
    if (T.KeepsType) return false;
    T.DomainName = M.DomainName;
    T.TypeOf = M.TypeOf;
    MarkViews();
    return true;
}

void TIBColumnAlter::TypeDDL() {
    if (M.GetTypeSQL() == T.GetTypeSQL()) return;
    TFldData* mType = TypeColumn(M);
    TFldData* tType = TType;
    auto isBlob = [](const TFldData* C) { return C && C->DataType == dtBlob; };
    if (isBlob(&M) || isBlob(&T) || isBlob(mType) || isBlob(tType)) {
        Refused("WARNING: BLOB-datatype conversion not supported:\r\n" + AlterTypeText());
        return;
    }
    // The server changes no type of an array column (its elements included), nor makes one.
    auto isArray = [](const TFldData* C) { return C && !C->ArrayBounds.empty(); };
    if (isArray(&M) || isArray(&T) || isArray(mType) || isArray(tType)) {
        Refused("WARNING: Array conversion not supported:\r\n" + AlterTypeText());
        return;
    }
    auto length = [](const TFldData* C) {
        return C && !C->IsComputed() && CodeIn(C->DataType, {dtVarChar, dtChar, dtCString}) ? C->CharLength : 0;
    };
    const int32_t newLength = length(mType), oldLength = length(tType);
    if (newLength >= 1 && oldLength >= 1 && newLength < oldLength) {
        if (Allow)
            TypeBySysTables();
        else
            Refused("WARNING: String-length truncation not supported:\r\n" + AlterTypeText());
        return;
    }
    if (CharSetUnknown()) {
        Refused("WARNING: " + QuotedColumn() + " is not typed by " + M.GetTypeSQL() +
                ": the master's script names no default character set of its database, the set the column is to "
                "have");
        return;
    }
    T.DropDependents();
    if (Allow && M.DataType == dtSmallInt && T.DataType == dtInteger) {
        TypeBySysTables();
        return;
    }
    const bool notNull = BecomesNotNullByDomain();
    // The character set and collation come along where they change (and the rows keep).
    if (NeedsDomainRoute() && DomainRouteKeepsRows()) {
        if (notNull) FillNulls();
        TypeThroughDomain();
        return;
    }
    if (notNull)
        NotNullStatement(AlterTypeText());
    else
        Statement(AlterTypeText());
}

// A column typed by another domain takes the domain's character set, whatever the options
// compare. The server converts the stored rows only as it reads them, so a character the new set
// lacks would make its row unreadable: the column keeps its type then.
bool TIBColumnAlter::DomainSetLosesRows() {
    const TFldData* mType = TypeColumn(M);
    const TFldData* tType = TypeColumn(T);
    if (!mType || !tType || !mType->IsCharType() || !tType->IsCharType()) return false;
    const std::string from = CharSetOrNone(T.GetCharSet()), to = CharSetOrNone(M.GetCharSet());
    if (CharSetChangeKeepsRows(true, from, to)) return false;
    Refused("WARNING: " + QuotedColumn() + " is not typed by " + M.GetTypeSQL() + " (character set " + from + " -> " +
            to + "): the server converts the rows only as it reads them, and a character " + to +
            " lacks would make its row unreadable");
    return true;
}

// A NOT NULL domain makes the column NOT NULL with its type: the server refuses the type change
// over rows holding NULL.
bool TIBColumnAlter::BecomesNotNullByDomain() {
    const TFldData* mType = M.DataType == dtDomain ? M.GetDomainType() : nullptr;
    if (!mType || mType->Nullable || !T.Nullable) return false;
    const TFldData* tType = T.DataType == dtDomain ? T.GetDomainType() : nullptr;
    return !tType || tType->Nullable;
}

void TIBColumnAlter::TypeBySysTables() {
    const bool mDomain = M.DataType == dtDomain, tDomain = T.DataType == dtDomain;
    if (!SysTables) {
        if (M.GetTypeSQL() != T.GetTypeSQL() && !M.IsComputed()) SafeConversionWarning();
        return;
    }
    const std::string where = "WHERE RDB$FIELD_NAME=" + QuotedStr(CName) + " AND RDB$RELATION_NAME=" + QuotedStr(TName);
    if (mDomain && !tDomain) {
        Statement("Update rdb$Relation_Fields set Rdb$Field_Source = " + QuotedStr(M.DomainName) + CRLF + where);
        MarkViews();
        return;
    }
    if (tDomain && !mDomain) {
        // The column gets a private type again: a temporary column of the master's type lends
        // its field source.
        TFldData temp(M.Container, nullptr);
        temp.Assign(M);
        temp.OwnerName = M.GetOwnerName();
        temp.SetName("QTMTEMP");
        Statement("Alter Table " + Q.QuoteName(TName) + " ADD " + temp.GetCreateSQL());
        Statement("Update Rdb$Relation_Fields Set Rdb$Field_Source=\r\n(Select R.Rdb$Field_Source from "
                  "Rdb$Relation_Fields R\r\nwhere R.Rdb$Relation_Name = " +
                  QuotedStr(TName) + " and R.Rdb$Field_Name='QTMTEMP')" + CRLF + where);
        Statement("Alter Table " + Q.QuoteName(TName) + " DROP QTMTEMP");
        MarkViews();
        return;
    }
    if (mDomain || M.GetTypeSQL() == T.GetTypeSQL() || M.IsComputed()) return;

    const std::string owner = M.GetOwnerName();
    const std::string W = "  WHERE RDB$FIELD_NAME=(SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS";
    const std::string W2 = "  WHERE RDB$FIELD_NAME = (SELECT RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS";
    const std::string whereColumn = "  WHERE RDB$FIELD_NAME=" + QuotedStr(CName) + " AND RDB$RELATION_NAME=" + QuotedStr(owner) + ")";
    const std::string whereColumn2 =
        "  WHERE RDB$FIELD_NAME = " + QuotedStr(CName) + " AND RDB$RELATION_NAME = " + QuotedStr(owner) + ")" + CRLF;
    Comment("Alter Field: " + M.QuoteName(owner) + "." + M.QuoteName(CName) + ": (" + T.GetColumnSQL() + " -> " +
            M.GetColumnSQL() + ")");
    auto setType = [&](const std::string& Assignments) {
        return "UPDATE RDB$FIELDS SET\r\n" + Assignments + CRLF + W + CRLF + whereColumn;
    };
    switch (M.DataType) {
    case dtDoublePrecision: Statement(setType(" RDB$FIELD_LENGTH=8, RDB$FIELD_TYPE=27")); break;
    case dtFloat: Statement(setType(" RDB$FIELD_LENGTH=4, RDB$FIELD_TYPE=10") + CRLF); break;
    case dtBigInt: Statement(setType(" RDB$FIELD_LENGTH=8, RDB$FIELD_TYPE=16")); break;
    case dtInteger: Statement(setType(" RDB$FIELD_LENGTH=4, RDB$FIELD_TYPE=8")); break;
    case dtSmallInt: Statement(setType(" RDB$FIELD_LENGTH=2, RDB$FIELD_TYPE=7")); break;
    case dtNumeric:
    case dtDecimal: {
        std::string f = "16", l = "8";
        if (M.Precision <= 4) {
            f = "7";
            l = "2";
        } else if (M.Precision <= 9) {
            f = "8";
            l = "4";
        } else if (!Target.IBServerOptions.SupportsDialect3()) {
            f = "27";
        }
        Statement("UPDATE RDB$FIELDS SET RDB$FIELD_LENGTH=" + l + ", RDB$FIELD_TYPE=" + f + "," + CRLF +
                  "RDB$CHARACTER_LENGTH=0, RDB$FIELD_PRECISION=" + Num(M.Precision) + ", RDB$FIELD_SCALE=" +
                  Num(-M.Scale) + ", RDB$FIELD_SUB_TYPE=" + (M.DataType == dtNumeric ? "1" : "2") + CRLF + W + CRLF +
                  whereColumn);
        break;
    }
    case dtVarChar:
    case dtChar:
        if (M.FieldLength != 0)
            Statement("UPDATE RDB$FIELDS SET\r\n RDB$FIELD_LENGTH=" + Num(M.FieldLength) + ", RDB$CHARACTER_LENGTH=" +
                      Num(M.CharLength) + "," + CRLF + " RDB$FIELD_TYPE=" + (M.DataType == dtVarChar ? "37" : "14") +
                      CRLF + W + CRLF + whereColumn + CRLF);
        break;
    case dtBlob:
        Statement("UPDATE RDB$FIELDS\r\n SET RDB$FIELD_LENGTH=8,\r\n RDB$FIELD_TYPE=261, RDB$FIELD_SUB_TYPE=" +
                  Num(M.SubType) + CRLF + W + CRLF + whereColumn + CRLF);
        break;
    case dtDate:
    case dtTime:
    case dtTimeStamp: {
        std::string f = "35", l = "8";
        if (M.DataType == dtTime) {
            f = "13";
            l = "4";
        } else if (M.DataType == dtDate && Target.IBServerOptions.SQLDialect != 1) {
            f = "12";
            l = "4";
        }
        Statement("UPDATE RDB$FIELDS\r\n SET RDB$FIELD_LENGTH=" + l + "," + CRLF + "  RDB$FIELD_TYPE = " + f + CRLF + W2 +
                  CRLF + whereColumn2);
        break;
    }
    default: break;
    }
    const bool mNumeric = CodeIn(M.DataType, {dtNumeric, dtDecimal}), tNumeric = CodeIn(T.DataType, {dtNumeric, dtDecimal});
    if (mNumeric && tNumeric) {
        if (M.Scale != T.Scale)
            Statement("UPDATE RDB$FIELDS SET RDB$FIELD_SCALE = " + Num(-M.Scale) + CRLF + W2 + CRLF + whereColumn2);
        if (M.Precision != T.Precision)
            Statement("UPDATE RDB$FIELDS SET RDB$FIELD_PRECISION = " + Num(M.Precision) + CRLF + W2 + CRLF + whereColumn2);
    } else if (tNumeric && !mNumeric) {
        // A former NUMERIC keeps reading its scale from the system table: without clearing it,
        // an INTEGER made of NUMERIC(9,2) would still divide every value by 100.
        Statement("UPDATE RDB$FIELDS SET RDB$FIELD_PRECISION = 0, RDB$FIELD_SCALE = 0" +
                  std::string(IsExactNumeric(M.DataType) || IsApproximate(M.DataType) ? ", RDB$FIELD_SUB_TYPE = 0" : "") +
                  CRLF + W2 + CRLF + whereColumn2);
    }
    if (ArrayBoundsDiffer(M.ArrayBounds, T.ArrayBounds)) {
        if (M.ArrayBounds.size() != T.ArrayBounds.size()) {
            Comment("WARNING: Array conversion - not supported: " + Q.QuoteName(owner) + "(" + Q.QuoteName(CName) + ")");
        } else {
            for (size_t i = 0; i < M.ArrayBounds.size(); ++i) {
                if (M.ArrayBounds[i] == T.ArrayBounds[i]) continue;
                Statement("update rdb$field_dimensions set rdb$lower_bound = " + Num(M.ArrayBounds[i].first) +
                          ", rdb$upper_bound = " + Num(M.ArrayBounds[i].second) + CRLF +
                          "where rdb$field_name = (select rdb$field_source from rdb$relation_fields" + CRLF +
                          "where rdb$relation_name = " + QuotedStr(owner) + " and rdb$field_name = " + QuotedStr(CName) +
                          ")" + CRLF + "and rdb$dimension = " + std::to_string(i));
            }
        }
    }
    MarkViews();
}

} // namespace

void IBAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T, bool& BlankLineNeeded) {
    if (!Q.SQLExec() || !Q.GetTargetObjs()) return;
    TIBColumnAlter(Q, Table, M, T).Run(BlankLineNeeded);
}

bool IBLeaveDomainFirst(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T) {
    if (!Q.SQLExec() || !Q.GetTargetObjs() || T.DataType != dtDomain) return false;
    TFldData* type = TypeColumn(T);
    return type && TIBColumnAlter(Q, Table, M, T, type).LeaveDomain();
}

bool IBMoveToDomainFirst(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T) {
    if (!Q.SQLExec() || !Q.GetTargetObjs() || T.DataType != dtDomain) return false;
    TFldData* type = TypeColumn(T);
    return type && TIBColumnAlter(Q, Table, M, T, type).MoveToDomain();
}

void IBAlterColumnTypeDDL(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T) {
    if (!Q.SQLExec() || !Q.GetTargetObjs()) return;
    TIBColumnAlter(Q, Table, M, T).TypeDDL();
}

void IBAlterColumnTypeBySysTables(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T) {
    if (!Q.SQLExec() || !Q.GetTargetObjs()) return;
    TIBColumnAlter(Q, Table, M, T).TypeBySysTables();
}

// ---- the other dialects ----

namespace {

void AddAlter(TCustomQuarnel& Q, TTblData& Table, TFldData& M, const std::string& Text) {
    Q.SQLExec()->AddStatement(Text, skStatement, M.Name, dboField, saAlter, Table.Name);
}

bool TypesDiffer(TFldData& M, TFldData& T) { return M.GetTypeSQL() != T.GetTypeSQL(); }

} // namespace

void OracleAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T) {
    const std::string head = "ALTER TABLE " + M.GetOwnerName() + " MODIFY(" + M.Name;
    if (TypesDiffer(M, T)) {
        AddAlter(Q, Table, M, head + " " + M.GetTypeSQL() + ")");
        Table.MarkDependentViews();
    }
    if (M.GetDefault() != T.GetDefault())
        AddAlter(Q, Table, M, head + " DEFAULT " + (M.GetDefault().empty() ? "NULL" : M.GetDefault()) + ")");
}

void MSSQLAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T) {
    TCustomSQLExec& exec = *Q.SQLExec();
    // The default comes first, so that the rows holding NULL receive it.
    if (!M.Nullable && T.Nullable)
        for (int i = 0; i < M.UsedBy.Count(); ++i)
            if (TDbObj* c = M.UsedBy.Items(i)->Ref; c && c->GetConstraintType() == 5) c->CreateDependDef();
    const std::string column = Q.QuoteName(M.Name);
    if (M.GetDefault() != T.GetDefault()) {
        T.DropDependents();
        if (!M.GetDefault().empty())
            AddAlter(Q, Table, M, "ALTER TABLE " + Q.QuoteName(M.GetOwnerName()) + " ADD DEFAULT " + M.GetDefault() +
                                      " FOR " + column);
        Table.MarkDependentViews();
    }
    if (TypesDiffer(M, T) || M.CollationName != T.CollationName || M.Nullable != T.Nullable) {
        T.DropDependents();
        if (M.IsComputed() || T.IsComputed()) {
            T.DoDrop();
            M.CreateDependDef();
            Table.MarkDependentViews();
        } else {
            const std::string table = M.Owner ? M.Owner->GetQualifiedName() : M.GetOwnerName();
            std::string text = "ALTER TABLE " + table + " ALTER COLUMN " + column + " " + M.GetTypeSQL();
            if (!M.CollationName.empty()) text += " COLLATE " + M.CollationName;
            text += M.Nullable ? " NULL" : " NOT NULL";
            if (MSSQLCanConvertType(M, T)) {
                AddAlter(Q, Table, M, text);
                Table.MarkDependentViews();
            } else {
                exec.AddComment("/* Datatype conversion is not allowed: " + T.GetTypeSQL() + " -> " + M.GetTypeSQL() +
                                CRLF + text + " */");
            }
        }
    }
    if (M.Dialect().RowGuidCol != T.Dialect().RowGuidCol) {
        AddAlter(Q, Table, M, "ALTER TABLE " + Q.QuoteName(M.GetOwnerName()) + " ALTER COLUMN " + column +
                                  (M.Dialect().RowGuidCol ? " ADD ROWGUIDCOL" : " DROP ROWGUIDCOL"));
        Table.MarkDependentViews();
    }
}

void MySQLAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T) {
    const std::string definition = M.GetColumnSQL();
    if (definition == T.GetColumnSQL()) return;
    AddAlter(Q, Table, M, "ALTER TABLE " + Q.QuoteName(Table.Name) + " MODIFY COLUMN " + Q.QuoteName(M.Name) + " " +
                              definition);
}

void MySQLMoveColumn(TCustomQuarnel& Q, TTblData& Master, TTblData& Target) {
    if (Master.GetColumnCount() != Target.GetColumnCount()) return;
    for (int i = 0; i < Master.GetColumnCount(); ++i) {
        TFldData* m = Master.Column(i);
        if (m->Name == Target.Column(i)->Name) continue;
        AddAlter(Q, Master, *m, "ALTER TABLE " + Master.Name + " MODIFY COLUMN " + m->Name + " " + m->GetColumnSQL() +
                                    (i == 0 ? std::string(" FIRST") : " AFTER " + Master.Column(i - 1)->Name));
    }
}

void PGAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T) {
    const std::string head = "ALTER TABLE " + Table.GetQualifiedName() + " ALTER COLUMN " + Q.QuoteName(T.Name);
    if (TypesDiffer(M, T)) {
        T.DropDependents();
        AddAlter(Q, Table, M, head + " TYPE " + M.GetTypeSQL());
    }
    if (M.GetDefault() != T.GetDefault()) {
        T.DropDependents();
        AddAlter(Q, Table, M, head + (M.GetDefault().empty() ? std::string(" DROP DEFAULT") : " SET DEFAULT " + M.GetDefault()));
    }
    if (M.Nullable != T.Nullable) {
        T.DropDependents();
        AddAlter(Q, Table, M, head + (M.Nullable ? " DROP NOT NULL" : " SET NOT NULL"));
    }
}

void ASAAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T) {
    const std::string table =
        (Table.DbOwner().empty() ? std::string() : Q.QuoteName(Table.DbOwner()) + ".") + Q.QuoteName(Table.Name);
    const std::string column = Q.QuoteName(T.Name);
    const std::string modify = "ALTER TABLE " + table + " MODIFY " + column;
    if (TypesDiffer(M, T)) AddAlter(Q, Table, M, modify + " " + M.GetTypeSQL());
    if (M.Nullable != T.Nullable) AddAlter(Q, Table, M, modify + (M.Nullable ? " NULL" : " NOT NULL"));
    const std::string def = M.GetDefault();
    if (def == T.GetDefault()) return;
    if (def.empty())
        AddAlter(Q, Table, M, "ALTER TABLE " + table + " ALTER " + column + " DROP DEFAULT");
    else if (!T.GetDefault().empty())
        AddAlter(Q, Table, M, modify + " DEFAULT " + def);
    else
        AddAlter(Q, Table, M, "ALTER TABLE " + table + " ALTER " + column + " SET DEFAULT " + def);
}

void ASEAlterColumnDefault(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T) {
    if (M.GetDefault() == T.GetDefault()) return;
    AddAlter(Q, Table, M, "ALTER TABLE " + Q.QuoteName(Table.Name) + " REPLACE " + Q.QuoteName(T.Name) + " DEFAULT " +
                              (M.GetDefault().empty() ? "NULL" : M.GetDefault()));
}

// ---- MSSQL implicit conversions ----

namespace {

struct TMSSQLConversionRow {
    std::initializer_list<uint8_t> From;
    std::initializer_list<uint8_t> To;
};

// By old type: the new types MSSQL converts it to in place. A row's own members convert among
// themselves.
const TMSSQLConversionRow MSSQLConversions[] = {
    {{dtInteger, dtBigInt, 8, dtSmallInt, 71, dtNumeric, dtDecimal},
     {dtInteger, dtBigInt, 8, dtSmallInt, 71, dtNumeric, dtDecimal, dtFloat, dtReal, dtVarChar, dtChar, dtTimeStamp, 23,
      25, dtBinary, dtNChar, dtNVarChar, 73, 74, dtVarBinary, 81}},
    {{dtFloat, dtReal},
     {dtFloat, dtReal, dtInteger, dtBigInt, 8, dtVarChar, dtChar, 23, 25, dtBinary, dtNumeric, dtDecimal, dtNChar,
      dtNVarChar, dtSmallInt, 71, 73, 74, dtVarBinary, 81}},
    {{dtVarChar, dtChar},
     {dtVarChar, dtChar, dtInteger, dtBigInt, dtFloat, 8, dtReal, 23, 25, dtNumeric, dtDecimal, 48, dtNChar, dtNVarChar,
      52, dtSmallInt, 71, 77, 79, 81}},
    {{dtNChar, dtNVarChar},
     {dtNChar, dtNVarChar, dtInteger, dtBigInt, dtFloat, 8, dtReal, dtVarChar, dtChar, 23, 25, dtNumeric, dtDecimal, 48,
      52, dtSmallInt, 71, 79, 81}},
    {{dtTimeStamp},
     {dtInteger, dtBigInt, 8, dtVarChar, dtChar, 23, 25, dtBinary, dtNumeric, dtDecimal, dtSmallInt, 71, 73, 74,
      dtVarBinary, 77}},
    {{23, 25}, {23, 25, dtVarChar, dtChar, dtNChar, dtNVarChar, 81}},
    {{dtBinary, dtVarBinary},
     {dtBinary, dtVarBinary, dtInteger, dtBigInt, 8, dtVarChar, dtChar, dtTimeStamp, 23, 25, dtNumeric, dtDecimal,
      dtNChar, dtNVarChar, dtSmallInt, 71, 73, 74, 77, 79, 81}},
    {{48}, {dtVarChar, dtChar, 52}},
    {{52}, {48, dtNChar, dtNVarChar}},
    {{73, 74},
     {73, 74, dtInteger, dtBigInt, dtFloat, 8, dtReal, dtTimeStamp, 23, 25, dtBinary, dtNumeric, dtDecimal, dtSmallInt,
      71, dtVarBinary, 81}},
    {{77}, {dtTimeStamp, dtBinary, dtVarBinary}},
    {{79}, {dtVarChar, dtChar, dtBinary, dtNChar, dtNVarChar, dtVarBinary, 81}},
};

} // namespace

bool MSSQLCanConvertType(const TFldData& NewColumn, const TFldData& OldColumn) {
    if (NewColumn.DataType == OldColumn.DataType) return true;
    for (const TMSSQLConversionRow& row : MSSQLConversions)
        if (CodeIn(OldColumn.DataType, row.From)) return CodeIn(NewColumn.DataType, row.To);
    return false;
}

// ---- MSSQL table re-creation ----

namespace {

// "insert into Into(L)" CR LF "select L from From", L being the master's stored columns.
void CopyRows(TCustomSQLExec& Exec, TTblData& Table, const std::string& Into, const std::string& From) {
    std::string list;
    for (int i = 0; i < Table.GetColumnCount(); ++i)
        if (!Table.Column(i)->IsComputed()) list += (list.empty() ? "" : ", ") + Table.QuoteName(Table.Column(i)->Name);
    const bool identity = Table.HasIdentityColumn();
    if (identity) Exec.AddStatement("SET IDENTITY_INSERT " + Into + " ON", skStatement, Into, dboTable, saNone);
    Exec.AddStatement("insert into " + Into + "(" + list + ")" + CRLF + "select " + list + " from " + From, skInsert, Into,
                      dboTable, saInsert);
    if (identity) Exec.AddStatement("SET IDENTITY_INSERT " + Into + " OFF", skStatement, Into, dboTable, saNone);
}

void RecreateMSSQLTable(TCustomQuarnel& Q, TTblData& Table) {
    TCustomSQLExec& exec = *Q.SQLExec();
    const std::string name = Table.Name;
    const std::string original = Table.GetQualifiedName();
    Q.DoLogNextLine("ReCreate table (upd. column position): " + original);
    // The copy is the master's table under another name for the time its texts are written.
    Table.SetName("qnl$" + name);
    const std::string copy = Table.GetQualifiedName();
    exec.AddStatement(Table.GetCreateStatement(), skStatement, copy, dboTable, saCreate);
    const std::string dropCopy = Table.GetDropSQL();
    Table.Name = name;
    CopyRows(exec, Table, copy, original);
    if (auto* target = AsTable(Table.Counterpart)) target->DropForReplace();
    Table.CreateDependDef();
    CopyRows(exec, Table, original, copy);
    exec.AddStatement(dropCopy, skStatement, copy, dboTable, saDrop);
}

} // namespace

void WriteMSSQLRecreateTables(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    if (!master || !Q.SQLExec()) return;
    std::vector<TTblData*> tables;
    const TDbObjList& list = master->List(olTables);
    for (int i = 0; i < list.Count(); ++i)
        if (TTblData* t = AsTable(list.Obj(i)); t && t->NeedsReorder) tables.push_back(t);
    for (TTblData* t : tables) t->DropDependents();
    for (TTblData* t : tables) {
        RecreateMSSQLTable(Q, *t);
        t->NeedsReorder = false;
    }
}

// ---- the pass ----

namespace {

// Whether the script gives the NULL rows of the target's column of the master's column M a value
// of its own (its NOT NULL with the master's default).
bool Filled(const TTblData& Master, const std::string& Column) {
    const TFldData* m = Master.ColumnByName(Column);
    const auto* target = AsTable(Master.Counterpart);
    const TFldData* t = target ? target->ColumnByName(Column) : nullptr;
    return m && t && !m->IsComputed() && !m->Nullable && t->Nullable && !m->GetEffectiveDefault().empty();
}

// The master's tables in list order, except that a table whose filled columns a reference of
// another table's filled columns reads comes before that table (where Fills: the server fills
// NULL rows): the reference refuses a child's value until its parent's key holds it. A walk, each
// table once.
std::vector<TTblData*> ParentsFillFirst(TCustomObjs& Master, bool Fills) {
    const TDbObjList& list = Master.List(olTables);
    const TDbObjList& keys = Master.List(olConstraints);
    const auto parentsOf = [&](TTblData& Table) {
        std::vector<TTblData*> parents;
        for (int k = 0; Fills && k < keys.Count(); ++k) {
            auto* key = dynamic_cast<TCtrData*>(keys.Obj(k));
            if (!key || key->ConstraintType != ctForeignKey || key->TableName != Table.Name || key->RefTableName == Table.Name)
                continue;
            auto* parent = AsTable(Master.FindTable(key->RefTableName));
            if (!parent) continue;
            bool childFilled = false, parentFilled = false;
            for (int f = 0; f < key->Fields.Count(); ++f) childFilled = childFilled || Filled(Table, key->Fields[f]);
            for (int f = 0; f < key->RefFields.Count(); ++f) parentFilled = parentFilled || Filled(*parent, key->RefFields[f]);
            if (childFilled && parentFilled) parents.push_back(parent);
        }
        return parents;
    };
    std::vector<TTblData*> order;
    std::set<TTblData*> placed, entered;
    for (int i = 0; i < list.Count(); ++i) {
        TTblData* start = AsTable(list.Obj(i));
        if (!start || placed.count(start)) continue;
        // Each frame: a table and the parents still to place before it.
        std::vector<std::pair<TTblData*, std::vector<TTblData*>>> stack;
        stack.emplace_back(start, parentsOf(*start));
        entered.insert(start);
        while (!stack.empty()) {
            auto& [table, parents] = stack.back();
            if (parents.empty()) {
                placed.insert(table);
                order.push_back(table);
                stack.pop_back();
                continue;
            }
            TTblData* parent = parents.back();
            parents.pop_back();
            // A cycle of references leaves the list order between its tables.
            if (placed.count(parent) || !entered.insert(parent).second) continue;
            stack.emplace_back(parent, parentsOf(*parent));
        }
    }
    return order;
}

} // namespace

void WriteAlterColumns(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomObjs* target = Q.GetTargetObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !target || !exec) return;
    const TServerType type = target->ServerType();
    const bool descriptions = Q.CompareObjects.Contains(coDescription);
    bool blankLineNeeded = false;
    for (TTblData* m : ParentsFillFirst(*master, type == stInterBase)) {
        TTblData* t = m ? AsTable(m->Counterpart) : nullptr;
        if (!t) continue;
        if (type == stMySQL && m->GetColumnCount() == t->GetColumnCount()) MySQLMoveColumn(Q, *m, *t);
        for (int c = 0; c < m->GetColumnCount(); ++c) {
            TFldData* mc = m->Column(c);
            TFldData* tc = t->ColumnByName(mc->Name);
            if (!tc) continue;
            // A computed column whose collation came from its expression is written without its
            // type; the type its expression gives it still differs when what it reads does.
            if (mc->GetCreateSQL() != tc->GetCreateSQL() || IBCharSetsDiffer(Q, *mc, *tc) ||
                (type == stInterBase && mc->ComputedTypeDiffers(*tc))) {
                switch (type) {
                case stInterBase: IBAlterColumn(Q, *m, *mc, *tc, blankLineNeeded); break;
                case stASA: ASAAlterColumn(Q, *m, *mc, *tc); break;
                case stMySQL: MySQLAlterColumn(Q, *m, *mc, *tc); break;
                case stOracle: OracleAlterColumn(Q, *m, *mc, *tc); break;
                case stMSSQL: MSSQLAlterColumn(Q, *m, *mc, *tc); break;
                case stPostgreSQL: PGAlterColumn(Q, *m, *mc, *tc); break;
                case stASE: ASEAlterColumnDefault(Q, *m, *mc, *tc); break;
                default: break;  // DB2 and the others: the column stays as it is
                }
            }
            // A column this pass dropped (a computed one over a changed column) takes the
            // master's comment when it is added again: there is nothing to comment on before.
            if (descriptions && tc->GetExists() && mc->Description() != tc->Description()) exec->AddDescription(mc);
        }
    }
    // A column change drops the computed columns that read the column, in its own table or in
    // another one; the column passes have run by now, so each table's computed phase adds back
    // what it lacks (the tables both sides have got every other column before).
    const TDbObjList& list = master->List(olTables);
    for (int i = 0; i < list.Count(); ++i) {
        TTblData* m = AsTable(list.Obj(i));
        if (!m || !m->Counterpart) continue;
        const TCreatePhase whole(*m, false);
        m->CreateDependDef();
    }
    if (blankLineNeeded) exec->AddComment(CRLF);
}

} // namespace qnl
