#include "core/settings_table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "core/log_window.h"
#include "core/password_hash.h"
#include "core/secret_vaults.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/xdg.h"
#include "support/settings_environment.h"
#include "support/test_support.h"

TEST(SettingsTable, TablesHaveTheirSizesAndNoDuplicateNames) {
    EXPECT_EQ(settings::GlobalOptions().size(), 9u);
    EXPECT_EQ(settings::UserOptions().size(), 95u);
    EXPECT_EQ(settings::ConfirmOptions().size(), 16u);
    std::set<std::string> names;
    for (const auto& d : settings::UserOptions()) EXPECT_TRUE(names.insert(d.name).second) << d.name;
    for (const auto& d : settings::ConfirmOptions()) EXPECT_TRUE(names.insert(d.name).second) << d.name;
}

TEST(SettingsTable, SampleRowsAreExact) {
    testsupport::ScopedHome home;
    const auto env = testsupport::TestEnvironment(home);
    CLiveOption user;
    ASSERT_TRUE(user.Open("Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF"));
    settings::DeclareUserOptions(user, env, {});
    struct Row {
        const char* name;
        uint32_t type;
        const char* text;  // nullptr: DWORD `number`; "<none>": no default
        uint32_t number;
    } rows[] = {
        {"PingUpdateFrequency", CLiveOption::kTypeDword, nullptr, 600},
        {"RequiredFindAlikeSignatureType", CLiveOption::kTypeString, "0001", 0},
        {"OnlineStatus", CLiveOption::kTypeString, "0000", 0},
        {"Version", CLiveOption::kTypeString, "1.5.0.7", 0},
        {"ISOLanguage", CLiveOption::kTypeString, "en", 0},
        {"LastImageTypeMap", CLiveOption::kTypeString, "000000000000000000000000000001", 0},
        {"LastSearchImageTypeMap", CLiveOption::kTypeString, "000000", 0},
        {"NetworkDirectoryURL", CLiveOption::kTypeString, "https://svc.test/Qarn/nd", 0},
        {"ServerURL", CLiveOption::kTypeString, "https://svc.test/Qarn/msh", 0},
        {"ThumbStyle", CLiveOption::kTypeDword, nullptr, 2},
        {"MaxPublicUpload", CLiveOption::kTypeDword, nullptr, 2000},
        {"ImageSelectMinColours", CLiveOption::kTypeDword, nullptr, 3},
        {"FileDeleteConfirm", CLiveOption::kTypeDword, nullptr, 1},
        {"InviteFwdAllowed", CLiveOption::kTypeDword, nullptr, 0},
        {"Username", CLiveOption::kTypeString, "<none>", 0},
        {"HTTPPort", CLiveOption::kTypeDword, "<none>", 0},
        {"WindowPosition", CLiveOption::kTypeBinary, "<none>", 0},
    };
    for (const auto& r : rows) {
        uint32_t type = 99;
        ASSERT_TRUE(user.GetType(r.name, &type)) << r.name;
        EXPECT_EQ(type, r.type) << r.name;
        if (r.text && std::string(r.text) == "<none>") {
            std::string s;
            uint32_t n;
            EXPECT_FALSE(r.type == CLiveOption::kTypeDword ? user.GetInt(r.name, &n) : user.GetString(r.name, &s))
                << r.name;
        } else if (r.text) {
            std::string s;
            ASSERT_TRUE(user.GetString(r.name, &s)) << r.name;
            EXPECT_EQ(s, r.text) << r.name;
        } else {
            uint32_t n = 0;
            ASSERT_TRUE(user.GetInt(r.name, &n)) << r.name;
            EXPECT_EQ(n, r.number) << r.name;
        }
    }
    std::string downloads;
    ASSERT_TRUE(user.GetString("DownloadDirectory", &downloads));
    EXPECT_EQ(downloads, home.home() + "/Documents/Tarvo Downloads");
}

TEST(SettingsTable, GlobalStoreMakesAMachineGuidOnceAndWritesItAtOnce) {
    testsupport::ScopedHome home;
    std::string first;
    {
        CLiveOption global;
        ASSERT_TRUE(global.Open("Software\\Qarn\\Tarvo\\1.5"));
        settings::DeclareGlobalOptions(global, testsupport::TestEnvironment(home));
        ASSERT_TRUE(global.GetString("MachineGUID", &first));
        EXPECT_EQ(first.size(), 32u);
        std::string code;
        ASSERT_TRUE(global.GetString("ProductCode", &code));
        EXPECT_EQ(code, "");
        // No flush here: the identity must already be on disk.
    }
    platform::RegistryDropCache();
    CLiveOption again;
    ASSERT_TRUE(again.Open("Software\\Qarn\\Tarvo\\1.5"));
    settings::DeclareGlobalOptions(again, testsupport::TestEnvironment(home));
    std::string second;
    ASSERT_TRUE(again.GetString("MachineGUID", &second));
    EXPECT_EQ(second, first);
}

TEST(SettingsTable, MachineGuidOfThePreviousVersionIsKept) {
    testsupport::ScopedHome home;
    platform::RegKey old;
    ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser, "Software\\Qarn\\Tarvo\\1.0\\Network", true, &old));
    old.SetValue("MachineGUID", platform::RegValue::String("AAAABBBBCCCCDDDDEEEEFFFF00001111"));
    ASSERT_TRUE(old.Save());
    CLiveOption global;
    ASSERT_TRUE(global.Open("Software\\Qarn\\Tarvo\\1.5"));
    settings::DeclareGlobalOptions(global, testsupport::TestEnvironment(home));
    std::string id;
    ASSERT_TRUE(global.GetString("MachineGUID", &id));
    EXPECT_EQ(id, "AAAABBBBCCCCDDDDEEEEFFFF00001111");
}

// A host named for the start (scripts/run, a trial service) replaces the stored addresses,
// where a built-in host only gives their defaults; a value that is not a host name is ignored.
TEST(SettingsTable, AChosenServiceHostSetsTheStoredAddressesAndABuiltInOneOnlyDefaultsThem) {
    testsupport::ScopedHome home;
    {
        CLiveOption global;
        ASSERT_TRUE(global.Open("Software\\Qarn\\Tarvo\\1.5"));
        settings::DeclareGlobalOptions(global, testsupport::TestEnvironment(home));
        global.SetString("ServerURL", "https://stored.test/Qarn/msh");
        global.Flush();
    }
    auto server_url = [](const settings::Environment& env) {
        platform::RegistryDropCache();
        CLiveOption global;
        EXPECT_TRUE(global.Open("Software\\Qarn\\Tarvo\\1.5"));
        settings::DeclareGlobalOptions(global, env);
        std::string directory, server;
        global.GetString("NetworkDirectoryURL", &directory);
        global.GetString("ServerURL", &server);
        global.Flush();
        return directory + " " + server;
    };
    // Another built-in host: the address never stored follows it, the stored one stays.
    settings::Environment env = testsupport::TestEnvironment(home);
    env.service_host = "other.test";
    EXPECT_EQ(server_url(env), "https://other.test/Qarn/nd https://stored.test/Qarn/msh");

    ASSERT_EQ(setenv("TARVO_SERVICE_HOST", "127.0.0.1:4433", 1), 0);
    env = settings::DefaultEnvironment();
    unsetenv("TARVO_SERVICE_HOST");
    EXPECT_TRUE(env.service_host_chosen);
    EXPECT_EQ(server_url(env), "https://127.0.0.1:4433/Qarn/nd https://127.0.0.1:4433/Qarn/msh");

    ASSERT_EQ(setenv("TARVO_SERVICE_HOST", "evil.test/x?", 1), 0);
    env = settings::DefaultEnvironment();
    unsetenv("TARVO_SERVICE_HOST");
    EXPECT_FALSE(env.service_host_chosen);
    EXPECT_EQ(server_url(env), "https://127.0.0.1:4433/Qarn/nd https://127.0.0.1:4433/Qarn/msh");
}

TEST(SettingsTable, ServiceHostNames) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"secure.tarvo.example", true}, {"127.0.0.1:8443", true}, {"[::1]:8443", true}, {"host-1", true},
        {"", false},  {"host:", false}, {"host:0", false}, {"host:65536", false}, {"a/b", false},
        {"user@host", false}, {"host?x", false}, {"host name", false}, {"-host", false}, {"[::1", false},
        {"https://host", false},
    };
    for (const auto& c : cases) EXPECT_EQ(settings::IsServiceHostName(c.text), c.ok) << c.text;
}

TEST(SettingsTable, BirthdayResetAndConfirmationRestore) {
    testsupport::ScopedHome home;
    const auto env = testsupport::TestEnvironment(home);
    CLiveOption user;
    ASSERT_TRUE(user.Open("Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF"));
    settings::DeclareUserOptions(user, env, {});
    std::vector<uint8_t> birthday;
    ASSERT_TRUE(user.GetBinary("UserBirthday", &birthday));
    EXPECT_EQ(birthday, std::vector<uint8_t>(16, 0));

    user.SetInt("FileDeleteConfirm", 0);
    user.SetInt("UserBirthdaySet", 1);
    const uint8_t day[16] = {0xD0, 7, 5, 0, 17};
    user.SetBinary("UserBirthday", day, sizeof day);
    user.Flush();
    user.Close();
    platform::RegistryDropCache();

    ASSERT_TRUE(user.Open("Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF"));
    settings::DeclareUserOptions(user, env, {});
    ASSERT_TRUE(user.GetBinary("UserBirthday", &birthday));
    EXPECT_EQ(birthday, std::vector<uint8_t>(day, day + 16)) << "a set birthday stays";
    uint32_t v = 9;
    ASSERT_TRUE(user.GetInt("FileDeleteConfirm", &v));
    EXPECT_EQ(v, 0u);
    settings::DeclareConfirmOptions(user, false);
    ASSERT_TRUE(user.GetInt("FileDeleteConfirm", &v));
    EXPECT_EQ(v, 1u);
}

TEST(SettingsTable, DefaultFoldersAreMadeEvenWhenTheOptionPointsElsewhere) {
    testsupport::ScopedHome home;
    const auto env = testsupport::TestEnvironment(home);
    CLiveOption user;
    ASSERT_TRUE(user.Open("Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF"));
    settings::DeclareUserOptions(user, env, {});
    user.SetString("DownloadDirectory", home.home() + "/elsewhere");
    user.Flush();
    user.Close();
    std::filesystem::remove_all(home.home() + "/Documents");
    platform::RegistryDropCache();
    ASSERT_TRUE(user.Open("Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF"));
    settings::DeclareUserOptions(user, env, {});
    EXPECT_TRUE(platform::IsDirectory(home.home() + "/Documents/Tarvo Downloads"));
    EXPECT_TRUE(platform::IsDirectory(home.home() + "/Documents/Tarvo Pictures"));
    std::string dir;
    ASSERT_TRUE(user.GetString("DownloadDirectory", &dir));
    EXPECT_EQ(dir, home.home() + "/elsewhere");
}

TEST(SettingsTable, AdultPasswordIsKeptOnlyAsASaltedHash) {
    testsupport::ScopedHome home;
    CLiveOption user;
    ASSERT_TRUE(user.Open("Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF"));
    settings::DeclareUserOptions(user, testsupport::TestEnvironment(home), {});
    EXPECT_FALSE(settings::HasShowAdultPassword(user));
    EXPECT_TRUE(settings::CheckShowAdultPassword(user, "anything")) << "no password set";
    settings::SetShowAdultPassword(user, "s3cret");
    std::string stored;
    ASSERT_TRUE(user.GetString("ShowAdultPassword", &stored));
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_TRUE(settings::CheckShowAdultPassword(user, "s3cret"));
    EXPECT_FALSE(settings::CheckShowAdultPassword(user, "S3cret"));
    std::string again;
    settings::SetShowAdultPassword(user, "s3cret");
    user.GetString("ShowAdultPassword", &again);
    EXPECT_NE(again, stored) << "salted";
    settings::SetShowAdultPassword(user, "");
    EXPECT_FALSE(settings::HasShowAdultPassword(user));
}

TEST(SecretVaults, PrivateKeyFileIsPkcs8PemReadableOnlyByTheUser) {
    testsupport::TempDir dir;
    KeyFileVault vault(dir.File("profile/private-key.pem"));
    std::vector<uint8_t> value;
    EXPECT_FALSE(vault.Read(&value));
    std::string body(150, 'A');
    body[149] = '=';
    std::vector<uint8_t> v(body.begin(), body.end());
    v.push_back(0);
    ASSERT_TRUE(vault.Write(v));
    std::string text = testsupport::ReadFile(vault.path());
    EXPECT_EQ(text.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_NE(text.find("\n-----END PRIVATE KEY-----\n"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat(vault.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(vault.Read(&value));
    EXPECT_EQ(value, v);
}

TEST(SecretVaults, PasswordGoesToTheSecretStoreAndLeavesTheFile) {
    testsupport::ScopedHome home;
    testsupport::FakeSecretStore secrets;
    platform::RegKey section;
    ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser,
                                       "Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF\\Profile", true,
                                       &section));
    section.SetValue("Password", platform::RegValue::String("old-plain"));  // left by an earlier run
    SecretStoreVault vault(&secrets, "ACCOUNT", section, "Password");
    std::vector<uint8_t> v;
    ASSERT_TRUE(vault.Read(&v));
    EXPECT_STREQ(reinterpret_cast<char*>(v.data()), "old-plain");
    ASSERT_TRUE(vault.Write(v));
    EXPECT_EQ(secrets.kept["ACCOUNT"], "old-plain");
    platform::RegValue left;
    EXPECT_FALSE(section.GetValue("Password", &left)) << "moved out of the settings file";

    secrets.up = false;  // no secret service: the private settings file keeps it
    std::string pw = "new";
    ASSERT_TRUE(vault.Write(std::vector<uint8_t>(pw.c_str(), pw.c_str() + 4)));
    EXPECT_TRUE(section.GetValue("Password", &left));
}

TEST(PasswordHash, VerifiesAndRejects) {
    std::string h;
    ASSERT_TRUE(core::HashPassword("pässword", &h));
    EXPECT_EQ(h.rfind("pbkdf2-sha256$600000$", 0), 0u) << h;
    EXPECT_FALSE(core::PasswordNeedsRehash(h));
    EXPECT_TRUE(core::VerifyPassword(h, "pässword"));
    EXPECT_FALSE(core::VerifyPassword(h, "password"));
    EXPECT_FALSE(core::VerifyPassword("pbkdf2-sha256$x$00$00", "x"));
    EXPECT_FALSE(core::VerifyPassword("pbkdf2-sha256$99999999999$00$00", "x"));
    EXPECT_TRUE(core::VerifyPassword("plain", "plain")) << "an older plain value still opens";
}

TEST(PasswordHash, OlderHashesStillVerifyAndNoHashWithoutARandomSalt) {
    // Made with another PBKDF2 implementation: 100,000 iterations, as earlier versions stored.
    const std::string older =
        "pbkdf2-sha256$100000$00112233445566778899AABBCCDDEEFF$"
        "C1901B4BBF8AF9F5BE2B7B68C93885436E9EC8D4D2A29195BC549CB96731265C";
    EXPECT_TRUE(core::VerifyPassword(older, "old-secret"));
    EXPECT_FALSE(core::VerifyPassword(older, "old-secreT"));
    EXPECT_TRUE(core::PasswordNeedsRehash(older));
    EXPECT_TRUE(core::PasswordNeedsRehash("plain"));

    platform::TEST_SetRandomFailure(true);
    std::string h = "untouched";
    EXPECT_FALSE(core::HashPassword("x", &h));
    EXPECT_EQ(h, "untouched");
    platform::TEST_SetRandomFailure(false);
}

TEST(SettingsTable, AdultPasswordIsRehashedOnTheFirstGoodCheck) {
    testsupport::ScopedHome home;
    const std::string older =
        "pbkdf2-sha256$100000$00112233445566778899AABBCCDDEEFF$"
        "C1901B4BBF8AF9F5BE2B7B68C93885436E9EC8D4D2A29195BC549CB96731265C";
    struct Case {
        const char* stored;
        const char* right;
    } cases[] = {{"plain-old", "plain-old"}, {older.c_str(), "old-secret"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        CLiveOption user;
        ASSERT_TRUE(user.Open("Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF"));
        user.RegisterString("ShowAdultPassword", "Images", "", true);
        user.SetString("ShowAdultPassword", c.stored);
        std::string stored;
        EXPECT_FALSE(settings::CheckShowAdultPassword(user, "wrong"));
        ASSERT_TRUE(user.GetString("ShowAdultPassword", &stored));
        EXPECT_EQ(stored, c.stored) << "a failed check changes nothing";
        EXPECT_TRUE(settings::CheckShowAdultPassword(user, c.right));
        ASSERT_TRUE(user.GetString("ShowAdultPassword", &stored));
        EXPECT_EQ(stored.rfind("pbkdf2-sha256$600000$", 0), 0u) << stored;
        EXPECT_TRUE(settings::CheckShowAdultPassword(user, c.right)) << "the new hash opens it";

        // Without a random source nothing is set: the old value stays, not a zero-salt hash.
        platform::TEST_SetRandomFailure(true);
        EXPECT_FALSE(settings::SetShowAdultPassword(user, "another"));
        platform::TEST_SetRandomFailure(false);
        std::string after;
        ASSERT_TRUE(user.GetString("ShowAdultPassword", &after));
        EXPECT_EQ(after, stored);
    }
}

TEST(SecretVaults, AnExistingKeyFileIsNeverReplacedOrRemoved) {
    testsupport::TempDir dir;
    KeyFileVault vault(dir.File("profile/private-key.pem"));
    auto value = [](const std::string& body) {
        std::vector<uint8_t> v(body.begin(), body.end());
        v.push_back(0);
        return v;
    };
    ASSERT_TRUE(vault.Write(value("FIRSTKEY")));
    const std::string kept = testsupport::ReadFile(vault.path());
    EXPECT_TRUE(vault.Write(value("FIRSTKEY"))) << "writing back the same key is no change";
    EXPECT_FALSE(vault.Write(value("OTHERKEY")));
    EXPECT_FALSE(vault.Write(value("")));
    EXPECT_EQ(testsupport::ReadFile(vault.path()), kept);

    // What cannot be a key file is refused at once, never waited on, and still never replaced.
    KeyFileVault fifo(dir.File("fifo.pem"));
    ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0);
    std::vector<uint8_t> v;
    EXPECT_FALSE(fifo.Read(&v));
    EXPECT_TRUE(KeyFileVault::Exists(fifo.path()));
    EXPECT_FALSE(fifo.Write(value("NEWKEY")));
    KeyFileVault zero(dir.File("zero.pem"));
    ASSERT_EQ(symlink("/dev/zero", zero.path().c_str()), 0);
    EXPECT_FALSE(zero.Read(&v));
}

TEST(SecretVaults, WithoutASecretStoreThePasswordStaysInThePrivateFileAndTheLogSaysSoOnce) {
    testsupport::ScopedHome home;
    platform::RegKey section;
    const std::string key = "Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF";
    ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser, key + "\\Profile", true, &section));
    SecretStoreVault::TEST_ResetFileNotice();
    std::uint64_t log_before = 0;
    GetLogWnd()->TextSince(0, &log_before);
    SecretStoreVault vault(nullptr, "ACCOUNT", section, "Password");
    std::string pw = "pw";
    ASSERT_TRUE(vault.Write(std::vector<uint8_t>(pw.c_str(), pw.c_str() + 3)));
    ASSERT_TRUE(vault.Write(std::vector<uint8_t>(pw.c_str(), pw.c_str() + 3)));
    std::vector<uint8_t> v;
    ASSERT_TRUE(vault.Read(&v));
    EXPECT_STREQ(reinterpret_cast<char*>(v.data()), "pw");
    const std::string file = platform::RegistryFileFor(platform::RegRoot::kCurrentUser, key);
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string logged = GetLogWnd()->TextSince(log_before, &log_before);
    const std::string notice = "No secret store is running";
    ASSERT_NE(logged.find(notice), std::string::npos) << logged;
    EXPECT_EQ(logged.find(notice), logged.rfind(notice)) << "said once";
    EXPECT_NE(logged.find(file), std::string::npos) << logged;
    EXPECT_EQ(logged.find("pw\n"), std::string::npos) << "never the password itself";
}
