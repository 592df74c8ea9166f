# The board's USB IDs and transfer time-out, set once for everything that
# needs them: the USB board library and its settings reader (the built-in
# IDs), the emulated board of the tests and benchmarks, dacctl-sim's udev
# rule, and the fuzzers (fuzz/CMakeLists.txt, a project of its own).
# Override with the IDs of your board:
#   cmake -DVELQUOR_USB_VENDOR_ID=0x.... -DVELQUOR_USB_PRODUCT_ID=0x....
include_guard(GLOBAL)

set(VELQUOR_USB_VENDOR_ID "0x1209" CACHE STRING "USB vendor ID of the board")
set(VELQUOR_USB_PRODUCT_ID "0x0001" CACHE STRING "USB product ID of the board")
# How long one control transfer may take before the call gives up with
# ETIMEDOUT ("110: Connection timed out"), so that a silent board never freezes
# the window for good.
set(VELQUOR_USB_TIMEOUT_MS "1000" CACHE STRING
    "Timeout of one USB control transfer to the board, in milliseconds")
# The definitions that carry them into the code.
set(VELQUOR_USB_DEFINITIONS
  VELQUOR_USB_VENDOR_ID=${VELQUOR_USB_VENDOR_ID}
  VELQUOR_USB_PRODUCT_ID=${VELQUOR_USB_PRODUCT_ID}
  VELQUOR_USB_TIMEOUT_MS=${VELQUOR_USB_TIMEOUT_MS})
