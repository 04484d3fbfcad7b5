// The extended data set's provider operations against real Firebird 3: statements with
// positional marks, the transaction commands and the data set's parameters; what the server
// stored is read back by isql.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"
#include "client/fib.h"
#include "platform/VariantConv.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qnl {
namespace {

using Rows = std::vector<std::string>;

const char* const DataSetProviderDdl = R"(
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20), N NUMERIC(18,2), D NUMERIC(18,6));
CREATE TABLE U (UID INTEGER NOT NULL PRIMARY KEY, W VARCHAR(20));
INSERT INTO T VALUES (1, 'one', 1.5, 2);
INSERT INTO T VALUES (2, 'two', 2.5, 3);
INSERT INTO U VALUES (1, 'u');
CREATE TABLE LOG (N INTEGER, TXT VARCHAR(40));
CREATE GENERATOR G_T;
SET GENERATOR G_T TO 10;
CREATE TABLE WIDE (ID INTEGER NOT NULL PRIMARY KEY, D NUMERIC(18,6), BI BIGINT, V VARCHAR(10));
INSERT INTO WIDE VALUES (1, 123456789012.345678, 9007199254740993, 'a');
COMMIT;
)";

class pFIBDataSetProviderTest : public test::DataSetKit {
protected:
    void SetUp() override {
        OpenDatabase(DataSetProviderDdl);
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
    }
    void TearDown() override {
        Result.reset();
        DS.reset();
        DataSetKit::TearDown();
    }
    Rows TRows() { return IsqlRows("SELECT '<<' || ID || '|' || COALESCE(V, '-') || '>>' FROM T ORDER BY ID"); }

    std::unique_ptr<TpFIBDataSet> DS;
    std::unique_ptr<TpFIBDataSet> Result;
};

TEST(NamePositionalParams, OnlyMarksOutsideLiteralsNamesAndCommentsAreNamed) {
    struct Case {
        const char* Text;
        const char* Expected;
        int Count;
    };
    const Case cases[] = {
        {"select '?' from rdb$database", "select '?' from rdb$database", 0},
        {"select ? from t where a = ?", "select :P0 from t where a = :P1", 2},
        {"select 'it''s ?', ? from t", "select 'it''s ?', :P0 from t", 1},
        {"select \"A?\" from t where x=?", "select \"A?\" from t where x=:P0", 1},
        {"select q'{it's ?}' , ? from t", "select q'{it's ?}' , :P0 from t", 1},
        {"select 1 -- ?\n, ? from t", "select 1 -- ?\n, :P0 from t", 1},
        {"select /* ? */ ? from t", "select /* ? */ :P0 from t", 1},
        {"select 'unclosed ?", "select 'unclosed ?", 0},
        {"?/* ?", ":P0/* ?", 1},
    };
    for (const Case& c : cases) {
        int count = -1;
        EXPECT_EQ(NamePositionalParams(c.Text, "P", &count), c.Expected) << c.Text;
        EXPECT_EQ(count, c.Count) << c.Text;
    }
}

TEST_F(pFIBDataSetProviderTest, ExecuteStatementBindsMarksByPositionAndCountsRows) {
    TParams none;
    // A "?" in a literal is text, not a parameter.
    EXPECT_EQ(DS->PSExecuteStatement("select '?' from rdb$database", none, &Result), 1);
    ASSERT_TRUE(Result->Active());
    EXPECT_EQ(Result->Fields()[0]->AsString(), "?");

    TParams two;
    two.CreateParam(ftInteger, "a", ptInput)->SetAsInteger(3);
    two.CreateParam(ftString, "b", ptInput)->SetAsString("it's ?");
    // Without a result set the update transaction runs it; the comment's mark is no parameter.
    EXPECT_EQ(DS->PSExecuteStatement("insert into T (ID, V) /* ?, ? */ values (?, ?)", two), 1);
    EXPECT_TRUE(DS->PSInTransaction());
    TParams one;
    one.CreateParam(ftInteger, "a", ptInput)->SetAsInteger(1);
    EXPECT_EQ(DS->PSExecuteStatement("update T set V = V || '?' where ID > ?", one), 2);
    // A SELECT without a result set answers the rows it fetched.
    EXPECT_EQ(DS->PSExecuteStatement("select ID from T where V <> ? -- ?", one), 3);
    // With a result set, a statement that is no SELECT answers the rows it changed.
    EXPECT_EQ(DS->PSExecuteStatement("update T set V = V where ID = 1 and '?' = '?'", none, &Result), 1);
    DS->PSEndTransaction(true);
    EXPECT_FALSE(DS->PSInTransaction());
    Result.reset();
    EXPECT_EQ(TRows(), (Rows{"1|one", "2|two?", "3|it's ?" "?"}));
}

TEST_F(pFIBDataSetProviderTest, CommandsDriveTheUpdateTransactionAndLeaveSelectSQLAlone) {
    DS->SetSelectSQL("SELECT ID, V FROM T");
    DS->PSSetCommandText("FIB$GET_INTRANSACTION");
    EXPECT_EQ(DS->PSGetCommandText(), "FIB$GET_INTRANSACTION");
    EXPECT_EQ(DS->SelectSQL().Text(), "SELECT ID, V FROM T\r\n");
    TParams& state = DS->PSGetParams();
    ASSERT_EQ(state.Count(), 1);
    EXPECT_EQ(state[0]->Name, "Active");
    EXPECT_EQ(state[0]->ParamType, ptOutput);
    EXPECT_FALSE(state[0]->AsBoolean());
    // The command was taken: the command text is SelectSQL again.
    EXPECT_EQ(DS->PSGetCommandText(), "SELECT ID, V FROM T\r\n");

    DS->PSStartTransaction();
    TParams none;
    DS->PSExecuteStatement("insert into T (ID, V) values (5, 'five')", none);
    DS->PSSetCommandText("FIB$GET_INTRANSACTION");
    EXPECT_TRUE(DS->PSGetParams()[0]->AsBoolean());
    DS->PSSetCommandText("FIB$ROLLBACK");
    DS->PSExecute();
    EXPECT_FALSE(UpdateTr.Active());
    DS->PSStartTransaction();
    DS->PSExecuteStatement("insert into T (ID, V) values (6, 'six')", none);
    DS->PSSetCommandText("FIB$COMMIT");
    DS->PSExecute();
    EXPECT_FALSE(UpdateTr.Active());
    EXPECT_EQ(DS->SelectSQL().Text(), "SELECT ID, V FROM T\r\n");
    EXPECT_EQ(TRows(), (Rows{"1|one", "2|two", "6|six"}));
}

TEST_F(pFIBDataSetProviderTest, TheDataSetsParametersTableAndQuoteChar) {
    DS->SetSelectSQL("SELECT T.ID, U.W FROM T JOIN U ON U.UID = T.ID WHERE T.V = :V AND T.N > :N AND T.D < :D "
                     "AND T.ID <> :I");
    EXPECT_EQ(DS->PSGetQuoteChar(), "\"");
    EXPECT_EQ(DS->PSGetTableName(), "T");
    DS->AutoUpdateOptions().SetUpdateTableName("U");
    EXPECT_EQ(DS->PSGetTableName(), "U");
    DS->AutoUpdateOptions().SetUpdateTableName("NOT_THERE");
    EXPECT_EQ(DS->PSGetTableName(), "T");

    TParams values;
    values.CreateParam(ftString, "V", ptInput)->SetAsString("one");
    values.CreateParam(ftString, "MISSING", ptInput)->SetAsString("x");
    values.CreateParam(ftInteger, "I", ptInput)->SetAsInteger(7);
    DS->PSSetParams(values);
    TParams& params = DS->PSGetParams();
    ASSERT_EQ(params.Count(), 4);
    const std::vector<std::pair<std::string, TFieldType>> expected = {
        {"V", ftString}, {"N", ftFloat}, {"D", ftBCD}, {"I", ftInteger}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(params[i]->Name, expected[static_cast<size_t>(i)].first);
        EXPECT_EQ(params[i]->DataType, expected[static_cast<size_t>(i)].second) << params[i]->Name;
        EXPECT_EQ(params[i]->ParamType, ptInput);
    }
    EXPECT_EQ(params[0]->AsString(), "one");
    EXPECT_EQ(params[3]->AsInteger(), 7);
    EXPECT_TRUE(params[1]->IsNull());
    // A new SELECT drops the old one's parameters.
    DS->SetSelectSQL("SELECT ID FROM T");
    EXPECT_EQ(params.Count(), 0);

    DS->SetDatabase(nullptr);
    DS->SetTransaction(nullptr);
    EXPECT_NE(test::ErrorOf([&] { DS->PSStartTransaction(); }).find("Database not assigned"), std::string::npos);
}

// A change handed in as a data set: its old and new values go to the kind's statement and its
// update objects, the objects before the statement first and those after it last, even when the
// statement is "No Action"; an inserted key comes from the generator.
TEST_F(pFIBDataSetProviderTest, UpdateRecordAppliesAChangeGivenAsADataSetWithOldAndNewValues) {
    DS->SetSelectSQL("SELECT ID, V, N FROM T");
    DS->UpdateSQL().SetText("UPDATE T SET V = ?V, N = ?NEW_N WHERE ID = ?OLD_ID");
    DS->InsertSQL().SetText("INSERT INTO T (ID, V, N) VALUES (?ID, ?V, ?N)");
    DS->DeleteSQL().SetText("DELETE FROM T WHERE ID = ?OLD_ID");
    DS->AutoUpdateOptions().SetKeyFields("ID");
    DS->AutoUpdateOptions().GeneratorName = "G_T";
    DS->AutoUpdateOptions().WhenGetGenID = wgBeforePost;
    std::vector<std::unique_ptr<TpFIBUpdateObject>> objects;
    for (const auto& [kind, order, text] :
         std::vector<std::tuple<TUpdateKind, TFIBOrderExecUO, std::string>>{
             {ukModify, oeBeforeDefault, "INSERT INTO LOG VALUES (1, (SELECT V FROM T WHERE ID = ?OLD_ID) || ?OLD_V)"},
             {ukModify, oeAfterDefault, "INSERT INTO LOG VALUES (2, (SELECT V FROM T WHERE ID = ?OLD_ID) || ?OLD_V)"},
             {ukInsert, oeAfterDefault, "INSERT INTO LOG VALUES (3, ?NEW_ID || ?V)"}}) {
        auto object = std::make_unique<TpFIBUpdateObject>(&Form);
        object->SQL().SetText(text);
        object->ExecuteOrder = order;
        object->SetKindUpdate(kind);
        object->SetDataSet(DS.get());
        objects.push_back(std::move(object));
    }

    // The carrier of the values: it is edited, never posted (its statements only allow the edit).
    auto delta = NewDataSet("Delta");
    delta->SetSelectSQL("SELECT ID, V, N FROM T ORDER BY ID");
    delta->UpdateSQL().SetText("UPDATE T SET V = ?V WHERE ID = ?OLD_ID");
    delta->InsertSQL().SetText("INSERT INTO T (ID) VALUES (?ID)");
    delta->Open();
    delta->Edit();   // row 1: a new V and N, ID unchanged
    delta->FieldByName("V")->SetAsString("uno");
    delta->FieldByName("N")->SetAsString("12.34");
    EXPECT_TRUE(DS->PSUpdateRecord(ukModify, *delta));
    delta->Cancel();
    delta->Next();   // row 2 as it is
    EXPECT_TRUE(DS->PSUpdateRecord(ukDelete, *delta));
    delta->Append();
    delta->FieldByName("V")->SetAsString("new");
    delta->FieldByName("N")->SetAsString("0.05");
    EXPECT_TRUE(DS->PSUpdateRecord(ukInsert, *delta));
    delta->Cancel();
    delta->First();
    DS->UpdateSQL().SetText("No Action");
    // The objects alone; the delta still holds row 1 as it was read.
    EXPECT_TRUE(DS->PSUpdateRecord(ukModify, *delta));
    objects.clear();
    EXPECT_FALSE(DS->PSUpdateRecord(ukModify, *delta));   // nothing to run

    std::vector<TUpdateKind> asked;
    DS->OnUpdateRecord = [&](TDataSet* Delta, TUpdateKind Kind, TFIBUpdateAction& Action) {
        EXPECT_EQ(Delta, delta.get());
        asked.push_back(Kind);
        Action = Kind == ukDelete ? uaApplied : uaSkip;
    };
    EXPECT_TRUE(DS->PSUpdateRecord(ukDelete, *delta));   // the handler's word: row 1 stays
    EXPECT_FALSE(DS->PSUpdateRecord(ukInsert, *delta));
    EXPECT_EQ(asked, (std::vector<TUpdateKind>{ukDelete, ukInsert}));
    DS->PSEndTransaction(true);
    delta.reset();
    EXPECT_EQ(IsqlRows("SELECT '<<' || ID || '|' || V || '|' || N || '>>' FROM T ORDER BY ID"),
              (Rows{"1|uno|12.34", "11|new|0.05"}));
    EXPECT_EQ(IsqlRows("SELECT '<<' || N || '|' || TXT || '>>' FROM LOG ORDER BY N, TXT"),
              (Rows{"1|oneone", "1|unoone", "2|unoone", "2|unoone", "3|11new"}));
}

// Values of a NUMERIC(18,6) (a float field) and of a BIGINT beyond a double's 2^53 reach the
// statement with every digit, old ones in the condition and new ones in the row.
TEST_F(pFIBDataSetProviderTest, UpdateRecordKeepsEveryDigitOfWideNumbers) {
    DS->SetSelectSQL("SELECT ID, D, BI, V FROM WIDE");
    DS->UpdateSQL().SetText("UPDATE WIDE SET V = ?V, D = ?D, BI = ?NEW_BI WHERE ID = ?OLD_ID AND D = ?OLD_D AND BI = ?OLD_BI");
    DS->InsertSQL().SetText("INSERT INTO WIDE (ID, D, BI, V) VALUES (?ID, ?D, ?BI, ?V)");
    auto delta = NewDataSet("Delta");
    delta->SetSelectSQL("SELECT ID, D, BI, V FROM WIDE ORDER BY ID");
    delta->UpdateSQL().SetText("UPDATE WIDE SET V = ?V WHERE ID = ?OLD_ID");
    delta->InsertSQL().SetText("INSERT INTO WIDE (ID) VALUES (?ID)");
    delta->Open();
    ASSERT_EQ(delta->FieldByName("D")->DataType(), ftFloat);
    delta->Edit();
    delta->FieldByName("V")->SetAsString("b");
    EXPECT_TRUE(DS->PSUpdateRecord(ukModify, *delta));
    delta->Cancel();
    delta->Append();
    delta->FieldByName("ID")->SetAsInteger(2);
    delta->FieldByName("D")->SetAsString("-98765432109.876543");
    delta->FieldByName("BI")->SetAsString("-9007199254740995");
    delta->FieldByName("V")->SetAsString("c");
    EXPECT_TRUE(DS->PSUpdateRecord(ukInsert, *delta));
    delta->Cancel();
    DS->PSEndTransaction(true);
    delta.reset();
    EXPECT_EQ(IsqlRows("SELECT '<<' || ID || '|' || D || '|' || BI || '|' || V || '>>' FROM WIDE ORDER BY ID"),
              (Rows{"1|123456789012.345678|9007199254740993|b", "2|-98765432109.876543|-9007199254740995|c"}));
}

// A server error keeps its message and code as an update error; the previous error's code
// rides along; any other error has code 0.
TEST_F(pFIBDataSetProviderTest, UpdateErrorsCarryTheServerCodeAndThePreviousOne) {
    DS->SetSelectSQL("SELECT ID, V FROM T");
    DS->InsertSQL().SetText("INSERT INTO T (ID, V) VALUES (?ID, ?V)");
    auto delta = NewDataSet("Delta");
    delta->SetSelectSQL("SELECT ID, V FROM T ORDER BY ID");
    delta->Open();   // row 1 again: its key is taken
    try {
        DS->PSUpdateRecord(ukInsert, *delta);
        FAIL() << "the duplicate key went in";
    } catch (const EFIBError& e) {
        const EUpdateError first = TpFIBDataSet::PSGetUpdateException(e, nullptr);
        EXPECT_EQ(std::string(first.what()), e.what());
        EXPECT_EQ(first.ErrorCode(), 335544665);   // unique key violation
        EXPECT_EQ(first.PreviousError(), 0);
        const EUpdateError second = TpFIBDataSet::PSGetUpdateException(std::runtime_error("later"), &first);
        EXPECT_EQ(std::string(second.what()), "later");
        EXPECT_EQ(second.ErrorCode(), 0);
        EXPECT_EQ(second.PreviousError(), 335544665);
    }
    EXPECT_EQ(TpFIBDataSet::About(), std::string(DataAccessRelease) + " Release");
}

} // namespace
} // namespace qnl
