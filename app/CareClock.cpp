#include "app/CareClock.h"

#include "render/ScreenCare.h"

namespace {

constexpr int Minute = 60 * 1000;
// The longest the edge timer sleeps before it looks at the clock again: a
// clock set meanwhile, or a machine woken from suspend (which a timer's
// monotonic clock does not count), then costs a minute at most.
constexpr int LongestWait = Minute;

} // namespace

// Precise timers: a coarse one may end 5 % early, and the frame would then
// step sooner than a minute after the last step, and the night begin early.
TCareClock::TCareClock() {
  StepTimer.setTimerType(Qt::PreciseTimer);
  StepTimer.setInterval(Minute);
  connect(&StepTimer, &QTimer::timeout, this, &TCareClock::Step);
  EdgeTimer.setTimerType(Qt::PreciseTimer);
  EdgeTimer.setSingleShot(true);
  connect(&EdgeTimer, &QTimer::timeout, this, &TCareClock::CheckNight);
}

// Started again with the same amplitude (after the dialog), the path goes on
// from where it stands: starting over would be a jump.
void TCareClock::Start(int amplitude, QTime nightFrom, QTime nightTo, int nightBrightness) {
  StepTimer.stop();
  EdgeTimer.stop();
  if (qMax(0, amplitude) != Amplitude) Minutes = 0;
  Amplitude = qMax(0, amplitude);
  From = nightFrom;
  To = nightTo;
  NightBrightness = qBound(0, nightBrightness, 100);
  if (Amplitude > 0) StepTimer.start();
  Night = IsNightAt(Now(), From, To);
  Edge = NextNightEdge(Now(), From, To);
  AimAtEdge();
}

void TCareClock::Stop() {
  StepTimer.stop();
  EdgeTimer.stop();
  Minutes = 0;
  Amplitude = 0;
  Night = false;
}

QPoint TCareClock::Shift() const { return ShiftAt(Minutes, Amplitude); }

void TCareClock::Step() {
  ++Minutes;
  emit Changed();
}

void TCareClock::CheckNight() {
  const bool night = IsNightAt(Now(), From, To);
  Edge = NextNightEdge(Now(), From, To);
  AimAtEdge();
  if (night == Night) return;
  Night = night;
  emit Changed();
}

// More than a second between what the wall clock says and what the
// monotonic clock has counted: the clock was set (or the zone changed).
void TCareClock::NoticeClockStep() {
  if (!EdgeTimer.isActive() || !AimedAt.isValid()) return;
  const qint64 drift = AimedAt.addMSecs(SinceAim.elapsed()).msecsTo(Now());
  if (qAbs(drift) > 1000) CheckNight();
}

// A timer that ends a little early finds the night as it was, and the next
// edge the same one, a few milliseconds on.
void TCareClock::AimAtEdge() {
  if (!Edge.isValid()) return;
  AimedAt = Now();
  SinceAim.start();
  const qint64 left = AimedAt.msecsTo(Edge);
  EdgeTimer.start(int(qBound(qint64(0), left, qint64(LongestWait))));
}
