/*
 * Keeps a hash by variable id and a map by arrival number in step, with bytes_ as the total size
 * of the waiting values.
 */
#include "kelvo/ChangeQueue.h"

namespace kelvo {

bool ChangeQueue::put(int id, const QByteArray &value) {
  const auto found = waiting_.find(id);
  const qsizetype replaced = found == waiting_.end() ? 0 : found->value.size();
  const qsizetype variables = waiting_.size() + (found == waiting_.end() ? 1 : 0);
  // A replaced value makes room first: with 100 bytes waiting, 40 of them for this id, a new value
  // of 10 counts as 70.
  if (variables > MaxVariables || bytes_ - replaced + value.size() > MaxBytes)
    return false;
  if (found != waiting_.end())
    order_.erase(found->order);
  const quint64 order = nextOrder_++;
  order_.emplace(order, id);
  waiting_.insert(id, Waiting{order, value});
  bytes_ += value.size() - replaced;
  return true;
}

std::optional<std::pair<int, QByteArray>> ChangeQueue::take() {
  if (order_.empty())
    return std::nullopt;
  const int id = order_.begin()->second;
  order_.erase(order_.begin());
  QByteArray value = waiting_.take(id).value;
  bytes_ -= value.size();
  return std::pair{id, std::move(value)};
}

void ChangeQueue::clear() {
  waiting_.clear();
  order_.clear();
  bytes_ = 0;
}

} // namespace kelvo
