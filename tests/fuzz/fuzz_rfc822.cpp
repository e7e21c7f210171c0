// RFC822ToDateTime on any text: it returns a valid moment or throws
// EConvertError; any other exception, a crash or undefined behaviour is a
// finding. A moment it returns, written back in the RFC 822 form in universal
// time, must read as the same moment.

#include "tests/fuzz/FuzzSupport.h"
#include "widgets/kinds/FeedDates.h"

#include <QLocale>

namespace {

using fuzz::Finding;
using fuzz::Shown;

// Throws what the function throws; nullopt for EConvertError.
std::optional<QDateTime> Read(const QString &text) {
  try {
    return RFC822ToDateTime(text);
  } catch (const EConvertError &) {
    return std::nullopt;
  } catch (const std::exception &e) {
    Finding(QStringLiteral("RFC822ToDateTime(%1) threw %2")
                .arg(QString::fromUtf8(Shown(text)), QString::fromUtf8(e.what())));
  } catch (...) {
    Finding(QStringLiteral("RFC822ToDateTime(%1) threw something that is no std::exception")
                .arg(QString::fromUtf8(Shown(text))));
  }
}

// Four-digit years only: the form has a fixed place for the year.
void CheckWrittenBack(const QString &text, const QDateTime &moment) {
  const QDateTime universal = moment.toUTC();
  const int year = universal.date().year();
  if (year < 1000 || year > 9999) return;
  for (const QString &zone : {QStringLiteral("+0000"), QStringLiteral("GMT")}) {
    const QString written =
        QLocale::c().toString(universal, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone;
    const auto again = Read(written);
    if (!again || again->toUTC() != universal)
      Finding(QStringLiteral("%1 reads as %2, but %3 as %4")
                  .arg(QString::fromUtf8(Shown(text)), universal.toString(Qt::ISODate), written,
                       again ? again->toUTC().toString(Qt::ISODate) : QStringLiteral("an error")));
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Local time by fixed rules, with summer time, so a finding repeats anywhere.
  qputenv("TZ", "Europe/Berlin");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(fuzz::Bytes(data, size));
  const auto moment = Read(text);
  if (!moment) return 0;
  if (!moment->isValid())
    Finding(
        QStringLiteral("RFC822ToDateTime(%1) gave an invalid moment").arg(QString::fromUtf8(Shown(text))));
  CheckWrittenBack(text, *moment);
  return 0;
}
