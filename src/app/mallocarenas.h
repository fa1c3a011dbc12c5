#pragma once

// Camera frames are allocated and freed by streaming threads that come and go
// with every camera session. glibc gives such threads arenas of their own,
// and each arena keeps the freed frames at its top (several MiB at 1080p)
// where malloc_trim cannot return them, so resident memory climbed by about
// 16 MiB over the first few dozen reconnects before it levelled off. With one
// arena the freed frames are reused by the next session; the lock it shares
// costs nothing measurable per frame. A choice the user made through
// MALLOC_ARENA_MAX or GLIBC_TUNABLES is kept. Does nothing outside glibc.
// Call first in main(), before any thread exists.
void useOneMallocArena();
