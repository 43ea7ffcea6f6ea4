# Points CMake's Java and JNI lookups at the JDK that javac belongs to, so a
# plain configure works without JAVA_HOME. A JAVA_HOME given as a CMake or
# environment variable is used as it is. javac is usually a chain of links
# (/usr/bin/javac -> /etc/alternatives/javac -> <jdk>/bin/javac): its real
# path names the JDK, whose include/ holds jni.h.
if(NOT JAVA_HOME AND "$ENV{JAVA_HOME}" STREQUAL "")
  find_program(Java_JAVAC_EXECUTABLE NAMES javac DOC "The JDK's Java compiler")
  set(vantrel_jdk "")
  if(Java_JAVAC_EXECUTABLE)
    file(REAL_PATH "${Java_JAVAC_EXECUTABLE}" vantrel_javac)
    get_filename_component(vantrel_jdk "${vantrel_javac}" DIRECTORY)
    get_filename_component(vantrel_jdk "${vantrel_jdk}" DIRECTORY)
  endif()
  if(vantrel_jdk STREQUAL "" OR NOT EXISTS "${vantrel_jdk}/include/jni.h")
    message(FATAL_ERROR
      "No JDK found: javac (${Java_JAVAC_EXECUTABLE}) does not belong to a JDK with "
      "include/jni.h. Install one (bash scripts/install-deps.sh installs "
      "openjdk-17-jdk-headless) or set JAVA_HOME to a JDK's directory.")
  endif()
  set(JAVA_HOME "${vantrel_jdk}")
  message(STATUS "JDK: ${JAVA_HOME} (from ${Java_JAVAC_EXECUTABLE})")
endif()
