// URL scopes are matched on the parsed URL: scheme, host, user info and port.
#include "shell/core/UrlScope.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Asks UrlScope about single URLs, using the scopes that the repository's own capability file
// grants, so a change of that file can fail these tests too. grantScope picks one plugin's list
// from the JSON and builds a scope from it anew for each case. Two parameterized suites run the
// tables for the http and opener plugins.
UrlScope grantScope(const char *plugin)
{
    QFile file(QStringLiteral(NILK_SOURCE_DIR "/config/capabilities/main.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // An unreadable file or bad JSON ends as an empty array below; the check above is what reports
    // a file that did not open.
    const QJsonObject grant = QJsonDocument::fromJson(file.readAll()).object();
    return UrlScope::fromValues(
        grant.value(QStringLiteral("scopes")).toObject().value(QString::fromLatin1(plugin)).toArray());
}

struct UrlCase {
    const char *url;
    bool allowed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in UrlCase's namespace;
// without it a failing case would be printed as raw bytes.
void PrintTo(const UrlCase &c, std::ostream *os)
{
    *os << c.url;
}

class HttpScope : public testing::TestWithParam<UrlCase> {};

TEST_P(HttpScope, AdmitsHttpsAnywhereAndPlainHttpOnlyToLoopbackNames)
{
    EXPECT_EQ(grantScope("http").allows(QUrl(QString::fromLatin1(GetParam().url))), GetParam().allowed)
        << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, HttpScope,
    testing::Values(UrlCase{"https://example.test/a?b=c", true}, UrlCase{"https://example.test:8443/x", true},
                    UrlCase{"HTTPS://Example.TEST/", true}, UrlCase{"http://localhost/x", true},
                    UrlCase{"http://localhost:8080/x", true}, UrlCase{"http://LOCALHOST:1/", true},
                    UrlCase{"http://127.0.0.1/", true}, UrlCase{"http://127.0.0.1:5000/sync/v1", true},
                    UrlCase{"http://localhost.example.test/", false}, UrlCase{"http://127.0.0.1@example.test/", false},
                    UrlCase{"http://localhost@example.test:80/", false}, UrlCase{"https://user:pw@example.test/", false},
                    UrlCase{"http://192.168.0.10/", false}, UrlCase{"http://example.test/", false},
                    UrlCase{"http://127.0.0.2/", false}, UrlCase{"http://[::1]/", false},
                    UrlCase{"ftp://localhost/", false}, UrlCase{"file:///etc/passwd", false},
                    UrlCase{"ws://localhost:1420/", false}, UrlCase{"not a url", false}));

class OpenerScope : public testing::TestWithParam<UrlCase> {};

TEST_P(OpenerScope, AdmitsWebMailAndPhoneAddresses)
{
    EXPECT_EQ(grantScope("opener").allows(QUrl(QString::fromLatin1(GetParam().url))), GetParam().allowed)
        << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Urls, OpenerScope,
                         testing::Values(UrlCase{"https://example.test/page", true},
                                         UrlCase{"http://example.test:8080/", true},
                                         UrlCase{"mailto:someone@example.test", true}, UrlCase{"tel:+821012345678", true},
                                         UrlCase{"file:///home/user/a.txt", false},
                                         UrlCase{"javascript:alert(1)", false}, UrlCase{"app://localhost/", false}));

} // namespace
