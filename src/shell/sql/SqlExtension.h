// Further commands of the SQL facility that keep their own state beside one
// loaded database, reached as "plugin:sql|<command>" with its `db` URL. An
// extension is made at the first such call on a database and dropped when
// the database closes; it runs on the facility's thread, in turn with the
// page's statements, so it sees the connection as they leave it. It may
// answer a call later, from that thread's event loop, so that a long read
// done elsewhere does not hold the page's statements.
#pragma once

#include "SqlDatabase.h"
#include "../core/CommandCall.h"

#include <QStringList>

#include <functional>
#include <memory>

class SqlExtension {
public:
    virtual ~SqlExtension() = default;
    // Answers one of the commands it was registered with, now or later
    // (call.respond()); a call still open when the extension is dropped is
    // answered then.
    virtual void run(const QString &command, const CommandCall &call) = 0;
};

// Makes the extension of one database; it may keep `db` for its lifetime.
using SqlExtensionFactory = std::function<std::unique_ptr<SqlExtension>(SqlDatabase &db)>;
