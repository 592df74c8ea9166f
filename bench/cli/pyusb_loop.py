"""The requests of dacctl's benchmark script, as a user would write them in
Python over pyusb: a status read, an output ramp, start, stop and a tick,
400 times over. Usage: pyusb_loop.py VENDOR_ID PRODUCT_ID ROUNDS"""
import sys

import usb.core

VENDOR_OUT, VENDOR_IN, C6 = 0x40, 0xC0, 0xC6
RAMP = bytes.fromhex("88 13 60 EA F4 01 64 00 32")

dev = usb.core.find(idVendor=int(sys.argv[1], 0), idProduct=int(sys.argv[2], 0))
if dev is None:
    sys.exit("no board")
for _ in range(int(sys.argv[3])):
    dev.ctrl_transfer(VENDOR_IN, C6, 0, 0, 22)      # status 0
    dev.ctrl_transfer(VENDOR_OUT, C6, 1, 1, RAMP)   # ramp 1 --output
    dev.ctrl_transfer(VENDOR_OUT, C6, 1, 2)         # start 2
    dev.ctrl_transfer(VENDOR_OUT, C6, 2, 2)         # stop 2
    dev.ctrl_transfer(VENDOR_OUT, C6, 0x8000, 400)  # tick 10000
