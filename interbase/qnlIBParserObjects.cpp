// Implements the InterBase/Firebird DDL reader's domains, generators, exceptions, collations and
// descriptions (DESCRIBE, COMMENT ON); see qnlIBParser.h.
#include "interbase/qnlIBParser.h"

#include "core/qnlSQL_Exec.h"
#include "objects/qnlComp_Def.h"
#include "objects/qnlComp_Dmn.h"
#include "objects/qnlComp_Exc.h"
#include "objects/qnlComp_Gnr.h"
#include "objects/qnlComp_Pkg.h"
#include "objects/qnlComp_Prc.h"
#include "objects/qnlComp_Tbl.h"
#include "objects/qnlComp_Viw.h"

#include <limits>

namespace qnl {

namespace {

// A view written without a column list has the columns the server names from its select list.
// A description of one of them needs a place: the view takes those names as its columns (its
// text is the same with them written out).
TDbObj* DerivedViewColumn(const TObjs& Objs, const std::string& View, const std::string& Column) {
    // The view must be a TViwData; any other kind of object, or no object of that name, gives
    // nullptr.
    auto* view = dynamic_cast<TViwData*>(Objs.FindView(View));
    // Columns are made only for a view that lists none and whose derived names include Column.
    // Otherwise nothing changes and nullptr comes back, so a caller can fall back to another
    // lookup.
    if (!view || view->Columns.Count() > 0 || view->DerivedColumns.IndexOf(Column) < 0) return nullptr;
    // The derived names become the view's columns before the one wanted is looked up among them.
    view->ListDerivedColumns();
    return view->FindColumn(Column);
}

} // namespace

// Reads an optional sign and an integer literal into Value and leaves the token after the literal
// current. It returns false when no integer follows the sign or the signed value falls outside the
// int64 range.
bool TIbParser::ReadSignedInteger(int64_t& Value) {
    // The sign is noted before it is skipped, so "-5" is read as 5 and negated before the range
    // check.
    const bool negative = Token == tkMinus;
    if (Token == tkMinus || Token == tkPlus) NextToken();
    Expect(tkInteger);
    // Expect has already flagged the missing integer, so this only stops here.
    if (Token != tkInteger) return false;
    if (negative) NegateInt();
    if (!IntInRange(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max())) return false;
    Value = IntValue;
    NextToken();
    return true;
}

// A procedure-list entry is kept only when its IsFunction matches, which tells a procedure from a
// function of the same name. It gives nullptr when there is no object structure.
TPrcData* TIbParser::FindRoutine(const std::string& Name, bool IsFunction) const {
    auto* routine = Objs ? dynamic_cast<TPrcData*>(Objs->FindProcedure(Name)) : nullptr;
    return routine && routine->IsFunction == IsFunction ? routine : nullptr;
}

// ---- domains ----

void TIbParser::ParseCreateDomain() {
    // DOMAIN is current: the type and everything after it (DEFAULT, NOT NULL, CHECK, COLLATE)
    // belong to the domain's type field.
    NextAndExpect(tkIdent);
    // Nothing has been created yet, so a bad name leaves no trace.
    if (Failed()) return;
    // The domain stays owned here until AddDbObject takes it. Any early return on an error frees
    // it, so a failed statement adds nothing.
    auto domain = std::make_unique<TDmnData>(Objs);
    domain->SetName(TokenText);
    NextToken();
    // AS is optional between the name and the type.
    if (IsKeyword(kwAS)) NextToken();
    // The type field is given the domain's name as its owner before the type is parsed into it.
    domain->TypeField->OwnerName = domain->Name;
    ParseDataType(*domain->TypeField, domain.get());
    // Nothing is logged, handed on or added unless the statement ends properly.
    if (Failed() || !ExpectTerminator()) return;
    DoLogLine("Domain: " + domain->Name);
    HandOn(skStatement, domain->Name, dboDomain, saCreate);
    AddDbObject(domain.release());
    // Steps past the terminator to the next statement.
    NextToken();
}

void TIbParser::ParseAlterDomain() {
    // DOMAIN is current. isql writes every domain CHECK as ALTER DOMAIN ... ADD CONSTRAINT CHECK,
    // so the clauses change the domain read before: [TO name] SET DEFAULT v | DROP DEFAULT |
    // SET NOT NULL | DROP NOT NULL | ADD [CONSTRAINT] CHECK (c) | DROP CONSTRAINT | TYPE t.
    NextAndExpect(tkIdent);
    if (Failed()) return;
    std::string name = TokenText;
    // A domain the script has not made (or no object structure) still has its clauses parsed, into
    // a scratch field, so the statement is checked and handed on while no object changes.
    auto* domain = Objs ? dynamic_cast<TDmnData*>(Objs->FindDomain(name)) : nullptr;
    TFldData scratch(Objs, nullptr);
    TFldData& type = domain ? *domain->TypeField : scratch;
    std::string newName;
    NextToken();
    // Clauses may repeat until the terminator or the real end of input. Each branch leaves the
    // token after its clause current.
    while (!Failed() && Token != tkTerminator && !(Token == tkEOF && AtEnd())) {
        if (IsKeyword(kwTO)) {
            NextAndExpect(tkIdent);
            if (Failed()) return;
            newName = TokenText;
            NextToken();
        } else if (IsKeyword(kwSET)) {
            NextToken();
            if (IsKeyword(kwDEFAULT)) {
                NextToken();
                // The default text replaces any earlier one in the type.
                ParseDefaultValue(domain, type.DefaultValue);
            } else if (IsKeyword(kwNOT)) {
                NextToken();
                // SET NOT must be followed by NULL.
                if (!IsKeyword(kwNULL)) return Expect(kwNULL);
                type.Nullable = false;
                NextToken();
            } else {
                return Expect(kwDEFAULT);
            }
        } else if (IsKeyword(kwDROP)) {
            NextToken();
            if (IsKeyword(kwDEFAULT)) {
                // The shared NextToken after these branches steps past DEFAULT, NULL or
                // CONSTRAINT.
                type.DefaultValue.clear();
            } else if (IsKeyword(kwNOT)) {
                NextToken();
                if (!IsKeyword(kwNULL)) return Expect(kwNULL);
                type.Nullable = true;
            } else if (IsKeyword(kwCONSTRAINT)) {
                // The type keeps a single check text, so dropping a constraint clears it.
                type.SetRare().CheckSource.clear();
            } else {
                return Expect(kwCONSTRAINT);
            }
            NextToken();
        } else if (IsKeyword(kwADD)) {
            NextToken();
            // CONSTRAINT is optional, and no constraint name is read, so CHECK must follow
            // directly.
            if (IsKeyword(kwCONSTRAINT)) NextToken();
            if (!IsKeyword(kwCHECK)) return Expect(kwCHECK);
            NextToken();
            if (Token != tkLParen) return Expect(tkLParen);
            // Reading starts at the current "(". The text replaces any earlier check, so of two
            // ADD CHECK clauses the later one is kept.
            type.SetRare().CheckSource = NormalizeLineBreaks(ReadParenthesisedText());
        } else if (IsKeyword(kwTYPE)) {
            // The new type; the domain keeps its default, nullability and check.
            NextToken();
            // Parsed into a fresh field so that only the type part is copied onto the domain
            // through AssignType.
            TFldData changed(Objs, nullptr);
            ParseDataTypeWord(changed);
            if (Failed()) return;
            ParseArrayDimensions(changed);
            if (IsKeyword(kwCHAR)) {
                NextToken();
                if (!IsKeyword(kwSET)) return Expect(kwSET);
                NextAndExpect(tkIdent);
                if (Failed()) return;
                changed.CharSetName = TokenText;
                // A character set equal to the database's default one is stored empty, as an
                // unnamed default.
                if (const TIBServerOptions* o = GetIBOptions(); o && SameText(changed.CharSetName, o->DBCharSet()))
                    changed.CharSetName.clear();
                NextToken();
            }
            if (IsKeyword(kwCOLLATE)) {
                NextAndExpect(tkIdent);
                if (Failed()) return;
                changed.CollationName = TokenText;
                NextToken();
            }
            type.AssignType(changed);
            type.DomainName = changed.DomainName;
        } else {
            // Any other word stops the statement with an error.
            return ReportError("Unknown ALTER DOMAIN clause");
        }
    }
    if (Failed() || !ExpectTerminator()) return;
    // The statement is handed on under the name it was written with. The rename follows, and only
    // for a domain the script has made.
    HandOn(skStatement, name, dboDomain, saAlter);
    if (domain && !newName.empty()) RenameDomain(*domain, newName);
    NextToken();
}

void TIbParser::RenameDomain(TDmnData& Domain, const std::string& NewName) {
    // The columns and parameters typed by the domain follow it to its new name, as in the
    // catalogue.
    const std::string old = Domain.Name;
    // A field changes only when it is typed by a domain (dtDomain) and that domain is the old
    // name.
    auto follow = [&](TDbObj* Field) {
        if (auto* f = dynamic_cast<TFldData*>(Field); f && f->DataType == dtDomain && f->DomainName == old)
            f->DomainName = NewName;
    };
    // Covers the columns of every table and every view.
    for (TObjListKind list : {olTables, olViews})
        for (int i = 0; i < Objs->List(list).Count(); ++i)
            for (int c = 0; c < Objs->List(list).Obj(i)->GetColumnCount(); ++c) follow(Objs->List(list).Obj(i)->GetColumn(c));
    // Covers both the input and the output parameters of each procedure-list entry.
    for (int i = 0; i < Objs->List(olProcedures).Count(); ++i) {
        TDbObj* p = Objs->List(olProcedures).Obj(i);
        for (int a = 0; a < p->GetInputParamCount(); ++a) follow(p->GetInputParam(a));
        for (int a = 0; a < p->GetOutputParamCount(); ++a) follow(p->GetOutputParam(a));
    }
    // Take removes the domain from the list under its old name. If the list has no such entry, the
    // domain's own name is left as it is.
    if (!Objs->List(olDomains).Take(old)) return;
    Domain.SetName(NewName);
    // The domain is added back after SetName, so the list now finds it under NewName.
    AddDbObject(&Domain);
}

// ---- generators and sequences ----

void TIbParser::ParseCreateGenerator(bool Alter) {
    NextAndExpect(tkIdent);
    if (Failed()) return;
    const std::string name = TokenText;
    // With RECREATE, the earlier object of that name is forgotten before the lookup below.
    if (FRecreate) ForgetObject(dboGenerator, name);
    // An existing generator is changed in place. The made pointer is set only when the name is
    // new.
    auto* generator = Objs ? dynamic_cast<TGnrData*>(Objs->FindGenerator(name)) : nullptr;
    std::unique_ptr<TGnrData> made;
    if (!generator) {
        made = std::make_unique<TGnrData>(Objs, nullptr);
        made->SetName(name);
        generator = made.get();
    } else if (!Alter) {
        // Made anew: what the statement leaves out is the server's default again.
        generator->StartWith.clear();
        generator->IncrementBy.clear();
    }
    NextToken();
    // Firebird 3 and later: [RESTART [WITH n]] [START WITH n] [INCREMENT [BY] n]; a start of 0
    // and an increment of 1 are the defaults and are kept empty. RESTART WITH sets the start.
    const TIBSQLServerVersionType v = ServerVersion();
    // The option clauses are read only for these two server versions. For any other version the
    // terminator must follow the name.
    if (v == st_Firebird_30 || v == st_Firebird_40) {
        int64_t n = 0;
        if (IsWord("RESTART")) {
            NextToken();
            if (IsKeyword(kwWITH)) {
                NextToken();
                if (!ReadSignedInteger(n)) return;
                // For example, RESTART WITH 0 leaves StartWith empty and RESTART WITH 100 stores
                // "100". A START WITH clause after it overrides the value.
                generator->StartWith = n == 0 ? std::string() : std::to_string(n);
            }
        }
        if (IsWord("START")) {
            NextToken();
            if (!IsKeyword(kwWITH)) return Expect(kwWITH);
            NextToken();
            if (!ReadSignedInteger(n)) return;
            generator->StartWith = n == 0 ? std::string() : std::to_string(n);
        }
        if (IsWord("INCREMENT")) {
            NextToken();
            if (IsKeyword(kwBY)) NextToken();
            if (!ReadSignedInteger(n)) return;
            // For example, INCREMENT BY 1 stores an empty string and INCREMENT -1 stores "-1".
            generator->IncrementBy = n == 1 ? std::string() : std::to_string(n);
        }
    }
    if (!ExpectTerminator()) return;
    DoLogLine("Generator: " + name);
    // ALTER SEQUENCE of a sequence the script has not made changes one of the database: it is
    // handed on and makes none.
    if (made && Alter && !FCreateOrAlter) made.reset();
    // A generator created here, including one made by CREATE OR ALTER, is handed on as a create.
    // An existing one is handed on as an alter.
    HandOn(skStatement, name, dboGenerator, made ? saCreate : saAlter);
    if (made) AddDbObject(made.release());
    NextToken();
}

// ---- exceptions ----

void TIbParser::ParseCreateException(TDbObj* Existing) {
    // The name must already be current. ParseAlterException advances onto it before calling.
    Expect(tkIdent);
    if (Failed()) return;
    const std::string name = TokenText;
    if (FRecreate) ForgetObject(dboException, name);
    // An object passed in from ALTER is updated in place. Without one (for CREATE, or ALTER of an
    // unknown name) a new exception is made and added.
    auto* exception = dynamic_cast<TExcData*>(Existing);
    std::unique_ptr<TExcData> made;
    if (!exception) {
        made = std::make_unique<TExcData>(Objs);
        made->SetName(name);
        exception = made.get();
    }
    NextAndExpect(tkString);
    if (Failed()) return;
    // The message replaces any earlier one.
    exception->Message = ValueText;
    NextToken();
    if (!ExpectTerminator()) return;
    DoLogLine("Exception: " + name);
    // Handed on as a create whether the object was new or altered.
    HandOn(skStatement, name, dboException, saCreate);
    if (made) AddDbObject(made.release());
    NextToken();
}

void TIbParser::ParseAlterException() {
    NextAndExpect(tkIdent);
    if (Failed()) return;
    // Passes the exception found under this name, or nullptr, so ParseCreateException either
    // updates it or makes a new one.
    ParseCreateException(Objs ? Objs->FindException(TokenText) : nullptr);
}

// ---- collations ----

void TIbParser::TakeBaseAttributes(TCltData& Collation) const {
    // What CREATE COLLATION ... FROM base leaves out, Firebird takes from the base, and it keeps
    // the collation the base itself is made from as the base: from a collation of the script,
    // or from one of its own. All of its own pad with spaces; these ignore case (and, where
    // marked, accents). FROM EXTERNAL starts from nothing instead.
    struct TOwnCollation {
        const char* Name;
        bool AccentInsensitive;
        const char* MadeFrom;
    };
    // Each entry gives a collation name, whether it also ignores accents, and the collation it is
    // made from. A null entry keeps the name as the base. Names are compared exactly, so case
    // matters.
    static const TOwnCollation insensitive[] = {
        {"UNICODE_CI", false, "UNICODE"}, {"UNICODE_CI_AI", true, "UNICODE"}, {"PT_BR", true, nullptr},
        {"ES_ES_CI_AI", true, nullptr},   {"FR_FR_CI_AI", true, "FR_FR"},     {"FR_CA_CI_AI", true, "FR_CA"},
        {"WIN_CZ", false, nullptr},       {"WIN_CZ_CI_AI", true, nullptr},    {"WIN_PTBR", true, nullptr}};
    // A base collation created earlier in the script takes precedence over the built-in table.
    if (const auto* base = Objs ? dynamic_cast<const TCltData*>(Objs->List(olCollations).FindObj(Collation.BaseCollation))
                                : nullptr) {
        Collation.PadSpace = base->PadSpace;
        Collation.CaseSensitive = base->CaseSensitive;
        Collation.AccentSensitive = base->AccentSensitive;
        // For example, with B FROM EXTERNAL ('X'), a collation FROM B gets the base "X". If B was
        // made FROM A, the collation gets B's own resolved base instead.
        Collation.BaseCollation = base->BaseCollation.empty() ? base->ExternalName : base->BaseCollation;
        return;
    }
    // For a built-in base, pad space is always set. The case and accent flags change only for
    // names in the table. For example, UNICODE_CI_AI gives insensitive to both with the base
    // UNICODE, while PT_BR keeps PT_BR as the base.
    Collation.PadSpace = true;
    for (const TOwnCollation& own : insensitive)
        if (Collation.BaseCollation == own.Name) {
            Collation.CaseSensitive = false;
            Collation.AccentSensitive = !own.AccentInsensitive;
            if (own.MadeFrom) Collation.BaseCollation = own.MadeFrom;
            return;
        }
}

void TIbParser::ParseCreateCollation() {
    // The current token is the word after CREATE.
    if (!IsWord("COLLATION")) return ExpectIdent("COLLATION");
    NextAndExpect(tkIdent);
    if (Failed()) return;
    auto collation = std::make_unique<TCltData>(Objs);
    collation->SetName(TokenText);
    if (FRecreate) ForgetObject(dboCollation, collation->Name);
    NextToken();
    if (!IsKeyword(kwFOR)) return Expect(kwFOR);
    NextAndExpect(tkIdent);
    if (Failed()) return;
    collation->CharacterSet = TokenText;
    NextToken();
    // FROM is optional. Without it, the attributes keep the values a new TCltData has.
    if (IsKeyword(kwFROM)) {
        NextToken();
        if (IsKeyword(kwEXTERNAL)) {
            NextAndExpect(tkLParen);
            if (Failed()) return;
            NextAndExpect(tkString);
            if (Failed()) return;
            collation->ExternalName = ValueText;
            NextAndExpect(tkRParen);
            if (Failed()) return;
            NextToken();
        } else if (Token == tkIdent) {
            collation->BaseCollation = TokenText;
            // The base's attributes are taken before the explicit clauses below, so those clauses
            // override them.
            TakeBaseAttributes(*collation);
            NextToken();
        } else {
            ReportError("Must be: FROM basecoll | FROM EXTERNAL ('extname')");
            return;
        }
    }
    // Either NO PAD or PAD SPACE may appear, but not both.
    if (IsKeyword(kwNO)) {
        NextToken();
        if (!IsWord("PAD")) return ExpectIdent("PAD");
        collation->PadSpace = false;
        NextToken();
    } else if (IsWord("PAD")) {
        NextToken();
        if (!IsWord("SPACE")) return ExpectIdent("SPACE");
        collation->PadSpace = true;
        NextToken();
    }
    // Steps past CASE or ACCENT and sets Flag from SENSITIVE or INSENSITIVE. Any other word is an
    // error.
    auto sensitivity = [this](bool& Flag) {
        NextToken();
        if (IsWord("SENSITIVE") || IsWord("INSENSITIVE")) {
            Flag = IsWord("SENSITIVE");
            NextToken();
            return true;
        }
        ReportError("Must be: SENSITIVE / INSENSITIVE");
        return false;
    };
    // CASE must come before ACCENT when both are written.
    if (IsKeyword(kwCASE) && !sensitivity(collation->CaseSensitive)) return;
    if (IsWord("ACCENT") && !sensitivity(collation->AccentSensitive)) return;
    // An optional trailing string holds the collation's attributes.
    if (Token == tkString) {
        collation->Attributes = ValueText;
        NextToken();
    }
    if (!ExpectTerminator()) return;
    DoLogLine("Collation: " + collation->Name);
    HandOn(skStatement, collation->Name, dboCollation, saCreate);
    AddDbObject(collation.release());
    NextToken();
}

// ---- descriptions ----

void TIbParser::ParseDescribe() {
    // Steps past DESCRIBE onto the word naming the kind.
    NextToken();
    TDbObj* object = nullptr;
    std::string name, fieldName;
    TDbObject kind = dboUnknown;
    // Advances onto an identifier and stores it in name. On false, the error from NextAndExpect
    // stands.
    auto readName = [&]() {
        NextAndExpect(tkIdent);
        if (Token != tkIdent) return false;
        name = TokenText;
        return true;
    };
    // The word is saved before readName moves on.
    const TTokenCode word = WordCode();
    const bool sequence = IsWord("SEQUENCE");
    // In DESCRIBE FIELD f TABLE|VIEW o, name holds the field and fieldName holds the owner table
    // or view.
    if (IsWord("FIELD")) {
        if (!readName()) return;
        NextToken();
        const bool table = IsKeyword(kwTABLE);
        if (!table && !IsKeyword(kwVIEW)) return ReportError("Unknown DESCRIBE statement.");
        NextAndExpect(tkIdent);
        if (Failed()) return;
        fieldName = TokenText;
        kind = dboField;
        // The owner comes first and the field second, as in COMMENT ON COLUMN below.
        if (Objs) object = table ? Objs->FindTableField(fieldName, name) : Objs->FindViewField(fieldName, name);
    } else if (IsKeyword(kwPARAMETER)) {
        if (!readName()) return;
        NextToken();
        if (!IsKeyword(kwPROCEDURE)) return Expect(kwPROCEDURE);
        NextAndExpect(tkIdent);
        if (Failed()) return;
        fieldName = TokenText;
        kind = dboParam;
        // The procedure comes first and the parameter second.
        if (Objs) object = Objs->FindProcParam(fieldName, name);
    } else if (sequence || word == kwTABLE || word == kwVIEW || word == kwPROCEDURE || word == kwTRIGGER ||
               word == kwFUNCTION || word == kwDOMAIN || word == kwINDEX || word == kwEXCEPTION ||
               word == kwGENERATOR || word == kwROLE) {
        if (!readName()) return;
        switch (word) {
        case kwTABLE: kind = dboTable; break;
        case kwVIEW: kind = dboView; break;
        case kwPROCEDURE: kind = dboProcedure; break;
        case kwTRIGGER: kind = dboTrigger; break;
        case kwFUNCTION: kind = dboFunction; break;
        case kwDOMAIN: kind = dboDomain; break;
        case kwINDEX: kind = dboIndex; break;
        case kwEXCEPTION: kind = dboException; break;
        case kwROLE: kind = dboRole; break;
        // The default case covers both GENERATOR and SEQUENCE.
        default: kind = dboGenerator; break;
        }
        object = FindDescribed(kind, name);
    } else if (Token == tkIdent) {
        return ReportError("Unknown DESCRIBE statement.");
    }
    NextAndExpect(tkString);
    if (Failed()) return;
    const std::string text = ValueText;
    // An object that is not found is not an error. The text still goes out with the handed-on
    // statement.
    if (object) object->SetDescription(text);
    NextToken();
    if (!ExpectTerminator()) return;
    HandOn(skDescription, name, kind, saDescription, fieldName);
    if (auto* statement = dynamic_cast<TStatement*>(LastStatement)) statement->DescriptionText = NormalizeLineBreaks(text);
    NextToken();
}

// Maps each kind to its lookup. Kinds not listed here, such as a field or a parameter, give
// nullptr, as does having no object structure.
TDbObj* TIbParser::FindDescribed(TDbObject Kind, const std::string& Name) const {
    if (!Objs) return nullptr;
    switch (Kind) {
    case dboTable: return Objs->FindTable(Name);
    case dboView: return Objs->FindView(Name);
    case dboProcedure: return Objs->FindProcedure(Name);
    case dboTrigger: return Objs->FindTrigger(Name);
    case dboFunction: return Objs->FindUDF(Name);
    case dboDomain: return Objs->FindDomain(Name);
    case dboIndex: return Objs->FindIndex(Name);
    case dboException: return Objs->FindException(Name);
    case dboGenerator: return Objs->FindGenerator(Name);
    case dboRole: return Objs->FindRole(Name);
    case dboPackage: return Objs->FindPackage(Name);
    case dboCollation: return Objs->List(olCollations).FindObj(Name);
    default: return nullptr;
    }
}

void TIbParser::ParseComment() {
    // COMMENT ON what name IS 'text' | NULL. What the structure has no place for (the database,
    // a character set, a routine of a package the script has not created, ...) is handed on as a
    // statement instead.
    NextToken();
    // COMMENT must be followed by ON.
    if (!IsKeyword(kwON)) return Expect(kwON);
    NextToken();
    TDbObj* object = nullptr;
    std::vector<std::string> names;
    // A routine of a package, or one of its parameters: described on the package.
    TPkgData* package = nullptr;
    TMemberDescription member;
    bool placeless = false;
    // The package named first in names (package.routine[.parameter]) and what they describe;
    // placeless when the script has no such package.
    auto packaged = [&](bool Function) {
        package = Objs ? dynamic_cast<TPkgData*>(Objs->FindPackage(names[0])) : nullptr;
        placeless = !package;
        member.Function = Function;
        member.Routine = names[1];
        if (names.size() > 2) member.Parameter = names[2];
    };
    std::string name;
    // The table, view or routine of a column or parameter.
    std::string owner;
    TDbObject kind = dboUnknown;
    // A name, or a dotted one of Parts parts, into names; the token after it becomes current.
    auto readNames = [&](size_t Parts) {
        names.clear();
        for (size_t i = 0; i < Parts; ++i) {
            if (i) {
                NextToken();
                if (Token != tkPoint) {
                    Expect(tkPoint);
                    return false;
                }
            }
            NextAndExpect(tkIdent);
            if (Token != tkIdent) return false;
            names.push_back(TokenText);
        }
        NextToken();
        return true;
    };
    // The kind's word is saved before readNames moves past it.
    const TTokenCode word = WordCode();
    // No name is read. The text goes to DatabaseDescription at the end.
    if (IsKeyword(kwDATABASE)) {
        kind = dboDatabase;
        placeless = true;
        NextToken();
    } else if (IsKeyword(kwCHAR)) {  // CHARACTER SET
        NextToken();
        if (!IsKeyword(kwSET)) return Expect(kwSET);
        // The name is only handed on, since there is no character set object to hold it.
        if (!readNames(1)) return;
        name = names[0];
        placeless = true;
    } else if (IsKeyword(kwCOLUMN)) {
        if (!readNames(2)) return;
        name = names[1];
        owner = names[0];
        kind = dboField;
        if (Objs) {
            // A table column is tried first, then a view column made from derived names, then a
            // listed view column.
            object = Objs->FindTableField(names[0], names[1]);
            if (!object) object = DerivedViewColumn(*Objs, names[0], names[1]);
            if (!object) object = Objs->FindViewField(names[0], names[1]);
        }
    } else if (IsKeyword(kwPARAMETER) || ((word == kwPROCEDURE || word == kwFUNCTION) && PeekWordCode() == kwPARAMETER)) {
        const bool function = word == kwFUNCTION;
        // PARAMETER alone names a procedure's parameter, else a function's: the server looks
        // in both (and refuses a name that both have).
        const bool either = IsKeyword(kwPARAMETER);
        // Steps onto PARAMETER so that readNames starts from it.
        if (!IsKeyword(kwPARAMETER)) NextToken();
        // [package.]routine.parameter
        if (!readNames(2)) return;
        // A third part means the first one was a package, so names becomes package, routine and
        // parameter.
        if (Token == tkPoint) {
            NextAndExpect(tkIdent);
            if (Failed()) return;
            names.push_back(TokenText);
            NextToken();
            packaged(function);
        }
        name = names.back();
        owner = names[names.size() - 2];
        kind = dboParam;
        // Only a parameter outside a package is looked up. For example, PARAMETER P.X tries
        // procedure P and then function P, while FUNCTION PARAMETER F.X tries only functions.
        if (names.size() == 2) {
            TPrcData* routine = FindRoutine(names[0], function);
            if (!routine && either) routine = FindRoutine(names[0], true);
            object = routine ? Objs->FindProcParam(routine->Name, names[1]) : nullptr;
        }
    } else {
        bool external = false;
        // EXTERNAL FUNCTION names a UDF and must be followed by FUNCTION.
        if (IsKeyword(kwEXTERNAL)) {
            external = true;
            NextToken();
            if (!IsKeyword(kwFUNCTION)) return Expect(kwFUNCTION);
        }
        switch (WordCode()) {
        case kwINDEX: kind = dboIndex; break;
        case kwEXCEPTION: kind = dboException; break;
        case kwDOMAIN: kind = dboDomain; break;
        case kwGENERATOR: kind = dboGenerator; break;
        case kwTABLE: kind = dboTable; break;
        case kwVIEW: kind = dboView; break;
        case kwPROCEDURE: kind = dboProcedure; break;
        case kwTRIGGER: kind = dboTrigger; break;
        case kwROLE: kind = dboRole; break;
        // FUNCTION without EXTERNAL counts as the procedure kind, since such functions are kept in
        // the procedure list.
        case kwFUNCTION: kind = external ? dboFunction : dboProcedure; break;
        case kwFILTER: kind = dboBlobFilter; placeless = true; break;
        default:
            if (IsWord("SEQUENCE")) kind = dboGenerator;
            else if (IsWord("PACKAGE")) kind = dboPackage;
            else if (IsWord("COLLATION")) kind = dboCollation;
            else if (IsKeyword(kwUSER)) kind = dboUser, placeless = true;
            break;
        }
        // A word that names no known kind stops the statement with an error.
        if (kind == dboUnknown) return ReportError("Unknown Comment-statement");
        if (!readNames(1)) return;
        name = names[0];
        // For a dotted name, only a procedure or function is described on its package. Any other
        // dotted kind is just handed on.
        if (Token == tkPoint) {
            // package.routine
            NextAndExpect(tkIdent);
            if (Failed()) return;
            name = TokenText;
            names.push_back(name);
            NextToken();
            if (kind == dboProcedure)
                packaged(word == kwFUNCTION);
            else
                placeless = true;
        } else if (word == kwFUNCTION && !external) {
            // A function of the procedure list, else an external function of that name.
            object = FindRoutine(name, true);
            if (!object && Objs) object = Objs->FindUDF(name);
        } else if (kind == dboProcedure) {
            object = FindRoutine(name, false);
        } else if (!placeless) {
            object = FindDescribed(kind, name);
        }
    }
    if (!IsKeyword(kwIS)) return Expect(kwIS);
    NextToken();
    // A character set introducer before the text is skipped.
    if (Token == kwCharsetIntroducer) NextToken();
    std::string text;
    // IS NULL leaves the text empty, which clears the description.
    if (Token == tkString)
        text = ValueText;
    else if (!IsKeyword(kwNULL))
        return ReportError("Invalid comment text");
    NextToken();
    if (!ExpectTerminator()) return;
    // The text is applied only after the terminator has been accepted.
    if (object) object->SetDescription(text);
    if (kind == dboDatabase && Objs) Objs->DatabaseDescription = NormalizeLineBreaks(text);
    if (package) {
        member.Text = text;
        package->SetMemberDescription(member);
    }
    // Placeless descriptions are always handed on. Descriptions with a place are handed on only
    // under HandOnEveryStatement.
    if (placeless || HandOnEveryStatement) {
        HandOn(skDescription, name, kind, saDescription, owner);
        if (auto* statement = dynamic_cast<TStatement*>(LastStatement))
            statement->DescriptionText = NormalizeLineBreaks(text);
    }
    // Steps past the terminator to the next statement.
    NextToken();
}

} // namespace qnl
