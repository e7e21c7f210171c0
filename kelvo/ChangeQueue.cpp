/*
 * Keeps the entries by id in waiting_ and their arrival order in order_, so put, take and clear
 * change both together with the byte count.
 */
#include "kelvo/ChangeQueue.h"

namespace kelvo {

bool ChangeQueue::put(int id, const QByteArray &value, ValueKind kind) {
  const auto found = waiting_.find(id);
  // A replacement counts only by its difference: 10 bytes over a waiting 30 lower bytes_ by 20.
  const qsizetype replaced = found == waiting_.end() ? 0 : found->value.size();
  const qsizetype variables = waiting_.size() + (found == waiting_.end() ? 1 : 0);
  if (variables > MaxVariables || bytes_ - replaced + value.size() > MaxBytes)
    return false;
  if (found != waiting_.end())
    order_.erase(found->order);
  // Numbers only grow, so the map's first entry is the one that take must return next.
  const quint64 order = nextOrder_++;
  order_.emplace(order, id);
  waiting_.insert(id, Waiting{order, value, kind});
  bytes_ += value.size() - replaced;
  return true;
}

std::optional<WaitingValue> ChangeQueue::take() {
  if (order_.empty())
    return std::nullopt;
  const int id = order_.begin()->second;
  order_.erase(order_.begin());
  Waiting waiting = waiting_.take(id);
  bytes_ -= waiting.value.size();
  return WaitingValue{id, std::move(waiting.value), waiting.kind};
}

bool ChangeQueue::holdsValue(int id) const {
  const auto found = waiting_.find(id);
  return found != waiting_.end() && found->kind != ValueKind::ReadFailed;
}

void ChangeQueue::clear() {
  waiting_.clear();
  order_.clear();
  bytes_ = 0;
}

} // namespace kelvo
