// Package scripts: a package's named steps ("extract", "Click", "DoubleClick" ...) and the
// program's own actions that a step may call.
//
// CPackageScript is the script interface; CKorvaneScript is the one engine there is. Its
// authoring form is an INI file ("[Action.<name>]" with host, function, Parameter0...), its
// stored form (a package's script part) a token stream: each token's text with every '|'
// doubled, then "|*".
//
// Safety: a step runs only the program's own exported actions (host "$"), looked up in the
// name table below; an action naming any other library is refused (-5) and logged, so no
// code from a package is ever loaded. "extract" writes the payload only inside the package's
// own folder (the "$HOSTDIR$" of the run context) under a plain file name, replacing the
// file whole or not at all. The actions open only http and https addresses. Tokens longer
// than their field (name 31, host 259, function 63 characters) are refused.
//
// Threading: a script is filled once and then run from one thread at a time (the UI
// thread). The export table has its own lock and may be used from any thread. Ownership:
// the script owns its actions; the run context's payload is the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace VantrelScriptedPackage {

// What a step runs with.
struct ScriptRunContext {
    std::string client_id;
    std::string step;
    int value = 0;
    int value2 = 0;
    std::string package_file;
    int payload_type = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t payload_length = 0;
    // The package's own folder: "$HOSTDIR$", and the only place "extract" writes.
    std::string host_dir;
};

class CPackageScript {
  public:
    virtual ~CPackageScript() = default;
    virtual bool LoadIni(const std::string& path) = 0;
    virtual bool Save(std::ostream& out) const = 0;
    virtual bool Load(std::istream& in) = 0;
    // 0 done, -1 failed, -2 no such step, -5 an action names a foreign library.
    virtual int Run(const ScriptRunContext& context, int* result) = 0;
    virtual bool HasAction(const std::string& name) const = 0;
};

}  // namespace VantrelScriptedPackage

namespace services {

// One argument of an exported action: kind 0 text, 1 bytes, 2 integer, 3 real.
struct ScriptArg {
    int kind = 0;
    std::string text;
    const std::uint8_t* bytes = nullptr;
    std::int64_t integer = 0;
    float real = 0;
};
enum : int { kArgText = 0, kArgBytes = 1, kArgInt = 2, kArgReal = 3 };

// Parameter types of an action.
enum : int {
    kParamInt = 1,
    kParamText = 2,
    kParamReal = 3,
    kParamPayloadData = 5,
    kParamPayloadLen = 6,
    kParamPayloadType = 7,
    kParamPackageFile = 8,
};

struct ScriptParameter {
    int type = kParamInt;
    std::int64_t integer = 0;
    std::string text;
    float real = 0;
};

struct ScriptAction {
    std::string name;      // at most 31 characters
    std::string host;      // "$" for the program
    std::string function;  // at most 63 characters
    std::vector<ScriptParameter> parameters;
};

// The program's exported actions by name. The return value is the action's own result.
using ScriptExport = std::function<int(const std::string& client_id, const std::vector<ScriptArg>& args)>;
void RegisterScriptExport(const std::string& name, ScriptExport action);
// False when no export has that name (compared exactly).
bool FindScriptExport(const std::string& name, ScriptExport* out);
// Registers KVAction_Run, KVAction_GoURL, KVAction_Call, KVAction_EmbedURL,
// KVRedirect_GoURL and KVRedirect_EmbedURL. Idempotent.
void RegisterBuiltInScriptExports();

// Reads one INI parameter value; false for a value that is none of the forms.
bool ParseScriptParameter(const std::string& value, ScriptParameter* out);
// Replaces "$CLIENTGUID$", then "$HOSTDIR$", every occurrence.
std::string ExpandScriptMacros(const std::string& text, const std::string& client_id,
                               const std::string& host_dir);

class CKorvaneScript : public VantrelScriptedPackage::CPackageScript {
  public:
    // The longest token a stored script may hold (a script part is small).
    static constexpr std::size_t kMaxTokenLength = 64 * 1024;
    static constexpr std::size_t kMaxActions = 1024;
    static constexpr std::size_t kMaxParameters = 64;

    bool LoadIni(const std::string& path) override;
    bool Save(std::ostream& out) const override;
    bool Load(std::istream& in) override;
    int Run(const VantrelScriptedPackage::ScriptRunContext& context, int* result) override;
    bool HasAction(const std::string& name) const override;

    const std::vector<ScriptAction>& actions() const { return actions_; }
    void AddAction(ScriptAction action) { actions_.push_back(std::move(action)); }

  private:
    int Extract(const std::vector<ScriptArg>& args, const VantrelScriptedPackage::ScriptRunContext& context);
    std::vector<ScriptAction> actions_;
};

}  // namespace services

// The script factory pair, found by name in the export table as well.
VantrelScriptedPackage::CPackageScript* CreatePackageScript();
void DestroyPackageScript(VantrelScriptedPackage::CPackageScript* script);
