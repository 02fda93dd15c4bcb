// The compiled-in configuration: the documents under config/ and the built
// page, embedded at build time.
#include "Startup.h"

#include <QByteArray>

extern const char kAppConfig[];
extern const char kMainWindowGrant[];
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;

Result<AppContext> buildAppContext()
{
    return AppContext::fromDocuments(
        QByteArray(kAppConfig), QByteArray(kMainWindowGrant),
        QByteArray::fromRawData(reinterpret_cast<const char *>(kWindowIconPng), qsizetype(kWindowIconPngSize)),
        EmbeddedAssets(std::span<const EmbeddedAsset>(kEmbeddedAssets, kEmbeddedAssetCount)));
}
