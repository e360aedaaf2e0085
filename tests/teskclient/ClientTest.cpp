// The eight operations of the client on the wire over HTTP and HTTPS, TLS,
// the proxy taken from the environment, redirects and the query.

#include "Client.h"
#include "Files.h"
#include "LogCapture.h"
#include "RequestSupport.h"

namespace {

const std::string Key = "0123456789abcdef0123456789abcdef";
const Strings Arguments = {{"id", "7"}, {"key", "s3cr3tk3y"}};
using Build = std::function<Tesk::IRequest*(Tesk::IClient&, std::ostream&, Tesk::IResponse&)>;

// Sends one request of the client and waits for its result.
Result Send(const Build& build, const QString& base, const std::string& key, std::string* body = nullptr)
{
  std::unique_ptr<Tesk::IClient> client(Tesk::CreateClient(base.toStdString(), key));
  Sink sink;
  std::ostringstream stream;
  std::unique_ptr<Tesk::IRequest> request(build(*client, stream, sink));
  request->SetTimeout(std::chrono::milliseconds(500000));
  request->Send();
  EXPECT_TRUE(sink.Wait());
  if (body)
    *body = stream.str();
  return sink.results.empty() ? Result::ContentError : sink.results[0];
}

} // namespace

class ClientTest : public RequestFixture, public ::testing::WithParamInterface<TestService::Tls>
{
};

INSTANTIATE_TEST_SUITE_P(Wire, ClientTest, ::testing::Values(TestService::Tls::Off, TestService::Tls::On),
                         [](const auto& info) {
                           return info.param == TestService::Tls::On ? "Https" : "Http";
                         });

// Over https the client speaks TLS 1.2, and only with a server it trusts.
TEST_P(ClientTest, EveryOperationSendsItsRequestLineAndHeadersToTrustedServersOnly)
{
  const std::string id = "EUR_2024_06";
  // The resource below /package/ ("" for the archive) and the call that asks for it.
  const std::pair<const char*, Build> cases[] = {
      {"allroots", [](auto& c, auto& s, auto& r) { return c.GetAllRoots(s, r); }},
      {"allnewest", [&](auto& c, auto& s, auto& r) { return c.GetAllNewest(s, id, r); }},
      {"allrelated", [&](auto& c, auto& s, auto& r) { return c.GetAllRelated(s, id, r); }},
      {"metadata", [&](auto& c, auto& s, auto& r) { return c.GetMetadata(s, id, r); }},
      {"downloadinfo", [&](auto& c, auto& s, auto& r) { return c.GetDownloadInfo(s, id, r); }},
      {"localedata", [&](auto& c, auto& s, auto& r) { return c.GetLocaleData(s, id, "de-DE", r); }},
      {"localecontentdata",
       [&](auto& c, auto& s, auto& r) { return c.GetLocaleContentData(s, id, "de-DE", r); }},
      {"", [](auto& c, auto& s, auto& r) { return c.GetMapContent(s, r); }},
  };
  LogCapture log;
  TestService service(GetParam());
  if (GetParam() == TestService::Tls::On) {
    // Not trusted yet: the handshake fails before anything is asked.
    EXPECT_EQ(Send(cases[0].second, service.Url("/tesk/v1"), Key), Result::ServerError);
    EXPECT_EQ(service.RequestCount(), 0);
    TestService::TrustCertificate();
  }
  for (const auto& [operation, build] : cases) {
    SCOPED_TRACE(operation);
    const bool archive = !*operation;
    const QString path = archive ? "/archives/EUR_2024_06.tar" : QString("/tesk/v1/package/") + operation;
    // The archive URL's own query stays; the client adds neither key nor id to it.
    const QString query = archive ? "sig=abc"
                                  : (path.endsWith("allroots") ? "" : "id=EUR_2024_06&") +
                                        ("key=" + QString::fromStdString(Key));
    const QByteArray document =
        archive ? QByteArray(70000, 't') : "<tns:packageList xmlns:tns=\"urn:tesk:v1\"/>";
    service.Serve(path, Answer::Ok(document));
    std::string body;
    EXPECT_EQ(Send(build, service.Url(archive ? path + "?sig=abc" : "/tesk/v1"), Key, &body), Result::Ok);
    EXPECT_EQ(body, document.toStdString());
    const auto sent = service.RequestsTo(path);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].requestLine, ("GET " + path + "?" + query + " HTTP/1.1").toUtf8());
    EXPECT_EQ(sent[0].Header("Accept"), archive ? "application/x-tar" : "application/xml");
    EXPECT_EQ(sent[0].Header("Content-type"), archive ? "" : "application/xml");
    EXPECT_EQ(sent[0].Header("Accept-Language") == "de-DE", path.contains("locale"));
    EXPECT_EQ(sent[0].protocol, GetParam() == TestService::Tls::On ? QSsl::TlsV1_2 : QSsl::UnknownProtocol);
  }
  EXPECT_FALSE(log.Mentions(Key));
  EXPECT_TRUE(log.Contains("Adding argument: key=******"));

  // Empty values are sent, and the base URL is taken as given.
  EXPECT_EQ(Send(cases[3].second, service.Url("/tesk/v1/"), ""), Result::ServerError);
  EXPECT_EQ(service.Requests().last().target, "/tesk/v1//package/metadata?id=EUR_2024_06&key=");
}

using ConnectionTest = RequestFixture;

TEST_F(ConnectionTest, HttpsProxyInEveryFormOrTheSystemProxyOrNone)
{
  // https_proxy ("%1" is the port of the proxy; "%2" the host of a proxy on
  // the default port, 1080; nullptr: unset, no proxy at all) and whether
  // http_proxy names the proxy.
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1:%1", false},
      {"%2", false},
      {"http://us%65r:p%40ss%3Aword@127.0.0.1:%1", false}, // the proxy asks for them
      {":3128", true},
      {nullptr, false}};
  for (const auto& [https, system] : cases) {
    SCOPED_TRACE(https ? https : "unset");
    const bool direct = !https, authenticate = https && strchr(https, '@');
    LogCapture log;
    TestService proxy(https && strstr(https, "%2") ? 1080 : 0);
    ASSERT_NE(proxy.Port(), 0);
    const Answer ok = Answer::Ok("<via-proxy/>");
    proxy.ServeSequence(
        "/tesk/v1/package/allroots",
        {authenticate ? Answer::Status(407).WithHeader("Proxy-Authenticate", "Basic realm=\"proxy\"") : ok,
         ok});
    TestSupport::ScopedEnv httpsEnv(
        "https_proxy",
        https ? QString(https).replace("%1", QString::number(proxy.Port())).replace("%2", proxy.Host())
              : QString());
    TestSupport::ScopedEnv systemEnv("http_proxy", system ? proxy.Url() : QString());
    const QString base = direct ? proxy.Url("/tesk/v1") : "http://maps.invalid/tesk/v1";
    EXPECT_EQ(Send([](auto& c, auto& s, auto& r) { return c.GetAllRoots(s, r); }, base, "k"), Result::Ok);
    ASSERT_EQ(proxy.RequestCount(), authenticate ? 2 : 1);
    EXPECT_EQ(proxy.Requests().last().target,
              (direct ? "" : "http://maps.invalid") + QByteArray("/tesk/v1/package/allroots?key=k"));
    EXPECT_EQ(proxy.Requests().last().Header("Proxy-Authorization"),
              authenticate ? "Basic " + QByteArray("user:p@ss:word").toBase64() : QByteArray());
    for (const char* secret : {"p@ss", "p%40ss", "user"})
      EXPECT_FALSE(log.Mentions(secret)) << secret;
  }
}

using RedirectTest = RequestFixture;

// On another origin (another port, another host on the same port) the
// request goes without its key; back at the first origin it carries its own
// key again, in place of the one the redirect named. Neither key is logged.
TEST_F(RedirectTest, TargetsAreResolvedAndHeadersArgumentsAndResumeStayOnEveryHopUpToTenButTheKeyOnItsOrigin)
{
  LogCapture log;
  TestService service, mirror, twin(service.Port());
  ASSERT_NE(twin.Host(), service.Host());
  service.Serve("/tesk/v1/a", Answer::Redirect("../b/c?x=1"));
  service.Serve("/tesk/b/c", Answer::Redirect(mirror.Url("/file?sig=abc").toUtf8(), 307));
  mirror.Serve("/file", Answer::Redirect(twin.Url("/twin").toUtf8()));
  twin.Serve("/twin", Answer::Redirect(service.Url("/back?key=fromlocation").toUtf8()));
  service.Serve("/back", Answer::Ok("<done/>"));
  Call call(manager, service.Url("/tesk/v1/a"), Arguments, {{"Accept", "application/x-tar"}});
  call.out << "<do";
  EXPECT_EQ(call.Run(true), Results{Result::Ok});
  EXPECT_EQ(call.out.str(), "<done/>"); // the redirects' own bodies never reach the stream
  ASSERT_EQ(service.RequestCount(), 3);
  ASSERT_EQ(mirror.RequestCount(), 1);
  ASSERT_EQ(twin.RequestCount(), 1);
  EXPECT_EQ(service.Requests()[1].target, "/tesk/b/c?x=1&id=7&key=s3cr3tk3y");
  EXPECT_EQ(mirror.Requests()[0].target, "/file?sig=abc&id=7");
  EXPECT_EQ(twin.Requests()[0].target, "/twin?id=7");
  EXPECT_EQ(service.Requests()[2].target, "/back?id=7&key=s3cr3tk3y");
  for (const auto& recorded : service.Requests() + mirror.Requests() + twin.Requests()) {
    EXPECT_EQ(recorded.Header("Accept"), "application/x-tar");
    EXPECT_EQ(recorded.Header("Range"), "bytes=3-");
  }
  EXPECT_FALSE(log.Mentions("s3cr3tk3y"));
  EXPECT_FALSE(log.Mentions("fromlocation"));

  for (int hop = 0; hop < 10; ++hop)
    service.Serve(QString("/r%1").arg(hop), Answer::Redirect(QString("/r%1").arg(hop + 1).toUtf8()));
  service.Serve("/r10", Answer::Ok("arrived"));
  service.Serve("/loop", Answer::Redirect("/loop", 301));
  Call chain(manager, service.Url("/r0"));
  chain.Run();
  EXPECT_EQ(chain.out.str(), "arrived");
  Call loop(manager, service.Url("/loop"));
  EXPECT_EQ(loop.Run(), Results{Result::ServerError});
  EXPECT_EQ(service.RequestsTo("/loop").size(), 11);
  EXPECT_FALSE(loop->AutoRetryRunning());
  // The user's retry starts counting afresh.
  loop->RetryButtonClicked();
  ASSERT_TRUE(loop.sink.Wait(2));
  EXPECT_EQ(service.RequestsTo("/loop").size(), 22);
}

TEST_F(RedirectTest, OnlyRedirectsToHttpOrHttpsWithAHostAndNeverDownToHttpAreFollowed)
{
  TestService::TrustCertificate();
  TestService secure(TestService::Tls::On);
  TestService plain;
  plain.Serve("/file", Answer::Ok("plain text"));
  secure.Serve("/secure", Answer::Ok("upgraded"));
  plain.Serve("/up", Answer::Redirect(secure.Url("/secure").toUtf8()));
  Call up(manager, plain.Url("/up"));
  up.Run();
  EXPECT_EQ(up.out.str(), "upgraded");

  // From https down to http, and from either to another scheme or no host.
  for (const QByteArray& target : {plain.Url("/file").toUtf8(), QByteArray("ftp://127.0.0.1/x"),
                                   QByteArray("file://localhost/etc/passwd"), QByteArray("http://")}) {
    for (TestService* start : {&secure, &plain}) {
      SCOPED_TRACE(target.toStdString() + (start == &plain ? " from http" : " from https"));
      if (start == &plain && target.startsWith("http://127"))
        continue;
      start->Serve("/start", Answer::Redirect(target));
      Call refused(manager, start->Url("/start"), Arguments);
      EXPECT_EQ(refused.Run(), Results{Result::ServerError});
      EXPECT_EQ(refused.out.str(), "");
    }
  }
  EXPECT_EQ(plain.RequestsTo("/file").size(), 0);
}

TEST_F(RedirectTest, TheArgumentsAreMergedIntoTheQueryOfTheUrlExactlyAsGiven)
{
  LogCapture log;
  const QString awkward = QString::fromUtf8("a b+c&d=e%f#g/h?ü");
  TestService service;
  service.Serve("/doc", Answer::Ok("x"));
  // The URL, the arguments and the target sent.
  const std::tuple<QString, Strings, QByteArray> cases[] = {
      {"/doc?token=abc&key=old", Arguments, "/doc?token=abc&id=7&key=s3cr3tk3y"},
      {"/doc?sig=a%2Bb&expires=99", {}, "/doc?sig=a%2Bb&expires=99"},
      // Servers read "+" in a query as a blank: it must go out escaped.
      {"/doc",
       {{"id", awkward}, {"key", ""}, {"Key", "shown"}},
       "/doc?Key=shown&id=a%20b%2Bc%26d%3De%25f%23g/h?%C3%BC&key="},
  };
  for (const auto& [url, arguments, target] : cases) {
    Call call(manager, service.Url(url), arguments);
    call.Run();
    EXPECT_EQ(service.Requests().last().target, target);
  }
  EXPECT_EQ(service.Requests()[2].Query("id"), awkward);
  // Only the argument named "key" is masked in the log.
  EXPECT_TRUE(log.Contains("Adding argument: Key=shown"));
}
