# Places the media-room client library beside the app's modules, but only
# the very file that was pinned: a cache can hold a cut-short or a changed
# copy, and the app would open whatever is there. Run as
#   cmake -DSOURCE=<cached library> -DTARGET=<placed library> -DHASH_FILE=<pinned hash> -P PlaceRoomClient.cmake
file(READ "${HASH_FILE}" expected)
string(STRIP "${expected}" expected)
file(SHA256 "${SOURCE}" actual)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "${SOURCE} is not the pinned media-room client library (SHA-256 ${actual}, "
    "pinned ${expected}): remove its folder and run scripts/fetch-room-client again")
endif()
# A build stopped half-way leaves no half-written library behind.
file(COPY_FILE "${SOURCE}" "${TARGET}.part")
file(RENAME "${TARGET}.part" "${TARGET}")
