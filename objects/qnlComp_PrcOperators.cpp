// PostgreSQL operators and operator classes, and their passes; see qnlComp_Prc.h.
#include "objects/qnlComp_Prc.h"

#include "core/qnlCustomQuarnel.h"

namespace qnl {

namespace {


// An empty operand type becomes NONE, the word PostgreSQL uses for a missing side of an operator.
std::string OrNone(const std::string& Type) { return Type.empty() ? std::string("NONE") : Type; }

// "schema." with the schema quoted; nothing without a schema (".name" is not PostgreSQL).
std::string SchemaPrefix(const TDbObj& Obj) {
    return Obj.Schema.empty() ? std::string() : Obj.QuoteName(Obj.Schema) + ".";
}

// A function name as the target takes it: "schema.function" is two names, each quoted on its
// own; a part already in double quotes stays as it is.
std::string QuoteFunctionName(const TDbObj& Obj, const std::string& Name) {
    // Splits only at dots outside double quotes: for "a.b".f the quote toggles quoted, so the
    // first dot stays inside the part, the quoted "a.b" is kept as written, and f alone goes
    // through QuoteName.
    std::string s, part;
    bool quoted = false;
    auto flush = [&]() {
        // A part counts as already quoted only when it is at least two characters long and both
        // starts and ends with a double quote.
        const bool written = part.size() >= 2 && part.front() == '"' && part.back() == '"';
        s += written ? part : Obj.QuoteName(part);
        part.clear();
    };
    for (char c : Name) {
        if (c == '"') quoted = !quoted;
        if (c == '.' && !quoted) {
            flush();
            s += '.';
            continue;
        }
        part += c;
    }
    // The text after the last unquoted dot is written here, because the loop flushes only at a
    // dot.
    flush();
    return s;
}

// Every pass below writes nothing unless master, target and executor are all present and the
// target is PostgreSQL.
bool PostgreSQLTarget(TCustomQuarnel& Q) {
    const TCustomObjs* target = Q.GetTargetObjs();
    return Q.GetMasterObjs() && target && Q.SQLExec() && target->ServerType() == stPostgreSQL;
}

// A master object is created only when it is scriptable, has no target partner and is not already
// marked as existing.
void CreateMissing(TCustomQuarnel& Q, TObjListKind Kind) {
    if (!PostgreSQLTarget(Q)) return;
    const TDbObjList& list = Q.GetMasterObjs()->List(Kind);
    for (int i = 0; i < list.Count(); ++i)
        if (TDbObj* m = list.Obj(i); !m->NoScript && !m->Counterpart && !m->GetExists()) m->CreateDependDef();
}

// Neither kind has an ALTER form: a changed one is dropped and created again.
void RecreateChanged(TCustomQuarnel& Q, TObjListKind Kind) {
    if (!PostgreSQLTarget(Q)) return;
    const TDbObjList& list = Q.GetMasterObjs()->List(Kind);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* m = list.Obj(i);
        TDbObj* t = m->Counterpart;
        // Any difference in the full CREATE texts, clause order or quoting included, makes the
        // pair count as changed; the drop comes first so the new CREATE does not meet the old
        // object of the same key.
        if (m->NoScript || !t || m->GetCreateSQL() == t->GetCreateSQL()) continue;
        t->DoDrop();
        m->CreateDependDef();
    }
}

// The existence check skips target objects an earlier step has already marked gone, so none is
// dropped twice.
void DropUnpaired(TCustomQuarnel& Q, TObjListKind Kind) {
    if (!PostgreSQLTarget(Q)) return;
    const TDbObjList& list = Q.GetTargetObjs()->List(Kind);
    for (int i = 0; i < list.Count(); ++i)
        if (TDbObj* t = list.Obj(i); !t->NoScript && !t->Counterpart && t->GetExists()) t->DoDrop();
}

} // namespace

// ---- TOprData ----

std::string TOprData::GetArgsText() const {
    // For a prefix operator on int4 (LeftArg empty, RightArg "int4") this gives "(NONE, int4)".
    return "(" + OrNone(LeftArg) + ", " + OrNone(RightArg) + ")";
}

// The argument text is part of the key, so two operators with the same symbol and schema but
// different operand types pair separately.
std::string TOprData::GetKeyName() const { return Schema + "." + Name + " " + GetArgsText(); }

std::string TOprData::GetCreateSQL() {
    // The symbol is written unquoted after the schema; only the procedure name goes through
    // quoting. PROCEDURE always comes first, so every later clause begins with a comma.
    std::string s =
        "CREATE OPERATOR " + SchemaPrefix(*this) + Name + "(" + CRLF + "PROCEDURE = " + QuoteFunctionName(*this, ProcedureName);
    const std::pair<const char*, const std::string*> valued[] = {
        {"LEFTARG = ", &LeftArg},       {"RIGHTARG = ", &RightArg}, {"COMMUTATOR = ", &Commutator},
        {"NEGATOR = ", &Negator},       {"RESTRICT = ", &RestrictProc}, {"JOIN = ", &JoinProc}};
    for (const auto& [clause, value] : valued)
        if (!value->empty()) s += "," + std::string(CRLF) + clause + *value;
    if (Hashes) s += "," + std::string(CRLF) + "HASHES";
    if (Merges) s += "," + std::string(CRLF) + "MERGES";
    const std::pair<const char*, const std::string*> sorts[] = {
        {"SORT1 = ", &Sort1}, {"SORT2 = ", &Sort2}, {"LTCMP = ", &LtCmp}, {"GTCMP = ", &GtCmp}};
    for (const auto& [clause, value] : sorts)
        if (!value->empty()) s += "," + std::string(CRLF) + clause + *value;
    return s + ")";
}

// DROP names the argument types too, since the symbol alone does not pick one overload.
std::string TOprData::GetDropSQL() { return "DROP OPERATOR " + SchemaPrefix(*this) + Name + GetArgsText(); }

// ---- operator classes ----

std::string TOpcOprData::GetText() const {
    std::string s = "OPERATOR " + std::to_string(StrategyNumber) + " " + OperatorName;
    // Operand types appear only when at least one is set: strategy 1, operator "<", LeftType
    // "int4" and RightType empty give "OPERATOR 1 < (int4, NONE)".
    if (!LeftType.empty() || !RightType.empty()) s += " (" + OrNone(LeftType) + ", " + OrNone(RightType) + ")";
    return s;
}

std::string TOpcFncData::GetText() const {
    std::string args;
    for (int i = 0; i < ArgTypes.Count(); ++i) args += (i ? ", " : "") + ArgTypes[i];
    // Without an owner class there is no QuoteName to call, so the function name is written as
    // stored.
    return "FUNCTION " + std::to_string(SupportNumber) + " " + (Owner ? QuoteFunctionName(*Owner, FunctionName) : FunctionName) +
           "(" + args + ")";
}

// The key has no schema; the index method tells apart classes of one name for different methods.
std::string TOpcData::GetKeyName() const { return Name + "(" + IndexMethod + ")"; }

std::string TOpcData::GetCreateSQL() {
    // A type name is no identifier to quote (int4, character varying, numeric(10,2)).
    std::string s = "CREATE OPERATOR CLASS " + SchemaPrefix(*this) + QuoteName(Name) + (IsDefault ? " DEFAULT" : "") +
                    " FOR TYPE " + ForType + " USING " + IndexMethod + " AS" + CRLF;
    std::vector<std::string> items;
    for (const auto& o : OperatorEntries) items.push_back(o->GetText());
    for (const auto& f : FunctionEntries) items.push_back(f->GetText());
    if (!StorageType.empty()) items.push_back("STORAGE " + StorageType);
    // Items are joined by a comma and CRLF with nothing after the last; with no entries and no
    // storage type the text ends at "AS" and its line break.
    for (size_t i = 0; i < items.size(); ++i) s += items[i] + (i + 1 < items.size() ? "," + std::string(CRLF) : "");
    return s;
}

std::string TOpcData::GetDropSQL() {
    // USING is part of the statement, because the class is identified by its name and index method
    // together.
    return "DROP OPERATOR CLASS " + SchemaPrefix(*this) + QuoteName(Name) + " USING " + IndexMethod;
}

// ---- passes ----

void WriteCreateOperators(TCustomQuarnel& Q) { CreateMissing(Q, olOperators); }
void WriteCreateOperatorClasses(TCustomQuarnel& Q) { CreateMissing(Q, olOperatorClasses); }
void WriteAlterOperators(TCustomQuarnel& Q) { RecreateChanged(Q, olOperators); }
void WriteAlterOperatorClasses(TCustomQuarnel& Q) { RecreateChanged(Q, olOperatorClasses); }
void WriteDropOperators(TCustomQuarnel& Q) { DropUnpaired(Q, olOperators); }
void WriteDropOperatorClasses(TCustomQuarnel& Q) { DropUnpaired(Q, olOperatorClasses); }

} // namespace qnl
