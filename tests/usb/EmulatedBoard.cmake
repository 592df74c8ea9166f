# The board emulated with umockdev (EmulatedBoard.h), for the USB library's
# tests and its benchmark; included by both, defined once.
if(NOT TARGET usb_emulated_board)
  pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
  add_library(usb_emulated_board STATIC
    ${CMAKE_CURRENT_LIST_DIR}/EmulatedBoard.cpp ${CMAKE_CURRENT_LIST_DIR}/EmulatedBoard.h)
  target_include_directories(usb_emulated_board PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(usb_emulated_board PUBLIC PkgConfig::UMOCKDEV ${CMAKE_DL_LIBS})
  # The IDs and the timeout the library was built with.
  target_compile_definitions(usb_emulated_board PUBLIC
    VELQUOR_USB_VENDOR_ID=${VELQUOR_USB_VENDOR_ID}
    VELQUOR_USB_PRODUCT_ID=${VELQUOR_USB_PRODUCT_ID}
    VELQUOR_USB_TIMEOUT_MS=${VELQUOR_USB_TIMEOUT_MS})
endif()
