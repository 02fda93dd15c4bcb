/*
 * Splits a long id list over several statements, since SQLite limits how many values one statement
 * can bind.
 */
#include "RowsById.h"

#include <algorithm>

namespace semantic {

namespace {

constexpr std::size_t kIdsPerStatement = 500;

} // namespace

Result<> forEachRowOf(SqlDatabase &db, const QString &sql, const std::vector<qint64> &ids,
                      const std::function<void(const SqlRow &row)> &onRow)
{
    // 1,100 ids run as groups of 500, 500 and 100; an empty list runs nothing and succeeds. The
    // first failing group ends the loop, after earlier groups' rows have reached `onRow`.
    for (std::size_t at = 0; at < ids.size(); at += kIdsPerStatement) {
        const std::size_t count = std::min(kIdsPerStatement, ids.size() - at);
        QList<SqlValue> values;
        QStringList marks;
        for (std::size_t i = 0; i < count; ++i) {
            values.append(ids[at + i]);
            marks.append(QStringLiteral("?"));
        }
        if (const auto ran = db.forEachRow(sql.arg(marks.join(QStringLiteral(", "))), values, onRow); !ran)
            return ran;
    }
    return {};
}

} // namespace semantic
