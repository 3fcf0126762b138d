#include <windows.h>

#include "stop_request.h"

namespace qv::sample_game {
namespace {

HANDLE stop_event = nullptr;

BOOL WINAPI on_console_event(DWORD) {
  SetEvent(stop_event);
  return TRUE;
}

}  // namespace

bool has_display() { return true; }

StopRequests::StopRequests() {
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&on_console_event, TRUE);
}

void StopRequests::wait() { WaitForSingleObject(stop_event, INFINITE); }

}  // namespace qv::sample_game
