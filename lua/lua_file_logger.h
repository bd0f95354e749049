#pragma once
// The scripts' log files: entries queued from the main thread and written, in order, by one writer
// on the thread pool. "log_reset" empties a file, "log_end" stops the writer once the queue is empty
// (the next entry starts a new one); anything else is appended as UTF-8 without a byte-order mark.
// The writer drains the queue before it stops, also when its runtime shuts down, which waits for it.
#include <string>

class LuaFileLogger {
 public:
  struct FileLog {
    std::string FileName;  // full path
    std::string Content;
  };
  // Queues one entry and starts a writer when none runs. Never waits for a file. Safe from any thread.
  static void LogAsync(std::string fileName, std::string content);
  // Blocks until every entry queued so far is written (tests, shutdown).
  static void Flush();
  // Whether a writer runs.
  static bool IsRunning();
};
