// One step of a database's schema, applied once, in version order, when the
// SQL facility opens that database.
#pragma once

#include <QByteArray>
#include <QString>

struct SchemaMigration {
    enum class Kind { Up };

    qint64 version = 0;
    QString description;
    // The script's exact bytes: its SHA-384 is recorded when it is applied
    // and compared on every later open.
    QByteArray sql;
    Kind kind = Kind::Up;
};
