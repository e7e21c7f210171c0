/*
 * Keeps the widget list and the global state around it, maps layout boxes to screen pixels, and
 * parses values of the settings file. FitLayout works out the scale and offset that Place applies
 * to each box; ScreenRoom goes through the same global Layout to find how much of a surface can be
 * seen, the limit NewSurface and CutToRoom take. After a rendering, MarkChanged books the
 * surface's pixels in the shared SurfaceBudget, and the destructor gives them back. The parsers
 * answer bad text with an empty size, an invalid time or nullopt.
 */
#include "widgets/Widgets.h"

#include "util/Images.h"

#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

TSettings Settings;
TLayoutFit Layout;
QSize ScreenLayoutSize;

QSize LayoutDesignSize() { return Settings.DesignSize.isEmpty() ? ScreenLayoutSize : Settings.DesignSize; }
TSurfaceBudget SurfaceBudget;

QRect TLayoutFit::Fitted() const { return Place(QRect(QPoint(0, 0), Design)); }

namespace {

// A screen coordinate however far off the screen the layout puts it: in
// doubles, then bounded well inside an int, so neither the scaling nor the
// rectangles made from it later can overflow.
int ScreenCoordinate(double v) { return int(qBound(-double(MaxPlace), std::round(v), double(MaxPlace))); }

} // namespace

int ClampPlace(qint64 v) { return int(qBound(-qint64(MaxPlace), v, qint64(MaxPlace))); }

// Rounds both edges rather than the width, so boxes that touch in the layout touch on the screen.
// At Scale 1.5 without an offset, a box at 0 of width 1 covers pixels 0 and 1, and its neighbour
// at 1 covers pixel 2: their shared edge, 1.5, rounds to 2 for both.
QRect TLayoutFit::Place(const QRect &box) const {
  const double left = box.left(), top = box.top();
  const double right = left + box.width(), bottom = top + box.height();
  const QPoint topLeft(ScreenCoordinate(left * Scale) + Offset.x(), ScreenCoordinate(top * Scale) + Offset.y());
  const QPoint end(ScreenCoordinate(right * Scale) + Offset.x(), ScreenCoordinate(bottom * Scale) + Offset.y());
  // QRect takes the last pixel inside the box, while end is one past it.
  return QRect(topLeft, end - QPoint(1, 1));
}

TLayoutFit FitLayout(QSize screen, QSize design) {
  TLayoutFit fit;
  fit.Design = screen;
  if (design.isEmpty() || screen.isEmpty() || design == screen) return fit;
  fit.Design = design;
  // The smaller ratio keeps the whole design visible. A 1280x720 design on a 1920x1200 screen gets
  // 1.5, not 1.67, so it covers 1920x1080 and the 120 rows left over put Offset at (0, 60).
  fit.Scale = qMin(double(screen.width()) / design.width(), double(screen.height()) / design.height());
  const QSize fitted(qRound(design.width() * fit.Scale), qRound(design.height() * fit.Scale));
  // A design that leaves no pixel of the screen one way is no design.
  if (fitted.isEmpty()) return FitLayout(screen, QSize());
  fit.Offset = QPoint((screen.width() - fitted.width()) / 2, (screen.height() - fitted.height()) / 2);
  return fit;
}

QSize ParseDesignSize(const QString &text) {
  const QStringList parts = text.trimmed().toLower().split(u'x');
  if (parts.size() != 2) return {};
  bool okW = false, okH = false;
  const QSize size(parts[0].trimmed().toInt(&okW), parts[1].trimmed().toInt(&okH));
  const auto inRange = [](int side) { return side >= MinDesignSide && side <= MaxDesignSide; };
  if (!okW || !okH || !inRange(size.width()) || !inRange(size.height())) return {};
  return size;
}

QString DesignSizeText(QSize size) {
  return size.isEmpty() ? QString() : QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QTime ParseClockTime(const QString &text) {
  static const QRegularExpression pattern(QStringLiteral("^\\s*([01]?[0-9]|2[0-3]):([0-5][0-9])\\s*$"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return {};
  return QTime(match.captured(1).toInt(), match.captured(2).toInt());
}

QString ClockTimeText(QTime time) { return time.isValid() ? time.toString(QStringLiteral("HH:mm")) : QString(); }

namespace {

std::optional<int> ParseWhole(const QString &text, int max) {
  bool ok = false;
  // toInt also fails on a number too large for an int, so overflow ends as nullopt too.
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < 0 || value > max) return std::nullopt;
  return value;
}

} // namespace

std::optional<int> ParsePercent(const QString &text) { return ParseWhole(text, 100); }
std::optional<int> ParsePixelShift(const QString &text) { return ParseWhole(text, MaxPixelShift); }
std::optional<int> ParseVarId(const QString &text) {
  const std::optional<int> id = ParseWhole(text, 0xFFFF);
  return id && *id > 0 ? id : std::nullopt;
}

QSize SurfacePixels(QSize size, double scale) {
  // The tiny subtraction absorbs floating-point error: 100 * 1.1 comes out just above 110, and
  // rounding that up would add a pixel.
  return QSize(qCeil(size.width() * scale - 1e-9), qCeil(size.height() * scale - 1e-9));
}

QImage CutToRoom(const QImage &surface, QSize room) {
  // An invalid room sets no limit; a valid one with a zero side leaves nothing visible and gives a
  // null image.
  if (!room.isValid() || (surface.width() <= room.width() && surface.height() <= room.height())) return surface;
  if (room.isEmpty()) return {};
  return surface.copy(QRect(QPoint(0, 0), surface.size().boundedTo(room)));
}

QImage NewSurface(QSize size, double scale, QSize room) {
  QSize pixels = SurfacePixels(size, scale);
  // Cut before the area check, so a huge box passes when its visible part is small enough.
  if (room.isValid()) pixels = pixels.boundedTo(room);
  if (size.isEmpty() || pixels.isEmpty() || qint64(pixels.width()) * pixels.height() > MaxSurfacePixels) return {};
  QImage surface(pixels, QImage::Format_ARGB32_Premultiplied);
  if (surface.isNull()) return {};
  surface.fill(Qt::transparent);
  return surface;
}

TWidget::TWidget(const QString &typeName, const QString &host, int port)
    : ServerHost(host.toLocal8Bit()), ServerPort(port), TypeName(typeName) {}

TWidget::~TWidget() { SurfaceBudget.HeldPixels -= CountedPixels; }

QSize TWidget::ScreenRoom() const {
  if (!MeasureDC) return {};
  const QPoint corner = Layout.Place(QRect(ClampPlace(Left), ClampPlace(Top), 1, 1)).topLeft();
  // A corner off the left or top enlarges the room: at x = -50 on a screen 1920 wide it is 1970,
  // as the surface must span its 50 hidden columns to reach the right edge.
  return QSize(std::max(0, MeasureDC->width() - corner.x()), std::max(0, MeasureDC->height() - corner.y()));
}

void TWidget::MarkChanged() {
  Changed = true;
  qint64 pixels = qint64(Surface.width()) * Surface.height();
  // This widget's former share comes out first, as the new surface replaces it. With MaxPixels
  // 1000, HeldPixels 900 and 300 of those its own, 400 new pixels just fit, while 500 cost it the
  // surface and leave HeldPixels at 600.
  const qint64 held = SurfaceBudget.HeldPixels - CountedPixels;
  if (SurfaceBudget.MaxPixels > 0 && pixels > 0 && held + pixels > SurfaceBudget.MaxPixels) {
    Surface = QImage();
    pixels = 0;
    if (!SurfaceBudget.Reported && SurfaceBudget.Report) SurfaceBudget.Report(*this);
    SurfaceBudget.Reported = true;
  }
  SurfaceBudget.HeldPixels = held + pixels;
  CountedPixels = pixels;
}

void TWidget::Refresh() {
  throw std::logic_error("Widget of type " + TypeName.toStdString() + " cannot refresh");
}

void TWidget::VariableChanged(int, const QString &) {
  throw std::logic_error("Widget of type " + TypeName.toStdString() + " takes no values");
}

void RunGuarded(const TWidget &w, const std::function<void()> &work) {
  try {
    work();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "orvotron-screensaver: %s \"%s\": %s\n", qPrintable(w.TypeName), qPrintable(w.Name),
                 e.what());
  }
}

namespace {

QString FindResource(const QString &folder, const QString &name) {
  const QString exact = folder + name + QStringLiteral(".png");
  if (QFile::exists(exact)) return exact;
  // Fallback for a name in another case: the first file whose name without its last extension
  // matches is taken.
  for (QDirIterator it(folder); it.hasNext();) {
    const QString path = it.next();
    if (it.fileInfo().completeBaseName().compare(name, Qt::CaseInsensitive) == 0) return path;
  }
  return {};
}

} // namespace

QImage LoadResourceImage(const QString &name) {
  const QString path = FindResource(QStringLiteral(":/images/"), name);
  // Every built-in picture is a PNG; a reader left to guess would load every
  // image plugin there is to ask it.
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  // An unknown name and an undecodable picture both end as a null image, and so in the same
  // exception.
  const QImage image = path.isEmpty() ? QImage() : reader.read();
  if (image.isNull())
    throw std::runtime_error("No picture resource named " + name.toStdString());
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TWidget *TWidgetList::Item(int i) const {
  Check(i, Count());
  return Items[i].get();
}

int TWidgetList::Add(std::unique_ptr<TWidget> w) {
  Items.push_back(std::move(w));
  return Count() - 1;
}

void TWidgetList::Insert(int i, std::unique_ptr<TWidget> w) {
  // One more than Count(), so that inserting at the end is allowed.
  Check(i, Count() + 1);
  Items.insert(Items.begin() + i, std::move(w));
}

void TWidgetList::Delete(int i) {
  Check(i, Count());
  // Holds the widget until the function returns, so its destructor runs once the list has let go
  // of it.
  auto doomed = std::move(Items[i]);
  Items.erase(Items.begin() + i);
}

void TWidgetList::Move(int i, int j) {
  Check(i, Count());
  Check(j, Count());
  std::swap(Items[i], Items[j]);
}

void TWidgetList::Clear() {
  // Destroy front to back, and only after the widget has left the list, so a
  // destructor never sees a half-destroyed list.
  auto doomed = std::move(Items);
  Items.clear();
  // Reset one by one, because the order in which a vector destroys its elements is unspecified.
  for (auto &w : doomed) w.reset();
}

void TWidgetList::Check(int i, int count) const {
  if (i < 0 || i >= count) throw std::out_of_range("Argument out of range");
}
