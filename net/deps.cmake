# External libraries of the networking: Asio (header-only, kept out of headers) and threads.
find_package(Boost 1.81 CONFIG REQUIRED)
set(VELQO_NET_LIBS Boost::headers Threads::Threads)
if(TARGET velqo_net)
  target_link_libraries(velqo_net PUBLIC ${VELQO_NET_LIBS})
endif()
target_link_libraries(velqo PUBLIC ${VELQO_NET_LIBS})
