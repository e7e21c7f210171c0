// The five C calls as the program uses them, through the shared library. The
// library keeps one connection for the whole process, so every test connects
// to its own server first and clears the routine afterwards.

#include "TestSupport.h"
#include "kelvo/KelvoClient.h"
#include "kelvo/kelvo.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

struct Call {
  int id, reserved1, reserved2;
  QByteArray value;
  bool onMainThread;
};
// The routines are plain functions without a context argument, so they can record only into
// globals. These outlive a test, which is why SetUp clears them.
QList<Call> firstCalls, secondCalls;

// Copies the text up to its terminating zero, so a record does not depend on the pointer after the
// routine returns. The QCoreApplication object's thread stands for the main thread.
void record(QList<Call> &into, int id, int r1, int r2, const char *value) {
  into << Call{id, r1, r2, QByteArray(value), QThread::currentThread() == qApp->thread()};
}
void firstRoutine(int id, int r1, int r2, const char *value) { record(firstCalls, id, r1, r2, value); }
void secondRoutine(int id, int r1, int r2, const char *value) { record(secondCalls, id, r1, r2, value); }

class KelvoCApiTest : public ::testing::Test {
protected:
  void SetUp() override {
    firstCalls.clear();
    secondCalls.clear();
    // Variable 2 has nothing after its equals sign: it exists with an empty value, unlike 999,
    // which the file does not list.
    ASSERT_TRUE(sim.start({"--vars", writeTempFile("capi/vars.txt", "1=one\n2=\n")}));
    Connect("127.0.0.1", sim.port());
    ASSERT_EQ(IsOnline(), 1);
  }
  void TearDown() override { SetVarChangeCallback(nullptr); }

  // Another connection, to feed changes the way a home-automation system would.
  void change(int id, const QByteArray &value) {
    // The writer lives for this one call. A failed ASSERT leaves only this helper, not the test
    // that called it.
    kelvo::KelvoClient writer;
    writer.connectTo("127.0.0.1", sim.port());
    ASSERT_TRUE(writer.setValue(id, value));
  }
  SimProcess sim;
};

} // namespace

TEST(KelvoCApiOffline, FailuresAreZeroOnlineMinusOneExistsAndNullText) {
  Connect("127.0.0.1", freePort());
  EXPECT_EQ(IsOnline(), 0);
  // -1 means that nobody could be asked; 0 is kept for a server that answered that it has no such
  // variable.
  EXPECT_EQ(VariableExists(1), -1);
  EXPECT_EQ(ReadString(1), nullptr);
  Connect(nullptr, 3773);
  EXPECT_EQ(IsOnline(), 0);
  Connect("no such host.invalid", 3773);
  EXPECT_EQ(IsOnline(), 0);
}

TEST_F(KelvoCApiTest, ReadsValuesAndTellsMissingOnesApart) {
  EXPECT_EQ(VariableExists(1), 1);
  EXPECT_EQ(VariableExists(999), 0);
  // Each text is compared before the next ReadString, so the test does not rely on a pointer
  // staying valid across calls.
  const char *text = ReadString(1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "one");
  const char *empty = ReadString(2);
  ASSERT_NE(empty, nullptr) << "an empty value is a value, not a failure";
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(ReadString(999), nullptr);
  // Asking for the unknown 999 just before must not have cost the connection.
  EXPECT_EQ(IsOnline(), 1);
}

TEST_F(KelvoCApiTest, ConnectKeepsAWorkingConnectionToTheSameServer) {
  Connect("127.0.0.1", sim.port());
  EXPECT_EQ(IsOnline(), 1);
  EXPECT_STREQ(ReadString(1), "one");
}

TEST_F(KelvoCApiTest, HandingTheRoutineOverAgainDeliversEachChangeOnce) {
  for (int i = 0; i < 5; ++i)
    SetVarChangeCallback(firstRoutine);
  change(12, "Grüße °C ✓\n\t");
  ASSERT_TRUE(waitUntil([] { return !firstCalls.isEmpty(); }));
  // Setting the routine once more after the delivery must not bring the same change again. The
  // wait below has a condition that is never true, so it runs its full 300 ms and gives a
  // duplicate time to arrive.
  SetVarChangeCallback(firstRoutine);
  waitUntil([] { return false; }, 300ms);
  // An ASSERT, because the lines below index the first record.
  ASSERT_EQ(firstCalls.size(), 1);
  EXPECT_EQ(firstCalls[0].id, 12);
  EXPECT_EQ(firstCalls[0].reserved1, 0);
  EXPECT_EQ(firstCalls[0].reserved2, 0);
  EXPECT_EQ(firstCalls[0].value, QByteArray("Grüße °C ✓\n\t"));
  EXPECT_TRUE(firstCalls[0].onMainThread);
}

TEST_F(KelvoCApiTest, ANewRoutineReplacesTheOldOneAndNullStopsDelivery) {
  SetVarChangeCallback(firstRoutine);
  SetVarChangeCallback(secondRoutine);
  change(13, "a");
  ASSERT_TRUE(waitUntil([] { return !secondCalls.isEmpty(); }));
  EXPECT_TRUE(firstCalls.isEmpty());

  SetVarChangeCallback(nullptr);
  change(13, "b");
  // An absence can only be shown by waiting: "b" gets 300 ms to arrive, and the second routine
  // must still have just the one call for "a".
  waitUntil([] { return false; }, 300ms);
  EXPECT_EQ(secondCalls.size(), 1);
  EXPECT_TRUE(firstCalls.isEmpty());
}

TEST_F(KelvoCApiTest, ADeadServerMakesReadsFailUntilConnectSucceedsAgain) {
  const quint16 port = sim.port();
  sim.kill();
  // The loss must be noticed without any read or Connect to provoke it.
  ASSERT_TRUE(waitUntil([] { return IsOnline() == 0; }, 3s));
  EXPECT_EQ(ReadString(1), nullptr);
  Connect("127.0.0.1", port);
  // Nothing listens on the port now, so Connect has to leave the library offline.
  EXPECT_EQ(IsOnline(), 0);

  // The new server takes over the old port but holds another value, so "back" can come only from
  // it and not from anything kept from the first connection.
  SimProcess restarted;
  ASSERT_TRUE(restarted.start({"--vars", writeTempFile("capi/again.txt", "1=back\n")}, port));
  Connect("127.0.0.1", port);
  ASSERT_EQ(IsOnline(), 1);
  EXPECT_STREQ(ReadString(1), "back");
}
