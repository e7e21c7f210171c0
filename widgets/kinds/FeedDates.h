#pragma once
// The dates news feeds write.

#include <QDateTime>
#include <QString>
#include <stdexcept>

// A text that does not convert to the value asked for.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The moment an RFC 822 date text names, in local time (the zone rules in
// force on that date), as news feeds write it: "Tue, 04 Dec 2012 18:30:00
// +0100", fields at fixed places, a named zone (UT, GMT, EST ... Y) or a
// numeric offset. Throws EConvertError for any other text, with the text in
// double quotes followed by " ist keine gültige RFC822-Datums-/Zeitangabe",
// and for an impossible date or time of day.
QDateTime RFC822ToDateTime(const QString &text);
