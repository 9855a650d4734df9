// Private to the database library: the call-pattern steps shared by the picture-library
// DB functions (albums, files, folders, thumbnails, search).
//
// Every W and C function of these files reports the outcome of its command, not only that
// the wait was posted: RunAndWait hands back what the command's Execute returned, or 0 when
// the command could not be made, posted or waited for.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/live_cmd.h"
#include "database/db_cmd_support.h"
#include "database/db_dispatch.h"

namespace database::library {

// Runs a command and keeps its result for the poster, who waits for it. It reads only when
// the command it runs does.
class CResultOfCmd : public CDBReadCmd {
  public:
    CResultOfCmd(CLiveCmd* inner, int* result) : inner_(inner), result_(result) {}
    int Execute() override {
        int r = inner_ ? inner_->Execute() : 0;
        *result_ = r;
        return r;
    }
    bool ReadsOnly() const override {
        const auto* read = dynamic_cast<const CDBReadCmd*>(inner_.get());
        return read && read->ReadsOnly();
    }

  private:
    std::unique_ptr<CLiveCmd> inner_;
    int* result_;
};

// Variants W and C: posts `cmd` (owned from here on) at the tail of g_DBDispatch, waits,
// and returns its Execute result; 0 when it cannot be made, posted or waited for.
inline int RunAndWait(CLiveCmd* cmd) {
    if (!cmd) return 0;
    int result = 0;
    CResultOfCmd* wrapper = NewCmd<CResultOfCmd>(cmd, &result);
    if (!wrapper) {
        delete cmd;
        return 0;
    }
    return database::PostAndWait(wrapper) ? result : 0;
}

// Variant N: posts `cmd` at the tail; true when the queue took it (a refused command is
// deleted unrun).
inline bool PostNoWait(CLiveCmd* cmd) {
    return cmd && g_DBDispatch.Post(cmd);
}

}  // namespace database::library
