// How the sample game runs without a window: until it is told to stop.
#pragma once

namespace qv::sample_game {

// Whether a window can be shown: on Windows always (the desktop), elsewhere when a display or a Qt
// platform is named.
bool has_display();

// Takes the requests to stop (Ctrl+C, and on POSIX SIGTERM and SIGHUP) from the moment it is made,
// so one sent as soon as the game has printed its lines is not lost; wait() returns on the first.
class StopRequests {
 public:
  StopRequests();
  void wait();
};

}  // namespace qv::sample_game
