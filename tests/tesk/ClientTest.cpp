// The eight operations of the client on the wire, over HTTP and HTTPS, and
// the proxy that the client sets up from the environment.

#include "Client.h"
#include "LogCapture.h"
#include "Probe.h"

#include <sstream>

using TestSupport::Answer;
using TestSupport::RecordedRequest;
using TestSupport::TestService;
using Result = Tesk::IResponse::Result;

namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";
const std::string kId = "EUR_2024_06";
const std::string kLocale = "de-DE";

// Headers that the network layer adds to every request by itself (it adds
// Accept-Language, from the system's locale, when the request sets none).
const QList<QByteArray> kTransportHeaders = {"host", "connection", "accept-encoding", "user-agent",
                                             "accept-language"};

QList<QByteArray> ClientHeaders(const RecordedRequest& request)
{
  QList<QByteArray> names;
  for (const auto& header : request.headers)
    if (!kTransportHeaders.contains(header.first.toLower()))
      names.append(header.first);
  std::sort(names.begin(), names.end());
  return names;
}

struct Operation
{
  const char* name;
  std::function<Tesk::IRequest*(Tesk::IClient&, std::ostream&, Tesk::IResponse&)> build;
  QString path;  // behind the base URL
  QString query; // as sent
  QList<QByteArray> headers;
  std::string logLine;
};

std::vector<Operation> Operations()
{
  const QString idKey = QString("id=%1&key=%2").arg(kId.c_str(), kKey.c_str());
  const QList<QByteArray> xml = {"Accept", "Content-type"};
  return {
      {"AllRoots", [](auto& c, auto& s, auto& r) { return c.GetAllRoots(s, r); }, "/package/allroots",
       QString("key=%1").arg(kKey.c_str()), xml, "Creating AllRoots request for package"},
      {"AllNewest", [](auto& c, auto& s, auto& r) { return c.GetAllNewest(s, kId, r); }, "/package/allnewest",
       idKey, xml, "Creating AllNewest request for package: " + kId},
      {"AllRelated", [](auto& c, auto& s, auto& r) { return c.GetAllRelated(s, kId, r); },
       "/package/allrelated", idKey, xml, "Creating AllRelated request for package: " + kId},
      {"Metadata", [](auto& c, auto& s, auto& r) { return c.GetMetadata(s, kId, r); }, "/package/metadata",
       idKey, xml, "Creating Metadata request for package: " + kId},
      {"DownloadInfo", [](auto& c, auto& s, auto& r) { return c.GetDownloadInfo(s, kId, r); },
       "/package/downloadinfo", idKey, xml, "Creating DownloadInfo request for package: " + kId},
      {"LocaleData", [](auto& c, auto& s, auto& r) { return c.GetLocaleData(s, kId, kLocale, r); },
       "/package/localedata", idKey, xml,
       "Creating LocaleData request for package: " + kId + " and locale: " + kLocale},
      {"LocaleContentData",
       [](auto& c, auto& s, auto& r) { return c.GetLocaleContentData(s, kId, kLocale, r); },
       "/package/localecontentdata", idKey, xml,
       "Creating LocaleContentData request for package: " + kId + " and locale: " + kLocale},
  };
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

  QSsl::SslProtocol ExpectedProtocol() const
  {
    return GetParam() == TestService::Tls::On ? QSsl::TlsV1_2 : QSsl::UnknownProtocol;
  }
};

INSTANTIATE_TEST_SUITE_P(Wire, ClientTest, ::testing::Values(TestService::Tls::Off, TestService::Tls::On),
                         [](const auto& info) {
                           return info.param == TestService::Tls::On ? "Https" : "Http";
                         });

TEST_P(ClientTest, EveryXmlOperationSendsItsPathQueryAndHeaders)
{
  LogCapture log;
  TestService service(GetParam());
  std::unique_ptr<Tesk::IClient> client(Tesk::CreateClient(service.Url("/tesk/v1").toStdString(), kKey));
  for (const Operation& operation : Operations()) {
    SCOPED_TRACE(operation.name);
    const QString path = "/tesk/v1" + operation.path;
    const QByteArray document = QByteArray("<tns:") + operation.name + " xmlns:tns=\"urn:tesk:v1\"/>";
    service.Serve(path, Answer::Ok(document));
    Sink result;
    std::ostringstream stream;
    std::unique_ptr<Tesk::IRequest> request(operation.build(*client, stream, result));
    request->SetTimeout(std::chrono::milliseconds(5000));
    request->Send();
    ASSERT_TRUE(result.WaitForResults());

    EXPECT_EQ(result.results, std::vector<Result>{Result::Ok});
    EXPECT_EQ(stream.str(), document.toStdString());
    const auto sent = service.RequestsTo(path);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].requestLine, ("GET " + path + "?" + operation.query + " HTTP/1.1").toUtf8());
    EXPECT_EQ(ClientHeaders(sent[0]), operation.headers);
    EXPECT_EQ(sent[0].Header("Accept"), "application/xml");
    EXPECT_EQ(sent[0].Header("Content-type"), "application/xml");
    if (QString(operation.name).startsWith("Locale"))
      EXPECT_EQ(sent[0].Header("Accept-Language"), "de-DE");
    else
      EXPECT_NE(sent[0].Header("Accept-Language"), "de-DE");
    EXPECT_EQ(sent[0].protocol, ExpectedProtocol());
  }
  for (const Operation& operation : Operations())
    EXPECT_TRUE(log.Contains(operation.logLine)) << operation.logLine;
  EXPECT_FALSE(log.Mentions(kKey));
  EXPECT_EQ(log.Count("Adding argument: key=******"), 7);
  EXPECT_EQ(log.Count("Adding argument: id=" + kId), 6);
}

TEST_P(ClientTest, MapContentGetsTheArchiveUrlWithoutKeyOrQuery)
{
  LogCapture log;
  TestService service(GetParam());
  QByteArray archive;
  for (int i = 0; i < 4096; ++i)
    archive += QByteArray::number(i) + '\n';
  service.Serve("/archives/EUR_2024_06.tar", Answer::Ok(archive, "application/x-tar"));
  std::unique_ptr<Tesk::IClient> client(
      Tesk::CreateClient(service.Url("/archives/EUR_2024_06.tar?sig=abc").toStdString(), ""));
  Sink result;
  std::ostringstream stream;
  std::unique_ptr<Tesk::IRequest> request(client->GetMapContent(stream, result));
  request->SetTimeout(std::chrono::milliseconds(10000));
  request->Send();
  ASSERT_TRUE(result.WaitForResults());

  EXPECT_EQ(result.results, std::vector<Result>{Result::Ok});
  EXPECT_EQ(stream.str(), archive.toStdString());
  EXPECT_EQ(result.DataTotal(), archive.size());
  ASSERT_EQ(service.RequestCount(), 1);
  const RecordedRequest& sent = service.Requests()[0];
  // The archive URL's own query stays; the client adds nothing to it.
  EXPECT_EQ(sent.requestLine, "GET /archives/EUR_2024_06.tar?sig=abc HTTP/1.1");
  EXPECT_EQ(ClientHeaders(sent), QList<QByteArray>{"Accept"});
  EXPECT_EQ(sent.Header("Accept"), "application/x-tar");
  EXPECT_FALSE(sent.HasHeader("Content-type"));
  EXPECT_EQ(sent.protocol, ExpectedProtocol());
  EXPECT_TRUE(log.Contains("Creating MapContent request"));
}

TEST_P(ClientTest, EmptyValuesAreSentAndTheBaseUrlIsNotNormalised)
{
  TestService service(GetParam());
  service.Serve("/tesk/v1//package/allroots", Answer::Ok("<roots/>"));
  service.Serve("/tesk/v1/package/metadata", Answer::Ok("<package/>"));
  std::unique_ptr<Tesk::IClient> slash(Tesk::CreateClient(service.Url("/tesk/v1/").toStdString(), ""));
  std::unique_ptr<Tesk::IClient> plain(Tesk::CreateClient(service.Url("/tesk/v1").toStdString(), ""));
  std::ostringstream roots;
  std::ostringstream metadata;
  std::unique_ptr<Tesk::IRequest> first(slash->GetAllRoots(roots, sink));
  std::unique_ptr<Tesk::IRequest> second(plain->GetMetadata(metadata, "", sink));
  first->Send();
  second->Send();
  WaitForResults(2);
  EXPECT_EQ(sink.results, (std::vector<Result>{Result::Ok, Result::Ok}));
  ASSERT_EQ(service.RequestsTo("/tesk/v1//package/allroots").size(), 1);
  EXPECT_EQ(service.RequestsTo("/tesk/v1//package/allroots")[0].target, "/tesk/v1//package/allroots?key=");
  ASSERT_EQ(service.RequestsTo("/tesk/v1/package/metadata").size(), 1);
  EXPECT_EQ(service.RequestsTo("/tesk/v1/package/metadata")[0].target, "/tesk/v1/package/metadata?id=&key=");
  EXPECT_EQ(roots.str(), "<roots/>");
  EXPECT_EQ(metadata.str(), "<package/>");
}

// ---------------------------------------------------------------------------
// TLS

class TlsTest : public RequestFixture
{
};

TEST_F(TlsTest, TheClientSpeaksTls12AndNothingElse)
{
  Tesk::Request::SetTimeScaleForTesting(0.01);
  TestService::TrustCertificate();
  TestService modern(TestService::Tls::On);
  modern.SetTlsProtocol(QSsl::TlsV1_3);
  modern.Serve("/doc", Answer::Ok("never"));
  auto request = Make(modern.Url("/doc"));
  request->Send();
  WaitForResults();
  // The server ends the handshake; which error the network layer names for
  // that is its own, but the resource is never asked for.
  ASSERT_EQ(sink.results.size(), 1u);
  EXPECT_NE(sink.results[0], Result::Ok);
  EXPECT_EQ(modern.RequestCount(), 0);
  EXPECT_EQ(request->Wire().sslConfiguration().protocol(), QSsl::TlsV1_2);
}

TEST_F(TlsTest, AnUntrustedCertificateIsRefused)
{
  Tesk::Request::SetTimeScaleForTesting(0.01);
  TestService service(TestService::Tls::On);
  service.Serve("/doc", Answer::Ok("never"));
  auto request = Make(service.Url("/doc"));
  request->Send();
  WaitForResults();
  EXPECT_EQ(sink.results, std::vector<Result>{Result::ServerError});
  EXPECT_EQ(service.RequestCount(), 0);
  EXPECT_EQ(out.str(), "");
}

// ---------------------------------------------------------------------------
// Proxy

class ProxyTest : public RequestFixture
{
protected:
  void TearDown() override
  {
    qunsetenv("https_proxy");
    qunsetenv("http_proxy");
    RequestFixture::TearDown();
  }

  // Sends AllRoots for http://maps.invalid/tesk/v1 and returns its result.
  Result SendThroughClient()
  {
    std::unique_ptr<Tesk::IClient> client(Tesk::CreateClient("http://maps.invalid/tesk/v1", "k"));
    Sink result;
    std::ostringstream stream;
    std::unique_ptr<Tesk::IRequest> request(client->GetAllRoots(stream, result));
    request->Send();
    EXPECT_TRUE(result.WaitForResults());
    lastBody = stream.str();
    return result.results.empty() ? Result::ContentError : result.results[0];
  }

  static void ServeAsProxy(TestService& proxy)
  {
    proxy.Serve("/tesk/v1/package/allroots", Answer::Ok("<via-proxy/>"));
  }

  std::string lastBody;
};

TEST_F(ProxyTest, HostAndPortWithoutSchemeIsAnHttpProxy)
{
  LogCapture log;
  TestService proxy;
  ServeAsProxy(proxy);
  qputenv("https_proxy", QString("127.0.0.1:%1").arg(proxy.Port()).toUtf8());
  EXPECT_EQ(SendThroughClient(), Result::Ok);
  EXPECT_EQ(lastBody, "<via-proxy/>");
  ASSERT_EQ(proxy.RequestCount(), 1);
  EXPECT_EQ(proxy.Requests()[0].requestLine,
            "GET http://maps.invalid/tesk/v1/package/allroots?key=k HTTP/1.1");
  EXPECT_TRUE(log.Contains("Setting proxy to: 127.0.0.1"));
}

TEST_F(ProxyTest, AnyUrlSchemeGivesAnHttpProxy)
{
  for (const char* scheme : {"http", "https", "socks5"}) {
    SCOPED_TRACE(scheme);
    TestService proxy;
    ServeAsProxy(proxy);
    qputenv("https_proxy", QString("%1://127.0.0.1:%2/").arg(scheme).arg(proxy.Port()).toUtf8());
    EXPECT_EQ(SendThroughClient(), Result::Ok);
    ASSERT_EQ(proxy.RequestCount(), 1);
    EXPECT_EQ(proxy.Requests()[0].target, "http://maps.invalid/tesk/v1/package/allroots?key=k");
  }
}

TEST_F(ProxyTest, CredentialsAreDecodedAndNeverLogged)
{
  LogCapture log;
  TestService proxy;
  proxy.ServeSequence("/tesk/v1/package/allroots",
                      {Answer::Status(407).WithHeader("Proxy-Authenticate", "Basic realm=\"proxy\""),
                       Answer::Ok("<via-proxy/>")});
  qputenv("https_proxy", QString("http://us%65r:p%40ss%3Aword@127.0.0.1:%1").arg(proxy.Port()).toUtf8());
  EXPECT_EQ(SendThroughClient(), Result::Ok);
  ASSERT_EQ(proxy.RequestCount(), 2);
  EXPECT_EQ(proxy.Requests()[1].Header("Proxy-Authorization"),
            "Basic " + QByteArray("user:p@ss:word").toBase64());
  EXPECT_TRUE(log.Contains("Setting proxy to: 127.0.0.1"));
  EXPECT_FALSE(log.Mentions("p@ss"));
  EXPECT_FALSE(log.Mentions("p%40ss"));
  EXPECT_FALSE(log.Mentions("user"));
}

TEST_F(ProxyTest, AValueWithoutAHostFallsBackToTheSystemProxy)
{
  TestService system;
  ServeAsProxy(system);
  qputenv("http_proxy", QString("http://127.0.0.1:%1").arg(system.Port()).toUtf8());
  for (const char* value : {":3128", "http://", "http://:8080"}) {
    SCOPED_TRACE(value);
    LogCapture log;
    qputenv("https_proxy", value);
    EXPECT_EQ(SendThroughClient(), Result::Ok);
    EXPECT_TRUE(log.Contains("Ignoring https_proxy: it names no proxy host; using the system proxy"));
    EXPECT_TRUE(log.Contains("Setting proxy to: 127.0.0.1"));
  }
  EXPECT_EQ(system.RequestCount(), 3);
}

TEST_F(ProxyTest, WithoutHttpsProxyTheSystemProxyOrNoneIsUsed)
{
  TestService system;
  ServeAsProxy(system);
  {
    LogCapture log;
    qputenv("http_proxy", QString("http://127.0.0.1:%1").arg(system.Port()).toUtf8());
    qputenv("https_proxy", "");
    EXPECT_EQ(SendThroughClient(), Result::Ok);
    EXPECT_EQ(system.RequestCount(), 1);
    EXPECT_TRUE(log.Contains("Setting proxy to: 127.0.0.1"));
  }
  {
    // No proxy at all: the request goes straight to the service.
    LogCapture log;
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    TestService direct;
    direct.Serve("/tesk/v1/package/allroots", Answer::Ok("<direct/>"));
    std::unique_ptr<Tesk::IClient> client(Tesk::CreateClient(direct.Url("/tesk/v1").toStdString(), "k"));
    std::unique_ptr<Tesk::IRequest> request(client->GetAllRoots(out, sink));
    request->Send();
    WaitForResults();
    EXPECT_EQ(out.str(), "<direct/>");
    ASSERT_EQ(direct.RequestCount(), 1);
    EXPECT_EQ(direct.Requests()[0].target, "/tesk/v1/package/allroots?key=k");
    EXPECT_FALSE(log.Mentions("Setting proxy to: "));
  }
}

// ---------------------------------------------------------------------------
// Logging and the result's text form

class LogTest : public RequestFixture
{
};

TEST_F(LogTest, OnlyTheArgumentNamedKeyIsMasked)
{
  LogCapture log;
  auto request = Make("http://127.0.0.1:9/doc?x=1", {{"key", "hidden"}, {"Key", "shown"}, {"id", "A"}},
                      {{"Accept", "application/xml"}, {"Range", "bytes=0-"}});
  request.reset();
  const auto messages = log.Messages();
  const std::vector<std::string> expected = {
      "Constructing request to: http://127.0.0.1:9/doc?x=1",
      "Adding argument: Key=shown",
      "Adding argument: id=A",
      "Adding argument: key=******",
      "Adding header: Accept=application/xml",
      "Adding header: Range=bytes=0-",
  };
  EXPECT_EQ(messages, expected);
}

TEST(ResultText, NamesPrintAndParseExactly)
{
  const std::vector<std::pair<Result, std::string>> names = {{Result::Ok, "Ok"},
                                                             {Result::ContentError, "ContentError"},
                                                             {Result::ServerError, "ServerError"},
                                                             {Result::NoConnection, "NoConnection"},
                                                             {Result::IOError, "IOError"}};
  for (const auto& [value, name] : names) {
    std::ostringstream printed;
    printed << value;
    EXPECT_EQ(printed.str(), name);
    std::istringstream read(name);
    Result parsed = value == Result::Ok ? Result::IOError : Result::Ok;
    read >> parsed;
    EXPECT_EQ(parsed, value);
  }
  std::ostringstream unknown;
  unknown << static_cast<Result>(5) << static_cast<Result>(-1);
  EXPECT_EQ(unknown.str(), "");

  std::istringstream wrong("noconnection NoConnection");
  Result value = Result::Ok;
  wrong >> value;
  EXPECT_EQ(value, Result::Ok);
  EXPECT_TRUE(wrong.good());
  wrong >> value;
  EXPECT_EQ(value, Result::NoConnection);
}
