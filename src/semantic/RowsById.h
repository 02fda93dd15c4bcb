// Reads the rows of a list of ids, a group at a time.
#pragma once

#include "shell/sql/SqlDatabase.h"

#include <functional>
#include <vector>

namespace semantic {

// Runs `sql`, whose "%1" stands for a list of "?", once for each group of
// `ids` (a few hundred, well below SQLite's limit of bound values).
Result<> forEachRowOf(SqlDatabase &db, const QString &sql, const std::vector<qint64> &ids,
                      const std::function<void(const SqlRow &row)> &onRow);

} // namespace semantic
