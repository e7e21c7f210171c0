// Render time of every widget kind at its defaults, and of an image widget
// (in its 250 x 250 box) and a photo frame showing a 6000 x 4000 JPEG, with
// the peak memory that rendering adds. ORVO_BENCH_SCALE=2 renders every
// kind for a layout scaled twofold (a 1080p design on a 4K screen).

#include "BenchMemory.h"
#include "BenchPhoto.h"
#include "resources/ResourceFonts.h"
#include "widgets/kinds/UWgtClock.h"
#include "widgets/kinds/UWgtImage.h"
#include "widgets/kinds/UWgtLCD.h"
#include "widgets/kinds/UWgtNotiz.h"
#include "widgets/kinds/UWgtPolaroid.h"
#include "widgets/kinds/UWgtText.h"
#include "widgets/kinds/UWgtTextbox.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

const QImage &Screen() {
  static const QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  return screen;
}

template <class Kind> std::unique_ptr<Kind> Make() {
  auto widget = std::make_unique<Kind>(QStringLiteral("127.0.0.1"), 3773);
  widget->ScreenWidth = Screen().width();
  widget->ScreenHeight = Screen().height();
  widget->MeasureDC = &Screen();
  bool ok = false;
  const double scale = qEnvironmentVariable("ORVO_BENCH_SCALE").toDouble(&ok);
  if (ok && scale > 0) widget->Scale = scale;
  return widget;
}

// The 6000 x 4000 photo, written once.
const QString &LargePhoto() {
  static QTemporaryDir folder;
  static const QString path = [] {
    const QString file = folder.filePath(QStringLiteral("large.jpg"));
    WriteBenchPhoto(file);
    return file;
  }();
  return path;
}

template <class Kind> void RenderDefaults(benchmark::State &state) {
  const auto widget = Make<Kind>();
  widget->Refresh(); // at its defaults no kind asks the server
  for (auto _ : state) widget->Render();
  benchmark::DoNotOptimize(widget->Surface.constBits());
}

void BM_RenderClock(benchmark::State &state) { RenderDefaults<TWgtClock>(state); }
void BM_RenderText(benchmark::State &state) { RenderDefaults<TWgtText>(state); }
void BM_RenderLCD(benchmark::State &state) { RenderDefaults<TWgtLCD>(state); }
void BM_RenderImagePlaceholder(benchmark::State &state) { RenderDefaults<TWgtImage>(state); }
void BM_RenderNotiz(benchmark::State &state) { RenderDefaults<TWgtNotiz>(state); }
void BM_RenderTextbox(benchmark::State &state) { RenderDefaults<TWgtTextbox>(state); }
void BM_RenderPolaroidPlaceholder(benchmark::State &state) { RenderDefaults<TWgtPolaroid>(state); }

// A 16 MiB value (words and line breaks) arriving at each text kind: only
// what can show is laid out.
template <class Kind> void RenderHugeValue(benchmark::State &state) {
  QString value;
  value.reserve(16 << 20);
  for (int i = 0; value.size() < (16 << 20); ++i) value += (i % 12 ? QStringLiteral("word ") : QStringLiteral("line\n"));
  const auto widget = Make<Kind>();
  const PeakGrowth peak;
  for (auto _ : state) {
    widget->DisplayText = value;
    widget->Render();
    benchmark::DoNotOptimize(widget->Surface);
  }
  peak.Report(state);
}
void BM_RenderText16MiB(benchmark::State &state) { RenderHugeValue<TWgtText>(state); }
void BM_RenderTextbox16MiB(benchmark::State &state) { RenderHugeValue<TWgtTextbox>(state); }
void BM_RenderNotiz16MiB(benchmark::State &state) { RenderHugeValue<TWgtNotiz>(state); }

// Zoom 100 and 150, tilted as in the demo.
void BM_RenderPolaroid6000x4000Jpeg(benchmark::State &state) {
  const auto widget = Make<TWgtPolaroid>();
  widget->Zoom = int(state.range(0));
  widget->Angle = 5;
  widget->Refresh(); // loads the frame
  widget->ImagePath = LargePhoto();
  const PeakGrowth peak;
  for (auto _ : state) widget->Render();
  peak.Report(state);
}

void BM_RenderImage6000x4000Jpeg(benchmark::State &state) {
  const auto widget = Make<TWgtImage>();
  widget->ReadFromVariable = false;
  widget->StaticPath = LargePhoto();
  const PeakGrowth peak;
  for (auto _ : state) widget->Refresh();
  peak.Report(state);
}

// For comparison: what a decode at full size costs, before the stretch.
void BM_DecodeFullSize6000x4000Jpeg(benchmark::State &state) {
  LargePhoto();
  const PeakGrowth peak;
  for (auto _ : state) {
    QImageReader reader(LargePhoto());
    reader.setAllocationLimit(512);
    QImage full = reader.read();
    benchmark::DoNotOptimize(full.constBits());
  }
  peak.Report(state);
}

} // namespace

BENCHMARK(BM_RenderClock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderLCD)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderImagePlaceholder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderNotiz)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderTextbox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderPolaroidPlaceholder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderText16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTextbox16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderNotiz16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderImage6000x4000Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPolaroid6000x4000Jpeg)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFullSize6000x4000Jpeg)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  RegisterResourceFonts();
  LargePhoto(); // written before any figure is taken
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
