/*
 * Finds an embedded file by its exact path in a linear scan, and unpacks its brotli stream in one
 * call into a buffer of the recorded size.
 */
#include "EmbeddedAsset.h"

#include <QString>
#include <brotli/decode.h>

const EmbeddedAsset *EmbeddedAssets::find(const QString &path) const
{
    const QByteArray key = path.toUtf8();
    for (const EmbeddedAsset &file : m_files) {
        if (key == file.path)
            return &file;
    }
    return nullptr;
}

QByteArray EmbeddedAssets::decompress(const EmbeddedAsset &asset)
{
    QByteArray out(qsizetype(asset.size), Qt::Uninitialized);
    std::size_t outSize = asset.size;
    const auto status = BrotliDecoderDecompress(asset.compressedSize, asset.data, &outSize,
                                                reinterpret_cast<uint8_t *>(out.data()));
    // A stream that unpacks to fewer bytes than recorded is refused too.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || outSize != asset.size)
        return {};
    return out;
}
