#pragma once
// The one piece of start-up work done ahead when a window shows at once: the desktop's font
// configuration, read on a worker while Qt starts. Qt reads it on the main thread when
// the first text is measured; read ahead, the first painted panel came 3 ms sooner in side-by-side
// runs (bench/README.md).

#include <QFuture>

class StartupWarmup {
public:
    StartupWarmup() = default;
    ~StartupWarmup() { finish(); } // the worker is done before the application goes
    StartupWarmup(const StartupWarmup&) = delete;
    StartupWarmup& operator=(const StartupWarmup&) = delete;

    // Starts the read once; later calls do nothing.
    void begin();
    // Waits for it: call before the first text is measured, so Qt takes that configuration
    // instead of reading its own beside it.
    void finish();

private:
    QFuture<void> m_fonts;
};
