// The InterBase/Firebird alteration of a domain both sides have (AlterDomain of qnlComp_Dmn.h):
// the existing target domain is changed aspect by aspect, by ALTER DOMAIN where the target's
// version has it, by updates of RDB$FIELDS (some through the temporary domain QTM$TEMP) where it
// has not and they are allowed, and by a comment line where neither can make the change.
#include "objects/qnlComp_Dmn.h"

#include "core/qnlCustomQuarnel.h"
#include "core/qnlSQL_Exec.h"
#include "objects/qnlComp_TblAlter.h"
#include "objects/qnlComp_Trg.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qnl {

namespace {

bool IsText(const TFldData& F) {
    return F.DataType == dtVarChar || F.DataType == dtChar || F.DataType == dtCString;
}

class TIBDomainAlter {
public:
    TIBDomainAlter(TCustomQuarnel& AQ, TDmnData& AMaster, TDmnData& ATarget, bool AAfterTables = false)
        : AfterTables(AAfterTables), Q(AQ), Exec(*AQ.SQLExec()), MD(AMaster), TD(ATarget), M(*AMaster.TypeField),
          T(*ATarget.TypeField), Target(*AQ.GetTargetObjs()), Version(Target.IBServerOptions.SQLServerVersion),
          Allow(AQ.IBCompareOptions().AllowDataTypeConversion), FieldCharsets(AQ.IBCompareOptions().FldCharsetCompare),
          ReadOnlySysTables(IsFirebird3OrLater(Version)), Name(AMaster.Name), QName(AQ.QuoteName(AMaster.Name)) {}

    void Run();
    // Whether the type steps give the domain the master's type, as LengthOrType and
    // AlterDomainType decide (a domain that is kept says so there).
    bool WritesMastersType() const;
    // Whether the alteration is to wait for the table passes: the type is to become or stop
    // being a blob or an array, which no column typed by the domain takes, and every such
    // column leaves there (the master types none by it), while the domain pass would have to
    // keep it for them.
    bool WaitsForTables() const;
    // The target's domains OtherColumnsLeave moves columns onto.
    std::vector<TDmnData*> DomainsTakingColumnsEarly() const;

private:
    // Run after the table passes: a column the column pass moved to the master's type is no
    // longer typed by the domain (the target as read still says it is).
    const bool AfterTables;
    TCustomQuarnel& Q;
    TCustomSQLExec& Exec;
    TDmnData& MD;
    TDmnData& TD;
    TFldData& M;
    TFldData& T;
    TCustomObjs& Target;
    const TIBSQLServerVersionType Version;
    const bool Allow;
    const bool FieldCharsets;
    // Firebird 3 and later refuse every update of their system tables.
    const bool ReadOnlySysTables;
    const std::string Name;
    const std::string QName;
    bool FDependentsDropped = false;
    bool FTypeWritten = false;
    // The domain has the master's type, length included.
    bool FMastersType = false;
    bool FSetKeptSaid = false;
    // The replacement domain took the master's check.
    bool FCheckWritten = false;
    // The check the domain has as the script goes (the target's until a statement gives it the
    // master's): what a value given to its columns' NULL rows must keep.
    std::string FCheckInForce;

    bool DDL() const { return AtLeast(Version, st_InterBase_6x); }
    TStatement* Statement(const std::string& Text, TStatementKind Kind = skStatement, TStatementAction Action = saAlter) {
        return Exec.AddStatement(Text, Kind, Name, dboDomain, Action);
    }
    void Comment(const std::string& Text) { Exec.AddComment(MD.MakeComment(Text)); }
    void NotChanged(const std::string& What, const std::string& From, const std::string& To) {
        Comment("WARNING: " + What + " of domain " + QName + " is not changed (" + From + " -> " + To +
                "): the target's server has no statement for it");
    }
    void DropDependents() {
        if (!FDependentsDropped) TD.DropDependents();
        FDependentsDropped = true;
    }
    // The character set the domain is to have: the master's when character sets are compared,
    // else the target's own (a domain that becomes text takes the master's).
    std::string WantedCharSet() const {
        if (!M.IsCharType()) return {};
        if (FieldCharsets || !T.IsCharType()) return M.GetCharSet();
        return T.GetCharSet();
    }
    bool TypeDiffers() const {
        return M.GetTypeSQL() != T.GetTypeSQL() || (M.IsCharType() && !SameCharSet(WantedCharSet(), T.GetCharSet()));
    }
    // The rows of every column typed by the domain stay readable in the set it is to have.
    bool KeepsRows() const {
        return !M.IsCharType() || CharSetChangeKeepsRows(T.IsCharType(), T.GetCharSet(), WantedCharSet());
    }
    // The domain keeps its character set (and so its type): the rows of its columns, or a
    // collation of a column's own, would not survive the change.
    void SetKept();
    bool SetChanges() const {
        return M.IsCharType() && T.IsCharType() && !SameCharSet(WantedCharSet(), T.GetCharSet());
    }
    // Firebird keeps the collation a column has of its own through ALTER DOMAIN ... TYPE by its
    // number, which in another character set names another collation or none ("Implementation
    // of text subtype ... not located"). Before the set changes, such a column the master lacks
    // goes, and one the master types by the domain alone is typed by it again (which drops the
    // collation); any other keeps the domain's set.
    enum class TCollated { None, Leaves, Retyped, Keeps };
    TCollated CollatedFate(const TDbObj& Table, const TFldData& Column) const;
    // The column whose collation keeps the set, described; empty when none does.
    std::string CollationKeepingSet() const;
    void CollationsLetGo();
    // The type change goes through a replacement domain, which drops the columns' collations.
    bool ReplacesForCollation() const;

    // Firebird 3: the domain with the master's type, the collation it is to keep or get and the
    // rest of its target definition, as a new domain that takes the old one's columns and name.
    // What keeps the domain from being replaced; empty when nothing does. KeepType: the
    // replacement would have the target's type. A column that is to keep a collation of its own
    // keeps the domain, unless that collation is Losable.
    std::string ReplaceBlocker(bool KeepType = false, const std::string& Losable = {}) const;
    // A routine parameter typed by the domain keeps it from being dropped.
    bool TypesAParameter() const;
    bool CanReplace(bool KeepType = false, const std::string& Losable = {}) const {
        return ReplaceBlocker(KeepType, Losable).empty();
    }
    // KeepType: the replacement has the target's type, a change of which was left out.
    void Replace(const std::string& Collation, bool KeepType = false);
    void LengthOrType();
    void AlterDomainType();
    void AlterIBDomainType();
    void AlterIBDomainLength();
    void CharSetAndCollation();
    void AlterIBDomainBlob();
    void AlterIBDomainCheck();
    void ByTemporaryDomain(const std::string& Update);
    void AlterDomainDefault();
    void AlterIBDomainNullable();
    // What the NULL rows of the domain's columns get before it becomes NOT NULL.
    struct TNullFills {
        // Per table, its columns of the domain, each with the value its NULL rows get.
        std::vector<std::pair<TDbObj*, std::vector<std::pair<TFldData*, std::string>>>> Fills;
        // The columns whose NULL rows keep NULL, each with the warning that says so.
        std::vector<std::pair<TFldData*, std::string>> Unvalued;
    };
    TNullFills NullFills() const;
    // Gives the NULL rows their values.
    void FillNulls(const TNullFills& Fills);
    // The domain keeps a type that may not hold a value of the master's: a text kept shorter
    // than the master's, or one of another kind.
    bool KeepsOwnValues() const {
        return T.KeepsType || (!FMastersType && IsText(M) && IsText(T) && T.CharLength < M.CharLength);
    }
    // Drops the domain's columns the master lacks (only those CollatedFate lets go when
    // Collated), with the tables the master lacks, before what Before says.
    void DropLeavingColumns(const std::string& Before, bool Collated = false);
    // What DropLeavingColumns drops for the column: the column, its table when the master lacks
    // that, or nullptr when the column stays until the column passes.
    TDbObj* LeavesEarly(TDbObj& Table, TFldData& Column) const;
    // Every column the domain types leaves before its type changes (none stands in the way).
    bool OnlyLeavingColumns() const;
    // Gives the domain's columns in a primary key a NOT NULL of their own.
    void KeyedColumnsKeepNotNull();
    // Before the domain's type, set or collation changes: the columns the master types by a plain
    // type leave it for that type (IBLeaveDomainFirst), so that they never take what the domain
    // becomes.
    void PlainColumnsLeave();
    // Before the domain becomes NOT NULL: the columns the master types otherwise leave it for
    // that type (a plain one or another domain), so that the NULLs the master lets them keep never
    // meet its NOT NULL. Those whose move is left out stay on it.
    void OtherColumnsLeave();
    // The target's columns the domain types, each with its table, in the tables that exist.
    std::vector<std::pair<TDbObj*, TFldData*>> Columns() const;
    // The column pass moved the target's column off the domain (AfterTables only).
    bool MovedOff(const TFldData& Column) const;
    // The column pass will move the target's column, typed by the domain, to its master's type.
    bool MovesOff(TFldData& Column) const;
};

std::vector<std::pair<TDbObj*, TFldData*>> TIBDomainAlter::Columns() const {
    std::vector<std::pair<TDbObj*, TFldData*>> columns;
    for (const auto& [table, typed] : Target.ColumnsNaming(Name)) {
        auto* column = dynamic_cast<TFldData*>(typed);
        if (table->GetExists() && column && column->DataType == dtDomain && column->GetExists() &&
            SameText(column->DomainName, Name) && !MovedOff(*column))
            columns.emplace_back(table, column);
    }
    return columns;
}

bool TIBDomainAlter::MovedOff(const TFldData& Column) const {
    const auto* master = dynamic_cast<const TFldData*>(Column.Counterpart);
    return AfterTables && master && !Column.KeepsType &&
           !(master->DataType == dtDomain && SameText(master->DomainName, Name));
}

bool TIBDomainAlter::MovesOff(TFldData& Column) const {
    auto* master = dynamic_cast<TFldData*>(Column.Counterpart);
    return master && !master->IsComputed() && !(master->DataType == dtDomain && SameText(master->DomainName, Name)) &&
           !ColumnTypeToBeKept(Q, *master, Column);
}

void TIBDomainAlter::Run() {
    // Set again below when the master's type is not written and the target's is of another kind:
    // a check, default, collation or key written for the master's type would refuse the rows (or a
    // routine's variables, or the columns the script makes on the domain) of the target's.
    T.KeepsType = false;
    T.KeepsCharSet = false;
    LengthOrType();
    if (FieldCharsets) CharSetAndCollation();
    T.KeepsLength = !FMastersType && IsText(M) && IsText(T) && M.CharLength != T.CharLength;
    // A collation a type change lost where the domain could not be replaced: said on every
    // comparison, although collations are not compared.
    if (ReadOnlySysTables && !FieldCharsets && !FTypeWritten && M.IsCharType() && !M.RunCollation().empty() &&
        T.CollationName.empty() && !CanReplace(true))
        Comment("WARNING: the collation " + M.RunCollation() + " of domain " + QName + " is missing on the target: " +
                ReplaceBlocker(true) + " keeps it from being replaced");
    if (M.DataType == dtBlob && T.DataType == dtBlob) AlterIBDomainBlob();
    // What reads the value as the master's type stays out with the type.
    auto keptType = [&](const std::string& What) {
        Comment("WARNING: " + What + " of domain " + QName + " is left out: the domain keeps its type " + T.GetTypeSQL());
    };
    const bool checkDiffers = !FCheckWritten && M.Rare().CheckSource != T.Rare().CheckSource;
    FCheckInForce = (FCheckWritten ? M : T).Rare().CheckSource;
    if (checkDiffers && T.KeepsType) {
        keptType("the check " + M.Rare().CheckSource);
    } else if (checkDiffers) {
        FCheckInForce = M.Rare().CheckSource;
        if (DDL()) {
            AlterIBDomainCheck();
        } else {
            Comment("Alter Domain: " + QName + " - Check(...)");
            ByTemporaryDomain("Update RDB$Fields set Rdb$Validation_Source =\r\n(Select Rdb$Validation_Source from "
                              "Rdb$Fields where Rdb$Field_Name='QTM$TEMP'),\r\nRdb$Validation_BLR =\r\n(Select "
                              "Rdb$Validation_BLR from Rdb$Fields where Rdb$Field_Name='QTM$TEMP')\r\nwhere "
                              "RDB$FIELD_NAME=" +
                              QuotedStr(Name));
        }
    }
    // A text kept shorter than the master's may not hold the master's default (USER in a
    // VARCHAR(4)): the server takes it, and refuses every value it gives a column or a variable.
    if (M.GetDefault() != T.GetDefault() && KeepsOwnValues() && !M.GetDefault().empty()) {
        keptType("the default " + M.GetDefault());
    } else if (M.GetDefault() != T.GetDefault()) {
        if (DDL())
            AlterDomainDefault();
        else
            ByTemporaryDomain("Update RDB$Fields set Rdb$Default_Source =\r\n(Select Rdb$Default_Source from Rdb$Fields "
                              "where Rdb$Field_Name='QTM$TEMP'),\r\nRdb$Default_Value =\r\n(Select Rdb$Default_Value "
                              "from Rdb$Fields where Rdb$Field_Name='QTM$TEMP')\r\nwhere RDB$FIELD_NAME=" +
                              QuotedStr(Name));
    }
    if (M.Nullable != T.Nullable) AlterIBDomainNullable();
}

void TIBDomainAlter::LengthOrType() {
    if (M.CharLength != T.CharLength && IsText(M) && T.DataType == M.DataType) {
        if (!DDL()) {
            DropDependents();
            AlterIBDomainLength();
        } else if (M.CharLength < T.CharLength && Allow) {
            // Only the system tables can shorten a domain; nothing is dropped for a change that
            // cannot be written.
            if (AtLeast(Version, st_Firebird_30)) {
                NotChanged("the length", T.GetTypeSQL(), M.GetTypeSQL());
            } else {
                DropDependents();
                AlterIBDomainLength();
            }
        } else {
            AlterDomainType();
        }
        return;
    }
    if (DDL()) {
        AlterDomainType();
    } else if (M.GetTypeSQL() != T.GetTypeSQL()) {
        DropDependents();
        AlterIBDomainType();
    }
}

// Firebird refuses a text shorter than the domain's, of either kind.
bool RefusedConversion(TFldData& M, TFldData& T) {
    return CompareColumnTypes(M, T) < 0 || (IsText(M) && IsText(T) && M.CharLength < T.CharLength);
}

bool TIBDomainAlter::WritesMastersType() const {
    if (M.CharLength != T.CharLength && IsText(M) && T.DataType == M.DataType) {
        // Shortened, or on the oldest servers: only the system tables write the length.
        if (!DDL() || (M.CharLength < T.CharLength && Allow)) return Allow && !AtLeast(Version, st_Firebird_30);
    } else if (!DDL()) {
        // The oldest servers change a date kind, a scale or a precision, not the type as a whole.
        return false;
    }
    if ((M.DataType == dtBlob && T.DataType == dtBlob) || !TypeDiffers() || RefusedConversion(M, T)) return false;
    if (M.DataType == dtBlob || T.DataType == dtBlob || !M.ArrayBounds.empty() || !T.ArrayBounds.empty())
        return OnlyLeavingColumns() && !TypesAParameter();
    if (ReadOnlySysTables && !KeepsRows()) return false;
    return ReplacesForCollation() || !SetChanges() || CollationKeepingSet().empty();
}

// A refused conversion keeps a type of another kind than the master's (a shorter text keeps a
// text, which what is written for the master's reads alike); an array and a single value of
// one type are of two kinds.
bool KeepsOtherKind(const TFldData& M, const TFldData& T) {
    return (M.DataType != T.DataType && !(IsText(M) && IsText(T))) || M.ArrayBounds.empty() != T.ArrayBounds.empty();
}

bool TIBDomainAlter::WaitsForTables() const {
    if (AfterTables || !DDL() || !Q.CompareObjects.Contains(coTable) || (M.DataType == dtBlob && T.DataType == dtBlob) ||
        !TypeDiffers() || RefusedConversion(M, T))
        return false;
    if (M.DataType != dtBlob && T.DataType != dtBlob && M.ArrayBounds.empty() && T.ArrayBounds.empty()) return false;
    if (OnlyLeavingColumns() || TypesAParameter()) return false;
    for (const auto& [table, column] : Columns())
        if (table->NoScript || (column->Counterpart && !MovesOff(*column))) return false;
    for (const auto& [table, typed] : MD.Container->ColumnsNaming(Name)) {
        const auto* column = dynamic_cast<const TFldData*>(typed);
        if (column && column->DataType == dtDomain && SameText(column->DomainName, Name)) return false;
    }
    return true;
}

void TIBDomainAlter::AlterDomainType() {
    if (M.DataType == dtBlob && T.DataType == dtBlob) return;
    if (!TypeDiffers()) return;
    if (RefusedConversion(M, T)) {
        Comment("WARNING:\r\nCannot perform safe conversion of domain " + QName + " datatype from " + T.GetTypeSQL() +
                " to " + M.GetTypeSQL());
        T.KeepsType = KeepsOtherKind(M, T);
        return;
    }
    // The master's as its own database names it (the replacement is written as the master's
    // type is), the target's as it stands (an explicit one, which any database names alike).
    const std::string collation = FieldCharsets ? M.CollationName : T.CollationName;
    // The server changes no type to or from a blob or an array, of a domain or of a column: only a
    // domain no column and no routine parameter uses can be replaced by one of the master's type.
    // Columns the master lacks go first (else the domain would change only on the next run).
    if (M.DataType == dtBlob || T.DataType == dtBlob || !M.ArrayBounds.empty() || !T.ArrayBounds.empty()) {
        if (OnlyLeavingColumns() && !TypesAParameter()) {
            DropLeavingColumns("its type changes");
            Replace(collation);
            return;
        }
        Comment("WARNING: the type of domain " + QName + " is not changed (" + T.GetTypeSQL() + " -> " +
                M.GetTypeSQL() + "): the server changes no type to or from a blob or an array of a domain its "
                                 "columns or routine parameters use");
        T.KeepsType = true;
        return;
    }
    if (ReadOnlySysTables && !KeepsRows()) {
        SetKept();
        return;
    }
    // ALTER DOMAIN ... TYPE gives the domain its character set's default collation, with no way
    // to name another. A column's own collation that is that default does not keep the domain
    // here: the type statement would leave it equal to the domain's, which no reader tells from
    // none, and the next comparison would replace the domain then. The column loses it now
    // instead (the column pass says so), and the domain and its other columns keep theirs.
    const std::string runCollation = FieldCharsets ? M.RunCollation() : T.CollationName;
    if (ReplacesForCollation()) {
        Replace(collation);
        return;
    }
    if (SetChanges() && !CollationKeepingSet().empty()) {
        SetKept();
        return;
    }
    DropDependents();
    PlainColumnsLeave();
    if (SetChanges()) CollationsLetGo();
    // Without a character set, Firebird 3 gives the domain the database's default one; the
    // domain's own is always named.
    std::string charset = WantedCharSet();
    // NONE is named too where the target's default will be another set.
    if (charset.empty() && M.IsCharType() && !SameCharSet(charset, M.RunDefaultCharSet())) charset = "NONE";
    Statement("ALTER DOMAIN " + QName + " TYPE " + M.GetTypeSQL() + (charset.empty() ? "" : " CHARACTER SET " + charset));
    FTypeWritten = true;
    FMastersType = true;
    T.CollationWritten = !T.CollationName.empty();
    if (ReadOnlySysTables && !runCollation.empty())
        Comment("WARNING: the collation " + runCollation + " of domain " + QName +
                " is lost: the type change gives the domain its character set's default collation");
}

bool TIBDomainAlter::ReplacesForCollation() const {
    const std::string runCollation = FieldCharsets ? M.RunCollation() : T.CollationName;
    return ReadOnlySysTables && !runCollation.empty() && M.IsCharType() &&
           CanReplace(false, Target.IBServerOptions.DefaultCollation(WantedCharSet()));
}

// The domain stays as it is, type and collation included: each change of it would carry the set.
void TIBDomainAlter::SetKept() {
    T.KeepsCharSet = !SameCharSet(T.GetCharSet(), WantedCharSet());
    if (FSetKeptSaid) return;
    FSetKeptSaid = true;
    const std::string from = CharSetOrNone(T.GetCharSet()), to = CharSetOrNone(WantedCharSet());
    const std::string why = !KeepsRows() ? "the server converts the rows of its columns only as it reads them, and a "
                                           "character " + to + " lacks would make its row unreadable"
                                         : CollationKeepingSet() + " belongs to " + from + ": the server keeps it by "
                                           "its number, which in " + to + " names another collation or none";
    Comment("WARNING: the character set of domain " + QName + " is not changed (" + from + " -> " + to + "): " + why +
            (M.GetTypeSQL() != T.GetTypeSQL() ? "; its type stays " + T.GetTypeSQL() : std::string()));
}

TIBDomainAlter::TCollated TIBDomainAlter::CollatedFate(const TDbObj& Table, const TFldData& Column) const {
    // The collation named as its set is the set's first in every set.
    if (Column.CollationName.empty() || SameText(Column.CollationName, T.GetCharSet())) return TCollated::None;
    if (!Q.CompareObjects.Contains(coTable) || Table.NoScript) return TCollated::Keeps;
    if (!Column.Counterpart) return TCollated::Leaves;
    const auto* master = dynamic_cast<const TFldData*>(Column.Counterpart);
    return master && master->DataType == dtDomain && SameText(master->DomainName, Name) && master->CollationName.empty()
               ? TCollated::Retyped
               : TCollated::Keeps;
}

std::string TIBDomainAlter::CollationKeepingSet() const {
    for (const auto& [table, column] : Columns())
        if (CollatedFate(*table, *column) == TCollated::Keeps)
            return "the collation " + column->CollationName + " of column " + Q.QuoteName(table->Name) + "." +
                   Q.QuoteName(column->Name);
    return {};
}

void TIBDomainAlter::CollationsLetGo() {
    DropLeavingColumns("its character set changes", true);
    bool commented = false;
    for (const auto& [table, column] : Columns()) {
        if (CollatedFate(*table, *column) != TCollated::Retyped) continue;
        if (!commented) Comment("Columns of domain " + QName + " give up a collation of their own before its character set changes");
        commented = true;
        column->DropDependents();
        Exec.AddStatement("ALTER TABLE " + Q.QuoteName(table->Name) + " ALTER COLUMN " + Q.QuoteName(column->Name) +
                              " TYPE " + QName,
                          skStatement, column->Name, dboField, saAlter, table->Name);
        column->CollationName.clear();
    }
}

bool TIBDomainAlter::TypesAParameter() const {
    for (TDbObj* r : Target.RoutinesNaming(Name)) {
        // A routine the script dropped already types nothing.
        if (!r->GetExists()) continue;
        for (int p = 0; p < r->GetInputParamCount() + r->GetOutputParamCount(); ++p) {
            const bool input = p < r->GetInputParamCount();
            auto* f = dynamic_cast<TFldData*>(input ? r->GetInputParam(p) : r->GetOutputParam(p - r->GetInputParamCount()));
            if (f && SameText(f->DomainName, Name)) return true;
        }
    }
    return false;
}

// A routine parameter typed by the domain keeps it from being dropped: the domain is changed in
// place then. Table columns move; what reads them the passes drop and restore. But a column
// moved to another domain loses a collation of its own, and no statement gives it back: a
// column that is to keep one keeps the domain too.
std::string TIBDomainAlter::ReplaceBlocker(bool KeepType, const std::string& Losable) const {
    if (!IsText(M) || (KeepType && !IsText(T))) return "its type";
    if (TypesAParameter()) return "a routine parameter typed by the domain";
    for (const auto& [typedTable, typed] : Target.ColumnsNaming(Name)) {
        auto* table = dynamic_cast<TTblData*>(typedTable);
        auto* master = table ? dynamic_cast<TTblData*>(table->Counterpart) : nullptr;
        auto* column = dynamic_cast<TFldData*>(typed);
        if (!master || !table->GetExists() || !column) continue;
        if (column->DataType != dtDomain || !SameText(column->DomainName, Name) || column->CollationName.empty() ||
            !column->GetExists() || SameText(column->CollationName, Losable))
            continue;
        const TFldData* wanted = master->ColumnByName(column->Name);
        if (wanted && !wanted->CollationName.empty())
            return "the collation " + column->CollationName + " of column " + Q.QuoteName(table->Name) + "." +
                   Q.QuoteName(column->Name);
    }
    return {};
}

void TIBDomainAlter::Replace(const std::string& Collation, bool KeepType) {
    DropDependents();
    PlainColumnsLeave();
    TDmnData replacement(MD.Container);
    replacement.SetName("QTMDOMAIN");
    TFldData& type = *replacement.TypeField;
    type.Assign(M);
    // The master's type, or the target's where its change was left out: arrays included.
    type.AssignType(KeepType ? T : M);
    // What the later steps compare and change stays the target's until they do.
    type.DefaultValue = T.DefaultValue;
    type.Nullable = T.Nullable;
    // A check written for a type of another kind may not compile for the master's ("EXTRACT"
    // of a text): the master's check, written for its type, comes with the type.
    FCheckWritten = !KeepType && (!IsText(T) || !IsText(M));
    type.SetRare().CheckSource = (FCheckWritten ? M : T).Rare().CheckSource;
    type.CharSetName = WantedCharSet();
    type.CollationName = Collation;
    std::string text;
    {
        const TFullDefinition whole;
        text = replacement.GetCreateSQL();
    }
    const std::string temporary = Q.QuoteName(replacement.Name);
    Statement(text, skStatement, saCreate);
    for (const auto& [table, column] : Columns()) {
        Exec.AddStatement("ALTER TABLE " + Q.QuoteName(table->Name) + " ALTER COLUMN " + Q.QuoteName(column->Name) +
                              " TYPE " + temporary,
                          skStatement, column->Name, dboField, saAlter, table->Name);
        // The move drops a collation of the column's own.
        column->CollationName.clear();
    }
    Statement("DROP DOMAIN " + QName, skStatement, saDrop);
    Statement("ALTER DOMAIN " + temporary + " TO " + QName);
    // The target's collation is free of the domain from here on (CollationUsers).
    T.CollationWritten = !SameText(Collation, T.CollationName);
    // The comment went with the dropped domain: the pass writes the master's, as it does where the
    // two differ.
    TD.SetDescription({});
    FTypeWritten = true;
    FMastersType = !KeepType;
}

void TIBDomainAlter::AlterIBDomainType() {
    const bool dates = (M.DataType == dtDate || M.DataType == dtTime || M.DataType == dtTimeStamp) &&
                       (T.DataType == dtDate || T.DataType == dtTime || T.DataType == dtTimeStamp);
    const bool numerics = (M.DataType == dtNumeric || M.DataType == dtDecimal) &&
                          (T.DataType == dtNumeric || T.DataType == dtDecimal);
    const std::string where = CRLF + std::string("  WHERE RDB$FIELD_NAME = ") + QuotedStr(Name);
    if (dates && Target.IBServerOptions.SQLDialect == 3) {
        const char* code = M.DataType == dtDate ? "12" : M.DataType == dtTime ? "13" : "35";
        Statement(std::string("UPDATE RDB$FIELDS SET RDB$FIELD_TYPE=") + code + where);
    } else if (numerics) {
        if (M.Scale != T.Scale) {
            Comment("Alter Domain: " + QName + " - scale conversion");
            Statement("UPDATE RDB$FIELDS SET RDB$FIELD_SCALE = " + Num(-M.Scale) + where);
        }
        if (M.Precision != T.Precision) {
            Comment("Alter Domain: " + QName + " - precision conversion");
            Statement("UPDATE RDB$FIELDS SET RDB$FIELD_PRECISION = " + Num(M.Precision) + where);
        }
    } else {
        NotChanged("the type", T.GetTypeSQL(), M.GetTypeSQL());
    }
}

void TIBDomainAlter::AlterIBDomainLength() {
    if (AtLeast(Version, st_Firebird_30) || !Allow) {
        NotChanged("the length", T.GetTypeSQL(), M.GetTypeSQL());
        return;
    }
    Statement("UPDATE RDB$FIELDS SET RDB$FIELD_LENGTH=" + Num(M.FieldLength) + ", RDB$CHARACTER_LENGTH=" +
              Num(M.CharLength) + CRLF + "  WHERE RDB$FIELD_NAME=" + QuotedStr(TD.Name));
    FMastersType = true;
}

void TIBDomainAlter::CharSetAndCollation() {
    // A character domain is compared by the set it has, its database's default included.
    const bool text = M.IsCharType() && T.IsCharType();
    const std::string mSet = text ? M.GetCharSet() : M.CharSetName;
    const bool setDiffers = text ? !SameCharSet(mSet, T.GetCharSet()) : M.CharSetName != T.CharSetName;
    const bool collationDiffers = M.RunCollation() != T.CollationName;
    if (AtLeast(Version, st_Firebird_30)) {
        // The type statement changes the character set and leaves the default collation (it
        // warns when that loses one); nothing else changes either. A replacement would carry
        // the new set too.
        if (!FTypeWritten && M.IsCharType() && (!KeepsRows() || (SetChanges() && !CollationKeepingSet().empty()))) {
            SetKept();
            return;
        }
        if (setDiffers && !FTypeWritten && M.IsCharType()) {
            NotChanged("the character set", CharSetOrNone(T.GetCharSet()), CharSetOrNone(M.GetCharSet()));
            T.KeepsCharSet = true;
        }
        // The type stays the target's here (equal, or its change left out), and so does a set
        // the type would have changed: the master's collation belongs to another set then.
        if (collationDiffers && !FTypeWritten && M.IsCharType()) {
            const std::string blocker = setDiffers ? "its character set, which is not changed," : ReplaceBlocker(true);
            if (blocker.empty())
                Replace(M.CollationName, true);
            else
                Comment("WARNING: the collation of domain " + QName + " is not changed (" +
                        (T.CollationName.empty() ? "default" : T.CollationName) + " -> " +
                        (M.RunCollation().empty() ? "default" : M.RunCollation()) + "): " + blocker +
                        " keeps it from being replaced");
        }
        return;
    }
    const std::string where = CRLF + std::string("where Rdb$Field_Name=") + QuotedStr(Name);
    if (setDiffers) {
        if (SameCharSet(mSet, "NONE"))
            Statement("Update Rdb$Fields set Rdb$Character_Set_ID = NULL" + where);
        else
            Statement("Update Rdb$Fields set Rdb$Character_Set_ID =\r\n(Select C.Rdb$Character_Set_ID from "
                      "Rdb$Character_Sets C\r\nwhere C.Rdb$Character_Set_Name=" +
                      QuotedStr(mSet) + ")" + where);
    }
    if (collationDiffers) {
        if (!M.RunCollation().empty())
            Statement("Update Rdb$Fields set Rdb$Collation_ID =\r\n(Select C.Rdb$Collation_ID from Rdb$Collations "
                      "C\r\nwhere C.Rdb$Collation_Name=" +
                      QuotedStr(M.RunCollation()) + ")" + where);
        else
            Statement("Update Rdb$Fields set Rdb$Collation_ID = NULL\r\nwhere Rdb$Field_Name = " + QuotedStr(Name));
    }
}

void TIBDomainAlter::AlterIBDomainBlob() {
    const std::string where = CRLF + std::string("where Rdb$Field_Name=") + QuotedStr(Name);
    // Firebird 3 refuses both the system-table update and ALTER DOMAIN ... TYPE of a blob.
    if (M.SubType != T.SubType) {
        if (ReadOnlySysTables)
            NotChanged("the blob sub-type", Num(T.SubType), Num(M.SubType));
        else
            Statement("Update Rdb$Fields set RDB$FIELD_SUB_TYPE = " + Num(M.SubType) + where);
    }
    if (M.SegmentLength != T.SegmentLength) {
        if (ReadOnlySysTables)
            NotChanged("the blob segment length", Num(T.SegmentLength), Num(M.SegmentLength));
        else
            Statement("Update Rdb$Fields set RDB$SEGMENT_LENGTH = " + Num(M.SegmentLength) + where);
    }
}

void TIBDomainAlter::AlterIBDomainCheck() {
    Comment("Alter Domain: " + QName + " - Check(...)");
    if (!T.Rare().CheckSource.empty()) Statement("ALTER DOMAIN " + QName + " DROP CONSTRAINT");
    if (!M.Rare().CheckSource.empty()) Statement("ALTER DOMAIN " + QName + " ADD CHECK" + M.Rare().CheckSource);
}

// The oldest servers copy a check or default from a temporary domain with the master's
// definition.
void TIBDomainAlter::ByTemporaryDomain(const std::string& Update) {
    const std::string name = MD.Name;
    MD.SetName("QTM$TEMP");
    const std::string create = MD.GetCreateSQL();
    MD.Name = name;
    Statement(create);
    Statement(Update);
    Statement("DROP DOMAIN QTM$TEMP");
}

void TIBDomainAlter::AlterDomainDefault() {
    const std::string def = M.GetDefault();
    Statement("ALTER DOMAIN " + QName + (def.empty() ? std::string(" DROP DEFAULT") : " SET DEFAULT " + def));
}

// Rows holding NULL in a column of the domain would make the server refuse NOT NULL; they get
// the default the master gives such a row. A column the master does not type by the domain
// keeps its NULLs: the domain's NOT NULL is not what the master wants of it. It has left the
// domain already (OtherColumnsLeave) unless its move is left out. The updates are committed: a
// table in use by an open transaction cannot take the change.
TIBDomainAlter::TNullFills TIBDomainAlter::NullFills() const {
    TNullFills result;
    auto& unvalued = result.Unvalued;
    // The domain's columns come table by table, in the order of the tables.
    const auto typed = Target.ColumnsNaming(TD.Name);
    for (size_t next = 0; next < typed.size();) {
        TDbObj* table = typed[next].first;
        const size_t first = next;
        while (next < typed.size() && typed[next].first == table) ++next;
        if (!table->GetExists()) continue;
        // The column and the value each of its columns of the domain gets.
        std::vector<std::pair<TFldData*, std::string>> fills;
        for (size_t c = first; c < next; ++c) {
            auto* column = dynamic_cast<TFldData*>(typed[c].second);
            if (!column || column->DataType != dtDomain || column->DomainName != TD.Name || column->IsComputed() ||
                !column->GetExists() || MovedOff(*column))
                continue;
            const std::string quoted = Q.QuoteName(table->Name) + "." + Q.QuoteName(column->Name);
            auto* mc = dynamic_cast<TFldData*>(column->Counterpart);
            if (mc && (mc->DataType != dtDomain || !SameText(mc->DomainName, Name))) {
                unvalued.emplace_back(column, "WARNING: " + quoted + " keeps the rows that hold NULL: the master's "
                                                  "column is not of domain " + QName + ", which becomes NOT NULL, "
                                                  "and the server refuses it where the target holds such rows");
                continue;
            }
            std::string def = mc ? mc->GetDefault() : column->GetDefault();
            if (def.empty()) def = M.GetDefault();
            if (!def.empty())
                fills.emplace_back(column, def);
            else
                unvalued.emplace_back(column, NotNullWithoutValueWarning(quoted));
        }
        if (!fills.empty()) result.Fills.emplace_back(table, std::move(fills));
    }
    return result;
}

void TIBDomainAlter::FillNulls(const TNullFills& Fills) {
    for (const auto& [table, fills] : Fills.Fills) {
        // The master's keys over a column in force then refuse its value where rows would break
        // them: the executor looks for such a row before it runs anything.
        // So does the domain's check.
        std::vector<std::vector<TRowCheck>> checks;
        for (const auto& [column, def] : fills) {
            column->SetRare().FillValue = def;
            const auto* master = dynamic_cast<const TFldData*>(column->Counterpart);
            if (master) DropChangedIndicesUnder(Q, *master);
            const std::string quoted = Q.QuoteName(table->Name) + "." + Q.QuoteName(column->Name);
            checks.emplace_back();
            for (TDbObj* key : master ? KeysInForce(*master) : std::vector<TDbObj*>()) {
                Comment(FillBreaksKeyWarning(quoted, def, *key));
                checks.back().push_back(FillRowCheck(*key));
            }
            if (!master || Trim(FCheckInForce).empty()) continue;
            Comment(FillBreaksCheckWarning(quoted, def, DomainCheckNamed(QName)));
            checks.back().push_back(DomainFillRowCheck(*master, QName, FCheckInForce));
        }
        WriteUpdateWithoutTriggers(Target, Exec, table->Name, [&] {
            for (size_t i = 0; i < fills.size(); ++i) {
                const auto& [column, def] = fills[i];
                const std::string name = Q.QuoteName(column->Name);
                TStatement* st = Exec.AddStatement("UPDATE " + Q.QuoteName(table->Name) + " SET " + name + " = " + def +
                                                       " WHERE " + name + " IS NULL",
                                                   skUpdate, column->Name, dboField, saUpdate, table->Name);
                if (st)
                    for (const TRowCheck& check : checks[i])
                        if (!check.Query.empty()) st->RowChecks.push_back(check);
            }
        });
    }
}

// Where tables are not compared none is paired, and none may go. A table both sides have keeps
// its columns of the domain the master lacks while it has no other column: the server refuses to
// drop a table's last column, and the master's columns come later.
TDbObj* TIBDomainAlter::LeavesEarly(TDbObj& Table, TFldData& Column) const {
    if (!Q.CompareObjects.Contains(coTable) || Table.NoScript || Column.Counterpart) return nullptr;
    if (!Table.Counterpart) return &Table;
    for (int c = 0; c < Table.GetColumnCount(); ++c) {
        auto* other = dynamic_cast<TFldData*>(Table.GetColumn(c));
        if (other && other->GetExists() &&
            (other->Counterpart || other->DataType != dtDomain || !SameText(other->DomainName, Name)))
            return &Column;
    }
    return nullptr;
}

bool TIBDomainAlter::OnlyLeavingColumns() const {
    const auto columns = Columns();
    return std::all_of(columns.begin(), columns.end(), [&](const auto& C) { return LeavesEarly(*C.first, *C.second); });
}

// Their rows would refuse NOT NULL, or their type a blob's or an array's, although the update
// drops them later in the same script.
void TIBDomainAlter::DropLeavingColumns(const std::string& Before, bool Collated) {
    std::vector<TDbObj*> leaving;
    for (const auto& [table, column] : Columns()) {
        if (Collated && CollatedFate(*table, *column) != TCollated::Leaves) continue;
        TDbObj* obj = LeavesEarly(*table, *column);
        if (obj && std::find(leaving.begin(), leaving.end(), obj) == leaving.end()) leaving.push_back(obj);
    }
    if (leaving.empty()) return;
    Comment("Columns of domain " + QName + " the master lacks go before " + Before);
    // As before the other drops of tables: what this connection read of them lets them go.
    Exec.AddConnect();
    for (TDbObj* obj : leaving) obj->DoDrop();
}

// Firebird refuses a domain DROP NOT NULL while a column of it in a primary key has no NOT NULL
// of its own. Such a column gets one first (the domain kept NULL out of its rows); the table pass
// drops it again where the master's column has none, once the column's type lets it.
void TIBDomainAlter::KeyedColumnsKeepNotNull() {
    bool commented = false;
    for (const auto& [table, column] : Columns()) {
        if (!column->Nullable || !StandingPrimaryKey(*column)) continue;
        if (!commented) Comment("Columns of domain " + QName + " in a primary key keep a NOT NULL of their own");
        commented = true;
        Exec.AddStatement("ALTER TABLE " + Q.QuoteName(table->Name) + " ALTER " + Q.QuoteName(column->Name) +
                              " SET NOT NULL",
                          skStatement, column->Name, dboField, saAlter, table->Name);
        column->Nullable = false;
    }
}

void TIBDomainAlter::PlainColumnsLeave() {
    if (!Q.CompareObjects.Contains(coTable)) return;
    for (const auto& [table, column] : Columns()) {
        auto* master = dynamic_cast<TTblData*>(table->Counterpart);
        auto* wanted = dynamic_cast<TFldData*>(column->Counterpart);
        if (master && wanted && !table->NoScript && !master->NoScript) IBLeaveDomainFirst(Q, *master, *wanted, *column);
    }
}

void TIBDomainAlter::OtherColumnsLeave() {
    if (!Q.CompareObjects.Contains(coTable)) return;
    for (const auto& [table, column] : Columns()) {
        auto* master = dynamic_cast<TTblData*>(table->Counterpart);
        auto* wanted = dynamic_cast<TFldData*>(column->Counterpart);
        if (!master || !wanted || table->NoScript || master->NoScript) continue;
        if (wanted->DataType != dtDomain)
            IBLeaveDomainFirst(Q, *master, *wanted, *column);
        else if (!SameText(wanted->DomainName, Name))
            IBMoveToDomainFirst(Q, *master, *wanted, *column);
    }
}

std::vector<TDmnData*> TIBDomainAlter::DomainsTakingColumnsEarly() const {
    std::vector<TDmnData*> domains;
    if (M.Nullable || !T.Nullable || !AtLeast(Version, st_Firebird_30) || !Q.CompareObjects.Contains(coTable))
        return domains;
    for (const auto& [table, column] : Columns()) {
        auto* master = dynamic_cast<TTblData*>(table->Counterpart);
        auto* wanted = dynamic_cast<TFldData*>(column->Counterpart);
        if (!master || !wanted || table->NoScript || master->NoScript || wanted->DataType != dtDomain ||
            SameText(wanted->DomainName, Name))
            continue;
        auto* masterDomain = dynamic_cast<TDmnData*>(wanted->GetDomain());
        auto* domain = masterDomain ? dynamic_cast<TDmnData*>(masterDomain->Counterpart) : nullptr;
        if (domain && std::find(domains.begin(), domains.end(), domain) == domains.end()) domains.push_back(domain);
    }
    return domains;
}

void TIBDomainAlter::AlterIBDomainNullable() {
    if (!M.Nullable) DropLeavingColumns("it becomes NOT NULL");
    if (!M.Nullable && AtLeast(Version, st_Firebird_30)) OtherColumnsLeave();
    const TNullFills fills = M.Nullable ? TNullFills() : NullFills();
    // The values the NULL rows would get are the master's: the NOT NULL stays out with them.
    if (!fills.Fills.empty() && KeepsOwnValues()) {
        Comment("WARNING: the NOT NULL of domain " + QName + " is left out: the domain keeps its type " + T.GetTypeSQL());
        return;
    }
    if (AtLeast(Version, st_Firebird_30)) {
        if (M.Nullable) KeyedColumnsKeepNotNull();
        FillNulls(fills);
        for (const auto& [column, warning] : fills.Unvalued) Comment(warning);
        TStatement* st = Statement("ALTER DOMAIN " + QName + (M.Nullable ? " DROP NOT NULL" : " SET NOT NULL"));
        if (st)
            for (const auto& [column, warning] : fills.Unvalued)
                st->NullChecks.push_back({column->GetOwnerName(), column->Name});
    } else if (Allow) {
        FillNulls(fills);
        Statement("Update Rdb$Fields set Rdb$Null_Flag = " + std::string(M.Nullable ? "NULL" : "1") + CRLF +
                  "where Rdb$Field_Name=" + QuotedStr(Name));
    } else {
        NotChanged("NOT NULL", T.Nullable ? "NULL" : "NOT NULL", M.Nullable ? "NULL" : "NOT NULL");
    }
}

} // namespace

bool DomainTypeToBeKept(TFldData& M, TFldData& T) {
    if ((M.DataType == dtBlob && T.DataType == dtBlob) || M.GetTypeSQL() == T.GetTypeSQL()) return false;
    if (RefusedConversion(M, T)) return KeepsOtherKind(M, T);
    return M.DataType == dtBlob || T.DataType == dtBlob || !M.ArrayBounds.empty() || !T.ArrayBounds.empty();
}

bool DomainTypeToBeWritten(TCustomQuarnel& Q, TDmnData& Master, TDmnData& Target) {
    const TCustomObjs* target = Q.GetTargetObjs();
    if (!target || target->ServerType() != stInterBase || !Q.SQLExec() || !Q.CompareObjects.Contains(coDomain) ||
        Master.NoScript || !Master.TypeField || !Target.TypeField)
        return false;
    return TIBDomainAlter(Q, Master, Target).WritesMastersType();
}

bool DomainWaitsForTables(TCustomQuarnel& Q, TDmnData& Master, TDmnData& Target) {
    if (!Q.SQLExec() || !Q.GetTargetObjs() || !Master.TypeField || !Target.TypeField) return false;
    return TIBDomainAlter(Q, Master, Target).WaitsForTables();
}

std::vector<TDmnData*> DomainsTakingColumnsEarly(TCustomQuarnel& Q, TDmnData& Master, TDmnData& Target) {
    if (!Q.SQLExec() || !Q.GetTargetObjs() || !Master.TypeField || !Target.TypeField) return {};
    return TIBDomainAlter(Q, Master, Target).DomainsTakingColumnsEarly();
}

void AlterDomain(TCustomQuarnel& Q, TDmnData* Master, TDmnData* Target, bool AfterTables) {
    if (!Master || !Target || !Q.SQLExec() || !Q.GetTargetObjs()) return;
    TIBDomainAlter(Q, *Master, *Target, AfterTables).Run();
}

} // namespace qnl
