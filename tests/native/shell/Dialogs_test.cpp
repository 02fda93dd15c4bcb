// Native message boxes and the clipboard as the page reaches them through the
// permission gate: what the user sees and what the page gets back.
#include "lib/Startup.h"
#include "shell/clipboard/ClipboardPlugin.h"
#include "shell/core/App.h"
#include "shell/dialogs/DialogsPlugin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "shell_tests";
    static char *argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
}

class ShellDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        auto context = buildAppContext();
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
        m_app->route(CommandCall(command, payload, {}, m_app.get(), nullptr,
                                 [&answer](Result<Answer> result) { answer = std::move(result); }),
                     QStringLiteral("main"));
    }

    static QMessageBox *shownBox()
    {
        QMessageBox *box = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *candidate = qobject_cast<QMessageBox *>(widget); candidate && candidate->isVisible())
                    box = candidate;
            }
            return box != nullptr;
        });
        return shown ? box : nullptr;
    }

    std::unique_ptr<App> m_app;
};

struct ConfirmCase {
    const char *name;
    const char *press;   // the button's label, or "Escape"
    bool answer;
};

class Confirmations : public ShellDialogs, public testing::WithParamInterface<ConfirmCase> {};

TEST_P(Confirmations, AnswerTheUsersChoiceLater)
{
    const ConfirmCase &c = GetParam();
    std::optional<Result<Answer>> answer;
    send(QStringLiteral("plugin:dialog|message"), R"({"message": "삭제할까요?", "kind": "warning", "buttons": "OkCancel"})",
         answer);
    EXPECT_FALSE(answer.has_value());   // the dialog is open; the event loop goes on
    QMessageBox *box = shownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("삭제할까요?"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Nilk Note"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    QStringList labels;
    for (QAbstractButton *button : box->buttons())
        labels.append(button->text());
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("취소"), QStringLiteral("확인")}));

    if (QString::fromUtf8(c.press) == QLatin1String("Escape")) {
        QTest::keyClick(box, Qt::Key_Escape);
    } else {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QString::fromUtf8(c.press))
                button->click();
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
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
    for (const bool accept : {false, true}) {
        std::optional<Result<Answer>> answer;
        send(QStringLiteral("plugin:dialog|save"),
             QStringLiteral(R"({"defaultPath": "%1", "filters": [{"name": "PNG 이미지", "extensions": ["png"]}]})")
                 .arg(chosen)
                 .toUtf8(),
             answer);
        QFileDialog *dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *candidate = qobject_cast<QFileDialog *>(widget); candidate && candidate->isVisible())
                    dialog = candidate;
            }
            return dialog != nullptr;
        }));
        QTest::keyClick(dialog, accept ? Qt::Key_Return : Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ(std::get<QJsonValue>(**answer), accept ? QJsonValue(chosen) : QJsonValue());
        EXPECT_EQ(m_app->savePathScope().allows(chosen), accept);
    }
}

TEST_F(ShellDialogs, UnknownButtonsOrKindsAreRefusedWithoutADialog)
{
    for (const char *args : {R"({"message": "x", "buttons": "Maybe"})", R"({"message": "x", "kind": "shout"})", R"({})"}) {
        std::optional<Result<Answer>> answer;
        send(QStringLiteral("plugin:dialog|message"), args, answer);
        ASSERT_TRUE(answer.has_value()) << args;
        EXPECT_FALSE(answer->has_value()) << args;
    }
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox *>(widget) && widget->isVisible());
}

TEST_F(ShellDialogs, ClipboardTextIsReadNotWritten)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("장보기 목록"));
    std::optional<Result<Answer>> read;
    send(QStringLiteral("plugin:clipboard-manager|read_text"), "{}", read);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ(std::get<QJsonValue>(**read).toString(), QStringLiteral("장보기 목록"));

    std::optional<Result<Answer>> write;
    send(QStringLiteral("plugin:clipboard-manager|write_text"), R"({"text": "x"})", write);
    ASSERT_TRUE(write.has_value());
    EXPECT_FALSE(write->has_value());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("장보기 목록"));
}

} // namespace
