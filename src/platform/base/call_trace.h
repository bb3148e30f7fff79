// The operations the controllers run, by name and in order, for a test that pins a whole
// scripted sequence (the measurement flow, the return to the first page). Nothing is kept and
// nothing is written unless a recorder is installed; notes come from the main thread only.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

namespace kzc {

class CallTrace {
  public:
    using Recorder = std::function<void(std::string_view call)>;
    static void note(std::string_view call) {
        if (recorder_) recorder_(call);
    }
    // Installs `recorder` (an empty one removes it).
    static void setRecorder(Recorder recorder) { recorder_ = std::move(recorder); }

  private:
    static inline Recorder recorder_;
};

}  // namespace kzc
