# Run by the CTest "mp4lib_is_sealed": the public probe must compile and the
# internal probe must fail for want of "impl.h" (a failure for any other
# reason fails the check, so that a broken build cannot pass for a sealed one).
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${PUBLIC_TARGET}
                RESULT_VARIABLE publicResult OUTPUT_VARIABLE publicOutput ERROR_VARIABLE publicOutput)
if(NOT publicResult EQUAL 0)
  message(FATAL_ERROR "<mp4lib/mp4lib.h> does not compile against mp4lib:\n${publicOutput}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${INTERNAL_TARGET}
                RESULT_VARIABLE internalResult OUTPUT_VARIABLE internalOutput ERROR_VARIABLE internalOutput)
if(internalResult EQUAL 0)
  message(FATAL_ERROR "\"impl.h\" compiles against plain mp4lib: the library is not sealed")
endif()
if(NOT internalOutput MATCHES "impl\\.h[^\n]*(No such file|not found)")
  message(FATAL_ERROR "the internal probe failed for another reason than the missing \"impl.h\":\n${internalOutput}")
endif()
message(STATUS "mp4lib is sealed: <mp4lib/mp4lib.h> compiles, \"impl.h\" is out of reach")
