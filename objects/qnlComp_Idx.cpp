/*
 * Index objects and the index passes: TIdxData renders CREATE INDEX and DROP INDEX text for the
 * dialect from its flags and column lists. The create pass writes master indices without a live
 * counterpart and stamps the counterpart's CurrentSQL with the text it wrote. The alter pass then
 * compares each master index with that stamp, or with the counterpart's own text, and chooses
 * between drop and re-create, an ACTIVE/INACTIVE switch, or nothing. CurrentSQL is the state the
 * two passes share, so create must run before alter. In both passes an index over a column whose
 * type is kept is left out with a warning.
 */
#include "objects/qnlComp_Idx.h"

#include "core/qnlSQL_Exec.h"
#include "objects/qnlComp_TblAlter.h"
#include "objects/qnlPassSection.h"
#include "platform/AnsiText.h"

namespace qnl {

TIdxData::TIdxData(TCustomObjs* AContainer) : TDbObj(AContainer) { Kind = dboIndex; }

TIdxData::~TIdxData() = default;

void TIdxData::AddField(const std::string& AName, int IndexOrder) {
    std::unique_ptr<TFldData> col;
    // Only a non-zero order attaches a column; with order 0 the name stands alone in Fields, so
    // GetColumnListText writes no prefix length and no DESC for it.
    if (IndexOrder != 0) {
        col = std::make_unique<TFldData>(Container, nullptr);
        col->Name = AName;
        col->IndexOrder = IndexOrder;
    }
    Fields.AddColumn(AName, std::move(col));
}

// The owner is found by table name in the container; without a container the result is null.
TDbObj* TIdxData::GetOwner() const { return Container ? Container->FindTable(TableName) : nullptr; }

std::string TIdxData::GetKeyName() const {
    // MySQL index names are per table, so the key joins the two, e.g. "orders.ix_date".
    if (GetServerType() == stMySQL) return TableName + "." + GetName();
    return TDbObj::GetKeyName();
}

std::string TIdxData::GetColumnListText() const {
    const bool mysql = GetServerType() == stMySQL;
    std::string s;
    for (int i = 0; i < Fields.Count(); ++i) {
        if (i) s += ", ";
        s += QuoteName(Fields[i]);
        if (const TFldData* c = Fields.Column(i)) {
            // E.g. a MySQL column with CharLength 10 and IndexOrder 2 gives the quoted name, then
            // "(10)", then " DESC".
            if (mysql && c->CharLength >= 1) s += "(" + std::to_string(c->CharLength) + ")";
            if (c->IndexOrder == 2) s += " DESC";
        }
    }
    return s;
}

std::string TIdxData::GetCreateSQL() {
    const TServerType st = GetServerType();
    std::string s = "CREATE ";
    if (IsUnique) s += "UNIQUE ";
    if (IsBitmap) s += "BITMAP ";
    // The clustered and XML words are written only for MSSQL, while BITMAP, FULLTEXT, SPATIAL and
    // DESC go in for any dialect whose flag is set.
    if (st == stMSSQL) {
        if (IsClustered) s += "CLUSTERED ";
        if (IsPrimaryXml) s += "PRIMARY ";
        if (IsXml) s += "XML ";
    }
    if (IsFullText) s += "FULLTEXT ";
    if (IsSpatial) s += "SPATIAL ";
    if (IsDescending) s += "DESC ";

    const std::string name = QuoteName(Name);
    const std::string table = QuoteName(TableName);
    const std::string schema = Schema.empty() ? std::string() : QuoteName(Schema) + ".";
    // Qualification differs: MSSQL and PostgreSQL qualify only the table, Oracle both index and
    // table, ASA prefixes the table with its owner, and the rest use bare names.
    switch (st) {
    case stMSSQL:
    case stPostgreSQL: s += "INDEX " + name + " ON " + schema + table; break;
    case stASA: s += "INDEX " + name + " ON " + QuoteName(DbOwner()) + "." + table; break;
    case stOracle: s += "INDEX " + schema + name + " ON " + schema + table; break;
    case stMySQL:
        s += "INDEX " + name;
        if (!UsingOptions.IndexMethod.empty()) s += " USING " + UsingOptions.IndexMethod;
        s += " ON " + table;
        break;
    default: s += "INDEX " + name + " ON " + table; break;
    }

    // A source replaces the column list: Oracle appends it as it is, and the others append it
    // straight after COMPUTED BY.
    if (Source().empty())
        s += "(" + GetColumnListText() + ")";
    else
        s += st == stOracle ? Source() : " COMPUTED BY" + Source();

    if (IncludeFields.Count() > 0) {
        s += "\r\n  INCLUDE (";
        for (int i = 0; i < IncludeFields.Count(); ++i) s += (i ? ", " : "") + QuoteName(IncludeFields[i]);
        s += ")";
    }
    if (st == stMSSQL) {
        if (!FilterText.empty()) s += "\r\nWHERE " + FilterText;
        if (!WithText.empty()) s += "\r\n   " + WithText;
        if (!FileGroup.empty()) s += "\r\nON " + QuoteName(FileGroup);
    }
    if (st == stOracle) {
        if (!IndexTypeText.empty()) s += "\r\n   INDEXTYPE IS " + IndexTypeText;
        if (!ParametersText.empty()) s += "\r\n   PARAMETERS " + ParametersText;
        if (Compress) s += "\r\nCOMPRESS";
        if (NoCompress) s += "\r\nNOCOMPRESS";
        if (NoLogging) s += "\r\nNOLOGGING";
        if (!TableSpaceName.empty()) s += "\r\nTABLESPACE " + TableSpaceName;
    }
    // Storage text from TableSpace is added for any dialect that returns some.
    if (std::string t = TableSpace.GetStorageText(); !t.empty()) s += "\r\n" + t;
    if (st == stDB2 && AllowReverseScans) s += "\r\n  ALLOW REVERSE SCANS";
    return s;
}

std::string TIdxData::GetDropSQL() {
    const std::string name = QuoteName(Name);
    const std::string table = QuoteName(TableName);
    switch (GetServerType()) {
    // MSSQL names the index through its table, schema first when set; ASE leaves the schema out
    // and ASA uses the owner in its place.
    case stMSSQL: return "DROP INDEX " + (Schema.empty() ? std::string() : QuoteName(Schema) + ".") + table + "." + name;
    case stASE: return "DROP INDEX " + table + "." + name;
    case stASA: return "DROP INDEX " + QuoteName(DbOwner()) + "." + table + "." + name;
    case stMySQL: return "DROP INDEX " + name + " ON " + table;
    // Without a schema the name stands alone: a bare "." would not parse.
    case stPostgreSQL: return "DROP INDEX " + (Schema.empty() ? std::string() : QuoteName(Schema) + ".") + name;
    // Every other dialect takes the base drop text.
    default: return TDbObj::GetDropSQL();
    }
}

void TIdxData::DropDependents() {
    TDbObj::DropDependents();
    // On InterBase, a connect step is added after the base handling of dependents whenever an
    // executor is present.
    if (GetServerType() == stInterBase)
        if (TCustomSQLExec* exec = GetSQLExec()) exec->AddConnect();
}

bool SameIndexText(const std::string& A, const std::string& B, bool CaseBlind) {
    return CaseBlind ? AnsiSameText(A, B) : A == B;
}

// ---- passes ----

namespace {

void AddIndexStatement(TCustomSQLExec& Exec, const std::string& Text, const std::string& Name) {
    Exec.AddStatement(Text, skStatement, Name, dboIndex, saAlter);
}

// An index over a column whose type the script keeps is left out (the target's stays); true
// when the warning was written.
bool LeftOutForKeptType(TCustomSQLExec& Exec, TIdxData& Index) {
    // ReadsKeptType yields the kept column or null; the pointer then converts to the result.
    TFldData* kept = ReadsKeptType(Index);
    if (kept) Exec.AddComment(Index.MakeComment(KeptTypeWarning("index " + Index.Name, *kept)));
    return kept;
}

} // namespace

void WriteCreateIndices(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !exec) return;
    TPassSection section(*exec, "/* Create index... */");
    const TDbObjList& list = master->List(olIndices);
    for (int i = 0; i < list.Count(); ++i) {
        auto* x = dynamic_cast<TIdxData*>(list.Obj(i));
        if (!x) continue;
        auto* t = dynamic_cast<TIdxData*>(x->Counterpart);
        // Every counterpart's CurrentSQL is emptied before any skip, so the only stamp the alter
        // pass can see is one written below.
        if (t) t->CurrentSQL.clear();
        // A counterpart that still exists is the alter pass's job; one dropped on the way is
        // created again here.
        if (x->NoScript || (x->Counterpart && x->GetExists())) continue;
        if (LeftOutForKeptType(*exec, *x)) continue;
        section.Open();
        MakeOverRows(*exec, *x, [&] { x->CreateDependDef(); });
        // The CREATE text carries no active flag, so an inactive master index is switched off
        // right after it.
        if (!x->Active) AddIndexStatement(*exec, "ALTER INDEX " + Q.QuoteName(x->GetName()) + " INACTIVE", x->Name);
        if (t) {
            // The target's index went on the way (with a dropped column, say) and is the
            // master's now: the alter pass must not build it a second time.
            t->CurrentSQL = x->GetCreateSQL();
            // The active flag is copied as well, so the alter pass finds no ACTIVE/INACTIVE
            // difference to write.
            t->Active = x->Active;
        }
        if (Q.CompareObjects.Contains(coDescription) && !x->Description().empty()) exec->AddDescription(x);
    }
    section.Close();
}

void WriteAlterIndices(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !exec) return;
    TPassSection section(*exec, "/* Alter index (Drop, Create)... */");
    const TDbObjList& list = master->List(olIndices);
    for (int i = 0; i < list.Count(); ++i) {
        auto* x = dynamic_cast<TIdxData*>(list.Obj(i));
        if (!x || x->NoScript || !x->Counterpart) continue;
        // The target's index went on the way and the create pass left the master's out: there is
        // nothing to alter or to comment on.
        if (!x->GetExists()) continue;
        auto* t = dynamic_cast<TIdxData*>(x->Counterpart);
        // MSSQL texts compare without regard to letter case and all others exactly; the
        // counterpart's dialect decides.
        const bool caseBlind = x->Counterpart->GetServerType() == stMSSQL;
        // What the target's index is at this point of the script: re-created from the master by
        // the create pass, or as read.
        const std::string current = t && !t->CurrentSQL.empty() ? t->CurrentSQL : x->Counterpart->GetCreateSQL();
        bool remade = false;
        if (!SameIndexText(x->GetCreateSQL(), current, caseBlind)) {
            // A changed index over a kept-type column is skipped entirely, its description
            // included.
            if (LeftOutForKeptType(*exec, *x)) continue;
            section.Open();
            // The target's index is dropped before the master's is created.
            x->Counterpart->DoDrop();
            MakeOverRows(*exec, *x, [&] { x->CreateDependDef(); });
            remade = true;
            // The CREATE text has no active flag: an inactive master index is switched off again,
            // or the next comparison would find it active.
            if (!x->Active) {
                AddIndexStatement(*exec, "ALTER INDEX " + x->GetQualifiedName() + " INACTIVE", x->Name);
                if (t) t->Active = false;
            }
        } else if (t && t->Active != x->Active) {
            section.Open();
            // Switched on, a unique index is built again over the rows.
            const std::string text = "ALTER INDEX " + x->GetQualifiedName() + (x->Active ? " ACTIVE" : " INACTIVE");
            // Switching off needs no rebuild, so only the ACTIVE statement goes through
            // MakeOverRows.
            if (x->Active)
                MakeOverRows(*exec, *x, [&] { AddIndexStatement(*exec, text, x->Name); });
            else
                AddIndexStatement(*exec, text, x->Name);
            // The target's flag follows the script, so it matches what the database will hold.
            t->Active = x->Active;
        }
        // An index made again has lost its description with the dropped one.
        if (Q.CompareObjects.Contains(coDescription) &&
            (remade ? !x->Description().empty() : x->Description() != x->Counterpart->Description()))
            exec->AddDescription(x);
    }
    section.Close();
}

void WriteDropIndices(TCustomQuarnel& Q) {
    TCustomObjs* target = Q.GetTargetObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!target || !exec) return;
    // Indices found only in the target go to DropTargetOnly.
    DropTargetOnly(*exec, target->List(olIndices), "/* Drop Index... */");
}

} // namespace qnl
