// The run's extraction directory: the 8-bit path that the temporary-folder
// unit creates and the exit path removes; empty until one is created.
#pragma once

#include <string>

std::string extractionDirectory();
void setExtractionDirectory(const std::string& path);
void clearExtractionDirectory();
