// Implements the blob routines, the blob stream, swap files and their validation; see
// FIBMiscellaneous.h.
#include "client/FIBMiscellaneous.h"

#include "client/StrUtil.h"
#include "platform/Files.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

namespace fs = std::filesystem;

namespace qnl {

namespace {

// The name passed to the client errors that the stream's handle checks raise.
constexpr const char* BlobStreamName = "BlobStream";
// Segment lengths are 16-bit in the client calls.
constexpr int64_t MaxSegmentLength = 65535;

constexpr char SwapMagic[] = "FIB$BLOB_BODY";
// The magic is written and compared without its terminating zero.
constexpr size_t SwapMagicLength = sizeof SwapMagic - 1;
// Written after the magic. ReadSwapHeaderStart rejects any other value, so a file whose version
// differs fails to load and is removed by TryLoadFromSwap or by validation.
constexpr int32_t SwapFormatVersion = 1;

// Set as the base message of the error that OpenBlob raises when the server reports a bad blob id
// for an id that is not a stored one.
constexpr const char* STemporaryBlobID =
    "\r\nThe blob id is a temporary one, valid only in the transaction that fetched or created it (the server "
    "gives a text blob that it transliterates to the connection's character set a new temporary id on every "
    "fetch). Read the blob in that transaction.";

// Serialises every read, write and deletion of swap files, of all streams and of the
// validation threads.
std::recursive_mutex& SwapLock() {
    // A function-local static, built on first use. It is recursive because ValidateBlobCacheFile
    // holds it while calling RemoveFile, which locks it again on the same thread.
    static std::recursive_mutex lock;
    return lock;
}

// Every client routine below calls this first, so a missing library raises an exception naming the
// operation.
void RequireLibrary(IIBClientLibrary* Lib, const char* Operation) {
    if (!Lib) throw Exception(FormatMessage(SFIBUnknownClientLibrary, {Operation}));
}

// The callback gets the total, the bytes done so far, and a stop flag that starts false. With no
// callback, nothing ever stops.
bool Stopped(const TBlobProgress& Progress, int64_t Total, int64_t Done) {
    if (!Progress) return false;
    bool stop = false;
    Progress(Total, Done, stop);
    return stop;
}

// An empty name is ignored. Failures, including a file that does not exist, are swallowed through
// the error code.
void RemoveFile(const std::string& FileName) {
    if (FileName.empty()) return;
    std::lock_guard lock(SwapLock());
    std::error_code ec;
    fs::remove(FileName, ec);
}

// --- The swap file's little-endian items

void WriteInt32(TStream& Target, int32_t Value) {
    // Converted to unsigned so the shifts are defined for negative values. Bytes go lowest first:
    // 0x01020304 is written as 04 03 02 01.
    const auto v = static_cast<uint32_t>(Value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    Target.WriteBuffer(bytes, 4);
}

// Length-prefixed text with no terminator; an empty text is just a length of 0.
void WriteText(TStream& Target, const std::string& Text) {
    WriteInt32(Target, static_cast<int32_t>(Text.size()));
    Target.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

// A short read returns false and leaves Value untouched. The top byte is widened to unsigned
// before the shift by 24 so that its high bit never lands in a signed int.
bool ReadInt32(TStream& Source, int32_t& Value) {
    unsigned char bytes[4];
    if (Source.Read(bytes, 4) != 4) return false;
    Value = static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
    return true;
}

// Count bytes are allocated before reading, so callers must bound Count first. On a short read the
// result is false and the unread tail stays zero-filled.
bool ReadBytes(TStream& Source, std::string& Bytes, int64_t Count) {
    Bytes.assign(static_cast<size_t>(Count), '\0');
    return Source.Read(Bytes.data(), Count) == Count;
}

// A stored text of Expected: its length must be Expected's (a stored length of 0 matches any
// text when EmptyMatchesAny) and its bytes equal. Lengths are compared before anything is read,
// so a damaged length never makes a large allocation.
bool ReadMatchingText(TStream& Source, const std::string& Expected, bool EmptyMatchesAny) {
    // A negative stored length fails at once.
    int32_t length = 0;
    if (!ReadInt32(Source, length) || length < 0) return false;
    // Table and field names are read with this allowance; the key text is not, and must match
    // exactly.
    if (length == 0 && EmptyMatchesAny) return true;
    if (static_cast<size_t>(length) != Expected.size()) return false;
    std::string stored;
    return ReadBytes(Source, stored, length) && stored == Expected;
}

// Checks the magic and the version in that order, then reads the blob id as raw bytes in the
// machine's own layout, not as little-endian items. The first failing step ends the check.
bool ReadSwapHeaderStart(TStream& Source, ISC_QUAD& BlobID) {
    char magic[SwapMagicLength];
    int32_t version = 0;
    return Source.Read(magic, SwapMagicLength) == static_cast<int64_t>(SwapMagicLength) &&
           std::memcmp(magic, SwapMagic, SwapMagicLength) == 0 && ReadInt32(Source, version) &&
           version == SwapFormatVersion && Source.Read(&BlobID, sizeof BlobID) == static_cast<int64_t>(sizeof BlobID);
}

} // namespace

// ---- Client-API routines ----

void GetBlobInfo(IIBClientLibrary* Lib, isc_blob_handle* Handle, int32_t& NumSegments, int32_t& MaxSegment,
                 int64_t& TotalSize, int16_t& BlobType) {
    RequireLibrary(Lib, "GetBlobInfo");
    // The four facts asked for. The reply lists them as items of one kind byte, a two-byte length
    // and the value.
    const char items[] = {isc_info_blob_num_segments, isc_info_blob_max_segment, isc_info_blob_total_length,
                          isc_info_blob_type};
    // Zeroed, so an unfilled reply reads as an end marker at once.
    char reply[100] = {};
    // A positive status raises the client error; otherwise the reply is parsed.
    if (Lib->isc_blob_info(ThreadStatusVector(), Handle, static_cast<short>(sizeof items), items,
                           static_cast<short>(sizeof reply), reply) > 0)
        RaiseStatusVectorError(*Lib, nullptr);
    size_t i = 0;
    // Example: an item byte followed by 04 00 and four value bytes advances i by 7. The walk stops
    // at the end marker or when a three-byte item header no longer fits in the reply.
    while (i + 3 <= sizeof reply && reply[i] != isc_info_end) {
        const char item = reply[i];
        const auto length = static_cast<short>(Lib->isc_vax_integer(reply + i + 1, 2));
        // A length running past the reply ends the parse. Facts not reached keep whatever values
        // the caller passed in.
        if (length < 0 || i + 3 + static_cast<size_t>(length) > sizeof reply) break;
        const ISC_LONG value = Lib->isc_vax_integer(reply + i + 3, length);
        switch (item) {
            case isc_info_blob_num_segments: NumSegments = value; break;
            case isc_info_blob_max_segment: MaxSegment = value; break;
            // Four unsigned bytes: a body over 2 GiB is not a negative length.
            case isc_info_blob_total_length: TotalSize = static_cast<uint32_t>(value); break;
            case isc_info_blob_type: BlobType = static_cast<int16_t>(value); break;
            default: break;
        }
        i += 3 + static_cast<size_t>(length);
    }
}

// Reads exactly Length bytes, asking for at most 65535 per call. For example, 100000 bytes take a
// request of 65535 and then one of 34465.
void ReadBlob(IIBClientLibrary* Lib, isc_blob_handle* Handle, int64_t Length, std::string& Buffer,
              const TBlobProgress& Progress) {
    RequireLibrary(Lib, "ReadBlob");
    // Each segment lands in a buffer on the stack and is appended to the body, whose room was
    // reserved from the length the blob reported: nothing is allocated or zero-filled per segment.
    char segment[MaxSegmentLength];
    Buffer.clear();
    Buffer.reserve(static_cast<size_t>(std::max<int64_t>(Length, 0)));
    while (static_cast<int64_t>(Buffer.size()) < Length) {
        const auto request =
            static_cast<unsigned short>(std::min(MaxSegmentLength, Length - static_cast<int64_t>(Buffer.size())));
        unsigned short got = 0;
        const ISC_STATUS result = Lib->isc_get_segment(ThreadStatusVector(), Handle, &got, request, segment);
        // isc_segment only means a segment was handed over in part. Any other non-zero status
        // raises, including an end of blob reached before Length bytes.
        if (result != 0 && result != isc_segment) RaiseStatusVectorError(*Lib, nullptr);
        Buffer.append(segment, got);
        // A stop leaves Buffer holding only what arrived so far.
        if (Stopped(Progress, Length, static_cast<int64_t>(Buffer.size()))) break;
    }
}

// Reads until the end-of-blob status. ExpectedLength only sizes the reservation and serves as the
// progress total while the body is shorter.
void ReadBlobUntilEof(IIBClientLibrary* Lib, isc_blob_handle* Handle, int64_t ExpectedLength, std::string& Buffer,
                      const TBlobProgress& Progress) {
    RequireLibrary(Lib, "ReadBlob");
    char segment[MaxSegmentLength];
    Buffer.clear();
    Buffer.reserve(static_cast<size_t>(std::max<int64_t>(ExpectedLength, 0)));
    for (;;) {
        // The server may deliver more than the length it reported: the body grows as it must.
        unsigned short got = 0;
        const ISC_STATUS result = Lib->isc_get_segment(ThreadStatusVector(), Handle, &got,
                                                       static_cast<unsigned short>(MaxSegmentLength), segment);
        if (result == isc_segstr_eof) {
            // The final report gives done equal to total; its stop answer is not used.
            Stopped(Progress, static_cast<int64_t>(Buffer.size()), static_cast<int64_t>(Buffer.size()));
            return;
        }
        if (result != 0 && result != isc_segment) RaiseStatusVectorError(*Lib, nullptr);
        Buffer.append(segment, got);
        const auto done = static_cast<int64_t>(Buffer.size());
        // The total never falls below what has been read, so the progress never shows more than
        // 100%.
        if (Stopped(Progress, std::max(ExpectedLength, done), done)) return;
    }
}

// Example: 150000 bytes go as pieces of 65535, 65535 and 18930. A stop cancels the blob, zeroes
// the handle and returns false; a failed put raises.
bool WriteBlob(IIBClientLibrary* Lib, isc_blob_handle* Handle, const std::string& Buffer,
               const TBlobProgress& Progress) {
    RequireLibrary(Lib, "WriteBlob");
    const auto size = static_cast<int64_t>(Buffer.size());
    int64_t done = 0;
    while (done < size) {
        const auto piece = static_cast<unsigned short>(std::min(MaxSegmentLength, size - done));
        if (Lib->isc_put_segment(ThreadStatusVector(), Handle, piece, Buffer.data() + done) > 0)
            RaiseStatusVectorError(*Lib, nullptr);
        done += piece;
        if (Stopped(Progress, size, done)) {
            Lib->isc_cancel_blob(ThreadStatusVector(), Handle);
            *Handle = 0;
            return false;
        }
    }
    return true;
}

// Opening the blob is the test: any non-zero status counts as absent. The id is copied because the
// open call takes a non-const pointer.
bool BlobExist(IIBClientLibrary* Lib, isc_db_handle* DBHandle, isc_tr_handle* TRHandle, const ISC_QUAD& BlobID) {
    RequireLibrary(Lib, "BlobExist");
    isc_blob_handle handle = 0;
    ISC_QUAD id = BlobID;
    if (Lib->isc_open_blob2(ThreadStatusVector(), DBHandle, TRHandle, &handle, &id, 0, nullptr) != 0) return false;
    // The status of the close is not checked.
    Lib->isc_close_blob(ThreadStatusVector(), &handle);
    return true;
}

bool SameBlobID(const ISC_QUAD& A, const ISC_QUAD& B) {
    return A.gds_quad_high == B.gds_quad_high && A.gds_quad_low == B.gds_quad_low;
}

// ---- TFIBBlobStream: life ----

TFIBBlobStream::TFIBBlobStream() = default;

// Registers itself in the owner's list and remembers its slot, so that the destructor can remove
// it without searching.
TFIBBlobStream::TFIBBlobStream(int FieldNo, std::vector<TFIBBlobStream*>* OwnerList, std::string TableName,
                               std::string FieldName, std::vector<Variant> KeyValues)
    : FOwnerList(OwnerList),
      FFieldNo(FieldNo),
      FTableName(std::move(TableName)),
      FFieldName(std::move(FieldName)),
      FKeyValues(std::move(KeyValues)) {
    if (FOwnerList) {
        FOwnerIndex = static_cast<int>(FOwnerList->size());
        FOwnerList->push_back(this);
    }
}

TFIBBlobStream::~TFIBBlobStream() {
    if (FBlobHandle) {
        // Closes only when the database still gives a client library; the status is not checked.
        if (IIBClientLibrary* lib = ClientLibrary()) lib->isc_close_blob(ThreadStatusVector(), &FBlobHandle);
    }
    // Swap-remove: the last entry moves into the freed slot and learns its new index. Example:
    // with [a,b,c], destroying b leaves [a,c], and c's index becomes 1. The order of the list is
    // not kept.
    if (FOwnerList && FOwnerIndex >= 0 && FOwnerIndex < static_cast<int>(FOwnerList->size())) {
        std::vector<TFIBBlobStream*>& list = *FOwnerList;
        if (FOwnerIndex != static_cast<int>(list.size()) - 1) {
            list[static_cast<size_t>(FOwnerIndex)] = list.back();
            list[static_cast<size_t>(FOwnerIndex)]->FOwnerIndex = FOwnerIndex;
        }
        list.pop_back();
    }
}

// Each of these setters clears FLoaded, so the next access reads the body again through the new
// database, transaction or mode.
void TFIBBlobStream::SetDatabase(TFIBDatabase* Value) {
    FDatabase = Value;
    FLoaded = false;
}

void TFIBBlobStream::SetTransaction(TFIBTransaction* Value) {
    FTransaction = Value;
    FLoaded = false;
}

void TFIBBlobStream::SetMode(TBlobStreamMode Value) {
    FMode = Value;
    FLoaded = false;
}

void TFIBBlobStream::SetBlobID(const ISC_QUAD& Value) {
    FBlobID = Value;
    // A newly set id names a body that this stream did not write.
    FIdIsWrittenBody = false;
    FLoaded = false;
}

// The key values joined by '_': keys 12 and "A" give "12_A", and no keys give an empty text. It is
// used both in the swap file name and in the swap header.
std::string TFIBBlobStream::KeyString() const {
    std::string key;
    for (size_t i = 0; i < FKeyValues.size(); ++i) {
        if (i > 0) key += '_';
        key += VarToStr(FKeyValues[i]);
    }
    return key;
}

// Changes only the identity used by the swap files; the body and the load state stay as they are.
void TFIBBlobStream::SetSwapIdentity(std::string TableName, std::string FieldName, std::vector<Variant> KeyValues) {
    FTableName = std::move(TableName);
    FFieldName = std::move(FieldName);
    FKeyValues = std::move(KeyValues);
}

// ---- TFIBBlobStream: checks ----

IIBClientLibrary* TFIBBlobStream::ClientLibrary() const { return FDatabase ? FDatabase->ClientLibrary() : nullptr; }

// The checks run in order: database assigned, database attached, transaction assigned, transaction
// active. Writes go through the update transaction when one is set.
void TFIBBlobStream::CheckHandles(bool ForWriting) {
    if (!FDatabase) RaiseClientError(cecDatabaseNotAssigned, {BlobStreamName});
    if (!FDatabase->Handle()) RaiseClientError(cecDatabaseClosed, {BlobStreamName});
    TFIBTransaction* tr = ForWriting && FUpdateTransaction ? FUpdateTransaction : FTransaction;
    if (!tr) RaiseClientError(cecTransactionNotAssigned, {BlobStreamName});
    if (!tr->Active()) RaiseClientError(cecNotInTransaction, {BlobStreamName});
}

void TFIBBlobStream::CheckReadable() const {
    if (FMode == bmWrite) RaiseClientError(cecBlobCannotBeRead);
}

void TFIBBlobStream::CheckWritable() const {
    // A client-side blob accepts writes even in read mode.
    if (FMode == bmRead && !FIsClientBlob) RaiseClientError(cecBlobCannotBeWritten);
}

// Uses the transaction's check when there is one. Otherwise only a positive status raises, through
// the database's library.
ISC_STATUS TFIBBlobStream::CheckStatus(ISC_STATUS Status, bool RaiseOnError) {
    if (FTransaction) return FTransaction->CheckStatus(Status, RaiseOnError);
    if (RaiseOnError && Status > 0) RaiseStatusVectorError(*ClientLibrary(), nullptr);
    return Status;
}

// ---- TFIBBlobStream: loading ----

void TFIBBlobStream::EnsureLoaded(const TBlobProgress& Progress) {
    // Once loaded, the stream does nothing here until a setter, CloseBlob, ReleaseBody or Reset
    // clears FLoaded.
    if (FLoaded) return;
    // A client-side blob exists only in memory, so there is nothing to fetch.
    if (FIsClientBlob) {
        FLoaded = true;
        return;
    }
    // Write mode, or read-write with an id whose two halves are both zero, starts an empty body
    // instead of reading from the server.
    if (FMode == bmWrite || (FMode == bmReadWrite && FBlobID.gds_quad_high == 0 && FBlobID.gds_quad_low == 0))
        PrepareNewBody();
    else
        LoadBlob(Progress);
    FLoaded = true;
    // Runs after every load. It does nothing when the body came from a swap file.
    SaveToSwapIfNeeded();
}

// The id is cleared, and the body is emptied through Truncate, so the change is recorded for undo
// like any other.
void TFIBBlobStream::PrepareNewBody() {
    CheckWritable();
    FBlobID = ISC_QUAD{};
    Truncate();
}

void TFIBBlobStream::OpenBlob() {
    IIBClientLibrary* lib = ClientLibrary();
    std::string bpb;
    // Asks the server to hand BLR and the other binary system subtypes over as text.
    if (FBlobSubType >= 2 && FBlobSubType <= 8 && FDatabase->UseBlrToTextFilter)
        bpb = {isc_bpb_version1, isc_bpb_source_type, 1, static_cast<char>(FBlobSubType), isc_bpb_target_type, 1, 1};
    const ISC_STATUS status = lib->isc_open_blob2(
        ThreadStatusVector(), FDatabase->HandleAddress(), FTransaction->HandleAddress(), &FBlobHandle, &FBlobID,
        static_cast<ISC_USHORT>(bpb.size()), bpb.empty() ? nullptr : reinterpret_cast<const ISC_UCHAR*>(bpb.data()));
    try {
        CheckStatus(status, true);
    } catch (EFIBInterBaseError& e) {
        // The same exception is rethrown, carrying the explanatory message.
        if (e.IBErrorCode() == isc_bad_segstr_id && !IsStoredBlobID(FBlobID)) e.SetBaseMessage(STemporaryBlobID);
        throw;
    }
}

// Open, get the info, check the size, try the swap file, read, filter, close. The handle stays
// open across the swap attempt, and TryLoadFromSwap closes it on success.
void TFIBBlobStream::LoadBlob(const TBlobProgress& Progress) {
    CheckReadable();
    CheckHandles(false);
    // Cleared before the attempt, so the swap flag reflects only this load.
    FLoadedFromSwap = false;
    OpenBlob();
    IIBClientLibrary* lib = ClientLibrary();
    try {
        int64_t total = 0;
        GetBlobInfo(lib, &FBlobHandle, FBlobNumSegments, FBlobMaxSegmentSize, total, FBlobType);
        CheckBlobSize(total);
        // A swap file's header is checked against the length the blob reported.
        if (SwapCovers()) {
            // The body is sized first because LoadFromStream accepts a header only when its stored
            // length equals BlobSize().
            SetSize(total);
            if (TryLoadFromSwap()) return;
        }
        // With Unicode translation the bytes delivered may differ from the reported length, so
        // reading runs to the end instead.
        if (FDatabase->NeedUnicodeFieldTranslation())
            ReadBlobUntilEof(lib, &FBlobHandle, total, FBody, Progress);
        else
            ReadBlob(lib, &FBlobHandle, total, FBody, Progress);
        if (HasFilter()) FBody = Filtered(FBody, false);
        const ISC_STATUS status = lib->isc_close_blob(ThreadStatusVector(), &FBlobHandle);
        CheckStatus(status, true);
        FBlobHandle = 0;
    } catch (...) {
        // Closed with raising off, so the original exception is the one that propagates.
        if (FBlobHandle) CheckStatus(lib->isc_close_blob(ThreadStatusVector(), &FBlobHandle), false);
        FBlobHandle = 0;
        throw;
    }
}

// Swapping must be active with a directory set. Then it covers every table when the table list is
// empty, and only the listed tables otherwise.
bool TFIBBlobStream::SwapCovers() const {
    if (!FDatabase) return false;
    const TBlobSwapSupport& swap = FDatabase->BlobSwapSupport();
    if (!swap.Active || swap.GetExpandedSwapDir().empty()) return false;
    return swap.Tables().Count() == 0 || swap.Tables().IndexOf(FTableName) >= 0;
}

bool TFIBBlobStream::TryLoadFromSwap() {
    if (!SwapCovers()) return false;
    // Directories are not created for a load; a missing directory gives an empty name, which then
    // fails to load.
    std::string fileName = BlobSwapFileName(*this, false);
    bool canLoad = true;
    // The hook may veto the load or change the file name.
    if (FDatabase->BeforeLoadBlobFromSwap)
        FDatabase->BeforeLoadBlobFromSwap(FTableName, FFieldName, FKeyValues, fileName, canLoad);
    if (!canLoad) return false;
    // A file that cannot be read or does not match the blob is removed, so that the next load can
    // write a fresh one.
    if (!LoadFromSwapFile(fileName, true)) {
        RemoveFile(fileName);
        return false;
    }
    // Set here, since EnsureLoaded will not be the one to set it on this path.
    FLoaded = true;
    // The server blob is no longer needed once the file supplied the body.
    const ISC_STATUS status = ClientLibrary()->isc_close_blob(ThreadStatusVector(), &FBlobHandle);
    FDatabase->CheckStatus(status, true);
    FBlobHandle = 0;
    if (FDatabase->AfterLoadBlobFromSwap) FDatabase->AfterLoadBlobFromSwap(FTableName, FFieldName, FKeyValues, fileName);
    return true;
}

bool TFIBBlobStream::HasFilter() const { return FDatabase && FDatabase->HasBlobFilter(FBlobSubType); }

std::string TFIBBlobStream::Filtered(const std::string& Body, bool BeforeWrite) const {
    // The body comes back unchanged when there is no filter, when it is empty, or when it is too
    // long for the filter's 32-bit size.
    if (!HasFilter() || Body.empty() || Body.size() > static_cast<size_t>(INT32_MAX)) return Body;
    // Filters work on a malloc'ed buffer that they may replace.
    auto size = static_cast<int32_t>(Body.size());
    // The filter may replace the buffer and its size. The result is copied out of whatever buffer
    // comes back, and that buffer is then freed.
    char* buffer = static_cast<char*>(std::malloc(Body.size()));
    if (!buffer) throw std::bad_alloc();
    std::memcpy(buffer, Body.data(), Body.size());
    FDatabase->ApplyBlobFilter(FBlobSubType, &buffer, &size, BeforeWrite);
    // A negative size left by the filter gives an empty result.
    std::string result(buffer, static_cast<size_t>(std::max(size, int32_t{0})));
    std::free(buffer);
    return result;
}

// ---- TFIBBlobStream: stream protocol ----

int64_t TFIBBlobStream::Read(void* Buffer, int64_t Count) {
    CheckReadable();
    EnsureLoaded();
    // Example: a 10-byte body at position 8 with Count 5 copies 2 bytes and leaves the position at
    // 10.
    if (Count < 1 || FPosition >= BlobSize()) return 0;
    const int64_t n = std::min(Count, BlobSize() - FPosition);
    std::memcpy(Buffer, FBody.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TFIBBlobStream::Write(const void* Buffer, int64_t Count) {
    CheckWritable();
    EnsureLoaded();
    int64_t end = 0;
    if (Count > 0) {
        // An overflowing end saturates at INT64_MAX, so CheckBlobSize raises instead of letting
        // the end wrap.
        if (__builtin_add_overflow(FPosition, Count, &end)) end = INT64_MAX;
        CheckBlobSize(end);
    }
    // Change tracking runs even for a zero count, before any early return.
    BeforeChange();
    if (Count < 1) return Count;
    // Example: position 5, Count 10, size 8 grows the body to 15. A gap left by seeking past the
    // end is zero-filled by the resize.
    if (end > BlobSize()) SetSize(end);
    std::memcpy(FBody.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    FModified = true;
    return Count;
}

void TFIBBlobStream::CheckBlobSize(int64_t Size) {
    // Blob lengths travel as 32-bit numbers (the blob information, the swap files).
    if (Size > INT32_MAX) RaiseClientErrorMsg("A blob holds at most %d bytes.", {INT32_MAX});
}

int64_t TFIBBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) { return SeekWithProgress(Offset, Origin, nullptr); }

int64_t TFIBBlobStream::SeekWithProgress(int64_t Offset, TSeekOrigin Origin, const TBlobProgress& Progress) {
    // Loading first makes a seek from the end use the real size.
    EnsureLoaded(Progress);
    FPosition = SeekTarget(FPosition, BlobSize(), Offset, Origin);
    return FPosition;
}

void TFIBBlobStream::SetSize(int64_t NewSize) {
    if (NewSize < 0) throw EStreamError("Stream size below zero");
    CheckBlobSize(NewSize);
    FBody.resize(static_cast<size_t>(NewSize));
    // An empty body also gives back its memory.
    if (NewSize == 0) FBody.shrink_to_fit();
}

int64_t TFIBBlobStream::GetSize() {
    EnsureLoaded();
    return BlobSize();
}

// ---- TFIBBlobStream: changes ----

void TFIBBlobStream::SaveBody() {
    // The current body becomes the accepted copy, and the body starts empty. Clearing the flag
    // means only the first change after an acceptance saves it.
    FSavedBody = std::move(FBody);
    FSavedBlobID = FBlobID;
    FBody = std::string();
    FSaveBodyOnWrite = false;
}

void TFIBBlobStream::BeforeChange() {
    // The transaction holds the current body; it is snapshotted before this change alters it.
    if (FAppliedIsBody) {
        // What the open transaction holds stays what its commit settles. A changed body whose id
        // is not the blob written of it went as text: that id is the old body's.
        FAppliedBody = TKeptBody{FBody, FIdIsWrittenBody ? FBlobID : ISC_QUAD{}};
        FAppliedIsBody = false;
    }
    // From now on the id, whatever made it, names a body from before this change.
    FIdIsWrittenBody = false;
    // Only the first change after KeepChanges records an undo point, so later changes fall back to
    // the same one.
    if (!FChangedSinceKeep) {
        // A kept change that is not accepted yet is what undoing this one returns to.
        if (FModified)
            FKeptBody = TKeptBody{FBody, FBlobID};
        else
            FKeptBody.reset();
        FChangedSinceKeep = true;
    }
    if (FSaveBodyOnWrite) SaveBody();
}

void TFIBBlobStream::Truncate() {
    // Read before BeforeChange clears the flag. When the body was just saved away it is already
    // empty, so no resize is needed.
    const bool saves = FSaveBodyOnWrite;
    BeforeChange();
    FModified = true;
    if (!saves) SetSize(0);
}

void TFIBBlobStream::RestoreSavedBody() {
    // With no change since the last keep there is nothing to undo.
    if (!FChangedSinceKeep) return;
    FChangedSinceKeep = false;
    // Without an undo point, undo falls back to the accepted body.
    if (!FKeptBody) {
        RestoreAcceptedBody();
        return;
    }
    FBody = std::move(FKeptBody->Body);
    FBlobID = FKeptBody->BlobID;
    FIdIsWrittenBody = false;
    FKeptBody.reset();
}

void TFIBBlobStream::KeepChanges() {
    FChangedSinceKeep = false;
    FKeptBody.reset();
}

void TFIBBlobStream::RestoreAcceptedBody() {
    // Only a modified body reverts: to the saved copy, or to empty when none was saved.
    if (FModified) {
        FBody = FSavedBody ? std::move(*FSavedBody) : std::string();
        FBlobID = FSavedBlobID;
    }
    FIdIsWrittenBody = false;
    FSavedBody.reset();
    FModified = false;
    FSaveBodyOnWrite = true;
    KeepChanges();
    DropAppliedNote();
}

void TFIBBlobStream::Reset(const ISC_QUAD& Value) {
    FBlobID = Value;
    FIdIsWrittenBody = false;
    FBody = std::string();
    FSavedBody.reset();
    FModified = false;
    FSaveBodyOnWrite = true;
    FPosition = 0;
    FLoadedFromSwap = false;
    KeepChanges();
    DropAppliedNote();
    // A null id leaves nothing to fetch, so the stream counts as loaded with an empty body.
    FLoaded = IsNullBlobID(Value);
}

void TFIBBlobStream::LoadThrough(TFIBTransaction* Tr) {
    if (FLoaded) return;
    // The stream's own transaction is swapped out for Tr only for this load.
    TFIBTransaction* const own = std::exchange(FTransaction, Tr);
    // Guarded runs the load and, as its second action, puts the stream's own transaction back.
    Guarded([&] { EnsureLoaded(); }, [&] { FTransaction = own; });
}

void TFIBBlobStream::ReleaseBody() {
    FSavedBody.reset();
    // A changed body that is not written yet is the only copy of the change: it stays.
    if (FModified || FBody.empty()) return;
    FBody = std::string();
    FLoaded = false;
}

void TFIBBlobStream::FreeSavedBody() { FSavedBody.reset(); }

void TFIBBlobStream::CloseBlob() {
    if (FBlobHandle) {
        // The handle is zeroed before the status check, so a raised error does not leave a stale
        // handle behind.
        const ISC_STATUS status = ClientLibrary()->isc_close_blob(ThreadStatusVector(), &FBlobHandle);
        FBlobHandle = 0;
        FLoaded = false;
        CheckStatus(status, true);
    }
    FLoaded = false;
}

// The body is replaced without change tracking and without marking it modified, and counts as
// loaded.
void TFIBBlobStream::AssignBuffer(const void* Data, int64_t Count) {
    SetSize(Count);
    if (Count > 0) std::memcpy(FBody.data(), Data, static_cast<size_t>(Count));
    FLoaded = true;
}

int64_t TFIBBlobStream::ReadSavedBody(void* Dest, int64_t Count) {
    if (!FSavedBody) return Read(Dest, Count);
    // Always reads from the start of the saved body, whatever the position. Example: a 10-byte
    // saved body with Count 50 copies 10.
    const int64_t n = std::clamp<int64_t>(Count, 0, static_cast<int64_t>(FSavedBody->size()));
    std::memcpy(Dest, FSavedBody->data(), static_cast<size_t>(n));
    return n;
}

int64_t TFIBBlobStream::SeekSavedBody(int64_t Offset, TSeekOrigin Origin) {
    if (!FSavedBody) return Seek(Offset, Origin);
    // With a saved body, whatever the offset and origin, this returns the saved body's size.
    return static_cast<int64_t>(FSavedBody->size());
}

void TFIBBlobStream::AssignPermanentBlobID(const ISC_QUAD& Value) {
    FBlobID = Value;
    FIdIsWrittenBody = false;
    // The body now matches the stored blob under this id, so it is no longer modified and may be
    // cached to swap.
    FModified = false;
    DropAppliedNote();
    SaveToSwapIfNeeded();
}

void TFIBBlobStream::NoteApplied() {
    // The previous state is kept so that UndoNoteApplied can step back once.
    FAppliedBefore = FAppliedIsBody;
    // An unchanged body is the accepted one already.
    FAppliedIsBody = FModified;
}

void TFIBBlobStream::UndoNoteApplied() { FAppliedIsBody = FAppliedBefore; }

void TFIBBlobStream::AcceptApplied() {
    // The transaction held the body itself: once it commits, that body is the accepted one.
    if (FAppliedIsBody) {
        FSavedBody.reset();
        AcceptBody();
        return;
    }
    // Otherwise the snapshot taken when a later change began becomes the saved, accepted copy.
    if (FAppliedBody) {
        FSavedBody = std::move(FAppliedBody->Body);
        FSavedBlobID = FAppliedBody->BlobID;
    }
    DropAppliedNote();
}

void TFIBBlobStream::AcceptBody() {
    // A changed body never written has no id of its own: the one the stream holds names the old
    // body, a stored id or a temporary one alike (a text blob the server transliterated as it
    // was read).
    if (FModified && !FIdIsWrittenBody) FBlobID = ISC_QUAD{};
    FSaveBodyOnWrite = true;
    FModified = false;
    KeepChanges();
    DropAppliedNote();
}

void TFIBBlobStream::DropAppliedNote() {
    FAppliedBody.reset();
    FAppliedIsBody = false;
    FAppliedBefore = false;
}

// ---- TFIBBlobStream: writing back ----

void TFIBBlobStream::WriteToServer(bool AcceptOnly, bool Force, const TBlobProgress& Progress) {
    // Nothing happens for an unloaded stream or a read-only one. An unchanged body is written only
    // when forced.
    if (!FLoaded || FMode == bmRead) return;
    if (!FModified && !Force) return;
    FLoadedFromSwap = false;
    if (AcceptOnly) {
        // Accepts the body as it stands without writing anything to the server.
        AcceptBody();
        return;
    }
    CheckHandles(true);
    TFIBTransaction* tr = FUpdateTransaction ? FUpdateTransaction : FTransaction;
    IIBClientLibrary* lib = ClientLibrary();
    // The new id is taken only once the blob is written whole, so a failed or stopped write
    // leaves the stream pointing at its old blob.
    ISC_QUAD newID{};
    // The blob is created in the update transaction when one is set.
    CheckStatus(lib->isc_create_blob2(ThreadStatusVector(), FDatabase->HandleAddress(), tr->HandleAddress(),
                                      &FBlobHandle, &newID, 0, nullptr),
                true);
    bool written = false;
    try {
        // The filter runs in its write direction before the pieces go out.
        written = WriteBlob(lib, &FBlobHandle, HasFilter() ? Filtered(FBody, true) : FBody, Progress);
        if (written) {
            const ISC_STATUS status = lib->isc_close_blob(ThreadStatusVector(), &FBlobHandle);
            CheckStatus(status, true);
        }
    } catch (...) {
        if (FBlobHandle) lib->isc_cancel_blob(ThreadStatusVector(), &FBlobHandle);
        FBlobHandle = 0;
        throw;
    }
    FBlobHandle = 0;
    // A stopped write raises an abort and keeps the old id.
    if (!written) throw EAbort();
    FBlobID = newID;
    FIdIsWrittenBody = true;
}

void TFIBBlobStream::Finalize() {
    // The write sets the new id and marks it as the written body, and FModified stays set. The
    // accept step therefore still runs and keeps that id.
    WriteToServer(false, false);
    WriteToServer(true, false);
}

// ---- TFIBBlobStream: copies ----

void TFIBBlobStream::SaveToStream(TStream& Target, bool WithHeader) {
    CheckReadable();
    EnsureLoaded();
    // The target is emptied first, so an empty body leaves an empty target, with no header even
    // when one was asked for.
    Target.SetSize(0);
    Target.SetPosition(0);
    if (FBody.empty()) return;
    if (!WithHeader) {
        // Without a header, the raw body goes out unfiltered.
        Target.WriteBuffer(FBody.data(), BlobSize());
        return;
    }
    // Layout: magic, version, raw id, body length, key count, table, field, key text, then the
    // body filtered in its write direction.
    const std::string body = Filtered(FBody, true);
    if (body.size() > static_cast<size_t>(INT32_MAX)) throw EStreamError("Blob body too long for a swap file");
    Target.WriteBuffer(SwapMagic, SwapMagicLength);
    WriteInt32(Target, SwapFormatVersion);
    Target.WriteBuffer(&FBlobID, sizeof FBlobID);
    WriteInt32(Target, static_cast<int32_t>(body.size()));
    WriteInt32(Target, static_cast<int32_t>(FKeyValues.size()));
    WriteText(Target, FTableName);
    WriteText(Target, FFieldName);
    WriteText(Target, KeyString());
    Target.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
}

bool TFIBBlobStream::LoadFromStream(TStream& Source, bool WithHeader) {
    if (!WithHeader) {
        // In read mode only a client-side blob may take the body.
        if (!FIsClientBlob) CheckWritable();
        EnsureLoaded();
        // Like a write, the first change keeps the loaded body for RestoreSavedBody.
        BeforeChange();
        Source.SetPosition(0);
        FBody = Source.ReadRest();
        FModified = true;
        return true;
    }
    Source.SetPosition(0);
    ISC_QUAD storedID{};
    int32_t length = 0;
    int32_t keyCount = 0;
    // Any mismatch with the stream's id, size, key count, table, field or key rejects the file and
    // returns false.
    if (!ReadSwapHeaderStart(Source, storedID) || !SameBlobID(storedID, FBlobID)) return false;
    if (!ReadInt32(Source, length) || length != BlobSize()) return false;
    if (!ReadInt32(Source, keyCount) || keyCount != static_cast<int32_t>(FKeyValues.size())) return false;
    if (!ReadMatchingText(Source, FTableName, true) || !ReadMatchingText(Source, FFieldName, true) ||
        !ReadMatchingText(Source, KeyString(), false))
        return false;
    // A stored length of 0 keeps the current body, which LoadBlob has already sized to 0.
    if (length > 0) {
        std::string body;
        if (!ReadBytes(Source, body, length)) return false;
        // The reverse filter undoes the write-direction filtering applied when the file was saved.
        FBody = HasFilter() ? Filtered(body, false) : std::move(body);
    }
    return true;
}

std::string TFIBBlobStream::GetAsString() {
    CheckReadable();
    EnsureLoaded();
    // The text of a Unicode connection would be decoded from UTF-8 and converted to the 8-bit
    // code page; here that code page is UTF-8 too, so the bytes are the text as they are.
    return FBody;
}

// Decodes the body's bytes as UTF-8.
std::u16string TFIBBlobStream::GetAsWideString() { return Utf8DecodeStr(GetAsString()); }

// ---- TFIBBlobStream: swap files ----

void TFIBBlobStream::SaveToSwapFile(const std::string& FileName, bool WithHeader) {
    // Nothing is written when a header is asked for but the stream has no key values, or when it
    // has no table name.
    if ((WithHeader && FKeyValues.empty()) || FTableName.empty()) return;
    CheckReadable();
    EnsureLoaded();
    std::lock_guard lock(SwapLock());
    // Creating the file truncates any earlier one.
    TFileStream file(FileName, TFileMode::fmCreate);
    SaveToStream(file, WithHeader);
}

bool TFIBBlobStream::LoadFromSwapFile(const std::string& FileName, bool WithHeader) {
    std::lock_guard lock(SwapLock());
    if (FileName.empty() || !FileExists(FileName)) return false;
    bool loaded = false;
    try {
        TFileStream file(FileName, TFileMode::fmOpenRead);
        loaded = LoadFromStream(file, WithHeader);
    } catch (const std::exception&) {
        loaded = false;
    }
    // The swap flag is set only after a successful load with a header, which stops
    // SaveToSwapIfNeeded from writing the same file back.
    FLoadedFromSwap = WithHeader && loaded;
    return loaded;
}

void TFIBBlobStream::SaveToSwapIfNeeded() {
    if (FLoadedFromSwap || !SwapCovers()) return;
    // Small bodies are skipped, and so are ids that are not stored ones, because a temporary id is
    // valid only in one transaction.
    if (BlobSize() < FDatabase->BlobSwapSupport().MinBlobSizeToSwap || !IsStoredBlobID(FBlobID)) return;
    // Here the directories are created, unlike when loading.
    std::string fileName = BlobSwapFileName(*this, true);
    bool canSave = true;
    // The hook may veto the save or change the file name.
    if (FDatabase->BeforeSaveBlobToSwap)
        FDatabase->BeforeSaveBlobToSwap(FTableName, FFieldName, FKeyValues, this, fileName, canSave);
    if (!canSave || fileName.empty()) return;
    try {
        SaveToSwapFile(fileName, true);
    } catch (const std::exception&) {
        // A cache that cannot be written must not fail the read it serves; a half-written file
        // goes.
        RemoveFile(fileName);
        return;
    }
    if (FDatabase->AfterSaveBlobToSwap) FDatabase->AfterSaveBlobToSwap(FTableName, FFieldName, FKeyValues, fileName);
}

// ---- Swap file names ----

std::string SwapPathComponent(const std::string& Text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(Text.size());
    for (const char ch : Text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
            c == '$') {
            out += ch;
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

// Example: table ORDERS, field NOTE and key "12_A" give root + "ORDERS/NOTE/12_A.blb". The result
// is empty when there is no database or root, or when the directory does not exist.
std::string BlobSwapFileName(const TFIBBlobStream& Stream, bool ForceDirectories) {
    if (!Stream.Database()) return {};
    const std::string root = Stream.Database()->BlobSwapSupport().GetExpandedSwapDir();
    if (root.empty()) return {};
    const std::string dir =
        root + SwapPathComponent(Stream.TableName()) + "/" + SwapPathComponent(Stream.FieldName()) + "/";
    std::error_code ec;
    if (ForceDirectories) fs::create_directories(dir, ec);
    if (!DirectoryExists(dir)) return {};
    return dir + SwapPathComponent(Stream.KeyString()) + ".blb";
}

// ---- Validation ----

void ValidateBlobCacheFile(TFIBDatabase* Database, TFIBTransaction* Transaction, const std::string& FileName) {
    // The lock is held for the whole check, so streams cannot read or write swap files in the
    // meantime.
    std::lock_guard lock(SwapLock());
    bool exists = false;
    try {
        TFileStream file(FileName, TFileMode::fmOpenRead);
        ISC_QUAD id{};
        if (ReadSwapHeaderStart(file, id)) {
            // The connection and transaction start lazily, only for a file whose header reads.
            if (!Database->Connected()) Database->Connect();
            if (!Transaction->Active()) Transaction->StartTransaction();
            exists = BlobExist(Database->ClientLibrary(), Database->HandleAddress(), Transaction->HandleAddress(), id);
        }
    } catch (const std::exception&) {
        exists = false;
    }
    // A file whose header fails, whose blob is gone, or whose check throws is removed.
    if (!exists) RemoveFile(FileName);
}

void ValidateBlobCacheDir(TFIBDatabase* Database, TFIBTransaction* Transaction, const std::string& Dir,
                          const std::atomic<bool>* Terminated) {
    // Listed first, so that removing files does not disturb the walk.
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::error_code ec;
    for (fs::directory_iterator it(Dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        // symlink_status does not follow links, so a link is neither a regular file nor a
        // directory here and is skipped.
        const fs::file_status status = it->symlink_status(statusError);
        if (statusError) continue;
        const std::string name = it->path().filename().string();
        if (fs::is_regular_file(status) && name.size() >= 4 && name.ends_with(".blb"))
            files.push_back(it->path().string());
        else if (fs::is_directory(status))
            dirs.push_back(it->path().string());
    }
    // Sorting gives a fixed order of visits.
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    for (const std::string& file : files) {
        // Termination is checked between files, so a pass stops only after the file it is
        // checking.
        if (Terminated && *Terminated) return;
        ValidateBlobCacheFile(Database, Transaction, file);
    }
    // Subdirectories come after the files, each given a trailing "/" as the walk expects.
    for (const std::string& dir : dirs) ValidateBlobCacheDir(Database, Transaction, dir + "/", Terminated);
}

TValidateBlobCacheThread::TValidateBlobCacheThread(TFIBDatabase* Database)
    : FDatabase(std::make_unique<TFIBDatabase>()), FTransaction(std::make_unique<TFIBTransaction>()) {
    FDatabase->SetName("dbValidateBlobCache");
    // The source's own name: a local one reaches the file through the embedded engine, which
    // needs no running server.
    FDatabase->SetDBName(Database->DBName());
    FDatabase->SetDBParams(Database->DBParams());
    FDatabase->SetLibraryName(Database->LibraryName());
    // No login prompt appears on the background thread.
    FDatabase->UseLoginPrompt = false;
    FDatabase->SynchronizeTime = false;
    FTransaction->SetName("trValidateBlobCache");
    FTransaction->SetDefaultDatabase(FDatabase.get());
    // A read-only, read-committed, no-wait transaction.
    for (const char* line : {"read", "isc_tpb_nowait", "read_committed", "rec_version"}) FTransaction->TRParams().Add(line);
    FSwapDir = Database->BlobSwapSupport().GetExpandedSwapDir();
    // The thread starts last, after every member it uses has been set.
    FThread = std::thread([this] { Execute(); });
}

TValidateBlobCacheThread::~TValidateBlobCacheThread() {
    // Asks the pass to stop, then joins it, so the object never outlives its thread.
    Terminate();
    WaitFor();
}

void TValidateBlobCacheThread::WaitFor() {
    if (FThread.joinable()) FThread.join();
}

void TValidateBlobCacheThread::Execute() {
    // Errors of the walk are swallowed; the cleanup below runs either way.
    try {
        ValidateBlobCacheDir(FDatabase.get(), FTransaction.get(), FSwapDir, &FTerminated);
    } catch (const std::exception&) {
    }
    try {
        if (FTransaction->Active()) FTransaction->Commit();
    } catch (const std::exception&) {
    }
    // The transaction goes before the database that it names as its default.
    FTransaction.reset();
    try {
        if (FDatabase->Connected()) FDatabase->Close();
    } catch (const std::exception&) {
    }
    FDatabase.reset();
    // Set last, so a pass counts as finished only after its cleanup is complete.
    FFinished = true;
}

namespace {

// The running validation passes. The list is created by the first start, after the client
// library was loaded and the exit handler that closes every attachment was registered, so it
// is destroyed before that handler runs: at exit each pass still running stops after its current
// file and is joined before the attachments close and the library goes.
struct TValidationThreads {
    std::mutex Lock;
    std::vector<std::unique_ptr<TValidateBlobCacheThread>> Items;

    // The list is swapped out under the lock, so the passes can be joined without holding it.
    std::vector<std::unique_ptr<TValidateBlobCacheThread>> TakeAll() {
        std::vector<std::unique_ptr<TValidateBlobCacheThread>> taken;
        std::lock_guard lock(Lock);
        taken.swap(Items);
        return taken;
    }
};

TValidationThreads& ValidationThreads() {
    static TValidationThreads threads;
    return threads;
}

} // namespace

void StartValidateBlobCache(TFIBDatabase* Database) {
    // Only a connected database with an existing swap directory starts a pass.
    if (!Database || !Database->Connected()) return;
    const std::string dir = Database->BlobSwapSupport().GetExpandedSwapDir();
    if (dir.empty() || !DirectoryExists(dir)) return;
    TValidationThreads& threads = ValidationThreads();
    // Built before the lock is taken, so the lock is never held while a thread starts.
    auto thread = std::make_unique<TValidateBlobCacheThread>(Database);
    std::lock_guard lock(threads.Lock);
    // Finished passes are destroyed here, and their destructors join threads that have already
    // ended.
    std::erase_if(threads.Items, [](const auto& item) { return item->Finished(); });
    threads.Items.push_back(std::move(thread));
}

void WaitForValidateBlobCache() {
    // Each pass is joined outside the lock and destroyed at the end of the statement.
    for (auto& thread : ValidationThreads().TakeAll()) thread->WaitFor();
}

} // namespace qnl
