// The data set's local sort, the locate engine, Locate, Lookup, moving to a record number and
// keeping a posted record in its sorted place; see FIBDataSet.h.
#include "datasets/FIBDataSet.h"

#include "client/CharSetText.h"
#include "client/StdFuncs.h"
#include "client/StrUtil.h"
#include "client/fib.h"
#include "client/VariantRtn.h"
#include "datasets/DBParsers.h"
#include "datasets/pFIBDataInfo.h"
#include "platform/DateTime.h"
#include "platform/VariantConv.h"
#include "platform/VariantOps.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace qnl {

namespace {

// A text value's letters: wide text as it is, 8-bit text decoded from CharSet.
std::u16string LettersOf(const Variant& Value, int CharSet) {
    if (Value.VarType() == varString) return DecodeCharSetText(Value.AsString(), CharSet);
    return VarToWideStr(Value);
}

// A text without the pad characters at its end: the server compares a CHAR's and a VARCHAR's
// text as if padded with them, so two texts that differ only there are equal.
template <class T>
std::basic_string_view<typename T::value_type> WithoutEndPad(const T& Text, int Pad) {
    std::basic_string_view<typename T::value_type> v(Text);
    while (!v.empty() && static_cast<int>(v.back()) == Pad) v.remove_suffix(1);
    return v;
}

bool IsTextField(const TField* Field) {
    const TFieldType t = Field->DataType();
    return t == ftString || t == ftWideString || t == ftGuid;
}

// One key of a locate, and a record's value of the same field, in the form they are compared
// in: text (upper-cased for a case-insensitive search), or a whole number (integers, days,
// milliseconds of the day or of the time stamp), or an exact decimal (64-bit scaled columns,
// and a key with a fraction against an integer column), or a floating-point number.
struct TLocateValue {
    // lvBeyond: a number no exact value equals (not finite, or of more than 64 digits).
    enum TKind : uint8_t { lvNone, lvText, lvWide, lvInt, lvExact, lvFloat, lvBeyond };
    TKind Kind = lvNone;
    bool Null = true;
    std::string Text;
    std::u16string Wide;
    int64_t Int = 0;
    TBcd Exact;
    double Float = 0;

    // An exact value (lvInt or lvExact) as a BCD.
    TBcd AsBcd() const {
        if (Kind == lvExact) return Exact;
        TBcd bcd;
        TryStrToBcd(std::to_string(Int), bcd);
        return bcd;
    }
};

struct TLocateKey {
    TField* Field = nullptr;
    int CharSet = 0;        // of the field's 8-bit text
    int CaseSet = 0;        // whose case rules a case-insensitive search follows: the column's own
    Variant Value;          // as given (for the collation order of text)
    TLocateValue Key;
    bool ExactColumn = false;   // a BIGINT-based NUMERIC under a float field: compared exactly
    bool Padded = false;        // a CHAR: read as its blank-padded text (a prefix or mask sees the blanks)
    // The character the server pads a text column's value with when it compares it for equality
    // (a zero byte for OCTETS, else the blank); -1: not a text column, compared as it is.
    int Pad = -1;
    bool KeyNotDate = false;   // a date-time key given as something else: compare whole seconds
    int SortPosition = 0;   // 1-based row of the sort state
    bool Ascending = true;
    bool NullsFirst = false;
};

[[noreturn]] void NotANumber(const Variant& Value) {
    throw EConvertError("'" + Trim(VarToStr(Value)) + "' is not a valid number");
}

// A key as a number: numbers as they are, text read as a decimal number.
long double KeyNumber(const Variant& Value) {
    long double n = 0;
    if (VarToNumber(Value, n)) return n;
    const std::string text = Trim(VarToStr(Value));
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) NotANumber(Value);
    return n;
}

// A value as an exact decimal (every digit of a text or a scaled integer; a double's shortest
// decimal); a whole number that 64 bits hold becomes lvInt.
TLocateValue ExactLocateValue(const Variant& Value) {
    TLocateValue v;
    v.Null = false;
    const TVarType t = Value.VarType();
    if (t == varSmallint || t == varInteger || t == varInt64 || t == varShortInt || t == varByte || t == varWord ||
        t == varLongWord) {
        v.Kind = TLocateValue::lvInt;
        v.Int = Value.AsInt64();
        return v;
    }
    if (!VarToBcd(Value, v.Exact)) {
        if (!IsNumberBeyondBcd(Value)) NotANumber(Value);
        v.Kind = TLocateValue::lvBeyond;
        return v;
    }
    v.Kind = TLocateValue::lvExact;
    int64_t digits;
    int places;
    if (BCDToInt64(v.Exact, digits, places) && places == 0) {
        v.Kind = TLocateValue::lvInt;
        v.Int = digits;
    }
    return v;
}

// Value (a key, or a record's value of the same field) in the form of Key's field.
TLocateValue ToLocateValue(const TLocateKey& Key, const Variant& Value, TLocateExOptions Options, bool IsKey,
                           bool NarrowText) {
    TLocateValue v;
    if (Value.IsNull() || Value.IsEmpty()) return v;
    v.Null = false;
    Variant value = Value;
    if (value.VarType() == varBoolean) value = Variant(static_cast<int32_t>(value.AsBoolean() ? 1 : 0));
    TField* f = Key.Field;
    const bool ci = (Options & lxCaseInsensitive) != 0;
    switch (f->DataType()) {
    case ftString:
    case ftGuid:
    case ftWideString:
        if (ci || !NarrowText) {
            v.Kind = TLocateValue::lvWide;
            v.Wide = LettersOf(value, Key.CharSet);
            if (ci) UpperCaseInCharSet(v.Wide, Key.CaseSet);
        } else {
            v.Kind = TLocateValue::lvText;
            v.Text = VarToStr(value);
        }
        return v;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc:
    case ftBoolean:
    case ftBCD: return ExactLocateValue(value);   // 2.5 is no integer's key: not rounded to one
    case ftFloat:
    case ftCurrency: {
        if (Key.ExactColumn) return ExactLocateValue(value);
        v.Kind = TLocateValue::lvFloat;
        v.Float = static_cast<double>(KeyNumber(value));
        return v;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
        v.Kind = TLocateValue::lvInt;
        // The time stamp's day and milliseconds grow with time also before 1899-12-30, where
        // the date-time's own number does not.
        const TTimeStamp stamp = DateTimeToTimeStamp(VarToDateTime(value));
        if (f->DataType() == ftDate) v.Int = stamp.Date;
        else if (f->DataType() == ftTime) v.Int = stamp.Time;
        else v.Int = static_cast<int64_t>(stamp.Date) * MSecsPerDay + stamp.Time;
        if (!IsKey && Key.KeyNotDate && f->DataType() == ftDateTime) v.Int -= ((v.Int % 1000) + 1000) % 1000;
        return v;
    }
    default: return TLocateValue{};   // not compared
    }
}

} // namespace

// ---- Comparing values ----

int TFIBCustomDataSet::CompareFieldValues(TField* Field, const Variant& S1, const Variant& S2) {
    if (OnCompareFieldValues) return OnCompareFieldValues(Field, S1, S2);
    if (S1.IsNull() || S1.IsEmpty()) return (S2.IsNull() || S2.IsEmpty()) ? 0 : -1;
    if (S2.IsNull() || S2.IsEmpty()) return 1;
    switch (Field->DataType()) {
    case ftString: {
        // UTF-8 as it is where both texts are; else both as the letters they are read as.
        const int charSet = TextCharSet(Field);
        if (!IsSingleByteCharSet(charSet)) {
            const std::string a = VarToStr(S1), b = VarToStr(S2);
            if (IsValidUtf8(a) && IsValidUtf8(b)) return CollateUnicodeUtf8(a, b);
        }
        return CollateUnicode(LettersOf(S1, charSet), LettersOf(S2, charSet));
    }
    case ftWideString: return CollateUnicode(VarToWideStr(S1), VarToWideStr(S2));
    default: return CompareVariants(S1, S2);
    }
}

int TFIBCustomDataSet::SentCharSet(const TField* Field) {
    const TFIBFieldDescr* d = Field && Field->FieldKind() == fkData && Field->DataSet() == this ? FieldDescr(Field) : nullptr;
    if (d && (d->SqlType == SQL_TEXT || d->SqlType == SQL_VARYING)) return d->SubType & 0xFF;
    return Database() ? Database()->ConnectionCharSetId() : csNone;
}

int TFIBCustomDataSet::TextCharSet(const TField* Field) {
    const int sent = SentCharSet(Field);
    if (sent != csNone && sent != csOctets) return sent;
    return Database() ? Database()->ConnectionCharSetId() : csNone;
}

bool TFIBCustomDataSet::IsSorted() const {
    return FSortFields.IsArray() && FSortFields.DimCount() == 2 && FSortFields.HighBound(1) >= FSortFields.LowBound(1);
}

// ---- The local sort ----

void TFIBCustomDataSet::SortValues(const std::vector<TField*>& Fields, int Index, std::vector<char>& Record,
                                   Variant* Values) {
    bool read = false;
    for (size_t k = 0; k < Fields.size(); ++k) {
        TField* f = Fields[k];
        if (f->FieldNo() >= 1 && f->FieldNo() <= ColumnCount() && !f->IsBlob()) {
            if (!read) ReadRecordFromCache(Index, Record.data(), false);
            read = true;
            const TFIBFieldDescr& d = FFieldDescr.Items(f->FieldNo() - 1);
            Values[k] = ColumnValue(f, d, Record.data());
            // A time stamp sorts by the ten-thousandths of a second the record keeps, as the
            // server orders it; the field's value stops at the millisecond.
            if (d.SqlType == SQL_TIMESTAMP && f->DataType() == ftDateTime && !Values[k].IsNull()) {
                double ms;
                std::memcpy(&ms, Record.data() + d.DataOffset, 8);
                const double days = std::floor(ms / MSecsPerDay);
                Values[k] = Variant::FromDate(TimeLineToDateTime(days - DateDelta + (ms - days * MSecsPerDay) / MSecsPerDay));
            }
        } else {
            Values[k] = GetCacheFieldValue(f, Index + 1);
        }
    }
}

void TFIBCustomDataSet::DoSortEx(const std::vector<TSortElement>& Fields, const std::vector<bool>& Ascending) {
    if (State() == dsEdit || State() == dsInsert) Post();
    FSorting = true;
    const TFIBUpdateRecordTypes savedTypes = FUpdateRecordTypes;
    try {
        {
            CheckDataSetOpen(" do local sorting ");
            // The limited model holds a window of the rows only, in the ring's slots.
            if (Limited()) RaiseClientError(cecUnsupportedFeature);
            ++FFetchAllCount;
            const TBookmark here = GetBookmark();
            DisableControls();
            ++FScrollEventLock;
            Guarded(
                [&] {
                    while (FetchNext(1000) > 0) {
                    }
                    std::vector<TField*> fields;
                    std::vector<int> directions;
                    for (size_t i = 0; i < Fields.size(); ++i) {
                        TField* f = nullptr;
                        if (const int* index = std::get_if<int>(&Fields[i]))
                            f = *index >= 0 && *index < FieldCount() ? this->Fields()[*index] : nullptr;
                        else if (const std::string* name = std::get_if<std::string>(&Fields[i]))
                            f = FindField(*name);
                        else if (TField* const* field = std::get_if<TField*>(&Fields[i]))
                            f = *field && (*field)->DataSet() == this ? *field : nullptr;
                        if (!f) throw Exception("Can't sort. Invalid parameter: Fields[" + std::to_string(i) + "]");
                        fields.push_back(f);
                        directions.push_back(i < Ascending.size() && !Ascending[i] ? -1 : 1);
                    }
                    const int n = static_cast<int>(fields.size());
                    FSortFields = n == 0 ? Variant::Null() : Variant::CreateArray({{0, n}, {0, 3}}, varVariant);
                    for (int i = 0; i < n; ++i) {
                        FSortFields.PutElement({i, 0}, Variant(fields[static_cast<size_t>(i)]->FieldName()));
                        FSortFields.PutElement({i, 1}, Variant(directions[static_cast<size_t>(i)] > 0));
                        FSortFields.PutElement({i, 2}, Variant(false));
                    }
                    FLocallySorted = true;
                    const int count = FRecordCount;
                    if (count < 2 || n == 0) return;
                    // Hidden records keep their place among the others.
                    FUpdateRecordTypes = static_cast<TFIBUpdateRecordTypes>(0x3F & ~(1u << cusDeletedApplied));
                    // Every value is read once; the exchanges move the values with the records.
                    std::vector<Variant> values(static_cast<size_t>(count) * static_cast<size_t>(n));
                    std::vector<char> record(FRecordBufferSize, 0);
                    for (int r = 0; r < count; ++r) SortValues(fields, r, record, &values[static_cast<size_t>(r * n)]);
                    auto row = [&](int R) { return &values[static_cast<size_t>(R) * static_cast<size_t>(n)]; };
                    auto compare = [&](const Variant* A, const Variant* B) {
                        for (int k = 0; k < n; ++k) {
                            int c = 0;
                            try {
                                c = CompareFieldValues(fields[static_cast<size_t>(k)], A[k], B[k]);
                            } catch (const std::exception&) {
                                c = 0;   // values that do not compare count as equal
                            }
                            if (c != 0) return c * directions[static_cast<size_t>(k)];
                        }
                        return 0;
                    };
                    std::vector<Variant> pivot(static_cast<size_t>(n));
                    // Quicksort with the middle record as pivot; equal records are never
                    // exchanged. The smaller part is sorted by recursion and the larger one by
                    // the loop, so the depth stays logarithmic whatever the data.
                    std::function<void(int, int)> sort = [&](int L, int R) {
                        while (L < R) {
                            const Variant* mid = row((L + R) >> 1);
                            std::copy(mid, mid + n, pivot.begin());
                            int i = L, j = R;
                            do {
                                while (i < count && compare(row(i), pivot.data()) < 0) ++i;
                                while (j >= 0 && compare(row(j), pivot.data()) > 0) --j;
                                if (i <= j) {
                                    if (i != j && compare(row(i), row(j)) != 0) {
                                        FRecords->ExchangeRecords(i, j);
                                        std::swap_ranges(row(i), row(i) + n, row(j));
                                    }
                                    ++i;
                                    --j;
                                }
                            } while (i <= j);
                            if (j - L < R - i) {
                                if (L < j) sort(L, j);
                                L = i;
                            } else {
                                if (i < R) sort(i, R);
                                R = j;
                            }
                        }
                    };
                    sort(0, count - 1);
                },
                [&] {
                    FUpdateRecordTypes = savedTypes;
                    // A record the view no longer shows (an apply read its row back with values
                    // the filter hides) is no place to return to: the view settles below.
                    if (!here.empty() && Active() && BookmarkShown(here)) GotoBookmark(here);
                    --FFetchAllCount;
                    --FScrollEventLock;
                    EnableControls();
                });
        }
    } catch (...) {
        FSorting = false;
        FSortFields = Variant::Null();
        throw;
    }
    FSorting = false;
    RefreshViewKeepRecord();
}

void TFIBCustomDataSet::MoveRecord(int FromNo, int ToNo, bool ResyncAfter) {
    if (Limited()) RaiseClientError(cecUnsupportedFeature);   // positions are the ring's slots
    if (ToNo < 1) ToNo = 1;
    if (ToNo > FRecordCount) {
        while (FetchNext(1000) > 0) {
        }
        ToNo = std::min(ToNo, FRecordCount);
    }
    FRecords->MoveRecord(FromNo - 1, ToNo - 1);
    if (ResyncAfter) Resync(0);
}

// ---- Keeping a posted record in its place ----

std::vector<Variant> TFIBCustomDataSet::KeptSortValues(int Index) {
    std::vector<Variant> values;
    if (!IsSorted() || !InSet(FOptions, poKeepSorting) || Limited()) return values;
    std::vector<TField*> fields;
    for (int i = FSortFields.LowBound(1); i <= FSortFields.HighBound(1); ++i)
        if (TField* f = FindField(VarToStr(FSortFields.GetElement({i, 0})))) fields.push_back(f);
    values.resize(fields.size());
    if (Index < 0) {
        for (size_t k = 0; k < fields.size(); ++k) values[k] = ComparableValue(fields[k]);
    } else {
        std::vector<char> record(FRecordBufferSize, 0);
        SortValues(fields, Index, record, values.data());
    }
    return values;
}

bool TFIBCustomDataSet::SameSortValues(const std::vector<Variant>& A, const std::vector<Variant>& B) {
    if (A.size() != B.size()) return false;
    for (size_t k = 0; k < A.size(); ++k)
        if (CompareVariants(A[k], B[k]) != 0) return false;
    return true;
}

bool TFIBCustomDataSet::BookmarkShown(const TBookmark& Bookmark) {
    if (!FRecords || Limited() || Bookmark.size() < 4) return true;
    int32_t physical;
    std::memcpy(&physical, Bookmark.data(), 4);
    const int index = FRecords->LogicalIndexOf(physical);
    return index >= 0 && index < FRecordCount && IsCachedRecordVisible(index);
}

void TFIBCustomDataSet::SortAgain() {
    std::vector<TSortElement> fields;
    std::vector<bool> ascending;
    for (int i = FSortFields.LowBound(1); i <= FSortFields.HighBound(1); ++i) {
        fields.emplace_back(VarToStr(FSortFields.GetElement({i, 0})));
        ascending.push_back(FSortFields.GetElement({i, 1}).AsBoolean());
    }
    DoSortEx(fields, ascending);
}

bool TFIBCustomDataSet::SortFieldsChanged() {
    if (!IsSorted()) return false;
    // The limited model keeps its order always: its window is fetched by it.
    if (!InSet(FOptions, poKeepSorting) && !Limited()) return false;
    const int low = FSortFields.LowBound(1);
    const int high = FSortFields.HighBound(1);
    if (low == high && FCachedUpdates) return true;
    for (int i = low; i <= high; ++i) {
        TField* f = FindField(VarToStr(FSortFields.GetElement({i, 0})));
        if (f && CompareVariants(ComparableValue(f), ComparableValue(f, true)) != 0) return true;
    }
    return false;
}

void TFIBCustomDataSet::DoAfterPost() {
    if (FResortPending)
        Guarded([&] { ResortRecord(FRecords ? FRecords->LogicalIndexOf(FResortIndex) : -1); },
                [&] {
                    FResortPending = false;
                    FResortIndex = -1;
                });
    TDataSet::DoAfterPost();
}

void TFIBCustomDataSet::ResortRecord(int Index) {
    if (!Active() || !IsSorted() || (Index < 0 ? IsEmpty() : Index >= FRecordCount)) return;
    if (!InSet(FOptions, poKeepSorting)) {
        FSortFields = Variant::Null();
        return;
    }
    const bool filtered = Filtered();
    const TpFIBDsOptions options = FOptions;
    const TBookmark here = GetBookmark();
    FResortPending = true;
    DisableControls();
    ++FScrollEventLock;
    FOptions = static_cast<TpFIBDsOptions>(FOptions & ~SetOf<TpFIBDsOptions>(poVisibleRecno));
    Guarded(
        [&] {
            // While FResortPos is set every record is visible, so the search and the cursor
            // count hidden records too.
            FResortPos = Index < 0 ? RecNo() : Index + 1;
            if (filtered) TDataSet::SetFiltered(false);
            if (filtered || Index >= 0) {
                FCurrentRecord = FResortPos - 1;
                Resync(0);
            }
            std::string names;
            const int low = FSortFields.LowBound(1);
            const int high = FSortFields.HighBound(1);
            Variant values = Variant::CreateArray({{0, high - low + 1}}, varVariant);
            for (int i = low; i <= high; ++i) {
                const std::string name = VarToStr(FSortFields.GetElement({i, 0}));
                names += (names.empty() ? "" : ";") + name;
                values.PutElement({i - low}, ComparableValue(FieldByName(name)));
            }
            LocateWithOptions(names, values, lxSortedSearch | lxNearest);
            const int newRecNo = RecNo();
            const int target = newRecNo > FResortPos && !Eof() ? newRecNo - 1 : newRecNo;
            if (target != FResortPos) MoveRecord(FResortPos, target, false);
        },
        [&] {
            FResortPending = false;
            FResortPos = -1;
            if (filtered) TDataSet::SetFiltered(true);
            FOptions = options;
            if (!here.empty() && Active()) {
                InternalGotoBookmark(here.data());
                Resync(rmCenter);
            }
            --FScrollEventLock;
            EnableControls();
        });
}

// ---- Going to a record number ----

void TFIBCustomDataSet::SetRecNoEx(int Value, bool Center) {
    CheckBrowseMode();
    int target = Value - 1;
    bool beyond = false;
    if (Limited()) {
        // Positions of the window only.
        if (!HoldsRecord(target)) return;
    } else if (Value < 1) {
        target = 0;
    } else if (Value > FRecordCount) {
        while (FetchNext(1000) > 0) {
        }
        beyond = Value > FRecordCount;
        target = std::min(Value, FRecordCount) - 1;
    }
    if (!Bof() && !Eof() && RecNo() == Value) return;
    DoBeforeScroll();
    FCurrentRecord = target;
    Resync(Center ? rmCenter : 0);
    if (!Limited() && Value < 1) Prior();
    else if (beyond) Next();
    DoAfterScroll();
}

// ---- The locate engine ----

bool TFIBCustomDataSet::ExtLocate(const std::string& KeyFields, const std::vector<Variant>& KeyValues,
                                  TLocateExOptions Options, bool FromFirst, TLocateExDirection Direction, bool Center) {
    CheckActive();
    if (State() == dsEdit || State() == dsInsert) Post();
    if (IsEmpty()) return false;
    std::vector<TField*> fields;
    GetFieldList(fields, KeyFields);
    if (fields.empty()) return false;

    std::vector<TLocateKey> keys(fields.size());
    // Exact text compares the stored text; the other text comparisons compare characters.
    const bool exact = (Options & (lxCaseInsensitive | lxPartialKey | lxSqlMask)) == 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        TLocateKey& k = keys[i];
        k.Field = fields[i];
        k.Value = i < KeyValues.size() ? KeyValues[i] : Variant::Null();
        k.CharSet = k.CaseSet = TextCharSet(k.Field);
        // The server cases a column in its own set (UPPER(W) = UPPER(key)), which may refuse a
        // letter whose capital the set lacks, also where the text comes in another set.
        if ((Options & lxCaseInsensitive) && k.Field->FieldKind() == fkData && IsTextField(k.Field) && Database()) {
            const std::string relation = GetRelationName(k.Field);
            TpFIBFieldInfo* info = nullptr;
            try {
                if (!relation.empty()) info = TableInfoCache().GetFieldInfo(Database(), relation, false, GetSqlName(k.Field));
            } catch (const std::exception&) {
                info = nullptr;   // a catalogue it cannot read: the text's own set
            }
            if (info && IsSingleByteCharSet(info->CharSetID)) k.CaseSet = info->CharSetID;
        }
        if (const TFIBFieldDescr* d = FieldDescr(k.Field)) {
            k.ExactColumn = d->SqlType == SQL_INT64;
            const bool text = k.Field->DataType() == ftString || k.Field->DataType() == ftWideString;
            k.Padded = IsPaddedText(*d) && text;
            if (text && HasTextLength(*d)) k.Pad = (d->SubType & 0xFF) == csOctets ? 0 : ' ';
        }
        k.KeyNotDate = k.Value.VarType() != varDate;
        k.Key = ToLocateValue(k, k.Value, Options, true, exact);
        if (k.Key.Kind == TLocateValue::lvBeyond) return false;   // equals no record's value
    }

    // Bisection only where the data set is sorted on exactly these keys, in sort order. A
    // field the sort names twice is named twice by the keys: each key takes the first row of
    // its field that no key before it took.
    if (Options & lxSortedSearch) {
        bool usable = IsSorted();
        const int low = usable ? FSortFields.LowBound(1) : 0;
        std::vector<bool> taken(usable ? static_cast<size_t>(FSortFields.HighBound(1) - low + 1) : 0, false);
        for (TLocateKey& k : keys) {
            if (!usable) break;
            if ((Options & lxCaseInsensitive) && IsTextField(k.Field)) usable = false;
            k.SortPosition = 0;
            for (int r = low; usable && k.SortPosition == 0 && r <= FSortFields.HighBound(1); ++r)
                if (!taken[static_cast<size_t>(r - low)] &&
                    SameText(VarToStr(FSortFields.GetElement({r, 0})), k.Field->FieldName())) {
                    taken[static_cast<size_t>(r - low)] = true;
                    k.SortPosition = r - low + 1;
                    k.Ascending = FSortFields.GetElement({r, 1}).AsBoolean();
                    k.NullsFirst = FSortFields.GetElement({r, 2}).AsBoolean();
                }
            if (k.SortPosition == 0) usable = false;
        }
        if (usable) {
            std::sort(keys.begin(), keys.end(),
                      [](const TLocateKey& A, const TLocateKey& B) { return A.SortPosition < B.SortPosition; });
            for (size_t i = 0; i < keys.size(); ++i)
                if (keys[i].SortPosition != static_cast<int>(i) + 1) usable = false;
        }
        if (!usable) Options = static_cast<TLocateExOptions>(Options & ~lxSortedSearch);
    }
    if (Limited()) Options = static_cast<TLocateExOptions>(Options & ~lxSortedSearch);   // the window only
    const bool bisect = (Options & lxSortedSearch) != 0;
    const bool fetchedOnly = (Options & lxFetchedOnly) != 0;
    const int resortIndex = FResortPos - 1;   // -1 when no resort runs

    std::vector<char> record(FRecordBufferSize, 0);
    // Record Index against the keys: true when every key matches; After tells, for a record
    // that does not match, whether it lies after the keys in the sort order.
    auto matches = [&](int Index, bool& After) {
        After = false;
        ReadRecordFromCache(Index, record.data(), false);
        for (const TLocateKey& k : keys) {
            if (k.Key.Kind == TLocateValue::lvNone && !k.Key.Null) continue;   // a type that is not compared
            TField* f = k.Field;
            Variant value;
            if (f->FieldNo() >= 1 && f->FieldNo() <= ColumnCount() && !f->IsBlob()) {
                const TFIBFieldDescr& d = FFieldDescr.Items(f->FieldNo() - 1);
                value = ColumnValue(f, d, record.data());
                // A CHAR as the server compares it, whatever poTrimCharFields shows.
                if (k.Padded && !value.IsNull()) {
                    const std::string padded = PaddedText(d, std::string(StoredText(d, record.data() + d.DataOffset)));
                    value = f->DataType() == ftWideString ? Variant(Utf8ToWide(padded)) : Variant(padded);
                }
            } else {
                value = GetCacheFieldValue(f, Index + 1);
            }
            const TLocateValue r = ToLocateValue(k, value, Options, false, exact);
            if (k.Key.Null || r.Null) {
                if (k.Key.Null && r.Null) continue;
                const bool nullsFirst = FLocallySorted ? k.Ascending : k.NullsFirst;
                After = k.Key.Null ? nullsFirst : !nullsFirst;
                return false;
            }
            int c = 0;   // record against key
            bool equal = false;
            switch (k.Key.Kind) {
            case TLocateValue::lvText:
                if (Options & lxPartialKey) equal = StrStartsWith(k.Key.Text, r.Text);
                else if (Options & lxSqlMask) equal = SQLMaskCompare(r.Text, k.Key.Text);
                else equal = WithoutEndPad(r.Text, k.Pad) == WithoutEndPad(k.Key.Text, k.Pad);
                if (!equal && bisect) c = -CompareFieldValues(f, k.Value, value);
                break;
            case TLocateValue::lvWide:
                if (Options & lxPartialKey) equal = WideStrStartsWith(k.Key.Wide, r.Wide);
                else if (Options & lxSqlMask) equal = SQLMaskCompareW(r.Wide, k.Key.Wide);
                else equal = WithoutEndPad(r.Wide, k.Pad) == WithoutEndPad(k.Key.Wide, k.Pad);
                if (!equal && bisect) c = -CompareFieldValues(f, k.Value, value);
                break;
            case TLocateValue::lvInt:
            case TLocateValue::lvExact:
                if (k.Key.Kind == TLocateValue::lvInt && r.Kind == TLocateValue::lvInt)
                    c = r.Int < k.Key.Int ? -1 : (r.Int > k.Key.Int ? 1 : 0);
                else
                    c = BcdCompare(r.AsBcd(), k.Key.AsBcd());
                equal = c == 0;
                break;
            case TLocateValue::lvFloat:
                equal = std::fabs(r.Float - k.Key.Float) <= 1e-11;
                c = r.Float < k.Key.Float ? -1 : 1;
                break;
            case TLocateValue::lvNone: equal = true; break;
            case TLocateValue::lvBeyond: break;   // equals no record's value
            }
            if (equal) continue;
            After = (c > 0) == k.Ascending;
            return false;
        }
        return true;
    };
    auto visible = [&](int Index) {
        if (FResortPending) return true;
        if (Filtered()) {
            const int saved = FCurrentRecord;
            FCurrentRecord = Index;
            ReadRecordFromCache(Index, record.data(), false);
            const bool shown = Guarded([&] { return IsVisibleRecord(record.data()); }, [&] { FCurrentRecord = saved; });
            return shown;
        }
        ReadRecordFromCache(Index, record.data(), false);
        return (FUpdateRecordTypes & (1u << RecordStatusOf(record.data()))) != 0;
    };
    // Makes record Index exist (fetching as allowed); false when it cannot.
    auto have = [&](int Index) {
        if (Limited()) return HoldsRecord(Index);
        while (Index >= FRecordCount) {
            if (fetchedOnly || FetchNext(1) == 0) return false;
        }
        return true;
    };

    // Where the search starts.
    int start = Limited() ? FWindow.First : 0;
    const int recNo = RecNo();
    if (FromFirst || Direction == ldFirst) {
        if (start == resortIndex) ++start;
        if (!have(start)) return false;
    } else if (Direction == ldNext) {
        start = recNo;
        if (start == resortIndex) ++start;
        if (!have(start)) return false;
    } else {
        start = recNo - 2;
        if (start == resortIndex) --start;
        if (start < 0 || !have(start)) return false;   // nothing before the first record
    }
    if (!Limited() && start >= FRecordCount) start = FRecordCount - 1;

    int found = -1;
    int last = start;          // the last record compared
    bool lastAfter = false;    // and whether it lies after the keys
    if (bisect) {
        const bool backward = Direction == ldPrior && !FromFirst;
        bool after = false;
        if (matches(start, after)) {
            found = start;
        } else if (backward ? !after : after) {
            lastAfter = after;
        } else {
            int high = FRecordCount - 1;
            if (high == resortIndex) --high;
            if (high < 0) return false;
            last = high;
            if (matches(high, after)) {
                found = high;
            } else if (!after) {
                // Every fetched record lies before the keys: the rest is scanned as it comes.
                lastAfter = false;
                while (!fetchedOnly && FetchNext(1) > 0) {
                    last = FRecordCount - 1;
                    if (matches(last, after)) {
                        found = last;
                        break;
                    }
                    lastAfter = after;
                    if (after) break;
                }
            } else {
                lastAfter = true;
                int low = resortIndex == 0 ? 1 : 0;
                for (;;) {
                    if (low == resortIndex) ++low;
                    if (high == resortIndex) --high;
                    if (high < low) break;
                    int mid = (low + high) / 2;
                    if (mid == resortIndex) ++mid;
                    if (mid > high) break;
                    last = mid;
                    if (matches(mid, after)) {
                        found = mid;
                        break;
                    }
                    lastAfter = after;
                    const int oldLow = low, oldHigh = high;
                    if (after) high = mid - 1;
                    else low = mid + 1;
                    if ((low == oldLow && high == oldHigh) || low > high) break;
                }
            }
        }
        if (found >= 0) {
            // The matches are one run in the sort order, hidden records among them: the
            // answer is the visible match nearest the start in the search's direction.
            bool a;
            int runFirst = found, runLast = found;
            for (int i = found - 1; i >= 0 && (i == resortIndex || matches(i, a)); --i)
                if (i != resortIndex) runFirst = i;
            for (int i = found + 1; i < FRecordCount && (i == resortIndex || matches(i, a)); ++i)
                if (i != resortIndex) runLast = i;
            const bool backward = Direction == ldPrior && !FromFirst;
            const bool fromStart = !FromFirst && Direction != ldFirst;
            const int from = backward ? std::min(runLast, start) : fromStart ? std::max(runFirst, start) : runFirst;
            const int to = backward ? runFirst : runLast;
            found = -1;
            for (int i = from; backward ? i >= to : i <= to; i += backward ? -1 : 1)
                if (i != resortIndex && visible(i)) {
                    found = i;
                    break;
                }
            if (found < 0) {
                // None to show: the nearest place is after the run.
                last = runLast;
                lastAfter = false;
            }
        }
        if (found < 0 && (Options & lxNearest)) {
            SetRecNoEx(lastAfter ? last + 1 : last + 2, Center);
            CursorPosChanged();
            DataEvent(deDataSetChange, 0);
        }
    } else {
        const int step = Direction == ldPrior && !FromFirst ? -1 : 1;
        for (int i = start;; i += step) {
            if (step > 0 ? !have(i) : (i < 0 || (Limited() && !HoldsRecord(i)))) break;
            if (i == resortIndex) continue;
            bool after;
            if (matches(i, after) && visible(i)) {
                found = i;
                break;
            }
        }
    }
    if (found < 0) return false;
    SetRecNoEx(found + 1, Center);
    CursorPosChanged();
    DataEvent(deDataSetChange, 0);
    return true;
}

namespace {

std::vector<Variant> KeyList(const Variant& KeyValues) {
    std::vector<Variant> values;
    if (KeyValues.IsArray() && KeyValues.DimCount() == 1)
        for (int i = KeyValues.LowBound(1); i <= KeyValues.HighBound(1); ++i) values.push_back(KeyValues.GetElement({i}));
    else
        values.push_back(KeyValues);
    return values;
}

} // namespace

bool TFIBCustomDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    TLocateExOptions options = 0;
    if (Options & loCaseInsensitive) options |= lxCaseInsensitive;
    if (Options & loPartialKey) options |= lxPartialKey;
    return LocateWithOptions(KeyFields, KeyValues, options);
}

bool TFIBCustomDataSet::LocateWithOptions(const std::string& KeyFields, const Variant& KeyValues,
                                          TLocateExOptions Options) {
    CheckActive();
    if (Limited()) return LocateForPartialCache(KeyFields, KeyList(KeyValues), Options, ldFirst, nullptr);
    return ExtLocate(KeyFields, KeyList(KeyValues), Options, true, ldFirst, true);
}

Variant TFIBCustomDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                                  const std::string& ResultFields) {
    if (Trim(ResultFields).empty()) return Variant::Null();
    CheckActive();
    ++FFetchAllCount;
    const TBookmark here = GetBookmark();
    DisableControls();
    return Guarded(
        [&] {
            Variant result = Variant::Null();
            if (Limited()) {
                // The rows at hand first, then a SELECT of its own that leaves the window alone.
                if (ExtLocate(KeyFields, KeyList(KeyValues), lxFetchedOnly, true, ldFirst, false)) {
                    result = FieldValues(ResultFields);
                } else {
                    std::unique_ptr<TFIBQuery> lookup = CreateInternalQuery("QLookUp");
                    if (LocateForPartialCache(KeyFields, KeyList(KeyValues), 0, ldFirst, lookup.get()))
                        if (TFIBXSQLVAR* column = lookup->FindField(Trim(ResultFields))) {
                            // A BCD field's value with every digit, as the field gives it.
                            const TField* field = FindField(Trim(ResultFields));
                            result = field && field->DataType() == ftBCD && !column->GetIsNull() ? Variant(column->GetAsBCD())
                                                                                              : column->GetAsVariant();
                        }
                }
            } else if (ExtLocate(KeyFields, KeyList(KeyValues), 0, true, ldFirst, true)) {
                result = ResultFields.find(';') == std::string::npos ? FieldByName(Trim(ResultFields))->Value()
                                                                      : FieldValues(ResultFields);
            }
            if (!here.empty()) GotoBookmark(here);
            return result;
        },
        [&] {
            --FFetchAllCount;
            EnableControls();
        });
}

} // namespace qnl
