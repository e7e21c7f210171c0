// orvotron-sim's command line: the vars file, --demo, --listen, and the set
// command, each run as the real executable.

#include "TestSupport.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <vector>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Opens a connection of its own for each call and takes the first message that arrives as the
// answer. A message without a result gives "(error)", so a refused id and a missing answer look
// the same here.
QString read(quint16 port, int id) {
  RawClient raw(port);
  if (!raw.waitConnected())
    return "(no connection)";
  raw.send(QString("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ReadString\",\"params\":{\"id\":%1}}").arg(id));
  const QJsonObject reply = raw.next();
  return reply.contains("result") ? reply.value("result").toString() : "(error)";
}

} // namespace

TEST(ServerVarsFile, ReadsValuesEscapesAndFileContents) {
  // The file lies in a folder beside vars.txt, and entry 4 names it as "texts/feed.xml", so the
  // test also shows that such paths are resolved from the folder of the vars file.
  writeTempFile("vars1/texts/feed.xml", "<rss>\n  <channel/>\n</rss>\n");
  // C++ halves the backslashes: entry 2 stands in the file as a\tb\nc\rd\\n and must become tab,
  // newline, carriage return and then a backslash followed by a plain n. The other entries cover a
  // CRLF ending, blanks around an id, an empty value, a second equals sign, a # inside a value,
  // and an id given twice.
  const QString vars = writeTempFile("vars1/vars.txt",
                                     "# a comment\n"
                                     "\n"
                                     "1=plain value\r\n"
                                     " 2 =a\\tb\\nc\\rd\\\\n\n"
                                     "3=\n"
                                     "4=@texts/feed.xml\n"
                                     "5=\\@not a file\n"
                                     "6=x=y # not a comment\n"
                                     "7=Grüße °C ✓\n"
                                     "1=later lines win\n"
                                     "-8=negative ids are ids\n");
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", vars})) << sim.errors().toStdString();
  const std::vector<std::pair<int, QString>> expected = {
      {1, "later lines win"}, {2, "a\tb\nc\rd\\n"}, {3, ""},
      {4, "<rss>\n  <channel/>\n</rss>\n"}, {5, "@not a file"}, {6, "x=y # not a comment"},
      {7, "Grüße °C ✓"}, {-8, "negative ids are ids"},
  };
  for (const auto &[id, value] : expected)
    EXPECT_EQ(read(sim.port(), id), value) << "id " << id;
}

TEST(ServerVarsFile, ABadFileStopsTheServerWithTheLineAtFault) {
  const std::vector<std::pair<QByteArray, QString>> cases = {
      {"1=ok\nno equals sign\n", "vars.txt:2:"},
      {"abc=1\n", "vars.txt:1: not a variable id"},
      {"99999999999=1\n", "vars.txt:1: not a variable id"},
      {"1=@missing.txt\n", "missing.txt"},
      {"1=@\n", "vars.txt:1: empty file name"},
      {"1=@too-long.txt\n", "too-long.txt holds more than a value may (16 MiB)"},
  };
  // One byte over the limit, 16777217 in all, and in the same folder as vars.txt so that
  // "@too-long.txt" finds it.
  writeTempFile("bad/too-long.txt", QByteArray(16 * 1024 * 1024 + 1, 'x'));
  for (const auto &[content, message] : cases) {
    SCOPED_TRACE(content.toStdString());
    // Port 0 lets the system choose, so that a port already in use cannot be the reason for the
    // failure.
    const SimOutcome outcome = runSim({"--port", "0", "--vars", writeTempFile("bad/vars.txt", content)});
    EXPECT_NE(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.errors.contains(message)) << outcome.errors.toStdString();
  }
  EXPECT_NE(runSim({"--port", "0", "--vars", "/nonexistent/vars.txt"}).exitCode, 0);
}

TEST(ServerOptions, RefusesBadPortsAddressesAndABusyPort) {
  // Has to stay alive through the loop, because the last case asks for the port it occupies. 70000
  // is beyond 65535, the highest port number.
  SimProcess first;
  ASSERT_TRUE(first.start());
  for (const QStringList &arguments :
       {QStringList{"--port", "70000"}, QStringList{"--port", "x"},
        QStringList{"--port", "0", "--listen", "not-an-address"},
        QStringList{"--port", QString::number(first.port())}}) {
    const SimOutcome outcome = runSim(arguments);
    EXPECT_NE(outcome.exitCode, 0) << arguments.join(' ').toStdString();
    EXPECT_FALSE(outcome.errors.isEmpty());
  }
}

TEST(ServerOptions, ListensOnTheAddressGiven) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--listen", "127.0.0.1", "--vars", writeTempFile("listen/vars.txt", "1=v\n")}));
  EXPECT_EQ(read(sim.port(), 1), "v");
}

TEST(ServerDemo, ServesTheDashboardVariablesAndKeepsChangingThem) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--demo"}));
  for (int id : {101, 102, 103, 104, 106, 107})
    EXPECT_FALSE(read(sim.port(), id).isEmpty()) << "id " << id;
  EXPECT_TRUE(read(sim.port(), 101).endsWith(" °C"));
  EXPECT_TRUE(read(sim.port(), 110).contains("<rss version=\"2.0\">"));
  // The value of 105 is a path on this machine, not the picture itself, so the file can be checked
  // directly.
  EXPECT_TRUE(QFileInfo(read(sim.port(), 105)).isFile()) << "the camera has a picture from the start";

  // This client sends no request, so whatever it receives is something the server pushed by
  // itself.
  RawClient watcher(sim.port());
  ASSERT_TRUE(watcher.waitConnected());
  const QJsonObject change = watcher.next(8s);
  EXPECT_EQ(change.value("method").toString(), "VariableChanged");
}

TEST(ServerSetCommand, ChangesTheValueAndTellsTheOtherClients) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  // Connected before the command runs, since the change is pushed to clients present at that
  // moment. It asks for nothing, so its first message should be that push; the later read on a new
  // connection shows that the value was stored too.
  RawClient watcher(sim.port());
  ASSERT_TRUE(watcher.waitConnected());
  const SimOutcome outcome = runSim({"set", "--host", "127.0.0.1", "--port", QString::number(sim.port()),
                               "21", "Grüße\tok"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
  EXPECT_EQ(watcher.next().value("params").toObject().value("value").toString(), "Grüße\tok");
  EXPECT_EQ(read(sim.port(), 21), "Grüße\tok");
}

// VALUE as in a vars file: @PATH for a file's content, taken as it is, and
// \@ for a literal @ at the start.
TEST(ServerSetCommand, TakesTheValueFromAFileAfterAnAt) {
  // Holds a CRLF, a tab, quotes, a backslash followed by n, and a final newline: all of it must
  // come back unchanged, with no escapes decoded and no line endings converted.
  const QByteArray content = "<rss>\r\n\t<title>Grüße \\n \"as written\"</title>\n</rss>\n";
  const QString file = writeTempFile("set/value.xml", content);
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  // The last argument is the text \n\@ and stays as it is: unlike in a vars file, \n is not turned
  // into a newline, and \@ is special only at the very start. An @ further on, as in mail@home,
  // means nothing.
  const std::vector<std::pair<QString, QString>> cases = {
      {"@" + file, QString::fromUtf8(content)},
      {"\\@home", "@home"},
      {"mail@home", "mail@home"},
      {"\\n\\@", "\\n\\@"},
  };
  for (const auto &[argument, value] : cases) {
    SCOPED_TRACE(argument.toStdString());
    // Every case writes to variable 30, and the values differ, so a command that changed nothing
    // would leave the previous value and fail the comparison.
    const SimOutcome outcome = runSim({"set", "--port", QString::number(sim.port()), "30", argument});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_EQ(read(sim.port(), 30), value);
  }
}

TEST(ServerSetCommand, FailsWithAMessage) {
  const QString closed = QString::number(freePort());
  const QString tooLong = writeTempFile("set/too-long.txt", QByteArray(16 * 1024 * 1024 + 1, 'x'));
  // Most cases point to a port where no server is expected, yet only the first should report
  // "cannot reach". The others must name the fault in their arguments, which shows that ID and
  // VALUE are checked before a connection is tried.
  const std::vector<std::pair<QStringList, QString>> cases = {
      {{"set", "--port", closed, "1", "x"}, "cannot reach"},
      {{"set", "--port", closed, "notanid", "x"}, "not a variable id"},
      {{"set", "--port", "0", "1", "x"}, "not a port"},
      {{"set", "1"}, "expected ID and VALUE"},
      {{"set", "--port", closed, "1", "@/nonexistent/value.txt"}, "cannot read /nonexistent/value.txt"},
      {{"set", "--port", closed, "1", "@"}, "empty file name"},
      {{"set", "--port", closed, "1", "@" + tooLong}, "more than a value may (16 MiB)"},
  };
  for (const auto &[arguments, reason] : cases) {
    // The prefix must open standard error, so no other output may come before it; the reason may
    // stand anywhere after.
    const SimOutcome outcome = runSim(arguments);
    EXPECT_NE(outcome.exitCode, 0) << arguments.join(' ').toStdString();
    EXPECT_TRUE(outcome.errors.startsWith("orvotron-sim set: ")) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(reason)) << outcome.errors.toStdString();
  }
}
