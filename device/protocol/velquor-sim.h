/*
 * The simulated board's library (libvelquor-sim) beside the two calls of
 * velquor.h: what only a simulated board has, for the programs that name,
 * look at or reset it (dacctl-sim, the Python module). Only that library
 * exports these; a program calls them through the library it is linked to,
 * so that one copy of the code owns the board's shared file.
 *
 * A simulated board is one per user and name, shared by every program of
 * the user that drives it. VELQUOR_BOARD_SELECTOR reaches the board that
 * DACBENCH_SIM_BOARD named when the library's first call came ("default"
 * when unset or empty); VelquorSimSelector gives a selector for a board of
 * any name, which both calls of velquor.h and the calls below take.
 *
 * Status: 0 is success; anything else is an errno value (on Windows a
 * Windows error code for the same fault, BoardStatus.h): ENODEV for a
 * selector the library did not hand out, EINVAL for a null pointer or a name
 * that is no board name, EOVERFLOW (ERROR_MORE_DATA) for a buffer too small,
 * EBUSY (ERROR_BUSY) when another program held the board's lock for the
 * whole wait of a change (1000 ms), or why the board's file could not be
 * reached (ELOOP, EACCES, ...). Calls are one at a time, as for velquor.h.
 */
#ifndef VELQUOR_SIM_H
#define VELQUOR_SIM_H

#include "velquor.h"

#include <stdint.h>

/* The longest board name, in bytes: a name is 1 to 64 letters, digits, '-'
 * and '_'. */
#define VELQUOR_SIM_MAX_NAME_LENGTH 64u

/* How long a change waits for the board's lock that another program holds
 * before it fails with EBUSY (ERROR_BUSY), not applied: the real board's
 * time-out for one transfer. */
#define VELQUOR_SIM_LOCK_WAIT_MS 1000u

#ifdef __cplusplus
extern "C" {
#endif

/* Who holds a board's lock: a program that is changing the board, or one
 * stopped, stuck or killed in the middle of a change, or a lock copied with
 * the board's file. */
typedef struct VelquorSimLockState {
    uint32_t held;    /* 1 while the lock is held, else 0 */
    uint32_t holder;  /* the process id of the program that took it; 0 when unknown */
    uint64_t held_ms; /* how long it has been held, in milliseconds; 0 when unknown */
} VelquorSimLockState;

/*
 * Sets `*selector` to the selector of the board named `name` (UTF-8,
 * NUL-terminated), or of the board DACBENCH_SIM_BOARD names now when `name`
 * is null. The same name gives the same selector for the library's life.
 * EINVAL for a name that is no board name; nothing is made until a request.
 */
VELQUOR_API uint32_t VelquorSimSelector(const char *name, uint32_t *selector);

/*
 * The board's name, NUL-terminated, into `name`, which holds `*size` bytes;
 * `*size` is set to the bytes the name takes with its NUL. For
 * VELQUOR_BOARD_SELECTOR it is the variable's text, which may be no board
 * name (its requests then fail with EINVAL). EOVERFLOW when it does not fit.
 */
VELQUOR_API uint32_t VelquorSimName(uint32_t selector, char *name, uint32_t *size);

/*
 * Where the board lives: the path of its file, UTF-8 and NUL-terminated,
 * as VelquorSimName gives the name. EINVAL for a name that is no board name.
 */
VELQUOR_API uint32_t VelquorSimFile(uint32_t selector, char *path, uint32_t *size);

/*
 * Puts the board back as it powers up, as pulling its cable would, for
 * every program using it: every channel stopped, nothing loaded, a 10 kHz
 * tick, no refusals. Where the system lets it, a new board's file takes the
 * old one's place, so that no holder of the old one's lock can hold it up.
 */
VELQUOR_API uint32_t VelquorSimPowerCycle(uint32_t selector);

/* Who holds the board's lock now, without waiting for it. */
VELQUOR_API uint32_t VelquorSimLock(uint32_t selector, VelquorSimLockState *state);

#ifdef __cplusplus
}
#endif

#endif /* VELQUOR_SIM_H */
