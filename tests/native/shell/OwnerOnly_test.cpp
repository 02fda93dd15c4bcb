// The data folder and the private files are made for their owner alone, or
// tightened when an older build made them with the umask's permissions; the
// owner's own bits stay, and so do the locks the process holds on a file.
#include "LockProbe.h"
#include "shell/core/OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>


#include <sys/stat.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat status;
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << qPrintable(path);
    return status.st_mode & 07777;
}

struct FolderCase {
    const char *name;
    int before;   // -1: missing, with its parent
    mode_t after;
};

TEST(OwnerOnlyFolder, IsMadeOrTightenedForItsOwnerAlone)
{
    const mode_t saved = ::umask(022);
    QTemporaryDir dir;
    const FolderCase cases[] = {
        {"new/com.nubro.corvik-note", -1, 0700},
        {"shared", 0755, 0700},
        {"traversable", 0711, 0700},
        {"group", 0770, 0700},
        {"read-only", 0555, 0500},
        {"private", 0700, 0700},
    };
    for (const FolderCase &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.before >= 0) {
            ASSERT_TRUE(QDir().mkdir(path));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.before)), 0);
        }
        const auto made = makeOwnerOnlyFolder(path);
        EXPECT_TRUE(made.has_value()) << c.name << ": " << qPrintable(made.error());
        EXPECT_EQ(modeOf(path), c.after) << c.name;
    }
    ::umask(saved);

    const QString file = dir.filePath(QStringLiteral("a file"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    const auto refused = makeOwnerOnlyFolder(file);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), file + QStringLiteral(" is not a folder"));
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(OwnerOnlyFile, IsCreatedWholeOrAnExistingFileIsKept)
{
    const mode_t saved = ::umask(022);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secret.key"));
    ASSERT_TRUE(createOwnerOnlyFile(path, "first").has_value());
    EXPECT_EQ(contentsOf(path), QByteArray("first"));
    EXPECT_EQ(modeOf(path), mode_t(0600));
    // One made meanwhile by another process wins over a later one.
    ASSERT_TRUE(createOwnerOnlyFile(path, "second").has_value());
    EXPECT_EQ(contentsOf(path), QByteArray("first"));
    // Nothing is left beside it.
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("secret.key")});

    const QString nowhere = dir.filePath(QStringLiteral("missing/secret.key"));
    const auto refused = createOwnerOnlyFile(nowhere, "x");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().startsWith(QStringLiteral("cannot create ") + nowhere)) << qPrintable(refused.error());
    ::umask(saved);
}

// Closing any descriptor of a file drops every POSIX lock the process holds
// on it: making a locked file private must not open it.
TEST(OwnerOnlyFile, MakingALockedFilePrivateKeepsTheLock)
{
    const mode_t saved = ::umask(022);
    QTemporaryDir dir;
    struct Case {
        const char *name;
        mode_t before;
    };
    for (const Case &c : {Case{"shared.db", 0644}, Case{"private.db", 0600}}) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(::fchmod(file.handle(), c.before), 0);
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kSqliteSharedFirst;
        lock.l_len = kSqliteSharedSize;
        ASSERT_EQ(::fcntl(file.handle(), F_SETLK, &lock), 0);
        ASSERT_TRUE(holdsReadLock(path)) << c.name;
        const auto made = makeOwnerOnlyFile(path);
        EXPECT_TRUE(made.has_value()) << c.name << ": " << qPrintable(made.error());
        EXPECT_EQ(modeOf(path), mode_t(0600)) << c.name;
        EXPECT_TRUE(holdsReadLock(path)) << c.name;
    }
    // A missing one is made empty.
    const QString fresh = dir.filePath(QStringLiteral("fresh.db"));
    ASSERT_TRUE(makeOwnerOnlyFile(fresh).has_value());
    EXPECT_EQ(modeOf(fresh), mode_t(0600));
    EXPECT_EQ(contentsOf(fresh), QByteArray());
    ::umask(saved);
}

} // namespace
