// A file of the built page, compiled into the program brotli-compressed.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <span>

struct EmbeddedAsset {
    const char *path;             // "/index.html", "/assets/..."
    const char *mimeType;
    const unsigned char *data;    // brotli stream
    std::size_t compressedSize;
    std::size_t size;             // size once decompressed
};

// The page's files, looked up by path and decompressed on demand.
class EmbeddedAssets {
public:
    EmbeddedAssets() = default;
    explicit EmbeddedAssets(std::span<const EmbeddedAsset> files) : m_files(files) {}

    const EmbeddedAsset *find(const QString &path) const;
    // The file's bytes, or an empty array when the stream is damaged.
    static QByteArray decompress(const EmbeddedAsset &asset);
    std::size_t count() const { return m_files.size(); }

private:
    std::span<const EmbeddedAsset> m_files;
};
