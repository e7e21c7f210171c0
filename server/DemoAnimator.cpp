/*
 * Feeds a VariableServer with invented but plausible values, driven by one timer. The constructor
 * publishes the first photo and the calendar and starts the timer; after that each step lets the
 * measured values wander and rotates the texts, using a shared tick counter to give each kind its
 * own pace. The feed joins in once serveSites has started an icon server per site, because its
 * links carry the ports those servers were given. Three tables are tied together by index: Sites,
 * the servers in sites_ and the site number in each story.
 */
#include "server/DemoAnimator.h"

#include "server/DemoCalendar.h"
#include "server/IconServer.h"
#include "server/VariableServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

const std::array<const char *, 5> Statuses = {
    "All systems normal", "Front door locked", "Washing machine finished",
    "Garage door open", "Alarm system armed"};

const std::array<const char *, 4> Notes = {
    "Buy milk\nand bread", "Call grandma\non Sunday", "Water the plants!",
    "Dentist\nTuesday 10:30"};

// The room list is shown in a text box with tab stops every 20 pixels; the
// tabs after each name bring the temperatures to the 120-pixel stop in the
// box's 14-pixel sans-serif.
struct Room {
  const char *name;
  const char *tabs;
  const char *state;
};
// Row i belongs to rooms_[i], so a room added here also needs a start temperature in that array.
const std::array<Room, 5> RoomTable = {{
    {"Living room", "\t\t\t", "Heating"},
    {"Kitchen", "\t\t\t\t", "Window open"},
    {"Bedroom", "\t\t\t\t", "Night mode"},
    {"Bathroom", "\t\t\t", "Heating"},
    {"Office", "\t\t\t\t\t", "Away"},
}};

// QString::number writes a decimal point whatever the locale: 21.46 becomes "21.5 °C".
QString celsius(double value) { return QString::number(value, 'f', 1) + " \u00B0C"; }

// The news sites of the feed, all made up; each serves its icon on its own port.
struct Site {
  const char *name;
  const char *icon;
};
// The order matters: stories refer to a site by its index here, and serveSites fills sites_ in the
// same order.
const std::array<Site, 3> Sites = {{
    {"Quillmere Post", "quillmere.ico"},
    {"Fenwold Courier", "fenwold.ico"},
    {"Brightkettle Times", "brightkettle.ico"},
}};

struct Story {
  // Index into Sites and, once the servers run, into sites_.
  size_t site;
  // Starts with a slash because it directly follows the port in the link. It goes into the XML
  // unescaped, so it must not contain "&" or "<".
  const char *path;
  const char *title;
  const char *description;
};
// The sites take turns, so that every order of the feed mixes their icons.
const std::array<Story, 9> Stories = {{
    {0, "/town/footbridge-reopens", "Riverside footbridge reopens after repairs",
     "The new deck is wider and lit at night. Cyclists are asked to walk across at busy times."},
    {1, "/garden/record-pumpkin", "Community garden grows a record pumpkin",
     "The winner weighed 212 kg and will be carved for the autumn fair."},
    {2, "/energy/heat-pump-survey", "Heat pumps now warm one home in four",
     "A survey of the district found the share has doubled in three years."},
    {0, "/town/library-hours", "Library stays open longer on Saturdays",
     "From next month the reading rooms close at 8 pm instead of 5 pm."},
    {1, "/transport/night-bus-stop", "Night bus adds a stop at the station",
     "The change starts on Monday and shortens the walk home for late trains."},
    {2, "/food/rye-bread-prize", "Corner bakery wins the valley's rye bread prize",
     "The judges praised the dark crust and the slow sourdough rise."},
    {0, "/town/spring-market", "Spring market returns to the old square",
     "Forty stalls sell bread, cheese and seedlings. Entry is free."},
    {1, "/nature/canal-trees", "Volunteers plant three hundred trees along the canal",
     "Alders and willows should shade the towpath within a few summers."},
    {2, "/school/robot-final", "School robot team reaches the national final",
     "Their sorting robot beat twelve other teams at the regional round."},
}};

// "Tue, 15 Dec 2026 16:30:00 +0100": the English names and the numeric zone
// of RFC 822, whatever the locale.
QString rfc822(const QDateTime &time) {
  // The sign is written separately, so hours and minutes are taken from the absolute offset:
  // -12600 seconds gives 210 minutes, then 3 and 30, and the zone reads "-0330".
  const int minutes = std::abs(time.offsetFromUtc()) / 60;
  const QString zone = QString("%1%2%3")
                           .arg(time.offsetFromUtc() < 0 ? '-' : '+')
                           .arg(minutes / 60, 2, 10, QChar('0'))
                           .arg(minutes % 60, 2, 10, QChar('0'));
  return QLocale::c().toString(time, "ddd, dd MMM yyyy HH:mm:ss ") + zone;
}

QString feedItem(const Story &story, quint16 port, const QDateTime &published) {
  // One arg call fills in all five texts in a single pass, so a "%1" inside a headline would stay
  // as it is rather than be replaced.
  return QString("    <item>\n"
                 "      <title>%1</title>\n"
                 "      <description>%2</description>\n"
                 "      <link>http://127.0.0.1:%3%4</link>\n"
                 "      <pubDate>%5</pubDate>\n"
                 "    </item>\n")
      .arg(QString::fromUtf8(story.title).toHtmlEscaped(),
           QString::fromUtf8(story.description).toHtmlEscaped(), QString::number(port),
           QString::fromUtf8(story.path), rfc822(published));
}

} // namespace

// The server is kept by reference and must outlive this object. The first step comes one interval
// after the start, once an event loop runs.
DemoAnimator::DemoAnimator(VariableServer &server, const QString &photoFolder, QObject *parent)
    : QObject(parent), server_(server) {
  const QDir folder(photoFolder);
  // A folder that does not exist gives an empty list, and the photo variable is then never
  // written. Sorting by name fixes the order of the rotation.
  for (const QString &name : folder.entryList({"*.jpg", "*.jpeg", "*.png"}, QDir::Files, QDir::Name))
    photos_ << folder.absoluteFilePath(name);
  // The camera shows a picture from the start, not only after the first turn.
  if (!photos_.isEmpty()) server_.setValue(Photo, photos_.first());
  server_.setValue(Calendar, demoCalendarText(QDateTime::currentDateTime()));
  connect(&timer_, &QTimer::timeout, this, &DemoAnimator::step);
  timer_.start(IntervalMs);
}

// An empty optional means success; a text is the reason for the failure.
std::optional<QString> DemoAnimator::serveSites(const QString &iconFolder) {
  for (const Site &site : Sites) {
    QFile file(QDir(iconFolder).filePath(QString::fromUtf8(site.icon)));
    if (!file.open(QIODevice::ReadOnly))
      return QString("cannot read %1: %2").arg(file.fileName(), file.errorString());
    // Owned by this object through the parent, also when listen fails below.
    auto *icons = new IconServer(file.readAll(), "image/x-icon", this);
    if (!icons->listen())
      return QString("cannot serve the icon of %1: %2")
          .arg(QString::fromUtf8(site.name), icons->errorString());
    sites_ << icons;
  }
  // Only after the loop, since feedText asks for the port of every site, and a port is known only
  // once its server listens.
  server_.setValue(Feed, feedText());
  return std::nullopt;
}

// In the order of the site table; empty before serveSites.
QList<quint16> DemoAnimator::sitePorts() const {
  QList<quint16> ports;
  for (const IconServer *site : sites_)
    ports << site->port();
  return ports;
}

// The channel has no link of its own, so that a reader shows each item with
// the icon of the site it links to. The newest story is dated this minute,
// each further one 47 minutes before the one above it.
QString DemoAnimator::feedText() const {
  QDateTime published = QDateTime::currentDateTime();
  // Drops the seconds and milliseconds, so the dates fall on whole minutes.
  published.setTime(QTime(published.time().hour(), published.time().minute()));
  QString items;
  for (size_t i = 0; i < Stories.size(); ++i) {
    // Wraps round the table: with topStory_ at 7 the order is 7, 8, 0, 1 and so on to 6, so each
    // story appears exactly once.
    const Story &story = Stories[(topStory_ + i) % Stories.size()];
    // The story at i = 2 is dated 2 * 47 * 60 = 5640 seconds back, which is 94 minutes.
    items += feedItem(story, sites_[qsizetype(story.site)]->port(), published.addSecs(-47 * 60 * qint64(i)));
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<rss version=\"2.0\">\n"
         "  <channel>\n"
         "    <title>Around the Valley</title>\n"
         "    <description>Headlines from the Quillmere Post, the Fenwold Courier and the Brightkettle "
         "Times</description>\n"
         "    <language>en</language>\n" +
         items +
         "  </channel>\n"
         "</rss>\n";
}

// One step of a random walk. The random number from 0 up to 1 is stretched to -1 up to 1 and
// scaled by `step`: 0.75 with a step of 0.3 adds 0.15. Clamping holds the value at a limit only
// until a later step leads back inside.
double DemoAnimator::drift(double value, double step, double low, double high) {
  const double change = (QRandomGenerator::global()->generateDouble() * 2 - 1) * step;
  return std::clamp(value + change, low, high);
}

QString DemoAnimator::roomList() {
  QStringList lines;
  for (size_t i = 0; i < RoomTable.size(); ++i) {
    rooms_[i] = drift(rooms_[i], 0.1, 18, 24.9); // two digits before the point keep the columns
    lines << QString::fromUtf8(RoomTable[i].name) + QString::fromUtf8(RoomTable[i].tabs) + celsius(rooms_[i]) +
                 "\t\t" + QString::fromUtf8(RoomTable[i].state);
  }
  return lines.join('\n');
}

void DemoAnimator::step() {
  // Counted up before the tests below, so the first step is tick 1 and no rotation fires on it. At
  // 3 seconds a tick, the status and the feed change every 6 seconds, the note every 9, the photo
  // every 12 and the rooms every 15.
  ++tick_;
  outside_ = drift(outside_, 0.3, -15, 35);
  inside_ = drift(inside_, 0.1, 18, 25);
  humidity_ = drift(humidity_, 1.5, 30, 70);
  power_ = drift(power_, 120, 150, 4800);
  server_.setValue(OutsideTemperature, celsius(outside_));
  server_.setValue(InsideTemperature, celsius(inside_));
  server_.setValue(Humidity, QString::number(qRound(humidity_)) + " %");
  // Digits only: the seven-segment readout has no letters.
  server_.setValue(Power, QString::number(qRound(power_)));
  if (tick_ % 5 == 0)
    server_.setValue(Rooms, roomList());
  // Dividing by the same number as in the test makes the index advance by one per change: tick 2
  // gives entry 1, tick 10 wraps to entry 0. The first status shown is therefore the second in the
  // table.
  if (tick_ % 2 == 0)
    server_.setValue(Status, QString::fromUtf8(Statuses[(tick_ / 2) % Statuses.size()]));
  // Without any site servers there are no ports to link to, so the feed is left alone.
  if (tick_ % 2 == 0 && !sites_.isEmpty()) {
    // Moved on before feedText runs, which starts its list at this story.
    topStory_ = (topStory_ + 1) % int(Stories.size());
    server_.setValue(Feed, feedText());
  }
  if (tick_ % 3 == 0)
    server_.setValue(Note, QString::fromUtf8(Notes[(tick_ / 3) % Notes.size()]));
  // The empty test also guards the remainder below against a division by zero. Tick 4 gives index
  // 1, which follows on from the first photo set in the constructor; a single photo is just set
  // again.
  if (tick_ % 4 == 0 && !photos_.isEmpty())
    server_.setValue(Photo, photos_[(tick_ / 4) % photos_.size()]);
}
