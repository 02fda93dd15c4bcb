/*
 * Answers the page's message, open and save commands with Qt dialogs. invoke picks the handler,
 * which checks the arguments, builds a dialog and returns while it is still open; the answer goes
 * out later from the dialog's finished signal. Bad arguments are answered at once and no dialog
 * appears. An accepted save also updates two pieces of shared state: the app's save path scope and
 * the folder remembered for the next save.
 */
#include "DialogsPlugin.h"

#include "../core/App.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>

extern const char kDialogsScript[];

namespace {

Result<bool> optionalBool(const CommandCall &call, const QString &key)
{
    const QJsonValue value = call.args().value(key);
    // Absent and null both mean false; another type, such as the string "true", is an error and is
    // not converted.
    if (value.isUndefined() || value.isNull())
        return false;
    if (!value.isBool())
        return fail(QStringLiteral("invalid args `%1` for command `%2`: expected a boolean").arg(key, call.name()));
    return value.toBool();
}

struct NameFilters {
    QStringList filters;      // Qt's form: "name (*.png ...)"
    QStringList extensions;   // every extension they name
};

// [{name, extensions: ["png", ...]}] as Qt's name filters.
Result<NameFilters> nameFilters(const CommandCall &call)
{
    const QJsonValue value = call.args().value(QStringLiteral("filters"));
    if (value.isUndefined() || value.isNull())
        return NameFilters();
    if (!value.isArray())
        return fail(QStringLiteral("invalid args `filters` for command `%1`: expected a sequence").arg(call.name()));
    NameFilters named;
    for (const QJsonValue &filter : value.toArray()) {
        QStringList patterns;
        // For the name "Images" and the extensions png and jpg this builds "Images (*.png *.jpg)".
        // The bare extensions are collected as well, because DialogFolders::kindOf compares them
        // without the "*." prefix.
        for (const QJsonValue &extension : filter.toObject().value(QStringLiteral("extensions")).toArray()) {
            patterns.append(QStringLiteral("*.") + extension.toString());
            named.extensions.append(extension.toString());
        }
        // A filter that names no extensions is left out; with an empty pattern list it would match
        // no file.
        if (!patterns.isEmpty())
            named.filters.append(QStringLiteral("%1 (%2)").arg(filter.toObject().value(QStringLiteral("name")).toString(),
                                                               patterns.join(QLatin1Char(' '))));
    }
    return named;
}

// The buttons to create and the text for each. Every button in labels must also be in buttons,
// since showMessage looks it up in the box and uses the result without a null check.
struct MessageButtons {
    QMessageBox::StandardButtons buttons;
    QList<std::pair<QMessageBox::StandardButton, QString>> labels;
};

Result<MessageButtons> messageButtons(const QString &name)
{
    if (name == QLatin1String("Ok"))
        return MessageButtons{QMessageBox::Ok, {{QMessageBox::Ok, QStringLiteral("확인")}}};
    if (name == QLatin1String("OkCancel"))
        return MessageButtons{QMessageBox::Ok | QMessageBox::Cancel,
                              {{QMessageBox::Ok, QStringLiteral("확인")}, {QMessageBox::Cancel, QStringLiteral("취소")}}};
    if (name == QLatin1String("YesNo"))
        return MessageButtons{QMessageBox::Yes | QMessageBox::No,
                              {{QMessageBox::Yes, QStringLiteral("예")}, {QMessageBox::No, QStringLiteral("아니요")}}};
    return fail(QStringLiteral("unknown buttons %1: expected Ok, OkCancel or YesNo").arg(name));
}

Result<QMessageBox::Icon> messageIcon(const QString &kind)
{
    if (kind == QLatin1String("info"))
        return QMessageBox::Information;
    if (kind == QLatin1String("warning"))
        return QMessageBox::Warning;
    if (kind == QLatin1String("error"))
        return QMessageBox::Critical;
    return fail(QStringLiteral("unknown kind %1: expected info, warning or error").arg(kind));
}

// {message, title?, kind?, buttons?} → true when the user accepted (OK, Yes).
void showMessage(const CommandCall &call)
{
    const auto message = call.text(QStringLiteral("message"));
    const auto title = call.optionalText(QStringLiteral("title"));
    const auto kind = call.optionalText(QStringLiteral("kind"));
    const auto buttonsName = call.optionalText(QStringLiteral("buttons"));
    if (!message || !title || !kind || !buttonsName) {
        // The chain follows the order of the arguments, so the first bad one is reported and
        // error() is read only from a result that failed.
        call.respond(fail(!message ? message.error() : !title ? title.error() : !kind ? kind.error() : buttonsName.error()));
        return;
    }
    // Defaults apply only to arguments left out; an unknown kind or button set is refused below,
    // before a box is created.
    const auto icon = messageIcon(kind->value_or(QStringLiteral("info")));
    const auto buttons = messageButtons(buttonsName->value_or(QStringLiteral("Ok")));
    if (!icon || !buttons) {
        call.respond(fail(!icon ? icon.error() : buttons.error()));
        return;
    }
    App &app = call.app();
    auto *box = new QMessageBox(*icon, title->value_or(app.context().productName), *message, buttons->buttons,
                                app.mainWindow());
    for (const auto &[button, label] : buttons->labels)
        box->button(button)->setText(label);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda holds its own copy of call, because showMessage has returned by the time the user
    // closes the box. Deletion on close is deferred, so the box can still be read here.
    QObject::connect(box, &QDialog::finished, box, [box, call](int) {
        // The role decides, not the result code, so Ok and Yes both answer true while Cancel and
        // No answer false.
        const QMessageBox::ButtonRole role = box->buttonRole(box->clickedButton());
        call.respond(Answer(QJsonValue(role == QMessageBox::AcceptRole || role == QMessageBox::YesRole)));
    });
    box->open();
}

} // namespace

// open: {title?, defaultPath?, directory?, multiple?, filters?} → a path, a
// list of paths (multiple) or null. save: {title?, defaultPath?, filters?} →
// a path or null; a chosen path may then be written by save_binary_file.
void DialogsPlugin::chooseFile(const CommandCall &call, bool save)
{
    const auto title = call.optionalText(QStringLiteral("title"));
    const auto defaultPath = call.optionalText(QStringLiteral("defaultPath"));
    // directory and multiple are checked for a save too, although only the open modes below use
    // them.
    const auto directory = optionalBool(call, QStringLiteral("directory"));
    const auto multiple = optionalBool(call, QStringLiteral("multiple"));
    const auto filters = nameFilters(call);
    if (!title || !defaultPath || !directory || !multiple || !filters) {
        call.respond(fail(!title         ? title.error()
                          : !defaultPath ? defaultPath.error()
                          : !directory   ? directory.error()
                          : !multiple    ? multiple.error()
                                         : filters.error()));
        return;
    }
    auto *dialog = new QFileDialog(call.app().mainWindow(), title->value_or(QString()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    } else if (*directory) {
        dialog->setFileMode(QFileDialog::Directory);
    } else {
        dialog->setFileMode(*multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!filters->filters.isEmpty())
        dialog->setNameFilters(filters->filters);
    const QString given = defaultPath->value_or(QString());
    // The kind is fixed before the dialog opens and is used again on acceptance: if "chart.png"
    // was offered and the user saves "chart.txt", the image folder is still the one updated.
    const DialogFolders::Kind kind = DialogFolders::kindOf(given, filters->extensions);
    const DialogFolders::Start start = save ? m_folders.saveStart(kind, given) : DialogFolders::openStart(given);
    dialog->setDirectory(start.folder);
    if (!start.fileName.isEmpty())
        dialog->selectFile(start.fileName);
    // Must agree with the file modes above: only ExistingFiles answers a list, even for a single
    // file. With directory set, multiple has no effect and one path is answered.
    const bool answerList = !save && !*directory && *multiple;
    // The handler reaches m_folders through this, so the plugin must outlive an open dialog.
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, call, answerList, save, kind](int result) {
        const QStringList files = dialog->selectedFiles();
        // A cancelled dialog is a normal outcome and answers null, not an error; the check also
        // keeps first() off an empty list.
        if (result != QDialog::Accepted || files.isEmpty()) {
            call.respond(Answer(QJsonValue()));
            return;
        }
        if (save) {
            // The path is allowed before the page receives it, so a write sent right after the
            // answer finds it in the scope.
            call.app().savePathScope().allow(files.first());
            m_folders.chosen(kind, files.first());
        }
        if (answerList)
            call.respond(Answer(QJsonValue(QJsonArray::fromStringList(files))));
        else
            call.respond(Answer(QJsonValue(files.first())));
    });
    dialog->open();
}

QString DialogsPlugin::pageScript() const
{
    // fromUtf8 finds the length by the terminating NUL, so the script array must end with one.
    return QString::fromUtf8(kDialogsScript);
}

// The result tells whether the command is known, not whether it succeeded: bad arguments still
// return true, with the error sent through call.
bool DialogsPlugin::invoke(const QString &command, const CommandCall &call)
{
    if (command == QLatin1String("message"))
        showMessage(call);
    else if (command == QLatin1String("open"))
        chooseFile(call, false);
    else if (command == QLatin1String("save"))
        chooseFile(call, true);
    else
        return false;
    return true;
}
