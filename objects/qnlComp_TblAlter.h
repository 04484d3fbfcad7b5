#pragma once
// Columns both sides have whose definitions differ, changed in place: the rating of a type
// change, the InterBase/Firebird alteration (ALTER COLUMN statements, system-table updates where
// the target's version allows them, or a drop and re-create of a computed column), the other
// dialects' alteration texts, the MySQL column move and the MSSQL table re-creation. A change the
// script does not make is written as a comment line that names the column and what was kept.
#include "core/qnlCustomQuarnel.h"
#include "objects/qnlComp_Tbl.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace qnl {

class TCtrData;
class TDmnData;

// ---- Small helpers of the table and domain passes ----
inline bool CodeIn(uint8_t Code, std::initializer_list<uint8_t> Codes) {
    for (uint8_t c : Codes)
        if (c == Code) return true;
    return false;
}
inline std::string Num(int32_t V) { return std::to_string(V); }
inline TTblData* AsTable(TDbObj* Obj) { return dynamic_cast<TTblData*>(Obj); }

// System-table updates are written only when the user allows conversions and the target's
// version lets its system tables be changed (not Firebird 3 and later).
bool IBUseSysTableUpdates(const TCustomQuarnel& Q);

// With character sets compared on an InterBase/Firebird target: two plain character columns whose
// character sets differ once each side's database default is taken into account.
bool IBCharSetsDiffer(const TCustomQuarnel& Q, const TFldData& M, const TFldData& T);

// Firebird converts the rows of a column or domain whose character set changes only as it reads
// them: a character the new set lacks makes its row unreadable, long after the script ran. True
// where no row can hold one: the set stays, the old type was not text (numbers and dates are
// written in ASCII), or the new set is Unicode and the old one held characters, not bytes.
bool CharSetChangeKeepsRows(bool WasText, const std::string& OldSet, const std::string& NewSet);

// 0 the same type, 1 a safe conversion, -1 a conversion the server refuses or that loses data.
// Domain-typed columns are rated by their domains' types; a domain that cannot be found rates 1.
int CompareColumnTypes(TFldData& NewColumn, TFldData& OldColumn);

// A master index, constraint, default or computed column made over a column whose type the
// script leaves as it is (the change refused, KeepsType) assumes the master's type the column
// does not get: the server refuses it (an index on a BLOB, a key between a DATE and a TIMESTAMP,
// arithmetic on text) or it reads the kept values wrongly. The target column Obj reads whose type
// is kept, or nullptr; such an object is left out too, with KeptTypeWarning.
TFldData* ReadsKeptType(TDbObj& Obj);
// Before the domain passes: the target's type of a domain whose type those passes will keep (a
// change the server refuses) on a column Obj (a master constraint) reads, or nullptr. The
// constraint drops ask it, so that a changed constraint that is then left out stays as the
// target has it.
TFldData* ReadsDomainTypeToBeKept(TDbObj& Obj);
// Whether the domain type T, to become M, stays as it is: a conversion the server refuses (to
// another kind) or one to or from a blob or an array.
bool DomainTypeToBeKept(TFldData& M, TFldData& T);
// Whether the domain passes give the target domain Target the master's type (ALTER DOMAIN ...
// TYPE, or a replacement); asked before they run too. The target's columns typed by it have
// that type when the column pass comes to them.
bool DomainTypeToBeWritten(TCustomQuarnel& Q, TDmnData& Master, TDmnData& Target);
// Before the column pass: whether the target column T, to become the master's M, keeps its type
// there (a conversion the server refuses or that loses data, a blob, an array, a shorter text, a
// kept identity's type, a move onto a domain that would take a collation of its own away while the
// master's column keeps one). ReadsColumnTypeToBeKept: the target column of such a pair that Obj (a
// master constraint) reads, or nullptr; the constraint drops ask it, as they ask
// ReadsDomainTypeToBeKept.
bool ColumnTypeToBeKept(TCustomQuarnel& Q, TFldData& M, TFldData& T);
TFldData* ReadsColumnTypeToBeKept(TCustomQuarnel& Q, TDbObj& Obj);
// Kept (a target column or domain type column) when the script keeps its type and that type is an
// array: "T.C, which keeps its type <type>" ("domain D, which ..."); else empty.
std::string KeptArraySaid(TFldData* Kept);
// "WARNING: <What> <Outcome>: T.C keeps its type <type>" (a domain's: "domain D keeps ...").
std::string KeptTypeWarning(const std::string& What, TFldData& Kept, const std::string& Outcome = "is left out");
// Firebird refuses a foreign key whose columns differ from their partners in character set or
// collation. The target key column of the master foreign key Key whose character set or
// collation the script leaves as it is (KeepsCharSet), or nullptr; the key is left out then,
// with KeptCharSetWarning.
TFldData* KeyReadsKeptCharSet(TCtrData& Key);
// The first text column of the master foreign key Key whose character set or collation differs
// from that of the key column it references, as the master gives them, or nullptr: Firebird
// refuses such a key. A master read from isql's extract can hold one, as isql writes no COLLATE
// naming a set's default collation for a column on a domain of another collation; the key is
// left out then, with PartnerCollationWarning.
TFldData* KeyDiffersFromPartner(TCtrData& Key);
// How a warning or a refusal names a key the target's rows must keep: "constraint " and its name,
// or its definition where only a server named it (the master's INTEG_n means nothing in the
// target, whose own may be another); "unique index " and the index's name.
std::string KeyNamed(TDbObj& Key);
// The master's primary, unique and foreign keys over the master's column Column that the target
// holds as they are, and the target's active unique indices over it: in force when the script
// gives the column's NULL rows a value.
std::vector<TDbObj*> KeysInForce(const TFldData& Column);
// Before a fill of the master's column Column: the target's unique indexes over it that the
// master changes are dropped first (the script drops them anyway), so that the fill meets the
// master's form of the index, not the one it replaces.
void DropChangedIndicesUnder(TCustomQuarnel& Q, const TFldData& Column);
// The warning written before such a value, and the row check its statement gets: its query
// finds the first row of the target that would break Key (a primary, unique or foreign key, a
// check or a unique index) once the script has given the rows the values it writes by then (the
// NULL rows' fills, an added column's default); empty for another kind or where the target lacks
// the table (a new table holds no row).
std::string FillBreaksKeyWarning(const std::string& QuotedColumn, const std::string& Value, TDbObj& Key);
TRowCheck FillRowCheck(TDbObj& Key);
// The same for the check CheckSource ("(VALUE > 5)") of domain Domain over the master's column
// Column at a fill of its NULL rows: the warning names the check so, and the row check's query
// finds the first row whose value (once filled) breaks it.
std::string FillBreaksCheckWarning(const std::string& QuotedColumn, const std::string& Value, const std::string& What);
std::string DomainCheckNamed(const std::string& Domain);
TRowCheck DomainFillRowCheck(const TFldData& Column, const std::string& Domain, const std::string& CheckSource);
// The same for a key or unique index the script makes (after every column and domain change):
// the warning before its statement, and the row check, text read in the character set and
// collation the script gives it.
std::string MadeOverRowsWarning(TDbObj& Key);
TRowCheck MadeRowCheck(TDbObj& Key);
// Make writes the statement that makes Key (or switches a unique index on) over the target's
// rows: where they can be read, the warning comes before it and the row check goes on it.
void MakeOverRows(TCustomSQLExec& Exec, TDbObj& Key, const std::function<void()>& Make);
// "WARNING: <What> is left out: T.C (<set> <collation>) differs from the key column T2.C2 ...".
std::string PartnerCollationWarning(const std::string& What, TCtrData& Key, TFldData& Column);
// "WARNING: <What> <Outcome>: T.C keeps its character set <set> and collation <collation>".
std::string KeptCharSetWarning(const std::string& What, TFldData& Kept, const std::string& Outcome = "is left out");
// The target column the computed column Computed (of the master) reads whose character set or
// collation the script leaves as it is (KeepsCharSet), or nullptr: the computed column's type,
// which the server derives from what it reads, keeps them too.
TFldData* ReadsKeptCharSet(TFldData& Computed);
// The target domain's type column of a column the computed column Computed (of the master)
// reads, where the domain keeps a text length other than the master's (KeepsLength) and
// Computed is written without its type, or nullptr: the type the server derives for it has the
// kept length. (A computed column written with its type gets the master's.) The columns read
// include those read by each computed column read that is written without its type.
TFldData* ReadsKeptLength(TFldData& Computed);
// "WARNING: the computed column <Column> takes its type from the kept length, not the master's:
// domain D keeps its type <type>".
std::string KeptLengthWarning(const std::string& Column, TFldData& Kept);

// Firebird refuses a column of a primary key that is NOT NULL neither by itself nor by its
// domain. The primary key of Column's side that holds Column at this point of the script (one
// dropped before is not), or nullptr.
TDbObj* StandingPrimaryKey(const TFldData& Column);

// The InterBase/Firebird alteration of one pair of columns of Table (the master table).
void IBAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T, bool& BlankLineNeeded);
// Firebird gives a column leaving its domain for a plain type the character set and collation the
// domain has at that moment. Before the domain pass changes the type, set or collation of the
// domain the target column T is typed by, T leaves it for the plain type of the master's M, as
// the column pass would write it from the domain as it stands, and takes that type (the column
// pass finds it done). False, with nothing written, where the column pass would keep or could not
// write the type: T stays on the domain then.
bool IBLeaveDomainFirst(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T);
// The same for a master's column M typed by another domain: T moves to it, as the column pass
// would write it, and is typed by it from then on.
bool IBMoveToDomainFirst(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T);
// ALTER TABLE ... ALTER COLUMN ... TYPE, or the comment saying why it is not written.
void IBAlterColumnTypeDDL(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T);
// Direct updates of RDB$FIELDS, RDB$RELATION_FIELDS and RDB$FIELD_DIMENSIONS.
void IBAlterColumnTypeBySysTables(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T);

// The other dialects (DB2 alters nothing).
void OracleAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T);
void MSSQLAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T);
void MySQLAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T);
void PGAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T);
void ASAAlterColumn(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T);
void ASEAlterColumnDefault(TCustomQuarnel& Q, TTblData& Table, TFldData& M, TFldData& T);

// Two MySQL tables of the same column count: every master column whose place differs is moved
// there (FIRST or AFTER its predecessor in the master).
void MySQLMoveColumn(TCustomQuarnel& Q, TTblData& Master, TTblData& Target);

// MSSQL changes a column's type in place only between types it converts implicitly.
bool MSSQLCanConvertType(const TFldData& NewColumn, const TFldData& OldColumn);

// MSSQL tables whose columns must be reordered are copied, dropped, created in the master's
// column order and filled back from the copy.
void WriteMSSQLRecreateTables(TCustomQuarnel& Q);

} // namespace qnl
