// Site icons fetched from real servers on loopback: plain and TLS, and
// servers that misbehave. The cache must answer at once, every time, and
// end each download within its bounds.

#include "net/FaviconCache.h"
#include "HttpTestServer.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace http_test;

namespace {

QByteArray PictureBytes(QColor colour, const char *format, QSize size = QSize(32, 32)) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Serves one body at /favicon.ico and 404 elsewhere.
TServer::THandler Serving(const QByteArray &body) {
  return [body](const QByteArray &head) {
    return head.startsWith("GET /favicon.ico ") ? Response(200, body) : Response(404, "missing");
  };
}

class FaviconCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    Cache.Limits.TimeoutMs = 1500;
    Cache.Clock = [this] { return Now; };
    QObject::connect(&Cache, &TFaviconCache::IconsChanged, [this] { ++Announcements; });
  }

  // Asks until the cache has settled on an answer for the link.
  QImage Settle(const QString &link) {
    QImage icon = Cache.DownloadFavicon(link);
    WaitUntil([&] { return !(icon = Cache.DownloadFavicon(link)).isNull() || Cache.HasFailed(link); });
    return icon;
  }

  TFaviconCache Cache;
  qint64 Now = 0;
  int Announcements = 0;
};

} // namespace

TEST_F(FaviconCacheTest, FetchesTheHostsIconOverHttpWithItsPort) {
  TServer server(Serving(PictureBytes(Qt::red, "PNG")));
  ASSERT_TRUE(server.Listen());
  const QString link = QStringLiteral("http://127.0.0.1:%1/news/today?x=1").arg(server.Port());
  EXPECT_TRUE(Cache.DownloadFavicon(link).isNull()) << "nothing is known before the download";
  const QImage icon = Settle(link);
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(16, 16));
  EXPECT_EQ(icon.pixel(8, 8), qRgb(255, 0, 0));
  ASSERT_EQ(server.Heads.size(), 1);
  EXPECT_TRUE(server.Heads[0].startsWith("GET /favicon.ico HTTP/1.1"));
  EXPECT_FALSE(server.Heads[0].toLower().contains("cookie"));
  EXPECT_FALSE(server.Heads[0].toLower().contains("authorization"));
  EXPECT_GE(Announcements, 1);
}

TEST(DecodeFavicon, IconFilesAndPicturesScaledOthersRefused) {
  QImage big(48, 48, QImage::Format_ARGB32);
  big.fill(Qt::blue);
  QByteArray ico;
  QBuffer buffer(&ico);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(QImageWriter(&buffer, "ICO").write(big));
  const QImage icon = DecodeFavicon(ico);
  EXPECT_EQ(icon.size(), QSize(16, 16));
  EXPECT_EQ(icon.pixel(8, 8), qRgb(0, 0, 255));
  EXPECT_EQ(DecodeFavicon(PictureBytes(Qt::green, "BMP", QSize(8, 8))).pixel(8, 8), qRgb(0, 255, 0));
  EXPECT_TRUE(DecodeFavicon("<html>not a picture</html>").isNull());
  EXPECT_TRUE(DecodeFavicon(QByteArray()).isNull());
  EXPECT_TRUE(DecodeFavicon(PictureBytes(Qt::red, "PNG", QSize(1000, 1000))).isNull()) << "beyond 256 a side";
}

// What a server can do wrong ends in no icon, within the bounds.
TEST_F(FaviconCacheTest, MisbehavingServersGiveNoIcon) {
  const QByteArray tenMegabytes(10 * 1024 * 1024, 'x');
  const struct {
    const char *name;
    TServer::THandler handler;
  } cases[] = {
      {"404", [](const QByteArray &) { return Response(404, "not here"); }},
      {"not a picture", Serving("<html><body>Welcome</body></html>")},
      {"10 MB body", Serving(tenMegabytes)},
      {"10 MB body, no length",
       [&](const QByteArray &) {
         return QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + tenMegabytes;
       }},
      {"never answers", [](const QByteArray &) { return QByteArray(); }},
      {"redirect loop",
       [](const QByteArray &head) {
         // Each hop names the next, so the deepest hop asked for shows how many were followed.
         const int hop = head.contains("?hop=") ? head.split('=')[1].split(' ')[0].toInt() : 0;
         return Response(302, "",
                         "Location: /favicon.ico?hop=" + QByteArray::number(hop + 1) +
                             "\r\nSet-Cookie: visitor=1; Path=/\r\n");
       }},
  };
  for (const auto &c : cases) {
    TServer server(c.handler);
    ASSERT_TRUE(server.Listen());
    const QString link = QStringLiteral("http://127.0.0.1:%1/").arg(server.Port());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(Settle(link).isNull()) << c.name;
    EXPECT_TRUE(Cache.HasFailed(link)) << c.name;
    EXPECT_LT(clock.elapsed(), 5000) << c.name;
    const QByteArray allHeads = server.Heads.join('\n');
    EXPECT_FALSE(allHeads.contains("?hop=" + QByteArray::number(Cache.Limits.MaxRedirects + 1))) << c.name;
    if (qstrcmp(c.name, "redirect loop") == 0) {
      EXPECT_TRUE(allHeads.contains("?hop=" + QByteArray::number(Cache.Limits.MaxRedirects)))
          << "five are followed";
    }
    for (const QByteArray &head : server.Heads)
      EXPECT_FALSE(head.toLower().contains("cookie:")) << c.name;
  }
}

TEST_F(FaviconCacheTest, KeepsIconsAnHourAndFailuresTenMinutes) {
  TServer good(Serving(PictureBytes(Qt::red, "PNG")));
  TServer bad([](const QByteArray &) { return Response(404, ""); });
  ASSERT_TRUE(good.Listen());
  ASSERT_TRUE(bad.Listen());
  const QString goodLink = QStringLiteral("http://127.0.0.1:%1/a").arg(good.Port());
  const QString badLink = QStringLiteral("http://127.0.0.1:%1/a").arg(bad.Port());
  ASSERT_FALSE(Settle(goodLink).isNull());
  ASSERT_TRUE(Settle(badLink).isNull());

  Now += 9 * 60 * 1000;
  EXPECT_FALSE(
      Cache.DownloadFavicon(QStringLiteral("http://127.0.0.1:%1/other/page").arg(good.Port())).isNull());
  EXPECT_TRUE(Cache.HasFailed(badLink));
  Cache.DownloadFavicon(badLink);
  Now += 2 * 60 * 1000; // eleven minutes: the failed site is asked again
  EXPECT_FALSE(Cache.HasFailed(badLink));
  Settle(badLink);
  Now += 50 * 60 * 1000; // past the hour: the icon is fetched again
  Settle(goodLink);
  QCoreApplication::processEvents();
  EXPECT_EQ(good.Heads.size(), 2);
  EXPECT_EQ(bad.Heads.size(), 2);
}

TEST_F(FaviconCacheTest, AtMostFourDownloadsAtOnceAndOneAnnouncementPerInterval) {
  Cache.Limits.TimeoutMs = 600;
  std::vector<std::unique_ptr<TServer>> silent;
  QStringList links;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(std::make_unique<TServer>([](const QByteArray &) { return QByteArray(); }));
    ASSERT_TRUE(silent.back()->Listen());
    links << QStringLiteral("http://127.0.0.1:%1/").arg(silent.back()->Port());
  }
  QElapsedTimer clock;
  clock.start();
  for (const QString &link : links)
    EXPECT_TRUE(Cache.DownloadFavicon(link).isNull());
  EXPECT_LT(clock.elapsed(), 100) << "asking never waits for the network";
  int mostOpen = 0;
  ASSERT_TRUE(WaitUntil([&] {
    int open = 0;
    for (const auto &server : silent)
      open += server->Open;
    mostOpen = qMax(mostOpen, open);
    return std::all_of(links.begin(), links.end(), [&](const QString &l) { return Cache.HasFailed(l); });
  }));
  EXPECT_EQ(mostOpen, 4);
  // Eight downloads in two rounds of four end within about two intervals.
  EXPECT_LE(Announcements, 3);
}

// Sites on servers of their own, one link each.
struct TSites {
  explicit TSites(int count, const TServer::THandler &handler) {
    for (int i = 0; i < count; ++i) {
      Servers.push_back(std::make_unique<TServer>(handler));
      Links << (Servers.back()->Listen()
                    ? QStringLiteral("http://127.0.0.1:%1/news").arg(Servers.back()->Port())
                    : QString());
    }
  }
  qsizetype Asked(int i) const { return Servers[i]->Heads.size(); }

  std::vector<std::unique_ptr<TServer>> Servers;
  QStringList Links;
};

// Past its limit the cache forgets the site asked for longest ago; a site
// asked again is fetched again.
TEST_F(FaviconCacheTest, HoldsAtMostItsLimitForgettingTheLongestUnasked) {
  Cache.Limits.MaxEntries = 4;
  TSites sites(6, Serving(PictureBytes(Qt::red, "PNG")));
  for (int i = 0; i < 4; ++i, ++Now)
    ASSERT_FALSE(Settle(sites.Links[i]).isNull()) << i;
  EXPECT_FALSE(Cache.DownloadFavicon(sites.Links[0]).isNull()) << "asked again: now the most recent";
  ++Now;
  for (int i = 4; i < 6; ++i, ++Now) {
    ASSERT_FALSE(Settle(sites.Links[i]).isNull()) << i;
    EXPECT_EQ(Cache.Count(), 4) << i;
  }
  for (int kept : {0, 3, 4, 5}) {
    EXPECT_FALSE(Cache.DownloadFavicon(sites.Links[kept]).isNull()) << kept;
    EXPECT_EQ(sites.Asked(kept), 1) << kept;
  }
  EXPECT_TRUE(Cache.DownloadFavicon(sites.Links[1]).isNull()) << "forgotten: asked anew";
  ASSERT_FALSE(Settle(sites.Links[1]).isNull());
  EXPECT_EQ(sites.Asked(1), 2);
  EXPECT_EQ(Cache.Count(), 4);
}

// Far more sites than the limit while downloads hang: the waiting sites give
// way to newer ones, the downloads under way keep their entries for their
// results, and downloading goes on afterwards.
TEST_F(FaviconCacheTest, WaitingSitesGiveWayDownloadsUnderWayKeepTheirPlace) {
  Cache.Limits.MaxEntries = 6;
  Cache.Limits.MaxParallel = 2;
  Cache.Limits.TimeoutMs = 600;
  TSites silent(2, [](const QByteArray &) { return QByteArray(); });
  TSites good(31, Serving(PictureBytes(Qt::green, "PNG")));
  for (const QString &link : silent.Links) {
    Cache.DownloadFavicon(link);
    ++Now;
  }
  for (int i = 0; i < 30; ++i, ++Now) {
    Cache.DownloadFavicon(good.Links[i]);
    ASSERT_LE(Cache.Count(), 6) << i;
  }
  ASSERT_TRUE(WaitUntil([&] {
    for (int i = 26; i < 30; ++i)
      if (Cache.DownloadFavicon(good.Links[i]).isNull()) return false;
    return true;
  })) << "the four newest waited for the hanging downloads and then came";
  EXPECT_TRUE(Cache.HasFailed(silent.Links[0]) && Cache.HasFailed(silent.Links[1]))
      << "results found their entries";
  for (int i = 0; i < 26; ++i)
    EXPECT_EQ(good.Asked(i), 0) << i << " was forgotten before its turn";
  EXPECT_EQ(Cache.Count(), 6);

  ++Now;
  EXPECT_FALSE(Settle(good.Links[30]).isNull()) << "a new site still downloads";
  EXPECT_EQ(Cache.Count(), 6);
  EXPECT_FALSE(Cache.HasFailed(silent.Links[0])) << "the one asked for longest ago made room";
}

TEST_F(FaviconCacheTest, LinksWithoutAHostFailAtOnce) {
  EXPECT_TRUE(Cache.DownloadFavicon(QString()).isNull());
  EXPECT_TRUE(Cache.HasFailed(QString()));
  EXPECT_TRUE(Cache.HasFailed(QStringLiteral("https:")));
}

// TLS with a certificate the test makes and trusts the way the program
// would: through the default configuration, checks on.
class FaviconTlsTest : public FaviconCacheTest {
protected:
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir;
    ASSERT_TRUE(MakeCertificate("trusted") && MakeCertificate("stranger"));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(Dir->filePath("trusted.crt"));
    QSslConfiguration::setDefaultConfiguration(configuration);
  }
  static void TearDownTestSuite() { delete Dir; }

  static bool MakeCertificate(const QString &name) {
    QProcess openssl;
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                              "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                              "-keyout", Dir->filePath(name + ".key"), "-out", Dir->filePath(name + ".crt")});
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
  }
  static QSslCertificate Certificate(const QString &name) {
    return QSslCertificate::fromPath(Dir->filePath(name + ".crt")).value(0);
  }
  static QSslKey Key(const QString &name) {
    QFile file(Dir->filePath(name + ".key"));
    file.open(QIODevice::ReadOnly);
    return QSslKey(file.readAll(), QSsl::Rsa);
  }

  static QTemporaryDir *Dir;
};

QTemporaryDir *FaviconTlsTest::Dir = nullptr;

TEST_F(FaviconTlsTest, HttpsLinksFetchOverCheckedTls) {
  ASSERT_TRUE(QSslSocket::supportsSsl());
  TServer trusted(Serving(PictureBytes(Qt::blue, "PNG")));
  ASSERT_TRUE(trusted.ListenTls(Certificate("trusted"), Key("trusted")));
  const QImage icon = Settle(QStringLiteral("https://localhost:%1/articles/1").arg(trusted.Port()));
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixel(8, 8), qRgb(0, 0, 255));

  TServer stranger(Serving(PictureBytes(Qt::blue, "PNG")));
  ASSERT_TRUE(stranger.ListenTls(Certificate("stranger"), Key("stranger")));
  const QString link = QStringLiteral("https://localhost:%1/").arg(stranger.Port());
  EXPECT_TRUE(Settle(link).isNull()) << "a certificate nobody vouches for is refused";
  EXPECT_TRUE(Cache.HasFailed(link));
  EXPECT_TRUE(stranger.Heads.isEmpty()) << "nothing was asked of it";
}

TEST_F(FaviconTlsTest, NeverRedirectedFromHttpsToHttp) {
  TServer plain(Serving(PictureBytes(Qt::red, "PNG")));
  ASSERT_TRUE(plain.Listen());
  const QByteArray target = "http://127.0.0.1:" + QByteArray::number(plain.Port()) + "/favicon.ico";
  TServer secure([&](const QByteArray &) { return Response(301, "", "Location: " + target + "\r\n"); });
  ASSERT_TRUE(secure.ListenTls(Certificate("trusted"), Key("trusted")));
  EXPECT_TRUE(Settle(QStringLiteral("https://localhost:%1/").arg(secure.Port())).isNull());
  EXPECT_TRUE(plain.Heads.isEmpty());
}

TEST(FaviconUrl, TheLinksHostAndSchemeOnly) {
  const struct {
    const char *link;
    const char *url; // empty: no icon is asked for
  } cases[] = {
      {"http://news.example/a/b?c=d", "http://news.example/favicon.ico"},
      {"http://news.example:8080/x", "http://news.example:8080/favicon.ico"},
      {"https://secure.example/x", "https://secure.example/favicon.ico"},
      {"https://secure.example:8443", "https://secure.example:8443/favicon.ico"},
      {"HTTPS://Mixed.Example/Path", "https://mixed.example/favicon.ico"},
      {"news.example/path", "http://news.example/favicon.ico"}, // no scheme: http
      {"  http://padded.example/  ", "http://padded.example/favicon.ico"},
      {"http://user:secret@login.example/", "http://login.example/favicon.ico"}, // no credentials sent
      {"http://query.example?x=1", "http://query.example/favicon.ico"},
      {"http://[::1]:9000/x", "http://[::1]:9000/favicon.ico"},
      {"http://a.example/r?to=https://b.example/", "http://a.example/favicon.ico"}, // the first scheme counts
      {"https://a.example/r?to=http://b.example/", "https://a.example/favicon.ico"},
      {"", ""},
      {"http:///nohost", ""},
      {"http://bad host/", ""},
      {"http://port.example:notaport/", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FaviconUrl(QString::fromLatin1(c.link)).toString().toStdString(), c.url) << c.link;
}
