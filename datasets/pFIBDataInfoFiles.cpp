// Implements the second half of pFIBDataInfo.h: the data-set information and error-message
// stores and the three local cache files.
#include "datasets/pFIBDataInfo.h"

#include "client/FIBQuery.h"
#include "client/pFIBCacheQueries.h"
#include "platform/Files.h"
#include "platform/IntText.h"
#include "platform/Streams.h"

#include <algorithm>
#include <functional>
#include <filesystem>

namespace qnl {

namespace {

// Each cache file starts with its magic and version. A file whose magic or version differs makes
// loading answer false, so a change to an entry layout needs a new version number here.
constexpr const char* TableFileMagic = "FIB$MCF";
constexpr int32_t TableFileVersion = 6;
constexpr const char* DataSetFileMagic = "FIB$MCFDS";
constexpr int32_t DataSetFileVersion = 1;
constexpr const char* ErrorFileMagic = "FIB$Error_messages";
constexpr int32_t ErrorFileVersion = 1;
// A cache file above this is not a cache file of ours: it is not read.
constexpr int64_t MaxCacheFileSize = 256LL << 20;
// The fewest bytes an entry can take, to bound the counts a file claims.
constexpr int64_t MinTableEntry = 4 + 4 + 4 + 1 + 4 + 4 + 4 + 4;
// Each bound must stay at or below the bytes a real entry takes. A higher bound makes ReadCount
// refuse a file that is whole.
constexpr int64_t MinFieldEntry = 4 + 6 + 4 + 4 + 6 * 4;
constexpr int64_t MinDataSetEntry = 4 + 4 + 4 + 5 * 4 + 5 * 4 + 1;
constexpr int64_t MinGroupEntry = 4 + 4;
constexpr int64_t MinMessageEntry = 4 + 4 + 4;

// A count read from the file, refused when the bytes left cannot hold that many entries.
int32_t ReadCount(TStream& Stream, int64_t MinEntry) {
    // For example, with 100 bytes left and MinTableEntry at 29, the limit is 100 / 29 = 3, so a
    // claimed count of 4 throws. Dividing the bytes left, rather than multiplying the count by the
    // entry size, keeps the test from overflowing.
    const int32_t count = ReadInt32(Stream);
    if (count < 0 || count > (Stream.Size() - Stream.Position()) / MinEntry)
        throw EStreamError("A count of the cache claims " + std::to_string(count) + " entries, more than the file holds");
    return count;
}

// Writes the file for the owner alone; a failed write keeps the old file whole. Answers why it
// was not written, or that it was written with another group; empty otherwise.
std::string WriteCacheFile(const std::string& FileName, const std::string& Bytes) {
    std::string note;
    // Mode 0600 leaves the file readable and writable by its owner only. When both are set, the
    // failure text wins over the note.
    const std::string why = WriteFileReplacing(FileName, Bytes, 0600, &note);
    return why.empty() ? note : why;
}

// Deletes the file of an empty collection; failures are dropped.
void RemoveCacheFile(const std::string& FileName) {
    std::error_code ec;
    // The error_code overload keeps remove from throwing, so a file that is already missing is not
    // an error.
    std::filesystem::remove(FileName, ec);
}

// The whole file in memory; false when it is missing, unreadable or too large to be ours.
bool ReadCacheFile(const std::string& FileName, TMemoryStream& Bytes) {
    if (!FileExists(FileName)) return false;
    try {
        TFileStream file(FileName, TFileMode::fmOpenRead);
        // The size is checked before loading so that an oversized file is never copied into
        // memory.
        if (file.Size() > MaxCacheFileSize) return false;
        Bytes.LoadFromStream(file);
        // Rewinds so that the reader starts at the magic.
        Bytes.SetPosition(0);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Writes the file through Write, or deletes it for an empty store. A failure keeps the old file
// and is answered (as WriteCacheFile answers).
std::string SaveCache(const std::string& FileName, bool Empty, const std::function<void(TStream&)>& Write) {
    if (Empty) {
        RemoveCacheFile(FileName);
        // An empty store counts as saved even when the removal failed.
        return {};
    }
    try {
        TMemoryStream out;
        // The bytes are built in memory first, so a Write that throws leaves the file on disk
        // untouched.
        Write(out);
        return WriteCacheFile(FileName, out.Bytes());
    } catch (const std::exception& e) {
        return "Cannot write the file " + FileName + ": " + e.what();   // the old file stays
    }
}

// Runs Read over the whole file; false when the file is missing or unreadable, or Read fails
// or raises (a cut or hostile file).
bool LoadCache(const std::string& FileName, const std::function<bool(TMemoryStream&)>& Read) {
    TMemoryStream in;
    if (!ReadCacheFile(FileName, in)) return false;
    try {
        // Throws from Read, such as the EStreamError of ReadCount or a read past the end, become
        // false here.
        return Read(in);
    } catch (const std::exception&) {
        return false;
    }
}

// The magic either bare (its own bytes) or as a length-prefixed text.
bool ReadMagic(TMemoryStream& Stream, const std::string& Magic) {
    // Two layouts are accepted. If the raw bytes do not match, the position is still at start, and
    // ReadText tries the length-prefixed form from there. The writers in this file use the
    // prefixed form through WriteText.
    const int64_t start = Stream.Position();
    if (Stream.Size() - start >= static_cast<int64_t>(Magic.size()) &&
        Magic.compare(0, Magic.size(), Stream.Memory() + start, Magic.size()) == 0) {
        Stream.SetPosition(start + static_cast<int64_t>(Magic.size()));
        return true;
    }
    return ReadText(Stream) == Magic;
}

// A list is stored as one text joined by its line breaks. ReadLines splits it back, so the SQL
// lists keep their lines.
void WriteLines(TStream& Stream, const TStringList& Lines) { WriteText(Stream, Lines.Text()); }

void ReadLines(TStream& Stream, TStringList& Lines) { Lines.SetText(ReadText(Stream)); }

} // namespace

std::string CacheFileName(const std::string& FileName, const std::string& Extension) {
    // For example, "db/schema.fdb" with ".dt" gives "db/schema.dt". A name without an extension
    // gets one appended.
    return std::filesystem::path(FileName).replace_extension(Extension).string();
}

// ---- The table-information file ----

void TpFIBTableInfo::SaveToStream(TStream& Stream) const {
    WriteText(Stream, FDBName);
    WriteText(Stream, FTableName);
    WriteBool(Stream, FWithFieldRepository);
    WriteInt32(Stream, FFormatNumber);
    WriteInt32(Stream, FFIBVersion);
    WriteText(Stream, FPrimaryKeyFields);
    // The field count goes before the entries and is read back through ReadCount with
    // MinFieldEntry. The order of writes here must match LoadFromStream line for line.
    WriteInt32(Stream, static_cast<int32_t>(FFields.size()));
    for (const auto& [name, field] : FFields) {
        WriteText(Stream, name);
        field->SaveToStream(Stream);
    }
}

void TpFIBTableInfo::LoadFromStream(TStream& Stream) {
    FDBName = ReadText(Stream);
    FTableName = ReadText(Stream);
    FWithFieldRepository = ReadBool(Stream);
    FFormatNumber = ReadInt32(Stream);
    FFIBVersion = ReadInt32(Stream);
    FPrimaryKeyFields = ReadText(Stream);
    const int32_t count = ReadCount(Stream, MinFieldEntry);
    // Cleared only after the count is accepted. A throw later in the loop leaves the fields partly
    // read, but LoadFromFile then drops the whole table.
    FFields.clear();
    for (int32_t i = 0; i < count; ++i) {
        std::string name = ReadText(Stream);
        auto field = std::make_unique<TpFIBFieldInfo>();
        field->LoadFromStream(Stream);
        FFields.emplace_back(std::move(name), std::move(field));
    }
    NeedsCheck = true;
}

std::string TpFIBTableInfoCollect::SaveToFile(const std::string& FileName) {
    // The lock is held for the whole write, so the collection cannot change in the middle of the
    // file.
    std::lock_guard lock(FLock);
    return SaveCache(FileName, FTables.empty(), [&](TStream& out) {
        WriteText(out, TableFileMagic);
        WriteInt32(out, TableFileVersion);
        // Stamp is the transaction id taken at the last load with a database. LoadFromFile
        // compares it against the current id.
        WriteInt32(out, Stamp);
        WriteInt32(out, static_cast<int32_t>(FTables.size()));
        for (const auto& info : FTables) {
            WriteText(out, info->TableName());
            info->SaveToStream(out);
        }
    });
}

bool TpFIBTableInfoCollect::LoadFromFile(const std::string& FileName, TFIBDatabase* Database) {
    std::lock_guard lock(FLock);
    // Cleared before reading, so any failure leaves the collection empty rather than holding the
    // former tables.
    FTables.clear();
    return LoadCache(FileName, [&](TMemoryStream& in) {
        if (!ReadMagic(in, TableFileMagic) || ReadInt32(in) != TableFileVersion) return false;
        const int32_t fileStamp = ReadInt32(in);
        if (Database) {
            TFIBTransaction* tr = Database->GetInternalTransaction();
            // The internal transaction is started when needed because the current id is read from
            // it.
            if (!tr->Active()) tr->StartTransaction();
            Stamp = tr->GetTransactionID();
            // Transaction ids are unsigned: a file of a database whose counter was higher than
            // now's (it was replaced since) describes another database.
            if (static_cast<uint32_t>(Stamp) < static_cast<uint32_t>(fileStamp)) return true;
        }
        // This point is reached only without a database, or when the file's stamp is not above the
        // current id. For example, a file stamp of 5000 against a current id of 1200 returns true
        // above with nothing loaded. The unsigned casts keep ids past 2^31, stored as negative
        // int32 values, in order.
        const int32_t count = ReadCount(in, MinTableEntry);
        std::vector<std::unique_ptr<TpFIBTableInfo>> tables;
        for (int32_t i = 0; i < count; ++i) {
            // The key is dropped because LoadFromStream reads the table name again from the entry
            // itself.
            ReadText(in);   // the key: the table's name as listed
            auto info = std::make_unique<TpFIBTableInfo>();
            info->LoadFromStream(in);
            tables.push_back(std::move(info));
        }
        // Replaced only after every entry has read through, so a throw never installs a partial
        // list.
        FTables = std::move(tables);
        return true;
    });
}

// ---- Data-set information ----

void TpDataSetInfo::SaveToStream(TStream& Stream) const {
    WriteText(Stream, DBName);
    WriteInt32(Stream, FIBVersion);
    // The layout is five SQL lists, then five texts, then the flag. LoadFromStream reads them in
    // the same order, so both must change together.
    for (const TStringList* lines : {&SelectSQL, &InsertSQL, &UpdateSQL, &DeleteSQL, &RefreshSQL}) WriteLines(Stream, *lines);
    for (const std::string* text : {&KeyField, &NameGenerator, &Description, &UpdateTableName, &Conditions})
        WriteText(Stream, *text);
    WriteBool(Stream, UpdateOnlyModifiedFields);
}

void TpDataSetInfo::LoadFromStream(TStream& Stream) {
    DBName = ReadText(Stream);
    FIBVersion = ReadInt32(Stream);
    for (TStringList* lines : {&SelectSQL, &InsertSQL, &UpdateSQL, &DeleteSQL, &RefreshSQL}) ReadLines(Stream, *lines);
    for (std::string* text : {&KeyField, &NameGenerator, &Description, &UpdateTableName, &Conditions})
        *text = ReadText(Stream);
    UpdateOnlyModifiedFields = ReadBool(Stream);
    NeedsCheck = true;
}

bool TpDataSetInfo::ReadFromRepository(TFIBTransaction& Transaction, int32_t DataSetID) {
    // The deleter hands the query back on every exit, including a throw from ExecQuery.
    const std::unique_ptr<TFIBQuery, decltype(&FreeQueryForUse)> q(
        GetQueryForUse(&Transaction, "SELECT * FROM FIB$DATASETS_INFO WHERE DS_ID=:DS_ID"), &FreeQueryForUse);
    if (!q) throw Exception("No pooled statement for FIB$DATASETS_INFO");
    q->SetOptions(SetOf<TpFIBQueryOptions>(qoStartTransaction));
    q->ParamByName("DS_ID").SetAsInteger(DataSetID);
    q->ExecQuery();
    // When no row has that id, false is returned and the members are left untouched.
    if (q->Eof()) {
        q->Close();
        return false;
    }
    // A column that is missing or null reads as an empty text.
    auto text = [&](const char* Column) {
        TFIBXSQLVAR* field = q->FindField(Column);
        return field && !field->GetIsNull() ? field->GetAsString() : std::string();
    };
    SelectSQL.SetText(text("SELECT_SQL"));
    UpdateSQL.SetText(text("UPDATE_SQL"));
    InsertSQL.SetText(text("INSERT_SQL"));
    DeleteSQL.SetText(text("DELETE_SQL"));
    RefreshSQL.SetText(text("REFRESH_SQL"));
    KeyField = text("KEY_FIELD");
    NameGenerator = text("NAME_GENERATOR");
    Description = text("DESCRIPTION");
    // The newer columns, when the row has them.
    if (TFIBXSQLVAR* version = q->FindField("FIB$VERSION")) FIBVersion = version->GetAsInteger();
    if (q->FindField("UPDATE_TABLE_NAME")) UpdateTableName = text("UPDATE_TABLE_NAME");
    // Only the value 1 counts as true; 0, 2 and other values give false.
    if (TFIBXSQLVAR* only = q->FindField("UPDATE_ONLY_MODIFIED_FIELDS")) UpdateOnlyModifiedFields = only->GetAsInteger() == 1;
    if (q->FindField("CONDITIONS")) Conditions = text("CONDITIONS");
    q->Close();
    return true;
}

TpDataSetInfo* TpDataSetInfoCollect::FindInfo(int32_t DataSetID, const std::string& DBName) {
    std::lock_guard lock(FLock);
    // A linear scan on the pair of id and database name, so the same id can be held once for each
    // database.
    for (const auto& [id, info] : FInfos)
        if (id == DataSetID && info->DBName == DBName) return info.get();
    return nullptr;
}

TpDataSetInfo* TpDataSetInfoCollect::AddInfo(int32_t DataSetID, std::unique_ptr<TpDataSetInfo> Info) {
    std::lock_guard lock(FLock);
    // Info must not be null, since its DBName is read. An entry with the same id and database name
    // is replaced, and any pointer handed out for it earlier no longer points to a live entry.
    std::erase_if(FInfos, [&](const auto& e) { return e.first == DataSetID && e.second->DBName == Info->DBName; });
    FInfos.emplace_back(DataSetID, std::move(Info));
    return FInfos.back().second.get();
}

void TpDataSetInfoCollect::Clear() {
    std::lock_guard lock(FLock);
    FInfos.clear();
}

int TpDataSetInfoCollect::Count() {
    std::lock_guard lock(FLock);
    return static_cast<int>(FInfos.size());
}

std::string TpDataSetInfoCollect::SaveToFile(const std::string& FileName) {
    std::lock_guard lock(FLock);
    return SaveCache(FileName, FInfos.empty(), [&](TStream& out) {
        WriteText(out, DataSetFileMagic);
        WriteInt32(out, DataSetFileVersion);
        WriteInt32(out, static_cast<int32_t>(FInfos.size()));
        for (const auto& [id, info] : FInfos) {
            // The id is stored as text. LoadFromFile parses it with TryStrToInt and rejects the
            // whole file when it is not a number.
            WriteText(out, std::to_string(id));
            info->SaveToStream(out);
        }
    });
}

bool TpDataSetInfoCollect::LoadFromFile(const std::string& FileName) {
    std::lock_guard lock(FLock);
    // As with the table file, the store is emptied first, and a failed read leaves it empty.
    FInfos.clear();
    return LoadCache(FileName, [&](TMemoryStream& in) {
        if (!ReadMagic(in, DataSetFileMagic) || ReadInt32(in) != DataSetFileVersion) return false;
        const int32_t count = ReadCount(in, MinDataSetEntry);
        std::vector<std::pair<int32_t, std::unique_ptr<TpDataSetInfo>>> infos;
        for (int32_t i = 0; i < count; ++i) {
            const std::string key = ReadText(in);
            int32_t id = 0;
            if (!TryStrToInt(key, id)) throw EStreamError("A data-set id of the cache is not a number: " + key);
            auto info = std::make_unique<TpDataSetInfo>();
            info->LoadFromStream(in);
            infos.emplace_back(id, std::move(info));
        }
        FInfos = std::move(infos);
        return true;
    });
}

// ---- Error messages ----

namespace {

// Binary search with a case-insensitive order. It needs the vector sorted by CompareText, which
// AddErrorMessage keeps by inserting at the found place. Callers then use SameText to tell a match
// from a mere insertion point.
template <class T>
auto FindByName(std::vector<T>& Items, const std::string& Name, const auto& NameOf) {
    return std::lower_bound(Items.begin(), Items.end(), Name,
                            [&](const T& item, const std::string& key) { return CompareText(NameOf(item), key) < 0; });
}

} // namespace

void TpErrorMessagesCollect::AddErrorMessage(const std::string& Group, const std::string& Name, int32_t Version,
                                             const std::string& Text) {
    std::unique_lock lock(FLock);
    auto group = FindByName(FGroups, Group, [](const TGroup& g) -> const std::string& { return g.Name; });
    // For example, with groups "A" and "C", adding "b" finds "C", which does not match, so the new
    // group goes before it, giving "A", "b", "C".
    if (group == FGroups.end() || !SameText(group->Name, Group)) group = FGroups.insert(group, TGroup{Group, {}});
    auto& messages = group->Messages;
    auto message = FindByName(messages, Name, [](const auto& m) -> const std::string& { return m.first; });
    if (message == messages.end() || !SameText(message->first, Name)) {
        messages.insert(message, {Name, TpErrorMessage{Text, Version}});
    } else if (message->second.Version < Version) {
        message->second = TpErrorMessage{Text, Version};
    }
}

std::optional<TpErrorMessage> TpErrorMessagesCollect::FindErrorMessage(const std::string& Group, const std::string& Name) {
    // A shared lock lets lookups run together, while the writers above take it exclusively.
    std::shared_lock lock(FLock);
    auto group = FindByName(FGroups, Group, [](const TGroup& g) -> const std::string& { return g.Name; });
    if (group == FGroups.end() || !SameText(group->Name, Group)) return std::nullopt;
    auto message = FindByName(group->Messages, Name, [](const auto& m) -> const std::string& { return m.first; });
    if (message == group->Messages.end() || !SameText(message->first, Name)) return std::nullopt;
    // The message is returned as a copy, so the caller can keep it after the lock is released.
    return message->second;
}

void TpErrorMessagesCollect::Clear() {
    std::unique_lock lock(FLock);
    FGroups.clear();
}

int TpErrorMessagesCollect::GroupCount() {
    std::shared_lock lock(FLock);
    return static_cast<int>(FGroups.size());
}

std::string TpErrorMessagesCollect::SaveToFile(const std::string& FileName) {
    std::shared_lock lock(FLock);
    return SaveCache(FileName, FGroups.empty(), [&](TStream& out) {
        // This file puts the version before the magic, unlike the other two, and LoadFromFile
        // reads it in this order.
        WriteInt32(out, ErrorFileVersion);
        WriteText(out, ErrorFileMagic);
        WriteInt32(out, Stamp);
        WriteInt32(out, static_cast<int32_t>(FGroups.size()));
        for (const TGroup& group : FGroups) {
            WriteText(out, group.Name);
            WriteInt32(out, static_cast<int32_t>(group.Messages.size()));
            for (const auto& [name, message] : group.Messages) {
                // Each message is stored as version, then name, then text.
                WriteInt32(out, message.Version);
                WriteText(out, name);
                WriteText(out, message.Text);
            }
        }
    });
}

bool TpErrorMessagesCollect::LoadFromFile(const std::string& FileName) {
    // Read whole before anything changes: a bad file leaves the store as it was.
    struct TRead {
        std::string Group, Name, Text;
        int32_t Version;
    };
    std::vector<TRead> read;
    int32_t stamp = 0;
    const bool good = LoadCache(FileName, [&](TMemoryStream& in) {
        // The magic is compared only as a length-prefixed text here, not through ReadMagic.
        if (ReadInt32(in) != ErrorFileVersion || ReadText(in) != ErrorFileMagic) return false;
        stamp = ReadInt32(in);
        const int32_t groups = ReadCount(in, MinGroupEntry);
        for (int32_t g = 0; g < groups; ++g) {
            const std::string group = ReadText(in);
            const int32_t messages = ReadCount(in, MinMessageEntry);
            for (int32_t m = 0; m < messages; ++m) {
                TRead r;
                r.Group = group;
                r.Version = ReadInt32(in);
                r.Name = ReadText(in);
                r.Text = ReadText(in);
                read.push_back(std::move(r));
            }
        }
        return true;
    });
    // The store is cleared only after a full read, so a bad file returns false with the old
    // messages and stamp in place.
    if (!good) return false;
    Clear();
    Stamp = stamp;
    // Going through AddErrorMessage restores the sorted order and merges duplicate names, so a
    // file that repeats a name keeps its highest version.
    for (const TRead& r : read) AddErrorMessage(r.Group, r.Name, r.Version, r.Text);
    return true;
}

// ---- Process-wide stores and the database's way to the files ----

TpDataSetInfoCollect& DataSetInfoCache() {
    // A function-local static is built on first call, and C++ makes that first construction happen
    // once even across threads.
    static TpDataSetInfoCollect cache;
    return cache;
}

TpErrorMessagesCollect& ErrorMessageCache() {
    static TpErrorMessagesCollect cache;
    return cache;
}

TpStoredProcCollect& StoredProcInfoCache() {
    static TpStoredProcCollect cache;
    return cache;
}

bool InstallSchemaCacheFiles() {
    TSchemaCacheFiles& files = SchemaCacheFiles();
    // Saves all three files, where the table file uses FileName itself and the others swap in
    // ".dt" and ".err". A failure in one does not stop the others, and the failure texts are
    // joined with CRLF.
    files.Save = [](const std::string& FileName) {
        std::string said;
        for (const std::string& text : {TableInfoCache().SaveToFile(FileName),
                                        DataSetInfoCache().SaveToFile(CacheFileName(FileName, ".dt")),
                                        ErrorMessageCache().SaveToFile(CacheFileName(FileName, ".err"))})
            if (!text.empty()) said += (said.empty() ? "" : "\r\n") + text;
        return said;
    };
    files.Load = [](const std::string& FileName, bool Validate, TFIBDatabase* Database) {
        // A database that cannot tell its stamp makes the file count as absent.
        const bool existed = TableInfoCache().LoadFromFile(FileName, Database);
        DataSetInfoCache().LoadFromFile(CacheFileName(FileName, ".dt"));
        ErrorMessageCache().LoadFromFile(CacheFileName(FileName, ".err"));
        // The flags are set even when a load failed.
        TableInfoCache().ValidateOnUse = Validate;
        DataSetInfoCache().ValidateOnUse = Validate;
        return existed;
    };
    files.Validate = [](TFIBDatabase* Database, const std::function<void(const std::string&, bool&)>& Accept) {
        // Only the table-information cache is validated against the database.
        TableInfoCache().ValidateSchemaCache(Database, Accept);
    };
    // Installation always answers true.
    return true;
}

} // namespace qnl
