#include "VaultPaths.h"

#include "VaultMessages.h"

#include <QStringDecoder>

#include <cerrno>
#include <sys/stat.h>

namespace vault {

QString pathText(const fs::path &path)
{
    return QString::fromUtf8(path.native());
}

fs::path toPath(const QString &text)
{
    return fs::path(text.toStdString());
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless: a sequence cut off at the end is an error, not a pending state.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString errorText(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message());
}

namespace {

QString refusal(const QString &rel)
{
    return messages::InvalidVaultPath + QStringLiteral(": ") + rel;
}

// A path with every existing link resolved; the part that does not exist yet
// is appended as it is.
fs::path resolved(const fs::path &path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error)
        return path.lexically_normal();
    fs::path result = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : result;
}

bool isSameOrInside(const fs::path &inner, const fs::path &outer)
{
    return samePath(inner, outer) || isInside(inner, outer);
}

// Components as the path parser sees them: empty ones (from "//" or a
// trailing "/") do not count.
std::vector<fs::path> components(const fs::path &path)
{
    std::vector<fs::path> list;
    for (const fs::path &part : path) {
        if (!part.empty())
            list.push_back(part);
    }
    return list;
}

} // namespace

Result<fs::path> safeJoin(const fs::path &root, const QString &rel)
{
    if (rel.isEmpty() || rel.contains(QLatin1Char('\\')) || rel.contains(QChar(0)) || rel.startsWith(QLatin1Char('/')))
        return fail(refusal(rel));
    // A drive or device prefix: one ASCII letter and a colon opening the text.
    if (rel.size() >= 2 && rel[1] == QLatin1Char(':') && rel[0].isLetter() && rel[0].unicode() < 0x80)
        return fail(refusal(rel));
    const fs::path relative = toPath(rel);
    bool first = true;
    for (const fs::path &part : relative) {
        if (part.empty())
            continue;
        // "." counts only as the first component; ".." never passes.
        if (part == "..")
            return fail(refusal(rel));
        if (part == "." && first)
            return fail(refusal(rel));
        first = false;
    }
    return root / relative;
}

Result<fs::path> vaultPath(const fs::path &root, const QString &rel, Access access)
{
    auto joined = safeJoin(root, rel);
    if (!joined)
        return joined;
    const fs::path realRoot = resolved(root);
    const fs::path checked = access == Access::Follow ? *joined : joined->parent_path();
    if (!isSameOrInside(resolved(checked), realRoot))
        return fail(refusal(rel));
    return joined;
}

fs::path normalizePath(const fs::path &path)
{
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (!error)
        return canonical;

    fs::path current = path;
    std::vector<fs::path> names;
    while (!hasMetadata(current)) {
        const fs::path name = current.filename();
        const fs::path parent = current.parent_path();
        if (name.empty() || parent.empty() || parent == current)
            break;
        names.push_back(name);
        current = parent;
    }
    fs::path result = fs::canonical(current, error);
    if (error)
        result = current;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        result /= *name;
    return result;
}

bool hasMetadata(const fs::path &path)
{
    std::error_code error;
    return fs::status(path, error).type() != fs::file_type::not_found && !error;
}

bool samePath(const fs::path &a, const fs::path &b)
{
    return components(a) == components(b);
}

bool isInside(const fs::path &inner, const fs::path &outer)
{
    const auto innerParts = components(inner);
    const auto outerParts = components(outer);
    return innerParts.size() > outerParts.size()
        && std::equal(outerParts.begin(), outerParts.end(), innerParts.begin());
}

Result<FileStat> statPath(const fs::path &path, bool followLinks)
{
    struct stat info {};
    const int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0)
        return fail(errorText(std::error_code(errno, std::generic_category())));
    return fileStatOf(info);
}

FileStat fileStatOf(const struct stat &info)
{
    FileStat stat;
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    stat.mtimeMs = ms < 0 ? 0 : ms;
    stat.size = quint64(info.st_size);
    stat.isRegular = S_ISREG(info.st_mode);
    stat.isDirectory = S_ISDIR(info.st_mode);
    stat.isLink = S_ISLNK(info.st_mode);
    return stat;
}

} // namespace vault
