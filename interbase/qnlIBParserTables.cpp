// Implements the InterBase/Firebird DDL reader's tables, constraints and indices, and what
// ALTER TABLE, DROP and RECREATE change in the container; see qnlIBParser.h.
#include "interbase/qnlIBParser.h"

#include "core/qnlSQL_Exec.h"
#include "objects/qnlComp_Ctr.h"
#include "objects/qnlComp_Idx.h"
#include "objects/qnlComp_Tbl.h"

#include <limits>


namespace qnl {

namespace {

// Replaces OldName by NewName in a key column list.
void RenameIn(TStringList& Names, const std::string& OldName, const std::string& NewName) {
    // The match is exact and case-sensitive, and every matching entry is replaced, not only the
    // first.
    for (int i = 0; i < Names.Count(); ++i)
        if (Names[i] == OldName) Names.SetString(i, NewName);
}

// Clears the names of the table and column being read when a table statement ends.
class TErrNamesScope {
public:
    explicit TErrNamesScope(TIbParser& AParser) : FParser(AParser) {}
    // Runs on every way out of the scope that holds it, the early returns on a failed token
    // included, so ErrTable and ErrField never outlive the statement being read.
    ~TErrNamesScope() {
        FParser.ErrTable.clear();
        FParser.ErrField.clear();
    }
    TErrNamesScope(const TErrNamesScope&) = delete;
    TErrNamesScope& operator=(const TErrNamesScope&) = delete;

private:
    // Held by reference: the scope must end before the parser it clears.
    TIbParser& FParser;
};

} // namespace

// ---- CREATE TABLE ----

void TIbParser::ParseCreateTable(bool IsGlobalTemporary, bool Recreate) {
    // Declared first so that every one of the returns below clears the error names.
    TErrNamesScope errNames(*this);
    if (!IsKeyword(kwTABLE)) return Expect(kwTABLE);
    NextAndExpect(tkIdent);
    if (Failed()) return;
    const std::string name = TokenText;
    DoLogLine("Table: " + name);
    // RECREATE removes a table read before, together with the constraints and indices it owns (see
    // ForgetObject), before the new one is built.
    if (Recreate) ForgetObject(dboTable, name);
    auto table = std::make_unique<TTblData>(Objs);
    table->SetName(name);
    table->GlobalTemporary = IsGlobalTemporary;
    // Set only after the name is read, so errors reported from here on name this table.
    ErrTable = name;
    NextToken();
    // EXTERNAL [FILE] 'path': the word FILE may be left out, but the quoted path is required.
    if (IsKeyword(kwEXTERNAL)) {
        NextToken();
        if (IsKeyword(kwFILE)) NextToken();
        table->ExternalFile = ExpectStringText();
        if (Failed()) return;
        NextToken();
    }
    if (Token != tkLParen) return Expect(tkLParen);
    // Lets the constraint readers recognise the table being built. ParseConstraint gathers its
    // primary key columns into FCreatedKeyColumns, and ParseReferencesClause resolves a
    // self-reference to it before it is filed.
    FCreatingTable = table.get();
    FCreatedKeyColumns.Clear();
    // Each pass steps past the "(" or ","; ParseTableElement leaves Token on the next "," or ")".
    do {
        NextToken();
        ParseTableElement(*table);
    } while (!Failed() && Token == tkComma);
    // Reset before the failure test: on a failed statement the unique_ptr frees the table at
    // return, and no pointer to it may remain.
    FCreatingTable = nullptr;
    if (Failed()) return;
    if (Token != tkRParen) return Expect(tkRParen);
    NextToken();
    if (IsKeyword(kwON)) {
        NextToken();
        if (!IsKeyword(kwCOMMIT)) return Expect(kwCOMMIT);
        NextToken();
        // ON COMMIT DELETE ROWS stores 1 and PRESERVE ROWS stores 2; any other word ends the
        // statement with an error.
        if (IsKeyword(kwDELETE))
            table->OnCommit = 1;
        else if (IsKeyword(kwPRESERVE))
            table->OnCommit = 2;
        else
            return ReportError("Must be: DELETE ROWS / PRESERVE ROWS.");
        NextToken();
        if (!IsKeyword(kwROWS)) return Expect(kwROWS);
        NextToken();
    }
    if (!ExpectTerminator()) return;
    // Firebird makes the columns of a primary key declared with the table NOT NULL. An extract
    // of a database writes every key there, and a column's own NOT NULL wherever the catalogue
    // has it: a key added later over a NOT NULL domain leaves the column without one.
    for (int i = 0; !FDatabaseExtract && i < FCreatedKeyColumns.Count(); ++i)
        if (TFldData* column = table->ColumnByName(FCreatedKeyColumns[i])) column->Nullable = false;
    // The container takes ownership only after the statement is handed on. On any earlier return
    // the table is freed with the unique_ptr and nothing is filed.
    HandOn(skStatement, name, dboTable, saCreate);
    AddDbObject(table.release());
    NextToken();
}

void TIbParser::ParseTableElement(TTblData& Table) {
    // Constraint keywords are read as table-level constraints with no column; any other identifier
    // starts a column definition.
    switch (WordCode()) {
    case kwCONSTRAINT: ParseNamedConstraint(nullptr, &Table, Table.Name); return;
    case kwPRIMARY:
    case kwUNIQUE:
    case kwFOREIGN:
    case kwCHECK: ParseConstraint(nullptr, nullptr, Table.Name, &Table); return;
    default: break;
    }
    if (Token != tkIdent) return;  // no element: the "," or ")" test follows
    std::unique_ptr<TFldData> column = ParseFieldDef(&Table);
    if (!column || Failed()) return;
    // Zero-based: the count is taken before the column is added, so the third column read gets 2.
    column->Position = Table.GetColumnCount();
    // A column typed by a domain records a dependency on the domain the container holds under that
    // name.
    if (column->DataType == dtDomain && Objs) AddDependency(column.get(), Objs->FindDomain(column->DomainName));
    Table.AddColumn(std::move(column));
}

// ---- constraints ----

TDbObject TIbParser::ParseNamedConstraint(TFldData* Field, TTblData* Table, const std::string& TableName) {
    // CONSTRAINT name, then the kind. Every error path still returns dboConstraint, so the
    // caller's kind stays the same whether or not reading succeeded.
    NextAndExpect(tkIdent);
    if (Failed()) return dboConstraint;
    auto ctr = std::make_unique<TCtrData>(Objs);
    ctr->SetName(TokenText);
    NextToken();
    switch (WordCode()) {
    case kwPRIMARY:
    case kwUNIQUE:
    case kwFOREIGN:
    case kwCHECK: break;
    // REFERENCES directly after the name is only a column's form; at table level it falls to the
    // error below.
    case kwREFERENCES:
        if (Field) break;
        [[fallthrough]];
    default:
        // A named NOT NULL makes no constraint object: ctr is freed at return, and only its name
        // stays on the column.
        if (Field && IsKeyword(kwNOT)) {
            // A named NOT NULL of a column: the server keeps the name with the column's flag.
            NextToken();
            if (!IsKeyword(kwNULL)) {
                Expect(kwNULL);
                return dboConstraint;
            }
            Field->Nullable = false;
            Field->SetRare().NotNullName = ctr->Name;
            NextToken();
            return dboConstraint;
        }
        ReportError("Missing: PRIMARY... or UNIQUE...");
        return dboConstraint;
    }
    // The named object is passed on, so the constraint read next keeps this name.
    return ParseConstraint(std::move(ctr), Field, TableName, Table);
}

TDbObject TIbParser::ParseConstraint(std::unique_ptr<TCtrData> Ctr, TFldData* Field, const std::string& TableName,
                                     TTblData* Table) {
    // An unnamed constraint gets a fresh object whose name stays empty.
    if (!Ctr) Ctr = std::make_unique<TCtrData>(Objs);
    TCtrData& ctr = *Ctr;
    // Warnings about this constraint point to where its keyword starts.
    const size_t start = TokenStart;
    // ParseAlterTableAction names its handed-on action from this; it is empty for an unnamed
    // constraint.
    FLastConstraintName = ctr.Name;
    if (!Table && Field) Table = dynamic_cast<TTblData*>(Field->Owner);
    // The table name comes from the column's owner for a column constraint, else from the table
    // object, else from the name the caller gives when the table is not in the container.
    ctr.SetTableName(Field ? Field->OwnerName : Table ? Table->Name : TableName);
    // A column constraint starts with its own column as its only field; a table constraint gets
    // its fields from the "(" list read below.
    if (Field) ctr.AddField(Field->Name);
    const bool inCreatedTable = FCreatingTable && Table == FCreatingTable;
    // A key named in CREATE TABLE's list logs as "Constraint: " once it is read; the others by
    // their kind (an unnamed primary key of that list as "Primary Key: ").
    const bool namedInList = inCreatedTable && !Field && !ctr.Name.empty();
    auto log = [&](const char* Line) {
        if (!namedInList && LogWanted()) DoLogLine(Line + ctr.GetCreateSQL());
    };
    switch (WordCode()) {
    case kwPRIMARY:
        NextToken();
        if (!IsKeyword(kwKEY)) {
            Expect(kwKEY);
            return dboConstraint;
        }
        NextToken();
        // A column-level PRIMARY KEY has no list and keeps the single field added above.
        if (Token == tkLParen) ParseColumnList(ctr.Fields);
        ParseUsingIndex(ctr);
        ctr.SetConstraintType(ctPrimaryKey);
        // This call may turn the key into a unique constraint, which is why the next line tests
        // the type again.
        WarnDuplicatePrimaryKey(ctr, Table, start);
        if (inCreatedTable && ctr.ConstraintType == ctPrimaryKey) FCreatedKeyColumns.AddStrings(ctr.Fields);
        log(inCreatedTable && !Field ? "Primary Key: " : "Primary key: ");
        break;
    case kwUNIQUE:
        NextToken();
        if (Token == tkLParen) ParseColumnList(ctr.Fields);
        ParseUsingIndex(ctr);
        ctr.SetConstraintType(ctUnique);
        log("Unique: ");
        break;
    case kwFOREIGN:
    case kwREFERENCES:
        ctr.SetConstraintType(ctForeignKey);
        // FOREIGN KEY (cols) REFERENCES... is the table form; a bare REFERENCES follows a column's
        // type.
        if (Token == kwFOREIGN)
            ParseReferences(Table, ctr);
        else
            ParseReferencesClause(Table, ctr);  // REFERENCES after a column's type
        if (Failed()) return dboConstraint;
        // A foreign key whose key name is already in the container only draws a warning; it is
        // still filed below.
        if (Objs && Objs->List(olConstraints).FindObj(ctr.GetKeyName())) {
            AddWarningAt("Duplicate Foreign Key:", start);
            AddWarningAt(ctr.GetCreateSQL(), start);
            AddWarningAt("", start);
        }
        log("Foreign key 2: ");
        break;
    case kwCHECK:
        ctr.SetConstraintType(ctCheck);
        ReadCheckText(ctr);
        if (LogWanted()) DoLogLine("Check: " + ctr.GetCreateSQL());
        break;
    default: break;
    }
    if (Failed()) return dboConstraint;
    if (namedInList && ctr.ConstraintType != ctCheck && LogWanted()) DoLogLine("Constraint: " + ctr.GetCreateSQL());
    // Read now: on the IBE$ path below, ctr is freed along with Ctr at return.
    const TDbObject kind = ctr.Kind;
    AddDependency(&ctr, Table);
    const TIBServerOptions* o = GetIBOptions();
    // With the option set, a constraint whose own name or whose table's name begins with IBE$ is
    // not filed.
    if (o && o->IBCompareOptions.IgnoreIBEObjects &&
        (ctr.Name.compare(0, 4, "IBE$") == 0 || ctr.TableName.compare(0, 4, "IBE$") == 0))
        return kind;  // discarded with Ctr
    // Ownership passes to the container here.
    AddDbObject(Ctr.release());
    return kind;
}

void TIbParser::WarnDuplicatePrimaryKey(TCtrData& Ctr, TTblData* Table, size_t Start) {
    // A table has one primary key: a second one is kept as a unique constraint. The table's
    // users hold its constraints; without the table every constraint is looked at.
    auto isOtherKey = [&Ctr](const TDbObj* Obj) {
        const auto* other = dynamic_cast<const TCtrData*>(Obj);
        return other && other != &Ctr && other->ConstraintType == ctPrimaryKey && other->TableName == Ctr.TableName;
    };
    TCtrData* existing = nullptr;
    if (Table) {
        // ParseConstraint adds this constraint to the table's users only after this call, and the
        // other != &Ctr test also guards against meeting it here.
        for (int i = 0; i < Table->UsedBy.Count() && !existing; ++i)
            if (isOtherKey(Table->UsedBy.Items(i)->Ref)) existing = static_cast<TCtrData*>(Table->UsedBy.Items(i)->Ref);
    } else if (Objs) {
        const TDbObjList& constraints = Objs->List(olConstraints);
        for (int i = 0; i < constraints.Count() && !existing; ++i)
            if (isOtherKey(constraints.Obj(i))) existing = static_cast<TCtrData*>(constraints.Obj(i));
    }
    if (!existing) return;
    // The warning lists the existing key, the new key as written, and then the new key as a unique
    // constraint, followed by a blank line.
    AddWarningAt("Duplicate Primary Key, Table: " + QuoteIdent(Ctr.TableName) + " (convert to Unique)", Start);
    AddWarningAt(existing->GetCreateSQL(), Start);
    AddWarningAt(Ctr.GetCreateSQL(), Start);
    Ctr.SetConstraintType(ctUnique);
    AddWarningAt(Ctr.GetCreateSQL(), Start);
    AddWarningAt("", Start);
}

// FOREIGN KEY (cols), then the shared REFERENCES clause.
void TIbParser::ParseReferences(TTblData* Table, TCtrData& Ctr) {
    NextToken();
    if (!IsKeyword(kwKEY)) return Expect(kwKEY);
    NextToken();
    ParseColumnList(Ctr.Fields);
    if (Failed()) return;
    ParseReferencesClause(Table, Ctr);
}

void TIbParser::ParseReferencesClause(TTblData* Table, TCtrData& Ctr) {
    if (!IsKeyword(kwREFERENCES)) return Expect(kwREFERENCES);
    NextAndExpect(tkIdent);
    if (Failed()) return;
    Ctr.SetRefTableName(TokenText);
    NextToken();
    // The referenced column list is optional.
    if (Token == tkLParen) ParseColumnList(Ctr.RefFields);
    if (Failed()) return;
    AddDependency(&Ctr, Table);
    TDbObj* referenced = Objs ? Objs->FindTable(Ctr.RefTableName) : nullptr;
    // A table that references itself during its own CREATE TABLE is not filed yet, so it is found
    // through FCreatingTable.
    if (!referenced && FCreatingTable && FCreatingTable->Name == Ctr.RefTableName) referenced = FCreatingTable;
    AddDependency(&Ctr, referenced);
    // ON UPDATE and ON DELETE may come in either order; a repeated one overwrites the rule read
    // before.
    while (IsKeyword(kwON)) {
        NextToken();
        uint8_t* rule = IsKeyword(kwUPDATE) ? &Ctr.UpdateRule : IsKeyword(kwDELETE) ? &Ctr.DeleteRule : nullptr;
        if (!rule) return ReportError("Missing: UPDATE/DELETE");
        NextToken();
        ParseReferentialAction(*rule);
        if (Failed()) return;
    }
    // A USING INDEX clause may follow the rules; it is read into the same constraint.
    ParseUsingIndex(Ctr);
    if (LogWanted()) DoLogLine("Foreign key 1: " + Ctr.GetCreateSQL());
}

void TIbParser::ParseReferentialAction(uint8_t& Rule) {
    // Accepts NO ACTION, CASCADE, SET DEFAULT or SET NULL; on anything else the error is reported
    // and the token is not consumed.
    if (IsKeyword(kwNO)) {
        NextToken();
        if (!IsKeyword(kwACTION)) return ReportError("Must be: ACTION");
        Rule = raNoAction;
        NextToken();
    } else if (IsKeyword(kwCASCADE)) {
        Rule = raCascade;
        NextToken();
    } else if (IsKeyword(kwSET)) {
        NextToken();
        if (IsKeyword(kwDEFAULT))
            Rule = raSetDefault;
        else if (IsKeyword(kwNULL))
            Rule = raSetNull;
        else
            return ReportError("Missing: DEFAULT/NULL");
        NextToken();
    } else {
        ReportError("Unknown action into UPDATE/DELETE rule.");
    }
}

// USING [ASC|DESC] INDEX name. ASC is accepted but not recorded; only DESC sets a flag.
void TIbParser::ParseUsingIndex(TCtrData& Ctr) {
    if (!IsKeyword(kwUSING)) return;
    NextToken();
    if (IsKeyword(kwASC)) {
        NextToken();
    } else if (IsKeyword(kwDESC)) {
        Ctr.DescIndex = true;
        NextToken();
    }
    if (!IsKeyword(kwINDEX)) return Expect(kwINDEX);
    NextAndExpect(tkIdent);
    if (Failed()) return;
    Ctr.IndexName = TokenText;
    NextToken();
}

// Token is on CHECK here. A constraint is neither a block nor a query, and not a TFldData, so
// ReadBodyText steps past CHECK and stores the parenthesised condition as the constraint's source.
void TIbParser::ReadCheckText(TCtrData& Ctr) { ReadBodyText(&Ctr, -1); }

// Expects Token on "(". It counts depth and returns the end of the token that brings depth back to
// 0, with Token on the token after it. For "(a(b))" the depth goes 1, 2, 1, 0, and the end is that
// of the last ")".
size_t TIbParser::SkipParenthesised() {
    int depth = 0;
    size_t end = TokenEnd();
    for (;;) {
        if (Token == tkLParen) {
            ++depth;
        } else if (Token == tkRParen) {
            --depth;
        } else if (Token == tkTerminator || (Token == tkEOF && AtEnd())) {
            Expect(tkRParen);
            return end;
        }
        end = TokenEnd();
        NextToken();
        if (depth == 0) return end;
    }
}

std::string TIbParser::ReadParenthesisedText() {
    // The stored text runs from the "(" through its matching ")".
    const size_t start = TokenStart;
    const size_t end = SkipParenthesised();
    return StoredText(start, end);
}

// ---- ALTER TABLE ----

void TIbParser::ParseAlterTable() {
    NextAndExpect(tkIdent);
    if (Failed()) return;
    const std::string name = TokenText;
    // A table not in the container is null: its actions are still read for syntax, but none of the
    // changes are applied.
    auto* table = Objs ? dynamic_cast<TTblData*>(Objs->FindTable(name)) : nullptr;
    // Actions are separated by commas; the statement is handed on once, as its first action.
    TAlterTableAction first;
    bool isFirst = true;
    do {
        NextToken();
        TAlterTableAction action = ParseAlterTableAction(table, name);
        if (isFirst) first = action;
        isFirst = false;
    } while (!Failed() && Token == tkComma);
    if (Failed() || !ExpectTerminator()) return;
    // For example, "ALTER TABLE T ADD C INTEGER, DROP D" is handed on as the creation of field C
    // of T.
    HandOn(skStatement, first.ObjName, first.Kind, first.Action, first.FieldName);
    NextToken();
}

TIbParser::TAlterTableAction TIbParser::ParseAlterTableAction(TTblData* Table, const std::string& TableName) {
    switch (WordCode()) {
    case kwADD:
        NextToken();
        switch (WordCode()) {
        case kwCHECK:
        case kwFOREIGN:
        case kwPRIMARY:
        case kwUNIQUE: {
            const TDbObject kind = ParseConstraint(nullptr, nullptr, TableName, Table);
            // The field slot stays empty for a constraint; FLastConstraintName is empty for an
            // unnamed one.
            return {FLastConstraintName, kind, saCreate, {}};
        }
        case kwCONSTRAINT: {
            const TDbObject kind = ParseNamedConstraint(nullptr, Table, TableName);
            return {FLastConstraintName, kind, saCreate, {}};
        }
        default: break;
        }
        if (Token != tkIdent) return {};  // nothing to add: the "," or terminator test follows
        return ParseAddColumn(Table, TableName);
    case kwALTER: return ParseAlterColumn(Table, TableName);
    case kwDROP: {
        NextToken();
        if (IsKeyword(kwCONSTRAINT)) {
            NextAndExpect(tkIdent);
            if (Failed()) return {};
            const std::string constraint = TokenText;
            // Removes the constraint by name from the container's whole constraint list, without
            // checking its table.
            DropConstraint(constraint);
            // Dropping a named NOT NULL constraint makes its column nullable again.
            for (int i = 0; Table && i < Table->GetColumnCount(); ++i)
                if (TFldData* c = Table->Column(i); c->Rare().NotNullName == constraint) {
                    c->Nullable = true;
                    c->SetRare().NotNullName.clear();
                }
            NextToken();
            // Here the table name fills the field slot.
            return {constraint, dboConstraint, saDrop, TableName};
        }
        if (Token != tkIdent) {
            ReportError("Unknown ALTER TABLE <table-name> DROP statement");
            return {};
        }
        const std::string column = TokenText;
        // The column is removed only from a table the container holds.
        if (Table) Table->RemoveColumn(column);
        NextToken();
        return {column, dboField, saDrop, TableName};
    }
    default: ReportError("Unknown symbol"); return {};
    }
}

TIbParser::TAlterTableAction TIbParser::ParseAddColumn(TTblData* Table, const std::string& TableName) {
    // A column read for a table not in the container, or after a failure, is freed at return but
    // is still reported as created.
    std::unique_ptr<TFldData> column = ParseFieldDef(Table, TableName);
    if (!column) return {};
    const std::string name = column->Name;
    if (Table && !Failed()) {
        column->Position = Table->GetColumnCount();
        if (column->DataType == dtDomain && Objs) AddDependency(column.get(), Objs->FindDomain(column->DomainName));
        Table->AddColumn(std::move(column));
    }
    return {name, dboField, saCreate, TableName};
}

TIbParser::TAlterTableAction TIbParser::ParseAlterColumn(TTblData* Table, const std::string& TableName) {
    // ALTER [COLUMN] name, then TO, TYPE, COMPUTED BY, POSITION, SET/DROP DEFAULT or NOT NULL.
    NextToken();
    if (IsKeyword(kwCOLUMN)) NextToken();
    Expect(tkIdent);
    if (Failed()) return {};
    const std::string name = TokenText;
    // Lookup is by name in the table the container holds; there is none when the table is unknown.
    TFldData* column = Table ? Table->ColumnByName(name) : nullptr;
    // A column the container does not hold is read all the same, into a column thrown away.
    std::unique_ptr<TFldData> unknown;
    if (!column) {
        // The discarded column lets the clauses below check their syntax without changing the
        // container.
        unknown = std::make_unique<TFldData>(Objs, nullptr);
        unknown->OwnerName = TableName;
        column = unknown.get();
    }
    NextToken();
    switch (WordCode()) {
    case kwTO:
        NextAndExpect(tkIdent);
        if (Failed()) return {};
        // Indices are renamed first, since RenameIndexColumn matches on the old name; an unknown
        // column renames nothing.
        if (!unknown) {
            RenameIndexColumn(TableName, name, TokenText);
            column->SetName(TokenText);
        }
        NextToken();
        break;
    case kwTYPE: {
        NextToken();
        // The new type replaces the old one whole; name, position, default and nullability stay.
        const TKeptCharSet kept = CharSetKeptByTypeChange(*column);
        // An extract restates a computed column's type and expression after its placeholder:
        // the collation the placeholder named is still the column's.
        const std::string placeholder = FDatabaseExtract && column->IsComputed() ? column->CollationName : "";
        ForgetDeclaredType(*column);
        ParseDataType(*column, nullptr);
        if (!placeholder.empty() && column->IsComputed() && column->IsCharType() && column->CollationName.empty())
            column->CollationName = placeholder;
        // The kept set replaces whatever the new type named, except for domain-typed and
        // non-character types.
        if (kept.Known && column->DataType != dtDomain && column->IsCharType()) {
            column->CharSetName = kept.CharSet;
            column->CollationName = kept.Collation;
        }
        break;
    }
    case kwCOMPUTED:
        // The server derives the type from the new expression, as for a computed column
        // declared without one: a type written with the old expression no longer holds.
        ForgetDeclaredType(*column);
        // The expression gives the computed column its new definition from a type cleared just
        // above.
        ParseComputedBy(*column);
        break;
    case kwPOSITION:
        NextAndExpect(tkInteger);
        // Positions are 1-based and must be at least 1, up to the largest int32.
        if (Failed() || !IntInRange(1, std::numeric_limits<int32_t>::max())) return {};
        if (Table && !unknown)
            for (int i = 0; i < Table->GetColumnCount(); ++i)
                if (Table->Column(i) == column) Table->MoveColumn(i, static_cast<int>(IntValue) - 1);
        NextToken();
        break;
    case kwSET:
    case kwDROP: {
        const bool set = Token == kwSET;
        NextToken();
        if (IsKeyword(kwDEFAULT)) {
            NextToken();
            std::string text;
            // DROP DEFAULT leaves text empty, which clears the column's default.
            if (set) ParseDefaultValue(column, text);
            column->DefaultValue = text;
        } else if (IsKeyword(kwNOT)) {
            NextToken();
            if (!IsKeyword(kwNULL)) {
                Expect(kwNULL);
                return {};
            }
            // SET NOT NULL makes the column non-nullable; DROP NOT NULL makes it nullable.
            column->Nullable = !set;
            column->SetRare().NotNullName.clear();  // the server names what SET NOT NULL adds
            NextToken();
        } else {
            Expect(kwDEFAULT);
            return {};
        }
        break;
    }
    default:
        // GENERATED ALWAYS AS is read like COMPUTED BY, from a cleared type.
        if (IsGeneratedAlways()) {
            ForgetDeclaredType(*column);
            ParseComputedBy(*column);
            break;
        }
        if (IsWord("RESTART")) {
            // An identity's next value: the server keeps the column's start as it was.
            NextToken();
            // The optional WITH value is read for syntax and then dropped.
            if (IsKeyword(kwWITH)) {
                NextToken();
                int64_t value = 0;
                if (!ReadSignedInteger(value)) return {};
            }
            break;
        }
        ReportError("Unknown symbol");
        return {};
    }
    return {name, dboField, saAlter, TableName};
}

TIbParser::TKeptCharSet TIbParser::CharSetKeptByTypeChange(const TFldData& Column) const {
    // Firebird 3 gives a column that changes to a character type by ALTER ... TYPE the character
    // set and collation it had, whatever set the new type names; a column that held no text
    // gets the set NONE.
    TKeptCharSet kept;
    // Known stays false for a computed column or one of unknown type, so the new type's own set
    // stands.
    if (Column.IsComputed() || Column.DataType == dtUnknown) return kept;
    kept.Known = true;
    if (!Column.IsCharType()) {
        const TIBServerOptions* o = GetIBOptions();
        // Otherwise CharSet stays empty, and the caller stores an empty set and collation.
        if (o && !SameCharSet(o->DBCharSet(), "NONE")) kept.CharSet = "NONE";
        return kept;
    }
    kept.CharSet = Column.CharSetName;
    kept.Collation = Column.CollationName;
    // A domain-typed column takes the domain's set, and its own collation before the domain's.
    if (const TFldData* domain = Column.DataType == dtDomain ? Column.GetDomainType() : nullptr) {
        kept.CharSet = domain->CharSetName;
        if (kept.Collation.empty()) kept.Collation = domain->CollationName;
    }
    return kept;
}

void TIbParser::ForgetDeclaredType(TFldData& Column) {
    // Clears every type attribute so that ParseDataType or ParseComputedBy starts from nothing;
    // name, position, default and nullability are untouched.
    Column.DataType = dtUnknown;
    Column.FieldLength = Column.CharLength = Column.Precision = Column.Scale = Column.SubType = Column.SegmentLength = 0;
    Column.CharSetName.clear();
    Column.CollationName.clear();
    Column.DomainName.clear();
    Column.ArrayBounds.clear();
    Column.TypeOf = false;
}

void TIbParser::RenameIndexColumn(const std::string& TableName, const std::string& OldName,
                                  const std::string& NewName) {
    // Firebird refuses to rename a column a constraint uses, but renames it in plain indices.
    if (!Objs) return;
    const TDbObjList& indices = Objs->List(olIndices);
    // Only indices whose table name matches exactly are changed.
    for (int i = 0; i < indices.Count(); ++i)
        if (auto* idx = dynamic_cast<TIdxData*>(indices.Obj(i)); idx && idx->TableName == TableName)
            RenameIn(idx->Fields, OldName, NewName);
}

void TIbParser::DropConstraint(const std::string& ConstraintName) {
    if (!Objs) return;
    // Take removes the constraint from the list and hands it over, and it is deleted here.
    delete Objs->List(olConstraints).Take(ConstraintName);
}

void TIbParser::ForgetObject(TDbObject Kind, const std::string& Name) {
    if (!Objs) return;
    TObjListKind list;
    // Kinds with no list of their own here are left alone.
    switch (Kind) {
    case dboTable: list = olTables; break;
    case dboIndex: list = olIndices; break;
    case dboView: list = olViews; break;
    case dboProcedure: list = olProcedures; break;
    case dboTrigger: list = olTriggers; break;
    case dboDomain: list = olDomains; break;
    case dboException: list = olExceptions; break;
    case dboGenerator: list = olGenerators; break;
    case dboFunction: list = olUDFs; break;
    case dboPackage: list = olPackages; break;
    case dboCollation: list = olCollations; break;
    case dboRole: list = olRoles; break;
    default: return;
    }
    TDbObjList& objects = Objs->List(list);
    // A role is filed under a key of its own ("Role: " and the name).
    const TDbObj* role = Kind == dboRole ? Objs->FindRole(Name) : nullptr;
    if (Kind == dboRole && !role) return;
    // The unique_ptr deletes the removed object at the end of this function.
    std::unique_ptr<TDbObj> forgotten(objects.Take(role ? role->GetKeyName() : Name));
    if (!forgotten) return;
    if (Kind == dboTable) {
        // A table goes with its own constraints and indices.
        for (TObjListKind owned : {olConstraints, olIndices}) {
            // Owned objects are matched by owner name and deleted in the reverse order they were
            // taken.
            std::vector<TDbObj*> taken =
                Objs->List(owned).TakeIf([&](const TDbObj& Obj) { return Obj.GetOwnerName() == Name; });
            for (auto it = taken.rbegin(); it != taken.rend(); ++it) delete *it;
        }
    }
}

// ---- indices ----

void TIbParser::ParseCreateIndex() {
    auto idx = std::make_unique<TIdxData>(Objs);
    // CREATE [UNIQUE] [ASC|DESC] INDEX name ON table, then a column list or COMPUTED [BY]
    // (expression).
    if (IsKeyword(kwUNIQUE)) {
        idx->IsUnique = true;
        NextToken();
    }
    if (IsKeyword(kwASC)) {
        NextToken();
    } else if (IsKeyword(kwDESC)) {
        idx->IsDescending = true;
        NextToken();
    }
    if (!IsKeyword(kwINDEX)) return Expect(kwINDEX);
    NextAndExpect(tkIdent);
    if (Failed()) return;
    idx->SetName(TokenText);
    NextToken();
    if (!IsKeyword(kwON)) return Expect(kwON);
    NextAndExpect(tkIdent);
    if (Failed()) return;
    idx->TableName = TokenText;
    NextToken();
    if (IsKeyword(kwCOMPUTED)) {
        NextToken();
        if (IsKeyword(kwBY)) NextToken();
        if (Token != tkLParen) return Expect(tkLParen);
        // A computed index keeps its parenthesised expression as its source and has no fields.
        idx->SetSource(ReadParenthesisedText());
    } else {
        ParseColumnList(idx->Fields);
    }
    if (Failed() || !ExpectTerminator()) return;
    if (LogWanted()) DoLogLine("Index: " + idx->GetCreateSQL());
    HandOn(skStatement, idx->Name, dboIndex, saCreate);
    AddDbObject(idx.release());
    NextToken();
}

void TIbParser::ParseAlterIndex() {
    NextAndExpect(tkIdent);
    if (Failed()) return;
    const std::string name = TokenText;
    auto* idx = Objs ? dynamic_cast<TIdxData*>(Objs->FindIndex(name)) : nullptr;
    NextToken();
    if (!IsKeyword(kwACTIVE) && !IsKeyword(kwINACTIVE))
        return ReportError("Must be: ACTIVE/INACTIVE (ALTER INDEX... declaration)");
    const bool active = IsKeyword(kwACTIVE);
    NextToken();
    if (!ExpectTerminator()) return;
    // Only an index in the container gets the new flag.
    if (idx) {
        idx->Active = active;
        if (LogWanted()) DoLogLine("Alter index: " + idx->GetCreateSQL());
    }
    // Handed on like every other change, so a script that is run switches the index too.
    HandOn(skStatement, name, dboIndex, saAlter);
    NextToken();
}

} // namespace qnl
