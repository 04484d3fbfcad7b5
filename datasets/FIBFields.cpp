// The field classes of the data set's column kinds; see FIBDataSet.h.
#include "datasets/FIBDataSet.h"

#include "client/CharSetText.h"
#include "client/StdFuncs.h"
#include "client/StrUtil.h"
#include "platform/DateTime.h"
#include "platform/IntText.h"
#include "platform/StringList.h"
#include "platform/VariantConv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace qnl {

namespace {

// Field classes that link the framework's field kinds to the columns of a TFIBCustomDataSet: most
// overrides read and write the record through GetData and SetData, and check the column
// description from FieldDescr for its width, scale, SQL type and database-key flag. String fields
// cut assigned text on a character's end and keep an explicit byte or unit length (FRawLength
// while validating, FReadLength after a read) so that embedded zeros survive. Float fields over
// 64-bit scaled integer columns keep the exact integer in FPendingScaled next to the double they
// pass on, and BCD fields store an integer scaled by Size decimals and convert by integer
// rescaling. Boolean, time, GUID, blob and array fields change reading, display text or null
// handling, and the array field remembers a value written during edit or insert so it can be read
// back or written again. Without a FIB data set or a column description, most overrides fall back
// to the framework's behaviour.
TFIBCustomDataSet* OwningDataSet(TField* Field) { return dynamic_cast<TFIBCustomDataSet*>(Field->DataSet()); }

// True only for a TFIBCustomDataSet whose prepare options include psSetEmptyStrToNull; a null or
// foreign data set gives false.
bool AllowsEmptyStrToNull(TDataSet* DataSet) {
    auto* ds = dynamic_cast<TFIBCustomDataSet*>(DataSet);
    return ds && InSet(ds->PrepareOptions(), psSetEmptyStrToNull);
}

// The outcome of TextToScaled, which lets callers raise a range error or a conversion error as the
// case needs.
enum class TScaledText : uint8_t { Scaled, OutOfRange, NotANumber };

// Text (trimmed, with the locale's decimal separator) at Decimals places, rounded half away from
// zero as the server's CAST rounds; a number that the 64 bits do not hold is told apart from a
// text that is no number.
TScaledText TextToScaled(const std::string& Text, int Decimals, int64_t& Raw) {
    if (LocaleTextToScaled(Text, Decimals, Raw)) return TScaledText::Scaled;
    // The exact conversion failed: text that still parses as a double, such as
    // 99999999999999999999 at two decimals, is a number too large for 64 bits; anything else is no
    // number.
    double number;
    return TryStrToFloat(Text, number) ? TScaledText::OutOfRange : TScaledText::NotANumber;
}

} // namespace

// ---- TFIBStringField ----

TFIBStringField::TFIBStringField(TComponent* AOwner) : TStringField(AOwner) {}

void TFIBStringField::SetDataSet(TDataSet* Value) {
    // Binding to another data set clears the cached character set info so LoadInfo reads the new
    // column, and EmptyStrToNull follows the new data set's options.
    TStringField::SetDataSet(Value);
    FInfoLoaded = false;
    EmptyStrToNull = AllowsEmptyStrToNull(Value);
}

void TFIBStringField::LoadInfo() {
    if (FInfoLoaded) return;
    // These defaults stay when the select query is not prepared or has no column of this field's
    // name.
    FCharSetName = "UNKNOWN";
    FUnicode = false;
    TFIBCustomDataSet* ds = OwningDataSet(this);
    if (ds && ds->SelectQuery().Prepared()) {
        if (TFIBXSQLVAR* column = ds->SelectQuery().FindField(FieldName())) {
            // Only the low byte of the subtype is taken as the character set id tested below.
            const int id = column->GetSQLSubtype() & 0xFF;
            FCharSetName = column->GetCharSetName();
            TFIBDatabase* db = ds->Database();
            if (db) {
                const std::vector<int> sets = db->GetUnicodeCharSets();
                // Unicode only when the database both reports the id as a Unicode set and lists it
                // among its Unicode sets.
                FUnicode = db->IsUnicodeCharSet(id) && std::find(sets.begin(), sets.end(), id) != sets.end();
            }
        }
    }
    // Marked loaded even when the defaults were kept, so the query is not asked again until
    // SetDataSet rebinds the field.
    FInfoLoaded = true;
}

std::string TFIBStringField::CharSetName() {
    LoadInfo();
    return FCharSetName;
}

bool TFIBStringField::IsUnicode() {
    LoadInfo();
    return FUnicode;
}

std::string TFIBStringField::GetAsString() {
    TFIBCustomDataSet* ds = OwningDataSet(this);
    TFIBFieldDescr* d = ds ? ds->FieldDescr(this) : nullptr;
    // Only a data field over a database-key column takes this path.
    if (d && d->IsDBKey && FieldKind() == fkData) {
        // The database key as hex, each 4-byte group as one number.
        std::vector<char> raw(static_cast<size_t>(DataSize()) + 4, 0);
        if (!GetData(raw.data())) return {};
        std::string text;
        // Groups are read in the machine's byte order; for example a DataSize of 8 gives two
        // groups and 16 hex digits, and trailing bytes short of a full group are skipped.
        for (size_t i = 0; i + 4 <= d->DataSize; i += 4) {
            uint32_t group;
            std::memcpy(&group, raw.data() + i, 4);
            text += FormatMessage("%-8.8x", {group});
        }
        return text;
    }
    // Outside an active data set the framework's own conversion applies.
    if (!DataSet() || !DataSet()->Active()) return TStringField::GetAsString();
    // One extra zero byte, so a value that fills DataSize still ends in a zero for strnlen.
    std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, 0);
    // Reset before GetData so a length left over from an earlier read is never applied to this
    // one.
    FReadLength = -1;
    if (!GetData(buffer.data())) return {};
    // 8-bit text is UTF-8 here: the Unicode flag's decoding keeps the bytes. A column value
    // comes with its length, a value being validated has the one assigned; other values end
    // at their zero.
    const int known = FReadLength >= 0 ? FReadLength : (Validating() ? FRawLength : -1);
    // A known length is clamped to the buffer; for example 300 with a DataSize of 255 keeps 255
    // bytes.
    const size_t length = known >= 0 ? std::min(static_cast<size_t>(known), buffer.size() - 1)
                                     : strnlen(buffer.data(), buffer.size());
    return std::string(buffer.data(), length);
}

Variant TFIBStringField::GetAsVariant() {
    // A null value gives a null variant rather than an empty string.
    if (IsNull()) return Variant::Null();
    return Variant(GetAsString());
}

void TFIBStringField::SetAsString(const std::string& Value) {
    // Cut to the field's size on a character's end: half a character is a malformed string to
    // the server. A NONE column takes the program's text, in the connection's set.
    TFIBCustomDataSet* ds = OwningDataSet(this);
    // The data set decides which set the value is sent in; without a data set the value is treated
    // as NONE.
    int charSet = ds ? ds->SentCharSet(this) : csNone;
    if (charSet == csNone && ds && ds->Database()) charSet = ds->Database()->ConnectionCharSetId();
    // A negative Size is treated as zero.
    const std::string text = Value.substr(0, CharacterPrefixLength(Value, charSet, static_cast<size_t>(std::max(Size(), 0))));
    // At least DataSize bytes plus the text, all zero, so SetData always finds a terminator after
    // the copied bytes.
    std::vector<char> buffer(static_cast<size_t>(std::max(DataSize(), 1)) + text.size(), 0);
    std::memcpy(buffer.data(), text.data(), text.size());
    // While SetData runs, validating reads take exactly these bytes; the second action given to
    // Guarded puts the length back to -1.
    FRawLength = static_cast<int>(text.size());
    Guarded([&] { SetData(buffer.data()); }, [&] { FRawLength = -1; });
}

// ---- TFIBWideStringField ----

TFIBWideStringField::TFIBWideStringField(TComponent* AOwner) : TWideStringField(AOwner) {}

void TFIBWideStringField::SetDataSet(TDataSet* Value) {
    TWideStringField::SetDataSet(Value);
    EmptyStrToNull = AllowsEmptyStrToNull(Value);
}

// The size is in bytes of UTF-16: the column's DataSize plus a terminator, doubled, so 40 gives
// 82; without a column, Size 10 gives (31)*2 = 62.
int TFIBWideStringField::DataSize() const {
    auto* ds = dynamic_cast<TFIBCustomDataSet*>(DataSet());
    if (FieldKind() == fkData && ds) {
        if (const TFIBFieldDescr* d = ds->FieldDescr(this)) return (d->DataSize + 1) * 2;
    }
    // Without a column: enough for Size characters of UTF-8 and the terminator, in UTF-16.
    return (Size() * 3 + 1) * 2;
}

std::u16string TFIBWideStringField::GetAsWideString() {
    // Half of DataSize in UTF-16 units, plus one spare unit that is never counted as text.
    std::vector<char16_t> buffer(static_cast<size_t>(DataSize() / 2) + 1, 0);
    FReadLength = -1;
    if (!GetData(buffer.data())) return {};
    // A column value comes with its length, a value being validated has the one assigned;
    // other values end at their zero.
    const int known = FReadLength >= 0 ? FReadLength : (Validating() ? FRawLength : -1);
    size_t length = 0;
    if (known >= 0) length = std::min(static_cast<size_t>(known), buffer.size() - 1);
    else
        while (length + 1 < buffer.size() && buffer[length] != 0) ++length;
    return std::u16string(buffer.data(), length);
}

// The wide value is converted to UTF-8.
std::string TFIBWideStringField::GetAsString() { return WideToUtf8(GetAsWideString()); }

void TFIBWideStringField::SetAsWideString(const std::u16string& Value) {
    // The unit count from FittingUnits serves validating reads and is reset to -1 by the second
    // action given to Guarded.
    FRawLength = static_cast<int>(FittingUnits(Value));
    Guarded([&] { TWideStringField::SetAsWideString(Value); }, [&] { FRawLength = -1; });
}

// A field counts as a FIB string field exactly when it has this flag.
bool IsFIBStringField(TField* Field) { return DefaultIsEmptyStringOf(Field) != nullptr; }

// Returns the address of the DefaultIsEmptyString flag of either FIB string field kind, or null
// for any other field.
bool* DefaultIsEmptyStringOf(TField* Field) {
    if (auto* text = dynamic_cast<TFIBStringField*>(Field)) return &text->DefaultIsEmptyString;
    if (auto* wide = dynamic_cast<TFIBWideStringField*>(Field)) return &wide->DefaultIsEmptyString;
    return nullptr;
}

// ---- TFIBLargeIntField ----

void TFIBLargeIntField::SetVarValue(const Variant& Value) {
    // String variants are parsed as 64-bit integers after trimming, which keeps digits that a
    // double would lose.
    if (Value.VarType() == varString || Value.VarType() == varOleStr) {
        SetAsLargeInt(StrToInt64(Trim(VarToStr(Value))));
        return;
    }
    long double number;
    if (!VarToNumber(Value, number)) ConvertError(VarToStr(Value), "Largeint");
    // llround rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3.
    SetAsLargeInt(static_cast<int64_t>(std::llround(number)));
}

// ---- TFIBFloatField ----

void TFIBFloatField::SetAsFloat(double Value) {
    TFIBCustomDataSet* ds = OwningDataSet(this);
    const TFIBFieldDescr* d = ds && FieldKind() == fkData ? ds->FieldDescr(this) : nullptr;
    if (d) {
        const double unit = std::pow(10.0, d->Scale);
        double limit = 0;
        // For INTEGER and SMALLINT columns the limit is the type's maximum times 10^Scale; a
        // SMALLINT at scale -2 allows values from -327.67 to 327.67.
        if (d->SqlType == SQL_LONG) limit = 2147483647.0 * unit;
        if (d->SqlType == SQL_SHORT) limit = 32767.0 * unit;
        if (limit != 0 && (Value < -limit || Value > limit)) RangeError(Value, -limit, limit);
        // With RoundByScale set, a scaled column rounds the value to its -Scale decimals, two
        // places at scale -2.
        if (RoundByScale && d->Scale != 0) Value = static_cast<double>(RoundExtended(Value, -d->Scale));
    }
    TFloatField::SetAsFloat(Value);
}

std::string TFIBFloatField::GetText(bool DisplayText) {
    double value = 0;
    // A null value gives empty text.
    if (!GetData(&value)) return {};
    // Display text uses DisplayFormat; edit text uses EditFormat, or DisplayFormat when EditFormat
    // is empty.
    const std::string& format = DisplayText || EditFormat.empty() ? DisplayFormat : EditFormat;
    std::string result;
    if (!format.empty())
        FormatNumericStr(format, GetAsString(), false, result);
    else if (IsCurrency)
        result = CurrToStrF(GetAsCurrency(), DisplayText ? ffCurrency : ffFixed, FormatSettings.CurrencyDecimals);
    else
        result = GetAsString();
    return Trim(result);
}

// Only a data field over a SQL_INT64 column gets the exact integer handling below.
const TFIBFieldDescr* TFIBFloatField::Int64Column() {
    TFIBCustomDataSet* ds = OwningDataSet(this);
    const TFIBFieldDescr* d = ds && FieldKind() == fkData ? ds->FieldDescr(this) : nullptr;
    return d && d->SqlType == SQL_INT64 ? d : nullptr;
}

bool TFIBFloatField::ReadScaled(int64_t& Raw, int& Scale) {
    // A pending value set by WriteScaled comes first, so reads during SetData, OnValidate
    // included, see the exact integer; without an INT64 column its scale is 0.
    if (FPendingScaled) {
        const TFIBFieldDescr* d = Int64Column();
        Raw = *FPendingScaled;
        Scale = d ? d->Scale : 0;
        return true;
    }
    TFIBCustomDataSet* ds = OwningDataSet(this);
    // Otherwise the data set supplies the stored integer and its scale, but not while validating.
    return !Validating() && ds && ds->ReadScaledValue(this, Raw, Scale);
}

void TFIBFloatField::WriteScaled(int64_t Raw, int Scale) {
    // The double is what OnValidate and the framework see; the record takes the exact integer.
    double value = static_cast<double>(Raw) / std::pow(10.0, -Scale);
    FPendingScaled = Raw;
    Guarded([&] { SetData(&value); }, [&] { FPendingScaled.reset(); });
}

void TFIBFloatField::ScaledRangeError(const std::string& Value, int Scale) {
    // The range reported is that of a 64-bit integer at -Scale decimals.
    RangeError(Value, ScaledInt64Limit(-Scale, false), ScaledInt64Limit(-Scale, true));
}

std::string TFIBFloatField::GetAsString() {
    // A scaled integer column shows its own digits: a double has fewer than NUMERIC(18,6).
    int64_t raw;
    int scale;
    // For example, raw 123456789012345678 at scale -6 shows as 123456789012.345678 with a point
    // separator.
    if (ReadScaled(raw, scale)) {
        std::string text;
        ScaledInt64ToStr(-scale, FormatSettings.DecimalSeparator, text, raw);
        return text;
    }
    TFIBCustomDataSet* ds = OwningDataSet(this);
    const TFIBFieldDescr* d = ds && FieldKind() == fkData ? ds->FieldDescr(this) : nullptr;
    double value = 0;
    if (!GetData(&value)) return {};
    // Otherwise the shortest text for the double; the flag tells whether the column is a
    // single-precision SQL_FLOAT.
    return FloatToShortestStr(value, d && d->SqlType == SQL_FLOAT);
}

void TFIBFloatField::SetAsString(const std::string& Value) {
    const TFIBFieldDescr* d = Int64Column();
    const std::string text = Trim(Value);
    // Columns other than INT64, and blank text, take the framework's own conversion.
    if (!d || text.empty()) {
        TFloatField::SetAsString(Value);
        return;
    }
    int64_t raw;
    switch (TextToScaled(text, -d->Scale, raw)) {
    case TScaledText::Scaled: WriteScaled(raw, d->Scale); break;
    // Refused as the server refuses it: never stored as some nearby value.
    case TScaledText::OutOfRange: ScaledRangeError(text, d->Scale);
    case TScaledText::NotANumber: TFloatField::SetAsString(Value); break;   // the framework's conversion error
    }
}

// Scaled integer columns convert in integers, rounded half away from zero as CAST rounds. A
// column of fewer than four decimals (a float field of the program's own over a BIGINT) may
// hold more than Currency does: the framework's range error.
Currency TFIBFloatField::GetAsCurrency() {
    int64_t raw;
    int scale;
    // Raw 12345 at scale -2 becomes 1234500, i.e. 123.45; the framework is used when nothing
    // scaled is read or the result overflows four decimals.
    if (!ReadScaled(raw, scale) || !RescaleInt64(raw, -scale, 4, raw)) return TFloatField::GetAsCurrency();
    return Currency::FromScaled(raw);
}

bool TFIBFloatField::WriteRescaled(int64_t Value, int Decimals, const std::string& Text) {
    const TFIBFieldDescr* d = Int64Column();
    // False lets the caller fall back to the framework for columns other than INT64.
    if (!d) return false;
    int64_t raw;
    // For example, currency 1.2345 (12345 at 4 decimals) into a scale -2 column becomes 123, i.e.
    // 1.23.
    if (!RescaleInt64(Value, Decimals, -d->Scale, raw)) ScaledRangeError(Text, d->Scale);
    WriteScaled(raw, d->Scale);
    return true;
}

void TFIBFloatField::SetAsCurrency(Currency Value) {
    // Currency's Scaled is the value times 10^4, hence 4 decimals.
    if (!WriteRescaled(Value.Scaled, 4, CurrToStr(Value))) TFloatField::SetAsCurrency(Value);
}

int64_t TFIBFloatField::GetAsLargeInt() {
    int64_t raw;
    int scale;
    // For example, raw 12350 at scale -2 (123.50) gives 124.
    if (!ReadScaled(raw, scale)) return TFloatField::GetAsLargeInt();
    RescaleInt64(raw, -scale, 0, raw);   // fewer places: always fits
    return raw;
}

void TFIBFloatField::SetAsLargeInt(int64_t Value) {
    if (!WriteRescaled(Value, 0, std::to_string(Value))) TFloatField::SetAsLargeInt(Value);
}

// ---- TFIBBCDField ----

TFIBBCDField::TFIBBCDField(TComponent* AOwner) : TBCDField(AOwner) { TField::SetSize(8); }

bool TFIBBCDField::ReadRaw(int64_t& Value) {
    // Zeroed first, so a failed read leaves 0; the result tells whether GetData found a value.
    Value = 0;
    return GetData(&Value);
}

void TFIBBCDField::WriteRaw(int64_t Value) { SetData(&Value); }

namespace {

// 10^N by repeated multiplication; an N of zero or less gives 1.
int64_t Pow10(int N) {
    int64_t p = 1;
    for (int i = 0; i < N; ++i) p *= 10;
    return p;
}

} // namespace

Currency TFIBBCDField::GetAsCurrency() {
    int64_t raw;
    if (!ReadRaw(raw)) return Currency{};
    // Size is used throughout as the count of decimals of the stored integer.
    const int scale = Size();
    // Scale 4 is Currency's own scale, so the raw integer is used as it is.
    if (scale == 4) return Currency::FromScaled(raw);
    // The range error reports the value as a double against Currency's limits.
    auto overflow = [&] { RangeError(static_cast<double>(raw) / static_cast<double>(Pow10(scale)), -922337203685477.5807, 922337203685477.5807); };
    if (scale < 4) {
        // For example, scale 2 and raw 12345 (123.45) times 100 give 1234500.
        const int64_t factor = Pow10(4 - scale);
        int64_t result;
        if (__builtin_mul_overflow(raw, factor, &result)) overflow();
        return Currency::FromScaled(result);
    }
    int64_t result;
    // For example, scale 6 and raw 1234567 (1.234567) give 12346, i.e. 1.2346.
    RescaleInt64(raw, scale, 4, result);   // fewer decimals: rounded, never beyond 64 bits
    return Currency::FromScaled(result);
}

void TFIBBCDField::ScaledRangeError(const std::string& Value) {
    RangeError(Value, ScaledInt64Limit(Size(), false), ScaledInt64Limit(Size(), true));
}

// A value the column cannot hold is refused with the column's range, and the field keeps its own.
void TFIBBCDField::SetAsCurrency(Currency Value) {
    int64_t raw;
    // For example, Size 2 and currency 1.2345 (Scaled 12345) store 123.
    if (!RescaleInt64(Value.Scaled, 4, Size(), raw)) ScaledRangeError(CurrToStr(Value));
    WriteRaw(raw);
}

TBcd TFIBBCDField::GetAsBCD() {
    int64_t raw;
    TBcd bcd;
    if (!ReadRaw(raw)) return bcd;
    // A null value returns the default-constructed TBcd.
    Int64ToBCD(Size(), bcd, raw);
    return bcd;
}

void TFIBBCDField::SetAsBCD(const TBcd& Value) {
    // Brought to the field's decimals digit by digit: a double would lose the digits beyond 2^53.
    const std::string text = BcdToStr(Value, FormatSettings.DecimalSeparator);
    int64_t raw;
    switch (TextToScaled(text, Size(), raw)) {
    case TScaledText::Scaled: WriteRaw(raw); break;
    case TScaledText::OutOfRange: ScaledRangeError(text);
    case TScaledText::NotANumber: ConvertError(text, "BCD");
    }
}

double TFIBBCDField::GetAsFloat() {
    int64_t raw;
    if (!ReadRaw(raw)) return 0;
    // For example, raw 12345 at Size 2 gives 123.45.
    return static_cast<double>(raw) / static_cast<double>(Pow10(Size()));
}

void TFIBBCDField::SetAsFloat(double Value) {
    int64_t raw;
    // A double that does not fit at Size decimals is reported with its own text.
    if (!DoubleToScaled(Value, Size(), raw)) ScaledRangeError(FloatToStr(Value));
    WriteRaw(raw);
}

int64_t TFIBBCDField::GetAsLargeInt() {
    int64_t raw;
    if (!ReadRaw(raw)) return 0;
    // For example, raw -250 at two decimals (-2.50) gives -3.
    RescaleInt64(raw, Size(), 0, raw);   // half away from zero, as CAST AS BIGINT
    return raw;
}

void TFIBBCDField::SetAsLargeInt(int64_t Value) {
    int64_t raw;
    // Multiplying by 10^Size can overflow: at Size 4, integers beyond about 9.2e14 are refused.
    if (!RescaleInt64(Value, 0, Size(), raw)) ScaledRangeError(std::to_string(Value));
    WriteRaw(raw);
}

std::string TFIBBCDField::GetAsString() {
    int64_t raw;
    if (!ReadRaw(raw)) return {};
    // With no decimals the integer's plain text is used.
    if (Size() == 0) return std::to_string(raw);
    std::string text;
    ScaledInt64ToStr(Size(), FormatSettings.DecimalSeparator, text, raw);
    return text;
}

void TFIBBCDField::SetAsString(const std::string& Value) {
    // Only exactly empty text clears; whitespace alone goes on to parsing.
    if (Value.empty()) {
        Clear();
        return;
    }
    if (Size() == 0) {
        int64_t v;
        // With no decimals a fraction such as 1.5 does not parse and is a conversion error rather
        // than being rounded.
        if (!TryStrToInt64(Trim(Value), v)) ConvertError(Value, "BCD");
        WriteRaw(v);
        return;
    }
    const std::string text = Trim(Value);
    int64_t raw;
    switch (TextToScaled(text, Size(), raw)) {
    case TScaledText::Scaled: WriteRaw(raw); break;
    case TScaledText::OutOfRange: ScaledRangeError(text);
    case TScaledText::NotANumber: ConvertError(Value, "BCD");
    }
}

Variant TFIBBCDField::GetAsVariant() {
    int64_t raw;
    if (!ReadRaw(raw)) return Variant::Null();
    // The variant kind follows the scale: an integer for 0, Currency for 4, a BCD otherwise; a
    // failed read gives null.
    if (Size() == 0) return Variant(raw);
    if (Size() == 4) return Variant(Currency::FromScaled(raw));
    TBcd bcd;
    Int64ToBCD(Size(), bcd, raw);
    return Variant(bcd);
}

void TFIBBCDField::SetVarValue(const Variant& Value) {
    // Each variant kind goes to the setter that keeps its precision; the remaining kinds pass
    // through long double to SetAsFloat.
    switch (Value.VarType()) {
    case varInt64:
    case varInteger:
    case varSmallint: SetAsLargeInt(Value.AsInt64()); break;
    case varFMTBcd: SetAsBCD(Value.AsBcd()); break;
    case varCurrency: SetAsCurrency(Value.AsCurrency()); break;
    case varString: SetAsString(Value.AsString()); break;
    default: {
        long double number;
        if (!VarToNumber(Value, number)) ConvertError(VarToStr(Value), "BCD");
        SetAsFloat(static_cast<double>(number));
        break;
    }
    }
}

void TFIBBCDField::Assign(TField* Source) {
    // Through the BCD's text: the framework's own way, a currency, would keep four decimals.
    if (auto* bcd = dynamic_cast<TBCDField*>(Source); bcd && FieldKind() != fkCalculated && !bcd->IsNull()) {
        SetAsString(BcdToStr(bcd->GetAsBCD(), FormatSettings.DecimalSeparator));
        return;
    }
    TBCDField::Assign(Source);
}

std::string TFIBBCDField::GetText(bool DisplayText) {
    int64_t raw;
    if (!ReadRaw(raw)) return {};
    const int scale = Size();
    // At scale 0 only DisplayFormat is applied, through a BCD of the integer; EditFormat is not
    // used.
    if (scale == 0) {
        if (DisplayFormat.empty()) return std::to_string(raw);
        TBcd bcd;
        Int64ToBCD(0, bcd, raw);
        return FormatBcd(DisplayFormat, bcd);
    }
    const std::string& format = DisplayText || EditFormat.empty() ? DisplayFormat : EditFormat;
    // Scale 4 formats the exact Currency.
    if (!format.empty() && scale == 4) return FormatCurr(format, Currency::FromScaled(raw));
    // A currency field with no format is shown with the locale's currency decimals.
    if (format.empty() && IsCurrency)
        return CurrToStrF(GetAsCurrency(), DisplayText ? ffCurrency : ffFixed, FormatSettings.CurrencyDecimals);
    std::string text;
    ScaledInt64ToStr(scale, FormatSettings.DecimalSeparator, text, raw);
    if (format.empty()) return text;
    std::string result;
    // Other scales are formatted from the exact decimal text, not from a double.
    FormatNumericStr(format, text, false, result);
    return result;
}

// ---- TFIBBlobField ----

bool TFIBBlobField::GetIsNull() { return IsClientField ? BlobSize() == 0 : TBlobField::GetIsNull(); }

// ---- TFIBBooleanField ----

TFIBBooleanField::TFIBBooleanField(TComponent* AOwner) : TBooleanField(AOwner) {}

int TFIBBooleanField::DataSize() const {
    auto* ds = dynamic_cast<TFIBCustomDataSet*>(DataSet());
    if (FieldKind() == fkData && ds) {
        // The column's own width, so GetData copies that many bytes.
        if (const TFIBFieldDescr* d = ds->FieldDescr(this)) return d->DataSize;
    }
    return TBooleanField::DataSize();
}

bool TFIBBooleanField::GetAsBoolean() {
    uint32_t value = 0;   // a column may be one, two or four bytes wide
    // Any non-zero byte that is read makes the value true, whatever the column width.
    if (!GetData(&value)) return false;
    return value != 0;
}

void TFIBBooleanField::SetAsBoolean(bool Value) {
    const int16_t flag = Value ? 1 : 0;
    SetData(&flag);
}

std::string TFIBBooleanField::GetAsString() {
    if (IsNull()) return {};
    // A null value gives empty text rather than StringFalse.
    return GetAsBoolean() ? StringTrue : StringFalse;
}

void TFIBBooleanField::SetAsString(const std::string& Value) {
    // 1 and T match only exactly; StringTrue and StringFalse match in any case; any other text
    // goes to the framework.
    if (Value == "1" || Value == "T" || SameText(Value, StringTrue)) {
        SetAsBoolean(true);
        return;
    }
    if (Value == "0" || Value == "F" || SameText(Value, StringFalse)) {
        SetAsBoolean(false);
        return;
    }
    TBooleanField::SetAsString(Value);
}

Variant TFIBBooleanField::GetAsVariant() {
    if (IsNull()) return Variant::Null();
    return Variant(GetAsBoolean());
}

void TFIBBooleanField::SetVarValue(const Variant& Value) {
    // Single-precision variants go through their text, so 1 becomes 1 and then true.
    if (Value.VarType() == varSingle) {
        SetAsString(VarToStr(Value));
        return;
    }
    TBooleanField::SetVarValue(Value);
}

// ---- Times ----

namespace {

std::string WithMilliseconds(const std::string& Text, TDateTime Value) {
    // The fraction of a day times 86,400,000 gives milliseconds, rounded, with only the part under
    // a second kept; 250 ms appends .250 and 0 appends nothing.
    const auto ms = static_cast<int64_t>(std::llround(std::fabs(Value - std::trunc(Value)) * 86400000.0)) % 1000;
    return ms > 0 ? Text + "." + std::to_string(ms) : Text;
}

} // namespace

std::string TFIBTimeField::GetText(bool DisplayText) {
    std::string text = TTimeField::GetText(DisplayText);
    // Only with ShowMsec set and a non-null value.
    if (ShowMsec && !IsNull()) text = WithMilliseconds(text, GetAsDateTime());
    return text;
}

std::string TFIBDateTimeField::GetText(bool DisplayText) {
    std::string text = TDateTimeField::GetText(DisplayText);
    if (ShowMsec && !IsNull()) text = WithMilliseconds(text, GetAsDateTime());
    return text;
}

// ---- TFIBGuidField ----

TGUID TFIBGuidField::GetAsGuid() {
    const std::string text = TGuidField::GetAsString();
    // A default TGUID stands for null both ways: it is read from empty text, and writing it clears
    // the field.
    return text.empty() ? TGUID{} : StringAsGUID(text);
}

void TFIBGuidField::SetAsGuid(const TGUID& Value) {
    if (GUIDsEqual(Value, TGUID{}))
        Clear();
    else
        TGuidField::SetAsString(GUIDAsString(Value));
}

void TFIBGuidField::SetAsString(const std::string& Value) {
    // Other text is parsed and written through SetAsGuid, so it is stored in GUIDAsString's form.
    if (Value.empty())
        Clear();
    else
        SetAsGuid(StringAsGUID(Value));
}

// ---- TFIBArrayField ----

TFIBArrayField::TFIBArrayField(TComponent* AOwner) : TBytesField(AOwner) { TField::SetSize(8); }

Variant TFIBArrayField::GetAsVariant() {
    TFIBCustomDataSet* ds = OwningDataSet(this);
    // Without a FIB data set the value is the integer 0.
    if (!ds) return Variant(int32_t{0});
    // Firebird 3 refuses to read an array before a statement stores it ("Invalid BLOB ID").
    if (FWritten && (ds->State() == dsEdit || ds->State() == dsInsert)) return FWrittenValue;
    return ds->GetArrayFieldValues(this);
}

void TFIBArrayField::SetVarValue(const Variant& Value) {
    TFIBCustomDataSet* ds = OwningDataSet(this);
    if (!ds) return;
    // The state is taken before the write.
    const bool editing = ds->State() == dsEdit || ds->State() == dsInsert;
    ds->SetArrayFieldValues(this, Value);
    // Only non-null, non-empty values written during edit or insert are remembered.
    if (!editing || Value.IsNull() || Value.IsEmpty()) return;
    FWrittenValue = Value;
    FWritten = true;
}

void TFIBArrayField::Clear() {
    // Clearing forgets the remembered value, so reads go back to the data set.
    FWritten = false;
    FWrittenValue = Variant();
    TBytesField::Clear();
}

// The contents are never shown; null gives (Array) and a value gives (ARRAY).
std::string TFIBArrayField::GetText(bool) { return IsNull() ? "(Array)" : "(ARRAY)"; }

void TFIBArrayField::BeginEditing() {
    // Each edit starts with nothing remembered from the one before.
    FWritten = false;
    FWrittenValue = Variant();
}

void TFIBArrayField::RewriteAfterFailedPost() {
    if (!FWritten) return;
    // A copy is passed because SetVarValue assigns FWrittenValue, which would otherwise be its own
    // argument.
    const Variant value = FWrittenValue;
    // Writes the remembered value again through the data set and, while still editing, remembers
    // it once more.
    SetVarValue(value);
}

} // namespace qnl
