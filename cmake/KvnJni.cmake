# kvnjni: the JNI headers for Windows code. jni.h comes from the JDK package
# (openjdk-17-jdk-headless); its machine-dependent half is our own Win64
# jni_md.h, found first because the JDK's platform folder is never on the path.
find_path(KVN_JDK_INCLUDE_DIR jni.h
  PATHS /usr/lib/jvm/java-17-openjdk-amd64/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KVN_JDK_INCLUDE_DIR)
  message(FATAL_ERROR "jni.h not found: install openjdk-17-jdk-headless (scripts/setup-debian.sh)")
endif()
add_library(kvnjni INTERFACE)
target_include_directories(kvnjni INTERFACE "${PROJECT_SOURCE_DIR}/jvm/jni")
target_include_directories(kvnjni SYSTEM INTERFACE "${KVN_JDK_INCLUDE_DIR}")
