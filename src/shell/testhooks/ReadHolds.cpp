#include "ReadHolds.h"

#ifdef NILK_TEST_HOOKS
#include <QDir>
#include <QFile>
#include <QThread>

#include <chrono>

void ReadHolds::afterRead(const QStringList &rels)
{
    const QString folder = qEnvironmentVariable("NILK_TEST_HOLD_READS");
    if (folder.isEmpty())
        return;
    // A test that forgets its hold must not keep the program waiting for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const QString &rel : rels) {
        const QString name = rel.section(QLatin1Char('/'), -1);
        const QString hold = QDir(folder).filePath(name + QStringLiteral(".hold"));
        if (!QFile::exists(hold))
            continue;
        QFile read(QDir(folder).filePath(name + QStringLiteral(".read")));
        if (read.open(QIODevice::WriteOnly))
            read.close();
        while (QFile::exists(hold) && std::chrono::steady_clock::now() < deadline)
            QThread::msleep(10);
    }
}
#else
void ReadHolds::afterRead(const QStringList &) {}
#endif
