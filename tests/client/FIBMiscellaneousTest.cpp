// Blob routines, blob streams, swap files and their validation, against real databases of the
// embedded engine; isql-fb is the witness of what reached the server.
#include "client/FIBMiscellaneous.h"

#include "fixtures/FbFixture.h"
#include "tests/client/ErrorText.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace qnl {
namespace {

// --- Contents: a 251-byte binary base and a 97-character text base, repeated. Their lengths do
// not divide the segment lengths, so every segment starts at another place of the pattern.

std::string BinaryBase() {
    // The multiplier 97 is odd, so k * 97 is distinct modulo 256 for every k below 256, and the
    // 251 bytes are all different; k = 0 gives 13 and k = 1 gives 110.
    std::string base;
    for (int k = 0; k < 251; ++k) base += static_cast<char>((k * 97 + 13) % 256);
    return base;
}

std::string TextBase() {
    std::string base;
    // This covers the 95 printable characters from space to tilde, and the CR LF below brings the
    // base to the 97 characters named above.
    for (char c = ' '; c <= '~'; ++c) base += c;
    return base + "\r\n";
}

// Whole copies of Base are appended, and a final partial copy stops exactly at Length. With Base
// of 251 and Length 300 this is 251 bytes and then 49. Length 0 returns an empty string.
std::string Repeat(const std::string& Base, size_t Length) {
    std::string out;
    out.reserve(Length);
    while (out.size() < Length) out += Base.substr(0, Length - out.size());
    return out;
}

std::string BinaryPattern(size_t Length) { return Repeat(BinaryBase(), Length); }
std::string TextPattern(size_t Length) { return Repeat(TextBase(), Length); }

// The same contents written by isql-fb: RPAD of an empty blob with the base.
std::string SqlBinaryBase() {
    // Each byte becomes two uppercase hex digits inside a SQL binary literal, high nibble first;
    // the first byte, 13, is written as 0D.
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string literal = "x'";
    for (const char c : BinaryBase()) {
        literal += Hex[static_cast<unsigned char>(c) >> 4];
        literal += Hex[static_cast<unsigned char>(c) & 15];
    }
    return literal + "'";
}

std::string SqlTextBase() {
    std::string literal = "'";
    for (const char c : TextBase()) {
        // CR and LF cannot sit inside the quoted literal, so the loop stops there and they are
        // appended below as ASCII_CHAR calls.
        if (c == '\r' || c == '\n') break;
        // The base contains the apostrophe, which SQL quoting doubles.
        literal += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return literal + "' || ASCII_CHAR(13) || ASCII_CHAR(10)";
}

// Each size is both the ID of a REF row and the length of every blob in that row, so tests look
// rows up by the length they want.
const std::vector<int> Sizes = {0, 1, 65535, 65536, 200000};

struct TColumn {
    const char* Name;
    int SubType;
};
// The order matches the column order of the DDL below. Exec and Select bind parameters and results
// by position, so the two must agree.
const std::vector<TColumn> Columns = {{"B80", 0}, {"B32K", 0}, {"T80", 1}, {"T32K", 1}};

// Sub-type 0 takes the binary pattern and any other sub-type takes the text pattern.
std::string Pattern(const TColumn& Column, size_t Length) {
    return Column.SubType == 0 ? BinaryPattern(Length) : TextPattern(Length);
}

std::string MiscellaneousDdl() {
    const std::string columns =
        "ID INTEGER NOT NULL PRIMARY KEY, B80 BLOB SUB_TYPE 0 SEGMENT SIZE 80, "
        "B32K BLOB SUB_TYPE 0 SEGMENT SIZE 32767, T80 BLOB SUB_TYPE TEXT SEGMENT SIZE 80, "
        "T32K BLOB SUB_TYPE TEXT SEGMENT SIZE 32767";
    // BLOBS is where the client writes and REF is where the server writes, with identical columns
    // so the two can be joined and hashed. LATIN holds one WIN1252 text blob, and REF_IDS exists
    // only so its view BLR can be read.
    std::string ddl = "CREATE TABLE BLOBS (" + columns + ");\nCREATE TABLE REF (" + columns + ");\n" +
                      "CREATE TABLE LATIN (ID INTEGER NOT NULL PRIMARY KEY, "
                      "W BLOB SUB_TYPE TEXT CHARACTER SET WIN1252);\n" +
                      "INSERT INTO LATIN VALUES (1, 'caf' || ASCII_CHAR(233));\n" +
                      "CREATE VIEW REF_IDS AS SELECT ID FROM REF;\n";
    const std::string binary = SqlBinaryBase();
    const std::string text = SqlTextBase();
    for (int size : Sizes) {
        const std::string n = std::to_string(size);
        // RPAD of an empty blob up to n with the base repeats the base and cuts it at n, which is
        // the same contents Repeat builds on the client.
        ddl += "INSERT INTO REF VALUES (" + n + ", RPAD(CAST('' AS BLOB SUB_TYPE 0), " + n + ", " + binary +
               "), RPAD(CAST('' AS BLOB SUB_TYPE 0), " + n + ", " + binary + "), RPAD(CAST('' AS BLOB SUB_TYPE 1), " +
               n + ", " + text + "), RPAD(CAST('' AS BLOB SUB_TYPE 1), " + n + ", " + text + "));\n";
    }
    return ddl;
}

// --- Blob ids of rows, through the client API of a connected database.

class TBlobRows {
public:
    // The helper only keeps references; the database and transaction must outlive it and stay
    // connected and active while it is used.
    TBlobRows(TFIBDatabase& Database, TFIBTransaction& Transaction) : FDb(Database), FTr(Transaction) {}

    // The blob columns of the first row of Select; a null blob gives the zero id.
    std::vector<ISC_QUAD> Select(const std::string& Sql) {
        // Eight slots are reserved before the statement is prepared, because prepare fills in the
        // description of at most that many columns.
        std::vector<ISC_QUAD> ids(8);
        std::vector<short> nulls(8);
        TStatement st(*this, Sql, 8);
        for (int i = 0; i < st.Out->sqld; ++i) {
            XSQLVAR& var = st.Out->sqlvar[i];
            // The odd sqltype is the nullable form in the ISC API, so the fetch fills the
            // indicator and the code can tell a null blob from a stored one.
            var.sqltype = SQL_BLOB + 1;
            var.sqldata = reinterpret_cast<ISC_SCHAR*>(&ids[static_cast<size_t>(i)]);
            var.sqlind = &nulls[static_cast<size_t>(i)];
        }
        // Shrinking never reallocates, so the sqldata pointers set above into ids stay valid;
        // growing it here would leave them dangling.
        ids.resize(static_cast<size_t>(st.Out->sqld));
        // Only the first row is fetched; a later row is not read and is dropped with the
        // statement.
        Check(Lib().isc_dsql_execute(ThreadStatusVector(), FTr.HandleAddress(), &st.Handle, 1, nullptr));
        Check(Lib().isc_dsql_fetch(ThreadStatusVector(), &st.Handle, 1, st.Out.get()));
        for (size_t i = 0; i < ids.size(); ++i)
            if (nulls[i]) ids[i] = ISC_QUAD{};
        return ids;
    }

    // Runs Sql with the blob ids as its parameters.
    void Exec(const std::string& Sql, std::vector<ISC_QUAD> Ids) {
        // The output area here only holds what prepare describes; the statement's parameters come
        // from the separate input area built below.
        TStatement st(*this, Sql, 1);
        auto in = TStatement::MakeArea(static_cast<short>(Ids.size()));
        in->sqld = static_cast<short>(Ids.size());
        // Every indicator starts at zero, meaning not null, so each id is sent as a value, a zero
        // id included.
        std::vector<short> notNull(Ids.size());
        for (size_t i = 0; i < Ids.size(); ++i) {
            XSQLVAR& var = in->sqlvar[i];
            var.sqltype = SQL_BLOB + 1;
            var.sqllen = sizeof(ISC_QUAD);
            var.sqldata = reinterpret_cast<ISC_SCHAR*>(&Ids[i]);
            var.sqlind = &notNull[i];
        }
        // Ids is taken by value, so the copies the sqldata pointers refer to live until this call
        // returns.
        Check(Lib().isc_dsql_execute(ThreadStatusVector(), FTr.HandleAddress(), &st.Handle, 1, in.get()));
    }

private:
    using TArea = std::unique_ptr<XSQLDA, decltype(&std::free)>;
    struct TStatement {
        static TArea MakeArea(short Count) {
            // calloc zeroes the whole area, so fields this code does not set start as zero;
            // XSQLDA_LENGTH makes room for Count variables.
            TArea area(static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(Count))), &std::free);
            area->version = SQLDA_VERSION1;
            area->sqln = Count;
            return area;
        }
        TStatement(TBlobRows& Rows, const std::string& Sql, short Columns) : Owner(Rows), Out(MakeArea(Columns)) {
            // Allocation needs the attachment and prepare needs the transaction, so both must
            // already be live when a statement is built.
            Rows.Check(Rows.Lib().isc_dsql_alloc_statement2(ThreadStatusVector(), Rows.FDb.HandleAddress(), &Handle));
            // The 3 is the SQL dialect argument of isc_dsql_prepare.
            Rows.Check(Rows.Lib().isc_dsql_prepare(ThreadStatusVector(), Rows.FTr.HandleAddress(), &Handle, 0,
                                                   Sql.c_str(), 3, Out.get()));
        }
        // DSQL_drop frees the server statement as well as the cursor, and this runs even when a
        // Check above or in the caller has raised.
        ~TStatement() { Owner.Lib().isc_dsql_free_statement(ThreadStatusVector(), &Handle, DSQL_drop); }
        TStatement(const TStatement&) = delete;
        TStatement& operator=(const TStatement&) = delete;
        TBlobRows& Owner;
        TArea Out;
        isc_stmt_handle Handle = 0;
    };

    IIBClientLibrary& Lib() { return *FDb.ClientLibrary(); }
    void Check(ISC_STATUS Status) {
        // Zero is success in the ISC API; any other status goes to RaiseStatusVectorError with the
        // thread's status vector.
        if (Status != 0) RaiseStatusVectorError(Lib(), nullptr);
    }

    TFIBDatabase& FDb;
    TFIBTransaction& FTr;
};

std::string Int32Bytes(int32_t Value) {
    std::string bytes(4, '\0');
    // The value is written least significant byte first; Int32Bytes(65536) gives the bytes 00 00
    // 01 00. The cast to uint32_t keeps negative values well defined under the shift.
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(Value) >> (8 * i));
    return bytes;
}

std::string ReadAll(TFIBBlobStream& Stream) {
    // Rewinding first makes the result the whole body, whatever an earlier read or write left as
    // the position.
    Stream.SetPosition(0);
    return Stream.ReadRest();
}

std::string FileBytes(const std::string& FileName) {
    std::ifstream f(FileName, std::ios::binary);
    // A file that cannot be opened gives an empty string, which tests then compare as contents.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& FileName, const std::string& Bytes) {
    std::ofstream f(FileName, std::ios::binary | std::ios::trunc);
    f << Bytes;
}

// Every file and symbolic link below Root (links are not followed), as paths relative to it.
std::set<std::string> FilesBelow(const std::string& Root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Root))
        if (entry.is_regular_file() || entry.is_symlink()) files.insert(entry.path().lexically_relative(Root).string());
    return files;
}

using test::ErrorText;

class BlobStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::PrepareFirebirdEnvironment();
        // One database file serves every test of the suite, so tests that add rows to BLOBS delete
        // them again or start by clearing the table.
        File = new test::TempDatabase(MiscellaneousDdl(), "UTF8");
    }
    static void TearDownTestSuite() {
        delete File;
        File = nullptr;
    }

    // A database on the suite's file with the given connection character set, and a started
    // transaction.
    void Connect(const std::string& CharSet = "UTF8") {
        // Each call builds a fresh database and transaction; a test that connects twice calls
        // TearDown in between.
        Db = std::make_unique<TFIBDatabase>();
        Db->SetName("BlobDB");
        Db->SetDBName(File->Path());
        Db->ConnectParams().SetUserName("SYSDBA");
        Db->ConnectParams().SetCharSet(CharSet);
        Db->SynchronizeTime = false;
        Tr = std::make_unique<TFIBTransaction>();
        Tr->SetDefaultDatabase(Db.get());
        Db->Connect();
        Tr->StartTransaction();
    }
    void TearDown() override {
        // Streams are destroyed first, while the transaction and database they point at still
        // exist. The resets make a second call, such as gtest's after a test's own TearDown, do
        // nothing.
        Streams.clear();
        // Anything not committed is rolled back, so no test leaves changes in the shared file.
        if (Tr && Tr->Active()) Tr->Rollback();
        Tr.reset();
        Db.reset();
    }

    // A stream over one blob of the current transaction.
    TFIBBlobStream& Stream(const ISC_QUAD& Id, TBlobStreamMode Mode = bmRead, int SubType = 0) {
        // The vector holds owning pointers, so the returned reference stays valid when later
        // streams make the vector grow.
        auto& s = Streams.emplace_back(std::make_unique<TFIBBlobStream>());
        OpenOn(*s, Id, Mode, SubType);
        return *s;
    }
    // A stream of one record of Table with a swap identity.
    TFIBBlobStream& RecordStream(const std::string& Table, const std::string& Column, std::vector<Variant> Keys,
                                 const ISC_QUAD& Id) {
        // The stream gets owner index 1 and no owner list; the table, column and keys give the
        // identity that names its swap file.
        auto& s = Streams.emplace_back(std::make_unique<TFIBBlobStream>(1, nullptr, Table, Column, std::move(Keys)));
        OpenOn(*s, Id, bmReadWrite, 0);
        return *s;
    }
    // Points S at blob Id of the current transaction (a name of its own: gtest's Test has a Setup).
    void OpenOn(TFIBBlobStream& S, const ISC_QUAD& Id, TBlobStreamMode Mode, int SubType) {
        S.SetDatabase(Db.get());
        S.SetTransaction(Tr.get());
        S.SetMode(Mode);
        S.SetBlobSubType(SubType);
        // The blob id is set last, after the database, transaction, mode and sub-type it is read
        // with.
        S.SetBlobID(Id);
    }
    void EnableSwap(const std::string& Dir) {
        Db->BlobSwapSupport().Active = true;
        // Swapping is switched on for the current database only; each Connect builds a new
        // database with its own settings.
        Db->BlobSwapSupport().SwapDir = Dir;
    }
    // The first blob column of the REF row whose ID is Size; for B80 and 65536 that is a
    // 65536-byte binary blob.
    ISC_QUAD RefId(const char* Column, int Size) {
        return TBlobRows(*Db, *Tr).Select(std::string("SELECT ") + Column + " FROM REF WHERE ID = " +
                                          std::to_string(Size))[0];
    }

    static test::TempDatabase* File;
    std::unique_ptr<TFIBDatabase> Db;
    std::unique_ptr<TFIBTransaction> Tr;
    std::vector<std::unique_ptr<TFIBBlobStream>> Streams;
};

test::TempDatabase* BlobStreamTest::File = nullptr;

// Over a UTF8 connection the body is read until the end of the blob, over a single-byte one with
// the length the blob reports; text blobs are transliterated for the second.
class BlobRoundTrip : public BlobStreamTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BlobRoundTrip, WrittenByTheStreamIsWhatIsqlWroteAndReadsBackByteForByte) {
    Connect(GetParam());
    // Only the UTF8 connection asks for Unicode field translation.
    EXPECT_EQ(std::string(GetParam()) == "UTF8", Db->NeedUnicodeFieldTranslation());
    // Both instances of the suite insert the same IDs into the shared BLOBS table, so rows left by
    // the other instance would clash with the primary key.
    Tr->ExecSQLImmediate("DELETE FROM BLOBS");
    TBlobRows rows(*Db, *Tr);
    for (int size : Sizes) {
        std::vector<ISC_QUAD> ids;
        for (const TColumn& column : Columns) {
            TFIBBlobStream& s = Stream(ISC_QUAD{}, bmWrite, column.SubType);
            // Each stream is write-only, starts a new blob and gets its id from Finalize, and the
            // ids then go into one row in column order.
            s.WriteString(Pattern(column, static_cast<size_t>(size)));
            s.Finalize();
            // Finalize leaves the stream with no pending change.
            EXPECT_FALSE(s.Modified());
            ids.push_back(s.BlobID());
        }
        rows.Exec("INSERT INTO BLOBS VALUES (" + std::to_string(size) + ", ?, ?, ?, ?)", ids);
    }
    // Read back what isql wrote.
    for (int size : Sizes) {
        const std::vector<ISC_QUAD> ids =
            rows.Select("SELECT B80, B32K, T80, T32K FROM REF WHERE ID = " + std::to_string(size));
        for (size_t c = 0; c < Columns.size(); ++c) {
            TFIBBlobStream& s = Stream(ids[c], bmRead, Columns[c].SubType);
            const std::string body = ReadAll(s);
            // Size reports the length as a number of bytes, so 200000 is expected for both text
            // and binary columns.
            EXPECT_EQ(size, s.Size()) << Columns[c].Name << " " << size;
            EXPECT_TRUE(body == Pattern(Columns[c], static_cast<size_t>(size))) << Columns[c].Name << " " << size;
        }
    }
    // The rows are committed and the connection closed, so the separate isql-fb process sees them
    // and the file is not held open.
    Tr->Commit();
    TearDown();

    std::string query;
    for (const TColumn& column : Columns) {
        const std::string c = column.Name;
        // Each part of the union gives one line per row of BLOBS, of the form ID, column name,
        // octet length and whether the hash matches the REF blob; for example 65536 B80 65536
        // same.
        query += std::string(query.empty() ? "" : " UNION ALL ") + "SELECT '<<' || B.ID || ' " + c + " ' || " +
                 "OCTET_LENGTH(B." + c + ") || ' ' || IIF(HASH(B." + c + ") = HASH(R." + c +
                 "), 'same', 'diff') || '>>' FROM BLOBS B JOIN REF R ON R.ID = B.ID";
    }
    std::vector<std::string> expected;
    for (const TColumn& column : Columns)
        for (int size : Sizes)
            expected.push_back(std::to_string(size) + " " + column.Name + " " + std::to_string(size) + " same");
    // Row order from the union is not fixed, so both lists are sorted before they are compared.
    std::vector<std::string> got = test::QueryRows(*File, query);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, got);
}

// One run uses a UTF8 connection and one a single-byte WIN1252 connection, the two read paths
// named above.
INSTANTIATE_TEST_SUITE_P(Connections, BlobRoundTrip, ::testing::Values("UTF8", "WIN1252"));

}  // namespace
}  // namespace qnl

namespace qnl {
namespace {

TEST(BlobRoutines, WithoutAClientLibraryEachNamesItself) {
    // Nothing here is opened; with no client library each routine raises before it touches the
    // handle or buffer.
    isc_blob_handle handle = 0;
    std::string buffer(4, '\0');
    int32_t segments = 0, maxSegment = 0;
    int64_t total = 0;
    int16_t type = 0;
    const struct {
        const char* Name;
        std::function<void()> Call;
    } cases[] = {
        {"GetBlobInfo", [&] { GetBlobInfo(nullptr, &handle, segments, maxSegment, total, type); }},
        {"ReadBlob", [&] { ReadBlob(nullptr, &handle, 0, buffer, nullptr); }},
        {"ReadBlob", [&] { ReadBlobUntilEof(nullptr, &handle, 0, buffer, nullptr); }},
        {"WriteBlob", [&] { WriteBlob(nullptr, &handle, buffer, nullptr); }},
        {"BlobExist", [&] { BlobExist(nullptr, nullptr, nullptr, ISC_QUAD{}); }},
    };
    // ReadBlobUntilEof reports itself under the name ReadBlob, which is why that name appears
    // twice in the cases.
    for (const auto& c : cases)
        EXPECT_EQ(std::string("Can't perform operation ") + c.Name + ". Unknown client library",
                  ErrorText<Exception>(c.Call));
}

TEST(BlobStreamProtocol, PositionsSizesAndTheSavedBody) {
    TFIBBlobStream s;
    // As a client blob the stream works on its in-memory body alone, with no database or
    // transaction set.
    s.SetIsClientBlob(true);
    s.SetMode(bmReadWrite);
    s.AssignBuffer("loaded", 6);

    // No position before the start; beyond the end is allowed and reads nothing.
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    // Measured from the end of the six-byte body, -7 would land at -1, which is before the start.
    EXPECT_THROW(s.Seek(-7, TSeekOrigin::soEnd), EStreamError);
    EXPECT_EQ(0, s.Position());
    // Four past the end of six bytes gives position 10.
    EXPECT_EQ(10, s.Seek(4, TSeekOrigin::soEnd));
    char c = 0;
    EXPECT_EQ(0, s.Read(&c, 1));
    EXPECT_THROW(s.SetSize(-1), EStreamError);

    // The first write starts a new body (zeros before its position); the loaded one is the old
    // value until the change is restored.
    s.SetPosition(2);
    // Writing at 2 into a new body fills bytes 0 and 1 with zeros, so the body becomes four bytes
    // and none of the loaded text remains.
    EXPECT_EQ(2, s.Write("ab", 2));
    EXPECT_EQ(std::string("\0\0ab", 4), ReadAll(s));
    EXPECT_TRUE(s.Modified());
    char old[16] = {};
    // The saved body is the loaded value from before the change, six bytes long, copied into a
    // buffer that is larger than it needs to be.
    EXPECT_EQ(6, s.ReadSavedBody(old, sizeof old));
    EXPECT_EQ("loaded", std::string(old, 6));
    s.RestoreSavedBody();
    EXPECT_FALSE(s.Modified());
    EXPECT_EQ("loaded", ReadAll(s));

    // A body loaded from another stream is a change that can be restored as well.
    TMemoryStream source;
    source.WriteString("replaced");
    // The previously restored state is saved again, so restoring brings back loaded rather than
    // the body before it.
    EXPECT_TRUE(s.LoadFromStream(source, false));
    EXPECT_EQ("replaced", ReadAll(s));
    s.RestoreSavedBody();
    EXPECT_EQ("loaded", ReadAll(s));

    // Releasing the body never drops a change that is not written yet.
    s.SetPosition(0);
    s.WriteString("changed");
    // The body still holds an unwritten change, so it stays loaded.
    s.ReleaseBody();
    EXPECT_TRUE(s.Loaded());
    EXPECT_EQ("changed", ReadAll(s));
    // Once the change is written the stream is no longer modified, and only then does releasing
    // the body unload it.
    s.WriteToServer(true, false);
    EXPECT_FALSE(s.Modified());
    s.ReleaseBody();
    EXPECT_FALSE(s.Loaded());
}

// A body grows only to what a blob can hold: a write or size beyond it is refused before any
// memory is taken, and the body stays as it was.
TEST(BlobStreamProtocol, ABodyBeyondWhatABlobHoldsIsRefused) {
    TFIBBlobStream s;
    s.SetIsClientBlob(true);
    s.SetMode(bmReadWrite);
    s.AssignBuffer("kept", 4);
    const std::string refused = "A blob holds at most 2147483647 bytes.";
    // Seeking far beyond the limit is accepted; only a write that would make the body larger is
    // refused.
    EXPECT_EQ(int64_t{1} << 40, s.Seek(int64_t{1} << 40, TSeekOrigin::soBeginning));
    EXPECT_EQ(refused, ErrorText<EFIBClientError>([&] { s.Write("x", 1); }));
    // One byte at INT32_MAX would need INT32_MAX + 1 bytes, which is one more than the limit.
    s.SetPosition(INT32_MAX);
    EXPECT_EQ(refused, ErrorText<EFIBClientError>([&] { s.Write("x", 1); }));
    EXPECT_EQ(refused, ErrorText<EFIBClientError>([&] { s.SetSize(int64_t{INT32_MAX} + 1); }));
    // All three refusals left the four-byte body untouched.
    EXPECT_EQ("kept", ReadAll(s));
}

TEST(BlobStreamProtocol, OwnerListKeepsIndexesWhenAStreamLeaves) {
    std::vector<TFIBBlobStream*> list;
    // Each stream puts itself in the list at the index it is given and takes itself out when
    // destroyed.
    auto a = std::make_unique<TFIBBlobStream>(0, &list, "T", "A", std::vector<Variant>{});
    auto b = std::make_unique<TFIBBlobStream>(1, &list, "T", "B", std::vector<Variant>{});
    auto c = std::make_unique<TFIBBlobStream>(2, &list, "T", "C", std::vector<Variant>{});
    // Removing index 0 moves the last stream, c, into the gap and updates its OwnerIndex, while b
    // keeps index 1.
    a.reset();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(c.get(), list[0]);
    EXPECT_EQ(0, c->OwnerIndex());
    EXPECT_EQ(b.get(), list[1]);
    c.reset();
    b.reset();
    EXPECT_TRUE(list.empty());
}

TEST(SwapFileNames, EveryByteOutsideTheSafeSetIsEscaped) {
    const struct {
        std::string Text;
        std::string Component;
    } cases[] = {
        {"REF", "REF"},
        {"RDB$FIELDS_2-x", "RDB$FIELDS_2-x"},
        {"../x", "%2E%2E%2Fx"},
        {"..", "%2E%2E"},
        {"/etc", "%2Fetc"},
        {std::string("a\0b", 3), "a%00b"},
        {"%41", "%2541"},
        {"1.5 x", "1%2E5%20x"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"", ""},
    };
    // Letters, digits, $, _ and - pass through unchanged, and every other byte, % and the bytes of
    // a UTF-8 character included, becomes % and two uppercase hex digits. So .. cannot form a
    // parent step and a slash cannot split the name. An empty text gives an empty component.
    for (const auto& c : cases) EXPECT_EQ(c.Component, SwapPathComponent(c.Text)) << c.Text;
}

TEST_F(BlobStreamTest, ReadingToTheEndGrowsTheBufferAndAStopKeepsWhatWasRead) {
    Connect();
    const ISC_QUAD id = RefId("B80", 200000);
    IIBClientLibrary* lib = Db->ClientLibrary();
    auto open = [&] {
        isc_blob_handle handle = 0;
        ISC_QUAD copy = id;
        // isc_open_blob2 takes the id through a pointer, so a local copy is passed and id stays
        // fixed across the three opens.
        if (lib->isc_open_blob2(ThreadStatusVector(), Db->HandleAddress(), Tr->HandleAddress(), &handle, &copy, 0,
                                nullptr) != 0)
            RaiseStatusVectorError(*lib, nullptr);
        return handle;
    };
    // The buffer guesses 10 bytes where the blob has 200000.
    isc_blob_handle handle = open();
    std::string buffer = "old content";
    int64_t lastProgress = 0;
    // The 10-byte length is only a first guess; the buffer grows until end of blob, and its old
    // content is replaced rather than added to. The last progress call reports all 200000 bytes
    // done.
    ReadBlobUntilEof(lib, &handle, 10, buffer, [&](int64_t, int64_t Done, bool&) { lastProgress = Done; });
    lib->isc_close_blob(ThreadStatusVector(), &handle);
    EXPECT_TRUE(buffer == BinaryPattern(200000));
    EXPECT_EQ(200000, lastProgress);

    for (const bool untilEof : {false, true}) {
        handle = open();
        std::string part;
        // Stop is set on the first progress call, so each read ends after its first segment or so
        // and returns a nonempty prefix of the blob.
        const TBlobProgress stopAtOnce = [](int64_t, int64_t, bool& Stop) { Stop = true; };
        if (untilEof)
            ReadBlobUntilEof(lib, &handle, 200000, part, stopAtOnce);
        else
            ReadBlob(lib, &handle, 200000, part, stopAtOnce);
        lib->isc_close_blob(ThreadStatusVector(), &handle);
        EXPECT_GT(part.size(), 0u);
        EXPECT_LT(part.size(), 200000u);
        // Whichever routine stopped, the bytes kept form an exact prefix of the blob, with no gap
        // or stale content.
        EXPECT_TRUE(part == BinaryPattern(part.size())) << untilEof;
    }
}

TEST_F(BlobStreamTest, MissingHandlesAndWrongModesAreRefused) {
    Connect();
    // This database is never connected, and the transaction below is never started.
    TFIBDatabase closed;
    TFIBTransaction idle;
    idle.SetDefaultDatabase(Db.get());
    const ISC_QUAD id = RefId("B80", 1);
    char c = 0;
    const struct {
        const char* What;
        std::function<void(TFIBBlobStream&)> Setup;
        std::function<void(TFIBBlobStream&)> Use;
        const char* Text;
    } cases[] = {
        {"no database", [](TFIBBlobStream& S) { S.SetDatabase(nullptr); }, [&](TFIBBlobStream& S) { S.Read(&c, 1); },
         "Database not assigned for BlobStream."},
        {"closed database", [&](TFIBBlobStream& S) { S.SetDatabase(&closed); },
         [&](TFIBBlobStream& S) { S.Read(&c, 1); }, "BlobStream: Cannot perform operation -- DB is not open."},
        {"no transaction", [](TFIBBlobStream& S) { S.SetTransaction(nullptr); },
         [&](TFIBBlobStream& S) { S.Read(&c, 1); }, "Transaction not assigned for BlobStream."},
        {"inactive transaction", [&](TFIBBlobStream& S) { S.SetTransaction(&idle); },
         [&](TFIBBlobStream& S) { S.Read(&c, 1); }, "BlobStream :Transaction is not active."},
        {"inactive update transaction",
         [&](TFIBBlobStream& S) {
             // The update transaction is only checked when the stream writes the change on
             // Finalize, which is why the use step needs both calls.
             S.SetMode(bmReadWrite);
             S.SetUpdateTransaction(&idle);
         },
         [&](TFIBBlobStream& S) {
             S.WriteString("x");
             S.Finalize();
         },
         "BlobStream :Transaction is not active."},
        {"reading a write-only stream", [](TFIBBlobStream& S) { S.SetMode(bmWrite); },
         [&](TFIBBlobStream& S) { S.Read(&c, 1); }, "Blob stream cannot be read."},
        {"writing a read-only stream", [](TFIBBlobStream&) {}, [](TFIBBlobStream& S) { S.WriteString("x"); },
         "Blob stream cannot be written."},
    };
    for (const auto& k : cases) {
        // A new stream per case, so no setup step carries over into the next case.
        TFIBBlobStream& s = Stream(id);
        k.Setup(s);
        EXPECT_EQ(k.Text, ErrorText<EFIBClientError>([&] { k.Use(s); })) << k.What;
    }
}

TEST_F(BlobStreamTest, AWriteOnlyStreamStartsANewBlobWithoutReadingTheOldOne) {
    Connect();
    const ISC_QUAD old = RefId("B80", 200000);
    // In write mode the old blob is not read, so Size counts only the three bytes written.
    TFIBBlobStream& s = Stream(old, bmWrite);
    s.WriteString("abc");
    EXPECT_EQ(3, s.Size());
    s.Finalize();
    // Finalize made a new blob rather than changing the old one, and the old one still reads back
    // all 200000 bytes.
    EXPECT_FALSE(SameBlobID(old, s.BlobID()));
    EXPECT_EQ("abc", ReadAll(Stream(s.BlobID())));
    EXPECT_TRUE(ReadAll(Stream(old)) == BinaryPattern(200000));

    // A read-write stream without a blob starts empty and needs no server at all.
    TFIBBlobStream fresh;
    fresh.SetMode(bmReadWrite);
    // Without a blob id there is nothing to read, so Size is zero even though no database is set.
    EXPECT_EQ(0, fresh.Size());
}

TEST_F(BlobStreamTest, AStoppedWriteKeepsTheOldBlobAndTheChange) {
    Connect();
    const ISC_QUAD old = RefId("B80", 1);
    TFIBBlobStream& s = Stream(old, bmReadWrite);
    s.WriteString(BinaryPattern(200000));
    // Stopping from the progress callback aborts the write. The old id stays, the change is kept
    // in memory, and no blob handle is left open.
    EXPECT_THROW(s.WriteToServer(false, false, [](int64_t, int64_t, bool& Stop) { Stop = true; }), EAbort);
    EXPECT_TRUE(SameBlobID(old, s.BlobID()));
    EXPECT_TRUE(s.Modified());
    EXPECT_EQ(0u, s.BlobHandle());
    // With nothing stopping it, a second write produces a new blob that holds the full body.
    s.Finalize();
    EXPECT_FALSE(SameBlobID(old, s.BlobID()));
    EXPECT_TRUE(ReadAll(Stream(s.BlobID())) == BinaryPattern(200000));
}

TEST_F(BlobStreamTest, BlrIsReadAsTextWhenAsked) {
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        Connect(i == 0 ? "UTF8" : "WIN1252");
        // With the filter on, a sub-type 2 blob reads as the text form of the BLR instead of its
        // binary form.
        Db->UseBlrToTextFilter = true;
        const ISC_QUAD id = TBlobRows(*Db, *Tr).Select(
            "SELECT RDB$VIEW_BLR FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'REF_IDS'")[0];
        texts[i] = ReadAll(Stream(id, bmRead, 2));
        TearDown();
    }
    EXPECT_EQ(0u, texts[0].find("blr_version")) << texts[0];
    // The view's BLR names the REF table, and the filter spells a name out as quoted characters.
    EXPECT_NE(std::string::npos, texts[0].find("'R','E','F'")) << texts[0];
    // The text form does not depend on the connection's character set.
    EXPECT_EQ(texts[0], texts[1]);
}

// A text blob the server transliterates to the connection's character set gets a temporary id
// on every fetch: it is read in the fetching transaction, never swapped, and a later load says why
// it fails.
TEST_F(BlobStreamTest, ATransliteratedTextBlobLivesInItsTransaction) {
    Connect("UTF8");
    test::TempDir swap;
    EnableSwap(swap.Path());
    const ISC_QUAD id = TBlobRows(*Db, *Tr).Select("SELECT W FROM LATIN WHERE ID = 1")[0];
    // Over a UTF8 connection the server gives the WIN1252 blob an id that is not a stored one.
    EXPECT_FALSE(IsStoredBlobID(id));
    TFIBBlobStream& s = RecordStream("LATIN", "W", {Variant(1)}, id);
    s.SetBlobSubType(1);
    // GetAsString returns the server's UTF-8 bytes, and GetAsWideString returns é as one UTF-16
    // unit.
    EXPECT_EQ("caf\xC3\xA9", s.GetAsString());
    EXPECT_EQ(u"caf\u00E9", s.GetAsWideString());
    // Even though swapping is active and the stream has a record identity, no file was written.
    EXPECT_TRUE(FilesBelow(swap.Path()).empty());

    Tr->Commit();
    Tr->StartTransaction();
    // The stream now points at a new transaction in which the temporary id no longer exists.
    s.SetTransaction(Tr.get());
    try {
        s.GetAsString();
        ADD_FAILURE() << "loaded a temporary blob in another transaction";
    } catch (const EFIBInterBaseError& e) {
        // The error carries the server's code for a bad blob id, and its message explains that the
        // id was temporary.
        EXPECT_EQ(isc_bad_segstr_id, e.IBErrorCode());
        EXPECT_NE(std::string::npos, std::string(e.what()).find("temporary one, valid only in the transaction"))
            << e.what();
    }
    TearDown();

    Connect("WIN1252");
    const ISC_QUAD stored = TBlobRows(*Db, *Tr).Select("SELECT W FROM LATIN WHERE ID = 1")[0];
    // Over the WIN1252 connection no transliteration is needed, so the same column gives a stored
    // id and reads back the raw single byte 0xE9.
    EXPECT_TRUE(IsStoredBlobID(stored));
    EXPECT_EQ("caf\xE9", ReadAll(Stream(stored, bmRead, 1)));
}

TEST_F(BlobStreamTest, ASwapFileHoldsTheBodyForTheNextLoad) {
    Connect();
    test::TempDir swap;
    EnableSwap(swap.Path());
    std::vector<std::string> saved, loaded;
    // The callbacks record the file name of each save and each load, so the test can see which of
    // the two happened.
    Db->AfterSaveBlobToSwap = [&](const std::string&, const std::string&, const std::vector<Variant>&,
                                  const std::string& FileName) { saved.push_back(FileName); };
    Db->AfterLoadBlobFromSwap = [&](const std::string&, const std::string&, const std::vector<Variant>&,
                                    const std::string& FileName) { loaded.push_back(FileName); };
    const ISC_QUAD id = RefId("B80", 65536);
    TFIBBlobStream& first = RecordStream("REF", "B80", {Variant(65536)}, id);
    // The first load comes from the server and writes the swap file named after table, column and
    // key.
    EXPECT_EQ(65536, first.Size());
    EXPECT_FALSE(first.LoadedFromSwap());
    const std::string file = swap.Path() + "/REF/B80/65536.blb";
    EXPECT_EQ(std::vector<std::string>{file}, saved);
    // The header is the magic text, version 1, the eight bytes of the blob id, the body length and
    // the number of keys. Then come the table, the column and the key as a string, each prefixed
    // by its length.
    std::string header = "FIB$BLOB_BODY" + Int32Bytes(1) + std::string(reinterpret_cast<const char*>(&id), 8) +
                         Int32Bytes(65536) + Int32Bytes(1) + Int32Bytes(3) + "REF" + Int32Bytes(3) + "B80" +
                         Int32Bytes(5) + "65536";
    const std::string bytes = FileBytes(file);
    EXPECT_EQ(header, bytes.substr(0, header.size()));
    EXPECT_TRUE(bytes.substr(header.size()) == BinaryPattern(65536));

    Tr->Commit();
    Tr->StartTransaction();
    TFIBBlobStream& second = RecordStream("REF", "B80", {Variant(65536)}, id);
    // After a commit a new stream with the same identity and id takes the body from that file
    // instead of the server.
    EXPECT_TRUE(ReadAll(second) == BinaryPattern(65536));
    EXPECT_TRUE(second.LoadedFromSwap());
    EXPECT_EQ(std::vector<std::string>{file}, loaded);
}

// Offsets in the file of REF.B80 with key 65536: version 13, blob id 17, body length 25, key count
// 29, table 33 (+4), column 40 (+4), key string 47 (+4), body 56.
TEST_F(BlobStreamTest, ASwapFileThatDoesNotMatchIsReplacedFromTheServer) {
    Connect();
    test::TempDir swap;
    EnableSwap(swap.Path());
    const ISC_QUAD id = RefId("B80", 65536);
    ReadAll(RecordStream("REF", "B80", {Variant(65536)}, id));
    const std::string file = swap.Path() + "/REF/B80/65536.blb";
    const std::string good = FileBytes(file);
    // The header is 56 bytes and the body follows.
    ASSERT_EQ(56u + 65536u, good.size());
    const struct {
        const char* What;
        std::function<void(std::string&)> Change;
        bool Used;
    } cases[] = {
        {"magic", [](std::string& B) { B[0] = 'X'; }, false},
        {"version", [](std::string& B) { B[13] = 2; }, false},
        {"blob id", [](std::string& B) { B[21] ^= 1; }, false},
        {"body length", [](std::string& B) { B[25] ^= 1; }, false},
        {"key count", [](std::string& B) { B[29] = 2; }, false},
        {"table name", [](std::string& B) { B[37] = 'X'; }, false},
        {"column name", [](std::string& B) { B[44] = 'X'; }, false},
        {"key string", [](std::string& B) { B[51] = '7'; }, false},
        {"key string length", [](std::string& B) { B[47] = 4; }, false},
        {"huge table name length", [](std::string& B) { B.replace(33, 4, Int32Bytes(0x7FFFFFF0)); }, false},
        {"body cut short", [](std::string& B) { B.pop_back(); }, false},
        {"empty file", [](std::string& B) { B.clear(); }, false},
        {"table name left out", [](std::string& B) { B.replace(33, 7, Int32Bytes(0)); }, true},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        c.Change(bytes);
        WriteFileBytes(file, bytes);
        TFIBBlobStream& s = RecordStream("REF", "B80", {Variant(65536)}, id);
        EXPECT_TRUE(ReadAll(s) == BinaryPattern(65536)) << c.What;
        EXPECT_EQ(c.Used, s.LoadedFromSwap()) << c.What;
        // A rejected file is written again with the server's body, so it matches the original
        // bytes once more.
        EXPECT_TRUE(FileBytes(file) == (c.Used ? bytes : good)) << c.What;
    }
}

TEST_F(BlobStreamTest, NoTableColumnOrKeyValueWritesOutsideTheSwapFolder) {
    Connect();
    test::TempDir root;
    // The swap folder is nested two deep, so keys with one, two or three parent steps would reach
    // the root or a folder above it.
    const std::string swap = root.File("a/b/swap");
    fs::create_directories(swap);
    // These two files sit where an escaped key such as ../x or ../../x would land if the steps
    // were followed.
    WriteFileBytes(root.File("x.blb"), "keep");
    WriteFileBytes(root.File("a/x.blb"), "keep");
    EnableSwap(swap);
    const ISC_QUAD id = RefId("B80", 1);
    const struct {
        std::string Table, Column;
        Variant Key;
    } cases[] = {
        {"REF", "B80", "../x"},
        {"REF", "B80", "../../../x"},
        {"REF", "B80", "/x"},
        {"REF", "B80", std::string("a\0b", 3)},
        {"REF", "B80", ".."},
        {"REF", "B80", "."},
        {"REF", "B80", "%41"},
        {"REF", "B80", "A"},
        {"../..", "../../..", "x"},
        {"/", ".", "x"},
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        TFIBBlobStream& s = RecordStream(c.Table, c.Column, {c.Key}, id);
        EXPECT_TRUE(ReadAll(s) == BinaryPattern(1));
        const std::string name = BlobSwapFileName(s, false);
        EXPECT_TRUE(FileExists(name)) << name;
        // weakly_canonical resolves any .. left in the name, and the result must start with the
        // swap folder followed by a slash.
        EXPECT_EQ(0u, fs::weakly_canonical(name).string().find(fs::canonical(swap).string() + "/")) << name;
        names.insert(name);
        // The same identity finds its file again.
        TFIBBlobStream& again = RecordStream(c.Table, c.Column, {c.Key}, id);
        ReadAll(again);
        EXPECT_TRUE(again.LoadedFromSwap()) << name;
    }
    // All ten identities got different names, so escaping never merged two keys into one file, %
    // and A included.
    EXPECT_EQ(std::size(cases), names.size());
    std::set<std::string> outside;
    for (const std::string& f : FilesBelow(root.Path()))
        if (f.find("a/b/swap/") != 0) outside.insert(f);
    EXPECT_EQ((std::set<std::string>{"x.blb", "a/x.blb"}), outside);
    EXPECT_EQ("keep", FileBytes(root.File("x.blb")));
    EXPECT_EQ("keep", FileBytes(root.File("a/x.blb")));
}

TEST_F(BlobStreamTest, SwappingCoversListedTablesAndLargeEnoughBodies) {
    Connect();
    const ISC_QUAD id = RefId("B80", 1);
    const struct {
        const char* What;
        std::vector<const char*> Tables;
        int32_t MinSize;
        bool HasKeys;
        bool Swapped;
    } cases[] = {
        {"every table", {}, 0, true, true},
        {"listed table", {"OTHER", "REF"}, 0, true, true},
        {"other tables only", {"OTHER"}, 0, true, false},
        {"smaller than the minimum", {}, 2, true, false},
        {"no key values", {}, 0, false, false},
    };
    for (const auto& c : cases) {
        test::TempDir swap;
        EnableSwap(swap.Path());
        TStringList tables;
        for (const char* t : c.Tables) tables.Add(t);
        // An empty list means every table; otherwise only the listed tables are swapped.
        Db->BlobSwapSupport().SetTables(tables);
        // A minimum of 2 puts the one-byte blob below the limit.
        Db->BlobSwapSupport().MinBlobSizeToSwap = c.MinSize;
        std::vector<Variant> keys;
        // With no key values the record has no identity to name a file after, so nothing is
        // swapped.
        if (c.HasKeys) keys.emplace_back(1);
        ReadAll(RecordStream("REF", "B80", keys, id));
        EXPECT_EQ(c.Swapped, !FilesBelow(swap.Path()).empty()) << c.What;
    }
}

TEST_F(BlobStreamTest, ValidationKeepsTheFilesOfLiveBlobsOnly) {
    Connect();
    test::TempDir root;
    const std::string swap = root.File("swap");
    fs::create_directories(swap);
    EnableSwap(swap);
    // The row is committed so that its blob is stored before its swap file is written.
    Tr->ExecSQLImmediate("INSERT INTO BLOBS (ID, B80) VALUES (-1, 'gone soon')");
    Tr->Commit();
    Tr->StartTransaction();
    const ISC_QUAD gone = TBlobRows(*Db, *Tr).Select("SELECT B80 FROM BLOBS WHERE ID = -1")[0];
    ReadAll(RecordStream("REF", "B80", {Variant(1)}, RefId("B80", 1)));
    ReadAll(RecordStream("BLOBS", "B80", {Variant(-1)}, gone));
    // The row goes, and a later scan collects its blob.
    Tr->ExecSQLImmediate("DELETE FROM BLOBS WHERE ID = -1");
    Tr->Commit();
    Tr->StartTransaction();
    // A scan of the table after the delete is committed lets the server collect the deleted row's
    // blob, so its id stops existing.
    TBlobRows(*Db, *Tr).Select("SELECT COUNT(*) FROM BLOBS");
    Tr->Commit();

    // Files with a wrong magic text or version 2 are not accepted as swap files.
    WriteFileBytes(swap + "/REF/B80/other.blb", "NOT$BLOB_BODY" + Int32Bytes(1) + std::string(8, '\1'));
    WriteFileBytes(swap + "/REF/B80/version.blb", "FIB$BLOB_BODY" + Int32Bytes(2) + std::string(8, '\1'));
    WriteFileBytes(swap + "/REF/notes.txt", "kept");
    const std::string outside = root.File("outside");
    fs::create_directories(outside);
    WriteFileBytes(outside + "/bad.blb", "bad");
    // Links into the outside folder check that validation neither follows nor removes them.
    fs::create_directory_symlink(outside, swap + "/linked");
    fs::create_symlink(outside + "/bad.blb", swap + "/REF/B80/linked.blb");
    ASSERT_EQ((std::set<std::string>{"BLOBS/B80/-1.blb", "REF/B80/1.blb", "REF/B80/other.blb", "REF/B80/version.blb",
                                     "REF/notes.txt", "REF/B80/linked.blb", "linked"}),
              FilesBelow(swap));

    TFIBDatabase db;
    db.SetDBName(File->Path());
    db.ConnectParams().SetUserName("SYSDBA");
    db.SynchronizeTime = false;
    TFIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    // The database is only set up, not connected; validation is given its own database,
    // transaction and folder path, here with a trailing slash.
    ValidateBlobCacheDir(&db, &tr, swap + "/");
    // Removed are the file of the deleted blob and the two with a bad header, while the file of
    // the live REF blob, the non-.blb file and both links stay.
    EXPECT_EQ((std::set<std::string>{"REF/B80/1.blb", "REF/notes.txt", "REF/B80/linked.blb", "linked"}),
              FilesBelow(swap));
    // The file behind the links is untouched.
    EXPECT_EQ("bad", FileBytes(outside + "/bad.blb"));
    if (tr.Active()) tr.Commit();
}

TEST_F(BlobStreamTest, ConnectingStartsAValidationPass) {
    Connect();
    test::TempDir swap;
    EnableSwap(swap.Path());
    ReadAll(RecordStream("REF", "B80", {Variant(1)}, RefId("B80", 1)));
    // A .blb file with no valid header, written next to a valid swap file.
    WriteFileBytes(swap.Path() + "/REF/B80/stale.blb", "stale");
    TearDown();

    Connect();
    EnableSwap(swap.Path());
    // With automatic validation on, the new connection below starts a pass that runs apart from
    // the test thread.
    Db->BlobSwapSupport().AutoValidateSwap = true;
    Db->Close();
    Db->Connect();
    // The test waits for that pass before it looks at the folder, otherwise the stale file might
    // still be there.
    WaitForValidateBlobCache();
    EXPECT_EQ((std::set<std::string>{"REF/B80/1.blb"}), FilesBelow(swap.Path()));
}

// The validation connections still in the process.
int ValidationConnections() {
    int count = 0;
    // Validation passes show up in the process's database list under this name, so counting them
    // counts the passes still attached.
    for (TFIBDatabase* db : DatabaseList().Items()) count += db->Name() == "dbValidateBlobCache" ? 1 : 0;
    return count;
}

// A pass still running when the process exits is stopped and joined before the attachments
// close, so the process ends cleanly (also under the sanitizers).
TEST(BlobCacheValidation, APassRunningAtExitIsJoined) {
    // In the threadsafe style the child process runs the test again from the start, so the block
    // below runs in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::PrepareFirebirdEnvironment();
    EXPECT_EXIT(
        {
            test::TempDatabase file("CREATE TABLE T (ID INTEGER);");
            const std::string swap = file.Dir().File("swap");
            fs::create_directories(swap);
            const std::string header = "FIB$BLOB_BODY" + Int32Bytes(1) + std::string(8, '\1');
            for (int i = 0; i < 3000; ++i) WriteFileBytes(swap + "/" + std::to_string(i) + ".blb", header);
            // Registered first, so it runs last at exit; exit skips the destructors, so the folder
            // goes here too.
            static std::string folder;
            folder = file.Dir().Path();
            std::atexit([] {
                // It prints how many validation connections remain after the other exit handlers
                // have run; the expected output requires zero.
                std::fprintf(stderr, "%d left at the end\n", ValidationConnections());
                std::error_code ec;
                // Errors are ignored, because the process is already ending.
                fs::remove_all(folder, ec);
            });
            auto* db = new TFIBDatabase;
            db->SetDBName(file.Path());
            db->ConnectParams().SetUserName("SYSDBA");
            db->SynchronizeTime = false;
            db->BlobSwapSupport().Active = true;
            db->BlobSwapSupport().AutoValidateSwap = true;
            db->BlobSwapSupport().SwapDir = swap;
            db->Connect();
            std::fprintf(stderr, "%d running at exit\n", ValidationConnections());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "1 running at exit\n0 left at the end");
}

} // namespace
} // namespace qnl
