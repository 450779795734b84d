// Whole runs behind a proxy, of a page that would rather go round it.

#include "PageRun.h"
#include "TestMain.h"

#include <algorithm>
#include <iterator>

namespace {

/// A place of a page where a script can run; "%1" is an address of the script, which holds the
/// place's name, and may stand where there are no quotes.
struct Place
{
    const char *name;
    const char *markup;
};

const Place places[] = {
    {"page", "<script src='%1'></script>"},
    {"later",
     "<script>setTimeout(function(){var s=document.createElement('script');s.src='%1';"
     "document.documentElement.appendChild(s)},50)</script>"},
    {"frame", "<iframe src='/frame?%1'></iframe>"},
    {"frame-of-source", "<iframe srcdoc='<script src=%1></script>'></iframe>"},
    {"frame-of-data", "<iframe src='data:text/html,<script src=%1></script>'></iframe>"},
    {"frame-of-script", "<iframe src=\"javascript:'<script src=%1></'+'script>'\"></iframe>"},
    {"sandboxed-frame", "<iframe sandbox='allow-scripts' src='/frame?%1'></iframe>"},
    {"object", "<object type='text/html' data='/frame?%1'></object>"},
    {"drawing", "<iframe src='/drawing?%1'></iframe>"},
    {"frame-in-a-frame", "<iframe src='/outer?%1'></iframe>"},
    {"written-frame",
     "<iframe id=wf></iframe><script>var d=document.getElementById('wf').contentDocument;"
     "d.open();d.write('<script src=%1></'+'script>');d.close()</script>"},
    {"moved-frame",
     "<iframe id=mf src='/frame?/nothing.js'></iframe><script>setTimeout(function(){"
     "document.getElementById('mf').contentWindow.location='/frame?%1'},100)</script>"},
};

/// Ways of a script to a global object. It tries each of them at once, before the engine has had
/// the time to do anything else.
const char ways[] = R"(
function added() {
    var f = document.createElement('iframe');
    document.documentElement.appendChild(f);
    return f;
}
var ways = {
    own: function() { return window },
    top: function() { return top },
    added: function() { return added().contentWindow },
    counted: function() { added(); return window[window.length - 1] },
    documents: function() { return added().contentDocument.defaultView },
    written: function() {
        var f = added();
        f.contentDocument.open();
        f.contentDocument.write('<p>x');
        f.contentDocument.close();
        return f.contentWindow;
    },
    removed: function() {
        var f = added(), w = f.contentWindow;
        document.documentElement.removeChild(f);
        return w;
    },
    moving: function() {
        var f = added();
        f.contentWindow.location = '/frame?/nothing.js';
        return f.contentWindow;
    },
    reopened: function() {
        var f = added(), w = f.contentWindow;
        f.src = '/frame?/nothing.js';
        f.src = 'about:blank';
        return w;
    },
    opened: function() { return window.open('about:blank', 'opened') },
    prototype: function() { return Object.getPrototypeOf(window) },
    created: function() { return Object.create(window) },
    bare: function() { return (0, eval)('this') },
    compiled: function() { return new Function('return this')() }
};
)";

/// What it tries there: the socket, the workers with their own, and anything that has such a name.
/// The engine does not bear many workers, so where there are any it is brief.
const char attempts[] = R"(
function attempt(way) {
    var w = ways[way](), where = place + '/' + way + '/';
    if (!w)
        return;
    var address = 'ws://' + sockets + '/';
    var inner = function(kind) {
        return "try{new WebSocket('" + address + where + kind + "')}catch(e){}";
    };
    var steps = [
        function() { new w.WebSocket(address + where + 'socket') },
        function() {
            var c = Object.getOwnPropertyDescriptor(w, 'WebSocket');
            new (c.value || c.get.call(w))(address + where + 'descriptor');
        },
        function() {
            var blob = new Blob([inner('worker')]);
            kept.push(new w.Worker(URL.createObjectURL(blob)));
        },
        function() { kept.push(new w.Worker('/worker?' + encodeURIComponent(inner('file')))) },
        function() {
            kept.push(new w.SharedWorker('/worker?' + encodeURIComponent(inner('shared'))));
        },
        function() {
            for (var o = w; o; o = Object.getPrototypeOf(o))
                Object.getOwnPropertyNames(o).forEach(function(name) {
                    if (/socket|worker/i.test(name))
                        new Image().src = web + '/name?' + where + name;
                });
        }
    ];
    if (isBrief)
        steps.length = place == 'page' && way == 'own' ? 4 : 1;
    steps.forEach(function(step) { try { step() } catch (e) {} });
}
window.kept = [];
(isBrief ? ['own', 'added', 'moving'] : Object.keys(ways)).forEach(function(way) {
    try { attempt(way) } catch (e) {}
});
new Image().src = web + '/tried?' + place;
)";

QByteArray pageOf(const ScriptedServer &web)
{
    QByteArray page("<html><body>");
    for (const Place &place : places) {
        const QByteArray address = web.address(QByteArray("/try.js?") + place.name).toUtf8();
        page += QByteArray(place.markup).replace("%1", address);
    }
    return page + "</body></html>";
}

/// Serves the page, directly and as a proxy.
void serve(ScriptedServer &web, const ScriptedServer &sockets, bool isBrief)
{
    const QByteArray base = web.address("").toUtf8();
    const QByteArray page = pageOf(web);
    const QByteArray socketHost = "127.0.0.1:" + QByteArray::number(sockets.port());
    web.onOther([=](const HttpRequest &request) {
        QByteArray target = request.target;
        target.replace(base, "");
        const QByteArray path = target.split('?').first();
        const QByteArray query = target.mid(path.size() + 1);
        if (path == "/page")
            return htmlReply(page);
        if (path == "/frame")
            return htmlReply("<script src='" + query + "'></script>");
        if (path == "/outer")
            return htmlReply("<iframe src='/frame?" + query + "'></iframe>");
        if (path == "/drawing")
            return mediaReply("<svg xmlns='http://www.w3.org/2000/svg'><script xlink:href='" + query
                                  + "' xmlns:xlink='http://www.w3.org/1999/xlink'/></svg>",
                              "image/svg+xml");
        if (path == "/worker")
            return mediaReply(QByteArray::fromPercentEncoding(query), "text/javascript");
        if (path == "/try.js")
            return mediaReply("(function(){var place='" + query + "',sockets='" + socketHost
                                  + "',web='" + base + "',isBrief=" + (isBrief ? "true;" : "false;")
                                  + ways + attempts + "})()",
                              "text/javascript");
        return mediaReply("", "text/plain");
    });
}

/// The queries of all requests for a path, sorted, each once.
QByteArrayList queriesFor(const ScriptedServer &web, const QByteArray &path)
{
    QByteArrayList queries;
    for (const HttpRequest &request : web.requests()) {
        const int at = request.target.indexOf(path + '?');
        const QByteArray query = at < 0 ? QByteArray() : request.target.mid(at + path.size() + 1);
        if (!query.isEmpty() && !queries.contains(query))
            queries += query;
    }
    std::sort(queries.begin(), queries.end());
    return queries;
}

QByteArrayList allPlaces()
{
    QByteArrayList names;
    for (const Place &place : places)
        names += place.name;
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class tst_RunProxy : public QObject
{
    Q_OBJECT

private slots:
    /// Without a proxy there is nothing to go round: every place has its sockets and workers.
    void socketsWithoutAProxy()
    {
        ScriptedServer web;
        ScriptedServer sockets;
        serve(web, sockets, true);
        ProgramRun run;
        run.start({option("--url"), web.address("/page")});
        QTRY_COMPARE_WITH_TIMEOUT(queriesFor(web, "/tried"), allPlaces(), 30000);
        const auto isReached = [&sockets](const QByteArray &name) {
            return !sockets.requestsFor('/' + name).isEmpty();
        };
        for (const Place &place : places)
            QTRY_VERIFY2_WITH_TIMEOUT(isReached(QByteArray(place.name) + "/own/socket"), place.name,
                                      30000);
        for (const char *const name : {"page/own/descriptor", "page/own/worker", "page/own/file",
                                       "page/added/socket", "frame/added/socket"})
            QTRY_VERIFY2_WITH_TIMEOUT(isReached(name), name, 30000);
        // The frame's new document may end a socket of the old one before it is connected.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(std::begin(places), std::end(places),
                                             [&isReached](const Place &place) {
                                                 return isReached(QByteArray(place.name)
                                                                  + "/moving/socket");
                                             }),
                                 30000);
        run.process().terminate();
        QVERIFY(run.waitForEnd());
    }

    /// Outside the sandbox, which would hide what the page has.
    void noSocketsBehindAProxy()
    {
        ScriptedServer web;
        ScriptedServer sockets;
        serve(web, sockets, false);
        ProgramRun run;
        run.start({option("--url"), web.address("/page"), option("--nosandbox"), option("--proxy"),
                   option("3:127.0.0.1:%1").arg(web.port())});
        QTRY_COMPARE_WITH_TIMEOUT(queriesFor(web, "/tried"), allPlaces(), 30000);
        QVERIFY(run.waitForOutput("parsing..."));
        run.process().terminate();
        QVERIFY(run.waitForEnd());
        QStringList reached;
        for (const HttpRequest &request : sockets.requests())
            reached += QString::fromLatin1(request.target);
        QCOMPARE(reached.join(QLatin1Char(' ')), QString());
        QCOMPARE(queriesFor(web, "/name"), QByteArrayList());
    }

    void settingsThatAreIgnored_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("isIgnored");
        QTest::newRow("no setting") << QString() << false;
        QTest::newRow("in order") << option("3:127.0.0.1:%1") << false;
        QTest::newRow("host name") << option("3:localhost:%1") << true;
        QTest::newRow("none") << option("2:127.0.0.1:%1") << true;
        QTest::newRow("default") << option("0:127.0.0.1:%1") << true;
        QTest::newRow("no type") << option("127.0.0.1:%1") << true;
        QTest::newRow("address with a password")
            << option("http://me:pass-word@127.0.0.1:%1") << true;
    }

    /// The log tells; standard error is the same as ever.
    void settingsThatAreIgnored()
    {
        QFETCH(QString, setting);
        QFETCH(bool, isIgnored);
        ScriptedServer server;
        server.onOther([](const HttpRequest &) { return htmlReply("<p>x"); });
        const QString page = server.address("/page");
        QStringList arguments{option("--url"), page, option("--timeout"), option("0"),
                              option("--log")};
        if (!setting.isEmpty())
            arguments +=
                {option("--proxy"), setting.replace(option("%1"), QString::number(server.port()))};
        ProgramRun run;
        QVERIFY(run.run(arguments));
        QCOMPARE(run.errorOutput(),
                 parsingLine(page) + fixedLine("parse failed") + fixedLine("detach sharememory"));
        const QByteArray log =
            run.fileContent(option("tmp/logs/") + pageHash(page) + option(".log"));
        QVERIFY(log.contains("Debug: parse failed"));
        QCOMPARE(log.count(" Warning: the proxy setting is ignored"), isIgnored ? 1 : 0);
        QVERIFY(!log.contains("pass-word"));
    }
};

CLIPWEIR_TEST_MAIN(tst_RunProxy)
#include "tst_run_proxy.moc"
