"""Status reads of channel 0 from Python: through dacbench, and through what a
rig would use without it, in blocks of 100 that take turns in this one
process, so that the machine's drift weighs on both alike. Each read ends
with the block's 22 bytes in a Python object; one read of each comes first,
untimed (it finds and opens the board). Prints the seconds each side's reads
took: "OURS PEER".

    status_reads.py usb VENDOR_ID PRODUCT_ID READS   peer: pyusb on the same board
    status_reads.py sim BOARD_LIBRARY READS          peer: ctypes calling
                                                     GenericVendorRead directly
"""
import sys
import time

import dacbench

BLOCK = 100


def pyusb_read(vendor_id, product_id):
    import usb.core

    dev = usb.core.find(idVendor=int(vendor_id, 0), idProduct=int(product_id, 0))
    if dev is None:
        sys.exit("no board")
    return lambda: dev.ctrl_transfer(0xC0, 0xC6, 0, 0, 22)


def ctypes_read(library):
    import ctypes

    read = ctypes.CDLL(library).GenericVendorRead
    read.argtypes = [ctypes.c_uint32, ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint16,
                     ctypes.POINTER(ctypes.c_uint32), ctypes.c_void_p]
    read.restype = ctypes.c_uint32
    buffer = ctypes.create_string_buffer(22)
    count = ctypes.c_uint32()

    def one():
        count.value = 22
        status = read(0xFFFFFFFD, 0xC6, 0, 0, ctypes.byref(count), buffer)
        if status:
            raise OSError(status, "status read failed")
        return buffer.raw[:count.value]
    return one


def seconds(read, reads):
    start = time.perf_counter()
    for _ in range(reads):
        read()
    return time.perf_counter() - start


def main():
    board, *peer_args, reads = sys.argv[1:]
    status = dacbench.open(board).status
    ours = lambda: status(0)  # noqa: E731
    peer = {"usb": pyusb_read, "sim": ctypes_read}[board](*peer_args)
    ours(), peer()
    totals = [0.0, 0.0]
    for _ in range(int(reads) // BLOCK):
        totals[0] += seconds(ours, BLOCK)
        totals[1] += seconds(peer, BLOCK)
    print(*totals)


if __name__ == "__main__":
    main()
