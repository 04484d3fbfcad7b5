// Column behaviour beyond the texts: character sets, defaults, domains, copying, the ADD and
// DROP statements and what dropping a column takes along.
#include "ObjectsKit.h"

#include <gtest/gtest.h>

using namespace qnl;
using namespace qnl::test;

namespace {

// Only CharLength is set, not FieldLength; the result is nullptr when the table refuses the name,
// as the case-rule test shows.
TFldData* AddColumn(TTblData& Table, const std::string& Name, uint8_t Code, int32_t Length = 0) {
    auto c = std::make_unique<TFldData>(Table.Container, &Table);
    c->Name = Name;
    c->OwnerName = Table.Name;
    c->DataType = Code;
    c->CharLength = Length;
    return Table.AddColumn(std::move(c));
}

// The table joins the side through AddDbObject, so lookups by name on that side find it.
TTblData* NewTable(TObjs& Side, const std::string& Name) {
    auto* t = new TTblData(&Side);
    t->Name = Name;
    Side.AddDbObject(t);
    return t;
}

TEST(Column, DataTypeWordsByCode) {
    // ASSERT stops at the first missing word, before DataTypeName is asked anything.
    for (const char* w : DataTypeNames) ASSERT_NE(w, nullptr);
    const std::pair<uint8_t, std::string> spots[] = {{0, "? DataType"}, {4, "DOUBLE PRECISION"}, {21, "TIME"},
                                                     {41, "BLOB"}, {54, "SMALLINT"}, {84, "TABLE"},
                                                     {87, "INTERVAL DAY TO SECOND"}, {96, "BOOLEAN"}};
    for (const auto& [code, word] : spots) EXPECT_EQ(DataTypeName(code), word);
    // dtDomain has no word of its own and answers the same placeholder as code 0.
    EXPECT_EQ(std::string(DataTypeName(dtDomain)), "? DataType");  // no word of its own
}

TEST(Column, DefaultInDoubleQuotesBecomesAStringLiteral) {
    TFldData f(nullptr, nullptr);
    // A value wrapped in double quotes becomes a single-quoted literal with inner quotes doubled:
    // "it's" gives 'it''s'; a lone double quote is not a pair and stays as it is.
    for (auto [stored, written] : std::vector<std::pair<std::string, std::string>>{
             {"\"it's\"", "'it''s'"}, {"'plain'", "'plain'"}, {"\"\"", "''"}, {"\"", "\""}, {"0", "0"}, {"", ""}}) {
        f.DefaultValue = stored;
        EXPECT_EQ(f.GetDefault(), written) << stored;
    }
}

TEST(Column, InterBaseTypeCodes) {
    OneSide side;
    TFldData f(&side.Objs(), nullptr);
    // Each row is an InterBase type and subtype with the code expected; a type the table does not
    // know, 99, gives dtUnknown.
    struct { int32_t ib, sub; uint8_t code; } cases[] = {
        {7, 0, dtSmallInt}, {8, 0, dtInteger}, {9, 0, dtQuad}, {10, 0, dtFloat}, {12, 0, dtDate}, {13, 0, dtTime},
        {14, 0, dtChar}, {14, 1, dtBinary}, {16, 0, dtBigInt}, {17, 0, dtBoolean}, {23, 0, dtBoolean},
        {24, 0, dtDecFloat}, {25, 0, dtDecFloat}, {26, 0, dtNumeric}, {27, 0, dtDoublePrecision},
        {35, 0, dtTimeStamp}, {37, 0, dtVarChar}, {37, 1, dtVarBinary}, {40, 0, dtCString}, {261, 1, dtBlob},
        {99, 0, dtUnknown}};
    for (auto c : cases) EXPECT_EQ(f.IBTypeToDataType(c.ib, c.sub), c.code) << c.ib;
    // WithTimeZone starts false and is set as a side effect of mapping type 29.
    EXPECT_FALSE(f.WithTimeZone);
    EXPECT_EQ(f.IBTypeToDataType(29, 0), dtTimeStamp);
    EXPECT_TRUE(f.WithTimeZone);
    // With SQLDialect 1 on the side, type 35 maps to dtDate rather than dtTimeStamp.
    side.Objs().IBServerOptions.SQLDialect = 1;
    EXPECT_EQ(f.IBTypeToDataType(35, 0), dtDate);
}

TEST(Column, CharacterSetAndCollationKeepOnlyWhatDiffersFromTheDefaults) {
    OneSide side;
    TObjs& o = side.Objs();
    o.IBServerOptions.SetDBCharSet("UTF8");
    o.IBServerOptions.IBCompareOptions.FldCharsetCompare = true;
    TFldData f(&o, nullptr);
    f.DataType = dtVarChar;
    f.CharLength = 10;

    // Arguments are set id, set name, collation id and collation name; a set equal to the
    // database's UTF8 is cleared, as is a collation of id 0 named after its set.
    f.SetCharSetCollation(4, "UTF8", 0, "UTF8");  // the database's own set and its default collation
    EXPECT_EQ(f.CharSetName, "");
    EXPECT_EQ(f.CollationName, "");
    // A set other than the default keeps its name and its id 53.
    f.SetCharSetCollation(53, "WIN1252", 5, "PXW_CSY");
    EXPECT_EQ(f.CharSetName, "WIN1252");
    EXPECT_EQ(f.CharSetId, 53);
    EXPECT_EQ(f.CollationName, "PXW_CSY");
    f.SetCharSetCollation(53, "WIN1252", 0, "WIN1252");
    EXPECT_EQ(f.CollationName, "");
    // Only the set differs from the defaults, so CHARACTER SET is written and COLLATE is not.
    EXPECT_EQ(f.GetColumnSQL(), "VARCHAR(10) CHARACTER SET WIN1252");
    // The set is the default and cleared, while UNICODE_CI of id 1 is kept.
    f.SetCharSetCollation(4, "UTF8", 1, "UNICODE_CI");
    EXPECT_EQ(f.CharSetName, "");
    EXPECT_EQ(f.CollationName, "UNICODE_CI");

    // Set directly to the database's set, the clause is written only together with a collation.
    f.CharSetName = "UTF8";
    f.CollationName.clear();
    EXPECT_EQ(f.GetColumnSQL(), "VARCHAR(10)");
    f.CollationName = "UNICODE_CI";
    EXPECT_EQ(f.GetColumnSQL(), "VARCHAR(10) CHARACTER SET UTF8 COLLATE UNICODE_CI");
    // Without the compare option neither clause is written.
    o.IBServerOptions.IBCompareOptions.FldCharsetCompare = false;
    EXPECT_EQ(f.GetColumnSQL(), "VARCHAR(10)");

    // NONE is the default when the database names no set.
    OneSide plain;
    TFldData g(&plain.Objs(), nullptr);
    g.DataType = dtChar;
    // The side names no database set, so NONE counts as the default and is cleared.
    g.SetCharSetCollation(0, "NONE", 0, "");
    EXPECT_EQ(g.CharSetName, "");

    // Not a character type: only the collation goes. A computed column keeps the character set
    // of its type; a collation other than the set's default came from its expression, which alone
    // can give it: the column is written without a type then.
    TFldData n(&o, nullptr);
    n.DataType = dtInteger;
    n.CollationName = "X";
    // For INTEGER both names end up empty, including the collation "X" set before the call.
    n.SetCharSetCollation(53, "WIN1252", 5, "PXW_CSY");
    EXPECT_EQ(n.CollationName, "");
    EXPECT_EQ(n.CharSetName, "");
    TFldData c(&o, nullptr);
    c.DataType = dtVarChar;
    c.SetSource("(A || B)");
    c.CharLength = 20;
    // A computed column keeps its set name, yet the SQL writes the declared type with no CHARACTER
    // SET clause.
    c.SetCharSetCollation(53, "WIN1252", 0, "WIN1252");
    EXPECT_EQ(c.CharSetName + "|" + c.CollationName, "WIN1252|");
    EXPECT_EQ(c.GetColumnSQL(), "VARCHAR(20) COMPUTED BY (A || B)");
    // A non-default collation drops the type from the SQL, leaving only COMPUTED BY.
    c.SetCharSetCollation(53, "WIN1252", 5, "PXW_CSY");
    EXPECT_EQ(c.CharSetName + "|" + c.CollationName, "WIN1252|PXW_CSY");
    EXPECT_EQ(c.GetColumnSQL(), "COMPUTED BY (A || B)");
}

TEST(Column, DomainTypedColumnsAskTheirDomain) {
    OneSide side;
    TObjs& o = side.Objs();
    auto* d = NewDomain(&o, "D_NAME");
    o.AddDbObject(d);
    d->TypeField->DataType = dtVarChar;
    d->TypeField->CharLength = 30;
    d->TypeField->CharSetName = "WIN1252";
    d->TypeField->CollationName = "PXW_CSY";
    d->TypeField->DefaultValue = "'none'";

    TFldData f(&o, nullptr);
    f.DataType = dtDomain;
    f.DomainName = "D_NAME";
    // GetDomain finds D_NAME by name in the column's container.
    EXPECT_EQ(f.GetDomain(), d);
    // IsCharType and GetCharSet are answered from the domain's TypeField, since the column's own
    // DataType is dtDomain.
    EXPECT_TRUE(f.IsCharType());
    EXPECT_EQ(f.GetCharSet(), "WIN1252");
    f.SetCharSetCollation(53, "WIN1252", 5, "PXW_CSY");
    // The collation equal to the domain's own is cleared.
    EXPECT_EQ(f.CollationName, "");  // the domain's own collation

    // The domain's default is not repeated; another one is, and TYPE OF always writes it.
    f.DefaultValue = "'none'";
    // A default equal to the domain's is not written; one that differs follows the domain name.
    EXPECT_EQ(f.GetColumnSQL(), "D_NAME");
    f.DefaultValue = "'other'";
    EXPECT_EQ(f.GetColumnSQL(), "D_NAME DEFAULT 'other'");
    f.DefaultValue = "'none'";
    f.TypeOf = true;
    // With TypeOf the default is written even when it equals the domain's.
    EXPECT_EQ(f.GetColumnSQL(), "TYPE OF D_NAME DEFAULT 'none'");

    // A domain that is not there leaves the column's own default in place.
    f.DomainName = "D_GONE";
    f.TypeOf = false;
    // An unknown domain leaves the column's own default written, and IsCharType answers false.
    EXPECT_EQ(f.GetColumnSQL(), "D_GONE DEFAULT 'none'");
    EXPECT_FALSE(f.IsCharType());

    // A domain over a domain answers through the chain; one over itself ends.
    auto* outer = NewDomain(&o, "D_OUTER");
    o.AddDbObject(outer);
    outer->TypeField->DataType = dtDomain;
    outer->TypeField->DomainName = "D_NAME";
    f.DomainName = "D_OUTER";
    // D_OUTER resolves through D_NAME, so the column counts as a character type.
    EXPECT_TRUE(f.IsCharType());
    auto* loop = NewDomain(&o, "D_LOOP");
    o.AddDbObject(loop);
    loop->TypeField->DataType = dtDomain;
    loop->TypeField->DomainName = "D_LOOP";
    f.DomainName = "D_LOOP";
    // A domain typed by itself ends the chain with false.
    EXPECT_FALSE(f.IsCharType());
}

TEST(Column, AssignCopiesTheDefinitionButNotTheOwnedParts) {
    OneSide side;
    TTblData table(&side.Objs());
    table.Name = "T";
    TFldData src(&side.Objs(), &table);
    src.SetName("C1");
    src.DataType = dtNumeric;
    src.Precision = 15;
    src.Scale = 2;
    src.Nullable = false;
    src.DefaultValue = "\"a\"";
    src.CharSetName = "UTF8";
    src.SetDescription("why\nnot");
    src.ArrayBounds = {{1, 2}};
    src.BaseDataType = dtBigInt;
    src.CounterpartPosition = 4;
    src.SetDialect().DomainSchema = "S";
    src.SetDialect().RowGuidCol = true;
    src.SetDialect().MySQLUnsigned = true;
    src.SetDialect().EnumValues.Add("'x'");
    src.SetRare().NotNullName = "NN_C1";
    src.SetRare().CheckSource = "(C1 > 0)";

    TFldData dst(&side.Objs(), nullptr);
    dst.SetDialect().EnumValues.Add("'own'");
    dst.SetDialect().MySQLZerofill = true;
    // Assign copies name, type, nullability, set, description and rare part; the double-quoted
    // default "a" arrives as 'a' and the description's line break as CRLF.
    dst.Assign(src);
    EXPECT_EQ(dst.Name, "C1");
    EXPECT_EQ(dst.GetTypeSQL(), "NUMERIC(15,2)");
    EXPECT_FALSE(dst.Nullable);
    EXPECT_EQ(dst.DefaultValue, "'a'");
    EXPECT_EQ(dst.CharSetName, "UTF8");
    EXPECT_EQ(dst.Description(), "why\r\nnot");
    // Array bounds and BaseDataType are not copied, and CounterpartPosition is reset to -1.
    EXPECT_TRUE(dst.ArrayBounds.empty());
    EXPECT_EQ(dst.BaseDataType, 0);
    EXPECT_EQ(dst.CounterpartPosition, -1);
    // Owner and IdentityGenerator stay null on the copy; the source, a column of a table, has its
    // own generator.
    EXPECT_EQ(dst.Owner, nullptr);
    EXPECT_EQ(dst.IdentityGenerator, nullptr);
    EXPECT_NE(src.IdentityGenerator, nullptr);  // a table column has its own
    // The other dialects' facts come along, but for the enum values and MySQL number flags.
    EXPECT_EQ(dst.Dialect().DomainSchema, "S");
    EXPECT_TRUE(dst.Dialect().RowGuidCol);
    // DomainSchema and RowGuidCol are copied, while the enum values and MySQL number flags keep
    // the destination's own.
    EXPECT_EQ(dst.Dialect().EnumValues.Text(), "'own'\r\n");
    EXPECT_FALSE(dst.Dialect().MySQLUnsigned);
    EXPECT_TRUE(dst.Dialect().MySQLZerofill);
    EXPECT_EQ(dst.Rare().NotNullName, "NN_C1");
    EXPECT_EQ(dst.Rare().CheckSource, "(C1 > 0)");
    TFldData plain(&side.Objs(), nullptr);
    // Assigning a plain column clears the rare part and the copied dialect facts, yet the enum
    // values and MySQLZerofill remain.
    dst.Assign(plain);
    EXPECT_EQ(dst.Rare().NotNullName, "");
    EXPECT_EQ(dst.Rare().CheckSource, "");
    EXPECT_EQ(dst.Dialect().DomainSchema, "");
    EXPECT_FALSE(dst.Dialect().RowGuidCol);
    EXPECT_EQ(dst.Dialect().EnumValues.Text(), "'own'\r\n");
    EXPECT_TRUE(dst.Dialect().MySQLZerofill);
}

// The type alone, arrays and storage included, with each set and collation name's id; what types
// the column by name (domain, TYPE OF), its default and nullability are the column's own.
TEST(Column, AssignTypeTakesTheWholeTypeAndNothingElse) {
    OneSide side;
    TFldData src(&side.Objs(), nullptr);
    src.DataType = dtVarChar;
    src.BaseDataType = dtSmallInt;
    src.CharLength = 10;
    src.FieldLength = 40;
    src.IBFieldType = 37;
    src.SubType = 4;
    src.ArrayBounds = {{1, 3}};
    src.SetCharSetCollation(4, "UTF8", 3, "UNICODE_CI");
    TFldData dst(&side.Objs(), nullptr);
    dst.DataType = dtDomain;
    dst.DomainName = "D_OLD";
    dst.TypeOf = true;
    dst.DefaultValue = "1";
    dst.Nullable = false;
    dst.CharSetName = "WIN1252";
    dst.CharSetId = 53;
    dst.CollationName = "PXW_SPAN";
    dst.CollationId = 5;
    // The destination was typed by domain D_OLD with TYPE OF, a default, NOT NULL and a set of its
    // own, to show which of these AssignType replaces.
    dst.AssignType(src);
    // The written type, storage codes and array bounds all match the source afterwards.
    EXPECT_EQ(dst.GetTypeSQL(), src.GetTypeSQL());
    EXPECT_EQ(dst.BaseDataType, dtSmallInt);
    EXPECT_EQ(dst.IBFieldType, 37);
    EXPECT_EQ(dst.SubType, 4);
    EXPECT_EQ(dst.ArrayBounds, src.ArrayBounds);
    // Set and collation both arrive with their ids, UTF8/4 and UNICODE_CI/3, replacing WIN1252/53
    // and PXW_SPAN/5.
    EXPECT_EQ(dst.CharSetName + "/" + std::to_string(dst.CharSetId) + " " + dst.CollationName + "/" +
                  std::to_string(dst.CollationId),
              src.CharSetName + "/" + std::to_string(src.CharSetId) + " " + src.CollationName + "/" +
                  std::to_string(src.CollationId));
    // The domain name, TYPE OF, default and nullability stay the destination's.
    EXPECT_EQ(dst.DomainName, "D_OLD");
    EXPECT_TRUE(dst.TypeOf);
    EXPECT_EQ(dst.DefaultValue, "1");
    EXPECT_FALSE(dst.Nullable);
}

TEST(Column, ArrayBounds) {
    // Lists are equal only when every dimension's bounds match; a changed upper bound or an extra
    // dimension makes them differ, and two empty lists do not.
    EXPECT_FALSE(ArrayBoundsDiffer({}, {}));
    EXPECT_FALSE(ArrayBoundsDiffer({{1, 10}, {0, 3}}, {{1, 10}, {0, 3}}));
    EXPECT_TRUE(ArrayBoundsDiffer({{1, 10}}, {{1, 20}}));
    EXPECT_TRUE(ArrayBoundsDiffer({{1, 10}}, {{1, 10}, {0, 3}}));
    EXPECT_TRUE(ArrayBoundsDiffer({{1, 10}}, {}));
}

TEST(Column, TableColumnListFollowsTheDialectsCaseRule) {
    OneSide fb;
    TTblData t(&fb.Objs());
    AddColumn(t, "Name", dtInteger);
    // On the default side names are case-sensitive: a second "Name" is refused with nullptr,
    // "NAME" is accepted and "name" is not found.
    EXPECT_EQ(AddColumn(t, "Name", dtInteger), nullptr);
    EXPECT_NE(AddColumn(t, "NAME", dtInteger), nullptr);
    EXPECT_EQ(t.FindColumn("name"), nullptr);
    EXPECT_EQ(t.GetColumnCount(), 2);

    OneSide ms(stMSSQL);
    TTblData m(&ms.Objs());
    TFldData* c = AddColumn(m, "Name", dtInteger);
    // On MSSQL lookup ignores case, so "NAME" finds "Name" and a second column by that spelling is
    // refused.
    EXPECT_EQ(m.FindColumn("NAME"), c);
    EXPECT_EQ(AddColumn(m, "NAME", dtInteger), nullptr);
}

TEST(Column, AddAndDropStatementsPerDialect) {
    LinkedSides s;
    s.master.NamePrefix = "DEV_";
    s.target.NamePrefix = "PRD_";
    TTblData* t = NewTable(s.M(), "DEV_ORDERS");
    TFldData* c = AddColumn(*t, "NOTE", dtVarChar, 40);
    // The create statement renders the table under the target's prefix, DEV_ORDERS becoming
    // PRD_ORDERS, while the drop keeps the column's own table name.
    EXPECT_EQ(c->GetCreateStatement(), "ALTER TABLE PRD_ORDERS ADD NOTE VARCHAR(40)");
    EXPECT_EQ(c->GetDropSQL(), "ALTER TABLE DEV_ORDERS DROP NOTE");

    TFldData loose(&s.M(), nullptr);
    loose.Name = "X";
    loose.OwnerName = "order";
    loose.DataType = dtInteger;
    // A column with no table takes the table name from OwnerName, and the lower-case order comes
    // out in double quotes.
    EXPECT_EQ(loose.GetCreateStatement(), "ALTER TABLE \"order\" ADD X INTEGER");

    OneSide ms(stMSSQL);
    TTblData mt(&ms.Objs());
    mt.Name = "T";
    mt.Schema = "dbo";
    TFldData* mc = AddColumn(mt, "C", dtInteger);
    // MSSQL qualifies the table with its schema, writes NULL explicitly and drops with DROP
    // COLUMN.
    EXPECT_EQ(mc->GetCreateStatement(), "ALTER TABLE dbo.T ADD C INTEGER NULL");
    EXPECT_EQ(mc->GetDropSQL(), "ALTER TABLE dbo.T DROP COLUMN C");

    OneSide ora(stOracle);
    TTblData ot(&ora.Objs());
    ot.Name = "T";
    TFldData* oc = AddColumn(ot, "C", dtNumber);
    // Oracle writes the dropped column in parentheses.
    EXPECT_EQ(oc->GetDropSQL(), "ALTER TABLE T DROP (C)");

    OneSide asa(stASA);
    TTblData at(&asa.Objs());
    at.Name = "T";
    // The ASA owner set on the table qualifies both statements.
    at.SetDbOwner("joe");
    TFldData* ac = AddColumn(at, "C", dtInteger);
    EXPECT_EQ(ac->GetCreateStatement(), "ALTER TABLE joe.T ADD C INTEGER NULL");
    EXPECT_EQ(ac->GetDropSQL(), "ALTER TABLE joe.T DROP C");
}

// A stand-in for an MSSQL default constraint on one column.
class DefaultConstraint : public TDbObj {
public:
    // The key fields hold the column name as given, the name is DF_ plus that column, and the
    // object starts as not existing.
    DefaultConstraint(TCustomObjs* C, std::string Column) : TDbObj(C) {
        FColumns.Add(Column);
        Kind = dboDefault;
        Name = "DF_" + Column;
        Exists = false;
    }
    TObjListKind GetObjList() const override { return olConstraints; }
    int GetConstraintType() const override { return 5; }
    const TStringList* GetKeyFields() const override { return &FColumns; }
    // Only the in-column text is meaningful; the other form answers "?".
    std::string GetConstraintText(bool InColumn) override { return InColumn ? "CONSTRAINT DF DEFAULT 0" : "?"; }

private:
    TStringList FColumns;
};

TEST(Column, NewNotNullMSSQLColumnTakesItsDefaultConstraintAlong) {
    OneSide ms(stMSSQL);
    TObjs& o = ms.Objs();
    TTblData t(&o);
    t.Name = "T";
    TFldData* c = AddColumn(t, "QTY", dtInteger);
    // df is keyed by "qty" in lower case and other by "PRICE"; both are registered against column
    // QTY.
    DefaultConstraint df(&o, "qty"), other(&o, "PRICE");
    RegisterDependency(&o, &df, c);
    RegisterDependency(&o, &other, c);
    // While the column is nullable no constraint text is added.
    EXPECT_EQ(c->GetCreateStatement(), "ALTER TABLE T ADD QTY INTEGER NULL");
    c->Nullable = false;
    // Once NOT NULL, the constraint whose key matches QTY is written inline and marked existing;
    // other stays as it was.
    EXPECT_EQ(c->GetCreateStatement(), "ALTER TABLE T ADD QTY INTEGER NOT NULL CONSTRAINT DF DEFAULT 0");
    EXPECT_TRUE(df.GetExists());
    EXPECT_FALSE(other.GetExists());
}

// A procedure whose body can be emptied.
class Proc : public TDbObj {
public:
    Proc(TCustomObjs* C, const std::string& AName) : TDbObj(C) {
        Kind = dboProcedure;
        Name = AName;
        SetSource("BEGIN SELECT C FROM T; END");
    }
    TObjListKind GetObjList() const override { return olProcedures; }
    std::string GetEmptyBody() const override { return "BEGIN END"; }
    // The source is emptied in every case; a statement "ALTER <name>" with saEmptyBody is recorded
    // only when AddStatement is true.
    void EmptyBody(bool AddStatement) override {
        SetSource(GetEmptyBody());
        if (AddStatement) GetSQLExec()->AddStatement("ALTER " + Name, skProcedure, Name, dboProcedure, saEmptyBody);
    }
};

class View : public TDbObj {
public:
    View(TCustomObjs* C, const std::string& AName) : TDbObj(C) {
        Kind = dboView;
        Name = AName;
    }
    TObjListKind GetObjList() const override { return olViews; }
    // The drop text is recorded as the view's statement when it is dropped.
    std::string GetDropSQL() override { return "DROP VIEW " + Name; }
};

TEST(Column, DroppingAColumnFirstDropsOrEmptiesWhatUsesIt) {
    LinkedSides s;
    TTblData* t = NewTable(s.T(), "T");
    TTblData* other = NewTable(s.T(), "U");
    TFldData* c = AddColumn(*t, "C", dtInteger);
    TFldData* calc = AddColumn(*t, "C2", dtInteger);
    calc->SetSource("(C * 2)");
    TFldData* unrelated = AddColumn(*other, "X", dtInteger);
    auto* p = s.File(s.T(), new Proc(&s.T(), "P"));
    auto* v = s.File(s.T(), new View(&s.T(), "V"));
    auto* v2 = s.File(s.T(), new View(&s.T(), "V_OTHER"));
    // C2 is computed from C and P uses C, while V depends on table T and V_OTHER on table U.
    RegisterDependency(&s.T(), calc, c);
    RegisterDependency(&s.T(), p, c);
    RegisterDependency(&s.T(), v, t);
    RegisterDependency(&s.T(), v2, other);
    (void)unrelated;

    // Dependants go first: C2 is dropped, after V goes with it, then P is emptied, and only then
    // is C dropped.
    c->DoDrop();
    EXPECT_EQ(s.exec.Texts(), (std::vector<std::string>{
                                  "/* Drop T(C2) for drop T(C) */",
                                  "DROP VIEW V",  // the computed column's own drop takes the table's views
                                  "ALTER TABLE T DROP C2",
                                  "/* Empty P for drop T(C) */",
                                  "ALTER P",
                                  "ALTER TABLE T DROP C",
                              }));
    EXPECT_FALSE(c->GetExists());
    EXPECT_FALSE(calc->GetExists());
    // V_OTHER depends on another table, so it is left in place.
    EXPECT_TRUE(v2->GetExists());
    // Dropping the column marks its table for reordering.
    EXPECT_TRUE(t->NeedsReorder);
    // The statement at index 2 records the table name T in its FieldName.
    EXPECT_EQ(s.exec.Statements(2)->FieldName, "T");
}

TEST(Column, DroppingATableColumnMarksBothTablesForReorder) {
    LinkedSides s;
    TTblData* tm = NewTable(s.M(), "T");
    TTblData* tt = NewTable(s.T(), "T");
    // The pair links the two tables, so marking one side reaches the other.
    LinkedSides::Pair(tm, tt);
    TFldData* c = AddColumn(*tt, "OLD", dtInteger);
    // Dropping the target's column marks its own table and the paired master table alike.
    c->MarkDropped();
    EXPECT_TRUE(tt->NeedsReorder);
    EXPECT_TRUE(tm->NeedsReorder);
}

TEST(Column, CreatingADomainTypedColumnCreatesItsDomainFirst) {
    LinkedSides s;
    auto* d = s.File(s.M(), NewDomain(&s.M(), "D_QTY"));
    d->TypeField->DataType = dtInteger;
    d->TypeField->Nullable = false;
    TTblData* t = NewTable(s.M(), "T");
    t->Exists = true;
    TFldData* c = AddColumn(*t, "QTY", dtDomain);
    c->DomainName = "D_QTY";
    c->Exists = false;
    // The domain the column is typed by is not there yet, so its CREATE DOMAIN comes before the
    // ALTER TABLE ADD, and the column is then marked existing.
    c->CreateDependDef();
    EXPECT_EQ(s.exec.Texts(), (std::vector<std::string>{"CREATE DOMAIN D_QTY AS INTEGER NOT NULL",
                                                        "ALTER TABLE T ADD QTY D_QTY"}));
    EXPECT_TRUE(c->GetExists());
}

TEST(Column, ComputedColumnDeclaresTheExternalFunctionsItUses) {
    LinkedSides s;
    class Udf : public TDbObj {
    public:
        explicit Udf(TCustomObjs* C) : TDbObj(C) {
            Kind = dboFunction;
            Name = "F_ROUND";
        }
        TObjListKind GetObjList() const override { return olUDFs; }
        std::string GetCreateSQL() override { return "DECLARE EXTERNAL FUNCTION F_ROUND"; }
    };
    auto* f = s.File(s.M(), new Udf(&s.M()));
    TTblData* t = NewTable(s.M(), "T");
    t->Exists = true;
    TFldData* c = AddColumn(*t, "R", dtUnknown);
    c->SetSource("(F_ROUND(A))");
    c->Exists = false;
    RegisterDependency(&s.M(), c, f);
    // The external function the computed column depends on is declared before the column is added.
    c->CreateDependDef();
    EXPECT_EQ(s.exec.Texts(), (std::vector<std::string>{"DECLARE EXTERNAL FUNCTION F_ROUND",
                                                        "ALTER TABLE T ADD R COMPUTED BY (F_ROUND(A))"}));
    // Once the function is declared, the column's first dependency link is left inactive.
    EXPECT_FALSE(c->DependsOn.Items(0)->Active);
}

TEST(Column, TableBodyListsItsColumns) {
    OneSide side;
    TTblData t(&side.Objs());
    t.Name = "T";
    AddColumn(t, "ID", dtInteger)->Nullable = false;
    AddColumn(t, "TOTAL", dtUnknown)->SetSource("(ID * 2)");
    // Columns are joined with ",\r\n", and a computed column writes COMPUTED BY instead of a type.
    EXPECT_EQ(t.GetBodySQL(), "TABLE T(ID INTEGER NOT NULL,\r\nTOTAL COMPUTED BY (ID * 2))");
    // In the create phase computed columns are left out of the body, so only ID remains.
    t.SetCreatePhase(true);
    EXPECT_EQ(t.GetBodySQL(), "TABLE T(ID INTEGER NOT NULL)");
}

} // namespace
