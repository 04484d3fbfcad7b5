// The ini file: the framework's case rules and value forms, file round trips.
#include "platform/IniFiles.h"

#include "fixtures/FbFixture.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace qnl {
namespace {

// Writes Text byte for byte, in binary mode, so a test can change the file behind an open TIniFile
// and check that Reload picks it up.
void WriteFile(const std::string& Name, const std::string& Text) {
    std::ofstream(Name, std::ios::binary) << Text;
}

TEST(IniFiles, ReadsSectionsAndKeysIgnoringCaseAndLineEnds) {
    TMemIniFile ini("");
    // Lines end in CR LF, a lone CR (after "-5") and LF alike, and each must end a line. "Key=a=b"
    // splits at its first '=' only, and "bad line" has no '=' so it makes no key. Sections and
    // keys keep their spelling but match ignoring case.
    ini.SetText("; comment\r\n[Gen_A]\r\nStepForCache = 20\r\nNextValue=-5\rLimit=0x10\n\n[other]\nKey=a=b\nkey=second\nbad line\n");
    EXPECT_EQ(20, ini.ReadInteger("GEN_A", "stepforcache", 0));
    EXPECT_EQ(-5, ini.ReadInt64("gen_a", "NEXTVALUE", 0));
    // "0x10" is read as hexadecimal, so the answer is 16.
    EXPECT_EQ(16, ini.ReadInteger("Gen_A", "Limit", 0));
    EXPECT_EQ("a=b", ini.ReadString("OTHER", "KEY", ""));   // the first line of a key wins
    EXPECT_EQ((std::vector<std::string>{"Gen_A", "other"}), ini.ReadSections());
    EXPECT_EQ((std::vector<std::string>{"Key"}), ini.ReadSection("other"));
    EXPECT_FALSE(ini.ValueExists("other", "bad line"));
    EXPECT_EQ("dflt", ini.ReadString("missing", "Key", "dflt"));
}

TEST(IniFiles, NumbersAndBooleansConvertOrGiveTheDefault) {
    TMemIniFile ini("");
    // "big" and "low" are the int64 limits, while "over" is one past INT64_MAX and gives the
    // default. "int" is 2^31, which fits int64 but not a 32-bit int.
    ini.SetText("[s]\nbig=9223372036854775807\nlow=-9223372036854775808\nover=9223372036854775808\n"
                "int=2147483648\nword=abc\nfrac=1.5\nt=1\nf=0\nother=7\nyes=yes\n");
    EXPECT_EQ(INT64_MAX, ini.ReadInt64("s", "big", -1));
    EXPECT_EQ(INT64_MIN, ini.ReadInt64("s", "low", -1));
    EXPECT_EQ(-1, ini.ReadInt64("s", "over", -1));
    EXPECT_EQ(-1, ini.ReadInteger("s", "int", -1));         // beyond 32 bits
    EXPECT_EQ(2147483648LL, ini.ReadInt64("s", "int", -1));
    EXPECT_EQ(-1, ini.ReadInt64("s", "word", -1));
    EXPECT_EQ(-1, ini.ReadInt64("s", "frac", -1));
    // ReadBool takes "0" as false and any other integer, such as "7", as true. "yes" is no number,
    // so both calls below give back their own default.
    EXPECT_TRUE(ini.ReadBool("s", "t", false));
    EXPECT_FALSE(ini.ReadBool("s", "f", true));
    EXPECT_TRUE(ini.ReadBool("s", "other", false));
    EXPECT_TRUE(ini.ReadBool("s", "yes", true));
    EXPECT_FALSE(ini.ReadBool("s", "yes", false));
}

TEST(IniFiles, WritesRoundTripThroughTheFile) {
    test::TempDir dir;
    const std::string name = dir.File("settings.ini");
    {
        TMemIniFile ini(name);
        ini.WriteBool("Main", "Flag", true);
        ini.WriteBool("Main", "Off", false);
        ini.WriteInt64("Gen", "Limit", 5000000000LL);
        // "main" finds the section already made as "Main", so "path" lands under [Main] in the
        // file text checked below.
        ini.WriteString("main", "path", "/tmp/a b");   // same section, other case
        EXPECT_FALSE(FileExists(name));                 // nothing written before UpdateFile
        ASSERT_TRUE(ini.UpdateFile());
    }
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(name, bytes));
    // Booleans are written as 1 and 0, keys keep the order they were written in, and a blank line
    // separates the sections.
    EXPECT_EQ("[Main]\nFlag=1\nOff=0\npath=/tmp/a b\n\n[Gen]\nLimit=5000000000\n", bytes);
    TMemIniFile again(name);
    EXPECT_EQ(5000000000LL, again.ReadInt64("GEN", "LIMIT", 0));
    again.WriteString("MAIN", "FLAG", "0");            // replaces, keeps the key's spelling
    again.DeleteKey("main", "off");
    again.EraseSection("gen");
    // With [Gen] erased, no blank line is left after the last key.
    EXPECT_EQ("[Main]\nFlag=0\npath=/tmp/a b\n", again.Text());
}

TEST(IniFiles, TheWriteThroughFileSavesEveryChangeAndAMissingFileIsEmpty) {
    test::TempDir dir;
    const std::string name = dir.File("reg.ini");
    // The file does not exist yet, so there are no sections. Each write is saved at once, which
    // the fresh TMemIniFile objects below show by reading the file itself.
    TIniFile ini(name);
    EXPECT_TRUE(ini.ReadSections().empty());
    ini.WriteInteger("Key\\Path", "Value", 42);
    EXPECT_EQ(42, TMemIniFile(name).ReadInteger("key\\path", "value", 0));
    ini.EraseSection("KEY\\PATH");
    EXPECT_FALSE(TMemIniFile(name).SectionExists("Key\\Path"));
    WriteFile(name, "[x]\ny=1\n");
    // The file was rewritten outside the object, so Reload is needed before the new value can be
    // read.
    ini.Reload();
    EXPECT_TRUE(ini.ReadBool("X", "Y", false));
}

} // namespace
} // namespace qnl

namespace qnl {
namespace {

// A file of many keys loads, and takes many writes, in time linear in its keys: each line is
// one lookup (80,000 keys once took 45 seconds).
TEST(IniFiles, ManyKeysLoadInLinearTime) {
    constexpr int Keys = 80000;
    std::string text = "[Big]\n";
    for (int i = 0; i < Keys; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    // This repeats Key5 in another case, so the section still counts 80,000 keys and key5 keeps
    // "5".
    text += "KEY5=again\n";   // the first line of a key wins
    const auto start = std::chrono::steady_clock::now();
    TMemIniFile ini("");
    ini.SetText(text);
    // 80,000 more writes, each making a new key in a second section, fall within the same time
    // limit.
    for (int i = 0; i < Keys; ++i) ini.WriteInteger("Written", "N" + std::to_string(i), i);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 15.0);
    EXPECT_EQ(ini.ReadSection("big").size(), static_cast<size_t>(Keys));
    EXPECT_EQ(ini.ReadString("BIG", "key5", ""), "5");
    EXPECT_EQ(ini.ReadInteger("big", "KEY79999", 0), 79999);
    EXPECT_EQ(ini.ReadInteger("WRITTEN", "n79999", 0), 79999);
    ini.DeleteKey("big", "key0");
    ini.EraseSection("written");
    EXPECT_EQ(ini.ReadString("big", "Key79999", ""), "79999");
    EXPECT_FALSE(ini.ValueExists("big", "Key0"));
    // Deleting Key0 leaves Key79999 in place, and erasing "written" leaves only "Big".
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"Big"});
}

} // namespace
} // namespace qnl
