#pragma once
// The demo's family calendar as iCalendar text: a few recurring events laid
// out around the given day, so that the demo's calendar always shows today's
// and the coming days' appointments, one of them under way at `now`.

#include <QDateTime>
#include <QString>

QString demoCalendarText(const QDateTime &now);
