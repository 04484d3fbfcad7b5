// The comparer's passes over tables, columns, column positions, schemas and publications.
#include <set>
#include <vector>

#include "core/qnlSQL_Exec.h"
#include "objects/qnlComp_Tbl.h"
#include "objects/qnlComp_TblAlter.h"

namespace qnl {

namespace {

// Every description statement in these passes is written only when the user's compare objects
// include coDescription.
bool HasDescriptions(const TCustomQuarnel& Q) { return Q.CompareObjects.Contains(coDescription); }

// Three rules, by the kind of pair. Two domain-typed columns match on the domain name alone:
// nullability, default and character set are not compared for them. A computed master column
// matches on its expression and its computed type. Any other pair needs the same type text,
// nullability, domain, default and character set, and also the same NOT NULL constraint name when
// the master column is NOT NULL.
bool ColumnsEqual(const TCustomQuarnel& Q, TFldData& M, TFldData& T) {
    if (M.DataType == dtDomain && T.DataType == dtDomain) return M.DomainName == T.DomainName;
    if (M.IsComputed()) return M.Source() == T.Source() && !M.ComputedTypeDiffers(T);
    // Example: master VARCHAR(20) NOT NULL against target VARCHAR(20) nullable gives the same type
    // text, but Nullable differs, so the pair is unequal.
    return M.GetTypeSQL() == T.GetTypeSQL() && M.Nullable == T.Nullable && M.DomainName == T.DomainName &&
           M.GetDefault() == T.GetDefault() && (M.Nullable || M.Rare().NotNullName == T.Rare().NotNullName) &&
           !IBCharSetsDiffer(Q, M, T);
}

} // namespace

// Pairs each master table that has a target counterpart and rates its Equal flag from the
// description, the MySQL default charset, the temporary kind, the engine and every master column.
// It must run before the Write passes, which read Matched, Equal, Exists and the positions set
// here.
void MatchTables(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomObjs* target = Q.GetTargetObjs();
    if (!master || !target) return;
    const TDbObjList& list = master->List(olTables);
    for (int i = 0; i < list.Count(); ++i) {
        TTblData* m = AsTable(list.Obj(i));
        TTblData* t = m ? AsTable(m->Counterpart) : nullptr;
        if (!t) continue;
        m->Matched = true;
        m->SetExists(true);
        m->Equal = true;
        // st is the master's server type; the charset test above asks the target's instead.
        const TServerType st = m->GetServerType();
        if (m->Description() != t->Description()) m->Equal = false;
        if (target->ServerType() == stMySQL && m->MySQLOptions.DefaultCharset != t->MySQLOptions.DefaultCharset)
            m->Equal = false;
        // The temporary kind and ON COMMIT count only for these three server types; elsewhere a
        // difference in them leaves the table equal.
        if ((st == stInterBase || st == stASA || st == stMSSQL) &&
            (m->GlobalTemporary != t->GlobalTemporary || m->OnCommit != t->OnCommit))
            m->Equal = false;
        if (st == stMySQL && m->MySQLOptions.Engine != t->MySQLOptions.Engine) m->Equal = false;
        // Only master columns are walked, so a column only the target has does not make the table
        // unequal here; WriteDropTables drops it whatever Equal says.
        for (int c = 0; c < m->GetColumnCount(); ++c) {
            TFldData* mc = m->Column(c);
            TFldData* tc = t->ColumnByName(mc->Name);
            // A master column the target lacks makes the table unequal; no existence flag is set
            // for it here.
            if (!tc) {
                m->Equal = false;
                continue;
            }
            mc->ExistsInTarget = true;
            mc->Exists = true;
            tc->Exists = true;
            // Until this comparison's column alteration refuses its change again.
            tc->KeepsType = false;
            // Fill values, stored types and the flags below are set by the later alteration
            // passes, so each comparison clears what an earlier one left on the same target
            // column.
            if (!tc->Rare().FillValue.empty()) tc->SetRare().FillValue.clear();
            if (tc->Rare().StoredType) tc->SetRare().StoredType.reset();
            tc->KeepsCharSet = false;
            tc->CollationWritten = false;
            tc->MadeAgain = false;
            // Each side records the other's position; the column-order checks compare these
            // places.
            mc->CounterpartPosition = tc->Position;
            tc->CounterpartPosition = mc->Position;
            mc->Equal = ColumnsEqual(Q, *mc, *tc);
            if (!mc->Equal) m->Equal = false;
        }
    }
}

// Creates each master table the target lacks, unless it is marked NoScript, and writes the section
// header only before the first one. Table and column descriptions follow when they are compared.
void WriteCreateTables(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !exec) return;
    bool opened = false;
    const TDbObjList& list = master->List(olTables);
    for (int i = 0; i < list.Count(); ++i) {
        TTblData* m = AsTable(list.Obj(i));
        if (!m || m->NoScript || m->GetExists()) continue;
        if (!opened) exec->AddComment(m->MakeComment("Create Table..."));
        opened = true;
        // The table goes through CreateDependDef twice, first with plainOnly true and then false.
        // Each TCreatePhase lives only for the CreateDependDef call of its own iteration.
        for (const bool plainOnly : {true, false}) {
            const TCreatePhase phase(*m, plainOnly);
            m->CreateDependDef();
        }
        if (HasDescriptions(Q)) {
            if (!m->Description().empty()) exec->AddDescription(m);
            for (int c = 0; c < m->GetColumnCount(); ++c)
                if (!m->Column(c)->Description().empty()) exec->AddDescription(m->Column(c));
        }
    }
    // The closing blank line is written only when the section was opened.
    if (opened) exec->AddComment("\r\n");
}

namespace {

// Whether the column alteration drops Before and adds Column in its place (a computed column
// given another expression or type, a column turning computed or plain), or gives it another type
// or collation (a computed column takes the collation of what it reads as well).
bool AlteredUnder(TFldData& Column, TFldData& Before) {
    // A computed column counts as altered only by its expression or its computed type. A plain
    // column also counts as altered by its type text or its collation, and the collation is
    // compared case-insensitively.
    if (Column.Source() != Before.Source() || Column.ComputedTypeDiffers(Before)) return true;
    return !Column.IsComputed() &&
           (Column.GetTypeSQL() != Before.GetTypeSQL() || !SameText(Column.CollationName, Before.CollationName));
}

// The server fixes a computed column's type when the column is added, from what it reads then,
// and refuses to drop a column a computed column reads: a new computed column over a column the
// column alteration retypes or drops and adds again waits until that is done, and so does one
// over a new computed column that waits. Each column is judged once: columns reading many of
// the others would otherwise be walked again from every column that reads them.
bool ReadsColumnChangingType(TFldData& Computed) {
    // Walks the dependencies iteratively with an explicit stack. The seen set stops both cycles
    // and repeated visits, so each column is judged at most once.
    std::vector<TFldData*> toWalk{&Computed};
    std::set<TFldData*> seen{&Computed};
    while (!toWalk.empty()) {
        TFldData& column = *toWalk.back();
        toWalk.pop_back();
        for (int i = 0; i < column.DependsOn.Count(); ++i) {
            auto* read = dynamic_cast<TFldData*>(column.DependsOn.Items(i)->Ref);
            // Skips dependencies that are not columns of a table, and any column already judged.
            if (!read || !dynamic_cast<TTblData*>(read->GetOwner()) || !seen.insert(read).second) continue;
            // A read column with a counterpart exists on both sides, so only its alteration
            // matters. A new computed column that does not exist yet is walked into instead,
            // because it waits on what it reads. A new plain column has already been added by the
            // plain walk.
            if (auto* before = dynamic_cast<TFldData*>(read->Counterpart)) {
                if (AlteredUnder(*read, *before)) return true;
            } else if (read->IsComputed() && !read->GetExists()) {
                toWalk.push_back(read);
            }
        }
    }
    return false;
}

} // namespace

// Call it first with Waiting false, before the column alterations. That call adds plain columns
// and those computed columns that read nothing changing. A later call with Waiting set skips the
// plain walk and no longer defers, so it adds the computed columns left waiting.
void WriteCreateFields(TCustomQuarnel& Q, bool Waiting) {
    TCustomObjs* master = Q.GetMasterObjs();
    if (!master) return;
    const TDbObjList& list = master->List(olTables);
    // Plain columns of the tables both sides have first, so that computed columns added in the
    // second walk find every column they read.
    for (bool plain : {true, false}) {
        if (Waiting && plain) continue;
        for (int i = 0; i < list.Count(); ++i) {
            TTblData* m = AsTable(list.Obj(i));
            // The plain walk visits only tables both sides have, since a new table's columns come
            // with its CREATE TABLE. The computed walk visits every table and skips columns that
            // exist by then.
            if (!m || m->NoScript || (plain && !m->Counterpart)) continue;
            m->SetCreatePhase(plain);
            for (int c = 0; c < m->GetColumnCount(); ++c) {
                TFldData* col = m->Column(c);
                if (col->NoScript || col->GetExists() || (plain && col->IsComputed())) continue;
                // Deferral applies only to tables both sides have; a new table has no column being
                // retyped.
                if (!Waiting && !plain && m->Counterpart && ReadsColumnChangingType(*col))
                    continue;
                col->CreateDependDef();
                // A column that exists after CreateDependDef was added wherever the server puts
                // it, so the table is flagged for the position pass.
                if (col->GetExists()) m->SetNeedsReorder(true);
            }
        }
    }
}

// For each matched, unequal table, writes the description, the temporary-kind replacement and the
// MySQL table options. It then runs the column alterations and only after them the column-order
// check, which looks at the columns as they stand after those changes.
void WriteAlterTables(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomObjs* target = Q.GetTargetObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !target || !exec) return;
    const TDbObjList& list = master->List(olTables);
    for (int i = 0; i < list.Count(); ++i) {
        TTblData* m = AsTable(list.Obj(i));
        TTblData* t = m ? AsTable(m->Counterpart) : nullptr;
        if (!t || !m->Matched || m->Equal) continue;
        if (HasDescriptions(Q) && m->Description() != t->Description()) exec->AddDescription(m);
        // Only a difference in GlobalTemporary leads to the replacement; an ON COMMIT difference
        // alone is written nowhere here.
        if (m->GlobalTemporary != t->GlobalTemporary) {
            // The table cannot be changed in place: it is dropped with everything that depends
            // on it (the later passes write those again) and created anew, without its rows.
            exec->AddComment(m->MakeComment("WARNING: table " + m->Name +
                                            " is dropped and created again; the data of the table is lost"));
            t->DropForReplace();
            exec->AddStatement(m->GetCreateStatement(), skStatement, m->Name, dboTable, saCreate);
            m->SetExists(true);
            // Marking the table and every column as existing keeps WriteCreateFields from adding
            // them again.
            for (int c = 0; c < m->GetColumnCount(); ++c) m->Column(c)->SetExists(true);
            if (HasDescriptions(Q))
                for (int c = 0; c < m->GetColumnCount(); ++c)
                    if (!m->Column(c)->Description().empty()) exec->AddDescription(m->Column(c));
        }
        if (target->ServerType() == stMySQL) {
            const std::string head = "ALTER TABLE " + Q.QuoteName(m->Name);
            // The engine is changed only when both sides name one. The charset is changed whenever
            // the master names one that differs, even when the target's is empty.
            if (!m->MySQLOptions.Engine.empty() && !t->MySQLOptions.Engine.empty() &&
                m->MySQLOptions.Engine != t->MySQLOptions.Engine)
                exec->AddStatement(head + " ENGINE=" + m->MySQLOptions.Engine, skStatement, m->Name, dboTable, saAlter);
            if (!m->MySQLOptions.DefaultCharset.empty() &&
                m->MySQLOptions.DefaultCharset != t->MySQLOptions.DefaultCharset)
                exec->AddStatement(head + " DEFAULT CHARSET=" + m->MySQLOptions.DefaultCharset, skStatement, m->Name,
                                   dboTable, saAlter);
        }
    }
    WriteAlterColumns(Q);
    CheckColumnOrder(Q);
}

// Flags tables whose columns are the same set in another order. Tables with different column
// counts, or with a master column the target lacks, are left alone: the walk stops at the first
// missing column. Example: master (A at 1, B at 2) against target (B at 1, A at 2) gives differs,
// so the table is flagged.
void CheckColumnOrder(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    if (!master) return;
    const TDbObjList& list = master->List(olTables);
    for (int i = 0; i < list.Count(); ++i) {
        TTblData* m = AsTable(list.Obj(i));
        TTblData* t = m ? AsTable(m->Counterpart) : nullptr;
        if (!t || m->GetColumnCount() != t->GetColumnCount()) continue;
        bool differs = false;
        bool complete = true;
        for (int c = 0; c < m->GetColumnCount() && complete; ++c) {
            TFldData* tc = t->ColumnByName(m->Column(c)->Name);
            if (!tc)
                complete = false;
            else if (tc->Position != m->Column(c)->Position)
                differs = true;
        }
        if (complete && differs) m->SetNeedsReorder(true);
    }
}

namespace {

// A computed column both sides have that still reads Column when the table-field drops come:
// its change was left out (the column alteration makes the others again with the master's
// expression, which reads no column the master lacks), or nullptr.
TFldData* KeptComputedReader(TFldData& Column) {
    // Only active dependencies count. The reader must be computed, have a counterpart and still
    // exist when the drops come.
    for (int i = 0; i < Column.UsedBy.Count(); ++i) {
        const TDependObj* e = Column.UsedBy.Items(i);
        auto* reader = dynamic_cast<TFldData*>(e->Ref);
        if (e->Active && reader && reader->IsComputed() && reader->Counterpart && reader->GetExists()) return reader;
    }
    return nullptr;
}

} // namespace

// Two sections. The first drops the columns of matched tables that the master lacks; the second
// drops target tables that have no counterpart. Tables marked NoScript are skipped in both.
void WriteDropTables(TCustomQuarnel& Q) {
    TCustomObjs* target = Q.GetTargetObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!target || !exec) return;
    const TDbObjList& list = target->List(olTables);
    bool opened = false;
    for (int i = 0; i < list.Count(); ++i) {
        TTblData* t = AsTable(list.Obj(i));
        TTblData* m = t ? AsTable(t->Counterpart) : nullptr;
        if (!m || t->NoScript) continue;
        for (int c = 0; c < t->GetColumnCount(); ++c) {
            TFldData* tc = t->Column(c);
            // Skips columns the master still has and columns already gone by this point.
            if (m->ColumnByName(tc->Name) || !tc->GetExists()) continue;
            if (!opened) exec->AddComment(t->MakeComment("Drop table-fields..."));
            opened = true;
            // The drop would take the reader, which the script cannot add back as the master has
            // it: the column stays with it.
            if (TFldData* reader = KeptComputedReader(*tc)) {
                exec->AddComment(t->MakeComment("WARNING: the drop of " + Q.QuoteName(t->Name) + "." +
                                                Q.QuoteName(tc->Name) + " is left out: the computed column " +
                                                Q.QuoteName(reader->GetOwnerName()) + "." + Q.QuoteName(reader->Name) +
                                                ", whose change is left out, reads it"));
                continue;
            }
            tc->DoDrop();
            // A drop shifts the positions of the columns after it, so the master table is flagged
            // for the position pass.
            m->SetNeedsReorder(true);
        }
    }
    if (opened) exec->AddComment("\r\n");
    opened = false;
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* t = list.Obj(i);
        // Only unmatched, still-existing target tables are dropped here.
        if (t->NoScript || t->Counterpart || !t->GetExists()) continue;
        if (!opened) {
            exec->AddConnect();
            exec->AddComment(t->MakeComment("Drop tables..."));
        }
        opened = true;
        t->DoDrop();
    }
    if (opened) exec->AddComment("\r\n");
}

// Positions are numbered from 1 in master order. Example: the third master column gets POSITION 3,
// or RDB$FIELD_POSITION = 3 on InterBase 4.x and 5.x, where the system table is updated directly
// and the field is matched by its key name. The flag is cleared afterwards, so a second call
// writes nothing.
void WriteIBColumnPositions(TCustomQuarnel& Q, TTblData& Table) {
    TCustomObjs* target = Q.GetTargetObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!target || !exec || !Table.NeedsReorder) return;
    const TIBSQLServerVersionType v = target->IBServerOptions.SQLServerVersion;
    for (int i = 0; i < Table.GetColumnCount(); ++i) {
        TFldData* c = Table.Column(i);
        // A column the script leaves out has no place to take.
        if (c->GetServerType() != stInterBase || !c->GetExists()) continue;
        const std::string pos = std::to_string(i + 1);
        std::string s;
        if (v == st_InterBase_4x || v == st_InterBase_5x)
            s = "UPDATE RDB$RELATION_FIELDS SET RDB$FIELD_POSITION = " + pos + "\r\n" +
                " WHERE RDB$RELATION_NAME = " + QuoteSQLString(Table.Name, stInterBase) +
                " AND RDB$FIELD_NAME = " + QuoteSQLString(c->GetKeyName(), stInterBase);
        else
            s = "ALTER TABLE " + Q.QuoteName(Table.Name) + " ALTER COLUMN " + Q.QuoteName(c->Name) + " POSITION " + pos;
        exec->AddStatement(s, skStatement, c->Name, dboField, saAlter, Table.Name);
    }
    Table.SetNeedsReorder(false);
}

void WriteColumnPositions(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomObjs* target = Q.GetTargetObjs();
    if (!master || !target) return;
    // With the MSSQL option set, reordering is done by re-creating the tables, and no other
    // position statement is written.
    if (target->ServerType() == stMSSQL && Q.MSSQLCompareOptions().UpdateColumnPosition) {
        WriteMSSQLRecreateTables(Q);
        return;
    }
    // Only InterBase targets with the position option get position statements; every other dialect
    // gets none.
    if (target->ServerType() != stInterBase || !Q.IBCompareOptions().UpdateFieldPosition) return;
    const TDbObjList& list = master->List(olTables);
    for (int i = 0; i < list.Count(); ++i)
        if (TTblData* m = AsTable(list.Obj(i)); m && !m->NoScript) WriteIBColumnPositions(Q, *m);
}

// ---- fix-ups ----

void MergeMySQLTableOptions(TDbObj& MasterTable, TDbObj& TargetTable) {
    // Fills an empty MySQL engine, charset or collation from the other side, so that an option
    // only one side states does not count as a difference. The charset goes through
    // SetDefaultCharSet on each side instead of a plain assignment.
    TTblData* m = AsTable(&MasterTable);
    TTblData* t = AsTable(&TargetTable);
    if (!m || !t) return;
    auto fill = [](std::string& A, std::string& B) {
        if (A.empty() && !B.empty()) A = B;
        if (B.empty() && !A.empty()) B = A;
    };
    fill(m->MySQLOptions.Engine, t->MySQLOptions.Engine);
    if (m->MySQLOptions.DefaultCharset.empty() && !t->MySQLOptions.DefaultCharset.empty())
        m->MySQLOptions.SetDefaultCharSet(t->MySQLOptions.DefaultCharset);
    if (t->MySQLOptions.DefaultCharset.empty() && !m->MySQLOptions.DefaultCharset.empty())
        t->MySQLOptions.SetDefaultCharSet(m->MySQLOptions.DefaultCharset);
    fill(m->MySQLOptions.DefaultCollate, t->MySQLOptions.DefaultCollate);
}

void MergeOracleTableStorage(TDbObj& MasterTable, TDbObj& TargetTable) {
    TTblData* m = AsTable(&MasterTable);
    TTblData* t = AsTable(&TargetTable);
    if (!m || !t) return;
    TTableSpace::Merge(m->TableSpace, t->TableSpace);
    // Storage text that only one side has is cleared on both sides. Example: master Storage "X"
    // with the target's empty leaves both empty, and the pair compares equal.
    auto clearOneSided = [](std::string& A, std::string& B) {
        if (A.empty() != B.empty()) {
            A.clear();
            B.clear();
        }
    };
    clearOneSided(m->Storage, t->Storage);
    clearOneSided(m->TablespaceName, t->TablespaceName);
}

// ---- schemas ----

namespace {

// Schemas are created, altered and dropped only for Oracle, MSSQL, PostgreSQL and DB2 targets.
bool SchemaTarget(const TCustomObjs& Target) {
    const TServerType st = Target.ServerType();
    return st == stOracle || st == stMSSQL || st == stPostgreSQL || st == stDB2;
}

// The PostgreSQL "public" schema and an MSSQL schema named as its system name are the server's own.
bool ServerSchema(const TDbObj& S) {
    const TServerType st = S.GetServerType();
    return (st == stPostgreSQL && S.Name == "public") || (st == stMSSQL && S.Name == S.SystemName());
}

} // namespace

void WriteCreateSchemas(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomObjs* target = Q.GetTargetObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !target || !exec || !SchemaTarget(*target)) return;
    const TDbObjList& list = master->List(olSchemas);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* s = list.Obj(i);
        // A schema that has a counterpart and still exists is not created again.
        if (s->NoScript || ServerSchema(*s) || (s->Counterpart && s->GetExists())) continue;
        s->CreateDependDef();
    }
}

void WriteAlterSchemas(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomObjs* target = Q.GetTargetObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !target || !exec || !SchemaTarget(*target)) return;
    const TDbObjList& list = master->List(olSchemas);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* s = list.Obj(i);
        if (!s->Counterpart || s->Description() == s->Counterpart->Description()) continue;
        // A PostgreSQL target's public schema gets no description statement.
        if (target->ServerType() == stPostgreSQL && s->Name == "public") continue;
        exec->AddDescription(s);
    }
}

void WriteDropSchemas(TCustomQuarnel& Q) {
    TCustomObjs* target = Q.GetTargetObjs();
    if (!target || !SchemaTarget(*target)) return;
    const TDbObjList& list = target->List(olSchemas);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* s = list.Obj(i);
        // Only target schemas with no master counterpart are dropped; the server's own schemas and
        // those marked NoScript are kept.
        if (s->NoScript || ServerSchema(*s) || s->Counterpart || !s->GetExists()) continue;
        s->DoDrop();
    }
}

// ---- publications ----

void WriteCreatePublications(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    if (!master) return;
    const TDbObjList& list = master->List(olPublications);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* p = list.Obj(i);
        // A publication is created when it has no counterpart or its counterpart no longer exists,
        // for example after the alter pass dropped it.
        if (!(p->Counterpart && p->GetExists())) p->CreateDependDef();
    }
}

void WriteAlterPublications(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    if (!master) return;
    const TDbObjList& list = master->List(olPublications);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* p = list.Obj(i);
        // Publications are compared by their whole create text. Any difference drops the target's
        // and creates the master's anew, with no alteration in place.
        if (!p->Counterpart || p->GetCreateSQL() == p->Counterpart->GetCreateSQL()) continue;
        p->Counterpart->DoDrop();
        p->CreateDependDef();
    }
}

void WriteDropPublications(TCustomQuarnel& Q) {
    TCustomObjs* target = Q.GetTargetObjs();
    if (!target) return;
    const TDbObjList& list = target->List(olPublications);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* p = list.Obj(i);
        // Only target publications without a master counterpart that still exist are dropped.
        if (!p->Counterpart && p->GetExists()) p->DoDrop();
    }
}

} // namespace qnl
