#include "net/FaviconCache.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

constexpr int MaxIconSide = 256;
constexpr int MaxIconFrames = 16;

QNetworkRequest IconRequest(const QUrl &url, int maxRedirects, int timeoutMs) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(maxRedirects);
  // Nothing of the user's goes along: no cookies kept or sent, no logins.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  request.setTransferTimeout(timeoutMs);
  return request;
}

// How far a frame's size is from the icon's drawn size; frames smaller than
// it count worse than larger ones, which scale down cleanly.
int SizeDistance(const QSize &size) {
  const int side = qMax(size.width(), size.height());
  return side >= TFaviconCache::IconSize ? side - TFaviconCache::IconSize
                                         : 1000 + TFaviconCache::IconSize - side;
}

bool Decodable(const QSize &size) {
  return size.isValid() && size.width() <= MaxIconSide && size.height() <= MaxIconSide;
}

} // namespace

QImage DecodeFavicon(const QByteArray &body) {
  QBuffer buffer;
  buffer.setData(body);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage best;
  for (int frame = 0; frame < MaxIconFrames; ++frame) {
    if (!Decodable(reader.size())) break;
    const QImage image = reader.read();
    if (image.isNull()) break;
    if (best.isNull() || SizeDistance(image.size()) < SizeDistance(best.size())) best = image;
    if (!reader.jumpToNextImage()) break;
  }
  if (best.isNull()) return {};
  return best.convertToFormat(QImage::Format_ARGB32_Premultiplied)
      .scaled(TFaviconCache::IconSize, TFaviconCache::IconSize, Qt::IgnoreAspectRatio,
              Qt::SmoothTransformation);
}

// Runs the downloads on the worker thread and hands each result back to the
// cache on the cache's own thread.
class TIconFetcher : public QObject {
public:
  void Fetch(const QUrl &url, const TFaviconCache::TLimits &limits, TFaviconCache *cache) {
    if (!Network) Network = new QNetworkAccessManager(this);
    QNetworkReply *reply = Network->get(IconRequest(url, limits.MaxRedirects, limits.TimeoutMs));
    QTimer::singleShot(limits.TimeoutMs, reply, &QNetworkReply::abort);
    const qint64 max = limits.MaxBodyBytes;
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, max] {
      if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > max) reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, max] {
      if (reply->bytesAvailable() > max) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, url, max, cache] {
      reply->deleteLater();
      QImage icon;
      if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= max)
        icon = DecodeFavicon(reply->readAll());
      QMetaObject::invokeMethod(
          cache, [cache, url, icon] { cache->Finish(url, icon); }, Qt::QueuedConnection);
    });
  }

private:
  QNetworkAccessManager *Network = nullptr;
};

TFaviconCache::TFaviconCache(QObject *parent) : QObject(parent) {
  Uptime.start();
  Clock = [this] { return Uptime.elapsed(); };
  NotifyTimer.setSingleShot(true);
  connect(&NotifyTimer, &QTimer::timeout, this, &TFaviconCache::Announce);
}

TFaviconCache::~TFaviconCache() {
  Worker.quit();
  Worker.wait();
  delete Fetcher; // its thread has ended: nothing runs on it any more
}

TFaviconCache &TFaviconCache::Shared() {
  static TFaviconCache *cache = new TFaviconCache; // lives as long as the program
  return *cache;
}

bool TFaviconCache::IsStale(const TEntry &entry) const {
  const qint64 age = Clock() - entry.Since;
  if (entry.State == TState::Ready) return age >= Limits.KeepMs;
  if (entry.State == TState::Failed) return age >= Limits.RetryMs;
  return false;
}

QImage TFaviconCache::DownloadFavicon(const QString &link) {
  const QUrl url = FaviconUrl(link);
  if (url.isEmpty()) return {};
  const auto found = Entries.find(url);
  if (found == Entries.end() || IsStale(*found)) {
    Enqueue(url);
    return {};
  }
  found->Asked = Clock();
  return found->Icon;
}

bool TFaviconCache::HasFailed(const QString &link) const {
  const QUrl url = FaviconUrl(link);
  if (url.isEmpty()) return true;
  const auto found = Entries.constFind(url);
  return found != Entries.constEnd() && found->State == TState::Failed && !IsStale(*found);
}

void TFaviconCache::Enqueue(const QUrl &url) {
  Entries.remove(url); // gone stale: it starts afresh, and is no longer in the way
  MakeRoom();
  const qint64 now = Clock();
  Entries.insert(url, {TState::Queued, {}, now, now});
  Waiting.append(url);
  StartDownloads();
}

void TFaviconCache::StartDownloads() {
  while (Running < Limits.MaxParallel && !Waiting.isEmpty())
    Start(Waiting.takeFirst());
}

void TFaviconCache::Start(const QUrl &url) {
  if (!Fetcher) {
    Fetcher = new TIconFetcher;
    Fetcher->moveToThread(&Worker);
    Worker.setObjectName(QStringLiteral("site icons"));
    Worker.start();
  }
  Entries[url].State = TState::Loading;
  ++Running;
  QMetaObject::invokeMethod(
      Fetcher, [fetcher = Fetcher, url, limits = Limits, this] { fetcher->Fetch(url, limits, this); },
      Qt::QueuedConnection);
}

void TFaviconCache::Finish(const QUrl &url, const QImage &icon) {
  --Running;
  TEntry &entry = Entries[url]; // a download under way keeps its entry
  entry.State = icon.isNull() ? TState::Failed : TState::Ready;
  entry.Icon = icon;
  entry.Since = Clock();
  StartDownloads();
  Notify();
}

// Once the cache is full, forgets what has gone stale, and then the sites
// asked for longest ago until a new one fits. A site still waiting leaves the
// queue with its entry; a download under way keeps its entry for its result.
void TFaviconCache::MakeRoom() {
  if (Entries.size() < Limits.MaxEntries) return;
  Entries.removeIf([this](const auto &entry) { return IsStale(entry.value()); });
  while (Entries.size() >= Limits.MaxEntries)
    if (!ForgetLongestUnasked()) return;
}

// A scan of at most MaxEntries entries, made only for a new site: small
// beside the download that follows it.
bool TFaviconCache::ForgetLongestUnasked() {
  auto oldest = Entries.end();
  for (auto it = Entries.begin(); it != Entries.end(); ++it)
    if (it->State != TState::Loading && (oldest == Entries.end() || it->Asked < oldest->Asked)) oldest = it;
  if (oldest == Entries.end()) return false;
  if (oldest->State == TState::Queued) Waiting.removeOne(oldest.key());
  Entries.erase(oldest);
  return true;
}

void TFaviconCache::Notify() {
  if (NotifyTimer.isActive()) return;
  const qint64 wait = SinceNotify.isValid() ? Limits.NotifyIntervalMs - SinceNotify.elapsed() : 0;
  NotifyTimer.start(int(qMax<qint64>(0, wait)));
}

void TFaviconCache::Announce() {
  SinceNotify.start();
  emit IconsChanged();
}

namespace {

// The link with ASCII letters in lower case, as the host is looked for in it.
QString AsciiLower(const QString &text) {
  QString lower = text;
  for (QChar &c : lower)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  return lower;
}

} // namespace

QUrl FaviconUrl(const QString &link) {
  QString s = AsciiLower(link.trimmed());
  // The scheme that comes first counts: an https address in the query of an
  // http link names another site.
  const qsizetype secure = s.indexOf(QLatin1String("https://"));
  const qsizetype plain = s.indexOf(QLatin1String("http://"));
  const bool isSecure = secure >= 0 && (plain < 0 || secure < plain);
  const QString scheme = isSecure ? QStringLiteral("https") : QStringLiteral("http");
  if (isSecure)
    s = s.mid(secure + 8);
  else if (plain >= 0)
    s = s.mid(plain + 7);
  if (const qsizetype end = s.indexOf(QRegularExpression(QStringLiteral("[/?#]"))); end >= 0) s.truncate(end);
  s = s.mid(s.lastIndexOf(u'@') + 1);
  if (s.endsWith(u':')) return {}; // a colon without a port: no host was meant
  QUrl url;
  url.setScheme(scheme);
  url.setAuthority(s, QUrl::StrictMode);
  url.setPath(QStringLiteral("/favicon.ico"));
  if (!url.isValid() || url.host().isEmpty()) return {};
  return url;
}
