// Loading and saving a settings file of many widgets: both must grow in step
// with the number of widgets, not with its square.

#include "resources/ResourceFonts.h"
#include "settings/Configuration.h"
#include "widgets/Widgets.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// n static texts (they ask no server), with a comment and a key of the user's own in each.
QByteArray ManyWidgets(int n) {
  QByteArray text = "[Settings]\nServer=127.0.0.1\nPort=1\n";
  for (int i = 1; i <= n; ++i)
    text +=
        QStringLiteral("\n[Widget%1]\n; widget %1\nTyp=Text\nName=T%1\nLeft=%2\nTop=%3\nReadStaticText=1\n"
                       "ReadTextFromVariable=0\nStaticText=%1\nMine=kept\n")
            .arg(i, 2, 10, QLatin1Char('0'))
            .arg(i % 1900)
            .arg(i % 1000)
            .toUtf8();
  return text;
}

// Makes a settings file of `count` widgets in `dir` the one the program uses.
void UseManyWidgets(const QTemporaryDir &dir, int count) {
  const QString path = dir.filePath(QStringLiteral("many.ini"));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(ManyWidgets(count));
  file.close();
  SetIniPath(path);
}

void BM_LoadSettings(benchmark::State &state) {
  QTemporaryDir dir;
  UseManyWidgets(dir, int(state.range(0)));
  for (auto _ : state)
    LoadSettings();
  state.counters["widgets"] = double(WidgetList.Count());
  WidgetList.Clear();
}

void BM_SaveSettings(benchmark::State &state) {
  QTemporaryDir dir;
  UseManyWidgets(dir, int(state.range(0)));
  LoadSettings();
  for (auto _ : state)
    SaveSettings();
  WidgetList.Clear();
}

} // namespace

BENCHMARK(BM_LoadSettings)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSettings)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  RegisterResourceFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
