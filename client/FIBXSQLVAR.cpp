// Implements TFIBXSQLVAR and the whole-blob helpers; see FIBQuery.h.
#include "client/FIBQuery.h"

#include "client/FIBMiscellaneous.h"
#include "client/SqlTxtRtns.h"
#include "client/fib.h"
#include "platform/DateTime.h"
#include "platform/IntText.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qnl {

namespace {

// The buffer size ReadBlobBody reads segments into. 65535 is the largest count that
// isc_get_segment's unsigned short length can report.
constexpr size_t MaxSegment = 65535;
// Longer texts go to the server as blobs.
constexpr size_t MaxTextLength = 32767;
// The character sets of UTF-8 encoded parameter text. Firebird 3 silently turns a four-byte
// character sent as UNICODE_FSS into another one (U+1F600 arrives as U+F600): its own UTF8 set
// keeps every character.
constexpr int UnicodeFssCharSet = 3;
// AssignText tags encoded text with this id when the database reports IsFirebird, and with
// UnicodeFssCharSet otherwise.
constexpr int Utf8CharSet = 4;

// SetAsGUID sends sizeof(TGUID) bytes as SQL_TEXT and GetAsGUID copies that many back. This check
// pins the length to the 16 bytes a GUID occupies.
static_assert(sizeof(TGUID) == 16, "a GUID is stored as its 16 bytes");

// Every failed conversion in this file ends here. Because it is noreturn, the getters can end on
// it without a return value.
[[noreturn]] void ConversionError() { RaiseClientError(cecInvalidDataConversion); }

// Type classes over GetSQLType values. SQL_NULL belongs to none of them, so the getters test it on
// its own after these checks.
bool IsIntegerType(int Type) { return Type == SQL_SHORT || Type == SQL_LONG || Type == SQL_INT64; }
bool IsFloatType(int Type) { return Type == SQL_DOUBLE || Type == SQL_FLOAT || Type == SQL_D_FLOAT; }
bool IsNumericType(int Type) { return IsIntegerType(Type) || IsFloatType(Type); }
bool IsDateType(int Type) { return Type == SQL_TIMESTAMP || Type == SQL_TYPE_DATE || Type == SQL_TYPE_TIME; }
bool IsBooleanType(int Type) { return Type == SQL_BOOLEAN || Type == SQL_IB_BOOLEAN; }
bool IsTextType(int Type) { return Type == SQL_TEXT || Type == SQL_VARYING; }

// Copies the value out with memcpy rather than casting the pointer. A buffer at any alignment is
// therefore read without breaking aliasing rules.
template <class T>
T Load(const char* Data) {
    T value;
    std::memcpy(&value, Data, sizeof value);
    return value;
}

// The bytes a fixed-size type needs, so that a short described length never lets a reader run
// past its buffer; 0 for the others.
size_t TypeWidth(int Type) {
    // InitializeFromDescription and TakeDescribedType size the data buffer to at least this width.
    // InitializeFromDescription's default branch refuses a type that answers 0.
    switch (Type) {
    case SQL_BOOLEAN: return 1;
    // The two boolean kinds differ in width. SQL_BOOLEAN is one byte, read as unsigned by
    // RawInteger; SQL_IB_BOOLEAN is read as a 16-bit integer.
    case SQL_SHORT: case SQL_IB_BOOLEAN: return 2;
    case SQL_LONG: case SQL_FLOAT: case SQL_TYPE_DATE: case SQL_TYPE_TIME: return 4;
    // Blob, array and quad values are ISC_QUAD identifiers, which GetAsQuad loads as eight bytes.
    case SQL_DOUBLE: case SQL_D_FLOAT: case SQL_TIMESTAMP: case SQL_INT64: case SQL_BLOB: case SQL_ARRAY:
    case SQL_QUAD: return 8;
    default: return 0;
    }
}

// Raw * 10^Scale truncated towards zero, in integers (a double would read 1000000 at scale -6
// as 0.999...).
int64_t DescaleTrunc(int64_t Raw, int Scale) {
    if (Scale == 0) return Raw;
    // Integer division truncates towards zero. Raw 1234567 at scale -3 gives 1234, and raw -1999
    // gives -1. An exponent past E10MaxExponent answers 0 without dividing.
    if (Scale < 0) return -Scale > E10MaxExponent ? 0 : Raw / IntE10(-Scale);
    int64_t result = 0;
    // A positive scale multiplies: raw 12 at scale 2 gives 1200. An exponent past E10MaxExponent,
    // or a product beyond int64, raises the conversion error instead of wrapping.
    if (Scale > E10MaxExponent || __builtin_mul_overflow(Raw, IntE10(Scale), &result)) ConversionError();
    return result;
}

// Narrows with a range check, so 3000000000 raises rather than turning into a negative 32-bit
// number.
int32_t To32(int64_t Value) {
    if (Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max()) ConversionError();
    return static_cast<int32_t>(Value);
}

// Text holding a number, with the blanks a fixed-length column pads it with.
std::string_view TrimmedNumber(std::string_view Text) {
    while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
    while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
    // The view points into Text. Callers pass a temporary from TextValue and use the view within
    // the same full expression, while the string still lives.
    return Text;
}

// The first Count characters of UTF-8 text (a fixed UTF-8 text arrives padded to four bytes a
// character).
std::string FirstCharacters(const std::string& Text, size_t Count) {
    // Counts lead bytes only. With Count 2 and the bytes of "aéb", the third lead byte sits at
    // index 3, so "aé" (3 bytes) is answered. Text with Count or fewer characters comes back
    // whole.
    size_t chars = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) continue;   // continuation byte
        if (chars++ == Count) return Text.substr(0, i);
    }
    return Text;
}

// Only spaces are removed; tabs and other padding stay.
void TrimTrailingBlanks(std::string& Text) {
    while (!Text.empty() && Text.back() == ' ') Text.pop_back();
}

// SetAsVariant uses this to decide whether a number given for a date or timestamp parameter is
// read as a date. varBoolean is not among these kinds.
bool IsIntegerVariant(TVarType Kind) {
    switch (Kind) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: return true;
    default: return false;
    }
}

// Raises before any client call is made: first for a closed database or one without a client
// library, then for an inactive transaction, each naming the component.
void CheckBlobHandles(TFIBDatabase& Database, TFIBTransaction& Transaction) {
    if (!Database.Connected() || !Database.ClientLibrary())
        RaiseClientError(cecDatabaseClosed, {ComponentFullName(&Database)});
    if (!Transaction.Active()) RaiseClientError(cecNotInTransaction, {ComponentFullName(&Transaction)});
}

// With an owner, the owner's CheckStatus judges the status, passing true as its second argument.
// Without one, only a nonzero status raises, as a status-vector error of the library.
void CheckBlobStatus(IXSQLDAOwner* Owner, IIBClientLibrary& Library, ISC_STATUS Status) {
    if (Owner)
        Owner->CheckStatus(Status, true);
    else if (Status != 0)
        RaiseStatusVectorError(Library, nullptr);
}

} // namespace

// --- Whole blobs ------------------------------------------------------------------------------

std::string ReadBlobBody(TFIBDatabase& Database, TFIBTransaction& Transaction, const ISC_QUAD& BlobID,
                         IXSQLDAOwner* Owner) {
    CheckBlobHandles(Database, Transaction);
    IIBClientLibrary& lib = *Database.ClientLibrary();
    // A handle of 0 means no blob is open; isc_open_blob2 fills it in.
    isc_blob_handle blob = 0;
    // A local copy, because isc_open_blob2 takes the id through a non-const pointer.
    ISC_QUAD id = BlobID;
    // Opened with an empty blob parameter buffer (length 0, no pointer), so no filter or
    // conversion is requested.
    CheckBlobStatus(Owner, lib,
                    lib.isc_open_blob2(ThreadStatusVector(), Database.HandleAddress(), Transaction.HandleAddress(),
                                       &blob, &id, static_cast<ISC_USHORT>(0), nullptr));
    std::string body;
    try {
        // Read to the end of the blob, not to its stored length: a text blob transliterated to
        // the connection's character set may be longer or shorter than stored.
        std::vector<char> segment(MaxSegment);
        for (;;) {
            unsigned short length = 0;
            const ISC_STATUS status = lib.isc_get_segment(ThreadStatusVector(), &blob, &length,
                                                          static_cast<unsigned short>(MaxSegment), segment.data());
            // isc_segstr_eof ends the loop. isc_segment means the segment was larger than the
            // buffer and its rest arrives with the next call, so the bytes already read are still
            // appended.
            if (status == isc_segstr_eof) break;
            if (status != 0 && status != isc_segment) CheckBlobStatus(Owner, lib, status);
            body.append(segment.data(), length);
        }
    } catch (...) {
        // On any failure the handle is closed before rethrowing, so a failed read leaves no open
        // blob. The status of this close is not checked.
        lib.isc_close_blob(ThreadStatusVector(), &blob);
        throw;
    }
    // A failing close after a complete read is reported like any other status.
    CheckBlobStatus(Owner, lib, lib.isc_close_blob(ThreadStatusVector(), &blob));
    return body;
}

// Writes Body as a new blob through a write-mode TFIBBlobStream and answers the id the stream
// holds afterwards. Assign stores that id in a parameter with SetAsQuad.
ISC_QUAD WriteNewBlob(TFIBDatabase& Database, TFIBTransaction& Transaction, std::string_view Body) {
    CheckBlobHandles(Database, Transaction);
    TFIBBlobStream blob;
    blob.SetDatabase(&Database);
    blob.SetTransaction(&Transaction);
    blob.SetMode(bmWrite);
    // WriteBuffer takes a signed 64-bit count, hence the cast of the size.
    blob.WriteBuffer(Body.data(), static_cast<int64_t>(Body.size()));
    // Forced: an empty body is a blob of its own too.
    blob.WriteToServer(false, true);
    return blob.BlobID();
}

// --- TFIBXSQLVAR: life and buffers ------------------------------------------------------------

TFIBXSQLVAR::TFIBXSQLVAR(TFIBXSQLDA* Area) : FArea(Area) {}

TFIBXSQLVAR::~TFIBXSQLVAR() { FreeBuffers(); }

// The indicator comes from malloc in SetIndicator, and both buffers are released with free. The
// record's pointers are cleared too, so the XSQLVAR handed to the client library never points at
// freed memory.
void TFIBXSQLVAR::FreeBuffers() {
    std::free(FData);
    std::free(FIndicator);
    FData = nullptr;
    FIndicator = nullptr;
    FDataSize = 0;
    if (FXSQLVAR) {
        FXSQLVAR->sqldata = nullptr;
        FXSQLVAR->sqlind = nullptr;
    }
}

// Points the new record at this object's existing buffers, so data and indicator already allocated
// carry over. Record must not be null, since it is written to at once.
void TFIBXSQLVAR::SetRecord(XSQLVAR* Record) {
    FXSQLVAR = Record;
    FXSQLVAR->sqldata = FData;
    FXSQLVAR->sqlind = FIndicator;
}

// FName is what TakeServerAttributes looks up in the bind area, and what error messages about this
// variable name.
void TFIBXSQLVAR::SetIdentity(const std::string& Name, int Index, bool KeepCase) {
    FName = Name;
    FIndex = Index;
    NameKeptCase = KeepCase;
}

// The size never drops below 1 byte, so even an empty text leaves sqldata non-null. ReallocZeroed
// gets both the old and the new size. sqldata is reassigned on every call, including when the size
// is unchanged.
void TFIBXSQLVAR::ResizeData(size_t Size) {
    Size = std::max<size_t>(Size, 1);
    if (Size != FDataSize) {
        void* data = FData;
        ReallocZeroed(data, FDataSize, Size);
        FData = static_cast<char*>(data);
        FDataSize = Size;
    }
    FXSQLVAR->sqldata = FData;
}

// A new indicator starts at 0 (not null), and an unwanted one is freed. sqlind is set last, so the
// record always shows the current indicator or null.
void TFIBXSQLVAR::SetIndicator(bool Present) {
    if (Present && !FIndicator) {
        FIndicator = static_cast<short*>(std::malloc(sizeof(short)));
        // malloc reports failure as a null pointer; it is turned into the usual allocation
        // exception.
        if (!FIndicator) throw std::bad_alloc();
        *FIndicator = 0;
    } else if (!Present && FIndicator) {
        std::free(FIndicator);
        FIndicator = nullptr;
    }
    FXSQLVAR->sqlind = FIndicator;
}

// Records the described type, length, scale and subtype as the Desc attributes the
// server-attribute getters fall back on, then sizes the buffer for the described type.
void TFIBXSQLVAR::InitializeFromDescription(bool SeparateParamsArea) {
    const int type = GetSQLType();
    FDescType = type;
    FDescLength = FXSQLVAR->sqllen;
    FDescScale = FXSQLVAR->sqlscale;
    FDescSubtype = FXSQLVAR->sqlsubtype;
    FHasAttributes = true;
    // A negative sqllen counts as 0.
    const auto length = static_cast<size_t>(std::max<ISC_SHORT>(FXSQLVAR->sqllen, 0));
    switch (type) {
    // A VARYING buffer holds a two-byte length ahead of the text: sqllen 20 gives a 22-byte
    // buffer.
    case SQL_VARYING: ResizeData(length + 2); break;
    case SQL_TEXT: ResizeData(length); break;
    case SQL_NULL: break;
    // Type 0 is accepted only when SeparateParamsArea is true; any other area raises the
    // unknown-type error for it.
    case 0:
        if (!SeparateParamsArea) RaiseClientError(cecUnknownSQLDataType, {type});
        break;
    default:
        if (TypeWidth(type) == 0) RaiseClientError(cecUnknownSQLDataType, {type});
        // Fixed types get at least their width even when sqllen is shorter. For example, SQL_INT64
        // with sqllen 4 still gets 8 bytes, so Load never reads past the buffer.
        ResizeData(std::max(length, TypeWidth(type)));
    }
    // The low bit of sqltype is the nullable flag, and only nullable records get an indicator
    // word.
    SetIndicator((FXSQLVAR->sqltype & 1) != 0);
}

// --- TFIBXSQLVAR: the central setter ----------------------------------------------------------

template <class F>
void TFIBXSQLVAR::SetValue(F Apply) {
    // The null state is taken before any change, so that a flip caused by the change can be
    // reported to the query.
    const bool wasNull = GetIsNull();
    // The change goes to every variable FArea->SameNamed answers for this one, or to this variable
    // alone when there is no area.
    std::vector<TFIBXSQLVAR*> targets = FArea ? FArea->SameNamed(*this) : std::vector<TFIBXSQLVAR*>{this};
    for (TFIBXSQLVAR* target : targets) {
        Apply(*target);
        // Marks each target as carrying its own attributes, a flag GetServerSQLType,
        // GetServerSQLSubtype and GetServerScale consult.
        target->FHasAttributes = true;
    }
    IXSQLDAOwner* query = Query();
    if (!query) return;
    // The query hears of a null change only for a NullDependent variable, only when
    // qoNoForceIsNull is not set, and only when the state actually flipped.
    if (NullDependent && !InSet(query->Options(), qoNoForceIsNull) && wasNull != GetIsNull())
        query->ParamNullStateChanged();
    // A macro reports a change once its text differs from PreparedValue, unless the query already
    // has macro changes pending.
    if (IsMacro && !query->MacroChangesPending() && GetAsString() != VarToStr(PreparedValue)) query->MacroValueChanged();
}

// --- TFIBXSQLVAR: attributes ------------------------------------------------------------------

IXSQLDAOwner* TFIBXSQLVAR::Query() const { return FArea ? FArea->Query() : nullptr; }

TFIBDatabase* TFIBXSQLVAR::Database() const {
    IXSQLDAOwner* query = Query();
    return query ? query->Database() : nullptr;
}

// A variable counts as a parameter only while it sits in an area that reports itself as input; one
// without an area is not a parameter.
bool TFIBXSQLVAR::IsParam() const { return FArea && FArea->IsInput(); }

// A nullable record that still lacks an indicator gets one here, so even asking may allocate.
bool TFIBXSQLVAR::GetIsNullable() {
    if ((FXSQLVAR->sqltype & 1) == 0) return false;
    if (!FIndicator) SetIndicator(true);
    return true;
}

// The nullable bit and the indicator change together on every same-named variable, so the record
// never claims nullability without an indicator word.
void TFIBXSQLVAR::SetIsNullable(bool Value) {
    SetValue([Value](TFIBXSQLVAR& v) {
        if (Value)
            v.FXSQLVAR->sqltype = static_cast<ISC_SHORT>(v.FXSQLVAR->sqltype | 1);
        else
            v.FXSQLVAR->sqltype = static_cast<ISC_SHORT>(v.FXSQLVAR->sqltype & ~1);
        v.SetIndicator(Value);
    });
}

// Goes through SetValue, so same-named variables take the same scale.
void TFIBXSQLVAR::SetScale(int16_t Value) {
    SetValue([Value](TFIBXSQLVAR& v) { v.FXSQLVAR->sqlscale = Value; });
}

// Fills only attributes that are still 0, from the same-named variable of the query's bind area,
// and only when that area differs from this one. The described variable's Desc values win over its
// record's current ones; an attribute already known is never overwritten.
void TFIBXSQLVAR::TakeServerAttributes() {
    // A parameter set by name before the prepare learns its type from the described input area.
    TFIBXSQLVAR* described = nullptr;
    if (IXSQLDAOwner* query = Query(); query && query->BindArea() && query->BindArea() != FArea)
        described = query->BindArea()->FindByName(FName);
    if (FDescType == 0 && described) FDescType = described->FDescType ? described->FDescType : described->GetSQLType();
    if (FDescSubtype == 0 && described)
        FDescSubtype = described->FDescSubtype ? described->FDescSubtype : described->GetSQLSubtype();
    if (FDescScale == 0 && described)
        FDescScale = static_cast<int16_t>(described->FDescScale ? described->FDescScale : described->GetScale());
}

namespace {

// True for the query's separate parameter area, whose variables borrow their server attributes
// from the bind area.
bool IsSeparateParamsArea(const TFIBXSQLDA* Area) {
    return Area && Area->Query() && Area->Query()->ParamsArea() == Area;
}

bool StatementUnprepared(const TFIBXSQLDA* Area) {
    return Area && Area->Query() && !Area->Query()->Prepared();
}

} // namespace

// Before the prepare the server type is unknown and 0 is answered. AssignText and SetAsVariant
// treat 0 as an untyped value and mark FUntyped.
int TFIBXSQLVAR::GetServerSQLType() {
    if (StatementUnprepared(FArea)) return 0;
    // A variable of the separate parameter area first borrows missing attributes from the
    // described bind area.
    if (IsSeparateParamsArea(FArea)) {
        TakeServerAttributes();
        return FDescType;
    }
    return FHasAttributes ? FDescType : GetSQLType();
}

int TFIBXSQLVAR::GetServerSQLSubtype() {
    if (StatementUnprepared(FArea)) return 0;
    if (IsSeparateParamsArea(FArea)) {
        TakeServerAttributes();
        return FDescSubtype;
    }
    return FHasAttributes ? GetSQLSubtype() : FDescSubtype;
}

// Unlike the type and the subtype, the scale is answered even before the prepare.
int TFIBXSQLVAR::GetServerScale() {
    if (IsSeparateParamsArea(FArea)) {
        TakeServerAttributes();
        return FDescScale;
    }
    return FHasAttributes ? GetScale() : FDescScale;
}

namespace {

// The name fields are fixed arrays without a terminator. The stored length is clamped to 0..Size,
// so a bad sqlname_length never reads outside the array.
std::string RecordName(const char* Text, ISC_SHORT Length, size_t Size) {
    return std::string(Text, std::min(static_cast<size_t>(std::max<ISC_SHORT>(Length, 0)), Size));
}

} // namespace

// Parameters carry no column names, so they answer an empty text.
std::string TFIBXSQLVAR::GetSqlName() const {
    if (IsParam()) return std::string();
    return RecordName(FXSQLVAR->sqlname, FXSQLVAR->sqlname_length, sizeof FXSQLVAR->sqlname);
}

std::string TFIBXSQLVAR::GetRelationName() const {
    if (IsParam()) return std::string();
    return RecordName(FXSQLVAR->relname, FXSQLVAR->relname_length, sizeof FXSQLVAR->relname);
}

// The character set id is the low byte of the subtype: subtype 0x0104 gives id 4. Ids past
// CharSetNames, or a variable without an area, answer UNKNOWN.
std::string TFIBXSQLVAR::GetCharSetName() const {
    const int id = GetSQLSubtype() & 0xFF;
    if (!FArea || id >= CharSetNameCount) return "UNKNOWN";
    return CharSetNames[static_cast<size_t>(id)];
}

// --- TFIBXSQLVAR: reading ---------------------------------------------------------------------

bool TFIBXSQLVAR::GetIsNull() const {
    // A variable holding blob content in memory, or a macro, never reads as null.
    if (FBlobStream || IsMacro) return false;
    // A column reads as null while its query has no current output row.
    if (!IsParam() && Query() && !Query()->HasOutputRow()) return true;
    // Null requires both the nullable bit and an indicator of -1; an indicator without the bit is
    // ignored.
    if ((FXSQLVAR->sqltype & 1) != 0 && FXSQLVAR->sqlind && *FXSQLVAR->sqlind == -1) return true;
    // A variable that never received a type or a value counts as null.
    return GetSQLType() == 0;
}

// Answers the stored integer at its own width, without applying the scale. Any type not listed
// raises the conversion error.
int64_t TFIBXSQLVAR::RawInteger() const {
    const char* data = FXSQLVAR->sqldata;
    switch (GetSQLType()) {
    case SQL_SHORT: case SQL_IB_BOOLEAN: return Load<int16_t>(data);
    case SQL_LONG: return Load<int32_t>(data);
    case SQL_INT64: return Load<int64_t>(data);
    case SQL_BOOLEAN: return Load<uint8_t>(data);
    default: ConversionError();
    }
}

std::string TFIBXSQLVAR::RawText() const {
    const char* data = FXSQLVAR->sqldata;
    if (!data) return std::string();
    if (GetSQLType() == SQL_VARYING) {
        // The two-byte length prefix is clamped to the buffer: a prefix of 300 in a 22-byte buffer
        // yields 20 bytes.
        size_t length = Load<uint16_t>(data);
        length = std::min(length, FDataSize >= 2 ? FDataSize - 2 : 0);
        return std::string(data + 2, length);
    }
    // Fixed text is sqllen bytes long, clamped to the allocated buffer.
    return std::string(data, std::min(static_cast<size_t>(std::max<ISC_SHORT>(FXSQLVAR->sqllen, 0)), FDataSize));
}

std::string TFIBXSQLVAR::TextValue() const {
    std::string text = RawText();
    TFIBDatabase* db = Database();
    // A column arrives padded to its declared characters; a parameter holds the value's bytes.
    if (GetSQLType() == SQL_TEXT && db && !IsParam()) {
        const int bytesPerChar = db->BytesPerCharacter(GetSQLSubtype() & 0xFF);
        if (bytesPerChar > 1) text = FirstCharacters(text, static_cast<size_t>(GetSize() / bytesPerChar));
    }
    // Trimming comes after the cut to characters, and only when the query asks for it with
    // qoTrimCharFields.
    if (IXSQLDAOwner* query = Query(); query && InSet(query->Options(), qoTrimCharFields)) TrimTrailingBlanks(text);
    return text;
}

// Checks the low byte of the subtype against the database's list of Unicode character sets. A
// variable without a database is not Unicode.
bool TFIBXSQLVAR::IsUnicodeText() const {
    TFIBDatabase* db = Database();
    if (!db) return false;
    const std::vector<int> sets = db->GetUnicodeCharSets();
    return std::find(sets.begin(), sets.end(), GetSQLSubtype() & 0xFF) != sets.end();
}

int64_t TFIBXSQLVAR::GetAsInt64() const {
    if (GetIsNull()) return 0;
    const int type = GetSQLType();
    // Scaled integers are truncated: NUMERIC raw 12345 at scale -2 gives 123, and raw -12345 gives
    // -123.
    if (IsIntegerType(type)) return DescaleTrunc(RawInteger(), GetScale());
    if (IsFloatType(type)) {
        int64_t value = 0;
        // Floats are truncated; a value outside the int64 range raises.
        if (!TryTruncToInt64(GetAsDouble(), value)) ConversionError();
        return value;
    }
    if (IsTextType(type)) {
        int64_t value = 0;
        // Text is parsed after blank padding is removed on both sides; text that does not parse
        // raises.
        if (!TryStrToInt64(TrimmedNumber(TextValue()), value)) ConversionError();
        return value;
    }
    if (type == SQL_NULL) return 0;
    ConversionError();
}

int32_t TFIBXSQLVAR::GetAsInteger() const {
    if (GetIsNull()) return 0;
    const int type = GetSQLType();
    // Booleans are answered here directly, because GetAsInt64 raises for them.
    if (IsBooleanType(type)) return static_cast<int32_t>(RawInteger());
    if (IsIntegerType(type) || IsFloatType(type) || IsTextType(type)) return To32(GetAsInt64());
    if (type == SQL_NULL) return 0;
    ConversionError();
}

// Range-checked narrowing: 40000 raises.
int16_t TFIBXSQLVAR::GetAsShort() const {
    const int32_t value = GetAsInteger();
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) ConversionError();
    return static_cast<int16_t>(value);
}

long double TFIBXSQLVAR::GetAsExtended() const {
    if (GetIsNull()) return 0;
    const char* data = FXSQLVAR->sqldata;
    switch (GetSQLType()) {
    case SQL_DOUBLE: case SQL_D_FLOAT: return Load<double>(data);
    case SQL_FLOAT: return Load<float>(data);
    case SQL_SHORT: case SQL_LONG: case SQL_INT64: {
        const int scale = GetScale();
        const long double raw = static_cast<long double>(RawInteger());
        // Powers of ten are exact in long double up to 10^27, so dividing keeps the value
        // exact where a multiplication by 10^-n would not.
        return scale >= 0 ? raw * std::pow(10.0L, scale) : raw / std::pow(10.0L, -scale);
    }
    case SQL_TEXT: case SQL_VARYING: {
        double value = 0;
        // Text is parsed into a double, so its precision is a double's even though the result is
        // long double.
        if (!TryStrToFloat(TrimmedNumber(TextValue()), value)) ConversionError();
        return value;
    }
    case SQL_NULL: return 0;
    default: ConversionError();
    }
}

double TFIBXSQLVAR::GetAsDouble() const {
    if (GetIsNull()) return 0;
    const int type = GetSQLType();
    // Only a raw value of 1 reads as 1.0; any other value reads as 0.
    if (IsBooleanType(type)) return RawInteger() == 1 ? 1 : 0;
    if (IsIntegerType(type) && GetScale() < 0) {
        const int64_t raw = RawInteger();
        // Both operands exact: the quotient is the double nearest to the decimal value.
        if (raw >= -(int64_t{1} << 53) && raw <= (int64_t{1} << 53) && GetScale() >= -22)
            return static_cast<double>(raw) / std::pow(10.0, -GetScale());
        // Beyond 2^53 the decimal text is read, which rounds once, correctly.
        std::string text;
        // The text is written with '.' as its separator, because std::from_chars ignores the
        // locale.
        ScaledInt64ToStr(-GetScale(), '.', text, raw);
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    // Unscaled integers, floats, text and dates all go through the long double reading.
    return static_cast<double>(GetAsExtended());
}

namespace {

// Raw * 10^(Scale + 4) rounded to the nearest integer, ties to even, in integers.
int64_t ScaledToCurrency(int64_t Raw, int Scale) {
    // Currency carries four implied decimals, so the shift is Scale + 4: raw 5 at scale 0 gives
    // 50000.
    const int shift = Scale + 4;
    int64_t result = 0;
    if (shift >= 0) {
        if (shift > E10MaxExponent || __builtin_mul_overflow(Raw, IntE10(shift), &result)) ConversionError();
        return result;
    }
    // A divisor past E10MaxExponent answers 0.
    if (-shift > E10MaxExponent) return 0;
    const int64_t divisor = IntE10(-shift);
    result = Raw / divisor;
    const int64_t rest = Raw % divisor;
    const uint64_t twice = 2 * static_cast<uint64_t>(rest < 0 ? -rest : rest);
    // Raw 123456 at scale -6 gives 1234 rest 56, and 112 > 100 rounds up to 1235. Raw 123450 ties
    // and stays 1234, which is even; raw 123550 ties to 1236. Negatives round away from zero the
    // same way: -123456 gives -1235.
    if (twice > static_cast<uint64_t>(divisor) || (twice == static_cast<uint64_t>(divisor) && result % 2 != 0))
        result += Raw < 0 ? -1 : 1;
    return result;
}

} // namespace

Currency TFIBXSQLVAR::GetAsCurrency() const {
    if (GetIsNull()) return Currency{};
    // Integers convert exactly by integer arithmetic, without passing through a double.
    if (IsIntegerType(GetSQLType())) return Currency::FromScaled(ScaledToCurrency(RawInteger(), GetScale()));
    int64_t scaled = 0;
    // Other types go through the double reading and round; a result outside int64 raises.
    if (!TryRoundToInt64(static_cast<long double>(GetAsDouble()) * Currency::Scale, scaled)) ConversionError();
    return Currency::FromScaled(scaled);
}

TBcd TFIBXSQLVAR::GetAsBCD() const {
    TBcd result;
    TFIBDatabase* db = Database();
    // INT64 in dialect 3, or with no database, converts its digits exactly at its own scale. A
    // null gives 0.
    if (GetSQLType() == SQL_INT64 && (!db || db->SQLDialect() >= 3)) {
        if (!Int64ToBCD(-GetScale(), result, GetIsNull() ? 0 : RawInteger())) ConversionError();
        return result;
    }
    // All other types pass through the currency reading (precision 32, four decimals), so further
    // decimals are rounded away.
    if (!CurrToBCD(GetAsCurrency(), result, 32, 4)) ConversionError();
    return result;
}

TTimeStamp TFIBXSQLVAR::GetAsTimeStamp() const {
    if (GetIsNull()) return TTimeStamp{};
    const char* data = FXSQLVAR->sqldata;
    switch (GetSQLType()) {
    case SQL_TIMESTAMP: {
        const auto stamp = Load<ISC_TIMESTAMP>(data);
        // The division by IscTimeUnitsPerMSec drops units below a millisecond. The day number is
        // shifted by IscDateDelta into TTimeStamp's count.
        return TTimeStamp{static_cast<int32_t>(stamp.timestamp_time / IscTimeUnitsPerMSec),
                          stamp.timestamp_date + IscDateDelta};
    }
    // A date alone carries time 0, and a time alone (next line) carries date 0.
    case SQL_TYPE_DATE: return TTimeStamp{0, Load<ISC_DATE>(data) + IscDateDelta};
    case SQL_TYPE_TIME: return TTimeStamp{static_cast<int32_t>(Load<ISC_TIME>(data) / IscTimeUnitsPerMSec), 0};
    case SQL_TEXT: case SQL_VARYING: return DateTimeToTimeStamp(GetAsDateTime());
    default: ConversionError();
    }
}

TDateTime TFIBXSQLVAR::GetAsDateTime() const {
    if (GetIsNull()) return 0;
    const char* data = FXSQLVAR->sqldata;
    switch (GetSQLType()) {
    case SQL_TIMESTAMP: return SafeTimeStampToDateTime(GetAsTimeStamp());
    // IscDateDelta minus DateDelta moves the server's day number onto the TDateTime day count.
    case SQL_TYPE_DATE: return static_cast<TDateTime>(Load<ISC_DATE>(data) + IscDateDelta - DateDelta);
    // A time becomes a fraction of a day: noon, 43200000 ms times IscTimeUnitsPerMSec units, gives
    // 0.5.
    case SQL_TYPE_TIME: return Load<ISC_TIME>(data) / (static_cast<double>(MSecsPerDay) * IscTimeUnitsPerMSec);
    case SQL_TEXT: case SQL_VARYING:
        // A parse failure of the text surfaces as the client's conversion error, not as
        // EConvertError.
        try {
            return StrToDateTime(TrimmedNumber(TextValue()));
        } catch (const EConvertError&) {
            ConversionError();
        }
    default: ConversionError();
    }
}

ISC_QUAD TFIBXSQLVAR::GetAsQuad() const {
    if (GetIsNull()) return ISC_QUAD{};
    const int type = GetSQLType();
    // Only blob, array and quad values hold an id; a null answers a zero id.
    if (type != SQL_BLOB && type != SQL_ARRAY && type != SQL_QUAD) ConversionError();
    return Load<ISC_QUAD>(FXSQLVAR->sqldata);
}

bool TFIBXSQLVAR::GetAsBoolean() const {
    if (GetIsNull()) return false;
    const int type = GetSQLType();
    // Integer and boolean values are true only when the raw value is 1: a 2 reads as false. Text
    // raises.
    if (IsIntegerType(type) || IsBooleanType(type)) return RawInteger() == 1;
    ConversionError();
}

void TFIBXSQLVAR::GetAsGUID(TGUID& GUID) const {
    if (GetIsNull()) {
        GUID = TGUID{};
        return;
    }
    if (!IsTextType(GetSQLType())) return;
    const std::string bytes = RawText();
    // Fewer than 16 bytes raises; from a longer text the first 16 bytes are taken.
    if (bytes.size() < sizeof GUID) ConversionError();
    std::memcpy(&GUID, bytes.data(), sizeof GUID);
}

std::string TFIBXSQLVAR::BlobText() const {
    // Content not on the server (yet): a parameter's, or a column's from the MDT.
    if (FBlobStream) return FBlobStream->Bytes();
    // A parameter without content in memory shows a placeholder and reads nothing from the server.
    if (IsParam()) return "(BLOB)";
    IXSQLDAOwner* query = Query();
    TFIBDatabase* db = query ? query->Database() : nullptr;
    TFIBTransaction* tr = query ? query->Transaction() : nullptr;
    if (!db) RaiseClientError(cecDatabaseNotAssigned, {FName});
    if (!tr) RaiseClientError(cecTransactionNotAssigned, {FName});
    // With qoStartTransaction, an inactive transaction is started so that the read can run.
    if (InSet(query->Options(), qoStartTransaction) && !tr->Active()) tr->StartTransaction();
    return ReadBlobBody(*db, *tr, GetAsQuad(), query);
}

std::string TFIBXSQLVAR::SingleByteText() const {
    const int type = GetSQLType();
    switch (type) {
    case SQL_SHORT: case SQL_LONG:
        // Unscaled SHORT and LONG values print as integer digits; scaled ones go through the
        // shortest double text.
        return GetScale() == 0 ? std::to_string(RawInteger()) : FloatToShortestStr(GetAsDouble());
    case SQL_INT64: {
        if (GetScale() == 0) return std::to_string(RawInteger());
        std::string text;
        // Scaled INT64 values print exactly from their digits, with the locale's decimal
        // separator.
        ScaledInt64ToStr(-GetScale(), FormatSettings.DecimalSeparator, text, RawInteger());
        return text;
    }
    case SQL_DOUBLE: case SQL_D_FLOAT: return FloatToShortestStr(GetAsDouble());
    case SQL_FLOAT: return FloatToShortestStr(GetAsDouble(), true);
    case SQL_TIMESTAMP: {
        // A time below a millisecond is a time too: the text shows it.
        const TDateTime value = GetAsDateTime();
        // The raw field is tested because GetAsDateTime drops units below a millisecond, which
        // would make such a time look like midnight.
        if (Load<ISC_TIMESTAMP>(FXSQLVAR->sqldata).timestamp_time != 0) return DateToStr(value) + " " + TimeToStr(value);
        return DateTimeToStr(value);
    }
    case SQL_TYPE_DATE: return DateToStr(GetAsDateTime());
    case SQL_TYPE_TIME: return TimeToStr(GetAsDateTime());
    case SQL_BOOLEAN: case SQL_IB_BOOLEAN: return GetAsBoolean() ? SFIBTrue : SFIBFalse;
    case SQL_BLOB: return BlobText();
    case SQL_ARRAY: return "(ARRAY)";
    case 0:   // a macro that was given no text
    case SQL_NULL: return std::string();
    case SQL_TEXT: case SQL_VARYING: return TextValue();
    default: ConversionError();
    }
}

std::string TFIBXSQLVAR::GetAsString() const {
    if (GetIsNull()) return std::string();
    // A value assigned from wide text answers that text, so the caller gets back the same
    // characters.
    if (!FWideText.empty()) return WideToUtf8(FWideText);
    return SingleByteText();
}

std::u16string TFIBXSQLVAR::GetAsWideString() const {
    if (GetIsNull()) return std::u16string();
    if (!FWideText.empty()) return FWideText;
    return Utf8ToWide(SingleByteText());
}

Variant TFIBXSQLVAR::GetAsVariant() const {
    // A macro answers its text even when it is empty or null.
    if (IsMacro) return Variant(GetAsWideString());
    if (GetIsNull()) return Variant::Null();
    switch (GetSQLType()) {
    case SQL_SHORT: case SQL_LONG:
        // Unscaled SHORT and LONG values become 32-bit integers, and scaled ones become doubles.
        if (GetScale() == 0) return Variant(static_cast<int32_t>(RawInteger()));
        return Variant(GetAsDouble());
    case SQL_INT64:
        if (GetScale() == 0) return Variant(RawInteger());
        return Variant(GetAsDouble());
    case SQL_DOUBLE: case SQL_FLOAT: case SQL_D_FLOAT: return Variant(GetAsDouble());
    case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_TYPE_TIME: return Variant::FromDate(GetAsDateTime());
    case SQL_BOOLEAN: case SQL_IB_BOOLEAN: return Variant(GetAsBoolean());
    case SQL_BLOB: return Variant(GetAsString());
    case SQL_ARRAY: return Variant("(Array)");
    case SQL_TEXT: case SQL_VARYING:
        // Text in a Unicode character set comes back as a wide string, other text as a byte
        // string.
        if (IsUnicodeText()) return Variant(GetAsWideString());
        return Variant(GetAsString());
    case SQL_NULL: return Variant::Null();
    default: ConversionError();
    }
}

void TFIBXSQLVAR::ApplyNull(bool Null) {
    if (Null) {
        FWideText.clear();
        FBlobStream.reset();
        // An untyped variable becomes SQL_TEXT of length 0 with a one-byte buffer, keeping its
        // nullable bit, so the null has a type to travel in.
        if (GetSQLType() == 0) {
            FXSQLVAR->sqltype = static_cast<ISC_SHORT>(SQL_TEXT | (FXSQLVAR->sqltype & 1));
            FXSQLVAR->sqllen = 0;
            ResizeData(1);
        }
        // A parameter described as not nullable (id = ?) can only send a null with the bit set.
        // An output column keeps the nullability the server described: clearing it before an
        // execute must not make a NOT NULL column look nullable.
        if (IsParam() || !FArea) {
            FXSQLVAR->sqltype = static_cast<ISC_SHORT>(FXSQLVAR->sqltype | 1);
            SetIndicator(true);
        }
        if (FIndicator) *FIndicator = -1;
    } else if ((FXSQLVAR->sqltype & 1) != 0 && FIndicator) {
        *FIndicator = 0;
    }
    Modified = true;
}

void TFIBXSQLVAR::ApplyData(int Type, size_t Length, const void* Data, const std::u16string* Wide) {
    if (FIndicator) *FIndicator = 0;
    // The scale is reset to 0; SetAsCurrency and SetAsBCD set theirs after this call.
    FXSQLVAR->sqlscale = 0;
    // AssignText sends any text over MaxTextLength (32767) as a blob, so a text length stored here
    // fits the signed 16-bit field.
    FXSQLVAR->sqllen = static_cast<ISC_SHORT>(Length);
    ResizeData(Length);
    // The new type keeps the record's nullable bit.
    FXSQLVAR->sqltype = static_cast<ISC_SHORT>(Type | (FXSQLVAR->sqltype & 1));
    if (Length > 0) std::memcpy(FData, Data, Length);
    Modified = true;
    // A wide text is kept only when one is given; otherwise an earlier one is dropped, so
    // GetAsString reads the new bytes.
    if (Wide)
        FWideText = *Wide;
    else
        FWideText.clear();
}

void TFIBXSQLVAR::ApplyRecord(const TFIBXSQLVAR& Source) {
    const XSQLVAR& from = *Source.FXSQLVAR;
    FXSQLVAR->sqltype = from.sqltype;
    FXSQLVAR->sqlscale = from.sqlscale;
    FXSQLVAR->sqlsubtype = from.sqlsubtype;
    FXSQLVAR->sqllen = from.sqllen;
    SetIndicator(from.sqlind != nullptr);
    // Copies the indicator word itself whenever the source record has one.
    if (FIndicator) *FIndicator = *from.sqlind;
    // A VARYING length adds its two-byte prefix, and the total is clamped to the source's buffer,
    // so the copy never reads past it.
    size_t length = static_cast<size_t>(std::max<ISC_SHORT>(from.sqllen, 0)) + ((from.sqltype & ~1) == SQL_VARYING ? 2 : 0);
    length = std::min(length, Source.FDataSize);
    ResizeData(length);
    if (length > 0 && from.sqldata) std::memcpy(FData, from.sqldata, length);
    FWideText.clear();
    Modified = true;
}

void TFIBXSQLVAR::SetData(int Type, size_t Length, const void* Data, const std::u16string* Wide) {
    SetValue([&](TFIBXSQLVAR& v) { v.ApplyData(Type, Length, Data, Wide); });
}

// --- TFIBXSQLVAR: writing ---------------------------------------------------------------------

void TFIBXSQLVAR::SetAsInteger(int32_t Value) { SetData(SQL_LONG, sizeof Value, &Value); }

void TFIBXSQLVAR::SetAsShort(int16_t Value) { SetData(SQL_SHORT, sizeof Value, &Value); }

void TFIBXSQLVAR::SetAsBoolean(bool Value) {
    // Firebird 3 refuses a SMALLINT for its BOOLEAN: such a parameter gets its own one byte.
    if (GetServerSQLType() == SQL_BOOLEAN) {
        const uint8_t byte = Value ? 1 : 0;
        SetData(SQL_BOOLEAN, sizeof byte, &byte);
        return;
    }
    SetAsShort(Value ? 1 : 0);
}

namespace {

bool DialectBelow3(TFIBDatabase* Database) { return Database && Database->SQLDialect() < 3; }

} // namespace

void TFIBXSQLVAR::SetAsInt64(int64_t Value) {
    // Dialects 1 and 2 have no 64-bit columns, but Firebird 3 takes a 64-bit value there: only
    // a value that fits goes as 32 bits, a larger one is never cut.
    if (DialectBelow3(Database()) && Value >= std::numeric_limits<int32_t>::min() &&
        Value <= std::numeric_limits<int32_t>::max()) {
        // In dialect 1, 100 goes as SQL_LONG while 5000000000 goes as SQL_INT64.
        SetAsInteger(static_cast<int32_t>(Value));
        return;
    }
    SetData(SQL_INT64, sizeof Value, &Value);
}

void TFIBXSQLVAR::SetAsCurrency(Currency Value) {
    if (DialectBelow3(Database())) {
        // Below dialect 3 a currency value is sent as a double.
        SetAsDouble(static_cast<double>(Value.Scaled) / Currency::Scale);
        return;
    }
    // The data first: storing data resets the scale.
    SetValue([&](TFIBXSQLVAR& v) {
        v.ApplyData(SQL_INT64, sizeof Value.Scaled, &Value.Scaled, nullptr);
        // The scaled integer carries four implied decimals: 1.2345 is stored as 12345 at scale -4.
        v.FXSQLVAR->sqlscale = -4;
    });
}

void TFIBXSQLVAR::SetAsDouble(double Value) { SetData(SQL_DOUBLE, sizeof Value, &Value); }

void TFIBXSQLVAR::SetAsBCD(const TBcd& Value) {
    if (DialectBelow3(Database())) {
        long double number = 0;
        if (!BCDToExtended(Value, number)) ConversionError();
        SetAsDouble(static_cast<double>(number));
        return;
    }
    int64_t digits = 0;
    int decimals = 0;
    // The value becomes digits × 10^-decimals, stored as INT64 at scale -decimals; a value that
    // does not fit raises.
    if (!BCDToInt64(Value, digits, decimals)) ConversionError();
    SetValue([&](TFIBXSQLVAR& v) {
        v.ApplyData(SQL_INT64, sizeof digits, &digits, nullptr);
        v.FXSQLVAR->sqlscale = static_cast<ISC_SHORT>(-decimals);
    });
}

void TFIBXSQLVAR::SetAsTimeStamp(const TTimeStamp& Value) {
    // The inverse of GetAsTimeStamp: day D becomes D - IscDateDelta, and T milliseconds become T ×
    // IscTimeUnitsPerMSec units.
    const ISC_TIMESTAMP stamp{Value.Date - IscDateDelta, static_cast<ISC_TIME>(Value.Time) * IscTimeUnitsPerMSec};
    SetData(SQL_TIMESTAMP, sizeof stamp, &stamp);
}

void TFIBXSQLVAR::SetAsISCTimeStamp(const ISC_TIMESTAMP& Value) { SetData(SQL_TIMESTAMP, sizeof Value, &Value); }

void TFIBXSQLVAR::SetAsISCTime(ISC_TIME Value) { SetData(SQL_TYPE_TIME, sizeof Value, &Value); }

void TFIBXSQLVAR::SetAsDateTime(TDateTime Value) { SetAsTimeStamp(DateTimeToTimeStamp(Value)); }

// Sent as a full timestamp, so any date part of Value goes with it.
void TFIBXSQLVAR::SetAsTime(TDateTime Value) { SetAsTimeStamp(DateTimeToTimeStamp(Value)); }

// std::trunc drops the time: 45000.75 is sent as day 45000 at midnight.
void TFIBXSQLVAR::SetAsDate(TDateTime Value) { SetAsTimeStamp(DateTimeToTimeStamp(std::trunc(Value))); }

void TFIBXSQLVAR::SetAsQuad(const ISC_QUAD& Value) {
    // An array variable stays an array; every other variable becomes a blob id.
    SetData(GetSQLType() == SQL_ARRAY ? SQL_ARRAY : SQL_BLOB, sizeof Value, &Value);
}

void TFIBXSQLVAR::SetAsGUID(const TGUID& Value) { SetData(SQL_TEXT, sizeof Value, &Value); }

void TFIBXSQLVAR::SetRawText(std::string_view Bytes) {
    SetValue([&](TFIBXSQLVAR& v) {
        v.ApplyData(SQL_TEXT, Bytes.size(), Bytes.data(), nullptr);
        // FIsRawText keeps AssignText from choosing a Unicode character set for these bytes later.
        v.FIsRawText = true;
    });
}

void TFIBXSQLVAR::SetBlobContent(const std::string& Bytes, int Subtype, int Scale, bool Nullable) {
    SetValue([&](TFIBXSQLVAR& v) {
        if (!v.FBlobStream) v.FBlobStream = std::make_unique<TMemoryStream>();
        v.FBlobStream->Clear();
        v.FBlobStream->WriteString(Bytes);
        v.FWideText.clear();
        if (v.FIndicator) *v.FIndicator = 0;
        // When Nullable is false the nullable bit is cleared; otherwise the record's bit stays.
        v.FXSQLVAR->sqltype = static_cast<ISC_SHORT>(SQL_BLOB | (Nullable ? v.FXSQLVAR->sqltype & 1 : 0));
        v.FXSQLVAR->sqlsubtype = static_cast<ISC_SHORT>(Subtype);
        v.FXSQLVAR->sqlscale = static_cast<ISC_SHORT>(Scale);
        v.FXSQLVAR->sqllen = sizeof(ISC_QUAD);
        v.ResizeData(sizeof(ISC_QUAD));
        // The id is zeroed, because the content waits in FBlobStream rather than in a server blob.
        std::memset(v.FData, 0, sizeof(ISC_QUAD));
        v.Modified = true;
    });
    // Called once, after every same-named target holds the content.
    if (IXSQLDAOwner* query = Query()) query->BlobParamsPending();
}

void TFIBXSQLVAR::LoadFromStream(TStream& Stream) {
    // Reads from the start of the stream, whatever its current position.
    Stream.SetPosition(0);
    const std::string bytes = Stream.ReadRest();
    // A blob written from a stream is never null: the nullable bit goes.
    SetBlobContent(bytes, GetSQLSubtype(), GetScale(), false);
}

bool TFIBXSQLVAR::EncodeByAttributes(int Type, int Subtype, int Scale) const {
    TFIBDatabase* db = Database();
    if (!db) return false;
    // Text is encoded on a Unicode connection when its subtype is 2 or more, or whenever the
    // subtype's low byte is a Unicode character set.
    if (IsTextType(Type)) return (db->IsUnicodeConnect() && Subtype >= 2) || db->IsUnicodeCharSet(Subtype & 0xFF);
    if (Type == SQL_BLOB)
        return (db->NeedUnicodeFieldTranslation() && db->IsUnicodeConnect() && Subtype == 1 && Scale >= 2) ||
               db->IsUnicodeCharSet(Scale & 0xFF);
    return false;
}

namespace {

bool IsDbKeyName(const std::string& Name) { return Name == "DB_KEY" || Name == "RDB$DB_KEY"; }

} // namespace

void TFIBXSQLVAR::AssignText(const std::string& Bytes, const std::u16string* Wide, TTextSource Source) {
    const int serverType = GetServerSQLType();
    const int serverSubtype = GetServerSQLSubtype();
    const int serverScale = GetServerScale();
    TFIBDatabase* db = Database();

    bool encode = false;
    // Area text decides from the server attributes alone. Byte and wide text also need a non-macro
    // variable and a Unicode or NONE connection.
    if (Source == TTextSource::Area) {
        encode = EncodeByAttributes(serverType, serverSubtype, serverScale);
    } else if (!IsMacro && db && db->IsUnicodeOrNoneCharSet()) {
        // An untyped target marks itself and its area as untyped, then decides from its own
        // current attributes instead.
        if (serverType == 0) {
            FUntyped = true;
            if (FArea) FArea->HasUntyped = true;
            const int type = GetSQLType();
            if (IsTextType(type) && !FIsRawText)
                encode = db->IsUnicodeCharSet(GetSQLSubtype() & 0xFF);
            else if (type == SQL_BLOB)
                encode = (db->NeedUnicodeFieldTranslation() && db->IsUnicodeConnect() && GetSQLSubtype() == 1) ||
                         db->IsUnicodeCharSet(GetScale() & 0xFF);
        } else if (IsTextType(serverType)) {
            encode = !FIsRawText && EncodeByAttributes(serverType, serverSubtype, serverScale);
        } else if (serverType == SQL_BLOB) {
            encode = EncodeByAttributes(serverType, serverSubtype, serverScale);
        }
    }

    // The system code page is UTF-8: encoding changes no byte, only the character set the
    // server is told the text is in. A wide text held from an earlier assignment is the source
    // of the encoded bytes.
    std::string bytes = Bytes;
    if (Source == TTextSource::Area && encode && !FWideText.empty() && !Wide) bytes = WideToUtf8(FWideText);

    // Blob targets, and any text over 32767 bytes, go as blob content: a 40000-byte text for a
    // VARCHAR parameter becomes a blob.
    if (serverType == SQL_BLOB || bytes.size() > MaxTextLength) {
        SetBlobContent(bytes, serverSubtype, serverScale, true);
        return;
    }
    // A DB_KEY parameter must receive exactly its described size, and keeps its own type and
    // length.
    if (IsDbKeyName(FName) && IsParam()) {
        // A key keeps the parameter's own type and length.
        if (bytes.size() != static_cast<size_t>(std::max<ISC_SHORT>(GetSize(), 0)) || GetSQLType() == 0)
            ConversionError();
        SetData(GetSQLType(), bytes.size(), bytes.data(), Wide);
        return;
    }
    // Empty text for a numeric, date or boolean target becomes a null instead of a failed
    // conversion.
    if (bytes.empty() && (IsNumericType(serverType) || IsDateType(serverType) || IsBooleanType(serverType))) {
        SetIsNull(true);
        return;
    }
    // "1,5" becomes "1.5" whatever the locale; a macro's text stays as written.
    if (IsNumericType(serverType) && !IsMacro) {
        // The server reads a point as the decimal separator, whatever the locale writes.
        for (char& c : bytes)
            if (c == ',' || c == FormatSettings.DecimalSeparator) c = '.';
    }
    const int encodedCharSet = db && db->IsFirebird() ? Utf8CharSet : UnicodeFssCharSet;
    SetValue([&](TFIBXSQLVAR& v) {
        v.ApplyData(SQL_TEXT, bytes.size(), bytes.data(), Wide);
        // The character set the server reads the text in: never the one of an earlier value (a
        // parameter keeps its value from one text of the statement to the next).
        if (encode)
            v.FXSQLVAR->sqlsubtype = static_cast<ISC_SHORT>(encodedCharSet);
        else if (IsTextType(serverType))
            v.FXSQLVAR->sqlsubtype = static_cast<ISC_SHORT>(serverSubtype);
    });
}

void TFIBXSQLVAR::SetAsString(const std::string& Value) { AssignText(Value, nullptr, TTextSource::Bytes); }

void TFIBXSQLVAR::SetAsWideString(const std::u16string& Value) {
    AssignText(WideToUtf8(Value), &Value, TTextSource::Wide);
}

void TFIBXSQLVAR::SetAsAreaText(const std::string& Value) { AssignText(Value, nullptr, TTextSource::Area); }

// An untyped target is marked before the value is converted, as AssignText does.
void TFIBXSQLVAR::SetAsVariant(const Variant& Value) {
    const int serverType = GetServerSQLType();
    if (serverType == 0) {
        FUntyped = true;
        if (FArea) FArea->HasUntyped = true;
    }
    Variant value = Value;
    // A number given for a timestamp or date target becomes that date: a double 45000.5 becomes
    // day 45000 at noon. A varByte value is left as it is.
    if ((serverType == SQL_TIMESTAMP || serverType == SQL_TYPE_DATE) && value.VarType() != varByte) {
        long double number = 0;
        const TVarType kind = value.VarType();
        if ((IsIntegerVariant(kind) || kind == varSingle || kind == varDouble || kind == varCurrency) &&
            VarToNumber(value, number))
            value = Variant::FromDate(static_cast<TDateTime>(number));
    }
    // A macro always receives text, wide when the variant holds a wide string.
    if (IsMacro) {
        if (value.VarType() == varOleStr)
            SetAsWideString(value.AsWideString());
        else
            SetAsString(VarToStr(value));
        return;
    }
    // An array variant fills an array parameter, or is streamed into a blob or untyped target. Any
    // other target is left unchanged.
    if (value.IsArray()) {
        if (IsArray()) {
            SetArrayValues(value);
        } else if (GetSQLType() == SQL_BLOB || serverType == SQL_BLOB || serverType == 0) {
            TMemoryStream stream;
            VariantToStream(value, &stream);
            LoadFromStream(stream);
        }
        return;
    }
    switch (value.VarType()) {
    case varEmpty: case varNull: SetIsNull(true); break;
    case varFMTBcd: SetAsBCD(value.AsBcd()); break;
    // The small integer kinds are range-checked into 32 bits.
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: SetAsInteger(To32(value.AsInt64())); break;
    // A long word above the 32-bit range would be cut by SetAsInteger.
    case varLongWord: case varInt64: SetAsInt64(value.AsInt64()); break;
    case varSingle: case varDouble: SetAsDouble(value.AsDouble()); break;
    case varCurrency: SetAsCurrency(value.AsCurrency()); break;
    // A date goes to a TIME target as a time, to a DATE target as a date, and to anything else as
    // a timestamp.
    case varDate:
        if (serverType == SQL_TYPE_TIME)
            SetAsTime(value.AsDouble());
        else if (serverType == SQL_TYPE_DATE)
            SetAsDate(value.AsDouble());
        else
            SetAsDateTime(value.AsDouble());
        break;
    case varOleStr: SetAsWideString(value.AsWideString()); break;
    case varString: SetAsString(value.AsString()); break;
    // A boolean becomes a server BOOLEAN only where the server type is one, and integer 0 or 1
    // otherwise.
    case varBoolean:
        if (serverType == SQL_BOOLEAN)
            SetAsBoolean(value.AsBoolean());
        else
            SetAsInteger(value.AsBoolean() ? 1 : 0);
        break;
    // Variant kinds not listed are refused.
    default: RaiseClientError(cecNotPermitted);
    }
}

void TFIBXSQLVAR::SetIsNull(bool Value) {
    SetValue([Value](TFIBXSQLVAR& v) { v.ApplyNull(Value); });
}

void TFIBXSQLVAR::Assign(const TFIBXSQLVAR& Source) {
    // A macro takes the source's text form, even from a null source.
    if (IsMacro) {
        SetAsString(Source.GetAsString());
        return;
    }
    if (Source.GetIsNull()) {
        SetIsNull(true);
        return;
    }
    if (IsArray() || Source.IsArray()) return;
    if (GetSQLType() == SQL_BLOB || Source.GetSQLType() == SQL_BLOB) {
        std::string bytes;
        if (Source.GetSQLType() != SQL_BLOB) {
            // A text source gives its text bytes; any other non-blob source gives its raw buffer,
            // up to its size.
            bytes = IsTextType(Source.GetSQLType()) ? Source.RawText()
                                                    : std::string(Source.FXSQLVAR->sqldata,
                                                                  std::min(Source.FDataSize, static_cast<size_t>(std::max<ISC_SHORT>(Source.GetSize(), 0))));
        } else if (Source.FBlobStream) {
            bytes = Source.FBlobStream->Bytes();
        } else {
            // A server blob source is read in full, through its own query's database and
            // transaction.
            IXSQLDAOwner* from = Source.Query();
            if (!from || !from->Database()) RaiseClientError(cecDatabaseNotAssigned, {Source.FName});
            if (!from->Transaction()) RaiseClientError(cecTransactionNotAssigned, {Source.FName});
            bytes = ReadBlobBody(*from->Database(), *from->Transaction(), Source.GetAsQuad(), from);
        }
        // No blob filter is ever registered, so the bytes pass unchanged in both directions.
        IXSQLDAOwner* query = Query();
        // In the separate parameter area, with a server blob type, the bytes are written as a new
        // blob now and only its id is stored.
        if (query && query->ParamsArea() == FArea && GetServerSQLType() == SQL_BLOB) {
            if (!query->Database()) RaiseClientError(cecDatabaseNotAssigned, {FName});
            if (!query->Transaction()) RaiseClientError(cecTransactionNotAssigned, {FName});
            SetAsQuad(WriteNewBlob(*query->Database(), *query->Transaction(), bytes));
        } else {
            // Elsewhere the bytes are stored as SQL_TEXT.
            SetData(SQL_TEXT, bytes.size(), bytes.data());
        }
        return;
    }
    // Other values copy the record as a whole, through SetValue so same-named variables follow.
    SetValue([&](TFIBXSQLVAR& v) { v.ApplyRecord(Source); });
}

void TFIBXSQLVAR::TakeValue(const TFIBXSQLVAR& Source) {
    // A source holding neither attributes nor blob content is not copied.
    if (!Source.FHasAttributes && !Source.FBlobStream) return;
    // Not through SetValue: only this variable changes, and the query is not notified.
    ApplyRecord(Source);
    FWideText = Source.FWideText;
    FIsRawText = Source.FIsRawText;
    FUntyped = Source.FUntyped;
    if (FUntyped && FArea) FArea->HasUntyped = true;
    FBlobStream.reset();
    if (Source.FBlobStream) {
        // The blob content is copied, so the two variables never share a stream.
        FBlobStream = std::make_unique<TMemoryStream>();
        FBlobStream->WriteString(Source.FBlobStream->Bytes());
    }
    FHasAttributes = true;
    Modified = Source.Modified;
}

void TFIBXSQLVAR::TakeDescribedType(const TFIBXSQLVAR& Described) {
    const XSQLVAR& from = *Described.FXSQLVAR;
    const int type = from.sqltype & ~1;
    // The type is always marked nullable here, whatever the description says, because the value
    // starts as null.
    FXSQLVAR->sqltype = static_cast<ISC_SHORT>(type | 1);
    FXSQLVAR->sqlscale = from.sqlscale;
    FXSQLVAR->sqlsubtype = from.sqlsubtype;
    FXSQLVAR->sqllen = from.sqllen;
    const size_t length = static_cast<size_t>(std::max<ISC_SHORT>(from.sqllen, 0));
    // The buffer takes the described length, plus two bytes for VARYING, and at least the type's
    // width.
    ResizeData(std::max(type == SQL_VARYING ? length + 2 : length, TypeWidth(type)));
    SetIndicator(true);
    *FIndicator = -1;
    FWideText.clear();
    FBlobStream.reset();
}

// --- TFIBXSQLVAR: arrays ----------------------------------------------------------------------

void TFIBXSQLVAR::CheckArray() const {
    // Passes only for an array variable that has array information.
    if (IsArray() && FArrayInfo) return;
    RaiseClientError(cecNotArray, {RecordName(FXSQLVAR->relname, FXSQLVAR->relname_length, sizeof FXSQLVAR->relname) +
                                   "." +
                                   RecordName(FXSQLVAR->sqlname, FXSQLVAR->sqlname_length, sizeof FXSQLVAR->sqlname)});
}

int64_t TFIBXSQLVAR::GetArraySize() const {
    CheckArray();
    return FArrayInfo->ArraySize();
}

namespace {

// Raises when the query, its database or its transaction is missing, naming the variable.
void ArrayHandles(IXSQLDAOwner* Query, const std::string& Name, TFIBDatabase*& Database, TFIBTransaction*& Transaction) {
    Database = Query ? Query->Database() : nullptr;
    Transaction = Query ? Query->Transaction() : nullptr;
    if (!Database) RaiseClientError(cecDatabaseNotAssigned, {Name});
    if (!Transaction) RaiseClientError(cecTransactionNotAssigned, {Name});
}

} // namespace

Variant TFIBXSQLVAR::GetArrayValues() const {
    CheckArray();
    TFIBDatabase* db = nullptr;
    TFIBTransaction* tr = nullptr;
    ArrayHandles(Query(), FName, db, tr);
    // Reads the elements through the database and transaction handles, using the array id stored
    // in the value.
    return FArrayInfo->ReadArrayValues(db->HandleAddress(), tr->HandleAddress(), GetAsQuad());
}

void TFIBXSQLVAR::SetArrayValues(const Variant& Value) {
    CheckArray();
    TFIBDatabase* db = nullptr;
    TFIBTransaction* tr = nullptr;
    ArrayHandles(Query(), FName, db, tr);
    // WriteArrayValues fills this id, and SetAsQuad then stores it as the parameter's value.
    ISC_QUAD id{};
    FArrayInfo->WriteArrayValues(db->HandleAddress(), tr->HandleAddress(), id, Value);
    SetAsQuad(id);
}

} // namespace qnl
