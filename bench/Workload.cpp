/*
 * Builds the workload scripts as text. Each *Script function puts the shared dialect and CREATE
 * DATABASE head in front of the matching *Objects body. Each body is written in the order its
 * statements depend on one another: domains, sequences and exceptions first; then tables with
 * their indices, foreign keys and comments; then triggers and procedures inside a SET TERM ^
 * block; then views. Master and target come from the same loops. Differs or the Target flag
 * switches single fragments on one side, so the two variants share names and counts except where a
 * generator adds side-only objects.
 */
#include "Workload.h"


namespace qnl::bench {

namespace {

// True only for the target, and only for numbers whose last decimal digit is 0, 1 or 2: three in
// ten. For example, 12 and 21 differ, but 13 and 27 do not. With Target false nothing differs, so
// the master is the baseline.
bool Differs(bool Target, int I) { return Target && I % 10 < 3; }

// Dialect 3 and a UTF8 default character set, which text columns declared without their own
// CHARACTER SET take.
const char* const ScriptHead = "SET SQL DIALECT 3;\nCREATE DATABASE 'road.fdb' DEFAULT CHARACTER SET UTF8;\n\n";

} // namespace

std::string WorkloadScript(int N, bool Target) { return ScriptHead + WorkloadObjects(N, Target); }

std::string RoutineWorkloadScript(int N, bool Target) { return ScriptHead + RoutineWorkloadObjects(N, Target); }

std::string DomainWorkloadScript(int N, bool Target) { return ScriptHead + DomainWorkloadObjects(N, Target); }

std::string WorkloadObjects(int N, bool Target) {
    // At least one domain, so that i % domains below never takes a modulo by zero: N = 5 gives 1,
    // N = 95 gives 9.
    const int domains = N / 10 > 0 ? N / 10 : 1;
    std::string s;
    // A capacity hint of N * 1100 bytes, so the many appends do not keep reallocating; the text
    // may still grow past it.
    s.reserve(static_cast<size_t>(N) * 1100);
    for (int i = 0; i < domains; ++i) {
        const std::string n = std::to_string(i);
        // A changed domain widens from 20 to 24, so every table typed by it changes column size
        // without its own text changing.
        s += "CREATE DOMAIN D_CODE_" + n + " AS VARCHAR(" + (Differs(Target, i) ? "24" : "20") +
             ") CHARACTER SET UTF8 NOT NULL CHECK (VALUE <> '');\n";
    }
    s += "\n";
    for (int i = 0; i < N; ++i) {
        const std::string n = std::to_string(i);
        s += "CREATE SEQUENCE SEQ_ORDERS_" + n + (Differs(Target, i) ? " START WITH 100" : "") + ";\n";
    }
    s += "\n";
    // N / 4 exceptions, so none are created when N < 4.
    for (int i = 0; i < N / 4; ++i) {
        const std::string n = std::to_string(i);
        s += "CREATE EXCEPTION E_ORDERS_" + n + " 'Order " + n + (Differs(Target, i) ? " was refused'" : " is invalid'") +
             ";\n";
    }
    s += "\n";
    for (int i = 0; i < N; ++i) {
        const std::string n = std::to_string(i);
        const std::string t = "ORDERS_" + n;
        // One flag drives both table edits: NAME widens to 100, and EXTRA is inserted before NOTE,
        // so the target's table has one more column.
        const bool changed = Differs(Target, i);
        s += "/* Table " + n + ": orders of one ledger. */\n";
        // CODE takes domain i % domains, so a domain types several tables: with N = 100, tables 3,
        // 13, 23 and so on share D_CODE_3.
        s += "CREATE TABLE " + t + " (\n"
             "    ID INTEGER NOT NULL,\n"
             "    PARENT_ID INTEGER,\n"
             "    CODE D_CODE_" + std::to_string(i % domains) + ",\n"
             "    NAME VARCHAR(" + (changed ? "100" : "80") + ") COLLATE UNICODE_CI,\n"
             "    AMOUNT NUMERIC(15, 2) DEFAULT 0,\n"
             "    RATE DOUBLE PRECISION DEFAULT 1.5,\n"
             "    CREATED TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,\n"
             "    STATUS CHAR(1) DEFAULT 'N' CHECK (STATUS IN ('N', 'Y', 'X')),\n" +
             std::string(changed ? "    EXTRA VARCHAR(10),\n" : "") +
             "    NOTE BLOB SUB_TYPE TEXT SEGMENT SIZE 80,\n"
             "    TOTAL COMPUTED BY (AMOUNT * RATE),\n"
             "    CONSTRAINT PK_" + t + " PRIMARY KEY (ID),\n"
             "    CONSTRAINT UQ_" + t + " UNIQUE (CODE) USING DESC INDEX IX_UQ_" + t + "\n);\n";
        s += "CREATE INDEX IX_" + t + "_NAME ON " + t + " (NAME, CREATED);\n";
        // Table i references table i - 1, which an earlier turn of this loop created, forming a
        // chain; table 0 has no parent.
        if (i > 0)
            s += "ALTER TABLE " + t + " ADD CONSTRAINT FK_" + t + " FOREIGN KEY (PARENT_ID) REFERENCES ORDERS_" +
                 std::to_string(i - 1) + " (ID) ON DELETE CASCADE;\n";
        s += "COMMENT ON TABLE " + t + " IS 'Orders of ledger " + n + "';\n\n";
    }
    // Trigger and procedure bodies contain semicolons, so the terminator is ^ until the SET TERM ;
    // ^ after the loop.
    s += "SET TERM ^ ;\n";
    for (int i = 0; i < N; ++i) {
        const std::string n = std::to_string(i);
        const std::string t = "ORDERS_" + n;
        const bool changed = Differs(Target, i);
        // The exception number wraps with i % (N / 4), and the divisor is kept at least 1 so the
        // modulo is defined: with N = 40, table 13 raises E_ORDERS_3.
        s += "CREATE TRIGGER " + t + "_BI FOR " + t + " BEFORE INSERT AS\nBEGIN\n"
             "  IF (NEW.ID IS NULL) THEN NEW.ID = NEXT VALUE FOR SEQ_" + t + ";\n"
             "  IF (NEW.STATUS IS NULL) THEN NEW.STATUS = '" + (changed ? "Y" : "N") + "';\n"
             "  IF (NEW.AMOUNT < 0) THEN EXCEPTION E_ORDERS_" + std::to_string(i % (N / 4 > 0 ? N / 4 : 1)) +
             ";\nEND^\n";
        s += "CREATE PROCEDURE " + t + "_SUM (P INTEGER) RETURNS (S NUMERIC(18, 2), C INTEGER) AS\n"
             "DECLARE VARIABLE K INTEGER;\nBEGIN\n"
             "  SELECT SUM(AMOUNT), COUNT(*) FROM " + t + " WHERE PARENT_ID = :P" + (changed ? " AND STATUS = 'Y'" : "") +
             " INTO :S, :C;\n  K = 0;\n  WHILE (K < C) DO K = K + 1;\n  SUSPEND;\nEND^\n";
    }
    s += "SET TERM ; ^\n\n";
    for (int i = 0; i < N / 4; ++i) {
        const std::string t = "ORDERS_" + std::to_string(i * 4);
        // Views stand on every fourth table, but Differs is tested on the view number, not the
        // table's: view 2, over ORDERS_8, changes in the target.
        s += "CREATE VIEW V_" + t + " (ID, CODE, NAME, TOTAL) AS SELECT ID, CODE, NAME, TOTAL FROM " + t +
             (Differs(Target, i) ? " WHERE STATUS <> 'X'" : "") + ";\n";
    }
    return s;
}

std::string RoutineWorkloadObjects(int N, bool Target) {
    // Three families of domains: codes, amounts and names; table i takes one of each.
    const int groups = N / 30 > 0 ? N / 30 : 1;
    // Unlike WorkloadObjects, at least one exception is created, and i % exceptions stays below
    // that count, so every trigger and procedure names an existing exception.
    const int exceptions = N / 4 > 0 ? N / 4 : 1;
    // Maps a table to its group's triple: family 0 is the code, 1 the amount, 2 the name. With N =
    // 90, groups = 3, and table 7 (7 % 3 = 1) takes D_3, D_4 and D_5.
    const auto domain = [groups](int Table, int Family) { return "D_" + std::to_string(3 * (Table % groups) + Family); };
    std::string s;
    s.reserve(static_cast<size_t>(N) * 2000);
    for (int g = 0; g < groups; ++g) {
        // A changed group alters the code's length and the amount's check bound; the name domain
        // reads the same on both sides.
        const bool changed = Differs(Target, g);
        s += "CREATE DOMAIN D_" + std::to_string(3 * g) + " AS VARCHAR(" + (changed ? "24" : "20") +
             ") CHARACTER SET UTF8 NOT NULL CHECK (VALUE <> '');\n";
        s += "CREATE DOMAIN D_" + std::to_string(3 * g + 1) + " AS NUMERIC(15, 2) DEFAULT 0 CHECK (VALUE > " +
             (changed ? "-1000" : "-1000000") + ");\n";
        s += "CREATE DOMAIN D_" + std::to_string(3 * g + 2) + " AS VARCHAR(80) CHARACTER SET UTF8 COLLATE UNICODE_CI;\n";
    }
    s += "\n";
    for (int i = 0; i < N; ++i)
        s += "CREATE SEQUENCE G_LEDGER_" + std::to_string(i) + (Differs(Target, i) ? " START WITH 100" : "") + ";\n";
    s += "\n";
    for (int i = 0; i < exceptions; ++i) {
        const std::string n = std::to_string(i);
        s += "CREATE EXCEPTION E_LEDGER_" + n + " 'Ledger " + n + (Differs(Target, i) ? " is closed'" : " refuses it'") +
             ";\n";
    }
    s += "\n";
    for (int i = 0; i < N; ++i) {
        const std::string n = std::to_string(i);
        const std::string t = "LEDGER_" + n;
        const bool changed = Differs(Target, i);
        s += "CREATE TABLE " + t + " (\n"
             "    ID INTEGER NOT NULL,\n"
             "    PARENT_ID INTEGER,\n"
             "    CODE " + domain(i, 0) + ",\n"
             "    NAME " + domain(i, 2) + ",\n"
             "    AMOUNT " + domain(i, 1) + ",\n"
             "    BOOKED DATE,\n"
             "    CREATED TIMESTAMP,\n"
             "    MEMO VARCHAR(" + (changed ? "200" : "120") + "),\n" +
             std::string(changed ? "    EXTRA INTEGER,\n" : "") +
             "    CONSTRAINT PK_" + t + " PRIMARY KEY (ID)\n);\n";
        s += "CREATE INDEX IX_" + t + "_BOOKED ON " + t + " (BOOKED, CODE);\n";
        if (i > 0)
            s += "ALTER TABLE " + t + " ADD CONSTRAINT FK_" + t + " FOREIGN KEY (PARENT_ID) REFERENCES LEDGER_" +
                 std::to_string(i - 1) + " (ID);\n";
        s += "COMMENT ON TABLE " + t + " IS 'Entries of ledger " + n + "';\n\n";
    }
    s += "SET TERM ^ ;\n";
    for (int i = 0; i < N; ++i) {
        const std::string t = "LEDGER_" + std::to_string(i);
        const bool changed = Differs(Target, i);
        // The trigger and the procedure of a table raise the same exception.
        const std::string refuse = "E_LEDGER_" + std::to_string(i % exceptions);
        s += "CREATE TRIGGER " + t + "_BI FOR " + t + " BEFORE INSERT AS\nBEGIN\n"
             "  IF (NEW.ID IS NULL) THEN NEW.ID = NEXT VALUE FOR G_" + t + ";\n"
             "  IF (NEW.CREATED IS NULL) THEN NEW.CREATED = CURRENT_TIMESTAMP;\n"
             "  IF (NEW.AMOUNT < " + (changed ? "-100" : "0") + ") THEN EXCEPTION " + refuse + ";\nEND^\n";
        // The CODE output is typed by the table's code domain, so a change to that domain reaches
        // the procedure's header too.
        s += "CREATE PROCEDURE " + t + "_BALANCE (P_PARENT INTEGER, P_FROM DATE)\n"
             "RETURNS (ID INTEGER, CODE " + domain(i, 0) + ", AMOUNT NUMERIC(15, 2), RUNNING NUMERIC(18, 2), ROW_NO INTEGER)\n"
             "AS\nDECLARE VARIABLE TOTAL NUMERIC(18, 2) = 0;\nDECLARE VARIABLE N INTEGER = 0;\nBEGIN\n"
             "  IF (P_FROM IS NULL) THEN P_FROM = CURRENT_DATE - " + (changed ? "90" : "30") + ";\n"
             "  FOR SELECT ID, CODE, AMOUNT FROM " + t + "\n"
             "      WHERE PARENT_ID = :P_PARENT AND BOOKED >= :P_FROM\n"
             "      ORDER BY BOOKED, ID\n"
             "      INTO :ID, :CODE, :AMOUNT DO\n"
             "  BEGIN\n"
             "    N = N + 1;\n"
             "    TOTAL = TOTAL + COALESCE(AMOUNT, 0);\n"
             "    IF (TOTAL < -1000000) THEN EXCEPTION " + refuse + ";\n"
             "    RUNNING = TOTAL;\n"
             "    ROW_NO = N;\n"
             "    SUSPEND;\n"
             "  END\n"
             "  IF (N = 0) THEN\n  BEGIN\n"
             "    ID = NULL;\n    CODE = '-';\n    AMOUNT = 0;\n    RUNNING = 0;\n    ROW_NO = 0;\n    SUSPEND;\n"
             "  END\nEND^\n";
    }
    s += "SET TERM ; ^\n\n";
    // Objects of the target alone, which an update drops: a table per ten with an index and a
    // trigger, over domains of their own.
    for (int i = 0; Target && i < N / 10; ++i) {
        const std::string n = std::to_string(i);
        s += "CREATE DOMAIN D_OLD_" + n + " AS VARCHAR(30);\n";
        s += "CREATE TABLE OLD_LEDGER_" + n + " (ID INTEGER NOT NULL, NOTE D_OLD_" + n + ");\n";
        s += "CREATE INDEX IX_OLD_LEDGER_" + n + " ON OLD_LEDGER_" + n + " (NOTE);\n";
        // Outside the main block the terminator is ; again, so each of these triggers gets its own
        // SET TERM pair.
        s += "SET TERM ^ ;\nCREATE TRIGGER OLD_LEDGER_" + n + "_BI FOR OLD_LEDGER_" + n +
             " BEFORE INSERT AS BEGIN NEW.ID = 0; END^\nSET TERM ; ^\n";
    }
    s += "\n";
    for (int i = 0; i < N / 4; ++i) {
        const std::string t = "LEDGER_" + std::to_string(i * 4);
        s += "CREATE VIEW V_" + t + " (ID, CODE, NAME, AMOUNT) AS SELECT ID, CODE, NAME, AMOUNT FROM " + t +
             (Differs(Target, i) ? " WHERE AMOUNT > 0" : " WHERE AMOUNT IS NOT NULL") + ";\n";
    }
    return s;
}

std::string DomainWorkloadObjects(int N, bool Target) {
    // At least one pair of domains. extras is zero when N < 20, and then neither side gets domains
    // or columns of its own.
    const int domains = N / 5 > 0 ? N / 5 : 1;
    const int extras = N / 20;
    const auto text = [](int D) { return "D_TEXT_" + std::to_string(D); };
    const auto number = [](int D) { return "D_NUMBER_" + std::to_string(D); };
    std::string s;
    s.reserve(static_cast<size_t>(N) * 900);
    // Each kind of change in one domain of ten, on the side the case says.
    for (int d = 0; d < domains; ++d) {
        // k picks the one property of domain d that differs; k = 9 differs nowhere. For example,
        // domain 13 (k = 3) defaults to 'X' in the target and 'Y' in the master.
        const int k = d % 10;
        std::string length = "40";
        if (k == 0) length = Target ? "30" : "40";
        if (k == 1) length = Target ? "60" : "40";
        // Text side: k = 0 is shorter in the target, k = 1 longer, k = 2 collated only in the
        // master, k = 3 has another default.
        s += "CREATE DOMAIN " + text(d) + " AS VARCHAR(" + length + ") CHARACTER SET UTF8" +
             (k == 2 && !Target ? " COLLATE UNICODE_CI" : "") + (k == 3 && Target ? " DEFAULT 'X'" : "") +
             (k == 3 && !Target ? " DEFAULT 'Y'" : "") + ";\n";
        // Number side: k = 4 is NOT NULL only in the master, k = 5 only in the target; k = 6 is
        // NUMERIC(18, 2) in the master; k = 7 has a default only in the target; k = 8 checks
        // another bound.
        s += "CREATE DOMAIN " + number(d) + " AS NUMERIC(" + (k == 6 && !Target ? "18" : "15") + ", 2)" +
             (k == 7 && Target ? " DEFAULT 0" : "") + ((k == 4 && !Target) || (k == 5 && Target) ? " NOT NULL" : "") +
             (k == 8 ? std::string(" CHECK (VALUE > ") + (Target ? "-1000" : "-100") + ")" : "") + ";\n";
    }
    // The target writes D_OLD_e and the master D_NEW_e, so each side holds domains the other
    // lacks.
    for (int e = 0; e < extras; ++e)
        s += "CREATE DOMAIN D_" + std::string(Target ? "OLD_" : "NEW_") + std::to_string(e) + " AS VARCHAR(" +
             (Target ? "16" : "24") + ");\n";
    s += "\n";
    for (int i = 0; i < N; ++i) {
        const std::string t = "ITEMS_" + std::to_string(i);
        // With domains = 10 and i = 12: d = 2 and other = (1 + 12 + 1) % 10 = 4. The i / domains
        // term moves the NOTE domain one further on each pass through the domains.
        const int d = i % domains, other = (i / domains + i + 1) % domains;
        // A column in ten moves onto its domain, one in ten off it.
        std::string price = number(other);
        // Row 8 of ten is plain in the target and on the domain in the master; row 9 is the
        // reverse.
        if (i % 10 == 8 && Target) price = "NUMERIC(15, 2)";
        if (i % 10 == 9 && !Target) price = "NUMERIC(15, 2)";
        s += "CREATE TABLE " + t + " (\n"
             "    ID INTEGER NOT NULL,\n"
             "    CODE " + text(d) + ",\n"
             "    NOTE " + text(other) + ",\n"
             "    AMOUNT " + number(d) + ",\n"
             "    PRICE " + price + ",\n"
             "    BOOKED DATE,\n";
        // Extra domain e types one column, on table 20e + 5. The guard skips tables whose domain
        // was never made: with N = 110, extras = 5, and table 105 would need domain 5.
        if (i % 20 == 5 && i / 20 < extras)
            s += "    " + std::string(Target ? "OLD D_OLD_" : "ADDED D_NEW_") + std::to_string(i / 20) + ",\n";
        s += "    CONSTRAINT PK_" + t + " PRIMARY KEY (ID)\n);\n";
        s += "CREATE INDEX IX_" + t + "_CODE ON " + t + " (CODE);\n\n";
    }
    s += "SET TERM ^ ;\n";
    for (int i = 0; i < N; i += 4) {
        const std::string t = "ITEMS_" + std::to_string(i);
        // Every fourth table gets a procedure. Its parameter is typed by number(i % domains), the
        // same domain as that table's AMOUNT, so a domain change reaches the routine too.
        s += "CREATE PROCEDURE " + t + "_TOTAL (P_LEAST " + number(i % domains) + ")\nRETURNS (TOTAL NUMERIC(18, 2))\n"
             "AS\nBEGIN\n  SELECT SUM(AMOUNT) FROM " + t + " WHERE AMOUNT >= :P_LEAST INTO :TOTAL;\n  SUSPEND;\nEND^\n";
    }
    s += "SET TERM ; ^\n";
    return s;
}

} // namespace qnl::bench
