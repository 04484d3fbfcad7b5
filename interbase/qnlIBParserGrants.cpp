// Implements the InterBase/Firebird DDL reader's roles, external functions and grants; see
// qnlIBParser.h.
#include "interbase/qnlIBParser.h"

#include "core/qnlSQL_Exec.h"
#include "objects/qnlComp_Fnc.h"
#include "objects/qnlComp_Rol.h"
#include "objects/qnlComp_Tbl.h"

#include <algorithm>
#include <vector>

namespace qnl {

// ---- roles, external functions and grants ----

void TIbParser::ParseCreateRole() {
    // ROLE is current.
    NextAndExpect(tkIdent);
    if (Failed()) return;
    auto role = std::make_unique<TRolData>(Objs);
    role->SetName(TokenText);
    NextToken();
    if (!ExpectTerminator()) return;
    HandOn(skStatement, role->Name, dboRole, saCreate);
    AddDbObject(role.release());
    NextToken();
}

void TIbParser::ParseDeclareExternalFunction() {
    // FUNCTION is current (after DECLARE EXTERNAL).
    NextAndExpect(tkIdent);
    if (Failed()) return;
    auto udf = std::make_unique<TUdfData>(Objs);
    udf->SetName(TokenText);
    NextToken();
    const bool fb3 = Firebird3Forms();
    // The arguments: types with their BY VALUE / BY DESCRIPTOR / NULL.
    while (!Failed() && !IsKeyword(kwRETURNS) && Token != tkTerminator && !(Token == tkEOF && AtEnd())) {
        auto argument = std::make_unique<TFldData>(Objs, udf.get());
        argument->OwnerName = udf->Name;
        ParseDataType(*argument, nullptr);
        if (Failed()) return;
        udf->AddArgument(std::move(argument));
        if (Token != tkComma) break;
        NextToken();
    }
    if (!IsKeyword(kwRETURNS)) return Expect(kwRETURNS);
    NextToken();
    TFldData& result = *udf->ReturnField;
    result.OwnerName = udf->Name;
    if (IsKeyword(kwPARAMETER)) {
        NextAndExpect(tkInteger);
        if (Failed() || !Int32InRange(udf->ReturnField->ParameterNumber)) return;
        NextToken();
    } else {
        ParseDataType(result, nullptr);
        if (Failed()) return;
        // Firebird hands a blob result back through one more argument: RETURNS BLOB is kept as
        // that argument and RETURNS PARAMETER n.
        if (result.DataType == dtBlob) {
            auto argument = std::make_unique<TFldData>(Objs, udf.get());
            argument->Assign(result);
            udf->AddArgument(std::move(argument));
            udf->ReturnField = std::make_unique<TFldData>(Objs, udf.get());
            udf->ReturnField->OwnerName = udf->Name;
            udf->ReturnField->ParameterNumber = udf->Arguments.Count();
        }
    }
    if (IsKeyword(kwFREE_IT)) {
        udf->FreeIt = true;
        NextToken();
    }
    // ENTRY_POINT 'name' MODULE_NAME 'module'; older versions pass over whatever word stands there.
    auto literal = [&](TTokenCode Word, std::string& Value) {
        if (fb3 && !IsKeyword(Word)) {
            Expect(Word);
            return false;
        }
        NextAndExpect(tkString);
        if (Failed()) return false;
        Value = ValueText;
        NextToken();
        return true;
    };
    if (!literal(kwENTRY_POINT, udf->EntryPoint) || !literal(kwMODULE_NAME, udf->ModuleName)) return;
    if (!ExpectTerminator()) return;
    DoLogLine("External function: " + udf->Name);
    HandOn(skStatement, udf->Name, dboFunction, saCreate);
    AddDbObject(udf.release());
    NextToken();
}

void TIbParser::ParseAlterExternalFunction() {
    NextAndExpect(kwFUNCTION);
    if (Failed()) return;
    NextAndExpect(tkIdent);
    if (Failed()) return;
    const std::string name = TokenText;
    auto* udf = Objs ? dynamic_cast<TUdfData*>(Objs->FindUDF(name)) : nullptr;
    NextToken();
    // Either clause or both, in either order; what is not named stays.
    std::string entryPoint, moduleName;
    bool newEntryPoint = false, newModuleName = false;
    while (IsKeyword(kwENTRY_POINT) || IsKeyword(kwMODULE_NAME)) {
        const bool entry = IsKeyword(kwENTRY_POINT);
        NextAndExpect(tkString);
        if (Failed()) return;
        (entry ? entryPoint : moduleName) = ValueText;
        (entry ? newEntryPoint : newModuleName) = true;
        NextToken();
    }
    if (!ExpectTerminator()) return;
    if (udf && newEntryPoint) udf->EntryPoint = entryPoint;
    if (udf && newModuleName) udf->ModuleName = moduleName;
    HandOn(skStatement, name, dboFunction, saAlter);
    NextToken();
}

struct TIbParser::TGrantClauses {
    struct TPrivilege {
        TGrantPrivilege Member;
        std::vector<std::string> Columns;  // empty: the whole object
    };
    struct TGrantee {
        std::string Name;
        TDbObject Kind;
        TCmpObjType Type;
    };
    std::vector<TPrivilege> Privileges;
    std::vector<std::string> Roles;
    std::string DdlPrivilege;
    TDbObject ObjectKind = dboUnknown;
    std::string ObjectName;
    bool AllObjects = false;  // REVOKE ALL ON ALL
    std::vector<TGrantee> Grantees;
    int32_t Option = 0;
    std::string Grantor;
};

bool TIbParser::ParseGrantClauses(TGrantClauses& C, bool Revoke) {
    const TTokenCode first = WordCode();
    const bool ddl = (first == kwCREATE || first == kwALTER || first == kwDROP) && PeekWordCode() != kwON &&
                     PeekWordCode() != tkComma;
    if (ddl) {
        // Firebird keeps CREATE DATABASE in the security database, not in the database the
        // script describes: it is handed on as written.
        if (first == kwCREATE && PeekWordCode() == kwDATABASE) {
            ParseRawStatement(skStatement, {}, dboGrant, Revoke ? saDrop : saCreate);
            return false;
        }
        C.DdlPrivilege = ParseDdlPrivilege();
        if (Failed()) return false;
    } else if (first == kwALL || first == kwSELECT || first == kwINSERT || first == kwUPDATE || first == kwDELETE ||
        first == kwREFERENCES || first == kwEXECUTE || IsWord("USAGE")) {
        for (;;) {
            const TTokenCode word = WordCode();
            if (word == kwALL) {
                for (TGrantPrivilege p : {gpInsert, gpUpdate, gpDelete, gpSelect, gpReferences}) C.Privileges.push_back({p, {}});
                NextToken();
                if (IsKeyword(kwPRIVILEGES)) NextToken();
            } else {
                TGrantPrivilege p;
                switch (word) {
                case kwSELECT: p = gpSelect; break;
                case kwINSERT: p = gpInsert; break;
                case kwUPDATE: p = gpUpdate; break;
                case kwDELETE: p = gpDelete; break;
                case kwREFERENCES: p = gpReferences; break;
                case kwEXECUTE: p = gpExecute; break;
                default:
                    if (!IsWord("USAGE")) {
                        Expect(kwSELECT);
                        return false;
                    }
                    p = gpUsage;
                    break;
                }
                NextToken();
                TGrantClauses::TPrivilege privilege{p, {}};
                if (Token == tkLParen && (p == gpUpdate || p == gpReferences)) {
                    TColumnNameList columns;
                    ParseColumnList(columns);
                    if (Failed()) return false;
                    for (int i = 0; i < columns.Count(); ++i) privilege.Columns.push_back(columns[i]);
                }
                C.Privileges.push_back(std::move(privilege));
            }
            if (Token != tkComma) break;
            NextToken();
        }
        if (!IsKeyword(kwON)) {
            Expect(kwON);
            return false;
        }
        NextToken();
        if (Revoke && first == kwALL && IsKeyword(kwALL)) {
            C.AllObjects = true;
            NextToken();
        } else {
            switch (WordCode()) {
            case kwTABLE: C.ObjectKind = dboTable; break;
            case kwVIEW: C.ObjectKind = dboView; break;
            case kwPROCEDURE: C.ObjectKind = dboProcedure; break;
            case kwFUNCTION: C.ObjectKind = dboFunction; break;
            case kwTRIGGER: C.ObjectKind = dboTrigger; break;
            case kwGENERATOR: C.ObjectKind = dboGenerator; break;
            case kwEXCEPTION: C.ObjectKind = dboException; break;
            default:
                if (IsWord("PACKAGE")) C.ObjectKind = dboPackage;
                else if (IsWord("SEQUENCE")) C.ObjectKind = dboGenerator;
                break;
            }
            if (C.ObjectKind != dboUnknown) NextToken();
            Expect(tkIdent);
            if (Failed()) return false;
            C.ObjectName = TokenText;
            if (C.ObjectKind == dboUnknown && Objs) {
                if (Objs->FindTable(C.ObjectName))
                    C.ObjectKind = dboTable;
                else if (Objs->FindView(C.ObjectName))
                    C.ObjectKind = dboView;
                else if (UpperCase(C.ObjectName).compare(0, 4, "RDB$") == 0)
                    C.ObjectKind = dboTable;
            }
            NextToken();
        }
    } else {
        // Roles granted: GRANT R1, R2 TO ...
        for (;;) {
            Expect(tkIdent);
            if (Failed()) return false;
            C.Roles.push_back(TokenText);
            NextToken();
            if (Token != tkComma) break;
            NextToken();
        }
    }
    const TTokenCode preposition = Revoke ? kwFROM : kwTO;
    if (!IsKeyword(preposition)) {
        Expect(preposition);
        return false;
    }
    NextToken();
    for (;;) {
        TDbObject kind = dboUnknown;
        TCmpObjType type = coGrant;
        switch (WordCode()) {
        case kwPROCEDURE: kind = dboProcedure, type = coObjGrant; break;
        case kwFUNCTION: kind = dboFunction, type = coObjGrant; break;
        case kwTRIGGER: kind = dboTrigger, type = coObjGrant; break;
        case kwVIEW: kind = dboView, type = coObjGrant; break;
        case kwUSER: kind = dboUser, type = coUserGrant; break;
        case kwGROUP: kind = dboUserGroup, type = coUserGrant; break;
        case kwROLE: kind = dboRole, type = coRoleGrant; break;
        default:
            if (IsWord("PACKAGE")) kind = dboPackage, type = coObjGrant;
            break;
        }
        if (kind != dboUnknown) NextToken();
        Expect(tkIdent);
        if (Failed()) return false;
        const std::string name = TokenText;
        // A role is granted to users only (Firebird takes the name of a role there for a user's).
        if (kind == dboUnknown) kind = C.Roles.empty() && Objs && Objs->FindRole(name) ? dboRole : dboUser;
        C.Grantees.push_back({name, kind, type});
        NextToken();
        if (Token != tkComma) break;
        NextToken();
    }
    if (!Revoke && IsKeyword(kwWITH)) {
        NextToken();
        if (IsKeyword(kwGRANT))
            C.Option = 1;
        else if (IsKeyword(kwADMIN))
            C.Option = Firebird3Forms() ? 2 : 1;  // Firebird 3 keeps an admin option as 2
        else {
            ReportError("Must be: with GRANT/ADMIN option");
            return false;
        }
        NextToken();
        if (!IsKeyword(kwOPTION)) {
            Expect(kwOPTION);
            return false;
        }
        NextToken();
    }
    // GRANTED BY / AS grantor: the grant is made in that user's name.
    if (IsWord("GRANTED") || IsKeyword(kwAS)) {
        NextToken();
        if (IsKeyword(kwBY)) NextToken();
        if (IsKeyword(kwUSER)) NextToken();
        Expect(tkIdent);
        if (Failed()) return false;
        C.Grantor = TokenText;
        NextToken();
    }
    return ExpectTerminator();
}

void TIbParser::ParseGrant() {
    // GRANT is current. One grant object per grantee and per column list: a column grant is
    // never widened into a grant on the whole table.
    NextToken();
    TGrantClauses c;
    if (!ParseGrantClauses(c, false)) return;
    const TIBServerOptions* o = GetIBOptions();
    const bool ignored = o && o->IBCompareOptions.IgnoreIBEObjects && UpperCase(c.ObjectName).compare(0, 4, "IBE$") == 0;
    // One grant per grantee and object: the plain privileges together, each column list apart.
    using TPrivilege = TGrantClauses::TPrivilege;
    auto file = [&](const TGrantClauses::TGrantee& G, const std::string& Object, TDbObject Kind,
                    const std::vector<TPrivilege>& Members) {
        auto grant = std::make_unique<TGntData>(Objs);
        grant->ObjectName = Object;
        grant->ObjectKind = Kind;
        grant->Grantee = G.Name;
        grant->GranteeKind = G.Kind;
        grant->GrantType = G.Type;
        grant->GrantOption = c.Option;
        grant->Grantor = c.Grantor;
        grant->DdlPrivilege = c.DdlPrivilege;
        for (const TPrivilege& p : Members) {
            grant->Privileges.Include(p.Member);
            for (const std::string& col : p.Columns) grant->Fields.Add(col);
        }
        grant->SetName(grant->GetKeyName());
        DoLogLine("Grant: " + grant->GetCreateSQL());
        AddGrant(grant.release());
    };
    if (!c.DdlPrivilege.empty())
        for (const auto& g : c.Grantees) file(g, {}, dboUnknown, {});
    else if (!ignored)
        for (const auto& g : c.Grantees) {
            for (const std::string& role : c.Roles) file(g, role, dboRole, {});
            std::vector<TPrivilege> plain;
            for (const TPrivilege& p : c.Privileges)
                if (p.Columns.empty())
                    plain.push_back(p);
                else
                    file(g, c.ObjectName, c.ObjectKind, {p});
            if (!plain.empty()) file(g, c.ObjectName, c.ObjectKind, plain);
        }
    if (HandOnEveryStatement) HandOn(skStatement, c.ObjectName, dboGrant, saCreate);
    NextToken();
}

void TIbParser::ParseRevoke() {
    // REVOKE is current.
    NextToken();
    bool optionOnly = false;
    if ((IsKeyword(kwGRANT) || IsKeyword(kwADMIN)) && PeekWordCode() == kwOPTION) {
        NextToken();
        NextToken();
        if (!IsKeyword(kwFOR)) return Expect(kwFOR);
        NextToken();
        optionOnly = true;
    }
    TGrantClauses c;
    if (!ParseGrantClauses(c, true)) return;
    if (Objs) RevokeGrants(c, optionOnly);
    // The executor runs it; an extraction has taken it back from the grants read.
    HandOn(skStatement, {}, dboGrant, saDrop);
    NextToken();
}

namespace {

// A grant made without GRANTED BY is made by the user who runs the script, who a database read
// names; the administrator's grants are written without the clause.
bool SameGrantor(const std::string& A, const std::string& B) {
    auto made = [](const std::string& Grantor) { return SameText(Grantor, "SYSDBA") ? std::string() : Grantor; };
    return made(A) == made(B);
}

// Tables and views are one kind to Firebird's grants; a script may name either without its kind.
bool SameObjectKind(TDbObject A, TDbObject B) {
    auto relation = [](TDbObject K) { return K == dboUnknown || K == dboTable || K == dboView; };
    return A == B || (relation(A) && relation(B));
}

// A copy of Grant's object, grantee and grantor with Privileges on Columns (none: on the whole
// object) and Option.
std::unique_ptr<TGntData> GrantPart(const TGntData& Grant, TGrantPrivileges Privileges,
                                    const std::vector<std::string>& Columns, int32_t Option) {
    auto part = std::make_unique<TGntData>(Grant.Container);
    part->ObjectName = Grant.ObjectName;
    part->ObjectKind = Grant.ObjectKind;
    part->Grantee = Grant.Grantee;
    part->GranteeKind = Grant.GranteeKind;
    part->GrantType = Grant.GrantType;
    part->Grantor = Grant.Grantor;
    part->DdlPrivilege = Grant.DdlPrivilege;
    part->Privileges = Privileges;
    for (const std::string& c : Columns) part->Fields.Add(c);
    part->GrantOption = Option;
    part->SetName(part->GetKeyName());
    return part;
}

} // namespace

void TIbParser::RevokeGrants(const TGrantClauses& C, bool OptionOnly) {
    // Whether the statement names privilege P on Column (empty: on the whole object). A privilege
    // revoked without columns takes its column grants along; one revoked on columns leaves a
    // grant on the whole object alone.
    auto names = [&](TGrantPrivilege P, const std::string& Column) {
        for (const TGrantClauses::TPrivilege& r : C.Privileges)
            if (r.Member == P && (r.Columns.empty() || (!Column.empty() && std::find(r.Columns.begin(), r.Columns.end(),
                                                                                     Column) != r.Columns.end())))
                return true;
        return false;
    };
    // What the statement leaves of Grant, into Left; False when it does not touch the grant. What
    // it names is gone, or loses only its option.
    auto revoke = [&](const TGntData& Grant, std::vector<std::unique_ptr<TGntData>>& Left) {
        // Only the grant's maker takes it back, but ALL ON ALL takes everything the grantee holds.
        if (!C.AllObjects && !SameGrantor(Grant.Grantor, C.Grantor)) return false;
        if (OptionOnly && Grant.GrantOption == 0) return false;
        std::vector<std::string> columns;
        for (int i = 0; i < Grant.Fields.Count(); ++i) columns.push_back(Grant.Fields[i]);
        if (C.AllObjects || !Grant.DdlPrivilege.empty() || Grant.IsRoleGrant()) {
            const bool named = C.AllObjects || (Grant.IsRoleGrant() ? std::find(C.Roles.begin(), C.Roles.end(),
                                                                                Grant.ObjectName) != C.Roles.end()
                                                                    : Grant.DdlPrivilege == C.DdlPrivilege);
            if (named && OptionOnly) Left.push_back(GrantPart(Grant, Grant.Privileges, columns, 0));
            return named;
        }
        if (C.Privileges.empty() || Grant.ObjectName != C.ObjectName || !SameObjectKind(Grant.ObjectKind, C.ObjectKind))
            return false;
        const bool whole = columns.empty();
        if (whole) columns.push_back({});
        bool touched = false;
        TGrantPrivileges wholeKept, wholeNamed;
        std::vector<std::unique_ptr<TGntData>> parts;
        for (int m = 0; m < GrantPrivilegeCount; ++m) {
            const auto p = static_cast<TGrantPrivilege>(m);
            if (!Grant.Privileges.Contains(p)) continue;
            std::vector<std::string> kept, named;
            for (const std::string& column : columns) (names(p, column) ? named : kept).push_back(column);
            touched = touched || !named.empty();
            if (whole) {
                if (!kept.empty()) wholeKept.Include(p);
                if (!named.empty()) wholeNamed.Include(p);
                continue;
            }
            if (!kept.empty()) parts.push_back(GrantPart(Grant, {p}, kept, Grant.GrantOption));
            if (!named.empty() && OptionOnly) parts.push_back(GrantPart(Grant, {p}, named, 0));
        }
        if (!touched) return false;
        if (!wholeKept.Empty()) parts.push_back(GrantPart(Grant, wholeKept, {}, Grant.GrantOption));
        if (!wholeNamed.Empty() && OptionOnly) parts.push_back(GrantPart(Grant, wholeNamed, {}, 0));
        for (auto& part : parts) Left.push_back(std::move(part));
        return true;
    };
    TDbObjList& grants = Objs->List(olGrants);
    for (const TGrantClauses::TGrantee& g : C.Grantees) {
        std::vector<const TDbObj*> touched;
        std::vector<std::unique_ptr<TGntData>> left;
        for (int i = 0; i < grants.Count(); ++i) {
            const auto* grant = dynamic_cast<const TGntData*>(grants.Obj(i));
            if (grant && grant->Grantee == g.Name && grant->GranteeKind == g.Kind && revoke(*grant, left))
                touched.push_back(grant);
        }
        for (TDbObj* t : grants.TakeIf([&](const TDbObj& O) {
                 return std::find(touched.begin(), touched.end(), &O) != touched.end();
             })) {
            DoLogLine("Revoked: " + t->GetCreateSQL());
            delete t;
        }
        for (auto& part : left) AddGrant(part.release());
    }
}

std::string TIbParser::ParseDdlPrivilege() {
    // CREATE, ALTER or DROP is current. Written as isql writes it, so that both readers give one
    // grant one text: SEQUENCE is read as GENERATOR.
    const TTokenCode verb = WordCode();
    std::string privilege = verb == kwCREATE ? "CREATE" : verb == kwALTER ? "ALTER" : "DROP";
    NextToken();
    if (verb != kwCREATE) {
        if (IsKeyword(kwDATABASE)) {
            NextToken();
            return privilege + " DATABASE";
        }
        if (!IsKeyword(kwANY)) {
            ReportError("Must be: ANY or DATABASE after " + privilege);
            return {};
        }
        privilege += " ANY";
        NextToken();
    }
    // The kinds by keyword, or by word where the reader keeps none for them (tkIdent).
    struct TKind {
        TTokenCode Keyword;
        const char* Word;
        const char* Written;
    };
    static const TKind Kinds[] = {
        {kwTABLE, "", "TABLE"},          {kwVIEW, "", "VIEW"},           {kwPROCEDURE, "", "PROCEDURE"},
        {kwFUNCTION, "", "FUNCTION"},    {tkIdent, "PACKAGE", "PACKAGE"}, {kwGENERATOR, "", "GENERATOR"},
        {tkIdent, "SEQUENCE", "GENERATOR"}, {kwDOMAIN, "", "DOMAIN"},    {kwEXCEPTION, "", "EXCEPTION"},
        {kwROLE, "", "ROLE"},            {tkIdent, "COLLATION", "COLLATION"}, {kwFILTER, "", "FILTER"}};
    for (const TKind& kind : Kinds)
        if (kind.Keyword == tkIdent ? IsWord(kind.Word) : IsKeyword(kind.Keyword)) {
            NextToken();
            return privilege + " " + kind.Written;
        }
    if (IsKeyword(kwCHARACTER)) {
        NextToken();
        if (!IsKeyword(kwSET)) {
            ReportError("Must be: CHARACTER SET");
            return {};
        }
        NextToken();
        return privilege + " CHARACTER SET";
    }
    ReportError("Must be: the kind of object of a DDL privilege after " + privilege);
    return {};
}

void TIbParser::AddGrant(TDbObj* Grant) {
    std::unique_ptr<TDbObj> owned(Grant);
    if (!Objs) return;
    if (Objs->MergeGrant(Grant)) owned.release();
}

void TIbParser::ResolveGrantTargets() {
    // A grantee named without its kind is a role when the script has one of that name, an
    // object when it has a table, view, procedure or trigger of that name, else a user.
    TDbObjList& grants = Objs->List(olGrants);
    for (int i = 0; i < grants.Count(); ++i) {
        auto* g = dynamic_cast<TGntData*>(grants.Obj(i));
        if (!g || g->GrantType != coGrant) continue;
        if (Objs->FindRole(g->Grantee))
            g->GrantType = coRoleGrant;
        else if (Objs->FindTable(g->Grantee) || Objs->FindView(g->Grantee) || Objs->FindProcedure(g->Grantee) ||
                 Objs->FindTrigger(g->Grantee))
            g->GrantType = coObjGrant;
        else
            g->GrantType = coUserGrant;
    }
}

} // namespace qnl
