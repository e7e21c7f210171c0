// Cost of building the base layer at 1920 x 1080, with no picture and with a
// 24-megapixel JPEG photo, and of decoding that photo with and without the
// size limit. Peak memory is reported as the counter peak_rss_MB: the photo is
// written by a child process so the figure is the composition's alone.

#include "BenchPhoto.h"
#include "render/Background.h"
#include "render/Graphic.h"
#include "util/Images.h"
#include "widgets/Widgets.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString PhotoPath;


bool WritePhotoInChild(const QString &path) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!WriteBenchPhoto(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    _exit(0);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status);
}

double PeakRssMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void ComposeWith(benchmark::State &state, const QString &path) {
  Settings.BGImage = path;
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    ComposeBaseLayer(target, 1920, 1080);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["peak_rss_MB"] = PeakRssMB();
}

void BM_ComposeBaseLayer_Photo24MP(benchmark::State &state) { ComposeWith(state, PhotoPath); }
void BM_ComposeBaseLayer_GradientOnly(benchmark::State &state) { ComposeWith(state, QString()); }

void BM_LoadImageFile_24MP(benchmark::State &state) {
  const QSize limit = state.range(0) ? QSize(1920, 676) : QSize();
  for (auto _ : state) {
    auto img = LoadImageFile(PhotoPath, limit);
    benchmark::DoNotOptimize(img);
  }
  state.counters["peak_rss_MB"] = PeakRssMB();
}

} // namespace

// Order matters for the memory figures: the composition runs before the
// unlimited decode, whose full-size picture would otherwise set the peak.
BENCHMARK(BM_ComposeBaseLayer_GradientOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeBaseLayer_Photo24MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageFile_24MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  QTemporaryDir dir;
  PhotoPath = dir.filePath(QStringLiteral("photo.jpg"));
  if (!WritePhotoInChild(PhotoPath))
    return 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
