// The body reader on the PSQL statements and built-in functions that Firebird 4 adds. No Firebird 4
// server runs here, so they are read as text: under Firebird 4 each reads without a message and
// records what its expressions name; under Firebird 3 the same text is refused where Firebird 3
// has no such statement, and a call of one of the new functions is a call of an external
// function of that name.
#include "IBExReader.h"

#include <gtest/gtest.h>

namespace qnl {
namespace {

// Five lines: the statement under test is on line 8 (6 SET TERM, 7 the procedure's head).
const char* const Firebird4Schema =
    "CREATE TABLE T (ID INTEGER, S VARCHAR(40), D DATE);\n"
    "CREATE TABLE K (ID INTEGER, PUB VARCHAR(200), PRIV VARCHAR(200), SIG VARCHAR(200));\n"
    "CREATE GENERATOR G;\n"
    "DECLARE EXTERNAL FUNCTION HASH CSTRING(40) RETURNS INTEGER BY VALUE ENTRY_POINT 'h' MODULE_NAME 'm';\n"
    "DECLARE EXTERNAL FUNCTION PAD CSTRING(40), INTEGER RETURNS CSTRING(40) ENTRY_POINT 'p' MODULE_NAME 'm';\n";

// Reads the statement as the body of procedure P under Version; answers the messages and sets
// Depends to what P records ("<none>" when P was not filed).
std::string ReadBody(const std::string& Statement, TIBSQLServerVersionType Version, std::string& Depends) {
    TObjs objs;
    const std::string script = std::string(Firebird4Schema) + "SET TERM ^ ;\n" +
                               "CREATE PROCEDURE P RETURNS (R VARCHAR(200), N INTEGER, D DATE) AS BEGIN\n" + Statement +
                               "\nEND^\nSET TERM ; ^\n";
    const std::string messages = test::ReadWithBodies(objs, script, "p.sql", Version);
    Depends = test::DependText(objs.FindProcedure("P"));
    return messages;
}

struct Form {
    const char* Statement;
    const char* Fb4Depends;   // under st_Firebird_40, read without a message
    const char* Fb3Messages;  // under st_Firebird_30
    // Under st_Firebird_30, where the text reads there too: what it records (a call of an
    // external function). What a refused body records up to its error is not compared.
    const char* Fb3Depends = nullptr;
};

const Form Firebird4Forms[] = {
    {"SET DECFLOAT ROUND HALF_EVEN;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET DECFLOAT TRAPS TO DIVISION_BY_ZERO, INVALID_OPERATION, OVERFLOW;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET DECFLOAT TRAPS TO;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET DECFLOAT BIND NATIVE;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET DECFLOAT BIND BIGINT, 3;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET INT128 BIND DOUBLE PRECISION;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET SESSION IDLE TIMEOUT 10 MINUTE;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET STATEMENT TIMEOUT TO 2000;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET LOCAL_TIMEOUT 5;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET ROLE R_ADMIN;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET TRUSTED ROLE;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET TIME ZONE 'Europe/Berlin';", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"SET TIME ZONE BIND LEGACY;", "", "8:5 Procedure P: Unknown SET-statement\n"},
    {"ALTER SESSION RESET;", "", "8:7 Procedure P: Unknown ALTER-statement\n"},
    {"SELECT FIRST_DAY(OF MONTH FROM MAX(D)) FROM T INTO :D;", "T T.D",
     "8:18 Procedure P: Invalid factor in expression (OF)\n"},
    {"D = LAST_DAY(OF YEAR FROM (SELECT MAX(D) FROM T WHERE ID > GEN_ID(G, 0)));", "G T T.D T.ID",
     "8:14 Procedure P: Invalid factor in expression (OF)\n"},
    {"SELECT HASH(S) FROM T INTO :N;", "T T.S", "", "HASH T T.S"},
    {"SELECT HASH(S USING SHA256) FROM T INTO :R;", "T T.S",
     "8:21 Procedure P: Missing: <)> (<Ident>) (<Ident>: SHA256)\n"},
    {"SELECT ENCRYPT(S USING AES MODE CTR KEY (SELECT PRIV FROM K WHERE ID = 1) IV '0123456789abcdef' "
     "CTR_BIG_ENDIAN CTR_LENGTH 64 COUNTER 1) FROM T INTO :R;",
     "K K.ID K.PRIV T T.S", "8:24 Procedure P: Missing: <)> (<Ident>) (<Ident>: AES)\n"},
    {"R = DECRYPT((SELECT S FROM T WHERE ID = 1) USING AES MODE CTR KEY :R IV :R CTR_LITTLE_ENDIAN CTR_LENGTH 32);",
     "T T.ID T.S", "8:50 Procedure P: Missing: <)> (<Ident>) (<Ident>: AES)\n"},
    {"R = ENCRYPT(R USING RC4 KEY (SELECT PRIV FROM K));", "K K.PRIV",
     "8:21 Procedure P: Missing: <)> (<Ident>) (<Ident>: RC4)\n"},
    {"SELECT RSA_ENCRYPT(S KEY PUB LPARAM 'label' HASH SHA256) FROM T, K INTO :R;", "K K.PUB T T.S",
     "8:26 Procedure P: Missing: <)> (<Ident>) (<Ident>: PUB)\n"},
    {"SELECT RSA_DECRYPT(SIG KEY PRIV) FROM K INTO :R;", "K K.PRIV K.SIG",
     "8:28 Procedure P: Missing: <)> (<Ident>) (<Ident>: PRIV)\n"},
    {"SELECT RSA_SIGN(S KEY PRIV HASH SHA512 SALT_LENGTH 16) FROM T, K INTO :R;", "K K.PRIV T T.S",
     "8:23 Procedure P: Missing: <)> (<Ident>) (<Ident>: PRIV)\n"},
    {"SELECT RSA_VERIFY(S SIGNATURE SIG KEY PUB HASH SHA256 SALT_LENGTH 8) FROM T, K INTO :R;", "K K.PUB K.SIG T T.S",
     "8:31 Procedure P: Missing: <)> (<Ident>) (<Ident>: SIG)\n"},
    {"SELECT PAD(S, 10) FROM T INTO :R;", "PAD T T.S", "", "PAD T T.S"},
};

TEST(IbExParserFirebird4, NewFormsReadUnderFirebird4AndAsBeforeUnderFirebird3) {
    for (const Form& f : Firebird4Forms) {
        SCOPED_TRACE(f.Statement);
        std::string depends;
        EXPECT_EQ(ReadBody(f.Statement, st_Firebird_40, depends), "");
        EXPECT_EQ(depends, f.Fb4Depends);
        EXPECT_EQ(ReadBody(f.Statement, st_Firebird_30, depends), f.Fb3Messages);
        if (f.Fb3Depends) {
            EXPECT_EQ(depends, f.Fb3Depends);
        }
    }
}

// Each built-in belongs to the versions that have it; any other reads the name as an external
// function's.
TEST(IbExParserFirebird4, BuiltInsFollowTheirVersions) {
    struct Gate {
        TIBSQLServerVersionType Version;
        const char* Statement;
        const char* Depends;
        const char* Messages;
    };
    const Gate gates[] = {
        {st_Yaffil_1x, "SELECT PAD(LEADING S FROM 1 FOR 2) FROM T INTO :R;", "T T.S", ""},
        {st_Yaffil_1x, "SELECT PAD(S) FROM T INTO :R;", "T T.S", ""},
        {st_InterBase_2020, "SELECT HASH(S) FROM T INTO :N;", "HASH T T.S", ""},
        {st_InterBase_2020, "SET DECFLOAT ROUND CEILING;", "", "8:5 Procedure P: Unknown SET-statement\n"},
        {st_InterBase_2020, "ALTER SESSION RESET;", "", "8:7 Procedure P: Unknown ALTER-statement\n"},
    };
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.Statement);
        std::string depends;
        EXPECT_EQ(ReadBody(g.Statement, g.Version, depends), g.Messages);
        EXPECT_EQ(depends, g.Depends);
    }
}

// What the new forms expect, missing, is reported where it is missing.
TEST(IbExParserFirebird4, IncompleteFormsAreReported) {
    struct Bad {
        const char* Statement;
        const char* Messages;
    };
    const Bad cases[] = {
        {"SET DECFLOAT PRECISION 16;", "8:14 Procedure P: Unknown SET-statement for DECFLOAT\n"},
        {"SET SESSION IDLE 10;", "8:18 Procedure P: Must be: TIMEOUT\n"},
        {"SET TRUSTED R_ADMIN;", "8:13 Procedure P: Must be: ROLE\n"},
        {"SET TIME 'UTC';", "8:10 Procedure P: Must be: ZONE\n"},
        {"ALTER SESSION CLEAR;", "8:15 Procedure P: Must be: RESET\n"},
        {"R = ENCRYPT(R USING AES IV :R);", "8:25 Procedure P: Missing: KEY (<Ident>) (<Ident>: IV)\n"},
        {"R = RSA_SIGN(R HASH SHA256);", "8:16 Procedure P: Missing: KEY (<Ident>) (<Ident>: HASH)\n"},
        {"D = FIRST_DAY(MONTH FROM CURRENT_DATE);", "8:15 Procedure P: Missing: OF (<Ident>) (<Ident>: MONTH)\n"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.Statement);
        std::string depends;
        EXPECT_EQ(ReadBody(c.Statement, st_Firebird_40, depends), c.Messages);
    }
}

} // namespace
} // namespace qnl
