#pragma once
// What the data-set tests that change their database share: a database of their own made from a
// DDL script, one connection with a read and an update transaction, and isql's view of the rows.
#include "client/FIBDatabase.h"
#include "datasets/pFIBDataSet.h"
#include "fixtures/FbFixture.h"
#include "platform/Component.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qnl::test {

// The message of what Action throws; "no error" when it throws nothing.
inline std::string ErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

class DataSetKit : public ::testing::Test {
protected:
    // A fresh database from Ddl for each test, opened as SYSDBA in UTF8 and dialect 3.
    void OpenDatabase(const std::string& Ddl) {
        Db = std::make_unique<TempDatabase>(Ddl);
        Attach();
    }
    // A fresh database made by Script (which creates it), then changed by Sql through isql.
    void OpenDatabase(const CompleteScript& Script, const std::string& Sql) {
        Db = std::make_unique<TempDatabase>(Script);
        std::string output;
        if (RunSql(*Db, Sql, output) != 0) throw std::runtime_error(output);
        Attach();
    }
    // Connects to Path (the test's own database when empty).
    void Attach(const std::string& Path = {}) {
        Form.SetName("Form1");
        Database.SetName("DB");
        Database.SetDBName(Path.empty() ? Db->Path() : Path);
        Database.ConnectParams().SetUserName("SYSDBA");
        Database.ConnectParams().SetCharSet("UTF8");
        Database.SetSQLDialect(3);
        Database.Open();
        Transaction.SetName("Tr");
        Transaction.SetDefaultDatabase(&Database);
        UpdateTr.SetName("UpdTr");
        UpdateTr.SetDefaultDatabase(&Database);
    }
    // Data sets go before the connection: the derived fixture's TearDown frees them first.
    void TearDown() override {
        for (TFIBTransaction* tr : {&Transaction, &UpdateTr})
            if (tr->Active()) tr->Rollback();
        if (Database.Connected()) Database.Close();
    }
    // An extended data set on the connection and its read transaction.
    std::unique_ptr<TpFIBDataSet> NewDataSet(const std::string& Name) {
        auto ds = std::make_unique<TpFIBDataSet>(&Form);
        ds->SetName(Name);
        ds->SetDatabase(&Database);
        ds->SetTransaction(&Transaction);
        return ds;
    }
    // Another attachment runs Sql and commits: another user's program.
    void RunElsewhere(const std::string& Sql) { CommitElsewhere({Sql}); }
    // isql's rows of Select (each wrapped in "<<" and ">>"); the embedded engine lets one
    // process at a time open the file, so our connection is closed first.
    std::vector<std::string> IsqlRows(const std::string& Select) {
        if (Database.Connected()) Database.Close();
        return QueryRows(*Db, Select);
    }
    // Another user's program: Statements run in an attachment of its own and are committed.
    void CommitElsewhere(const std::vector<std::string>& Statements) {
        TFIBDatabase other;
        other.SetDBName(Db->Path());
        other.ConnectParams().SetUserName("SYSDBA");
        other.SetSQLDialect(3);   // as ours: a double-quoted name is a name
        other.Open();
        TFIBTransaction tr;
        tr.SetDefaultDatabase(&other);
        tr.StartTransaction();
        for (const std::string& sql : Statements) tr.ExecSQLImmediate(sql);
        tr.Commit();
        other.Close();
    }

    std::unique_ptr<TempDatabase> Db;
    TComponent Form;
    TFIBDatabase Database{&Form};
    TFIBTransaction Transaction{&Form};
    TFIBTransaction UpdateTr{&Form};
};

// Tables named Names of ID, V and N, each holding (1, 'a', 10), (2, 'b', 20) and (3, 'c', 30):
// one per case of a test, so that isql reads them all at its end.
inline std::string SmallTablesDdl(const std::vector<std::string>& Names) {
    std::string ddl;
    for (const std::string& table : Names)
        ddl += "CREATE TABLE " + table + " (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10), N INTEGER);\n" + "INSERT INTO " + table +
               " VALUES (1, 'a', 10);\nINSERT INTO " + table + " VALUES (2, 'b', 20);\nINSERT INTO " + table + " VALUES (3, 'c', 30);\n";
    return ddl;
}

// Edits of one such table through a data set with generated statements, whose update
// transaction sees other users' commits as they come and never waits for a lock.
class SmallTableKit : public DataSetKit {
protected:
    void TearDown() override {
        DS.reset();
        DataSetKit::TearDown();
    }
    // The refresh reads through the update transaction unless RefreshInUpdate is false; the
    // SELECT takes Columns.
    TpFIBDataSet& OpenTable(const std::string& Table, bool Cached, TpFIBDsOptions Add, bool OnlyModified, bool RefreshInUpdate,
                            const std::string& Columns = "ID, V, N") {
        DS.reset();
        UpdateTr.TRParams().SetText("write\nread_committed\nrec_version\nnowait");
        DS = NewDataSet("DS");
        DS->SetUpdateTransaction(&UpdateTr);
        if (RefreshInUpdate) DS->SetRefreshTransactionKind(tkUpdateTransaction);
        DS->SetCachedUpdates(Cached);
        DS->SetOptions(DS->Options() | Add);
        TAutoUpdateOptions& au = DS->AutoUpdateOptions();
        au.AutoReWriteSqls = true;
        au.CanChangeSQLs = true;
        au.SetUpdateTableName(Table);
        au.SetKeyFields("ID");
        au.SetUpdateOnlyModifiedFields(OnlyModified);
        DS->SetSelectSQL("SELECT " + Columns + " FROM " + Table + " ORDER BY ID");
        DS->Open();
        return *DS;
    }
    void Locate(int Id) { ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(Id)), 0)) << Id; }
    // isql's rows of the tables, each row after its table's name.
    std::vector<std::string> ServerRows(const std::vector<std::string>& Tables) {
        DS.reset();
        std::string selects;
        for (const std::string& t : Tables)
            selects += "SELECT '<<" + t + " ' || ID || '|' || V || '|' || N || '>>' FROM " + t + " ORDER BY ID;\n";
        return IsqlRows(selects);
    }

    std::unique_ptr<TpFIBDataSet> DS;
};

inline std::string Hex(const std::string& Bytes) {
    std::string hex;
    char two[3];
    for (unsigned char c : Bytes) {
        std::snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    return hex;
}

inline std::string Unhex(const std::string& Hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < Hex.size(); i += 2) bytes += static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// isql's bytes of the text Columns of table T in Db (each read as OCTETS of at most Width
// bytes), one row per ID: "ID|hex|hex|..." ("null" for NULL). No connection may hold the file.
inline std::vector<std::string> StoredTextBytes(const TempDatabase& Db, const std::vector<std::string>& Columns, int Width) {
    std::string select = "SELECT x'3C3C' || CAST(ID AS VARCHAR(11) CHARACTER SET OCTETS)";
    for (const std::string& c : Columns)
        select += " || x'7C' || COALESCE(x'7E' || CAST(" + c + " AS VARCHAR(" + std::to_string(Width) +
                  ") CHARACTER SET OCTETS), x'')";
    select += " || x'3E3E' FROM T ORDER BY ID;\n";
    std::string output;
    EXPECT_EQ(0, RunSql(Db, select, output)) << output;
    std::vector<std::string> rows;
    std::istringstream words(output);
    for (std::string word; words >> word;) {
        if (word.size() < 8 || word.compare(0, 4, "3C3C") != 0 || word.compare(word.size() - 4, 4, "3E3E") != 0) continue;
        // The ID, then each value after a '~' (nothing for NULL), each after a '|' (which no
        // value of these tests holds).
        std::istringstream cells(Unhex(word.substr(4, word.size() - 8)));
        std::string row, cell;
        std::getline(cells, row, '|');
        for (size_t i = 0; i < Columns.size(); ++i)
            row += "|" + (std::getline(cells, cell, '|') && !cell.empty() ? Hex(cell.substr(1)) : std::string("null"));
        rows.push_back(row);
    }
    return rows;
}

} // namespace qnl::test
