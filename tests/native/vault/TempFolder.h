// A temporary folder for one test, with small helpers to lay out files.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

struct TempFolder {
    QTemporaryDir dir;

    // Qt cannot remove names that are not UTF-8; the standard library can.
    ~TempFolder()
    {
        std::error_code error;
        fs::remove_all(root(), error);
    }

    fs::path root() const { return fs::path(dir.path().toStdString()); }
    fs::path operator/(const char *rel) const { return root() / rel; }
    // The application data folder of a test: <temp>/app.
    QString dataDir() const { return dir.path() + QStringLiteral("/app"); }
    fs::path appData() const { return root() / "app"; }

    static void write(const fs::path &path, const QByteArray &bytes)
    {
        fs::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.constData(), bytes.size());
        ASSERT_TRUE(file.good()) << path;
    }

    static QByteArray read(const fs::path &path)
    {
        std::ifstream file(path, std::ios::binary);
        return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(file), {}));
    }
};
