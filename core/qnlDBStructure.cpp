/*
 * Keeps the objects read from one database in one list per kind and answers lookups over them.
 * TDbObjList holds a sorted vector plus a sorted waiting set that new entries enter first. Merge
 * folds the waiting set into the vector before any index-based access, while key lookups search
 * both stores. TCustomObjs files objects through AddDbObject, which runs the accept check, the
 * IBE$ filter and key-collision handling, and it can cache reverse lookups while KeepIndices is
 * on. TObjs also frees the filed objects, and TDBStructure creates a TObjs and points it back at
 * itself so that acceptance, the name prefix and logging reach the extractor.
 */
#include "core/qnlDBStructure.h"

#include "core/qnlExtract.h"
#include "core/qnlSQL_Exec.h"

#include <algorithm>
#include <stdexcept>

namespace qnl {

// ---- TDbObjList ----

void TDbObjList::Merge() const {
    // Both inputs are sorted by FLess, so a single forward pass over FItems, taking the waiting
    // entries in order, yields a sorted result. For example, sorted A, C plus waiting B, C2 (equal
    // to C) gives A, B, C2, C.
    std::vector<TItem> merged;
    merged.reserve(FItems.size() + FPending.size());
    auto kept = FItems.begin();
    while (!FPending.empty()) {
        // extract moves the node out without copying it, so its key can be moved into the merged
        // vector.
        auto node = FPending.extract(FPending.begin());
        // A newer entry goes before the equal ones already sorted.
        for (; kept != FItems.end() && FLess(kept->Key, node.key()); ++kept) merged.push_back(std::move(*kept));
        merged.push_back(TItem{std::move(node.key()), node.mapped()});
    }
    for (; kept != FItems.end(); ++kept) merged.push_back(std::move(*kept));
    // Afterwards FPending is empty, and the index-based methods depend on that.
    FItems.swap(merged);
}

std::vector<TDbObjList::TItem>::const_iterator TDbObjList::LowerBound(std::string_view Key) const {
    // Binary search for the first entry not less than Key. Because newer equal keys sit before
    // older ones, this finds the most recently added of them.
    return std::partition_point(FItems.cbegin(), FItems.cend(), [&](const TItem& It) { return FLess(It.Key, Key); });
}

bool TDbObjList::AddObject(const std::string& Key, TDbObj* Obj) {
    // dupAccept skips the check entirely. Otherwise an existing key either throws (dupError) or
    // makes the call return false without filing anything.
    if (FDuplicates != TDuplicates::dupAccept && FindObj(Key)) {
        if (FDuplicates == TDuplicates::dupError) throw std::runtime_error("String list does not allow duplicates");
        return false;
    }
    // The hint puts the new entry right before the first equal one waiting.
    FPending.emplace_hint(FPending.lower_bound(Key), Key, Obj);
    return true;
}

void TDbObjList::Delete(int Index) {
    // The bounds check comes first, so a bad index throws before anything changes. The erase then
    // works on the merged order, in which Index is meant.
    if (Index < 0 || Index >= Count()) throw std::out_of_range("List index out of bounds");
    Merge();
    FItems.erase(FItems.begin() + Index);
}

TDbObj* TDbObjList::Take(std::string_view Key) {
    TDbObj* obj = nullptr;
    // There is no Merge here. The waiting set is searched first, as in FindObj, so the entry
    // removed is the one FindObj would return.
    if (const auto waiting = FPending.lower_bound(Key); waiting != FPending.end() && Same(Key, waiting->first)) {
        obj = waiting->second;
        FPending.erase(waiting);
    } else if (const auto at = LowerBound(Key); at != FItems.cend() && Same(Key, at->Key)) {
        obj = at->Obj;
        FItems.erase(at);
    }
    return obj;
}

std::vector<TDbObj*> TDbObjList::TakeIf(const std::function<bool(const TDbObj&)>& Match) {
    // erase_if keeps the survivors in order, and the returned objects, in list order, are no
    // longer filed.
    Merge();
    std::vector<TDbObj*> taken;
    std::erase_if(FItems, [&](const TItem& It) {
        if (!Match(*It.Obj)) return false;
        taken.push_back(It.Obj);
        return true;
    });
    return taken;
}

void TDbObjList::Clear() {
    FItems.clear();
    FPending.clear();
}

void TDbObjList::Rekey() {
    Merge();
    // Keys are recomputed from each object, so an object whose key name changed after filing can
    // be found under its new name. stable_sort keeps equal keys in their previous relative order.
    for (TItem& it : FItems) it.Key = it.Obj->GetKeyName();
    std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem& A, const TItem& B) { return FLess(A.Key, B.Key); });
}

void TDbObjList::SetCaseSensitive(bool Value) {
    if (Value == CaseSensitive()) return;
    // Merging first empties the waiting set, so replacing it with one built on the new comparator
    // loses nothing; a multimap's ordering is fixed when it is constructed.
    Merge();
    FLess.CaseSensitive = Value;
    FPending = TPending(FLess);
    // The vector is re-sorted under the new rule. For example, "abc" and "ABC" stop being equal
    // once the list becomes case-sensitive.
    std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem& A, const TItem& B) { return FLess(A.Key, B.Key); });
}

// Searches both stores without merging, waiting entries first, so it can be called between adds
// without re-sorting. Same decides equality under the current case rule.
TDbObj* TDbObjList::FindObj(std::string_view Key) const {
    if (const auto waiting = FPending.lower_bound(Key); waiting != FPending.end() && Same(Key, waiting->first))
        return waiting->second;
    const auto at = LowerBound(Key);
    return at != FItems.cend() && Same(Key, at->Key) ? at->Obj : nullptr;
}

bool TDbObjList::Find(std::string_view Key, int& Index) const {
    // Items() is called for its merge, because Index is a position in FItems. When Key is absent,
    // Index is where it would go: keys A, C and Key B give 1.
    Items();
    const auto at = LowerBound(Key);
    Index = static_cast<int>(at - FItems.cbegin());
    return at != FItems.cend() && Same(Key, at->Key);
}

int TDbObjList::IndexOf(std::string_view Key) const {
    int index;
    return Find(Key, index) ? index : -1;
}

int TDbObjList::IndexOfObject(const TDbObj* Obj) const {
    // Compares pointers, not keys, so it finds an object even after its key name changed. The cost
    // is linear in the list size.
    const std::vector<TItem>& items = Items();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].Obj == Obj) return static_cast<int>(i);
    return -1;
}

// ---- TCustomObjs ----

TCustomObjs::TCustomObjs() {
    // Every list starts case-sensitive; SetServerType relaxes this per server type.
    for (TDbObjList& l : FLists) l.SetCaseSensitive(true);
    // Grants that do not merge may share a key; every filed grant must stay in the list.
    List(olGrants).SetDuplicates(TDuplicates::dupAccept);
    ConnectionOptions.UserName = "SYSDBA";
    ConnectionOptions.Password = DefaultPassword;
}

TCustomObjs::~TCustomObjs() {
    ConnectionOptions.UserName.clear();
    ConnectionOptions.Password.clear();
    // Unregistering from the executor first keeps it from notifying a watcher that is being
    // destroyed.
    DropExecutorLink();
    // The qualified call runs only the base clearing, which empties the lists without deleting
    // objects.
    TCustomObjs::Clear();
}

void TCustomObjs::TExecWatch::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // When the executor is being freed, the pointer is dropped so that logging through FSQLExec
    // cannot reach a freed object.
    if (Operation == TOperation::opRemove && AComponent == FObjs->FSQLExec) FObjs->FSQLExec = nullptr;
}

void TCustomObjs::DropExecutorLink() {
    // Removes the free notification so the old executor no longer reports to this watcher.
    if (FSQLExec) FExecWatch.RemoveFreeNotification(FSQLExec);
    FSQLExec = nullptr;
}

void TCustomObjs::SetSQLExec(TCustomSQLExec* Value) {
    if (Value == FSQLExec) return;
    DropExecutorLink();
    FSQLExec = Value;
    if (Value) Value->FreeNotification(&FExecWatch);
}

void TCustomObjs::SetServerType(TServerType Value) {
    FServerType = Value;
    // stMSSQL, for example, makes tables and views case-insensitive, while schemas, operators,
    // operator classes, conversions and events stay case-sensitive for every server type.
    bool caseSensitive = !(Value == stASA || Value == stMSSQL || Value == stASE);
    for (int i = 0; i < ObjListCount; ++i) {
        auto kind = static_cast<TObjListKind>(i);
        bool alwaysSensitive = kind == olSchemas || kind == olOperators || kind == olOperatorClasses ||
                               kind == olConversions || kind == olEvents;
        FLists[static_cast<size_t>(i)].SetCaseSensitive(alwaysSensitive || caseSensitive);
    }
}

void TCustomObjs::Clear() {
    // These indices point at objects that the lists are about to forget, so they are dropped
    // first.
    FViewIndex.reset();
    FTriggerIndex.reset();
    FOwnerIndex.clear();
    ScriptLines.Clear();
    for (TDbObjList& l : FLists) l.Clear();
    // Only the database facts are reset; the version and compare settings survive a Clear.
    IBServerOptions.IBDatabaseOptions.Reset();
    MSSQLServerOptions.MSSQLDatabaseOptions.Reset();
    ASAServerOptions.ASADatabaseOptions.Reset();
    Terminator = ";";
    SourceKind = 0;
    ScriptCharSet.clear();
    CurrentSchema.clear();
    DatabaseDescription.clear();
}

namespace {
// Calls Visit with the name of every table the view has a dependency entry on, once per entry.
template <class F>
void ForEachTableRead(const TDbObj& View, F Visit) {
    // Only entries whose Ref resolves to a table count, and a view with two entries on one table
    // visits that table twice.
    for (int i = 0; i < View.DependsOn.Count(); ++i)
        if (const TDbObj* ref = View.DependsOn.Items(i)->Ref; ref && ref->GetObjList() == olTables) Visit(ref->Name);
}
} // namespace

std::vector<TDbObj*> TCustomObjs::ViewsReadingTable(const std::string& TableName) {
    const TDbObjList& views = List(olViews);
    // Without kept indices, each call scans every view, and names compare exactly, case included.
    if (!FKeepIndices) {
        std::vector<TDbObj*> found;
        for (int v = 0; v < views.Count(); ++v) {
            bool reads = false;
            ForEachTableRead(*views.Obj(v), [&](const std::string& Name) { reads = reads || Name == TableName; });
            if (reads) found.push_back(views.Obj(v));
        }
        return found;
    }
    // The index is built on first use and reused until KeepIndices or Clear discards it, so views
    // or dependencies added later are not seen.
    if (!FViewIndex) {
        FViewIndex = std::make_unique<std::unordered_map<std::string, std::vector<TDbObj*>>>();
        for (int v = 0; v < views.Count(); ++v) {
            TDbObj* view = views.Obj(v);
            ForEachTableRead(*view, [&](const std::string& Name) {
                std::vector<TDbObj*>& readers = (*FViewIndex)[Name];
                // One view's visits are consecutive, so checking only the last reader keeps each
                // view once per table even with repeated entries.
                if (readers.empty() || readers.back() != view) readers.push_back(view);
            });
        }
    }
    const auto it = FViewIndex->find(TableName);
    return it == FViewIndex->end() ? std::vector<TDbObj*>() : it->second;
}

std::vector<TDbObj*> TCustomObjs::TriggersOn(const TDbObj* Relation) {
    const TDbObjList& triggers = List(olTriggers);
    if (!FKeepIndices) {
        std::vector<TDbObj*> found;
        for (int i = 0; i < triggers.Count(); ++i)
            if (triggers.Obj(i)->GetRelation() == Relation) found.push_back(triggers.Obj(i));
        return found;
    }
    // Triggers without a relation are left out of the index.
    if (!FTriggerIndex) {
        FTriggerIndex = std::make_unique<std::unordered_map<const TDbObj*, std::vector<TDbObj*>>>();
        for (int i = 0; i < triggers.Count(); ++i)
            if (TDbObj* trigger = triggers.Obj(i); const TDbObj* relation = trigger->GetRelation())
                (*FTriggerIndex)[relation].push_back(trigger);
    }
    const auto it = FTriggerIndex->find(Relation);
    return it == FTriggerIndex->end() ? std::vector<TDbObj*>() : it->second;
}

std::vector<TDbObj*> TCustomObjs::OwnedBy(TObjListKind Kind, const std::string& Owner) {
    const TDbObjList& list = List(Kind);
    if (!FKeepIndices) {
        std::vector<TDbObj*> found;
        for (int i = 0; i < list.Count(); ++i)
            if (list.Obj(i)->GetOwnerName() == Owner) found.push_back(list.Obj(i));
        return found;
    }
    // try_emplace creates the per-kind map on the first call for that kind, and built tells
    // whether to fill it. Objects with an empty owner name are filed under the empty string.
    auto [it, built] = FOwnerIndex.try_emplace(Kind);
    if (built)
        for (int i = 0; i < list.Count(); ++i) it->second[list.Obj(i)->GetOwnerName()].push_back(list.Obj(i));
    const auto owned = it->second.find(Owner);
    return owned == it->second.end() ? std::vector<TDbObj*>() : owned->second;
}

namespace {

// Each domain Obj's parameters name, once, in parameter order.
template <typename F> void ForEachParameterDomain(const TDbObj& Obj, F Visit) {
    // named keeps the upper-cased domains already visited, so DOM_A on an input and dom_a on an
    // output are visited once.
    std::vector<std::string> named;
    const int inputs = Obj.GetInputParamCount();
    // One loop covers both parameter lists: p below inputs picks input p, otherwise output p -
    // inputs.
    for (int p = 0; p < inputs + Obj.GetOutputParamCount(); ++p) {
        const TDbObj* param = p < inputs ? Obj.GetInputParam(p) : Obj.GetOutputParam(p - inputs);
        if (!param) continue;
        const std::string domain = UpperCase(param->DomainNamed());
        if (domain.empty() || std::find(named.begin(), named.end(), domain) != named.end()) continue;
        named.push_back(domain);
        Visit(domain);
    }
}

} // namespace

std::vector<std::pair<TDbObj*, TDbObj*>> TCustomObjs::ColumnsNaming(const std::string& Domain) {
    // An empty domain matches nothing, not even columns without a domain.
    if (Domain.empty()) return {};
    const TDbObjList& tables = List(olTables);
    if (!FKeepIndices) {
        std::vector<std::pair<TDbObj*, TDbObj*>> found;
        for (int i = 0; i < tables.Count(); ++i) {
            TDbObj* table = tables.Obj(i);
            // SameText compares case-insensitively, and a table appears once for each matching
            // column.
            for (int c = 0; c < table->GetColumnCount(); ++c)
                if (TDbObj* column = table->GetColumn(c); column && SameText(column->DomainNamed(), Domain))
                    found.emplace_back(table, column);
        }
        return found;
    }
    // The index is keyed by the upper-cased domain, matching the lookup below, so both paths
    // ignore case.
    if (!FDomainColumnIndex) {
        FDomainColumnIndex = std::make_unique<std::unordered_map<std::string, std::vector<std::pair<TDbObj*, TDbObj*>>>>();
        for (int i = 0; i < tables.Count(); ++i) {
            TDbObj* table = tables.Obj(i);
            for (int c = 0; c < table->GetColumnCount(); ++c)
                if (TDbObj* column = table->GetColumn(c); column)
                    if (const std::string domain = column->DomainNamed(); !domain.empty())
                        (*FDomainColumnIndex)[UpperCase(domain)].emplace_back(table, column);
        }
    }
    const auto it = FDomainColumnIndex->find(UpperCase(Domain));
    return it == FDomainColumnIndex->end() ? std::vector<std::pair<TDbObj*, TDbObj*>>() : it->second;
}

std::vector<TDbObj*> TCustomObjs::RoutinesNaming(const std::string& Domain) {
    const std::string wanted = UpperCase(Domain);
    if (wanted.empty()) return {};
    // One pass serves both cases. With indices on but not yet built, it indexes every domain;
    // otherwise it collects only the routines naming wanted. Procedures are visited before UDFs.
    if (!FKeepIndices || !FDomainRoutineIndex) {
        std::vector<TDbObj*> found;
        auto index = FKeepIndices ? std::make_unique<std::unordered_map<std::string, std::vector<TDbObj*>>>() : nullptr;
        for (TObjListKind kind : {olProcedures, olUDFs}) {
            const TDbObjList& routines = List(kind);
            for (int i = 0; i < routines.Count(); ++i) {
                TDbObj* routine = routines.Obj(i);
                ForEachParameterDomain(*routine, [&](const std::string& Named) {
                    if (index) (*index)[Named].push_back(routine);
                    else if (Named == wanted) found.push_back(routine);
                });
            }
        }
        if (!index) return found;
        // The new index is stored and then answers this same query below.
        FDomainRoutineIndex = std::move(index);
    }
    const auto it = FDomainRoutineIndex->find(wanted);
    return it == FDomainRoutineIndex->end() ? std::vector<TDbObj*>() : it->second;
}

void TCustomObjs::KeepIndices(bool Value) {
    // Every index is discarded whichever way the flag goes, so calling KeepIndices(true) after
    // changing the lists forces a rebuild.
    FKeepIndices = Value;
    FViewIndex.reset();
    FDomainColumnIndex.reset();
    FDomainRoutineIndex.reset();
    FTriggerIndex.reset();
    FOwnerIndex.clear();
}

void TCustomObjs::FreeObjects() {
    // Objects unregister their dependency entries from each other as they go; nothing filed
    // here may be touched through a list after its own deletion, so each list is emptied first.
    std::vector<TDbObj*> all;
    for (TDbObjList& l : FLists) {
        for (int i = 0; i < l.Count(); ++i) all.push_back(l.Obj(i));
        l.Clear();
    }
    for (TDbObj* o : all) delete o;
}

bool TCustomObjs::AcceptDbObject(TDbObj* Obj) {
    // A null object is rejected. The extractor, if any, decides by name and kind, and the handler
    // runs last with that verdict, even for a null object.
    bool accept = Obj != nullptr;
    if (Obj && Structure && Structure->Extractor) accept = Structure->Extractor->AcceptObjName(Obj->Name, Obj->Kind);
    if (OnAcceptDbObj) OnAcceptDbObj(this, Obj, accept);
    return accept;
}

void TCustomObjs::AddDbObject(TDbObj* Obj, bool FreeIfRejected) {
    if (!Obj) return;
    auto reject = [&] {
        // Without FreeIfRejected, the caller still owns a rejected object.
        if (FreeIfRejected) delete Obj;
    };
    if (!AcceptDbObject(Obj)) return reject();
    // compare(0, 4, ...) is a prefix test, so a name shorter than four characters does not match.
    if (FServerType == stInterBase && IBServerOptions.IBCompareOptions.IgnoreIBEObjects &&
        Obj->Name.compare(0, 4, "IBE$") == 0)
        return reject();
    TObjListKind kind = Obj->GetObjList();
    if (kind == olNone) {
        DoErrorMessage("Unknown DbObject to add (" + Obj->ClassName() + ")");
        return reject();
    }
    TDbObjList& list = List(kind);
    std::string key = Obj->GetKeyName();
    // The object filed first stays; a copy gets the next key of its own.
    while (list.FindObj(key)) {
        // When NextKeyCopy returns false, the search ends and the object is rejected.
        if (!Obj->NextKeyCopy()) return reject();
        key = Obj->GetKeyName();
    }
    // The loop has made sure the key is free, so this filing is never refused as a duplicate.
    list.AddObject(key, Obj);
}

TDbObj* TCustomObjs::MergeGrant(TDbObj* Grant) {
    if (!Grant) return nullptr;
    TDbObjList& grants = List(olGrants);
    // The first filed grant that absorbs the new one ends the search, and nullptr tells the caller
    // that nothing was filed.
    for (int i = 0; i < grants.Count(); ++i)
        if (grants.Obj(i)->MergeGrant(Grant)) return nullptr;
    // The grants list accepts duplicates, so a grant that did not merge is always filed.
    grants.AddObject(Grant->GetKeyName(), Grant);
    return Grant;
}

void TCustomObjs::RekeyGrants() {
    // Lookups rely on sorted keys, so call this once filed grants may have changed their key
    // names.
    List(olGrants).Rekey();
}

TCustomObjs* TCustomObjs::GetMasterObjs() const {
    // Returns the counterpart without checking its side, or nullptr if there is none.
    return Side == sideMaster ? const_cast<TCustomObjs*>(this) : CounterpartObjs;
}

TCustomObjs* TCustomObjs::GetTargetObjs() const {
    return Side == sideTarget ? const_cast<TCustomObjs*>(this) : CounterpartObjs;
}

// Returns 0 when neither this nor the counterpart is the target side.
int TCustomObjs::GetTargetODSMajor() const {
    if (Side == sideTarget) return IBServerOptions.IBDatabaseOptions.ODSMajor;
    if (CounterpartObjs && CounterpartObjs->Side == sideTarget)
        return CounterpartObjs->IBServerOptions.IBDatabaseOptions.ODSMajor;
    return 0;
}

std::string TCustomObjs::GetNamePrefix() const { return Structure ? Structure->NamePrefix : std::string(); }

std::string TCustomObjs::GetUserServerVersionText() const {
    const char* head = "Server Version (user defined): ";
    // A version outside the type's list gives only the heading, and any other server type gives an
    // empty string.
    switch (FServerType) {
    case stInterBase: return head + GetServerVersionName(FServerType, IBServerOptions.SQLServerVersion);
    case stASA: return head + GetServerVersionName(FServerType, ASAServerOptions.SQLServerVersion);
    case stMySQL: return head + GetServerVersionName(FServerType, MySQLServerOptions.SQLServerVersion);
    case stOracle: return head + GetServerVersionName(FServerType, OracleServerOptions.SQLServerVersion);
    case stMSSQL: return head + GetServerVersionName(FServerType, MSSQLServerOptions.SQLServerVersion);
    case stPostgreSQL: return head + GetServerVersionName(FServerType, PGSQLServerOptions.SQLServerVersion);
    case stDB2: return head + GetServerVersionName(FServerType, DB2ServerOptions.SQLServerVersion);
    case stASE: return head + GetServerVersionName(FServerType, ASEServerOptions.SQLServerVersion);
    default: return {};
    }
}

void TCustomObjs::DoLogNextLine(const std::string& Text) {
    // The extractor's handler takes precedence; the executor's handler is used only when the
    // extractor has none.
    if (Structure && Structure->Extractor && Structure->Extractor->OnLogNextLine)
        Structure->Extractor->OnLogNextLine(this, Text);
    else if (FSQLExec && FSQLExec->OnLogNextLine)
        FSQLExec->OnLogNextLine(this, Text);
}

void TCustomObjs::DoErrorMessage(const std::string& Text) {
    // Without a structure or an extractor, the message is dropped.
    if (Structure && Structure->Extractor) Structure->Extractor->DoErrorMessage(Text);
}

TDbObj* TCustomObjs::FindTableField(const std::string& Table, const std::string& Field) const {
    TDbObj* t = FindTable(Table);
    return t ? t->FindColumn(Field) : nullptr;
}

TDbObj* TCustomObjs::FindViewField(const std::string& View, const std::string& Field) const {
    TDbObj* v = FindView(View);
    return v ? v->FindColumn(Field) : nullptr;
}

TDbObj* TCustomObjs::FindProcParam(const std::string& Procedure, const std::string& Param) const {
    TDbObj* p = FindProcedure(Procedure);
    if (!p) return nullptr;
    // Input parameters are searched before outputs, by exact name, so an input shadows an output
    // of the same name.
    for (int i = 0; i < p->GetInputParamCount(); ++i)
        if (TDbObj* a = p->GetInputParam(i); a && a->Name == Param) return a;
    for (int i = 0; i < p->GetOutputParamCount(); ++i)
        if (TDbObj* a = p->GetOutputParam(i); a && a->Name == Param) return a;
    return nullptr;
}

TDbObj* TCustomObjs::FindRoleOfKind(const std::string& AName, int RoleKind) const {
    const TDbObjList& roles = List(olRoles);
    // Matches the exact name and the role kind, and the first match in list order is returned.
    for (int i = 0; i < roles.Count(); ++i)
        if (TDbObj* r = roles.Obj(i); r->Name == AName && r->GetRoleKind() == RoleKind) return r;
    return nullptr;
}

// ---- TObjs ----

TObjs::~TObjs() { TObjs::Clear(); }

void TObjs::Clear() {
    // FreeObjects takes the pointers from the lists before emptying them, and the base Clear then
    // resets the indices and options.
    FreeObjects();
    TCustomObjs::Clear();
}

void TObjs::StoreCreateTexts() {
    // Captures the SQL of views, procedures and triggers as both the stored and the current text,
    // so the two start out equal.
    for (TObjListKind kind : {olViews, olProcedures, olTriggers}) {
        TDbObjList& l = List(kind);
        for (int i = 0; i < l.Count(); ++i) {
            TDbObj* o = l.Obj(i);
            o->StoredSQL = o->GetCapturedSQL();
            o->CurrentSQL = o->StoredSQL;
        }
    }
}

// ---- structures ----

void TCustomDBStructure::Clear() {
    // NamePrefix is cleared along with the objects.
    if (FObjs) FObjs->Clear();
    NamePrefix.clear();
}

void TCustomDBStructure::SetServerType(TServerType Value) {
    // Without objects the type is not recorded, and GetServerType reports stNone.
    if (FObjs) FObjs->SetServerType(Value);
}

TServerType TCustomDBStructure::GetServerType() const { return FObjs ? FObjs->ServerType() : stNone; }

TDBStructure::TDBStructure(TComponent* AOwner) : TCustomDBStructure(AOwner) {
    FObjs = std::make_unique<TObjs>();
    // This back-pointer is how the objects reach the extractor and NamePrefix.
    FObjs->Structure = this;
}

} // namespace qnl
