# Runs velqo-client on the demo content for a bounded number of frames on a fresh data folder and
# checks its exit status and the lines of the boot and of the demo script.
file(REMOVE_RECURSE ${DATA})
execute_process(COMMAND ${CLIENT} --data ${DATA} --fps 100 --frames 1000
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
message("${all}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "velqo-client ended with ${status}")
endif()
foreach(line IN ITEMS "stage 3: LuaPlugins" "launch gamemain" "gamemain: main ran, launch 1"
                      "gamemain: pooled badge\\(Clone\\)"
                      "gamemain: loading page Assets/Game/ui/demo/DemoPage.template"
                      "gamemain: page DemoPage shown on level 0, top DemoPage"
                      "gamemain: row 1 of 200 refreshed" "gamemain: row 2 of 200 refreshed"
                      "gamemain: row 3 of 200 refreshed"
                      "gamemain: back from DemoPage: true, shown false, top nil"
                      "gamemain: 1 s of game time" "gamemain: quitting after" "ended \\(the scripts quit\\)")
  if(NOT all MATCHES "${line}")
    message(FATAL_ERROR "missing from the output: ${line}")
  endif()
endforeach()
# The list keeps objects only for the rows near its viewport.
if(all MATCHES "row 200 of 200 refreshed")
  message(FATAL_ERROR "the demo list built rows far out of view")
endif()
