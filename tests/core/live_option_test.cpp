/*
 * Checks an option store that sits between callers and the registry. An option is declared with a
 * name, a section, a type and possibly a default; reads then prefer a stored value over the
 * default, and Flush writes persistent options back. The fixture opens the store under a scoped
 * home and reaches the same registry keys through handles of its own, so a test can plant a value
 * behind the store's back or see what was really written. Options bound to a vault take their
 * value from there instead.
 */
#include "core/live_option.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/log_window.h"
#include "platform/registry.h"
#include "support/test_support.h"

using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;

namespace {

const char kKey[] = "Software\\Qarn\\Tarvo\\1.5";

// The home is declared before the store, so it is set up first and torn down last, and the store
// opens and closes inside it.
class LiveOptionTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(store_.Open(kKey)); }

    // Writes a value into the registry the way another program (or an earlier run) would.
    void PutRegistry(const std::string& section, const std::string& name, const RegValue& v) {
        RegKey k;
        // In a helper that returns void, a failed ASSERT leaves just the helper. The calling test
        // carries on with its next line.
        ASSERT_TRUE(RegKey::Open(RegRoot::kCurrentUser, std::string(kKey) + "\\" + section, true, &k));
        k.SetValue(name, v);
        ASSERT_TRUE(k.Save());
    }
    // Returns false both when the section can't be opened and when the name is missing, so a test
    // can use it to show that nothing was written.
    bool GetRegistry(const std::string& section, const std::string& name, RegValue* v) {
        RegKey k;
        return RegKey::Open(RegRoot::kCurrentUser, std::string(kKey) + "\\" + section, false, &k) &&
               k.GetValue(name, v);
    }

    testsupport::ScopedHome home_;
    CLiveOption store_;
};

}  // namespace

TEST_F(LiveOptionTest, DefaultIsReadThenWrittenByFlushAndReadOnlyOnce) {
    store_.RegisterInt("Count", "Application", 5, true);
    uint32_t v = 0;
    ASSERT_TRUE(store_.GetInt("Count", &v));
    EXPECT_EQ(v, 5u);
    // Nobody has set the option, yet the flush writes the default 5, because the option was
    // declared persistent.
    store_.Flush();
    RegValue stored;
    ASSERT_TRUE(GetRegistry("Application", "Count", &stored));
    EXPECT_EQ(stored.type, platform::RegType::kDword);
    EXPECT_EQ(stored.data, RegValue::Dword(5).data);

    PutRegistry("Application", "Count", RegValue::Dword(7));  // read once: no effect now
    ASSERT_TRUE(store_.GetInt("Count", &v));
    EXPECT_EQ(v, 5u);
    // Declaring the name again drops the remembered 5, so the next read goes to the registry and
    // finds 7, which wins over the default.
    store_.RegisterInt("Count", "Application", 5, true);  // a new declaration reads again
    ASSERT_TRUE(store_.GetInt("Count", &v));
    EXPECT_EQ(v, 7u);
}

TEST_F(LiveOptionTest, StoredValueWinsOverDefault) {
    PutRegistry("Network", "Port", RegValue::Dword(9));
    store_.RegisterInt("Port", "Network", 5, true);
    uint32_t v = 0;
    ASSERT_TRUE(store_.GetInt("Port", &v));
    EXPECT_EQ(v, 9u);
}

TEST_F(LiveOptionTest, NonPersistentOptionNeverTouchesTheRegistry) {
    PutRegistry("Network", "OnlineStatus", RegValue::String("0001"));
    // The last argument makes the option non-persistent. The stored 0001 is then neither read, as
    // the default 0000 comes back, nor overwritten by the 0002 set before the flush.
    store_.RegisterString("OnlineStatus", "Network", "0000", false);
    std::string s;
    ASSERT_TRUE(store_.GetString("OnlineStatus", &s));
    EXPECT_EQ(s, "0000");
    store_.SetString("OnlineStatus", "0002");
    store_.Flush();
    RegValue stored;
    ASSERT_TRUE(GetRegistry("Network", "OnlineStatus", &stored));
    EXPECT_STREQ(reinterpret_cast<const char*>(stored.data.data()), "0001");
}

TEST_F(LiveOptionTest, StringsAreStoredWithTheirNul) {
    store_.RegisterString("Lang", "Profile", "en", true);
    store_.SetString("Lang", "abc");
    store_.Flush();
    RegValue stored;
    ASSERT_TRUE(GetRegistry("Profile", "Lang", &stored));
    EXPECT_EQ(stored.type, platform::RegType::kString);
    // Three letters are stored as four bytes, because the terminator is part of the value.
    EXPECT_EQ(stored.data, (std::vector<uint8_t>{'a', 'b', 'c', 0}));
}

TEST_F(LiveOptionTest, BinaryCopiesAtMostTheCapacity) {
    store_.Register("Blob", "Application", CLiveOption::kTypeBinary);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    store_.SetBinary("Blob", bytes, sizeof bytes);
    uint8_t small[3] = {0, 0, 0};
    // Six bytes are held and three fit. The call still returns true, so success doesn't tell the
    // caller that the value was cut short.
    ASSERT_TRUE(store_.GetBinary("Blob", small, sizeof small));
    EXPECT_EQ(std::memcmp(small, bytes, 3), 0);
    uint8_t big[8];
    // The filler shows where copying stops: six of the eight bytes are written, and the last two
    // keep 0xEE because the rest of the buffer isn't cleared.
    std::memset(big, 0xEE, sizeof big);
    ASSERT_TRUE(store_.GetBinary("Blob", big, sizeof big));
    EXPECT_EQ(std::memcmp(big, bytes, 6), 0);
    EXPECT_EQ(big[6], 0xEE);
    EXPECT_EQ(big[7], 0xEE);
}

TEST_F(LiveOptionTest, OptionWithoutDefaultOrValueReadsAbsentAndIsNotWritten) {
    // Register gives a type but no default, so there is nothing to fall back on and nothing for
    // the flush to write.
    store_.Register("Nothing", "Profile", CLiveOption::kTypeString);
    std::string s;
    uint32_t n;
    uint8_t b[4];
    EXPECT_FALSE(store_.GetString("Nothing", &s));
    EXPECT_FALSE(store_.GetInt("Nothing", &n));
    EXPECT_FALSE(store_.GetBinary("Nothing", b, sizeof b));
    store_.Flush();
    RegValue stored;
    EXPECT_FALSE(GetRegistry("Profile", "Nothing", &stored));
    // Found later in the registry: now it reads.
    PutRegistry("Profile", "Nothing", RegValue::String("late"));
    // Absence is not remembered the way a found value is: the earlier failed read doesn't stop
    // this one from going to the registry again.
    EXPECT_TRUE(store_.GetString("Nothing", &s));
    EXPECT_EQ(s, "late");
}

TEST_F(LiveOptionTest, NamesAreCaseSensitiveAndUndeclaredNamesAreRefused) {
    store_.RegisterInt("Name", "Application", 1, true);
    store_.RegisterInt("name", "Application", 2, true);
    uint32_t a = 0, b = 0, t = 0;
    ASSERT_TRUE(store_.GetInt("Name", &a));
    ASSERT_TRUE(store_.GetInt("name", &b));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    // A third spelling matches neither declaration, so lookup doesn't fold case even when a near
    // match exists.
    EXPECT_FALSE(store_.GetType("NAME", &t));
    store_.SetInt("Undeclared", 3);  // ignored
    EXPECT_FALSE(store_.GetInt("Undeclared", &a));
}

TEST_F(LiveOptionTest, ShortStoredDwordCountsAsAbsent) {
    // One byte can't fill a four-byte number. It is not padded out to 1; the read fails, and with
    // no default declared GetInt returns false.
    PutRegistry("Application", "Tiny", RegValue::Binary("\x01", 1));
    store_.Register("Tiny", "Application", CLiveOption::kTypeDword);
    uint32_t v = 0;
    EXPECT_FALSE(store_.GetInt("Tiny", &v));
}

TEST_F(LiveOptionTest, CloseForgetsDeclarationsAndValuesSurviveAReopen) {
    store_.RegisterString("Kept", "Profile", "", true);
    store_.SetString("Kept", "value");
    store_.Flush();
    store_.Close();
    EXPECT_FALSE(store_.IsOpen());
    std::string s;
    EXPECT_FALSE(store_.GetString("Kept", &s));
    // Without dropping the cache, the reopened store could be served from memory, and the test
    // wouldn't show that the value was really saved.
    platform::RegistryDropCache();
    ASSERT_TRUE(store_.Open(kKey));
    // Declared without a default this time, so the text read below can have come from storage
    // alone.
    store_.Register("Kept", "Profile", CLiveOption::kTypeString);
    ASSERT_TRUE(store_.GetString("Kept", &s));
    EXPECT_EQ(s, "value");
}

TEST_F(LiveOptionTest, VaultOptionsBypassTheRegistry) {
    // Keeps a flag beside the bytes, so that a vault never written to differs from one holding an
    // empty value. Read leaves the caller's vector alone when there is nothing to give.
    struct MemoryVault : IOptionVault {
        std::vector<uint8_t> data;
        bool has = false;
        bool Read(std::vector<uint8_t>* v) override {
            if (has) *v = data;
            return has;
        }
        bool Write(const std::vector<uint8_t>& v) override {
            data = v;
            has = true;
            return true;
        }
    };
    // Shared with the store, so the test can still look inside the vault after binding it.
    auto vault = std::make_shared<MemoryVault>();
    PutRegistry("Profile", "Secret", RegValue::String("from-file"));
    store_.Register("Secret", "Profile", CLiveOption::kTypeString);
    store_.BindVault("Secret", vault);
    std::string s;
    EXPECT_FALSE(store_.GetString("Secret", &s)) << "the file's copy is not the vault's";
    store_.SetString("Secret", "hunter2");
    store_.Flush();
    // Checked after both the set and the flush, so the test doesn't settle which of the two hands
    // the value to the vault.
    EXPECT_TRUE(vault->has);
    RegValue stored;
    ASSERT_TRUE(GetRegistry("Profile", "Secret", &stored));
    EXPECT_STREQ(reinterpret_cast<const char*>(stored.data.data()), "from-file")
        << "never written to the file";
}

// A stored value of another type than the option's is somebody else's or damage: it reads as
// absent (the default, if any), is logged once, and is never turned into text or a number.
TEST_F(LiveOptionTest, StoredValueOfAnotherTypeReadsAsAbsent) {
    // Each stored value would convert easily if its type were ignored: the binary one, for
    // instance, is four bytes long and includes the literal's terminator, so it would pass for
    // proper text.
    struct Case {
        const char* name;
        uint32_t type;
        RegValue stored;
    } cases[] = {
        {"TextFromDword", CLiveOption::kTypeString, RegValue::Dword(0x41424344)},
        {"TextFromBinary", CLiveOption::kTypeString, RegValue::Binary("ABC", 4)},
        {"NumberFromText", CLiveOption::kTypeDword, RegValue::String("123")},
        {"BlobFromText", CLiveOption::kTypeBinary, RegValue::String("xy")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutRegistry("Global", c.name, c.stored);
        std::uint64_t log_before = 0;
        // Called for the position it stores, not for its text: the later call then returns just
        // what this case has logged.
        GetLogWnd()->TextSince(0, &log_before);
        store_.Register(c.name, "Global", c.type);
        std::string text;
        uint32_t n = 0;
        std::vector<uint8_t> blob;
        // All three getters are tried on each option, though one alone fits the declared type. The
        // mismatch must still be logged once over the three calls.
        EXPECT_FALSE(store_.GetString(c.name, &text));
        EXPECT_FALSE(store_.GetInt(c.name, &n));
        EXPECT_FALSE(store_.GetBinary(c.name, &blob));
        const std::string logged = GetLogWnd()->TextSince(log_before, &log_before);
        EXPECT_NE(logged.find(std::string("Global\\") + c.name), std::string::npos) << logged;
        // The first and last occurrence are at the same position when the phrase appears no more
        // than once.
        EXPECT_EQ(logged.find("wrong type"), logged.rfind("wrong type")) << "logged once: " << logged;
    }
    // With a default, the default stands and replaces the foreign value at the next flush.
    PutRegistry("Global", "MachineGUID", RegValue::Dword(7));
    store_.RegisterString("MachineGUID", "Global", "DEFAULT", true);
    std::string text;
    // Succeeds where the options in the loop failed, because this one was declared with a default.
    // The number 7 is not turned into text.
    ASSERT_TRUE(store_.GetString("MachineGUID", &text));
    EXPECT_EQ(text, "DEFAULT");
}
