// The DLL's attach and detach entry.  Loading and unloading the library run
// nothing of its own: every notification reports success and does nothing
// else (no state to set up, no thread notifications to turn off).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
