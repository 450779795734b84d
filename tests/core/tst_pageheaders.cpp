#include "HttpClient.h"
#include "ScriptedServer.h"
#include "TestMain.h"

#include <QSignalSpy>

class tst_PageHeaders : public QObject
{
    Q_OBJECT

    using Headers = PageHeaders::Headers;

private slots:
    void whatThePageHasSentIsSentAgain()
    {
        PageHeaders headers(QUrl(QStringLiteral("http://page.test/p?q#f")));
        const QUrl video(QStringLiteral("http://cdn.test/v"));
        headers.note(video,
                     {{"Referer", "http://frame.test/"},
                      {"ORIGIN", "http://frame.test"},
                      {"Accept", "*/*"},
                      {"User-Agent", "engine"},
                      {"Range", "bytes=0-"}});
        QCOMPARE(headers.of(video),
                 (Headers{{"Referer", "http://frame.test/"},
                          {"ORIGIN", "http://frame.test"},
                          {"User-Agent", "engine"}}));
        headers.note(video, {{"User-Agent", "engine"}}); // the page wants no referrer to go along
        QCOMPARE(headers.of(video), (Headers{{"User-Agent", "engine"}}));
    }

    void thePageIsTheReferrerOfOtherAddresses()
    {
        const QUrl other(QStringLiteral("http://cdn.test/w"));
        PageHeaders headers(QUrl(QStringLiteral("http://u:p@page.test/p?q#f")));
        QCOMPARE(headers.of(other), (Headers{{"Referer", "http://page.test/p?q"}}));
        PageHeaders ofFile(QUrl(QStringLiteral("file:///home/user/page.html")));
        QCOMPARE(ofFile.of(other), Headers());
    }

    void thePagesPasswordIsForItsServer()
    {
        const PageHeaders headers(QUrl(QStringLiteral("http://us%20er:p%3Aw@page.test:81/p")));
        const auto authorizationFor = [&headers](const char *address) {
            const Headers lines = headers.of(QUrl(QLatin1String(address)));
            for (const auto &line : lines) {
                if (line.first == "Authorization")
                    return line.second;
            }
            return QByteArray();
        };
        QCOMPARE(authorizationFor("http://page.test:81/v"),
                 "Basic " + QByteArray("us er:p:w").toBase64());
        for (const char *const other : {"http://page.test/v", "https://page.test:81/v",
                                        "http://cdn.page.test:81/v", "http://a:b@page.test:81/v"})
            QCOMPARE(authorizationFor(other), QByteArray());
    }

    void everyHopHasItsOwn()
    {
        ScriptedServer server;
        HttpReply hop;
        hop.status = 302;
        hop.headers = {{"Location", "/second"}};
        server.on("/first", hop);
        server.on("/second", replyOf("body"));
        const auto headers = std::make_shared<PageHeaders>(server.url("/page"));
        headers->note(server.url("/first"), {{"Referer", "http://one.test/"}});
        headers->note(server.url("/second"), {{"Referer", "http://two.test/"}});
        NetSettings settings;
        settings.pageHeaders = headers;
        HttpClient client(settings);
        QSignalSpy ended(&client, &HttpClient::ended);
        HttpClient::Request request;
        request.url = server.url("/first");
        request.redirects = {5, true, true};
        client.start(request);
        QVERIFY(ended.wait());
        QCOMPARE(server.requestsFor("/first").first().header("Referer"),
                 QByteArray("http://one.test/"));
        QCOMPARE(server.requestsFor("/second").first().header("Referer"),
                 QByteArray("http://two.test/"));
    }
};

CLIPWEIR_TEST_MAIN(tst_PageHeaders)
#include "tst_pageheaders.moc"
