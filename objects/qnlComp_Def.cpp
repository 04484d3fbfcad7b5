// Implements defaults, collations and the passes matched by key; see qnlComp_Def.h.
#include "objects/qnlComp_Def.h"

#include "core/qnlDBStructure.h"
#include "core/qnlQuote.h"
#include "core/qnlSQL_Exec.h"
#include "objects/qnlComp_Dmn.h"
#include "objects/qnlComp_Tbl.h"

#include <algorithm>
#include <vector>

namespace qnl {

// ---- TDefData ----

std::string TDefData::GetCreateSQL() {
    // The name is always bracketed, a "]" inside doubled so it cannot end the name.
    if (GetServerType() == stMSSQL)
        return Value.empty() ? std::string() : "CREATE DEFAULT " + QuoteIdentifier(Name, '[', ']') + " AS " + Value;
    return "CREATE DEFAULT " + QuoteName(Name) + " AS " + Value;
}

// ---- TCltData ----

std::string TCltData::CreateText(const std::string& Base, const std::string& External, const std::string& Attrs) {
    if (GetServerType() != stInterBase) return {};
    std::string s = "CREATE COLLATION " + QuoteName(Name) + CRLF + "FOR " + CharacterSet + CRLF;
    if (!Base.empty())
        s += "FROM " + Base + CRLF;
    else if (!External.empty())
        s += "FROM EXTERNAL(" + QuotedStr(External) + ")" + CRLF;
    s += std::string(PadSpace ? "PAD SPACE" : "NO PAD") + CRLF;
    s += std::string(CaseSensitive ? "CASE SENSITIVE" : "CASE INSENSITIVE") + CRLF;
    s += std::string(AccentSensitive ? "ACCENT SENSITIVE" : "ACCENT INSENSITIVE") + CRLF;
    if (!Attrs.empty()) s += QuotedStr(Attrs) + CRLF;
    return s;
}

std::string TCltData::GetCreateSQL() { return CreateText(BaseCollation, ExternalName, Attributes); }

std::string TCltData::GetCompareSQL() {
    std::string kept;
    size_t start = 0;
    while (start <= Attributes.size()) {
        size_t end = Attributes.find(';', start);
        if (end == std::string::npos) end = Attributes.size();
        const std::string item = Attributes.substr(start, end - start);
        if (!item.empty() && !SameText(item.substr(0, 13), "COLL-VERSION=")) kept += (kept.empty() ? "" : ";") + item;
        start = end + 1;
    }
    // The catalogue keeps the collation a new one is made FROM under the same name as an
    // external one: FROM X and FROM EXTERNAL ('X') make the same collation.
    return CreateText({}, BaseCollation.empty() ? ExternalName : BaseCollation, kept);
}

// ---- the passes matched by key ----

namespace {

struct TKeyedPass {
    TCustomObjs* Master;
    TCustomObjs* Target;
    TCustomSQLExec* Exec;
    bool Descriptions;

    explicit TKeyedPass(TCustomQuarnel& Q)
        : Master(Q.GetMasterObjs()), Target(Q.GetTargetObjs()), Exec(Q.SQLExec()),
          Descriptions(Q.CompareObjects.Contains(coDescription)) {}
    bool Ready() const { return Master && Target && Exec; }
};

// The section comment, made by the first object the pass acts on; the closing CR LF comment.
class TObjSection {
public:
    TObjSection(TCustomSQLExec& AExec, std::string ATitle) : FExec(AExec), FTitle(std::move(ATitle)) {}
    void Open(const TDbObj& By) {
        if (!FOpened) FExec.AddComment(By.MakeComment(FTitle));
        FOpened = true;
    }
    void Close() {
        if (FOpened) FExec.AddComment(CRLF);
    }

private:
    TCustomSQLExec& FExec;
    std::string FTitle;
    bool FOpened = false;
};

} // namespace

namespace {

// Runs Act on each object of From's list that To's list of the same kind does not hold, the
// section opened by the first of them.
template <class Act>
void ForEachUnmatched(TCustomSQLExec& Exec, const TCustomObjs& From, const TCustomObjs& To, TObjListKind List,
                      const std::string& Title, Act&& Action) {
    TObjSection section(Exec, Title);
    const TDbObjList& list = From.List(List);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* o = list.Obj(i);
        if (To.List(List).FindObj(o->GetKeyName())) continue;
        section.Open(*o);
        Action(*o);
    }
    section.Close();
}

} // namespace

void WriteCreateByKey(TCustomQuarnel& Q, TObjListKind List, const std::string& Title) {
    TKeyedPass p(Q);
    if (!p.Ready()) return;
    ForEachUnmatched(*p.Exec, *p.Master, *p.Target, List, Title, [&](TDbObj& M) {
        const bool existed = M.GetExists();
        M.CreateDependDef();
        if (!existed && p.Descriptions && !M.Description().empty()) p.Exec->AddDescription(&M);
    });
}

std::vector<TDbObj*> WriteAlterByKey(TCustomQuarnel& Q, TObjListKind List, const std::string& Title,
                                     TKeepTargetCheck KeepTarget, TKeepTargetCheck Skip) {
    std::vector<TDbObj*> skipped;
    TKeyedPass p(Q);
    if (!p.Ready()) return skipped;
    TObjSection section(*p.Exec, Title);
    const TDbObjList& list = p.Master->List(List);
    for (int i = 0; i < list.Count(); ++i) {
        TDbObj* m = list.Obj(i);
        TDbObj* t = p.Target->List(List).FindObj(m->GetKeyName());
        if (!t) continue;
        if (m->GetCompareSQL() == t->GetCompareSQL()) {
            if (p.Descriptions && m->Description() != t->Description()) p.Exec->AddDescription(m);
            continue;
        }
        if (Skip && Skip(Q, *m, *t)) {
            skipped.push_back(t);
            continue;
        }
        section.Open(*t);
        if (KeepTarget && KeepTarget(Q, *m, *t)) continue;
        t->DoDrop();
        m->CreateDependDef();
        // The object was created anew: the target's description went with it.
        if (p.Descriptions && !m->Description().empty()) p.Exec->AddDescription(m);
    }
    section.Close();
    return skipped;
}

void WriteDropByKey(TCustomQuarnel& Q, TObjListKind List, const std::string& Title) {
    TKeyedPass p(Q);
    if (!p.Ready()) return;
    ForEachUnmatched(*p.Exec, *p.Target, *p.Master, List, Title, [](TDbObj& T) { T.DoDrop(); });
}

// ---- defaults ----

void WriteCreateDefaults(TCustomQuarnel& Q) { WriteCreateByKey(Q, olDefaults, "Create Default..."); }
void WriteAlterDefaults(TCustomQuarnel& Q) { WriteAlterByKey(Q, olDefaults, "Alter Default..."); }
void WriteDropDefaults(TCustomQuarnel& Q) { WriteDropByKey(Q, olDefaults, "Drop Default..."); }

// ---- collations ----

namespace {

bool UsesCollation(const TDbObj* TypedName, const std::string& Collation) {
    const auto* f = dynamic_cast<const TFldData*>(TypedName);
    return f && f->GetExists() && f->CollationName == Collation;
}

// Whether a master column or domain type names the collation, or the domain typing the column
// does (the master's objects are judged whether the target has them or not).
bool NamesCollation(const TDbObj* TypedName, const std::string& Collation) {
    const auto* f = dynamic_cast<const TFldData*>(TypedName);
    if (!f) return false;
    if (f->CollationName == Collation) return true;
    const TFldData* domain = f->DataType == dtDomain ? f->GetDomainType() : nullptr;
    return domain && domain->CollationName == Collation;
}

// Whether the master has a domain or a table column with the collation: the passes over domains
// and tables would make them before, or as, the column alteration runs.
bool MasterNamesCollation(const TCustomObjs& Master, const std::string& Collation) {
    const TDbObjList& domains = Master.List(olDomains);
    for (int i = 0; i < domains.Count(); ++i)
        if (NamesCollation(domains.Obj(i)->GetTypeField(), Collation)) return true;
    const TDbObjList& tables = Master.List(olTables);
    for (int i = 0; i < tables.Count(); ++i)
        for (int c = 0; c < tables.Obj(i)->GetColumnCount(); ++c)
            if (NamesCollation(tables.Obj(i)->GetColumn(c), Collation)) return true;
    return false;
}

// What in the target uses a collation: a column of a table or view, the type of a domain (and
// what is typed by that domain), a routine's parameter, or an object registered as its dependant.
// The update drops some of them anyway (a table or view the master lacks, a column the master's
// table lacks, a domain the master lacks that only such columns use): those are Leaving, in the
// order they can go. A column with the collation of its own whose master column has none of it
// is Moving: the column alteration gives it the master's; once it has written that, the column
// no longer counts. So is a domain whose master form has none of it, where the domain pass gives
// it that form before the collation's later pass: the columns typed by it go along, and once the
// pass has written it, neither counts. Any other user Stays.
struct TCollationUsers {
    std::vector<TDbObj*> Leaving;
    std::vector<TDbObj*> Moving;
    bool Stays = false;
};

// Whether the domain pass may give the target's domain the master's form, which has none of the
// collation, before the table passes (a domain that keeps the target's type may still take the
// master's collation); not where its change waits for the tables, after the collation's later
// pass. That pass tells by CollationWritten whether it did.
bool DomainLeavesCollation(TCustomQuarnel& Q, TDmnData& Master, TDmnData& Target, const std::string& Collation) {
    const TCustomObjs* target = Q.GetTargetObjs();
    return target && target->ServerType() == stInterBase && Q.CompareObjects.Contains(coDomain) && !Master.NoScript &&
           !Target.NoScript && Master.TypeField && Target.TypeField &&
           !NamesCollation(Master.TypeField.get(), Collation) && !DomainWaitsForTables(Q, Master, Target);
}

TCollationUsers CollationUsers(TCustomQuarnel& Q, const TCustomObjs& Target, const TDbObj& Collation) {
    const TCmpObjSetType& Compared = Q.CompareObjects;
    const std::string& name = Collation.Name;
    TCollationUsers users;
    const auto holds = [](const std::vector<TDbObj*>& Users, const TDbObj* User) {
        return std::find(Users.begin(), Users.end(), User) != Users.end();
    };
    const auto leaving = [&](const TDbObj* User) { return holds(users.Leaving, User); };
    auto leaves = [&](TDbObj* User) {
        if (!leaving(User)) users.Leaving.push_back(User);
    };
    // Every Moving column and domain, those already moved too.
    std::vector<TDbObj*> moving;
    std::vector<TDbObj*> domains;
    std::vector<TDbObj*> movingDomains;
    const TDbObjList& domainList = Target.List(olDomains);
    for (int i = 0; i < domainList.Count(); ++i) {
        TDbObj* domain = domainList.Obj(i);
        if (!domain->GetExists() || !UsesCollation(domain->GetTypeField(), name)) continue;
        auto* t = dynamic_cast<TDmnData*>(domain);
        auto* m = t ? dynamic_cast<TDmnData*>(t->Counterpart) : nullptr;
        if (m && t->TypeField && t->TypeField->CollationWritten) {
            moving.push_back(domain);
        } else if (m && DomainLeavesCollation(Q, *m, *t, name)) {
            moving.push_back(domain);
            movingDomains.push_back(domain);
            users.Moving.push_back(domain);
        } else {
            domains.push_back(domain);
        }
    }
    const auto typedBy = [](const TDbObj* Field, const std::vector<TDbObj*>& Domains) {
        const auto* f = dynamic_cast<const TFldData*>(Field);
        return f && f->GetExists() && !f->DomainName.empty() &&
               std::any_of(Domains.begin(), Domains.end(), [&](const TDbObj* D) { return SameText(D->Name, f->DomainName); });
    };
    // A table column typed by a Moving domain goes with it; a view column or a routine parameter
    // keeps the domain from being made again, and so Stays.
    const auto uses = [&](const TDbObj* Field, bool TableColumn = false) {
        return UsesCollation(Field, name) || typedBy(Field, domains) || (!TableColumn && typedBy(Field, movingDomains));
    };
    // A column's own collation goes where the master's column has none of it.
    const auto moves = [&](const TDbObj* Column) {
        const auto* t = dynamic_cast<const TFldData*>(Column);
        const auto* m = dynamic_cast<const TFldData*>(Column->Counterpart);
        return t && m && UsesCollation(t, name) && !t->IsComputed() && !m->IsComputed() && !NamesCollation(m, name);
    };
    // A computed column is made again rather than retyped. Where it reads a column of its table
    // that moves, the column alteration drops it with that column's other readers and the
    // master's comes back, without the collation where the master's has none: it goes along
    // (MadeAgain once dropped). Any other stays a user.
    const auto computedMoves = [&](const TDbObj* Column) {
        const auto* t = dynamic_cast<const TFldData*>(Column);
        const auto* m = dynamic_cast<const TFldData*>(Column->Counterpart);
        if (!t || !m || !t->IsComputed() || !m->IsComputed() || !UsesCollation(t, name) || NamesCollation(m, name))
            return false;
        if (t->MadeAgain) return true;
        for (int i = 0; i < t->DependsOn.Count(); ++i) {
            const auto* read = dynamic_cast<const TFldData*>(t->DependsOn.Items(i)->Ref);
            if (read && read != t && read->Owner == t->Owner && moves(read) && !read->CollationWritten) return true;
        }
        return false;
    };
    for (TObjListKind kind : {olTables, olViews}) {
        // Only a comparison of that kind drops what the master lacks: else nothing is paired,
        // and every table or view of the target stays.
        const bool compared = Compared.Contains(kind == olTables ? coTable : coView);
        const TDbObjList& list = Target.List(kind);
        for (int i = 0; i < list.Count(); ++i) {
            TDbObj* owner = list.Obj(i);
            for (int c = 0; c < owner->GetColumnCount(); ++c) {
                TDbObj* column = owner->GetColumn(c);
                if (!uses(column, kind == olTables)) continue;
                if (owner->NoScript || !compared)
                    users.Stays = true;
                else if (!owner->Counterpart)
                    leaves(owner);
                else if (kind == olTables && !column->Counterpart)
                    leaves(column);
                else if (kind == olTables && (moves(column) || computedMoves(column))) {
                    moving.push_back(column);
                    const auto* t = static_cast<const TFldData*>(column);
                    if (!t->CollationWritten && !t->MadeAgain) users.Moving.push_back(column);
                } else
                    users.Stays = true;
            }
        }
    }
    const TDbObjList& routines = Target.List(olProcedures);
    for (int i = 0; i < routines.Count(); ++i) {
        const TDbObj* r = routines.Obj(i);
        for (int j = 0; j < r->GetInputParamCount(); ++j)
            if (uses(r->GetInputParam(j))) users.Stays = true;
        for (int j = 0; j < r->GetOutputParamCount(); ++j)
            if (uses(r->GetOutputParam(j))) users.Stays = true;
    }
    // The domain's drop takes a routine's body off it (a parameter typed by it Stays above), and
    // a package's: the package is given the master's header then, at the collation's pass, so
    // only where that header names nothing the target lacks so far, nor the collation.
    const auto bodyLetsGo = [&](const TDbObj* Ref) {
        if (Ref->Kind == dboProcedure) return true;
        if (Ref->Kind != dboPackage || Ref->GetServerType() != stInterBase) return false;
        auto* m = Ref->Counterpart;
        if (!m) return true;
        if (UpperCase(m->GetHeaderSQL()).find(UpperCase(name)) != std::string::npos) return false;
        for (int i = 0; i < m->DependsOn.Count(); ++i) {
            const TDbObj* read = m->DependsOn.Items(i)->Ref;
            if (read && !read->Counterpart && !read->GetExists()) return false;
        }
        return true;
    };
    // A domain the master lacks goes after what is typed by it; the domain pass would drop it
    // too, only later than the collation must go.
    for (TDbObj* domain : domains) {
        bool goes = !domain->NoScript && !domain->Counterpart && Compared.Contains(coDomain);
        for (int i = 0; goes && i < domain->UsedBy.Count(); ++i) {
            const TDependObj* e = domain->UsedBy.Items(i);
            const TDbObj* ref = e->Active ? e->Ref : nullptr;
            if (ref && ref->GetExists() && !leaving(ref) && !(ref->GetOwner() && leaving(ref->GetOwner())) &&
                !bodyLetsGo(ref))
                goes = false;
        }
        if (goes)
            leaves(domain);
        else
            users.Stays = true;
    }
    for (int i = 0; i < Collation.UsedBy.Count(); ++i) {
        const TDbObj* ref = Collation.UsedBy.Items(i)->Ref;
        if (ref && ref->GetExists() && !leaving(ref) && !holds(moving, ref) && !(ref->GetOwner() && holds(moving, ref->GetOwner())))
            users.Stays = true;
    }
    return users;
}

// A collation whose columns, but for those the update drops anyway, all take other collations
// in the column alteration waits for it, where nothing of the master's made before then has it.
// Asked as the first pass comes to the pair: what an earlier pair's drops took away no longer
// counts.
bool WaitsForColumns(TCustomQuarnel& Q, TDbObj& /*Master*/, TDbObj& Target) {
    const TCustomObjs* master = Q.GetMasterObjs();
    const TCustomObjs* target = Q.GetTargetObjs();
    if (!master || !target || !dynamic_cast<const TCltData*>(&Target)) return false;
    const TCollationUsers users = CollationUsers(Q, *target, Target);
    return !users.Stays && !users.Moving.empty() && !MasterNamesCollation(*master, Target.Name);
}

// A DROP COLLATION of a collation in use fails: what the update drops anyway goes first; where
// anything else uses it (a column the column alteration left with it included), the target
// keeps its collation, and the script says so.
bool KeepCollationInUse(TCustomQuarnel& Q, TDbObj& /*Master*/, TDbObj& Target) {
    const TCustomObjs* target = Q.GetTargetObjs();
    if (!target) return false;
    const TCollationUsers users = CollationUsers(Q, *target, Target);
    if (users.Stays || !users.Moving.empty()) {
        Q.SQLExec()->AddComment(Target.MakeComment("WARNING: collation " + Target.Name +
                                                   " differs from the master's but is in use; it is not dropped and "
                                                   "created again"));
        return true;
    }
    if (!users.Leaving.empty()) {
        Q.SQLExec()->AddComment(Target.MakeComment("Tables, views, columns and domains the master lacks that use collation " +
                                                   Target.Name + " go before it is made again"));
        // As before the other drops of tables: what this connection read of them lets them go.
        Q.SQLExec()->AddConnect();
        for (TDbObj* user : users.Leaving) user->DoDrop();
    }
    return false;
}

} // namespace

void WriteCreateCollations(TCustomQuarnel& Q) { WriteCreateByKey(Q, olCollations, "Create Collation..."); }
void WriteAlterCollations(TCustomQuarnel& Q) {
    // Decided anew by every comparison: what an earlier one deferred says nothing of this one.
    if (const TCustomObjs* target = Q.GetTargetObjs()) {
        const TDbObjList& list = target->List(olCollations);
        for (int i = 0; i < list.Count(); ++i)
            if (auto* collation = dynamic_cast<TCltData*>(list.Obj(i))) collation->WaitsForColumns = false;
        const TDbObjList& domains = target->List(olDomains);
        for (int i = 0; i < domains.Count(); ++i)
            if (auto* type = dynamic_cast<TFldData*>(domains.Obj(i)->GetTypeField())) type->CollationWritten = false;
    }
    for (TDbObj* waiting : WriteAlterByKey(Q, olCollations, "Alter Collation...", KeepCollationInUse, WaitsForColumns))
        static_cast<TCltData*>(waiting)->WaitsForColumns = true;
}
void WriteAlterCollationsAfterColumns(TCustomQuarnel& Q) {
    WriteAlterByKey(Q, olCollations, "Alter Collation (after the columns leaving it)...", KeepCollationInUse,
                    [](TCustomQuarnel&, TDbObj&, TDbObj& Target) {
                        const auto* collation = dynamic_cast<const TCltData*>(&Target);
                        return !collation || !collation->WaitsForColumns;
                    });
}
void WriteDropCollations(TCustomQuarnel& Q) { WriteDropByKey(Q, olCollations, "Drop Collation..."); }

} // namespace qnl
