// Cost of composing frames, each beside the floor no composition can beat: a
// plain copy of one frame (memcpy of a same-size premultiplied ARGB image into
// an existing buffer) measured in the same run. After the usual output a table
// gives each case's time, the plain copy's and their ratio, with the ratio the
// case must stay under where there is one; the exit code is 3 when a case went
// over. Use --benchmark_repetitions=N on a busy machine: the table then takes
// the medians.
//
// Cases, over 20 semi-transparent 400 x 300 static widgets covering the
// screen: a whole frame (at start and after a new base layer; 1920 x 1080 and
// 3840 x 2160), the strip of a seconds clock composed again (what each second
// costs), one widget that rendered anew composed again where it is, and
// building the base layer with a 24-megapixel JPEG background.

#include "BenchPhoto.h"
#include "render/Background.h"
#include "render/Compositor.h"
#include "render/Graphic.h"
#include "widgets/Widgets.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A static widget with a fixed, semi-transparent surface: a colour ramp whose
// alpha varies across it, so every pixel takes the full blend.
class TPanel : public TWidget {
public:
  TPanel(int left, int top, QSize size, int seed) : TWidget(QStringLiteral("Panel"), QString(), 0) {
    Left = left;
    Top = top;
    Width = size.width();
    Height = size.height();
    IsStatic = true;
    Surface = QImage(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < Height; ++y) {
      auto *line = reinterpret_cast<QRgb *>(Surface.scanLine(y));
      for (int x = 0; x < Width; ++x) {
        const int alpha = 64 + (x + y + seed * 37) % 160;
        line[x] = qPremultiply(qRgba((x + seed * 11) & 255, (y + seed * 23) & 255, 160, alpha));
      }
    }
    Changed = true;
  }
  void Refresh() override {}
  void VariableChanged(int, const QString &) override {}
};

constexpr QSize FullHd(1920, 1080);
constexpr QSize Uhd(3840, 2160);
QString PhotoPath;

// A fresh gradient base layer at the given size, no widgets.
QImage StartScreen(QSize size) {
  WidgetList.Clear();
  Settings.BGImage.clear();
  QImage frame(size, QImage::Format_ARGB32_Premultiplied);
  ComposeBaseLayer(frame, size.width(), size.height());
  return frame;
}

// 20 panels of 400 x 300 in a 5 x 4 grid that overlaps a little and covers
// the whole 1920 x 1080 screen.
void AddPanels() {
  int seed = 0;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 5; ++col)
      WidgetList.Add(std::make_unique<TPanel>(col * 380, row * 260, QSize(400, 300), seed++));
}

void PlainCopy(benchmark::State &state, QSize size) {
  QImage source(size, QImage::Format_ARGB32_Premultiplied);
  source.fill(0xFF203040);
  QImage target(size, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::black);
  for (auto _ : state) {
    std::memcpy(target.bits(), source.constBits(), size_t(source.sizeInBytes()));
    benchmark::ClobberMemory();
  }
}

// The whole frame, every widget drawn.
void ComposeWhole(benchmark::State &state, QSize size) {
  QImage frame = StartScreen(size);
  AddPanels();
  for (auto _ : state) {
    ComposeFrame(frame);
    benchmark::ClobberMemory();
  }
  WidgetList.Clear();
}

// The region of a frame composed again, as the display loop does when only
// the widgets there changed.
void ComposeRegion(benchmark::State &state, QRect region) {
  QImage frame = StartScreen(FullHd);
  AddPanels();
  ComposeFrame(frame);
  for (auto _ : state) {
    ComposeFrame(frame, region);
    benchmark::ClobberMemory();
  }
  WidgetList.Clear();
}

void ComposeBaseWithPhoto(benchmark::State &state) {
  QImage frame = StartScreen(FullHd);
  Settings.BGImage = PhotoPath;
  for (auto _ : state) {
    ComposeBaseLayer(frame, FullHd.width(), FullHd.height());
    benchmark::DoNotOptimize(frame.constBits());
  }
  Settings.BGImage.clear();
}


struct TCase {
  std::string Name;
  std::string Floor; // the plain copy it is measured against
  double Limit;      // highest ratio allowed; 0 when the case is only reported
};

const std::vector<TCase> Cases = {
    {"ComposeFrame_Whole20/1920x1080", "PlainCopy/1920x1080", 8.0},
    {"ComposeFrame_Whole20/3840x2160", "PlainCopy/3840x2160", 8.0},
    {"ComposeFrame_ClockStrip/1920x1080", "PlainCopy/1920x1080", 0.5},
    {"ComposeFrame_OneWidget/1920x1080", "PlainCopy/1920x1080", 0.5},
    {"ComposeBaseLayer_Photo24MP/1920x1080", "PlainCopy/1920x1080", 0.0},
};

void Register() {
  benchmark::RegisterBenchmark("PlainCopy/1920x1080", PlainCopy, FullHd);
  benchmark::RegisterBenchmark("PlainCopy/3840x2160", PlainCopy, Uhd);
  benchmark::RegisterBenchmark(Cases[0].Name.c_str(), ComposeWhole, FullHd);
  benchmark::RegisterBenchmark(Cases[1].Name.c_str(), ComposeWhole, Uhd);
  benchmark::RegisterBenchmark(Cases[2].Name.c_str(), ComposeRegion, QRect(60, 40, 600, 150));
  benchmark::RegisterBenchmark(Cases[3].Name.c_str(), ComposeRegion, QRect(760, 520, 400, 300));
  benchmark::RegisterBenchmark(Cases[4].Name.c_str(), ComposeBaseWithPhoto)->Unit(benchmark::kMillisecond);
}

// The console output as usual, plus each benchmark's CPU time per iteration in
// seconds: the median when repetitions give one, else the best run. CPU time,
// not wall time, so that other processes on a shared machine do not stretch
// one side of a ratio more than the other.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") Median[name] = seconds;
      } else if (!Best.count(name) || seconds < Best[name]) {
        Best[name] = seconds;
      }
    }
  }
  double Seconds(const std::string &name) const {
    if (auto it = Median.find(name); it != Median.end()) return it->second;
    if (auto it = Best.find(name); it != Best.end()) return it->second;
    return 0;
  }

private:
  std::map<std::string, double> Median, Best;
};

// Returns false when a case with a limit went over it.
bool PrintTable(const TRatioReporter &reporter) {
  bool within = true;
  std::printf("\n%-40s %12s %12s %8s %8s\n", "case", "time", "plain copy", "ratio", "limit");
  for (const TCase &c : Cases) {
    const double time = reporter.Seconds(c.Name), floor = reporter.Seconds(c.Floor);
    if (time <= 0 || floor <= 0) continue; // filtered out of this run
    const double ratio = time / floor;
    const bool over = c.Limit > 0 && ratio > c.Limit;
    within = within && !over;
    std::printf("%-40s %9.3f ms %9.3f ms %7.2fx ", c.Name.c_str(), time * 1e3, floor * 1e3, ratio);
    if (c.Limit > 0)
      std::printf("%7.1fx%s\n", c.Limit, over ? "  OVER" : "");
    else
      std::printf("%8s\n", "-");
  }
  return within;
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  PhotoPath = dir.filePath(QStringLiteral("photo.jpg"));
  if (!WriteBenchPhoto(PhotoPath)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(PhotoPath));
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool within = PrintTable(reporter);
  benchmark::Shutdown();
  return within ? 0 : 3;
}
