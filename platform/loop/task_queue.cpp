/*
 * Queues callbacks under a mutex and releases it before each one runs, so a task may push more.
 */
#include "platform/loop/task_queue.h"

namespace platform {

void TaskQueue::push(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

bool TaskQueue::empty() const {
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}

int TaskQueue::runAvailable() {
  std::size_t count;
  {
    std::lock_guard lock(mutex_);
    count = tasks_.size();
  }
  int ran = 0;
  while (count--) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      // A nested runAvailable() inside a task may have emptied the queue already.
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
  return ran;
}

}  // namespace platform
