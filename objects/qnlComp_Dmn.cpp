// Implements domains, user types and conversions with their passes; see qnlComp_Dmn.h. The
// InterBase/Firebird alteration of a domain is in qnlComp_DmnAlter.cpp.
#include "objects/qnlComp_Dmn.h"

#include "core/qnlCustomQuarnel.h"
#include "core/qnlSQL_Exec.h"
#include "objects/qnlComp_Viw.h"
#include "objects/qnlPassSection.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qnl {

namespace {


// Returns the object as a domain only when it is non-null, its Kind is dboDomain and the cast
// succeeds; otherwise it returns null, so callers can test and use the result in one step.
TDmnData* AsDomain(TDbObj* Obj) { return Obj && Obj->Kind == dboDomain ? dynamic_cast<TDmnData*>(Obj) : nullptr; }

} // namespace

// ---- TPGTypeOptions ----

std::string TPGTypeOptions::GetText() const {
    // Attributes take precedence: when there are any, the composite form " AS (...)" is written
    // and every base type option below is ignored.
    if (Attributes.Count() > 0) {
        // Each attribute is written on its own line, and a comma and line break separate it from
        // the next, so the closing parenthesis follows the last attribute directly.
        std::string s = " AS (" + std::string(CRLF);
        for (int i = 0; i < Attributes.Count(); ++i)
            s += (i ? "," + std::string(CRLF) : std::string()) + Attributes.Column(i)->GetCreateSQL();
        return s + ")";
    }
    std::string s;
    // Every option is followed by a comma and a line break; the separator after the last option is
    // cut off at the end.
    auto option = [&s](const std::string& Text) { s += Text + "," + CRLF; };
    auto text = [&option](const char* Keyword, const std::string& Value) {
        // Options with an empty value are left out, so only the functions and settings that were
        // given appear in the text.
        if (!Value.empty()) option(Keyword + Value);
    };
    text("INPUT = ", Input);
    text("OUTPUT = ", Output);
    text("RECEIVE = ", Receive);
    text("SEND = ", Send);
    text("ANALYZE = ", Analyze);
    // A negative length means the length is not set; a length of zero is still written.
    if (InternalLength >= 0) option("INTERNALLENGTH = " + std::to_string(InternalLength));
    if (ExternalLength >= 0) option("EXTERNALLENGTH = " + std::to_string(ExternalLength));
    if (PassedByValue) option("PASSEDBYVALUE");
    // An Alignment of 0 means no ALIGNMENT clause; any other value is written as its data type
    // name in lower case.
    if (Alignment != 0) option("ALIGNMENT = " + LowerCase(DataTypeName(Alignment)));
    text("STORAGE = ", Storage);
    text("DEFAULT = ", Default);
    if (Element) option("ELEMENT = " + Element->GetCreateSQL());
    if (!Delimiter.empty()) option("DELIMITER = " + QuoteSQLString(Delimiter, stPostgreSQL));
    // Removes the trailing comma and line break that option added after the last entry; the size
    // check keeps an empty option list untouched.
    if (s.size() >= 3) s.resize(s.size() - 3);
    // With only Input "a" and PassedByValue set, the result is "(", a line break, "INPUT = a,", a
    // line break, "PASSEDBYVALUE)". With nothing set, it is an empty pair of parentheses around
    // one line break.
    return "(" + std::string(CRLF) + s + ")";
}

// ---- TDmnData ----

TDmnData::TDmnData(TCustomObjs* AContainer) : TDbObj(AContainer) {
    Kind = dboDomain;
    // The type field holds the domain's underlying type, nullability and check. It is built with
    // the same container and with this domain as its owner.
    TypeField = std::make_unique<TFldData>(AContainer, this);
}

// The destructor clears the methods and the columns of every attribute list first and releases the
// type field last.
TDmnData::~TDmnData() {
    Methods.clear();
    Attributes.ClearColumns();
    AddedAttributes.ClearColumns();
    PGOptions.Attributes.ClearColumns();
    TypeField.reset();
}

TDescriptionSubject TDmnData::GetDescriptionSubject() {
    TDescriptionSubject s{dcDomain};
    // Marks XML schema collections in the description subject, so their descriptions can be
    // handled apart from ordinary domains.
    s.XmlSchemaCollection = IsXmlSchemaCollection();
    return s;
}

// Writes each column on its own line, with lines after the first indented three spaces. When
// WithMethods is set and methods exist, the last column also gets a comma and line break, and the
// parenthesis is left open for the method list to close. Two columns without methods give "  (a
// NUMBER," then "   b DATE)". An empty list gives an empty string.
std::string TDmnData::AttributeList(const TColumnNameList& List, bool WithMethods) {
    if (List.Count() == 0) return {};
    const bool methodsClose = WithMethods && !Methods.empty();
    std::string s = "  (";
    for (int i = 0; i < List.Count(); ++i) {
        if (i > 0) s += "   ";
        s += List.Column(i)->GetCreateSQL();
        if (i + 1 < List.Count() || methodsClose) s += "," + std::string(CRLF);
    }
    return methodsClose ? s : s + ")";
}

// The methods are joined one per line and end with ")", which closes the parenthesis that
// AttributeList left open for them.
std::string TDmnData::OracleTypeText() {
    std::string methods;
    for (size_t i = 0; i < Methods.size(); ++i)
        methods += (i ? "," + std::string(CRLF) : std::string()) + Methods[i]->GetCreateSQL();
    if (!Methods.empty()) methods += ")";

    std::string s = "CREATE OR REPLACE TYPE " + Name;
    // TIMESTAMP and OID go on a line of their own between the type name and its body; if neither
    // is set, the body follows the name directly.
    if (!TimeStamp.empty() || !Oid.empty()) {
        s += CRLF;
        if (!TimeStamp.empty()) s += "   TIMESTAMP " + QuotedStr(TimeStamp);
        if (!Oid.empty()) s += " OID " + QuotedStr(Oid);
        s += CRLF;
    }
    const std::string type = TypeField->GetCreateSQL();
    if (!SuperType.empty()) {
        // A subtype lists its own attributes and methods after UNDER.
        s += " UNDER " + SuperType + CRLF + AttributeList(Attributes, true) + methods;
    } else {
        // A TypeKind of 5 takes IS and every other kind takes AS. Kind 2 writes OBJECT with
        // attributes and methods, kind 3 writes VARRAY(limit) OF the type field, and kinds 4 and 5
        // write TABLE OF it. Any other kind writes nothing after the keyword.
        s += TypeKind == 5 ? " IS " : " AS ";
        switch (TypeKind) {
        case 2: s += "OBJECT" + std::string(CRLF) + AttributeList(Attributes, true) + methods; break;
        case 3: s += "VARRAY(" + std::to_string(VarrayLimit) + ") OF " + type; break;
        case 4:
        case 5: s += "TABLE OF " + type; break;
        default: break;
        }
    }
    // A non-empty directive goes on a new line indented three spaces after the body.
    if (const std::string directive = Directive.GetText(); !directive.empty()) s += CRLF + std::string("   ") + directive;
    // Added attributes become a second statement, placed after a semicolon and a blank line.
    // AttributeList is called without methods, so its parenthesis is closed here. CASCADE is
    // appended only when Cascade is set.
    if (AddedAttributes.Count() > 0) {
        s += ";" + std::string(CRLF) + CRLF + "ALTER TYPE " + Name + " ADD ATTRIBUTE" + CRLF +
             AttributeList(AddedAttributes, false);
        if (Cascade) s += CRLF + std::string("   CASCADE");
    }
    return s;
}

std::string TDmnData::GetCreateSQL() {
    switch (GetServerType()) {
    case stMSSQL:
    case stASE:
        // An alias type is written as CREATE TYPE, with the schema prefix only when Schema is
        // non-empty, followed by FROM and the column text of the type field.
        if (IsAliasType)
            return "CREATE TYPE " + (Schema.empty() ? std::string() : QuoteName(Schema) + ".") + QuoteName(Name) +
                   " FROM " + TypeField->GetColumnSQL();
        // Other user types that are not XML schema collections use sp_addtype. The name, the base
        // type and the nullability word are each passed as Unicode string literals.
        if (!IsXmlSchemaCollection())
            return "EXEC sp_addtype N" + QuotedStr(Name) + ", N" + QuotedStr(BaseType) + ", N" +
                   QuotedStr(TypeField->Nullable ? "NULL" : "NOT NULL");
        // An XML schema collection is created under its BaseType keyword, with its source text as
        // a Unicode string literal.
        return "CREATE " + BaseType + " " + GetQualifiedName() + " AS N" + QuoteSQLString(Source(), stMSSQL);
    case stOracle: return OracleTypeText();
    case stPostgreSQL:
        // On PostgreSQL, PGOptions.IsType chooses between CREATE TYPE with the options text and
        // CREATE DOMAIN with the type field text.
        if (PGOptions.IsType) return "CREATE TYPE " + GetQualifiedName() + PGOptions.GetText();
        return "CREATE DOMAIN " + GetQualifiedName() + " " + TypeField->GetCreateSQL();
    // InterBase puts AS between the name and the type; the default case writes the type directly
    // after the name.
    case stInterBase: return "CREATE DOMAIN " + QuoteName(Name) + " AS " + TypeField->GetCreateSQL();
    default: return "CREATE DOMAIN " + QuoteName(Name) + " " + TypeField->GetCreateSQL();
    }
}

std::string TDmnData::GetCreateStatement() {
    // The TFullDefinition object lives for the duration of the base call below.
    const TFullDefinition full;
    return TDbObj::GetCreateStatement();
}

std::string TDmnData::GetDropSQL() {
    switch (GetServerType()) {
    case stOracle: return "DROP TYPE " + Name;
    case stASE: return "exec sp_droptype " + QuotedStr(Name);
    case stPostgreSQL: return (PGOptions.IsType ? "DROP TYPE " : "DROP DOMAIN ") + GetQualifiedName();
    case stMSSQL: {
        const TMSSQLServerOptions* o = GetMSSQLServerOptions();
        // A server option set to SQL Server 2000 drops the type through sp_droptype. Later
        // versions use DROP TYPE, or DROP followed by BaseType for an XML schema collection.
        if (o && o->SQLServerVersion == st_MSSQL2000) return "exec sp_droptype " + QuotedStr(Name);
        if (!IsXmlSchemaCollection()) return "DROP TYPE " + GetQualifiedName();
        return "DROP " + BaseType + " " + GetQualifiedName();
    }
    default: return TDbObj::GetDropSQL();
    }
}

// After the base dependencies, each active dependency on another domain has that domain's
// definition created first. The entry is then deactivated so the domain is not created a second
// time.
void TDmnData::CreateDependencies() {
    TDbObj::CreateDependencies();
    for (int i = 0; i < DependsOn.Count(); ++i) {
        TDependObj* e = DependsOn.Items(i);
        if (!e->Active || !AsDomain(e->Ref)) continue;
        e->Ref->CreateDependDef();
        e->Active = false;
    }
}

void TDmnData::DoDrop() {
    // FDropping stays marked while the base drop runs, and DropDependents releases routine
    // parameters only while it is set.
    const TWalkMark mark(FDropping);
    TDbObj::DoDrop();
}

// Only routines that have an input or output parameter whose DomainName equals this domain's name
// have their parameters released. The reason text names the domain.
void TDmnData::ReleaseProcedure(TDbObj& Procedure) {
    auto* t = dynamic_cast<TPrcData*>(&Procedure);
    if (!t) return;
    bool typed = false;
    // The short-circuit OR stops comparing once a match is found, but the loop still runs over
    // every parameter.
    for (int i = 0; i < t->InputCount(); ++i) typed = typed || t->InputParam(i)->DomainName == Name;
    for (int i = 0; i < t->OutputCount(); ++i) typed = typed || t->OutputParam(i)->DomainName == Name;
    if (typed) ReleaseRoutineParams(*t, "drop domain " + Name);
}

void TDmnData::DropDependents() {
    // While this domain is being dropped, procedures that use it have their parameters released
    // before the base class drops the dependents.
    if (FDropping)
        for (int i = 0; i < UsedBy.Count(); ++i)
            if (TDbObj* ref = UsedBy.Items(i)->Ref; ref && ref->Kind == dboProcedure) ReleaseProcedure(*ref);
    TDbObj::DropDependents();
    // A column that uses the domain is its own entry (dependencies on a column are filed on it).
    for (int i = 0; i < UsedBy.Count(); ++i) {
        TDependObj* e = UsedBy.Items(i);
        TDbObj* ref = e->Ref;
        if (!e->Active || !ref) continue;
        // Dependent domains and views are dropped whole, and their entries are deactivated. A
        // column keeps its entry; only the column's own dependents are dropped, and the column
        // itself stays.
        if (AsDomain(ref) || ref->Kind == dboView) {
            ref->DoDrop();
            e->Active = false;
        } else if (ref->Kind == dboField) {
            ref->DropDependents();
        }
    }
}

// ---- TCnvData ----

std::string TCnvData::GetCreateSQL() {
    // The conversion name and its function are both qualified by Schema, and the two encodings are
    // written as string literals. DEFAULT is added only when IsDefault is set.
    return "CREATE " + std::string(IsDefault ? "DEFAULT " : "") + "CONVERSION " + QuoteName(Schema) + "." +
           QuoteName(Name) + " FOR " + QuotedStr(SourceEncoding) + " TO " + QuotedStr(DestEncoding) + " FROM " +
           QuoteName(Schema) + "." + QuoteName(FunctionName);
}

// The drop names the conversion by schema and name only; no encodings are needed.
std::string TCnvData::GetDropSQL() { return "DROP CONVERSION " + QuoteName(Schema) + "." + QuoteName(Name); }

// ---- passes ----

std::vector<std::pair<TDbObj*, TFldData*>> DomainColumns(TCustomObjs& Target) {
    // Collects pairs of table and column from existing target tables, in table order and then
    // column order, for each existing column whose type is a domain.
    std::vector<std::pair<TDbObj*, TFldData*>> columns;
    const TDbObjList& tables = Target.List(olTables);
    for (int i = 0; i < tables.Count(); ++i) {
        TDbObj* table = tables.Obj(i);
        if (!table->GetExists()) continue;
        for (int c = 0; c < table->GetColumnCount(); ++c) {
            auto* column = dynamic_cast<TFldData*>(table->GetColumn(c));
            if (column && column->DataType == dtDomain && column->GetExists()) columns.emplace_back(table, column);
        }
    }
    return columns;
}

namespace {

// The section title of the domain passes, by the target's dialect.
std::string DomainSection(const TCustomObjs& Target, bool Create) {
    switch (Target.ServerType()) {
    // MSSQL and Oracle get their own section titles for user datatypes and types; every other
    // dialect gets the titles for domains.
    case stMSSQL: return Create ? "/* Create User datatypes... */" : "/* Drop user datatypes... */";
    case stOracle: return Create ? "/* Create types... */" : "/* Drop types... */";
    default: return Create ? "/* Create Domains... */" : "/* Drop domains... */";
    }
}

// For each domain that a column of an existing target table keeps its type on, because the
// script refused to change it: "T.C" of the first such column.
std::unordered_map<std::string, std::string> KeptColumnsByDomain(TCustomObjs& Target) {
    std::unordered_map<std::string, std::string> kept;
    // Only the first column that keeps its type is recorded for each domain, keyed by the column's
    // DomainName. Each part of the "T.C" text is quoted by its own object.
    for (const auto& [table, column] : DomainColumns(Target))
        if (column->KeepsType && !kept.count(column->DomainName))
            kept.emplace(column->DomainName, table->QuoteName(table->Name) + "." + column->QuoteName(column->Name));
    return kept;
}

// For each domain that a parameter of an existing target routine which the comparison leaves
// alone (routines not compared, or the routine ignored) is typed by: "P.A" of the first such
// parameter. Neither a new parameter list nor a drop may touch such a routine.
std::unordered_map<std::string, std::string> KeptParametersByDomain(const TCustomQuarnel& Q, TCustomObjs& Target) {
    std::unordered_map<std::string, std::string> kept;
    const TDbObjList& routines = Target.List(olProcedures);
    for (int i = 0; i < routines.Count(); ++i) {
        auto* r = dynamic_cast<TPrcData*>(routines.Obj(i));
        // A routine counts only if it exists in the target and is not scripted. Either procedures
        // are not compared at all, or the routine itself is NoScript.
        if (!r || !r->GetExists() || (Q.CompareObjects.Contains(coProcedure) && !r->NoScript)) continue;
        for (int p = 0; p < r->InputCount() + r->OutputCount(); ++p) {
            // One index runs over the inputs and then the outputs. With 2 inputs and 1 output, p =
            // 2 maps to OutputParam(0).
            TFldData* f = p < r->InputCount() ? r->InputParam(p) : r->OutputParam(p - r->InputCount());
            if (f && !kept.count(f->DomainName)) kept.emplace(f->DomainName, r->QuoteName(r->Name) + "." + f->QuoteName(f->Name));
        }
    }
    return kept;
}

} // namespace

void WriteCreateDomains(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomObjs* target = Q.GetTargetObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    // Each pass does nothing unless master, target and executor are all present.
    if (!master || !target || !exec) return;
    const TDbObjList& list = master->List(olDomains);
    bool opened = false;
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* d = list.Obj(i);
        // Only master domains that have no counterpart, are scripted and do not yet exist in the
        // target are created.
        if (d->Counterpart || d->NoScript || d->GetExists()) continue;
        // The section comment is written once, before the first domain created; if no domain
        // qualifies, no comment appears.
        if (!opened) exec->AddComment(DomainSection(*target, true));
        opened = true;
        // CreateDependDef lets the domains this one depends on be created before it.
        d->CreateDependDef();
        if (Q.CompareObjects.Contains(coDescription) && !d->Description().empty()) exec->AddDescription(d);
    }
}

void WriteAlterDomains(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomObjs* target = Q.GetTargetObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !target || !exec) return;
    const TDbObjList& list = master->List(olDomains);
    // Every paired target domain is first marked TargetDefinition. The recursion below alters only
    // domains that still carry the mark, and the mark is cleared once a domain is altered.
    for (int i = 0; i < list.Count(); ++i)
        if (TDmnData* m = AsDomain(list.Obj(i)); m && AsDomain(m->Counterpart))
            AsDomain(m->Counterpart)->TargetDefinition = true;
    const bool interBase = target->ServerType() == stInterBase;
    std::vector<TDmnData*> started;
    // A domain about to become NOT NULL moves columns onto others first: the server converts them
    // to the type such a domain has then, so its alteration comes before. Two domains that take
    // each other's columns cannot both: the move the server would refuse is left to the column pass.
    std::function<void(TDmnData&, TDmnData&)> alter = [&](TDmnData& m, TDmnData& t) {
        // The target is recorded before any recursion. If A takes columns from B and B from A, A
        // starts, B is altered from within A, and A is skipped inside B because it is already
        // started.
        started.push_back(&t);
        if (interBase)
            for (TDmnData* first : DomainsTakingColumnsEarly(Q, m, t)) {
                TDmnData* own = AsDomain(first->Counterpart);
                if (own && !own->NoScript && first->TargetDefinition &&
                    std::find(started.begin(), started.end(), first) == started.end())
                    alter(*own, *first);
            }
        // A domain that must wait for the table passes returns here with TargetDefinition still
        // set and no description written. WriteAlterDomainsAfterTables picks it up later.
        t.AltersAfterTables = interBase && DomainWaitsForTables(Q, m, t);
        if (t.AltersAfterTables) return;
        // InterBase gets the full alteration and PostgreSQL only its check constraint; other
        // dialects change nothing but the description.
        if (interBase)
            AlterDomain(Q, &m, &t);
        else if (target->ServerType() == stPostgreSQL)
            AlterDomainCheck(Q, &m, &t);
        t.TargetDefinition = false;
        if (Q.CompareObjects.Contains(coDescription) && m.Description() != t.Description()) exec->AddDescription(&m);
    };
    for (int i = 0; i < list.Count(); ++i) {
        TDmnData* m = AsDomain(list.Obj(i));
        TDmnData* t = m ? AsDomain(m->Counterpart) : nullptr;
        // Targets already altered through the recursion are skipped, so no domain is altered
        // twice.
        if (t && !m->NoScript && std::find(started.begin(), started.end(), t) == started.end()) alter(*m, *t);
    }
}

void WriteAlterDomainsAfterTables(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !exec) return;
    const TDbObjList& list = master->List(olDomains);
    for (int i = 0; i < list.Count(); ++i) {
        TDmnData* m = AsDomain(list.Obj(i));
        TDmnData* t = m ? AsDomain(m->Counterpart) : nullptr;
        if (!t || !t->AltersAfterTables) continue;
        // Both flags are cleared before the alteration, so calling this pass again does nothing
        // for the same domain.
        t->AltersAfterTables = false;
        t->TargetDefinition = false;
        exec->AddComment(m->MakeComment("Domain " + Q.QuoteName(m->Name) +
                                        " changes once the table passes have taken its columns off it"));
        AlterDomain(Q, m, t, true);
        if (Q.CompareObjects.Contains(coDescription) && m->Description() != t->Description()) exec->AddDescription(m);
    }
}

void WriteDropDomains(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomObjs* target = Q.GetTargetObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !target || !exec) return;
    std::vector<TDbObj*> drops;
    const TDbObjList& list = target->List(olDomains);
    // Who keeps which domain, gathered once for all the domains that go (nothing changes while
    // they are looked at).
    std::optional<std::unordered_map<std::string, std::string>> keptColumns, keptParameters;
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* d = list.Obj(i);
        // Candidates are scripted target domains that exist and have no counterpart in the master.
        if (d->NoScript || d->Counterpart || !d->GetExists()) continue;
        // The column and parameter maps are built only when the first candidate appears, so a run
        // with nothing to drop does not scan tables or routines.
        if (!keptColumns) {
            keptColumns = KeptColumnsByDomain(*target);
            keptParameters = KeptParametersByDomain(Q, *target);
        }
        // A column whose change to the master's type was refused still uses the domain: the
        // server would refuse the drop on every run.
        if (const auto user = keptColumns->find(d->Name); user != keptColumns->end()) {
            exec->AddComment(d->MakeComment("WARNING: domain " + Q.QuoteName(d->Name) + " is not dropped: " +
                                            user->second + " keeps its type and still uses it"));
            continue;
        }
        if (const auto user = keptParameters->find(d->Name); user != keptParameters->end()) {
            exec->AddComment(d->MakeComment("WARNING: domain " + Q.QuoteName(d->Name) + " is not dropped: parameter " +
                                            user->second + " of a routine the comparison leaves alone still uses it"));
            continue;
        }
        // A domain is dropped only when neither a kept column nor an untouched routine parameter
        // still uses it.
        drops.push_back(d);
    }
    // The master's views that read a dropped domain come back right after it.
    for (TDbObj* d : drops)
        for (int i = 0; i < d->UsedBy.Count(); ++i)
            if (auto* v = dynamic_cast<TViwData*>(d->UsedBy.Items(i)->Ref); v && master->FindView(v->GetKeyName()))
                v->SetRecreate(true);
    TPassSection section(*exec, DomainSection(*target, false));
    // The drop section is opened before each drop, with the drop title chosen for the target
    // dialect.
    for (TDbObj* d : drops) {
        section.Open();
        d->DoDrop();
    }
    // Views flagged by a column change alone are left to the view alter pass.
    if (drops.empty()) return;
    // Each flagged target view is dropped and then rebuilt from its master counterpart. The
    // master's SQL is copied into the target view, and both flags are cleared so the view alter
    // pass does not act on the view again.
    const TDbObjList& views = target->List(olViews);
    for (int i = 0; i < views.Count(); ++i) {
        auto* v = dynamic_cast<TViwData*>(views.Obj(i));
        if (!v || !v->GetRecreate()) continue;
        v->DoDrop();
        if (auto* m = dynamic_cast<TViwData*>(v->Counterpart)) {
            m->CreateDependDef();
            v->CurrentSQL = m->CurrentSQL;
            m->SetRecreate(false);
        }
        v->SetRecreate(false);
    }
}

// The only check compared is the CheckSource of the type field; if it is equal, nothing is
// written.
void AlterDomainCheck(TCustomQuarnel& Q, TDmnData* Master, TDmnData* Target) {
    TCustomSQLExec* exec = Q.SQLExec();
    if (!Master || !Target || !exec) return;
    const std::string& m = Master->TypeField->Rare().CheckSource;
    if (m == Target->TypeField->Rare().CheckSource) return;
    const std::string head = "ALTER DOMAIN " + Master->GetQualifiedName();
    // An empty master check gives DROP CONSTRAINT. Otherwise the master's check source follows ADD
    // CHECK directly.
    exec->AddStatement(m.empty() ? head + " DROP CONSTRAINT" : head + " ADD CHECK" + m, skStatement, Master->Name,
                       dboDomain, saAlter);
}

void WriteCreateConversions(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    if (!master) return;
    const TDbObjList& list = master->List(olConversions);
    for (int i = 0; i < list.Count(); ++i)
        if (TDbObj* c = list.Obj(i); !c->Counterpart && !c->GetExists()) c->CreateDependDef();
}

void WriteAlterConversions(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    if (!master) return;
    const TDbObjList& list = master->List(olConversions);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* c = list.Obj(i);
        // A paired conversion is dropped and created again only when its CREATE text differs from
        // the target's.
        if (!c->Counterpart || c->GetCreateSQL() == c->Counterpart->GetCreateSQL()) continue;
        c->Counterpart->DoDrop();
        c->CreateDependDef();
    }
}

void WriteDropConversions(TCustomQuarnel& Q) {
    TCustomObjs* target = Q.GetTargetObjs();
    if (!target) return;
    const TDbObjList& list = target->List(olConversions);
    for (int i = 0; i < list.Count(); ++i)
        if (TDbObj* c = list.Obj(i); !c->Counterpart && c->GetExists()) c->DoDrop();
}

} // namespace qnl
