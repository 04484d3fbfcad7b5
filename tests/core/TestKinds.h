/*
 * Minimal TDbObj descendants for driving the core's walks and container. Obj carries a kind, a
 * list and a name. Table owns Column objects that point back at it. Body keeps routine or trigger
 * source and, when emptied, can queue an alter statement in the container's SQL executor. Grant
 * merges another grant's privileges when both object and grantee match, and Captions reduces an
 * executor to its statement captions in list order.
 */
#pragma once
// Small stand-ins for the object kinds, just enough to drive the core's walks and container.
#include "core/qnlClasses.h"
#include "core/qnlDBStructure.h"
#include "core/qnlSQL_Exec.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qnl::test {

class Obj : public TDbObj {
public:
    Obj(TCustomObjs* C, TDbObject K, TObjListKind L, std::string AName) : TDbObj(C), FList(L) {
        Kind = K;
        Name = std::move(AName);
    }
    // Built from the kind's enum value, so a kind whose value is 3 reports "T3Data".
    std::string ClassName() const override { return "T" + std::to_string(int(Kind)) + "Data"; }
    TObjListKind GetObjList() const override { return FList; }
    std::string GetCreateSQL() override { return "CREATE " + Name; }

private:
    TObjListKind FList;
};

class Column : public TDbObj {
public:
    // FOwner is a raw pointer that GetOwnerName dereferences, so a column needs a live, non-null
    // owner; Table guarantees this by owning its columns.
    Column(TCustomObjs* C, TDbObj* AOwner, std::string AName) : TDbObj(C), FOwner(AOwner) {
        Kind = dboField;
        Name = std::move(AName);
    }
    TDbObj* GetOwner() const override { return FOwner; }
    std::string GetOwnerName() const override { return FOwner->Name; }
    std::string GetCreateSQL() override { return "ADD " + FOwner->Name + "." + Name; }

private:
    TDbObj* FOwner;
};

class Table : public Obj {
public:
    Table(TCustomObjs* C, const std::string& AName, std::vector<std::string> Cols) : Obj(C, dboTable, olTables, AName) {
        // Each column gets this table as owner; the unique_ptrs keep column addresses stable as
        // the vector grows.
        for (auto& c : Cols) FCols.push_back(std::make_unique<Column>(C, this, c));
    }
    int GetColumnCount() const override { return static_cast<int>(FCols.size()); }
    // at() throws std::out_of_range for an index outside the column count.
    TDbObj* GetColumn(int I) const override { return FCols.at(static_cast<size_t>(I)).get(); }

private:
    std::vector<std::unique_ptr<Column>> FCols;
};

// Routines and triggers: their body is Source; the placeholder body is "BEGIN END".
class Body : public Obj {
public:
    // Only dboProcedure goes to olProcedures; any other kind is filed under olTriggers.
    Body(TCustomObjs* C, TDbObject K, const std::string& AName) : Obj(C, K, K == dboProcedure ? olProcedures : olTriggers, AName) {
        // Starts with a non-empty body so EmptyBody has something to replace.
        SetSource("BEGIN work; END");
    }
    std::string GetEmptyBody() const override { return "BEGIN END"; }
    std::string GetStubCreateSQL() override { return "CREATE " + Name + " STUB"; }
    std::string GetAlterSQL() override { return "ALTER " + Name + " " + Source(); }
    void SetBodyEmptied(bool V) override { BodyEmptied = V; }
    // As the real kinds do: an empty body is left as it is.
    void EmptyBody(bool AddStatement) override {
        if (BodyIsEmpty()) return;
        SetSource(GetEmptyBody());
        BodyEmptied = true;
        // The alter text carries the new empty source, e.g. "ALTER P BEGIN END"; triggers get
        // skTrigger, everything else skProcedure.
        if (AddStatement)
            GetSQLExec()->AddStatement(GetAlterSQL(), GetKind() == dboTrigger ? skTrigger : skProcedure, Name,
                                       GetKind(), saEmptyBody);
    }
    bool BodyEmptied = false;
};

class Grant : public Obj {
public:
    Grant(TCustomObjs* C, std::string On, std::string To, std::vector<std::string> Privs)
        : Obj(C, dboGrant, olGrants, On + "->" + To), ObjectName(std::move(On)), Grantee(std::move(To)),
          Privileges(std::move(Privs)) {}
    // Returns false and changes nothing unless ObjectName and Grantee both match; otherwise
    // missing privileges are appended in order, so {SELECT} merged with {SELECT, UPDATE} becomes
    // {SELECT, UPDATE}.
    bool MergeGrant(TDbObj* Other) override {
        auto* g = dynamic_cast<Grant*>(Other);
        if (!g || g->ObjectName != ObjectName || g->Grantee != Grantee) return false;
        for (auto& p : g->Privileges)
            if (std::find(Privileges.begin(), Privileges.end(), p) == Privileges.end()) Privileges.push_back(p);
        return true;
    }
    std::string ObjectName, Grantee;
    std::vector<std::string> Privileges;
};

// The statements an executor holds, one "caption" per line, for compact expectations.
inline std::vector<std::string> Captions(const TCustomSQLExec& Exec) {
    std::vector<std::string> r;
    for (int i = 0; i < Exec.StatementCount(); ++i) r.push_back(Exec.Statements(i)->GetCaption());
    return r;
}

} // namespace qnl::test
