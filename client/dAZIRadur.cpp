/*
 * Holds the settings objects of the data sets: display formats, auto-update options, connect
 * parameters kept as name=value lines, a file-backed cache of generator value blocks, blob swap
 * directories, named SQL conditions and memo subtypes. StoreBlock records a block the server
 * reserved as its last value and next free value, and TakeNextValue hands those values out one at
 * a time. With a cache file, each of these steps locks the file, rereads or replaces the
 * generator's section and writes the whole file back while still holding the lock. TConditions
 * joins its enabled conditions with "and" and adds them to the owner's main WHERE clause in Apply.
 * It remembers both the statement it started from and the one it made, so RestoreSQL and
 * CancelApply put the original back only while the program has not changed the statement since.
 */
#include "client/dAZIRadur.h"

#include "client/SqlTxtRtns.h"
#include "client/StrUtil.h"
#include "client/fib.h"
#include "platform/Exceptions.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/IniFiles.h"
#include "platform/IntText.h"

#include <optional>
#include <stdexcept>

namespace qnl {


// --- TFormatFields ---------------------------------------------------------------------------

std::string DefaultDateFormat = "dd.mm.yyyy";
// Used by a TFormatFields only when it is built with UseGlobalDefaultFormats set, so changing
// these later leaves existing objects as they are.
std::string DefaultTimeFormat = "hh:mm AMPM";
std::string DefaultNumericDisplayFormat = "#,##0.";
std::string DefaultNumericEditFormat = "0.";
bool UseGlobalDefaultFormats = false;

TFormatFields::TFormatFields(TComponent* Owner) : FOwner(Owner) {
    if (UseGlobalDefaultFormats) {
        // Date and time formats joined by one blank, for example "dd.mm.yyyy hh:mm AMPM" with the
        // shipped defaults.
        DateTimeDisplayFormat = DefaultDateFormat + " " + DefaultTimeFormat;
        NumericDisplayFormat = DefaultNumericDisplayFormat;
        NumericEditFormat = DefaultNumericEditFormat;
        DisplayFormatDate = DefaultDateFormat;
        DisplayFormatTime = DefaultTimeFormat;
    } else {
        DateTimeDisplayFormat = "dd.mm.yyyy hh:mm AMPM";
        NumericDisplayFormat = "#,##0.";
        NumericEditFormat = "0.";
        DisplayFormatDate = "dd.mm.yyyy";
        DisplayFormatTime = "hh:mm AMPM";
    }
}

// Copies only the five format strings; the owner stays.
void TFormatFields::Assign(const TFormatFields& Source) {
    DateTimeDisplayFormat = Source.DateTimeDisplayFormat;
    NumericDisplayFormat = Source.NumericDisplayFormat;
    NumericEditFormat = Source.NumericEditFormat;
    DisplayFormatDate = Source.DisplayFormatDate;
    DisplayFormatTime = Source.DisplayFormatTime;
}

// --- TAutoUpdateOptions ----------------------------------------------------------------------

std::string GeneratorPrefix = "GEN_";
// Read each time SetUpdateTableName makes a generator name, so a change affects only names made
// afterwards.
std::string GeneratorSuffix = "_ID";

TAutoUpdateOptions::TAutoUpdateOptions(IAutoUpdateOwner* Owner) : FOwner(Owner) {}

void TAutoUpdateOptions::Assign(const TAutoUpdateOptions& Source) {
    if (&Source == this) return;
    // SetUpdateTableName runs before GeneratorName and WhenGetGenID are copied, so any name it
    // derives from this object's own settings is then replaced by the source's.
    SetUpdateTableName(Source.FUpdateTableName);
    SetKeyFields(Source.FKeyFields);
    AutoReWriteSqls = Source.AutoReWriteSqls;
    CanChangeSQLs = Source.CanChangeSQLs;
    GeneratorName = Source.GeneratorName;
    GeneratorStep = Source.GeneratorStep;
    // Copied straight, without the check against the two SQL flags that
    // SetUpdateOnlyModifiedFields makes.
    FUpdateOnlyModifiedFields = Source.FUpdateOnlyModifiedFields;
    WhenGetGenID = Source.WhenGetGenID;
    FParamsToFieldsLinks.Assign(Source.FParamsToFieldsLinks);
    FHasAlias = Source.FHasAlias;
    SeparateBlobUpdate = Source.SeparateBlobUpdate;
    AutoParamsToFields = Source.AutoParamsToFields;
}

void TAutoUpdateOptions::SetUpdateTableName(const std::string& Value) {
    // The cached condition and quoted names depend on the table name, so they are dropped here and
    // PrepareTableNames rebuilds the names on the next request.
    CachedKeyCondition.clear();
    // A stray blank around the name would read as an empty table with an alias.
    FUpdateTableName = Trim(Value);
    FQuotedTableName.clear();
    FQuotedTableAlias.clear();
    // Must be set before GetQuotedTableName below, which chooses how to split name and alias by
    // it.
    FHasAlias = TableAliasPos(FUpdateTableName) > 0;
    // Only an empty name is filled, so a name set by hand or made for an earlier table stays. With
    // the default prefix and suffix, quoted "Orders" gives GEN_Orders_ID in quotes and unquoted
    // ORDERS gives GEN_ORDERS_ID.
    if (GeneratorName.empty() && WhenGetGenID != wgNever) {
        std::string name = GetQuotedTableName();
        if (!name.empty() && name[0] == '"') {
            std::string bare = name.substr(1);
            if (!bare.empty() && bare.back() == '"') bare.pop_back();
            GeneratorName = "\"" + GeneratorPrefix + bare + GeneratorSuffix + "\"";
        } else {
            GeneratorName = GeneratorPrefix + name + GeneratorSuffix;
        }
    }
    Changed = true;
}

void TAutoUpdateOptions::SetKeyFields(const std::string& Value) {
    CachedKeyCondition.clear();
    FKeyFieldList.Clear();
    // The framework's field-name list: names separated by ";", blanks around them dropped.
    size_t start = 0;
    // The <= lets the piece after the last ";" be read: "ID; CODE;" gives ID and CODE with the
    // empty tail skipped, and "" gives an empty list.
    while (start <= Value.size()) {
        size_t end = Value.find(';', start);
        if (end == std::string::npos) end = Value.size();
        std::string name = Trim(std::string_view(Value).substr(start, end - start));
        if (!name.empty()) FKeyFieldList.Add(name);
        start = end + 1;
    }
    FKeyFields = Value;
    Changed = true;
}

void TAutoUpdateOptions::SetUpdateOnlyModifiedFields(bool Value) {
    // True only while both SQL flags are already set; setting them afterwards does not turn this
    // back on.
    FUpdateOnlyModifiedFields = Value && AutoReWriteSqls && CanChangeSQLs;
}

void TAutoUpdateOptions::SetParamsToFieldsLinks(const TStringList& Value) {
    FParamsToFieldsLinks.Assign(Value);
    RemoveEmptyLines(FParamsToFieldsLinks);
}

void TAutoUpdateOptions::SetUseReturningFields(TSetReturningFields Value) {
    FUseReturningFields = Value;
    Changed = true;
}

void TAutoUpdateOptions::SetSelectGenID(bool Value) {
    // Turning selection on keeps a moment already chosen and only replaces wgNever with
    // wgBeforePost.
    if (!Value) WhenGetGenID = wgNever;
    else if (WhenGetGenID == wgNever) WhenGetGenID = wgBeforePost;
}

std::string TAutoUpdateOptions::GetQuotedTableName() {
    PrepareTableNames();
    return FQuotedTableName;
}

std::string TAutoUpdateOptions::GetQuotedTableAlias() {
    PrepareTableNames();
    return FQuotedTableAlias;
}

void TAutoUpdateOptions::PrepareTableNames() {
    // Cached until the table name changes; an empty result is worked out again on every call.
    if (!FQuotedTableName.empty()) return;
    std::string name, alias;
    if (FHasAlias) {
        name = ExtractTableName(FUpdateTableName, 0);
        alias = ExtractTableAlias(FUpdateTableName, 0);
    } else {
        name = FUpdateTableName;
        // Without a written alias the owner names one; with no owner the table name serves as its
        // own alias.
        alias = FOwner ? FOwner->AliasByTableName(name) : name;
    }
    // Dialect 3 is assumed only until the owner answers; without an owner, or when
    // DatabaseNameRules returns false, both names stay as written.
    int dialect = 3;
    bool needUpperNames = false;
    if (FOwner && FOwner->DatabaseNameRules(dialect, needUpperNames)) {
        const auto normalise = [&](std::string& S) {
            // In dialect 1 names are only trimmed and upper-cased, never quoted.
            if (dialect == 1) {
                S = UpperCase(Trim(S));
                return;
            }
            const bool quote = needUpperNames ? NeedQuoteNoCase(S) : NeedQuote(S);
            // An empty or already quoted name stays; any other is quoted when the rule asks for
            // it, else upper-cased.
            if (S.empty() || S[0] == '"') return;
            S = quote ? QuoteIdentifier(S) : UpperCase(S);
        };
        normalise(name);
        normalise(alias);
    }
    FQuotedTableName = name;
    FQuotedTableAlias = alias;
}

// --- Connect parameters ----------------------------------------------------------------------

int TDBParams::IndexOfParam(const std::string& ItemName) const {
    // A line without "=" matches by its whole text. Lines are checked in order, so the first match
    // wins and later duplicates are never seen.
    for (int i = 0; i < Count(); ++i) {
        const std::string& line = Strings(i);
        const std::string name = Trim(std::string_view(line).substr(0, line.find('=')));
        // The whole name must match: "password_enc" is not "password", "force_write" not "force".
        if (SameText(name, ItemName) || SameText(name, "isc_dpb_" + ItemName)) return i;
    }
    return -1;
}

std::string TDBParams::ReadParam(int Code) const {
    const std::string item = DPBItemName(Code);
    // A code without an item name is never looked up and reads as empty.
    if (item.empty()) return {};
    const int i = IndexOfParam(item);
    if (i < 0) return {};
    const std::string& line = Strings(i);
    const size_t eq = line.find('=');
    // A matching line without "=" reads as an empty value.
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

void TDBParams::WriteParam(int Code, const std::string& Value) {
    const std::string item = DPBItemName(Code);
    if (item.empty()) return;
    const int i = IndexOfParam(item);
    // An empty value removes the parameter. An existing line is rewritten under the short name,
    // dropping any "isc_dpb_" prefix it was written with.
    if (Value.empty()) {
        if (i >= 0) Delete(i);
    } else if (i >= 0) {
        SetString(i, item + "=" + Value);
    } else {
        Add(item + "=" + Value);
    }
}

// Without a parameter list the name reads as empty and writes are dropped.
std::string TIBConnectParams::InstanceName() const { return FParams ? FParams->ReadParam(dpbInstanceName) : ""; }

void TIBConnectParams::SetInstanceName(const std::string& Value) {
    if (FParams) FParams->WriteParam(dpbInstanceName, Value);
}

// Stored upper-cased, so "utf8" is written as "UTF8".
void TConnectParams::SetCharSet(const std::string& Value) { Write(dpbLcCtype, UpperCase(Value)); }

// --- Generator cache -------------------------------------------------------------------------

namespace {

// The cache file locked, with the text of the file the lock holds: read by the name again, it
// could be a file made anew since (the old one deleted), whose lock another process holds.
struct TLockedCacheFile {
    // When locking or reading fails, Why holds the reason and Ini stays empty; a read failure
    // after locking also names the file.
    explicit TLockedCacheFile(const std::string& Name) : Lock(Name) {
        std::string bytes;
        if (!Lock.ReadAll(bytes, Why)) {
            if (Lock.Locked()) Why = "Cannot read the file " + Name + ": " + Why;
            return;
        }
        Why.clear();
        DecodeFileText(bytes);
        Ini.SetText(bytes);
    }

    // Held for the object's lifetime, so the file stays locked until the caller's optional goes
    // out of scope.
    TFileLock Lock;
    // One section per generator, named as its item: quoted names differing only in letter case
    // are different generators.
    TMemIniFile Ini{std::string(), true};
    std::string Why;   // empty once locked and read
};

} // namespace

// Starts with the cache's default step; the file may replace it when the cache is loaded.
TGeneratorParams::TGeneratorParams(TGeneratorsCache& Cache, std::string Name)
    : StepForCache(Cache.DefaultStep), FCache(Cache), FName(std::move(Name)) {}

int64_t TGeneratorParams::TakeNextValue() {
    // Lives to the end of the call, so the lock spans the reread, the take and the write back.
    std::optional<TLockedCacheFile> file;
    if (!FCache.CacheFileName.empty()) {
        file.emplace(FCache.CacheFileName);
        // CannotKeep throws, so an unusable cache file means no value is handed out.
        if (!file->Why.empty()) FCache.CannotKeep(*this, file->Why);
        FCache.ReadItem(file->Ini, *this);   // another cache object may have taken values
    }
    const int64_t result = NextValue;
    // -1 marks an exhausted or absent block; the caller must reserve a new one from the server.
    if (result == -1) return -1;
    if (result > Limit) {
        NextValue = -1;   // not a block the server reserved
    } else {
        // Any value but -1 moves on, so a block of negative values is not handed out again.
        NextValue = result == Limit ? -1 : result + 1;
    }
    if (file) {
        try {
            FCache.SaveItem(file->Ini, *this);
        } catch (...) {
            NextValue = result;   // as the file still holds it
            throw;
        }
    }
    // A value past the limit was cleared above but still answers -1.
    return result > Limit ? -1 : result;
}

TGeneratorsCache::TGeneratorsCache(TObject* Owner) : FOwner(Owner) {}

TGeneratorParams& TGeneratorsCache::AddGenerator(const std::string& Name) {
    // Each generator is its own heap object, so returned references stay valid as the list grows.
    // There is no check for an existing name; callers look it up with FindGenerator first.
    FGenerators.push_back(std::make_unique<TGeneratorParams>(*this, Name));
    return *FGenerators.back();
}

void TGeneratorsCache::SetGeneratorList(const TGeneratorsCache& Source) {
    if (&Source == this) return;
    FGenerators.clear();
    // Only names and steps are copied, not the source's blocks.
    for (const auto& g : Source.FGenerators) AddGenerator(g->Name()).StepForCache = g->StepForCache;
}

bool TGeneratorsCache::IsCached(const std::string& GeneratorName) const {
    // Without a cache file nothing is cached, whatever the mode.
    if (CacheFileName.empty()) return false;
    switch (UseGeneratorCache) {
    case forAll: return true;
    case forGeneratorList: return FindGenerator(GeneratorName) != nullptr;
    default: return false;
    }
}

namespace {

// A generator's name as the server holds it: a quoted name as written inside its quotes, an
// unquoted one upper-cased.
std::string ServerName(const std::string& Name) {
    // gen_x gives GEN_X, and "GEN_X" in quotes also gives GEN_X, so both name one generator;
    // "Gen_x" in quotes stays Gen_x.
    if (Name.size() < 2 || Name.front() != '"' || Name.back() != '"') return UpperCase(Name);
    std::string inner;
    for (size_t i = 1; i + 1 < Name.size(); ++i) {
        inner += Name[i];
        // A doubled quote inside stands for one: "a""b" gives a"b.
        if (Name[i] == '"' && i + 2 < Name.size() && Name[i + 1] == '"') ++i;
    }
    return inner;
}

// The section of the file that holds the generator's block: the first that names it as the
// server does (a file written before letter case counted may name it otherwise), else its name.
std::string SectionOf(const TMemIniFile& Ini, const std::string& Name) {
    const std::string name = ServerName(Name);
    for (const std::string& section : Ini.ReadSections())
        if (ServerName(section) == name) return section;
    // When no section matches, the name as given becomes a new section.
    return Name;
}

} // namespace

TGeneratorParams* TGeneratorsCache::FindGenerator(const std::string& Name) const {
    // Matches by server name, so spellings that differ only in unquoted letter case find the same
    // entry.
    const std::string name = ServerName(Name);
    for (const auto& g : FGenerators)
        if (ServerName(g->Name()) == name) return g.get();
    return nullptr;
}

int64_t TGeneratorsCache::GetNextValue(const std::string& Name) {
    // The whole file is read once per cache object, on the first request; later takes reread only
    // the asked generator's section.
    if (!FLoaded) LoadFromFile();
    TGeneratorParams* item = FindGenerator(Name);
    // An unknown generator answers -1, the same as an exhausted block.
    return item ? item->TakeNextValue() : -1;
}

void TGeneratorsCache::SetGeneratorBlock(const std::string& Name, int64_t LastValue, int32_t Step) {
    StoreBlock(Name, LastValue, Step, false);
}

int64_t TGeneratorsCache::TakeFromNewBlock(const std::string& Name, int64_t LastValue, int32_t Step) {
    return StoreBlock(Name, LastValue, Step, true);
}

int64_t TGeneratorsCache::StoreBlock(const std::string& Name, int64_t LastValue, int32_t Step, bool TakeFirst) {
    // LastValue 120 with step 20 gives the block 101..120, so first is 101.
    if (Step < 1) Step = GetStep(Name);
    const int64_t first = LastValue - Step + 1;
    TGeneratorParams* item = FindGenerator(Name);
    // Under forAll an unknown generator is added; in other modes the block serves only its first
    // value.
    if (!item && UseGeneratorCache == forAll) item = &AddGenerator(Name);
    if (!item) return first;   // the rest of the block is not kept: a gap
    std::optional<TLockedCacheFile> file;
    if (!CacheFileName.empty()) {
        file.emplace(CacheFileName);
        // Throws before the item changes, so a failure leaves the cache as it was.
        if (!file->Why.empty()) CannotKeep(*item, file->Why);
    }
    const int64_t oldLimit = item->Limit, oldNext = item->NextValue;
    item->Limit = LastValue;
    // SetGeneratorBlock keeps the whole block (next 101). TakeFromNewBlock hands 101 to the caller
    // and keeps 102..120. A one-value block leaves -1.
    item->NextValue = !TakeFirst ? first : first == LastValue ? -1 : first + 1;
    // Without a cache file the block lives only in memory.
    if (!file) return first;
    try {
        // Unlike TakeNextValue, the section is not reread here: the new block replaces what the
        // file held for this generator, while other sections are written back as read.
        SaveItem(file->Ini, *item);
    } catch (...) {
        // The block is lost (a gap in the generator's values, never a repeat).
        item->Limit = oldLimit;
        item->NextValue = oldNext;
        throw;
    }
    return first;
}

int32_t TGeneratorsCache::GetStep(const std::string& Name) const {
    const TGeneratorParams* item = FindGenerator(Name);
    const int32_t step = item ? item->StepForCache : DefaultStep;
    // gen_id with 0 reserves nothing and a negative step reserves values below the answer.
    return step < 1 ? 1 : step;
}

void TGeneratorsCache::LoadFromFile() {
    // Set first, so a missing file or a failed load is not tried again on later requests.
    FLoaded = true;
    if (CacheFileName.empty() || !FileExists(CacheFileName)) return;
    // When the file cannot be locked or read, Ini is empty, so nothing is loaded and no error is
    // raised here.
    const TLockedCacheFile file(CacheFileName);
    for (const std::string& section : file.Ini.ReadSections()) {
        TGeneratorParams* item = FindGenerator(section);
        // Every section in the file gets an entry, even under forGeneratorList.
        if (!item) item = &AddGenerator(section);
        item->StepForCache = file.Ini.ReadInteger(section, "StepForCache", DefaultStep);
        // Missing keys give the default step and -1, an empty block.
        item->NextValue = file.Ini.ReadInt64(section, "NextValue", -1);
        item->Limit = file.Ini.ReadInt64(section, "Limit", -1);
    }
}

void TGeneratorsCache::ReadItem(const TMemIniFile& Ini, TGeneratorParams& Item) const {
    const std::string section = SectionOf(Ini, Item.Name());
    // An absent section reads as -1, so TakeNextValue then answers -1.
    Item.NextValue = Ini.ReadInt64(section, "NextValue", -1);
    Item.Limit = Ini.ReadInt64(section, "Limit", -1);
}

void TGeneratorsCache::SaveItem(TMemIniFile& Ini, const TGeneratorParams& Item) const {
    const std::string section = SectionOf(Ini, Item.Name());
    Ini.WriteInteger(section, "StepForCache", Item.StepForCache);
    Ini.WriteInt64(section, "NextValue", Item.NextValue);
    Ini.WriteInt64(section, "Limit", Item.Limit);
    // The other sections as the locked file holds them, and this one, replace the file.
    const std::string why = WriteFileReplacing(CacheFileName, Ini.Text());
    // CannotKeep throws, which lets the callers' catch blocks put the item's previous values back.
    if (!why.empty()) CannotKeep(Item, why);
}

void TGeneratorsCache::CannotKeep(const TGeneratorParams& Item, const std::string& Why) const {
    // Always throws; nothing in the cache changes.
    throw Exception("The generator cache file " + CacheFileName + " cannot record the values of " + Item.Name() +
                    ", so none is handed out: " + Why);
}

// --- Blob swapping ---------------------------------------------------------------------------

void TBlobSwapSupport::Assign(const TBlobSwapSupport& Source) {
    if (&Source == this) return;
    Active = Source.Active;
    AutoValidateSwap = Source.AutoValidateSwap;
    SwapDir = Source.SwapDir;
    MinBlobSizeToSwap = Source.MinBlobSizeToSwap;
    FTables.Assign(Source.FTables);
}

std::string TBlobSwapSupport::GetExpandedSwapDir() const {
    // An inactive swap gives an empty directory.
    if (!Active) return {};
    static constexpr std::string_view AppPath = "{APP_PATH}";
    std::string dir = SwapDir;
    // "{app_path}swap" becomes the program's directory followed by "swap/"; the marker is matched
    // without regard to case and only at the start.
    if (dir.size() >= AppPath.size() && SameText(std::string_view(dir).substr(0, AppPath.size()), AppPath))
        dir = ProgramDir() + dir.substr(AppPath.size());
    // The trailing "/" lets a file name be appended directly; an empty directory stays empty.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// --- Conditions ------------------------------------------------------------------------------

std::string TCondition::Name() const {
    // A line without "=" has both an empty name and an empty text.
    const size_t eq = FLine.find('=');
    return eq == std::string::npos ? std::string() : FLine.substr(0, eq);
}

std::string TCondition::Text() const {
    const size_t eq = FLine.find('=');
    return eq == std::string::npos ? std::string() : FLine.substr(eq + 1);
}

void TCondition::SetText(const std::string& Value) {
    // The name is kept and an unchanged text leaves the line alone. The owner's applied flag is
    // not reset here.
    if (Value != Text()) FLine = Name() + "=" + Value;
}

void TCondition::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    // Only a real change marks the list as unapplied.
    FOwner.FApplied = false;
}

void TConditions::Assign(const TConditions& Source) {
    if (&Source == this) return;
    Clear();
    for (const auto& c : Source.FConditions) {
        // Copies belong to this list and take the line and enabled state; the applied flag and
        // saved statement texts are not copied.
        auto copy = std::make_unique<TCondition>(*this, c->Line());
        copy->FEnabled = c->FEnabled;
        FConditions.push_back(std::move(copy));
    }
}

TCondition* TConditions::GetCondition(int Index) const {
    // Out of range gives nullptr, which FindCondition relies on for an unknown name (index -1).
    if (Index < 0 || Index >= Count()) return nullptr;
    return FConditions[static_cast<size_t>(Index)].get();
}

int TConditions::IndexOfName(std::string_view Name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& line = FConditions[static_cast<size_t>(i)]->Line();
        const size_t eq = line.find('=');
        // Names compare without regard to case, the first match wins, and a line without "=" never
        // matches.
        if (eq != std::string::npos && SameText(std::string_view(line).substr(0, eq), Name)) return i;
    }
    return -1;
}

int TConditions::Add(const std::string& Line) {
    FConditions.push_back(std::make_unique<TCondition>(*this, Line));
    return Count() - 1;
}

void TConditions::Put(int Index, const std::string& Line) {
    // An index equal to Count appends; any other out-of-range index throws from at(). The enabled
    // state is kept and the list is not marked unapplied.
    if (Index == Count()) {
        Add(Line);
        return;
    }
    FConditions.at(static_cast<size_t>(Index))->FLine = Line;
}

void TConditions::Delete(int Index) {
    if (Index < 0 || Index >= Count()) throw std::out_of_range("condition index out of range");
    FConditions.erase(FConditions.begin() + Index);
}

void TConditions::Clear() { FConditions.clear(); }

std::string TConditions::Text() const {
    std::string text;
    // Every line, disabled ones included, each followed by a line break.
    for (const auto& c : FConditions) text += c->Line() + std::string(CRLF);
    return text;
}

TCondition& TConditions::AddCondition(const std::string& Name, const std::string& Text, bool Enabled) {
    const int i = IndexOfName(Name);
    TCondition* condition;
    if (i >= 0) {
        condition = FConditions[static_cast<size_t>(i)].get();
        // An existing name keeps its place; only its text and enabled state change.
        condition->SetText(Text);
    } else {
        condition = FConditions[static_cast<size_t>(Add(Name + "=" + Text))].get();
    }
    condition->SetEnabled(Enabled);
    // An enabled condition may have new text, so the list is marked unapplied even when its
    // enabled state did not change.
    if (Enabled) FApplied = false;
    return *condition;
}

TCondition* TConditions::FindCondition(std::string_view Name) const { return GetCondition(IndexOfName(Name)); }

void TConditions::RemoveCondition(std::string_view Name) {
    const int i = IndexOfName(Name);
    if (i >= 0) Delete(i);
    // Marked unapplied even when no condition had the name.
    FApplied = false;
}

std::string TConditions::BuildText() const {
    std::string result;
    for (const auto& c : FConditions) {
        if (!c->Enabled() || IsBlankStr(c->Line())) continue;
        // A line comment at the end of a condition must not swallow its closing bracket.
        const std::string text = c->Text();
        result += "(" + text + (EndsInLineComment(text) ? std::string(CRLF) + ")" : std::string(")")) + std::string(CRLF);
        result += std::string(CRLF) + " and ";
    }
    // Drops the separator after the last condition (a line break and " and ", 7 characters). For A
    // and B the result is "(A)", an empty line, " and (B)" and a final line break.
    if (!IsBlankStr(result)) result.erase(result.size() - 7);
    return result;
}

void TConditions::Apply() {
    // Without an owner nothing happens and the flags stay as they were.
    if (!FOwner) return;
    // Every change is bracketed by BeginSQLChange and EndSQLChange, which also run when an error
    // is raised.
    FOwner->BeginSQLChange();
    FBusy |= BusyApplying;
    try {
        const std::string text = BuildText();
        // A text that the program set since the last Apply or restore is the new starting
        // point: going back to the older one would lose the program's change.
        const std::string current = FOwner->SQLText();
        // While the statement is still the one this list made, RestoreSQL puts the saved original
        // back first, so a second Apply replaces the earlier conditions instead of adding to them.
        if (IsBlankStr(FSavedSQL) || current != FLastSQL) FSavedSQL = current;
        else RestoreSQL();
        // With no enabled condition the restored statement stays as it is, and the list still
        // counts as applied.
        if (!IsBlankStr(text)) {
            std::string where = FOwner->MainWhereClause();
            if (IsBlankStr(where)) {
                where = text;
            } else {
                // The statement's own condition goes in brackets, so that an OR in it cannot
                // take rows past the added conditions ("A or B and (C)" is "A or (B and C)"). A
                // line comment at its end must not swallow the closing bracket.
                const std::string close = EndsInLineComment(where) ? std::string(CRLF) + ")" : std::string(")");
                where = "(" + where + close + std::string(CRLF) + "and " + text;
            }
            FOwner->SetMainWhereClause(where);
        }
        // The statement made here; the next Apply or RestoreSQL compares against it to tell
        // whether the program changed the statement.
        FLastSQL = FOwner->SQLText();
        FApplied = true;
    } catch (...) {
        FBusy &= static_cast<uint8_t>(~BusyApplying);
        FOwner->EndSQLChange();
        throw;
    }
    FBusy &= static_cast<uint8_t>(~BusyApplying);
    FOwner->EndSQLChange();
}

void TConditions::CancelApply() {
    // Does nothing when the list is not applied, or while an apply, cancel or restore is under
    // way.
    if (!FApplied || FBusy != 0) return;
    FBusy |= BusyCancelling;
    try {
        RestoreSQL();
    } catch (...) {
        FBusy &= static_cast<uint8_t>(~BusyCancelling);
        throw;
    }
    FBusy &= static_cast<uint8_t>(~BusyCancelling);
}

void TConditions::RestoreSQL() {
    FBusy |= BusyRestoring;
    // Cleared first, so it stays cleared even when the owner throws.
    FApplied = false;
    try {
        if (FOwner && !IsBlankStr(FSavedSQL)) {
            // Only the text this list made is taken back; one the program set since stays and
            // becomes the starting point.
            const std::string current = FOwner->SQLText();
            if (current != FLastSQL) FSavedSQL = current;
            else if (current != FSavedSQL) FOwner->SetSQLText(FSavedSQL);
            FLastSQL = FSavedSQL;
        }
    } catch (...) {
        FBusy &= static_cast<uint8_t>(~BusyRestoring);
        throw;
    }
    FBusy &= static_cast<uint8_t>(~BusyRestoring);
}

void TConditions::SaveConditionsToStrings(TStringList& Strings) const {
    Strings.Clear();
    // Each condition becomes its name, its text and 1 or 0 for enabled, joined by "#$#$", the form
    // LoadConditionsFromStrings reads.
    for (const auto& c : FConditions)
        Strings.Add(c->Name() + "#$#$" + c->Text() + "#$#$" + (c->Enabled() ? "1" : "0"));
}

std::string TConditions::SaveConditionsToText() const {
    TStringList lines;
    SaveConditionsToStrings(lines);
    std::string text;
    // Lines joined by line breaks, with none after the last.
    for (int i = 0; i < lines.Count(); ++i) text += (i > 0 ? std::string(CRLF) : std::string()) + lines[i];
    return text;
}

void TConditions::LoadConditionsFromStrings(const TStringList& Strings) {
    // Clear drops the conditions but keeps the saved statement texts and the applied flag.
    Clear();
    static constexpr std::string_view Marker = "#$#$";
    for (int i = 0; i < Strings.Count(); ++i) {
        const std::string& line = Strings[i];
        if (IsBlankStr(line)) continue;
        std::string name = line, text;
        bool enabled = false;
        // A line without the marker becomes a disabled condition named by the whole line, with
        // empty text. Without a second marker the text runs to the end and the condition stays
        // disabled; only a trimmed "1" enables it.
        if (size_t first = line.find(Marker); first != std::string::npos) {
            name = line.substr(0, first);
            const std::string rest = line.substr(first + Marker.size());
            const size_t second = rest.find(Marker);
            text = rest.substr(0, second);
            if (second != std::string::npos) enabled = Trim(std::string_view(rest).substr(second + Marker.size())) == "1";
        }
        // A repeated name updates the earlier condition, so the last line for a name wins.
        AddCondition(name, text, enabled);
    }
}

void TConditions::LoadConditionsFromText(const std::string& Text) {
    TStringList lines;
    lines.SetText(Text);
    LoadConditionsFromStrings(lines);
}

// --- Memo subtypes ---------------------------------------------------------------------------

void TMemoSubtypes::SetSubtypes(const std::string& Value) {
    static const TCharSet Separators = MakeCharSet(";");
    FBytes.clear();
    FAnyNotOne = false;
    FText.clear();
    const int count = WordCount(Value, Separators);
    for (int n = 1; n <= count; ++n) {
        const std::string word = ExtractWord(n, Value, Separators);
        int32_t value = 1;
        // A word that is not a number counts as 1.
        if (!TryStrToInt(word, value)) value = 1;
        // Values outside 0..255 are not kept for matching, but they still go into FText.
        if (value >= 0 && value <= 255) FBytes.push_back(static_cast<uint8_t>(value));
        // "1;2;x;300" keeps 1, 2 and 1 for matching, sets FAnyNotOne and leaves FText as "2;300".
        if (value != 1) {
            FAnyNotOne = true;
            if (!FText.empty()) FText += ';';
            FText += word;
        }
    }
}

bool TMemoSubtypes::IsMemoSubtype(uint8_t Subtype) const {
    // Linear search; an empty list matches nothing.
    for (uint8_t b : FBytes)
        if (b == Subtype) return true;
    return false;
}

} // namespace qnl
