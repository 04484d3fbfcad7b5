// The local cache files of the table information, the data-set information and the error
// messages: written and read back, bad files taken as absent (every cut of a good file among
// them), a failed write keeping the old file, and the extended database loading them when it
// connects. Data-set rows are written by isql and read by the repository reader.
#include "datasets/pFIBDataInfo.h"

#include "DataSetKit.h"
#include "client/pFIBDatabase.h"
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qnl {
namespace {

namespace fs = std::filesystem;

// Table T carries a column default and a blob column, and FIB$DATASETS_INFO is created in its
// older shape, without FIB$VERSION, UPDATE_TABLE_NAME, UPDATE_ONLY_MODIFIED_FIELDS and CONDITIONS.
// Row 1 is what DataSetRowsWrittenByIsqlAreRead reads before it adds those columns.
const char* const DataInfoFilesDdl = R"(
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20) DEFAULT 'n', MEMO BLOB SUB_TYPE TEXT);
CREATE TABLE FIB$DATASETS_INFO (DS_ID INTEGER NOT NULL PRIMARY KEY, DESCRIPTION VARCHAR(40),
  SELECT_SQL BLOB SUB_TYPE TEXT, UPDATE_SQL BLOB SUB_TYPE TEXT, INSERT_SQL BLOB SUB_TYPE TEXT,
  DELETE_SQL BLOB SUB_TYPE TEXT, REFRESH_SQL BLOB SUB_TYPE TEXT, NAME_GENERATOR VARCHAR(68), KEY_FIELD VARCHAR(68));
INSERT INTO FIB$DATASETS_INFO (DS_ID, DESCRIPTION, SELECT_SQL, KEY_FIELD, NAME_GENERATOR)
  VALUES (1, 'old', 'SELECT * FROM T', 'ID', 'G_T');
COMMIT;
)";

// Reads the whole file in binary. A missing file gives an empty string, because the failed stream
// leaves the iterator already at its end.
std::string FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so a shorter bad file fully replaces a longer good one and leaves none of its
// tail behind. The temporary stream is flushed and closed at the end of the statement.
void WriteBytes(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

// Four little-endian bytes, least significant first, the way the cache formats store integers: 6
// gives 06 00 00 00, and -1, through the unsigned cast, gives FF FF FF FF.
std::string Int32(int32_t Value) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(Value) >> (8 * i)) & 0xFF);
    return s;
}

// A length-prefixed text as the files hold it, for example Text("FIB$MCF") is 4 + 7 = 11 bytes.
std::string Text(const std::string& Value) { return Int32(static_cast<int32_t>(Value.size())) + Value; }

class pFIBDataInfoFilesTest : public test::DataSetKit {
protected:
    // The stores are reached through shared accessors that outlive a test, so they are emptied
    // before and after it. The folder name holds a dot, which the saved file names must keep.
    void SetUp() override {
        OpenDatabase(DataInfoFilesDdl);
        ClearCaches();
        CacheName = (fs::path(Dir.Path()) / "cache.v1" / "schema").string();
        fs::create_directory(fs::path(Dir.Path()) / "cache.v1");
    }
    void TearDown() override {
        ClearCaches();
        test::DataSetKit::TearDown();
    }
    // Stamp and ValidateOnUse are reset as well as the entries. A load sets ValidateOnUse, and the
    // table store's Stamp decides whether its file is accepted for a database.
    static void ClearCaches() {
        TableInfoCache().Clear();
        TableInfoCache().Stamp = 0;
        TableInfoCache().ValidateOnUse = false;
        DataSetInfoCache().Clear();
        DataSetInfoCache().ValidateOnUse = false;
        ErrorMessageCache().Clear();
    }
    // One entry in each store.
    void FillCaches() {
        // The table description is read from the database. The data-set entry carries a CRLF
        // inside its SQL and a two-byte UTF-8 character in its description, so both must survive
        // the file byte for byte.
        ASSERT_NE(TableInfoCache().GetTableInfo(&Database, "T", false), nullptr);
        auto info = std::make_unique<TpDataSetInfo>();
        info->DBName = Database.DBName();
        info->FIBVersion = 3;
        info->SelectSQL.SetText("SELECT *\r\nFROM T");
        info->KeyField = "ID";
        info->NameGenerator = "G_T";
        info->Description = "d\xC3\xA9";
        info->UpdateTableName = "T";
        info->UpdateOnlyModifiedFields = true;
        info->Conditions = "c=1";
        DataSetInfoCache().AddInfo(7, std::move(info));
        ErrorMessageCache().Stamp = 12;
        // The second message differs only by case and has a lower version, so "duplicate key"
        // stays. The third has an empty text, which must still round-trip.
        ErrorMessageCache().AddErrorMessage("Keys", "PK_T", 2, "duplicate key");
        ErrorMessageCache().AddErrorMessage("keys", "pk_t", 1, "older");
        ErrorMessageCache().AddErrorMessage("Keys", "FK", 1, "");
    }
    // CacheName has no extension, so ".dt" and ".err" are appended beside it in the same folder.
    std::string DataSetFile() const { return CacheName + ".dt"; }
    std::string ErrorFile() const { return CacheName + ".err"; }

    test::TempDir Dir;
    std::string CacheName;
};

TEST(CacheFileName, ReplacesOnlyTheFileNamesExtension) {
    const struct {
        const char* Name;
        const char* Extension;
        const char* Expected;
    } cases[] = {
        {"dir.v1/cache", ".dt", "dir.v1/cache.dt"},
        {"dir.v1/cache.fdc", ".err", "dir.v1/cache.err"},
        {"/a/b.c/d.e", ".dt", "/a/b.c/d.dt"},
        {"cache", ".err", "cache.err"},
    };
    // Only the last path component's extension is replaced: "/a/b.c/d.e" keeps "b.c" and becomes
    // "/a/b.c/d.dt", and a name without an extension simply gains one.
    for (const auto& c : cases) EXPECT_EQ(CacheFileName(c.Name, c.Extension), c.Expected) << c.Name;
}

// The add of "two again" with an equal version and of "one" with a lower version both leave "two".
// Only version 3 replaces it, and all four adds fall into a single group.
TEST(ErrorMessages, TheHigherVersionKeepsItsTextAndNamesIgnoreCase) {
    TpErrorMessagesCollect store;
    store.AddErrorMessage("G", "N", 2, "two");
    store.AddErrorMessage("g", "n", 1, "one");
    store.AddErrorMessage("G", "N", 2, "two again");
    ASSERT_TRUE(store.FindErrorMessage("g", "N"));
    EXPECT_EQ(store.FindErrorMessage("g", "N")->Text, "two");
    store.AddErrorMessage("G", "n", 3, "three");
    EXPECT_EQ(store.FindErrorMessage("G", "N")->Text, "three");
    EXPECT_EQ(store.FindErrorMessage("G", "N")->Version, 3);
    EXPECT_FALSE(store.FindErrorMessage("G", "other"));
    EXPECT_FALSE(store.FindErrorMessage("H", "N"));
    EXPECT_EQ(store.GroupCount(), 1);
}

TEST_F(pFIBDataInfoFilesTest, TheThreeFilesRoundTripAndAreTheOwnersAlone) {
    FillCaches();
    TableInfoCache().Stamp = 1;
    // Saving with Stamp 1 puts that stamp into the table file's header, the last Int32(1) of the
    // 23 bytes checked below.
    TFIBDatabase::SaveSchemaCacheFiles(CacheName);
    for (const std::string& file : {CacheName, DataSetFile(), ErrorFile()}) {
        struct stat st{};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        // Only the owner may read or write each file (0600).
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    // Nothing else is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(Dir.Path()) / "cache.v1"), fs::directory_iterator()), 3);
    // The files begin with their magic as the formats say.
    EXPECT_EQ(FileBytes(CacheName).substr(0, 23), Text("FIB$MCF") + Int32(6) + Int32(1) + Int32(1));
    // 21 bytes is Text("FIB$MCFDS") at 13 bytes plus two counts. In the error file, 34 bytes is
    // the version (4), then Text("FIB$Error_messages") (4 + 18), then stamp 12 and one group.
    EXPECT_EQ(FileBytes(DataSetFile()).substr(0, 21), Text("FIB$MCFDS") + Int32(1) + Int32(1));
    EXPECT_EQ(FileBytes(ErrorFile()).substr(0, 34), Int32(1) + Text("FIB$Error_messages") + Int32(12) + Int32(1));

    TpFIBTableInfo* before = TableInfoCache().FindTableInfo(Database.DBName(), "T");
    ASSERT_NE(before, nullptr);
    // The default as read from the database, to compare with the one read back from the file.
    const std::string defaultBefore = before->FieldInfo("NAME")->DefaultValue;
    ClearCaches();
    // A successful load marks each store for validation on use and each loaded entry as needing a
    // check.
    ASSERT_TRUE(TFIBDatabase::LoadSchemaCacheFiles(CacheName, true, &Database));
    EXPECT_TRUE(TableInfoCache().ValidateOnUse);
    EXPECT_TRUE(DataSetInfoCache().ValidateOnUse);
    TpFIBTableInfo* table = TableInfoCache().FindTableInfo(Database.DBName(), "T");
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->NeedsCheck);
    EXPECT_EQ(table->FieldCount(), 3);
    ASSERT_NE(table->FieldInfo("NAME"), nullptr);
    EXPECT_EQ(table->FieldInfo("NAME")->DefaultValue, defaultBefore);
    EXPECT_FALSE(table->FieldInfo("MEMO")->UsableInWhere);
    EXPECT_TRUE(table->IsActual(&Database));

    TpDataSetInfo* info = DataSetInfoCache().FindInfo(7, Database.DBName());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->NeedsCheck);
    EXPECT_EQ(info->FIBVersion, 3);
    // The SQL comes back as its lines, each ended with CRLF, so a trailing "\r\n" is added.
    EXPECT_EQ(info->SelectSQL.Text(), "SELECT *\r\nFROM T\r\n");
    EXPECT_EQ(info->InsertSQL.Count(), 0);
    EXPECT_EQ(info->KeyField, "ID");
    EXPECT_EQ(info->NameGenerator, "G_T");
    EXPECT_EQ(info->Description, "d\xC3\xA9");
    EXPECT_EQ(info->UpdateTableName, "T");
    EXPECT_TRUE(info->UpdateOnlyModifiedFields);
    EXPECT_EQ(info->Conditions, "c=1");

    EXPECT_EQ(ErrorMessageCache().Stamp, 12);
    // The lookup differs in case from both stored names and still finds the entry.
    ASSERT_TRUE(ErrorMessageCache().FindErrorMessage("KEYS", "pk_t"));
    EXPECT_EQ(ErrorMessageCache().FindErrorMessage("KEYS", "pk_t")->Text, "duplicate key");
    EXPECT_EQ(ErrorMessageCache().FindErrorMessage("Keys", "FK")->Version, 1);

    // Saving empty stores deletes their files.
    ClearCaches();
    // Saving stores that are all empty removes their files instead of writing empty ones.
    TFIBDatabase::SaveSchemaCacheFiles(CacheName);
    for (const std::string& file : {CacheName, DataSetFile(), ErrorFile()}) EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(pFIBDataInfoFilesTest, BadFilesAreTakenAsAbsent) {
    FillCaches();
    TFIBDatabase::SaveSchemaCacheFiles(CacheName);
    struct Loader {
        std::string File;
        size_t CountOffset;   // of the first count after the header
        size_t VersionOffset;   // of the format version
        std::function<bool()> Load;
        std::function<bool()> Empty;
    };
    // The offsets follow from the header bytes above. In the table file the version (6) sits at
    // 11, after the 11-byte magic, and the first count at 19. In the data-set file the version is
    // at 13 and the count at 17. In the error file the version leads at 0, and the count comes at
    // 30, after the 22-byte magic and the stamp.
    const std::vector<Loader> loaders = {
        {CacheName, 19, 11, [&] { return TableInfoCache().LoadFromFile(CacheName, &Database); },
         [] { return TableInfoCache().Count() == 0; }},
        {DataSetFile(), 17, 13, [&] { return DataSetInfoCache().LoadFromFile(DataSetFile()); },
         [] { return DataSetInfoCache().Count() == 0; }},
        {ErrorFile(), 30, 0, [&] { return ErrorMessageCache().LoadFromFile(ErrorFile()); },
         [] { return ErrorMessageCache().GroupCount() == 0; }},
    };
    for (const Loader& l : loaders) {
        const std::string good = FileBytes(l.File);
        ASSERT_GT(good.size(), 20u) << l.File;
        std::vector<std::pair<std::string, std::string>> bad = {
            {"garbage", std::string(300, '\xA5')},
            // A count that claims more entries than the file could hold.
            {"oversized count", good.substr(0, l.CountOffset) + Int32(INT32_MAX) + std::string(64, '\0')},
            // A text that claims 2 GB.
            {"oversized text", good.substr(0, 4) + Int32(INT32_MAX) + "x"},
        };
        // A format newer or older than the program's is not read as its own.
        for (int32_t step : {1, -1}) {
            std::string other = good;
            int32_t version = 0;
            // Rebuilds the stored version little-endian, the reverse of Int32: bytes 06 00 00 00
            // give 6, and the two bad files then hold 7 and 5.
            for (int i = 3; i >= 0; --i) version = version << 8 | static_cast<unsigned char>(good[l.VersionOffset + static_cast<size_t>(i)]);
            other.replace(l.VersionOffset, 4, Int32(version + step));
            bad.emplace_back("format version " + std::to_string(version + step), other);
        }
        // Every proper prefix, from the empty file up to one byte short, must fail to load.
        for (size_t cut = 0; cut < good.size(); ++cut) bad.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
        for (const auto& [what, bytes] : bad) {
            ClearCaches();
            WriteBytes(l.File, bytes);
            // Starts as true, so a throwing Load also fails the next expectation.
            bool loaded = true;
            // A load that fails must also leave its store empty, with no partly read entries.
            EXPECT_NO_THROW(loaded = l.Load()) << l.File << ": " << what;
            EXPECT_FALSE(loaded) << l.File << ": " << what;
            EXPECT_TRUE(l.Empty()) << l.File << ": " << what;
        }
        // A missing file loads as false, and the good bytes written back load again, so the
        // failures above came from the bytes.
        fs::remove(l.File);
        EXPECT_FALSE(l.Load()) << l.File << ": missing";
        WriteBytes(l.File, good);
        ClearCaches();
        EXPECT_TRUE(l.Load()) << l.File;
        EXPECT_FALSE(l.Empty()) << l.File;
    }
}

TEST_F(pFIBDataInfoFilesTest, AFileOfAReplacedDatabaseIsNotRead) {
    FillCaches();
    // Transaction ids are unsigned: a stamp above 2^31 is later than any id of this database.
    for (const int32_t stamp : {INT32_MAX, INT32_MIN + 5}) {
        TableInfoCache().Stamp = stamp;
        TableInfoCache().SaveToFile(CacheName);
        // The file itself is read, but its tables are dropped as belonging to another database.
        EXPECT_TRUE(TableInfoCache().LoadFromFile(CacheName, &Database)) << stamp;
        EXPECT_EQ(TableInfoCache().Count(), 0) << stamp;
        // Refills the store so the next stamp's save has a table to write.
        ASSERT_NE(TableInfoCache().GetTableInfo(&Database, "T", false), nullptr);
    }
    // Without a database the file is read whatever its stamp.
    TableInfoCache().SaveToFile(CacheName);
    // With no database there is no stamp to compare, so the one table is kept.
    EXPECT_TRUE(TableInfoCache().LoadFromFile(CacheName, nullptr));
    EXPECT_EQ(TableInfoCache().Count(), 1);
}

// A full disk stops the write of the new file: the old one stays whole and no temporary file is
// left. The file-size limit stands in for the full disk (it also binds root, who ignores folder
// permissions).
TEST_F(pFIBDataInfoFilesTest, AFailedWriteKeepsTheOldFile) {
    TpErrorMessagesCollect store;
    store.AddErrorMessage("G", "N", 1, "short");
    store.SaveToFile(ErrorFile());
    const std::string old = FileBytes(ErrorFile());
    store.AddErrorMessage("G", "N", 2, std::string(4096, 'x'));
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, it
    // makes the write fail with EFBIG ("File too large") instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 1024 bytes lets the old short file stand but cannot hold the 4096-character message.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string answer = store.SaveToFile(ErrorFile());
    // The limit is restored at once, before any expectation, so later writes are not bound by it.
    setrlimit(RLIMIT_FSIZE, &saved);
    // The refusal is answered, not dropped.
    EXPECT_EQ(answer, "Cannot write the file " + ErrorFile() + ": File too large; the file is left as it was.");
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(FileBytes(ErrorFile()), old);
    // Only the old file remains in the folder, so nothing partly written is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(Dir.Path()) / "cache.v1"), fs::directory_iterator()), 1);
    // A folder the user may not write to (root may write anywhere, so only for others).
    if (geteuid() != 0) {
        const fs::path folder = fs::path(Dir.Path()) / "cache.v1";
        // Read and execute only, so no new file can be created in the folder. The old file itself
        // stays writable, so it keeps its bytes only if the save never writes it in place.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        store.SaveToFile(ErrorFile());
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(FileBytes(ErrorFile()), old);
    }
    // An empty answer means the write succeeded, and the file now holds the longer message.
    EXPECT_EQ(store.SaveToFile(ErrorFile()), "");
    EXPECT_NE(FileBytes(ErrorFile()), old);
}

TEST_F(pFIBDataInfoFilesTest, TheExtendedDatabaseLoadsOnConnectAndSavesOnClose) {
    Database.Close();
    TpFIBDatabase db;
    db.SetDBName(Db->Path());
    db.ConnectParams().SetUserName("SYSDBA");
    db.SetSQLDialect(3);
    db.CacheSchemaOptions().LocalCacheFile = CacheName;
    db.CacheSchemaOptions().AutoLoadFromFile = true;
    db.CacheSchemaOptions().AutoSaveToFile = true;
    // Bad files never stop a connect.
    for (const std::string& file : {CacheName, DataSetFile(), ErrorFile()}) WriteBytes(file, std::string(40, '\xFF'));
    db.Open();
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(TableInfoCache().Count(), 0);
    ASSERT_NE(TableInfoCache().GetTableInfo(&db, "T", false), nullptr);
    ErrorMessageCache().AddErrorMessage("G", "N", 1, "text");
    // Closing saves the files, because AutoSaveToFile is set, holding the table read above and the
    // added message.
    db.Close();
    ClearCaches();
    // The reopen loads them again, with validation on use switched on.
    db.Open();
    EXPECT_EQ(TableInfoCache().Count(), 1);
    EXPECT_TRUE(TableInfoCache().ValidateOnUse);
    EXPECT_TRUE(ErrorMessageCache().FindErrorMessage("G", "N"));

    // With OnAcceptCacheSchema the loaded tables are judged by it, and the files written back.
    db.Close();
    int asked = 0;
    // The handler is asked once, for T, the only loaded table. Rejecting it leaves the table store
    // empty.
    db.OnAcceptCacheSchema = [&](const std::string& Name, bool& Accept) {
        ++asked;
        Accept = Name != "T";
    };
    db.Open();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(TableInfoCache().Count(), 0);
    db.Close();
}

// A cached table description validated on use notices new defaults of a column and of its
// domain, which Firebird makes without moving RDB$FORMAT: the insert takes the new defaults.
TEST_F(pFIBDataInfoFilesTest, ValidationOnUseNoticesANewDefaultOfAColumnAndOfItsDomain) {
    CommitElsewhere({"CREATE DOMAIN DNAME VARCHAR(20) DEFAULT 'old'"});
    CommitElsewhere({"CREATE TABLE T2 (ID INTEGER NOT NULL PRIMARY KEY, NAME DNAME, N2 VARCHAR(10) DEFAULT 'x')"});
    // RDB$FORMAT of T2 before its defaults change, to show below that the change leaves it as it
    // was.
    const std::vector<std::string> formatBefore =
        IsqlRows("SELECT '<<' || RDB$FORMAT || '>>' FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T2'");
    Database.Open();
    // Each insert gives only ID, so NAME and N2 must be filled from the defaults the data set
    // takes from the table description.
    auto insertRow = [&](int Id) {
        auto ds = NewDataSet("DS");
        ds->SetSelectSQL("SELECT ID, NAME, N2 FROM T2");
        ds->InsertSQL().SetText("INSERT INTO T2 (ID, NAME, N2) VALUES (?ID, ?NAME, ?N2)");
        Transaction.StartTransaction();
        ds->Open();
        ds->Insert();
        ds->FieldByName("ID")->SetAsInteger(Id);
        ds->Post();
        ds->Close();
        Transaction.Commit();
    };
    insertRow(1);
    // Saved while the cached description of T2 still holds 'old' and 'x'.
    TFIBDatabase::SaveSchemaCacheFiles(CacheName);
    CommitElsewhere({"ALTER DOMAIN DNAME SET DEFAULT 'new'", "ALTER TABLE T2 ALTER N2 SET DEFAULT 'y'"});
    ClearCaches();
    ASSERT_TRUE(TFIBDatabase::LoadSchemaCacheFiles(CacheName, true, &Database));
    ASSERT_NE(TableInfoCache().FindTableInfo(Database.DBName(), "T2"), nullptr);
    insertRow(2);
    // The format is unchanged, so the new defaults cannot have been noticed through a format
    // change.
    EXPECT_EQ(IsqlRows("SELECT '<<' || RDB$FORMAT || '>>' FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T2'"),
              formatBefore);
    EXPECT_EQ(IsqlRows("SELECT '<<' || ID || ' ' || NAME || ' ' || N2 || '>>' FROM T2 ORDER BY ID"),
              (std::vector<std::string>{"1 old x", "2 new y"}));
}

TEST_F(pFIBDataInfoFilesTest, DataSetRowsWrittenByIsqlAreRead) {
    TpDataSetInfo old;
    Transaction.StartTransaction();
    // Row 1 was inserted by the DDL into the older table shape.
    ASSERT_TRUE(old.ReadFromRepository(Transaction, 1));
    // SQL read from the blob comes back as lines, each ended with CRLF.
    EXPECT_EQ(old.SelectSQL.Text(), "SELECT * FROM T\r\n");
    EXPECT_EQ(old.KeyField, "ID");
    EXPECT_EQ(old.NameGenerator, "G_T");
    EXPECT_EQ(old.Description, "old");
    // The table has no FIB$VERSION column yet, so the version reads as 0 and the flag as false.
    EXPECT_EQ(old.FIBVersion, 0);
    EXPECT_FALSE(old.UpdateOnlyModifiedFields);
    TpDataSetInfo none;
    // A missing DS_ID answers false.
    EXPECT_FALSE(none.ReadFromRepository(Transaction, 2));
    Transaction.Rollback();
    Database.Close();

    // The newer columns, as the repository upgrade adds them.
    std::string out;
    // The columns are added and row 2 inserted through isql while the database is closed here.
    ASSERT_EQ(test::RunSql(*Db,
                           "ALTER TABLE FIB$DATASETS_INFO ADD FIB$VERSION INTEGER, ADD UPDATE_TABLE_NAME VARCHAR(68),"
                           " ADD UPDATE_ONLY_MODIFIED_FIELDS SMALLINT, ADD CONDITIONS BLOB SUB_TYPE 1 SEGMENT SIZE 80;"
                           "COMMIT;"
                           "INSERT INTO FIB$DATASETS_INFO (DS_ID, SELECT_SQL, UPDATE_SQL, FIB$VERSION, UPDATE_TABLE_NAME,"
                           " UPDATE_ONLY_MODIFIED_FIELDS, CONDITIONS) VALUES (2, 'SELECT 1 FROM RDB$DATABASE',"
                           " 'UPDATE T SET NAME=?NAME WHERE ID=?OLD_ID', 9, 'T', 1, 'c1=ID>0');"
                           "COMMIT;",
                           out),
              0)
        << out;
    Database.Open();
    Transaction.StartTransaction();
    TpDataSetInfo info;
    ASSERT_TRUE(info.ReadFromRepository(Transaction, 2));
    EXPECT_EQ(info.UpdateSQL.Text(), "UPDATE T SET NAME=?NAME WHERE ID=?OLD_ID\r\n");
    EXPECT_EQ(info.FIBVersion, 9);
    EXPECT_EQ(info.UpdateTableName, "T");
    EXPECT_TRUE(info.UpdateOnlyModifiedFields);
    EXPECT_EQ(info.Conditions, "c1=ID>0");
    // Row 2 was inserted without KEY_FIELD, and the NULL reads as an empty string.
    EXPECT_EQ(info.KeyField, "");
}

} // namespace
} // namespace qnl
