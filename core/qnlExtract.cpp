/*
 * Keeps an extractor tied to at most one structure and filters the objects a read offers it.
 * Linking makes the extractor the structure's Extractor and hooks the container's OnAcceptDbObj to
 * AcceptDbObject, so the container asks the extractor about each object. Unlinking, destruction
 * and the structure's removal notice undo that link. AcceptDbObject maps an object's list to a
 * kind and passes the name to AcceptObjName, which applies the exclude masks, the include masks,
 * the name prefix and then OnAcceptObj.
 */
#include "core/qnlExtract.h"

#include "core/qnlClasses.h"
#include "core/qnlDBStructure.h"

#include <algorithm>

namespace qnl {

// Example: mask "TMP*" becomes "TMP%", which has one wildcard at its end, so "TMP_A" matches and
// "A_TMP" does not; "%" alone is too short, and "*A*" holds two wildcards, so neither matches
// anything.
bool MatchObjNameMask(const std::string& Name, const std::string& Mask) {
    std::string m = Mask;
    for (char& c : m)
        if (c == '*') c = '%';
    if (m.size() < 2) return false;
    size_t wildcards = std::count(m.begin(), m.end(), '%');
    if (wildcards != 1) return false;
    if (m.back() == '%') {
        std::string head = m.substr(0, m.size() - 1);
        // compare clamps the length to what Name has, so a name shorter than the head compares
        // unequal.
        return Name.compare(0, head.size(), head) == 0;
    }
    if (m.front() == '%') {
        std::string tail = m.substr(1);
        // The size test comes first, because a tail longer than Name would make the start position
        // wrap and compare throw.
        return Name.size() >= tail.size() && Name.compare(Name.size() - tail.size(), tail.size(), tail) == 0;
    }
    return false;
}

TCustomExtract::TCustomExtract(TComponent* AOwner) : TComponent(AOwner) {}

TCustomExtract::~TCustomExtract() { Unlink(); }

void TCustomExtract::Unlink() {
    if (!FDBStructure) return;
    // The structure's Extractor is cleared only while it still points here, so an extractor linked
    // to it later keeps its place.
    if (FDBStructure->Extractor == this) FDBStructure->Extractor = nullptr;
    // The hook captures this, so it must go before the extractor does, or the container would call
    // into a freed object.
    if (TObjs* objs = FDBStructure->Objs()) objs->OnAcceptDbObj = nullptr;
    RemoveFreeNotification(FDBStructure);
    FDBStructure = nullptr;
}

void TCustomExtract::SetDBStructure(TCustomDBStructure* Value) {
    if (Value == FDBStructure) return;
    // The old structure loses its hooks before the new one gets them.
    Unlink();
    FDBStructure = Value;
    if (!Value) return;
    Value->FreeNotification(this);
    Value->Extractor = this;
    // The lambda stays valid only until Unlink clears it.
    if (TObjs* objs = Value->Objs())
        objs->OnAcceptDbObj = [this](TCustomObjs*, TDbObj* Obj, bool& Accept) { Accept = AcceptDbObject(Obj); };
}

void TCustomExtract::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // Only the pointer is dropped here: the hooks Unlink would clear live on the structure that is
    // being freed.
    if (Operation == TOperation::opRemove && AComponent == FDBStructure) FDBStructure = nullptr;
}

void TCustomExtract::DoProgressUpdate(int Value, int MaxValue) {
    if (OnProgressUpdate) OnProgressUpdate(this, Value, MaxValue);
}

void TCustomExtract::DoProgressStep(int Level, const std::string& Caption, int Current, int Count) {
    if (OnProgressStep) OnProgressStep(this, Level, Caption, Current, Count);
}

void TCustomExtract::DoDebugMessage(const std::string& Text) {
    if (OnDebugMessage) OnDebugMessage(this, Text);
}

void TCustomExtract::DoLogNextLine(const std::string& Text) {
    if (OnLogNextLine) OnLogNextLine(this, Text);
}

void TCustomExtract::LogServerVersion() {
    if (!FDBStructure || !FDBStructure->Objs()) return;
    std::string text = FDBStructure->Objs()->GetUserServerVersionText();
    if (!text.empty()) DoLogNextLine(text);
}

void TCustomExtract::DoErrorMessage(const std::string& Text) {
    if (OnErrorMessage)
        OnErrorMessage(this, Text);
    else
        ShowErrorText(Text);
    // Each error is also kept in the message list, whether the handler or the fallback display
    // showed it.
    FMsgManager.AddSimpleMessage(Text, mkError);
}

bool TCustomExtract::ExtractDatabase() {
    FMsgManager.Clear();
    // Whatever the structure held before, it no longer stands for the source from here on: a
    // run that fails before reading anything must not leave the previous read to be compared.
    if (FDBStructure && FDBStructure->Objs()) FDBStructure->Objs()->ReadWhole = false;
    return false;
}

bool TCustomExtract::FinishRead(bool Whole) {
    // A partial read leaves the false that ExtractDatabase set.
    if (Whole && FDBStructure && FDBStructure->Objs()) FDBStructure->Objs()->ReadWhole = true;
    return Whole;
}

void TCustomExtract::SetIncludeObjsNames(const TStringList& Value) { FIncludeObjsNames.SetText(Trim(Value.Text())); }
void TCustomExtract::SetExcludeObjsNames(const TStringList& Value) { FExcludeObjsNames.SetText(Trim(Value.Text())); }

bool TCustomExtract::AcceptObjName(const std::string& AName, TDbObject Kind) {
    auto anyMatch = [&AName](const TStringList& masks) {
        for (int i = 0; i < masks.Count(); ++i)
            if (MatchObjNameMask(AName, masks[i])) return true;
        return false;
    };
    bool accept;
    // Exclusion wins. With include "T*" and exclude "*_OLD", "T_OLD" is refused, "T_NEW" is
    // accepted and "X" is refused; an empty include list admits every name that is not excluded.
    if (anyMatch(FExcludeObjsNames))
        accept = false;
    else
        accept = FIncludeObjsNames.Count() == 0 || anyMatch(FIncludeObjsNames);
    // The prefix can only narrow the verdict, and only for the listed kinds; triggers, indices and
    // the other kinds keep the masks' answer.
    if (accept && FDBStructure && !FDBStructure->NamePrefix.empty()) {
        switch (Kind) {
        case dboTable: case dboProcedure: case dboFunction: case dboException:
        case dboDomain: case dboView: case dboGenerator: case dboEvent:
            accept = AName.compare(0, FDBStructure->NamePrefix.size(), FDBStructure->NamePrefix) == 0;
            break;
        default:
            break;
        }
    }
    // The handler sees the computed verdict and may overturn it either way.
    if (OnAcceptObj) OnAcceptObj(this, AName, Kind, accept);
    return accept;
}

bool TCustomExtract::AcceptDbObject(TDbObj* Obj) {
    if (!Obj) return false;
    // A set OnAccept_Obj decides alone, starting from true; the masks and the prefix are not
    // consulted.
    if (OnAccept_Obj) {
        bool accept = true;
        OnAccept_Obj(this, Obj, accept);
        return accept;
    }
    TObjListKind list = Obj->GetObjList();
    // Indices and constraints are judged by their table.
    if (list == olIndices || list == olConstraints) return AcceptObjName(Obj->GetOwnerName(), dboTable);
    // Indexed by the object's list value, so the entries follow the order of TObjListKind.
    static const TDbObject classKinds[ObjListCount] = {
        dboSchema,    dboDomain,    dboFunction,   dboTrigger,   dboProcedure, dboTable,       dboException,
        dboGenerator, dboIndex,     dboView,       dboRole,      dboUnknown,   dboConstraint,  dboRule,
        dboDefault,   dboPackage,   dboPublication, dboOperator, dboOperatorClass, dboConversion, dboEvent,
        dboCollation};
    // Objects with no list, and grants, pass without any name check.
    if (list == olNone || list == olGrants) return true;
    return AcceptObjName(Obj->Name, classKinds[list]);
}

void TCustomExtract::AddDbObject(TDbObj* Obj) {
    if (!Obj) return;
    // Ownership of Obj always leaves the caller: the container takes it, or it is deleted, even
    // when the name is accepted but no structure or container is linked.
    if (AcceptObjName(Obj->Name, Obj->Kind) && FDBStructure && FDBStructure->Objs())
        FDBStructure->Objs()->AddDbObject(Obj, true);
    else
        delete Obj;
}

} // namespace qnl
