#pragma once
// Resident memory of the benchmark's own process, from /proc/self/status:
// how far its peak grows past what is resident when a measurement starts.

#include <QFile>
#include <benchmark/benchmark.h>
#include <malloc.h>

// Kilobytes from /proc/self/status, e.g. "VmHWM" (peak) or "VmRSS".
inline qint64 StatusKB(const char *key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qstrlen(key) + 1).trimmed().split(' ').first().toLongLong();
  return -1;
}

// Peak resident memory from the moment of construction on, over what was
// resident then. Linux lets a process reset its own peak.
class PeakGrowth {
public:
  PeakGrowth() {
    malloc_trim(0); // free heap kept from earlier work would hide new growth
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    Valid = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    Base = StatusKB("VmRSS:");
  }
  void Report(benchmark::State &state) const {
    if (Valid) state.counters["peak_rss_growth_MB"] = double(StatusKB("VmHWM:") - Base) / 1024.0;
  }

private:
  bool Valid = false;
  qint64 Base = 0;
};
