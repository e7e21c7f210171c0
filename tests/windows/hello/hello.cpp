// Draws a line of text with QPainter and a label with the widget stack into
// one image, saves it as a PNG and counts the pixels that are not background.
// Exit code 0 only when both drawings left ink, so a missing font, platform
// plugin or image writer shows as a failure rather than a blank picture.
#include <QApplication>
#include <QFont>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTextStream>

namespace {

// Pixels in rect whose colour differs from background.
int InkIn(const QImage &image, const QRect &rect, QRgb background) {
  int ink = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (image.pixel(x, y) != background) ++ink;
  return ink;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QTextStream out(stdout);
  const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("hello.png");

  const QRgb background = qRgb(255, 255, 255);
  QImage image(480, 160, QImage::Format_RGB32);
  image.fill(background);
  const QRect top(0, 0, 480, 80), bottom(0, 80, 480, 80);

  {
    QPainter painter(&image);
    QFont font = app.font();
    font.setPixelSize(36);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(top, Qt::AlignCenter, QStringLiteral("Hello from Windows"));
  }

  // The label goes through the style and the widget painting path as well.
  QLabel label(QStringLiteral("Qt %1 on %2 (loopback %3)")
                   .arg(QString::fromLatin1(qVersion()), QGuiApplication::platformName(),
                        QHostAddress(QHostAddress::LocalHost).toString()));
  label.setAutoFillBackground(true);
  QPalette palette = label.palette();
  palette.setColor(QPalette::Window, QColor(background));
  palette.setColor(QPalette::WindowText, QColor(20, 60, 160));
  label.setPalette(palette);
  label.setAlignment(Qt::AlignCenter);
  label.resize(bottom.size());
  label.show();
  app.processEvents();
  label.render(&image, bottom.topLeft());

  const int textInk = InkIn(image, top, background);
  const int labelInk = InkIn(image, bottom, background);
  const bool saved = image.save(path, "PNG");
  out << "hello: platform " << QGuiApplication::platformName() << ", text ink " << textInk << ", label ink "
      << labelInk << ", " << (saved ? "saved " : "could not save ") << path << Qt::endl;
  return saved && textInk > 0 && labelInk > 0 ? 0 : 1;
}
