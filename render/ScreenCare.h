#pragma once
// Screen care for dashboards that run all day, the parts that need no window:
// the path the frame wanders along so that no edge stays on the same pixels,
// the night hours by the local clock, and the copy of a frame that is shown
// moved and dimmed. The screen applies them where it presents its frames; the
// back buffer itself is never moved or dimmed.

#include <QDateTime>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QTime>

// Where the frame stands `minutes` after the start, at most `amplitude`
// pixels from its place in x and y: (0, 0) at the start, then one pixel in x
// or in y every minute, x and y taking turns, so every edge leaves its column
// or row within two minutes whatever the amplitude. Each axis sweeps its whole
// range back and forth; every second sweep mirrors y, so the frame visits both
// diagonals of its square.
QPoint ShiftAt(qint64 minutes, int amplitude);

// Whether `at` lies in the night from `from` to `to`, by its wall-clock time:
// from inclusive, to exclusive, across midnight when `to` comes first. Equal
// or invalid times make no night.
bool IsNightAt(const QDateTime &at, QTime from, QTime to);

// The first moment after `after` where IsNightAt changes: an edge's time of
// day, or a clock change that jumps over one (an edge in the hour skipped in
// spring comes when the clock jumps). Invalid when there is no night.
QDateTime NextNightEdge(const QDateTime &after, QTime from, QTime to);

// Copies the parts of `frame` inside `changed` into `out` (of the same size,
// holding the frame shown before), moved by `shift` and with red, green and
// blue scaled to `brightness` percent; returns where `out` changed. With an
// empty `changed` or the whole frame, `out` is drawn anew in full: the band
// the shift uncovers black.
QRegion CopyCared(const QImage &frame, QImage &out, const QRegion &changed, QPoint shift, int brightness);
