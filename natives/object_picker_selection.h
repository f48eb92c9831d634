// Reading the directory object picker's selection into Java result objects.
#pragma once

#include <jni.h>
#include <objidl.h>

namespace natives {

// One ObjectPicker$Result per selected object of the data object's
// selection list, in order; null when the list cannot be read or a Java
// class, constructor or array cannot be made.
jobjectArray pickerSelection(JNIEnv* env, IDataObject* selection);

}  // namespace natives
