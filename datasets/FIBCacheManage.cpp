// Implements the record cache; see FIBCacheManage.h.
#include "datasets/FIBCacheManage.h"

#include "platform/StringList.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace qnl {

namespace {

// The messages the lookups below raise as EMemManagerError; RecordIn takes one of them as its
// Error argument, so each caller says which kind of access failed.
const char* const ReadError = "Can't read Buffer.Incorrect RecordNo";
const char* const ReadLogError = "Can't read LogBuffer.Incorrect RecordNo";
const char* const WriteError = "Can't write to Buffer.Incorrect RecordNo";
const char* const FieldDataError = "Can't read  FieldData .Incorrect RecordNo";

} // namespace

TRecordsCache::TRecordsCache(int32_t RecordsPerBlock, uint32_t FullRecordSize, uint32_t RecordSize,
                             int16_t StringColumnCount)
    : FRecordSize(RecordSize), FFullRecordSize(FullRecordSize), FStringColumnCount(std::max<int16_t>(StringColumnCount, 0)) {
    // Example: RecordSize 100, RecordsPerBlock 5 and FullRecordSize 120 give 500, below 1024, so
    // blockSize becomes 120 + 1024 - 64 = 1080; FRecordsPerBlock is then 1080 / 100 = 10 stored
    // records per block.
    int64_t blockSize = static_cast<int64_t>(RecordSize) * RecordsPerBlock;
    if (blockSize < 1024) {
        // At least about 1 KB: the least multiple of the full record size above 1024.
        if (FullRecordSize == 0) throw EMemManagerError("Incompatible Sizes");
        blockSize = FullRecordSize + 1024 - (1024 % FullRecordSize);
    }
    // Guards the division below and keeps the records-per-block count within int32_t.
    if (RecordSize == 0 || blockSize < RecordSize || blockSize / RecordSize > std::numeric_limits<int32_t>::max())
        throw EMemManagerError("Incompatible Sizes");
    FBlockSize = blockSize;
    FRecordsPerBlock = static_cast<int32_t>(blockSize / RecordSize);
    // A count of zero or below leaves FStrings null; every string path below tests FStrings and
    // falls back to plain byte copies.
    if (FStringColumnCount >= 1) {
        FStrings = std::make_unique<TStringCollection>(FStringColumnCount);
        FStringOffsets.assign(static_cast<size_t>(FStringColumnCount), 0);
        FStringSizes.assign(static_cast<size_t>(FStringColumnCount), 0);
    }
    FWorkBuffer.assign(FullRecordSize, char(1));
}

int TRecordsCache::AddBlock() {
    // The trailing () value-initializes the block, so records that were never written read back as
    // zero bytes.
    FBlocks.emplace_back(new char[static_cast<size_t>(FBlockSize)]());
    return BlockCount();
}

void TRecordsCache::SetStringField(int Index, uint32_t Offset, uint32_t Size) {
    // Index is 1-based. Without a string collection, or with an index out of range, the call does
    // nothing.
    if (!FStrings || Index < 1 || Index > FStringColumnCount) return;
    FStringOffsets[static_cast<size_t>(Index - 1)] = Offset;
    FStringSizes[static_cast<size_t>(Index - 1)] = Size;
}

// Record numbers are 1-based. Without an order list the mapping is the identity, with no upper
// bound checked. With one, a number past the list's end gives -1, the same as a number below 1.
int32_t TRecordsCache::PhysicalNo(int32_t RecNo) const {
    if (RecNo < 1) return -1;
    if (!FOrderList) return RecNo;
    if (RecNo > static_cast<int32_t>(FOrderList->size())) return -1;
    return (*FOrderList)[static_cast<size_t>(RecNo - 1)];
}

// Blocks is passed in, so the same lookup serves the main blocks and the log blocks.
char* TRecordsCache::RecordIn(std::vector<std::unique_ptr<char[]>>& Blocks, int32_t PhysNo, const char* Error) {
    // Below 1 the division would give block 0 and a negative offset: before the block.
    if (PhysNo < 1 || BlockOf(PhysNo) >= Blocks.size()) throw EMemManagerError(Error);
    return Blocks[BlockOf(PhysNo)].get() + OffsetOf(PhysNo);
}

char* TRecordsCache::GetRecordPtr(int32_t RecNo) { return RecordIn(FBlocks, PhysicalNo(RecNo), ReadError); }

// The same lookup as RecordIn, but it returns nullptr instead of throwing when the record has no
// block.
char* TRecordsCache::FindRecordPtr(int32_t RecNo) {
    const int32_t phys = PhysicalNo(RecNo);
    if (phys < 1 || BlockOf(phys) >= FBlocks.size()) return nullptr;
    return FBlocks[BlockOf(phys)].get() + OffsetOf(phys);
}

// Only grows the collection to at least Rows rows and never shrinks it.
void TRecordsCache::AddStringRows(TStringCollection& Strings, int32_t Rows) {
    while (Strings.YCount() < Rows) Strings.AddRecord();
}

char* TRecordsCache::PrepareRecordForWrite(int32_t RecNo) {
    if (RecNo < 1) throw EMemManagerError(WriteError);
    if (FOrderList && RecNo > static_cast<int32_t>(FOrderList->size())) {
        // New physical numbers follow the highest one in use, so none is handed out twice.
        while (static_cast<int32_t>(FOrderList->size()) < RecNo) FOrderList->push_back(++FRecordCount);
        if (FStrings) AddStringRows(*FStrings, FRecordCount);
    } else if (!FOrderList && RecNo > FRecordCount) {
        FRecordCount = RecNo;
    }
    const int32_t phys = PhysicalNo(RecNo);
    while (BlockOf(phys) >= FBlocks.size()) AddBlock();
    return FBlocks[BlockOf(phys)].get() + OffsetOf(phys);
}

// A stored record has no string area. The caller's buffer has 4-byte-length slots between
// StringAreaStart and StringAreaEnd: the bytes before the area are copied first, then each slot,
// then the rest of the stored record after the area.
void TRecordsCache::CopyOut(const Source& From, char* Buffer) {
    if (!FStrings) {
        std::memcpy(Buffer, From.Record, FRecordSize);
        return;
    }
    const uint32_t first = std::min(StringAreaStart(), FRecordSize);
    std::memcpy(Buffer, From.Record, first);
    for (size_t c = 0; c < FStringOffsets.size(); ++c) {
        std::string* cell = From.Strings ? From.Strings->GetValuePtr(static_cast<int>(c), From.Row) : nullptr;
        if (!cell) continue;   // no cell: the slot stays as it was
        const uint32_t size = FStringSizes[c];
        // The cut is made on the cached string itself, so it stays cut.
        if (cell->size() > size) cell->resize(size);   // a text longer than the column is cut on reading
        const auto length = static_cast<int32_t>(cell->size());
        char* slot = Buffer + FStringOffsets[c];
        std::memcpy(slot, &length, 4);
        std::memcpy(slot + 4, cell->data(), cell->size());
        // A text that fills its whole column gets no terminating zero.
        if (static_cast<uint32_t>(length) < size) slot[4 + length] = 0;
    }
    std::memcpy(Buffer + StringAreaEnd(), From.Record + first, FRecordSize - first);
}

void TRecordsCache::ReadRecord(int32_t RecNo, char* Buffer, bool FromLog) {
    const int32_t phys = PhysicalNo(RecNo);
    if (FromLog && phys >= 1) {
        // Log numbers start at 1, so (phys, 0) sorts before every entry for phys, and lower_bound
        // lands on its entry if there is one. FLogIndex must stay sorted by physical number.
        const auto it = std::lower_bound(FLogIndex.begin(), FLogIndex.end(), std::make_pair(phys, 0));
        if (it != FLogIndex.end() && it->first == phys) {
            // Log string rows are addressed by log number, not by physical number.
            CopyOut({RecordIn(FLogBlocks, it->second, ReadLogError), FLogStrings.get(), it->second - 1}, Buffer);
            return;
        }
    }
    // Without a logged copy, or when FromLog is false, the main record is read.
    ReadPhysicalRecord(phys, Buffer);
}

void TRecordsCache::ReadPhysicalRecord(int32_t PhysNo, char* Buffer) {
    CopyOut({RecordIn(FBlocks, PhysNo, ReadError), FStrings.get(), PhysNo - 1}, Buffer);
}

void TRecordsCache::WriteRecord(int32_t RecNo, const char* Buffer, bool Extend) {
    // With Extend false the record must already exist, otherwise WriteError is raised.
    char* record = Extend ? PrepareRecordForWrite(RecNo) : RecordIn(FBlocks, PhysicalNo(RecNo), WriteError);
    if (!Buffer) {
        // A null Buffer zeroes only the fixed part; the string cells keep their texts.
        std::memset(record, 0, FRecordSize);
        return;
    }
    if (!FStrings) {
        std::memcpy(record, Buffer, FRecordSize);
        return;
    }
    const uint32_t first = std::min(StringAreaStart(), FRecordSize);
    std::memcpy(record, Buffer, first);
    const int32_t row = PhysicalNo(RecNo) - 1;
    AddStringRows(*FStrings, row + 1);
    for (size_t c = 0; c < FStringOffsets.size(); ++c) {
        const char* slot = Buffer + FStringOffsets[c];
        int32_t length;
        std::memcpy(&length, slot, 4);
        // A length outside the slot would copy from beyond it.
        length = std::clamp<int32_t>(length, 0, static_cast<int32_t>(FStringSizes[c]));
        // The rows were added just above, so the cell for this row is taken to exist.
        std::string* cell = FStrings->GetValuePtr(static_cast<int>(c), row);
        if (static_cast<int32_t>(cell->size()) != length) cell->resize(static_cast<size_t>(length));
        std::memcpy(cell->data(), slot + 4, static_cast<size_t>(length));
    }
    std::memcpy(record + first, Buffer + StringAreaEnd(), FRecordSize - first);
}

void* TRecordsCache::GetFieldDataPtr(int32_t RecNo, uint32_t Offset, char*& RecordPtr, int32_t StringIndex) {
    const int32_t phys = PhysicalNo(RecNo);
    RecordPtr = RecordIn(FBlocks, phys, FieldDataError);
    // StringIndex -1 selects a field in the fixed part. A string field gets its std::string cell
    // instead of a byte pointer; without a string collection the offset is used either way.
    if (StringIndex != -1 && FStrings) {
        std::string* cell = FStrings->GetValuePtr(StringIndex, phys - 1);
        if (!cell) throw EMemManagerError(FieldDataError);
        return cell;
    }
    return RecordPtr + Offset;
}

// Index is 0-based here, unlike RecNo.
void* TRecordsCache::GetFieldPtr(int32_t Index, uint32_t Offset, char*& RecordPtr) {
    RecordPtr = RecordIn(FBlocks, PhysicalNo(Index + 1), FieldDataError);
    return RecordPtr + Offset;
}

std::string* TRecordsCache::GetStringCellPtr(int32_t Index, int Column) {
    const int32_t phys = PhysicalNo(Index + 1);
    if (!FStrings || phys < 1) return nullptr;
    return FStrings->GetValuePtr(Column, phys - 1);
}

// Converts a 0-based index to a string row, adding rows up to it. Both callers check FStrings
// before calling it.
int32_t TRecordsCache::RowFor(int32_t Index) {
    const int32_t phys = PhysicalNo(Index + 1);
    if (phys < 1) throw EMemManagerError(WriteError);
    AddStringRows(*FStrings, phys);
    return phys - 1;
}

void TRecordsCache::SetStringValue(int Column, int32_t Index, const std::string& S) {
    if (!FStrings) return;
    if (Column < 0 || Column >= FStringColumnCount) throw EMemManagerError("Incorrect string column " + std::to_string(Column));
    // Worked out before RowFor adds the row. An empty text on a new row then leaves the freshly
    // added cell untouched.
    const bool isNew = PhysicalNo(Index + 1) - 1 >= FStrings->YCount();
    const int32_t row = RowFor(Index);
    if (S.empty()) {
        if (!isNew) FStrings->SetValue(Column, row, "");
        return;
    }
    // Trailing blanks go only when the text fits its column: "ab  " in a 10-wide column is stored
    // as "ab". A longer text is kept whole, and CopyOut cuts it when the record is read.
    if (S.back() == ' ' && S.size() <= FStringSizes[static_cast<size_t>(Column)])
        FStrings->SetValue(Column, row, TrimRight(S));
    else
        FStrings->SetValue(Column, row, S);
}

void TRecordsCache::SetStringBuffer(int Column, int32_t Index, bool Trim, int32_t Len, char* P) {
    if (!FStrings) return;
    if (Column < 0 || Column >= FStringColumnCount) throw EMemManagerError("Incorrect string column " + std::to_string(Column));
    const int32_t row = RowFor(Index);
    if (Trim) {
        const auto size = static_cast<int32_t>(FStringSizes[static_cast<size_t>(Column)]);
        // Example: a column size of 8 and Len -1 with P "ab" plus six blanks gives Len 2. P[2] is
        // set to 0 in the caller's own buffer.
        if (Len < 0) Len = size;
        while (Len > 0 && P[Len - 1] == ' ') --Len;
        if (Len < size) P[Len] = 0;
    }
    FStrings->SetValueBuf(Column, row, Len, P);
}

// ---- Saved versions and the log ----

void TRecordsCache::SaveOldBuffer(int32_t RecNo) {
    // In log mode the copy goes to the log, and FBufferedRecord is left as it was.
    if (FLogMode) {
        SaveToLog(RecNo);
        return;
    }
    if (RecNo > FRecordCount)
        FillWork();
    else
        ReadRecord(RecNo, FWorkBuffer.data(), false);
    // Only one saved version is held: saving another record replaces it.
    FBufferedRecord = RecNo;
    // A sort moves records under their numbers: the saved version belongs to the record by its
    // place in memory.
    FBufferedPhysical = RecNo > FRecordCount ? -1 : PhysicalNo(RecNo);
}

void TRecordsCache::ForgetOldBuffer(int32_t RecNo) {
    // A request for any other record, or in log mode, is ignored.
    if (FLogMode || RecNo != FBufferedRecord) return;
    FBufferedRecord = -1;
    FBufferedPhysical = -1;
}

const char* TRecordsCache::GetOldBuffer(int32_t RecNo) {
    if (RecNo > FRecordCount) {
        // A record not yet in the cache has no saved version. The answer has its own buffer,
        // so the version saved for the buffered record survives the question.
        FOnesBuffer.assign(FFullRecordSize, char(1));
        return FOnesBuffer.data();
    }
    // The log read falls back to the current record when the record was never logged.
    if (FLogMode)
        ReadRecord(RecNo, FWorkBuffer.data(), true);
    else if (FBufferedPhysical >= 1 ? PhysicalNo(RecNo) != FBufferedPhysical : RecNo != FBufferedRecord)
        SaveOldBuffer(RecNo);
    return FWorkBuffer.data();
}

void TRecordsCache::RestoreFromOld(int32_t RecNo) { WriteRecord(RecNo, GetOldBuffer(RecNo), false); }

void TRecordsCache::SaveToLog(int32_t RecNo) {
    // Each physical record has at most one log slot. A later save overwrites that slot, so the log
    // holds the last copy saved.
    const int32_t phys = PhysicalNo(RecNo);
    const char* record = RecordIn(FBlocks, phys, ReadError);
    auto it = std::lower_bound(FLogIndex.begin(), FLogIndex.end(), std::make_pair(phys, 0));
    int32_t logNo;
    if (it != FLogIndex.end() && it->first == phys) {
        logNo = it->second;
    } else {
        logNo = LogCount() + 1;
        // Inserting at the lower_bound position keeps FLogIndex sorted for the binary searches.
        FLogIndex.insert(it, {phys, logNo});
    }
    while (BlockOf(logNo) >= FLogBlocks.size())
        FLogBlocks.emplace_back(new char[static_cast<size_t>(FBlockSize)]());
    std::memcpy(FLogBlocks[BlockOf(logNo)].get() + OffsetOf(logNo), record, FRecordSize);
    if (!FStrings) return;
    if (!FLogStrings) FLogStrings = std::make_unique<TStringCollection>(FStringColumnCount);
    AddStringRows(*FLogStrings, logNo);
    for (int c = 0; c < FStringColumnCount; ++c) {
        const std::string* cell = FStrings->GetValuePtr(c, phys - 1);
        // A missing cell is logged as an empty text.
        FLogStrings->SetValue(c, logNo - 1, cell ? *cell : std::string());
    }
}

// With the index empty, ReadRecord with FromLog falls back to the main records. The log string
// rows are not cleared here.
void TRecordsCache::ClearLog() {
    FLogBlocks.clear();
    FLogIndex.clear();
}

// ---- Order ----

void TRecordsCache::EnsureOrderList() {
    // The list is made on first need as the identity: a count of 3 gives {1, 2, 3}.
    if (FOrderList) return;
    FOrderList.emplace(static_cast<size_t>(FRecordCount));
    std::iota(FOrderList->begin(), FOrderList->end(), 1);
}

void TRecordsCache::InsertRecord(int32_t Index) {
    EnsureOrderList();
    // Index is a 0-based position, and the list's size is allowed (an append). Example: {1, 2, 3}
    // with Index 1 becomes {1, 4, 2, 3}.
    if (Index < 0 || Index > static_cast<int32_t>(FOrderList->size())) throw EMemManagerError(WriteError);
    ++FRecordCount;
    FOrderList->insert(FOrderList->begin() + Index, FRecordCount);
    if (FStrings) AddStringRows(*FStrings, FRecordCount);
}

void TRecordsCache::RemoveRecord(int32_t Index) {
    // Index is 1-based here. Without an order list nothing is removed.
    if (!FOrderList) return;
    if (Index < 1 || Index > static_cast<int32_t>(FOrderList->size())) throw EMemManagerError(WriteError);
    const int32_t phys = (*FOrderList)[static_cast<size_t>(Index - 1)];
    // The count goes down only when the removed record is the highest physical number. Its block
    // space is not freed.
    if (phys == FRecordCount) --FRecordCount;
    if (FStrings && phys >= 1 && phys <= FStrings->YCount()) {
        // Rows are addressed by physical number: only the last row may go, an earlier one is
        // emptied so that the rows after it keep their records.
        if (phys == FStrings->YCount())
            FStrings->DeleteRecord(phys - 1);
        else
            for (int c = 0; c < FStringColumnCount; ++c) FStrings->SetValue(c, phys - 1, "");
    }
    FOrderList->erase(FOrderList->begin() + (Index - 1));
}

void TRecordsCache::ExchangeRecords(int32_t I, int32_t J) {
    EnsureOrderList();
    const auto count = static_cast<int32_t>(FOrderList->size());
    if (I < 0 || J < 0 || I >= count || J >= count) throw EMemManagerError(WriteError);
    std::swap((*FOrderList)[static_cast<size_t>(I)], (*FOrderList)[static_cast<size_t>(J)]);
}

void TRecordsCache::MoveRecord(int32_t From, int32_t To) {
    EnsureOrderList();
    const auto count = static_cast<int32_t>(FOrderList->size());
    if (From < 0 || To < 0 || From >= count || To >= count) throw EMemManagerError(WriteError);
    if (From == To) return;
    auto& list = *FOrderList;
    const int32_t entry = list[static_cast<size_t>(From)];
    // Example: {a, b, c, d} with From 0 and To 2 becomes {a, b, c, a, d}, then {b, c, a, d}. With
    // From 2 and To 0 it becomes {c, a, b, c, d}, then {c, a, b, d}. The entry always ends at To.
    if (From < To) {
        list.insert(list.begin() + To + 1, entry);
        list.erase(list.begin() + From);
    } else {
        list.insert(list.begin() + To, entry);
        list.erase(list.begin() + From + 1);
    }
}

// Returns the 0-based position holding PhysNo, or -1. Entries not moved since the list was made
// are found at once; the others need a linear search.
int32_t TRecordsCache::LogicalIndexOf(int32_t PhysNo) const {
    if (PhysNo < 1) return -1;
    if (!FOrderList) return PhysNo - 1;
    const auto& list = *FOrderList;
    // The entry at PhysNo - 1 is only looked at when the list has it (PhysNo comes from a
    // caller's bookmark).
    if (PhysNo <= static_cast<int32_t>(list.size()) && list[static_cast<size_t>(PhysNo - 1)] == PhysNo) return PhysNo - 1;
    const auto it = std::find(list.begin(), list.end(), PhysNo);
    return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

// Without an order list, every number from 1 to FRecordCount is valid; with one, only the numbers
// the list still holds.
bool TRecordsCache::IsValidPhysicalNo(int32_t PhysNo) const {
    if (PhysNo < 1) return false;
    if (!FOrderList) return PhysNo <= FRecordCount;
    return LogicalIndexOf(PhysNo) >= 0;
}

} // namespace qnl
