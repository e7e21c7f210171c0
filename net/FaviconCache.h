#pragma once
// Site icons for news feeds, fetched in the background and kept for a while.
// Asking never waits: the answer is the icon when it is known, and otherwise
// nothing, with a download queued. IconsChanged tells when answers may have
// changed, at most once per NotifyIntervalMs however many downloads end.
// The downloads and the decoding run on a thread of their own, so neither
// the network nor setting up TLS ever holds up the thread that asks.
// The cache remembers at most Limits.MaxEntries sites, those waiting for a
// download included; each keeps one IconSize icon of 1 KiB, so feeds naming
// ever more sites cost it about a megabyte at most.

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <functional>

// Where a site's icon is fetched for a link: "/favicon.ico" on the link's
// host and port, over https when the link is an https one, otherwise over
// http. Whatever follows the host is dropped, and so are user names and
// passwords. An empty URL when the link names no host.
QUrl FaviconUrl(const QString &link);

class TIconFetcher;

class TFaviconCache : public QObject {
  Q_OBJECT
public:
  struct TLimits {
    int TimeoutMs = 5000; // one download in all, redirects included
    qint64 MaxBodyBytes = 256 * 1024;
    int MaxParallel = 4;
    int MaxRedirects = 5;
    qint64 KeepMs = 60 * 60 * 1000;  // an icon that arrived
    qint64 RetryMs = 10 * 60 * 1000; // a site that gave none
    int NotifyIntervalMs = 1000;     // one display pass
    // Sites remembered. A new site past it makes the cache forget the one
    // asked for longest ago, settled or still waiting; a download under way
    // is never forgotten, so at most MaxParallel more while it is tiny.
    int MaxEntries = 1024;
  };
  static constexpr int IconSize = 16;

  explicit TFaviconCache(QObject *parent = nullptr);
  ~TFaviconCache() override;

  // The one cache of the program, on the GUI thread.
  static TFaviconCache &Shared();

  // The icon of the link's site, IconSize square; null while it is unknown
  // (a download is then queued unless one is under way) and when the site
  // has given none lately.
  QImage DownloadFavicon(const QString &link);
  // Whether the link's site has given no icon lately, or the link names no site.
  bool HasFailed(const QString &link) const;
  // Sites remembered now, with or without an icon.
  qsizetype Count() const { return Entries.size(); }

  TLimits Limits;
  std::function<qint64()> Clock; // milliseconds, for the ages of entries

signals:
  void IconsChanged();

private:
  friend class TIconFetcher; // hands back each download's result
  enum class TState { Queued, Loading, Ready, Failed };
  struct TEntry {
    TState State = TState::Queued;
    QImage Icon;
    qint64 Since = 0; // when it entered its state
    qint64 Asked = 0; // when it was last asked for
  };

  bool IsStale(const TEntry &entry) const;
  void Enqueue(const QUrl &url);
  void StartDownloads();
  void Start(const QUrl &url);
  void Finish(const QUrl &url, const QImage &icon);
  void MakeRoom();
  bool ForgetLongestUnasked();
  void Notify();
  void Announce();

  QHash<QUrl, TEntry> Entries;
  QList<QUrl> Waiting;
  int Running = 0;
  QThread Worker;                  // started with the first download
  TIconFetcher *Fetcher = nullptr; // lives on Worker
  QTimer NotifyTimer;
  QElapsedTimer SinceNotify;
  QElapsedTimer Uptime;
};

// A downloaded body as a site icon: the picture (of an icon file, the one
// nearest in size) scaled to IconSize square, or null when the body holds no
// picture or one beyond 256 pixels a side.
QImage DecodeFavicon(const QByteArray &body);
