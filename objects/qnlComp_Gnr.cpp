/*
 * Generators and sequences: a TGnrData holds one sequence's settings and renders CREATE and DROP
 * text for the server dialect, and four passes compare master against target. The create pass
 * writes master generators that have no counterpart and are not marked existing. The alter pass
 * goes over the matched ones, writing ALTER SEQUENCE per changed setting on Oracle and PostgreSQL,
 * or only an increment change on Firebird 3 and later. The drop pass drops target generators
 * without a counterpart. The create and drop passes write a section title picked by the target's
 * dialect, only once something goes into the section.
 */
#include "objects/qnlComp_Gnr.h"

#include "objects/qnlComp_Tbl.h"

namespace qnl {

TGnrData::TGnrData(TCustomObjs* AContainer, TDbObj* AOwner) : TDbObj(AContainer), Owner(AOwner) {
    Kind = dboGenerator;
    // A type field is made only when the owner is not a field; it feeds the MSSQL AS clause, and
    // otherwise GetTypeField returns null.
    if (!dynamic_cast<TFldData*>(AOwner)) TypeField = std::make_unique<TFldData>(AContainer, this);
}

TGnrData::~TGnrData() = default;

TDbObj* TGnrData::GetTypeField() const { return TypeField.get(); }

void TGnrData::SetMaxValue(const std::string& Value) {
    // That exact string clears the stored maximum and sets NoMaxValue, so no maxvalue clause is
    // written; any other value, empty included, is stored as it is.
    if (Value == "999999999999999999999999999") {
        MaxValue.clear();
        NoMaxValue = true;
    } else {
        MaxValue = Value;
    }
}

void TGnrData::SetCache(const std::string& Value) {
    // A cache of "0" becomes no cache: Cache is emptied and NoCache set, so Oracle and MSSQL write
    // nocache. Other values leave NoCache as it was.
    if (Value == "0") {
        Cache.clear();
        NoCache = true;
    } else {
        Cache = Value;
    }
}

void TGnrData::SetNoCache(bool Value) {
    NoCache = Value;
    // Turning NoCache on empties Cache, because the CREATE writers test Cache first and would
    // still write a cache clause; turning it off leaves Cache empty.
    if (Value) Cache.clear();
}

void TGnrData::GetDB2IdentityText(std::string& Text) const {
    // E.g. start 1, increment 1 and cache 20 give "(START WITH 1, INCREMENT BY 1, CACHE 20)"; any
    // server but DB2 gets empty text.
    if (GetServerType() == stDB2)
        Text = "(START WITH " + StartWith + ", INCREMENT BY " + IncrementBy + ", CACHE " + Cache + ")";
    else
        Text.clear();
}

std::string TGnrData::GetCreateSQL() {
    const std::string crlf = "\r\n";
    switch (GetServerType()) {
    case stOracle: {
        // Oracle leaves out clauses at their defaults, a min value or increment of 1 writes
        // nothing, so with all defaults the statement is just the name, prefixed by the schema
        // when one is set.
        std::string s = "CREATE SEQUENCE " + (Schema.empty() ? QuoteName(Name) : QuoteName(Schema) + "." + QuoteName(Name));
        if (!MinValue.empty() && MinValue != "1") s += crlf + "minvalue " + MinValue;
        if (!MaxValue.empty()) s += crlf + "maxvalue " + MaxValue;
        if (!IncrementBy.empty() && IncrementBy != "1") s += crlf + "increment by " + IncrementBy;
        // A stored cache size wins: nocache is written only when Cache is empty.
        if (!Cache.empty())
            s += crlf + "cache " + Cache;
        else if (NoCache)
            s += crlf + "nocache";
        if (Order) s += crlf + "order";
        if (Cycle) s += crlf + "cycle";
        return s;
    }
    case stMSSQL: {
        std::string s = "CREATE SEQUENCE " + GetQualifiedName();
        // A type field whose data type is unknown writes no AS clause.
        if (TypeField && TypeField->DataType != dtUnknown) s += crlf + "    AS " + TypeField->GetTypeSQL();
        if (!StartWith.empty()) s += crlf + "    START WITH " + StartWith;
        if (!IncrementBy.empty() && IncrementBy != "1") s += crlf + "    INCREMENT BY " + IncrementBy;
        if (!MinValue.empty() && MinValue != "1") s += crlf + "    MINVALUE " + MinValue;
        if (!MaxValue.empty()) s += crlf + "    MAXVALUE " + MaxValue;
        if (Cycle) s += crlf + "    CYCLE";
        if (!Cache.empty())
            s += crlf + "    CACHE " + Cache;
        else if (NoCache)
            s += crlf + "    NOCACHE";
        return s;
    }
    case stPostgreSQL: {
        // PostgreSQL keeps every clause on one line and writes any setting that is not empty,
        // defaults included; e.g. increment 1 and start 5 give "CREATE SEQUENCE name INCREMENT BY
        // 1 START WITH 5".
        std::string s = std::string("CREATE ") + (Temporary ? "TEMPORARY " : "") + "SEQUENCE " + GetQualifiedName();
        if (!IncrementBy.empty()) s += " INCREMENT BY " + IncrementBy;
        if (!MinValue.empty()) s += " MINVALUE " + MinValue;
        if (!MaxValue.empty()) s += " MAXVALUE " + MaxValue;
        if (!StartWith.empty()) s += " START WITH " + StartWith;
        if (!Cache.empty()) s += " CACHE " + Cache;
        if (Cycle) s += " CYCLE";
        if (!OwnedBy.empty()) s += " OWNED BY " + OwnedBy;
        return s;
    }
    default: {
        // From Firebird 3 on a sequence keeps its start value and increment.
        const TIBServerOptions* o = GetIBServerOptions();
        std::string options;
        // E.g. on Firebird 3, start 10 and increment 1 give "CREATE SEQUENCE name START WITH 10",
        // while start 0 and increment 1 give "CREATE GENERATOR name". Other servers, or no
        // options, always take the generator form.
        if (GetServerType() == stInterBase && o && IsFirebird3OrLater(o->SQLServerVersion)) {
            if (!StartWith.empty() && StartWith != "0") options += " START WITH " + StartWith;
            if (!IncrementBy.empty() && IncrementBy != "1") options += " INCREMENT BY " + IncrementBy;
        }
        if (!options.empty()) return "CREATE SEQUENCE " + QuoteName(Name) + options;
        return "CREATE GENERATOR " + QuoteName(Name);
    }
    }
}

std::string TGnrData::GetDropSQL() {
    switch (GetServerType()) {
    case stInterBase: {
        const TIBServerOptions* o = GetIBServerOptions();
        if (o && Before(o->SQLServerVersion, st_FireBird_1x))
            // These versions have no DROP GENERATOR: the catalogue row goes.
            return "/* Drop generator: " + QuoteName(Name) + " */" + "\r\n" +
                   "DELETE FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = " + QuoteSQLString(Name, stInterBase);
        // Later versions, and a missing options record, take DROP GENERATOR.
        return "DROP GENERATOR " + QuoteName(Name);
    }
    case stPostgreSQL:
    case stOracle:
        return "DROP SEQUENCE " + GetQualifiedName();
    default:
        // Other dialects get empty drop text.
        return {};
    }
}

// ---- passes ----

namespace {

// The section title of a pass for the target's dialect; empty where none is written.
std::string SectionTitle(const TCustomObjs& Target, const char* Generator, const char* Sequence) {
    // MSSQL and the others get no title, so OpenSection writes nothing there but still marks the
    // section open.
    switch (Target.ServerType()) {
    case stInterBase: return Generator;
    case stOracle:
    case stPostgreSQL: return Sequence;
    default: return {};
    }
}

void OpenSection(TCustomSQLExec& Exec, const std::string& Title, bool& Opened) {
    // Opened limits the title to one write per pass; it is set even when the title is empty, so
    // CloseSection still writes its line break.
    if (!Opened && !Title.empty()) Exec.AddComment(Title);
    Opened = true;
}

void CloseSection(TCustomSQLExec& Exec, bool Opened) {
    // A pass that wrote nothing writes no trailing line break.
    if (Opened) Exec.AddComment("\r\n");
}

} // namespace

void WriteCreateGenerators(TCustomObjs& Master, TCustomObjs& Target, TCustomSQLExec& Exec, TCmpObjSetType Compare) {
    const std::string title = SectionTitle(Target, "/* Create generator... */", "/* Create sequence... */");
    bool opened = false;
    const TDbObjList& list = Master.List(olGenerators);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* g = list.Obj(i);
        // Generators with a counterpart are left to the alter pass.
        if (g->NoScript || g->Counterpart || g->GetExists()) continue;
        OpenSection(Exec, title, opened);
        Exec.AddStatement(g->GetCreateStatement(), skStatement, g->Name, dboGenerator, saCreate);
        if (Compare.Contains(coDescription) && !g->Description().empty()) Exec.AddDescription(g);
    }
    CloseSection(Exec, opened);
}

void WriteAlterSequence(TCustomSQLExec& Exec, TGnrData& M, const TGnrData& T) {
    // Each changed setting becomes its own ALTER SEQUENCE statement; e.g. a new increment plus a
    // cycle change give two statements.
    auto alter = [&](const std::string& Clause) {
        Exec.AddStatement("ALTER SEQUENCE " + M.GetQualifiedName() + Clause, skStatement, M.Name, dboGenerator, saAlter);
    };
    // An empty master increment or maximum is not a change, so a setting the master lacks never
    // alters the target; the cycle and order flags are compared as they are.
    if (!M.IncrementBy.empty() && M.IncrementBy != T.IncrementBy) alter(" increment by " + M.IncrementBy);
    if (!M.MaxValue.empty() && M.MaxValue != T.MaxValue) alter(" maxvalue " + M.MaxValue);
    if (M.Cycle != T.Cycle) alter(M.Cycle ? " cycle" : " nocycle");
    if (M.Order != T.Order) alter(M.Order ? " order" : " noorder");
    // Switching to nocache returns before the cache comparison, so the nocache and cache clauses
    // are never both written.
    if (M.NoCache && !T.NoCache) {
        alter(" nocache");
        return;
    }
    if (!M.Cache.empty() && M.Cache != T.Cache) alter(" cache " + M.Cache);
}

namespace {

// Firebird 3 and later: a generator both sides keep takes the master's increment. Its start
// stays the target's: RESTART WITH, the one statement that sets it, sets the current value too,
// and the generator would hand out values it has handed out before.
void WriteAlterFirebirdSequence(TCustomSQLExec& Exec, TGnrData& M, const TGnrData& T) {
    // An empty start counts as 0 and an empty increment as 1; e.g. an empty start against "0" is
    // no change, while "0" against "100" writes the warning.
    const auto start = [](const TGnrData& G) { return G.StartWith.empty() ? std::string("0") : G.StartWith; };
    if (start(M) != start(T))
        Exec.AddComment(M.MakeComment("WARNING: the start of sequence " + M.QuoteName(M.Name) + " is not changed (" +
                                      start(T) + " -> " + start(M) +
                                      "): ALTER SEQUENCE ... RESTART WITH would reset its current value too"));
    const auto increment = [](const TGnrData& G) { return G.IncrementBy.empty() ? std::string("1") : G.IncrementBy; };
    if (increment(M) == increment(T)) return;
    // Only the step changes: the generator's current value stays as it is.
    Exec.AddStatement("ALTER SEQUENCE " + M.QuoteName(M.Name) + " INCREMENT BY " + increment(M), skStatement, M.Name,
                      dboGenerator, saAlter);
}

} // namespace

void WriteAlterGenerators(TCustomObjs& Master, TCustomObjs& Target, TCustomSQLExec& Exec, TCmpObjSetType Compare) {
    // The two flags cannot both be true, as they need different server types, so at most one alter
    // writer runs per generator; other servers get descriptions only.
    const bool sequences = Target.ServerType() == stOracle || Target.ServerType() == stPostgreSQL;
    const bool firebird3 =
        Target.ServerType() == stInterBase && IsFirebird3OrLater(Target.IBServerOptions.SQLServerVersion);
    const TDbObjList& list = Master.List(olGenerators);
    for (int i = 0; i < list.Count(); ++i) {
        auto* m = dynamic_cast<TGnrData*>(list.Obj(i));
        if (!m || m->NoScript || !m->Counterpart) continue;
        // A counterpart that is not a TGnrData skips the settings but still reaches the
        // description check.
        if (auto* t = dynamic_cast<TGnrData*>(m->Counterpart)) {
            if (sequences) WriteAlterSequence(Exec, *m, *t);
            if (firebird3) WriteAlterFirebirdSequence(Exec, *m, *t);
        }
        // Descriptions are compared on every matched generator, whether or not its settings
        // changed.
        if (Compare.Contains(coDescription) && m->Description() != m->Counterpart->Description())
            Exec.AddDescription(m);
    }
}

void WriteDropGenerators(TCustomObjs& /*Master*/, TCustomObjs& Target, TCustomSQLExec& Exec, TCmpObjSetType /*Compare*/) {
    const std::string title = SectionTitle(Target, "/* Drop generator... */", "/* Drop sequence... */");
    bool opened = false;
    const TDbObjList& list = Target.List(olGenerators);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* g = list.Obj(i);
        // Only target generators with no master counterpart that still exist are dropped; the
        // title goes out before the first one.
        if (g->NoScript || g->Counterpart || !g->GetExists()) continue;
        OpenSection(Exec, title, opened);
        g->DoDrop();
    }
    CloseSection(Exec, opened);
}

} // namespace qnl
