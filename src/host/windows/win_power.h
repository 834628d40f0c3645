#pragma once

// The computer's power as KVT uses it on Windows: kept awake while downloads run, put to sleep
// or shut down once they are done. Plain Win32, no Qt: each call answers whether Windows did it.
namespace kvt::win {

// While on, Windows does not put the computer to sleep for being idle (the display may still
// turn off). Applies to the calling thread's execution state: call it from the main thread.
bool keepSystemAwake(bool on);
// Sleep (suspend to RAM); hibernation is left as the user set it up.
bool suspendSystem();
// Shuts down and powers off, as planned by an application (the reason Windows records).
bool powerOffSystem();

} // namespace kvt::win
