/*
 * Builds SQL text for database exceptions and events, and runs passes that emit create, alter and
 * drop statements by matching a master object set against a target. The data classes render their
 * own statement text, and the passes compare those texts to decide whether an object changed. Each
 * pass wraps its output in a TPassSection, calling Open before emitting and Close at the end.
 * Exception passes receive master, target and executor directly, while event passes fetch them
 * from a TCustomQuarnel and return early if either is missing.
 */
#include "objects/qnlComp_Exc.h"

#include "core/qnlCustomQuarnel.h"
#include "objects/qnlPassSection.h"

namespace qnl {

// ---- TExcData ----

TExcData::TExcData(TCustomObjs* AContainer) : TDbObj(AContainer) { Kind = dboException; }

std::string TExcData::MessageLiteral() const { return QuotedStr(Message); }

std::string TExcData::GetCreateSQL() { return "CREATE EXCEPTION " + QuoteName(Name) + " " + MessageLiteral(); }

// Matches the create text except for the keyword, so a differing message is what makes
// WriteAlterExceptions emit this.
std::string TExcData::GetAlterSQL() { return "ALTER EXCEPTION " + QuoteName(Name) + " " + MessageLiteral(); }

// ---- TEvtSdlData ----

void TEvtSdlData::GetText(std::string& Text) const {
    Text = "SCHEDULE";
    // With no owning event the name is appended unquoted.
    if (!Name.empty()) Text += " " + (Event ? Event->QuoteName(Name) : Name);
    // An end time without a start time is dropped from the output.
    if (!StartTime.empty() && !EndTime.empty())
        Text += " BETWEEN " + QuotedStr(StartTime) + " AND " + QuotedStr(EndTime);
    else if (!StartTime.empty())
        Text += " START TIME " + QuotedStr(StartTime);
    // Only the first nonzero interval is written, hours before minutes before seconds; EveryHours
    // 0 and EveryMinutes 15 give " EVERY 15 MINUTES".
    if (EveryHours != 0)
        Text += " EVERY " + std::to_string(EveryHours) + " HOURS";
    else if (EveryMinutes != 0)
        Text += " EVERY " + std::to_string(EveryMinutes) + " MINUTES";
    else if (EverySeconds != 0)
        Text += " EVERY " + std::to_string(EverySeconds) + " SECONDS";
    if (Days != 0) {
        std::string list;
        // The top bit puts "0" first, and bits 0 to 30 stand for days 1 to 31; Days 0x80000005
        // yields " ON(0, 1, 3)".
        if (Days & 0x80000000u) list = "0";
        for (int day = 1; day <= 31; ++day) {
            if (!(Days & (1u << (day - 1)))) continue;
            if (!list.empty()) list += ", ";
            list += std::to_string(day);
        }
        Text += " ON(" + list + ")";
    }
    if (!StartDate.empty()) Text += " START DATE " + QuotedStr(StartDate);
}

// ---- TEvtData ----

TEvtSdlData* TEvtData::AddSchedule() {
    // The event owns the schedule, so the returned pointer stays valid only while it remains in
    // Schedules.
    Schedules.push_back(std::make_unique<TEvtSdlData>(this));
    return Schedules.back().get();
}

std::string TEvtData::GetCreateSQL() {
    std::string s = "CREATE EVENT " + QuoteName(Name);
    if (!EventType.empty()) s += CRLF + std::string(" TYPE ") + EventType;
    if (!WhereText.empty()) s += CRLF + std::string(" WHERE ") + WhereText;
    for (size_t i = 0; i < Schedules.size(); ++i) {
        // The first schedule starts a new line, and later ones are separated by a comma and a line
        // break.
        s += i == 0 ? std::string(CRLF) + " " : "," + std::string(CRLF) + " ";
        std::string clause;
        Schedules[i]->GetText(clause);
        s += clause;
    }
    s += CRLF + std::string(" ") + (Enabled ? "ENABLE" : "DISABLE");
    if (!AtText.empty()) s += " AT " + AtText;
    if (!Source().empty()) s += CRLF + std::string("HANDLER") + CRLF + Source();
    return s;
}

std::string TEvtData::GetDropSQL() { return "DROP EVENT " + QuoteName(Name); }

// ---- exception passes ----

void WriteCreateExceptions(TCustomObjs& Master, TCustomObjs& Target, TCustomSQLExec& Exec, TCmpObjSetType Compare) {
    TPassSection section(Exec, "/* Create Exception... */");
    const TDbObjList& list = Master.List(olExceptions);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* e = list.Obj(i);
        // Exceptions already present in the target, matched by key name, get no create statement.
        if (Target.FindException(e->GetKeyName())) continue;
        section.Open();
        Exec.AddStatement(e->GetCreateSQL(), skStatement, e->Name, dboException, saCreate);
        if (Compare.Contains(coDescription) && !e->Description().empty()) Exec.AddDescription(e);
    }
    section.Close();
}

void WriteAlterExceptions(TCustomObjs& Master, TCustomObjs& Target, TCustomSQLExec& Exec, TCmpObjSetType Compare) {
    TPassSection section(Exec, "/* Alter Exception... */");
    const TDbObjList& list = Master.List(olExceptions);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* m = list.Obj(i);
        TDbObj* t = Target.FindException(m->GetKeyName());
        if (!t) continue;
        // Any difference in the full create text counts as a change.
        if (m->GetCreateSQL() != t->GetCreateSQL()) {
            section.Open();
            Exec.AddStatement(m->GetAlterSQL(), skStatement, m->Name, dboException, saAlter);
        }
        // Descriptions are compared separately, so a changed description is written even when the
        // text matches.
        if (Compare.Contains(coDescription) && m->Description() != t->Description()) Exec.AddDescription(m);
    }
    section.Close();
}

// Drops target exceptions that have no master entry with the same key name.
void WriteDropExceptions(TCustomObjs& Master, TCustomObjs& Target, TCustomSQLExec& Exec, TCmpObjSetType /*Compare*/) {
    TPassSection section(Exec, "/* Drop Exception... */");
    const TDbObjList& list = Target.List(olExceptions);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* t = list.Obj(i);
        if (Master.FindException(t->GetKeyName())) continue;
        section.Open();
        t->DoDrop();
    }
    section.Close();
}

// ---- event passes ----

void WriteCreateEvents(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !exec) return;
    TPassSection section(*exec, "/* Create event... */");
    const TDbObjList& list = master->List(olEvents);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* e = list.Obj(i);
        // Skips events marked NoScript and events whose counterpart exists.
        if (e->NoScript || (e->Counterpart && e->GetExists())) continue;
        section.Open();
        e->CreateDependDef();
        if (Q.CompareObjects.Contains(coDescription) && !e->Description().empty()) exec->AddDescription(e);
    }
    section.Close();
}

void WriteAlterEvents(TCustomQuarnel& Q) {
    TCustomObjs* master = Q.GetMasterObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!master || !exec) return;
    TPassSection section(*exec, "/* Alter event... */");
    const TDbObjList& list = master->List(olEvents);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* m = list.Obj(i);
        TDbObj* t = m->Counterpart;
        if (m->NoScript || !t) continue;
        // A changed event is dropped from the target and recreated, not altered in place.
        if (m->GetCreateSQL() != t->GetCreateSQL()) {
            section.Open();
            t->DoDrop();
            m->CreateDependDef();
        }
        if (Q.CompareObjects.Contains(coDescription) && m->Description() != t->Description()) exec->AddDescription(m);
    }
    section.Close();
}

void WriteDropEvents(TCustomQuarnel& Q) {
    TCustomObjs* target = Q.GetTargetObjs();
    TCustomSQLExec* exec = Q.SQLExec();
    if (!target || !exec) return;
    // The target event list and section heading go to DropTargetOnly, which emits the drops.
    DropTargetOnly(*exec, target->List(olEvents), "/* Drop event... */");
}

} // namespace qnl
