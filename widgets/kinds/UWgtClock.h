#pragma once
// The clock: the local time in white bold type on a strip as wide as the
// screen, optionally on a translucent bar with one rounded end. With seconds it
// redraws every second and is drawn into every frame; without, it redraws at
// the start of each minute and lives in the static layer.

#include "widgets/Widgets.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <functional>

class TWgtClock : public TWidget {
  Q_OBJECT
  Q_PROPERTY(int Design MEMBER Design)
  Q_PROPERTY(int OffsetX MEMBER OffsetX)
  Q_PROPERTY(bool ShowSeconds MEMBER ShowSeconds)

public:
  enum : int { DesignNaked = 0, DesignBarRight = 1, DesignBarLeft = 2 };

  TWgtClock(const QString &host, int port);

  void Refresh() override;
  void VariableChanged(int varId, const QString &value) override;
  void TimerTick();
  void Render();

  // The time text as shown: the locale's long time without its zone, cut
  // before the last ":" when seconds are hidden.
  QString TimeText(const QTime &time) const;
  // Line spacing of the clock's font plus the bar's margin; the strip's height.
  static qreal StripHeight();

  int Design = DesignNaked;
  int OffsetX = 0;
  bool ShowSeconds = true;

  // Where the clock reads the time and how it writes it; tests replace both.
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
  QLocale Locale = QLocale::system();

  QTimer Timer;
};
