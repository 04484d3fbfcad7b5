/*
 * Implements the shared behaviour of database objects: names, keys and quoting chosen by the
 * server dialect, comment and description text, and the two linked dependency lists, DependsOn and
 * UsedBy, that RegisterDependency fills in pairs. CreateDependDef and DoDrop walk those lists to
 * emit statements to the container's SQL exec in a usable order. CreateDependDef first creates
 * what an object needs, then the object itself. DoDrop first drops or empties what uses the
 * object, then drops it. FCreating and FDropping stop a walk that comes back around a cycle, and
 * the destructor unlinks the object from every list that names it.
 */
#include "core/qnlClasses.h"

#include "core/qnlDBStructure.h"
#include "core/qnlQuote.h"
#include "core/qnlSQL_Exec.h"

namespace qnl {

// An object without a container is never a master object.
bool IsMasterObject(const TDbObj& Obj) { return Obj.Container && Obj.Container->GetMasterObjs() == Obj.Container; }

// Each CR, LF or CRLF becomes one CRLF: "a\rb\n\nc" gives "a\r\nb\r\n\r\nc". The result is then
// passed through Trim.
std::string NormalizeLineBreaks(const std::string& Text) {
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        char c = Text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // The LF of a CRLF pair is skipped so the pair yields one break. An LF followed by CR
            // gives two.
            if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return Trim(out);
}

// ---- TDependList ----

TDependObj* TDependList::Add(TDbObj* Ref, int RefColumn, int RefLine) {
    FItems.push_back(TDependObj{Ref, true, RefColumn, RefLine});
    return &FItems.back();
}

// Linear search for the first entry naming Ref; nullptr when there is none.
const TDependObj* TDependList::FindRef(const TDbObj* Ref) const {
    for (const TDependObj& e : FItems)
        if (e.Ref == Ref) return &e;
    return nullptr;
}

void TDependList::RemoveRef(const TDbObj* Ref) {
    // Removes every entry naming Ref, duplicates included.
    std::erase_if(FItems, [Ref](const TDependObj& e) { return e.Ref == Ref; });
}

// ---- TDbObj ----

TDbObj::TDbObj(TCustomObjs* AContainer) : Container(AContainer) {}

// Allocated on first use, so an object with no system name or owner carries no storage for them.
TDbObj::TOwnNames& TDbObj::OwnNames() {
    if (!FOwnNames) FOwnNames = std::make_unique<TOwnNames>();
    return *FOwnNames;
}

// The static empty string keeps the returned reference valid when no names were ever stored.
const std::string& TDbObj::SystemName() const {
    static const std::string none;
    return FOwnNames ? FOwnNames->SystemName : none;
}

void TDbObj::SetSystemName(std::string Value) {
    // An empty value allocates nothing, but once the names exist an empty value overwrites the
    // stored one.
    if (FOwnNames || !Value.empty()) OwnNames().SystemName = std::move(Value);
}

const std::string& TDbObj::DbOwner() const {
    static const std::string none;
    return FOwnNames ? FOwnNames->DbOwner : none;
}

void TDbObj::SetDbOwner(std::string Value) {
    if (FOwnNames || !Value.empty()) OwnNames().DbOwner = std::move(Value);
}

// Each object this one depends on, or that uses it, drops its entry for this one, so no list keeps
// a dangling pointer. The counterpart link is cleared only when it points back here.
TDbObj::~TDbObj() {
    for (int i = 0; i < DependsOn.Count(); ++i)
        if (TDbObj* other = DependsOn.Items(i)->Ref) other->UsedBy.RemoveRef(this);
    for (int i = 0; i < UsedBy.Count(); ++i)
        if (TDbObj* other = UsedBy.Items(i)->Ref) other->DependsOn.RemoveRef(this);
    if (Counterpart && Counterpart->Counterpart == this) Counterpart->Counterpart = nullptr;
}

// Texts differing only in line-break style are stored the same.
void TDbObj::SetDescription(const std::string& Value) { FDescription = NormalizeLineBreaks(Value); }
void TDbObj::SetSource(const std::string& Value) { FSource = NormalizeLineBreaks(Value); }

namespace {
// On MSSQL with case-insensitive identifiers, names are upper-cased when set, so "dbo" and "DBO"
// become equal.
bool UpperCaseNames(const TDbObj& Obj) {
    return Obj.GetServerType() == stMSSQL && Obj.Container &&
           !Obj.Container->MSSQLServerOptions.MSSQLCompareOptions.CaseSensitiveIdentifiers;
}
} // namespace

void TDbObj::SetName(const std::string& Value) { Name = UpperCaseNames(*this) ? UpperCase(Value) : Value; }
void TDbObj::SetSchema(const std::string& Value) { Schema = UpperCaseNames(*this) ? UpperCase(Value) : Value; }

// With UseCounterpartDialect and a counterpart set, the server type and options come from the
// counterpart's container; GetServerType and the option getters all go through here.
TCustomObjs* TDbObj::DialectContainer() const {
    if (!Container) return nullptr;
    if (Container->UseCounterpartDialect && Container->CounterpartObjs) return Container->CounterpartObjs;
    return Container;
}

TServerType TDbObj::GetServerType() const {
    TCustomObjs* c = DialectContainer();
    return c ? c->ServerType() : stNone;
}

TIBServerOptions* TDbObj::GetIBServerOptions() const {
    TCustomObjs* c = DialectContainer();
    return c ? &c->IBServerOptions : nullptr;
}

TMSSQLServerOptions* TDbObj::GetMSSQLServerOptions() const {
    TCustomObjs* c = DialectContainer();
    return c ? &c->MSSQLServerOptions : nullptr;
}

TCustomSQLExec* TDbObj::GetSQLExec() const { return Container ? Container->SQLExec() : nullptr; }

// Only when the object's old body is held by an attachment or a transaction does the exec get a
// commit. For an attachment a connect follows it. Without an exec nothing is added.
void TDbObj::LetGoOfOldBody() {
    TCustomSQLExec* exec = GetSQLExec();
    const bool attachment = exec && HeldByAttachment();
    if (!exec || !(attachment || HeldByTransaction())) return;
    exec->AddCommit();
    if (attachment) exec->AddConnect();
}

// Without a container every kind of object is compared.
TCmpObjSetType TDbObj::GetCompareObjects() const {
    return Container ? Container->CompareObjects : TCmpObjSetType::All();
}

std::string TDbObj::GetNamePrefix() const { return Container ? Container->GetNamePrefix() : std::string(); }

// The prefix is removed only when the name starts with it: prefix DEV_ turns DEV_T1 into T1, while
// T1 stays T1.
std::string TDbObj::GetNameWithoutPrefix() const {
    std::string prefix = GetNamePrefix();
    if (!prefix.empty() && Name.compare(0, prefix.size(), prefix) == 0) return Name.substr(prefix.size());
    return Name;
}

// The own prefix is swapped for the counterpart's: DEV_T1 with the counterpart prefix PRD_ gives
// PRD_T1; without a counterpart the name is returned unprefixed.
std::string TDbObj::GetNameForCounterpart() const {
    std::string prefix;
    if (Container && Container->CounterpartObjs) prefix = Container->CounterpartObjs->GetNamePrefix();
    return prefix + GetNameWithoutPrefix();
}

// Only InterBase options choose the mode; every other case gives udDescribe.
TUpdateDescriptionType TDbObj::GetUpdateDescriptionMode() const {
    if (GetServerType() == stInterBase)
        if (TIBServerOptions* o = GetIBServerOptions()) return o->IBCompareOptions.UpdateDescriptionMode;
    return udDescribe;
}

// The counterpart gets the same value, so both sides agree on existence.
void TDbObj::SetExists(bool Value) {
    Exists = Value;
    if (Counterpart) Counterpart->Exists = Value;
}

// The schema is added by KeyOfName, so index IX on table T in schema dbo is keyed "dbo.T.IX".
std::string TDbObj::GetKeyName() const {
    const TServerType type = GetServerType();
    // An index is keyed within its table.
    if ((type == stMSSQL || type == stPostgreSQL) && Kind == dboIndex && !GetOwnerName().empty())
        return KeyOfName(Schema, GetOwnerName() + "." + Name);
    return KeyOfName(Schema, Name);
}

// Schema dialects key as "schema.name" (S and T give "S.T"), or as the bare name when the schema
// is empty.
std::string TDbObj::KeyOfName(const std::string& ASchema, const std::string& AName) const {
    switch (GetServerType()) {
    case stMSSQL:
    case stPostgreSQL:
    case stASA:
    case stOracle:
    case stDB2:
        return ASchema.empty() ? AName : ASchema + "." + AName;
    default: {
        std::string prefix = GetNamePrefix();
        // The key keeps the prefix's last character, so DEV_T1 with the prefix DEV_ is _T1.
        if (!prefix.empty() && AName.compare(0, prefix.size(), prefix) == 0) return AName.substr(prefix.size() - 1);
        return AName;
    }
    }
}

// A nameless object is shown by its system name, or else by its create SQL. On ASA the owner is
// prefixed to the unprefixed name.
std::string TDbObj::GetDisplayName() {
    std::string name = GetNameWithoutPrefix();
    if (name.empty()) return !SystemName().empty() ? SystemName() : GetCreateSQL();
    switch (GetServerType()) {
    case stASA:
        return DbOwner().empty() ? name : DbOwner() + "." + name;
    case stMSSQL:
    case stPostgreSQL:
    case stDB2:
        return IsColumn() ? GetName() : GetQualifiedName();
    default:
        return name;
    }
}

// Generic servers quote by the container's QuoteOption; the others by server type, version and SQL
// dialect. ib is never null here because a container exists.
std::string TDbObj::QuoteName(const std::string& AName) const {
    if (!Container) return AName;
    TServerType type = GetServerType();
    if (type == stGeneric) return QuoteNameForOption(AName, Container->QuoteOption);
    const TIBServerOptions* ib = GetIBServerOptions();
    return QuoteNameForServer(AName, type, ib->SQLServerVersion, ib->SQLDialect);
}

// On ASA, tables, procedures and views take their owner, or an unquoted DBA when none is set. On
// schema dialects a non-column object with a schema takes the quoted schema.
std::string TDbObj::GetQualifiedName() {
    TServerType type = GetServerType();
    if (type == stASA && (Kind == dboTable || Kind == dboProcedure || Kind == dboView))
        return (DbOwner().empty() ? std::string("DBA") : QuoteName(DbOwner())) + "." + QuoteName(Name);
    if ((type == stOracle || type == stMSSQL || type == stPostgreSQL || type == stDB2) && !IsColumn() && !Schema.empty())
        return QuoteName(Schema) + "." + QuoteName(Name);
    return QuoteName(Name);
}

// Only PostgreSQL views are flattened: each CRLF, CR or LF becomes a space, then runs of spaces
// shrink to one, so "SELECT\r\n  a" becomes "SELECT a". Two views differing only in layout then
// compare equal.
std::string TDbObj::GetCompareSQL() {
    std::string sql = GetCreateSQL();
    if (Kind != dboView || GetServerType() != stPostgreSQL) return sql;
    std::string flat;
    flat.reserve(sql.size());
    for (size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] == '\r' && i + 1 < sql.size() && sql[i + 1] == '\n') {
            flat += ' ';
            ++i;
        } else if (sql[i] == '\r' || sql[i] == '\n') {
            flat += ' ';
        } else {
            flat += sql[i];
        }
    }
    std::string out;
    for (char c : flat)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    return out;
}

std::string TDbObj::GetCreateStatement() {
    // The exec gets the schema even when NoScript makes the statement empty.
    if (TCustomSQLExec* exec = GetSQLExec()) exec->SetSchemaName(Schema);
    return NoScript ? std::string() : GetCreateSQL();
}

// Each statement starts with a comment line naming the object and its class. Kinds not listed get
// only that line.
std::string TDbObj::GetDropSQL() {
    std::string sql = "/* Drop: " + Name + " (" + ClassName() + ")" + " */" + "\r\n";
    switch (Kind) {
    case dboFunction: return sql + "DROP EXTERNAL FUNCTION " + QuoteName(Name);
    case dboException: return sql + "DROP EXCEPTION " + QuoteName(Name);
    case dboIndex: return sql + "DROP INDEX " + QuoteName(Name);
    case dboDomain: return sql + "DROP DOMAIN " + QuoteName(Name);
    case dboCollation: return sql + "DROP COLLATION " + QuoteName(Name);
    case dboRule: return sql + "DROP RULE " + QuoteName(Name);
    case dboDefault: return sql + "DROP DEFAULT " + QuoteName(Name);
    // A column is dropped through ALTER TABLE on its owner.
    case dboField: return sql + "ALTER TABLE " + QuoteName(GetOwnerName()) + " DROP " + QuoteName(Name);
    default: return sql;
    }
}

std::string TDbObj::GetAlterSQL() { return "/* Alter <...> */"; }

// A stored text, when present, wins over a freshly built one.
std::string TDbObj::GetStoredSQL() { return !StoredSQL.empty() ? StoredSQL : GetCreateSQL(); }

std::string CommentSafe(const std::string& Text) {
    std::string safe;
    safe.reserve(Text.size());
    for (char c : Text) {
        // "*/" would end the comment and run the rest of the text as SQL.
        if (c == '/' && !safe.empty() && safe.back() == '*') safe += ' ';
        safe += c;
    }
    return safe;
}

// ASA gets a line comment starting with "%". Every other server gets a block comment with
// CommentSafe text.
std::string TDbObj::MakeComment(const std::string& Text) const {
    if (GetServerType() == stASA) return "% " + Text;
    return "/* " + CommentSafe(Text) + " */";
}

std::string TDbObj::GetDescriptionSQL() {
    // Empty when the object is not scripted or descriptions are not compared.
    if (NoScript || !GetCompareObjects().Contains(coDescription)) return {};
    return DescriptionStatement(*this, GetDescriptionSubject());
}

// First column whose name matches exactly; nullptr when none does.
TDbObj* TDbObj::FindColumn(const std::string& AName) const {
    for (int i = 0; i < GetColumnCount(); ++i)
        if (TDbObj* c = GetColumn(i); c && c->Name == AName) return c;
    return nullptr;
}

// Only active entries count; an entry naming the object itself is ignored.
bool TDbObj::HasMissingDependency() const {
    for (int i = 0; i < DependsOn.Count(); ++i) {
        const TDependObj* e = DependsOn.Items(i);
        if (e->Active && e->Ref && e->Ref != this && !e->Ref->GetExists()) return true;
    }
    return false;
}

// Returns the first dependency that is left out and does not exist; unlike HasMissingDependency,
// inactive entries count too.
TDbObj* TDbObj::ReadsLeftOut() const {
    for (int i = 0; i < DependsOn.Count(); ++i) {
        TDbObj* ref = DependsOn.Items(i)->Ref;
        if (ref && ref != this && ref->LeftOut && !ref->GetExists()) return ref;
    }
    return nullptr;
}

// The warning is written once, on the first call, and only when an exec exists. Always returning
// true lets callers write "return LeaveOut(...)".
bool TDbObj::LeaveOut(const std::string& Warning) {
    if (TCustomSQLExec* exec = GetSQLExec(); exec && !LeftOut) exec->AddComment(MakeComment(Warning));
    LeftOut = true;
    return true;
}

// The first dependency through which the object declares a type, where that object reports a kept
// array type, leaves this routine out.
bool TDbObj::LeaveOutForKeptArray(const std::string& What) {
    // A view's CAST names a type too, but runs outside PSQL.
    if (Kind != dboProcedure && Kind != dboTrigger && Kind != dboPackage && Kind != dboPackageBody) return false;
    for (int i = 0; i < DependsOn.Count(); ++i) {
        const TDependObj* e = DependsOn.Items(i);
        const std::string kept = e->DeclaresType && e->Ref && e->Ref != this ? e->Ref->KeptArrayType() : std::string();
        if (!kept.empty())
            return LeaveOut("WARNING: " + What + " is left out: it declares a type by " + kept +
                            " (PSQL takes no array type)");
    }
    return false;
}

// The array check runs first. A column that is read is named as Table.Column.
bool TDbObj::LeaveOutForWhatItReads(const std::string& What) {
    if (LeaveOutForKeptArray(What)) return true;
    const TDbObj* read = ReadsLeftOut();
    if (!read) return false;
    const std::string name = read->IsColumn() ? QuoteName(read->GetOwnerName()) + "." + QuoteName(read->Name)
                                              : QuoteName(read->Name);
    return LeaveOut("WARNING: " + What + " is left out: it reads " + name + ", which the script leaves out");
}

// Without a master, false; the master's own objects, true. A target object asks whether the master
// files an object under the same key in that list.
bool TDbObj::MasterHolds(TObjListKind List) const {
    TCustomObjs* master = Container ? Container->GetMasterObjs() : nullptr;
    if (!master) return false;
    if (master == Container) return true;
    // Filed under keys: schema-qualified for some dialects, without the name prefix for others.
    return master->List(List).FindObj(GetKeyName()) != nullptr;
}

// The body counts as empty when it equals the empty body after trimming both.
bool TDbObj::BodyIsEmpty() const { return Trim(Source()) == Trim(GetEmptyBody()); }

// Without an exec the statement is not added anywhere.
void TDbObj::AddOwnStatement(const std::string& Text, TStatementKind StKind, const std::string& ObjName,
                             TDbObject ObjKind, uint8_t Action, const std::string& FieldName) {
    if (TCustomSQLExec* exec = GetSQLExec()) exec->AddStatement(Text, StKind, ObjName, ObjKind, Action, FieldName);
}

// Order: dependencies, the PostgreSQL schema, the left-out check, then the create statement and
// its descriptions. A left-out routine returns before MarkCreated. An existing object skips
// creation but is still marked created.
void TDbObj::CreateDependDef() {
    // A cycle of objects created with their dependencies (views, tables, columns) comes back
    // here while this object is still being handled: stop, it is written once.
    if (FCreating) return;
    const TWalkMark mark(FCreating);
    CreateDependencies();
    TCustomSQLExec* exec = GetSQLExec();
    if (GetServerType() == stPostgreSQL && exec) exec->SetSchemaName(Schema);
    if (!GetExists() && (Kind == dboTrigger || Kind == dboProcedure) &&
        LeaveOutForWhatItReads((Kind == dboTrigger                                    ? "trigger "
                                : GetDescriptionSubject().Class == dcFunction ? "function "
                                                                              : "procedure ") +
                               QuoteName(Name)))
        return;
    if (!GetExists()) {
        if (Kind == dboProcedure) {
            AddOwnStatement(GetCreateStatement(), skProcedure, Name, dboProcedure, saCreate);
        } else if (Kind == dboTrigger) {
            AddOwnStatement(GetCreateStatement(), skTrigger, Name, dboTrigger, saCreate);
            SetCreatedBody(Source());
            // Once a trigger is written, its UsedBy entries are switched off.
            for (int i = 0; i < UsedBy.Count(); ++i) UsedBy.Items(i)->Active = false;
        } else {
            AddOwnStatement(GetCreateStatement(), skStatement, GetQualifiedName(), Kind, saCreate,
                            IsColumn() ? GetOwnerName() : std::string());
        }
        // A column's description is added only when non-empty. For a procedure, its own is added
        // when non-empty, every input parameter's always, and output parameters' only when
        // non-empty.
        if (exec && GetCompareObjects().Contains(coDescription)) {
            if (IsColumn() && !Description().empty()) {
                exec->AddDescription(this);
            } else if (Kind == dboProcedure) {
                if (!Description().empty()) exec->AddDescription(this);
                for (int i = 0; i < GetInputParamCount(); ++i) exec->AddDescription(GetInputParam(i));
                for (int i = 0; i < GetOutputParamCount(); ++i)
                    if (TDbObj* p = GetOutputParam(i); p && !p->Description().empty()) exec->AddDescription(p);
            }
        }
        // Marked existing, so a later CreateDependDef writes no second create statement.
        SetExists(true);
    }
    MarkCreated();
}

// A column first switches off its entries naming its owner table, so it never creates its own
// table.
void TDbObj::CreateDependencies() {
    if (IsColumn()) {
        for (int i = 0; i < DependsOn.Count(); ++i)
            if (TDependObj* e = DependsOn.Items(i); e->Ref && e->Ref->Name == GetOwnerName()) e->Active = false;
    }
    for (int i = 0; i < DependsOn.Count(); ++i) {
        TDependObj* e = DependsOn.Items(i);
        TDbObj* ref = e->Ref;
        if (!ref || !e->Active) continue;
        // a. A table: a computed column needs its table's plain columns only, unless it uses
        // another computed column of that table.
        // This rule runs whether or not the table exists yet: an existing table still creates
        // what it needs itself.
        if (ref->Kind == dboTable) {
            e->Active = false;
            if (IsColumn() && !Source().empty()) {
                // full is set when this column uses another computed column of the same table.
                bool full = false;
                for (int j = 0; j < DependsOn.Count(); ++j) {
                    TDbObj* r = DependsOn.Items(j)->Ref;
                    if (r && r->Kind == dboField && !r->Source().empty() && r->GetOwner() == ref) full = true;
                }
                const TCreatePhase phase(*ref, !full);
                ref->CreateDependDef();
            } else if (!(Kind == dboTable && Name == ref->Name)) {
                ref->CreateDependDef();
            }
            continue;
        }
        // A computed column (or another object that is no routine) calling a routine whose
        // parameter list changes, or a packaged routine, is written against the new form.
        if ((ref->Kind == dboProcedure || ref->Kind == dboPackage) && Kind != dboProcedure && Kind != dboTrigger)
            ref->PrepareForCaller();
        // Past the table and routine rules, existing dependencies need nothing more.
        if (ref->GetExists()) continue;
        // b. A column of a table.
        if (ref->Kind == dboField && ref->GetOwner() && ref->GetOwner()->Kind == dboTable) {
            e->Active = false;
            ref->CreateDependDef();
        } else if (Kind == dboTrigger && ref->Kind == dboView) {
            // c. A trigger's view: the entry stays active.
            ref->CreateDependDef();
        } else if (Kind == dboTable && ref->Kind == dboField && ref->GetOwnerName() == Name) {
            // d. A column of this very table.
            e->Active = false;
        } else if (ref->Kind == dboProcedure) {
            // e. A procedure the target does not have: created whole where the dialect needs
            // it, elsewhere as a stub that breaks cycles among procedures.
            // The target files its procedures under their keys (schema, name prefix), the
            // same keys the two sides are paired by.
            TCustomObjs* target = Container ? Container->GetTargetObjs() : nullptr;
            // The target already has the procedure under the same key: nothing is written and the
            // entry stays active.
            if (target && target->FindProcedure(ref->GetKeyName())) continue;
            TServerType type = GetServerType();
            if (type == stPostgreSQL || type == stASE || (type == stMSSQL && ref->GetReturnsTable())) {
                ref->CreateDependDef();
            } else {
                // The stub is written as saCreateEmpty. The procedure is marked emptied and
                // existing, so walks that meet it later do not create it again.
                AddOwnStatement(ref->GetStubCreateSQL(), skProcedure, ref->Name, dboProcedure, saCreateEmpty);
                ref->SetBodyEmptied(true);
                ref->SetExists(true);
            }
            e->Active = false;
        } else if (ref->Kind == dboView) {
            // f. A view.
            if (!(Kind == dboView && Name == ref->Name)) ref->CreateDependDef();
            e->Active = false;
        }
    }
}

void TDbObj::DoDrop() {
    // FDropping ends a walk that comes back to an object already being dropped.
    if (!GetExists() || FDropping) return;
    // Tables and generators both sides have are altered, never dropped and re-created, so
    // their rows and values survive.
    if ((Kind == dboTable && MasterHolds(olTables)) || (Kind == dboGenerator && MasterHolds(olGenerators))) return;
    const TWalkMark mark(FDropping);
    DropDependents();
    // Checked again after the dependents are handled; only an object that still exists writes its
    // DROP.
    if (GetExists()) {
        // The comment goes with the object on the server: made again, a target object has none,
        // and the passes that compare comments write the master's after it.
        const bool target = !IsMasterObject(*this);
        if (target) SetDescription({});
        if (Kind == dboTable || Kind == dboView)
            for (int i = 0; i < GetColumnCount(); ++i)
                if (TDbObj* c = GetColumn(i)) {
                    c->SetExists(false);
                    if (target) c->SetDescription({});
                }
        // An unnamed constraint is dropped under its system name.
        std::string objName = (Kind == dboConstraint || Kind == dboPKey || Kind == dboFKey || Kind == dboUnique ||
                               Kind == dboCheck) && Name.empty()
                                  ? SystemName()
                                  : Name;
        AddOwnStatement(GetDropSQL(), skStatement, objName, Kind, saDrop, IsColumn() ? GetOwnerName() : std::string());
        SetExists(false);
    }
    // MarkDropped runs even when no DROP was written.
    MarkDropped();
}

// For each user: entries for a column's own table are switched off, existing views switched on,
// and users that do not exist switched off. An active entry is consumed and then handled by kind.
void TDbObj::DropDependents() {
    TServerType type = GetServerType();
    for (int i = 0; i < UsedBy.Count(); ++i) {
        TDependObj* e = UsedBy.Items(i);
        TDbObj* ref = e->Ref;
        if (!ref) continue;
        if (IsColumn() && ref->Name == GetOwnerName()) e->Active = false;
        if (ref->Kind == dboView && ref->GetExists()) e->Active = true;
        if (!ref->GetExists()) e->Active = false;
        if (!e->Active) continue;
        e->Active = false;
        if (ref->Kind == dboProcedure) {
            // Except on ASE, a procedure using this object has its body emptied rather than being
            // dropped.
            if (type != stASE && !ref->BodyIsEmpty()) ref->EmptyBody(true);
        } else if (ref->Kind == dboPackage && type == stInterBase) {
            // Its body would keep this object from going, as a routine's would.
            ref->ReleaseBody("drop " + Name);
        } else if (Kind == dboView && ref->Kind == dboField && !ref->Source().empty()) {
            ref->DoDrop();
        } else if (ref->Kind == dboView) {
            // A view already being dropped further up a cycle writes its own DROP there.
            if (!ref->FDropping) {
                ref->DoDrop();
                ref->SetExists(false);
            }
        } else if (ref->Kind == dboTrigger) {
            LetTriggerGo(*ref);
        } else if (ref->Kind == dboGrant) {
            ref->SetExists(false);
        } else {
            // Kept active, so the entry still counts for later walks.
            e->Active = true;  // no rule took the entry
        }
    }
    // A dropped procedure empties its own body, switching off what it reads. It then drops every
    // existing user still active that is not a column.
    if (Kind == dboProcedure) {
        if (!BodyIsEmpty()) {
            SetSource(GetEmptyBody());
            for (int i = 0; i < DependsOn.Count(); ++i) DependsOn.Items(i)->Active = false;
        }
        for (int i = 0; i < UsedBy.Count(); ++i) {
            TDependObj* e = UsedBy.Items(i);
            if (e->Active && e->Ref && e->Ref->GetExists() && e->Ref->Kind != dboField) {
                e->Ref->DoDrop();
                e->Active = false;
            }
        }
    }
}

void TDbObj::LetTriggerGo(TDbObj& Trigger) {
    const TServerType type = GetServerType();
    if (type == stPostgreSQL || type == stASE)
        Trigger.DoDrop();
    else
        Trigger.EmptyBody(true);  // marks the master's body for restoring
}

// ---- RegisterDependency ----

void RegisterDependency(TCustomObjs* Container, TDbObj* Obj, TDbObj* Other, const std::string& FieldName,
                        int RefColumn, int RefLine) {
    // Nothing is recorded when either side is null.
    if (!Obj || !Other) return;
    std::string field = FieldName;
    if (!field.empty()) {
        // A column reference to a table or view is linked to the column itself; when the column is
        // missing, nothing is recorded.
        if (Other->Kind == dboTable || Other->Kind == dboView) {
            // A reference to one column is recorded on the column itself.
            Other = Other->FindColumn(field);
            if (!Other) return;
            field.clear();
        } else if (Obj->Kind == dboTable && (Other->Kind == dboDomain || Other->GetObjList() == olConstraints)) {
            // The table itself is linked to the domain or constraint first, then its named column
            // is linked below.
            RegisterDependency(Container, Obj, Other, {}, RefColumn, RefLine);
            Obj = Obj->FindColumn(field);
            if (!Obj) return;
            field.clear();
        } else if (Other->Kind == dboProcedure) {
            field.clear();
        }
    }
    // A pair already linked is not added again. Both lists are filled together, so UsedBy always
    // mirrors DependsOn.
    if (Obj->DependsOn.FindRef(Other)) return;
    // A field left over for any other kind of object records nothing.
    if (!field.empty()) return;
    Obj->DependsOn.Add(Other, RefColumn, RefLine);
    Other->UsedBy.Add(Obj, RefColumn, RefLine);
}

} // namespace qnl
