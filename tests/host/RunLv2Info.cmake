# lv2info reads the bundle's manifest and plug-in description the way LV2 hosts do;
# it must find the plug-in, its ports and no parse errors.
set(ENV{LV2_PATH} "${BUNDLE}/..")
execute_process(COMMAND ${LV2INFO} ${URI}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "lv2info failed (${result}):\n${out}\n${err}")
endif()

if(err MATCHES "error")
    message(FATAL_ERROR "lv2info reported errors:\n${err}")
endif()

foreach(expected "Name:[ \t]+BV-3N" "audio_in_1" "audio_out_2" "audio_in_3")
    if(NOT out MATCHES "${expected}")
        message(FATAL_ERROR "lv2info output lacks '${expected}':\n${out}")
    endif()
endforeach()

message(STATUS "lv2info validated ${URI}")
