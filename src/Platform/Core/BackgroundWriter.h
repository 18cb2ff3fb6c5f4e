#pragma once
// One thread for the files rewritten in the background (the deployment cache, the preferences):
// writes never overtake each other, and a write still waiting is replaced by a newer one of the
// same owner, so a burst of changes costs one write.

#include <QString>
#include <functional>

namespace BackgroundWriter {

// Runs `write` on the writer thread after everything handed over before it. A job of the same
// owner for the same file that has not started yet is dropped in its favour. `write` reports its
// own failures.
void enqueue(const QString& filePath, const void* owner, std::function<void()> write);
// Until no job for the file is waiting or running.
void waitUntilIdle(const QString& filePath);

} // namespace BackgroundWriter
