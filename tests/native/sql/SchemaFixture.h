// Shared helpers of the SQL tests: a temporary database file and a compact
// description of a table as SQLite reports it.
#pragma once

#include "shell/sql/SqlDatabase.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable failure output for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline SqlDatabase openDatabase(const QString &path)
{
    auto db = SqlDatabase::open(path);
    EXPECT_TRUE(db.has_value()) << qPrintable(db.error());
    return std::move(*db);
}

inline QJsonArray rows(SqlDatabase &db, const QString &sql, const QList<SqlValue> &values = {})
{
    auto result = db.select(sql, values);
    EXPECT_TRUE(result.has_value()) << qPrintable(sql) << ": " << qPrintable(result.error());
    return result.value_or(QJsonArray());
}

inline void exec(SqlDatabase &db, const QString &sql, const QList<SqlValue> &values = {})
{
    const auto result = db.execute(sql, values);
    ASSERT_TRUE(result.has_value()) << qPrintable(sql) << ": " << qPrintable(result.error());
}

inline QJsonValue scalar(SqlDatabase &db, const QString &sql, const QList<SqlValue> &values = {})
{
    const QJsonArray result = rows(db, sql, values);
    if (result.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    const QJsonObject row = result.first().toObject();
    return row.begin().value();
}
