// The data folder is made for its owner alone, or tightened when an older
// build made it with the umask's permissions; the owner's own bits stay.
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

} // namespace
