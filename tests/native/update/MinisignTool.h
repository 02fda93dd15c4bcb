// Key pairs and signatures made at test time with the minisign program, in a
// temporary folder; keys and signatures are handed over base64-encoded, as the
// configuration and the release description carry them.
#pragma once

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class MinisignTool {
public:
    enum class Algorithm { Prehashed, Legacy };

    MinisignTool()
    {
        const QString dir = m_dir.path();
        run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), dir + QStringLiteral("/key.pub"),
             QStringLiteral("-s"), dir + QStringLiteral("/key.sec")});
    }

    QString publicKey() const { return QString::fromLatin1(read(m_dir.path() + QStringLiteral("/key.pub")).toBase64()); }

    QString sign(const QString &file, Algorithm algorithm = Algorithm::Prehashed,
                 const QString &trustedComment = QStringLiteral("timestamp:1\tfile:package")) const
    {
        const QString signature = m_dir.path() + QStringLiteral("/signature.minisig");
        QStringList args{QStringLiteral("-S"), QStringLiteral("-s"), m_dir.path() + QStringLiteral("/key.sec"),
                         QStringLiteral("-m"), file, QStringLiteral("-x"), signature, QStringLiteral("-t"), trustedComment};
        if (algorithm == Algorithm::Legacy)
            args << QStringLiteral("-l");
        run(args);
        return QString::fromLatin1(read(signature).toBase64());
    }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

private:
    static void run(const QStringList &args)
    {
        QProcess process;
        process.start(QStringLiteral("minisign"), args);
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000)) << "minisign did not finish";
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    QTemporaryDir m_dir;
};
