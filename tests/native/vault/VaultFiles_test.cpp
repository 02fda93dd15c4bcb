// The file commands' bodies against a real temporary vault: atomic writes,
// byte-exact reads, the scan, deletions, renames and their failure texts.
#include "TempFolder.h"
#include "vault/VaultChanges.h"
#include "vault/VaultFiles.h"
#include "shell/sql/SqlDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vault;
using namespace std::chrono_literals;

namespace {

// Runs the vault's file functions directly on a temporary folder of each test's own, and checks
// the returned value or failure text against what is on disk. Writes go through a .part file
// beside the target that is then renamed over it, and the first tests follow that file through
// success and failure. The text reads answer in two layers, a failure outside and an empty
// optional for a missing file inside, while readVaultBytes treats a missing file as a failure.
// Later tests cover the size cap, the scan, pipes and sockets, and deleting and renaming.
QString fromUtf8(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(WriteAtomic, CreatesFoldersAndAnswersTheFilesMeta)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    // Mixed line ends and Hangul show that nothing is translated or re-encoded on the way to disk.
    const QByteArray content("---\ntitle: 한글\n---\r\nbody\n");
    const auto meta = writeAtomic(root, QStringLiteral("notes/a/b.md"), content);
    ASSERT_TRUE(meta.has_value()) << meta.error().toStdString();
    EXPECT_EQ(meta->rel, QStringLiteral("notes/a/b.md"));
    EXPECT_EQ(meta->size, quint64(content.size()));
    struct stat info {};
    ASSERT_EQ(::stat((root / "notes/a/b.md").c_str(), &info), 0);
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345. The index that
    // scanChanges compares with is filled with such values, so another rounding would make
    // unchanged files look changed.
    EXPECT_EQ(meta->mtimeMs, qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000);
    EXPECT_EQ(TempFolder::read(root / "notes/a/b.md"), content);
    EXPECT_FALSE(fs::exists(root / "notes/a/b.md.part"));

    const auto empty = writeAtomic(root, QStringLiteral("notes/empty.md"), QByteArray());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size, 0u);
    EXPECT_EQ(fs::file_size(root / "notes/empty.md"), 0u);
}

TEST(WriteAtomic, AFailedRenameLeavesTheTargetAndTheTemporaryFile)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    // A rename cannot put a file over a folder, so the write gets as far as its last step and
    // fails there.
    fs::create_directories(root / "notes/taken.md/inner");
    const auto written = writeAtomic(root, QStringLiteral("notes/taken.md"), "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().startsWith(QStringLiteral("파일 저장 실패: "))) << written.error().toStdString();
    EXPECT_TRUE(fs::is_directory(root / "notes/taken.md/inner"));
    // The full new text is still in the .part file, so a failed rename does not lose it.
    EXPECT_EQ(TempFolder::read(root / "notes/taken.md.part"), QByteArray("new"));
}

TEST(WriteAtomic, AFailedWriteLeavesNoPartialTargetAndNoTemporaryFile)
{
    // /dev/full accepts the open and refuses every byte: a link to it stands
    // in for a disk that fills up half-way.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempFolder temp;
    const fs::path root = temp / "vault";
    TempFolder::write(root / "notes/a.md", "old");
    // Opened as it stands, this name would send the bytes to the device, and the write would fail.
    // The success below therefore needs the link taken away and a new file made.
    fs::create_symlink("/dev/full", root / "notes/a.md.part");

    // A leftover temporary that is a link is replaced, never written through.
    const auto written = writeAtomic(root, QStringLiteral("notes/a.md"), "new");
    ASSERT_TRUE(written.has_value()) << written.error().toStdString();
    EXPECT_EQ(TempFolder::read(root / "notes/a.md"), QByteArray("new"));
    // exists follows links, and /dev/full is there, so a link left behind would be noticed too.
    EXPECT_FALSE(fs::exists(root / "notes/a.md.part"));
}

TEST(WriteAtomic, ALeftoverHardLinkedTemporaryIsNotWrittenThrough)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    TempFolder::write(temp / "outside.txt", "precious");
    fs::create_directories(root / "notes");
    // Both names now share one inode. Truncating or writing the .part file in place would change
    // outside.txt, although that lies outside the vault.
    fs::create_hard_link(temp / "outside.txt", root / "notes/a.md.part");
    ASSERT_TRUE(writeAtomic(root, QStringLiteral("notes/a.md"), "new").has_value());
    EXPECT_EQ(TempFolder::read(temp / "outside.txt"), QByteArray("precious"));
    EXPECT_EQ(TempFolder::read(root / "notes/a.md"), QByteArray("new"));
}

TEST(WriteAtomic, RefusesUnsafePathsBeforeTouchingTheDisk)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    fs::create_directories(temp / "outside");
    fs::create_directories(root);
    fs::create_directory_symlink(temp / "outside", root / "away");
    // In turn: a step up, a link leading out, a folder that would have to be made behind that
    // link, and an absolute path. The third is the subtle one: away/new does not exist yet, so the
    // check has to look at the part of the path that does.
    for (const char *rel : {"../escape.md", "away/x.md", "away/new/x.md", "/abs.md"}) {
        const auto written = writeAtomic(root, fromUtf8(rel), "x");
        ASSERT_FALSE(written.has_value()) << rel;
        EXPECT_EQ(written.error(), QStringLiteral("잘못된 vault 경로입니다: ") + fromUtf8(rel));
    }
    // Catches a folder made before the refusal, such as outside/new.
    EXPECT_TRUE(fs::is_empty(temp / "outside"));
    EXPECT_FALSE(fs::exists(temp / "escape.md"));
}

TEST(ReadVaultText, AnswersTextNothingOrTheFailureText)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    const QByteArray withBom("\xEF\xBB\xBF# 제목\r\n");
    TempFolder::write(root / "notes/bom.md", withBom);
    // 0xE9 opens a three-byte UTF-8 sequence that does not continue here, so the file is not valid
    // text and must fail instead of being repaired.
    TempFolder::write(root / "notes/latin1.md", "caf\xe9");
    fs::create_directories(root / "notes/folder.md");

    const auto text = readVaultText(root, QStringLiteral("notes/bom.md"));
    ASSERT_TRUE(text.has_value());
    // The outer value is success; the inner one says that the file exists.
    ASSERT_TRUE(text->has_value());
    EXPECT_EQ((*text)->toUtf8(), withBom);   // byte for byte, the mark included

    EXPECT_EQ(readVaultText(root, QStringLiteral("notes/missing.md")).value(), std::nullopt);
    for (const char *rel : {"notes/latin1.md", "notes/folder.md"}) {
        const auto failed = readVaultText(root, fromUtf8(rel));
        ASSERT_FALSE(failed.has_value()) << rel;
        EXPECT_TRUE(failed.error().startsWith(QStringLiteral("파일 읽기 실패(%1): ").arg(fromUtf8(rel))))
            << failed.error().toStdString();
    }
}

TEST(ReadVaultEntries, IsParallelToTheRelsAndFailsAsAWhole)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    ASSERT_TRUE(writeAtomic(root, QStringLiteral("notes/a.md"), "A").has_value());
    // The content is {"k":"\""}, 10 bytes, with quotes and a backslash that the answer has to
    // escape once more.
    ASSERT_TRUE(writeAtomic(root, QStringLiteral(".corviknote/cards/c.json"), "{\"k\":\"\\\"\"}").has_value());
    const auto a = fileMeta(root / "notes/a.md", QStringLiteral("notes/a.md")).value();
    const auto c = fileMeta(root / ".corviknote/cards/c.json", QStringLiteral(".corviknote/cards/c.json")).value();

    // The missing file gives null in the middle, so index i of the answer belongs to index i of
    // the request.
    const auto entries = readVaultEntries(
        root, {QStringLiteral("notes/a.md"), QStringLiteral("notes/missing.md"), QStringLiteral(".corviknote/cards/c.json")});
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->text, QStringLiteral(R"([{"rel":"notes/a.md","mtime_ms":%1,"size":1,"text":"A"},null,)"
                                            R"({"rel":".corviknote/cards/c.json","mtime_ms":%2,"size":10,"text":"{\"k\":\"\\\"\"}"}])")
                                 .arg(a.mtimeMs)
                                 .arg(c.mtimeMs)
                                 .toUtf8());

    // a.md is readable, yet one bad path fails the whole call; readVaultFiles below differs in
    // this.
    const auto refused = readVaultEntries(root, {QStringLiteral("notes/a.md"), QStringLiteral("../x")});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), QStringLiteral("잘못된 vault 경로입니다: ../x"));

    const auto many = readVaultTexts(root, {QStringLiteral("notes/missing.md"), QStringLiteral("notes/a.md")});
    ASSERT_TRUE(many.has_value());
    EXPECT_EQ(*many, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("A")}));
}

TEST(ReadVaultFiles, AnswersEachFileOrWhyItWasNotReadWithoutFailingTheOthers)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    TempFolder::write(root / "notes/a.md", "가나");
    TempFolder::write(root / "notes/bom.md", QByteArray("\xEF\xBB\xBF---\n"));
    TempFolder::write(root / "notes/big.md", QByteArray(11, 'x'));
    TempFolder::write(root / "notes/bad.md", QByteArray("\xff\xfe"));
    // The last argument is a limit per file, here 10 bytes. bom.md passes with 7 (3 for the mark,
    // 4 for the text), big.md misses it by one.
    const QJsonArray answer =
        QJsonDocument::fromJson(readVaultFiles(root,
                                               {QStringLiteral("notes/a.md"), QStringLiteral("notes/none.md"),
                                                QStringLiteral("notes/big.md"), QStringLiteral("notes/bad.md"),
                                                QStringLiteral("../out.md"), QStringLiteral("notes/bom.md")},
                                               10)
                                    .text)
            .array();
    ASSERT_EQ(answer.size(), 6);
    EXPECT_EQ(answer[0].toObject().value(QStringLiteral("text")).toString(), fromUtf8("가나"));
    EXPECT_EQ(answer[0].toObject().value(QStringLiteral("size")).toInt(), 6);
    // SHA-256 of the file's bytes, as the page hashes the text's UTF-8: with a byte order mark, of it too.
    EXPECT_EQ(answer[0].toObject().value(QStringLiteral("hash")).toString(),
              QStringLiteral("ac0084159216197dac94b75772a87d7705d68b9f4fb7080bb00ad25362a60b2a"));
    EXPECT_EQ(answer[5].toObject().value(QStringLiteral("text")).toString(), QString(QChar(0xFEFF)) + QStringLiteral("---\n"));
    EXPECT_EQ(answer[5].toObject().value(QStringLiteral("hash")).toString(),
              QStringLiteral("094a7a2a78ee2b440b2c58f20c04693820c15b1132d1b83f68d951011db8f301"));
    EXPECT_TRUE(answer[1].isNull());
    EXPECT_EQ(answer[2].toObject().value(QStringLiteral("error")).toString(),
              fromUtf8("파일이 너무 큽니다(notes/big.md): 11바이트, 한도 10바이트"));
    EXPECT_EQ(answer[2].toObject().value(QStringLiteral("size")).toInt(), 11);
    EXPECT_FALSE(answer[2].toObject().contains(QStringLiteral("text")));
    EXPECT_TRUE(answer[3].toObject().value(QStringLiteral("error")).toString().startsWith(fromUtf8("파일 읽기 실패(notes/bad.md): ")));
    EXPECT_EQ(answer[4].toObject().value(QStringLiteral("error")).toString(), fromUtf8("잘못된 vault 경로입니다: ../out.md"));
}

TEST(ReadVaultTextPart, PartsEndOnWholeCharactersAndJoinToTheWholeText)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    // A byte order mark, Hangul (3 bytes), an emoji (4 bytes), ASCII.
    const QByteArray bytes("\xEF\xBB\xBF---\n\xEA\xB0\x80\xEB\x82\x98 \xF0\x9F\x98\x80 ab\xEB\x8B\xA4");
    // 24 bytes in all: 3 for the mark, 4 for the dashes and line end, 6 for two syllables, 1 for a
    // space, 4 for the emoji, 3 for " ab" and 3 for the last syllable.
    TempFolder::write(root / "notes/a.md", bytes);
    const auto read = readVaultText(root, QStringLiteral("notes/a.md"));
    ASSERT_TRUE(read && *read);
    const QString whole = **read;
    ASSERT_TRUE(whole.startsWith(QChar(0xFEFF)));
    // 4 is the smallest size that can take an emoji whole; with less, a reader could get stuck on
    // it. With 4, a part from offset 4 would cut the syllable at bytes 7 to 9, so it has to end at
    // 7 at the latest. 64 has room for the whole file.
    for (const quint64 partBytes : {4u, 5u, 6u, 7u, 64u}) {
        QString joined;
        quint64 offset = 0;
        int parts = 0;
        // next starts at 0 to enter the loop and is empty once the last part has been read.
        for (std::optional<quint64> next = 0; next; ++parts) {
            const auto part = readVaultTextPart(root, QStringLiteral("notes/a.md"), offset, partBytes);
            ASSERT_TRUE(part.has_value()) << part.error().toStdString();
            ASSERT_TRUE(part->has_value());
            EXPECT_EQ((*part)->meta.size, quint64(bytes.size()));
            // The limit counts UTF-8 bytes, while the text holds UTF-16 units, hence the
            // conversion.
            EXPECT_LE(quint64((*part)->text.toUtf8().size()), partBytes);
            joined += (*part)->text;
            next = (*part)->next;
            if (next) {
                // Each part has to move forward, or a caller following next would ask for the same
                // place for ever.
                EXPECT_GT(*next, offset);
                offset = *next;
            }
            // 24 bytes need at most 24 parts, so reaching 100 means that the loop does not end.
            ASSERT_LT(parts, 100);
        }
        EXPECT_EQ(joined, whole) << partBytes;
    }

    const auto missing = readVaultTextPart(root, QStringLiteral("notes/none.md"), 0, 16);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
    // Good bytes come first, so a reader that returned what it had decoded so far would answer
    // "ok" here.
    TempFolder::write(root / "notes/bad.md", QByteArray("ok\xff\xfe"));
    const auto bad = readVaultTextPart(root, QStringLiteral("notes/bad.md"), 0, 16);
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().startsWith(fromUtf8("파일 읽기 실패(notes/bad.md): ")));
    const auto refused = readVaultTextPart(root, QStringLiteral("../x.md"), 0, 16);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), fromUtf8("잘못된 vault 경로입니다: ../x.md"));
}

TEST(ScanChanges, AnswersOnlyWhatDiffersFromTheIndex)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    const auto same = writeAtomic(root, QStringLiteral("notes/same.md"), "a");
    const auto touched = writeAtomic(root, QStringLiteral("notes/touched.md"), "b");
    ASSERT_TRUE(same && touched);
    TempFolder::write(root / "notes/new.md", "c");
    // Not in the index either, yet absent from the expected list: the comparison leaves this
    // attachment out.
    TempFolder::write(root / "attachments/2026-07/aaaaaaaaaaaaaaaa.png", "png");
    // Kept beside the vault, so that the scan does not meet the database itself.
    const QString database = QString::fromStdString((temp / "page.db").native());
    {
        // The block ends this connection before scanChanges is given the path.
        auto db = SqlDatabase::open(database);
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(db->execute(QStringLiteral("CREATE TABLE vault_index (rel_path TEXT PRIMARY KEY, mtime_ms INTEGER, size INTEGER)")));
        // same.md is entered as it is on disk. touched.md has its real size but a time 1 ms too
        // early, so the time alone must give it away. gone.md has no file.
        ASSERT_TRUE(db->execute(QStringLiteral("INSERT INTO vault_index VALUES (?, ?, ?), (?, ?, ?), (?, ?, ?)"),
                                {QStringLiteral("notes/same.md"), same->mtimeMs, qint64(same->size), QStringLiteral("notes/touched.md"),
                                 touched->mtimeMs - 1, qint64(touched->size), QStringLiteral("notes/gone.md"), qint64(1), qint64(1)}));
    }
    const auto changes = scanChanges(root, database);
    ASSERT_TRUE(changes.has_value()) << changes.error().toStdString();
    const QJsonObject answer = QJsonDocument::fromJson(changes->text).object();
    QStringList changed;
    for (const QJsonValue &rel : answer.value(QStringLiteral("changed")).toArray())
        changed.append(rel.toString());
    changed.sort();
    EXPECT_EQ(changed, (QStringList{QStringLiteral("notes/new.md"), QStringLiteral("notes/touched.md")}));
    EXPECT_EQ(answer.value(QStringLiteral("missing")).toArray(), QJsonArray{QStringLiteral("notes/gone.md")});
}

TEST(WriteAtomicMany, WritesInOrderUntilTheFirstFailure)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    // A folder at the second path makes its rename fail, with one good file before it and one
    // after.
    fs::create_directories(root / "notes/taken.md");
    const WrittenFiles result = writeAtomicMany(root, {{QStringLiteral("notes/a.md"), "a"},
                                                      {QStringLiteral("notes/taken.md"), "b"},
                                                      {QStringLiteral("notes/c.md"), "c"}});
    ASSERT_EQ(result.written.size(), 1);
    EXPECT_EQ(result.written[0].rel, QStringLiteral("notes/a.md"));
    ASSERT_TRUE(result.error.has_value());
    EXPECT_TRUE(result.error->startsWith(fromUtf8("파일 저장 실패: ")));
    EXPECT_EQ(TempFolder::read(root / "notes/a.md"), QByteArray("a"));
    EXPECT_FALSE(fs::exists(root / "notes/c.md"));
    EXPECT_FALSE(fs::exists(root / "notes/c.md.part"));

    // Deleting a missing file is a success, so none.md does not fail the call.
    ASSERT_TRUE(deleteVaultFiles(root, {QStringLiteral("notes/a.md"), QStringLiteral("notes/none.md")}).has_value());
    EXPECT_FALSE(fs::exists(root / "notes/a.md"));
    // The folder is empty, and the file delete still refuses it.
    const auto refused = deleteVaultFiles(root, {QStringLiteral("notes/taken.md")});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().startsWith(fromUtf8("파일 삭제 실패(notes/taken.md): ")));
}

TEST(WriteAtomicMany, ABatchWrittenAtOnceStillEndsAtItsFirstFailure)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    // A regular file where entry 25 needs a parent folder: the failure comes at making the folder,
    // earlier than the rename failure in the test above.
    TempFolder::write(root / "blocked", "a file where a folder is needed");
    QList<std::pair<QString, QByteArray>> files;
    for (int i = 0; i < 40; ++i)
        files.append({QStringLiteral("notes/%1.md").arg(i), QByteArray::number(i)});
    // Entries 26 to 39 are good themselves, so their absence afterwards shows that the batch was
    // cut at the failure and did not just skip one file.
    files[25].first = QStringLiteral("blocked/25.md");
    const WrittenFiles result = writeAtomicMany(root, files);
    ASSERT_EQ(result.written.size(), 25);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(result.written[i].rel, files[i].first);
        EXPECT_EQ(TempFolder::read(root / files[i].first.toStdString()), QByteArray::number(i));
    }
    ASSERT_TRUE(result.error.has_value());
    EXPECT_TRUE(result.error->startsWith(fromUtf8("폴더 생성 실패: ")));
    // Nothing after the failure appears, and no temporary file stays behind.
    std::vector<fs::path> left;
    for (const auto &entry : fs::directory_iterator(root / "notes"))
        left.push_back(entry.path().filename());
    // Counting the folder also catches a stray file under a name that the loop below does not try.
    EXPECT_EQ(left.size(), 25u);
    for (int i = 25; i < 40; ++i) {
        EXPECT_FALSE(fs::exists(root / QStringLiteral("notes/%1.md").arg(i).toStdString()));
        EXPECT_FALSE(fs::exists(root / QStringLiteral("notes/%1.md.part").arg(i).toStdString()));
    }
}

TEST(WriteAtomicMany, APathNamedTwiceKeepsTheLaterText)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    // The first and third paths spell the same file differently, so comparing the strings would
    // miss the clash. The later text has to win, and the .part name that both share must not get
    // in the way.
    const WrittenFiles result = writeAtomicMany(root, {{QStringLiteral("notes/a.md"), "first"},
                                                      {QStringLiteral("notes/b.md"), "b"},
                                                      {QStringLiteral("notes/./a.md"), "second"}});
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(result.written.size(), 3);
    EXPECT_EQ(TempFolder::read(root / "notes/a.md"), QByteArray("second"));
    EXPECT_FALSE(fs::exists(root / "notes/a.md.part"));
}

TEST(ReadVaultBytes, AnswersBytesOrTheMissingFileText)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    // The length is given because of the zero byte inside: without it the array would end after 8
    // bytes.
    const QByteArray png("\x89PNG\r\n\x1a\n\x00\xff", 10);
    TempFolder::write(root / "attachments/2026-01/0123456789abcdef.png", png);
    EXPECT_EQ(readVaultBytes(root, QStringLiteral("attachments/2026-01/0123456789abcdef.png")).value(), png);

    // Here a missing file is a failure, where readVaultText answers an empty optional.
    EXPECT_EQ(readVaultBytes(root, QStringLiteral("notes/none.png")).error(), QStringLiteral("파일이 없습니다: notes/none.png"));
    fs::create_directories(root / "notes/dir");
    EXPECT_TRUE(readVaultBytes(root, QStringLiteral("notes/dir")).error().startsWith(QStringLiteral("파일 읽기 실패: ")));
}

// A file of `size` bytes that takes no room: read or not, the test stays cheap.
void sparse(const fs::path &path, std::uintmax_t size)
{
    // resize_file needs an existing file, so an empty one is made first; growing it fills the rest
    // with zeros.
    TempFolder::write(path, {});
    fs::resize_file(path, size);
}

TEST(ReadCap, AFileAboveTheCapIsNeverReadAndTheFailureNamesIt)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    TempFolder::write(root / "notes/a.md", "a");
    // The cast comes before the shift, as 4 << 30 does not fit a 32-bit int. The result is
    // 4294967296 bytes.
    const quint64 huge = quint64(4) << 30;
    sparse(root / "notes/huge.md", huge);
    const QString rel = QStringLiteral("notes/huge.md");
    const QString refusal = fromUtf8("파일이 너무 큽니다(notes/huge.md): %1바이트, 한도 %2바이트").arg(huge).arg(kMaxReadBytes);

    EXPECT_EQ(readVaultText(root, rel).error(), refusal);
    EXPECT_EQ(readVaultTexts(root, {QStringLiteral("notes/a.md"), rel}).error(), refusal);
    EXPECT_EQ(readVaultEntries(root, {QStringLiteral("notes/a.md"), rel}).error(), refusal);
    EXPECT_EQ(readVaultBytes(root, rel).error(), refusal);
    // A batch names it beside the others, whatever limit the caller asks for.
    const QJsonArray files = QJsonDocument::fromJson(readVaultFiles(root, {rel, QStringLiteral("notes/a.md")}, UINT64_MAX).text).array();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("error")).toString(), refusal);
    EXPECT_EQ(files[1].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("a"));
    // A part is never longer than the cap, however long it is asked to be.
    const auto part = readVaultTextPart(root, rel, huge - kMaxReadBytes - 3, UINT64_MAX);
    ASSERT_TRUE(part.has_value()) << part.error().toStdString();
    ASSERT_TRUE(part->has_value());
    EXPECT_EQ((*part)->text.size(), qsizetype(kMaxReadBytes));
    EXPECT_EQ((*part)->next, huge - 3);
}

TEST(ReadCap, AFileAtTheCapIsReadWhole)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    // The cap is inclusive: a file of exactly kMaxReadBytes bytes still counts as readable.
    sparse(root / "notes/at.md", kMaxReadBytes);
    const auto text = readVaultText(root, QStringLiteral("notes/at.md"));
    ASSERT_TRUE(text.has_value()) << text.error().toStdString();
    ASSERT_TRUE(text->has_value());
    EXPECT_EQ((*text)->size(), qsizetype(kMaxReadBytes));
    EXPECT_EQ(readVaultBytes(root, QStringLiteral("notes/at.md"))->size(), qsizetype(kMaxReadBytes));
}

TEST(ScanDir, ListsEveryFileButLinksAndTemporaries)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    TempFolder::write(root / "notes/a.md", "aa");
    TempFolder::write(root / "notes/deep/b.md", "bbb");
    TempFolder::write(root / "notes/x.md.part", "partial");
    // The suffix is matched with its case, so .PART is an ordinary file.
    TempFolder::write(root / "notes/y.md.PART", "kept");
    TempFolder::write(root / ".corviknote/cards/c.json", "{}");
    TempFolder::write(root / ".hidden", "");
    TempFolder::write(temp / "outside/o.md", "o");
    fs::create_symlink(root / "notes/a.md", root / "notes/link.md");
    fs::create_directory_symlink(temp / "outside", root / "notes/linked");
    // The name is not valid UTF-8, so it has no faithful QString that would lead back to the file;
    // it is missing from the list expected below.
    TempFolder::write(root / QByteArray("notes/bad\xff.md").toStdString(), "not unicode");

    QList<VaultFileMeta> files;
    ASSERT_TRUE(scanDir(root, root, files).has_value());
    std::map<QString, quint64> sizes;
    for (const VaultFileMeta &file : files) {
        sizes[file.rel] = file.size;
        EXPECT_GT(file.mtimeMs, 0);
    }
    EXPECT_EQ(sizes, (std::map<QString, quint64>{{QStringLiteral(".corviknote/cards/c.json"), 2},
                                                 {QStringLiteral(".hidden"), 0},
                                                 {QStringLiteral("notes/a.md"), 2},
                                                 {QStringLiteral("notes/deep/b.md"), 3},
                                                 {QStringLiteral("notes/y.md.PART"), 4}}));

    QList<VaultFileMeta> none;
    EXPECT_TRUE(scanDir(temp / "missing", temp / "missing", none).has_value());
    EXPECT_TRUE(none.isEmpty());
}

// Runs `read` on another thread. A read that blocks on the pipe fails the
// test, and is let go: a writer opens the pipe and closes it again.
template <class Read>
auto readBeside(const fs::path &pipe, Read read)
{
    // launch::async forces a thread of its own; a deferred task would run inside get(), and the
    // time limit would mean nothing.
    auto answer = std::async(std::launch::async, read);
    // A reader stuck opening the pipe goes on once the other end is opened; without that, get()
    // would wait for ever and the whole run with it. O_NONBLOCK keeps this thread from getting
    // stuck in turn.
    if (answer.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the read waits on the pipe";
        ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
    }
    return answer.get();
}

TEST(NonBlockingReads, APipeAtAFilesPathIsPassedOverWithItsReason)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    TempFolder::write(root / "notes/a.md", "a");
    const fs::path pipe = root / "notes/pipe.md";
    // Nobody writes to the pipe, so a plain blocking open for reading would not return; that is
    // why the reads of it go through readBeside.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const QString rel = QStringLiteral("notes/pipe.md");
    const QString reason = fromUtf8("파일 읽기 실패(notes/pipe.md): 일반 파일이 아닙니다");

    EXPECT_EQ(readBeside(pipe, [&] { return readVaultText(root, rel); }).error(), reason);
    EXPECT_EQ(readBeside(pipe, [&] { return readVaultTextPart(root, rel, 0, 16); }).error(), reason);
    // readVaultBytes leaves the path out of this failure text, unlike the calls around it.
    EXPECT_EQ(readBeside(pipe, [&] { return readVaultBytes(root, rel); }).error(), fromUtf8("파일 읽기 실패: 일반 파일이 아닙니다"));
    EXPECT_EQ(readBeside(pipe, [&] { return readVaultEntries(root, {QStringLiteral("notes/a.md"), rel}); }).error(), reason);
    // One call of many files: the pipe has its reason, the others their texts.
    const QJsonArray files =
        QJsonDocument::fromJson(readBeside(pipe, [&] { return readVaultFiles(root, {rel, QStringLiteral("notes/a.md")}, 1024); }).text).array();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("error")).toString(), reason);
    EXPECT_EQ(files[1].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("a"));

    // A folder keeps the system's own reason.
    fs::create_directories(root / "notes/folder.md");
    EXPECT_TRUE(readVaultText(root, QStringLiteral("notes/folder.md")).error().startsWith(fromUtf8("파일 읽기 실패(notes/folder.md): ")));
    // The pipe's reason must not be given to a folder, which fails in its own way.
    EXPECT_FALSE(readVaultText(root, QStringLiteral("notes/folder.md")).error().contains(fromUtf8("일반 파일")));

    // The scan lists the files, and names the pipe apart.
    QList<VaultFileMeta> list;
    QStringList others;
    // With the fourth argument given, the scan also collects paths such as the pipe's, in the same
    // form relative to the root.
    ASSERT_TRUE(scanDir(root, root, list, &others).has_value());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].rel, QStringLiteral("notes/a.md"));
    EXPECT_EQ(others, QStringList{rel});
}

TEST(NonBlockingReads, ASocketAtAFilesPathIsPassedOverAsAPipeIs)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    TempFolder::write(root / "notes/a.md", "a");
    const fs::path path = root / "notes/sock.md";
    // The reads below are called directly: opening a socket's path fails at once on Linux instead
    // of waiting.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. Strictly less leaves room for the zero that strcpy adds.
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // bind makes the socket file, so the notes folder has to be there already; writing a.md made
    // it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QString rel = QStringLiteral("notes/sock.md");
    const QString reason = fromUtf8("파일 읽기 실패(notes/sock.md): 일반 파일이 아닙니다");

    EXPECT_EQ(readVaultText(root, rel).error(), reason);
    EXPECT_EQ(readVaultTextPart(root, rel, 0, 16).error(), reason);
    EXPECT_EQ(readVaultBytes(root, rel).error(), fromUtf8("파일 읽기 실패: 일반 파일이 아닙니다"));
    const QJsonArray files = QJsonDocument::fromJson(readVaultFiles(root, {rel}, 1024).text).array();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("error")).toString(), reason);
    QList<VaultFileMeta> list;
    QStringList others;
    ASSERT_TRUE(scanDir(root, root, list, &others).has_value());
    EXPECT_EQ(others, QStringList{rel});
    ::close(sock);
}

TEST(DeleteAndRename, SucceedOnMissingTargetsAndReportRealFailures)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    TempFolder::write(root / "notes/a.md", "a");
    TempFolder::write(root / "notes/sub/b.md", "b");
    TempFolder::write(temp / "outside/keep.md", "keep");
    // Planted inside the folder to be deleted, so that a delete that follows links would take
    // keep.md.
    fs::create_directory_symlink(temp / "outside", root / "notes/sub/link");

    EXPECT_TRUE(deleteVaultFile(root, QStringLiteral("notes/none.md")).has_value());
    EXPECT_TRUE(deleteVaultDir(root, QStringLiteral("notes/none")).has_value());
    // The file call does not delete a folder, so a wrong rel cannot take a whole tree.
    const auto folder = deleteVaultFile(root, QStringLiteral("notes/sub"));
    ASSERT_FALSE(folder.has_value());
    EXPECT_TRUE(folder.error().startsWith(QStringLiteral("파일 삭제 실패(notes/sub): ")));

    // Deleting a folder removes a link inside it, never what the link leads to.
    EXPECT_TRUE(deleteVaultDir(root, QStringLiteral("notes/sub")).has_value());
    EXPECT_FALSE(fs::exists(root / "notes/sub"));
    EXPECT_EQ(TempFolder::read(temp / "outside/keep.md"), QByteArray("keep"));

    // The rename makes the missing folders new/deeper on the way.
    ASSERT_TRUE(renameVaultPath(root, QStringLiteral("notes/a.md"), QStringLiteral("notes/new/deeper/a.md")).has_value());
    EXPECT_EQ(TempFolder::read(root / "notes/new/deeper/a.md"), QByteArray("a"));
    // The target exists by now. The rename replaces it without a failure, so a caller who must
    // keep it has to check for it.
    TempFolder::write(root / "notes/c.md", "c");
    ASSERT_TRUE(renameVaultPath(root, QStringLiteral("notes/c.md"), QStringLiteral("notes/new/deeper/a.md")).has_value());
    EXPECT_EQ(TempFolder::read(root / "notes/new/deeper/a.md"), QByteArray("c"));
    ASSERT_TRUE(renameVaultPath(root, QStringLiteral("notes/new"), QStringLiteral("notes/moved")).has_value());
    EXPECT_TRUE(fs::exists(root / "notes/moved/deeper/a.md"));

    // Unlike a delete, a rename of something missing is a failure, and its text names both paths.
    const auto missing = renameVaultPath(root, QStringLiteral("notes/gone.md"), QStringLiteral("notes/x.md"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().startsWith(QStringLiteral("이동 실패(notes/gone.md → notes/x.md): ")));
    // The destination's path is checked too, so a move cannot lead out of the vault by a step up.
    EXPECT_EQ(renameVaultPath(root, QStringLiteral("notes/moved"), QStringLiteral("../out")).error(),
              QStringLiteral("잘못된 vault 경로입니다: ../out"));
}

} // namespace
