// The server address rules: which addresses become the update endpoint and
// which Korean message refuses the others.
#include "update/UpdateEndpoint.h"

#include <gtest/gtest.h>

using update::updateEndpoint;

namespace {

const QString kHttpsOnly = QStringLiteral("업데이트 서버 주소는 https 여야 합니다");
const QString kEmpty = QStringLiteral("업데이트 주소를 입력하세요");

QString query()
{
    return QStringLiteral("/api/updater/latest?target=%1&arch=%2").arg(update::buildTarget(), update::buildArch());
}

struct AddressCase {
    const char *base;
    const char *endpoint;   // the address part; empty when refused
    QString message;        // the refusal's text (a prefix for parser errors)
};

// Names the case by its address in test lists.
void PrintTo(const AddressCase &c, std::ostream *out)
{
    *out << '"' << c.base << '"';
}

class EndpointTable : public testing::TestWithParam<AddressCase> {};

TEST_P(EndpointTable, FormsTheEndpointOrRefusesWithItsMessage)
{
    const AddressCase &c = GetParam();
    const auto endpoint = updateEndpoint(QString::fromUtf8(c.base));
    if (*c.endpoint) {
        ASSERT_TRUE(endpoint.has_value()) << endpoint.error().toStdString();
        EXPECT_EQ(endpoint->toString(), QString::fromUtf8(c.endpoint) + query());
    } else {
        ASSERT_FALSE(endpoint.has_value()) << endpoint->toString().toStdString();
        EXPECT_TRUE(endpoint.error().startsWith(c.message)) << endpoint.error().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, EndpointTable, testing::Values(
    AddressCase{"  https://updates.example.com/  ", "https://updates.example.com", {}},
    AddressCase{"https://updates.example.com/base///", "https://updates.example.com/base", {}},
    AddressCase{"\u3000https://example.com\t", "https://example.com", {}},
    AddressCase{"http://localhost", "http://localhost", {}},
    AddressCase{"http://localhost:8080", "http://localhost:8080", {}},
    AddressCase{"http://127.0.0.1:9000/sub", "http://127.0.0.1:9000/sub", {}},
    AddressCase{"///", "", kEmpty},
    AddressCase{"   ", "", kEmpty},
    AddressCase{"", "", kEmpty},
    AddressCase{"http://updates.example.com", "", kHttpsOnly},
    AddressCase{"HTTPS://updates.example.com", "", kHttpsOnly},
    AddressCase{"updates.example.com", "", kHttpsOnly},
    AddressCase{"http://[::1]:8080", "", kHttpsOnly},
    // The byte prefix alone would let these through to another host.
    AddressCase{"http://localhost.evil.example", "", kHttpsOnly},
    AddressCase{"http://localhost@evil.example", "", kHttpsOnly},
    AddressCase{"http://127.0.0.1.evil.example:80", "", kHttpsOnly},
    AddressCase{"https://bad host.example", "", QStringLiteral("잘못된 서버 주소: ")},
    AddressCase{"http://localhost:99999", "", QStringLiteral("잘못된 서버 주소: ")}));

TEST(UpdateEndpoint, AsksForThePackageOfThisBuildsPlatform)
{
#if defined(Q_OS_LINUX) && defined(Q_PROCESSOR_X86_64)
    EXPECT_EQ(update::buildTarget(), QStringLiteral("linux"));
    EXPECT_EQ(update::buildArch(), QStringLiteral("x86_64"));
#endif
    const auto endpoint = updateEndpoint(QStringLiteral("https://example.com"));
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_EQ(endpoint->query(), QStringLiteral("target=%1&arch=%2").arg(update::buildTarget(), update::buildArch()));
}

TEST(UpdateEndpoint, PackageUrlsMustBeHttpsOrLoopbackHttp)
{
    for (const char *allowed : {"https://cdn.example/p.bin", "http://localhost/p", "http://127.0.0.1:5/p"})
        EXPECT_TRUE(update::isAllowedUpdateUrl(QUrl(QString::fromLatin1(allowed)))) << allowed;
    for (const char *refused : {"http://cdn.example/p", "http://localhost.evil.example/p", "http://user@127.0.0.1/p",
                                "file:///etc/passwd", "ftp://localhost/p", "https://user:pw@cdn.example/p"})
        EXPECT_FALSE(update::isAllowedUpdateUrl(QUrl(QString::fromLatin1(refused)))) << refused;
}

} // namespace
