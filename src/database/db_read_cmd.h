// CDBReadCmd: a database command that only reads. A waiting call for one may run it beside the
// database thread's work instead of queueing it behind posted writes (db_dispatch.h).
//
// Threading: Execute may run on the database thread or on a waiting caller's thread, at the
// same time as a command of the database thread; it fills only what its caller handed it
// (rows, texts, counts, the caller's own caches) and touches no state that the database
// thread's commands change without a lock of their own.
#pragma once

#include "core/live_cmd.h"

class CDBReadCmd : public CLiveCmd {
public:
    // False when this particular command writes after all (a lookup that makes what it misses).
    virtual bool ReadsOnly() const { return true; }
};
