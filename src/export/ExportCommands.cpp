#include "ExportCommands.h"

#include "../shell/core/App.h"
#include "../shell/print/WebViewPrinter.h"

#include <QSaveFile>
#include <QWebEngineView>

namespace exporting {

namespace {

int base64Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

} // namespace

Result<QByteArray> decodeStrictBase64(const QString &text)
{
    const qsizetype length = text.size();
    if (length % 4 == 1)
        return fail(QStringLiteral("Invalid input length."));
    if (length % 4 != 0)
        return fail(QStringLiteral("Invalid padding"));
    qsizetype padding = 0;
    if (length > 0 && text[length - 1] == u'=')
        padding = text[length - 2] == u'=' ? 2 : 1;
    for (qsizetype i = 0; i < length - padding; ++i) {
        if (base64Value(text[i].unicode()) < 0) {
            if (text[i] == u'=')
                return fail(QStringLiteral("Invalid padding"));
            return fail(QStringLiteral("Invalid symbol %1, offset %2.").arg(text[i].unicode()).arg(i));
        }
    }
    // The last symbol before the padding may carry no bits beyond the data.
    if (padding > 0) {
        const qsizetype last = length - padding - 1;
        const int unused = padding == 1 ? 0x03 : 0x0f;
        if (base64Value(text[last].unicode()) & unused)
            return fail(QStringLiteral("Invalid last symbol %1, offset %2.").arg(text[last].unicode()).arg(last));
    }
    return QByteArray::fromBase64(text.toLatin1());
}

Result<Answer> printWebviewCommand(const CommandCall &call)
{
    QWebEngineView *view = call.webview() ? QWebEngineView::forPage(call.webview()) : nullptr;
    if (!view)
        return fail(QStringLiteral("the calling web view is not shown in a window and cannot be printed"));
    printWithDialog(view);
    return Answer(QJsonValue());
}

Result<Answer> saveBinaryFileCommand(const CommandCall &call)
{
    const auto path = call.text(QStringLiteral("path"));
    if (!path)
        return fail(path.error());
    const auto data = call.text(QStringLiteral("dataBase64"));
    if (!data)
        return fail(data.error());
    const auto bytes = decodeStrictBase64(*data);
    if (!bytes)
        return fail(bytes.error());
    if (!call.app().savePathScope().allows(*path))
        return fail(QStringLiteral("저장 대화상자에서 고른 경로가 아닙니다: %1").arg(*path));

    // Written beside the target and renamed over it: a failed write leaves
    // the file that was there untouched.
    // Unbuffered, so that a short write shows here and not in a flush that
    // the commit would not report.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (file.write(*bytes) != bytes->size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return fail(error);
    }
    if (!file.commit())
        return fail(file.errorString());
    return Answer(QJsonValue());
}

} // namespace exporting
