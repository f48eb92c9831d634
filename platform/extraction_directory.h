// The run's extraction directory: the 8-bit path that the temporary-folder
// unit creates and the exit path removes; empty until one is created.
#pragma once

#include <cstdint>
#include <string>

std::string extractionDirectory();
void setExtractionDirectory(const std::string& path);
// Back to none, the unextracted position with it: what was extracted belongs to that directory.
void clearExtractionDirectory();

// File offset behind the last extracted payload record; 0 before extraction.
uint32_t getUnextractedPosition();
void setUnextractedPosition(uint32_t position);
