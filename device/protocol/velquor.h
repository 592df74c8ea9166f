/*
 * The board's device library: two calls, each one USB vendor control request
 * on the board. Built twice (boardlib/usb over libusb, boardlib/sim as a
 * simulated board); the application binds whichever library it was linked
 * against by its file name, so any build with these two symbols can stand in.
 *
 * Status: 0 is success; anything else is an errno value (EPIPE for a request
 * the board stalled, ENODEV for no board, ETIMEDOUT for a silent one, ...),
 * or on Windows a Windows error code (ERROR_GEN_FAILURE, 31, for a stall,
 * ERROR_DEVICE_NOT_CONNECTED, 1167, for no board, ERROR_SEM_TIMEOUT, 121,
 * for a silent one, ...): BoardStatus.h names them.
 *
 * One call at a time: calls may come from any thread, but a caller never
 * starts one while another of the process is in progress. Buffers belong to
 * the caller and need only live for the duration of the call.
 */
#ifndef VELQUOR_H
#define VELQUOR_H

#include <stdint.h>

#if defined(VELQUOR_BUILDING_LIBRARY) && defined(_WIN32)
#define VELQUOR_API __declspec(dllexport)
#elif defined(VELQUOR_BUILDING_LIBRARY)
#define VELQUOR_API __attribute__((visibility("default")))
#else
#define VELQUOR_API
#endif

/* The device selector that means "the attached board". */
#define VELQUOR_BOARD_SELECTOR 0xFFFFFFFDu

/* The largest data stage one control transfer can carry (wLength is 16 bits);
 * a library refuses a larger count before anything is sent. */
#define VELQUOR_MAX_TRANSFER_BYTES 0xFFFFu

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Host to board. Sends `count` bytes of `data` in the data stage; count 0 means
 * no data stage, and `data` may then be null.
 */
VELQUOR_API uint32_t GenericVendorWrite(uint32_t selector, uint8_t request, uint16_t value,
                                        uint16_t index, uint32_t count, const uint8_t *data);

/*
 * Board to host. On entry `*count` is how many bytes the caller asks for (and
 * `data` can hold); on success it is set to how many arrived, never more than
 * asked. After a failure neither `*count` nor `data` may be relied on.
 */
VELQUOR_API uint32_t GenericVendorRead(uint32_t selector, uint8_t request, uint16_t value,
                                       uint16_t index, uint32_t *count, uint8_t *data);

#ifdef __cplusplus
}
#endif

#endif /* VELQUOR_H */
