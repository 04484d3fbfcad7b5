#pragma once
// Bodies that read or write whole rows of a table without naming its columns: an INSERT without
// a column list, a star in a select list. Firebird records a dependency on every column of the
// table for them, and refuses to drop a column that one of them still uses. Each case has a
// master, where table L has the column S only, and a target, where L also has X and the body
// uses it: the update script must change the body before it drops L.X.
#include <string>

namespace qnl::test {

struct WholeRowCase {
    const char* What;
    // The statement that creates the body's object, for L (S) and for L (S, X).
    const char* Master;
    const char* Target;
};

inline const WholeRowCase WholeRowCases[] = {
    {"INSERT without a column list",
     "CREATE PROCEDURE P AS BEGIN INSERT INTO L VALUES ('x'); END",
     "CREATE PROCEDURE P AS BEGIN INSERT INTO L VALUES ('x', 1); END"},
    {"INSERT ... SELECT without a column list",
     "CREATE PROCEDURE P AS BEGIN INSERT INTO L SELECT 'x' FROM RDB$DATABASE; END",
     "CREATE PROCEDURE P AS BEGIN INSERT INTO L SELECT 'x', 1 FROM RDB$DATABASE; END"},
    {"UPDATE OR INSERT without a column list",
     "CREATE PROCEDURE P AS BEGIN UPDATE OR INSERT INTO L VALUES ('x') MATCHING (S); END",
     "CREATE PROCEDURE P AS BEGIN UPDATE OR INSERT INTO L VALUES ('x', 1) MATCHING (S); END"},
    {"MERGE inserting without a column list",
     "CREATE PROCEDURE P AS BEGIN MERGE INTO L USING RDB$DATABASE ON 1 = 0 WHEN NOT MATCHED THEN INSERT VALUES ('x'); END",
     "CREATE PROCEDURE P AS BEGIN MERGE INTO L USING RDB$DATABASE ON 1 = 0 WHEN NOT MATCHED THEN INSERT VALUES ('x', 1); END"},
    {"FOR SELECT *",
     "CREATE PROCEDURE P AS DECLARE S VARCHAR(10); BEGIN FOR SELECT * FROM L INTO :S DO S = S; END",
     "CREATE PROCEDURE P AS DECLARE S VARCHAR(10); DECLARE X INTEGER; BEGIN FOR SELECT * FROM L INTO :S, :X DO S = S; END"},
    {"FOR SELECT alias.*",
     "CREATE PROCEDURE P AS DECLARE S VARCHAR(10); BEGIN FOR SELECT R.* FROM L R INTO :S DO S = S; END",
     "CREATE PROCEDURE P AS DECLARE S VARCHAR(10); DECLARE X INTEGER; BEGIN FOR SELECT R.* FROM L R INTO :S, :X DO S = S; END"},
    {"a view of *", "CREATE VIEW V AS SELECT * FROM L", "CREATE VIEW V AS SELECT * FROM L"},
    {"a view of table.*", "CREATE VIEW V AS SELECT L.* FROM L", "CREATE VIEW V AS SELECT L.* FROM L"},
};

// The whole script of one side of a case, with its CREATE DATABASE.
inline std::string WholeRowScript(const WholeRowCase& Case, bool Master) {
    return std::string("CREATE DATABASE '") + (Master ? "master" : "target") + ".fdb';\n" +
           (Master ? "CREATE TABLE L (S VARCHAR(10));\n" : "CREATE TABLE L (S VARCHAR(10), X INTEGER);\n") +
           "SET TERM ^;\n" + (Master ? Case.Master : Case.Target) + "^\nSET TERM ;^\n";
}

} // namespace qnl::test
