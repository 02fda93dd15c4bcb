// Native message boxes and the clipboard as the page reaches them through the
// permission gate: what the user sees and what the page gets back.
#include "lib/Startup.h"
#include "shell/clipboard/ClipboardPlugin.h"
#include "shell/core/App.h"
#include "shell/core/KoreanLocale.h"
#include "shell/dialogs/DialogsPlugin.h"

#include "ShellApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Sends commands through App::route() as the window `main` and then plays the user on the Qt
// widgets that appear. A test calls send(), gets the dialog from shown(), presses a key or a
// button, and waits until the answer has landed in its own optional. Refused commands and
// clipboard reads are expected to answer before send() returns, so those tests do not wait.
// FileDialogStart adds a temporary home and another working directory, to pin down where file
// dialogs open.
class ShellDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        // Widgets and the clipboard need the application object, so it has to exist first.
        ensureShellApplication();
        auto context = buildAppContext();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use m_app
        // without checking it.
        ASSERT_TRUE(context.has_value());
        std::vector<std::unique_ptr<Plugin>> plugins;
        plugins.push_back(std::make_unique<DialogsPlugin>());
        plugins.push_back(std::make_unique<ClipboardPlugin>());
        m_app = std::make_unique<App>(std::move(*context), std::move(plugins), nullptr);
    }

    // Routes a call; the answer lands in `answer` once given.
    void send(const QString &command, const char *args, std::optional<Result<Answer>> &answer)
    {
        CommandCall::Payload payload;
        payload.args = QJsonDocument::fromJson(args).object();
        // The callback holds a reference to the caller's optional, which therefore has to stay
        // alive while a dialog is still open.
        m_app->route(CommandCall(command, payload, {}, m_app.get(), nullptr,
                                 [&answer](Result<Answer> result) { answer = std::move(result); }),
                     QStringLiteral("main"));
    }

    // The visible top-level dialog of this type, once one shows; nullptr on timeout.
    template <class Dialog>
    static Dialog *shown()
    {
        Dialog *dialog = nullptr;
        // qWaitFor() keeps the event loop running between its checks, which is what lets the
        // dialog appear. It gives up after five seconds by default.
        QTest::qWaitFor([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                // The scan does not stop at the first match, so with two visible dialogs of one
                // type the last in the list wins; the tests keep one open at a time.
                if (auto *candidate = qobject_cast<Dialog *>(widget); candidate && candidate->isVisible())
                    dialog = candidate;
            }
            return dialog != nullptr;
        });
        return dialog;
    }

    std::unique_ptr<App> m_app;
};

// One way to close the box and the boolean the page gets for it. `name` becomes part of the test's
// name, so it may hold only letters, digits and underscores.
struct ConfirmCase {
    const char *name;
    const char *press;   // the button's label, or "Escape"
    bool answer;
};

// Takes WithParamInterface rather than TestWithParam, which would bring in testing::Test a second
// time beside the one from ShellDialogs.
class Confirmations : public ShellDialogs, public testing::WithParamInterface<ConfirmCase> {};

TEST_P(Confirmations, AnswerTheUsersChoiceLater)
{
    const ConfirmCase &c = GetParam();
    std::optional<Result<Answer>> answer;
    send(QStringLiteral("plugin:dialog|message"), R"({"message": "삭제할까요?", "kind": "warning", "buttons": "OkCancel"})",
         answer);
    EXPECT_FALSE(answer.has_value());   // the dialog is open; the event loop goes on
    QMessageBox *box = shown<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("삭제할까요?"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Nilk Note"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    QStringList labels;
    for (QAbstractButton *button : box->buttons())
        labels.append(button->text());
    // The order of the buttons depends on the platform's layout, so the labels are sorted before
    // comparing: 취소 (U+CDE8) comes before 확인 (U+D655).
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("취소"), QStringLiteral("확인")}));

    if (QString::fromUtf8(c.press) == QLatin1String("Escape")) {
        // No button is pressed here; closing the box by key has to count as a refusal, just like
        // 취소.
        QTest::keyClick(box, Qt::Key_Escape);
    } else {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QString::fromUtf8(c.press))
                button->click();
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    // The outer optional says that an answer came, the inner Result that it is no error: declining
    // is a successful answer of false.
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(std::get<QJsonValue>(**answer), QJsonValue(c.answer));
}

INSTANTIATE_TEST_SUITE_P(Presses, Confirmations,
                         testing::Values(ConfirmCase{"Ok", "확인", true}, ConfirmCase{"Cancel", "취소", false},
                                         ConfirmCase{"Escape", "Escape", false}),
                         [](const testing::TestParamInfo<ConfirmCase> &info) { return std::string(info.param.name); });

TEST_F(ShellDialogs, OnlyAnAcceptedSavePathMayBeWrittenLater)
{
    QTemporaryDir folder;
    const QString chosen = folder.path() + QStringLiteral("/메모.png");
    // The cancelled round has to come first. Both rounds share one App, and a path accepted once
    // stays allowed, so the reverse order would find `chosen` already in the scope after the
    // cancel.
    for (const bool accept : {false, true}) {
        std::optional<Result<Answer>> answer;
        send(QStringLiteral("plugin:dialog|save"),
             QStringLiteral(R"({"defaultPath": "%1", "filters": [{"name": "PNG 이미지", "extensions": ["png"]}]})")
                 .arg(chosen)
                 .toUtf8(),
             answer);
        QFileDialog *dialog = shown<QFileDialog>();
        ASSERT_NE(dialog, nullptr);
        // Return accepts the offered name as it stands, so the answer should equal defaultPath. No
        // file of that name exists, so no question about overwriting comes between.
        QTest::keyClick(dialog, accept ? Qt::Key_Return : Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
        ASSERT_TRUE(answer->has_value());
        // Cancelling answers with JSON null, not with an error.
        EXPECT_EQ(std::get<QJsonValue>(**answer), accept ? QJsonValue(chosen) : QJsonValue());
        EXPECT_EQ(m_app->savePathScope().allows(chosen), accept);
    }
}

// The file dialogs in a home of their own, started from another working
// directory: where each opens, and the folder a save remembers.
class FileDialogStart : public ShellDialogs {
protected:
    // Points HOME and XDG_CONFIG_HOME into the temporary folder, so that the user folders are
    // looked up there. The working directory becomes `elsewhere`, a folder distinct from the
    // expected defaults, so a dialog that fell back to it would show up in the comparison.
    void SetUp() override
    {
        ShellDialogs::SetUp();
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toUtf8());
        for (const char *folder : {"Pictures", "Documents", ".config", "elsewhere"})
            QDir(m_home.path()).mkpath(QString::fromLatin1(folder));
        m_workingDirectory = QDir::currentPath();
        QDir::setCurrent(m_home.path() + QStringLiteral("/elsewhere"));
    }
    // The working directory belongs to the whole process, and the temporary home is deleted with
    // the fixture; later tests must not be left standing in it.
    void TearDown() override { QDir::setCurrent(m_workingDirectory); }

    // Without an argument the result has no trailing slash, so it compares equal to what
    // absolutePath() gives.
    QString home(const QString &path = {}) const { return path.isEmpty() ? m_home.path() : m_home.path() + QLatin1Char('/') + path; }

    // Opens the dialog, answers where it started (its folder, and the file it
    // offers), then cancels it or accepts `typed` (a full path) and answers that.
    std::pair<QString, QString> startOf(const QString &command, const QString &args, const QString &typed = {})
    {
        std::optional<Result<Answer>> answer;
        send(command, args.toUtf8(), answer);
        QFileDialog *dialog = shown<QFileDialog>();
        // The function returns a value, so it cannot use ASSERT; this text fails the caller's
        // comparison and shows why.
        if (!dialog)
            return {QStringLiteral("no dialog"), {}};
        // Read before anything is typed, because selectFile() with a full path moves the dialog to
        // that path's folder.
        const QString folder = dialog->directory().absolutePath();
        const QStringList selected = dialog->selectedFiles();
        // With no name offered, selectedFiles() can hold the folder itself; that counts as no
        // offer.
        const QString offered = selected.isEmpty() || QFileInfo(selected.first()).isDir() ? QString() : QFileInfo(selected.first()).fileName();
        if (!typed.isEmpty())
            dialog->selectFile(typed);
        QTest::keyClick(dialog, typed.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        // Waiting lets this dialog finish before the next one opens; shown() could otherwise pick
        // up the old one.
        QTest::qWaitFor([&] { return answer.has_value(); });
        return {folder, offered};
    }

    QTemporaryDir m_home;
    QString m_workingDirectory;
};

TEST_F(FileDialogStart, SavesStartInTheUsersFolderForTheirKindNeverInTheWorkingDirectory)
{
    const QString save = QStringLiteral("plugin:dialog|save");
    const QString png = QStringLiteral(R"({"defaultPath": "%1", "filters": [{"name": "PNG 이미지", "extensions": ["png"]}]})");
    struct Case {
        const char *what;
        QString args;
        // The folder and the file name expected from startOf(); an empty name means that none is
        // offered.
        std::pair<QString, QString> start;
    };
    const Case cases[] = {
        {"an image by its name", png.arg(QStringLiteral("메모.png")), {home(QStringLiteral("Pictures")), QStringLiteral("메모.png")}},
        {"an image by its filter", QStringLiteral(R"({"filters": [{"name": "그림", "extensions": ["png", "jpg"]}]})"),
         {home(QStringLiteral("Pictures")), QString()}},
        {"another file", QStringLiteral(R"({"defaultPath": "목록.txt"})"), {home(QStringLiteral("Documents")), QStringLiteral("목록.txt")}},
        {"a relative path keeps only its name", png.arg(QStringLiteral("sub/메모.png")),
         {home(QStringLiteral("Pictures")), QStringLiteral("메모.png")}},
        {"an absolute path as it is", png.arg(home(QStringLiteral("elsewhere/메모.png"))),
         {home(QStringLiteral("elsewhere")), QStringLiteral("메모.png")}},
    };
    // Nothing is typed, so each dialog is cancelled and no case leaves a remembered folder for the
    // next.
    for (const Case &c : cases)
        EXPECT_EQ(startOf(save, c.args), c.start) << c.what;

    // Without the user folder: home. The XDG user folders may name another one.
    ASSERT_TRUE(QDir(home(QStringLiteral("Pictures"))).removeRecursively());
    EXPECT_EQ(startOf(save, png.arg(QStringLiteral("메모.png"))), std::pair(home(), QStringLiteral("메모.png")));
    QDir(home()).mkpath(QStringLiteral("사진"));
    QFile dirs(home(QStringLiteral(".config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"$HOME/사진\"\n");
    // Closing flushes the buffer; until then the lookup could read a file without the line.
    dirs.close();
    // Pictures is still gone, so this folder can only come from user-dirs.dirs, with its $HOME
    // replaced by the temporary home.
    EXPECT_EQ(startOf(save, png.arg(QStringLiteral("메모.png"))), std::pair(home(QStringLiteral("사진")), QStringLiteral("메모.png")));

    // A folder to open starts at home too.
    EXPECT_EQ(startOf(QStringLiteral("plugin:dialog|open"), QStringLiteral(R"({"directory": true})")).first, home());
}

TEST_F(FileDialogStart, ASaveStartsWhereTheLastOneOfItsKindWasChosen)
{
    const QString save = QStringLiteral("plugin:dialog|save");
    const QString png = QStringLiteral(R"({"defaultPath": "메모.png", "filters": [{"name": "PNG 이미지", "extensions": ["png"]}]})");
    const QString text = QStringLiteral(R"({"defaultPath": "목록.txt"})");
    // Two levels, so that removing 보관 later takes the remembered folder with it.
    QDir(home()).mkpath(QStringLiteral("보관/사진"));

    // The dialog accepts a file in 보관/사진, but the start was read before that and is still
    // Pictures. The choice shows only in the next call.
    EXPECT_EQ(startOf(save, png, home(QStringLiteral("보관/사진/첫째.png"))).first, home(QStringLiteral("Pictures")));
    EXPECT_EQ(startOf(save, png), std::pair(home(QStringLiteral("보관/사진")), QStringLiteral("메모.png")));
    // Images and other files are remembered apart: the folder chosen for a PNG does not move the
    // text file's start.
    EXPECT_EQ(startOf(save, text).first, home(QStringLiteral("Documents")));
    // A cancelled dialog changes nothing; a folder that is gone falls back.
    EXPECT_EQ(startOf(save, png).first, home(QStringLiteral("보관/사진")));
    ASSERT_TRUE(QDir(home(QStringLiteral("보관"))).removeRecursively());
    EXPECT_EQ(startOf(save, png).first, home(QStringLiteral("Pictures")));
}

TEST_F(ShellDialogs, QtsOwnDialogsReadKorean)
{
    EXPECT_EQ(installKoreanTranslations(*qApp), QStringList());
    // Built after the translations are installed, since the dialogs fetch their texts while they
    // are being set up. Neither dialog is shown.
    QFileDialog save;
    save.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_EQ(save.windowTitle(), QStringLiteral("다른 이름으로 저장"));
    QStringList buttons;
    for (QAbstractButton *button : save.findChild<QDialogButtonBox *>()->buttons())
        buttons.append(button->text());
    buttons.sort();
    // text() keeps the `&` that marks the shortcut letter, so it is part of the expected label.
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("저장(&S)"), QStringLiteral("취소")}));
    QPrinter printer;
    QPrintDialog print(&printer);
    EXPECT_EQ(print.windowTitle(), QStringLiteral("인쇄"));
}

TEST_F(ShellDialogs, UnknownButtonsOrKindsAreRefusedWithoutADialog)
{
    for (const char *args : {R"({"message": "x", "buttons": "Maybe"})", R"({"message": "x", "kind": "shout"})", R"({})"}) {
        std::optional<Result<Answer>> answer;
        send(QStringLiteral("plugin:dialog|message"), args, answer);
        // No waiting here: a refusal has to be there as soon as send() returns. The three cases
        // are an unknown button set, an unknown kind and a missing message.
        ASSERT_TRUE(answer.has_value()) << args;
        EXPECT_FALSE(answer->has_value()) << args;
    }
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox *>(widget) && widget->isVisible());
}

TEST_F(ShellDialogs, ClipboardTextIsReadNotWritten)
{
    // Set directly through Qt, since the page itself may not write to the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("장보기 목록"));
    std::optional<Result<Answer>> read;
    send(QStringLiteral("plugin:clipboard-manager|read_text"), "{}", read);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ(std::get<QJsonValue>(**read).toString(), QStringLiteral("장보기 목록"));

    std::optional<Result<Answer>> write;
    send(QStringLiteral("plugin:clipboard-manager|write_text"), R"({"text": "x"})", write);
    ASSERT_TRUE(write.has_value());
    EXPECT_FALSE(write->has_value());
    // The text from the start of the test has to survive the refused write; an error alone would
    // not prove that nothing was written.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("장보기 목록"));
}

} // namespace
