/*
 * Converts between TDateTime values (days since 1899-12-30, with the time of day as the fraction),
 * civil dates, texts and time stamps. Encoding goes through DaysFromCivil plus DeltaTo1970, and
 * decoding goes back through CivilFromDays. Texts are read by one Scanner that ScanDate and then
 * ScanTime advance in turn, taking separators and the day-month-year order from FormatSettings.
 * FormatDateTime writes texts by walking its format one run of letters at a time. A negative value
 * carries its time of day away from zero, so stamps, comparisons and the time line first split a
 * value into its truncated day and the absolute fraction.
 */
#include "DateTime.h"

#include "Exceptions.h"

#include <cctype>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>

namespace qnl {

namespace {

// Indexed by month minus one; FormatDateTime uses them for "mmm" and "mmmm", so month names are
// these English ones whatever the settings hold.
const char* const MonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const MonthLong[12] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month must already be 1..12, since it indexes the table; TryEncodeDate tests the month
    // before it asks for the day count.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // The year is counted from March, so that a leap day falls at its end, and January and
    // February belong to the year before. Trace for 1970-01-01: y becomes 1969, era 4, yoe 369,
    // doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Floor division by 400, so negative years still land in the right 400-year era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year: month 3 gives 0 and month 1 gives (153 * 10 + 2) / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Each era holds 146097 days; subtracting 719468 moves the origin so that 1970-01-01 is day 0,
    // as the trace above shows.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    // Inverse of DaysFromCivil. Trace for z = 0: z becomes 719468, era 4, doe 135080, yoe 369, doy
    // 306, mp 10, and so d 1, m 1, y 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// DaysFromCivil(1899, 12, 30) is -25569, so adding this makes 1899-12-30 day 0 and 1970-01-01 day
// 25569.
const int64_t DeltaTo1970 = 25569;   // days from 1899-12-30 to 1970-01-01

bool TryEncodeDate(int y, int m, int d, TDateTime& Result) {
    // Years 1..9999 only, the same span IsValidDateTime accepts.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    Result = static_cast<double>(DaysFromCivil(y, m, d) + DeltaTo1970);
    return true;
}

bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& Result) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
    // 12:00:00.000 is 43,200,000 ms, and 43,200,000 / 86,400,000 = 0.5.
    Result = (((h * 60.0 + n) * 60.0 + s) * 1000.0 + ms) / 86400000.0;
    return true;
}

int CurrentYear() {
    using namespace std::chrono;
    // Whole days of system_clock since its epoch, which CivilFromDays reads as days from
    // 1970-01-01.
    const auto days = floor<std::chrono::days>(system_clock::now()).time_since_epoch().count();
    int y, m, d;
    CivilFromDays(days, y, m, d);
    return y;
}

// A small scanner over the text being read.
struct Scanner {
    // Every read skips plain spaces first (not tabs) and leaves Pos at the first character it did
    // not take.
    std::string_view S;
    size_t Pos = 0;
    void SkipBlanks() {
        while (Pos < S.size() && S[Pos] == ' ') ++Pos;
    }
    bool Number(int& Value, int& Digits) {
        SkipBlanks();
        Value = 0;
        Digits = 0;
        // At most nine digits, so the value stays below 1,000,000,000 and inside int; from
        // "1234567890" it takes 123456789 and leaves "0" for the next read.
        while (Pos < S.size() && std::isdigit(static_cast<unsigned char>(S[Pos])) && Digits < 9) {
            Value = Value * 10 + (S[Pos] - '0');
            ++Pos;
            ++Digits;
        }
        // Digits tells "07" from "7"; ScanDate uses it as the length of the year.
        return Digits > 0;
    }
    bool Char(char C) {
        SkipBlanks();
        if (Pos < S.size() && S[Pos] == C) {
            ++Pos;
            return true;
        }
        return false;
    }
    // Trailing spaces still count as the end.
    bool AtEnd() {
        SkipBlanks();
        return Pos >= S.size();
    }
};

// Order of day, month and year taken from the short date format: 0 MDY, 1 DMY, 2 YMD.
int DateOrder(const std::string& Format) {
    // The first D, Y or M in any case decides: "dd/mm/yyyy" gives 1, "yyyy-mm-dd" gives 2,
    // "m/d/yy" gives 0, and a format with none of them gives MDY.
    for (char c : Format) {
        switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'D': return 1;
        case 'Y': return 2;
        case 'M': return 0;
        default: break;
        }
    }
    return 0;
}

bool ScanDate(Scanner& Sc, TDateTime& Result) {
    const TFormatSettings& fs = FormatSettings;
    int n1, n2, n3, l1, l2, l3 = 0;
    // Both separators must be the settings' DateSeparator, so "5-6-2020" fails when it is '/'.
    if (!Sc.Number(n1, l1) || !Sc.Char(fs.DateSeparator) || !Sc.Number(n2, l2)) return false;
    bool three = false;
    // If no third part follows, Pos goes back to before the skipped blanks, so a following time is
    // read from where the date ended.
    const size_t save = Sc.Pos;
    if (Sc.Char(fs.DateSeparator)) {
        if (!Sc.Number(n3, l3)) return false;
        three = true;
    } else {
        Sc.Pos = save;
    }
    int y, m, d, yLen;
    const int order = DateOrder(fs.ShortDateFormat);
    if (!three) {
        // With two numbers the year is the current one; order YMD then reads month before day, as
        // MDY does.
        y = CurrentYear();
        yLen = 4;
        if (order == 1) { d = n1; m = n2; }
        else if (order == 2) { m = n1; d = n2; }
        else { m = n1; d = n2; }
    } else if (order == 1) {
        d = n1; m = n2; y = n3; yLen = l3;
    } else if (order == 2) {
        y = n1; m = n2; d = n3; yLen = l1;
    } else {
        m = n1; d = n2; y = n3; yLen = l3;
    }
    // A year written with one or two digits gets the current century added, so "07" becomes 7 +
    // 2000 while the current year is in the 2000s; "0007" has four digits and stays year 7.
    if (yLen <= 2) {
        // Two-digit years fall in the century of the current year.
        y += CurrentYear() / 100 * 100;
    }
    return TryEncodeDate(y, m, d, Result);
}

bool ScanTime(Scanner& Sc, TDateTime& Result) {
    const TFormatSettings& fs = FormatSettings;
    int h, n, s = 0, ms = 0, len;
    // The digit counts of hours, minutes and seconds are not checked, so len is reused; only the
    // fraction's count matters.
    if (!Sc.Number(h, len) || !Sc.Char(fs.TimeSeparator) || !Sc.Number(n, len)) return false;
    size_t save = Sc.Pos;
    if (Sc.Char(fs.TimeSeparator)) {
        if (!Sc.Number(s, len)) return false;
        save = Sc.Pos;
        if (Sc.Char('.')) {
            // A fraction of the second, as the server reads it: .5 is 500 ms; digits past the
            // milliseconds are dropped, as a field's value drops them.
            if (!Sc.Number(ms, len)) return false;
            // ".05" has two digits, so 5 becomes 50 ms; ".12345" drops two digits to 123.
            for (; len < 3; ++len) ms *= 10;
            for (; len > 3; --len) ms /= 10;
        } else {
            Sc.Pos = save;
        }
    } else {
        Sc.Pos = save;
    }
    // AM or PM may follow after spaces and in any case.
    Sc.SkipBlanks();
    std::string_view rest = Sc.S.substr(Sc.Pos);
    auto startsNoCase = [&](std::string_view w) {
        if (rest.size() < w.size()) return false;
        for (size_t i = 0; i < w.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(rest[i])) != w[i]) return false;
        return true;
    };
    if (startsNoCase("AM") || startsNoCase("PM")) {
        // rest[0] is 'A' or 'P' here, since one of the two words matched.
        const bool pm = std::toupper(static_cast<unsigned char>(rest[0])) == 'P';
        if (h < 1 || h > 12) return false;
        // 12 AM gives 0, 12 PM gives 12, 1 PM gives 13; without a suffix the hour is taken as
        // 0..23 directly.
        h = h % 12 + (pm ? 12 : 0);
        // Only the two letters are taken, so "10:00 PMX" fails the callers' AtEnd check.
        Sc.Pos += 2;
    }
    return TryEncodeTime(h, n, s, ms, Result);
}

[[noreturn]] void ConvertFailed(std::string_view S, const char* What) {
    throw EConvertError("'" + std::string(S) + "' is not a valid " + What);
}

// Left zero padding: Pad(7, 2) is "07", and a wider number such as Pad(123, 2) stays "123".
std::string Pad(int Value, int Width) {
    std::string r = std::to_string(Value);
    while (static_cast<int>(r.size()) < Width) r.insert(r.begin(), '0');
    return r;
}

} // namespace

TDateTime EncodeDate(int Year, int Month, int Day) {
    TDateTime r;
    if (!TryEncodeDate(Year, Month, Day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
    TDateTime r;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
    // The day is truncated toward zero, so -1.25 gives day -1, 1899-12-29; subtracting DeltaTo1970
    // turns it back into days from 1970-01-01.
    CivilFromDays(static_cast<int64_t>(std::trunc(Value)) - DeltaTo1970, Year, Month, Day);
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
    // The absolute fraction, so -1.25 gives 0.25, 06:00, matching the convention that negative
    // values carry the time away from zero.
    double frac = std::fabs(Value - std::trunc(Value));
    int64_t msTotal = std::llround(frac * 86400000.0);
    // Rounding can reach a whole day (0.99999999999 gives 86400000); the clamp keeps the hour
    // below 24.
    if (msTotal >= 86400000) msTotal = 86399999;
    MSec = static_cast<int>(msTotal % 1000);
    Sec = static_cast<int>(msTotal / 1000 % 60);
    Min = static_cast<int>(msTotal / 60000 % 60);
    Hour = static_cast<int>(msTotal / 3600000);
}

TDateTime Now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The milliseconds of the same instant; the other fields are the local-time ones from
    // localtime_r.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
}

TDateTime StrToDate(std::string_view S) {
    Scanner sc{S};
    TDateTime r;
    // The whole text must be read; trailing spaces are allowed.
    if (!ScanDate(sc, r) || !sc.AtEnd()) ConvertFailed(S, "date");
    return r;
}

TDateTime StrToTime(std::string_view S) {
    Scanner sc{S};
    TDateTime r;
    if (!ScanTime(sc, r) || !sc.AtEnd()) ConvertFailed(S, "time");
    return r;
}

TDateTime StrToDateTime(std::string_view S) {
    Scanner sc{S};
    TDateTime date = 0, time = 0;
    if (ScanDate(sc, date)) {
        // A date with nothing after it is that date at midnight; anything after it must be a
        // complete time.
        if (!sc.AtEnd() && (!ScanTime(sc, time) || !sc.AtEnd())) ConvertFailed(S, "date and time");
    } else {
        // No date could be read, so reading restarts at the beginning: "10:30" is a time on day 0,
        // 1899-12-30.
        sc.Pos = 0;
        if (!ScanTime(sc, time) || !sc.AtEnd()) ConvertFailed(S, "date and time");
    }
    // A negative day gets the time subtracted, keeping the time of day away from zero, as
    // TimeStampToDateTime does.
    return date >= 0 ? date + time : date - time;
}

std::string FormatDateTime(std::string_view Format, TDateTime Value) {
    const TFormatSettings& fs = FormatSettings;
    int y, mo, d, h, n, s, ms;
    DecodeDate(Value, y, mo, d);
    DecodeTime(Value, h, n, s, ms);
    std::string out;
    // Stays true while only spaces and ':' follow an hour, so "hh:mm" and "h mm" write minutes,
    // while '/' clears it and "hh/mm" writes the month.
    bool afterHour = false;
    size_t i = 0;
    // Length of the run of letter c starting at i, in any case: "MMMM" gives 4.
    auto run = [&](char c) {
        size_t k = 0;
        while (i + k < Format.size() && std::tolower(static_cast<unsigned char>(Format[i + k])) == c) ++k;
        return k;
    };
    while (i < Format.size()) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(Format[i])));
        size_t k = 1;
        switch (c) {
        case 'd':
            k = run('d');
            out += k >= 2 ? Pad(d, 2) : std::to_string(d);
            break;
        case 'm':
            k = run('m');
            // Only "m" and "mm" become minutes after an hour; "mmm" there is still the short month
            // name.
            if (afterHour && k <= 2) {
                out += k == 2 ? Pad(n, 2) : std::to_string(n);
            } else if (k >= 4) {
                out += MonthLong[mo - 1];
            } else if (k == 3) {
                out += MonthShort[mo - 1];
            } else {
                out += k == 2 ? Pad(mo, 2) : std::to_string(mo);
            }
            afterHour = false;
            break;
        case 'y':
            k = run('y');
            // "y" and "yy" write y % 100 in two digits; three or more y's write four digits.
            out += k <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
            break;
        case 'h':
            k = run('h');
            out += k >= 2 ? Pad(h, 2) : std::to_string(h);
            afterHour = true;
            break;
        case 'n':
            k = run('n');
            out += k >= 2 ? Pad(n, 2) : std::to_string(n);
            break;
        case 's':
            k = run('s');
            out += k >= 2 ? Pad(s, 2) : std::to_string(s);
            break;
        case 'z':
            k = run('z');
            // "z" writes the milliseconds unpadded, and "zzz" or more pads them to three digits.
            out += k >= 3 ? Pad(ms, 3) : std::to_string(ms);
            break;
        case '/': out += fs.DateSeparator; break;
        case ':': out += fs.TimeSeparator; break;
        case '"':
        case '\'': {
            // The text up to the next quote of the same kind is copied without its quotes; with no
            // closing quote the rest of the format is copied.
            const size_t close = Format.find(Format[i], i + 1);
            const size_t end = close == std::string_view::npos ? Format.size() : close;
            out.append(Format.substr(i + 1, end - i - 1));
            // k covers the opening quote, the text and the closing quote when there is one: "'at'"
            // is 4 characters.
            k = (close == std::string_view::npos ? end : end + 1) - i;
            break;
        }
        default: out += Format[i]; break;
        }
        if (c != 'h' && c != 'm' && c != ' ' && c != ':') afterHour = false;
        i += k;
    }
    return out;
}

std::string DateToStr(TDateTime Value) { return FormatDateTime(FormatSettings.ShortDateFormat, Value); }

std::string TimeToStr(TDateTime Value) { return FormatDateTime(FormatSettings.LongTimeFormat, Value); }

std::string DateTimeToStr(TDateTime Value) {
    std::string r = DateToStr(Value);
    int h, n, s, ms;
    DecodeTime(Value, h, n, s, ms);
    // Midnight is left out, so a date-only value prints as the short date alone.
    if (h != 0 || n != 0 || s != 0 || ms != 0) r += " " + TimeToStr(Value);
    return r;
}

TTimeStamp DateTimeToTimeStamp(TDateTime Value) {
    // The time rounds to the millisecond within its own day: 23:59:59.9996 is 23:59:59.999,
    // never midnight of the next day (a TIME written back would become 00:00:00).
    const double day = std::trunc(Value);
    // Example: -1.25 gives day -1 and 0.25 * 86400000 = 21600000 ms, so Date 693593 and Time
    // 21600000.
    const auto msecs = static_cast<int64_t>(std::nearbyint(std::fabs(Value - day) * MSecsPerDay));
    TTimeStamp result;
    result.Date = static_cast<int32_t>(DateDelta + static_cast<int64_t>(day));
    result.Time = static_cast<int32_t>(std::min<int64_t>(msecs, MSecsPerDay - 1));
    return result;
}

TDateTime TimeStampToDateTime(const TTimeStamp& Stamp) {
    const double days = static_cast<double>(Stamp.Date) - DateDelta;
    const double time = static_cast<double>(Stamp.Time) / MSecsPerDay;
    // The way back for that example: days -1 and time 0.25, and since days < 0 the result is -1 -
    // 0.25 = -1.25.
    return days < 0 ? days - time : days + time;
}

TTimeStamp MSecsToTimeStamp(double MSecs) {
    // Beyond the days a time stamp counts (and not a number at all) there is nothing to round.
    if (!(std::fabs(MSecs) < static_cast<double>(std::numeric_limits<int32_t>::max()) * MSecsPerDay))
        throw EConvertError("Invalid argument to time stamp");
    const auto msecs = std::llround(MSecs);
    // Whole days below, so a negative count keeps its time of day positive.
    const int64_t date = msecs >= 0 ? msecs / MSecsPerDay : -((-msecs + MSecsPerDay - 1) / MSecsPerDay);
    return {static_cast<int32_t>(msecs - date * MSecsPerDay), static_cast<int32_t>(date)};
}

// -1.25 (1899-12-29 06:00) gives -1 + 0.25 = -0.75; values of 0 or more are unchanged.
double DateTimeToTimeLine(TDateTime Value) { return std::trunc(Value) + std::fabs(Value - std::trunc(Value)); }

TDateTime TimeLineToDateTime(double Days) {
    if (Days >= 0) return Days;
    const double day = std::floor(Days);
    // -0.75 has floor -1, so the result is -1 - (-0.75 + 1) = -1.25, the inverse of
    // DateTimeToTimeLine.
    return day - (Days - day);
}

int CompareDateTime(TDateTime A, TDateTime B) {
    // The day, then the time of day.
    const double a = DateTimeToTimeLine(A), b = DateTimeToTimeLine(B);
    // Example: -1.25 (06:00) against -1.75 (18:00) on the same day maps to -0.75 and -0.25, so the
    // result is -1 even though -1.25 > -1.75.
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace qnl
