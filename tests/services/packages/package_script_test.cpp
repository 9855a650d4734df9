/*
 * Checks package scripts from the outside: actions are built or loaded, then run for a named step.
 * A script comes from a token stream whose tokens end in |*, from an ini file, or from AddAction,
 * and Run picks the action whose name matches the step in its ScriptRunContext. What is refused
 * matters here as much as what works, because a script can name functions to call and files to
 * write.
 */
#include "services/packages/package_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "test_support.h"

namespace {

using services::CKorvaneScript;
using services::ScriptAction;
using services::ScriptParameter;
using VantrelScriptedPackage::ScriptRunContext;

ScriptParameter Text(const std::string& text) {
    ScriptParameter p;
    p.type = services::kParamText;
    p.text = text;
    return p;
}

TEST(PackageScriptTest, TokenStreamRoundTrip) {
    CKorvaneScript script;
    // The text holds the terminator itself, a doubled bar and a bar at its very end, the places
    // where a reader could stop too early. Saved, the last bar becomes || and the terminator
    // follows, giving |||*. The reader must take the pair as one bar and only then see |* as the
    // end.
    ScriptAction action{"Click", "$", "KVAction_GoURL", {Text("a|*b||c|"), {}, {}}};
    action.parameters[1].type = services::kParamInt;
    action.parameters[1].integer = 42;
    action.parameters[2].type = services::kParamPayloadLen;
    script.AddAction(action);
    std::ostringstream out;
    ASSERT_TRUE(script.Save(out));
    // The bars of the text are doubled before the terminator.
    EXPECT_NE(std::string::npos, out.str().find("a||*b||||c|||*"));

    CKorvaneScript back;
    std::istringstream in(out.str());
    ASSERT_TRUE(back.Load(in));
    ASSERT_EQ(1u, back.actions().size());
    EXPECT_EQ("a|*b||c|", back.actions()[0].parameters[0].text);
    EXPECT_EQ(42, back.actions()[0].parameters[1].integer);
    EXPECT_EQ(services::kParamPayloadLen, back.actions()[0].parameters[2].type);
}

TEST(PackageScriptTest, BadTokenStreamsAreRefused) {
    const std::string too_long_name = std::string(32, 'n');
    // Each stream goes wrong at one token. The second token is the number of actions, so the last
    // row must fail on that number alone, with no action after it.
    const char* cases[] = {
        "2|*",                              // a "1" missing
        "1|*1|*1|*Click|*$|*f|*1|*1|*9|*",  // unknown parameter type
        "1|*99999999|*",                    // more actions than a script holds
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        CKorvaneScript script;
        std::istringstream in(text);
        EXPECT_FALSE(script.Load(in));
    }
    // A token longer than its field.
    CKorvaneScript script;
    // The long name stands where Click stood above, and the stream ends after a 0 with no
    // parameter tokens, so an unknown parameter type cannot be what refuses it.
    std::istringstream in("1|*1|*1|*" + too_long_name + "|*$|*f|*0|*");
    EXPECT_FALSE(script.Load(in));
}

TEST(PackageScriptTest, ParameterForms) {
    struct Case {
        const char* value;
        bool ok;
        int type;
    } cases[] = {
        {"123", true, services::kParamInt},
        {"1.5", true, services::kParamReal},
        {"-5", false, 0},
        {"\"hello\"", true, services::kParamText},
        {"payload_len", true, services::kParamPayloadLen},
        {"package_file", true, services::kParamPackageFile},
        {"word", false, 0},
    };
    // Digits alone give an integer and a decimal point makes a real, but -5 is refused. An
    // unquoted word passes only when it is a known name, as payload_len is and word is not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ScriptParameter p;
        ASSERT_EQ(c.ok, services::ParseScriptParameter(c.value, &p));
        if (c.ok) {
            EXPECT_EQ(c.type, p.type);
        }
    }
    ScriptParameter quoted;
    services::ParseScriptParameter("\"hello\"", &quoted);
    EXPECT_EQ("hello", quoted.text);
    // Expansion replaces the macros and leaves the backslash as it stands; turning it into a
    // folder separator happens later, when extract writes.
    EXPECT_EQ("/data/pkg\\x.txt:ID",
              services::ExpandScriptMacros("$HOSTDIR$\\x.txt:$CLIENTGUID$", "ID", "/data/pkg"));
}

TEST(PackageScriptTest, RunsOnlyTheProgramsOwnActions) {
    std::vector<std::string> calls;
    services::RegisterScriptExport("_TestHistory",
                                   [&](const std::string& client, const std::vector<services::ScriptArg>&) {
                                       calls.push_back("history:" + client);
                                       return 0;
                                   });
    services::RegisterBuiltInScriptExports();

    CKorvaneScript script;
    // KVAction_Call takes the name of the export from its first parameter, so this action reaches
    // the lambda above through a second lookup.
    script.AddAction({"Click", "$", "KVAction_Call", {Text("_TestHistory")}});
    script.AddAction({"Foreign", "evil.so", "Boom", {Text("x")}});
    script.AddAction({"Bare", "$", "KVAction_Call", {}});
    script.AddAction({"Missing", "$", "NoSuchExport", {}});

    ScriptRunContext context;
    context.client_id = "ME";
    context.step = "CLICK";  // steps are found without regard to case
    EXPECT_EQ(0, script.Run(context, nullptr));
    EXPECT_EQ(std::vector<std::string>{"history:ME"}, calls);

    context.step = "Foreign";
    // Boom is not registered by this test either, yet the result is not the -1 of an unknown
    // function: a host other than $ has its own code.
    EXPECT_EQ(-5, script.Run(context, nullptr));
    context.step = "Bare";  // refused inside the action: nothing called
    // A 0 from Run does not show that an export ran. The call count does: it is still 1, from the
    // Click step.
    EXPECT_EQ(0, script.Run(context, nullptr));
    EXPECT_EQ(1u, calls.size());
    context.step = "Missing";
    EXPECT_EQ(-1, script.Run(context, nullptr));
    context.step = "Nothing";
    EXPECT_EQ(-2, script.Run(context, nullptr));
}

TEST(PackageScriptTest, ExtractWritesOnlyInsideThePackageFolder) {
    testsupport::TempDir dir;
    const std::string host = dir.File("pkg");
    std::filesystem::create_directory(host);
    const std::string payload = "payload bytes";

    // The rows share one folder and run in order. The second creates pkg/sub, so the later path
    // through sub and back out leads over a folder that exists, and its refusal cannot be put down
    // to a missing one.
    struct Case {
        const char* folder;
        const char* name;
        int result;
        const char* written;  // relative to the temp folder, or null
    } cases[] = {
        {"$HOSTDIR$", "a.txt", 0, "pkg/a.txt"},
        {"$HOSTDIR$\\sub", "b.txt", 0, "pkg/sub/b.txt"},
        {"$HOSTDIR$\\..", "evil.txt", -1, nullptr},
        {"$HOSTDIR$\\sub\\..\\..", "evil.txt", -1, nullptr},
        {"$HOSTDIR$", "..\\evil.txt", -1, nullptr},
        {"/tmp", "evil.txt", -1, nullptr},
        {"$HOSTDIR$\\missing\\deeper", "c.txt", -1, nullptr},  // one level only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + std::string(" ") + c.name);
        CKorvaneScript script;
        // The extract action works with host and function empty; its parameters are the folder and
        // the file name.
        script.AddAction({"extract", "", "", {Text(c.folder), Text(c.name)}});
        ScriptRunContext context;
        context.step = "Extract";
        context.host_dir = host;
        // The context holds a bare pointer and a length, so payload must outlive Run.
        context.payload = reinterpret_cast<const std::uint8_t*>(payload.data());
        context.payload_length = payload.size();
        EXPECT_EQ(c.result, script.Run(context, nullptr));
        if (c.written) {
            EXPECT_EQ(payload, testsupport::ReadFile(dir.File(c.written)));
        }
    }
    // The three rows with .. in them would have landed here, beside pkg.
    EXPECT_FALSE(std::filesystem::exists(dir.File("evil.txt")));
    EXPECT_FALSE(std::filesystem::exists(host + "/missing"));
}

TEST(PackageScriptTest, IniAuthoringForm) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("s.ini"),
                           "[Other]\nhost=x\n[Action.Click]\nhost=$\nfunction=KVAction_GoURL\n"
                           "Parameter0=\"https://example.test/\"\nParameter1=7\n"
                           "[action.extract]\nParameter0=\"$HOSTDIR$\"\nParameter1=\"f.bin\"\n");
    CKorvaneScript script;
    ASSERT_TRUE(script.LoadIni(dir.File("s.ini")));
    // Three sections give two actions: [Other] has a host key but no Action prefix, while
    // [action.extract] counts in spite of its lower case.
    ASSERT_EQ(2u, script.actions().size());
    EXPECT_TRUE(script.HasAction("CLICK"));
    EXPECT_EQ(2u, script.actions()[0].parameters.size());

    // Extract needs both a folder and a file name, so a single parameter fails the whole load
    // instead of waiting for Run.
    testsupport::WriteFile(dir.File("bad.ini"), "[Action.extract]\nParameter0=\"only one\"\n");
    CKorvaneScript bad;
    EXPECT_FALSE(bad.LoadIni(dir.File("bad.ini")));
}

}  // namespace
