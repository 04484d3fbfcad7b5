// Implements the field classes, the field list and the field definitions; see Fields.h.
#include "platform/Fields.h"

#include "platform/DataSet.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace qnl {

namespace {

// Variant kinds that TNumericField::SetVarValue hands to SetAsLargeInt through AsInt64, whatever
// their width or signedness.
bool IsIntegerKind(TVarType Type) {
    switch (Type) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: return true;
    default: return false;
    }
}

// Narrow and wide text variants; the setters parse both kinds of text rather than refusing them,
// so "12" or "True" can be assigned.
bool IsTextKind(TVarType Type) { return Type == varString || Type == varOleStr; }

} // namespace

const char* FieldTypeName(TFieldType Type) {
    // The table is indexed by the TFieldType value, so its order must match the enum's; the
    // static_assert checks only the count, up to ftWideMemo.
    static constexpr const char* Names[] = {
        "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency", "BCD",
        "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic",
        "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "WideString", "LargeInt", "Guid",
        "WideMemo"};
    static_assert(std::size(Names) == ftWideMemo + 1);
    return Names[Type];
}

// Always throws; when the component has a non-empty name, it prefixes the message, e.g. "Orders:
// Field 'X' not found".
void DatabaseError(const std::string& Message, const TComponent* Component) {
    if (Component && !Component->Name().empty()) throw EDatabaseError(Component->Name() + ": " + Message);
    throw EDatabaseError(Message);
}

// ---- TField ----

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// Takes the field out of its data set's list, so the list never keeps a pointer to a destroyed
// field.
TField::~TField() {
    if (FDataSet) FDataSet->FFields.Remove(this);
}

// Assigning the same data set does nothing. Both the old and the new data set are checked before
// anything changes, so a refusal leaves the field in its old list.
void TField::SetDataSet(TDataSet* Value) {
    if (Value == FDataSet) return;
    if (FDataSet) FDataSet->CheckInactive();
    if (Value) Value->CheckInactive();
    if (FDataSet) FDataSet->FFields.Remove(this);
    FDataSet = Value;
    if (Value) Value->FFields.Add(this);
}

// Drops the free notification on the old lookup data set and registers one on the new, so
// Notification can clear the pointer when that data set is destroyed.
void TField::SetLookupDataSet(TDataSet* Value) {
    if (Value == FLookupDataSet) return;
    if (FLookupDataSet) RemoveFreeNotification(FLookupDataSet);
    FLookupDataSet = Value;
    if (Value) FreeNotification(Value);
}

void TField::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // Only the lookup data set is forgotten here; the owning data set is handled by SetDataSet and
    // the destructor.
    if (Operation == TOperation::opRemove && AComponent == FLookupDataSet) FLookupDataSet = nullptr;
}

// Name and kind change only after the owning data set's CheckInactive has returned; a field
// without a data set can change them freely.
void TField::SetFieldName(const std::string& Value) {
    if (FDataSet) FDataSet->CheckInactive();
    FFieldName = Value;
}

void TField::SetFieldKind(TFieldKind Value) {
    if (FDataSet) FDataSet->CheckInactive();
    FFieldKind = Value;
}

void TField::SetSize(int Value) {
    // The type's own size rule runs before the data set check, so an invalid size is refused even
    // for a field with no data set.
    CheckTypeSize(Value);
    if (FDataSet) FDataSet->CheckInactive();
    FSize = Value;
}

void TField::CheckSize(bool Valid) {
    if (!Valid) DatabaseError("Invalid field size");
}

// Base rule: only size 0 passes; types with a length replace it.
void TField::CheckTypeSize(int Value) { CheckSize(Value == 0); }

bool TField::CanModify() {
    // True only for data and internal calculated fields that are not read-only and whose data set
    // itself can modify; any other kind of field is never writable.
    return !FReadOnly && (FFieldKind == fkData || FFieldKind == fkInternalCalc) && FDataSet && FDataSet->CanModify();
}

// Raises instead of returning null, so callers can use the reference directly.
TDataSet& TField::CheckDataSet() {
    if (!FDataSet) DatabaseError("Field '" + DisplayName() + "' has no dataset");
    return *FDataSet;
}

// Reads the current value, or during OnValidate the value about to be written. A null Buffer only
// asks whether there is a value, which is how GetIsNull works; false means null.
bool TField::GetData(void* Buffer, bool NativeFormat) {
    CheckDataSet();
    if (FValidating) {   // the value being validated
        // While validating, a null FValueBuffer means the proposed value is null; with
        // NativeFormat the DataSize bytes are copied as they are, otherwise the data set converts
        // them.
        if (!FValueBuffer) return false;
        if (Buffer) {
            if (NativeFormat)
                std::memcpy(Buffer, FValueBuffer, static_cast<size_t>(DataSize()));
            else
                FDataSet->DataConvert(this, FValueBuffer, Buffer, false);
        }
        return true;
    }
    return FDataSet->GetFieldData(this, Buffer, NativeFormat);
}

void TField::SetData(const void* Buffer, bool NativeFormat) {
    CheckDataSet().SetFieldData(this, Buffer, NativeFormat);
}

// Publishes the proposed value to GetData for the duration of OnValidate. Without a handler
// nothing is published.
void TField::Validate(const void* Buffer) {
    if (!OnValidate) return;
    FValueBuffer = Buffer;
    FValidating = true;
    try {
        OnValidate(this);
    } catch (...) {
        // The flag and pointer are reset on both the exceptional and the normal path, so a handler
        // that raises does not leave later reads seeing a stale buffer.
        FValidating = false;
        FValueBuffer = nullptr;
        throw;
    }
    FValidating = false;
    FValueBuffer = nullptr;
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

void TField::AccessError(const char* TypeName) {
    DatabaseError("Cannot access field '" + DisplayName() + "' as type " + TypeName);
}

// Formats the numbers with FloatToStr and passes them to the text overload; always throws.
void TField::RangeError(double Value, double Min, double Max) {
    RangeError(FloatToStr(Value), FloatToStr(Min), FloatToStr(Max));
}

void TField::RangeError(const std::string& Value, const std::string& Min, const std::string& Max) {
    DatabaseError(Value + " is not a valid value for field '" + DisplayName() + "'. The allowed range is " + Min + " to " + Max);
}

int32_t TField::To32Bits(int64_t Value) {
    // Values outside the 32-bit range raise: 3000000000 gives a range error naming -2147483648 to
    // 2147483647.
    if (Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max())
        RangeError(static_cast<double>(Value), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(Value);
}

int64_t TField::RoundTo64Bits(double Value) {
    // Ties go to even: 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(Value);   // ties to even
    // The lower bound is -2^63, exact in a double; 2^63 itself is excluded because it exceeds
    // int64. NaN fails both comparisons and raises too.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        RangeError(Value, -9223372036854775808.0, 9223372036854775807.0);
    return static_cast<int64_t>(rounded);
}

void TField::ConvertError(const std::string& Text, const char* What) {
    DatabaseError("'" + Text + "' is not a valid " + What + " value for field '" + DisplayName() + "'");
}

// Every accessor defaults to the access error, and each field class overrides the kinds it
// supports. AccessError always throws through DatabaseError, so no value is ever returned.
std::string TField::GetAsString() { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
// The wide forms default to UTF-8 conversion through the narrow accessors, so a class supporting
// narrow text also supports wide text.
std::u16string TField::GetAsWideString() { return Utf8ToWide(GetAsString()); }
void TField::SetAsWideString(const std::u16string& Value) { SetAsString(WideToUtf8(Value)); }
int32_t TField::GetAsInteger() { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::GetAsLargeInt() { AccessError("LargeInt"); }
void TField::SetAsLargeInt(int64_t) { AccessError("LargeInt"); }
double TField::GetAsFloat() { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::GetAsBoolean() { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
Currency TField::GetAsCurrency() { AccessError("Currency"); }
void TField::SetAsCurrency(Currency) { AccessError("Currency"); }
TBcd TField::GetAsBCD() { AccessError("BCD"); }
void TField::SetAsBCD(const TBcd&) { AccessError("BCD"); }
Variant TField::GetAsVariant() { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

// Null and empty variants clear the field, so SetVarValue only ever receives an actual value.
void TField::SetAsVariant(const Variant& Value) {
    if (Value.IsNull() || Value.IsEmpty())
        Clear();
    else
        SetVarValue(Value);
}

std::string TField::GetText(bool) { return GetAsString(); }

// GetData with no buffer only reports whether a value is present.
bool TField::GetIsNull() { return !GetData(nullptr); }

// Old, new and current values come from the data set's state-specific values, not from the active
// record buffer.
Variant TField::OldValue() { return CheckDataSet().GetStateFieldValue(dsOldValue, this); }

Variant TField::NewValue() { return CheckDataSet().GetStateFieldValue(dsNewValue, this); }

Variant TField::CurValue() { return CheckDataSet().GetStateFieldValue(dsCurValue, this); }

void TField::SetNewValue(const Variant& Value) { CheckDataSet().SetStateFieldValue(dsNewValue, this, Value); }

// A missing or null source clears the field; otherwise the value passes through a variant, so
// fields of different types can be assigned wherever the conversion succeeds.
void TField::Assign(TField* Source) {
    if (!Source || Source->IsNull())
        Clear();
    else
        SetAsVariant(Source->GetAsVariant());
}

// ---- TStringField ----

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftString);
    // Default length of 20.
    TField::SetSize(20);
}

// Any non-negative length.
void TStringField::CheckTypeSize(int Value) { CheckSize(Value >= 0); }

std::string TStringField::GetAsString() {
    // One extra zero byte beyond DataSize guarantees a terminator. strnlen also stops at Size, so
    // a value that fills Size bytes without a terminator still gives a bounded string.
    std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, 0);
    if (!GetData(buffer.data())) return {};
    return std::string(buffer.data(), strnlen(buffer.data(), static_cast<size_t>(Size())));
}

void TStringField::SetAsString(const std::string& Value) {
    std::vector<char> buffer(static_cast<size_t>(DataSize()), 0);
    // Text longer than Size is cut to Size bytes. The rest of the DataSize buffer stays zero,
    // which terminates shorter values.
    std::memcpy(buffer.data(), Value.data(), std::min(Value.size(), static_cast<size_t>(Size())));
    SetData(buffer.data());
}

// Goes through 64 bits, so "3000000000" parses but raises a range error.
int32_t TStringField::GetAsInteger() { return To32Bits(GetAsLargeInt()); }

int64_t TStringField::GetAsLargeInt() {
    // Blank or whitespace-only text reads as 0 instead of being parsed.
    const std::string text = Trim(GetAsString());
    return text.empty() ? 0 : StrToInt64(text);
}

double TStringField::GetAsFloat() {
    const std::string text = Trim(GetAsString());
    return text.empty() ? 0 : StrToFloat(text);
}

bool TStringField::GetAsBoolean() {
    const std::string text = GetAsString();
    // Only the first character decides: "Yes" and "true" are true, while "1", "N" and blank are
    // false. Null reads as blank, so it is false.
    return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}

void TStringField::SetAsInteger(int32_t Value) { SetAsString(std::to_string(Value)); }
void TStringField::SetAsLargeInt(int64_t Value) { SetAsString(std::to_string(Value)); }
void TStringField::SetAsFloat(double Value) { SetAsString(FloatToStr(Value)); }
// Written as "T" or "F", which GetAsBoolean reads back.
void TStringField::SetAsBoolean(bool Value) { SetAsString(Value ? "T" : "F"); }

Variant TStringField::GetAsVariant() {
    if (IsNull()) return Variant::Null();
    return Variant(GetAsString());
}

void TStringField::SetVarValue(const Variant& Value) { SetAsString(VarToStr(Value)); }

// ---- TWideStringField ----

TWideStringField::TWideStringField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftWideString);
    TField::SetSize(20);
}

void TWideStringField::CheckTypeSize(int Value) { CheckSize(Value >= 0); }

std::u16string TWideStringField::GetAsWideString() {
    // Size plus two zeroed units. The scan below stops at the first zero or after Size units, so a
    // value without a terminator is still bounded.
    std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 2, 0);
    if (!GetData(buffer.data(), false)) return {};
    size_t length = 0;
    while (length < static_cast<size_t>(Size()) && buffer[length] != 0) ++length;
    return std::u16string(buffer.data(), length);
}

size_t TWideStringField::FittingUnits(const std::u16string& Value) const {
    // Size counts characters, as the server counts a column's length: a character outside the
    // BMP is two UTF-16 units and is kept whole.
    const size_t capacity = static_cast<size_t>(std::max(DataSize() / 2, 1)) - 1;
    // Capacity counts the UTF-16 units the data buffer holds, less one for the terminator. Example
    // with capacity 3 and Size 3 for 'a', a surrogate pair and 'b': 'a' takes 1 unit and the pair
    // brings it to 3; 'b' would need a fourth unit, so 3 units are kept.
    size_t units = 0;
    for (int chars = 0; chars < Size() && units < Value.size(); ++chars) {
        // A high surrogate directly followed by a low one is one character of two units; a lone
        // surrogate counts as a one-unit character.
        const bool pair = units + 1 < Value.size() && Value[units] >= 0xD800 && Value[units] <= 0xDBFF &&
                          Value[units + 1] >= 0xDC00 && Value[units + 1] <= 0xDFFF;
        // Stops at the first character that would pass capacity instead of skipping it, so the
        // kept units are a prefix and never split a pair.
        if (units + (pair ? 2 : 1) > capacity) break;
        units += pair ? 2 : 1;
    }
    return units;
}

void TWideStringField::SetAsWideString(const std::u16string& Value) {
    // Only whole characters that fit the field's buffer before its terminator go in, and the
    // buffer handed over is the whole of it.
    const size_t capacity = static_cast<size_t>(std::max(DataSize() / 2, 1)) - 1;
    const size_t units = FittingUnits(Value);
    // At least capacity+1 zeroed units, so the data set always gets a full buffer with a
    // terminator after the kept units, however short the text.
    std::vector<char16_t> buffer(std::max(units, capacity) + 1, 0);
    std::copy_n(Value.begin(), units, buffer.begin());
    SetData(buffer.data(), false);
}

std::string TWideStringField::GetAsString() { return WideToUtf8(GetAsWideString()); }
void TWideStringField::SetAsString(const std::string& Value) { SetAsWideString(Utf8ToWide(Value)); }

Variant TWideStringField::GetAsVariant() {
    if (IsNull()) return Variant::Null();
    return Variant(GetAsWideString());
}

void TWideStringField::SetVarValue(const Variant& Value) { SetAsWideString(VarToWideStr(Value)); }

// ---- TGuidField ----

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
    SetDataType(ftGuid);
    // 38 characters, the length of a GUID's text form in braces.
    TField::SetSize(38);
}

// 0 or at least 38, so a sized GUID field always holds the whole text form.
void TGuidField::CheckTypeSize(int Value) { CheckSize(Value == 0 || Value >= 38); }

// ---- TNumericField ----

int32_t TNumericField::GetAsInteger() { return To32Bits(GetAsLargeInt()); }

void TNumericField::SetAsString(const std::string& Value) {
    // Blank text clears the field. Float and currency types parse the text as floating point, and
    // every other numeric type hands it to StrToInt64 instead of rounding; BCD overrides this.
    const std::string text = Trim(Value);
    if (text.empty())
        Clear();
    else if (DataType() == ftFloat || DataType() == ftCurrency)
        SetAsFloat(StrToFloat(text));
    else
        SetAsLargeInt(StrToInt64(text));
}

void TNumericField::SetVarValue(const Variant& Value) {
    // Dispatches on the variant's type to the nearest setter. Dates count as floats, Booleans as 1
    // or 0 and text is parsed; anything else is an access error.
    const TVarType type = Value.VarType();
    if (IsIntegerKind(type))
        SetAsLargeInt(Value.AsInt64());
    else if (type == varDouble || type == varSingle || type == varDate)
        SetAsFloat(Value.AsDouble());
    else if (type == varCurrency)
        SetAsCurrency(Value.AsCurrency());
    else if (type == varFMTBcd)
        SetAsBCD(Value.AsBcd());
    else if (type == varBoolean)
        SetAsLargeInt(Value.AsBoolean() ? 1 : 0);
    else if (IsTextKind(type))
        SetAsString(VarToStr(Value));
    else
        AccessError("Variant");
}

// ---- Integer fields ----

TIntegerField::TIntegerField(TComponent* AOwner)
    : TIntegerField(AOwner, ftInteger, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()) {}

// FMin and FMax bound every write through SetAsLargeInt; each subclass below passes the limits of
// its storage width.
TIntegerField::TIntegerField(TComponent* AOwner, TFieldType Type, int64_t Min, int64_t Max)
    : TNumericField(AOwner), FMin(Min), FMax(Max) {
    SetDataType(Type);
}

// Reads the stored bytes at the data type's width: 2 signed bytes for smallint, 2 unsigned for
// word, 8 for large integers and 4 for the rest, all within the 8-byte zeroed buffer. Null gives 0
// and false.
bool TIntegerField::ReadValue(int64_t& Value) {
    unsigned char buffer[8] = {};
    if (!GetData(buffer)) {
        Value = 0;
        return false;
    }
    switch (DataType()) {
    case ftSmallint: { int16_t v; std::memcpy(&v, buffer, 2); Value = v; break; }
    case ftWord: { uint16_t v; std::memcpy(&v, buffer, 2); Value = v; break; }
    case ftLargeint: { int64_t v; std::memcpy(&v, buffer, 8); Value = v; break; }
    default: { int32_t v; std::memcpy(&v, buffer, 4); Value = v; break; }
    }
    return true;
}

int64_t TIntegerField::GetAsLargeInt() {
    int64_t value;
    // Null reads as 0, since ReadValue sets the value either way.
    ReadValue(value);
    return value;
}

double TIntegerField::GetAsFloat() { return static_cast<double>(GetAsLargeInt()); }

std::string TIntegerField::GetAsString() {
    int64_t value;
    return ReadValue(value) ? std::to_string(value) : std::string();
}

Variant TIntegerField::GetAsVariant() {
    int64_t value;
    if (!ReadValue(value)) return Variant::Null();
    // Smallint and word keep their variant kinds and every other type becomes a 32-bit variant;
    // TLargeintField overrides this for its 64-bit values.
    switch (DataType()) {
    case ftSmallint: return Variant(static_cast<int16_t>(value));
    case ftWord: return Variant::FromInteger(value, varWord);
    default: return Variant(static_cast<int32_t>(value));
    }
}

void TIntegerField::SetAsLargeInt(int64_t Value) {
    // The range check comes before the narrowing casts, so they never wrap. 70000 in a word field
    // raises, naming 0 to 65535, instead of storing 4464.
    if (Value < FMin || Value > FMax) RangeError(static_cast<double>(Value), static_cast<double>(FMin), static_cast<double>(FMax));
    unsigned char buffer[8] = {};
    switch (DataType()) {
    case ftSmallint: { auto v = static_cast<int16_t>(Value); std::memcpy(buffer, &v, 2); break; }
    case ftWord: { auto v = static_cast<uint16_t>(Value); std::memcpy(buffer, &v, 2); break; }
    case ftLargeint: std::memcpy(buffer, &Value, 8); break;
    default: { auto v = static_cast<int32_t>(Value); std::memcpy(buffer, &v, 4); break; }
    }
    SetData(buffer);
}

// Rounds ties to even first, so 2.5 stores 2.
void TIntegerField::SetAsFloat(double Value) { SetAsLargeInt(RoundTo64Bits(Value)); }

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner, ftSmallint, -32768, 32767) {}
TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner, ftWord, 0, 65535) {}
TAutoIncField::TAutoIncField(TComponent* AOwner)
    : TIntegerField(AOwner, ftAutoInc, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()) {}
TLargeintField::TLargeintField(TComponent* AOwner)
    : TIntegerField(AOwner, ftLargeint, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()) {}

Variant TLargeintField::GetAsVariant() {
    int64_t value;
    if (!ReadValue(value)) return Variant::Null();
    return Variant(value);
}

// ---- TFloatField ----

TFloatField::TFloatField(TComponent* AOwner) : TFloatField(AOwner, ftFloat) {}

TFloatField::TFloatField(TComponent* AOwner, TFieldType Type) : TNumericField(AOwner) { SetDataType(Type); }

double TFloatField::GetAsFloat() {
    double value = 0;
    // Null reads as 0.
    if (!GetData(&value)) return 0;
    return value;
}

void TFloatField::SetAsFloat(double Value) { SetData(&Value); }

// Rounded like TIntegerField::SetAsFloat; a value beyond the 64-bit range raises.
int64_t TFloatField::GetAsLargeInt() { return RoundTo64Bits(GetAsFloat()); }

Currency TFloatField::GetAsCurrency() {
    // Scales to Currency's fixed-point units and rounds to the nearest unit. The scaled value must
    // fit 64 bits, and the reported range is Currency's.
    const double scaled = std::nearbyint(GetAsFloat() * Currency::Scale);
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
        RangeError(GetAsFloat(), -922337203685477.5808, 922337203685477.5807);
    return Currency::FromScaled(static_cast<int64_t>(scaled));
}

void TFloatField::SetAsCurrency(Currency Value) {
    SetAsFloat(static_cast<double>(Value.Scaled) / Currency::Scale);
}

std::string TFloatField::GetAsString() {
    double value = 0;
    return GetData(&value) ? FloatToStr(value) : std::string();
}

Variant TFloatField::GetAsVariant() {
    double value = 0;
    if (!GetData(&value)) return Variant::Null();
    return Variant(value);
}

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner, ftCurrency) { IsCurrency = true; }

// ---- TBCDField ----

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
    SetDataType(ftBCD);
    TField::SetSize(4);
}

// From 0 up to 32 decimal places.
void TBCDField::CheckTypeSize(int Value) { CheckSize(Value >= 0 && Value <= 32); }

TBcd TBCDField::GetAsBCD() {
    TBcd value;
    if (!GetData(&value)) return TBcd{};
    return value;
}

void TBCDField::SetAsBCD(const TBcd& Value) { SetData(&Value); }

Currency TBCDField::GetAsCurrency() {
    TBcd value;
    if (!GetData(&value)) return Currency{};
    Currency result;
    // BCDToCurr fails when the value does not fit a Currency, and that raises instead of
    // truncating.
    if (!BCDToCurr(value, result)) DatabaseError("BCD overflow in field '" + DisplayName() + "'");
    return result;
}

void TBCDField::SetAsCurrency(Currency Value) {
    TBcd value;
    // A Precision of 0 allows 32 digits, and Size gives the number of decimals.
    if (!CurrToBCD(Value, value, Precision > 0 ? Precision : 32, Size()))
        DatabaseError("BCD overflow in field '" + DisplayName() + "'");
    SetAsBCD(value);
}

double TBCDField::GetAsFloat() {
    TBcd value;
    if (!GetData(&value)) return 0;
    // Converted through text: BcdToStr, then StrToFloat.
    return StrToFloat(BcdToStr(value));
}

void TBCDField::SetAsFloat(double Value) {
    // Infinity and NaN raise before formatting.
    if (!std::isfinite(Value)) RangeError(Value, -1e32, 1e32);
    char text[400];
    // Formats with Size decimals, at most 32 by CheckTypeSize; Size 2 turns 3.14159 into "3.14".
    // The largest finite double has 309 integer digits, so sign, digits, point and decimals stay
    // within the 400 characters.
    std::snprintf(text, sizeof text, "%.*f", Size(), Value);
    TBcd value;
    // A text TryStrToBcd cannot hold is reported as a BCD overflow.
    if (!TryStrToBcd(text, value)) DatabaseError("BCD overflow in field '" + DisplayName() + "'");
    SetAsBCD(value);
}

int64_t TBCDField::GetAsLargeInt() { return RoundTo64Bits(GetAsFloat()); }

void TBCDField::SetAsLargeInt(int64_t Value) {
    TBcd value;
    TryStrToBcd(std::to_string(Value), value);   // 19 digits at most: always fits
    SetAsBCD(value);
}

std::string TBCDField::GetAsString() {
    TBcd value;
    return GetData(&value) ? BcdToStr(value, FormatSettings.DecimalSeparator) : std::string();
}

void TBCDField::SetAsString(const std::string& Value) {
    // Blank text clears the field. Other text uses the locale's decimal separator, and a rejected
    // value raises with the untrimmed text.
    const std::string text = Trim(Value);
    if (text.empty()) {
        Clear();
        return;
    }
    TBcd value;
    if (!TryStrToBcd(text, value, FormatSettings.DecimalSeparator)) ConvertError(Value, "BCD");
    SetAsBCD(value);
}

Variant TBCDField::GetAsVariant() {
    TBcd value;
    if (!GetData(&value)) return Variant::Null();
    Currency money;
    // Prefers a Currency variant when the value fits one, otherwise keeps the BCD.
    if (BCDToCurr(value, money)) return Variant(money);
    return Variant(value);
}

void TBCDField::SetVarValue(const Variant& Value) {
    // BCD and Currency variants go in directly, without passing through a double.
    if (Value.VarType() == varFMTBcd)
        SetAsBCD(Value.AsBcd());
    else if (Value.VarType() == varCurrency)
        SetAsCurrency(Value.AsCurrency());
    else
        TNumericField::SetVarValue(Value);
}

// ---- TBooleanField ----

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

bool TBooleanField::GetAsBoolean() {
    int16_t value = 0;
    // Any non-zero 16-bit value reads as true; null reads as false.
    return GetData(&value) && value != 0;
}

void TBooleanField::SetAsBoolean(bool Value) {
    const int16_t value = Value ? 1 : 0;
    SetData(&value);
}

std::string TBooleanField::GetAsString() {
    int16_t value = 0;
    if (!GetData(&value)) return {};
    return value != 0 ? "True" : "False";
}

void TBooleanField::SetAsString(const std::string& Value) {
    const std::string text = Trim(Value);
    // True when the trimmed text is a case-insensitive prefix of Word: "t", "TR" and "true" give
    // true, "f" gives false, and "yes" or "truex" raise.
    auto prefixOf = [&](std::string_view Word) {
        return text.size() <= Word.size() && SameText(text, Word.substr(0, text.size()));
    };
    // The empty case must come first, because an empty text is a prefix of both words.
    if (text.empty())
        Clear();
    else if (prefixOf("True"))
        SetAsBoolean(true);
    else if (prefixOf("False"))
        SetAsBoolean(false);
    else
        ConvertError(Value, "boolean");
}

Variant TBooleanField::GetAsVariant() {
    int16_t value = 0;
    if (!GetData(&value)) return Variant::Null();
    return Variant(value != 0);
}

void TBooleanField::SetVarValue(const Variant& Value) {
    // Booleans are taken directly, text is parsed, and any other number is true when non-zero.
    long double number;
    if (Value.VarType() == varBoolean)
        SetAsBoolean(Value.AsBoolean());
    else if (IsTextKind(Value.VarType()))
        SetAsString(VarToStr(Value));
    else if (VarToNumber(Value, number))
        SetAsBoolean(number != 0);
    else
        AccessError("Variant");
}

// ---- Date and time fields ----

TDateTimeField::TDateTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftDateTime) {}
TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner, ftDate) {}
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftTime) {}

TDateTime TDateTimeField::GetAsDateTime() {
    double value = 0;
    // Read in the non-native format into the double a TDateTime holds; null reads as 0.
    if (!GetData(&value, false)) return 0;
    return value;
}

void TDateTimeField::SetAsDateTime(TDateTime Value) { SetData(&Value, false); }

std::string TDateTimeField::GetAsString() {
    double value = 0;
    if (!GetData(&value, false)) return {};
    // Date and time types print only their own part.
    switch (DataType()) {
    case ftDate: return DateToStr(value);
    case ftTime: return TimeToStr(value);
    default: return DateTimeToStr(value);
    }
}

void TDateTimeField::SetAsString(const std::string& Value) {
    // Blank text clears the field; otherwise the parser follows the data type.
    const std::string text = Trim(Value);
    if (text.empty()) {
        Clear();
        return;
    }
    switch (DataType()) {
    case ftDate: SetAsDateTime(StrToDate(text)); break;
    case ftTime: SetAsDateTime(StrToTime(text)); break;
    default: SetAsDateTime(StrToDateTime(text)); break;
    }
}

Variant TDateTimeField::GetAsVariant() {
    double value = 0;
    if (!GetData(&value, false)) return Variant::Null();
    return Variant::FromDate(value);
}

void TDateTimeField::SetVarValue(const Variant& Value) {
    // Text is parsed and a Boolean is refused; any other number is taken as a TDateTime value as
    // it is.
    long double number;
    if (IsTextKind(Value.VarType()))
        SetAsString(VarToStr(Value));
    else if (Value.VarType() != varBoolean && VarToNumber(Value, number))
        SetAsDateTime(static_cast<double>(number));
    else
        AccessError("Variant");
}

// ---- Byte fields ----

TBytesField::TBytesField(TComponent* AOwner) : TBytesField(AOwner, ftBytes) {}

TBytesField::TBytesField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
    // Default of 16 bytes.
    TField::SetSize(16);
}

void TBytesField::CheckTypeSize(int Value) { CheckSize(Value >= 0); }

// Fixed length: all DataSize bytes, trailing zeros included.
std::string TBytesField::GetAsString() {
    std::string value(static_cast<size_t>(DataSize()), '\0');
    if (!GetData(value.data())) return {};
    return value;
}

// Shorter values are padded with zeros; longer ones are cut to DataSize.
void TBytesField::SetAsString(const std::string& Value) {
    std::string buffer(static_cast<size_t>(DataSize()), '\0');
    std::memcpy(buffer.data(), Value.data(), std::min(Value.size(), buffer.size()));
    SetData(buffer.data());
}

Variant TBytesField::GetAsVariant() {
    if (IsNull()) return Variant::Null();
    return Variant(GetAsString());
}

void TBytesField::SetVarValue(const Variant& Value) { SetAsString(VarToStr(Value)); }

TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner, ftVarBytes) {}

// Stored as a two-byte length in host order followed by the bytes; the length read is capped at
// Size.
std::string TVarBytesField::GetAsString() {
    std::string buffer(static_cast<size_t>(DataSize()), '\0');
    if (!GetData(buffer.data())) return {};
    uint16_t length;
    std::memcpy(&length, buffer.data(), 2);
    return buffer.substr(2, std::min<size_t>(length, static_cast<size_t>(Size())));
}

void TVarBytesField::SetAsString(const std::string& Value) {
    std::string buffer(static_cast<size_t>(DataSize()), '\0');
    // The length is capped at Size: "abc" is stored as the length 3, then the three bytes, then
    // zeros.
    const auto length = static_cast<uint16_t>(std::min(Value.size(), static_cast<size_t>(Size())));
    std::memcpy(buffer.data(), &length, 2);
    std::memcpy(buffer.data() + 2, Value.data(), length);
    SetData(buffer.data());
}

// ---- Blob fields ----

TBlobField::TBlobField(TComponent* AOwner) : TBlobField(AOwner, ftBlob) {}
TBlobField::TBlobField(TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }
TMemoField::TMemoField(TComponent* AOwner) : TMemoField(AOwner, ftMemo) {}
TMemoField::TMemoField(TComponent* AOwner, TFieldType Type) : TBlobField(AOwner, Type) {}
TWideMemoField::TWideMemoField(TComponent* AOwner) : TMemoField(AOwner, ftWideMemo) {}
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner, ftGraphic) {}

void TBlobField::CheckTypeSize(int Value) { CheckSize(Value >= 0); }

// Every blob access goes through a stream from the data set, and a data set that gives none makes
// the access raise.
std::unique_ptr<TStream> TBlobField::OpenBlob(TBlobStreamMode Mode) {
    std::unique_ptr<TStream> stream = CheckDataSet().CreateBlobStream(this, Mode);
    if (!stream) DatabaseError("Field '" + DisplayName() + "' has no blob stream");
    return stream;
}

// Each call opens a fresh stream, released when the statement ends.
std::string TBlobField::GetAsString() { return OpenBlob(bmRead)->ReadRest(); }

void TBlobField::SetAsString(const std::string& Value) { OpenBlob(bmWrite)->WriteString(Value); }

Variant TBlobField::GetAsVariant() {
    if (IsNull()) return Variant::Null();
    return Variant(GetAsString());
}

void TBlobField::SetVarValue(const Variant& Value) { SetAsString(VarToStr(Value)); }

bool TBlobField::GetIsNull() {
    // Once the field has been written, an empty stream means null; otherwise the data set's own
    // null state decides.
    if (FModified) return OpenBlob(bmRead)->Size() == 0;
    return TField::GetIsNull();
}

// Opens a write stream and releases it at once without writing anything.
void TBlobField::Clear() { OpenBlob(bmWrite); }

int64_t TBlobField::BlobSize() { return OpenBlob(bmRead)->Size(); }

void TBlobField::LoadFromStream(TStream& Stream) { OpenBlob(bmWrite)->CopyFrom(Stream, 0); }

void TBlobField::SaveToStream(TStream& Stream) {
    // The blob stream is held in a local, so it lives through the copy.
    std::unique_ptr<TStream> blob = OpenBlob(bmRead);
    Stream.CopyFrom(*blob, 0);
}

Variant TWideMemoField::GetAsVariant() {
    if (IsNull()) return Variant::Null();
    // The memo's text is converted with Utf8ToWide and returned as a wide-string variant.
    return Variant(Utf8ToWide(GetAsString()));
}

// ---- TFields ----

int TFields::IndexOf(const TField* Field) const {
    // Linear search by pointer; the first match wins.
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i] == Field) return static_cast<int>(i);
    return -1;
}

void TFields::Remove(TField* Field) {
    const int index = IndexOf(Field);
    // A field not in the list is ignored.
    if (index >= 0) FList.erase(FList.begin() + index);
}

TField* TFields::FindField(std::string_view Name) const {
    // Names compare case-insensitively with SameText; of two fields with the same name, the first
    // wins.
    for (TField* field : FList)
        if (SameText(field->FieldName(), Name)) return field;
    return nullptr;
}

TField* TFields::FieldByName(std::string_view Name) const {
    TField* field = FindField(Name);
    // Like FindField, but a missing name raises, prefixed with the data set's name.
    if (!field) DatabaseError("Field '" + std::string(Name) + "' not found", FDataSet);
    return field;
}

TField* TFields::FieldByNumber(int FieldNo) const {
    // Matches on FieldNo and returns null when none matches.
    for (TField* field : FList)
        if (field->FieldNo() == FieldNo) return field;
    return nullptr;
}

// ---- Field definitions ----

TField* TFieldDef::CreateField(TComponent* Owner) {
    // The definitions' data set chooses the field class for the type; an unknown type raises.
    TDataSet* dataSet = FOwner->DataSet();
    const TFieldClass fieldClass = dataSet->GetFieldClass(DataType);
    if (!fieldClass) DatabaseError("Field '" + Name + "' is of an unknown type", dataSet);
    std::unique_ptr<TField> field = fieldClass(Owner);
    // The field is configured before SetDataSet joins it to the data set's list. If a setter
    // raises here, the unique_ptr destroys a field that never joined the list.
    field->SetSize(Size);
    field->SetFieldName(Name);
    field->SetRequired(Required);
    if (field->IsBlob()) field->SetDataType(DataType);   // one class serves every blob type
    if (InternalCalcField) field->SetFieldKind(fkInternalCalc);
    field->SetDataSet(dataSet);
    return field.release();   // Owner frees it (without one, the caller does)
}

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
    // Field numbers start at 1: the first definition gets Count()+1, which is 1.
    FItems.push_back(std::make_unique<TFieldDef>(this, Name, DataType, Size, Required, Count() + 1));
    return FItems.back().get();
}

int TFieldDefs::IndexOf(std::string_view Name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i]->Name, Name)) return static_cast<int>(i);
    return -1;
}

TFieldDef* TFieldDefs::Find(std::string_view Name) const {
    const int index = IndexOf(Name);
    // Raises instead of returning null when the name is missing.
    if (index < 0) DatabaseError("Field '" + std::string(Name) + "' not found", FDataSet);
    return Items(index);
}

void TFieldDefs::Update() {
    // InitFieldDefs runs only until it first succeeds. The flag is set after it returns, so a call
    // that raises is retried next time.
    if (FUpdated) return;
    FDataSet->InitFieldDefs();
    FUpdated = true;
}

} // namespace qnl
