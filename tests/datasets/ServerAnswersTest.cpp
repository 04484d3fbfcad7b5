// The filter, its arithmetic and functions, and the local sort give the rows isql's WHERE and
// ORDER BY give: decimal literals and scaled columns of every width are exact in sums,
// differences and products, SUBSTRING counts characters, days are added to date-times before
// 30 December 1899 as after it, a literal's fraction of a second is a fraction, and time stamps
// sort by the ten-thousandths the server keeps. Both field classes (float fields by default,
// BCD fields with psSQLINT64ToBCD).
//
// A differential run puts random filters over a table of every common type to the filter and
// to the server's WHERE: the fixed seeds here, more by hand with QNL_FILTER_DIFF_SEEDS=N (seeds
// from QNL_FILTER_DIFF_FIRST, 1000 by default) or QNL_FILTER_DIFF_SEED=S alone. Each seed gives
// filters of every type and then text conditions from a stream of their own (blanks at the end,
// WIN1251 columns, UPPER and LOWER of non-ASCII letters), character sets from a third and 8-bit
// texts, CHARs, LIKE masks, concatenations, Locates with an edit and scaled numbers beside
// doubles from a fourth. What the filter does differently on purpose stays out of it: Null
// (two-valued), division and MOD, time stamps finer than milliseconds, TRIM of characters below
// the blank, LIKE and concatenation over the blanks the data set trims off a VARCHAR's end.
#include "datasets/pFIBDataSet.h"

#include "DataSetKit.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace qnl {
namespace {

// The texts' character sets are the columns' own; the rows are written through the test's UTF8
// connection (isql's script would write the bytes of its NONE connection).
const char* const ServerAnswersDdl = R"(
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, I INTEGER, N4 NUMERIC(18,4), N2 NUMERIC(9,2), BI BIGINT,
                TS TIMESTAMP, TS2 TIMESTAMP, V VARCHAR(20) CHARACTER SET UTF8, W VARCHAR(20) CHARACTER SET WIN1251);
CREATE TABLE X (ID INTEGER NOT NULL PRIMARY KEY, VU VARCHAR(10) CHARACTER SET UTF8, W VARCHAR(10) CHARACTER SET WIN1251,
                WL VARCHAR(30) CHARACTER SET WIN1251);
CREATE TABLE S (ID INTEGER NOT NULL PRIMARY KEY, TS TIMESTAMP);
CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY, SI SMALLINT NOT NULL, I INTEGER NOT NULL, BI BIGINT NOT NULL,
                N2 NUMERIC(9,2) NOT NULL, N4 NUMERIC(18,4) NOT NULL, N6 NUMERIC(18,6) NOT NULL,
                DB DOUBLE PRECISION NOT NULL, D DATE NOT NULL, D2 DATE NOT NULL, TS TIMESTAMP NOT NULL,
                TS2 TIMESTAMP NOT NULL, TM TIME NOT NULL, V VARCHAR(12) CHARACTER SET UTF8 NOT NULL,
                A VARCHAR(12) CHARACTER SET UTF8 NOT NULL, W VARCHAR(12) CHARACTER SET WIN1251 NOT NULL,
                BO BOOLEAN NOT NULL, VB VARCHAR(12) CHARACTER SET UTF8 NOT NULL,
                WB VARCHAR(12) CHARACTER SET WIN1251 NOT NULL);
CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, VO VARCHAR(4) CHARACTER SET OCTETS, CO CHAR(4) CHARACTER SET OCTETS,
                V VARCHAR(10) CHARACTER SET UTF8, VC VARCHAR(10) CHARACTER SET UTF8 COLLATE UNICODE,
                VW VARCHAR(10) CHARACTER SET WIN1251);
CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, W VARCHAR(10) CHARACTER SET WIN1251, I VARCHAR(10) CHARACTER SET ISO8859_1);
CREATE TABLE N (ID INTEGER NOT NULL PRIMARY KEY, N VARCHAR(5) CHARACTER SET NONE);
CREATE TABLE Q (ID INTEGER NOT NULL PRIMARY KEY, U VARCHAR(12) CHARACTER SET UTF8 NOT NULL,
                UC VARCHAR(12) CHARACTER SET UTF8 NOT NULL COLLATE UNICODE, UW VARCHAR(12) CHARACTER SET UTF8 NOT NULL,
                UI VARCHAR(12) CHARACTER SET UTF8 NOT NULL, W VARCHAR(12) CHARACTER SET WIN1251 NOT NULL,
                I VARCHAR(12) CHARACTER SET ISO8859_1 NOT NULL, N VARCHAR(12) CHARACTER SET NONE NOT NULL,
                O VARCHAR(8) CHARACTER SET OCTETS NOT NULL, CO CHAR(4) CHARACTER SET OCTETS NOT NULL);
CREATE TABLE G (ID INTEGER NOT NULL PRIMARY KEY, X VARCHAR(5) CHARACTER SET NONE, O VARCHAR(5) CHARACTER SET OCTETS,
                N INTEGER);
CREATE TABLE K (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(5), CU CHAR(5) CHARACTER SET UTF8);
CREATE TABLE M (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10), VU VARCHAR(10) CHARACTER SET UTF8);
CREATE TABLE NB (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10) CHARACTER SET NONE);
CREATE TABLE WP (ID INTEGER NOT NULL PRIMARY KEY, P VARCHAR(5) CHARACTER SET WIN1252, I VARCHAR(5) CHARACTER SET ISO8859_1);
CREATE TABLE NU (ID INTEGER NOT NULL PRIMARY KEY, N6 NUMERIC(18,6), D DOUBLE PRECISION);
CREATE TABLE Z (ID INTEGER NOT NULL PRIMARY KEY, N VARCHAR(8) CHARACTER SET NONE, O VARCHAR(8) CHARACTER SET OCTETS,
                C CHAR(5) CHARACTER SET NONE, CW CHAR(5) CHARACTER SET WIN1251, CU CHAR(5) CHARACTER SET UTF8,
                V VARCHAR(8) CHARACTER SET UTF8, W VARCHAR(8) CHARACTER SET WIN1251, P VARCHAR(5) CHARACTER SET WIN1252,
                N6 NUMERIC(18,6) NOT NULL, D DOUBLE PRECISION NOT NULL, K INTEGER);
COMMIT;
)";

// UTF-8 text in the bytes of CharSet (WIN1251, ISO8859_1; others as they are), turned by the C
// library, not by the program under test.
std::string InSet(const std::string& Utf8, const std::string& CharSet) {
    const char* name = CharSet == "WIN1251" ? "CP1251" : CharSet == "ISO8859_1" ? "ISO-8859-1" : nullptr;
    if (!name) return Utf8;
    iconv_t cd = iconv_open(name, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no converter to " + CharSet);
    std::string out(Utf8.size(), '\0');
    char* in = const_cast<char*>(Utf8.data());
    char* to = out.data();
    size_t inLeft = Utf8.size(), outLeft = out.size();
    const size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) throw std::runtime_error("'" + Utf8 + "' has a letter " + CharSet + " lacks");
    out.resize(out.size() - outLeft);
    return out;
}

const char* const ServerRows[] = {
    "INSERT INTO T VALUES (1, 3, 0.1, 1.10, 9007199254740993, '1899-12-29 06:00', '1899-12-29 00:00', 'ёжик', 'ёжик')",
    "INSERT INTO T VALUES (2, 4, 900719925474.0992, 1.11, 1, '1899-12-28 12:00', '1899-12-30 00:00', 'ежик', 'ежик')",
    "INSERT INTO T VALUES (3, 5, 900719925474.0993, -2.20, -5, '2026-01-01 10:00:00.5', '1899-12-29 18:00', 'жёлудь', "
    "'жёлудь')",
    "INSERT INTO X VALUES (1, 'x', 'x', 'x')",
    "INSERT INTO X VALUES (2, 'x y', 'x y', 'x y')",
    "INSERT INTO X VALUES (3, '', '', '')",
    "INSERT INTO X VALUES (4, 'x ', 'x ', 'x ')",
    "INSERT INTO X VALUES (5, 'ёжик', 'ёжик', 'ёжик')",
    "INSERT INTO X VALUES (6, 'Ёж', 'Ёж', 'Ёж')",
    "INSERT INTO X VALUES (7, 'яблоко', 'яблоко', 'яблоко')",
    "INSERT INTO X VALUES (8, 'Abc', 'Abc', 'Abc')",
    "INSERT INTO X VALUES (9, 'x' || ASCII_CHAR(9), 'x' || ASCII_CHAR(9), 'x' || ASCII_CHAR(9))",
    "INSERT INTO X VALUES (10, 'µß', 'µ', 'µ')",
    // Neighbours within one millisecond, after and before day 0.
    "INSERT INTO S VALUES (1, '2026-01-01 10:00:00.1235')",
    "INSERT INTO S VALUES (2, '2026-01-01 10:00:00.1231')",
    "INSERT INTO S VALUES (3, '1899-12-29 06:00:00.0007')",
    "INSERT INTO S VALUES (4, '2026-01-01 10:00:00.1233')",
    "INSERT INTO S VALUES (5, '1899-12-29 06:00:00.0002')",
    "INSERT INTO S VALUES (6, '1899-12-29 06:00:00.0009')",
    // Every common type, near the edges where a double or day 0 would tell them apart wrongly; VB
    // and WB hold texts with blanks at their end, a tab, and letters of both sets.
    "INSERT INTO R VALUES (1, 0, 3, 9007199254740993, 1.10, 0.1, 123456789012.345678, 0.5, '1899-12-28', '1899-12-30', "
    "'1899-12-29 06:00', '1899-12-29 00:00', '06:00', 'ёжик', 'abc', 'ёжик', TRUE, 'x', 'x')",
    "INSERT INTO R VALUES (2, -1, -7, 9007199254740992, 1.11, 900719925474.0992, 123456789012.345677, 1.1, '1899-12-30', "
    "'1900-01-01', '1899-12-28 12:00', '1899-12-30 00:00', '12:30:00.5', 'ежик', 'ABC', 'ежик', FALSE, 'x y', 'Яблоко')",
    "INSERT INTO R VALUES (3, 5, 0, -5, -2.20, 900719925474.0993, -0.000001, -2.75, '2026-01-01', '1899-12-28', "
    "'2026-01-01 10:00:00.5', '1899-12-29 18:00', '00:00', 'жёлудь', 'Abd', 'жёлудь', TRUE, '', '')",
    "INSERT INTO R VALUES (4, 32767, 2147483647, 1, 0.10, 0.3, 0.000001, 0.3, '1899-12-29', '1899-12-29', "
    "'1899-12-29 21:00', '2026-01-01 09:00', '23:59:59', 'abc', 'xyz', 'abc', FALSE, 'x ', 'x  ')",
    "INSERT INTO R VALUES (5, -32768, -2147483648, 0, 0.00, -0.2, 1.5, 10000000000, '2000-02-29', '2000-03-01', "
    "'2000-02-29 23:59:59.999', '2000-03-01 00:00', '10:00', 'a_b%', 'a b', 'a_b%', TRUE, 'ёжик  ', 'ёжик ')",
    "INSERT INTO R VALUES (6, 2, 2, -9007199254740993, 3.30, -900719925474.0992, 922337203685.477580, 0.1, "
    "'1899-12-31', '1899-12-31', '1899-12-31 03:00', '1899-12-30 21:00', '03:00:00.25', 'Ёж', 'a', 'Ёж', FALSE, "
    "'x' || ASCII_CHAR(9), 'x' || ASCII_CHAR(9))",
    "INSERT INTO R VALUES (7, 3, 10, 3, -0.01, 0.0001, -123456789012.345678, -0.25, '1899-12-30', '1899-12-30', "
    "'1899-12-30 00:00', '1899-12-29 06:00', '06:00', 'ёжики', 'abc ', 'ёжики', TRUE, 'µß', 'µ№')",
    "INSERT INTO R VALUES (8, -3, 1, -1, 21474836.47, 1.5, -922337203685.477581, 2.5, '0001-01-03', '9999-12-29', "
    "'0001-01-02 00:00', '9999-12-30 23:59:59', '12:00', 'z', 'ZZ', 'z', FALSE, 'Ёж', 'Ўі')",
    // Bytes padded with zeros, prefixes, letters whose capitals are shorter or longer, and a
    // UNICODE column beside a WIN1251 one.
    "INSERT INTO B VALUES (1, 'x', 'x', 'x', 'Ähnlich', 'Ежик')",
    "INSERT INTO B VALUES (2, 'x ', 'x ', 'x y', 'Abc', 'Ежик')",
    "INSERT INTO B VALUES (3, '', '', '', 'Яма', 'Ежик')",
    "INSERT INTO B VALUES (4, ' ', ' ', 'x ', 'x', 'x')",
    "INSERT INTO B VALUES (5, 'x' || ASCII_CHAR(0), 'x' || ASCII_CHAR(0), 'x' || ASCII_CHAR(0), 'ж', 'Ж')",
    "INSERT INTO B VALUES (6, 'y', 'y', 'ılıkça', 'y', 'y')",
    "INSERT INTO B VALUES (7, 'y', 'y', 'ILIKÇA', 'y', 'y')",
    "INSERT INTO B VALUES (8, 'y', 'y', 'ſun', 'y', 'y')",
    "INSERT INTO B VALUES (9, 'y', 'y', 'Sun', 'y', 'y')",
    // Words of 8-bit sets: W's read through a WIN1251 connection, I's through an ISO8859_1 one.
    "INSERT INTO C VALUES (1, 'жук', 'ñoñ')",
    "INSERT INTO C VALUES (2, 'яма', 'éa')",
    "INSERT INTO C VALUES (3, 'аб', 'abc')",
    "INSERT INTO C VALUES (4, 'ёжик', 'ÉA')",
    "INSERT INTO C VALUES (5, 'ЁЖИК', 'Ñoño')",
    "INSERT INTO C VALUES (6, 'Ёжик', 'ea')",
    "INSERT INTO C VALUES (7, 'ежик', 'ñu')",
    // The character-set draws' rows: U and UC hold any letter, UW only WIN1251's and UI only
    // ISO8859_1's (the 8-bit connections read them), N the bytes of UTF-8 text; blanks and a
    // tab at the end, and zero bytes where a column keeps them.
    "INSERT INTO Q VALUES (1, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x')",
    "INSERT INTO Q VALUES (2, 'x ', 'x ', 'x ', 'x ', 'x ', 'x ', 'x ', 'x ', 'x ')",
    "INSERT INTO Q VALUES (3, '', '', '', '', '', '', '', '', '')",
    "INSERT INTO Q VALUES (4, 'x' || ASCII_CHAR(9), 'x' || ASCII_CHAR(9), 'x' || ASCII_CHAR(9), 'x' || ASCII_CHAR(9), "
    "'x' || ASCII_CHAR(9), 'x' || ASCII_CHAR(9), 'x' || ASCII_CHAR(9), 'x' || ASCII_CHAR(9), 'x' || ASCII_CHAR(9))",
    "INSERT INTO Q VALUES (5, 'x' || ASCII_CHAR(0), 'x' || ASCII_CHAR(0), 'x y', 'x y', 'x y', 'x y', 'x y', "
    "'x' || ASCII_CHAR(0), 'x' || ASCII_CHAR(0))",
    "INSERT INTO Q VALUES (6, 'ёжик', 'ёжик', 'ёжик', 'Ähnlich', 'ёжик', 'Ähnlich', 'ab', 'ab', 'ab')",
    "INSERT INTO Q VALUES (7, 'ЁЖИК', 'Ежик', 'ЁЖИК', 'ähnlich', 'ЁЖИК', 'ähnlich', 'AB', 'AB', 'AB')",
    "INSERT INTO Q VALUES (8, 'ılıkça', 'Ähnlich', 'µ№', 'µß', 'µ№', 'µß', 'ё', 'ё', ' ')",
    "INSERT INTO Q VALUES (9, 'ſun', 'abc', 'Ўі', 'ÿé', 'Ўі', 'ÿé', 'x  ', ' ', 'x y')",
    "INSERT INTO Q VALUES (10, 'ILIKÇA', 'ABC', 'яма', 'ñoñ', 'яма', 'ñoñ', 'Ab', 'x ', 'xy')",
    "INSERT INTO Q VALUES (11, 'Sun', 'ǆ', 'Яма ', 'Ñoño ', 'аб', 'éa', 'ab ', 'x  ', 'y')",
    "INSERT INTO Q VALUES (12, 'µß', 'x ', 'жук', 'éa', 'Ёж', 'ÉA', 'z', 'z', 'z')",
    // 8-bit words in NONE and OCTETS columns, as old databases hold them: WIN1251's 'жук',
    // 'яма', 'абв', ISO8859_1's 'ñoñ', 'éa'.
    "INSERT INTO G VALUES (1, x'E6F3EA', x'E6F3EA', 0)",
    "INSERT INTO G VALUES (2, x'FFECE0', x'FFECE0', 0)",
    "INSERT INTO G VALUES (3, x'E0E1E2', x'E0E1E2', 0)",
    "INSERT INTO G VALUES (4, x'F16FF1', x'F16FF1', 0)",
    "INSERT INTO G VALUES (5, x'E961', x'E961', 0)",
    // CHARs, which the server pads with blanks to their length.
    "INSERT INTO K VALUES (1, 'abc', 'ёжи')",
    "INSERT INTO K VALUES (2, 'ab', 'ёж')",
    "INSERT INTO K VALUES (3, 'ab  x', 'ёж  x')",
    "INSERT INTO K VALUES (4, 'a', 'ё')",
    // Stars and question marks, which are no wildcards of LIKE.
    "INSERT INTO M VALUES (1, 'a*b', 'ё*b')",
    "INSERT INTO M VALUES (2, 'a**b', 'ё**b')",
    "INSERT INTO M VALUES (3, 'x*', 'ж*')",
    "INSERT INTO M VALUES (4, 'x**', 'ж**')",
    "INSERT INTO M VALUES (5, 'a*?b', 'ё*?b')",
    "INSERT INTO M VALUES (6, 'a?b', 'ё?b')",
    "INSERT INTO M VALUES (7, 'axb', 'ёxb')",
    // Letters whose capitals the set lacks: 'ƒ' (which the server refuses to upper-case), 'µ'
    // and ISO8859_1's 'ÿ' (which it keeps).
    "INSERT INTO WP VALUES (1, 'a', 'a')",
    "INSERT INTO WP VALUES (2, 'ÿ', 'ÿ')",
    "INSERT INTO WP VALUES (3, 'µ', 'µ')",
    "INSERT INTO WP VALUES (15, 'ƒ', 'b')",
    // Scaled integers beyond 2^53 beside the double the server makes of them (1, 3, 5) and the
    // double nearest their decimal value (2, 4), one unit in the last place apart.
    "INSERT INTO NU VALUES (1, -922337203685.477581, NULL)",
    "INSERT INTO NU VALUES (2, -922337203685.477581, -922337203685.4775e0)",
    "INSERT INTO NU VALUES (3, 922337203685.477580, NULL)",
    "INSERT INTO NU VALUES (4, 922337203685.477580, 922337203685.4775e0)",
    "INSERT INTO NU VALUES (5, 1.5, NULL)",
    "UPDATE NU SET D = CAST(N6 AS DOUBLE PRECISION) WHERE D IS NULL",
    // The 8-bit draws' rows: N and O hold WIN1251's and ISO8859_1's bytes (no UTF-8) and ASCII, C,
    // CW and CU CHARs, V and W stars and question marks, P WIN1252's letters ('ƒ', which the
    // server refuses to upper-case, in row 10 alone), N6 and D scaled integers beyond 2^53 beside
    // the doubles the server makes of them or the nearest ones.
    "INSERT INTO Z VALUES (1, x'E6F3EA', x'E6F3EA', 'ab', 'аб', 'ab', 'a*b', 'а*б', 'ÿ', -922337203685.477581, 0, 0)",
    "INSERT INTO Z VALUES (2, x'FFECE0', x'FFECE0', 'ab  x', 'Ёж', 'ёж', 'a**b', 'а**б', 'µ', -922337203685.477581, "
    "-922337203685.4775e0, 0)",
    "INSERT INTO Z VALUES (3, x'E0E1E2', x'E0E1E2', 'x', 'x ', 'x', 'x*', 'x?', 'Ÿ', 922337203685.477580, 0, 0)",
    "INSERT INTO Z VALUES (4, x'F16FF1', x'F16FF1', '', '', '', 'x**', 'x**', 'a', 922337203685.477580, "
    "922337203685.4775e0, 0)",
    "INSERT INTO Z VALUES (5, x'E961', x'E961', 'ab', 'АБ', 'AB', 'a*?b', 'Я?', 'A', 9007199254.740993, 0, 0)",
    "INSERT INTO Z VALUES (6, 'abc', 'abc', 'abc', 'абв', 'абв', 'ab', 'яма', 'ß', -9007199254.740993, "
    "-9007199254.740993e0, 0)",
    "INSERT INTO Z VALUES (7, 'x  ', 'x  ', 'x  y', 'ж', 'ж', 'x  ', 'x  ', 'é', 0.000001, 1e-6, 0)",
    "INSERT INTO Z VALUES (8, x'DFCCC0', x'DFCCC0', 'AB', 'ЯМА', 'ЯМА', 'A*B', 'А*Б', 'É', 1.5, 1.5, 0)",
    "INSERT INTO Z VALUES (9, x'C6D3CA', x'C6D3CA', 'a?b', 'Жук', 'Жук', '?', 'ЖУК', 'ÿé', -0.000001, 0, 0)",
    "INSERT INTO Z VALUES (10, x'F1F5', x'F1F5', 'ab ', 'ab', 'ab', 'ab%', 'ab', 'ƒ', 123456789012.345678, 0, 0)",
    "UPDATE Z SET D = CAST(N6 AS DOUBLE PRECISION) WHERE D = 0",
};

struct TMode {
    const char* Name;
    bool Bcd;
};
const TMode Modes[] = {{"float fields", false}, {"BCD fields", true}};

using Ids = std::vector<int>;

class ServerAnswersTest : public test::DataSetKit {
protected:
    void SetUp() override {
        OpenDatabase(ServerAnswersDdl);
        UpdateTr.StartTransaction();
        for (const char* row : ServerRows) UpdateTr.ExecSQLImmediate(row);
        UpdateTr.Commit();
    }
    void TearDown() override {
        DS.reset();
        Server.reset();
        DataSetKit::TearDown();
    }
    std::unique_ptr<TpFIBDataSet> Open(const TMode& Mode, const std::string& Select) {
        if (!Database.Connected()) Database.Open();
        auto ds = NewDataSet("DS");
        if (Mode.Bcd) ds->SetPrepareOptions(ds->PrepareOptions() | SetOf<TpPrepareOptions>(psSQLINT64ToBCD));
        ds->SetSelectSQL(Select);
        ds->Open();
        return ds;
    }
    static Ids Shown(TDataSet& Set) {
        Ids ids;
        for (Set.First(); !Set.Eof(); Set.Next()) ids.push_back(Set.FieldByName("ID")->AsInteger());
        return ids;
    }
    // isql's IDs of each "SELECT ID FROM ..." of Selects, in one run through a connection of
    // CharSet (UTF8 by default, as the data set has), the script in the bytes of ScriptSet (the
    // connection's when empty).
    std::vector<Ids> Isql(const std::vector<std::string>& Selects, const std::string& CharSet = "UTF8",
                          const std::string& ScriptSet = {}) {
        if (Database.Connected()) Database.Close();
        std::string script;
        for (size_t i = 0; i < Selects.size(); ++i)
            script += "SELECT '<<" + std::to_string(i) + ":' || ID || '>>'" + Selects[i].substr(std::string("SELECT ID").size()) + ";\n";
        std::string output;
        EXPECT_EQ(test::RunIsqlScript(Db->Dir(), "-q -b -ch " + CharSet + " -user SYSDBA '" + Db->Path() + "'", InSet(script, ScriptSet.empty() ? CharSet : ScriptSet),
                                      output),
                  0)
            << output;
        std::vector<Ids> ids(Selects.size());
        for (const std::string& row : test::Marked(output)) {
            const size_t colon = row.find(':');
            ids.at(std::stoul(row.substr(0, colon))).push_back(std::stoi(row.substr(colon + 1)));
        }
        return ids;
    }
    // The test's connection again, through CharSet.
    void Connect(const std::string& CharSet) {
        DS.reset();
        Server.reset();
        if (Database.Connected()) Database.Close();
        Database.ConnectParams().SetCharSet(CharSet);
        Database.Open();
    }
    void Filter(const std::string& Text, TFilterOptions Options = 0) {
        DS->SetFiltered(false);
        DS->SetFilterOptions(Options);
        DS->SetFilterText(Text);
        DS->SetFiltered(true);
    }
    struct TFilterCase {
        const char* Filter;
        const char* Where;   // isql's text where it writes it otherwise
        bool CaseInsensitive = false;
    };
    template <size_t N>
    std::vector<Ids> IsqlRowsOf(const std::string& Table, const TFilterCase (&Cases)[N]) {
        std::vector<std::string> selects;
        for (const auto& c : Cases)
            selects.push_back("SELECT ID FROM " + Table + " WHERE " + (*c.Where ? c.Where : c.Filter) + " ORDER BY ID");
        return Isql(selects);
    }
    // Each filter shows isql's rows, in every mode of the data set.
    template <size_t N>
    void ExpectFiltersShow(const std::string& Table, const TFilterCase (&Cases)[N], const std::vector<Ids>& Expected) {
        for (const TMode& mode : Modes) {
            DS = Open(mode, "SELECT * FROM " + Table + " ORDER BY ID");
            for (size_t i = 0; i < N; ++i) {
                Filter(Cases[i].Filter, Cases[i].CaseInsensitive ? foCaseInsensitive : 0);
                EXPECT_EQ(Shown(*DS), Expected[i]) << mode.Name << ": " << Cases[i].Filter;
            }
            DS.reset();
        }
    }

    std::unique_ptr<TpFIBDataSet> DS;
    std::unique_ptr<TpFIBDataSet> Server;
};

TEST_F(ServerAnswersTest, FilterKeepsIsqlsRows) {
    const TFilterCase cases[] = {
        // Decimal literals are exact where they meet exact values.
        {"I * 0.1 = 0.3", ""},
        {"N4 + 0.2 = 0.3", ""},
        {"0.1 + 0.2 = 0.3", ""},
        {"N4 + 0 = 900719925474.0992", ""},
        {"(BI + 0.5) - BI = 0.5", ""},
        {"N4 * 3 - 0.2 = 0.1", ""},
        // So are 32-bit scaled columns.
        {"N2 - 1 = 0.1", ""},
        {"N2 + N2 + N2 = 3.3", ""},
        {"N2 * 3 = -6.6", ""},
        // SUBSTRING counts characters, in UTF8 and in WIN1251.
        {"SUBSTRING(V, 1, 2) = 'ёж'", "SUBSTRING(V FROM 1 FOR 2) = 'ёж'"},
        {"SUBSTRING(W, 1, 2) = 'ёж'", "SUBSTRING(W FROM 1 FOR 2) = 'ёж'"},
        {"SUBSTRING(V, 3, 4) = 'лудь'", "SUBSTRING(V FROM 3 FOR 4) = 'лудь'"},
        {"SUBSTRING(W, '2,2') = 'жи'", "SUBSTRING(W FROM 2 FOR 2) = 'жи'"},
        // Days added to and taken from date-times before day 0.
        {"TS + 2 = '31.12.1899 06:00:00'", ""},
        {"TS + 0.25 = '28.12.1899 18:00:00'", ""},
        {"TS - 1.5 = '27.12.1899 18:00:00'", ""},
        {"TS - TS2 = 0.25", ""},
        {"TS2 - TS > 0", ""},
        // A literal's fraction of a second.
        {"TS = '01.01.2026 10:00:00.5'", ""},
        {"TS < '01.01.2026 10:00:00.75'", ""},
    };
    const std::vector<Ids> expected = IsqlRowsOf("T", cases);
    EXPECT_EQ(expected[0], (Ids{1}));
    EXPECT_EQ(expected[2], (Ids{1, 2, 3}));
    EXPECT_EQ(expected[3], (Ids{2}));
    EXPECT_EQ(expected[9], (Ids{1}));
    EXPECT_EQ(expected[10], (Ids{1}));
    EXPECT_EQ(expected[12], (Ids{1, 2}));
    EXPECT_EQ(expected[13], (Ids{1}));
    EXPECT_EQ(expected[15], (Ids{1}));
    EXPECT_EQ(expected[16], (Ids{1}));
    EXPECT_EQ(expected[18], (Ids{3}));
    ExpectFiltersShow("T", cases, expected);
}

// Texts compare as the server compares them: the shorter one padded with blanks, so that blanks
// at the end count for nothing and a character below the blank sorts before the end; SUBSTRING
// counts characters whichever kind of text it is given; UPPER and LOWER change every letter; a
// WIN1251 column compares in its own collation's order.
TEST_F(ServerAnswersTest, FilterComparesTextsAsIsql) {
    const TFilterCase cases[] = {
        {"VU = 'x '", ""},
        {"VU <> 'x  '", ""},
        {"SUBSTRING(VU, 2, 1) = ''", "SUBSTRING(VU FROM 2 FOR 1) = ''"},
        {"VU < 'x'", ""},
        {"VU >= 'x '", ""},
        {"VU IN ('x ', 'Abc')", ""},
        {"TRIM(VU) = 'x y '", ""},
        {"W = 'x '", ""},
        // SUBSTRING counts characters of any text, a narrow one (a literal, TRIM's result) too.
        {"SUBSTRING(TRIM(W), 2, 2) = 'жи'", "SUBSTRING(TRIM(W) FROM 2 FOR 2) = 'жи'"},
        {"SUBSTRING(TRIMRIGHT(VU), '3,2') = 'ик'", "SUBSTRING(TRIM(TRAILING FROM VU) FROM 3 FOR 2) = 'ик'"},
        {"SUBSTRING('ёжик', 2, 1) = SUBSTRING(W, 2, 1)", "SUBSTRING('ёжик' FROM 2 FOR 1) = SUBSTRING(W FROM 2 FOR 1)"},
        // UPPER and LOWER change every letter, one for one.
        {"UPPER(VU) = 'ЁЖИК'", ""},
        {"LOWER(W) IN ('ёж', 'яблоко')", ""},
        {"UPPER(SUBSTRING(VU, 1, 1)) = 'Я'", "UPPER(SUBSTRING(VU FROM 1 FOR 1)) = 'Я'"},
        {"LOWER('ЁЖИК') = W", ""},
        {"UPPER(VU) = 'Μß'", ""},
        // A WIN1251 column compares in its set's own collation: by its bytes, blanks at the end
        // taken off ('x' before 'x' and a tab, 'Ё' and 'µ' before 'А'), the literal with it.
        {"W < 'x'", ""},
        {"W > 'я'", ""},
        {"W >= 'Ё' AND W < 'А'", ""},
        {"W + '\t' > 'x'", "W || '\t' > 'x'"},
        {"UPPER(W) = 'µ'", ""},
    };
    const std::vector<Ids> expected = IsqlRowsOf("X", cases);
    EXPECT_EQ(expected[0], (Ids{1, 4}));
    EXPECT_EQ(expected[2], (Ids{1, 2, 3, 4}));
    EXPECT_EQ(expected[3], (Ids{3, 8, 9}));
    EXPECT_EQ(expected[8], (Ids{5}));
    EXPECT_EQ(expected[10], (Ids{5, 6}));
    EXPECT_EQ(expected[11], (Ids{5}));
    EXPECT_EQ(expected[15], (Ids{10}));
    EXPECT_EQ(expected[16], (Ids{3, 8}));
    EXPECT_EQ(expected[18], (Ids{5, 6, 10}));
    EXPECT_EQ(expected[20], (Ids{10}));
    ExpectFiltersShow("X", cases, expected);
}

// The program's own narrow string fields over a UTF8 and a WIN1251 column hold the connection's
// UTF-8 all the same: SUBSTRING counts its characters and UPPER and LOWER change its letters.
TEST_F(ServerAnswersTest, NarrowFieldsOfAUnicodeConnectionFilterByCharacters) {
    const TFilterCase cases[] = {
        {"SUBSTRING(W, 2, 2) = 'жи'", "SUBSTRING(W FROM 2 FOR 2) = 'жи'"},
        {"SUBSTRING(VU, 2, 2) = 'жи'", "SUBSTRING(VU FROM 2 FOR 2) = 'жи'"},
        {"UPPER(VU) = 'ЁЖИК'", "UPPER(VU) = 'ЁЖИК'"},
        {"LOWER(W) = 'ёж'", "LOWER(W) = 'ёж'"},
    };
    const std::vector<Ids> expected = IsqlRowsOf("X", cases);
    EXPECT_EQ(expected[0], (Ids{5}));
    EXPECT_EQ(expected[3], (Ids{6}));
    Database.Open();
    DS = NewDataSet("DS");
    auto* id = new TIntegerField(DS.get());
    id->SetFieldName("ID");
    id->SetDataSet(DS.get());
    for (const char* name : {"VU", "W"}) {
        auto* field = new TFIBStringField(DS.get());
        field->SetFieldName(name);
        field->SetSize(40);
        field->SetDataSet(DS.get());
    }
    DS->SetSelectSQL("SELECT ID, VU, W FROM X ORDER BY ID");
    DS->Open();
    ASSERT_EQ(DS->FieldByName("VU")->DataType(), ftString);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Filter(cases[i].Filter);
        EXPECT_EQ(Shown(*DS), expected[i]) << cases[i].Filter;
    }
}

TEST_F(ServerAnswersTest, LocalSortOrdersTimeStampsAsIsql) {
    const std::vector<Ids> orders = Isql({"SELECT ID FROM S ORDER BY TS", "SELECT ID FROM S ORDER BY TS DESC"});
    const Ids& ascending = orders[0];
    const Ids& descending = orders[1];
    EXPECT_EQ(ascending, (Ids{5, 3, 6, 2, 4, 1}));
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM S ORDER BY ID");
        DS->DoSortEx({"TS"}, {true});
        EXPECT_EQ(Shown(*DS), ascending) << mode.Name;
        DS->DoSortEx({"TS"}, {false});
        EXPECT_EQ(Shown(*DS), descending) << mode.Name;
        DS.reset();
    }
}

// OCTETS pads with zero bytes; a '*' prefix is a STARTING WITH, cased whole where the filter
// ignores case (a dotless i and a long s have capitals of other lengths); a UNICODE column
// meets a WIN1251 one in the UNICODE collation (the greater text type); a NUL is a character.
TEST_F(ServerAnswersTest, FilterComparesBytesPrefixesAndCharacterSetsAsIsql) {
    const TFilterCase cases[] = {
        {"VO = 'x '", ""},
        {"VO = ''", ""},
        {"VO > 'x'", ""},
        {"CO = 'x'", ""},
        {"VO < V", ""},
        {"V = 'x *'", "V STARTING WITH 'x '"},
        {"V <> 'x*'", "NOT (V STARTING WITH 'x')"},
        {"V = 'ılık*'", "UPPER(V) STARTING WITH UPPER('ılık')", true},
        {"V = 'ſ*'", "UPPER(V) STARTING WITH UPPER('ſ')", true},
        {"V = 'ılıkça'", "UPPER(V) = UPPER('ılıkça')", true},
        {"VC <= VW", ""},
        {"VW >= VC", ""},
        {"V = 'x'", ""},
    };
    const std::vector<Ids> expected = IsqlRowsOf("B", cases);
    EXPECT_EQ(expected[0], (Ids{2}));
    EXPECT_EQ(expected[1], (Ids{3}));
    EXPECT_EQ(expected[3], (Ids{1, 5}));
    EXPECT_EQ(expected[5], (Ids{2, 4}));
    EXPECT_EQ(expected[7], (Ids{6, 7}));
    EXPECT_EQ(expected[8], (Ids{8, 9}));
    EXPECT_EQ(expected[10], (Ids{1, 2, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(expected[12], (Ids{1, 4}));
    ExpectFiltersShow("B", cases, expected);
}

// Where the server cannot put a text into the set it compares in, the filter says so too.
TEST_F(ServerAnswersTest, ALetterTheComparedSetLacksIsAnErrorAsInIsql) {
    for (const char* condition : {"VW = 'Ähnlich'", "V = VW", "VW LIKE 'Ä%'", "ID < 0 AND VW LIKE 'Ä%'"}) {
        std::string output;
        Database.Close();
        test::RunIsqlScript(Db->Dir(), "-q -m -ch UTF8 -user SYSDBA '" + Db->Path() + "'",
                            std::string("SELECT ID FROM B WHERE ") + condition + ";\n", output);
        EXPECT_NE(output.find("Cannot transliterate character between character sets"), std::string::npos) << output;
        DS = Open(Modes[0], "SELECT * FROM B ORDER BY ID");
        const std::string error = test::ErrorOf([&] {
            Filter(condition);
            Shown(*DS);
        });
        EXPECT_EQ(error.rfind("Cannot transliterate character between character sets: WIN1251 has no U+", 0), 0) << error;
        DS.reset();
    }
}

// A scaled NUMERIC against a DOUBLE is the double the server makes of it: its integer turned into
// a double, then divided by the power of ten of its scale.
TEST_F(ServerAnswersTest, AScaledNumericAgainstADoubleIsTheDoubleTheServerMakesOfIt) {
    const TFilterCase cases[] = {
        {"N6 = D", ""}, {"N6 < D", ""}, {"N6 > D", ""}, {"N6 - D = 0", ""}, {"N6 = -922337203685.477581e0", ""},
        // A sum has the larger scale of its terms, a zero at its end too.
        {"N6 + 0.000001 = D", ""},
    };
    const std::vector<Ids> expected = IsqlRowsOf("NU", cases);
    EXPECT_EQ(expected[0], (Ids{1, 3, 5}));
    EXPECT_EQ(expected[4], Ids{});
    EXPECT_EQ(expected[5], (Ids{1, 3}));
    ExpectFiltersShow("NU", cases, expected);
    // The literal 0.1 has one place, whatever the filter holds it in.
    const TFilterCase literal[] = {{"-(DB + BI) >= -(0.1) - BI", ""}, {"BI - 0.1 = DB - 0.1 + BI - DB", ""}};
    ExpectFiltersShow("R", literal, IsqlRowsOf("R", literal));
}

// A concatenation has its first text's set (a NONE text gives way to the other) and compares in
// it: U + W of a UTF8 and a WIN1251 column compares as UTF8, W + U as WIN1251.
TEST_F(ServerAnswersTest, AConcatenationHasItsFirstTextsSet) {
    const TFilterCase cases[] = {
        {"ID IN (1, 3, 6, 7) AND U + W < 'б'", "ID IN (1, 3, 6, 7) AND U || W < 'б'"},
        {"ID IN (1, 3, 6, 7) AND W + U < 'б'", "ID IN (1, 3, 6, 7) AND W || U < 'б'"},
        {"ID IN (1, 3, 6, 7) AND N + W < 'б'", "ID IN (1, 3, 6, 7) AND N || W < 'б'"},
        {"ID IN (1, 3, 6, 7) AND 'x' + W < 'xб'", "ID IN (1, 3, 6, 7) AND 'x' || W < 'xб'"},
        {"ID IN (1, 3, 6, 7) AND UW + U >= UC", "ID IN (1, 3, 6, 7) AND UW || U >= UC"},
    };
    const std::vector<Ids> expected = IsqlRowsOf("Q", cases);
    EXPECT_EQ(expected[0], (Ids{1, 3, 7}));
    EXPECT_EQ(expected[1], (Ids{1, 3, 6, 7}));
    ExpectFiltersShow("Q", cases, expected);
    // Each text goes into that set from its own, also where they come in other sets (a NONE
    // connection sends W in WIN1251's bytes and U in UTF-8) and into OCTETS (the bytes of each).
    const char* const across[] = {"ID IN (1, 3, 6, 7) AND W + U > 'x'", "ID IN (1, 3, 6, 7) AND U + W > 'x'",
                                  "ID IN (1, 3, 6, 7) AND O + U < 'x'", "ID IN (1, 3, 6, 7) AND W + O >= 'ab'"};
    for (const char* set : {"UTF8", "NONE"}) {
        std::vector<std::string> selects;
        for (const char* f : across) {
            std::string where = f;
            where.replace(where.find(" + "), 3, " || ");
            selects.push_back("SELECT ID FROM Q WHERE " + where + " ORDER BY ID");
        }
        const std::vector<Ids> isql = Isql(selects, set);
        Connect(set);
        DS = NewDataSet("DS");
        DS->SetSelectSQL("SELECT * FROM Q ORDER BY ID");
        DS->Open();
        for (size_t i = 0; i < std::size(across); ++i) {
            Filter(across[i]);
            EXPECT_EQ(Shown(*DS), isql[i]) << set << ": " << across[i];
        }
        DS.reset();
    }
}

// A letter whose capital its set lacks is refused by UPPER, a case-insensitive filter and a
// case-insensitive Locate as the server refuses it ('ƒ' of WIN1252); 'µ' and ISO8859_1's 'ÿ' stay
// as they are, WIN1252's 'ÿ' becomes 'Ÿ'. Through UTF8 and through the column's own set.
TEST_F(ServerAnswersTest, ALetterItsSetHasNoCapitalForIsRefusedAsInIsql) {
    const TFilterCase kept[] = {
        {"ID < 15 AND UPPER(P) = 'Ÿ'", ""}, {"ID < 15 AND UPPER(I) = 'ÿ'", ""}, {"ID < 15 AND UPPER(P) = 'µ'", ""},
        {"ID < 15 AND P = 'Ÿ'", "ID < 15 AND UPPER(P) = UPPER('Ÿ')", true},
    };
    const std::vector<Ids> expected = IsqlRowsOf("WP", kept);
    EXPECT_EQ(expected[0], (Ids{2}));
    EXPECT_EQ(expected[1], (Ids{2}));
    EXPECT_EQ(expected[2], (Ids{3}));
    ExpectFiltersShow("WP", kept, expected);
    const TFilterCase refused[] = {
        {"UPPER(P) = 'ƒ'", ""}, {"ID = 15 AND UPPER(P) = 'A'", ""}, {"P = 'A'", "UPPER(P) = UPPER('A')", true},
        {"UPPER(P) > ''", ""},
    };
    for (const TFilterCase& c : refused) {
        std::string output;
        if (Database.Connected()) Database.Close();
        test::RunIsqlScript(Db->Dir(), "-q -m -ch UTF8 -user SYSDBA '" + Db->Path() + "'",
                            std::string("SELECT ID FROM WP WHERE ") + (*c.Where ? c.Where : c.Filter) + ";\n", output);
        EXPECT_NE(output.find("Cannot transliterate character between character sets"), std::string::npos) << c.Filter << ": " << output;
    }
    std::string output;
    test::RunIsqlScript(Db->Dir(), "-q -m -ch UTF8 -user SYSDBA '" + Db->Path() + "'",
                        "SELECT ID FROM WP WHERE UPPER(P) = UPPER('ƒ');\n", output);
    EXPECT_NE(output.find("Cannot transliterate character between character sets"), std::string::npos) << output;
    for (const char* set : {"UTF8", "WIN1252"}) {
        Connect(set);
        DS = NewDataSet("DS");
        DS->SetSelectSQL("SELECT * FROM WP ORDER BY ID");
        DS->Open();
        for (const TFilterCase& c : refused) {
            const std::string error = test::ErrorOf([&] {
                Filter(c.Filter, c.CaseInsensitive ? foCaseInsensitive : 0);
                Shown(*DS);
            });
            EXPECT_EQ(error.rfind("Cannot transliterate character between character sets: WIN1252 has no U+0191", 0), 0)
                << set << ": " << c.Filter << ": " << error;
        }
        DS->SetFiltered(false);
        const std::string key = std::string(set) == "UTF8" ? "ƒ" : "\x83";
        const std::string error = test::ErrorOf([&] { DS->Locate("P", Variant(key), loCaseInsensitive); });
        EXPECT_EQ(error.rfind("Cannot transliterate character between character sets: WIN1252 has no U+0191", 0), 0) << set << ": " << error;
        DS.reset();
    }
}

// A LIKE's mask that holds a letter the value's single-byte set lacks: the server puts a constant
// mask into that set before any row, refusing the statement whatever AND would evaluate; a
// case-insensitive filter's mask is the server's UPPER of it, which it puts into the set only
// where a row reaches the LIKE. P is WIN1252's, which has no 'Я'.
TEST_F(ServerAnswersTest, ALikeMaskTheSetCannotHoldIsRefusedWhereTheServerRefusesIt) {
    const TFilterCase cases[] = {
        {"ID > 100 AND P LIKE 'Я%'", ""},
        {"ID > 100 AND P LIKE 'Я%'", "ID > 100 AND UPPER(P) LIKE UPPER('Я%')", true},
        {"ID < 100 AND P LIKE 'Я%'", "ID < 100 AND UPPER(P) LIKE UPPER('Я%')", true},
        {"ID > 100 AND P LIKE 'a%'", "ID > 100 AND UPPER(P) LIKE UPPER('a%')", true},
        {"ID < 10 AND P LIKE 'A%'", "ID < 10 AND UPPER(P) LIKE UPPER('A%')", true},
    };
    std::vector<std::string> server;
    for (const TFilterCase& c : cases) {
        std::string output;
        if (Database.Connected()) Database.Close();
        test::RunIsqlScript(Db->Dir(), "-q -m -ch UTF8 -user SYSDBA '" + Db->Path() + "'",
                            std::string("SELECT '<<' || ID || '>>' FROM WP WHERE ") + (*c.Where ? c.Where : c.Filter) + " ORDER BY ID;\n",
                            output);
        std::string rows;
        for (const std::string& id : test::Marked(output)) rows += id + " ";
        server.push_back(output.find("Cannot transliterate") != std::string::npos ? "refused" : rows);
    }
    EXPECT_EQ(server, (std::vector<std::string>{"refused", "", "refused", "", "1 "}));
    Database.Open();
    DS = NewDataSet("DS");
    DS->SetSelectSQL("SELECT * FROM WP ORDER BY ID");
    DS->Open();
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string shown;
        const std::string error = test::ErrorOf([&] {
            Filter(cases[i].Filter, cases[i].CaseInsensitive ? foCaseInsensitive : 0);
            for (const int id : Shown(*DS)) shown += std::to_string(id) + " ";
        });
        if (error.find("Cannot transliterate") != std::string::npos) shown = "refused";
        EXPECT_EQ(shown, server[i]) << cases[i].Filter << (cases[i].CaseInsensitive ? " (case-insensitive)" : "") << ": " << error;
    }
}

// On 8-bit connections the filter cases the letters of the connection's set as the server does,
// Locate finds words by those letters, case-insensitively too, and the local sort orders them
// by the Unicode collation (isql's UNICODE collation over the same words): the texts come in
// the connection's bytes, and NONE sends each column in its own set.
TEST_F(ServerAnswersTest, EightBitConnectionsFilterLocateAndSortByTheirLetters) {
    struct TConnection {
        const char* CharSet;
        const char* Column;
        const char* ColumnSet;
    };
    const TConnection connections[] = {
        {"WIN1251", "W", "WIN1251"}, {"NONE", "W", "WIN1251"}, {"ISO8859_1", "I", "ISO8859_1"}, {"NONE", "I", "ISO8859_1"}};
    struct TLocate {
        const char* Column;
        const char* Key;
        TLocateOptions Options;
    };
    const TLocate locates[] = {
        {"W", "яма", loCaseInsensitive}, {"W", "ЖУК", loCaseInsensitive}, {"W", "ЁЖ", loCaseInsensitive | loPartialKey},
        {"W", "еж", loPartialKey},       {"W", "аб", 0},                  {"I", "éa", loCaseInsensitive},
        {"I", "ÑO", loCaseInsensitive | loPartialKey}, {"I", "ñu", 0},
    };
    const TFilterCase filters[] = {
        {"UPPER(W) = 'ЁЖИК'", ""}, {"LOWER(W) = 'ёжик'", ""}, {"W = 'ёжик'", "UPPER(W) = UPPER('ёжик')", true},
        {"W = 'ёж*'", "UPPER(W) STARTING WITH UPPER('ёж')", true}, {"UPPER(I) = 'ÉA'", ""}, {"I = 'ÑOÑO'", "UPPER(I) = 'ÑOÑO'", true},
    };
    // isql's answers: the column's locates and its orders both ways, which ask for letters
    // whatever the connection (isql's UPPER of a NONE connection's literal changes ASCII
    // only), and its filters, which are the server's WHERE through the data set's connection.
    auto selectsOf = [&](const std::string& Column) {
        std::vector<std::string> selects;
        for (const TLocate& l : locates) {
            if (l.Column != Column) continue;
            const std::string key = std::string("'") + l.Key + "'";
            const bool ci = (l.Options & loCaseInsensitive) != 0;
            selects.push_back("SELECT ID FROM C WHERE " + (ci ? "UPPER(" + Column + ")" : Column) +
                              ((l.Options & loPartialKey) ? " STARTING WITH " : " = ") + (ci ? "UPPER(" + key + ")" : key) +
                              " ORDER BY ID ROWS 1");
        }
        for (const char* direction : {"", " DESC"})
            selects.push_back("SELECT ID FROM C ORDER BY CAST(" + Column + " AS VARCHAR(10) CHARACTER SET UTF8) COLLATE UNICODE" + direction);
        for (const TFilterCase& f : filters)
            if (std::string(f.Filter).find(Column + " ") != std::string::npos || std::string(f.Filter).find(Column + ")") != std::string::npos)
                selects.push_back(std::string("SELECT ID FROM C WHERE ") + (*f.Where ? f.Where : f.Filter) + " ORDER BY ID");
        return selects;
    };
    const std::vector<Ids> w = Isql(selectsOf("W")), i = Isql(selectsOf("I"));
    EXPECT_EQ(w[0], (Ids{2}));
    EXPECT_EQ(w[5], (Ids{3, 7, 4, 6, 5, 1, 2}));   // аб ежик ёжик Ёжик ЁЖИК жук яма
    EXPECT_EQ(w[7], (Ids{4, 5, 6}));
    EXPECT_EQ(i[0], (Ids{2}));
    for (const TConnection& c : connections) {
        const std::string set = c.ColumnSet, column = c.Column;
        const std::vector<Ids> isql = Isql(selectsOf(column), c.CharSet, set), &letters = column == "W" ? w : i;
        Connect(c.CharSet);
        DS = NewDataSet("DS");
        DS->SetSelectSQL("SELECT ID, " + column + " FROM C ORDER BY ID");
        DS->Open();
        const std::string where = std::string(c.CharSet) + " " + column;
        size_t n = 0;
        for (const TLocate& l : locates) {
            if (l.Column != column) continue;
            const bool found = DS->Locate(column, Variant(InSet(l.Key, set)), l.Options);
            EXPECT_EQ(found ? Ids{DS->FieldByName("ID")->AsInteger()} : Ids{}, letters[n++]) << where << ": " << l.Key;
        }
        DS->DoSortEx({column}, {true});
        EXPECT_EQ(Shown(*DS), letters[n++]) << where;
        DS->DoSortEx({column}, {false});
        EXPECT_EQ(Shown(*DS), letters[n++]) << where;
        DS->DoSortEx({std::string("ID")}, {true});
        for (const TFilterCase& f : filters) {
            if (std::string(f.Filter).find(column + " ") == std::string::npos && std::string(f.Filter).find(column + ")") == std::string::npos)
                continue;
            Filter(InSet(f.Filter, set), f.CaseInsensitive ? foCaseInsensitive : 0);
            EXPECT_EQ(Shown(*DS), isql[n++]) << where << ": " << f.Filter;
        }
        DS.reset();
    }
}

// NONE and OCTETS columns hand over their bytes as stored: the connection's text. Locate and the
// local sort read them in the connection's set (isql's UPPER and UNICODE order of the column
// cast to that set), so that an edit of the located row changes that row; the filter compares
// their bytes as the server's WHERE does.
TEST_F(ServerAnswersTest, NoneAndOctetsTextIsTheConnectionsText) {
    struct TConnection {
        const char* CharSet;
        const char* KeySet;   // the bytes of the keys and of isql's script
    };
    const TConnection connections[] = {{"WIN1251", "WIN1251"}, {"ISO8859_1", "ISO8859_1"}, {"NONE", "WIN1251"}};
    struct TLocate {
        const char* KeySet;
        const char* Key;
        TLocateOptions Options;
    };
    const TLocate locates[] = {
        {"WIN1251", "яма", loCaseInsensitive}, {"WIN1251", "М", loCaseInsensitive | loPartialKey},
        {"WIN1251", "ЯМ", loCaseInsensitive | loPartialKey}, {"WIN1251", "жук", 0},
        {"ISO8859_1", "éa", loCaseInsensitive}, {"ISO8859_1", "ÉA", loCaseInsensitive}, {"ISO8859_1", "Ñ", loCaseInsensitive | loPartialKey},
    };
    const char* const filters[] = {"X > 'x'", "X = '?\?\?'", "X < 'я'", "O > 'x'", "O = '?\?\?'", "X = 'яма'"};
    for (const TConnection& c : connections) {
        const std::string set = c.CharSet;
        for (const std::string column : {"X", "O"}) {
            // isql reads the column's bytes in the connection's set (NONE: as bytes).
            const std::string read = "CAST(" + column + " AS VARCHAR(5) CHARACTER SET " + set + ")";
            std::vector<std::string> selects;
            for (const TLocate& l : locates) {
                if (l.KeySet != std::string(c.KeySet)) continue;
                const std::string key = std::string("'") + l.Key + "'";
                const bool ci = (l.Options & loCaseInsensitive) != 0;
                selects.push_back("SELECT ID FROM G WHERE " + (ci ? "UPPER(" + read + ")" : read) +
                                  ((l.Options & loPartialKey) ? " STARTING WITH " : " = ") + (ci ? "UPPER(" + key + ")" : key) +
                                  " ORDER BY ID ROWS 1");
            }
            const std::string order = set == "NONE" ? read : "CAST(" + read + " AS VARCHAR(5) CHARACTER SET UTF8) COLLATE UNICODE";
            selects.push_back("SELECT ID FROM G ORDER BY " + order);
            const std::vector<Ids> isql = Isql(selects, set, c.KeySet);
            Connect(set);
            DS = NewDataSet("DS");
            DS->SetSelectSQL("SELECT * FROM G ORDER BY ID");
            DS->Open();
            const std::string where = set + " " + column;
            size_t n = 0;
            for (const TLocate& l : locates) {
                if (l.KeySet != std::string(c.KeySet)) continue;
                const bool found = DS->Locate(column, Variant(InSet(l.Key, l.KeySet)), l.Options);
                EXPECT_EQ(found ? Ids{DS->FieldByName("ID")->AsInteger()} : Ids{}, isql[n++]) << where << ": " << l.Key;
            }
            DS->DoSortEx({column}, {true});
            EXPECT_EQ(Shown(*DS), isql[n++]) << where;
            DS.reset();
        }
    }
    // The row Locate lands on is the row an edit changes.
    Connect("WIN1251");
    DS = NewDataSet("DS");
    DS->SetUpdateTransaction(&UpdateTr);
    DS->SetSelectSQL("SELECT * FROM G ORDER BY ID");
    DS->UpdateSQL().SetText("UPDATE G SET N = ?N WHERE ID = ?OLD_ID");
    DS->Open();
    ASSERT_TRUE(DS->Locate("X", Variant(InSet("ЯМА", "WIN1251")), loCaseInsensitive));
    DS->Edit();
    DS->FieldByName("N")->SetAsInteger(1);
    DS->Post();
    UpdateTr.Commit();
    DS.reset();
    EXPECT_EQ(Isql({"SELECT ID FROM G WHERE N = 1"})[0], (Ids{2}));
    // The filter, through each connection, as the server's WHERE through it.
    for (const char* set : {"UTF8", "WIN1251", "NONE"}) {
        std::vector<std::string> selects;
        for (const char* f : filters) selects.push_back(std::string("SELECT ID FROM G WHERE ") + f + " ORDER BY ID");
        const std::vector<Ids> isql = Isql(selects, set, std::string(set) == "UTF8" ? "UTF8" : "WIN1251");
        if (std::string(set) == "UTF8") {
            EXPECT_EQ(isql[0], (Ids{1, 2, 3, 4, 5}));
            EXPECT_EQ(isql[1], Ids{});
        }
        Connect(set);
        DS = NewDataSet("DS");
        DS->SetSelectSQL("SELECT * FROM G ORDER BY ID");
        DS->Open();
        for (size_t i = 0; i < std::size(filters); ++i) {
            Filter(InSet(filters[i], std::string(set) == "UTF8" ? "UTF8" : "WIN1251"));
            EXPECT_EQ(Shown(*DS), isql[i]) << set << ": " << filters[i];
        }
        DS.reset();
    }
}

// A CHAR compares as the server holds it, padded with blanks to its length, in the filter and in
// Locate, whether poTrimCharFields shows it trimmed or not; C's narrow fields and CU's wide ones.
TEST_F(ServerAnswersTest, ACharComparesPaddedWhateverTheFieldShows) {
    const TFilterCase filters[] = {
        {"C LIKE 'ab'", ""},     {"C LIKE 'ab%'", ""},         {"C LIKE 'ab___'", ""},
        {"C = 'ab *'", "C STARTING WITH 'ab '"}, {"C = 'ab'", ""}, {"C + 'x' = 'ab   x'", "C || 'x' = 'ab   x'"},
        {"CU LIKE 'ёж'", ""},   {"CU LIKE 'ёж___'", ""},      {"CU = 'ёж *'", "CU STARTING WITH 'ёж '"},
        {"CU + 'x' = 'ёж   x'", "CU || 'x' = 'ёж   x'"},     {"CU = 'ЁЖ *'", "UPPER(CU) STARTING WITH 'ЁЖ '", true},
    };
    struct TLocate {
        const char* Column;
        const char* Key;
        TLocateOptions Options;
    };
    const TLocate locates[] = {
        {"C", "ab", 0}, {"C", "ab ", loPartialKey}, {"C", "AB", loCaseInsensitive}, {"C", "AB ", loCaseInsensitive | loPartialKey},
        {"CU", "ёж", 0}, {"CU", "ёж ", loPartialKey}, {"CU", "ЁЖ", loCaseInsensitive}, {"C", "ab   ", 0},
    };
    std::vector<std::string> selects;
    for (const TFilterCase& f : filters) selects.push_back(std::string("SELECT ID FROM K WHERE ") + (*f.Where ? f.Where : f.Filter) + " ORDER BY ID");
    for (const TLocate& l : locates) {
        const std::string key = std::string("'") + l.Key + "'", column = l.Column;
        const bool ci = (l.Options & loCaseInsensitive) != 0;
        selects.push_back("SELECT ID FROM K WHERE " + (ci ? "UPPER(" + column + ")" : column) +
                          ((l.Options & loPartialKey) ? " STARTING WITH " : " = ") + (ci ? "UPPER(" + key + ")" : key) +
                          " ORDER BY ID ROWS 1");
    }
    const std::vector<Ids> isql = Isql(selects);
    EXPECT_EQ(isql[0], Ids{});
    EXPECT_EQ(isql[3], (Ids{2, 3}));
    EXPECT_EQ(isql[std::size(filters)], (Ids{2}));
    for (const bool trim : {true, false}) {
        const std::string mode = trim ? "poTrimCharFields" : "untrimmed";
        if (!Database.Connected()) Database.Open();
        DS = NewDataSet("DS");
        DS->SetOptions(trim ? DS->Options() | SetOf<TpFIBDsOptions>(poTrimCharFields)
                            : static_cast<TpFIBDsOptions>(DS->Options() & ~SetOf<TpFIBDsOptions>(poTrimCharFields)));
        DS->SetSelectSQL("SELECT * FROM K ORDER BY ID");
        DS->Open();
        size_t n = 0;
        for (const TFilterCase& f : filters) {
            Filter(f.Filter, f.CaseInsensitive ? foCaseInsensitive : 0);
            EXPECT_EQ(Shown(*DS), isql[n++]) << mode << ": " << f.Filter;
        }
        DS->SetFiltered(false);
        for (const TLocate& l : locates) {
            DS->Last();
            const bool found = DS->Locate(l.Column, Variant(std::string(l.Key)), l.Options);
            EXPECT_EQ(found ? Ids{DS->FieldByName("ID")->AsInteger()} : Ids{}, isql[n++]) << mode << ": " << l.Column << " " << l.Key;
        }
        // What the fields show stays as the option says.
        ASSERT_TRUE(DS->Locate("ID", Variant(int32_t(2)), 0));
        EXPECT_EQ(DS->FieldByName("C")->AsString(), trim ? "ab" : "ab   ") << mode;
        EXPECT_EQ(DS->FieldByName("CU")->AsString(), trim ? "ёж" : "ёж   ") << mode;
        DS.reset();
    }
}

// A VARCHAR compares as the server compares it, padded: with blanks ('x' equals 'x  ', not
// 'x' followed by a tab), an OCTETS one with zero bytes ('x' equals 'x' and a zero, not 'x ').
// Exact and case-insensitive Locates in both cache models, with poTrimCharFields and without,
// find the row the server's WHERE finds first; a partial key stays a prefix of the text held
// (STARTING WITH); the filter's equality and order agree too.
TEST_F(ServerAnswersTest, AVarcharComparesPaddedAsTheServerDoes) {
    const char* const columns[] = {"U", "UC", "W", "I", "N", "O", "CO"};
    const char* const keys[] = {"x", "x ", "x  ", "", " ", "X "};
    const TLocateOptions options[] = {0, loCaseInsensitive, loPartialKey};
    struct TLocate {
        std::string Column, Key;
        TLocateOptions Options;
    };
    std::vector<TLocate> locates;
    std::vector<std::string> selects;
    for (const char* column : columns)
        for (const char* key : keys)
            for (const TLocateOptions o : options) {
                locates.push_back({column, key, o});
                const std::string c = column, k = std::string("'") + key + "'";
                selects.push_back("SELECT ID FROM Q WHERE " +
                                  (o == loCaseInsensitive ? "UPPER(" + c + ") = UPPER(" + k + ")"
                                                          : c + (o == loPartialKey ? " STARTING WITH " : " = ") + k) +
                                  " ORDER BY ID ROWS 1");
            }
    const TFilterCase filters[] = {
        {"U = 'x  '", ""}, {"U < 'x '", ""},  {"U > 'x'", ""},   {"W <= 'x'", ""},  {"N = ''", ""},   {"UC = 'X '", "UPPER(UC) = 'X '", true},
        {"O = 'x'", ""},   {"O < 'x '", ""},  {"O >= 'x'", ""},  {"CO = 'x'", ""}, {"CO > 'x'", ""}, {"I <> 'x  '", ""},
    };
    for (const TFilterCase& f : filters) selects.push_back(std::string("SELECT ID FROM Q WHERE ") + (*f.Where ? f.Where : f.Filter) + " ORDER BY ID");
    const std::vector<Ids> isql = Isql(selects);
    // What the server says of the rows 'x' (1), 'x ' (2), '' (3): a VARCHAR's blanks at the end
    // count for nothing, an OCTETS' zero bytes do, and its blanks count.
    auto serverFirst = [&](const std::string& Column, const std::string& Key) {
        for (size_t n = 0; n < locates.size(); ++n)
            if (locates[n].Column == Column && locates[n].Key == Key && locates[n].Options == 0) return isql[n];
        return Ids{-1};
    };
    EXPECT_EQ(serverFirst("U", "x  "), (Ids{1}));
    EXPECT_EQ(serverFirst("W", " "), (Ids{3}));
    EXPECT_EQ(serverFirst("O", "x "), (Ids{2}));
    EXPECT_EQ(serverFirst("CO", "x"), (Ids{1}));
    Connect("UTF8");
    for (const bool limited : {false, true}) {
        for (const bool trim : {true, false}) {
            const std::string mode = std::string(limited ? "limited cache" : "standard cache") + (trim ? ", poTrimCharFields" : "");
            DS = NewDataSet("DS");
            DS->SetUpdateTransaction(&Transaction);
            DS->SetOptions(trim ? DS->Options() | SetOf<TpFIBDsOptions>(poTrimCharFields)
                                : static_cast<TpFIBDsOptions>(DS->Options() & ~SetOf<TpFIBDsOptions>(poTrimCharFields)));
            DS->SetSelectSQL("SELECT * FROM Q ORDER BY ID");
            if (limited) {
                DS->CacheModelOptions().SetBufferChunks(4);
                DS->CacheModelOptions().SetCacheModelKind(cmkLimitedBufferSize);
            }
            DS->Open();
            for (size_t n = 0; n < locates.size(); ++n) {
                const TLocate& l = locates[n];
                // A VARCHAR's prefix is of the text the field holds: poTrimCharFields took its
                // blanks off.
                if (trim && l.Options == loPartialKey && l.Column != "CO") continue;
                // Case-insensitive, OCTETS are read as the connection's letters (the server
                // upper-cases the key alone).
                if (l.Options == loCaseInsensitive && (l.Column == "O" || l.Column == "CO")) continue;
                DS->Last();
                const bool found = DS->Locate(l.Column, Variant(l.Key), l.Options);
                EXPECT_EQ(found ? Ids{DS->FieldByName("ID")->AsInteger()} : Ids{}, isql[n])
                    << mode << ": " << l.Column << " '" << l.Key << "' " << static_cast<int>(l.Options);
            }
            if (!limited) {
                for (size_t i = 0; i < std::size(filters); ++i) {
                    Filter(filters[i].Filter, filters[i].CaseInsensitive ? foCaseInsensitive : 0);
                    EXPECT_EQ(Shown(*DS), isql[locates.size() + i]) << mode << ": " << filters[i].Filter;
                }
            }
            DS.reset();
        }
    }
}

// LIKE's wildcards are '%' and '_' alone: '*' and '?' in a mask are characters like any other,
// in narrow (V) and wide (VU) fields; an OCTETS value has none.
TEST_F(ServerAnswersTest, LikeTakesStarsAndQuestionMarksAsCharacters) {
    const TFilterCase cases[] = {
        {"V LIKE 'a**b'", ""}, {"V LIKE '%**'", ""}, {"V LIKE 'a*?b'", ""}, {"V LIKE 'a?b'", ""}, {"V LIKE 'a*%'", ""},
        {"VU LIKE 'ё**b'", ""}, {"VU LIKE '%**'", ""}, {"VU LIKE 'ё*?b'", ""}, {"VU LIKE '_?_'", ""},
    };
    const std::vector<Ids> expected = IsqlRowsOf("M", cases);
    EXPECT_EQ(expected[0], (Ids{2}));
    EXPECT_EQ(expected[1], (Ids{4}));
    EXPECT_EQ(expected[2], (Ids{5}));
    EXPECT_EQ(expected[5], (Ids{2}));
    EXPECT_EQ(expected[8], (Ids{6}));
    ExpectFiltersShow("M", cases, expected);
    // An OCTETS value takes no wildcard at all: it is like its own bytes only.
    const TFilterCase octets[] = {{"VO LIKE 'x%'", ""}, {"VO LIKE '_'", ""}, {"VO LIKE 'x'", ""}, {"VO LIKE '%'", ""}};
    const std::vector<Ids> bytes = IsqlRowsOf("B", octets);
    EXPECT_EQ(bytes[0], Ids{});
    EXPECT_EQ(bytes[2], (Ids{1}));
    ExpectFiltersShow("B", octets, bytes);
}

// A text longer than its NONE column is cut on a character's end: half a character is a
// malformed string that isql cannot read back.
TEST_F(ServerAnswersTest, ATextCutToItsFieldKeepsWholeCharacters) {
    DS = NewDataSet("DS");
    DS->SetUpdateTransaction(&UpdateTr);
    DS->InsertSQL().SetText("INSERT INTO N (ID, N) VALUES (?ID, ?N)");
    DS->SetSelectSQL("SELECT ID, N FROM N ORDER BY ID");
    DS->Open();
    DS->Append();
    DS->FieldByName("ID")->SetAsInteger(1);
    DS->FieldByName("N")->SetAsString("ёжик");
    DS->Post();
    UpdateTr.Commit();
    DS.reset();
    Database.Close();
    std::string output;
    EXPECT_EQ(test::RunIsqlScript(Db->Dir(), "-q -b -m -ch UTF8 -user SYSDBA '" + Db->Path() + "'",
                                  "SELECT '<<' || N || '>>' FROM N;\n", output),
              0);
    EXPECT_EQ(test::Marked(output), (std::vector<std::string>{"ёж"})) << output;
}

// A NONE connection's text is cut on a UTF-8 character's end where it is UTF-8; other bytes (a
// WIN1251 word) are cut to the column's size in bytes, all of which it holds.
TEST_F(ServerAnswersTest, ANoneConnectionCutsBytesThatAreNoUtf8ToTheColumnsSize) {
    Connect("NONE");
    DS = NewDataSet("DS");
    DS->SetUpdateTransaction(&UpdateTr);
    DS->InsertSQL().SetText("INSERT INTO NB (ID, V) VALUES (?ID, ?V)");
    DS->SetSelectSQL("SELECT ID, V FROM NB ORDER BY ID");
    DS->Open();
    const std::string texts[] = {InSet("абвгдежзиёё", "WIN1251"), "ёжикёжик"};
    for (int id = 1; id <= 2; ++id) {
        DS->Append();
        DS->FieldByName("ID")->SetAsInteger(id);
        DS->FieldByName("V")->SetAsString(texts[id - 1]);
        DS->Post();
    }
    UpdateTr.Commit();
    DS.reset();
    // 'абвгдежзиё' in WIN1251's bytes; 'ёжикё' in UTF-8's.
    EXPECT_EQ(Isql({"SELECT ID FROM NB WHERE V = x'E0E1E2E3E4E5E6E7E8B8' AND OCTET_LENGTH(V) = 10",
                    "SELECT ID FROM NB WHERE V = x'D191D0B6D0B8D0BAD191'"},
                   "NONE"),
              (std::vector<Ids>{{1}, {2}}));
}

// ---- The differential run ----

// One random filter in the filter's words and in the server's.
struct TExpr {
    std::string Filter, Sql;
};

// What the generators share: a stream of their own, picks from it, and the shapes NOT, AND and
// OR give two texts at once.
class TDraws {
protected:
    explicit TDraws(uint64_t Seed) : FRandom(Seed) {}
    int Below(int N) { return static_cast<int>(FRandom() % static_cast<uint64_t>(N)); }
    template <class T>
    T Pick(std::initializer_list<T> Items) {
        return *(Items.begin() + Below(static_cast<int>(Items.size())));
    }
    const std::string& PickOf(const std::vector<std::string>& Items) { return Items[static_cast<size_t>(Below(static_cast<int>(Items.size())))]; }
    static TExpr Same(const std::string& Text) { return {Text, Text}; }
    static TExpr Not(const TExpr& C) { return {"NOT (" + C.Filter + ")", "NOT (" + C.Sql + ")"}; }
    static TExpr Joined(const TExpr& A, const char* Op, const TExpr& B) {
        return {"(" + A.Filter + Op + B.Filter + ")", "(" + A.Sql + Op + B.Sql + ")"};
    }

private:
    std::mt19937_64 FRandom;
};

class TGenerator : public TDraws {
public:
    explicit TGenerator(uint64_t Seed) : TDraws(Seed) {}

    TExpr Condition(int Depth = 0) {
        const int pick = Depth < 2 ? Below(10) : Below(7);
        if (pick >= 7) {
            if (pick == 9) {
                return Not(Condition(Depth + 1));
            }
            const TExpr a = Condition(Depth + 1), b = Condition(Depth + 1);
            return Joined(a, pick == 7 ? " AND " : " OR ", b);
        }
        switch (pick) {
        case 0:
        case 1:
        case 2: return Compare(Number(0), Number(0));
        case 3: return DateCondition();
        case 4: return TextCondition();
        case 5: {
            const TExpr field = Pick<TExpr>({{"I", "I"}, {"SI", "SI"}, {"BI", "BI"}, {"N2", "N2"}, {"N4", "N4"}});
            std::string items;
            for (int n = 1 + Below(3); n > 0; --n) items += (items.empty() ? "" : ", ") + Literal();
            return {field.Filter + " IN (" + items + ")", field.Sql + " IN (" + items + ")"};
        }
        default:
            return Pick<TExpr>({{"BO", "BO"}, {"NOT BO", "NOT BO"}, {"BO = TRUE", "BO = TRUE"}, {"BO <> FALSE", "BO <> FALSE"},
                                {"TM > '06:00:00'", "TM > '06:00:00'"}, {"TM = '12:30:00.5'", "TM = '12:30:00.5'"},
                                {"TM <= '03:00:00.25'", "TM <= '03:00:00.25'"}});
        }
    }

private:
    TExpr Compare(const TExpr& A, const TExpr& B) {
        const std::string op = Pick<std::string>({" = ", " <> ", " < ", " > ", " <= ", " >= "});
        return {A.Filter + op + B.Filter, A.Sql + op + B.Sql};
    }
    std::string Literal() {
        return Pick<std::string>({"0", "1", "3", "-5", "2147483647", "9007199254740993", "0.1", "0.3", "-0.2", "1.1", "1.10",
                                  "3.3", "0.5", "-2.75", "0.0001", "0.000001", "900719925474.0992", "123456789012.345678",
                                  "-0.000001", "1.5e0", "1e10", "2.5"});
    }
    TExpr Number(int Depth) {
        const int pick = Depth < 2 ? Below(8) : Below(5);
        if (pick < 3)
            return Same(Pick<std::string>({"SI", "I", "BI", "N2", "N4", "N6", "DB", "I", "N2", "N4"}));
        if (pick < 5) return Same(Literal());
        if (pick == 5) {
            const TExpr a = Number(Depth + 1);
            return {"-(" + a.Filter + ")", "-(" + a.Sql + ")"};
        }
        const TExpr a = Number(Depth + 1), b = Number(Depth + 1);
        const std::string op = Pick<std::string>({" + ", " - ", " * "});
        return {"(" + a.Filter + op + b.Filter + ")", "(" + a.Sql + op + b.Sql + ")"};
    }
    TExpr DateCondition() {
        const std::string op = Pick<std::string>({" = ", " <> ", " < ", " > ", " <= ", " >= "});
        const std::string days = Pick<std::string>({"1", "2", "-1", "0.25", "0.5", "1.5", "0.125", "-0.75"});
        const std::string stamp = Pick<std::string>({"'29.12.1899 06:00:00'", "'31.12.1899 06:00:00'", "'28.12.1899 18:00:00'",
                                                     "'30.12.1899 00:00:00'", "'01.01.2026 10:00:00.5'", "'01.03.2000 00:00:00'",
                                                     "'29.12.1899 21:00:00'", "'31.12.1899 03:00:00'", "'29.12.1899 12:00:00'"});
        const std::string date = Pick<std::string>({"'28.12.1899'", "'30.12.1899'", "'31.12.1899'", "'01.01.2026'", "'29.02.2000'"});
        switch (Below(8)) {
        case 0: return Same("TS" + op + stamp);
        case 1: return Same("TS + " + days + op + stamp);
        case 2: return Same("TS - " + days + op + stamp);
        case 3: return Same("TS - TS2" + op + Pick<std::string>({"0", "0.25", "-1.5", "1", "0.125"}));
        case 4: return Same("D" + op + date);
        case 5: return Same("D + " + Pick<std::string>({"1", "-1", "2"}) + op + date);
        case 6: return Same("D - D2" + op + Pick<std::string>({"0", "1", "-2"}));
        default: {
            const std::string part = Pick<std::string>({"YEAR", "MONTH", "DAY", "HOUR", "MINUTE"});
            const std::string field = Pick<std::string>({"TS", "TS2", "D"});
            if (field == "D" && (part == "HOUR" || part == "MINUTE")) return Same("D" + op + date);
            const std::string value = Pick<std::string>({"1", "6", "12", "29", "1899", "18", "0", "30"});
            return {part + "(" + field + ")" + op + value, "EXTRACT(" + part + " FROM " + field + ")" + op + value};
        }
        }
    }
    TExpr TextCondition() {
        const std::string text = Pick<std::string>({"'ёжик'", "'ёж'", "'ежик'", "'abc'", "'a_b%'", "'Ёж'", "'жи'", "'z'", "'ABC'"});
        switch (Below(7)) {
        case 0: return Compare(Same("V"), Same(text));
        case 1: return Same(Pick<std::string>({"W", "V"}) + Pick<std::string>({" = ", " <> "}) + text);
        case 2: {
            const std::string mask = Pick<std::string>({"'ё%'", "'_ж%'", "'%и_'", "'a_b%'", "'%'", "'__'", "'Ё%'", "'%b%'"});
            return Same(Pick<std::string>({"V", "W", "A"}) + " LIKE " + mask);
        }
        case 3: {
            const std::string field = Pick<std::string>({"V", "W", "A"});
            const std::string start = Pick<std::string>({"1", "2", "3"}), count = Pick<std::string>({"1", "2", "4"});
            const std::string op = field == "W" ? Pick<std::string>({" = ", " <> "}) : Pick<std::string>({" = ", " <> ", " < ", " >= "});
            return {"SUBSTRING(" + field + ", " + start + ", " + count + ")" + op + text,
                    "SUBSTRING(" + field + " FROM " + start + " FOR " + count + ")" + op + text};
        }
        case 4: {
            const std::string fn = Pick<std::string>({"UPPER", "LOWER"});
            return Compare(Same(fn + "(A)"), Same(Pick<std::string>({"'ABC'", "'abc'", "'ABD'", "'xyz'", "'A B'"})));
        }
        case 5: return {"V + 'ик' = " + text, "V || 'ик' = " + text};
        default: return Compare(Same("A"), Same(Pick<std::string>({"'ABC'", "'abc'", "'a b'", "'Abd'", "'a'", "'ZZ'"})));
        }
    }
};

// Random text conditions, drawn from a stream of their own so that the seeds' earlier filters
// stay what they were: blanks at the end of values and literals, WIN1251 columns read through
// the UTF8 connection, non-ASCII letters under UPPER and LOWER, SUBSTRING over all of them.
// Kept out: LIKE and concatenation over VB and WB (the data set trims the blanks at the end of
// values, which these see), TRIM (it takes every character below the blank, the server blanks).
class TTextGenerator : public TDraws {
public:
    explicit TTextGenerator(uint64_t Seed) : TDraws(Seed ^ 0x7465787453ULL) {}

    TExpr Condition(int Depth = 0) {
        const int pick = Depth < 1 ? Below(8) : Below(6);
        if (pick == 6) {
            return Not(Condition(Depth + 1));
        }
        if (pick == 7) {
            FColumnEquality = false;
            const TExpr a = Condition(Depth + 1), b = Condition(Depth + 1);
            // As in the character-set draws: an equality of two texts of other sets is never one
            // of a WHERE's conjunctions, which Firebird's optimizer answers otherwise.
            const bool conjunction = Below(2) != 0;
            return Joined(a, conjunction && !FColumnEquality ? " AND " : " OR ", b);
        }
        const std::string op = Pick<std::string>({" = ", " <> ", " < ", " > ", " <= ", " >= "});
        switch (pick) {
        case 0:
        case 1: {
            const TExpr a = Text(0);
            const std::string literal = Literal();
            return {a.Filter + op + literal, a.Sql + op + literal};
        }
        case 2: {
            const std::string literal = Literal();
            const TExpr a = Text(0);
            return {literal + op + a.Filter, literal + op + a.Sql};
        }
        case 3: {
            const TExpr a = Text(0), b = Text(0);
            FColumnEquality = FColumnEquality || op == " = ";
            return {a.Filter + op + b.Filter, a.Sql + op + b.Sql};
        }
        case 4: {
            const TExpr a = Text(0);
            const std::string items = Literal() + ", " + Literal();
            return {a.Filter + " IN (" + items + ")", a.Sql + " IN (" + items + ")"};
        }
        default: {
            // A column without blanks at its end, followed by a literal.
            const std::string field = Pick<std::string>({"V", "W"}), literal = Literal(), right = Literal();
            return {field + " + " + literal + op + right, field + " || " + literal + op + right};
        }
        }
    }

private:
    std::string Literal() {
        return Pick<std::string>({"''", "' '", "'x'", "'x '", "'x  '", "'x y'", "'x\t'", "'ёжик'", "'ЁЖИК'", "'Ёж'", "'ёж'",
                                  "'я'", "'Я'", "'яблоко'", "'ЯБЛОКО'", "'µ'", "'Μ'", "'ß'", "'Ўі'", "'ўІ'", "'А'", "'Ё'",
                                  "'№'", "'жи'", "'abc'", "'ABC'", "'z'", "'µ№'"});
    }
    TExpr Text(int Depth) {
        const int pick = Depth < 2 ? Below(6) : Below(3);
        if (pick < 3) {
            const std::string field = Pick<std::string>({"VB", "WB", "VB", "WB", "V", "W", "A"});
            return {field, field};
        }
        if (pick == 3) {
            const std::string start = Pick<std::string>({"1", "2", "3"}), count = Pick<std::string>({"1", "2", "3"});
            const TExpr a = Below(4) ? Text(Depth + 1) : Same(Literal());
            return {"SUBSTRING(" + a.Filter + ", " + start + ", " + count + ")",
                    "SUBSTRING(" + a.Sql + " FROM " + start + " FOR " + count + ")"};
        }
        const std::string fn = Pick<std::string>({"UPPER", "LOWER"});
        const TExpr a = Below(5) ? Text(Depth + 1) : Same(Literal());
        return {fn + "(" + a.Filter + ")", fn + "(" + a.Sql + ")"};
    }

    bool FColumnEquality = false;   // drawn since the last AND or OR began
};

// What a connection's data set reads of Q: its text columns, and the literals, Locate keys and
// sort keys of the draws, all in letters the connection's set holds.
struct TView {
    std::string CharSet;
    std::vector<std::string> Columns, Literals, LocateColumns, Keys, SortColumns;
};

// Those of Pool that CharSet holds.
std::vector<std::string> HeldBy(const std::string& CharSet, std::initializer_list<const char*> Pool) {
    std::vector<std::string> held;
    for (const char* text : Pool) {
        try {
            InSet(text, CharSet);
            held.push_back(text);
        } catch (const std::runtime_error&) {
        }
    }
    return held;
}

TView ViewOf(const std::string& CharSet) {
    TView v;
    v.CharSet = CharSet;
    if (CharSet == "WIN1251") v.Columns = {"UW", "W", "N", "O", "CO"};
    else if (CharSet == "ISO8859_1") v.Columns = {"UI", "I", "N", "O", "CO"};
    else v.Columns = {"U", "UC", "UW", "UI", "W", "I", "N", "O", "CO"};
    v.Literals = HeldBy(CharSet, {"''", "' '", "'x'", "'x '", "'x  '", "'x y'", "'x\t'", "'ёжик'", "'ЁЖИК'", "'ёж'", "'Ёж'",
                                  "'ежик'", "'яма'", "'ЯМА'", "'Ähnlich'", "'ähnlich'", "'ılık'", "'ILIK'", "'ſ'", "'S'", "'sun'",
                                  "'µ'", "'ß'", "'ÿé'", "'éa'", "'ÉA'", "'ñoñ'", "'№'", "'Ўі'", "'ab'", "'AB'", "'abc'", "'ё'", "'z'"});
    v.Keys = HeldBy(CharSet, {"x", "x y", "", "ёжик", "ЁЖ", "ёж", "яма", "ЯМА", "жук", "аб", "Ёж", "µ№", "Ўі", "ўі", "Ähnlich",
                              "ähn", "ÄHN", "éa", "ÉA", "ñoñ", "ÑO", "ÿé", "µß"});
    for (const std::string& c : v.Columns) {
        if (c != "O" && c != "CO") v.SortColumns.push_back(c);
        if (c != "O" && c != "CO" && c != "N") v.LocateColumns.push_back(c);
    }
    return v;
}

// One Locate: the key, its options and the server's condition on the column's letters.
struct TLocateDraw {
    std::string Column, Key;
    TLocateOptions Options = 0;
    std::string Where;
};

// One local sort: its fields and directions, and the order by the letters (UNICODE) that isql's
// ORDER BY names.
struct TSortDraw {
    std::vector<std::string> Fields;
    std::vector<bool> Ascending;
    std::string OrderBy;
};

// The draws of character sets, from a stream of their own that leaves the seeds' earlier draws
// as they were: text of every set against literals and other sets (OCTETS, NONE, UNICODE,
// WIN1251, ISO8859_1 and UTF8 columns, through a connection of UTF8, WIN1251 or ISO8859_1),
// UPPER and LOWER, '*' prefixes with blanks, case-insensitive filters; Locate and local sorts
// on the 8-bit connections.
class TCharSetGenerator : public TDraws {
public:
    explicit TCharSetGenerator(uint64_t Seed) : TDraws(Seed ^ 0x6368617273657473ULL) {}

    // A filter over View's columns; CaseInsensitive tells its filter options.
    TExpr Condition(const TView& View, bool& CaseInsensitive) {
        FView = &View;
        FCaseInsensitive = CaseInsensitive = Below(3) == 0;
        return Condition(0);
    }
    TLocateDraw Locate(const TView& View) {
        TLocateDraw d;
        d.Column = PickOf(View.LocateColumns);
        d.Key = PickOf(View.Keys);
        d.Options = static_cast<TLocateOptions>(Below(4));
        const bool ci = (d.Options & loCaseInsensitive) != 0;
        const std::string key = "'" + d.Key + "'";
        d.Where = (ci ? "UPPER(" + d.Column + ")" : d.Column) + ((d.Options & loPartialKey) ? " STARTING WITH " : " = ") +
                  (ci ? "UPPER(" + key + ")" : key);
        return d;
    }
    TSortDraw Sort(const TView& View) {
        TSortDraw d;
        for (int n = 1 + Below(2); n > 0; --n) {
            d.Fields.push_back(PickOf(View.SortColumns));
            d.Ascending.push_back(Below(2) == 0);
            // A NONE column's bytes are the connection's text.
            const std::string column =
                d.Fields.back() == "N" ? "CAST(N AS VARCHAR(12) CHARACTER SET " + View.CharSet + ")" : d.Fields.back();
            d.OrderBy += std::string(d.OrderBy.empty() ? "" : ", ") + "CAST(" + column +
                         " AS VARCHAR(12) CHARACTER SET UTF8) COLLATE UNICODE" + (d.Ascending.back() ? "" : " DESC");
        }
        return d;
    }

private:
    std::string Column() { return PickOf(FView->Columns); }
    std::string Literal() { return PickOf(FView->Literals); }
    // A column against a literal (either way round): with = and <> under the filter's
    // case-insensitive option, the server's UPPER of both.
    TExpr Relation(const std::string& Column, const std::string& Op, const std::string& Literal, bool LiteralFirst) {
        const bool cased = FCaseInsensitive && (Op == " = " || Op == " <> ");
        const std::string a = cased ? "UPPER(" + Column + ")" : Column, b = cased ? "UPPER(" + Literal + ")" : Literal;
        if (LiteralFirst) return {Literal + Op + Column, b + Op + a};
        return {Column + Op + Literal, a + Op + b};
    }
    TExpr Condition(int Depth) {
        const int pick = Depth < 1 ? Below(9) : Below(7);
        if (pick == 7) {
            return Not(Condition(Depth + 1));
        }
        if (pick == 8) {
            FColumnEquality = false;
            const TExpr a = Condition(Depth + 1), b = Condition(Depth + 1);
            const bool conjunction = Below(2) != 0;
            // Firebird's optimizer, given A = B AND A < 'x', tests B < 'x' too, which keeps fewer
            // rows where A and B compare otherwise (other sets or collations): an equality of
            // two columns is never one of a WHERE's conjunctions here.
            return Joined(a, conjunction && !FColumnEquality ? " AND " : " OR ", b);
        }
        const std::string op = Pick<std::string>({" = ", " <> ", " < ", " > ", " <= ", " >= ", " = ", " <> "});
        switch (pick) {
        case 0:
        case 1: return Relation(Column(), op, Literal(), false);
        case 2: return Relation(Column(), op, Literal(), true);
        case 3: {
            // Columns of two sets: the server compares in the greater text type.
            const std::string a = Column(), b = Column();
            FColumnEquality = FColumnEquality || op == " = ";
            return {a + op + b, a + op + b};
        }
        case 4: {
            const std::string fn = Pick<std::string>({"UPPER", "LOWER"});
            const std::string a = fn + "(" + Column() + ")", b = Below(3) ? Literal() : Column();
            return {a + op + b, a + op + b};
        }
        case 5: {
            // A prefix: the literal before its '*', blanks too, begins the column's text.
            const std::string column = Column();
            std::string literal = Literal();
            if (literal == "''") literal = "'x'";   // a '*' alone is no prefix to the filter
            const bool equal = Below(3) != 0;
            const std::string prefix = literal.substr(0, literal.size() - 1) + "*'";
            std::string sql = FCaseInsensitive ? "UPPER(" + column + ") STARTING WITH UPPER(" + literal + ")"
                                               : column + " STARTING WITH " + literal;
            if (!equal) sql = "NOT (" + sql + ")";
            return {column + (equal ? " = " : " <> ") + prefix, sql};
        }
        default: {
            if (Below(2)) {
                const std::string column = Column(), items = Literal() + ", " + Literal();
                return {column + " IN (" + items + ")", column + " IN (" + items + ")"};
            }
            const std::string column = Column(), literal = Literal(), right = Literal();
            return {column + " + " + literal + op + right, column + " || " + literal + op + right};
        }
        }
    }

    const TView* FView = nullptr;
    bool FCaseInsensitive = false;
    bool FColumnEquality = false;   // drawn since the last AND or OR began
};

// A refusal of a character the compared set cannot take. The server stops at the first row and
// condition it meets that raises one, so where a filter holds two such conditions (a letter
// another set lacks, bytes that are no UTF-8) either message answers for the statement.
bool RefusedForACharacter(const std::string& Error) {
    return Error.find("Cannot transliterate") != std::string::npos || Error.find("Malformed string") != std::string::npos;
}

// What a connection's data sets read of Z, and the literals and LIKE masks of the draws over it,
// in the bytes the connection takes them in (a NONE connection WIN1251's).
struct TEightBitView {
    std::string CharSet, TextSet;
    std::vector<std::string> Columns, Literals, Masks, LocateColumns, Keys, SortColumns;
};

TEightBitView EightBitViewOf(const std::string& CharSet) {
    TEightBitView v;
    v.CharSet = CharSet;
    v.TextSet = CharSet == "NONE" ? "WIN1251" : CharSet;
    // The columns whose letters the connection's set holds (NONE sends each in its own set).
    if (CharSet == "UTF8" || CharSet == "NONE") v.Columns = {"N", "O", "C", "CW", "CU", "V", "W", "P"};
    else if (CharSet == "WIN1251") v.Columns = {"N", "O", "C", "CW", "CU", "V", "W"};
    else v.Columns = {"N", "O", "C"};
    v.Literals = HeldBy(v.TextSet, {"''", "' '", "'x'", "'x '", "'ab'", "'ab '", "'AB'", "'a*b'", "'a**b'", "'a?b'",
                                    "'жук'", "'ЖУК'", "'яма'", "'ЯМ'", "'аб'", "'Ёж'", "'ёж'", "'ñoñ'", "'ÑO'", "'éa'", "'ÉA'",
                                    "'ÿ'", "'Ÿ'", "'µ'", "'a'", "'z'", "'б'", "'ƒ'", "'с'"});
    v.Masks = HeldBy(v.TextSet, {"'ab'", "'ab%'", "'ab___'", "'ab   '", "'a*b'", "'a**b'", "'%*'", "'%**'", "'a*?b'", "'_?_'",
                                 "'%?%'", "'x__'", "'x%'", "'ж%'", "'%а%'", "'Я%'", "'_'", "'%'", "'ab_'", "'%b'", "'%  '"});
    v.Keys = HeldBy(v.TextSet, {"x", "ab", "ab ", "AB", "жук", "ЖУК", "яма", "ЯМ", "М", "аб", "ё", "Ж", "ñoñ", "Ñ", "éa", "ÉA", "a*",
                                "ÿ", "Ÿ", "µ", "x  "});
    for (const std::string& c : v.Columns) {
        if (c == "N" || c == "O" || c == "C" || c == "CW" || c == "W") v.LocateColumns.push_back(c);
        // The 8-bit connections sort the bytes of NONE and OCTETS by their letters.
        if ((c == "N" || c == "O") && (CharSet == "WIN1251" || CharSet == "ISO8859_1")) v.SortColumns.push_back(c);
    }
    return v;
}

// The 8-bit draws, from a stream of their own that leaves every earlier draw of a seed as it
// was: NONE and OCTETS columns holding 8-bit text through UTF8, WIN1251, ISO8859_1 and NONE
// connections, CHARs under LIKE and prefixes (with poTrimCharFields on and off), '*' and '?' in
// LIKE masks, concatenations across sets, WIN1252's letters without a capital, scaled NUMERICs
// beside DOUBLEs at the ends of their range; partial and case-insensitive Locates, each followed
// by an edit of the row it lands on, read back; sorts of NONE and OCTETS on the 8-bit ones.
class TEightBitGenerator : public TDraws {
public:
    explicit TEightBitGenerator(uint64_t Seed) : TDraws(Seed ^ 0x6569676874626974ULL) {}

    TExpr Condition(const TEightBitView& View, bool& CaseInsensitive) {
        FView = &View;
        FCaseInsensitive = CaseInsensitive = Below(4) == 0;
        return Condition(0);
    }
    // A Locate in a data set with poTrimCharFields (Trimmed) or without.
    TLocateDraw Locate(const TEightBitView& View, bool Trimmed) {
        TLocateDraw d;
        d.Column = PickOf(View.LocateColumns);
        d.Key = PickOf(View.Keys);
        d.Options = static_cast<TLocateOptions>(Below(4));
        const bool ci = (d.Options & loCaseInsensitive) != 0, partial = (d.Options & loPartialKey) != 0;
        // The server's answer by the bytes the connection hands over, read in its set; a key in
        // the column's set (a NONE connection's literal would be NONE, cased in ASCII only).
        const bool bytes = d.Column == "N" || d.Column == "O";
        std::string column = bytes ? "CAST(" + d.Column + " AS VARCHAR(8) CHARACTER SET " + View.CharSet + ")" : d.Column;
        std::string key = (bytes || View.CharSet != "NONE" ? "'" : "_WIN1251 '") + d.Key + "'";
        if (ci) {
            column = "UPPER(" + column + ")";
            key = "UPPER(" + key + ")";
        }
        const bool isChar = d.Column == "C" || d.Column == "CW";
        if (!isChar) {
            // A VARCHAR's prefix is of the text its field holds: without its blanks at the end
            // with poTrimCharFields (not OCTETS', which are bytes). Its equality is the server's,
            // padded with blanks, but OCTETS' with zero bytes: there every blank counts.
            if (Trimmed && d.Column != "O") column = "TRIM(TRAILING FROM " + column + ")";
            if (!partial && d.Column == "O") {
                column += " || '.'";
                key += " || '.'";
            }
        }
        d.Where = column + (partial ? " STARTING WITH " : " = ") + key;
        return d;
    }
    TSortDraw Sort(const TEightBitView& View) {
        TSortDraw d;
        d.Fields.push_back(PickOf(View.SortColumns));
        d.Ascending.push_back(Below(2) == 0);
        d.OrderBy = "CAST(CAST(" + d.Fields.back() + " AS VARCHAR(8) CHARACTER SET " + View.CharSet +
                    ") AS VARCHAR(8) CHARACTER SET UTF8) COLLATE UNICODE" + (d.Ascending.back() ? "" : " DESC");
        return d;
    }

private:
    std::string Column() { return PickOf(FView->Columns); }
    std::string Literal() { return PickOf(FView->Literals); }
    TExpr Relation(const std::string& Column, const std::string& Op, const std::string& Literal) {
        const bool cased = FCaseInsensitive && (Op == " = " || Op == " <> ");
        const std::string a = cased ? "UPPER(" + Column + ")" : Column, b = cased ? "UPPER(" + Literal + ")" : Literal;
        return {Column + Op + Literal, a + Op + b};
    }
    TExpr Condition(int Depth) {
        const int pick = Depth < 1 ? Below(10) : Below(8);
        if (pick == 8) return Not(Condition(Depth + 1));
        if (pick == 9) {
            FColumnEquality = false;
            const TExpr a = Condition(Depth + 1), b = Condition(Depth + 1);
            const bool conjunction = Below(2) != 0;
            return Joined(a, conjunction && !FColumnEquality ? " AND " : " OR ", b);
        }
        const std::string op = Pick<std::string>({" = ", " <> ", " < ", " > ", " <= ", " >= "});
        switch (pick) {
        case 0: return Relation(Column(), op, Literal());
        case 1: {
            const std::string column = Column(), mask = PickOf(FView->Masks);
            if (FCaseInsensitive) return {column + " LIKE " + mask, "UPPER(" + column + ") LIKE UPPER(" + mask + ")"};
            return {column + " LIKE " + mask, column + " LIKE " + mask};
        }
        case 2: {
            // A prefix, blanks too: STARTING WITH, of the upper-cased texts under the option.
            const std::string column = Column();
            std::string literal = Literal();
            if (literal == "''") literal = "'ab '";
            const bool equal = Below(3) != 0;
            std::string sql = FCaseInsensitive ? "UPPER(" + column + ") STARTING WITH UPPER(" + literal + ")"
                                               : column + " STARTING WITH " + literal;
            if (!equal) sql = "NOT (" + sql + ")";
            return {column + (equal ? " = " : " <> ") + literal.substr(0, literal.size() - 1) + "*'", sql};
        }
        case 3: {
            // A concatenation of two columns, or of a literal and a column, against a literal.
            const std::string a = Below(3) ? Column() : Literal(), b = Column(), right = Literal();
            return {a + " + " + b + op + right, a + " || " + b + op + right};
        }
        case 4: {
            const std::string fn = Pick<std::string>({"UPPER", "LOWER"});
            const std::string a = fn + "(" + Column() + ")", b = Literal();
            return {a + op + b, a + op + b};
        }
        case 5: {
            const std::string a = Column(), b = Column();
            FColumnEquality = FColumnEquality || op == " = ";
            return {a + op + b, a + op + b};
        }
        case 6: {
            // Scaled integers beside doubles.
            const std::string number = Pick<std::string>({"D", "-922337203685.477581", "922337203685.47758", "1.5e0", "0", "-D",
                                                          "9007199254.740993", "D + 0"});
            // N6 = D is an equality of two columns the optimizer carries over (seed 3100380).
            FColumnEquality = FColumnEquality || (op == " = " && number == "D");
            return Below(2) ? TExpr{"N6" + op + number, "N6" + op + number} : TExpr{number + op + "N6", number + op + "N6"};
        }
        default: {
            const std::string column = Column(), items = Literal() + ", " + Literal();
            return {column + " IN (" + items + ")", column + " IN (" + items + ")"};
        }
        }
    }

    const TEightBitView* FView = nullptr;
    bool FCaseInsensitive = false;
    bool FColumnEquality = false;   // drawn since the last AND or OR began
};

uint64_t EnvNumber(const char* Name, uint64_t Default) {
    const char* v = std::getenv(Name);
    return v && *v ? std::strtoull(v, nullptr, 10) : Default;
}

TEST_F(ServerAnswersTest, RandomFiltersKeepTheServersRows) {
    std::vector<uint64_t> seeds;
    if (const char* one = std::getenv("QNL_FILTER_DIFF_SEED"); one && *one) {
        seeds.push_back(std::strtoull(one, nullptr, 10));
    } else {
        for (uint64_t s = 1; s <= 3; ++s) seeds.push_back(s);
        const uint64_t more = EnvNumber("QNL_FILTER_DIFF_SEEDS", 0), first = EnvNumber("QNL_FILTER_DIFF_FIRST", 1000);
        for (uint64_t s = first; s < first + more; ++s) seeds.push_back(s);
    }
    constexpr int PerSeed = 150, TextsPerSeed = 60;
    int compared = 0, refused = 0, differing = 0;
    for (const TMode& mode : Modes) {
        DS = Open(mode, "SELECT * FROM R ORDER BY ID");
        Server = NewDataSet("Server");
        auto check = [&](uint64_t Seed, const TExpr& E) {
            Ids wanted;
            try {
                Server->Close();
                Server->SetSelectSQL("SELECT ID FROM R WHERE " + E.Sql + " ORDER BY ID");
                Server->Open();
                wanted = Shown(*Server);
            } catch (const std::exception&) {
                // Beyond what the server's types hold (an overflow, a letter WIN1251 lacks), or
                // not its syntax.
                ++refused;
                return;
            }
            ++compared;
            std::string got;
            try {
                Filter(E.Filter);
                std::ostringstream ids;
                for (const int id : Shown(*DS)) ids << id << ' ';
                got = ids.str();
            } catch (const std::exception& error) {
                got = std::string("error: ") + error.what();
            }
            std::ostringstream want;
            for (const int id : wanted) want << id << ' ';
            if (got != want.str() && ++differing <= 20)
                ADD_FAILURE() << mode.Name << ", seed " << Seed << ": " << E.Filter << "\n  server: " << E.Sql
                              << "\n  server's rows: " << want.str() << "\n  filter's rows: " << got;
        };
        for (const uint64_t seed : seeds) {
            TGenerator generator(seed);
            for (int n = 0; n < PerSeed; ++n) check(seed, generator.Condition());
            TTextGenerator texts(seed);
            for (int n = 0; n < TextsPerSeed; ++n) check(seed, texts.Condition());
        }
        Server.reset();
        DS.reset();
    }

    // The character-set draws, once per seed (they read no number): filters over Q through a
    // UTF8, a WIN1251 and an ISO8859_1 connection, each against the server's WHERE through the
    // same connection (a letter the compared set lacks must be refused by both); Locate and
    // local sorts on the 8-bit connections against the server's answers by letters.
    struct TConnection {
        TView View;
        TFIBDatabase Db;
        TFIBTransaction Tr;
        std::unique_ptr<TpFIBDataSet> DS, Server;
        explicit TConnection(const std::string& CharSet) : View(ViewOf(CharSet)) {}
    };
    std::vector<std::unique_ptr<TConnection>> connections;
    if (!Database.Connected()) Database.Open();
    for (const char* set : {"UTF8", "WIN1251", "ISO8859_1"}) {
        auto& c = *connections.emplace_back(std::make_unique<TConnection>(set));
        c.Db.SetDBName(Db->Path());
        c.Db.ConnectParams().SetUserName("SYSDBA");
        c.Db.ConnectParams().SetCharSet(set);
        c.Db.SetSQLDialect(3);
        c.Db.Open();
        c.Tr.SetDefaultDatabase(&c.Db);
        for (auto* ds : {&c.DS, &c.Server}) {
            *ds = std::make_unique<TpFIBDataSet>(&Form);
            (*ds)->SetDatabase(&c.Db);
            (*ds)->SetTransaction(&c.Tr);
        }
        std::string columns;
        for (const std::string& column : c.View.Columns) columns += ", " + column;
        c.DS->SetSelectSQL("SELECT ID" + columns + " FROM Q ORDER BY ID");
        c.DS->Open();
    }
    TConnection& utf8 = *connections[0];
    // The server's rows of a SELECT through Connection; false when it refuses, with its message.
    auto serverRows = [](TConnection& Connection, const std::string& Sql, Ids& Rows, std::string& Refusal) {
        try {
            Connection.Server->Close();
            Connection.Server->SetSelectSQL(InSet(Sql, Connection.View.CharSet));
            Connection.Server->Open();
            Rows = Shown(*Connection.Server);
            return true;
        } catch (const std::exception& e) {
            Refusal = e.what();
            return false;
        }
    };
    auto report = [&](uint64_t Seed, const TConnection& C, const std::string& What, const std::string& Server, const Ids& Want,
                      const std::string& Got) {
        std::ostringstream want;
        for (const int id : Want) want << id << ' ';
        if (Got != want.str() && ++differing <= 20)
            ADD_FAILURE() << C.View.CharSet << ", seed " << Seed << ": " << What << "\n  server: " << Server
                          << "\n  server's rows: " << want.str() << "\n  data set's rows: " << Got;
    };
    constexpr int CharSetFiltersPerSeed = 30, LocatesPerSeed = 6;
    int located = 0, sorted = 0, refusedAlike = 0;
    for (const uint64_t seed : seeds) {
        TCharSetGenerator generator(seed);
        for (auto& connection : connections) {
            TConnection& c = *connection;
            for (int n = 0; n < CharSetFiltersPerSeed; ++n) {
                bool caseInsensitive = false;
                const TExpr e = generator.Condition(c.View, caseInsensitive);
                Ids wanted;
                std::string refusal, got;
                const bool answered = serverRows(c, "SELECT ID FROM Q WHERE " + e.Sql + " ORDER BY ID", wanted, refusal);
                // A refusal of a letter the compared set lacks is the filter's too.
                const bool untransliterable = refusal.find("Cannot transliterate") != std::string::npos;
                if (!answered && !untransliterable) {
                    ++refused;
                    continue;
                }
                ++compared;
                refusedAlike += untransliterable;
                try {
                    c.DS->SetFiltered(false);
                    c.DS->SetFilterOptions(caseInsensitive ? foCaseInsensitive : 0);
                    c.DS->SetFilterText(InSet(e.Filter, c.View.CharSet));
                    c.DS->SetFiltered(true);
                    std::ostringstream ids;
                    for (const int id : Shown(*c.DS)) ids << id << ' ';
                    got = ids.str();
                } catch (const std::exception& error) {
                    got = std::string("error: ") + error.what();
                }
                if (untransliterable) got = got.find("Cannot transliterate") != std::string::npos ? "refused " : got;
                const std::string what = e.Filter + (caseInsensitive ? " (case-insensitive)" : "");
                report(seed, c, what, e.Sql, untransliterable ? Ids{} : wanted, untransliterable && got == "refused " ? "" : got);
            }
            c.DS->SetFiltered(false);
            if (&c == &utf8) continue;
            for (int n = 0; n < LocatesPerSeed; ++n) {
                const TLocateDraw d = generator.Locate(c.View);
                Ids wanted;
                std::string refusal;
                if (!serverRows(utf8, "SELECT FIRST 1 ID FROM Q WHERE " + d.Where + " ORDER BY ID", wanted, refusal)) {
                    ++refused;
                    continue;
                }
                ++located;
                const bool found = c.DS->Locate(d.Column, Variant(InSet(d.Key, c.View.CharSet)), d.Options);
                report(seed, c, "Locate " + d.Column + " '" + d.Key + "' options " + std::to_string(d.Options), d.Where, wanted,
                       found ? std::to_string(c.DS->FieldByName("ID")->AsInteger()) + " " : "");
            }
            // The sorted records in an order of the server's ranks by letters (ties in any order).
            const TSortDraw d = generator.Sort(c.View);
            std::vector<TSortElement> fields(d.Fields.begin(), d.Fields.end());
            c.DS->DoSortEx(fields, d.Ascending);
            const Ids order = Shown(*c.DS);
            c.DS->DoSortEx({std::string("ID")}, {true});
            utf8.Server->Close();
            utf8.Server->SetSelectSQL("SELECT ID, DENSE_RANK() OVER (ORDER BY " + d.OrderBy + ") FROM Q");
            utf8.Server->Open();
            std::map<int, int> rank;
            for (utf8.Server->First(); !utf8.Server->Eof(); utf8.Server->Next())
                rank[utf8.Server->Fields()[0]->AsInteger()] = utf8.Server->Fields()[1]->AsInteger();
            ++sorted;
            std::ostringstream got, want;
            for (size_t i = 0; i < order.size(); ++i) {
                got << order[i] << ' ';
                if (i > 0 && rank[order[i - 1]] > rank[order[i]]) want << "(misordered) ";
            }
            report(seed, c, "sort by " + d.OrderBy, "", order, got.str() + want.str());
        }
    }
    connections.clear();

    // The 8-bit draws over Z through a UTF8, a WIN1251, an ISO8859_1 and a NONE connection, each
    // filter shown by a data set with poTrimCharFields and one without; each Locate lands where
    // the server's first row is, and an edit there changes that row.
    struct TEightBitConnection {
        TEightBitView View;
        TFIBDatabase Db;
        TFIBTransaction Tr, UpdTr;
        std::unique_ptr<TpFIBDataSet> Trimmed, Untrimmed, Server, ReadBack;
        explicit TEightBitConnection(const std::string& CharSet) : View(EightBitViewOf(CharSet)) {}
    };
    std::vector<std::unique_ptr<TEightBitConnection>> eightBit;
    for (const char* set : {"UTF8", "WIN1251", "ISO8859_1", "NONE"}) {
        auto& c = *eightBit.emplace_back(std::make_unique<TEightBitConnection>(set));
        c.Db.SetDBName(Db->Path());
        c.Db.ConnectParams().SetUserName("SYSDBA");
        c.Db.ConnectParams().SetCharSet(set);
        c.Db.SetSQLDialect(3);
        c.Db.Open();
        c.Tr.SetDefaultDatabase(&c.Db);
        c.UpdTr.SetDefaultDatabase(&c.Db);
        std::string columns;
        for (const std::string& column : c.View.Columns) columns += ", " + column;
        for (auto* ds : {&c.Trimmed, &c.Untrimmed, &c.Server, &c.ReadBack}) {
            *ds = std::make_unique<TpFIBDataSet>(&Form);
            (*ds)->SetDatabase(&c.Db);
            (*ds)->SetTransaction(ds == &c.ReadBack ? &c.UpdTr : &c.Tr);
        }
        for (auto* ds : {c.Trimmed.get(), c.Untrimmed.get()}) {
            const bool trim = ds == c.Trimmed.get();
            ds->SetOptions(trim ? ds->Options() | SetOf<TpFIBDsOptions>(poTrimCharFields)
                                : static_cast<TpFIBDsOptions>(ds->Options() & ~SetOf<TpFIBDsOptions>(poTrimCharFields)));
            ds->SetUpdateTransaction(&c.UpdTr);
            ds->SetSelectSQL("SELECT ID, K, N6, D" + columns + " FROM Z ORDER BY ID");
            ds->UpdateSQL().SetText("UPDATE Z SET K = ?K WHERE ID = ?OLD_ID");
            ds->Open();
        }
    }
    TEightBitConnection& eightBitUtf8 = *eightBit[0];
    auto rowsOf = [](TEightBitConnection& C, const std::string& Sql, Ids& Rows, std::string& Refusal) {
        try {
            C.Server->Close();
            C.Server->SetSelectSQL(InSet(Sql, C.View.TextSet));
            C.Server->Open();
            Rows = Shown(*C.Server);
            return true;
        } catch (const std::exception& e) {
            Refusal = e.what();
            return false;
        }
    };
    auto shownBy = [](TpFIBDataSet& Set, const std::string& Text, bool CaseInsensitive) {
        try {
            Set.SetFiltered(false);
            Set.SetFilterOptions(CaseInsensitive ? foCaseInsensitive : 0);
            Set.SetFilterText(Text);
            Set.SetFiltered(true);
            std::ostringstream ids;
            for (const int id : Shown(Set)) ids << id << ' ';
            return ids.str();
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    };
    auto report8 = [&](uint64_t Seed, const TEightBitConnection& C, const std::string& What, const std::string& Server,
                       const std::string& Want, const std::string& Got) {
        if (Got != Want && ++differing <= 20)
            ADD_FAILURE() << C.View.CharSet << ", seed " << Seed << ": " << What << "\n  server: " << Server
                          << "\n  server's rows: " << Want << "\n  data set's rows: " << Got;
    };
    constexpr int EightBitFiltersPerSeed = 30, EightBitLocatesPerSeed = 4;
    int edited = 0;
    for (const uint64_t seed : seeds) {
        TEightBitGenerator generator(seed);
        for (auto& connection : eightBit) {
            TEightBitConnection& c = *connection;
            for (int n = 0; n < EightBitFiltersPerSeed; ++n) {
                bool caseInsensitive = false;
                const TExpr e = generator.Condition(c.View, caseInsensitive);
                Ids wanted;
                std::string refusal;
                const bool answered = rowsOf(c, "SELECT ID FROM Z WHERE " + e.Sql + " ORDER BY ID", wanted, refusal);
                const bool untransliterable = refusal.find("Cannot transliterate") != std::string::npos;
                if (!answered && !untransliterable) {
                    ++refused;
                    continue;
                }
                ++compared;
                refusedAlike += untransliterable;
                std::ostringstream want;
                for (const int id : wanted) want << id << ' ';
                const std::string what = e.Filter + (caseInsensitive ? " (case-insensitive)" : "");
                for (TpFIBDataSet* set : {c.Trimmed.get(), c.Untrimmed.get()}) {
                    std::string got = shownBy(*set, InSet(e.Filter, c.View.TextSet), caseInsensitive);
                    if (untransliterable && RefusedForACharacter(got)) got = "refused";
                    report8(seed, c, what + (set == c.Trimmed.get() ? "" : " (untrimmed)"), e.Sql,
                            untransliterable ? "refused" : want.str(), got);
                    set->SetFiltered(false);
                }
            }
            for (int n = 0; n < EightBitLocatesPerSeed; ++n) {
                const TLocateDraw d = generator.Locate(c.View, n % 2 == 0);
                TpFIBDataSet& set = n % 2 ? *c.Untrimmed : *c.Trimmed;
                Ids wanted;
                std::string refusal, got;
                // A key the column's set lacks is refused by the server's comparison, which Locate
                // does not make; a letter the set has no capital for is refused by both.
                const bool answered = rowsOf(c, "SELECT FIRST 1 ID FROM Z WHERE " + d.Where + " ORDER BY ID", wanted, refusal);
                const bool untransliterable = refusal.find("Cannot transliterate") != std::string::npos;
                if (!answered && (!untransliterable || d.Column != "P")) {
                    ++refused;
                    continue;
                }
                ++located;
                try {
                    set.First();
                    if (set.Locate(d.Column, Variant(InSet(d.Key, c.View.TextSet)), d.Options)) {
                        const int id = set.FieldByName("ID")->AsInteger();
                        // The located row is the one an edit changes.
                        set.Edit();
                        set.FieldByName("K")->SetAsInteger(++edited);
                        set.Post();
                        c.UpdTr.Commit();
                        // Read back in a transaction begun after the commit.
                        c.ReadBack->Close();
                        c.ReadBack->SetSelectSQL("SELECT ID FROM Z WHERE K = " + std::to_string(edited));
                        c.ReadBack->Open();
                        const Ids changed = Shown(*c.ReadBack);
                        c.ReadBack->Close();
                        c.UpdTr.Commit();
                        got = std::to_string(id) + (changed == Ids{id} ? " " : " (the edit changed another row) ");
                    }
                } catch (const std::exception& error) {
                    got = std::string("error: ") + error.what();
                }
                if (untransliterable && RefusedForACharacter(got)) got = "refused";
                std::ostringstream want;
                for (const int id : wanted) want << id << ' ';
                report8(seed, c, "Locate " + d.Column + " '" + d.Key + "' options " + std::to_string(d.Options) + (n % 2 ? " (untrimmed)" : ""),
                        d.Where, untransliterable ? "refused" : want.str(), got);
            }
            if (c.View.SortColumns.empty()) continue;
            const TSortDraw d = generator.Sort(c.View);
            std::vector<TSortElement> fields(d.Fields.begin(), d.Fields.end());
            c.Trimmed->DoSortEx(fields, d.Ascending);
            const Ids order = Shown(*c.Trimmed);
            c.Trimmed->DoSortEx({std::string("ID")}, {true});
            std::string ignored;
            Ids ranked;
            eightBitUtf8.Server->Close();
            eightBitUtf8.Server->SetSelectSQL("SELECT ID, DENSE_RANK() OVER (ORDER BY " + d.OrderBy + ") FROM Z");
            eightBitUtf8.Server->Open();
            std::map<int, int> rank;
            for (eightBitUtf8.Server->First(); !eightBitUtf8.Server->Eof(); eightBitUtf8.Server->Next())
                rank[eightBitUtf8.Server->Fields()[0]->AsInteger()] = eightBitUtf8.Server->Fields()[1]->AsInteger();
            ++sorted;
            std::ostringstream got;
            std::string misordered;
            for (size_t i = 0; i < order.size(); ++i) {
                got << order[i] << ' ';
                if (i > 0 && rank[order[i - 1]] > rank[order[i]]) misordered = "(misordered) ";
            }
            report8(seed, c, "sort by " + d.OrderBy, "", got.str(), got.str() + misordered);
        }
    }
    eightBit.clear();

    EXPECT_EQ(differing, 0);
    EXPECT_GT(compared, refused);
    std::printf("%zu seeds: %d filters compared (%d of them refused by both for a letter a set lacks), %d refused by the "
                "server, %d located (%d edited and read back), %d sorted, %d differing\n",
                seeds.size(), compared, refusedAlike, refused, located, edited, sorted, differing);
}

} // namespace
} // namespace qnl
