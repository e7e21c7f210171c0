#include "render/ConnectionTimer.h"

#include "kelvo/kelvo.h"
#include "render/Graphic.h"
#include "widgets/ServerAccess.h"
#include "widgets/Widgets.h"

#include <QScopeGuard>

TConnectionTimer *ConnectionTimer = nullptr;

TConnectionTimer::TConnectionTimer() {
  Timer.setSingleShot(true);
  Timer.setInterval(FrameInterval + 100);
  connect(&Timer, &QTimer::timeout, this, &TConnectionTimer::ConnectionTick);
  Timer.start();
  // A server found between two ticks gets every widget read at once rather
  // than at the next tick, 10 s later; told by the library, not polled for.
  SetOnlineCallback([] {
    if (ConnectionTimer) ConnectionTimer->CatchUp();
  });
}

TConnectionTimer::~TConnectionTimer() { SetOnlineCallback(nullptr); }

namespace {

// Values may have changed while the server was away; without this the screen
// would keep showing them as if they were current. The reads go out together
// and their answers come back through the event loop.
void RefreshEveryWidget() {
  for (int i = 0; i < WidgetList.Count(); ++i) {
    TWidget *w = WidgetList.Item(i);
    RunGuarded(*w, [w] { w->Refresh(); });
  }
  ReadFollowedAgain();
}

} // namespace

void TConnectionTimer::ConnectionTick() {
  Timer.stop();
  // A coarse timer may come up to 5 % (half a second) early; the ticks keep
  // their distance. (The first tick, a moment after start, stays coarse: a
  // precise one lands in the middle of the first frame's work.)
  Timer.setTimerType(Qt::PreciseTimer);
  Timer.setInterval(10000);
  // Re-armed however the tick ends, so the next one comes 10 s after this one.
  auto rearm = qScopeGuard([this] { Timer.start(); });
  const bool wasOnline = IsOnline();
  NoteOnlineState(wasOnline);
  if (!wasOnline) ConnectInBackground(Settings.Server.constData(), Settings.Port);
  CatchUp();
}

void TConnectionTimer::CatchUp() {
  NoteOnlineState(IsOnline());
  SetVarChangeCallback(OnVarChange);
  SetReadAnswerCallback(OnReadAnswer);
  if (TakeReconnected()) RefreshEveryWidget();
}

void CreateConnectionTimer() {
  if (!ConnectionTimer) ConnectionTimer = new TConnectionTimer;
}

void DestroyConnectionTimer() {
  delete ConnectionTimer;
  ConnectionTimer = nullptr;
}
