// The floor of a Qt program on a display server: a full-screen raster window
// that shows the time in a small box and repaints that box alone once a
// second. What it costs is what any Qt window with a seconds clock costs;
// bench/wayland.sh sets the screensaver beside it.

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTime>
#include <QTimer>

namespace {

const QRect ClockBox(60, 40, 400, 100);

class TFloorClock : public QRasterWindow {
protected:
  void paintEvent(QPaintEvent *event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(0x1D, 0x29, 0x41));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(60);
    painter.setFont(font);
    painter.drawText(ClockBox, Qt::AlignLeft | Qt::AlignVCenter, QTime::currentTime().toString(u"HH:mm:ss"));
  }
};

} // namespace

int main(int argc, char **argv) {
  // As the screensaver starts: no window frames of its own, so no EGL.
  qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
  QGuiApplication app(argc, argv);
  TFloorClock window;
  window.showFullScreen();
  // In step with the seconds, as the screensaver's clock.
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, &window, [&] {
    window.update(ClockBox);
    tick.start(1000 - QTime::currentTime().msec());
  });
  tick.start(1000 - QTime::currentTime().msec());
  return app.exec();
}
