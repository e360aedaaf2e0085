// The eight operations of the client on the wire, over HTTP and HTTPS, TLS,
// and the proxy that the client sets up from the environment.

#include "Client.h"
#include "LogCapture.h"
#include "Probe.h"

using TestSupport::RecordedRequest;

namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";
const std::string kId = "EUR_2024_06";
const std::string kLocale = "de-DE";

// The headers the client sets, "Name: value", leaving out those the network
// layer adds by itself (Accept-Language from the system's locale when the
// request sets none).
QStringList ClientHeaders(const RecordedRequest& request)
{
  static const QList<QByteArray> transport = {"host", "connection", "accept-encoding", "user-agent",
                                              "accept-language"};
  QStringList names;
  for (const auto& header : request.headers)
    if (!transport.contains(header.first.toLower()))
      names.append(header.first + ": " + header.second);
  names.sort();
  return names;
}

} // namespace

class ClientTest : public RequestFixture, public ::testing::WithParamInterface<TestService::Tls>
{
protected:
  void SetUp() override
  {
    RequestFixture::SetUp();
    if (GetParam() == TestService::Tls::On)
      TestService::TrustCertificate();
  }
};

INSTANTIATE_TEST_SUITE_P(Wire, ClientTest, ::testing::Values(TestService::Tls::Off, TestService::Tls::On),
                         [](const auto& info) {
                           return info.param == TestService::Tls::On ? "Https" : "Http";
                         });

TEST_P(ClientTest, EveryOperationSendsItsRequestLineAndHeaders)
{
  using Build = std::function<Tesk::IRequest*(Tesk::IClient&, std::ostream&, Tesk::IResponse&)>;
  const Build build[] = {
      [](auto& c, auto& s, auto& r) { return c.GetAllRoots(s, r); },
      [](auto& c, auto& s, auto& r) { return c.GetAllNewest(s, kId, r); },
      [](auto& c, auto& s, auto& r) { return c.GetAllRelated(s, kId, r); },
      [](auto& c, auto& s, auto& r) { return c.GetMetadata(s, kId, r); },
      [](auto& c, auto& s, auto& r) { return c.GetDownloadInfo(s, kId, r); },
      [](auto& c, auto& s, auto& r) { return c.GetLocaleData(s, kId, kLocale, r); },
      [](auto& c, auto& s, auto& r) { return c.GetLocaleContentData(s, kId, kLocale, r); },
      [](auto& c, auto& s, auto& r) { return c.GetMapContent(s, r); },
  };
  const QStringList names = {"AllRoots",     "AllNewest",  "AllRelated",        "Metadata",
                             "DownloadInfo", "LocaleData", "LocaleContentData", "MapContent"};
  LogCapture log;
  TestService service(GetParam());
  std::vector<std::string> logLines;
  for (int i = 0; i < names.size(); ++i) {
    const QString name = names[i];
    SCOPED_TRACE(name.toStdString());
    const bool archive = name == "MapContent", locale = name.startsWith("Locale");
    // The archive URL's own query stays; the client adds neither key nor id to it.
    const QString path = archive ? "/archives/EUR_2024_06.tar" : "/tesk/v1/package/" + name.toLower();
    const QString query =
        archive ? "sig=abc" : (i > 0 ? "id=" + QString(kId.c_str()) + "&" : "") + "key=" + kKey.c_str();
    logLines.push_back("Creating " + name.toStdString() + " request" + (archive ? "" : " for package") +
                       (archive || i == 0 ? "" : ": " + kId) + (locale ? " and locale: " + kLocale : ""));
    QByteArray document = "<tns:" + name.toUtf8() + " xmlns:tns=\"urn:tesk:v1\"/>";
    if (archive)
      document = document.repeated(2000);
    service.Serve(path, Answer::Ok(document));
    std::unique_ptr<Tesk::IClient> client(
        Tesk::CreateClient(service.Url(archive ? path + "?sig=abc" : "/tesk/v1").toStdString(), kKey));
    Sink sink;
    std::ostringstream stream;
    std::unique_ptr<Tesk::IRequest> request(build[i](*client, stream, sink));
    request->SetTimeout(std::chrono::milliseconds(500000));
    request->Send();
    ASSERT_TRUE(sink.Wait());

    EXPECT_EQ(sink.results, std::vector<Result>{Result::Ok});
    EXPECT_EQ(stream.str(), document.toStdString());
    EXPECT_EQ(sink.DataTotal(), document.size());
    const auto sent = service.RequestsTo(path);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].requestLine, ("GET " + path + "?" + query + " HTTP/1.1").toUtf8());
    EXPECT_EQ(ClientHeaders(sent[0]),
              archive ? QStringList({"Accept: application/x-tar"})
                      : QStringList({"Accept: application/xml", "Content-type: application/xml"}));
    EXPECT_EQ(sent[0].Header("Accept-Language") == "de-DE", locale);
    EXPECT_EQ(sent[0].protocol, GetParam() == TestService::Tls::On ? QSsl::TlsV1_2 : QSsl::UnknownProtocol);
  }
  for (const auto& line : logLines)
    EXPECT_TRUE(log.Contains(line)) << line;
  EXPECT_FALSE(log.Mentions(kKey));
  EXPECT_EQ(log.Count("Adding argument: key=******"), 7);
  EXPECT_EQ(log.Count("Adding argument: id=" + kId), 6);

  // Empty values are sent, and the base URL is taken as given.
  std::unique_ptr<Tesk::IClient> slash(Tesk::CreateClient(service.Url("/tesk/v1/").toStdString(), ""));
  Sink sink;
  std::ostringstream roots, metadata;
  std::unique_ptr<Tesk::IRequest> first(slash->GetAllRoots(roots, sink)),
      second(slash->GetMetadata(metadata, "", sink));
  first->Send();
  second->Send();
  ASSERT_TRUE(sink.Wait(2));
  EXPECT_EQ(service.RequestsTo("/tesk/v1//package/allroots").value(0).target,
            "/tesk/v1//package/allroots?key=");
  EXPECT_EQ(service.RequestsTo("/tesk/v1//package/metadata").value(0).target,
            "/tesk/v1//package/metadata?id=&key=");
}

using ConnectionTest = RequestFixture;

TEST_F(ConnectionTest, TheClientSpeaksTls12WithTrustedServersOnly)
{
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "a server that speaks TLS 1.3 only" : "an untrusted certificate");
    QSslConfiguration::setDefaultConfiguration(tls);
    if (trusted)
      TestService::TrustCertificate();
    TestService service(TestService::Tls::On);
    if (trusted)
      service.SetTlsProtocol(QSsl::TlsV1_3);
    service.Serve("/doc", Answer::Ok("never"));
    Call call(manager, service.Url("/doc"));
    ASSERT_TRUE(call.Run());
    // Which error the network layer names for a refused handshake is its
    // own; the resource is never asked for.
    ASSERT_EQ(call.sink.results.size(), 1u);
    EXPECT_NE(call.sink.results[0], Result::Ok);
    EXPECT_TRUE(trusted || call.sink.results[0] == Result::ServerError);
    EXPECT_EQ(service.RequestCount(), 0);
    EXPECT_EQ(call.out.str(), "");
    EXPECT_EQ(call->Wire().sslConfiguration().protocol(), QSsl::TlsV1_2);
  }
}

TEST_F(ConnectionTest, HttpsProxyInEveryFormOrTheSystemProxyOrNone)
{
  struct Case
  {
    const char* https; // "%1" is the port of the proxy; nullptr: unset, no proxy at all
    bool system;       // http_proxy names the proxy
  };
  const Case cases[] = {{"127.0.0.1:%1", false},
                        {"http://127.0.0.1:%1/", false},
                        {"https://127.0.0.1:%1/", false},
                        {"socks5://127.0.0.1:%1/", false},
                        {"http://us%65r:p%40ss%3Aword@127.0.0.1:%1", false}, // the proxy asks for them
                        {":3128", true},
                        {"http://", true},
                        {"http://:8080", true},
                        {"", true},
                        {nullptr, false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.https ? test.https : "unset");
    const bool direct = !test.https, authenticate = test.https && strchr(test.https, '@');
    LogCapture log;
    TestService proxy;
    const Answer ok = Answer::Ok("<via-proxy/>");
    proxy.ServeSequence(
        "/tesk/v1/package/allroots",
        {authenticate ? Answer::Status(407).WithHeader("Proxy-Authenticate", "Basic realm=\"proxy\"") : ok,
         ok});
    qunsetenv("https_proxy");
    qunsetenv("http_proxy");
    if (test.https)
      qputenv("https_proxy", QString(test.https).replace("%1", QString::number(proxy.Port())).toUtf8());
    if (test.system)
      qputenv("http_proxy", proxy.Url().toUtf8());
    const QString base = direct ? proxy.Url("/tesk/v1") : "http://maps.invalid/tesk/v1";
    std::unique_ptr<Tesk::IClient> client(Tesk::CreateClient(base.toStdString(), "k"));
    Sink sink;
    std::ostringstream stream;
    std::unique_ptr<Tesk::IRequest> request(client->GetAllRoots(stream, sink));
    request->Send();
    ASSERT_TRUE(sink.Wait());
    EXPECT_EQ(sink.results, std::vector<Result>{Result::Ok});
    EXPECT_EQ(stream.str(), "<via-proxy/>");
    ASSERT_EQ(proxy.RequestCount(), authenticate ? 2 : 1);
    EXPECT_EQ(proxy.Requests().last().target,
              (direct ? "" : "http://maps.invalid") + QByteArray("/tesk/v1/package/allroots?key=k"));
    EXPECT_EQ(proxy.Requests().last().Header("Proxy-Authorization"),
              authenticate ? "Basic " + QByteArray("user:p@ss:word").toBase64() : QByteArray());
    EXPECT_EQ(log.Contains("Setting proxy to: 127.0.0.1"), !direct);
    EXPECT_EQ(log.Contains("Ignoring https_proxy: it names no proxy host; using the system proxy"),
              test.system && *test.https);
    for (const char* secret : {"p@ss", "p%40ss", "user"})
      EXPECT_FALSE(log.Mentions(secret)) << secret;
  }
  qunsetenv("https_proxy");
  qunsetenv("http_proxy");
}

TEST(ResultText, NamesPrintAndParseExactly)
{
  std::ostringstream printed;
  printed << Result::NoConnection << static_cast<Result>(5) << static_cast<Result>(-1);
  EXPECT_EQ(printed.str(), "NoConnection"); // unknown values print nothing
  std::istringstream read("IOError noconnection");
  Result value = Result::Ok;
  read >> value;
  EXPECT_EQ(value, Result::IOError);
  read >> value; // an unknown word leaves the value and the stream as they were
  EXPECT_EQ(value, Result::IOError);
  EXPECT_FALSE(read.fail());
}
