#pragma once
// Values waiting for the application's main thread, at most one per
// variable: a value for a variable that is still waiting replaces it and goes
// to the back of the queue, so the queue holds the latest value of each
// variable in the order those values came. A screen only ever shows the
// latest value, and a server that changes one variable ten thousand times a
// second costs one value, not ten thousand. Changes the server pushed and
// answers to reads share the queue, so they reach the main thread in the
// order they arrived.

#include <QByteArray>
#include <QHash>

#include <map>
#include <optional>

namespace kelvo {

// What a waiting value is: a change the server pushed, or how a read that
// was asked for ended.
enum class ValueKind { Changed, Read, NotFound, ReadFailed };

struct WaitingValue {
  int id;
  QByteArray value;
  ValueKind kind;
};

class ChangeQueue {
public:
  // Bounds on what may wait: many more variables than a dashboard shows, and
  // room for the largest value a server may send.
  static constexpr qsizetype MaxVariables = 4096;
  static constexpr qsizetype MaxBytes = 64 * 1024 * 1024;

  // False, and the queue unchanged, when the change would pass a bound.
  bool put(int id, const QByteArray &value, ValueKind kind = ValueKind::Changed);
  std::optional<WaitingValue> take();
  // Whether a value (a change, or a read's value or not-found) of `id` waits.
  bool holdsValue(int id) const;
  bool empty() const { return waiting_.empty(); }
  qsizetype size() const { return waiting_.size(); }
  qsizetype bytes() const { return bytes_; }
  void clear();

private:
  struct Waiting {
    quint64 order;
    QByteArray value;
    ValueKind kind;
  };
  QHash<int, Waiting> waiting_;
  std::map<quint64, int> order_; // arrival number of each waiting value -> its id
  quint64 nextOrder_ = 0;
  qsizetype bytes_ = 0;
};

} // namespace kelvo
