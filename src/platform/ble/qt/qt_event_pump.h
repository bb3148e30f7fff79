// Qt's event loop driven from engine frames, for processes that have no loop of their own.
#pragma once

#include <chrono>

namespace kzc::qt_bluetooth {

// Makes the process's QCoreApplication when there is none (headless runs).
void ensureQtApplication();

// Processes Qt's events once per frame. A virtual clock runs frames as fast as the machine
// allows, but the radio works in wall time: a 3 s scan must last 3 s. So each frame waits in
// the event loop until the wall clock has caught up with the engine time it was given. Frames
// called from inside a running Qt loop (a window's timer) leave the events to that loop.
class PacedEventPump {
  public:
    void pump(double engineSeconds);

  private:
    bool anchored_ = false;
    double engineAnchor_ = 0;
    std::chrono::steady_clock::time_point wallAnchor_;
};

}  // namespace kzc::qt_bluetooth
